// Spinal editing: while the artist drags a solved camera or object, changes its field of view, drags a seed tracker or
// changes the spinal lock weight, the edited value is recorded at the current frame as a seed key with a soft lock,
// and the solution is re-aligned or re-solved around it within the time the artist allows, so that the rest of the
// path follows the edit like a spine.
//
// The callers open an undo transaction before SpinalBegin and accept it after SpinalEnd, or cancel it after
// SpinalCancel; every scene change of the edit happens inside it. Main thread only.
#pragma once

#include <string>

class MrvI;

/// InterfaceState::spinal_mode.
enum class SpinalMode { Off = 0, Align = 1, Solve = 2 };

/// What the caller is dragging.
enum class SpinalEdit {
  Position = 1,     ///< the selected camera or object moved in a 3-D view
  Orientation = 2,  ///< the selected camera or object rotated there
  Weight = 3,       ///< the spinal dialog's lock-weight spinner
  LensFov = 4,      ///< the lens panel's field-of-view or focal-length spinner
  SeedFov = 5,      ///< the soft-lock dialog's field-of-view or focal-length spinner
  SeedTracker = 6,  ///< a seed or lock-point tracker (chosen by SpinalBegin when the selection is one)
};

/// The scene's spinal settings (SCENE_SPINAL_*).
struct SpinalSettings {
  double weight = 15;      ///< lock weight of the edited axes, 0-120; 60 is nominal, 0 a hard lock
  double dragSeconds = 1;  ///< solving time per update during a drag; 0 solves nothing while dragging
  double doneSeconds = 5;  ///< refinement time at release; 0 refines nothing
  bool updateAll = false;  ///< update zero-weighted trackers, lights and the like on every update
};

SpinalSettings ReadSpinalSettings(const MrvI& scene);
void WriteSpinalSettings(MrvI& scene, const SpinalSettings& settings);

SpinalMode GetSpinalMode(const MrvI& scene);
void SetSpinalMode(MrvI& scene, SpinalMode mode);

/// A lock weight as the solver's weight: 10^((w - 60) / 20), and 0 for 0.
double SpinalSolverWeight(double lockWeight);

/// Starts an edit of that kind; false, with the reason shown on the spinal dialog, when it may not start.
bool SpinalBegin(MrvI& scene, SpinalEdit kind);
/// After each change of the dragged value; false when no edit runs.
bool SpinalUpdate(MrvI& scene);
/// At release, before the caller accepts its transaction; false when no edit ran.
bool SpinalEnd(MrvI& scene);
/// When the drag is cancelled, before the caller cancels its transaction; false when no edit ran.
bool SpinalCancel(MrvI& scene);
/// True while an edit runs.
bool SpinalEditing(const MrvI& scene);

/// Where the spinal dialog shows the engine's two status lines and its highlight; empty hooks drop them.
struct SpinalDisplay {
  void (*showLine)(MrvI& scene, int line, const std::string& text) = nullptr;
  void (*highlight)(MrvI& scene, bool editing) = nullptr;
};
SpinalDisplay& SpinalDisplayHooks();
