// The refine block's sampling: the crop the shapes are compared in, the target of every frame and the sample points
// placed in it, packed into one row per frame, and the split of the range into frame batches.
#include "neural/kit/half.h"
#include "neural/kit/log.h"
#include "neural/kit/roto/refine.h"
#include "neural/kit/roto/rude3v_shapes.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace RotoPipeline {

namespace {

// Takes image coordinates and reads zero outside the mask's box, so callers need no bounds check
// of their own. The box is half-open: x1 and y1 are already outside. Pixels are stored row by row
// from the box's own corner.
uint8_t maskPixel(const Mask& mask, int32_t x, int32_t y) {
  if (x < mask.x0 || x >= mask.x1 || y < mask.y0 || y >= mask.y1) return 0;
  return mask.pixels[static_cast<size_t>(y - mask.y0) * mask.width() + (x - mask.x0)];
}

/// A sample at the centre of pixel (x, y). The shapes come from masks whose traced contours and centroids put pixel
/// centres on whole numbers, so the samples do too: centres half a pixel further on would pull every refined outline
/// half a pixel right and down of the matte it fits.
void addSample(FrameSamples& samples, const FrameTarget& target, int32_t x, int32_t y) {
  samples.points.push_back(static_cast<float>(x));
  samples.points.push_back(static_cast<float>(y));
  // The index is not checked, so x and y must lie inside the target; the callers clamp their boxes
  // to it first.
  samples.labels.push_back(target.pixels[static_cast<size_t>(y) * target.width + x]);
}

// The one-dimensional squared distance transform of f[0..n) along a stride, as the lower envelope of parabolas.
void edt1d(float* f, int32_t n, int32_t step, std::vector<float>& d, std::vector<int32_t>& v, std::vector<float>& z,
           std::vector<float>& g) {
  if (n <= 0) return;
  // The scratch vectors belong to the caller and are reused from line to line, which avoids an
  // allocation per row and column. z needs one more entry for the closing bound.
  d.resize(n);
  v.resize(n);
  z.resize(n + 1);
  g.resize(n);
  // The input is copied out first because the result is written back over the same elements.
  for (int32_t i = 0; i < n; ++i) g[i] = f[static_cast<size_t>(i) * step];
  int32_t k = 0;
  v[0] = 0;
  z[0] = -1e20f;
  z[1] = 1e20f;
  for (int32_t q = 1; q < n; ++q) {
    const float fq = g[q] + static_cast<float>(q) * static_cast<float>(q);
    // Where the parabola rooted at q crosses the last one kept. If that lies at or before the
    // start of the last one's stretch, the last one is hidden and is dropped. For values 0, 1e20,
    // 1e20, 0, the two middle roots are dropped and the outer two meet at (9 - 0) / 6 = 1.5.
    float s = (fq - (g[v[k]] + static_cast<float>(v[k]) * static_cast<float>(v[k]))) /
              (2.0f * static_cast<float>(q) - 2.0f * static_cast<float>(v[k]));
    while (s <= z[k] && k > 0) {
      --k;
      s = (fq - (g[v[k]] + static_cast<float>(v[k]) * static_cast<float>(v[k]))) /
          (2.0f * static_cast<float>(q) - 2.0f * static_cast<float>(v[k]));
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = 1e20f;
  }
  k = 0;
  // The stretches are in ascending order, so k only moves forward, and the 1e20 bound stops it at
  // the last one. The example above gives 0, 1, 1, 0.
  for (int32_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<float>(q)) ++k;
    const float dq = static_cast<float>(q - v[k]);
    d[q] = dq * dq + g[v[k]];
  }
  for (int32_t i = 0; i < n; ++i) f[static_cast<size_t>(i) * step] = d[i];
}

}  // namespace

// One entry per frame, indexed from the start of the range. A frame without a person keeps an
// empty entry, so later lookups by frame offset stay aligned.
std::vector<FrameMasks> readRude3VMasks(const RenderState& state, const std::vector<std::string>& names) {
  std::vector<FrameMasks> masks(static_cast<size_t>(std::max(0, state.frameCount())));
  for (int32_t f = 0; f < state.frameCount(); ++f) {
    auto [scene, data] = state.getRude3VResult(state.startFrameIdx + f);
    const auto person = firstPerson(scene, data);
    if (!person) continue;
    for (const auto& name : names) {
      auto mask = parseBoneMask(*person, data, name);
      // The first mask stored under a name wins. Holes are filled before storing, so the targets,
      // own labels and crop are built from the filled masks.
      if (!mask || masks[f].byName.count(name)) continue;
      fillHoles(*mask);
      masks[f].byName.emplace(name, std::move(*mask));
    }
  }
  return masks;
}

