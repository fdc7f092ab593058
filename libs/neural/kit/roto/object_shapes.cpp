/*
 * Builds the JSON entry for one roto object from its per-frame masks and transforms.
 * buildObjectShapes drives the rest: it smooths the transforms, derives motion keys from them,
 * traces the masks in those smoothed frames, smooths the control points over time and fills the
 * missing shapes. The order matters, since control points are relative to the transform they were
 * traced with. Empty optionals mark frames without data, and the smoothing steps keep them empty
 * until the gaps are filled.
 */
#include "neural/kit/roto/object_shapes.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/log.h"
#include "neural/kit/roto/spline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RotoPipeline {

using nlohmann::json;

// Each pass tries every interior key, measures the error its removal would cause and drops the
// cheapest one if that error is below the tolerance. Keys are positions in the tracks, not frame
// numbers; they must be in ascending order and inside each track. The first and last keys stay.
std::vector<int32_t> greedyReduceKeyframes(const std::vector<std::vector<Vec2>>& tracks, float tolerance,
                                           const std::vector<int32_t>* initialKeys) {
  const int32_t n = tracks.empty() ? 0 : static_cast<int32_t>(tracks.front().size());
  std::vector<int32_t> keys;
  if (initialKeys)
    keys = *initialKeys;
  else
    for (int32_t i = 0; i < n; ++i) keys.push_back(i);
  while (keys.size() >= 3) {
    float best = std::numeric_limits<float>::infinity();
    int bestIndex = -1;
    bool restart = false;
    for (size_t c = 1; c + 1 < keys.size(); ++c) {
      const int32_t lo = keys[c - 1], hi = keys[c + 1];
      // Ascending distinct keys leave at least 2 between the neighbours, so this means a
      // duplicate, as in 4, 4, 5. With a positive tolerance the key goes at no cost, and the pass
      // restarts because the erase has shifted the indices.
      if (hi - lo < 2) {
        if (tolerance > 0) {
          keys.erase(keys.begin() + c);
          restart = true;
          break;
        }
        return keys;
      }
      std::vector<float> times;
      std::vector<int32_t> kept;
      for (size_t k = 0; k < keys.size(); ++k)
        if (k != c) {
          kept.push_back(keys[k]);
          times.push_back(static_cast<float>(keys[k]));
        }
      float cost = 0;
      for (const auto& track : tracks) {
        std::vector<float> xs, ys;
        for (int32_t k : kept) {
          xs.push_back(track[k].x);
          ys.push_back(track[k].y);
        }
        float error = 0;
        for (int32_t k = lo + 1; k < hi; ++k) {
          const float t = static_cast<float>(k);
          // The error is the largest distance at any position strictly between the two neighbours,
          // over all tracks.
          error = std::max(error, std::hypot(crScalar(times, xs, t) - track[k].x, crScalar(times, ys, t) - track[k].y));
        }
        cost = std::max(cost, error);
        // Past the tolerance the key is refused anyway, so the exact cost no longer matters.
        if (cost >= tolerance) break;
      }
      // The strict comparison gives ties to the earliest key.
      if (cost < best) {
        best = cost;
        bestIndex = static_cast<int>(c);
      }
    }
    if (restart) continue;
    if (bestIndex < 0 || best >= tolerance) return keys;
    keys.erase(keys.begin() + bestIndex);
  }
  return keys;
}

