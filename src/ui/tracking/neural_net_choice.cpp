/*
 * Translates between the active shot's stored model name and an entry number in a drop-down. Entry
 * 0 is no model and entry n is the blip model at index n - 1, so the list builder, the reader and
 * the writer must filter by the same kNNBlipModel mask and keep the same order. Nothing is cached
 * here: the installed models and the active shot are asked for on use. A registration object also
 * gives panel areas a lister whose mask comes from the caller.
 */
#include "ui/tracking/neural_net_choice.h"

#include "core/language/language.h"
#include "engine/ml/nn_models.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "ui/window/features.h"
#include "widgets/controls/boxer.h"
#include "widgets/panels/gui_area.h"

namespace {

bool HasShot(const MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}

// A panel area's model row lists the installed models of the kinds its mask names.
void RegisterModelRows() {
  GuiArea::listModels = [](int kindMask) {
    std::vector<std::string> names;
    for (const NNModelSpec& spec : NNModelList())
      if (spec.kind & kindMask) names.push_back(spec.name);
    return names;
  };
}

const Feature kModelRowsFeature(RegisterModelRows);

}  // namespace

std::vector<std::string> NeuralNetChoices() {
  std::vector<std::string> choices = {"(no neural net)"_tr};
  for (const NNModelSpec& spec : NNModelList())
    if (spec.kind & kNNBlipModel) choices.push_back(spec.name);
  return choices;
}

void FillNeuralNetList(Boxer& list, int entry) {
  list.Clear();
  for (const std::string& choice : NeuralNetChoices()) list.AddItem(choice);
  list.SetCurrent(entry);
}

int NeuralNetSelection(const MrvI& scene) {
  if (!HasShot(scene)) return 0;
  const std::string name = Db(scene).GetS(SHOT, Focus(scene).ActiveShot(), SHOT_NN_MODEL);
  for (int index = 0;; ++index) {
    const std::string candidate = NNModelName(NNModelList(), index, kNNBlipModel);
    if (candidate.empty()) return 0;
    // The added 1 skips "(no neural net)": a match at index 0 is entry 1, which
    // SetNeuralNetModel() turns back into index 0.
    if (candidate == name) return index + 1;
  }
}

// A new model brings its own tiling and blip thresholds into the shot.
void SetNeuralNetModel(MrvI& scene, int entry) {
  Scene& db = Db(scene);
  if (!HasShot(scene)) return;
  const int shot = Focus(scene).ActiveShot();
  const std::string chosen = entry > 0 ? NNModelName(NNModelList(), entry - 1, kNNBlipModel) : std::string();
  db.Begin();
  // Choosing the model already stored leaves the shot's tile sizes and thresholds alone, even if
  // they were changed since.
  if (chosen != db.GetS(SHOT, shot, SHOT_NN_MODEL)) {
    db.PutS(chosen, SHOT, shot, SHOT_NN_MODEL);
    if (const NNModelSpec* model = FindNNModel(NNModelList(), chosen); model && model->kind != 0) {
      db.Put(model->tileWidth, SHOT, shot, SHOT_NN_TILE_WIDTH);
      db.Put(model->tileHeight, SHOT, shot, SHOT_NN_TILE_HEIGHT);
      db.Put(model->tilesPerBatch, SHOT, shot, SHOT_NN_TILES_PER_BATCH);
      db.Put(model->minimumAmplitude, SHOT, shot, SHOT_NN_MIN_AMPLITUDE);
      db.Put(model->minimumContrast, SHOT, shot, SHOT_NN_MIN_CONTRAST);
      db.Put(model->blipDensity, SHOT, shot, SHOT_NN_BLIP_DENSITY);
    }
  }
  db.Accept("Set Neural Net Model");
}
