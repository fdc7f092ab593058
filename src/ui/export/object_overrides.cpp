/*
 * Keeps each export stage's exportable choices as named numbers, 1 or 0, in a child preset of that
 * stage, and turns them into panel rows, edits and scene flags. Most functions take a stage uid
 * and look the stage up again, so callers need not hold a preset pointer between calls. The name
 * is the only link between a row and its stored value, so BuildObjectRows and SetSelectionOverride
 * must spell names alike. Edits run inside a PresetTransaction and end in a named Commit;
 * ApplyOverridesToScene reads the preset and changes the scene instead.
 */
#include "ui/export/object_overrides.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "script/driver/multi_export.h"
#include "ui/export/export_stages.h"

namespace {

// Both lookup and creation in OverridePreset go by this type string, so overrides stored under
// another type string would no longer be found.
constexpr char kOverrideType[] = "ExportableSettings";
// More meshes than this get only their group row.
constexpr int kMostMeshRows = 20;
// Groups of meshes, lights, helpers and flexes from this many; of cameras and objects from two.
constexpr int kGroupFrom = 4;

/// A stored value as an override; other types and numbers that are not 0 or 1 read as none, since preset files may be
/// edited by hand.
ExportableObject::eExportability AsOverride(const WFValue& value) {
  // The type is tested first, so a value of another type becomes nullopt and is never read as a
  // number. A stored 0.5 also gives kNoOverride; it is not rounded to either state.
  const std::optional<double> number = value.Type() == WFVT_dbl ? value.AsDouble() : std::nullopt;
  if (!number || (*number != 0 && *number != 1)) return ExportableObject::kNoOverride;
  return *number == 1 ? ExportableObject::kIncluded : ExportableObject::kExcluded;
}

struct Counts {
  int cameras = 0, objects = 0;
};

Counts CountObjects(MrvI& scene) {
  Counts counts;
  // The count serves as an upper bound for indexes, and an index in range may still have no
  // object, hence the Has test.
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object) {
    if (!Db(scene).Has(OBJECT, object)) continue;
    // The conditional yields the field itself, not a copy, so the increment lands in whichever
    // counter was chosen.
    ++(Objects(scene).IsCamera(object) ? counts.cameras : counts.objects);
  }
  return counts;
}

}  // namespace

// Without create this only looks, returning null when the stage has no such child, so merely
// displaying a stage adds nothing to it. Callers that pass create still check for null.
WFPreset* OverridePreset(WFPreset& stage, bool create) {
  if (create) return PresetStore().FindChildOfType(&stage, "Exportable", kOverrideType);
  const int child = stage.FindLastChildOfType(kOverrideType);
  return child < 0 ? nullptr : &stage.Child(child);
}

// A missing stage, a missing override preset, a missing value and an unusable value all give
// kNoOverride, so row building needs no error path.
ExportableObject::eExportability StoredOverride(int64_t stageUid, const std::string& name) {
  WFPreset* stage = FindStage(stageUid);
  const WFPreset* overrides = stage ? OverridePreset(*stage) : nullptr;
  const WFValue* value = overrides ? overrides->GetValue(name) : nullptr;
  return value ? AsOverride(*value) : ExportableObject::kNoOverride;
}

