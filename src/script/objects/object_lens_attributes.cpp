// Attributes of a camera or moving object about its lens calculation, its key types, its motion profile and its
// link parameters.
#include <cctype>
#include <cmath>

#include "core/base/config.h"
#include "engine/lens/object_lens_queries.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/object.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_params.h"
#include "scene/items/lens_slots.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/objects/object_things.h"

namespace {

using Attribute = ThingAttribute<MrvObjThing>;

MrvI& SceneOf(MrvObjThing& thing) { return *thing.interp.scene; }
TslCall Reply(MrvObjThing& thing, int line) { return {thing.interp, {}, line}; }

template <int kBit>
TslPtr GetCalcBit(MrvObjThing& t, int line) {
  return Reply(t, line).Result((Db(SceneOf(t)).Get<int>(OBJECT, t.first, OBJ_CALCLD) & kBit) != 0);
}
template <int kBit>
bool SetCalcBit(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> flag = NumberOrTextOf(value);
  if (!flag) return false;
  const int bits = Db(SceneOf(t)).Get<int>(OBJECT, t.first, OBJ_CALCLD);
  Db(SceneOf(t)).Put(*flag != 0 ? bits | kBit : bits & ~kBit, OBJECT, t.first, OBJ_CALCLD);
  return true;
}

/// A distortion coefficient in the units of a zoom: divided by the power of 1/tan(fov/2) when the zoom affects it.
template <int kAttribute, int kPower>
TslPtr GetZoomCoefficient(MrvObjThing& t, int line) {
  MrvI& scene = SceneOf(t);
  double k = 1;
  if (Db(scene).Get<int>(OBJECT, t.first, OBJ_CALCLD) & LENSCALC_ZOOM_AFFECTS) {
    const int frame = std::max(0, t.Frame());
    k = 1 / std::tan(Objects(scene).GetObjFOV(t.first, frame) / 2);
  }
  return Reply(t, line).Result(Db(scene).Get<double>(OBJECT, t.first, kAttribute) / std::pow(k, kPower));
}

/// The vertical scale of zoom squash at the frame.
TslPtr GetVerticalScale(MrvObjThing& t, int line) {
  return Reply(t, line).Result(ObjVertScale(SceneOf(t), t.first, std::max(0, t.Frame())));
}

/// The lens parameter, counted from 1, that holds the horizontal lens centre of each lens type from 1 on.
constexpr int kUCenterParameter[] = {0, 7, 19, 6, 10, 7, 19, 10, 7, 7, 7, 7};

template <PathKind kWhich>
TslPtr GetPathKeyType(MrvObjThing& t, int line) {
  const int frame = t.Frame();
  if (frame < 0) return Reply(t, line).Result(0);
  return Reply(t, line).Result(Objects(SceneOf(t)).GetObjHex(t.first, frame, kWhich).keyTypes);
}
template <PathKind kWhich>
bool SetPathKeyType(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> flags = NumberOrTextOf(value);
  const int frame = t.Frame();
  if (!flags || frame < 0) return false;
  MrvI& scene = SceneOf(t);
  HexKey key = Objects(scene).GetObjHex(t.first, frame, kWhich);
  key.keyTypes = TslInteger(*flags);
  Objects(scene).PutObjHex(t.first, frame, key, kWhich);
  if (t.interp.recalcSplines) Objects(scene).InterpolateObjPath(t.first, kWhich == PATH_SEED);
  return true;
}

/// A four-character code as its printable characters, first character highest.
std::string ProfileName(int32_t code) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((uint32_t(code) >> shift) & 0xFF);
    if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\'') name += c;
  }
  return name;
}

