// Lights: kind, colour and placement.
#include "script/objects/light_things.h"
#include "scene/items/attributes/light.h"
#include "scene/items/mrvi.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"

namespace {

using Attribute = ThingAttribute<MrvLiteThing>;

MrvI& SceneOf(MrvLiteThing& thing) { return *thing.interp.scene; }
TslCall Reply(MrvLiteThing& thing, int line) { return {thing.interp, {}, line}; }

template <int kByte>
TslPtr ColorChannel(MrvLiteThing& t, int line) {
  return Reply(t, line).Result((SceneOf(t).Get<int>(LITE, t.first, LITE_COLOR) >> (8 * kByte) & 0xFF) / 255.0);
}

const Attribute kComputed[] = {
    {"kind",
     [](MrvLiteThing& t, int line) {
       const bool directional = SceneOf(t).Get<int>(LITE, t.first, LITE_KIND) != LITE_KIND_OMNI;
       return Reply(t, line).Result(std::string(directional ? "directional" : "omni"));
     },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<std::string> kind = TextOf(value);
       if (!kind || (*kind != "omni" && *kind != "directional")) return false;
       SceneOf(t).Put(*kind == "omni" ? LITE_KIND_OMNI : LITE_KIND_DIRECTIONAL, LITE, t.first, LITE_KIND);
       return true;
     }},
    {"color",
     [](MrvLiteThing& t, int line) { return Reply(t, line).Result(SceneOf(t).Get<int>(LITE, t.first, LITE_COLOR)); },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<double> color = NumberOf(value);
       if (color) SceneOf(t).Put(TslInteger(*color) & 0xFFFFFF, LITE, t.first, LITE_COLOR);
       return bool(color);
     }},
    {"red", ColorChannel<0>},
    {"green", ColorChannel<1>},
    {"blue", ColorChannel<2>},
    {"trans",
     [](MrvLiteThing& t, int line) -> TslPtr {
       const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, line);
       if (!mode) return nullptr;
       const Transform xf = SceneOf(t).GetLightTransform(t.first, std::max(t.Frame(), 0));
       return Reply(t, line).Result(TransformToScriptAxes(xf, *mode, true));
     }},
    {"illumination",
     [](MrvLiteThing& t, int line) {
       return Reply(t, line).Result(SceneOf(t).GetLightIllum(t.first, std::max(t.Frame(), 0)));
     },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<Vector> rgb = AsVector(value);
       if (!rgb || t.Frame() < 0) return false;
       SceneOf(t).SetLightIllumKey(t.first, t.Frame(), *rgb);
       return true;
     }},
    {"isIlluminated",
     [](MrvLiteThing& t, int line) { return Reply(t, line).Result(SceneOf(t).HasLightIllumKeys(t.first)); }},
    {"willDelete", [](MrvLiteThing& t, int line) { return Reply(t, line).Result(t.IsMarkedForDelete()); },
     [](MrvLiteThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOf(value);
       if (!on) return false;
       if (*on != 0) {
         t.MarkForDelete();
       } else {
         t.interp.DeferredDeletes(TslDeleteKind::Light).erase(t.first);
       }
       return true;
     }},
};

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
    {"pos", KA_VECTOR | KA_AXES, LITE_POS},
};

}  // namespace

int MrvLiteListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? scene->CountOrZero(LITE) : 0;
}

TslPtr MrvLiteListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  return new MrvLiteThing(interp, index - 1, atLine);
}

TslPtr MrvLiteListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  for (int light = 0; scene && light < scene->CountOrZero(LITE); ++light) {
    if (scene->Has(LITE, light) && scene->GetS(LITE, light, LITE_NAME) == key)
      return new MrvLiteThing(interp, light, atLine);
  }
  return nullptr;
}

TslPtr MrvLiteListThing::NewElement() {
  MrvI* scene = Scene();
  return scene ? new MrvLiteThing(interp, scene->NewLight(), line) : nullptr;
}

TslPtr MrvLiteThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(LITE)) return nullptr;
  if (const Attribute* entry = FindThingEntry<Attribute>({kComputed}, name)) return entry->get(*this, atLine);
  if (TslPtr own = GetUserAttribute(interp, LITE, first, LITE_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, LITE, first);
}

bool MrvLiteThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!Live(LITE)) return true;
  if (const Attribute* entry = FindThingEntry<Attribute>({kComputed}, name))
    return entry->set && entry->set(*this, value);
  if (SetUserAttribute(interp, LITE, first, LITE_UATTR, name, value)) return true;
  if (name == "nm") {
    if (!TextOf(value)) return false;
    interp.scene->SetLightName(first, *TextOf(value));
    return true;
  }
  return SetKeyedAttribute(interp, value, name, kStoredValues, LITE, first);
}

bool MrvLiteThing::MarkForDelete() {
  if (!Live(LITE)) return false;
  interp.DeferredDeletes(TslDeleteKind::Light).insert(first);
  return true;
}

bool MrvLiteThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Light).contains(first); }
