// Preview movies: an offscreen copy of a view, locked to the shot's camera, renders each frame of the shot at the
// shot's image size into an OpenGL framebuffer; the samples of a frame, each shifted by its sub-pixel offset, are
// averaged and the frame goes to the movie or image-sequence writer of the file name's extension.

#include "ui/perspective/perspect_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/platform/application.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/media_report.h"
#include "engine/movie/qt_movie_output.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_stereo.h"
#include "ui/window/commands.h"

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

}  // namespace

PreviewShutter ShotShutter(const MrvI& scene, int shot) {
  PreviewShutter shutter{PrefDouble(Pref::shutterAngle), PrefDouble(Pref::shutterPhase)};
  if (shot < 0 || shot >= scene.Count(SHOT)) return shutter;
  if (scene.Has(SHOT, shot, SHOT_SHUTTER_ANGLE)) shutter.angle = scene.Get<double>(SHOT, shot, SHOT_SHUTTER_ANGLE);
  if (scene.Has(SHOT, shot, SHOT_SHUTTER_PHASE)) shutter.phase = scene.Get<double>(SHOT, shot, SHOT_SHUTTER_PHASE);
  return shutter;
}

PreviewOptions LoadPreviewOptions(MrvI& scene, int shot) {
  PreviewOptions options;
  if (shot < 0 || shot >= scene.Count(SHOT)) return options;
  options.fileName = scene.GetS(SHOT, shot, SHOT_PREVIEW_FILE);
  if (std::string compression = scene.GetS(SHOT, shot, SHOT_PREVIEW_COMPR); !compression.empty())
    options.compression = std::move(compression);
  const std::string text = scene.GetS(SHOT, shot, SHOT_PREVIEW_SET);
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
  if (shot < 0 || shot >= scene.Count(SHOT)) return;
  char text[96];
  std::snprintf(text, sizeof text, kOptionsFormat, options.antiAliasing, int(options.allItems), int(options.showGrid),
                int(options.squarePixels), int(options.rgb), int(options.depth), int(options.alpha));
  scene.Begin();
  scene.PutS(options.fileName, SHOT, shot, SHOT_PREVIEW_FILE);
  scene.PutS(options.compression, SHOT, shot, SHOT_PREVIEW_COMPR);
  scene.PutS(text, SHOT, shot, SHOT_PREVIEW_SET);
  scene.Accept("Store preview movie options");
}

