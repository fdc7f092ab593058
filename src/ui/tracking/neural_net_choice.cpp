#include "ui/tracking/neural_net_choice.h"

#include "core/language/language.h"
#include "engine/ml/nn_models.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"

namespace {

bool HasShot(const MrvI& scene) { return scene.ActiveShot() >= 0 && scene.ActiveShot() < scene.Count(SHOT); }

}  // namespace

std::vector<std::string> NeuralNetChoices() {
  std::vector<std::string> choices = {"(no neural net)"_tr};
  for (const NNModelSpec& spec : NNModelList())
    if (spec.kind & kNNBlipModel) choices.push_back(spec.name);
  return choices;
}

int NeuralNetSelection(const MrvI& scene) {
  if (!HasShot(scene)) return 0;
  const std::string name = scene.GetS(SHOT, scene.ActiveShot(), SHOT_NN_MODEL);
  for (int index = 0;; ++index) {
    const std::string candidate = NNModelName(NNModelList(), index, kNNBlipModel);
    if (candidate.empty()) return 0;
    if (candidate == name) return index + 1;
  }
}

void SetNeuralNetModel(MrvI& scene, int entry) {
  if (!HasShot(scene)) return;
  scene.Begin();
  scene.PutS(entry > 0 ? NNModelName(NNModelList(), entry - 1, kNNBlipModel) : std::string(), SHOT, scene.ActiveShot(),
             SHOT_NN_MODEL);
  scene.Accept("Neural net model"_tr);
}
