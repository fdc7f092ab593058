/*
 * Ties script objects to scene items by index, and reads numbers and texts out of script values.
 * Live goes through Scene, so a script without a scene is reported there, before the index is
 * tested against the scene's table. Those two report through Error and also return null or false,
 * while the value readers return an empty optional and report nothing, which leaves the response
 * to their caller.
 */
#include "script/objects/wrapper.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
  // The range test comes first, so Has is asked only about an index inside the table; the default
  // -1 fails here.
  if (first >= 0 && first < Db(*scene).CountOrZero(sceneClass) && Db(*scene).Has(sceneClass, first)) return true;
  Error(std::string(TypeName()) + " refers to an item that no longer exists");
  return false;
}

double MrvWrapperThing::Compare(TslRef& other) {
  const auto& that = static_cast<MrvWrapperThing&>(other);
  // The second index only breaks ties: 1.4 against 1.6 gives -2, and 2.0 against 1.6 gives 1.
  return first != that.first ? first - that.first : second - that.second;
}

namespace {

// How the two-index classes join their indexes; the lists named here show the item they belong to.
constexpr std::pair<std::string_view, std::string_view> kIndexJoins[] = {
    {"MrvCheckline", "."}, {"MrvCurveCP", "."},  {"MrvSplineVtx", "."}, {"MrvKurve", "."},
    {"MrvMeshFace", " "},  {"MrvShotMeta", " "}, {"MrvPrepSet", "/"},
};
constexpr std::string_view kListsOfAnItem[] = {
    "MrvShotObjList",      "MrvChecklineList",     "MrvObjTrkList",        "MrvShotPrepList",
    "MrvShotSplineList",   "MrvSplineVtxList",     "MrvBlipList",          "MrvKurveList",
    "MrvGeoHChildrenList", "MrvConstraintObjList", "MrvConstraintListTrk", "MrvConstraintListCns",
};

}  // namespace

std::string MrvWrapperThing::Description() {
  const std::string_view type = TypeName();
  // A list named in the table falls through and gets its owner's index, as in "MrvKurveList 3".
  if (ValueKind() == KIND_LIST && std::ranges::find(kListsOfAnItem, type) == std::end(kListsOfAnItem))
    return std::string(type);
  if (type == "MrvScene") return std::string(type);
  std::string text = std::string(type) + " " + std::to_string(first);
  if (const auto join = std::ranges::find(kIndexJoins, type, &std::pair<std::string_view, std::string_view>::first);
      join != std::end(kIndexJoins))
    text += std::string(join->second) + std::to_string(second);
  return text;
}

std::nullptr_t NotAvailable(const TslCall& call, std::string_view feature) {
  return call.Error(std::string(feature) + " is not available in this version");
}

std::optional<double> NumberOf(const TslPtr& value) {
  if (!value || value->ValueKind() != KIND_NUMBER) return std::nullopt;
  return value->ToDouble();
}

// NaN is tested first because clamp would pass it through to the integer conversion. A level of 2
// becomes 510, then 255.
int ChannelByte(double level) { return std::isnan(level) ? 0 : TslInteger(std::clamp(level * 255, 0.0, 255.0)); }

std::optional<double> NumberOrTextOf(const TslPtr& value) {
  if (!value || (value->ValueKind() != KIND_NUMBER && value->ValueKind() != KIND_STRING)) return std::nullopt;
  return value->ToDouble();
}

std::optional<std::string> TextOf(const TslPtr& value) {
  if (!value || value->ValueKind() != KIND_STRING) return std::nullopt;
  return value->ToString();
}