std::vector<ExportableObject> BuildObjectRows(MrvI& scene, int64_t stageUid, const ExportableRowMaker& make) {
  Scene& db = Db(scene);
  std::vector<ExportableObject> rows;
  // A supplied maker decides the whole row; otherwise the row carries the stored state. Index -1
  // marks rows that stand for no single item.
  const auto add = [&](const std::string& name, int index) {
    rows.push_back(make ? make(name, index) : ExportableObject{index, name, StoredOverride(stageUid, name)});
  };
  const Counts counts = CountObjects(scene);
  // One camera and three objects give "All Objects" but no "All Cameras", since a group of one
  // would duplicate that item's own row.
  if (counts.cameras >= 2) add("All Cameras", -1);
  if (counts.objects >= 2) add("All Objects", -1);
  for (int object = 0; object < db.CountOrZero(OBJECT); ++object) {
    if (!db.Has(OBJECT, object)) continue;
    add(Objects(scene).GetObjName(object), object);
    if (!Trackers(scene).ObjTrackers(object).empty()) add(Objects(scene).GetObjName(object) + ".All Trackers", -1);
  }
  const struct {
    int sceneClass, nameAttribute;
    const char *group, *prefix;
    int most;
  } classes[] = {{MESH, MESH_NAME, "All Meshes", "Mesh.", kMostMeshRows},
                 {LITE, LITE_NAME, "All Lights", "Light.", INT32_MAX},
                 {EXTRA, EXTRA_NAME, "All Helpers", "Helper.", INT32_MAX},
                 {FLEX, FLEX_NAME, "All Flexes", "Flex.", INT32_MAX}};
  for (const auto& kind : classes) {
    // Three meshes give three rows and no group, 20 give the group and 20 rows, and 25 give the
    // group alone. INT32_MAX in the table means no upper limit for that class.
    const int count = db.CountOrZero(kind.sceneClass);
    if (count >= kGroupFrom) add(kind.group, -1);
    if (count > kind.most) continue;
    for (int item = 0; item < count; ++item)
      if (db.Has(kind.sceneClass, item)) add(kind.prefix + db.GetS(kind.sceneClass, item, kind.nameAttribute), item);
  }
  WFPreset* stage = FindStage(stageUid);
  if (const WFPreset* overrides = stage ? OverridePreset(*stage) : nullptr) {
    // Stored names without a row yet, such as single trackers set from the selection or meshes
    // beyond the row limit, are appended so they stay visible. The search covers rows added by
    // this loop too, so a repeated name appears once.
    for (const WFValue& value : overrides->Values()) {
      const bool known = std::ranges::any_of(rows, [&](const ExportableObject& row) { return row.name == value.name; });
      if (!known) add(value.name, -1);
    }
  }
  return rows;
}

OverrideResult SetObjectOverride(int64_t stageUid, const std::string& name, ExportableObject::eExportability state) {
  WFPreset* stage = FindStage(stageUid);
  if (!stage) return OverrideResult::NoStage;
  // Opened before OverridePreset, because that call may add the child preset, which then belongs
  // to the same step as the value.
  PresetTransaction step;
  WFPreset* overrides = OverridePreset(*stage, true);
  if (!overrides || overrides->IsLocked()) return OverrideResult::Refused;
  // No override is stored as absence, not as a third number, so AsOverride only ever has to
  // recognise 0 and 1.
  if (state == ExportableObject::kNoOverride) {
    if (const int value = overrides->FindValue(name); value >= 0) overrides->DeleteValue(value);
  } else {
    // The enumerator is written as its own number, so kIncluded and kExcluded must remain 1 and 0
    // for AsOverride to read them back.
    overrides->SetValue(WFValue::Number(name, double(state)));
  }
  step.Commit(
      {.kind = PresetChange::ValuesChanged,
       .uid = stageUid,
       .name = state == ExportableObject::kExcluded ? "Set not-exportable override" : "Set exportable override"});
  return OverrideResult::Done;
}

// Makes the same three tests as SetSelectionOverride, so true here means that call will not answer
// NothingSelected. The two must change together.
bool HasOverridableSelection(MrvI& scene) {
  return Db(scene).Count(SCENE, SCENE_SELMESH) > 0 || !Trackers(scene).SelectedTrackers().empty() ||
         MakeSelectionThing(scene);
}

