// Applying a lens preset's image-preprocessor and camera settings to a shot.
#pragma once

#include <string>

class MrvI;

/// Copies the SETTINGS of the named preset's ".lni" file onto the shot, in the open transaction: distortion, field of
/// view, scale and padding keys at its first frame, and its camera's seed field of view. False, changing nothing,
/// for a preset that is not a readable lens preset file with settings.
bool ApplyLensPresetSettings(MrvI& scene, int shot, const std::string& presetName);
