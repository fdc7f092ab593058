// Preview movies: an offscreen copy of a view, locked to the camera named or as the view is, renders each frame of
// the shot at the
// shot's image size into an OpenGL framebuffer; the samples of a frame, each shifted by its sub-pixel offset, are
// averaged and the frame goes to the movie or image-sequence writer of the file name's extension.

#include "ui/perspective/perspect_preview.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/image/kernels.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/media_report.h"
#include "engine/frames/save_sequence.h"
#include "engine/movie/qt_movie_output.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/motion_blur_sample.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_stereo.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"

namespace {

struct SubPixel {
  double x, y;
};
constexpr std::array<SubPixel, 1> kP1{{{0.5, 0.5}}};
constexpr std::array<SubPixel, 4> kP4{{{0.375, 0.25}, {0.125, 0.75}, {0.875, 0.25}, {0.625, 0.75}}};
constexpr std::array<SubPixel, 9> kP9{{{0.5, 0.5},
                                       {0.1666666666, 0.9444444444},
                                       {0.5, 0.1666666666},
                                       {0.5, 0.8333333333},
                                       {0.1666666666, 0.2777777777},
                                       {0.8333333333, 0.3888888888},
                                       {0.1666666666, 0.6111111111},
                                       {0.8333333333, 0.7222222222},
                                       {0.8333333333, 0.0555555555}}};
constexpr std::array<SubPixel, 16> kP16{{{0.375, 0.4375},
                                         {0.625, 0.0625},
                                         {0.875, 0.1875},
                                         {0.125, 0.0625},
                                         {0.375, 0.6875},
                                         {0.875, 0.4375},
                                         {0.625, 0.5625},
                                         {0.375, 0.9375},
                                         {0.625, 0.3125},
                                         {0.125, 0.5625},
                                         {0.125, 0.8125},
                                         {0.375, 0.1875},
                                         {0.875, 0.9375},
                                         {0.875, 0.6875},
                                         {0.125, 0.3125},
                                         {0.625, 0.8125}}};

constexpr std::array<SubPixel, 25> kP25{
    {{0.08038, 0.02679}, {0.2536, 0.1268}, {0.1536, 0.3},    {0.05359, 0.4732}, {0.5268, 0.05359},
     {0.4268, 0.2268},   {0.3268, 0.4},    {0.2268, 0.5732}, {0.1268, 0.7464},  {0.02679, 0.9196},
     {0.7, 0.1536},      {0.6, 0.3268},    {0.5, 0.5},       {0.4, 0.6732},     {0.3, 0.8464},
     {0.9732, 0.08038},  {0.8732, 0.2536}, {0.7732, 0.4268}, {0.6732, 0.6},     {0.5732, 0.7732},
     {0.4732, 0.9464},   {0.9464, 0.5268}, {0.8464, 0.7},    {0.7464, 0.8732},  {0.9196, 0.9732}}};
constexpr std::array<SubPixel, 36> kP36{
    {{0.03649, 0.1362}, {0.2642, 0.07516}, {0.1808, 0.2195}, {0.09749, 0.3638}, {0.01416, 0.5082}, {0.4918, 0.01416},
     {0.4085, 0.1585},  {0.3252, 0.3028},  {0.2418, 0.4472}, {0.1585, 0.5915},  {0.07516, 0.7358}, {0.6362, 0.09749},
     {0.5528, 0.2418},  {0.4695, 0.3862},  {0.3862, 0.5305}, {0.3028, 0.6748},  {0.2195, 0.8192},  {0.1362, 0.9635},
     {0.8638, 0.03649}, {0.7805, 0.1808},  {0.6972, 0.3252}, {0.6138, 0.4695},  {0.5305, 0.6138},  {0.4472, 0.7582},
     {0.3638, 0.9025},  {0.9248, 0.2642},  {0.8415, 0.4085}, {0.7582, 0.5528},  {0.6748, 0.6972},  {0.5915, 0.8415},
     {0.5082, 0.9858},  {0.9858, 0.4918},  {0.9025, 0.6362}, {0.8192, 0.7805},  {0.7358, 0.9248},  {0.9635, 0.8638}}};
// The time slot of each sample of a motion-blur choice, in sample order.
constexpr std::array<int, 9> kT9{3, 8, 1, 4, 7, 6, 2, 5, 0};
constexpr std::array<int, 16> kT16{15, 9, 12, 7, 14, 0, 4, 2, 8, 13, 1, 5, 10, 11, 6, 3};
constexpr std::array<int, 25> kT25{5,  14, 12, 0, 17, 23, 24, 20, 4, 11, 18, 21, 9,
                                   22, 16, 1,  7, 3,  15, 8,  13, 2, 10, 19, 6};
constexpr std::array<int, 36> kT36{26, 8,  23, 5,  1,  0,  21, 32, 35, 2,  30, 33, 13, 3,  11, 20, 4,  16,
                                   34, 18, 9,  31, 15, 25, 24, 22, 28, 29, 6,  27, 12, 10, 19, 17, 14, 7};

/// The sub-pixel samples of an anti-aliasing choice; 4 to 7 blur motion too.
std::span<const SubPixel> SamplesOf(int antiAliasing) {
  switch (antiAliasing) {
    case 1: return kP4;
    case 2:
    case 4: return kP9;
    case 3:
    case 5: return kP16;
    case 6: return kP25;
    case 7: return kP36;
    default: return kP1;
  }
}

/// The time slot of each sample of a motion-blur choice; empty for a still one.
std::span<const int> TimeOrderOf(int antiAliasing) {
  switch (antiAliasing) {
    case 4: return kT9;
    case 5: return kT16;
    case 6: return kT25;
    case 7: return kT36;
    default: return {};
  }
}

std::string ExtensionOf(const std::string& path) {
  const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

constexpr const char* kOptionsFormat = "prvu: %d,%d,%d,%d,%d,%d,%d";

/// Whether the memory that a preview's frames take can be had: asked of the system itself, so that a preview too
/// large is refused before it starts, where the program's allocations would halt it once nothing more could be freed.
bool PreviewBuffersFit(const MovieOutputSettings& settings, size_t samples, bool depth) {
  // Bytes a pixel: the frame and the picture drawn, the sums of several samples, and the depth.
  const size_t bytesPerPixel = 4 + 4 + (samples > 1 ? 4 * sizeof(uint16_t) : 0) + (depth ? sizeof(float) : 0);
  void* probe = std::malloc(size_t(settings.width) * size_t(settings.height) * bytesPerPixel);
  std::free(probe);
  return probe != nullptr;
}

}  // namespace

PreviewShutter ShotShutter(const MrvI& scene, int shot) {
  const Scene& db = Db(scene);
  PreviewShutter shutter{PrefDouble(Pref::shutterAngle), PrefDouble(Pref::shutterPhase)};
  if (shot < 0 || shot >= db.Count(SHOT)) return shutter;
  if (db.Has(SHOT, shot, SHOT_SHUTTER_ANGLE)) shutter.angle = db.Get<double>(SHOT, shot, SHOT_SHUTTER_ANGLE);
  if (db.Has(SHOT, shot, SHOT_SHUTTER_PHASE)) shutter.phase = db.Get<double>(SHOT, shot, SHOT_SHUTTER_PHASE);
  return shutter;
}

namespace {

struct LastPreview : SceneAttachment {
  PreviewOptions options;
};

}  // namespace

PreviewOptions& LastPreviewOptions(MrvI& scene) { return Attached<LastPreview>(scene).options; }

PreviewOptions LoadPreviewOptions(MrvI& scene, int shot) {
  Scene& db = Db(scene);
  PreviewOptions options = LastPreviewOptions(scene);
  // The compression and the channels are those last chosen here or in Save Sequence. The file is the shot's own,
  // even when it has none: a shot never previewed must not render over another shot's output.
  const SharedWriterChoices& shared = LastWriterChoices(scene);
  options.fileName = shared.fileName;
  options.compression = shared.compression;
  options.rgb = shared.rgb;
  options.alpha = shared.alpha;
  if (shot < 0 || shot >= db.Count(SHOT)) return options;
  options.fileName = db.GetS(SHOT, shot, SHOT_PREVIEW_FILE);
  if (std::string compression = db.GetS(SHOT, shot, SHOT_PREVIEW_COMPR); !compression.empty())
    options.compression = std::move(compression);
  const std::string text = db.GetS(SHOT, shot, SHOT_PREVIEW_SET);
  int values[7] = {options.antiAliasing, options.allItems, options.showGrid, options.squarePixels,
                   options.rgb,          options.depth,    options.alpha};
  if (!text.empty())
    std::sscanf(text.c_str(), kOptionsFormat, &values[0], &values[1], &values[2], &values[3], &values[4], &values[5],
                &values[6]);
  options.antiAliasing = std::clamp(values[0], 0, 7);
  options.allItems = values[1], options.showGrid = values[2], options.squarePixels = values[3];
  options.rgb = values[4], options.depth = values[5], options.alpha = values[6];
  return options;
}

void StorePreviewOptions(MrvI& scene, int shot, const PreviewOptions& options) {
  Scene& db = Db(scene);
  if (shot < 0 || shot >= db.Count(SHOT)) return;
  char text[96];
  std::snprintf(text, sizeof text, kOptionsFormat, options.antiAliasing, int(options.allItems), int(options.showGrid),
                int(options.squarePixels), int(options.rgb), int(options.depth), int(options.alpha));
  db.Begin();
  db.PutS(options.fileName, SHOT, shot, SHOT_PREVIEW_FILE);
  db.PutS(options.compression, SHOT, shot, SHOT_PREVIEW_COMPR);
  db.PutS(text, SHOT, shot, SHOT_PREVIEW_SET);
  db.Accept("Store preview movie options");
}

struct PreviewMovieState {
  PreviewOptions options;
  MovieOutputSettings settings;
  std::unique_ptr<BaseMovieOutput> writer;
  /// The framebuffer that every sample is drawn in.
  std::unique_ptr<OffscreenPainter> framebuffer;
  std::span<const SubPixel> samples;
  std::span<const int> timeOrder;
  PreviewShutter shutter;
  Color background;
  /// The copy's 2-D pan, which each sample shifts by its sub-pixel offset.
  MvPoint offset;
  int first = 0, last = -1, frameOffset = 0;
  /// The next frame to render; -1 when none is left.
  int next = -1;
  /// The frame being rendered and the percentage done before it.
  int frame = 0;
  double percent = 0;
  std::atomic<bool> stop{false};
  bool written = true;
  std::string error;
  std::vector<unsigned char> picture, frameBytes;
  std::vector<uint16_t> sum;  // at most 36 samples of 255 each
  std::vector<float> depth;
};

void PreviewMovieRelease::operator()(PreviewMovieState* state) const { delete state; }

bool Perspect::CheckPreviewChannels(const PreviewOptions& options) const {
  MovieOutputSettings settings;
  settings.path = options.fileName;
  settings.width = clientWidth, settings.height = clientHeight, settings.pixelAspect = pixelAspect;
  settings.rgbIncluded = options.rgb, settings.depthIncluded = options.depth, settings.alphaIncluded = options.alpha;
  settings.scene = &scene;
  const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(ExtensionOf(options.fileName));
  return writer && writer->Accepts(settings);
}

bool Perspect::StartPreviewMovie(int object, const PreviewOptions& options, std::string& error) {
  if (options.fileName.empty()) {
    error = "No file name present";
    return false;
  }
  const int camera = object >= 0 && object < Db(scene).Count(OBJECT) ? Objects(scene).GetObjCamera(object) : -1;
  if (camera < 0) {
    error = "There is no camera to render";
    return false;
  }
  const int shot = Objects(scene).GetObjShot(camera);
  auto state = std::unique_ptr<PreviewMovieState, PreviewMovieRelease>(new PreviewMovieState);
  state->options = options;
  MovieOutputSettings& settings = state->settings;
  settings.path = options.fileName;
  const ShotImageSize image = Shots(scene).GetShotImageSize(shot);
  const double aspect = Shots(scene).GetShotAspect(shot);
  settings.height = image.height;
  settings.width = options.squarePixels ? int(std::lrint(image.height * aspect)) : image.width;
  settings.pixelAspect = options.squarePixels ? 1 : image.height * aspect / std::max(image.width, 1);
  // Over and under, each eye keeps the whole height of the image.
  const bool stereo = showStereo && Objects(scene).GetObjOpposite(camera) >= 0;
  if (stereo && PrefInt(Pref::perStereoMode) == stereo_mode::kOverUnder) settings.height *= 2;
  // A picture larger than OpenGL draws is rendered smaller, keeping its shape. The fit comes after the over-and-under
  // doubling on purpose: fitted first, the doubled height could pass the largest renderbuffer and the offscreen
  // buffer could not be made.
  const IPoint fitted = FitPreviewSize({settings.width, settings.height}, DescribeOffscreenLimits());
  settings.width = fitted.x, settings.height = fitted.y;
  settings.frameRate = Db(scene).Get<double>(SHOT, shot, SHOT_RATE);
  settings.rgbIncluded = options.rgb, settings.depthIncluded = options.depth, settings.alphaIncluded = options.alpha;
  settings.options = options.compression;
  settings.scene = &scene;
  settings.shot = shot;
  settings.showAllItems = options.allItems, settings.showGrid = options.showGrid;
  settings.squarePixels = options.squarePixels;
  settings.renderQuality = options.antiAliasing;
  settings.openWhenDone = options.openWhenDone;
  state->writer = NewMovieOutput(ExtensionOf(options.fileName));
  if (!state->writer || !state->writer->Accepts(settings)) {
    error = kInvalidPreviewChannels;
    return false;
  }
  if (settings.width < 1 || settings.height < 1) {
    error = "The shot has no images to size the movie by";
    return false;
  }
  if (!PreviewBuffersFit(settings, SamplesOf(options.antiAliasing).size(), options.depth)) {
    error = StringPrintf("Not enough memory for a preview movie of %d by %d pixels", settings.width, settings.height);
    LogError(error);
    return false;
  }
  if (!state->writer->Configure(settings)) {
    error = LastMediaError().empty() ? "ERROR: Couldn't open the file for writing!" : LastMediaError();
    LogError(error);
    return false;
  }

  const auto yesNo = [](bool on) { return std::string(on ? "yes" : "no"); };
  const auto number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return std::string(text);
  };
  state->first = Shots(scene).GetShotStart(shot), state->last = Shots(scene).GetShotEnd(shot);
  // A shot that spans the current shot's frames is rendered over the scene's working range, within the shot.
  if (const int current = Focus(scene).ActiveShot(); current >= 0 && current < Db(scene).Count(SHOT) &&
                                                     state->first == Shots(scene).GetShotStart(current) &&
                                                     state->last == Shots(scene).GetShotEnd(current)) {
    const int from = std::max(UiState(scene).playStart, state->first);
    const int to = std::min(UiState(scene).playEnd, state->last);
    if (from <= to) state->first = from, state->last = to;
  }
  LastPreviewOptions(scene) = options;
  SharedWriterChoices& shared = LastWriterChoices(scene);
  shared.fileName = options.fileName, shared.compression = options.compression;
  shared.rgb = options.rgb, shared.alpha = options.alpha;
  // The movie's record takes the meshes and the preset from the writer choices too, as the last Save Sequence left
  // them: a preview sets neither.
  settings.meshesIncluded = shared.meshes, settings.presetName = shared.presetName;
  state->frameOffset = Shots(scene).GetFrameUIOffset(shot);
  state->samples = SamplesOf(options.antiAliasing);
  state->timeOrder = TimeOrderOf(options.antiAliasing);
  // The copy renders what the view shows, through the camera, at the movie's size.
  clientWidth = settings.width, clientHeight = settings.height;
  pixelAspect = settings.pixelAspect;
  renderFilter = {options.allItems, options.showGrid};
  // The outlines over solid meshes are for editing: a preview of the scene alone shows the meshes as they will look,
  // a textured card without its edges drawn over it. The copy's display is its own; the view keeps its outlines.
  if (!options.allItems) display.outlineSolid = false;
  state->shutter = ShotShutter(scene, shot);
  // Transparent where nothing is drawn, so that a movie with alpha keeps only what the view shows.
  state->background = Color::FromPacked(PrefColor(UiColor::PerspBackground), 0);
  state->offset = offset2D;
  const size_t bytes = size_t(settings.width) * settings.height * 4;
  state->frameBytes.resize(bytes);
  state->sum.resize(state->samples.size() > 1 ? bytes : 0);
  // A movie of all items shows the view's toolbars too, in proportion to its pictures.
  if (options.allItems && source) CopyToolbarsForPreview(*this, *source);
  previewMovie = std::move(state);
  // The framebuffer is made now, so that one OpenGL can't complete stops the preview before its first frame.
  PreviewMovieState& started = *previewMovie;
  started.framebuffer = std::make_unique<OffscreenPainter>();
  if (!started.framebuffer->Prepare({settings.width, settings.height})) {
    DeleteFramebuffer();
    previewMovie.reset();
    MessageBox(MainWindowOf(scene), "KaglCreatePBuffer failed", "Moravelle", MB_OK);
    return false;
  }
  started.framebuffer->CheckErrors("StartMovieOGL(pixasp)");
  // Recorded only once the framebuffer and buffers are there: a start that failed is no render.
  RecordUsage("RenderPreview", {{"Extension", ExtensionOf(options.fileName)},
                                {"Compression", options.compression},
                                {"HasPreset", yesNo(!settings.presetName.empty())},
                                {"Width", std::to_string(settings.width)},
                                {"Height", std::to_string(settings.height)},
                                {"PixAsp", number(settings.pixelAspect)},
                                {"Frames", std::to_string(started.last - started.first + 1)},
                                {"FrameRate", number(settings.frameRate)},
                                {"Meshes", yesNo(settings.meshesIncluded)},
                                {"RGB", yesNo(options.rgb)},
                                {"Depth", yesNo(options.depth)},
                                {"Alpha", yesNo(options.alpha)},
                                {"ShowGrid", yesNo(options.showGrid)},
                                {"FullViewport", yesNo(options.allItems)},
                                {"Stereo", yesNo(stereo)},
                                {"BurnIn", yesNo(UiState(scene).burnin_when & BURNIN_PREVIEW)},
                                {"AntiAliasing", std::to_string(started.samples.size())},
                                {"MoBlur", yesNo(!started.timeOrder.empty())}});
  started.next = started.first;
  return true;
}

