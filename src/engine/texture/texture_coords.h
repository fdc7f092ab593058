// Texture coordinates given to a mesh by a camera: each vertex takes the place in the camera's image where the camera
// sees it at one frame, 0 to 1 across the image from its left and bottom edges.
#pragma once

class MrvI;

/// Projects every vertex through the camera (and its lens) at the frame. Vertices behind the camera keep the place
/// their projection gives, outside 0 to 1. False, with nothing changed, for a missing mesh or camera.
bool AssignTexCoordsFromCamera(MrvI& scene, int mesh, int camera, int frame);
