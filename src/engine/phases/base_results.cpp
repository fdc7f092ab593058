// The results a phase stores in its record, and the queries that answer from them or fall through to the input.
// Tables are made when first written; a table that exists, even empty, hides the input's answer.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "engine/phases/base_phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Makes (PHASE, phase, attribute) a node table, replacing a value of another type that a damaged file left there.
void EnsureTable(MrvI& scene, const Address& at) {
  Scene& db = Db(scene);
  // An existing table is left alone, so calling this before each write keeps the entries already
  // there.
  if (db.ProbeType(at) == DT_NOD) return;
  if (db.Has(at)) db.EmptySlot(at);
  db.NewNodeTab(at);
}

// Writes a value over whatever the slot holds: a value of another type is a leftover of a damaged file.
template <class T>
void PutOver(MrvI& scene, const T& value, const Address& at) {
  // An empty slot or one of the right type is written directly. A string found where a double
  // belongs is emptied first.
  const DataType type = Db(scene).ProbeType(at);
  if (type != DT_NUL && type != DataTypeOf<T>()) Db(scene).EmptySlot(at);
  Db(scene).Put(value, at);
}

// Text goes in through PutS and not Put, so it needs its own version of PutOver.
void PutTextOver(MrvI& scene, std::string_view text, const Address& at) {
  const DataType type = Db(scene).ProbeType(at);
  if (type != DT_NUL && type != DT_STR) Db(scene).EmptySlot(at);
  Db(scene).PutS(text, at);
}

// Model 1 takes its values from scalar entries, models 2 to 12 from numbered parameters; both
// kinds pass here.
bool IsLensModel(int model) { return model >= 1 && model <= 12; }

// 60 dB is a factor of 1; 0 stays 0.
double FromDecibels(double value) { return value == 0 ? 0 : std::exp((value - 60) * 0.11512925464970229); }

}  // namespace

// Guards.

bool BasePhase::Guard(int guardAttribute, int item, Ruid id) {
  // The first write for an item claims its index by storing the item's unique id, and later writes
  // must find the same id. If index 3 was claimed by one tracker and now holds another, the write
  // is refused and the damage makes Run fail, so results of two items are not mixed under one
  // index.
  MrvI& scene = Scene();
  const Address table(PHASE, Number(), guardAttribute);
  EnsureTable(scene, table);
  const Address at(PHASE, Number(), guardAttribute, item);
  // A slot that is empty or holds another type counts as unclaimed and is taken over below.
  if (Db(scene).ProbeType(at) == DT_RUID) {
    if (Db(scene).Get<Ruid>(at) == id) return true;
    NoteDamage(
        StringPrintf("its stored results at index %d belong to another item than the scene's; they were not "
                     "changed. Run it again after clearing its results.",
                     item));
    return false;
  }
  PutOver(scene, id, at);
  return true;
}

// The id comes from the scene as it is now, so the comparison in Guard is between the item that
// was stored and the one at that index today.
bool BasePhase::GuardShot(int shot) {
  return Guard(A_PHASE_SHOT_RUID, shot, Db(Scene()).Get<Ruid>(SHOT, shot, SHOT_RUID));
}
bool BasePhase::GuardObject(int obj) { return Guard(A_PHASE_OBJ_RUID, obj, Objects(Scene()).GetObjUniqueId(obj)); }
bool BasePhase::GuardTracker(int tk) { return Guard(A_PHASE_TK_RUID, tk, Trackers(Scene()).GetTkUid(tk)); }
bool BasePhase::GuardConstraint(int cns) {
  return Guard(A_PHASE_CNS_RUID, cns, Db(Scene()).Get<Ruid>(ADVCNS, cns, ADVCNS_RUID));
}

void BasePhase::ReserveTrackerResults() {
  MrvI& scene = Scene();
  const int trackers = Db(scene).CountOrZero(TRACKER);
  // The loop relies on the tracker attributes being numbered without gaps from the guard table to
  // A_PHASE_TK_ISZWT. A new tracker result that parallel solves write has to lie inside this
  // range, or its table could still grow while others read it.
  for (int attribute = A_PHASE_TK_RUID; attribute <= A_PHASE_TK_ISZWT; ++attribute) {
    const Address table(PHASE, Number(), attribute);
    EnsureTable(scene, table);
    // Missing slots are appended at the end: a table of 3 slots in a scene of 10 trackers gets 7
    // more from index 3 on, and the first 3 keep their entries.
    if (const int count = Db(scene).Count(table); count < trackers) Db(scene).Insert(trackers - count, table, count);
  }
}

// Stored scalars: the entry when it has the type, else the input's answer.

#define MV_STORED(Result, Name, Type, Attribute)                                                                     \
  Result BasePhase::Name(int item) const {                                                                           \
    const Address at = At(Attribute, item);                                                                          \
    return Db(Scene()).ProbeType(at) == DataTypeOf<Type>() ? Result(Db(Scene()).Get<Type>(at)) : input_->Name(item); \
  }