OverrideResult SetSelectionOverride(MrvI& scene, int64_t stageUid, int exportable) {
  Scene& db = Db(scene);
  WFPreset* stage = FindStage(stageUid);
  if (!stage) return OverrideResult::NoStage;
  std::vector<std::string> names;
  const std::span<const int> meshes = db.List<int>(SCENE, SCENE_SELMESH);
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  const ThingPtr item = MakeSelectionThing(scene);
  if (meshes.empty() && trackers.empty() && !item) return OverrideResult::NothingSelected;
  // Only one kind of selection is used: meshes win over trackers, and trackers over the single
  // selected item. With two meshes and five trackers selected, just the two mesh names are
  // written.
  if (!meshes.empty()) {
    for (const int mesh : meshes) names.push_back("Mesh." + SceneWide(scene).MeshNameStd(mesh));
  } else if (!trackers.empty()) {
    for (const int tracker : trackers)
      names.push_back(Objects(scene).GetObjName(Trackers(scene).GetTkObject(tracker)) + "." +
                      Trackers(scene).GetTkName(tracker));
  } else {
    switch (item->Kind()) {
      case THING_EXTRA: names.push_back("Helper." + SceneWide(scene).ExtraNameStd(item->Index())); break;
      case THING_CAMERA:
      case THING_OBJECT: names.push_back(Objects(scene).GetObjName(item->Index())); break;
      case THING_LIGHT: names.push_back("Light." + SceneWide(scene).LightNameStd(PackedItem(item->Index()))); break;
      case THING_FLEX: names.push_back("Flex." + SceneWide(scene).FlexNameStd(PackedItem(item->Index()))); break;
      default: break;
    }
  }
  PresetTransaction step;
  WFPreset* overrides = OverridePreset(*stage, true);
  if (!overrides) return OverrideResult::Refused;
  const bool locked = overrides->IsLocked();
  // Exactly 1 stores 1; any other argument stores 0.
  if (!locked)
    for (const std::string& name : names) overrides->SetValue(WFValue::Number(name, exportable == 1 ? 1.0 : 0.0));
  step.Commit({.kind = PresetChange::ValuesChanged,
               .uid = overrides->Uid(),
               .name = exportable == 1 ? "Selection exportable override" : "Selection not-exportable override"});
  return locked ? OverrideResult::Refused : OverrideResult::Done;
}

namespace {

/// Changes the stage's existing overrides in one step, `change` unless they are locked.
OverrideResult EditOverrides(int64_t stageUid, PresetChange kind, const char* name,
                             const std::function<void(WFPreset&)>& change) {
  WFPreset* stage = FindStage(stageUid);
  if (!stage) return OverrideResult::NoStage;
  // Looked up without create, so swapping or clearing a stage that never had overrides returns
  // NoOverrides and opens no step.
  WFPreset* overrides = OverridePreset(*stage);
  if (!overrides) return OverrideResult::NoOverrides;
  PresetTransaction step;
  const bool locked = overrides->IsLocked();
  if (!locked) change(*overrides);
  step.Commit({.kind = kind, .uid = overrides->Uid(), .name = name});
  return locked ? OverrideResult::Refused : OverrideResult::Done;
}

}  // namespace

OverrideResult SwapOverrides(int64_t stageUid) {
  return EditOverrides(
      stageUid, PresetChange::ValuesChanged, "Swap exported/not-exported lists", [](WFPreset& overrides) {
        for (int index = 0; index < overrides.ValueCount(); ++index) {
          // Values that read as no override are skipped and keep their content. The others are
          // replaced at their own index, so 1, 0 becomes 0, 1 with names and order unchanged.
          const ExportableObject::eExportability state = AsOverride(overrides.Value(index));
          if (state == ExportableObject::kNoOverride) continue;
          overrides.ReplaceValue(index, WFValue::Number(overrides.Value(index).name, state == 1 ? 0.0 : 1.0));
        }
      });
}

OverrideResult ClearOverrides(int64_t stageUid) {
  return EditOverrides(stageUid, PresetChange::ValuesDeleted, "Clear exported/not lists", [](WFPreset& overrides) {
    // Counts down so that a deletion cannot shift a value not yet visited. Going up through three
    // values would delete the first, then the third, and leave the second. The emptied preset
    // itself remains.
    for (int index = overrides.ValueCount() - 1; index >= 0; --index) overrides.DeleteValue(index);
  });
}

OverrideResult ApplyOverridesToScene(MrvI& scene, int64_t stageUid, std::string* report) {
  WFPreset* stage = FindStage(stageUid);
  if (!stage) return OverrideResult::NoStage;
  const WFPreset* overrides = OverridePreset(*stage);
  if (!overrides || overrides->IsLocked()) return OverrideResult::Refused;
  // Both refusals come earlier, so each Begin reaches its Accept and the flags change as one scene
  // step.
  Db(scene).Begin();
  const std::string messages = ApplyExportableSettings(scene, *overrides);
  Db(scene).Accept("Apply exported flags to scene");
  // The messages are optional; a null report discards them.
  if (report) *report = messages;
  return OverrideResult::Done;
}
