#include "engine/autotrack/blips/areal_map.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/base/config.h"
#include "core/image/cpu_features.h"
#include "core/os/assertion.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr double kPatchShare = 0.075;
constexpr int kWidestCoarsePatch = 23, kRefineRadius = 3;

struct Pixel {
  int x = 0, y = 0;
};

struct Guide {
  MvPoint from, to;
};

/// Sizes are in pixels; the search margin is in image coordinates, both directions together.
struct GridPlan {
  int columns = 10, rows = 5, levels = 1;
  Pixel patch;
  MvPoint margin;
};

int Rint(double value) { return int(std::lrint(value)); }
int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

GridPlan PlanGrid(const MrvI& scene, int shot, bool acrossEyes, double aspect) {
  const ConfigTable& config = GlobalConfig();
  const int profile = ShotMotionProfile(scene, shot);
  const auto [width, height] = Shots(scene).GetShotImageSize(shot);
  const auto marginOf = [&](int section) {
    return MvPoint{config.Number(section, FourCC("schx")), config.Number(section, FourCC("schy"))};
  };
  GridPlan plan;
  const bool configurable = Shots(scene).GetCameraConfigMest(shot) == kMotionArealGrid;
  const int patchWidth = Rint(width * (configurable ? config.Number(profile, FourCC("refx")) : kPatchShare));
  for (int size = patchWidth; size > kWidestCoarsePatch; size /= 2) ++plan.levels;
  if (configurable) {
    plan.columns = config.Integer(profile, FourCC("xgrd"));
    plan.rows = config.Integer(profile, FourCC("ygrd"));
    if (plan.columns * plan.rows > AREAL_MAX) AssertFailed("areal_xg*areal_yg <= AREAL_MAX");
    plan.patch = {RoundUp(patchWidth, 16), Rint(height * config.Number(profile, FourCC("refy")))};
    plan.margin = marginOf(acrossEyes ? FourCC("rdst") : profile);
  } else {
    plan.patch = {8 << plan.levels, RoundUp(Rint(kPatchShare * aspect * height), 1 << (plan.levels - 1))};
    plan.margin = acrossEyes ? marginOf(FourCC("ster")) : MvPoint{1, aspect} * marginOf(profile).x;
  }
  return plan;
}

std::vector<Guide> CollectGuides(const MrvI& scene, ShotFrame from, ShotFrame to) {
  std::vector<Guide> guides;
  const auto add = [&](int fromTracker, int toTracker) {
    if (Trackers(scene).GetTkShot(fromTracker) != from.shot || Trackers(scene).GetTkShot(toTracker) != to.shot) return;
    const auto a = Trackers(scene).GetTkValidUV(fromTracker, from.frame),
               b = Trackers(scene).GetTkValidUV(toTracker, to.frame);
    if (a && b) guides.push_back({*a, *b});
  };
  for (int tracker = 0, count = Db(scene).Count(TRACKER); tracker < count; ++tracker) {
    if (from.shot == to.shot) {
      if (Db(scene).Get<bool>(TRACKER, tracker, TRACKER_SHOWN)) add(tracker, tracker);
    } else if (const int link = Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK); link >= 0 && link < count) {
      add(tracker, link);
      add(link, tracker);
    }
  }
  return guides;
}

void LoadPyramid(MrvI& scene, ShotFrame source, int levels, std::vector<RGBImage>& pyramid) {
  pyramid.resize(levels);
  GetShotCache(scene, source.shot).GetRGBImage(source.frame, std::nullopt, pyramid[0]);
  for (int level = 1; level < levels; ++level) HalveRegion(pyramid[level - 1], pyramid[level]);
}

