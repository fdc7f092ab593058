// Opening, adding and editing shots. Main thread, with no transaction open: each is a run of undo steps, which callers
// may gather in a dialog span. An empty path asks the user for one; failures are logged with the file's name.
//
//   NewScene(scene);
//   OpenShot(scene, 0, "clip.mov");
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/frames/shot_info.h"

class ReaderPrompts;

struct ShotFileQuestion {
  std::string title, proposal;
  std::vector<std::pair<std::string, std::string>> filters;  ///< descriptions with their patterns
  bool forScene = false;                                     ///< starts in the scene folder, not the image folder
  std::any owner;  ///< the window the chooser belongs to; none for the main window
};

enum class ShotDialogResult { Cancelled = 0, Accepted = 1, WantsFull = 2 };

/// The interface's part. The application sets these once; any may stay empty.
struct ShotHooks {
  /// The open-file dialog; nothing when cancelled.
  std::function<std::optional<std::string>(MrvI&, const ShotFileQuestion&)> chooseFile;
  /// The simplified or the full shot settings.
  std::function<ShotDialogResult(ShotInfo&, bool full)> runShotDialog;
  /// Puts a text in the main window's title; an empty one restores the title, and clears kIndexingNotice from the
  /// status line.
  std::function<void(MrvI&, const std::string&)> showNotice;
  std::function<void(MrvI&)> rescaleTimeBar;
  /// Tells the user why footage that they chose won't open; set while the interface opens footage that the user
  /// named, so that scripts and the command port get the error alone.
  std::function<void(MrvI&, const std::string& why)> refused;
  ReaderPrompts* prompts = nullptr;
};
ShotHooks& GetShotHooks();

inline constexpr char kIndexingNotice[] =
    "*** Indexing your shot. May be unresponsive for seconds to minutes, please be patient!";

struct OpenShotOptions {
  ShotSettings settings;          ///< replace what the footage suggests
  bool showSettings = false;      ///< ends with the shot dialog
  std::string* chosen = nullptr;  ///< receives the footage that the user chose, when the path was empty
};

/// Gives an existing shot its footage, and the range, rate and aspect that go with it. Footage that is missing or
/// can't be read is an error that names the file, and leaves the shot as it was. An empty path asks for footage and
/// checks it with the shot's reader; shot -1 only asks and checks, and is true once a file was chosen and accepted.
bool OpenShot(MrvI& scene, int shot, std::string path, const OpenShotOptions& options = {});
/// Why footage that did not open didn't, in words for the error that names it: "there is no such file", "it is a
/// folder...", "the file is empty", ...
std::string WhyShotUnopened(const std::string& path);
/// A new camera with a shot of its own, which becomes active, as one undo step. Returns the shot, or -1.
int AddShot(MrvI& scene, std::string path, const OpenShotOptions& options = {});
/// Adds the right eye of a left-eye shot, or of any shot when a path is given, as an undo step "Add stereo shot" or
/// as part of the transaction that is open. Returns the new shot, or -1.
int AddStereoRightShot(MrvI& scene, int leftShot, std::string rightPath = {});

/// Fits the time bar to the current shot's range again.
void RescaleTimeBar(MrvI& scene);
/// Finishes a shot that has just been opened, once its camera's tracks have taken its length: its frame numbering,
/// the play range and time bar fitted to its start and end, the current frame brought into that range, its
/// preprocessor's aspect, and its frames read afresh.
void FinishShotSetup(MrvI& scene, int shot);
/// Lets the reader of a chosen file settle its questions; `shot` -1 opens it by name alone. False when the user refuses
/// the file; `path` becomes the name that the reader settled on.
bool CheckChosenFile(MrvI& scene, int shot, std::string& path);

/// Asks for footage, and lets its reader settle its questions: the reader of `shot`, or with -1 one by the name alone.
/// Nothing when the user gives up.
std::optional<std::string> ChooseShotFile(MrvI& scene, const std::string& proposal = {}, int shot = -1);
enum class ChosenFile { None = 0, Footage = 1, Project = 2, Wdl = 3 };
/// The same, but a project may be chosen too. Opens nothing.
ChosenFile OpenSceneOrImage(MrvI& scene, std::string& path);

struct EditShotOptions {
  bool changeImages = false;
  std::string newImages;  ///< for `changeImages`
  ShotSettings settings;
  bool showSettings = true;
  bool fullDialog = false;  ///< passes over the simplified dialog
};
bool EditShot(MrvI& scene, int shot, const EditShotOptions& options);

enum class ShotAlignment { None = 0, Partial = 1, Full = 2 };
/// Lines new images up with the old by frame numbers or timecode, if the user agrees.
ShotAlignment AlignChangedShot(const ShotTiming& before, const ShotTiming& after, ShotInfo& info, bool byTimecode);

/// Inside the caller's transaction: `aspect` becomes the shot's stored aspect, its working aspect follows through the
/// preprocessor's padding, and its splines keep their shape in the new proportions.
void ChangeShotAspect(MrvI& scene, int shot, double aspect);

/// An empty path removes it. `asMatte` makes the alpha, in place of the default spline, say where to track.
void SetAlphaSequence(MrvI& scene, int shot, const std::string& path, bool asMatte = false);
/// Asks, in a file chooser and questions belonging to `owner` (a window, or none for the main window); true when the
/// sequence was set or removed.
bool ChooseAlphaSequence(MrvI& scene, int shot, const std::any& owner = {});
