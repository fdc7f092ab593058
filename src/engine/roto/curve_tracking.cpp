/*
 * For each frame and each chosen curve, control points are shifted along their local normals
 * toward the best-scoring colour edge, in repeated passes, and written back as keys. TuneOne works
 * in units that are equal along both axes, so TuneCurves divides y by the shot's aspect before it
 * and multiplies afterwards. Frames between keys are only brought up to date by the refresh, after
 * each frame or once at the end.
 */
#include "engine/roto/curve_tracking.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/frames/frame_region.h"
#include "engine/frames/shot_cache.h"
#include "engine/roto/curves.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

class ShotCacheImages final : public CurveImageSource {
 public:
  explicit ShotCacheImages(MrvI& scene) : scene_(scene) {}
  bool GetFrame(int shot, int frame, CurveImage& out) override {
    ShotCache& cache = GetShotCache(scene_, shot);
    cache.GetRGB16Image(frame, std::nullopt, region_);
    if (region_.width <= 0 || region_.height <= 0) return false;
    out.width = region_.width;
    out.height = region_.height;
    out.rgb.resize(size_t(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
      const uint16_t* row = region_.Row(y);
      // The cached row has four values per pixel; the fourth is dropped.
      for (int x = 0; x < out.width; ++x) {
        for (int c = 0; c < 3; ++c) out.rgb[(size_t(y) * out.width + x) * 3 + c] = row[x * 4 + c];
      }
    }
    return true;
  }

 private:
  MrvI& scene_;
  ShotRegion16 region_;
};

/// Distances are measured in column pixels: a row is `rowLength` of a column, w / (a h) for a shot of aspect a.
struct EdgeFilter {
  // A reference, so the filter must not outlive the image it was made for.
  const CurveImage& image;
  double rowLength, sigma;
  int columns, rows;

  /// The colour edge strength across `normal` (in the isotropic units) at (px, py) in pixels.
  double Strength(double px, double py, MvPoint normal) const {
    // The window is cut to the image; for a point far enough outside nothing is left, and the
    // strength is 0.
    const int x0 = std::max(int(std::floor(px)) - columns, 0),
              x1 = std::min(int(std::ceil(px)) + columns, image.width - 1);
    const int y0 = std::max(int(std::floor(py)) - rows, 0), y1 = std::min(int(std::ceil(py)) + rows, image.height - 1);
    if (x0 > x1 || y0 > y1) return 0;
    double sums[3] = {}, weights = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double dx = x - px, dy = (y - py) * rowLength;
        // u is the distance across the edge and v the distance along it, both in units of sigma.
        const double u = (dx * normal.x + dy * normal.y) / sigma, v = (-dx * normal.y + dy * normal.x) / sigma;
        // Odd in u: the two sides count with opposite signs, so over a full window an even colour
        // cancels while a step across the normal adds up.
        const double weight = u * std::exp(-(u * u + v * v));
        weights += std::abs(weight);
        const uint16_t* pixel = image.At(x, y);
        for (int c = 0; c < 3; ++c) sums[c] += pixel[c] / 65535.0 * weight;
      }
    }
    if (weights == 0) return 0;
    double strength = 0;
    // Dividing by the summed absolute weights makes strengths comparable between filter sizes. For
    // a step from 0 to 1 through the centre, sum / weights is about 0.5. Squaring makes rising and
    // falling edges count alike and lets the channels add without cancelling.
    for (const double sum : sums) strength += (sum * 1.995 / weights) * (sum * 1.995 / weights);
    return strength;
  }
};

// The chord between the two neighbours, turned by a quarter: (2, 0) gives (0, 1). An end point
// uses its one neighbour. Coinciding neighbours give a zero vector, which TuneOne takes as a sign
// to leave the point alone.
MvPoint Normal(const std::vector<MvPoint>& points, int i) {
  const int n = int(points.size());
  const MvPoint chord = points[std::min(i + 1, n - 1)] - points[std::max(i - 1, 0)];
  const double length = Length(chord);
  return length == 0 ? MvPoint{} : MvPoint{-chord.y / length, chord.x / length};
}

