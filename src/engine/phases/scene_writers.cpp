// Writers of the two views of the regular scene: the leaf refuses them, the pass-through phase writes the scene into
// the caller's transaction.
#include <atomic>
#include <tuple>

#include "core/os/assertion.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/stereo_rig.h"
#include "scene/items/tracker_access.h"

// A leaf is read-only: asking it to store is a fault of the caller.
#define MV_REFUSE_WRITER(Result, Name, Params, Args) \
  Result LeafPhase::Name Params {                    \
    std::ignore = std::forward_as_tuple Args;        \
    AssertFailed("0");                               \
  }
// The list hands the macro each writer's result type, name, parameters and parenthesised
// arguments. Forwarding the arguments into std::ignore only marks the parameters as used.
MV_PHASE_WRITERS(MV_REFUSE_WRITER)
#undef MV_REFUSE_WRITER

namespace {

// Null until a solver is installed, and Run then returns false. Atomic, so that one thread may
// install a solver while another starts a run.
std::atomic<WholeSceneSolver> installedSolver = nullptr;

}  // namespace

void InstallWholeSceneSolver(WholeSceneSolver solver) { installedSolver = solver; }

bool PassThruPhase::Run() {
  // The pointer is loaded once, so the null test and the call see the same solver even when
  // another is installed in between. The solver gets this phase itself and can store its results
  // through the writers below.
  const WholeSceneSolver solver = installedSolver;
  return solver && solver(*this);
}

// Codes 1, 3, 4 and 5 need updateDependents; past that gate, 5 follows the scene's
// SCENE_RUNTEXTURE and 6 follows autoPlace. The remaining codes are on below 100 and off from
// there: 3 gives true only with updateDependents, 2 gives true either way, 100 gives false.
bool PassThruPhase::SolveOption(int code) const {
  constexpr int kZeroWeighted = 1, kLights = 3, kFlexes = 4, kRecomputeTextures = 5, kPlaceAfterSolve = 6;
  if (!updateDependents && (code == kZeroWeighted || code == kLights || code == kFlexes || code == kRecomputeTextures))
    return false;
  if (code == kRecomputeTextures) return Db(Scene()).Get<int>(SCENE, SCENE_RUNTEXTURE) != 0;
  if (code == kPlaceAfterSolve) return autoPlace;
  return code < 100;
}

