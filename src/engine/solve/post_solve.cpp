/*
 * Runs up to three follow-up steps on the scene once a solve has finished: locked lights, then
 * flexes, then textures. PostSolveSteps starts a step only if the phase's option asks for it and
 * no stop has been requested. Stage names and results go to the solve's own progress and log, and
 * a step's failure is logged without keeping the next one from running.
 */
#include "engine/solve/post_solve.h"

#include "engine/bundle/crank_model.h"
#include "engine/phases/phase.h"
#include "engine/roto/flex_solve.h"
#include "engine/solve/crank_solve.h"
#include "engine/texture/texture_extraction.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"

namespace {

// A light in this mode follows the solve.
constexpr int kLightLocked = 2;

// The lights are gathered before any is solved, so that the log can give their number and a scene
// without locked lights shows no stage at all. Empty light slots are skipped before their mode is
// read.
void UpdateLockedLights(CrankModel& model, MrvI& scene) {
  Scene& db = Db(scene);
  std::vector<int> locked;
  for (int light = 0; light < db.Count(LITE); ++light) {
    if (db.Count(LITE, light) > 0 && db.Get<int>(LITE, light, LITE_TIMODE) == kLightLocked) locked.push_back(light);
  }
  if (locked.empty()) return;
  model.progress->SetStage("Solving locked lights.");
  SolverLogf(model, "Updating %d locked lights.", static_cast<int>(locked.size()));
  for (const int light : locked) {
    // A light that SolveLight finds no position for keeps the one it had.
    if (const auto position = Lights(scene).SolveLight(light, -1)) db.Put(*position, LITE, light, LITE_POS);
  }
}

void SolveSceneFlexes(CrankModel& model, MrvI& scene) {
  Scene& db = Db(scene);
  const int flexes = db.CountOrZero(FLEX);
  if (flexes == 0) return;
  model.progress->SetStage("Solving flexes.");
  SolverLogf(model, "Solving %d flexes.", flexes);
  // An error is only logged: the loop below still lists the stored error of the flexes.
  if (const FlexSolveResult result = SolveAllFlexes(scene); !result.Ok()) SolverLogf(model, "%s", result.error.c_str());
  for (int flex = 0; flex < flexes && !model.Stopped(); ++flex) {
    if (db.Count(FLEX, flex) == 0) continue;
    SolverLogf(model, "%s: RMS error of %.3lf hpix\n", db.GetS(FLEX, flex, FLEX_NAME).c_str(),
               db.Get<double>(FLEX, flex, FLEX_ERR));
  }
}

// Reports through the solve's progress, and stops with the solve.
class SolveTextureProgress final : public Progress {
 public:
  explicit SolveTextureProgress(CrankModel& model) : model_(model) {}
  void SetFraction(double fraction) override { model_.progress->SetFraction(fraction); }
  // Either source ends the extraction: a stop of the solve or a cancel of its progress.
  bool Cancelled() const override { return model_.Stopped() || model_.progress->Cancelled(); }

 private:
  CrankModel& model_;
};

void RecomputeTextures(CrankModel& model, MrvI& scene) {
  model.progress->SetStage("Recomputing textures.");
  SolverLogf(model, "Recomputing textures...");
  // Texture extraction can run long without a line: the dialog shows this one now.
  model.progress->FlushLog();
  SolveTextureProgress progress(model);
  const TextureRunReport report = ComputeTextures(scene, -1, progress);
  // Passed through "%s" so that a percent sign in the text is not read as a format.
  for (const std::string& problem : report.problems) SolverLogf(model, "%s", problem.c_str());
  SolverLogf(model, report.status == TextureRunStatus::Cancelled ? "Texture recomputation cancelled."
                                                                 : "Texture recomputation completed.");
}

}  // namespace

// The model must have a phase. The stop is tested again before each step because the one before
// may have run long.
int PostSolveSteps(CrankModel& model) {
  Phase& phase = *model.phase;
  MrvI& scene = phase.Scene();
  if (!model.Stopped() && phase.SolveOption(kStepLights)) UpdateLockedLights(model, scene);
  if (!model.Stopped() && phase.SolveOption(kStepFlexes)) SolveSceneFlexes(model, scene);
  if (!model.Stopped() && phase.SolveOption(kStepTextures)) RecomputeTextures(model, scene);
  return 1;
}
