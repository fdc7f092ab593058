// Unattended tracking, solving, exporting and rendering of queued scenes. The interactive program submits a scene as a
// job file in the "Batch In" folder; a copy of the program started with -b takes one job after another, writes the
// result to "Batch Out" (or beside the scene as submitted) and removes the job. Every job that loads is saved as a
// result, whatever its steps achieved; the log says what they did. Only a job whose result can't be made safely (its
// clock is far ahead, or the result can't be written or put in place) is logged as failed and moved aside to
// "Batch Out", so that it is neither lost nor taken again.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>

class MrvI;

/// Values of SHOT_RENDER_READY, the job's instruction for a shot.
enum class BatchMode : int { None = -1, TrackSolveExport = 0, Render = 1, Track = 2, SolveExport = 3 };

struct BatchFolders {
  std::string in, out, exports;
};
/// Created where missing; nothing when one can't be.
std::optional<BatchFolders> ResolveBatchFolders(MrvI& scene);

/// A time-stamped line, as the batch log shows it: "Mon Dec 28 17:01:02 2026: text", cut to 4,095 characters.
std::string BatchLogLine(std::string_view text);
/// The 24 characters of a log line's time: English weekday and month, the day padded with a blank.
std::string BatchTimeStamp(const std::tm& time);

enum class BatchOutcome { Done, Failed, Cancelled };

/// Works through the job files of one folder, on whatever thread calls it, with nothing else editing the scene.
class BatchRunner {
 public:
  using Log = std::function<void(const std::string& line)>;
  BatchRunner(MrvI& scene, Log log);

  /// Resolves the batch folders, then takes jobs until `stopAfterCurrent` or `cancel` is set; polls an empty folder
  /// every five seconds unless `untilEmpty`, when an empty folder ends the run. Ends at once when a folder can't be
  /// resolved.
  void RunQueue(bool untilEmpty);

  std::atomic<bool> stopAfterCurrent = false, cancel = false;
  /// A job is being loaded, or one of its steps is under way: the time when a job can be stopped at once.
  std::atomic<bool> busy = false;
  std::atomic<bool> progress = false;  ///< A long frame operation is under way.
  /// How far it is: the frame it has reached and the share done, in percent.
  std::atomic<int> progressFrame = 0;
  std::atomic<float> progressPercent = 0;

 private:
  /// Processes the job file `name` of the input folder.
  BatchOutcome ProcessJob(const std::string& name);
  void Solve();
  void Render();
  /// Finds, links and peels the shots to be tracked, as one undo step; false when cancelled.
  bool Track();
  bool TrackShots();
  /// Runs the mask script when a roto layer asks for machine-learned masks; whether one did.
  bool RunMaskML();
  void Printf(const char* format, ...);
  friend class BatchProgress;
  void MoveAside(const std::string& input, const std::string& name, const std::string& reason);
  /// Moves the job out of Batch In; one that can't be moved is passed over for the rest of the run.
  void MoveJobOut(const std::string& input, const std::string& to, const std::string& name);

  MrvI& scene_;
  BatchFolders folders_;
  std::set<std::string> passedOver_;
  Log log_;
};

/// The batch window, which runs the queue until told to stop. Needs the display.
void RunBatchWindow(MrvI& scene);
/// What -b runs in place of the main window: the batch window with a display, else a run until the queue is empty
/// that logs to the standard output.
void RunBatchProcessor(MrvI& scene);
/// NoQueue: the Batch In folder can't be found or made, and nothing was done.
enum class SubmitResult { Submitted, Cancelled, Failed, NoQueue };
/// Writes the open scene into the input folder as a job, marking the current shot, or both shots of its stereo pair
/// (for a render, as the user answers).
SubmitResult SubmitToBatch(MrvI& scene, BatchMode mode);
/// Starts another copy of the program as a batch processor, without a shell.
bool StartBatchProcessor();