// Draws the union of the named masks into the crop as 0 or 1. A name without a mask on this frame
// adds nothing, and nonEmpty is set only once a pixel inside the crop is covered.
FrameTarget targetFromMasks(const FrameMasks& masks, const std::vector<std::string>& names, int32_t x0, int32_t y0,
                            int32_t width, int32_t height) {
  FrameTarget target;
  target.width = width;
  target.height = height;
  target.pixels.assign(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0);
  for (const auto& name : names) {
    const auto found = masks.byName.find(name);
    if (found == masks.byName.end()) continue;
    const Mask& mask = found->second;
    // Clips the mask's box to the crop in image coordinates. A mask from 50 to 90 in a crop
    // starting at 40 with width 30 covers 50 to 69; with no overlap, the loops do not run.
    const int32_t left = std::max(mask.x0, x0), right = std::min(mask.x1, x0 + width);
    const int32_t top = std::max(mask.y0, y0), bottom = std::min(mask.y1, y0 + height);
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x)
        if (maskPixel(mask, x, y)) {
          target.pixels[static_cast<size_t>(y - y0) * width + (x - x0)] = 1;
          target.nonEmpty = true;
        }
  }
  return target;
}

// The box is inclusive and the lattice starts at its corner: x from 3 to 10 with stride 4 gives 3
// and 7. A stride below 1 is raised to 1 so the loops advance.
FrameSamples uniformSamples(const FrameTarget& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t stride) {
  FrameSamples samples;
  const int32_t step = std::max(1, stride);
  for (int32_t y = y0; y <= y1; y += step)
    for (int32_t x = x0; x <= x1; x += step) addSample(samples, target, x, y);
  return samples;
}

// Marks a pixel that differs from one of its four direct neighbours, so both sides of an outline
// are marked: 0 0 1 1 becomes 0 1 1 0. The grid's outer border is not an edge in itself.
std::vector<uint8_t> boundaryOf(const std::vector<uint8_t>& grid, int32_t width, int32_t height) {
  std::vector<uint8_t> out(grid.size(), 0);
  if (width <= 0 || height <= 0) return out;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t p = grid[static_cast<size_t>(y) * width + x];
      const bool edge = (x > 0 && grid[static_cast<size_t>(y) * width + x - 1] != p) ||
                        (x + 1 < width && grid[static_cast<size_t>(y) * width + x + 1] != p) ||
                        (y > 0 && grid[static_cast<size_t>(y - 1) * width + x] != p) ||
                        (y + 1 < height && grid[static_cast<size_t>(y + 1) * width + x] != p);
      out[static_cast<size_t>(y) * width + x] = edge ? 1 : 0;
    }
  return out;
}

// Squared distance from each pixel to the nearest set one. The row pass leaves horizontal
// distances and the column pass adds the vertical part: a lone set pixel 3 across and 4 down gives
// 9, then 9 + 16 = 25. Without a set pixel, the values stay at about 1e20.
void squaredEDT(const std::vector<uint8_t>& grid, int32_t width, int32_t height, std::vector<float>& out) {
  out.assign(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0.0f);
  for (size_t i = 0; i < out.size(); ++i) out[i] = grid[i] ? 0.0f : 1e20f;
  std::vector<float> d, z, g;
  std::vector<int32_t> v;
  for (int32_t y = 0; y < height; ++y) edt1d(out.data() + static_cast<size_t>(y) * width, width, 1, d, v, z, g);
  for (int32_t x = 0; x < width; ++x) edt1d(out.data() + x, height, width, d, v, z, g);
}

