#include "engine/ml/roto_splines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/formats/image_file.h"
#include "engine/ml/feature_hosts.h"
#include "engine/ml/model_availability.h"
#include "engine/ml/plugin_adapters.h"
#include "engine/ml/plugin_host.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_db.h"

namespace {

struct RotoRequest : MLHostRequest {
  const RotoFromMasksOptions* options = nullptr;
  std::string paramsJson;
  std::vector<uint8_t> shapes;  ///< output buffer 1710: the shapes document as JSON text
  ML::Image::Rect frameRect;
};

RotoRequest& RotoOf(void* ctx) { return *static_cast<RotoRequest*>(ctx); }

// The plug-in keys its cached result by the range and the chain alone, so the masks themselves go into the cache's
// namespace: other masks of the same range must not be answered with an earlier run's shapes.
std::string MasksFingerprint(const std::map<int, ImgPtr>& masks) {
  uint64_t hash = 1469598103934665603ull;
  const auto mix = [&hash](uint64_t value) {
    hash ^= value;
    hash *= 1099511628211ull;
  };
  std::vector<uint8_t> row;
  for (const auto& [frame, mask] : masks) {
    mix(uint64_t(uint32_t(frame)));
    if (!mask) continue;
    const int width = mask->Width(), height = mask->Height();
    mix(uint64_t(width) << 32 | uint64_t(uint32_t(height)));
    row.resize(size_t(width));
    for (int y = 0; y < height; ++y) {
      mask->GetMonoRow8(0, y, width, row.data());
      for (uint8_t value : row) mix(value);
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "roto_%016llx", static_cast<unsigned long long>(hash));
  return text;
}

/// Serves the roto model: the range, the chain, the masks as the image layer of object 0, and the shapes output.
class RotoscopingHost final : public VOZiviziHost {
 public:
  RotoscopingHost() : VOZiviziHost(ML::Plugin::ROTOSCOPING, kNeuralKitFile) {}

  ML::Result<ML::Image::Rect> getROI(void* ctx, int32_t) override {
    return ML::Result<ML::Image::Rect>::Success(RotoOf(ctx).frameRect);
  }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t frame, ML::Image::Rect,
                                               ML::Plugin::Layer layer) override {
    const RotoRequest& request = RotoOf(ctx);
    // The first object's mask; the refine block fits the outline to the external matte, which here is that mask too.
    if (layer.kind != 2 || !(layer.index == 0 || (layer.index == -1 && request.options->refine))) return {};
    const auto found = request.options->masks.find(frame);
    if (found == request.options->masks.end() || !found->second) return {};
    auto* image = new MLImageImpWrapped(found->second.get(), found->second);
    image->SetRect(request.frameRect);
    return {ML::OK, nullptr, ML::Ptr<ML::Image>(image)};
  }
  ML::Result<ML::Ptr<ML::Buffer>> getInputBuffer(void*, int32_t, ML::Plugin::BufferLayer) override { return {}; }
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void* ctx, int32_t, ML::Plugin::BufferLayer layer) override {
    if (layer != 1710) return {};
    return {ML::OK, nullptr, ML::Ptr<ML::Buffer>(new MrvVectorWrapperImp<uint8_t>(&RotoOf(ctx).shapes))};
  }
  int32_t getIntParam(void* ctx, int32_t parameter, int32_t index) override {
    const RotoRequest& request = RotoOf(ctx);
    switch (parameter) {
      case 1900: return request.options->firstFrame;
      case 1901: return request.options->lastFrame;
      case 1903: return 0;
      default: return VOZiviziHost::getIntParam(ctx, parameter, index);
    }
  }
  ML::Ptr<ML::String> getStringParam(void* ctx, int32_t parameter, int32_t index) override {
    if (parameter == 1902) return ML::MakeString(RotoOf(ctx).paramsJson);
    return VOZiviziHost::getStringParam(ctx, parameter, index);
  }
};

RotoscopingHost& Host() {
  static RotoscopingHost host;
  return host;
}

struct Local {
  double x, y;
};

/// A motion keyframe: the object's centre in image pixels, its turn and its scales along and across.
struct Placement {
  double cx, cy, angleDeg, along, across;
};

/// The object's outline on one frame in image pixels: the b-spline's points at its knots, which the roto layer's
/// smooth vertices pass through. `ctrl` are the shape's control points, (x, y) pairs in the object's own frame.
std::vector<Local> OutlineOnFrame(const Placement& motion, const std::vector<double>& ctrl) {
  const double angle = motion.angleDeg * M_PI / 180.0;
  const size_t n = ctrl.size() / 2;
  std::vector<Local> outline;
  for (size_t i = 0; i < n; ++i) {
    const size_t prev = (i + n - 1) % n, next = (i + 1) % n;
    const double u = (ctrl[2 * prev] + 4 * ctrl[2 * i] + ctrl[2 * next]) / 6 * motion.along;
    const double v = (ctrl[2 * prev + 1] + 4 * ctrl[2 * i + 1] + ctrl[2 * next + 1]) / 6 * motion.across;
    outline.push_back(
        {motion.cx + u * std::cos(angle) - v * std::sin(angle), motion.cy + u * std::sin(angle) + v * std::cos(angle)});
  }
  return outline;
}

