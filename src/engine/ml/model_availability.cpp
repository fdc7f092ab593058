#include "engine/ml/model_availability.h"

#include "scene/items/mrvi.h"

std::string ModelNotInstalledMessage(std::string_view feature) {
  return "The model for " + std::string(feature) + " is not installed.";
}

void ReportModelNotInstalled(MrvI& scene, std::string_view feature, const app::Asking& asking) {
  const std::string message = ModelNotInstalledMessage(feature);
  if (scene.recordErrors) {
    if (!scene.errorText.empty() && scene.errorText.back() != '\n') scene.errorText += '\n';
    scene.errorText += message;
    return;
  }
  app::Ask(scene.UserInterface(), asking, message, "Moravelle", app::kOk | app::kIconInformation, app::kAnswerOk);
}
