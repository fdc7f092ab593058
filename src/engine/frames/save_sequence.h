// Writes a shot's preprocessed frames as an image sequence or a movie.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/base/progress.h"
#include "core/platform/types.h"
#include "engine/formats/movie_output.h"

/// A Progress that also hears which frame is being made.
class SaveSequenceProgress : public Progress {
 public:
  /// The shot's own frame number.
  virtual void SetFrame(int /*frame*/) {}
  /// What the interface adds to the shot's frame numbers, once before the first frame.
  virtual void SetDisplayOffset(int /*offset*/) {}
};

/// The image with meshes laid over it: `samples` are 2W × 2H of 0xAABBGGRR, top row first, drawn at twice the image's
/// size, and each pixel blends nine of them. The result has alpha when the image has or `withAlpha` asks for it.
ImgPtr OverlayMeshSamples(std::span<const uint32_t> samples, const ImgBuffer& image, bool withAlpha);

/// Writes `settings.shot` to `settings.path`, at the shot's image size. True when every frame was written; errors are
/// logged, and given to `progress` as lines. Only reads the scene, so it may run on a thread that the main one awaits.
bool WriteSaveSequence(MrvI& scene, const MovieOutputSettings& settings, Progress& progress = NoProgress());

/// The writer choices that Save Sequence and the perspective view's preview movies share for the program's run (kept
/// with the scene interface): the output file, its compression and the colour and alpha channels last chosen in
/// either. A preview of a shot that stores no choices of its own starts from them. Whether meshes were laid over the
/// frames and the preprocessor preset named are Save Sequence's alone: a preview leaves them as the last run set them.
struct SharedWriterChoices {
  std::string fileName, compression;
  bool rgb = true, alpha = false;
  bool meshes = false;
  std::string presetName;
};
SharedWriterChoices& LastWriterChoices(MrvI& scene);

/// What the shot keeps of its Save Sequence choices (save_sequence_settings.h), ready for a run of it.
MovieOutputSettings SaveSequenceSettingsOfShot(MrvI& scene, int shot);

/// The interface's Save Sequence dialog over `parent` (null: the main window), set once by the application; its
/// result.
std::function<bool(MrvI& scene, HWND parent, const MovieOutputSettings& settings)>& SaveSequenceDialog();
/// Save Sequence of the shot through that dialog, over `parent` (null: the main window): the shot's own settings with
/// the caller's run-at-once (start writing at once, and keep the settings out of the shot), open-when-done and the
/// writer's two options (every nth frame, and how skipped frames are written). False without an interface.
bool SaveSequence(MrvI& scene, int shot, HWND parent, bool runAtOnce, bool openWhenDone, int everyNth, int skipOption);

/// For one run: applies the preprocessor preset that the settings name, if any, fitting their size to it, and takes
/// back what it changed when it ends, in the caller's open transaction or one of its own. Main thread.
class SaveSequencePresetScope {
 public:
  SaveSequencePresetScope(MrvI& scene, MovieOutputSettings& settings);
  SaveSequencePresetScope(const SaveSequencePresetScope&) = delete;
  ~SaveSequencePresetScope();

 private:
  MrvI& scene_;
  int shot_ = -1, prepset_ = -1, mark_ = -1;
  bool nested_ = false;
};

/// What hands a finished movie to the system's player: by default `ShellExecute` "open" of its "file:" address.
std::function<void(const std::string& address)>& SequenceOpener();
/// Opens the result of a run when `settings.openWhenDone` asks for it: only a movie, and only one written whole (one
/// from a stopped run, or whose writer failed on a frame or in closing it, is damaged). True when it was opened.
bool OpenWrittenSequence(const MovieOutputSettings& settings, bool written);

/// The same under the prepset that the settings name, if any, leaving the shot as it was, then opens the result as
/// `OpenWrittenSequence` does. Main thread.
bool SaveSequenceUnattended(MrvI& scene, const MovieOutputSettings& settings, Progress& progress = NoProgress());
