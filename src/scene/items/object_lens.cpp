/*
 * Stores an object's lens description and maps between image points and world directions. The
 * classic lens keeps its coefficients in separate attributes, while other types use numbered
 * parameter slots, each with a key track and a mode. SetObjAdvLensType decides whether slot
 * contents survive a change of type, and GetObjLensParams gathers both forms into one value. The
 * projection methods combine lens distortion with field of view, aspect and camera transform, and
 * treat 360 shots separately.
 */
#include <algorithm>
#include <optional>

#include "core/os/assertion.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_slots.h"
#include "scene/items/lens_types.h"
#include "scene/items/mrvi.h"

namespace {

constexpr double kSquashReferenceFOV = kPi / 3;

// Ties a reset flag to the attribute it governs and its neutral value. One table serves both
// ResetObjLensValues and ObjLensAtDefaults, so a reset value and the test for it cannot drift
// apart.
struct ClassicValue {
  int flag, attribute;
  double reset;
};
constexpr ClassicValue kClassicValues[] = {
    {LENSCALC_QUADRATIC, OBJ_DISTORT, 0},         {LENSCALC_CUBIC, OBJ_CUBIC, 0},
    {LENSCALC_QUARTIC, OBJ_QUARTIC, 0},           {LENSCALC_ECCENTRICITY, OBJ_ECCENTRICITY, 1},
    {LENSCALC_SQUASH_SLOPE, OBJ_SQUASH_SLOPE, 1}, {LENSCALC_SQUASH_FOV, OBJ_SQUASH_FOV, kSquashReferenceFOV},
    {LENSCALC_ROLLING, OBJ_SOLVED_ROLLING, 0}};

// Address of slot 0; slot i is the attribute OBJ_LENSPARAM + i.
Address LensSlots(int object) { return {OBJECT, object, OBJ_LENSPARAM}; }

/// Returns whether there were any.
bool NeutralizeKeys(GenKeyTrack track, double neutral) {
  // Rewrites each key at its own frame, so timing is kept and only values change. An empty track
  // is left as it is and returns false.
  for (int i = 0; i < track.Count(); ++i) track.SetKey(track.Keys()[i].frame, neutral);
  return track.Count() > 0;
}

}  // namespace

int ObjectAccess::GetObjAdvLensType(int object) const { return self().Get<int>(OBJECT, object, OBJ_LENSTYPE); }
double ObjectAccess::GetLensQuadratic(int object) const { return self().Get<double>(OBJECT, object, OBJ_DISTORT); }
double ObjectAccess::GetLensCubic(int object) const { return self().Get<double>(OBJECT, object, OBJ_CUBIC); }
double ObjectAccess::GetLensQuartic(int object) const { return self().Get<double>(OBJECT, object, OBJ_QUARTIC); }

// Slot parameters are sampled at `frame`; the classic coefficients are single values for the whole
// shot. For other lens types the classic fields keep their initial values.
LensParams ObjectAccess::GetObjLensParams(int object, int frame) const {
  const MrvI& scene = self();
  LensParams lens{.advLensType = GetObjAdvLensType(object), .squeeze = scene.GetShotSqueeze(GetObjShot(object))};
  for (int i = 0; i < LensParamCount(lens.advLensType); ++i) lens.advParams[i] = GetObjAdvParm(i, object, frame);
  if (lens.advLensType != kLensClassic) return lens;
  const double eccentricity = scene.Get<double>(OBJECT, object, OBJ_ECCENTRICITY);
  lens.quadratic = GetLensQuadratic(object);
  lens.cubic = GetLensCubic(object);
  lens.quartic = GetLensQuartic(object);
  const auto center = scene.Get<MvPoint>(OBJECT, object, OBJ_LENS_CENTER);
  lens.centerU = center.x;
  lens.centerV = center.y;
  // Squares the size but keeps the sign: 1.1 becomes 1.21, and -0.5 becomes -0.25.
  lens.eccentricity = eccentricity * std::abs(eccentricity);
  // Converts an angle to a focal factor: the reset value of pi / 3 gives 1 / tan(pi / 6), about
  // 1.732.
  lens.squashRef = 1 / std::tan(scene.Get<double>(OBJECT, object, OBJ_SQUASH_FOV) / 2);
  lens.squashSlope = scene.Get<double>(OBJECT, object, OBJ_SQUASH_SLOPE);
  lens.zoomingDistortion = scene.Get<int>(OBJECT, object, OBJ_CALCLD) & LENSCALC_ZOOM_AFFECTS;
  return lens;
}