// The choice is made per item: a phase can answer for tracker 4 and pass tracker 5 on to its
// input. An entry of an unexpected type counts as absent. The stored type may differ from the
// result, as in IsTkZWT, where any nonzero int reads as true.
MV_STORED(double, GetShotRate, double, A_PHASE_SHOT_RATE)
MV_STORED(double, GetShotBiasTime, double, A_PHASE_SHOT_BIASTIME)
MV_STORED(int, GetObjStartFrame, int, A_PHASE_OBJ_STARTF)
MV_STORED(int, GetObjEndFrame, int, A_PHASE_OBJ_ENDF)
MV_STORED(double, GetObjSceneError, double, A_PHASE_OBJ_SCNERR)
MV_STORED(double, GetObjDistortion, double, A_PHASE_OBJ_DISTORT)
MV_STORED(double, GetObjLensCubic, double, A_PHASE_OBJ_CUBIC)
MV_STORED(double, GetObjLensQuartic, double, A_PHASE_OBJ_QUARTIC)
MV_STORED(MvPoint, GetObjLensCentre, MvPoint, A_PHASE_OBJ_CENTER)
MV_STORED(double, GetObjLensScaleA, double, A_PHASE_OBJ_SCALEA)
MV_STORED(double, GetObjLensFOV, double, A_PHASE_OBJ_LENSFOV)
MV_STORED(double, GetObjLensScaleB, double, A_PHASE_OBJ_SCALEB)
MV_STORED(double, GetObjRollShut, double, A_PHASE_OBJ_ROLLSHUT)
MV_STORED(int, GetTkAxisLock, int, A_PHASE_TK_AXLOCK)
MV_STORED(Vector, GetTkSeedPos, Vector, A_PHASE_TK_SEED)
MV_STORED(Vector, GetTkSolvePos, Vector, A_PHASE_TK_SOLVE)
MV_STORED(double, GetTkError, double, A_PHASE_TK_ERR)
MV_STORED(int, GetTkSolvedStatus, int, A_PHASE_TK_ISSOLVED)
MV_STORED(int, GetTkWantFar, int, A_PHASE_TK_WANTFAR)
MV_STORED(int, GetTkGotFar, int, A_PHASE_TK_GOTFAR)
MV_STORED(bool, IsTkZWT, int, A_PHASE_TK_ISZWT)
MV_STORED(int, GetCnsResultInt, int, A_PHASE_CNS_RESULT)
#undef MV_STORED

Vector BasePhase::GetCnsResultVec(int cns, int k) const {
  // The vectors lie in four consecutive attributes, so k must be 0 to 3; a larger one would
  // address some other attribute of the record.
  if (k < 0 || k > 3) return input_->GetCnsResultVec(cns, k);
  const Address at = At(A_PHASE_CNS_VEC0 + k, cns);
  return Db(Scene()).ProbeType(at) == DT_VEC ? Db(Scene()).Get<Vector>(at) : input_->GetCnsResultVec(cns, k);
}

std::string BasePhase::GetCnsResultText(int cns) const {
  // The order matters: the text written by SetCnsResultText is tried first and hides the one in
  // A_PHASE_CNS_TEXT.
  for (const int attribute : {A_PHASE_CNS_OWN_TEXT, A_PHASE_CNS_TEXT}) {
    const Address at = At(attribute, cns);
    if (Db(Scene()).ProbeType(at) == DT_STR) return Db(Scene()).GetS(at);
  }
  return input_->GetCnsResultText(cns);
}

int BasePhase::GetTkLink(int tk) const {
  const Address at = At(A_PHASE_TK_LINK, tk);
  // A missing entry and a stored 0 differ: the first asks the input, the second says that this
  // phase unlinked the tracker and gives -1. Links are kept as unique ids, so they hold when
  // tracker indices shift.
  if (Db(Scene()).ProbeType(at) != DT_RUID) return input_->GetTkLink(tk);
  const Ruid id = Db(Scene()).Get<Ruid>(at);
  return id ? Trackers(Scene()).FindTkByUid(id) : -1;
}

double BasePhase::GetTkWeight(int tk, int frame) const {
  const Address at = At(A_PHASE_TK_WEIGHT, tk);
  // The stored value scales the input's weight and doesn't replace it. A factor of 0.5 over an
  // input weight of 0.8 gives 0.4, and factors of several phases in a chain multiply. No entry
  // means a factor of 1.
  const double factor = Db(Scene()).ProbeType(at) == DT_DBL ? Db(Scene()).Get<double>(at) : 1.0;
  return input_->GetTkWeight(tk, frame) * factor;
}

// Stored scalar writers: guard, then store.

#define MV_STORE(Name, Type, Attribute, GuardName)             \
  void BasePhase::Name(int item, Type value) {                 \
    if (!GuardName(item)) return;                              \
    EnsureTable(Scene(), Address(PHASE, Number(), Attribute)); \
    PutOver(Scene(), value, At(Attribute, item));              \
  }
