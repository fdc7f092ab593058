#pragma once
// Whether the learned features can run, and the one message every entry point of such a feature gives when its
// model is not installed, which also says where the model goes.

#include <string>
#include <string_view>

#include "scene/items/user_interface.h"

class MrvI;

/// The learned features, as the messages name them.
inline constexpr std::string_view kNeuralTracking = "Neural Net tracking";
inline constexpr std::string_view kObjectSegmentation = "machine-learning segmentation";
inline constexpr std::string_view kMaskPropagation = "machine-learning mask propagation";
inline constexpr std::string_view kOpticalFlow = "machine-learning optical flow";
inline constexpr std::string_view kRotoscoping = "rotoscoping";

/// Where the feature's models go and how one is added, naming the folder that this program reads them from.
std::string ModelInstallHint(std::string_view feature);

/// "The model for Neural Net tracking is not installed." and, on a line of its own, the install hint.
std::string ModelNotInstalledMessage(std::string_view feature);

/// Tells that the feature's model is not installed: into the scene's error text when its errors are being recorded
/// (a script or the command port asked), otherwise through the scene's user interface when `asking` reaches the user.
void ReportModelNotInstalled(MrvI& scene, std::string_view feature, const app::Asking& asking);
