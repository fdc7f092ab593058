// The export stages of a scene: exporter presets in the "Exporters" list of the scene's preset source, run in list
// order by Run All. One set can be copied to the user's source and back. Every change here is one preset-store undo
// step; none asks the user anything (the panel does that first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MrvI;
class WFPreset;

/// The panel's summary of one stage preset.
struct ExportStage {
  std::string name;
  bool enabled = false;
  int64_t uid = 0;
};

/// The last "Exporters" child of a source's "Current" preset. `create` makes what is missing, and needs this thread's
/// open preset transaction.
WFPreset* ExportersList(int source, bool create = false);
/// The scene's stages in run order; none without an Exporters list.
std::vector<ExportStage> ReadStages();
/// True when the stage preset has a whole number other than 0 as "Multi-export enabled".
bool IsStageEnabled(const WFPreset& stage);
/// The stage preset of a uid, or null.
WFPreset* FindStage(int64_t uid);
/// Whether a stage preset of the scene's list has exactly this name.
bool StageNameTaken(const std::string& name);

/// The first file pattern of a new stage of that exporter: the user's folder preference "Exporter: " + name,
/// else "Multi-Export Files", else "<EXPORTS>/<SHOTNAME>".
std::string DefaultTaggedFileSpec(const std::string& exporterName);

/// How a stage command ended.
/// Missing: the stage is no longer in the store, and nothing was done.
enum class StageResult { Done, Refused, Failed, Missing };

/// Adds a stage of the exporter, copied from the preset of that path and type when there is one, under the first of
/// the exporter's name, name1, name2 ... that no stage has. Runs the exporter's settings dialog on it; a failed or
/// cancelled configuration takes the whole addition back. The new stage becomes current.
StageResult AddStage(MrvI& scene, const std::string& exporterName, const std::string& presetPath,
                     std::string* errors = nullptr);
StageResult DuplicateStage(MrvI& scene, int64_t uid, const std::string& newName);
StageResult RenameStage(int64_t uid, const std::string& newName);
StageResult DeleteStage(MrvI& scene, int64_t uid);
/// Moves it to `target`, counted without it; the moved stage is a copy with a new uid, and stays current if it was.
StageResult MoveStage(MrvI& scene, int64_t uid, int target);
StageResult SetStageEnabled(int64_t uid, bool on);
/// Replaces the stage's settings (its children) by copies of those of the preset, and takes the preset's name.
StageResult LoadStagePreset(int64_t uid, int64_t presetUid, const std::string& newName);
/// Runs one stage: mode 1 exports, mode 2 configures its settings. A failure takes the run's changes back.
StageResult RunStage(MrvI& scene, int64_t uid, int mode, std::string* errors = nullptr);
/// Copies the scene's stages over the user's (`toUser`), or back.
StageResult CopyStages(bool toUser);
