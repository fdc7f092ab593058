/*
 * Edits the scene's list of export stages in the preset store and runs single stages through the
 * multi-export driver. A command finds its presets by uid, opens a PresetTransaction, makes its
 * changes and calls Commit last; a refusal returns without Commit. AddStage and RunStage also put
 * a dialog span around the exporter's run, which covers both the scene and the store.
 * currentExportStage holds the uid of the current stage, 0 for none, so commands that replace or
 * remove stages have to renew it.
 */
#include "ui/export/export_stages.h"

#include <cmath>

#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "script/driver/multi_export.h"

namespace {

constexpr char kEnabled[] = "Multi-export enabled";

/// The span of a stage's exporter run: the scene's and the preset store's changes are kept or taken back together.
void StartSpan(MrvI& scene) {
  // Every path after this call has to reach EndSpan once, a refusal included, or both dialogs stay
  // open.
  Db(scene).DialogStart();
  PresetStore().DialogStart();
}
void EndSpan(MrvI& scene, bool keep, const char* name) {
  if (keep) {
    Db(scene).DialogAccept(name);
    PresetStore().DialogEnd(name);
  } else {
    Db(scene).DialogCancel();
    PresetStore().DialogCancel();
  }
}

/// The first preset of the store, depth first, of that type and path.
WFPreset* FindByTypeAndPath(WFPreset& from, const std::string& type, const std::string& path) {
  if (from.Type() == type && from.GetPath() == path) return &from;
  for (int child = 0; child < from.ChildCount(); ++child)
    if (WFPreset* found = FindByTypeAndPath(from.Child(child), type, path)) return found;
  return nullptr;
}

int IndexIn(const WFPreset& list, int64_t uid) {
  for (int child = 0; child < list.ChildCount(); ++child)
    if (list.Child(child).Uid() == uid) return child;
  return -1;
}

}  // namespace

// The store's last argument has the opposite sense of `create`, hence the negation.
WFPreset* ExportersList(int source, bool create) {
  WFPresetStore& store = PresetStore();
  WFPreset* current = store.FindChild(store.Source(source), "Current", "CompletePreset", !create);
  return store.FindChildOfType(current, "Exporters", "Exporters", !create);
}

bool IsStageEnabled(const WFPreset& stage) {
  const std::optional<double> number = stage.GetDoubleValue(kEnabled);
  // 1 and -1 count as enabled; 0, 0.5 and a missing value do not. The finite test is needed
  // because infinity equals its own floor.
  return number && std::isfinite(*number) && std::floor(*number) == *number && *number != 0;
}

std::vector<ExportStage> ReadStages() {
  std::vector<ExportStage> stages;
  if (const WFPreset* list = ExportersList(WFSRC_SCENE)) {
    for (int child = 0; child < list->ChildCount(); ++child) {
      const WFPreset& stage = list->Child(child);
      stages.push_back({stage.Name(), IsStageEnabled(stage), stage.Uid()});
    }
  }
  return stages;
}

// Searches the whole store, not just the scene's list. LoadStagePreset relies on that to find its
// source preset, while DeleteStage and MoveStage look the uid up in the list themselves.
WFPreset* FindStage(int64_t uid) { return uid == 0 ? nullptr : PresetStore().FindByUid(uid); }

bool StageNameTaken(const std::string& name) {
  const WFPreset* list = ExportersList(WFSRC_SCENE);
  if (!list) return false;
  for (int child = 0; child < list->ChildCount(); ++child)
    if (list->Child(child).Name() == name) return true;
  return false;
}

std::string DefaultTaggedFileSpec(const std::string& exporterName) { return DefaultMultiExportFile(exporterName); }