// The guard comes before the table is made, so a refused write leaves the value table as it was.
// The refusal is noted as damage, which Run reports; the caller gets no return value to check.
MV_STORE(SetShotRate, double, A_PHASE_SHOT_RATE, GuardShot)
MV_STORE(SetShotBiasTime, double, A_PHASE_SHOT_BIASTIME, GuardShot)
MV_STORE(SetObjStartFrame, int, A_PHASE_OBJ_STARTF, GuardObject)
MV_STORE(SetObjEndFrame, int, A_PHASE_OBJ_ENDF, GuardObject)
MV_STORE(SetObjDistortion, double, A_PHASE_OBJ_DISTORT, GuardObject)
MV_STORE(SetObjLensCubic, double, A_PHASE_OBJ_CUBIC, GuardObject)
MV_STORE(SetObjLensQuartic, double, A_PHASE_OBJ_QUARTIC, GuardObject)
MV_STORE(SetObjLensScaleA, double, A_PHASE_OBJ_SCALEA, GuardObject)
MV_STORE(SetObjLensFOV, double, A_PHASE_OBJ_LENSFOV, GuardObject)
MV_STORE(SetObjLensScaleB, double, A_PHASE_OBJ_SCALEB, GuardObject)
MV_STORE(SetObjRollShut, double, A_PHASE_OBJ_ROLLSHUT, GuardObject)
MV_STORE(SetTkError, double, A_PHASE_TK_ERR, GuardTracker)
MV_STORE(SetTkWantFar, int, A_PHASE_TK_WANTFAR, GuardTracker)
MV_STORE(SetTkGotFar, int, A_PHASE_TK_GOTFAR, GuardTracker)
MV_STORE(SetTkZWT, int, A_PHASE_TK_ISZWT, GuardTracker)
MV_STORE(SetTkWeightFactor, double, A_PHASE_TK_WEIGHT, GuardTracker)
MV_STORE(SetCnsResultInt, int, A_PHASE_CNS_RESULT, GuardConstraint)
#undef MV_STORE

// The scene error is filed under the object's guard too, so that it leaves with the object's other results.
void BasePhase::SetObjSceneError(int obj, double error) {
  if (!GuardObject(obj)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_OBJ_SCNERR));
  PutOver(Scene(), error, At(A_PHASE_OBJ_SCNERR, obj));
}

void BasePhase::SetObjLensCentre(int obj, double x, double y) {
  if (!GuardObject(obj)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_OBJ_CENTER));
  PutOver(Scene(), MvPoint{x, y}, At(A_PHASE_OBJ_CENTER, obj));
}

void BasePhase::SetTkAxisLock(int tk, int bits) {
  if (!GuardTracker(tk)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_TK_AXLOCK));
  // Only the low four bits are kept, so 0x1F is stored as 0xF.
  PutOver(Scene(), bits & 0xF, At(A_PHASE_TK_AXLOCK, tk));
}

void BasePhase::SetTkSeedPos(int tk, const Vector& position) {
  if (!GuardTracker(tk)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_TK_SEED));
  PutOver(Scene(), position, At(A_PHASE_TK_SEED, tk));
}

void BasePhase::SetTkLink(int tk, int target) {
  if (!GuardTracker(tk)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_TK_LINK));
  // A negative target is stored as id 0, which GetTkLink reads back as -1 instead of asking the
  // input.
  PutOver(Scene(), target >= 0 ? Trackers(Scene()).GetTkUid(target) : Ruid{0}, At(A_PHASE_TK_LINK, tk));
}

// Position and status are written together. With the position alone, GetTkSolvedStatus would still
// give the input's status for a point that this phase has moved.
void BasePhase::SetTkSolvePos(int tk, const Vector& position, int status) {
  if (!GuardTracker(tk)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_TK_SOLVE));
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_TK_ISSOLVED));
  PutOver(Scene(), position, At(A_PHASE_TK_SOLVE, tk));
  PutOver(Scene(), status, At(A_PHASE_TK_ISSOLVED, tk));
}

void BasePhase::SetCnsResultVec(int cns, int k, const Vector& v) {
  // A k out of range is dropped without noting damage, and before the guard can claim the
  // constraint's index.
  if (k < 0 || k > 3 || !GuardConstraint(cns)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_CNS_VEC0 + k));
  PutOver(Scene(), v, At(A_PHASE_CNS_VEC0 + k, cns));
}

void BasePhase::SetCnsResultText(int cns, std::string_view text) {
  if (!GuardConstraint(cns)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_CNS_OWN_TEXT));
  PutTextOver(Scene(), text, At(A_PHASE_CNS_OWN_TEXT, cns));
}

// Paths.