int Perspect::RenderPreviewFrames(double seconds) {
  if (!previewMovie) return -1;
  PreviewMovieState& state = *previewMovie;
  const MovieOutputSettings& settings = state.settings;
  const size_t bytes = state.frameBytes.size();
  const auto began = std::chrono::steady_clock::now();
  int& i = state.next;
  while (i >= 0) {
    if (i > state.last || state.stop) {
      i = -1;
      break;
    }
    state.frame = i;
    state.percent = (i - state.first) * 100.0 / (state.last - state.first + 1);
    frozenFrame = i;
    std::fill(state.sum.begin(), state.sum.end(), 0);
    for (size_t j = 0; j < state.samples.size(); ++j) {
      const SubPixel& sample = state.samples[j];
      if (!state.timeOrder.empty()) {
        subFrame =
            MotionBlurSubFrame(state.timeOrder[j], int(state.samples.size()), state.shutter.angle, state.shutter.phase);
        Attached<MotionBlurSample>(scene).subFrame = subFrame;
      }
      // A shift of the picture by a fraction of a pixel, in normalised units.
      offset2D = state.offset -
                 MvPoint{2 * (sample.x - 0.5) / settings.width, -2 * (sample.y - 0.5) / settings.height} / zoom2D;
      // The depth is that of the frame's last sample.
      const bool lastSample = j + 1 == state.samples.size();
      if (!state.framebuffer->Paint(
              {settings.width, settings.height}, state.background, [&](ViewCanvas& canvas) { Render(canvas); },
              state.picture, lastSample && state.options.depth ? &state.depth : nullptr, "GrittyDraw(1, frm)")) {
        state.error = "ERROR: A perspective view must be open to render a preview movie on this system.";
        LogError(state.error);
        state.written = false;
        i = -1;
        break;
      }
      if (state.samples.size() == 1) {
        state.frameBytes.swap(state.picture);
      } else {
        AccumulateBytes16(state.sum.data(), state.picture.data(), int(bytes));
      }
    }
    subFrame = 0;
    Attached<MotionBlurSample>(scene).subFrame = 0;
    offset2D = state.offset;
    if (i < 0) break;
    if (state.samples.size() > 1)
      // One multiply and shift a byte: the average rounded down.
      ScaleSums16To8(state.frameBytes.data(), state.sum.data(), uint32_t(65536 / state.samples.size()), int(bytes));
    if (!state.options.alpha)
      for (size_t b = 3; b < bytes; b += 4) state.frameBytes[b] = 255;
    // With colour the depth goes along with the colour frame that follows; alone it is the frame.
    const bool depthWritten =
        !state.options.depth || state.writer->WriteFloatMask(state.depth.data()) || state.options.rgb;
    if (!depthWritten || (state.options.rgb && !state.writer->WriteRGBA8(state.frameBytes.data()))) {
      char text[512];
      std::snprintf(text, sizeof text, "ERROR: Couldn't write frame %d to %s (%dx%d), aborting!", i,
                    state.options.fileName.c_str(), settings.width, settings.height);
      LogError(text);
      state.error = text;
      // A movie that lacks a frame is a failed preview, though the frames before are in the file.
      state.written = false;
      i = -1;
      break;
    }
    ++i;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >= seconds) break;
  }
  if (i > state.last) i = -1;
  return i;
}

