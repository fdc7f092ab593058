// What every kind shares: its identity and parameter table as constants, and the start of its defaults.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "engine/phases/base_phase.h"
#include "engine/phases/phase_named_tables.h"
#include "scene/items/attributes/phase.h"

struct PhaseKindInfo {
  int kind = 0;
  std::string_view name, category, description;
  std::span<const PhaseParamDesc> params;
};

/// Enters the kind's table under its help name in the program-wide list of named tables, for the scene's first axis
/// setting; the other settings' tables give their controls the same identities. Always true.
inline bool NameKindTable(const PhaseKindInfo& info, std::string_view helpName) {
  return RegisterKindParamTable(info.kind, helpName, info.params);
}

class KindPhase : public BasePhase {
 public:
  KindPhase(MrvI& scene, int number, const PhaseKindInfo& info) : BasePhase(scene, number), info_(info) {}

  std::string KindName() const override { return std::string(info_.name); }
  std::string Category() const override { return std::string(info_.category); }
  int Kind() const override { return info_.kind; }
  std::string Description() const override { return std::string(info_.description); }
  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    return info_.params.empty() ? BasePhase::ParamTable(axisMode) : info_.params;
  }
  /// Clears the done flag and leaves one unconnected input; kinds then write their parameters.
  void SetDefaults() override;
  /// Writes the defaults of the parameters that an older record lacks; true when it wrote any.
  int UpgradeParams() override;

 protected:
  /// One undo step that writes the current frame into parameter n: the action of a kind's "Set 'in' frame" and
  /// "Set 'out' frame" buttons.
  void SetFrameFromCurrent(int n);
  /// The parameter's default as its table gives it, typed by its control.
  void WriteDefault(const PhaseParamDesc& row);
  /// A shot's first and last frames over every input, for the kinds that join several solves: the earliest start
  /// and the latest end.
  int EarliestInputStart(int shot) const;
  int LatestInputEnd(int shot) const;

 private:
  const PhaseKindInfo& info_;
};

/// Keeps parameters `start` and `stop` of a phase inside the frames of its object's shot (fields when interlaced), the
/// start first; nothing without an object.
void ClampFrameRange(Phase& phase, int start, int stop);

/// The summary of the phase's soft-lock words over its object's shot, as ObjAnySoftLock answers it: the union of the
/// low 12 bits of every frame, and above it, shifted by 12, the bits that are set at some frames but not at all.
int SummariseSoftLocks(const Phase& phase, int obj);

/// Makes a kind's phase object for a record, or without one for `number` -1.
using PhaseMaker = std::unique_ptr<Phase> (*)(MrvI& scene, int number);

template <class Kind>
std::unique_ptr<Phase> MakeKind(MrvI& scene, int number) {
  return std::make_unique<Kind>(scene, number);
}

/// A parameter row of a kind's table: parameter n of the phase.
constexpr int ParamAttribute(int n) { return 256 + n; }

/// The row that names the camera a kind works on, chosen among the cameras alone.
constexpr PhaseParamDesc CameraRow(std::string_view tooltip, std::string_view group) {
  return {A_PHASE_OBJECT, "camera", "cam", PhaseControl::ObjectChooser, "Camera", "0", tooltip, group};
}

/// The row that names the object a kind works on, chosen among `objects` ("both" for cameras and moving objects,
/// "cam" for cameras alone).
constexpr PhaseParamDesc ObjectRow(std::string_view objects, std::string_view tooltip, std::string_view group) {
  return {A_PHASE_OBJECT, "object", objects, PhaseControl::ObjectChooser, "Object", "0", tooltip, group};
}

/// A check box for parameter `slot`, off unless `defaultText` says otherwise.
constexpr PhaseParamDesc CheckBoxRow(int slot, std::string_view key, std::string_view label, std::string_view tooltip,
                                     std::string_view group, std::string_view defaultText = "0") {
  return {ParamAttribute(slot), key, "", PhaseControl::CheckBox, label, defaultText, tooltip, group};
}

/// The buttons that store the current frame as the start (action 0) or the end (action 1) of a kind's frames.
constexpr PhaseParamDesc SetInFrameRow(std::string_view group,
                                       std::string_view tooltip = "Store the current frame# as the starting frame") {
  return {-1, "getf0", "0", PhaseControl::Button, "Set 'in' frame", "", tooltip, group};
}
constexpr PhaseParamDesc SetOutFrameRow(std::string_view group,
                                        std::string_view tooltip = "Store the current frame# as the ending frame") {
  return {-1, "getf1", "1", PhaseControl::Button, "Set 'out' frame", "", tooltip, group};
}

/// The rows of a region of frames that a kind sets or adds, all in `group`: the "Set 'in' frame" button, the start and
/// end frames (parameters `startSlot` and `stopSlot`), and the "Set 'out' frame" button.
#define MV_FRAME_REGION_ROWS(startSlot, stopSlot, group)  \
  SetInFrameRow(group),                                   \
      {ParamAttribute(startSlot),                         \
       "start",                                           \
       "0 2000000000",                                    \
       PhaseControl::FrameSpinner,                        \
       "Start Frame",                                     \
       "0",                                               \
       "Starting frame of the region to be set or added", \
       group},                                            \
      {ParamAttribute(stopSlot),                          \
       "stop",                                            \
       "0 2000000000",                                    \
       PhaseControl::FrameSpinner,                        \
       "End Frame",                                       \
       "0",                                               \
       "Ending frame of the region to be set or added",   \
       group},                                            \
      SetOutFrameRow(group)