bool BasePhase::HasObjPath(int obj, bool orSeed) const {
  // The object's table is enough, even with no frames in it. orSeed matters to the input alone,
  // because no seed path is stored here.
  return Db(Scene()).ProbeType(At(A_PHASE_OBJ_PATH, obj)) == DT_NOD || input_->HasObjPath(obj, orSeed);
}

int BasePhase::GetObjHex(int obj, int frame, HexKey& key, PathKind which) const {
  // Seed keys come straight from the input, since SetObjHex refuses to store them.
  if (which == PATH_SEED) return input_->GetObjHex(obj, frame, key, PATH_SEED);
  // With no solved path here or upstream, the current path is the seed path.
  if (which == PATH_CURRENT && !HasObjPath(obj, false)) return input_->GetObjHex(obj, frame, key, PATH_SEED);
  const Address at(PHASE, Number(), A_PHASE_OBJ_PATH, obj, frame);
  // A stored key counts even when its status is KEY_NONE: it blanks that frame of the solved path
  // and hides the input's key.
  if (Db(Scene()).ProbeType(at) == DT_HEXKEY) {
    key = Db(Scene()).Get<HexKey>(at);
  } else {
    input_->GetObjHex(obj, frame, key, which);
  }
  // The current path falls back frame by frame: if frame 12 has no solved key, its seed key is
  // given, while frame 11 may still be solved. A request for PATH_SOLVED gets KEY_NONE as it
  // stands.
  if (which == PATH_CURRENT && key.status == KEY_NONE) return GetObjHex(obj, frame, key, PATH_SEED);
  return key.status;
}

void BasePhase::SetObjHex(int obj, int frame, const HexKey& key, PathKind which) {
  // Only solved paths are stored; seed paths belong to the scene.
  if (which != PATH_SOLVED) {
    NoteDamage("a path other than the solved one was to be stored; it was not.");
    return;
  }
  if (!GuardObject(obj)) return;
  // Paths are nested two deep, a table of objects holding a table of frames each, so the outer
  // table must exist before the inner one is made.
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_OBJ_PATH));
  EnsureTable(Scene(), At(A_PHASE_OBJ_PATH, obj));
  PutOver(Scene(), key, Address(PHASE, Number(), A_PHASE_OBJ_PATH, obj, frame));
}

void BasePhase::SetObjTransform(int obj, int frame, const XfKey& value, PathKind which) {
  if (which != PATH_SOLVED) {
    NoteDamage("a path other than the solved one was to be stored; it was not.");
    return;
  }
  HexKey key;
  // A value with status KEY_NONE skips the conversion and stores an empty key, which blanks the
  // frame.
  if (value.status != KEY_NONE) {
    HexKey reference;
    // Looks back for the nearest earlier frame that has a key, to serve as the reference of the
    // conversion. For frame 10 with keys at 3 and 7 it tries 9 and 8 and stops at 7. At frame 0
    // the reference stays empty. Writing frames in ascending order therefore gives each one its
    // predecessor.
    for (int earlier = frame - 1; earlier >= 0 && reference.status == KEY_NONE; --earlier)
      GetObjHex(obj, earlier, reference, which);
    key = TransformToHex(value.transform, Objects(Scene()).IsCamera(obj), reference);
    // The conversion replaces the whole key, so status and key types are set after it.
    key.status = value.status;
    key.keyTypes = value.keyTypes;
  }
  SetObjHex(obj, frame, key, which);
}

void BasePhase::ClearObjPath(int obj) {
  // Removing the slot itself lets the input's path show through again, which an empty table would
  // not do for HasObjPath. The object's guard entry stays.
  if (Db(Scene()).ProbeType(At(A_PHASE_OBJ_PATH, obj)) != DT_NUL) Db(Scene()).EmptySlot(At(A_PHASE_OBJ_PATH, obj));
}

// The call ends here: neither this record nor the input changes.
void BasePhase::ResetSolvedPaths(SolveReset) {}

void BasePhase::InterpolateObjPath(int obj, bool do_seed, bool resolve) {
  // Seed paths belong to the scene; a phase re-interpolates only the solved path it holds itself.
  MV_ASSERT(!do_seed);
  MrvI& scene = Scene();
  // Without this return, a path that comes wholly from upstream would be copied into this record.
  if (Db(scene).ProbeType(At(A_PHASE_OBJ_PATH, obj)) != DT_NOD) return;
  const int length = Shots(scene).GetShotLength(Objects(scene).GetObjShot(obj));
  std::vector<HexKey> path(std::max(length, 0));
  // Frames not stored here are read from the input. As all frames are written back below, the
  // record then holds the solved path for the whole shot.
  for (int frame = 0; frame < length; ++frame) GetObjHex(obj, frame, path[frame], PATH_SOLVED);
  // On false nothing is written and no tracker is re-solved.
  if (!InterpolatePathEntries(path)) return;
  for (int frame = 0; frame < length; ++frame) SetObjHex(obj, frame, path[frame], PATH_SOLVED);
  // This comes after the last write because the zero-weighted solves query this phase for the
  // path.
  if (resolve && !Db(scene).List<int>(OBJECT, obj, OBJ_TRACKERS).empty()) UpdateObjZWTs(obj);
}