/// Gives up, with a sum of at least `limit`, as soon as that is reached. Each row's sum covers whole groups of 16
/// bytes.
int64_t BlockDifferenceSse2(const RGBImage& a, Pixel atA, const RGBImage& b, Pixel atB, Pixel size, int64_t limit) {
  const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const uint8_t *rowA = a.Row(atA.y) + 3 * atA.x, *rowB = b.Row(atB.y) + 3 * atB.x;
  const int bytes = 3 * size.x & ~15;
  int64_t sum = 0;
  for (int y = 0; y < size.y && sum < limit; ++y, rowA += 3 * a.stride, rowB += 3 * b.stride) {
    __m128i lanes = _mm_setzero_si128();
    for (int i = 0; i < bytes; i += 16) lanes = _mm_add_epi32(lanes, _mm_sad_epu8(load(rowA + i), load(rowB + i)));
    sum += _mm_cvtsi128_si32(_mm_add_epi32(lanes, _mm_srli_si128(lanes, 8)));
  }
  return sum;
}

/// The same sums, 32 bytes at a time and a last 16 where the row has them.
[[gnu::target("avx2")]] int64_t BlockDifferenceAvx2(const RGBImage& a, Pixel atA, const RGBImage& b, Pixel atB,
                                                    Pixel size, int64_t limit) {
  // Lambdas would not take this function's instruction set, so the loads are spelt out.
  using Wide = const __m256i*;
  using Narrow = const __m128i*;
  const uint8_t *rowA = a.Row(atA.y) + 3 * atA.x, *rowB = b.Row(atB.y) + 3 * atB.x;
  const int bytes = 3 * size.x & ~15, pairs = bytes & ~31;
  int64_t sum = 0;
  for (int y = 0; y < size.y && sum < limit; ++y, rowA += 3 * a.stride, rowB += 3 * b.stride) {
    __m256i wide = _mm256_setzero_si256();
    for (int i = 0; i < pairs; i += 32)
      wide = _mm256_add_epi32(wide,
                              _mm256_sad_epu8(_mm256_loadu_si256(Wide(rowA + i)), _mm256_loadu_si256(Wide(rowB + i))));
    __m128i lanes = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    if (pairs < bytes)
      lanes = _mm_add_epi32(lanes,
                            _mm_sad_epu8(_mm_loadu_si128(Narrow(rowA + pairs)), _mm_loadu_si128(Narrow(rowB + pairs))));
    sum += _mm_cvtsi128_si32(_mm_add_epi32(lanes, _mm_srli_si128(lanes, 8)));
  }
  return sum;
}

int64_t BlockDifference(const RGBImage& a, Pixel atA, const RGBImage& b, Pixel atB, Pixel size, int64_t limit) {
  return HasCpuFeature(kCpuAVX2) ? BlockDifferenceAvx2(a, atA, b, atB, size, limit)
                                 : BlockDifferenceSse2(a, atA, b, atB, size, limit);
}

/// The sum of a row's first `bytes` bytes, a multiple of 16.
int RowByteSum(const uint8_t* row, int bytes) {
  __m128i lanes = _mm_setzero_si128();
  for (int i = 0; i < bytes; i += 16)
    lanes = _mm_add_epi64(
        lanes, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), _mm_setzero_si128()));
  return _mm_cvtsi128_si32(_mm_add_epi64(lanes, _mm_srli_si128(lanes, 8)));
}

