/*
 * Turns tracker positions between the space of their object, the world and the image, edits seeds
 * and axis locks, and finds the trackers that belong together across objects. Seeds and static
 * solves are stored relative to the object, so WorldFromTracker or its inverse lies between them
 * and a world position. Per-frame solves are stored in the world and skip that step. A link
 * between trackers is an index on one side that counts only while an axis lock is set, so the
 * searches look from both ends.
 */
#include <algorithm>
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

/// A far point follows only its object's position, and a camera's other points are in the world already.
Transform WorldFromTracker(const MrvI& scene, int tracker, int frame, int farAttribute) {
  const int object = scene.GetTkObject(tracker);
  // Seed conversions pass TRACKER_WANTFAR and solved positions TRACKER_GOTFAR, so one tracker's
  // seed and solve can go through different transforms.
  if (scene.Get<bool>(TRACKER, tracker, farAttribute)) {
    const HexKey pose = scene.GetObjHex(object, frame);
    return Transform::Translation({pose.x, pose.y, pose.z});
  }
  return scene.IsCamera(object) ? Transform() : scene.GetObjTransformValue(object, frame);
}

/// Makes the locks all or nothing and the seed a plain position. False when the tracker has no 3-D position to keep.
bool PrepareSeed(MrvI& scene, int tracker, Vector& seed) {
  // Read before SetTkAxisLocks below overwrites the bits, because the zeroing and the first return
  // still need the old ones.
  const int locks = scene.GetTkLocks(tracker);
  seed = scene.Get<Vector>(TRACKER, tracker, TRACKER_SEED);
  for (int axis = 0; axis < 3; ++axis) {
    // With TKLOCK_ZERO and the bits 1 and 4 set, a seed of (4, 5, 6) becomes (0, 5, 0).
    if (locks & TKLOCK_ZERO && locks & 1 << axis) seed[axis] = 0;
  }
  scene.SetTkAxisLocks(tracker, locks & TKLOCK_XYZ ? TKLOCK_XYZ : 0);
  // A locked or seeded tracker keeps its seed even if it is also solved. The solve is used only
  // when neither holds.
  if (locks & TKLOCK_XYZ || scene.Get<bool>(TRACKER, tracker, TRACKER_ISSEED)) return true;
  // Set even when false is returned, since PlaceTkSeedsOnRays stores a seed in either case.
  scene.Put(true, TRACKER, tracker, TRACKER_ISSEED);
  if (scene.GetTkSolveStatus(tracker) == TKSOLVE_NONE) return false;
  seed = scene.GetTkSolved(tracker);
  return true;
}

/// The first letter, which tells left from right, doesn't count.
bool NamesPair(std::string_view a, std::string_view b) {
  // "LEye" pairs with "REye" and also with another "LEye". A shorter name has nothing left after
  // its first letter, so it is compared whole and "L" doesn't pair with "R".
  return a.size() >= 2 && b.size() >= 2 ? a.substr(1) == b.substr(1) : a == b;
}

// Returns the lowest index that matches, or -1. Trackers of the same object and of disabled
// objects are passed over, and two indirect objects never pair with each other.
int FindNamesake(const MrvI& scene, int tracker) {
  const int object = scene.GetTkObject(tracker);
  const bool indirect = scene.GetObjSolveMode(object) == SOLVEMD_INDIRECT;
  for (int other = 0; other < scene.Count(TRACKER); ++other) {
    const int owner = scene.GetTkObject(other), mode = scene.GetObjSolveMode(owner);
    if (owner == object || mode == SOLVEMD_DISABLED || (indirect && mode == SOLVEMD_INDIRECT)) continue;
    if (NamesPair(scene.TextAt({TRACKER, tracker, TRACKER_NAME}), scene.TextAt({TRACKER, other, TRACKER_NAME})))
      return other;
  }
  return -1;
}

}  // namespace

