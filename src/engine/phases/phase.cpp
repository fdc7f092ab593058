/*
 * Answers the derived questions of a phase by combining its virtual queries, and clears its stored
 * results. Poses start as a HexKey from GetObjHex, become a Transform in GetObjTransformWhich, and
 * from there feed the transform getters, the stereo values and the tracker world positions.
 * Nothing is cached between calls, and solve data is written back through the phase's own writers.
 */
#include "engine/phases/phase.h"

#include <algorithm>
#include <vector>

#include "core/base/strings.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/stereo_values.h"
#include "scene/items/tracker_access.h"

std::string Phase::InputName(int n) const { return n == 0 ? std::string("Source") : StringPrintf("In%d", n); }

void Phase::ClearResults() {
  // A view of the scene has no record to clear.
  if (number_ < 0) return;
  MrvI& scene = Scene();
  Db(scene).Put(0, PHASE, number_, A_PHASE_DONE);
  // Results lie below A_PHASE_PARAM0, so stopping there keeps the parameters; the record's own
  // count bounds the loop when it is shorter.
  const int end = std::min(Db(scene).CountOrZero(PHASE, number_), A_PHASE_PARAM0);
  for (int attribute = A_PHASE_SHOT_RUID; attribute < end; ++attribute) {
    if (Db(scene).Has(PHASE, number_, attribute)) Db(scene).EmptySlot({PHASE, number_, attribute});
  }
}

// Derived operations, always through this phase's own queries.

bool Phase::CalcStereoValues(int obj, int frame, StereoValues& values) const {
  // Reset first, so that a false return leaves default values and not those of an earlier call.
  values = {};
  const int left = GetObjLeftEye(obj), right = GetObjRightEye(obj);
  Transform eye, other;
  if (left < 0 || right < 0 || !GetObjTransform(left, frame, eye) || !GetObjTransform(right, frame, other))
    return false;
  values = StereoValuesOf(eye, other, GetShotStereoDominant(Objects(Scene()).GetObjShot(left)));
  return true;
}

// The choice is made per object, not per frame: once a solved field of view exists, a frame
// without one reports that status and does not fall back to the seed.
int Phase::GetObjActiveFOV(int obj, int frame, double& fov) const {
  return HasObjSolvedFOV(obj) ? GetObjFOV(obj, frame, fov) : GetObjSeedFOV(obj, frame, fov);
}

bool Phase::GetTkSolvedWorld(int tk, int frame, Vector& point) const {
  const int status = GetTkSolvedStatus(tk);
  if (status == TKSOLVE_NONE) return false;
  if (status == TKSOLVE_PER_FRAME) {
    Vector individual;
    // Reads into a local, so the caller's point is untouched when the frame has no position.
    if (!GetTkIndivAt(tk, frame, &individual)) return false;
    point = individual;
    return true;
  }
  // A far point follows only its object's position; a camera's other points are in the world already.
  const int obj = Trackers(Scene()).GetTkObject(tk);
  // Stays the identity for a camera's points that are not far.
  Transform world;
  if (GetTkGotFar(tk)) {
    HexKey pose;
    GetObjHex(obj, frame, pose, PATH_CURRENT);
    // Leaves out the pose's rotation on purpose: only the position carries a far point.
    world = Transform::Translation({pose.x, pose.y, pose.z});
  } else if (!Objects(Scene()).IsCamera(obj)) {
    world = GetObjTransformValue(obj, frame);
  }
  point = TransformPoint(GetTkSolvePos(tk), world);
  return true;
}

// Copies the shot's frames into a buffer, interpolates there, and writes back only the entries
// that are not keyed.
void Phase::FillTkIndividual(int tk) {
  const int count = GetTkIndivCount(tk);
  if (count == 0) return;
  const int shot = Objects(Scene()).GetObjShot(Trackers(Scene()).GetTkObject(tk));
  // The shot's end is inclusive, hence the + 1. For a shot of 10 to 50 and a count of 40, the
  // frames are 10 to 39, which makes 30 entries.
  const int first = GetShotStart(shot), end = std::min(GetShotEnd(shot) + 1, count);
  if (first >= end) return;
  std::vector<IndividKey> entries(end - first);
  for (int frame = first; frame < end; ++frame) {
    Vector at;
    const int status = GetTkIndivAt(tk, frame, &at);
    entries[frame - first] = {status, float(at.x), float(at.y), float(at.z)};
  }
  if (!InterpolateIndividualEntries(entries)) return;
  for (int frame = first; frame < end; ++frame) {
    const IndividKey& entry = entries[frame - first];
    // Keyed positions are never rewritten, so they keep their precision despite the float buffer.
    // Filled ones are marked valid and not keyed, so a later call computes them afresh from the
    // keys.
    if (entry.status != KEY_KEYED) SetTkIndivAt(tk, frame, {entry.x, entry.y, entry.z}, KEY_VALID);
  }
}

int Phase::GetObjTransformWhich(int obj, int frame, XfKey& value, PathKind which) const {
  HexKey key;
  GetObjHex(obj, frame, key, which);
  value.status = key.status;
  value.keyTypes = key.keyTypes;
  // Without a status the pose is not converted at all; the key types are passed on either way.
  value.transform = key.status ? HexToTransform(key, Objects(Scene()).IsCamera(obj)) : Transform();
  return key.status;
}

// Drops the status, so a caller that must tell a missing pose from a real identity needs
// GetObjTransform.
Transform Phase::GetObjTransformValue(int obj, int frame) const {
  XfKey value;
  GetObjTransformWhich(obj, frame, value, PATH_CURRENT);
  return value.transform;
}

namespace {

// Shared by the three getters below, which differ only in the path. It goes through the virtual
// GetObjTransformWhich, so an override there reaches them all; keyTypes may be null.
int ReadTransform(const Phase& phase, int obj, int frame, PathKind which, Transform& transform, int* keyTypes) {
  XfKey value;
  const int status = phase.GetObjTransformWhich(obj, frame, value, which);
  transform = value.transform;
  if (keyTypes) *keyTypes = value.keyTypes;
  return status;
}

}  // namespace

int Phase::GetObjTransform(int obj, int frame, Transform& transform, int* keyTypes) const {
  return ReadTransform(*this, obj, frame, PATH_CURRENT, transform, keyTypes);
}
int Phase::GetObjSeedTransform(int obj, int frame, Transform& transform, int* keyTypes) const {
  return ReadTransform(*this, obj, frame, PATH_SEED, transform, keyTypes);
}
int Phase::GetObjSolveTransform(int obj, int frame, Transform& transform, int* keyTypes) const {
  return ReadTransform(*this, obj, frame, PATH_SOLVED, transform, keyTypes);
}

// Writes the solved path, whereas GetObjTransformValue reads the current one.
void Phase::SetObjTransformValue(int obj, int frame, const Transform& transform, int validity, int keyTypes) {
  SetObjTransform(obj, frame, {transform, validity, keyTypes}, PATH_SOLVED);
}
