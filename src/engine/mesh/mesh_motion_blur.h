// A mesh as a motion-blur sample of a preview sees it (scene/items/motion_blur_sample.h).
#pragma once

#include "core/math/transform.h"

class MrvI;

/// World from the mesh at the frame as a sample `subFrame` frames away sees it: part of the way (|subFrame|) to its
/// placement at the neighbouring frame within the shot of its host object. A mesh without a host is not moved.
/// GetMeshTransform answers this for the sample being drawn.
Transform SampledMeshTransform(const MrvI& scene, int mesh, int frame, double subFrame);
