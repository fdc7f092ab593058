#include "script/objects/extra_things.h"

#include "engine/raster/map3d.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/object_things.h"

namespace {

const KeyedAttribute kStoredValues[] = {
    {"nm", 0, EXTRA_NAME},   {"uniqueID", KA_READONLY, EXTRA_RUID}, {"color", 0, EXTRA_COLOR}, {"show", 0, EXTRA_SHOW},
    {"lock", 0, EXTRA_LOCK}, {"isExported", 0, EXTRA_EXPORTABLE},
};

/// Where the camera of an object sees the point at the frame, in normalised image coordinates, and whether the point
/// lies ahead of it; the position is given behind the camera too. A frame before the first is passed as it stands:
/// the camera's path and field of view hold their first values there, and its keyed lens values are read at it.
Projected Projection(MrvI& scene, int point, int object, int frame) {
  Map3DUV map(scene, object);
  map.Setup({}, frame, object);
  return map.ProjectNormalized(Db(scene).Get<Vector>(EXTRA, point, EXTRA_POS));
}

/// The projection names, for the given object: inFront, u, v, uv and their p forms.
TslPtr ProjectionPart(MrvExtraPtThing& t, std::string_view name, int object, int line) {
  const bool inFront = name == "inFront", u = name == "u" || name == "pu", v = name == "v" || name == "pv",
             uv = name == "uv" || name == "puv";
  if (!inFront && !u && !v && !uv) return nullptr;
  const Projected seen = Projection(*t.interp.scene, t.first, object, t.Frame());
  const TslCall reply{t.interp, {}, line};
  if (inFront) return reply.Result(seen.inFront);
  return uv ? reply.Result(seen.position) : reply.Result(u ? seen.position.x : seen.position.y);
}

bool IsSelected(MrvExtraPtThing& t) {
  const ThingPtr selected = MakeSelectionThing(*t.interp.scene);
  return selected && selected->Kind() == THING_EXTRA && selected->Index() == t.first;
}

/// Non-zero makes it the whole selection; zero deselects it when it is.
void Select(MrvExtraPtThing& t, bool on) {
  MrvI& scene = *t.interp.scene;
  if (on) {
    SelectThing(scene, MakeThing(scene, THING_EXTRA, t.first).get());
  } else if (IsSelected(t)) {
    SelectThing(scene, nullptr);
  }
}

}  // namespace

int MrvExtraPtListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? Db(*scene).CountOrZero(EXTRA) : 0;
}

TslPtr MrvExtraPtListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  for (int point = 0; scene && point < Db(*scene).CountOrZero(EXTRA); ++point) {
    if (Db(*scene).Has(EXTRA, point) && Db(*scene).GetS(EXTRA, point, EXTRA_NAME) == key)
      return new MrvExtraPtThing(interp, point, atLine);
  }
  return nullptr;
}

TslPtr MrvExtraPtListThing::NewElement() {
  MrvI* scene = Scene();
  return scene ? new MrvExtraPtThing(interp, SceneWide(*scene).AddExtraPoint(), line) : nullptr;
}

TslPtr MrvExtraPtListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  if (UserAttributeCall(name, EXTRA, EXTRA_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

TslPtr MrvExtraPtThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(EXTRA)) return nullptr;
  MrvI& scene = *interp.scene;
  const TslCall reply{interp, {}, atLine};
  if (name == "vec" || name == "x" || name == "y" || name == "z") {
    const Vector p = Frame() < 0 ? Vector{} : Db(scene).Get<Vector>(EXTRA, first, EXTRA_POS);
    return GetVectorAttribute(interp, p, name, kVectorToScriptAxes, "", atLine);
  }
  if (name == "isSelected") return reply.Result(IsSelected(*this));
  if (TslPtr part = ProjectionPart(*this, name, Focus(scene).ActiveObject(), atLine)) return part;
  if (name == "indexInExtra") return reply.Result(first + 1);
  if (name == "willDelete") return reply.Result(IsMarkedForDelete());
  if (TslPtr own = GetUserAttribute(interp, EXTRA, first, EXTRA_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, EXTRA, first);
}

bool MrvExtraPtThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!Live(EXTRA)) return true;
  MrvI& scene = *interp.scene;
  if (name == "willDelete") {
    const std::optional<double> on = NumberOf(value);
    if (!on) return false;
    if (*on != 0) {
      MarkForDelete();
    } else {
      interp.DeferredDeletes(TslDeleteKind::ExtraPoint).erase(first);
    }
    return true;
  }
  if (name == "isSelected" && NumberOf(value)) {
    Select(*this, *NumberOf(value) != 0);
    return true;
  }
  // A "vec" that is not a vector goes on to the user attributes and the table, as any other name does.
  if (std::optional<Vector> v = name == "vec" ? AsVector(value) : std::nullopt) {
    if (!VectorFromScriptAxes(interp, *v, 0, line)) return false;
    if (!Windows(scene).RefusesEdit({EXTRA, first, EXTRA_LOCK})) Db(scene).Put(*v, EXTRA, first, EXTRA_POS);
    return true;
  }
  if (SetUserAttribute(interp, EXTRA, first, EXTRA_UATTR, name, value)) return true;
  return SetKeyedAttribute(interp, value, name, kStoredValues, EXTRA, first);
}

TslPtr MrvExtraPtThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(EXTRA)) return nullptr;
  if (call.Count() == 1) {
    if (const MrvObjThing* camera = call[0].As<MrvObjThing>()) {
      if (TslPtr part = ProjectionPart(*this, name, camera->first, call.line)) return part;
    }
  }
  if (name == "Clone" && call.Count() == 0)
    return new MrvExtraPtThing(interp, SceneWide(*interp.scene).DuplicateExtraPoint(first), call.line);
  return call.NoSuchMember();
}

bool MrvExtraPtThing::MarkForDelete() {
  if (!Live(EXTRA)) return false;
  interp.DeferredDeletes(TslDeleteKind::ExtraPoint).insert(first);
  return true;
}

bool MrvExtraPtThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::ExtraPoint).contains(first); }