// Samples densely near the target's outline and more sparsely further away. The box is inclusive
// and must already lie inside the target.
FrameSamples adaptiveSamples(const FrameTarget& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float range1,
                             int32_t stride1, float range2, int32_t stride2, int32_t stride3) {
  FrameSamples samples;
  if (x1 < x0 || y1 < y0) return samples;
  // The window reaches past the box by the larger range, so an outline just outside still counts,
  // and by one more pixel, so boundaryOf can see the neighbour that makes a pixel an edge.
  // Limiting the transform to this window saves work on a large crop.
  const int32_t reach = static_cast<int32_t>(std::ceil(std::max(range1, range2)));
  const int32_t wx0 = std::max(0, x0 - reach - 1), wy0 = std::max(0, y0 - reach - 1);
  const int32_t wx1 = std::min(x1 + reach + 1, target.width - 1), wy1 = std::min(y1 + reach + 1, target.height - 1);
  const int32_t ww = wx1 - wx0 + 1, wh = wy1 - wy0 + 1;
  std::vector<uint8_t> window(static_cast<size_t>(ww) * wh);
  for (int32_t y = 0; y < wh; ++y)
    for (int32_t x = 0; x < ww; ++x)
      window[static_cast<size_t>(y) * ww + x] = target.pixels[static_cast<size_t>(wy0 + y) * target.width + wx0 + x];
  std::vector<float> distance;
  squaredEDT(boundaryOf(window, ww, wh), ww, wh, distance);
  // Strides below 2 mean every pixel, which also keeps zero out of the modulo below.
  const int32_t s1 = stride1 < 2 ? 1 : stride1, s2 = stride2 < 2 ? 1 : stride2, s3 = stride3 < 2 ? 1 : stride3;
  // Squared to match the distances, which are compared without taking a root.
  const float r1 = range1 * range1, r2 = range2 * range2;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      const float d = distance[static_cast<size_t>(y - wy0) * ww + (x - wx0)];
      // A pixel is taken if one tier accepts it; the third applies at any distance. With ranges 2
      // and 8 and strides 1, 2 and 8, pixel (6, 4) at squared distance 9 passes the second tier,
      // but at 100 it is dropped because 6 is not a multiple of 8. The lattices start at the
      // target's origin, so they do not shift with the box from frame to frame.
      const bool take = (d <= r1 && x % s1 == 0 && y % s1 == 0) || (d <= r2 && x % s2 == 0 && y % s2 == 0) ||
                        (x % s3 == 0 && y % s3 == 0);
      if (take) addSample(samples, target, x, y);
    }
  return samples;
}