// Picks key frames among the valid transforms, then evaluates the curve through them at each valid
// frame. Frames without a transform get no entry, but each key frame has one, which
// buildObjectShapes relies on. With no tolerance or fewer than four entries, all valid frames are
// keys.
KeyframeReduction keyframeReduce(const std::vector<std::optional<ObjectTransform>>& transforms, int32_t startFrame,
                                 float perpScale, float tolerance) {
  struct ValidEntry {
    int32_t frameNumber;
    ObjectTransform transform;
  };
  std::vector<ValidEntry> entries;
  for (size_t i = 0; i < transforms.size(); ++i)
    if (transforms[i]) entries.push_back({startFrame + static_cast<int32_t>(i), *transforms[i]});
  KeyframeReduction result;
  if (entries.empty()) return result;
  std::vector<int32_t> kept;
  if (tolerance > 0 && entries.size() >= 4) {
    std::vector<std::vector<Vec2>> tracks(2);
    for (const auto& entry : entries) {
      const auto& t = entry.transform;
      const float c = std::cos(t.angle), s = std::sin(t.angle);
      // Two points at the ends of the object's axes turn changes of position, angle and length
      // into distances that one tolerance can judge. Centre (10, 20), angle 0, scaleAlong 8 and
      // perpScale 5 give (18, 20) and (10, 25).
      tracks[0].push_back({t.center.x + t.scaleAlong * c, t.center.y + t.scaleAlong * s});
      tracks[1].push_back({t.center.x - perpScale * s, t.center.y + perpScale * c});
    }
    kept = greedyReduceKeyframes(tracks, tolerance, nullptr);
  } else {
    for (size_t p = 0; p < entries.size(); ++p) kept.push_back(static_cast<int32_t>(p));
  }
  // `kept` holds positions in `entries`; gaps in the frames make these differ from frame numbers.
  for (int32_t p : kept) result.keyFrames.insert(entries[p].frameNumber);

  const float pi = 3.1415927f, twoPi = 6.2831855f;
  std::vector<float> unwrapped(entries.size());
  // Angles are unwrapped so that interpolation takes the short way: 3.1 followed by -3.1 becomes
  // 3.1 and about 3.18. This runs over all entries, not just the kept ones, since between distant
  // keys the object may turn by more than half a circle.
  float offset = 0;
  unwrapped[0] = entries[0].transform.angle;
  for (size_t p = 1; p < entries.size(); ++p) {
    float d = entries[p].transform.angle - entries[p - 1].transform.angle;
    while (d > pi) d -= twoPi, offset -= twoPi;
    while (d < -pi) d += twoPi, offset += twoPi;
    unwrapped[p] = entries[p].transform.angle + offset;
  }
  std::vector<float> times, xs, ys, angles, scales;
  for (int32_t p : kept) {
    times.push_back(static_cast<float>(entries[p].frameNumber));
    xs.push_back(entries[p].transform.center.x);
    ys.push_back(entries[p].transform.center.y);
    angles.push_back(unwrapped[p]);
    scales.push_back(entries[p].transform.scaleAlong);
  }
  for (const auto& entry : entries) {
    const float t = static_cast<float>(entry.frameNumber);
    ObjectTransform value;
    value.center = {crScalar(times, xs, t), crScalar(times, ys, t)};
    value.angle = crScalar(times, angles, t);
    value.scaleAlong = crScalar(times, scales, t);
    value.scalePerp = 0;
    result.frameTransforms[entry.frameNumber] = value;
  }
  return result;
}

namespace {
// `map` brings an index beyond either end back into 0 to n - 1, which is the sole difference
// between the two public filters. Empty input or a sigma of zero or less returns the values
// unchanged. The radius is rounded: sigma 2 with factor 4 gives 8, so 17 weights.
template <class MapIndex>
std::vector<float> gaussianFilter(const std::vector<float>& x, float sigma, float radiusFactor, MapIndex map) {
  if (x.empty() || sigma <= 0) return x;
  const int32_t r = static_cast<int32_t>(radiusFactor * sigma + 0.5f);
  std::vector<float> w;
  float sum = 0;
  for (int32_t k = -r; k <= r; ++k) {
    // The square in 64 bits: a radius above 46340 would overflow it in 32.
    const float value = std::exp((static_cast<float>(int64_t(k) * k) * -0.5f) / (sigma * sigma));
    w.push_back(value);
    sum += value;
  }
  // Dividing by the sum leaves a constant signal unchanged. The centre weight is 1 before this, so
  // the sum cannot be zero.
  for (auto& value : w) value /= sum;
  const int32_t n = static_cast<int32_t>(x.size());
  std::vector<float> y(n);
  for (int32_t j = 0; j < n; ++j) {
    float acc = 0;
    for (int32_t k = -r; k <= r; ++k) acc += w[k + r] * x[map(j + k, n)];
    y[j] = acc;
  }
  return y;
}
}  // namespace

// Past the ends the first or last value is repeated.
std::vector<float> gaussianFilter1D(const std::vector<float>& values, float sigma, float radiusFactor) {
  return gaussianFilter(values, sigma, radiusFactor, [](int32_t i, int32_t n) { return std::clamp(i, 0, n - 1); });
}

// Past the ends the signal is mirrored with its end value repeated: -1 reads 0 and n reads n - 1.
// The loop is needed when the radius exceeds the length: with n = 3, index -5 goes to 4 and then
// to 1.
std::vector<float> gaussianFilter1DReflect(const std::vector<float>& values, float sigma, float radiusFactor) {
  return gaussianFilter(values, sigma, radiusFactor, [](int32_t i, int32_t n) {
    while (i < 0 || i >= n) i = i < 0 ? -i - 1 : 2 * n - 1 - i;
    return i;
  });
}