bool SetMotionProfile(MrvObjThing& t, const TslPtr& value) {
  const std::optional<std::string> text = TextOf(value);
  if (!text) {
    t.Error("Profile name must be a string");
    return true;
  }
  if (text->empty() || text->size() > 4) {
    t.Error("Bad motion profile string length (<=4)");
    return true;
  }
  int32_t code = 0;
  for (const char c : *text) code = int32_t((uint32_t(code) << 8) | uint8_t(c));
  const std::vector<int32_t> profiles = ConfigSectionsWithKey(GlobalConfig(), FourCC("ccft"));
  if (std::ranges::find(profiles, code) == profiles.end()) {
    t.Error("Unrecognized motion profile");
    return true;
  }
  Db(SceneOf(t)).Put(int(code), OBJECT, t.first, OBJ_COCO);
  Objects(SceneOf(t)).SetObjCoarseCoefs(t.first);
  return true;
}

const Attribute kLensAttributes[] = {
    {"calcDistortion", GetCalcBit<LENSCALC_QUADRATIC>, SetCalcBit<LENSCALC_QUADRATIC>},
    {"calcQuadratic", GetCalcBit<LENSCALC_QUADRATIC>, SetCalcBit<LENSCALC_QUADRATIC>},
    {"calcCubic", GetCalcBit<LENSCALC_CUBIC>, SetCalcBit<LENSCALC_CUBIC>},
    {"calcQuartic", GetCalcBit<LENSCALC_QUARTIC>, SetCalcBit<LENSCALC_QUARTIC>},
    {"calcCenter", GetCalcBit<LENSCALC_CENTER>, SetCalcBit<LENSCALC_CENTER>},
    {"calcEccentricity", GetCalcBit<LENSCALC_ECCENTRICITY>, SetCalcBit<LENSCALC_ECCENTRICITY>},
    {"calcZoomSquashSlope", GetCalcBit<LENSCALC_SQUASH_SLOPE>, SetCalcBit<LENSCALC_SQUASH_SLOPE>},
    {"calcZoomSquashFOV", GetCalcBit<LENSCALC_SQUASH_FOV>, SetCalcBit<LENSCALC_SQUASH_FOV>},
    {"calcRolling", GetCalcBit<LENSCALC_ROLLING>, SetCalcBit<LENSCALC_ROLLING>},
    {"zoomAffectsDistortion", GetCalcBit<LENSCALC_ZOOM_AFFECTS>, SetCalcBit<LENSCALC_ZOOM_AFFECTS>},
    {"zoomQuadratic", GetZoomCoefficient<OBJ_DISTORT, 2>},
    {"zoomCubic", GetZoomCoefficient<OBJ_CUBIC, 3>},
    {"zoomQuartic", GetZoomCoefficient<OBJ_QUARTIC, 4>},
    {"vertScale", GetVerticalScale},
    {"lensUCenterChan",
     [](MrvObjThing& t, int line) -> TslPtr {
       const int type = Objects(SceneOf(t)).GetObjAdvLensType(t.first);
       if (type < 1 || type > 12) return nullptr;
       return Reply(t, line).Result(kUCenterParameter[type - 1]);
     }},
    {"seedKeyType", GetPathKeyType<PATH_SEED>, SetPathKeyType<PATH_SEED>},
    {"solveKeyType", GetPathKeyType<PATH_SOLVED>, SetPathKeyType<PATH_SOLVED>},
    {"softKeyed",
     [](MrvObjThing& t, int line) {
       return Reply(t, line).Result(Objects(SceneOf(t)).GetObjSoftKeyed(t.first, std::max(0, t.Frame())));
     }},
    {"motionProfile",
     [](MrvObjThing& t, int line) {
       return Reply(t, line).Result(ProfileName(Db(SceneOf(t)).Get<int>(OBJECT, t.first, OBJ_COCO)));
     },
     SetMotionProfile},
};

/// The families "lensmode" N, "lensparam" N, "lensparam" N "IsKeyed" and "lensparam" N "Animated", N from 1.
struct LensFamilyName {
  bool mode;
  int n;
  std::string_view suffix;
};