void PassThruPhase::SetObjTransform(int obj, int frame, const XfKey& value, PathKind which) {
  Objects(Scene()).SetObjTransform(obj, frame, value, which);
}
void PassThruPhase::ResetSolvedPaths(SolveReset mode) { ResetSolve(Scene(), mode); }
void PassThruPhase::SetShotRate(int shot, double rate) {
  // The comparison fails for zero, for negative rates and for NaN alike, so each of them is stored
  // as 30.
  Db(Scene()).Put(rate > 0 ? rate : 30.0, SHOT, shot, SHOT_RATE);
}
void PassThruPhase::SetShotBiasTime(int shot, double time) { Db(Scene()).Put(time, SHOT, shot, SHOT_BIASTIME); }
void PassThruPhase::SetObjStartFrame(int obj, int frame) { Db(Scene()).Put(frame, OBJECT, obj, OBJ_STARTF); }
void PassThruPhase::SetObjEndFrame(int obj, int frame) { Db(Scene()).Put(frame, OBJECT, obj, OBJ_ENDF); }
void PassThruPhase::SetObjSceneError(int obj, double error) { Db(Scene()).Put(error, OBJECT, obj, OBJ_SCNERR); }
void PassThruPhase::SetObjHex(int obj, int frame, const HexKey& key, PathKind which) {
  Objects(Scene()).PutObjHex(obj, frame, key, which);
}
// Reads the frame's whole key first and changes only the field of view and the status, so the
// keyType that SetObjFOVStatus stores survives.
void PassThruPhase::SetObjFOV(int obj, int frame, int status, double fov) {
  FOVKey key = Db(Scene()).Get<FOVKey>(OBJECT, obj, OBJ_FOVHIST, frame);
  key.fov = fov;
  key.status = status;
  Db(Scene()).Put(key, OBJECT, obj, OBJ_FOVHIST, frame);
}
// `value` lands in the key's keyType; the status field belongs to SetObjFOV and stays as it was,
// as does the field of view. The two calls may therefore come in either order.
void PassThruPhase::SetObjFOVStatus(int obj, int frame, int value) {
  FOVKey key = Db(Scene()).Get<FOVKey>(OBJECT, obj, OBJ_FOVHIST, frame);
  key.keyType = value;
  Db(Scene()).Put(key, OBJECT, obj, OBJ_FOVHIST, frame);
}
void PassThruPhase::ClearObjPath(int obj) { Db(Scene()).Clear(OBJECT, obj, OBJ_PATHHIST); }
void PassThruPhase::ClearObjFOV(int obj) { Db(Scene()).Clear(OBJECT, obj, OBJ_FOVHIST); }
void PassThruPhase::SetObjDistortion(int obj, double value) { Db(Scene()).Put(value, OBJECT, obj, OBJ_DISTORT); }
void PassThruPhase::SetObjLensCubic(int obj, double value) { Db(Scene()).Put(value, OBJECT, obj, OBJ_CUBIC); }
void PassThruPhase::SetObjLensQuartic(int obj, double value) { Db(Scene()).Put(value, OBJECT, obj, OBJ_QUARTIC); }
void PassThruPhase::SetObjLensCentre(int obj, double x, double y) {
  Db(Scene()).Put(MvPoint{x, y}, OBJECT, obj, OBJ_LENS_CENTER);
}
// ScaleA, FOV and ScaleB are kept under attributes of other names: OBJ_ECCENTRICITY,
// OBJ_SQUASH_FOV and OBJ_SQUASH_SLOPE.
void PassThruPhase::SetObjLensScaleA(int obj, double value) { Db(Scene()).Put(value, OBJECT, obj, OBJ_ECCENTRICITY); }
void PassThruPhase::SetObjLensFOV(int obj, double value) { Db(Scene()).Put(value, OBJECT, obj, OBJ_SQUASH_FOV); }
void PassThruPhase::SetObjLensScaleB(int obj, double value) { Db(Scene()).Put(value, OBJECT, obj, OBJ_SQUASH_SLOPE); }
void PassThruPhase::SetObjRollShut(int obj, double value) { Db(Scene()).Put(value, OBJECT, obj, OBJ_SOLVED_ROLLING); }
void PassThruPhase::ResetObjAdvParm(int n, int obj) {
  // The default depends on the object's advanced lens type at the moment of the call, so the lens
  // type must be set before the reset.
  Objects(Scene()).ObjAdvParmTrack(n, obj).Create(LensParamDefault(Objects(Scene()).GetObjAdvLensType(obj), n));
}
void PassThruPhase::SetObjAdvParmKey(int n, int obj, int frame, double value) {
  Objects(Scene()).SetObjAdvParmKey(n, obj, frame, value);
}
void PassThruPhase::ResetObjAnaDist(int obj) {
  Db(Scene()).NewList(GenKey{.value = {0, 0, 0}, .frame = -1, .keyType = KEY_LINEAR}, OBJECT, obj, OBJ_ANADIST);
}
void PassThruPhase::SetObjAnaDistKey(int obj, int frame, double value) {
  Objects(Scene()).SetObjAnaDistKey(obj, frame, value);
}
void PassThruPhase::SetTkSelected(int tk, bool on) { Trackers(Scene()).SetTkSelected(tk, on); }
void PassThruPhase::ClearTkSelection() { Trackers(Scene()).ClearTkSelection(); }
// Replaces only the lock bits under TKLOCK_ANY: other bits stored in the attribute are kept, and
// stray bits of the argument are dropped. Were the mask 7, a stored 25 with an argument of 10
// would become 24 | 2 = 26.
void PassThruPhase::SetTkAxisLock(int tk, int bits) {
  const int kept = Db(Scene()).Get<int>(TRACKER, tk, TRACKER_AXLOCK) & ~TKLOCK_ANY;
  Db(Scene()).Put(kept | (bits & TKLOCK_ANY), TRACKER, tk, TRACKER_AXLOCK);
}
void PassThruPhase::SetTkSeedPos(int tk, const Vector& position) {
  Db(Scene()).Put(position, TRACKER, tk, TRACKER_SEED);
}
void PassThruPhase::SetTkLink(int tk, int target) { Db(Scene()).Put(target, TRACKER, tk, TRACKER_LINK); }
void PassThruPhase::SetTkSolvePos(int tk, const Vector& position, int status) {
  Db(Scene()).Put(position, TRACKER, tk, TRACKER_SOLVE);
  Db(Scene()).Put(status, TRACKER, tk, TRACKER_ISSOLVED);
}
void PassThruPhase::SetTkIndivAt(int tk, int frame, const Vector& point, int status) {
  const IndividKey entry{status, static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z)};
  Db(Scene()).Put(entry, TRACKER, tk, TRACKER_INDPATH, frame);
}
void PassThruPhase::ClearTkIndiv(int tk) { Db(Scene()).Clear(TRACKER, tk, TRACKER_INDPATH); }
void PassThruPhase::SetTkError(int tk, double error) { Db(Scene()).Put(error, TRACKER, tk, TRACKER_ERR); }
void PassThruPhase::SetTkWantFar(int tk, int flag) { Db(Scene()).Put(flag, TRACKER, tk, TRACKER_WANTFAR); }
void PassThruPhase::SetTkGotFar(int tk, int flag) { Db(Scene()).Put(flag, TRACKER, tk, TRACKER_GOTFAR); }
void PassThruPhase::SetTkZWT(int tk, int flag) { Db(Scene()).Put(flag, TRACKER, tk, TRACKER_ISZWT); }
void PassThruPhase::SetTkWeightFactor(int tk, double factor) { Trackers(Scene()).ScaleTkWeightKeys(tk, factor); }
void PassThruPhase::SetShotStereoValue(int k, int shot, double value) {
  Shots(Scene()).SetStereoValueConstant(k, shot, value);
}
void PassThruPhase::InterpolateObjPath(int obj, bool seed, bool resolve) {
  Objects(Scene()).InterpolateObjPath(obj, seed, resolve);
}
void PassThruPhase::InterpolateObjFOV(int obj) { Objects(Scene()).InterpolateObjFOV(obj, false, updateDependents); }
void PassThruPhase::UpdateObjZWTs(int obj) { Trackers(Scene()).UpdateObjZWTs(obj); }
// BasePhase::ApplyStereo measures and writes through the phase; this one hands the work to
// SetViaStereo on the scene. It does not test bit 0 of storeBits, the seed-path bit that BasePhase
// refuses, but passes it on. The result is 0 in every case.
double PassThruPhase::ApplyStereo(int shot, int first, int last, int direction, int storeBits, int valueMode) {
  SetViaStereo(Scene(), shot, first, last, direction, storeBits, static_cast<StereoValueSource>(valueMode));
  return 0;
}
