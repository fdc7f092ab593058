// Line-up: placing a camera from straight lines drawn on one frame, each parallel to a world axis or lying on one. A
// grid of start orientations is refined in parallel; the best placement moves the object's whole path so that the
// camera has it at the line frame.
#pragma once

#include <functional>
#include <vector>

#include "core/base/parallel.h"
#include "core/math/transform.h"
#include "scene/items/user_interface.h"

class MrvI;

/// Bits of a checkline's type: the axis in the low two bits (1 X, 2 Y, 3 Z, 0 not oriented).
inline constexpr int LINE_AXIS_MASK = 3, LINE_ON_AXIS = 0x100, LINE_WITH_LENGTH = 0x200;

/// One oriented checkline, in normalised image coordinates without the lens's distortion.
struct AlignmentLine {
  MvPoint begin, end;
  int type = 0;
  int line = 0;  ///< its index among the object's checklines
};

/// One start point of the search and, once refined, the camera pose it leads to.
struct LineupCandidate {
  std::vector<AlignmentLine> lines;
  double aspect = 1, fov = kPi / 4;
  bool estimateFov = false;
  double length = 0;
  int lengthLine = -1;
  double pan = 0, tilt = 0, roll = 0;  ///< radians
  Transform worldFromCamera;           ///< the pose found, at distance 1 from the origin
  double solvedFov = kPi / 4;
  double error = -1;  ///< RMS line error in half image widths; -1 when refining failed
};

struct LineupContext {
  MrvI* scene = nullptr;
  int object = -1, camera = -1, shot = -1, frame = 0;
  std::vector<AlignmentLine> lines;
  double aspect = 1, fov = kPi / 4;
  bool estimateFov = false;
  double length = 0;
  int lengthLine = -1;
  int perAxis[3] = {}, onAxis[3] = {};
  int tiltStep = 16, panStep = 15, rollStep = 20;  ///< degrees
  std::vector<LineupCandidate> candidates;
  Transform alignment;  ///< the camera's worldFromCamera at the line frame, from the candidate applied
  double appliedFov = kPi / 4, appliedError = 0;
  int cursor = 0, found = 0;
  /// Told true when the grid search starts and false when it ends, so that a caller with windows can show that it
  /// is busy; never told anything when the run stops before searching.
  std::function<void(bool searching)> searching;
  /// Told after each placement is applied and before the user is asked about it, so that a caller with windows can
  /// frame the moved scene in its views.
  std::function<void()> placed;
};

/// From the scene, object, frame and steps already set: the camera, its shot and the oriented lines.
void BuildLineupContext(LineupContext& context);
/// The minimiser of one candidate; it lives on the stack of the thread that refines that candidate.
class LineupVarMet;
/// Runs the minimisation of a prepared minimiser; on true the solution is in its parameters and its camera.
bool OptimizeLineupCandidate(LineupVarMet& met);
/// Prepares a minimiser for the candidate, runs it and stores the error, camera and field of view in the candidate
/// (on failure only the error, -1).
bool RefineLineupCandidate(LineupCandidate& candidate);

/// Refines the context's candidates first .. first + count - 1; workers share nothing writable.
class LineupTaskWorker : public ParallelTask {
 public:
  explicit LineupTaskWorker(LineupContext& context) : context_(context) {}
  void Run(int first, int count, int thread) override;

 private:
  LineupContext& context_;
};
/// Runs the search and applies the best placement in its own transaction "Align Scene"; with `interactive` the user
/// steps through the placements, best first. Refusals and the question of whether to keep a line on its axis reach
/// the user only when `asking` does, and are answered Cancel otherwise. Returns 1 when one was applied.
int RunLineup(LineupContext& context, const app::Asking& asking, bool interactive);
