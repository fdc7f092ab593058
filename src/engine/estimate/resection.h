// Linear resection: a 3x4 projection from six or more solved trackers, and the camera it stands for.
#pragma once

#include "core/math/matrix.h"
#include "engine/bundle/crank_object.h"

/// P = s K [R | -R O] with K = diag(F, -F a, -1), so that P (X, 1) = (u w, v w, w) with w > 0 in front. False with
/// fewer than six solved trackers seen on the frame.
bool ResectFromTrackers(const CrankObject& object, int frame, Matrix& projection);
/// The camera of a projection, polished toward an exact rotation and the lens's aspect: its rotation and centre, in
/// the form a camera stores; returns the focal value. Rescales `projection` in place.
double DecomposeProjection(const CrankObject& object, int frame, Matrix& projection, Matrix3& rotation,
                           Vector& position);