void Perspect::StopPreviewMovie() {
  if (previewMovie) previewMovie->stop = true;
}

void Perspect::DeleteFramebuffer() {
  if (previewMovie) previewMovie->framebuffer.reset();
}

bool Perspect::EndPreviewMovie(std::string& error) {
  if (!previewMovie) return false;
  PreviewMovieState& state = *previewMovie;
  if (state.framebuffer) {
    // The shadow framebuffer ends here; the picture's goes with its context, below.
    state.framebuffer->CheckErrors();
    state.framebuffer->EndShadowMaps();
    state.framebuffer->CheckErrors("EndShadowOGL");
    state.picture = {}, state.frameBytes = {}, state.sum = {};
    state.framebuffer->CheckErrors("EndMovieOGL");
  }
  DeleteFramebuffer();
  bool done = state.written;
  error = state.error;
  // A writer that cannot close its file may have lost frames: the preview has failed, whatever it wrote.
  if (!state.writer->Finish()) {
    error = "File didn't close successfully, data loss likely";
    LogError("ERROR: " + error + ".");
    done = false;
  }
  const bool stopped = state.stop;
  // A closed movie opens also when it was stopped short: its frames so far are in it. Scripts turn this off with the
  // open-when-done flag. After a frame that could not be written or a close that failed it does not open: that
  // movie is incomplete, the failure has been reported, and opening it would read as a finished render.
  if (done && state.options.openWhenDone && state.writer->IsMovie())
    ShellExecute(nullptr, "open", "file:" + state.options.fileName);
  frozenFrame = -1;
  previewMovie.reset();
  return done && !stopped;
}

