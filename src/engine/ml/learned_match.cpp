// Trackers of the Neural Match kind: a neural-net model looks at the search region around the prediction, rescaled
// so that the tracker's spot fills the model's patch, and answers with a response map whose strongest local peak is
// the tracker's new place.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "core/base/log.h"
#include "core/image/filter_image.h"
#include "engine/frames/shot_cache.h"
#include "engine/ml/backend_bridge.h"
#include "engine/ml/nn_models.h"
#include "engine/planar/planar_image.h"
#include "engine/tracking/match/lighting_invariant.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"

namespace {

/// The one opened model, shared by every tracker: it is replaced when a tracker names another.
struct LearnedModelCache {
  std::mutex lock;
  std::string name;
  NNSession session;
  std::unique_ptr<HostTensor> input;
};

LearnedModelCache& ModelCache() {
  static LearnedModelCache cache;
  return cache;
}

double OrDefault(double value, double fallback) { return value != 0 ? value : fallback; }

/// Opens the tracker's model unless it is open; false when there is none of that name or it can't be opened.
bool SelectModel(LearnedModelCache& cache, const std::string& name) {
  if (cache.name == name) return true;
  cache.name.clear();
  cache.session = {};
  cache.input.reset();
  const NNModelSpec* found = FindNNModel(NNModelList(), name);
  if (!found) return false;
  NNModelSpec spec = *found;
  CopyNNRunSettings(spec);
  std::string error;
  if (!cache.session.Open(spec, error)) {
    LogError("The neural-net tracking model " + name + " could not be opened: " + error);
    return false;
  }
  cache.name = name;
  return true;
}

/// The window as a filter image, with the image position of its first pixel.
struct PlacedImage {
  FilterImage image;
  int left = 0, top = 0;
};

PlacedImage ToFilterImage(const TrackWindow& window) {
  const int width = window.full.right - window.full.left, height = window.full.bottom - window.full.top;
  PlacedImage placed{FilterImage(width, height), window.full.left, window.full.top};
  for (int y = 0; y < height; ++y)
    std::copy_n(window.At(window.full.left, window.full.top + y), width, placed.image.Row(y));
  return placed;
}

/// The symmetric filter `taps` (centre first) across and down: the result is as many pixels smaller on every side as
/// the filter has taps beside its centre.
void LowPass(PlacedImage& placed, const std::vector<float>& taps) {
  const int k = int(taps.size()) - 1;
  placed.image = FilterVertically(FilterHorizontally(placed.image, taps), taps);
  placed.left += k;
  placed.top += k;
}

/// Pixels that the request's kernel reads beyond the two around a sample, on each side: none for bilinear, whose
/// sampler keeps to the image at its edges.
int InterpolationMargin(ResampleKernel kernel) {
  return kernel == ResampleKernel::Linear ? 0 : GetResampleTable(kernel).firstTap;
}

struct Peak {
  float x = 0, y = 0;
  int strength = -1;
};

}  // namespace

std::vector<float> LearnedMatchLowPass(double D) {
  if (!(D > 1.3)) return {};
  const std::vector<double> kernel = MakeGaussianKernel(0.225 * D);
  return std::vector<float>(kernel.begin(), kernel.end());
}

void ReleaseLearnedTrackerModel() {
  LearnedModelCache& cache = ModelCache();
  std::lock_guard lock(cache.lock);
  cache.name.clear();
  cache.session = {};
  cache.input.reset();
}

