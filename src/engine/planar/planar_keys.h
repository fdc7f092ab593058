// The keys of planar trackers, and the key commands that treat all trackers alike. Corners 0 to 3 run in Z order.
// Changes go into the caller's transaction, and a done tracker refuses them. `flags` are those of GenKeyTrack.
#pragma once

#include <array>
#include <optional>

#include "core/math/vector.h"

class MrvI;

bool IsCornerKeyed(const MrvI& scene, int corner, int tracker, int frame);
/// Keys are never interpolated: an unkeyed frame gives the default.
MvPoint GetCornerKey(const MrvI& scene, int corner, int tracker, int frame);
void SetCornerKey(MrvI& scene, int corner, int tracker, int frame, const MvPoint& position);
bool IsSearchKeyed(const MrvI& scene, int corner, int tracker, int frame);
MvPoint GetSearchKey(const MrvI& scene, int corner, int tracker, int frame);
void SetSearchKey(MrvI& scene, int corner, int tracker, int frame, const MvPoint& position);
void DeleteSearchKeys(MrvI& scene, int tracker, int frame, int flags);

enum class PlanarKeysDeleted { None = 0, Some = 1, ReferenceMoved = 2 };
/// `flags` 0 deletes the key at the frame, and a list left empty gets its default key at frame 0; a lone key at the
/// reference frame stays, and deleting onward or all keeps at least one key.
PlanarKeysDeleted DeletePlanarKeys(MrvI& scene, int tracker, int frame, int flags);

/// The key at or behind the frame in the tracking direction, else the first ahead; -1 without keys.
int NearestPlanarKeyFrame(const MrvI& scene, int tracker, int frame);
/// The frame to track against: that key or, for a Tevra tracker, the frame before if that is tracked.
int PlanarRefKey(const MrvI& scene, int tracker, int frame);
void SetPlanarRefFrame(MrvI& scene, int tracker, int frame);

/// Keys the corners that the source frame has, moved so that the reference point lies at `position` if one is given.
void KeyPlanarFromFrame(MrvI& scene, int tracker, int source, int target, std::optional<MvPoint> position = {});
/// Keys the corners, or the search region, with the reference point at the target. False without a shape to move.
bool SetPlanarKey(MrvI& scene, int tracker, int frame, const MvPoint& target, bool search);

/// Makes the tracker a Tevra tracker: the box of `halfSize` around `position` becomes the plane's corner key at the
/// frame, which it is tracked against, under the "2D TRSA" motion.
void MakeTevraTracker(MrvI& scene, int tracker, const MvPoint& position, int frame, const MvPoint& halfSize);
/// A position key at every frame whose corners are keyed, where those corners put the plane's reference point.
void KeyPlanarCentre(MrvI& scene, int tracker);

// For any tracker.

bool HasKeyAt(const MrvI& scene, int tracker, int frame);
/// True when the frame should be tracked again.
bool RemoveKeyAt(MrvI& scene, int tracker, int frame);
/// At the position, or else where the tracker is or is expected.
void MakeKeyAt(MrvI& scene, int tracker, int frame, std::optional<MvPoint> position = {});
