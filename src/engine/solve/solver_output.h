// The scene's side of a solve: who is solving, whether to stop, and where the solver's output goes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/progress.h"
#include "scene/items/scene_attachment.h"

/// What the solver dialog does for the engine. Every call comes from the solve thread and returns once the dialog has
/// handled it, so the dialog marshals it to its own thread.
class ISolverDialog {
 public:
  virtual ~ISolverDialog() = default;
  /// Move the pending lines into the list now (SolverOutput::TakePendingLines).
  virtual void FlushOutput() = 0;
  /// What the solve is doing now, shown as the dialog's title.
  virtual void SetTitle(std::string_view /*title*/) {}
  /// From 0 to 100.
  virtual void SetProgress(int /*percent*/) {}
};

/// Which phases lose their done flag before a phase solve.
enum class DoneFlagMode { Keep = 0, ClearChosen = 1, ClearAll = 2 };

/// The solve state of one scene: see MrvI::Attached. The stop request is written by any thread and polled by the solve
/// thread; the output is guarded by its own mutex.
class SolverOutput : public SceneAttachment {
 public:
  static constexpr int kRun = 0, kStopFailed = 1, kStopRequested = 2;
  /// The dialog is sent its pending lines at most this often while solving.
  static constexpr std::chrono::seconds kFlushInterval{2};

  explicit SolverOutput(MrvI& scene) : scene_(scene) {}

  /// 0 run, 1 stopped because a check or a seed failed, 2 stopped because the user asked. Scripts read it as
  /// "batchCancelFlag".
  std::atomic<int> stop = kRun;
  /// The scope that the solver dialog opens its next solve with (SolveOptions); a solve itself doesn't read them.
  DoneFlagMode doneFlags = DoneFlagMode::ClearAll;
  int phaseToSolve = -1;  ///< a phase index, or -1 for the root phase
  std::atomic<bool> solving = false;
  /// How far the solve under way has come, from 0 to 1: the share of the frames and trackers that it holds solved.
  std::atomic<double> progress = 0.0;

  /// The closing lines of the last solve to finish: each object's error and unsolved frames, then the warnings about
  /// its cameras. Kept apart from the output so that a solve that follows one and is then rolled back (AUTO's trial of
  /// the lens's distortion) can say again what stands.
  struct Summary {
    std::vector<std::string> figures, warnings;
  };
  Summary lastSummary;
  /// While set, a finished solve keeps its warnings in lastSummary instead of logging them: AUTO solves more than once,
  /// and only the solve it keeps may warn (see SolveScene).
  bool holdWarnings = false;
  /// While set, with holdWarnings, the solve under way is one that another follows at once and whose summary that one
  /// replaces before anything reads it (the solve before AUTO's clean-up): its warnings are not worked out at all.
  bool warningsSuperseded = false;
  /// While set, the run under way ends with the automatic placement (a full-auto solve with "Run auto-place" on), also
  /// in the solves before its last, which don't place.
  bool placesAfterwards = false;
  /// Set while AUTO chooses among its solves: the scale that the automatic placement at the end of the last of them
  /// gave the scene after that solve wrote the world sizes (1 where it placed nothing). A placement then leaves the
  /// world sizes as the solve wrote them, so that no solve AUTO judges against another starts from that one's placed
  /// scale, and AUTO brings them to its placed scene once it has chosen (see SolveScene). Unset, a placement scales the
  /// world sizes with the scene at once.
  std::optional<double> heldPlacementScale;

  /// Appends one line. A line that begins with "\r" replaces the one before. Nothing happens without a dialog or a
  /// listener; the scene's solver output text is kept only while a dialog is open.
  void Log(std::string_view line);
  /// Sends the dialog its pending lines now, and counts the flush interval from here.
  void FlushNow();
  /// Whether anyone would see a line: formatting can be skipped otherwise.
  bool Watched() const;
  void SetTitle(std::string_view title);
  /// Keeps how far the solve has come, from 0 to 1, and moves the dialog's bar to that percent, rounded.
  void SetProgress(double fraction);

  /// The dialog is told of new lines until it is detached; null detaches it. The lines logged while it was attached
  /// reach the scene's solver output text when it is detached or replaced.
  void AttachDialog(ISolverDialog* dialog);
  bool HasDialog() const;
  /// Writes the lines logged so far into the scene's solver output text now; the solve does before it accepts.
  void StoreOutputText();
  /// The solver output text, the scene's own or, while a dialog is attached, as it stands, read under the lock that the
  /// solve thread appends under.
  std::string OutputText() const;
  /// Takes the lines logged since the last call, each with its leading "\r" if it replaces the one before.
  std::vector<std::string> TakePendingLines();
  /// Called with each line, on the thread that logs it; an empty function removes it.
  void SetListener(std::function<void(std::string_view)> listener);

 private:
  ISolverDialog* Dialog() const;
  /// Writes the text kept since the dialog was attached into the scene, when it changed; under the lock.
  void StoreText();

  MrvI& scene_;
  mutable std::mutex mutex_;
  ISolverDialog* dialog_ = nullptr;
  std::function<void(std::string_view)> listener_;
  std::vector<std::string> pending_;
  std::string text_;
  bool textChanged_ = false;
  std::chrono::steady_clock::time_point lastFlush_;
};

inline SolverOutput& SolveState(MrvI& scene) { return Attached<SolverOutput>(scene); }

/// Appends one line of solver output: see SolverOutput::Log.
void SolverLog(MrvI& scene, std::string_view line);

/// A solver model's Progress: lines go to the solver output, stages to the dialog's title, and a stop request cancels.
class SolverProgress : public Progress {
 public:
  explicit SolverProgress(MrvI& scene) : state_(SolveState(scene)) {}
  void SetStage(std::string_view name) override { state_.SetTitle(name); }
  void SetFraction(double fraction) override { state_.SetProgress(fraction); }
  void LogLine(std::string_view line) override { state_.Log(line); }
  void FlushLog() override { state_.FlushNow(); }
  bool Watched() const override { return state_.Watched(); }
  bool Cancelled() const override { return state_.stop.load() != SolverOutput::kRun; }

 private:
  SolverOutput& state_;
};