void ObjectAccess::ResetObjLensValues(int object, int flags) {
  MrvI& scene = self();
  for (const ClassicValue& value : kClassicValues) {
    if (flags & value.flag) scene.Put(value.reset, OBJECT, object, value.attribute);
  }
  if (flags & LENSCALC_CENTER) scene.Put(MvPoint(), OBJECT, object, OBJ_LENS_CENTER);
  if (flags & kResetSolveWorkflow) scene.Put(0, OBJECT, object, OBJ_SOLVE_WORKFLOW);
  if (flags & kResetCalcBits) scene.Put(0, OBJECT, object, OBJ_CALCLD);
}

// The return value depends on `kind`: for kResetParmKeyValues it counts the parameters whose keys
// were neutralised, otherwise it is what InsertLensSolveParams reports. Any other kind is cast to
// LensSlotReset, so the two enumerations must agree on those values.
int ObjectAccess::ResetObjAdvParms(int object, int kind) {
  const int type = GetObjAdvLensType(object), count = LensParamCount(type);
  if (kind == kResetAllParms) {
    // The mode list is renewed before the loop writes one entry per parameter of the current type.
    // Control then continues to the slot reset below.
    self().NewList(char{LENSPARAM_MANUAL}, OBJECT, object, OBJ_LENSPARAM_MODES);
    for (int i = 0; i < count; ++i) SetObjAdvParmMode(i, object, LENSPARAM_MANUAL);
  }
  if (kind != kResetParmKeyValues)
    return InsertLensSolveParams(self(), type, LensSlots(object), static_cast<LensSlotReset>(kind));
  int animated = 0;
  // Calculated parameters lose their keys, while those solved at keys keep the key frames and take
  // the default value there. Manual parameters with a mode below LENSPARAM_AT_KEYS are untouched.
  for (int i = 0; i < count; ++i) {
    const int mode = GetObjAdvParmMode(i, object);
    if (mode == LENSPARAM_CALCULATE) DeleteObjAdvParmKeys(i, object, 0, kDeleteAllKeys);
    if (mode >= LENSPARAM_AT_KEYS) animated += NeutralizeKeys(ObjAdvParmTrack(i, object), LensParamDefault(type, i));
  }
  return animated;
}

// Key frames survive only for parameters in the LENSPARAM_AT_KEYS mode. The others are cleared
// first, then any keys still present are set to the default.
void ObjectAccess::ResetObjAdvParmsKeepingKeys(int object) {
  for (int i = 0; i < GetObjAdvParmCount(object); ++i) {
    if (GetObjAdvParmMode(i, object) != LENSPARAM_AT_KEYS) DeleteObjAdvParmKeys(i, object, 0, kDeleteAllKeys);
    NeutralizeKeys(ObjAdvParmTrack(i, object), LensParamDefault(GetObjAdvLensType(object), i));
  }
}

void ObjectAccess::SetObjAdvLensType(int object, int type) {
  MrvI& scene = self();
  MV_ASSERT(IsLensType(type));
  // A stored type that is no lens type (an old or damaged file, a script's write) is of no family: it is reset.
  const int oldType = GetObjAdvLensType(object);
  const std::optional<LensFamily> oldFamily = IsLensType(oldType) ? std::optional(LensFamilyOf(oldType)) : std::nullopt;
  // Stored before any reset, because ResetObjAdvParms reads the type back from the object to
  // choose parameter counts and defaults.
  scene.Put(type, OBJECT, object, OBJ_LENSTYPE);
  // Lenses that are not anamorphic must not carry a leftover distance, since ProjectToImage adds
  // it whatever the type.
  if (!IsAnamorphicLens(type) && HasObjAnaDist(object)) scene.Track(OBJECT, object, OBJ_ANADIST).Create(0);
  // Within one family the slots keep their meaning, so values and modes stay. Going from merged to
  // full anamorphic spreads the shared slots out; any other change of family resets them.
  if (oldFamily == LensFamily::MergedAnamorphic6 && LensFamilyOf(type) == LensFamily::Anamorphic6) {
    ExpandMergedLensSlots(scene, LensSlots(object));
    // Runs downwards so that a mode whose source lies at a lower index is read before that index
    // is overwritten.
    for (int i = kMaxLensParams - 1; i >= 0; --i)
      SetObjAdvParmMode(i, object, GetObjAdvParmMode(MergedLensSource(i), object));
  } else if (oldFamily != LensFamilyOf(type)) {
    ResetObjAdvParms(object);
  }
}