// Runs a spline through the keyed entries, one axis at a time, and writes it into the others,
// including those before the first key and after the last. Without a key it returns false and
// changes nothing. Knots are placed by index in the span, so the caller may pass a part of a
// longer list.
bool InterpolateIndividualEntries(std::span<IndividKey> entries) {
  if (std::ranges::find(entries, KEY_KEYED, &IndividKey::status) == entries.end()) return false;
  for (const auto axis : {&IndividKey::x, &IndividKey::y, &IndividKey::z}) {
    std::vector<KeySpline::Knot> knots;
    for (int frame = 0; frame < std::ssize(entries); ++frame) {
      if (entries[frame].status == KEY_KEYED) knots.push_back({frame, entries[frame].*axis, false});
    }
    const KeySpline spline(knots);
    for (int frame = 0; frame < std::ssize(entries); ++frame) {
      // Tests for the key itself and not for an empty status: the pass for x has already marked
      // the filled entries KEY_VALID, and y and z must still be written to them.
      if (entries[frame].status == KEY_KEYED) continue;
      entries[frame].*axis = static_cast<float>(spline.At(frame));
      entries[frame].status = KEY_VALID;
    }
  }
  return true;
}

int TrackerAccess::GetTkSolveStatus(int tracker) const { return self().Get<int>(TRACKER, tracker, TRACKER_ISSOLVED); }
Vector TrackerAccess::GetTkSolved(int tracker) const { return self().Get<Vector>(TRACKER, tracker, TRACKER_SOLVE); }
double TrackerAccess::GetTkError(int tracker) const { return self().Get<double>(TRACKER, tracker, TRACKER_ERR); }
int TrackerAccess::GetTkLocks(int tracker) const { return self().Get<int>(TRACKER, tracker, TRACKER_AXLOCK); }
bool TrackerAccess::IsTkFar(int tracker) const {
  // Any nonzero solve status makes the solve's flag count; before that the wanted one does.
  return self().Get<bool>(TRACKER, tracker, GetTkSolveStatus(tracker) ? TRACKER_GOTFAR : TRACKER_WANTFAR);
}

Vector TrackerAccess::GetTkSeed(int tracker) const {
  auto seed = self().Get<Vector>(TRACKER, tracker, TRACKER_SEED);
  // A seed that is switched on, or a tracker without a static solve, gives the stored seed
  // unchanged.
  if (self().Get<bool>(TRACKER, tracker, TRACKER_ISSEED) || GetTkSolveStatus(tracker) != TKSOLVE_STATIC) return seed;
  for (int axis = 0; axis < 3; ++axis) {
    // Free axes come from the solve and locked ones from the seed: seed (1, 2, 3), solve (7, 8, 9)
    // and only bit 2 locked give (7, 2, 9).
    if (!(GetTkLocks(tracker) & 1 << axis)) seed[axis] = GetTkSolved(tracker)[axis];
  }
  return seed;
}

Vector TrackerAccess::GetTkSeedWorld(int tracker, int frame) const {
  return TransformPoint(GetTkSeed(tracker), WorldFromTracker(self(), tracker, frame, TRACKER_WANTFAR));
}

// The inverse of GetTkSeedWorld for the same frame. Only the position is written, so a caller that
// wants it used as a seed sets TRACKER_ISSEED too, as DropTkSeedsOntoMeshes does.
void TrackerAccess::SetTkSeedWorld(int tracker, int frame, const Vector& world) {
  self().Put(TransformPoint(world, Transform::Invert(WorldFromTracker(self(), tracker, frame, TRACKER_WANTFAR))),
             TRACKER, tracker, TRACKER_SEED);
}

std::optional<Vector> TrackerAccess::GetTkSolvedWorld(int tracker, int frame) const {
  const int status = GetTkSolveStatus(tracker);
  if (status == TKSOLVE_NONE) return std::nullopt;
  if (status != TKSOLVE_PER_FRAME)
    return TransformPoint(GetTkSolved(tracker), WorldFromTracker(self(), tracker, frame, TRACKER_GOTFAR));
  // These entries are world positions already, and one with status 0 holds none.
  const IndividKey entry = GetTkIndividual(tracker, frame);
  return entry.status ? std::optional(Vector(entry.x, entry.y, entry.z)) : std::nullopt;
}

IndividKey TrackerAccess::GetTkIndividual(int tracker, int frame) const {
  // A frame before the first has no solved position of its own (a script's frame can lie there).
  if (frame < 0) return {};
  return self().Get<IndividKey>(TRACKER, tracker, TRACKER_INDPATH, frame);
}