// A segment that has turned by more than 90 degrees means neighbouring points have passed each
// other. Both lists must have the same length.
bool Folds(const std::vector<MvPoint>& before, const std::vector<MvPoint>& after) {
  for (size_t i = 1; i < before.size(); ++i) {
    const MvPoint a = before[i] - before[i - 1], b = after[i] - after[i - 1];
    if (a.x * b.x + a.y * b.y < 0) return true;
  }
  return false;
}

/// Points are in isotropic units: x as stored, y divided by the aspect.
void TuneOne(std::vector<MvPoint>& points, const CurveImage& image, double aspect, double sigma, int halfRange,
             double sharpness, double floor) {
  const int n = int(points.size());
  // Samples are a quarter column apart, so a halfRange of 4 gives N = 16: 33 samples reaching 4
  // columns to either side, with the point itself at index N.
  const int N = std::max(4 * halfRange, 1);
  std::vector<double> weight(2 * N + 1), strength(2 * N + 1);
  for (int k = 0; k <= 2 * N; ++k) {
    const double t = std::clamp((k - N) * sharpness / N, -1.0, 1.0);
    // A raised cosine, 1 at the point and falling to floor. With sharpness 1 it gets there at the
    // ends of the range, with 2 halfway, and the clamp holds it there. With floor 0.2 and t = 0.5
    // the weight is 0.6.
    weight[k] = (std::cos(std::numbers::pi * t) + 1) * (1 - floor) / 2 + floor;
  }
  const double w = image.width, h = image.height;
  const EdgeFilter filter{image, w / (aspect * h), sigma, int(std::rint(3.5 * sigma)),
                          int(std::rint(3.5 * sigma * aspect * h / w))};
  std::vector<MvPoint> displacement(n), backup;
  double step = 1;
  // Displacements start at zero, so the first pass only measures; each later pass applies what the
  // one before it measured.
  for (int pass = 0; pass < 31; ++pass) {
    backup = points;
    for (int i = 0; i < n; ++i) points[i] = points[i] + displacement[i] * step;
    // A move that folds the curve is taken back and the same displacements are tried again at half
    // the step. Once the step is tiny, the last unfolded points stand.
    if (Folds(backup, points)) {
      points = backup;
      step /= 2;
      if (step < 1e-6) break;
      continue;
    }
    double largest = 0;
    for (int i = 0; i < n; ++i) {
      const MvPoint normal = Normal(points, i);
      displacement[i] = {};
      if (normal.x == 0 && normal.y == 0) continue;
      // Pixel centres lie at whole numbers. The samples are a quarter of a column pixel apart along the normal,
      // which on pixels that aren't square is another number of rows.
      const double cx = (points[i].x + 1) * w / 2 - 0.5, cy = (points[i].y * aspect + 1) * h / 2 - 0.5;
      for (int k = 0; k <= 2 * N; ++k) {
        const double along = (k - N) * 0.25;
        strength[k] = filter.Strength(cx + along * normal.x, cy + along * normal.y / filter.rowLength, normal);
      }
      int best = -1;
      double bestScore = 0;
      // Only inner samples can be peaks, since the parabola below needs a neighbour on both sides.
      // On a plateau the first sample counts.
      for (int d = 1; d < 2 * N; ++d) {
        if (!(strength[d] > strength[d - 1] && strength[d] >= strength[d + 1])) continue;
        // The weight favours near edges in the choice only; the refinement below uses the plain
        // strengths.
        const double score = strength[d] * weight[d];
        if (score > bestScore) bestScore = score, best = d;
      }
      if (best < 0) continue;
      const double l = strength[best - 1], c = strength[best], r = strength[best + 1];
      const double denominator = 2 * (l + r - 2 * c);
      // The vertex of the parabola through the three samples, as an offset from best. With l = 1,
      // c = 3, r = 2 it is -1 / -6, a sixth of a sample toward r.
      const double delta = denominator == 0 ? 0 : (l - r) / denominator;
      displacement[i] = normal * ((best + delta - N) / (4 * w));
      largest = std::max(largest, Length(displacement[i]));
    }
    // Lets a step shrunk by folding grow back slowly, never above 1.
    if ((pass + 1) % 5 == 0) step = std::min(step * 1.4, 1.0);
    if (largest < 1e-4) break;
  }
}

}  // namespace

