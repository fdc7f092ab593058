// Lights: kind, colour and placement.
#include "script/objects/light_things.h"
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/math/color.h"
#include "scene/items/attributes/light.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/object_things.h"
#include "script/objects/shot_things.h"

namespace {

using Attribute = ThingAttribute<MrvLiteThing>;

MrvI& SceneOf(MrvLiteThing& thing) { return *thing.interp.scene; }
// A call without arguments, built only so that getters can wrap their values with `Result` at the
// given line.
TslCall Reply(MrvLiteThing& thing, int line) { return {thing.interp, {}, line}; }

// `kByte` is 0 for red, 1 for green and 2 for blue. The shift binds tighter than the mask, so the
// channel is moved down before it is cut out: with 0x0080FF stored, green is 0x80, and 128 / 255
// reads as about 0.502.
template <int kByte>
TslPtr ColorChannel(MrvLiteThing& t, int line) {
  return Reply(t, line).Result((Db(SceneOf(t)).Get<int>(LITE, t.first, LITE_COLOR) >> (8 * kByte) & 0xFF) / 255.0);
}

/// The other two bytes stay and the top byte is cleared.
template <int kByte>
bool SetColorChannel(MrvLiteThing& t, const TslPtr& value) {
  const std::optional<double> level = NumberOf(value);
  // A value that is no number is refused before the colour is read, so the light keeps what it
  // has.
  if (!level) return false;
  const int byte = ChannelByte(*level);
  // Clears this channel's byte so that the new one can be OR'ed in. Setting green to 0xFF in
  // 0x123456 leaves 0x120056 here and stores 0x12FF56; without the clearing, old bits would mix
  // with the new.
  const int color = Db(SceneOf(t)).Get<int>(LITE, t.first, LITE_COLOR) & 0xFFFFFF & ~(0xFF << (8 * kByte));
  Db(SceneOf(t)).Put(color | byte << (8 * kByte), LITE, t.first, LITE_COLOR);
  return true;
}

/// The placement at the script's frame; the identity before the first.
Transform Placement(MrvLiteThing& t) {
  return t.Frame() < 0 ? Transform{} : Lights(SceneOf(t)).GetLightTransform(t.first, t.Frame());
}

/// The illumination at the frame where it has keys, else the colour.
Vector Illumination(MrvLiteThing& t) {
  MrvI& scene = SceneOf(t);
  // The keys win over the colour as soon as the light has one on whatever frame, so a later change
  // of colour no longer shows in the illumination.
  if (Lights(scene).HasLightIllumKeys(t.first)) return Lights(scene).GetLightIllum(t.first, t.Frame());
  const PackedColor color = PackedColor(Db(scene).Get<int>(LITE, t.first, LITE_COLOR));
  return {PackedRed(color) / 255.0, PackedGreen(color) / 255.0, PackedBlue(color) / 255.0};
}

// The kind has to be compared as well as the item number, since a selected thing of another kind
// can carry the same number.
bool IsSelected(MrvLiteThing& t) {
  const ThingPtr selected = MakeSelectionThing(*t.interp.scene);
  return selected && selected->Kind() == THING_LIGHT && PackedItem(selected->Index()) == t.first;
}

/// Non-zero makes it the whole selection; zero deselects it when it is.
void Select(MrvLiteThing& t, bool on) {
  MrvI& scene = *t.interp.scene;
  if (on) {
    SelectThing(scene, MakeThing(scene, THING_LIGHT, PackThingIndex(t.first)).get());
  } else if (IsSelected(t)) {
    // Selecting nothing clears the selection, which is why this is reached only when the light
    // itself is selected; another thing's selection stays.
    SelectThing(scene, nullptr);
  }
}

/// The identifier of a shot, 0 when there is no such shot.
Ruid ShotIdOf(MrvLiteThing& t, int shot) {
  // The range test comes before the lookup, so GetShotUniqueId is asked only about shots that
  // exist. With three shots, index 2 gets its identifier, while 3 and -1 give 0.
  return shot < 0 || shot >= Db(SceneOf(t)).CountOrZero(SHOT) ? Ruid(0) : Shots(SceneOf(t)).GetShotUniqueId(shot);
}

/// The shot given as itself; 0 for anything else.
Ruid GivenShotId(MrvLiteThing& t, const TslPtr& value) {
  const MrvShotThing* given = value.As<MrvShotThing>();
  return ShotIdOf(t, given ? given->first : -1);
}

/// The shot of the camera given; 0 for anything else.
Ruid GivenCameraShotId(MrvLiteThing& t, const TslPtr& value) {
  const MrvObjThing* camera = value.As<MrvObjThing>();
  // Any scene object is taken, not just a camera. A negative shot from GetObjShot turns into 0 in
  // ShotIdOf.
  return ShotIdOf(t, camera ? Objects(SceneOf(t)).GetObjShot(camera->first) : -1);
}

// Attributes that need code to read or write. Each row has a name, a getter and a setter. A row
// with a null getter reads as nothing, and one without a setter lets an assignment go on to the
// user attributes and the stored values, as SetAttribute shows.
const Attribute kComputed[] = {
    {"illumShot",
     [](MrvLiteThing& t, int line) -> TslPtr {
       const int shot = Lights(SceneOf(t)).GetLightIllumShot(t.first);
       return shot < 0 ? nullptr : new MrvShotThing(t.interp, shot, line);
     },
     [](MrvLiteThing& t, const TslPtr& value) {
       // The field holds the shot's identifier, not its index. Anything but a shot stores 0, and
       // the assignment still counts as done.
       Db(SceneOf(t)).Put(GivenShotId(t, value), LITE, t.first, LITE_ILLUM_SHOT);
       return true;
     }},
    {"illumCam",
     [](MrvLiteThing& t, int line) -> TslPtr {
       const int shot = Lights(SceneOf(t)).GetLightIllumShot(t.first);
       // Both steps can come up empty: no shot, or a shot without a camera. The first must be
       // caught before GetShotCamera is asked.
       const int camera = shot < 0 ? -1 : Shots(SceneOf(t)).GetShotCamera(shot);
       return camera < 0 ? nullptr : new MrvObjThing(t.interp, camera, line);
     },
     [](MrvLiteThing& t, const TslPtr& value) {
       // This is the same field that `illumShot` writes, so setting either changes both. Reading
       // back gives the camera of the object's shot, which need not be the object that was
       // assigned.
       Db(SceneOf(t)).Put(GivenCameraShotId(t, value), LITE, t.first, LITE_ILLUM_SHOT);
       return true;
     }},
    {"isSelected", [](MrvLiteThing& t, int line) { return Reply(t, line).Result(IsSelected(t)); },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOf(value);
       if (!on) return false;
       Select(t, *on != 0);
       return true;
     }},
    {"kind",
     [](MrvLiteThing& t, int line) {
       // Any stored kind other than omni reads as directional.
       const bool directional = Db(SceneOf(t)).Get<int>(LITE, t.first, LITE_KIND) != LITE_KIND_OMNI;
       return Reply(t, line).Result(std::string(directional ? "directional" : "omni"));
     },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<std::string> kind = TextOf(value);
       if (!kind) return false;
       // Only the first letter counts, in either case: "d" and "Directional" make it directional,
       // "spot" and an empty text make it omni. The cast is needed because toupper is undefined
       // for negative char values.
       const bool directional = !kind->empty() && std::toupper(static_cast<unsigned char>((*kind)[0])) == 'D';
       Db(SceneOf(t)).Put(directional ? LITE_KIND_DIRECTIONAL : LITE_KIND_OMNI, LITE, t.first, LITE_KIND);
       return true;
     }},
    {"color",
     [](MrvLiteThing& t, int line) {
       return Reply(t, line).Result(Db(SceneOf(t)).Get<int>(LITE, t.first, LITE_COLOR));
     },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<double> color = NumberOf(value);
       // The whole integer is stored without a mask, top byte included; a later write to `red`,
       // `green` or `blue` clears that byte.
       if (color) Db(SceneOf(t)).Put(TslInteger(*color), LITE, t.first, LITE_COLOR);
       return bool(color);
     }},
    {"red", ColorChannel<0>, SetColorChannel<0>},
    {"green", ColorChannel<1>, SetColorChannel<1>},
    {"blue", ColorChannel<2>, SetColorChannel<2>},
    {"vec", nullptr,
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<Vector> position = AsVector(value);
       // The axis mode is asked for only once the value has proved to be a vector. The position is
       // written only when both are known, because it must be turned from the script's axes into
       // the scene's.
       const std::optional<AxisMode> mode = position ? ScriptAxisMode(t.interp, t.line) : std::nullopt;
       if (mode) Db(SceneOf(t)).Put(VectorFromScriptAxes(*position, *mode), LITE, t.first, LITE_POS);
       return bool(mode);
     }},
    {"illumination", [](MrvLiteThing& t, int line) { return Reply(t, line).Result(Illumination(t)); },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<Vector> rgb = AsVector(value);
       if (!rgb) return false;
       // Levels go into the key as given, without scaling or clamping here.
       Lights(SceneOf(t)).SetLightIllumKey(t.first, t.Frame(), *rgb);
       return true;
     }},
    {"illumColor",
     [](MrvLiteThing& t, int line) {
       const Vector rgb = Illumination(t);
       // Rounds a level to a byte; the mask keeps each channel from spilling into the next. Levels
       // of 1, 0.5 and 0 give 255, 128 and 0, packed as 0x0080FF with red lowest.
       const auto byte = [](double level) { return int(std::lrint(255 * level)) & 255; };
       return Reply(t, line).Result(byte(rgb.x) | byte(rgb.y) << 8 | byte(rgb.z) << 16);
     },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<double> packed = NumberOf(value);
       if (!packed) return false;
       // Undoes the packing of the getter: each byte is divided by 255 before it becomes a level
       // of the key.
       const PackedColor color = PackedColor(TslInteger(*packed));
       Lights(SceneOf(t))
           .SetLightIllumKey(t.first, t.Frame(),
                             {PackedRed(color) / 255.0, PackedGreen(color) / 255.0, PackedBlue(color) / 255.0});
       return true;
     }},
    {"isIlluminated",
     [](MrvLiteThing& t, int line) { return Reply(t, line).Result(Lights(SceneOf(t)).HasLightIllumKeys(t.first)); }},
    {"indexInLite", [](MrvLiteThing& t, int line) { return Reply(t, line).Result(t.first + 1); }},
    {"willDelete", [](MrvLiteThing& t, int line) { return Reply(t, line).Result(t.IsMarkedForDelete()); },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOf(value);
       if (!on) return false;
       if (*on != 0) {
         t.MarkForDelete();
       } else {
         // Takes back a deletion that is still pending; a light that was not marked is left as it
         // is.
         t.interp.DeferredDeletes(TslDeleteKind::Light).erase(t.first);
       }
       return true;
     }},
};