// Smooths centre, length and angle over time. Missing frames are given values for the filter's
// sake but remain missing in the result. Smoothed entries have scalePerp 0 and angles from atan2,
// which may jump by a full turn, so keyframeReduce has to unwrap them.
std::vector<std::optional<ObjectTransform>> smoothTransforms(
    const std::vector<std::optional<ObjectTransform>>& transforms, float sigma) {
  if (sigma <= 0) return transforms;
  std::vector<int32_t> present;
  for (size_t i = 0; i < transforms.size(); ++i)
    if (transforms[i]) present.push_back(static_cast<int32_t>(i));
  if (present.size() < 2) return transforms;
  const int32_t n = static_cast<int32_t>(transforms.size());
  std::vector<std::vector<float>> channels(5, std::vector<float>(n));
  auto sampleOf = [&](int32_t index, int channel) {
    const auto& t = *transforms[index];
    switch (channel) {
      case 0: return t.center.x;
      case 1: return t.center.y;
      case 2: return t.scaleAlong;
      // The angle is filtered as sine and cosine, as averaging raw angles fails at the wrap: 3.1
      // and -3.1 would average to 0 instead of a half turn.
      case 3: return std::sin(t.angle);
      default: return std::cos(t.angle);
    }
  };
  const int32_t count = static_cast<int32_t>(present.size());
  for (int channel = 0; channel < 5; ++channel) {
    for (int32_t k = 0; k < n; ++k) {
      float value;
      if (k <= present.front()) {
        value = sampleOf(present.front(), channel);
      } else if (k >= present.back()) {
        value = sampleOf(present.back(), channel);
      } else {
        // Here k lies strictly between the first and last present frames, so it has one on either
        // side. With frames 2 and 6 present, k = 3 takes a quarter of the step from the first to
        // the second.
        const int32_t next =
            static_cast<int32_t>(std::upper_bound(present.begin(), present.end(), k) - present.begin());
        const int32_t a = std::clamp(next - 1, 0, count - 2);
        const float va = sampleOf(present[a], channel), vb = sampleOf(present[a + 1], channel);
        const float ta = static_cast<float>(present[a]), tb = static_cast<float>(present[a + 1]);
        value = va + (vb - va) * (static_cast<float>(k) - ta) / (tb - ta);
      }
      channels[channel][k] = value;
    }
    channels[channel] = gaussianFilter1D(channels[channel], sigma, 4);
  }
  auto result = transforms;
  for (int32_t k : present) {
    ObjectTransform t;
    t.center = {channels[0][k], channels[1][k]};
    t.angle = std::atan2(channels[3][k], channels[4][k]);
    t.scaleAlong = channels[2][k];
    t.scalePerp = 0;
    result[k] = t;
  }
  return result;
}

// Filters each control-point coordinate over time, so all shapes must share the first one's point
// count and index order. With fewer than two shapes nothing changes.
void smoothShapeCtrlPts(std::vector<std::optional<std::vector<Vec2>>>& shapes, float sigma) {
  std::vector<size_t> present;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i]) present.push_back(i);
  if (present.size() < 2) return;
  const size_t points = shapes[present.front()]->size();
  std::vector<std::vector<Vec2>> held(shapes.size());
  // A gap holds the latest shape, and frames before the first shape hold that one. These copies
  // just feed the filter.
  const std::vector<Vec2>* latest = &*shapes[present.front()];
  for (size_t k = 0; k < shapes.size(); ++k) {
    if (shapes[k]) latest = &*shapes[k];
    held[k] = *latest;
  }
  std::vector<float> xs(shapes.size()), ys(shapes.size());
  for (size_t j = 0; j < points; ++j) {
    for (size_t k = 0; k < shapes.size(); ++k) xs[k] = held[k][j].x, ys[k] = held[k][j].y;
    const auto fx = gaussianFilter1DReflect(xs, sigma, 4), fy = gaussianFilter1DReflect(ys, sigma, 4);
    for (size_t k = 0; k < shapes.size(); ++k) held[k][j] = {fx[k], fy[k]};
  }
  // Gaps stay empty here, so that fillShapeGaps blends between smoothed shapes.
  for (size_t k : present) shapes[k] = held[k];
}

// Afterwards each frame has a shape, unless there was none to begin with. The ends copy the
// nearest shape; inner gaps blend point by point, which needs equal point counts.
void fillShapeGaps(std::vector<std::optional<std::vector<Vec2>>>& shapes) {
  std::vector<size_t> present;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i]) present.push_back(i);
  if (present.empty()) return;
  for (size_t i = 0; i < present.front(); ++i) shapes[i] = shapes[present.front()];
  for (size_t i = present.back() + 1; i < shapes.size(); ++i) shapes[i] = shapes[present.back()];
  for (size_t p = 0; p + 1 < present.size(); ++p) {
    // Neighbours come from the list made before filling, so blends rest on traced shapes alone.
    // Between frames 2 and 6, frame 3 gets weight 0.25.
    const size_t a = present[p], b = present[p + 1];
    for (size_t i = a + 1; i < b; ++i) {
      const float t = static_cast<float>(i - a) / static_cast<float>(b - a);
      std::vector<Vec2> blend(shapes[a]->size());
      for (size_t j = 0; j < blend.size(); ++j) {
        const Vec2 pa = (*shapes[a])[j], pb = (*shapes[b])[j];
        blend[j] = {pa.x + (pb.x - pa.x) * t, pa.y + (pb.y - pa.y) * t};
      }
      shapes[i] = std::move(blend);
    }
  }
}