StageResult AddStage(MrvI& scene, const std::string& exporterName, const std::string& presetPath, std::string* errors) {
  if (exporterName.empty()) return StageResult::Refused;
  StartSpan(scene);
  int64_t added = -1;
  {
    // The block closes this transaction before the exporter's dialog runs, so the addition is a
    // step of its own inside the span.
    PresetTransaction step;
    WFPreset* list = ExportersList(WFSRC_SCENE, true);
    if (list && !list->IsLocked()) {
      const WFPreset* source =
          presetPath.empty() ? nullptr : FindByTypeAndPath(PresetStore().Root(), exporterName, presetPath);
      // The first try is the preset's name, or the exporter's when no preset was found; later
      // tries use the exporter's name with a number. With exporter "Mesh" and a preset "Draft", a
      // taken "Draft" is followed by "Mesh1", then "Mesh2".
      std::string name = source ? source->Name() : exporterName;
      for (int counter = 0; StageNameTaken(name);) name = exporterName + std::to_string(++counter);
      WFPresetPtr stage = source ? source->Clone(CloneMode::Deep) : std::make_unique<WFPreset>();
      stage->SetName(name);
      stage->SetType(exporterName);
      stage->SetStringValue("Exporter name", exporterName);
      stage->SetStringValue("Tagged Export File", DefaultTaggedFileSpec(exporterName));
      stage->SetStringValue("Export File Name", "");
      stage->SetValue(WFValue::Number(kEnabled, 1.0));
      added = list->AddChild(std::move(stage)).Uid();
      step.Commit({.kind = PresetChange::Added, .uid = 0, .name = "Add new export stage"});
    }
  }
  if (added < 0) {
    // The span was opened before the list could be checked, so a refusal has to close it too.
    EndSpan(scene, false, "");
    return StageResult::Refused;
  }
  const bool configured = RunMultiExportItem(scene, added, ExportMode::Configure, errors);
  if (configured) UiState(scene).currentExportStage = added;
  EndSpan(scene, configured, "Add export stage");
  return configured ? StageResult::Done : StageResult::Failed;
}

StageResult DuplicateStage(MrvI& scene, int64_t uid, const std::string& newName) {
  const WFPreset* original = FindStage(uid);
  if (!original) return StageResult::Missing;
  if (newName.empty()) return StageResult::Refused;
  PresetTransaction step;
  WFPreset* list = ExportersList(WFSRC_SCENE, true);
  if (!list || list->IsLocked()) return StageResult::Refused;
  WFPresetPtr copy = original->Clone(CloneMode::Deep);
  // The copy keeps its exporter: the stage's own name need not be the exporter's.
  const std::string exporter = original->GetStringValue("Exporter name").value_or(original->Type());
  copy->SetStringValue("Exporter name", exporter);
  copy->SetValue(WFValue::Number(kEnabled, 1.0));
  copy->SetStringValue("Tagged Export File", DefaultTaggedFileSpec(exporter));
  copy->SetName(newName);
  // A copy of a locked stage would otherwise be locked too, and RenameStage and SetStageEnabled
  // would refuse it.
  copy->SetLocked(false);
  copy->SetI64Value("SourcePresetID", 0);
  const int64_t made = list->AddChild(std::move(copy)).Uid();
  UiState(scene).currentExportStage = made;
  step.Commit({.kind = PresetChange::Added, .uid = made, .name = "Add a duplicate export"});
  return StageResult::Done;
}

StageResult RenameStage(int64_t uid, const std::string& newName) {
  WFPreset* stage = FindStage(uid);
  if (!stage || stage->IsLocked()) return StageResult::Refused;
  // An unchanged name ends here, so no empty undo step is made.
  if (stage->Name() == newName) return StageResult::Done;
  PresetTransaction step;
  stage->SetName(newName);
  step.Commit({.kind = PresetChange::ValuesChanged, .uid = uid, .name = "Set export pass name"});
  return StageResult::Done;
}

StageResult DeleteStage(MrvI& scene, int64_t uid) {
  if (!FindStage(uid)) return StageResult::Missing;
  PresetTransaction step;
  WFPreset* list = ExportersList(WFSRC_SCENE, true);
  const int index = list ? IndexIn(*list, uid) : -1;
  if (!list || list->IsLocked() || index < 0) return StageResult::Refused;
  list->RemoveChild(index);
  // Cleared whichever stage was deleted, so afterwards no stage is current.
  UiState(scene).currentExportStage = 0;
  step.Commit({.kind = PresetChange::Deleted, .uid = uid, .name = "Remove multi-export"});
  return StageResult::Done;
}

