// A picture of how a mesh's faces lie on its texture.
#pragma once

#include <string>

class MrvI;

/// Draws the shown face edges between their corners' texture coordinates into a 24-bit BMP file of width × height
/// pixels. Each vertex is coloured by the GeoH weights of the mesh's host object and of its GeoH children, and dimmed
/// where the host itself holds it. False without texture coordinates, for an unreasonable size, or when the file can't
/// be written.
bool WriteUVLayoutImage(const MrvI& scene, int mesh, const std::string& path, int width, int height);
