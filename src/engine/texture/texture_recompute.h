// Textures extracted from the footage onto meshes.
#pragma once

#include <atomic>

class MrvI;

/// Recomputes the extracted textures of every mesh that has one. False when the stop request ended it early.
bool RecomputeMeshTextures(MrvI& scene, const std::atomic<int>& stop);
