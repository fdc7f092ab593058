// The Tracker panel's template, tooltips and motion models.
#pragma once

#include <array>

class ControlTipTable;
class DialogTemplate;

/// The wide one has a bigger monitor.
const DialogTemplate& TrackerPanelTemplate(bool wide);
const ControlTipTable& TrackerPanelTips();

/// The Model list of a Tevra tracker: bit 0 perspective, 1 scale, 2 rotation, 3 affine.
struct MotionModel {
  const char* text;
  int value;
};
inline constexpr std::array<MotionModel, 5> kMotionModels{{
    {"2D T", 0},
    {"2D TS", 2},
    {"2D TRS", 6},
    {"2D TRSA", 14},
    {"3D P", 1},
}};

/// The tracker kinds, in the order of the Type button's states.
inline constexpr std::array<const char*, 7> kTrackerKindNames{
    "Pattern Match", "Black spot", "White spot", "Symmetric spot", "Planar", "Neural Net", "Tevra"};
inline constexpr std::array<const char*, 6> kChannelNames{"RGB", "Red", "Green", "Blue", "Luma", "Alpha"};