// Moving means cloning, removing and adding again. From A, B, C, D, moving A to target 2 leaves B,
// C, D and inserts at 2, giving B, C, A, D. Target 3, the highest allowed here, puts it last. The
// stage's present position is refused.
StageResult MoveStage(MrvI& scene, int64_t uid, int target) {
  WFPreset* list = ExportersList(WFSRC_SCENE);
  const int from = list ? IndexIn(*list, uid) : -1;
  if (from < 0 || from == target || target < 0 || target > list->ChildCount() - 1) return StageResult::Refused;
  WFPresetPtr clone = list->Child(from).Clone(CloneMode::Deep);
  PresetTransaction step;
  list->RemoveChild(from);
  const int64_t moved = list->AddChild(std::move(clone), target).Uid();
  // The old uid goes with the removed preset, so a current stage is followed to the clone's uid.
  if (UiState(scene).currentExportStage == uid) UiState(scene).currentExportStage = moved;
  step.Commit({.kind = PresetChange::Moved, .uid = moved, .name = "Move export stage"});
  return StageResult::Done;
}

StageResult SetStageEnabled(int64_t uid, bool on) {
  WFPreset* stage = FindStage(uid);
  if (!stage) return StageResult::Missing;
  if (stage->IsLocked()) return StageResult::Refused;
  PresetTransaction step;
  stage->SetValue(WFValue::Number(kEnabled, on ? 1.0 : 0.0));
  step.Commit({.kind = PresetChange::ValuesChanged, .uid = uid, .name = "Toggle enable of multi-export"});
  return StageResult::Done;
}

StageResult LoadStagePreset(int64_t uid, int64_t presetUid, const std::string& newName) {
  WFPreset* stage = FindStage(uid);
  const WFPreset* source = FindStage(presetUid);
  if (!stage || !source || newName.empty()) return StageResult::Refused;
  PresetTransaction step;
  // The stage itself stays in the list and keeps its uid, so currentExportStage needs no change.
  stage->SetName(newName);
  // Runs from the last child down: removing child 0 first would shift the rest, and a rising index
  // would skip every second one.
  for (int child = stage->ChildCount() - 1; child >= 0; --child) stage->RemoveChild(child);
  for (int child = 0; child < source->ChildCount(); ++child) stage->AddChild(source->Child(child).Clone());
  step.Commit({.kind = PresetChange::Changed, .uid = uid, .name = "Load multi-export preset"});
  return StageResult::Done;
}

StageResult RunStage(MrvI& scene, int64_t uid, int mode, std::string* errors) {
  if (!FindStage(uid)) return StageResult::Refused;
  StartSpan(scene);
  const bool ran = RunMultiExportItem(scene, uid, ExportMode(mode), errors);
  // The run may have removed the stage, so it is looked up again, and 0 is stored when it is gone.
  UiState(scene).currentExportStage = FindStage(uid) ? uid : 0;
  EndSpan(scene, ran, "Run multi-export stage");
  return ran ? StageResult::Done : StageResult::Failed;
}

// Replaces the whole target list and merges nothing. Both lists are created if missing, so copying
// from a side without stages leaves the other side empty. A locked target refuses, while a lock on
// the list copied from is not looked at. The children are added in their order, which keeps the
// run order.
StageResult CopyStages(bool toUser) {
  PresetTransaction step;
  WFPreset* from = ExportersList(toUser ? WFSRC_SCENE : WFSRC_USER, true);
  WFPreset* to = ExportersList(toUser ? WFSRC_USER : WFSRC_SCENE, true);
  if (!from || !to || to->IsLocked()) return StageResult::Refused;
  for (int child = to->ChildCount() - 1; child >= 0; --child) to->RemoveChild(child);
  for (int child = 0; child < from->ChildCount(); ++child) to->AddChild(from->Child(child).Clone());
  step.Commit({.kind = PresetChange::Changed,
               .uid = to->Uid(),
               .name = toUser ? "Copy to user settings" : "Copy exports from user settings"});
  return StageResult::Done;
}