int ObjectAccess::GetObjAdvParmCount(int object) const { return LensParamCount(GetObjAdvLensType(object)); }
GenKeyTrack ObjectAccess::ObjAdvParmTrack(int parameter, int object) const {
  return self().Track(OBJECT, object, OBJ_LENSPARAM + parameter);
}
double ObjectAccess::GetObjAdvParm(int parameter, int object, int frame) const {
  return ObjAdvParmTrack(parameter, object).Get(frame);
}
void ObjectAccess::SetObjAdvParmKey(int parameter, int object, int frame, double value) {
  ObjAdvParmTrack(parameter, object).SetKey(frame, value);
}
bool ObjectAccess::DeleteObjAdvParmKeys(int parameter, int object, int frame, int flags) {
  return ObjAdvParmTrack(parameter, object).DeleteKeys(frame, flags);
}
int ObjectAccess::CountObjAdvParmKeys(int parameter, int object) const {
  return ObjAdvParmTrack(parameter, object).Count();
}
int ObjectAccess::FindObjAdvParmKey(int parameter, int object, int frame) const {
  return ObjAdvParmTrack(parameter, object).FindKey(frame);
}
bool ObjectAccess::IsObjAdvParmAnimated(int parameter, int object) const {
  return !ObjAdvParmTrack(parameter, object).IsConstant();
}
int ObjectAccess::GetObjAdvParmMode(int parameter, int object) const {
  return self().Get<char>(OBJECT, object, OBJ_LENSPARAM_MODES, parameter);
}
void ObjectAccess::SetObjAdvParmMode(int parameter, int object, int mode) {
  self().Put(static_cast<char>(mode), OBJECT, object, OBJ_LENSPARAM_MODES, parameter);
}
bool ObjectAccess::ObjAdvParmsKeyedAt(int object, int frame) const {
  return LensSlotsKeyedAt(self(), GetObjAdvLensType(object), LensSlots(object), frame);
}
bool ObjectAccess::ObjAdvParmsAnyAnimated(int object) const {
  return LensSlotsAnimated(self(), GetObjAdvLensType(object), LensSlots(object));
}
void ObjectAccess::RescaleObjAdvParms(int object, double scale) {
  RescaleLensSlots(self(), GetObjAdvLensType(object), LensSlots(object), scale);
}
// A fisheye bends the image even with all parameters at their defaults, so it counts as distorting
// without a look at the values.
bool ObjectAccess::ObjLensHasDistortion(int object) const {
  return LensFamilyOf(GetObjAdvLensType(object)) == LensFamily::Fisheye || !ObjLensAtDefaults(object);
}

bool ObjectAccess::ObjLensAtDefaults(int object) const {
  const int type = GetObjAdvLensType(object);
  if (type != kLensClassic) return LensSlotsAtDefaults(self(), type, LensSlots(object));
  // Eccentricity and rolling are exempt and may hold any value. The rest are compared exactly,
  // which works because a reset writes these same constants.
  return self().Get<MvPoint>(OBJECT, object, OBJ_LENS_CENTER) == MvPoint() &&
         std::ranges::all_of(kClassicValues, [&](const ClassicValue& value) {
           return value.flag & (LENSCALC_ECCENTRICITY | LENSCALC_ROLLING) ||
                  self().Get<double>(OBJECT, object, value.attribute) == value.reset;
         });
}

// Classic coefficients have no keys, so their effect can change only through the field of view,
// and only if zooming affects distortion or the squash slope is nonzero. The scan ends at the
// first frame that differs from the shot's start; a shot of one frame gives false.
bool ObjectAccess::ObjLensAnyAnimated(int object) const {
  if (GetObjAdvLensType(object) != kLensClassic) return ObjAdvParmsAnyAnimated(object);
  const LensParams lens = GetObjLensParams(object, 0);
  if (!lens.zoomingDistortion && lens.squashSlope == 0) return false;
  // The object's own field of view: a moving object's is not its camera's.
  const int shot = GetObjShot(object), start = self().GetShotStart(shot);
  const double first = GetObjFOV(object, start);
  for (int frame = start + 1; frame <= self().GetShotEnd(shot); ++frame) {
    if (GetObjFOV(object, frame) != first) return true;
  }
  return false;
}