void TrackerAccess::FillTkIndividual(int tracker) {
  const auto stored = self().List<IndividKey>(TRACKER, tracker, TRACKER_INDPATH);
  // The stored list can be shorter than the shot: for frames 10 to 20 and 15 entries, `end` is 15
  // and frames 10 to 14 are filled. Keys outside the shot have no influence.
  const int first = self().GetShotStart(GetTkShot(tracker)),
            end = std::min<int>(self().GetShotEnd(GetTkShot(tracker)) + 1, stored.size());
  if (first >= end) return;
  std::vector<IndividKey> entries(stored.begin() + first, stored.begin() + end);
  if (InterpolateIndividualEntries(entries)) self().PutRun(entries, TRACKER, tracker, TRACKER_INDPATH, first);
}

std::optional<MvPoint> TrackerAccess::GetTkPredictedUV(int tracker, int frame) const {
  const auto world = GetTkSolvedWorld(tracker, frame);
  return world ? self().ProjectToImage(self().GetObjCamera(GetTkObject(tracker)), frame, *world) : std::nullopt;
}

// Compares world positions, so a static point on a moving object counts as animated, and so does
// one that has a position on some frames only. A tracker with no position anywhere gives false.
bool TrackerAccess::IsSolvedPositionAnimated(int tracker) const {
  const int shot = GetTkShot(tracker), start = self().GetShotStart(shot);
  const auto first = GetTkSolvedWorld(tracker, start);
  for (int frame = start + 1; frame <= self().GetShotEnd(shot); ++frame) {
    if (GetTkSolvedWorld(tracker, frame) != first) return true;
  }
  return false;
}

void TrackerAccess::SetTkSolved(int tracker, const Vector& position, int status) {
  self().Put(position, TRACKER, tracker, TRACKER_SOLVE);
  self().Put(status, TRACKER, tracker, TRACKER_ISSOLVED);
}

void TrackerAccess::SetTkAxisLocks(int tracker, int locks) {
  // Bits outside TKLOCK_ANY survive, so callers can replace the locks without losing the others.
  self().Put((GetTkLocks(tracker) & ~TKLOCK_ANY) | locks, TRACKER, tracker, TRACKER_AXLOCK);
}
void TrackerAccess::SetTkPegged(int tracker, bool pegged) {
  self().Put((GetTkLocks(tracker) & ~TKLOCK_PEGGED) | (pegged ? TKLOCK_PEGGED : 0), TRACKER, tracker, TRACKER_AXLOCK);
}

void TrackerAccess::DropTkSeedsOntoMeshes(int object, int frame) {
  MrvI& scene = self();
  const int camera = scene.GetObjCamera(object);
  const Vector eye = scene.GetObjTransformValue(camera, frame).t;
  for (const int tracker : SelectedTrackers()) {
    const auto uv = GetTkValidUV(tracker, frame);
    const auto hit =
        uv ? scene.NearestMeshHit(eye, scene.ImageRayDirection(camera, frame, *uv), frame, true) : std::nullopt;
    // Without a valid 2-D position or a mesh on the ray, the tracker keeps its seed and locks.
    if (!hit) continue;
    SetTkSeedWorld(tracker, frame, hit->point);
    scene.Put(true, TRACKER, tracker, TRACKER_ISSEED);
    SetTkAxisLocks(tracker, TKLOCK_XYZ);
  }
}

void TrackerAccess::PlaceTkSeedsOnRays(int frame, bool toImage, double factor) {
  MrvI& scene = self();
  const int object = scene.ActiveObject(), camera = scene.ActiveCamera();
  const Vector eye = scene.GetObjTransformValue(camera, frame).t;
  const Transform worldFromObject = object == camera ? Transform() : scene.GetObjTransformValue(object, frame);
  for (const int tracker : SelectedTrackers()) {
    Vector seed;
    const bool placed = PrepareSeed(scene, tracker, seed), far = IsTkFar(tracker);
    Vector world = TransformPoint(seed, worldFromObject);
    // A factor of 0.5 moves a near point halfway to the eye. A far point is scaled about the world
    // origin instead, as it has no distance from the eye to keep.
    if (placed && !toImage) {
      world = far ? world * factor : Lerp(eye, world, factor);
    } else if (const auto uv = GetTkValidUV(tracker, frame)) {
      const Vector direction = scene.ImageRayDirection(camera, frame, *uv);
      // The near point moves onto the ray at its present distance from the eye; for an unplaced
      // tracker that is the distance of the stored seed.
      world = far ? direction * scene.GetObjWorldSize(object) : eye + direction * Distance(world, eye);
    }
    // Written even when neither branch moved the point, because PrepareSeed hands back the
    // adjusted seed without storing it.
    scene.Put(TransformPoint(world, Transform::Invert(worldFromObject)), TRACKER, tracker, TRACKER_SEED);
  }
}