std::optional<LensFamilyName> ParseLensFamilyName(std::string_view name) {
  constexpr std::string_view kMode = "lensmode", kParameter = "lensparam";
  const bool mode = name.starts_with(kMode);
  if (!mode && !name.starts_with(kParameter)) return std::nullopt;
  std::string_view suffix;
  if (!mode && name.size() >= 17 && name.ends_with("IsKeyed")) suffix = "IsKeyed";
  if (!mode && name.size() >= 18 && name.ends_with("Animated")) suffix = "Animated";
  // The number is read up to the first character that is not a digit.
  const std::string_view rest = name.substr(mode ? kMode.size() : kParameter.size());
  int n = 0;
  for (size_t i = 0; i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) && n <= 1000; ++i)
    n = n * 10 + (rest[i] - '0');
  return LensFamilyName{mode, n, suffix};
}

/// Every parameter slot of an object has a name, whether or not its lens type uses it.
bool InNameRange(int n) { return n >= 1 && n <= kLensParamSlots; }
/// Whether slot `parameter` holds a track: those past the lens type's parameters are emptied when the type is set.
bool HasParameterTrack(const MrvI& scene, int object, int parameter) {
  return Db(scene).ProbeType(OBJECT, object, OBJ_LENSPARAM + parameter) == DT_LIS;
}

}  // namespace

std::span<const ThingAttribute<MrvObjThing>> ObjectLensAttributes() { return kLensAttributes; }

bool GetLensParameterFamily(MrvObjThing& t, std::string_view name, int line, TslPtr& result) {
  const std::optional<LensFamilyName> family = ParseLensFamilyName(name);
  if (!family) return false;
  result = nullptr;
  if (!InNameRange(family->n)) return true;
  const MrvI& scene = SceneOf(t);
  const int parameter = family->n - 1, frame = std::max(0, t.Frame());
  // An empty slot reads as 0, never keyed.
  const bool track = HasParameterTrack(scene, t.first, parameter);
  double value = 0;
  if (family->mode) {
    value = Objects(scene).GetObjAdvParmMode(parameter, t.first);
  } else if (family->suffix == "IsKeyed") {
    value = track && Objects(scene).FindObjAdvParmKey(parameter, t.first, frame) >= 0;
  } else if (family->suffix == "Animated") {
    value = track && Objects(scene).IsObjAdvParmAnimated(parameter, t.first);
  } else if (track) {
    value = Objects(scene).GetObjAdvParm(parameter, t.first, frame);
  }
  result = Reply(t, line).Result(value);
  return true;
}

std::optional<bool> SetLensParameterFamily(MrvObjThing& t, std::string_view name, const TslPtr& value) {
  const std::optional<LensFamilyName> family = ParseLensFamilyName(name);
  if (!family) return std::nullopt;
  const std::optional<double> number = NumberOrTextOf(value);
  if (!number) return false;
  MrvI& scene = SceneOf(t);
  const int parameter = family->n - 1, frame = std::max(0, t.Frame());
  // A mode or a key is only for the parameters of the object's lens type.
  if (family->mode || family->suffix == "IsKeyed") {
    if (family->n < 1 || family->n > Objects(scene).GetObjAdvParmCount(t.first)) {
      t.Error("Bad parameter number");
      return false;
    }
    const int k = TslInteger(*number);
    if (family->mode) {
      Objects(scene).SetObjAdvParmMode(parameter, t.first, k);
    } else if (k >= 1) {
      Objects(scene).SetObjAdvParmKey(parameter, t.first, frame,
                                      Objects(scene).GetObjAdvParm(parameter, t.first, frame));
    } else {
      Objects(scene).DeleteObjAdvParmKeys(parameter, t.first, frame, k < 0 ? kDeleteKeysOnward : 0);
    }
    return true;
  }
  // A number outside the slots is taken and ignored; an empty slot gets a track for its key.
  if (!InNameRange(family->n)) return true;
  if (!HasParameterTrack(scene, t.first, parameter)) Objects(scene).ObjAdvParmTrack(parameter, t.first).Create(0);
  Objects(scene).SetObjAdvParmKey(parameter, t.first, frame, *number);
  return true;
}
