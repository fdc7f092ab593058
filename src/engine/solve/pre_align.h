// Aligning a solution to the user's coordinate constraints without letting them bend it: the solution is moved, turned
// and scaled as a whole so that the locked trackers and paths come as near as they can to their targets.
#pragma once

#include <span>

#include "core/math/matrix3.h"

struct CrankModel;
struct CrankObject;

/// How an object's solution may move: freely, about the camera only (tripod), or from seed points, which fix scale.
inline constexpr int kAlignFree = 0, kAlignTripod = 1, kAlignSeeds = 2;

/// Aligns the object, with the objects that depend on it, in the relative form of its poses. True when it was aligned
/// or needed nothing; false when every candidate failed.
bool PreAlignObject(CrankModel& model, int object, int kind);

/// The similarity that takes the source points nearest to the target points: target ~ scale * (source - sourceCentre)
/// * rotation + targetCentre, rotations acting on row vectors. Without `scale` none is computed. The lists must be of
/// equal length, three points at least. False when no rotation can be found; the outputs are then left as they
/// were.
bool AbsoluteOrientation(std::span<const Vector> source, std::span<const Vector> target, Vector& sourceCentre,
                         Matrix3& rotation, double* scale, Vector& targetCentre);