Placement ReadPlacement(const nlohmann::json& key) {
  return {key.at("center")[0].get<double>(), key.at("center")[1].get<double>(), key.at("angle_deg").get<double>(),
          key.at("scale_along").get<double>(), key.at("scale_perp").get<double>()};
}

std::vector<double> ReadControlPoints(const nlohmann::json& key) {
  std::vector<double> ctrl;
  for (const auto& point : key.at("ctrl_pts"))
    ctrl.push_back(point[0].get<double>()), ctrl.push_back(point[1].get<double>());
  return ctrl;
}

/// The keys' values at `frame`: linear between the keys around it, the nearest key's outside them. The simplify block
/// keys the placement and the outline on frames of their own, so each is read at every frame that either keys.
template <class Value, class Mix>
Value AtFrame(const std::vector<std::pair<int, Value>>& keys, int frame, Mix mix) {
  if (frame <= keys.front().first) return keys.front().second;
  if (frame >= keys.back().first) return keys.back().second;
  size_t k = 1;
  while (keys[k].first < frame) ++k;
  const double t = double(frame - keys[k - 1].first) / (keys[k].first - keys[k - 1].first);
  return mix(keys[k - 1].second, keys[k].second, t);
}

Placement MixPlacements(const Placement& a, const Placement& b, double t) {
  const auto lerp = [t](double x, double y) { return x + (y - x) * t; };
  return {lerp(a.cx, b.cx), lerp(a.cy, b.cy), lerp(a.angleDeg, b.angleDeg), lerp(a.along, b.along),
          lerp(a.across, b.across)};
}

std::vector<double> MixControlPoints(const std::vector<double>& a, const std::vector<double>& b, double t) {
  std::vector<double> mixed(a);
  for (size_t i = 0; i < mixed.size() && i < b.size(); ++i) mixed[i] += (b[i] - a[i]) * t;
  return mixed;
}

/// The block chain that the request names: the masks traced into a b-spline, then refined, densified and simplified
/// as the options ask, then converted. JSON text.
std::string RotoChainOf(const RotoFromMasksOptions& options) {
  nlohmann::json blocks = {{{"name", "shapes_masks"}, {"numObjects", 1}, {"nCtrl", options.controlPoints}}};
  // The masks are traced at the asked number of points: refined at more, the outline came out further from the masks
  // and with more points than asked once simplified, so the chain doesn't raise the count.
  if (options.refine) blocks.push_back({{"name", "refine"}, {"fitTarget", "ext_matte"}});
  if (options.simplify) {
    // Simplify keeps only keys that are there, and a frame without a mask has no motion key of its own: densified
    // first, every frame of the range is a key it may keep. The shipped tolerances take control points and keys away
    // while no outline moves by half a pixel.
    blocks.push_back({{"name", "densify"}});
    blocks.push_back({{"name", "simplify"}});
  }
  // The convert block hands the result on as the b-spline that the roto layer reads.
  blocks.push_back({{"name", "convert"}, {"target", "b-spline"}});
  return nlohmann::json{{"blocks", blocks}}.dump();
}

/// Why the roto model's request failed, for the user. The plug-in finds the model's files missing in two ways: the
/// model is installed nowhere (a status of its own), or its file list lies in a models folder whose files are not all
/// there (an internal error that names the missing file). Either way the message says where models go.
std::string RotoFailureText(int status, const std::string& pluginError) {
  const size_t incomplete = pluginError.find("some files missing (");
  if (status != ML::MODEL_FILES_MISSING && incomplete == std::string::npos)
    return pluginError.empty() ? MLStatusText(status) : pluginError;
  std::string message = ModelNotInstalledMessage(kRotoscoping);
  if (const size_t reason = pluginError.find("): ", incomplete);
      incomplete != std::string::npos && reason != std::string::npos)
    message += "\nIts files in the models folder are incomplete: " + pluginError.substr(reason + 3) + ".";
  return message;
}

}  // namespace