bool RenderPreview(Perspect& view, int object, const PreviewOptions& options, std::string& error) {
  MrvI& scene = view.scene;
  if (object < 0) object = view.IsLocked() ? view.lockedObject : scene.ActiveObject();
  if (object < 0 || object >= scene.Count(OBJECT)) {
    error = "There is no camera to render";
    return false;
  }
  if (options.fileName.empty()) {
    error = "No file name present";
    return false;
  }
  const int camera = scene.GetObjCamera(object);
  const int shot = scene.GetObjShot(camera);
  const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(ExtensionOf(options.fileName));
  MovieOutputSettings settings;
  settings.path = options.fileName;
  const ShotImageSize image = scene.GetShotImageSize(shot);
  const double aspect = scene.GetShotAspect(shot);
  settings.height = image.height;
  settings.width = options.squarePixels ? int(std::lrint(image.height * aspect)) : image.width;
  settings.pixelAspect = options.squarePixels ? 1 : image.height * aspect / std::max(image.width, 1);
  // Over and under, each eye keeps the whole height of the image.
  if (view.showStereo && PrefInt(Pref::perStereoMode) == stereo_mode::kOverUnder && scene.GetObjOpposite(camera) >= 0)
    settings.height *= 2;
  settings.frameRate = scene.Get<double>(SHOT, shot, SHOT_RATE);
  settings.rgbIncluded = options.rgb, settings.depthIncluded = options.depth, settings.alphaIncluded = options.alpha;
  settings.options = options.compression;
  settings.scene = &scene;
  settings.shot = shot;
  settings.showAllItems = options.allItems, settings.showGrid = options.showGrid;
  settings.squarePixels = options.squarePixels;
  settings.renderQuality = options.antiAliasing;
  settings.openWhenDone = options.openWhenDone;
  if (!writer || !writer->Accepts(settings)) {
    error =
        "Invalid RGB/Alpha/Depth channel selections for selected output file type. Did you set the filename and "
        "extension yet?";
    return false;
  }
  if (settings.width < 1 || settings.height < 1) {
    error = "The shot has no images to size the movie by";
    return false;
  }
  if (!writer->Configure(settings)) {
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
  const int frameCount = scene.GetShotEnd(shot) - scene.GetShotStart(shot) + 1;
  RecordUsage("RenderPreview", {{"Extension", ExtensionOf(options.fileName)},
                                {"Compression", options.compression},
                                {"HasPreset", yesNo(!settings.presetName.empty())},
                                {"Width", std::to_string(settings.width)},
                                {"Height", std::to_string(settings.height)},
                                {"PixAsp", number(settings.pixelAspect)},
                                {"Frames", std::to_string(frameCount)},
                                {"FrameRate", number(settings.frameRate)},
                                {"Meshes", yesNo(settings.meshesIncluded)},
                                {"RGB", yesNo(options.rgb)},
                                {"Depth", yesNo(options.depth)},
                                {"Alpha", yesNo(options.alpha)},
                                {"ShowGrid", yesNo(options.showGrid)},
                                {"FullViewport", yesNo(options.allItems)},
                                {"Stereo", yesNo(view.showStereo && scene.GetObjOpposite(camera) >= 0)},
                                {"BurnIn", yesNo(scene.burnin_when & BURNIN_PREVIEW)},
                                {"AntiAliasing", std::to_string(SamplesOf(options.antiAliasing).size())},
                                {"MoBlur", yesNo(!TimeOrderOf(options.antiAliasing).empty())}});
  // The copy renders what the view shows, through the camera, at the movie's size.
  Perspect copy(nullptr, scene, view.kind, &view);
  copy.LockTo(object);
  copy.lockToHost = false;
  copy.clientWidth = settings.width, copy.clientHeight = settings.height;
  copy.pixelAspect = settings.pixelAspect;
  copy.renderFilter = {options.allItems, options.showGrid};
  const std::span<const SubPixel> samples = SamplesOf(options.antiAliasing);
  const std::span<const int> timeOrder = TimeOrderOf(options.antiAliasing);
  const PreviewShutter shutter = ShotShutter(scene, shot);
  const size_t bytes = size_t(settings.width) * settings.height * 4;
  std::vector<unsigned char> picture, frame(bytes);
  std::vector<float> depth;
  std::vector<uint32_t> sum(samples.size() > 1 ? bytes : 0);
  const Color background = Color::FromPacked(PrefColor(UiColor::PerspBackground));
  const MvPoint offset = copy.offset2D;
  const int first = scene.GetShotStart(shot), last = scene.GetShotEnd(shot);
  bool written = true;
  for (int i = first; i <= last && written; ++i) {
    copy.frozenFrame = i;
    std::fill(sum.begin(), sum.end(), 0);
    for (size_t j = 0; j < samples.size(); ++j) {
      const SubPixel& sample = samples[j];
      if (!timeOrder.empty())
        copy.subFrame = MotionBlurSubFrame(timeOrder[j], int(samples.size()), shutter.angle, shutter.phase);
      // A shift of the picture by a fraction of a pixel, in normalised units.
      copy.offset2D = offset - MvPoint{2 * (sample.x - 0.5) / settings.width, -2 * (sample.y - 0.5) / settings.height} /
                                   copy.zoom2D;
      // The depth is that of the frame's last sample.
      const bool last = j + 1 == samples.size();
      if (!PaintOffscreen(
              {settings.width, settings.height}, background, [&](ViewCanvas& canvas) { copy.Render(canvas); }, picture,
              last && options.depth ? &depth : nullptr)) {
        error = "ERROR: A perspective view must be open to render a preview movie on this system.";
        LogError(error);
        writer->Finish();
        return false;
      }
      if (samples.size() == 1) {
        frame.swap(picture);
      } else {
        for (size_t b = 0; b < bytes; ++b) sum[b] += picture[b];
      }
    }
    copy.subFrame = 0;
    if (samples.size() > 1)
      for (size_t b = 0; b < bytes; ++b) frame[b] = uint8_t((sum[b] + samples.size() / 2) / samples.size());
    if (!options.alpha)
      for (size_t b = 3; b < bytes; b += 4) frame[b] = 255;
    // With colour the depth goes along with the colour frame that follows; alone it is the frame.
    const bool depthWritten = !options.depth || writer->WriteFloatMask(depth.data()) || options.rgb;
    if (!depthWritten || (options.rgb && !writer->WriteRGBA8(frame.data()))) {
      char text[512];
      std::snprintf(text, sizeof text, "ERROR: Couldn't write frame %d to %s (%dx%d), aborting!", i,
                    options.fileName.c_str(), settings.width, settings.height);
      LogError(text);
      error = text;
      written = false;
    }
  }
  // A writer that cannot close its file may have lost frames: the preview has failed, whatever it wrote.
  if (!writer->Finish()) {
    error = "File didn't close successfully, data loss likely";
    LogError("ERROR: " + error + ".");
    return false;
  }
  if (written && options.openWhenDone && writer->IsMovie() && !scene.batch)
    ShellExecute(nullptr, "open", "file:" + options.fileName);
  return written;
}

double MotionBlurSubFrame(int slot, int samples, double angle, double phase) {
  // A full-frame shutter spreads the samples over the whole frame, each in the middle of its share.
  if (angle == 360) return (angle * (slot + 0.5) / samples + phase) / 360;
  const int gaps = std::max(samples - 1, 1);
  return (angle * slot / gaps + phase) / 360;
}