/// The transform names ("trans", "x", "rowA", ...) in the script's axes, or with "zup" in the scene's.
TslPtr PlacementPart(MrvLiteThing& t, std::string_view name, int line) {
  // The "zup" form is tried first and uses no conversion flags. A name that fits neither form
  // gives nullptr, which tells GetAttribute to look further.
  if (IsTransformAttribute(t.interp, name, "zup", line))
    return GetTransformAttribute(t.interp, Placement(t), name, 0, "zup", line);
  if (!IsTransformAttribute(t.interp, name, "", line)) return nullptr;
  return GetTransformAttribute(t.interp, Placement(t), name, kTransformToScriptAxes | kTransformOneSided, "", line);
}

// Names that map straight onto a field of the LITE table. They are tried last, so a user attribute
// of the same name hides them. `nm` is read from here but written through SetLightName.
const KeyedAttribute kStoredValues[] = {
    {"nm", 0, LITE_NAME},
    {"illumR", 0, LITE_ILLUM},
    {"illumG", 0, LITE_ILLUM + 1},
    {"illumB", 0, LITE_ILLUM + 2},
    {"show", 0, LITE_SHOW},
    {"isExported", 0, LITE_EXPORTABLE},
    {"uniqueID", KA_READONLY, LITE_RUID},
    {"castShadow", 0, LITE_SHADOWS},
    {"timeMode", 0, LITE_TIMODE},
};

}  // namespace

int MrvLiteListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? Db(*scene).CountOrZero(LITE) : 0;
}

TslPtr MrvLiteListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  // Goes through the table in order, so of several lights with the same name the lowest index
  // wins. Rows that Has denies are skipped, and without a scene the loop never starts.
  for (int light = 0; scene && light < Db(*scene).CountOrZero(LITE); ++light) {
    if (Db(*scene).Has(LITE, light) && Db(*scene).GetS(LITE, light, LITE_NAME) == key)
      return new MrvLiteThing(interp, light, atLine);
  }
  return nullptr;
}

TslPtr MrvLiteListThing::NewElement() {
  MrvI* scene = Scene();
  return scene ? new MrvLiteThing(interp, Lights(*scene).NewLight(), line) : nullptr;
}

// The first source to answer wins: placement, computed attributes, user attributes, stored values.
// A computed name ends the search even when its value is nothing, so a user attribute cannot stand
// in for it.
TslPtr MrvLiteThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(LITE)) return nullptr;
  if (TslPtr part = PlacementPart(*this, name, atLine)) return part;
  if (const Attribute* entry = FindThingEntry<Attribute>({kComputed}, name))
    return entry->get ? entry->get(*this, atLine) : nullptr;
  if (TslPtr own = GetUserAttribute(interp, LITE, first, LITE_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, LITE, first);
}