CurveTuneResult TuneCurves(MrvI& scene, const CurveTuneOptions& options, CurveImageSource* images) {
  Scene& db = Db(scene);
  CurveTuneResult result;
  ShotCacheImages shotCache(scene);
  if (images == nullptr) images = &shotCache;
  int first = options.frame, last = options.frame;
  if (options.frame < 0) {
    first = options.first, last = options.last;
    if (last < first) {
      if (options.shot < 0) return result;
      first = Shots(scene).GetShotStart(options.shot), last = Shots(scene).GetShotEnd(options.shot);
    }
  }
  std::vector<int> curves;
  for (int curve = 0; curve < CurveCount(scene); ++curve) {
    if (options.curve >= 0 && curve != options.curve) continue;
    if (options.shot >= 0 && CurveShot(scene, curve) != options.shot) continue;
    curves.push_back(curve);
  }
  // The frames between the tuned keys follow them.
  const auto refresh = [&] {
    for (const int curve : curves) InterpolateCurvePoint(scene, curve, -1);
  };
  const long long steps = (long long)curves.size() * std::max(last - first + 1, 0);
  long long done = 0;
  CurveImage image;
  for (int frame = first; frame <= last && !result.cancelled; ++frame) {
    int loadedShot = -2;
    bool loaded = false;
    for (const int curve : curves) {
      if (options.cancel && options.cancel->load()) {
        result.cancelled = true;
        break;
      }
      // Counted before the work and also for skipped curves, so the last step stores 100.
      if (options.progress) options.progress->store(int((done + 1) * 100 / std::max(steps, 1LL)));
      ++done;
      const int shot = CurveShot(scene, curve);
      const int n = CurvePointCount(scene, curve);
      const bool keyed = IsCurveKeyed(scene, curve, -1, frame);
      if (shot < 0 || n < 2 || !IsCurveEnabled(scene, curve, frame) || (options.keyMode == -1 && keyed) ||
          (options.keyMode == 1 && !keyed)) {
        ++result.skipped;
        continue;
      }
      // Neighbouring curves of one shot share the loaded image. A failed load is remembered as
      // well and isn't tried again for them.
      if (shot != loadedShot) {
        loaded = images->GetFrame(shot, frame, image) && image.width > 0 && image.height > 0;
        loadedShot = shot;
      }
      if (!loaded) {
        ++result.skipped;
        continue;
      }
      const double aspect = Shots(scene).GetShotAspect(shot);
      std::vector<MvPoint> points(n);
      for (int point = 0; point < n; ++point) {
        // On an unkeyed frame this is the interpolated position. With refreshEachFrame it already
        // follows the keys written on earlier frames, so each frame starts from the previous
        // result.
        points[point] = GetCurvePoint(scene, curve, point, frame);
        points[point].y /= aspect;
      }
      // The lower limits keep sigma from being a zero divisor and the search range from being
      // empty.
      TuneOne(points, image, aspect, std::max(db.GetOr(2.0, CURVE, curve, CURVE_FILTER_SIZE), 0.1),
              std::max(db.GetOr(4, CURVE, curve, CURVE_SEARCH_WIDTH), 1),
              db.GetOr(1.0, CURVE, curve, CURVE_ADJ_SHARPNESS), db.GetOr(0.2, CURVE, curve, CURVE_ADJ_REJECTION));
      // All points are keyed, including those that found no edge and stayed where they were.
      for (int point = 0; point < n; ++point) {
        SetCurvePointKey(scene, curve, point, frame, {points[point].x, points[point].y * aspect});
      }
      ++result.tuned;
    }
    if (result.cancelled) break;
    if (options.refreshEachFrame) refresh();
    if (options.frameDone) options.frameDone(frame);
  }
  // A cancelled run leaves the loop before that frame's refresh, so it is made up for here; keys
  // written until then stay.
  if (!options.refreshEachFrame || result.cancelled) refresh();
  return result;
}
