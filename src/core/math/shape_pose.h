// The pose of a solved shape (a box, rectangle, circle, cylinder or mesh): a position and three angles a0, a1, a2 in
// radians. With s_i and c_i their sines and cosines, the rotation's rows, the shape's local x, y and z axes in the
// host's frame, are (s1 s0 s2 + c1 c2, c0 s2, c1 s0 s2 - s1 c2), (s1 s0 c2 - c1 s2, c0 c2, s1 s2 + c1 s0 c2) and
// (c0 s1, -s0, c0 c1); a local point p maps to p R + position.
#pragma once

#include "core/math/transform.h"

Transform PoseFromAngles(const Vector& position, const Vector& angles);
/// The angles of a rotation built as PoseFromAngles builds it; the third is 0 where the first is a quarter turn.
Vector AnglesFromRotation(const Transform& rotation);