RotoFromMasksResult RotoSplineFromMasks(MrvI& scene, const RotoFromMasksOptions& options) {
  RotoFromMasksResult result;
  if (options.masks.empty() || options.lastFrame < options.firstFrame) {
    result.error = "There are no masks to turn into a spline.";
    return result;
  }
  const ImgPtr& first = options.masks.begin()->second;
  const int width = first->Width(), height = first->Height();
  RotoRequest request;
  request.options = &options;
  request.frameRect = {0, 0, width, height};
  request.width = width;
  request.height = height;
  request.paramsJson = RotoChainOf(options);
  request.cacheNamespace = MasksFingerprint(options.masks);
  RotoscopingHost& host = Host();
  if (!host.HasPlugin()) {
    result.error = "The machine-learning plug-in is not available.";
    return result;
  }
  const int status = [&] {
    for (const int mode : {ML::Plugin::PREPARE_RENDER, ML::Plugin::RENDER}) {
      request.callMode = mode;
      request.frame = options.firstFrame;
      if (const int status = host.CallPlugin(request); status != ML::OK) return status;
    }
    return int(ML::OK);
  }();
  if (status != ML::OK) {
    result.error = RotoFailureText(status, host.LastPluginError());
    return result;
  }
  nlohmann::json doc;
  try {
    const auto end = std::find(request.shapes.begin(), request.shapes.end(), uint8_t(0));
    doc = nlohmann::json::parse(request.shapes.begin(), end);
    const auto& bone = doc.at("subjects").at(0).at("bones").at(0);
    std::vector<std::pair<int, Placement>> motion;
    for (const auto& key : bone.at("keyframes")) motion.emplace_back(key.at("frame").get<int>(), ReadPlacement(key));
    std::vector<std::pair<int, std::vector<double>>> shapes;
    for (const auto& key : bone.at("shape_keyframes"))
      shapes.emplace_back(key.at("frame").get<int>(), ReadControlPoints(key));
    if (motion.empty() || shapes.empty()) {
      result.error = "No frame of the range had a mask large enough to outline.";
      return result;
    }
    const int spline = NewSpline(scene, options.shot, {SplineCreateRequest::Empty});
    SetSplineObject(scene, spline, options.object);
    Db(scene).PutS(UniqueSplineName(scene, options.name, false), SPLINE, spline, SPLINE_NAME);
    // The vertex list is the centre, the handle and one outline vertex a control point.
    const size_t points = shapes[0].second.size() / 2;
    while (SplineVertexCount(scene, spline) < kFirstOutlineVertex + int(points))
      if (AddSplineVertex(scene, spline) < 0) break;
    const double aspect = GetSplineAspect(scene, spline);
    const auto toSpline = [&](double px, double py) {
      return MvPoint{((px + 0.5) / width * 2 - 1) * aspect, (py + 0.5) / height * 2 - 1};
    };
    std::vector<int> frames;
    for (const auto& key : motion) frames.push_back(key.first);
    for (const auto& key : shapes) frames.push_back(key.first);
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    for (const int frame : frames) {
      const Placement placement = AtFrame(motion, frame, MixPlacements);
      const auto outline = OutlineOnFrame(placement, AtFrame(shapes, frame, MixControlPoints));
      SetSplineVertex(scene, spline, kSplineCentre, frame, toSpline(placement.cx, placement.cy), false, true);
      SetSplineVertex(scene, spline, kSplineHandle, frame, {1, 0}, false, true);
      for (size_t i = 0; i < outline.size(); ++i)
        SetSplineVertex(scene, spline, kFirstOutlineVertex + int(i), frame, toSpline(outline[i].x, outline[i].y),
                        false);
    }
    // The frames between keys take their in-between positions.
    for (int vertex = 0; vertex < SplineVertexCount(scene, spline); ++vertex) RecalcVertexTrack(scene, spline, vertex);
    SetSplinesChanged(scene);
    result.spline = spline;
  } catch (const std::exception& error) {
    result.error = std::string("The plug-in's roto shapes could not be read: ") + error.what();
  }
  return result;
}

std::string MaskFileOfFrame(const std::string& pattern, int frame) {
  const size_t end = pattern.find_last_of('#');
  if (end == std::string::npos) return pattern;
  size_t begin = end;
  while (begin > 0 && pattern[begin - 1] == '#') --begin;
  std::string number = std::to_string(frame);
  if (number.size() < end + 1 - begin) number.insert(0, end + 1 - begin - number.size(), '0');
  return pattern.substr(0, begin) + number + pattern.substr(end + 1);
}

ImgPtr ReadMaskFile(const std::string& path) {
  const ImgPtr image = ReadImageFile(path);
  if (!image) return nullptr;
  const int width = image->Width(), height = image->Height();
  const ImgPtr mask = ImgBuffer::CreateMono(width, height, kDepth8);
  std::vector<uint8_t> row(size_t(width) * 3), grey(width);
  for (int y = 0; y < height; ++y) {
    if (image->IsMono()) {
      image->GetMonoRow8(0, y, width, grey.data());
    } else {
      image->GetRow8(0, y, width, row.data());
      for (int x = 0; x < width; ++x) grey[x] = row[size_t(x) * 3];
    }
    mask->PutMonoRow8(0, y, width, grey.data());
  }
  return mask;
}