// transforms[i] and masks[i] belong to frame startFrame + i. The shapes are traced with the
// smoothed transforms, the same ones the motion keys are made from, so outline and placement fit
// together.
json buildObjectShapes(const std::string& name, const std::vector<std::optional<Mask>>& masks,
                       std::vector<std::optional<ObjectTransform>> transforms, int32_t startFrame, int32_t nCtrl,
                       float smoothSigma, float ctrlPtSmoothSigma, float scaleTarget) {
  // Parameters are checked before any shape is read, in words that say what the caller must change; a negative count
  // left to the placeholder's list would end in the library's length error, which says nothing of the kind.
  if (nCtrl < 0) ML::Util::fail("roto: the control-point count must not be negative, got " + std::to_string(nCtrl));
  const int32_t n = static_cast<int32_t>(transforms.size());
  const auto smoothed = smoothTransforms(transforms, smoothSigma);
  float sum = 0;
  int count = 0;
  for (const auto& t : smoothed)
    if (t) sum += t->scaleAlong, ++count;
  // The mean length serves as the perpendicular scale of all frames. The fallback to 1 keeps later
  // divisions by it defined when there is no transform or the mean is zero.
  float mean = count ? sum / static_cast<float>(count) : 1.0f;
  if (mean == 0) mean = 1.0f;

  // A tolerance of 0 turns reduction off, so each valid frame becomes a motion key.
  KeyframeReduction motion = keyframeReduce(smoothed, startFrame, mean, 0.0f);
  auto shapes = traceObjectShapes(masks, smoothed, mean, nCtrl);
  smoothShapeCtrlPts(shapes, ctrlPtSmoothSigma);
  std::vector<Vec2> canonical;
  for (const auto& shape : shapes)
    if (shape) {
      canonical = *shape;
      break;
    }
  // The placeholder ellipse is used just when no frame gave a shape. An empty canonical list alone
  // does not show that, since a count of 0 yields shapes without points.
  if (canonical.empty() && std::none_of(shapes.begin(), shapes.end(), [](const auto& s) { return s.has_value(); }))
    for (int32_t j = 0; j < nCtrl; ++j) {
      const float theta = static_cast<float>(j) * 6.2831855f / static_cast<float>(nCtrl);
      canonical.push_back({0.625f * std::cos(theta), 0.25f * std::sin(theta)});
    }
  fillShapeGaps(shapes);

  // Changes units without moving the outline: scales are multiplied by f and points divided by it.
  // With mean 50 and target 100, f is 2; a point at 0.4 becomes 0.2, and 0.4 * 50 equals 0.2 *
  // 100. The canonical shape is a separate copy and needs its own rescale.
  if (scaleTarget > 0 && std::fabs(mean) > 1e-8f) {
    const float f = scaleTarget / mean;
    for (auto& [frame, t] : motion.frameTransforms) t.scaleAlong *= f;
    auto rescale = [f](std::vector<Vec2>& points) {
      for (auto& p : points) p.x /= f, p.y /= f;
    };
    for (auto& shape : shapes)
      if (shape) rescale(*shape);
    rescale(canonical);
    mean *= f;
  }

  json keyframes = json::array();
  for (int32_t frame : motion.keyFrames) {
    const auto& t = motion.frameTransforms.at(frame);
    keyframes.push_back({{"frame", frame},
                         {"center", {static_cast<double>(t.center.x), static_cast<double>(t.center.y)}},
                         {"angle_deg", static_cast<double>(t.angle * kRadToDeg)},
                         {"scale_along", static_cast<double>(t.scaleAlong)},
                         {"scale_perp", static_cast<double>(mean)}});
  }
  // With the gaps filled, this lists either all n frames or none.
  json shapeKeys = json::array();
  for (int32_t i = 0; i < n; ++i)
    if (shapes[i]) shapeKeys.push_back({{"frame", startFrame + i}, {"ctrl_pts", pointsToJson(*shapes[i])}});
  json entry = {{"name", name},
                {"keyframes", std::move(keyframes)},
                {"canonical_ctrl_pts", pointsToJson(canonical)},
                {"shape_keyframes", std::move(shapeKeys)}};
  // The counts are read from `entry`, as the two arrays have been moved into it.
  g_log("roto source[" + name + "]: " + std::to_string(entry["keyframes"].size()) + " motion keyframes, " +
            std::to_string(entry["shape_keyframes"].size()) + "/" + std::to_string(n) + " shape frames, " +
            std::to_string(nCtrl) + " ctrl pts",
        ML::Logger::INFO);
  return entry;
}

}  // namespace RotoPipeline