// Fields of view.

bool BasePhase::HasObjSolvedFOV(int obj) const {
  return Db(Scene()).ProbeType(At(A_PHASE_OBJ_FOV, obj)) == DT_NOD || input_->HasObjSolvedFOV(obj);
}

int BasePhase::GetObjFOV(int obj, int frame, double& fov) const {
  const Address at(PHASE, Number(), A_PHASE_OBJ_FOV, obj, frame);
  if (Db(Scene()).ProbeType(at) != DT_FOVKEY) return input_->GetObjFOV(obj, frame, fov);
  const FOVKey key = Db(Scene()).Get<FOVKey>(at);
  fov = key.fov;
  return key.status;
}

// Gives the key's keyType; its status is what GetObjFOV returns.
int BasePhase::GetObjFOVStatus(int obj, int frame) const {
  const Address at(PHASE, Number(), A_PHASE_OBJ_FOV, obj, frame);
  if (Db(Scene()).ProbeType(at) != DT_FOVKEY) return input_->GetObjFOVStatus(obj, frame);
  return Db(Scene()).Get<FOVKey>(at).keyType;
}

void BasePhase::SetObjFOV(int obj, int frame, int status, double fov) {
  // A key is written whole, so its keyType is read first and carried over. When it comes from the
  // input, it is copied into this record along with the new value.
  const int second = GetObjFOVStatus(obj, frame);
  if (!GuardObject(obj)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_OBJ_FOV));
  EnsureTable(Scene(), At(A_PHASE_OBJ_FOV, obj));
  PutOver(Scene(), FOVKey{fov, status, second}, Address(PHASE, Number(), A_PHASE_OBJ_FOV, obj, frame));
}

void BasePhase::SetObjFOVStatus(int obj, int frame, int value) {
  double fov = 0;
  // The counterpart of SetObjFOV: field of view and status are kept and the keyType changes. If
  // they came from the input, this phase now holds its own copy, and later changes upstream no
  // longer show at this frame.
  const int status = GetObjFOV(obj, frame, fov);
  if (!GuardObject(obj)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_OBJ_FOV));
  EnsureTable(Scene(), At(A_PHASE_OBJ_FOV, obj));
  PutOver(Scene(), FOVKey{fov, status, value}, Address(PHASE, Number(), A_PHASE_OBJ_FOV, obj, frame));
}

void BasePhase::ClearObjFOV(int obj) {
  // With the slot gone, the input's fields of view show through again.
  if (Db(Scene()).ProbeType(At(A_PHASE_OBJ_FOV, obj)) != DT_NUL) Db(Scene()).EmptySlot(At(A_PHASE_OBJ_FOV, obj));
}

void BasePhase::InterpolateObjFOV(int obj) {
  // The spline runs of the scene's own tracks, broken at linear keys, over this phase's view of the solved track.
  MrvI& scene = Scene();
  const int length = Shots(scene).GetShotLength(Objects(scene).GetObjShot(obj));
  std::vector<FOVKey> track(std::max(length, 0));
  // The track is this phase's view, stored keys over the input's. Unlike InterpolateObjPath there
  // is no test for an own table, so interpolating a track that comes from upstream stores the
  // result here.
  for (int frame = 0; frame < length; ++frame) {
    FOVKey& key = track[frame];
    key.status = GetObjFOV(obj, frame, key.fov);
    key.keyType = GetObjFOVStatus(obj, frame);
  }
  if (!InterpolateFOVEntries(track)) return;
  for (int frame = 0; frame < length; ++frame) {
    // Keyed frames are the fixed points and stay untouched; the frames between them are stored as
    // KEY_VALID. SetObjFOV keeps each frame's keyType.
    if (track[frame].status != KEY_KEYED) SetObjFOV(obj, frame, KEY_VALID, track[frame].fov);
  }
  UpdateObjZWTs(obj);
}

// The lens at a frame, through this phase's own queries.

