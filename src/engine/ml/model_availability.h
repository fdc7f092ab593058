#pragma once
// Whether the learned features can run, and the one message every entry point of such a feature gives when its
// model is not installed. The features reach their models through the machine-learning plug-in, which the program
// doesn't load yet, so each of them answers with this.

#include <string>
#include <string_view>

#include "scene/items/user_interface.h"

class MrvI;

/// The learned features, as the messages name them.
inline constexpr std::string_view kNeuralTracking = "Neural Net tracking";
inline constexpr std::string_view kObjectSegmentation = "machine-learning segmentation";
inline constexpr std::string_view kMaskPropagation = "machine-learning mask propagation";
inline constexpr std::string_view kOpticalFlow = "machine-learning optical flow";

/// "The model for Neural Net tracking is not installed."
std::string ModelNotInstalledMessage(std::string_view feature);

/// Tells that the feature's model is not installed: into the scene's error text when its errors are being recorded
/// (a script or the command port asked), otherwise through the scene's user interface when `asking` reaches the user.
void ReportModelNotInstalled(MrvI& scene, std::string_view feature, const app::Asking& asking);