IPoint FitPreviewSize(IPoint size, const OffscreenLimits& limits) {
  if (size.x < 1 || size.y < 1) return size;
  double factor = 1;
  if (limits.renderbuffer > 0) factor = std::min(factor, double(limits.renderbuffer) / std::max(size.x, size.y));
  if (limits.viewport.x > 0) factor = std::min(factor, double(limits.viewport.x) / size.x);
  if (limits.viewport.y > 0) factor = std::min(factor, double(limits.viewport.y) / size.y);
  if (factor >= 1) return size;
  return {int(size.x * factor), int(size.y * factor)};
}

PreviewProgress PreviewMovieProgress(const Perspect& copy) {
  if (!copy.previewMovie) return {};
  return {copy.previewMovie->frameOffset + copy.previewMovie->frame, copy.previewMovie->percent};
}

std::unique_ptr<Perspect> StartPreviewCopy(Perspect& view, int object, const PreviewOptions& options,
                                           std::string& error) {
  MrvI& scene = view.scene;
  // The movie is of this object's shot; the copy is locked to it only when the caller named it, else it keeps the
  // view's own lock from their view-cache entry, and a free view previews from its own viewpoint.
  const int shotObject = object >= 0 ? object : view.IsLocked() ? view.lockedObject : Focus(scene).ActiveObject();
  if (shotObject < 0 || shotObject >= Db(scene).Count(OBJECT)) {
    error = "There is no camera to render";
    return nullptr;
  }
  if (options.fileName.empty()) {
    error = "No file name present";
    return nullptr;
  }
  // The copy reads the view's cache entry, so it must hold what the view shows now.
  if (view.window) SendMessage(view.window, WM_SAVEVIEWSTATE, 0, 0);
  auto copy = std::make_unique<Perspect>(nullptr, scene, view.kind, &view);
  if (object >= 0) copy->LockView(object);
  copy->lockToHost = false;
  if (!copy->StartPreviewMovie(shotObject, options, error)) return nullptr;
  return copy;
}

bool RenderPreview(Perspect& view, int object, const PreviewOptions& options, std::string& error) {
  const std::unique_ptr<Perspect> copy = StartPreviewCopy(view, object, options, error);
  if (!copy) return false;
  while (copy->RenderPreviewFrames(std::numeric_limits<double>::infinity()) >= 0) {
  }
  return copy->EndPreviewMovie(error);
}

double MotionBlurSubFrame(int slot, int samples, double angle, double phase) {
  // A full-frame shutter spreads the samples over the whole frame, each in the middle of its share.
  if (angle == 360) return (angle * (slot + 0.5) / samples + phase) / 360;
  const int gaps = std::max(samples - 1, 1);
  return (angle * slot / gaps + phase) / 360;
}