LensParams BasePhase::GetObjLensParams(int obj, int frame) const {
  LensParams lens;
  // The default is 1/tan(30°), about 1.732, the value for a field of view of 60 degrees. It is set
  // before the model is checked, so that the early return below also hands out a usable lens.
  lens.squashRef = 1 / std::tan(std::numbers::pi / 6);
  const int model = GetObjAdvLensType(obj);
  lens.squeeze = Db(Scene()).Get<double>(SHOT, Objects(Scene()).GetObjShot(obj), SHOT_SQEZ);
  // The caller still gets a lens with the shot's squeeze, and the noted damage makes the run fail.
  if (!IsLensModel(model)) {
    NoteDamage(
        StringPrintf("object %d has lens model %d, which is not one of 1 to 12; its lens is taken as "
                     "undistorted.",
                     obj, model));
    return lens;
  }
  lens.advLensType = model;
  if (model == 1) {
    lens.zoomingDistortion = (GetObjLensCalc(obj) & 0x100) != 0;
    lens.quadratic = GetObjDistortion(obj);
    lens.cubic = GetObjLensCubic(obj);
    lens.quartic = GetObjLensQuartic(obj);
    const MvPoint centre = GetObjLensCentre(obj);
    lens.centerU = centre.x;
    lens.centerV = centre.y;
    const double a = GetObjLensScaleA(obj);
    // Squares the value but keeps its sign: 0.5 gives 0.25 and -0.5 gives -0.25. A plain square
    // would lose the direction.
    lens.eccentricity = a * std::abs(a);
    // The stored angle is in radians and is halved here; pi/3 gives about 1.732, the same as the
    // default.
    lens.squashRef = 1 / std::tan(GetObjLensFOV(obj) * 0.5);
    lens.squashSlope = GetObjLensScaleB(obj);
    return lens;
  }
  // The count is capped at the size limit for parameters, so the loop can't write past advParams.
  const int count = std::min(LensParamCount(model), kMaxLensParams);
  for (int i = 0; i < count; ++i) lens.advParams[i] = GetObjAdvParm(i, obj, frame);
  return lens;
}

// Key tracks of advanced lens parameters and the anamorphic distance.

double BasePhase::GetObjAdvParm(int n, int obj, int frame) const {
  const Address at = At(A_PHASE_OBJ_ADVPARM0 + n, obj);
  // At merely forms an address, so it may come before the test of n. The range is tested ahead of
  // ProbeType, so a bad n is not looked up in the record.
  if (n < 0 || n >= kMaxLensParams || Db(Scene()).ProbeType(at) != DT_LIS) return input_->GetObjAdvParm(n, obj, frame);
  return GenKeyTrack(Db(Scene()), at).Get(frame);
}

double BasePhase::GetObjAnaDist(int obj, int frame) const {
  const Address at = At(A_PHASE_OBJ_ANADIST, obj);
  // Once a key track is stored it answers for all frames, including those without a key.
  if (Db(Scene()).ProbeType(at) != DT_LIS) return input_->GetObjAnaDist(obj, frame);
  return GenKeyTrack(Db(Scene()), at).Get(frame);
}

void BasePhase::ResetObjAdvParm(int n, int obj) {
  if (n < 0 || n >= kMaxLensParams) return;
  const int model = GetObjAdvLensType(obj);
  // Model 1 is refused too, because its values are scalars. The check precedes the guard, so a
  // refused reset claims nothing.
  if (model < 2 || model > 12) {
    NoteDamage(StringPrintf("object %d has lens model %d, which has no advanced parameters.", obj, model));
    return;
  }
  if (!GuardObject(obj)) return;
  const Address table(PHASE, Number(), A_PHASE_OBJ_ADVPARM0 + n);
  EnsureTable(Scene(), table);
  const Address at = At(A_PHASE_OBJ_ADVPARM0 + n, obj);
  // An old track goes first, with its keys. The new one starts at the default for this model and
  // parameter, so resetting after a change of model gives other values.
  if (Db(Scene()).Has(at)) Db(Scene()).EmptySlot(at);
  GenKeyTrack(Db(Scene()), at).Create(LensParamDefault(model, n), KEY_LINEAR);
}

void BasePhase::SetObjAdvParmKey(int n, int obj, int frame, double value) {
  const Address at = At(A_PHASE_OBJ_ADVPARM0 + n, obj);
  if (n < 0 || n >= kMaxLensParams) return;
  // The first key makes the track, which starts from the model's default and not from the input's
  // values. The type is probed again afterwards because the reset may have been refused, by the
  // model check or by the guard, and then there is no track to set a key in.
  if (Db(Scene()).ProbeType(at) != DT_LIS) ResetObjAdvParm(n, obj);
  if (Db(Scene()).ProbeType(at) == DT_LIS) GenKeyTrack(Db(Scene()), at).SetKey(frame, value);
}

void BasePhase::ResetObjAnaDist(int obj) {
  if (!GuardObject(obj)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_OBJ_ANADIST));
  const Address at = At(A_PHASE_OBJ_ANADIST, obj);
  if (Db(Scene()).Has(at)) Db(Scene()).EmptySlot(at);
  GenKeyTrack(Db(Scene()), at).Create(0.0, KEY_LINEAR);
}

// Works as SetObjAdvParmKey does: the first key makes a track that starts at 0, and the key is
// dropped if the guard refuses the object.
void BasePhase::SetObjAnaDistKey(int obj, int frame, double value) {
  const Address at = At(A_PHASE_OBJ_ANADIST, obj);
  if (Db(Scene()).ProbeType(at) != DT_LIS) ResetObjAnaDist(obj);
  if (Db(Scene()).ProbeType(at) == DT_LIS) GenKeyTrack(Db(Scene()), at).SetKey(frame, value);
}