std::optional<MvPoint> MatchLearnedTracker(MrvI& scene, const TrackMatchRequest& request, const TrackWindow* coarse) {
  Scene& db = Db(scene);
  const std::string model = db.GetS(TRACKER, request.tracker, TRACKER_NN_MODEL);
  if (model.empty()) return std::nullopt;
  LearnedModelCache& cache = ModelCache();
  std::lock_guard lock(cache.lock);
  if (!SelectModel(cache, model)) return std::nullopt;
  // The session's copy of the model is what its network was opened with.
  const NNModelSpec& spec = *cache.session.Description();
  const int E = spec.kernelSize;
  const double W = request.size.width, H = request.size.height;
  if (W <= 0 || H <= 0 || E <= 0) return std::nullopt;
  const double amin =
      OrDefault(db.Get<double>(TRACKER, request.tracker, TRACKER_NN_MIN_AMPLITUDE), spec.minimumAmplitude);
  const double f =
      OrDefault(db.Get<double>(TRACKER, request.tracker, TRACKER_NN_SEARCH_FRACTION), spec.supervisedSearch);
  const double r =
      OrDefault(db.Get<double>(TRACKER, request.tracker, TRACKER_NN_SPOT_REDUCTION), spec.supervisedReduction);

  // Scale and extent, in model pixels of D image pixels each.
  int Nn = int(std::ceil(2 * (f * E + 2) + E + 4));
  if (spec.parityRequirement >= 0 && (Nn & 1) != spec.parityRequirement) ++Nn;
  // The prediction in pixel indices; the result goes back to the image coordinates, whose pixel centres lie at +0.5.
  const double u = (request.predicted.x + 1) * 0.5 * W - 0.5, v = (request.predicted.y + 1) * 0.5 * H - 0.5;
  const double a = 0.5 * W * request.region.patternSize.x, b = 0.5 * H * request.region.patternSize.y;
  const double D = (2 * a * r + 1) / E;
  // The planar filters' low-pass kernel for a width of 0.225 D, once a model pixel spans more than 1.3 image pixels.
  const std::vector<float> taps = LearnedMatchLowPass(D);
  const int k = taps.empty() ? 0 : int(taps.size()) - 1;
  const ResampleKernel kernel = request.learnedKernel;
  const int s = InterpolationMargin(kernel) + k;
  int nL = int(std::floor((1 + f) * a / D)) + 2, nR = nL;
  int nT = int(std::floor((1 + f) * b / D)) + 2, nB = nT;
  while (nL > 0 && std::floor(u - nL * D) - s < 0) --nL;
  while (nR > 0 && s + std::ceil(nR * D + u) >= W) --nR;
  while (nT > 0 && std::floor(v - nT * D) - s < 0) --nT;
  while (nB > 0 && s + std::ceil(nB * D + v) >= H) --nB;
  const int least = (E - 1) / 2 + 2;
  if (nL < least || nR < least || nT < least || nB < least) return std::nullopt;
  const ImgRect needed{int(std::floor(u - nL * D)) - s, int(std::floor(v - nT * D)) - s,
                       s + int(std::ceil(nR * D + u)) + 1, s + int(std::ceil(nB * D + v)) + 1};
  const int nx = std::min(nL + nR + 1, Nn), ny = std::min(nT + nB + 1, Nn);
  if (nx - (E - 1) < 3 || ny - (E - 1) < 3) return std::nullopt;
  const int tileWidth = spec.tileWidth + E - 1, tileHeight = spec.tileHeight + E - 1;
  if (nx > tileWidth || ny > tileHeight) return std::nullopt;

  // The search region, low-passed when the spot is much larger than the model's patch, resampled onto the grid.
  TrackWindow window;
  const bool reuse = coarse && coarse->full.left <= needed.left && coarse->full.top <= needed.top &&
                     coarse->full.right >= needed.right && coarse->full.bottom >= needed.bottom;
  if (reuse) {
    window = *coarse;
  } else {
    const ImgPtr image = GetShotCache(scene, request.shot).GetImage(request.frame);
    if (!image) return std::nullopt;
    window = ExtractTrackWindow(*image, needed, request.region.channel);
  }
  if (k > 0 && (window.full.right - window.full.left <= 2 * k || window.full.bottom - window.full.top <= 2 * k))
    return std::nullopt;
  PlacedImage source = ToFilterImage(window);
  if (k > 0) LowPass(source, taps);
  // Grid sample (i, j) lies at (x0 + i Lx / (nx - 1), y0 + j Ly / (ny - 1)) of the image.
  const double Lx = (nL + nR) * D, Ly = (nT + nB) * D;
  const double x0 = u - nL * D, y0 = v - nT * D;
  FilterImage grid(nx, ny);
  WarpFilterImage(source.image,
                  {float(Lx / (nx - 1)), float(Ly / (ny - 1)), float(x0 - source.left), float(y0 - source.top)}, kernel,
                  grid);
  // One channel, before or after the rows and columns as the model lays its tensors out; either way the rows follow
  // each other in memory.
  const bool channelFirst = spec.channelAxis == 1;
  cache.input = channelFirst ? AcquireHostTensor(std::move(cache.input), 4, 1, 1, tileHeight, tileWidth)
                             : AcquireHostTensor(std::move(cache.input), 4, 1, tileHeight, tileWidth, 1);
  if (!cache.input) return std::nullopt;
  std::fill_n(cache.input->data, cache.input->count, 0.0f);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) cache.input->data[size_t(j) * tileWidth + i] = 254 * grid.Row(j)[i] - 127;
  std::string error;
  const double contrast =
      OrDefault(db.Get<double>(TRACKER, request.tracker, TRACKER_NN_MIN_CONTRAST), spec.minimumContrast);
  if (!cache.session.SetMinContrast(contrast, error)) {
    LogError("The neural-net tracking model " + model + " failed: " + error);
    return std::nullopt;
  }
  const std::unique_ptr<HostTensor> response = cache.session.Run(cache.input.get(), error);
  if (!response) {
    LogError("The neural-net tracking model " + model + " failed: " + error);
    return std::nullopt;
  }

  // The strongest local peak; a later one must be strictly stronger.
  const int mapWidth = channelFirst ? response->n3 : response->n2;
  const auto at = [&](int column, int row) { return response->data[size_t(row) * mapWidth + column]; };
  Peak best;
  for (int row = 1; row <= (ny - E + 1) - 2; ++row)
    for (int column = 1; column <= (nx - E + 1) - 2; ++column) {
      const float c = at(column, row);
      if (!(c > amin)) continue;
      if (!(c > at(column - 1, row - 1) && c > at(column, row - 1) && c > at(column + 1, row - 1) &&
            c > at(column - 1, row)))
        continue;
      if (!(c >= at(column + 1, row) && c >= at(column - 1, row + 1) && c >= at(column, row + 1) &&
            c >= at(column + 1, row + 1)))
        continue;
      const int below = (at(column + 1, row) < c) + (at(column - 1, row + 1) < c) + (at(column, row + 1) < c) +
                        (at(column + 1, row + 1) < c);
      if (below < 3) continue;
      const float l = at(column - 1, row), rr = at(column + 1, row), t = at(column, row - 1), bb = at(column, row + 1);
      const float dx = l + rr - 2 * c != 0 ? 0.5f * (l - rr) / (l + rr - 2 * c) : 0;
      const float dy = t + bb - 2 * c != 0 ? 0.5f * (t - bb) / (t + bb - 2 * c) : 0;
      const int strength = std::clamp(int(std::lround(65535 * (0.5 * c + 0.125 * (t + l + rr + bb)))), 0, 65535);
      if (strength > best.strength) best = {float(column) + dx, float(row) + dy, strength};
    }
  if (best.strength < 0) return std::nullopt;
  const double x = x0 + (best.x + (E - 1) / 2) * Lx / (nx - 1) + 0.5;
  const double y = y0 + (best.y + (E - 1) / 2) * Ly / (ny - 1) + 0.5;
  return MvPoint{2 * x / W - 1, 2 * y / H - 1};
}