bool MrvLiteThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // An assignment to a light that is no longer live is reported as done and changes nothing.
  if (!Live(LITE)) return true;
  if (const Attribute* entry = FindThingEntry<Attribute>({kComputed}, name); entry && entry->set) {
    // A value of another kind for these goes on to the user attributes and the table.
    if (entry->set(*this, value)) return true;
    // Other computed attributes refuse a value they cannot use, which keeps it from landing in a
    // user attribute of the same name.
    if (name != "vec" && name != "illumination" && name != "isSelected") return false;
  }
  if (SetUserAttribute(interp, LITE, first, LITE_UATTR, name, value)) return true;
  if (name == "nm") {
    if (!TextOf(value)) return false;
    // Renaming goes through Lights instead of a plain write to the field, so this test must stay
    // ahead of SetKeyedAttribute, whose table also lists `nm`.
    Lights(*interp.scene).SetLightName(first, *TextOf(value));
    return true;
  }
  return SetKeyedAttribute(interp, value, name, kStoredValues, LITE, first);
}

TslPtr MrvLiteListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  // The bool tells whether the call was handled; `result` may rightly be null then, so it cannot
  // serve as the test.
  if (UserAttributeCall(name, LITE, LITE_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

TslPtr MrvLiteThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(LITE)) return nullptr;
  if (name != "ClearIllumination") return call.NoSuchMember();
  // Once the keys are gone, Illumination falls back to the light's colour.
  Lights(*interp.scene).DeleteLightIllumKeys(first);
  return nullptr;
}

bool MrvLiteThing::MarkForDelete() {
  if (!Live(LITE)) return false;
  // Only queues the index. The light stays in the table for now, which is what lets `willDelete`
  // be set back to zero.
  interp.DeferredDeletes(TslDeleteKind::Light).insert(first);
  return true;
}

bool MrvLiteThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Light).contains(first); }
