// Attributes of a camera or moving object about its lens calculation, its key types, its motion profile and its
// link parameters.
#include <cmath>

#include "core/base/config.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"
#include "script/lang/interp.h"
#include "script/objects/object_things.h"

namespace {

using Attribute = ThingAttribute<MrvObjThing>;

MrvI& SceneOf(MrvObjThing& thing) { return *thing.interp.scene; }
TslCall Reply(MrvObjThing& thing, int line) { return {thing.interp, {}, line}; }

template <int kBit>
TslPtr GetCalcBit(MrvObjThing& t, int line) {
  return Reply(t, line).Result((SceneOf(t).Get<int>(OBJECT, t.first, OBJ_CALCLD) & kBit) != 0);
}
template <int kBit>
bool SetCalcBit(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> flag = NumberOf(value);
  if (!flag) return false;
  const int bits = SceneOf(t).Get<int>(OBJECT, t.first, OBJ_CALCLD);
  SceneOf(t).Put(*flag != 0 ? bits | kBit : bits & ~kBit, OBJECT, t.first, OBJ_CALCLD);
  return true;
}

/// A distortion coefficient in the units of a zoom: divided by the power of 1/tan(fov/2) when the zoom affects it.
template <int kAttribute, int kPower>
TslPtr GetZoomCoefficient(MrvObjThing& t, int line) {
  MrvI& scene = SceneOf(t);
  double k = 1;
  if (scene.Get<int>(OBJECT, t.first, OBJ_CALCLD) & LENSCALC_ZOOM_AFFECTS) {
    const int frame = std::max(0, t.Frame());
    k = 1 / std::tan(scene.GetObjFOV(t.first, frame) / 2);
  }
  return Reply(t, line).Result(scene.Get<double>(OBJECT, t.first, kAttribute) / std::pow(k, kPower));
}

/// The vertical scale of zoom squash at the frame, ((s - c) * slope + c) / s with s and c the reciprocal tangents of
/// half the squash angle and of half the field of view; written as slope + c * (1 - slope) / s, which stays finite
/// at a squash angle of 0.
TslPtr GetVerticalScale(MrvObjThing& t, int line) {
  MrvI& scene = SceneOf(t);
  const int frame = std::max(0, t.Frame());
  const double slope = scene.Get<double>(OBJECT, t.first, OBJ_SQUASH_SLOPE);
  const double c = 1 / std::tan(scene.GetObjFOV(t.first, frame) / 2);
  const double reciprocalS = std::tan(scene.Get<double>(OBJECT, t.first, OBJ_SQUASH_FOV) / 2);
  return Reply(t, line).Result(slope + c * (1 - slope) * reciprocalS);
}

/// The lens parameter, counted from 1, that holds the horizontal lens centre of each lens type from 1 on.
constexpr int kUCenterParameter[] = {0, 7, 19, 6, 10, 7, 19, 10, 7, 7, 7, 7};

template <PathKind kWhich>
TslPtr GetPathKeyType(MrvObjThing& t, int line) {
  const int frame = t.Frame();
  if (frame < 0) return Reply(t, line).Result(0);
  return Reply(t, line).Result(SceneOf(t).GetObjHex(t.first, frame, kWhich).keyTypes);
}
template <PathKind kWhich>
bool SetPathKeyType(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> flags = NumberOf(value);
  const int frame = t.Frame();
  if (!flags || frame < 0) return false;
  MrvI& scene = SceneOf(t);
  HexKey key = scene.GetObjHex(t.first, frame, kWhich);
  key.keyTypes = TslInteger(*flags);
  scene.PutObjHex(t.first, frame, key, kWhich);
  if (t.interp.recalcSplines) scene.InterpolateObjPath(t.first, kWhich == PATH_SEED);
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
  SceneOf(t).Put(int(code), OBJECT, t.first, OBJ_COCO);
  SceneOf(t).SetObjCoarseCoefs(t.first);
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
       const int type = SceneOf(t).GetObjAdvLensType(t.first);
       if (type < 1 || type > 12) return nullptr;
       return Reply(t, line).Result(kUCenterParameter[type - 1]);
     }},
    {"seedKeyType", GetPathKeyType<PATH_SEED>, SetPathKeyType<PATH_SEED>},
    {"solveKeyType", GetPathKeyType<PATH_SOLVED>, SetPathKeyType<PATH_SOLVED>},
    {"softKeyed",
     [](MrvObjThing& t, int line) {
       return Reply(t, line).Result(SceneOf(t).GetObjSoftKeyed(t.first, std::max(0, t.Frame())));
     }},
    {"motionProfile",
     [](MrvObjThing& t, int line) {
       return Reply(t, line).Result(ProfileName(SceneOf(t).Get<int>(OBJECT, t.first, OBJ_COCO)));
     },
     SetMotionProfile},
};

}  // namespace

std::span<const ThingAttribute<MrvObjThing>> ObjectLensAttributes() { return kLensAttributes; }
