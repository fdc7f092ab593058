#include "script/objects/wrapper.h"

#include "scene/items/scene_db.h"
#include "script/lang/interp.h"

MrvI* MrvWrapperThing::Scene() const {
  if (!interp.scene) Error("This script has no scene");
  return interp.scene;
}

int MrvWrapperThing::Frame() const { return interp.Frame(); }

bool MrvWrapperThing::Live(int sceneClass) const {
  const MrvI* scene = Scene();
  if (!scene) return false;
  if (first >= 0 && first < Db(*scene).CountOrZero(sceneClass) && Db(*scene).Has(sceneClass, first)) return true;
  Error(std::string(TypeName()) + " refers to an item that no longer exists");
  return false;
}

double MrvWrapperThing::Compare(TslRef& other) {
  const auto& that = static_cast<MrvWrapperThing&>(other);
  return first != that.first ? first - that.first : second - that.second;
}

std::nullptr_t NotAvailable(const TslCall& call, std::string_view feature) {
  return call.Error(std::string(feature) + " is not available in this version");
}

std::optional<double> NumberOf(const TslPtr& value) {
  if (!value || value->ValueKind() != KIND_NUMBER) return std::nullopt;
  return value->ToDouble();
}

std::optional<std::string> TextOf(const TslPtr& value) {
  if (!value || value->ValueKind() != KIND_STRING) return std::nullopt;
  return value->ToString();
}