// The types must match, because slots are copied by index and an index has meaning only within a
// lens type. Whole key lists are copied; parameter modes and the classic coefficients are not.
void ObjectAccess::CopyShotDistortion(int o, int shot) {
  MrvI& scene = self();
  const int lensty = scene.GetShotLensType(shot);
  MV_ASSERT(GetObjAdvLensType(o) == lensty);
  for (int i = 0; i < GetObjAdvParmCount(o); ++i)
    scene.PutList(scene.ShotAdvParmTrack(i, shot).Keys(), OBJECT, o, OBJ_LENSPARAM + i);
}

double ObjectAccess::GetObjAnaDist(int object, int frame) const {
  return self().Track(OBJECT, object, OBJ_ANADIST).Get(frame);
}
void ObjectAccess::SetObjAnaDistKey(int object, int frame, double value) {
  self().Track(OBJECT, object, OBJ_ANADIST).SetKey(frame, value);
}
bool ObjectAccess::DeleteObjAnaDistKeys(int object, int frame, int flags) {
  return self().Track(OBJECT, object, OBJ_ANADIST).DeleteKeys(frame, flags, true);
}
void ObjectAccess::ScaleObjAnaDist(int object, double factor) {
  self().Track(OBJECT, object, OBJ_ANADIST).ScaleKeys(factor);
}

// Returns 0 for a constant zero, 1 for a constant nonzero distance and 2 for a varying one. A
// caller testing for truth therefore also gets true for a track that varies but is zero on some
// frames.
int ObjectAccess::HasObjAnaDist(int object) const {
  const GenKeyTrack track = self().Track(OBJECT, object, OBJ_ANADIST);
  return track.IsConstant() ? track.Get(0) != 0 : 2;
}

// Image coordinates have their origin at the centre and v pointing down, and the camera looks
// along -z, so (0, 0) gives (0, 0, -1) before rotation into world space.
Vector ObjectAccess::ImageRayDirection(int camera, int frame, const MvPoint& uv) const {
  const int shot = GetObjShot(camera);
  Vector direction;
  if (self().IsShot360(shot)) {
    // u from -1 to 1 spans a full turn and v spans half of one: (0.5, 0) is a quarter turn and
    // points along +x. The result already has unit length.
    const double longitude = uv.x * kPi, latitude = uv.y * kPi / 2;
    direction = {std::cos(latitude) * std::sin(longitude), -std::sin(latitude),
                 -std::cos(latitude) * std::cos(longitude)};
  } else {
    // Distortion is removed before scaling by the field of view. For 90 degrees and an aspect of
    // 2, an undistorted (1, 1) becomes (1, -0.5, -1) before normalising.
    const MvPoint ideal = UndistortImagePoint(camera, frame, uv) * std::tan(GetObjFOV(camera, frame) / 2);
    direction = Normalized({ideal.x, -ideal.y / self().GetShotAspect(shot), -1});
  }
  return TransformDirection(direction, GetObjTransformValue(camera, frame));
}

std::optional<MvPoint> ObjectAccess::ProjectToImage(int camera, int frame, const Vector& world) const {
  const int shot = GetObjShot(camera);
  const Transform worldFromCamera = GetObjTransformValue(camera, frame);
  const Vector p = UnrotateDirection(world - worldFromCamera.t, worldFromCamera);
  if (self().IsShot360(shot))
    return MvPoint{std::atan2(p.x, -p.z) / kPi, -std::atan2(p.y, std::hypot(p.x, p.z)) / (kPi / 2)};
  const double depth = -p.z, verticalDepth = depth + GetObjAnaDist(camera, frame),
               focal = 1 / std::tan(GetObjFOV(camera, frame) / 2);
  // Both divisors must be positive: a point beside or behind the camera has no image position. The
  // 360 branch has no such limit. Results are not clipped, so they may lie outside the frame.
  if (depth <= 0 || verticalDepth <= 0) return std::nullopt;
  // The anamorphic distance affects height alone. With 90 degrees, an aspect of 2 and p = (1,
  // -0.5, -1), a distance of 0 gives (1, 1) and a distance of 1 gives (1, 0.5), before distortion.
  return DistortImagePoint(camera, frame,
                           MvPoint{p.x / depth, -p.y * self().GetShotAspect(shot) / verticalDepth} * focal);
}