/// The best place for the patch within `reach` of `guess`, which wins ties and must lie inside the image.
///
/// A block's difference is at least the sum over its rows of the differences between the row's sum in the patch and
/// in the block, and those sums take a fraction of the work. A place whose bound already reaches the least difference
/// so far could not take its place, so it is passed over without a comparison: the search finds what the plain one
/// does, in the same order.
Pixel SearchBlockSAD(const RGBImage& from, Pixel origin, Pixel size, const RGBImage& to, Pixel guess, Pixel reach) {
  Pixel best = guess;
  int64_t least = BlockDifference(from, origin, to, guess, size, INT64_MAX);
  const auto compare = [&](int x, int y) {
    if (const int64_t sum = BlockDifference(from, origin, to, {x, y}, size, least); sum < least) {
      least = sum;
      best = {x, y};
    }
  };
  const int firstX = std::max(guess.x - reach.x, 0), lastX = std::min(guess.x + reach.x, to.width - size.x);
  const int firstY = std::max(guess.y - reach.y, 0), lastY = std::min(guess.y + reach.y, to.height - size.y);
  if (firstX > lastX || firstY > lastY) return best;
  // A refinement's few places are compared directly: there the bounds cost about what they save.
  if (reach.x * reach.y <= kRefineRadius * kRefineRadius) {
    for (int y = firstY; y <= lastY; ++y) {
      for (int x = firstX; x <= lastX; ++x) compare(x, y);
    }
    return best;
  }
  const int bytes = 3 * size.x & ~15, columns = lastX - firstX + 1;
  std::vector<int> patchRows(size.y);
  for (int r = 0; r < size.y; ++r) patchRows[r] = RowByteSum(from.Row(origin.y + r) + 3 * origin.x, bytes);
  // Row sums of each block's rows, for every row the blocks cover and every column where one starts.
  std::vector<int> blockRows(size_t(lastY - firstY + size.y) * columns);
  for (int y = firstY; y < lastY + size.y; ++y) {
    const uint8_t* row = to.Row(y);
    int* sums = &blockRows[size_t(y - firstY) * columns];
    // Each next block drops the first pixel of the last one and takes the one after its end.
    sums[0] = RowByteSum(row + 3 * firstX, bytes);
    for (int i = 1; i < columns; ++i) {
      const uint8_t* start = row + 3 * (firstX + i - 1);
      sums[i] = sums[i - 1] - start[0] - start[1] - start[2] + start[bytes] + start[bytes + 1] + start[bytes + 2];
    }
  }
  std::vector<int> bounds(columns);
  for (int y = firstY; y <= lastY; ++y) {
    std::ranges::fill(bounds, 0);
    for (int r = 0; r < size.y; ++r) {
      const int* sums = &blockRows[size_t(y - firstY + r) * columns];
      VectorisedFor(columns, [&, patchRow = patchRows[r]](int i) { bounds[i] += std::abs(patchRow - sums[i]); });
    }
    for (int x = firstX; x <= lastX; ++x) {
      if (bounds[x - firstX] < least) compare(x, y);
    }
  }
  return best;
}

// The search is exhaustive only on the smallest images. Patches start on that level's pixels, so that one pyramid of
// the whole frame serves every cell.
MvPoint MatchCell(const GridPlan& plan, const std::vector<RGBImage>& from, const std::vector<RGBImage>& to,
                  MvPoint centre) {
  const int width = from[0].width, height = from[0].height, top = plan.levels - 1;
  if (to[0].width != width || to[0].height != height) return {};
  const auto start = [top](double uv, int extent, int size) {
    return (Rint((uv + 1) / 2 * extent - 0.5) - size / 2) >> top << top;
  };
  const Pixel origin{start(centre.x, width, plan.patch.x), start(centre.y, height, plan.patch.y)};
  if (origin.x < 0 || origin.y < 0 || origin.x + plan.patch.x >= width || origin.y + plan.patch.y >= height) return {};

  const auto at = [](Pixel p, int level) { return Pixel{p.x >> level, p.y >> level}; };
  const Pixel reach = at({Rint(plan.margin.x * width / 2), Rint(plan.margin.y * height / 2)}, top);
  if (reach.x <= 0 || reach.y <= 0) return {};
  Pixel found = SearchBlockSAD(from[top], at(origin, top), at(plan.patch, top), to[top], at(origin, top), reach);
  for (int level = top - 1; level >= 0; --level) {
    const RGBImage& image = to[level];
    const Pixel size = at(plan.patch, level);
    const Pixel guess{std::min(2 * found.x, image.width - size.x), std::min(2 * found.y, image.height - size.y)};
    found = SearchBlockSAD(from[level], at(origin, level), size, image, guess, {kRefineRadius, kRefineRadius});
  }
  return {2.0 * (found.x - origin.x) / width, 2.0 * (found.y - origin.y) / height};
}

MvPoint NearestGuideMotion(const std::vector<Guide>& guides, MvPoint centre, double aspect) {
  const Guide nearest = std::ranges::min(guides, {}, [&](const Guide& guide) {
    return LengthSquared(MvPoint{(guide.from.x - centre.x) * aspect, guide.from.y - centre.y});
  });
  return nearest.to - nearest.from;
}

}  // namespace

ArealPyramidShare::ArealPyramidShare(int shot, int first, std::vector<int> uses)
    : shot_(shot), first_(first), uses_(std::move(uses)), entries_(uses_.size()) {}

