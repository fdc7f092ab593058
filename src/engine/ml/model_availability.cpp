/*
 * Builds the text that tells the user where a feature's model belongs, and delivers it. The
 * feature's name is the key throughout: it selects the configuration file from the table and goes
 * into the message as it stands. ReportModelNotInstalled takes the text from
 * ModelNotInstalledMessage, which gets its second part from ModelInstallHint, and then either
 * records it or shows it.
 */
#include "engine/ml/model_availability.h"

#include <array>
#include <utility>

#include "core/base/folders.h"
#include "engine/ml/plugin_host.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_windows.h"

namespace {

// The plug-in lists a feature's models in its target's configuration file in the models folder.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kConfigFiles = {{
    {kObjectSegmentation, "interactivesegmentation_config.json"},
    {kMaskPropagation, "maskpropagation_config.json"},
    {kOpticalFlow, "opticalflow_config.json"},
    {"machine-learning head tracking", "heads3d_config.json"},
    {"denoising", "denoiser_config.json"},
    {"retiming", "retiming_config.json"},
    {"up-resolution", "upres_config.json"},
    {"inpainting", "inpainting_config.json"},
    {"video inpainting", "videoinpainting_config.json"},
    {"matting", "matting_config.json"},
    {kRotoscoping, "rotoscoping_config.json"},
    {"point tracking", "pointtracking_config.json"},
}};

}  // namespace

std::string ModelInstallHint(std::string_view feature) {
  if (feature == kNeuralTracking)
    return "Neural net models go in " + BundleParentFolder() +
           "/NNModels: one folder for each model, holding its nnconfig.txt and its network file.";
  std::string config = "the feature's configuration file";
  // Names must match exactly; a feature that is not in the table keeps the general wording set
  // above.
  for (const auto& [name, file] : kConfigFiles)
    if (name == feature) config = std::string(file);
  return "Models go in " + GetMLPluginLocation().modelsFolder +
         ": copy the model's files there with the file list that comes with them, and add the model's entry to "
         "the list \"availableModels\" of " +
         config + " in that folder.";
}

std::string ModelNotInstalledMessage(std::string_view feature) {
  return "The model for " + std::string(feature) + " is not installed.\n" + ModelInstallHint(feature);
}

void ReportModelNotInstalled(MrvI& scene, std::string_view feature, const app::Asking& asking) {
  InterfaceState& uiState = UiState(scene);
  const std::string message = ModelNotInstalledMessage(feature);
  if (uiState.recordErrors) {
    // Earlier errors are kept, and a line break goes between them and the new message only if the
    // text does not already end in one. Nothing is asked on this path.
    if (!uiState.errorText.empty() && uiState.errorText.back() != '\n') uiState.errorText += '\n';
    uiState.errorText += message;
    return;
  }
  app::Ask(Windows(scene).UserInterface(), asking, message, "Moravelle", app::kOk | app::kIconInformation,
           app::kAnswerOk);
}