// The phase's own tracker selection: ascending unique ids.

int BasePhase::SelTkCount() const {
  const Address at(PHASE, Number(), A_PHASE_SELECTION);
  // A stored list that is empty gives 0 and does not ask the input: the phase then has a selection
  // of its own with nothing in it.
  return Db(Scene()).ProbeType(at) == DT_LIS ? int(Db(Scene()).List<Ruid>(at).size()) : input_->SelTkCount();
}

int BasePhase::SelTkAt(int i) const {
  const Address at(PHASE, Number(), A_PHASE_SELECTION);
  if (Db(Scene()).ProbeType(at) != DT_LIS) return input_->SelTkAt(i);
  const auto ids = Db(Scene()).List<Ruid>(at);
  // An index outside the list gives -1. Positions follow the order of the unique ids, not that of
  // the tracker indices.
  return i >= 0 && i < std::ssize(ids) ? Trackers(Scene()).FindTkByUid(ids[i]) : -1;
}

bool BasePhase::IsTkSelected(int tk) const {
  const Address at(PHASE, Number(), A_PHASE_SELECTION);
  if (Db(Scene()).ProbeType(at) != DT_LIS) return input_->IsTkSelected(tk);
  // The binary search depends on the ascending order that SetTkSelected keeps; any other writer of
  // this list must keep it too.
  return std::ranges::binary_search(Db(Scene()).List<Ruid>(at), Trackers(Scene()).GetTkUid(tk));
}

void BasePhase::SetTkSelected(int tk, bool on) {
  const Address at(PHASE, Number(), A_PHASE_SELECTION);
  // The list starts as the input's selection, so that one tracker's change keeps the others.
  if (Db(Scene()).ProbeType(at) != DT_LIS) {
    std::vector<Ruid> ids;
    for (int i = 0, count = input_->SelTkCount(); i < count; ++i) {
      const int selected = input_->SelTkAt(i);
      // The input may answer -1 for an entry, as SelTkAt does above, and such entries are left
      // out.
      if (selected >= 0) ids.push_back(Trackers(Scene()).GetTkUid(selected));
    }
    // The input's order need not be by id, and the searches here need ascending ids.
    std::ranges::sort(ids);
    if (Db(Scene()).Has(at)) Db(Scene()).EmptySlot(at);
    // The list is made even when the input has nothing selected; from then on this phase answers
    // for itself.
    Db(Scene()).NewList(Ruid{0}, at);
    if (!ids.empty()) Db(Scene()).PutList(ids, at);
  }
  const auto stored = Db(Scene()).List<Ruid>(at);
  // Works on a copy, since the stored list is cleared before the new one is put back.
  std::vector<Ruid> ids(stored.begin(), stored.end());
  const Ruid id = Trackers(Scene()).GetTkUid(tk);
  // This finds both the match and the place to insert. In 3, 8 the id 5 belongs before 8, which
  // gives 3, 5, 8 and keeps the order. Selecting a tracker twice changes nothing, so no id appears
  // twice through here.
  const auto place = std::ranges::lower_bound(ids, id);
  const bool present = place != ids.end() && *place == id;
  if (present == on) return;
  if (on) {
    ids.insert(place, id);
  } else {
    ids.erase(place);
  }
  Db(Scene()).Clear(at);
  if (!ids.empty()) Db(Scene()).PutList(ids, at);
}

// Leaves an empty list and not an empty slot. With the slot empty, the input's selection would
// show through again.
void BasePhase::ClearTkSelection() {
  const Address at(PHASE, Number(), A_PHASE_SELECTION);
  if (Db(Scene()).ProbeType(at) != DT_LIS) {
    if (Db(Scene()).Has(at)) Db(Scene()).EmptySlot(at);
    Db(Scene()).NewList(Ruid{0}, at);
  } else {
    Db(Scene()).Clear(at);
  }
}

// Individual per-frame positions.

int BasePhase::GetTkIndivAt(int tk, int frame, Vector* point) const {
  const Address table = At(A_PHASE_TK_INDPATH, tk);
  // The tracker's table decides for all frames at once. A frame missing from it gives a default
  // entry and not the input's point, so positions of two phases are not mixed along one tracker.
  if (Db(Scene()).ProbeType(table) != DT_NOD) return input_->GetTkIndivAt(tk, frame, point);
  const Address at(PHASE, Number(), A_PHASE_TK_INDPATH, tk, frame);
  const IndividKey entry = Db(Scene()).ProbeType(at) == DT_INDIV ? Db(Scene()).Get<IndividKey>(at) : IndividKey{};
  // A caller that needs just the status may pass null.
  if (point) *point = {entry.x, entry.y, entry.z};
  return entry.status;
}

