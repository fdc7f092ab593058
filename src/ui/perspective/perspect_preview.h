// Preview movies: the perspective view rendered offscreen, frame by frame over a shot, into a movie or an image
// sequence, with anti-aliasing by sub-pixel samples.
#pragma once

#include <memory>
#include <string>

#include "core/math/ipoint.h"

class Perspect;
class MrvI;

/// Why a preview can't start when the writer for the file name refuses the chosen channels, or there is none.
constexpr const char* kInvalidPreviewChannels =
    "Invalid RGB/Alpha/Depth channel selections for selected output file type. Did you set the filename and "
    "extension yet?";

/// The options of a preview, kept with the shot in the project.
struct PreviewOptions {
  std::string fileName;
  std::string compression;
  /// Index of the anti-aliasing choice: 0 "None", 1 "Low", 2 "Medium", 3 "High"; 4 to 7 add motion blur.
  int antiAliasing = 1;
  bool allItems = false, showGrid = true, squarePixels = true;
  bool rgb = true, depth = false, alpha = false;
  bool openWhenDone = true;
};

/// The options of the last preview started in this run of the program (kept with its scene interface), which begin
/// as the defaults above. A shot without options of its own opens with them. Main thread only.
PreviewOptions& LastPreviewOptions(MrvI& scene);
/// Reads the shot's stored options (shot attributes 109 to 111); missing ones are the last preview's.
PreviewOptions LoadPreviewOptions(MrvI& scene, int shot);
/// Stores them with the shot, as one undo step "Store preview movie options".
void StorePreviewOptions(MrvI& scene, int shot, const PreviewOptions& options);

/// Renders the shot of `object` (the view's locked object, else the active one, when negative) through an offscreen
/// copy of `view`, all at once; the copy is locked to `object` when one is given, else keeps the view's lock. Returns
/// true when rendering ran to its end; otherwise false with the reason in `error`
/// ("No file name present", the writer's refusal, a frame not written, a failed close).
bool RenderPreview(Perspect& view, int object, const PreviewOptions& options, std::string& error);

/// The offscreen copy of `view` that renders the preview of `object`'s shot (as for RenderPreview), with the preview
/// started; null with the reason in `error` when it can't start. Render it with `Perspect::RenderPreviewFrames` and
/// finish with `Perspect::EndPreviewMovie`.
std::unique_ptr<Perspect> StartPreviewCopy(Perspect& view, int object, const PreviewOptions& options,
                                           std::string& error);

/// How far a started preview has come: the frame being rendered, numbered as the shot shows it, and the part of the
/// frames done before it, in percent.
struct PreviewProgress {
  int frame = 0;
  double percent = 0;
};
PreviewProgress PreviewMovieProgress(const Perspect& copy);

/// The shutter of a shot, in degrees: how much of a frame it stays open, and where it opens relative to the frame;
/// the preferences' defaults for a shot that has none of its own.
struct PreviewShutter {
  double angle = 180, phase = -90;
};
PreviewShutter ShotShutter(const MrvI& scene, int shot);

/// Where in time sample `slot` of `samples` of a motion-blurred preview frame is drawn, in frames from the frame: the
/// shutter, `angle` degrees of a frame opened at `phase` degrees, sampled evenly.
double MotionBlurSubFrame(int slot, int samples, double angle, double phase);

/// The size a preview of `size` pixels renders at within OpenGL's limits (a limit of 0 is none): scaled down by one
/// factor, truncated, when it doesn't fit.
struct OffscreenLimits;
IPoint FitPreviewSize(IPoint size, const OffscreenLimits& limits);

/// The Previewer dialog over the view for an object's shot (-1: the view's own locked object, else the active one,
/// the copy then keeping the view's lock): the options, Start and Cancel. The result of the render,
/// or false when cancelled. `noInteraction` (a script's preview) starts at once with the shot's stored options and
/// logs its errors rather than showing them.
bool PreviewMovieDialog(Perspect& view, int object, bool noInteraction = false, bool openWhenDone = true);

/// The camera script method "RenderPreview": renders `object`'s shot through the first open perspective view of the
/// scene (panes before floating windows), or else through a view of its own without a window, in a hidden OpenGL
/// context. Errors go to the log, as nobody is there to answer them. 1 when rendering ran to its end, 0 when it was
/// stopped, could not start or no OpenGL context could be had.
int RenderPreviewMovie(MrvI& scene, int object, bool openWhenDone);