// Fixes one crop for the whole range, samples each frame's target inside it, and packs the samples
// into equally long rows. Sample points are in crop coordinates; cropX0 and cropY0 lead back to
// the image. The objects are changed too: they receive hasMask and, for own_masks, their own
// labels.
RefineQuery buildQuery(const RenderState& state, std::vector<RefineObject>& objects,
                       const std::vector<FrameMasks>& masks, const std::vector<std::string>& names) {
  const std::string fitTarget = state.params.get<std::string>("fitTarget");
  const std::string mode = state.params.get<std::string>("sample_mode");
  if (mode != "uniform" && mode != "adaptive")
    ML::Util::fail("roto/refine: unknown sample_mode '" + mode +
                   "' - expected 'uniform' (a lattice at sample_mode_uniform_stride) or 'adaptive' (distance-transform "
                   "tiers around the target's boundary)");
  // Any other fitTarget uses the union of the named masks. own_masks takes its sample points from
  // that same union and adds separate labels per object at the end.
  const bool extMatte = fitTarget == "ext_matte", ownMasks = fitTarget == "own_masks";

  RefineQuery query;
  const int32_t uniformStride = state.params.get<int>("sample_mode_uniform_stride");
  query.stride = uniformStride >= 2 ? uniformStride : 1;
  query.numFrames = state.endFrameIdx - state.startFrameIdx + 1;
  const int32_t pad = static_cast<int32_t>(std::round(state.params.get<float>("sample_pad")));

  // The inverted extremes let the first mask set the box, which then grows over all frames and
  // names so that one crop serves them all.
  int32_t ux0 = INT32_MAX, uy0 = INT32_MAX, ux1 = INT32_MIN, uy1 = INT32_MIN;
  bool anyMask = false;
  for (const auto& frame : masks)
    for (const auto& [name, mask] : frame.byName) {
      anyMask = true;
      ux0 = std::min(ux0, mask.x0), uy0 = std::min(uy0, mask.y0);
      ux1 = std::max(ux1, mask.x1), uy1 = std::max(uy1, mask.y1);
    }
  // Without masks only ext_matte can go on, using the whole image as the box.
  if (!anyMask || ux0 > ux1 || uy0 > uy1) {
    if (!extMatte)
      ML::Util::fail("roto/refine: fitTarget '" + fitTarget +
                     "' needs per-object masks, and there are none in the frame range - bind a Rude3V result, or use "
                     "fitTarget 'ext_matte' to fit the shapes against the bound matte instead");
    ux0 = 0, uy0 = 0, ux1 = state.width, uy1 = state.height;
  }
  const int32_t stride = query.stride;
  // The sums are done in 64 bits so a large pad cannot overflow before the result is clamped to
  // the image.
  query.cropX1 = std::min<int64_t>(state.width, static_cast<int64_t>(ux1) + pad);
  query.cropY1 = std::min<int64_t>(state.height, static_cast<int64_t>(uy1) + pad);
  const int32_t left = std::max<int64_t>(0, static_cast<int64_t>(ux0) - pad);
  const int32_t top = std::max<int64_t>(0, static_cast<int64_t>(uy0) - pad);
  // Moves the crop's corner down to a multiple of the stride. Left is not negative here, so the
  // division rounds down: 35 with stride 4 becomes 32, and the crop can only grow.
  query.cropX0 = left / stride * stride;
  query.cropY0 = top / stride * stride;
  const int32_t W = query.cropX1 - query.cropX0, H = query.cropY1 - query.cropY0;
  if (W <= 0 || H <= 0) ML::Util::fail("roto/refine: query crop is empty");

  const float range1 = state.params.get<float>("sample_mode_adaptive_range1");
  const float range2 = state.params.get<float>("sample_mode_adaptive_range2");
  const int32_t stride1 = state.params.get<int>("sample_mode_adaptive_stride1");
  const int32_t stride2 = state.params.get<int>("sample_mode_adaptive_stride2");
  const int32_t stride3 = state.params.get<int>("sample_mode_adaptive_stride3");

  const int32_t T = query.numFrames;
  std::vector<FrameSamples> frames(static_cast<size_t>(std::max(0, T)));
  int64_t ignoreFrames = 0, ignoreBefore = 0, ignoreDropped = 0;
  for (int32_t f = 0; f < T; ++f) {
    const int32_t n = state.startFrameIdx + f;
    FrameTarget target;
    if (extMatte) {
      const ML::Ptr<ML::Image> matte = state.getExternalMatte(n);
      if (!matte) ML::Util::fail("roto/refine: matte required on frame " + std::to_string(n));
      // The matte's mask is in image coordinates, so the crop's corner is added when it is read
      // below.
      const Mask mask = imageToThresholdedMask(*matte, 0.5f);
      target.width = W;
      target.height = H;
      target.pixels.assign(static_cast<size_t>(W) * H, 0);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
          if (maskPixel(mask, x + query.cropX0, y + query.cropY0)) {
            target.pixels[static_cast<size_t>(y) * W + x] = 1;
            target.nonEmpty = true;
          }
    } else {
      target = targetFromMasks(masks[f], names, query.cropX0, query.cropY0, W, H);
    }
    // A frame with an empty target keeps its place but gets no samples; its row is later left at
    // zero weight.
    if (!target.nonEmpty) continue;

    // The tight box around the target, with inclusive maxima. At least one pixel is set at this
    // point, so the starting values are replaced.
    int32_t minX = W, minY = H, maxX = -1, maxY = -1;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (target.pixels[static_cast<size_t>(y) * W + x])
          minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    const int32_t x0 = std::max(0, minX - pad), y0 = std::max(0, minY - pad);
    const int32_t x1 = std::min(maxX + pad, W - 1), y1 = std::min(maxY + pad, H - 1);
    frames[f] = mode == "adaptive" ? adaptiveSamples(target, x0, y0, x1, y1, range1, stride1, range2, stride2, stride3)
                                   : uniformSamples(target, x0, y0, x1, y1, query.stride);

    // The ignore mask applies only to fitting against the matte. Frames with an empty target have
    // already been skipped and do not enter its counts.
    if (!extMatte) continue;
    const ML::Ptr<ML::Image> ignoreImage = state.getIgnoreMask(n);
    if (!ignoreImage) continue;
    const Mask ignore = imageToThresholdedMask(*ignoreImage, 0.5f);
    FrameSamples kept;
    const size_t before = frames[f].labels.size();
    for (size_t j = 0; j < before; ++j) {
      // Sample coordinates are whole numbers held as floats, so the cast is exact; the crop's
      // corner turns them into image coordinates for the lookup.
      const int32_t px = static_cast<int32_t>(frames[f].points[2 * j]) + query.cropX0;
      const int32_t py = static_cast<int32_t>(frames[f].points[2 * j + 1]) + query.cropY0;
      if (maskPixel(ignore, px, py)) continue;
      kept.points.push_back(frames[f].points[2 * j]);
      kept.points.push_back(frames[f].points[2 * j + 1]);
      kept.labels.push_back(frames[f].labels[j]);
    }
    ++ignoreFrames;
    ignoreBefore += static_cast<int64_t>(before);
    ignoreDropped += static_cast<int64_t>(before - kept.labels.size());
    frames[f] = std::move(kept);
  }
  if (ignoreFrames > 0) {
    // Losing all samples on some frames is accepted, but losing them on the whole range is an
    // error.
    const bool anyLeft = std::any_of(frames.begin(), frames.end(), [](const auto& s) { return !s.labels.empty(); });
    if (!anyLeft)
      ML::Util::fail(
          "roto/refine: the ignore mask excluded every sample point on every frame - there is nothing left to fit "
          "against. Check that it is 0 = good / nonzero = bad and not inverted");
    const int64_t share = static_cast<int64_t>(std::round(static_cast<double>(ignoreDropped) * 100.0 /
                                                          static_cast<double>(std::max<int64_t>(1, ignoreBefore))));
    g_log("roto/refine: ignore mask dropped " + std::to_string(ignoreDropped) + " of " + std::to_string(ignoreBefore) +
              " samples (" + std::to_string(share) + "%) on the " + std::to_string(ignoreFrames) + " of " +
              std::to_string(T) + " frames it is bound on",
          ML::Logger::INFO);
  }

  // Rows take the length of the fullest frame, and at least 1, so the arrays have no zero-width
  // rows.
  size_t largest = 1;
  for (const auto& s : frames) largest = std::max(largest, s.labels.size());
  const int32_t P = static_cast<int32_t>(largest);
  query.maxSamples = P;
  const size_t slots = static_cast<size_t>(std::max(0, T)) * P;
  query.points.assign(slots * 2, 0.0f);
  query.labels.assign(slots, 0);
  // Weights are half floats stored as raw bits, where zero bits mean 0.0. Real samples get 1.0
  // below, so the weight tells them from padding, whose point (0, 0) and label 0 could pass for
  // real data.
  query.weights.assign(slots, 0);
  query.sampleCounts.assign(static_cast<size_t>(std::max(0, T)), 0);
  const uint16_t one = ML::floatToHalf(1.0f);
  int64_t total = 0;
  for (int32_t f = 0; f < T; ++f) {
    const size_t count = frames[f].labels.size();
    for (size_t j = 0; j < count; ++j) {
      // With rows of 500, sample 3 of frame 2 goes to slot 1003, and its coordinates to floats
      // 2006 and 2007.
      const size_t slot = static_cast<size_t>(f) * P + j;
      query.points[slot * 2] = frames[f].points[2 * j];
      query.points[slot * 2 + 1] = frames[f].points[2 * j + 1];
      query.labels[slot] = frames[f].labels[j];
      query.weights[slot] = one;
    }
    query.sampleCounts[f] = static_cast<int32_t>(count);
    total += static_cast<int64_t>(count);
  }
  // At least 1, so it can serve as a divisor even when no frame has samples.
  query.totalSamples = static_cast<float>(std::max<int64_t>(1, total));

  // Has to follow the packing, because own labels use the same slots as the query's labels.
  // hasMask separates a frame where the object has no mask from one where its labels are merely
  // zero.
  for (auto& object : objects) {
    if (ownMasks) object.ownLabels.assign(static_cast<size_t>(object.numFrames) * P, 0);
    object.hasMask.assign(static_cast<size_t>(object.numFrames), 0);
    for (int32_t f = 0; f < object.numFrames && f < static_cast<int32_t>(masks.size()); ++f) {
      const auto found = masks[f].byName.find(object.name);
      if (found == masks[f].byName.end()) continue;
      object.hasMask[f] = 1;
      if (!ownMasks) continue;
      const int32_t count = f < T ? query.sampleCounts[f] : 0;
      for (int32_t j = 0; j < count; ++j) {
        const size_t slot = static_cast<size_t>(f) * P + j;
        const int32_t px = static_cast<int32_t>(query.points[slot * 2]) + query.cropX0;
        const int32_t py = static_cast<int32_t>(query.points[slot * 2 + 1]) + query.cropY0;
        object.ownLabels[slot] = maskPixel(found->second, px, py);
      }
    }
  }
  return query;
}

// Splits the frames into half-open ranges whose sizes differ by at most one, none above batchSize.
// For 10 frames and size 4 there are 3 batches, with base 3 and one extra: 0 to 4, 4 to 7 and 7 to
// 10. This avoids a short last batch of 2.
std::vector<FrameBatch> planBatches(int32_t count, int32_t batchSize) {
  // A size of zero or less means no splitting. A count of zero also ends here, as one empty batch,
  // so the divisions below have a nonzero divisor.
  if (batchSize <= 0 || batchSize >= count) return {{0, count}};
  const int32_t n = (count + batchSize - 1) / batchSize;
  const int32_t base = count / n, extra = count % n;
  std::vector<FrameBatch> batches;
  int32_t begin = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t size = base + (i < extra ? 1 : 0);
    batches.push_back({begin, begin + size});
    begin += size;
  }
  return batches;
}

}  // namespace RotoPipeline