int BasePhase::GetTkIndivCount(int tk) const {
  const Address table = At(A_PHASE_TK_INDPATH, tk);
  // Counts the slots of the table, which can include frames that hold no entry.
  return Db(Scene()).ProbeType(table) == DT_NOD ? Db(Scene()).Count(table) : input_->GetTkIndivCount(tk);
}

void BasePhase::SetTkIndivAt(int tk, int frame, const Vector& point, int status) {
  if (!GuardTracker(tk)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_TK_INDPATH));
  EnsureTable(Scene(), At(A_PHASE_TK_INDPATH, tk));
  // Coordinates are stored as floats, so a value read back can differ slightly from the double
  // passed in.
  const IndividKey entry{status, float(point.x), float(point.y), float(point.z)};
  PutOver(Scene(), entry, Address(PHASE, Number(), A_PHASE_TK_INDPATH, tk, frame));
}

void BasePhase::ClearTkIndiv(int tk) {
  if (!GuardTracker(tk)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_TK_INDPATH));
  const Address table = At(A_PHASE_TK_INDPATH, tk);
  if (Db(Scene()).Has(table)) Db(Scene()).EmptySlot(table);
  // A fresh empty table hides the input's positions, where ClearObjPath lets the input's path show
  // through.
  Db(Scene()).NewNodeTab(table);
}

// Stereo values, stored as constants.

double BasePhase::GetShotStereoValue(int k, int shot, int frame) const {
  if (k < 0 || k > 5) return input_->GetShotStereoValue(k, shot, frame);
  const Address at = At(A_PHASE_SHOT_STEREO0 + k, shot);
  // A stored value holds for the whole shot, so the frame matters to the input alone.
  return Db(Scene()).ProbeType(at) == DT_DBL ? Db(Scene()).Get<double>(at) : input_->GetShotStereoValue(k, shot, frame);
}

int BasePhase::FindShotStereoKey(int k, int shot, int frame) const {
  if (k >= 0 && k <= 5 && Db(Scene()).ProbeType(At(A_PHASE_SHOT_STEREO0 + k, shot)) == DT_DBL)
    return frame == 0 ? 1 : 0;
  return input_->FindShotStereoKey(k, shot, frame);
}

void BasePhase::SetShotStereoValue(int k, int shot, double value) {
  // A k outside 0 to 5 is dropped before the guard can claim the shot.
  if (k < 0 || k > 5 || !GuardShot(shot)) return;
  EnsureTable(Scene(), Address(PHASE, Number(), A_PHASE_SHOT_STEREO0 + k));
  PutOver(Scene(), value, At(A_PHASE_SHOT_STEREO0 + k, shot));
}

// Channels that a kind answers itself.

void BasePhase::GetChannelValues(std::span<double> values, std::span<const int> frames, int flags, int itemClass,
                                 int item, int attribute) const {
  const int own = OwnChannelFlags();
  // If the spans differ in length the shorter one decides, and surplus values are left as the
  // caller set them.
  const size_t count = std::min(values.size(), frames.size());
  auto fill = [&](auto valueAt) {
    for (size_t i = 0; i < count; ++i) values[i] = valueAt(frames[i]);
  };
  // Attributes 42 to 48 are soft weights 0 to 6, so 45 asks for weight 3. Weights are kept in
  // decibels and handed out as factors: 60 becomes 1.
  if (own && itemClass == OBJECT && attribute >= 42 && attribute <= 48 && (own & kOwnSoftWeights)) {
    return fill([&](int f) { return FromDecibels(GetObjSoftWeight(attribute - 42, item, f)); });
  }
  // Weight 7 has an attribute apart from the other seven, so it needs its own case.
  if (own && itemClass == OBJECT && attribute == 52 && (own & kOwnSoftWeights)) {
    return fill([&](int f) { return FromDecibels(GetObjSoftWeight(7, item, f)); });
  }
  // A distance is no weight, so it is passed on without the decibel conversion.
  if (own && itemClass == OBJECT && attribute == 53 && (own & kOwnDistanceCns)) {
    return fill([&](int f) { return GetObjDistCns(item, f); });
  }
  if (own && itemClass == SHOT && attribute >= 90 && attribute <= 95 && (own & kOwnStereoValues)) {
    return fill([&](int f) { return GetShotStereoValue(attribute - 90, item, f); });
  }
  if (own && itemClass == SHOT && attribute >= 96 && attribute <= 101 && (own & kOwnStereoWeights)) {
    // Subtracting 90 and not 96 is intended: the weights follow the six values, so attribute 98
    // asks for k = 8. BasePhase stores k 0 to 5 and passes higher ones to the input, so a kind
    // that claims these weights has to answer them in its own GetShotStereoValue.
    return fill([&](int f) { return FromDecibels(GetShotStereoValue(attribute - 90, item, f)); });
  }
  // Channels the kind doesn't claim go to the input with the original spans and flags.
  input_->GetChannelValues(values, frames, flags, itemClass, item, attribute);
}