// A stored link is ignored while no bit of TKLOCK_ANY is set, so writing TRACKER_LINK alone has no
// effect here.
int TrackerAccess::GetTkLinkTarget(int tracker) const {
  return GetTkLocks(tracker) & TKLOCK_ANY ? self().Get<int>(TRACKER, tracker, TRACKER_LINK) : -1;
}

// Lists the targets in `object` that the trackers link to, then that object's trackers that link
// to them. If 5 and 9 link to each other, asking for 5 gives 9 twice.
std::vector<int> TrackerAccess::LinkedTrackers(std::span<const int> trackers, int object) const {
  std::vector<int> linked;
  for (const int tracker : trackers) {
    if (const int target = GetTkLinkTarget(tracker); target >= 0 && GetTkObject(target) == object)
      linked.push_back(target);
  }
  for (const int other : ObjTrackers(object)) {
    if (const int target = GetTkLinkTarget(other); target >= 0 && std::ranges::find(trackers, target) != trackers.end())
      linked.push_back(other);
  }
  return linked;
}

int TrackerAccess::GetTkOpposite(int tracker) const {
  const int opposite = self().GetObjOpposite(GetTkObject(tracker));
  if (opposite < 0) return -1;
  // The tracker's own link wins. After this, LinkedTrackers can find only links that point at it,
  // and the first of those is taken.
  if (const int target = GetTkLinkTarget(tracker); target >= 0 && GetTkObject(target) == opposite) return target;
  const std::vector<int> linked = LinkedTrackers({&tracker, 1}, opposite);
  return linked.empty() ? -1 : linked[0];
}

std::vector<int> TrackerAccess::GetOppositeTkSelection(int object) const {
  const int active = self().ActiveObject();
  if (object == active) return SelectedTrackers();
  return self().GetObjOpposite(object) == active ? LinkedTrackers(SelectedTrackers(), object) : std::vector<int>();
}

int TrackerAccess::MarkOppositeSelection(std::vector<char>& marks) const {
  marks.assign(self().Count(TRACKER), false);
  const std::vector<int> selected = SelectedTrackers();
  int count = 0;
  for (int object = 0; object < self().Count(OBJECT); ++object) {
    if (object == self().ActiveObject()) continue;
    // Each mark made counts, so a tracker reached both ways counts twice.
    for (const int tracker : LinkedTrackers(selected, object)) {
      marks[tracker] = true;
      ++count;
    }
  }
  return count;
}

// Returns how many found no partner and leaves just those selected. When all are paired, the
// selection stays as it was.
int TrackerAccess::CrossLinkSelectedTrackers() {
  std::vector<int> unpaired;
  for (const int tracker : SelectedTrackers()) {
    if (const int partner = FindNamesake(self(), tracker); partner >= 0) {
      self().Put(partner, TRACKER, tracker, TRACKER_LINK);
      // The lock is what makes the new link count in GetTkLinkTarget.
      SetTkAxisLocks(tracker, TKLOCK_XYZ);
    } else {
      unpaired.push_back(tracker);
    }
  }
  if (!unpaired.empty()) ClearTkSelection();
  for (const int tracker : unpaired) SetTkSelected(tracker);
  return static_cast<int>(unpaired.size());
}

std::vector<int> TrackerAccess::GetTkChildMeshes(std::span<const int> trackers) const {
  std::vector<int> meshOf(self().Count(TRACKER), -1), meshes;
  for (int mesh = 0; mesh < self().Count(MESH); ++mesh) {
    // If several meshes hang on one tracker, the last one replaces the earlier ones.
    if (const int tracker = self().GetParentTracker(mesh); tracker >= 0) meshOf[tracker] = mesh;
  }
  for (const int tracker : trackers) {
    // The trackers must be valid indices. The result follows their order and leaves out those
    // without a mesh.
    if (meshOf[tracker] >= 0) meshes.push_back(meshOf[tracker]);
  }
  return meshes;
}