const std::vector<RGBImage>* ArealPyramidShare::Acquire(MrvI& scene, ShotFrame frame, int levels) {
  const size_t index = size_t(frame.frame - first_);
  if (frame.shot != shot_ || frame.frame < first_ || index >= entries_.size()) return nullptr;
  std::unique_lock lock(mutex_);
  if (Entry* entry = entries_[index].get()) {
    built_.wait(lock, [&] { return entry->ready; });
    return entry->levels == levels ? &entry->pyramid : nullptr;
  }
  entries_[index] = std::make_unique<Entry>();
  Entry& entry = *entries_[index];
  entry.levels = levels;
  if (!spares_.empty()) {
    entry.pyramid = std::move(spares_.back());
    spares_.pop_back();
  }
  // Built outside the lock, so that the other frames' pyramids go on being built and handed out meanwhile. A builder
  // waits for nothing, so a worker waiting here is never waited for.
  lock.unlock();
  LoadPyramid(scene, frame, levels, entry.pyramid);
  lock.lock();
  entry.ready = true;
  built_.notify_all();
  return &entry.pyramid;
}

void ArealPyramidShare::Done(int frame) {
  const size_t index = size_t(frame - first_);
  if (frame < first_ || index >= uses_.size()) return;
  const std::lock_guard lock(mutex_);
  if (--uses_[index] > 0 || !entries_[index]) return;
  spares_.push_back(std::move(entries_[index]->pyramid));
  entries_[index].reset();
}

int ArealPyramidShare::Held() const {
  const std::lock_guard lock(mutex_);
  return int(std::ranges::count_if(entries_, [](const auto& entry) { return entry != nullptr; }));
}

ArealMap ComputeArealMap(MrvI& scene, ShotFrame from, ShotFrame to, ArealWorkspace& workspace,
                         ArealPyramidShare* share) {
  const int mode = Shots(scene).GetCameraConfigMest(from.shot);
  if ((mode != kMotionAreal && mode != kMotionArealGrid) || from.frame < 0 || to.frame < 0) return ArealMap();
  const double aspect = (Shots(scene).GetShotAspect(from.shot) + Shots(scene).GetShotAspect(to.shot)) / 2;
  const GridPlan plan = PlanGrid(scene, from.shot, from.shot != to.shot, aspect);
  if (plan.columns <= 0 || plan.rows <= 0) return ArealMap();
  const MvPoint step{(2 - plan.margin.x) / plan.columns, (2 - plan.margin.y) / plan.rows};
  const MvPoint origin = (step + plan.margin) / 2 - MvPoint{1, 1};
  ArealMap map{from.frame,    plan.columns,  plan.rows,         float(origin.x),  float(origin.y),
               float(step.x), float(step.y), float(1 / step.x), float(1 / step.y)};

  const std::vector<Guide> guides = CollectGuides(scene, from, to);
  const std::vector<RGBImage>*fromPyramid = nullptr, *toPyramid = nullptr;
  if (guides.empty()) {
    const auto pyramidOf = [&](ShotFrame frame, std::vector<RGBImage>& own) {
      if (const std::vector<RGBImage>* shared = share ? share->Acquire(scene, frame, plan.levels) : nullptr)
        return shared;
      LoadPyramid(scene, frame, plan.levels, own);
      return static_cast<const std::vector<RGBImage>*>(&own);
    };
    // The later frame first: its worker has just read it, and the worker on the earlier one may still be building
    // that one's, which is then ready or nearly so.
    toPyramid = pyramidOf(to, workspace.to);
    fromPyramid = pyramidOf(from, workspace.from);
  }
  for (int cell = 0; cell < plan.columns * plan.rows; ++cell) {
    const MvPoint centre = origin + MvPoint{cell % plan.columns * step.x, cell / plan.columns * step.y};
    const MvPoint motion =
        guides.empty() ? MatchCell(plan, *fromPyramid, *toPyramid, centre) : NearestGuideMotion(guides, centre, aspect);
    map.cells[cell] = {float(motion.x), float(motion.y)};
  }
  return map;
}
