#include "engine/autotrack/blips/areal_map.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "core/base/config.h"
#include "core/image/cpu_features.h"
#include "core/os/assertion.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr double kPatchShare = 0.075;
constexpr int kWidestCoarsePatch = 23, kRefineRadius = 3;
/// How far about twice the coarser level's answer the guess of the exhaustive search is refined on the full frame, and
/// on the halvings between: twice a coarser answer mostly lies within a pixel of the finer one, and a guess off by
/// more only leaves the exhaustive search more to weigh.
constexpr int kFullRefineRadius = 2, kHalvedRefineRadius = 1;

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

/// The grid the shot's motion profile sets.
GridPlan PlanGrid(const MrvI& scene, int shot, bool acrossEyes) {
  const ConfigTable& config = GlobalConfig();
  const int profile = ShotMotionProfile(scene, shot);
  const auto [width, height] = Shots(scene).GetShotImageSize(shot);
  GridPlan plan;
  const int patchWidth = Rint(width * config.Number(profile, FourCC("refx")));
  for (int size = patchWidth; size > kWidestCoarsePatch; size /= 2) ++plan.levels;
  plan.columns = config.Integer(profile, FourCC("xgrd"));
  plan.rows = config.Integer(profile, FourCC("ygrd"));
  if (plan.columns * plan.rows > AREAL_MAX) AssertFailed("areal_xg*areal_yg <= AREAL_MAX");
  plan.patch = {RoundUp(patchWidth, 16), Rint(height * config.Number(profile, FourCC("refy")))};
  const int section = acrossEyes ? FourCC("rdst") : profile;
  plan.margin = {config.Number(section, FourCC("schx")), config.Number(section, FourCC("schy"))};
  return plan;
}

/// The trackers that may guide a map within one shot: of every object on the shot, in object order, the shown
/// trackers of its list, in list order.
std::vector<int> CollectShotGuides(const MrvI& scene, int shot) {
  std::vector<int> trackers;
  for (int object = 0, count = Db(scene).Count(OBJECT); object < count; ++object) {
    if (Db(scene).Get<int>(OBJECT, object, OBJ_SHOT) != shot) continue;
    for (const int tracker : Trackers(scene).ObjTrackers(object)) {
      if (Db(scene).Get<bool>(TRACKER, tracker, TRACKER_SHOWN)) trackers.push_back(tracker);
    }
  }
  return trackers;
}

/// Each tracker's move from one frame to the other, where it is valid at both.
std::vector<Guide> GetShotGuidePositions(const MrvI& scene, const std::vector<int>& trackers, int from, int to) {
  std::vector<Guide> guides;
  for (const int tracker : trackers) {
    const auto a = Trackers(scene).GetTkValidUV(tracker, from), b = Trackers(scene).GetTkValidUV(tracker, to);
    if (a && b) guides.push_back({*a, *b});
  }
  return guides;
}

/// The linked trackers of a stereo pair, in tracker order, the one on shot A first. A pair that links both ways is
/// listed twice, which changes no map.
std::vector<std::pair<int, int>> CollectStereoGuides(const MrvI& scene, int shotA, int shotB) {
  std::vector<std::pair<int, int>> pairs;
  for (int tracker = 0, count = Db(scene).Count(TRACKER); tracker < count; ++tracker) {
    const int link = Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK);
    if (link < 0 || link >= count) continue;
    const int shot = Trackers(scene).GetTkShot(tracker), linkShot = Trackers(scene).GetTkShot(link);
    if (shot == shotA && linkShot == shotB) pairs.emplace_back(tracker, link);
    if (shot == shotB && linkShot == shotA) pairs.emplace_back(link, tracker);
  }
  return pairs;
}

/// Both eyes' positions of each pair at the one frame, where both are valid.
std::vector<Guide> GetStereoGuidePositions(const MrvI& scene, const std::vector<std::pair<int, int>>& pairs,
                                           int frame) {
  std::vector<Guide> guides;
  for (const auto& [a, b] : pairs) {
    const auto at = Trackers(scene).GetTkValidUV(a, frame), bt = Trackers(scene).GetTkValidUV(b, frame);
    if (at && bt) guides.push_back({*at, *bt});
  }
  return guides;
}

// Along one shot a tracker moves from the first frame to the second; across two shots (a stereo pair) the linked
// trackers are compared at the second frame, where both eyes see the same moment.
std::vector<Guide> CollectGuides(const MrvI& scene, ShotFrame from, ShotFrame to) {
  if (from.shot == to.shot)
    return GetShotGuidePositions(scene, CollectShotGuides(scene, from.shot), from.frame, to.frame);
  return GetStereoGuidePositions(scene, CollectStereoGuides(scene, from.shot, to.shot), to.frame);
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
  return HasCpuFeature(CpuFeatures::AVX2) ? BlockDifferenceAvx2(a, atA, b, atB, size, limit)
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

/// The running sums down the blocks' columns above each row of the blocks of one row of places, and one past the last.
using BlockRows = std::vector<const uint32_t*>;

/// Bands of rows of a patch and of the blocks of one row of places: band k of the block at column i sums to
/// below[start[k + 1]][i] - below[start[k]][i].
struct PlaceBands {
  std::vector<int> start;  ///< each band's first row, then one past the last
  std::vector<int> patch;  ///< the patch's sum over each band
  int Bound(const BlockRows& below, int i) const {
    int bound = 0;
    for (size_t k = 0; k + 1 < start.size(); ++k)
      bound += std::abs(patch[k] - int(below[size_t(start[k + 1])][i] - below[size_t(start[k])][i]));
    return bound;
  }
};

/// The bound over the bands of the eight places from column i on.
[[gnu::target("avx2")]] __m256i BandBoundAvx2(const PlaceBands& bands, const BlockRows& below, int i) {
  using Wide = const __m256i*;
  __m256i bound = _mm256_setzero_si256(), top = _mm256_loadu_si256(Wide(below[size_t(bands.start[0])] + i));
  for (size_t k = 0; k + 1 < bands.start.size(); ++k) {
    const __m256i bottom = _mm256_loadu_si256(Wide(below[size_t(bands.start[k + 1])] + i));
    const __m256i patch = _mm256_set1_epi32(bands.patch[k]);
    bound = _mm256_add_epi32(bound, _mm256_abs_epi32(_mm256_sub_epi32(patch, _mm256_sub_epi32(bottom, top))));
    top = bottom;
  }
  return bound;
}

/// The lanes whose bound is at most `most`, a bit each.
[[gnu::target("avx2")]] unsigned WithinAvx2(__m256i bound, __m256i most) {
  return ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(bound, most)))) & 0xffu;
}

/// Appends to `out`, in order, the columns from `begin` to `end` - 1 whose bound over the quarter bands, and then over
/// each of the finer band sets, is at most `limit`; its blocks' whole sums are tried first, eight places at a time.
/// `below` holds the rows that every band set starts at.
[[gnu::target("avx2")]] void QuarterCandidatesAvx2(const PlaceBands& quarters, std::span<const PlaceBands* const> finer,
                                                   const BlockRows& below, int patchSum, int begin, int end, int limit,
                                                   std::vector<int>& out) {
  using Wide = const __m256i*;
  const __m256i most = _mm256_set1_epi32(limit), whole = _mm256_set1_epi32(patchSum);
  const uint32_t *b0 = below[size_t(quarters.start[0])], *b4 = below[size_t(quarters.start[4])];
  int i = begin;
  for (; i + 8 <= end; i += 8) {
    const __m256i r0 = _mm256_loadu_si256(Wide(b0 + i)), r4 = _mm256_loadu_si256(Wide(b4 + i));
    const __m256i wholeOver =
        _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(whole, _mm256_sub_epi32(r4, r0))), most);
    if (_mm256_movemask_epi8(wholeOver) == -1) continue;
    unsigned near = WithinAvx2(BandBoundAvx2(quarters, below, i), most);
    for (size_t set = 0; set < finer.size() && near != 0; ++set)
      near &= WithinAvx2(BandBoundAvx2(*finer[set], below, i), most);
    for (; near != 0; near &= near - 1) out.push_back(i + std::countr_zero(near));
  }
  for (; i < end; ++i) {
    bool near = quarters.Bound(below, i) <= limit;
    for (size_t set = 0; set < finer.size() && near; ++set) near = finer[set]->Bound(below, i) <= limit;
    if (near) out.push_back(i);
  }
}

void QuarterCandidates(const PlaceBands& quarters, std::span<const PlaceBands* const> finer, const BlockRows& below,
                       int patchSum, int begin, int end, int limit, std::vector<int>& out) {
  if (HasCpuFeature(CpuFeatures::AVX2))
    return QuarterCandidatesAvx2(quarters, finer, below, patchSum, begin, end, limit, out);
  for (int i = begin; i < end; ++i) {
    if (quarters.Bound(below, i) <= limit) out.push_back(i);
  }
}

/// The bounds over two band sets of the eight places from column i on, each into its own eight lanes.
[[gnu::target("avx2")]] void BandBoundsAvx2(const PlaceBands& a, const PlaceBands& b, const BlockRows& below, int i,
                                            int* aBounds, int* bBounds) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(aBounds), BandBoundAvx2(a, below, i));
  _mm256_store_si256(reinterpret_cast<__m256i*>(bBounds), BandBoundAvx2(b, below, i));
}

/// What SearchPlacesSAD works in, kept by each thread so that its searches allocate only while sizes grow.
struct SearchScratch {
  std::vector<uint32_t> ownSums;
  std::vector<int> patchRows, candidates;
  PlaceBands quarters, fine, rows;
  BlockRows below;
  std::vector<std::pair<int, int>> stretches;
};

/// The least and greatest sums of each band of rows over runs of a row of places: for band k, lows[k][run] and
/// highs[k][run], with the patch's sum over the band. Every sum is less than 2^31.
struct BandRanges {
  static constexpr int kMostBands = 4;
  int bands = 0;
  const uint32_t *lows[kMostBands] = {}, *highs[kMostBands] = {};
  int32_t patch[kMostBands] = {};
};

/// Appends the stretches [first, end) of runs from `firstRun` to `endRun` - 1 whose blocks may differ from the patch
/// by at most `limit`: a block's difference is at least the sum over the bands of how far the patch's band sum lies
/// outside the range of the run's.
[[gnu::target("avx2")]] void NearStretchesAvx2(const BandRanges& ranges, int firstRun, int endRun, int limit,
                                               std::vector<std::pair<int, int>>& stretches) {
  using Wide = const __m256i*;
  const __m256i most = _mm256_set1_epi32(limit), zero = _mm256_setzero_si256();
  int open = -1, run = firstRun;
  const auto take = [&](int at, bool near) {
    if (near && open < 0) open = at;
    if (!near && open >= 0) {
      stretches.emplace_back(open, at);
      open = -1;
    }
  };
  for (; run + 8 <= endRun; run += 8) {
    __m256i bound = zero;
    for (int k = 0; k < ranges.bands; ++k) {
      const __m256i patch = _mm256_set1_epi32(ranges.patch[k]);
      const __m256i under = _mm256_sub_epi32(_mm256_loadu_si256(Wide(ranges.lows[k] + run)), patch);
      const __m256i over = _mm256_sub_epi32(patch, _mm256_loadu_si256(Wide(ranges.highs[k] + run)));
      bound = _mm256_add_epi32(bound, _mm256_max_epi32(_mm256_max_epi32(under, over), zero));
    }
    const unsigned farMask = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(bound, most))));
    if (farMask == 0xffu && open < 0) continue;
    if (farMask == 0 && open >= 0) continue;
    for (int k = 0; k < 8; ++k) take(run + k, !(farMask >> k & 1u));
  }
  for (; run < endRun; ++run) {
    int64_t bound = 0;
    for (int k = 0; k < ranges.bands; ++k)
      bound += std::max<int64_t>(
          {int64_t(ranges.lows[k][run]) - ranges.patch[k], ranges.patch[k] - int64_t(ranges.highs[k][run]), 0});
    take(run, bound <= limit);
  }
  if (open >= 0) stretches.emplace_back(open, endRun);
}

void NearStretches(const BandRanges& ranges, int firstRun, int endRun, int limit,
                   std::vector<std::pair<int, int>>& stretches) {
  if (HasCpuFeature(CpuFeatures::AVX2)) return NearStretchesAvx2(ranges, firstRun, endRun, limit, stretches);
  int open = -1;
  for (int run = firstRun; run < endRun; ++run) {
    int64_t bound = 0;
    for (int k = 0; k < ranges.bands; ++k)
      bound += std::max<int64_t>(
          {int64_t(ranges.lows[k][run]) - ranges.patch[k], ranges.patch[k] - int64_t(ranges.highs[k][run]), 0});
    const bool near = bound <= limit;
    if (near && open < 0) open = run;
    if (!near && open >= 0) {
      stretches.emplace_back(open, run);
      open = -1;
    }
  }
  if (open >= 0) stretches.emplace_back(open, endRun);
}

/// Which of two equally good places a search keeps.
enum class Ties {
  Guess,     ///< the place it started from
  Earliest,  ///< the first in row order, top to bottom and left to right
};

/// The least and greatest of bottom[i] - top[i] over each run of 16 of the `columns` columns: the runs' least, then
/// their greatest.
[[gnu::target("avx2")]] void RangeRowAvx2(const uint32_t* top, const uint32_t* bottom, int columns, uint32_t* out) {
  using Wide = const __m256i*;
  const int runs = (columns + 15) / 16, whole = columns / 16;
  for (int run = 0; run < whole; ++run) {
    const int i = 16 * run;
    const __m256i a = _mm256_sub_epi32(_mm256_loadu_si256(Wide(bottom + i)), _mm256_loadu_si256(Wide(top + i)));
    const __m256i b = _mm256_sub_epi32(_mm256_loadu_si256(Wide(bottom + i + 8)), _mm256_loadu_si256(Wide(top + i + 8)));
    __m128i least = _mm_min_epu32(_mm256_castsi256_si128(_mm256_min_epu32(a, b)),
                                  _mm256_extracti128_si256(_mm256_min_epu32(a, b), 1));
    __m128i most = _mm_max_epu32(_mm256_castsi256_si128(_mm256_max_epu32(a, b)),
                                 _mm256_extracti128_si256(_mm256_max_epu32(a, b), 1));
    least = _mm_min_epu32(least, _mm_shuffle_epi32(least, 0x4e));
    most = _mm_max_epu32(most, _mm_shuffle_epi32(most, 0x4e));
    least = _mm_min_epu32(least, _mm_shuffle_epi32(least, 0xb1));
    most = _mm_max_epu32(most, _mm_shuffle_epi32(most, 0xb1));
    out[run] = uint32_t(_mm_cvtsi128_si32(least));
    out[runs + run] = uint32_t(_mm_cvtsi128_si32(most));
  }
  if (whole < runs) {
    uint32_t least = UINT32_MAX, most = 0;
    for (int i = 16 * whole; i < columns; ++i) {
      least = std::min(least, bottom[i] - top[i]);
      most = std::max(most, bottom[i] - top[i]);
    }
    out[whole] = least;
    out[runs + whole] = most;
  }
}

void RangeRow(const uint32_t* top, const uint32_t* bottom, int columns, uint32_t* out) {
  if (HasCpuFeature(CpuFeatures::AVX2)) return RangeRowAvx2(top, bottom, columns, out);
  const int runs = (columns + 15) / 16;
  for (int run = 0; run < runs; ++run) {
    uint32_t least = UINT32_MAX, most = 0;
    for (int i = 16 * run; i < std::min(columns, 16 * run + 16); ++i) {
      least = std::min(least, bottom[i] - top[i]);
      most = std::max(most, bottom[i] - top[i]);
    }
    out[run] = least;
    out[runs + run] = most;
  }
}

/// Two rows of ranges of `runs` runs as RangeRow writes them, merged into `out`, which may be either.
void MergeRanges(const uint32_t* a, const uint32_t* b, int runs, uint32_t* out) {
  for (int run = 0; run < runs; ++run) {
    out[run] = std::min(a[run], b[run]);
    out[runs + run] = std::max(a[runs + run], b[runs + run]);
  }
}

/// The running sums of the three bytes of a row's pixels: out[0] is 0 and out[j] the sum of the first j pixels'
/// bytes, for j up to `pixels`, which the row holds.
[[gnu::target("avx2")]] void PixelRunningSumsAvx2(const uint8_t* row, int pixels, uint32_t* out) {
  using Narrow = const __m128i*;
  // Each lane loads four pixels and a spare byte; each of its dwords takes one pixel's bytes and a zero.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                          -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1), last = _mm256_set1_epi32(7);
  __m256i carry = _mm256_setzero_si256();
  out[0] = 0;
  int j = 0;
  // Eight pixels at a time while the second lane's 16 bytes lie inside the row.
  for (; j + 10 <= pixels; j += 8) {
    const __m128i low = _mm_loadu_si128(Narrow(row + 3 * j)), high = _mm_loadu_si128(Narrow(row + 3 * j + 12));
    __m256i sums = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
    sums = _mm256_madd_epi16(_mm256_maddubs_epi16(sums, ones8), ones16);
    sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 4));
    sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 8));
    sums = _mm256_add_epi32(sums, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sums, sums, 0x08), 0xff));
    sums = _mm256_add_epi32(sums, carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j + 1), sums);
    carry = _mm256_permutevar8x32_epi32(sums, last);
  }
  for (uint32_t sum = out[j]; j < pixels; ++j)
    out[j + 1] = sum += uint32_t(row[3 * j]) + row[3 * j + 1] + row[3 * j + 2];
}

void PixelRunningSums(const uint8_t* row, int pixels, uint32_t* out) {
  if (HasCpuFeature(CpuFeatures::AVX2)) return PixelRunningSumsAvx2(row, pixels, out);
  uint32_t sum = 0;
  out[0] = 0;
  for (int j = 0; j < pixels; ++j) out[j + 1] = sum += uint32_t(row[3 * j]) + row[3 * j + 1] + row[3 * j + 2];
}

/// The sums of the first `bytes` bytes of every block row whose first pixel lies from `firstX` to `lastX`, on the rows
/// from `firstY` to `endY` - 1, kept as running sums down each column from a row of zeros: rows a to b - 1 of the
/// block whose top left is (x, y) sum to Below(y + b)[x - firstX] - Below(y + a)[x - firstX]. The sums wrap, and their
/// differences, no larger than a block, come out exact.
class BlockRowSums {
 public:
  /// Fills `storage`, which it reads from then on, reusing its memory.
  BlockRowSums(const RGBImage& image, int firstX, int lastX, int firstY, int endY, int bytes,
               std::vector<uint32_t>& storage)
      : firstX_(firstX),
        lastX_(lastX),
        firstY_(firstY),
        endY_(endY),
        columns_(lastX - firstX + 1),
        bytes_(bytes),
        running_(storage) {
    running_.resize(size_t(endY - firstY + 1) * columns_);
    std::fill_n(running_.begin(), columns_, 0u);
    // A block row's bytes are `whole` pixels and `rest` bytes of the next: the pixels' sum is a difference of the
    // row's running sum of pixels, which is the only serial work of a row.
    const int whole = bytes / 3, rest = bytes % 3;
    std::vector<uint32_t> pixels(static_cast<size_t>(columns_ + whole));
    for (int y = firstY; y < endY; ++y) {
      const uint8_t* row = image.Row(y) + 3 * firstX;
      PixelRunningSums(row, int(pixels.size()) - 1, pixels.data());
      const uint32_t* above = Below(y);
      uint32_t* running = &running_[size_t(y - firstY + 1) * columns_];
      const uint32_t *from = pixels.data(), *to = pixels.data() + whole;
      VectorisedFor(columns_, [=](int i) { running[i] = above[i] + (to[i] - from[i]); });
      if (rest == 0) continue;
      const uint8_t* next = row + 3 * whole;
      for (int i = 0; i < columns_; ++i) running[i] += next[3 * i] + (rest == 2 ? next[3 * i + 1] : 0);
    }
  }

  /// The least and the greatest of the sums of `height` rows of the blocks over each run of kRangeColumns columns,
  /// for every first row the table holds them from, into `storage`, which the table reads from then on; and the same
  /// over every kRangeRows such first rows in a row, the last ones cut to the table.
  void RangeBandSums(int height, std::vector<uint32_t>& storage) {
    ranges_ = &storage;
    rangeHeight_ = height;
    const int places = endY_ - firstY_ - height + 1, runs = (columns_ + kRangeColumns - 1) / kRangeColumns;
    rangeRuns_ = runs;
    rangeRows_ = std::max(places, 0);
    const size_t row = size_t(runs) * 2;
    storage.resize(size_t(rangeRows_) * row * 2);
    for (int y = 0; y < places; ++y)
      RangeRow(Below(firstY_ + y), Below(firstY_ + y + height), columns_, &storage[size_t(y) * row]);
    uint32_t* stretched = storage.data() + size_t(rangeRows_) * row;
    for (int y = 0; y < rangeRows_; ++y) {
      uint32_t* out = stretched + size_t(y) * row;
      std::copy_n(&storage[size_t(y) * row], row, out);
      for (int k = 1; k < kRangeRows && y + k < rangeRows_; ++k)
        MergeRanges(out, &storage[size_t(y + k) * row], runs, out);
    }
  }
  /// How many rows RangeBandSums summed; 0 when it has not been asked.
  int RangeHeight() const { return ranges_ ? rangeHeight_ : 0; }
  /// The least sum of each run of columns of the rows from y on, and after as many of them the greatest.
  const uint32_t* BandRanges(int y) const { return &(*ranges_)[size_t(y - firstY_) * rangeRuns_ * 2]; }
  /// The same over the kRangeRows first rows from y on.
  const uint32_t* StretchRanges(int y) const {
    return &(*ranges_)[(size_t(rangeRows_) + size_t(y - firstY_)) * rangeRuns_ * 2];
  }
  int RangeRuns() const { return rangeRuns_; }

  static constexpr int kRangeRows = 4;
  static constexpr int kRangeColumns = 16;

  /// Whether the table holds the blocks with those first pixels and rows.
  bool Covers(int firstX, int lastX, int firstY, int endY) const {
    return firstX >= firstX_ && lastX <= lastX_ && firstY >= firstY_ && endY <= endY_;
  }
  /// The running sums above row y, from column firstX on.
  const uint32_t* Below(int y) const { return &running_[size_t(y - firstY_) * columns_]; }
  int FirstX() const { return firstX_; }
  /// How many first pixels of blocks each row holds.
  int Columns() const { return columns_; }
  /// How many bytes of each block row are summed.
  int Bytes() const { return bytes_; }

 private:
  int firstX_, lastX_, firstY_, endY_, columns_, bytes_;
  std::vector<uint32_t>& running_;
  std::vector<uint32_t>* ranges_ = nullptr;
  int rangeHeight_ = 0, rangeRuns_ = 0, rangeRows_ = 0;
};

/// Lower bounds on the differences of a window of places from one search of a patch, for a later search of the same
/// patch over the same image: a place whose bound exceeds the later search's least difference cannot win there, and
/// need not be weighed again.
struct PlaceFloors {
  Pixel first{0, 0}, last{-1, -1};  ///< none until Cover
  std::vector<int64_t> floors;      ///< row by row

  void Cover(Pixel from, Pixel to) {
    first = from;
    last = to;
    floors.assign(size_t(last.x - first.x + 1) * (last.y - first.y + 1), 0);
  }
  bool Holds(int x, int y) const { return x >= first.x && x <= last.x && y >= first.y && y <= last.y; }
  int64_t& At(int x, int y) { return floors[size_t(y - first.y) * (last.x - first.x + 1) + (x - first.x)]; }
  int64_t At(int x, int y) const { return floors[size_t(y - first.y) * (last.x - first.x + 1) + (x - first.x)]; }
};

/// The bands of rows over whose sums SearchPlacesSAD's cheaper bounds are taken: quarters, and finer ones.
constexpr int kQuarterBands = 4, kFineBands = 16;

/// The best place for the patch among the places from `first` to `last`, which must hold the patch inside the image,
/// starting from `guess`, which must lie among them.
///
/// A block's difference is at least the sum over its rows of the differences between the row's sum in the patch and
/// in the block; cut the rows into bands and it is at least the same sum over the bands' sums, the fewer the bands
/// the smaller, and at least the difference of the whole patch's and block's sums. Each bound takes a fraction of the
/// work of the next, so a place is tried against the least difference so far with the cheapest first, and passed over
/// as soon as one shows that it could not take the best one's place: the search finds what the plain one does, in the
/// same order. The guess only sets how much is passed over; where ties go to the earliest place, the result does not
/// depend on it. The table, when given and covering the blocks, holds `to`'s sums of rows as wide as the patch's `3 *
/// size.x & ~15` bytes. `found`, when given, receives a lower bound on every place's difference; `known` holds those
/// of an earlier search of the same patch over the same image.
Pixel SearchPlacesSAD(const RGBImage& from, Pixel origin, Pixel size, const RGBImage& to, Pixel first, Pixel last,
                      Pixel guess, Ties ties, const BlockRowSums* table = nullptr, PlaceFloors* found = nullptr,
                      const PlaceFloors* known = nullptr) {
  Pixel best = guess;
  int64_t least = BlockDifference(from, origin, to, guess, size, INT64_MAX);
  if (found) {
    found->Cover(first, last);
    found->At(guess.x, guess.y) = least;
  }
  // A difference is no smaller than its floor, so a place whose floor exceeds the least difference can't win.
  const auto settled = [&](int x, int y) { return known && known->Holds(x, y) && known->At(x, y) > least; };
  const auto before = [&](int x, int y) {
    return ties == Ties::Earliest && (y < best.y || (y == best.y && x < best.x));
  };
  const auto compare = [&](int x, int y) {
    const bool earlier = before(x, y);
    // A sum given up on is still no larger than the whole difference.
    const int64_t sum = BlockDifference(from, origin, to, {x, y}, size, earlier ? least + 1 : least);
    if (found) found->At(x, y) = sum;
    if (sum < least || (earlier && sum == least)) {
      least = sum;
      best = {x, y};
    }
  };
  // A refinement's few places are compared directly where no table of the frame's sums is at hand: building one costs
  // about what the bounds save.
  const bool tabled =
      table && table->Covers(first.x, last.x, first.y, last.y + size.y) && table->Bytes() == (3 * size.x & ~15);
  if (!tabled && (last.x - first.x + 1) * (last.y - first.y + 1) <= (2 * kRefineRadius + 1) * (2 * kRefineRadius + 1)) {
    for (int y = first.y; y <= last.y; ++y) {
      for (int x = first.x; x <= last.x; ++x)
        if (!settled(x, y)) compare(x, y);
    }
    return best;
  }
  const int bytes = 3 * size.x & ~15, columns = last.x - first.x + 1;
  // The buffers are the thread's own, kept from call to call.
  thread_local SearchScratch scratch;
  std::optional<BlockRowSums> own;
  if (!tabled) {
    own.emplace(to, first.x, last.x, first.y, last.y + size.y, bytes, scratch.ownSums);
    table = &*own;
  }
  std::vector<int>& patchRows = scratch.patchRows;
  patchRows.resize(size_t(size.y));
  for (int r = 0; r < size.y; ++r) patchRows[r] = RowByteSum(from.Row(origin.y + r) + 3 * origin.x, bytes);
  const auto bandsOf = [&](int count, PlaceBands& bands) -> const PlaceBands& {
    count = std::min(count, size.y);
    bands.start.clear();
    bands.patch.clear();
    for (int band = 0; band <= count; ++band) bands.start.push_back(band * size.y / count);
    for (int band = 0; band < count; ++band) {
      int sum = 0;
      for (int r = bands.start[band]; r < bands.start[band + 1]; ++r) sum += patchRows[r];
      bands.patch.push_back(sum);
    }
    return bands;
  };
  const PlaceBands &quarters = bandsOf(kQuarterBands, scratch.quarters), &fine = bandsOf(kFineBands, scratch.fine),
                   &rows = bandsOf(size.y, scratch.rows);
  // The candidates after the quarters are weighed on the finer bands too, eight at a time, before the rows' bound.
  const PlaceBands* const finer[] = {&fine};
  int patchSum = 0;
  for (const int sum : patchRows) patchSum += sum;
  const auto passes = [&](int64_t bound, int x, int y) { return bound < least || (bound == least && before(x, y)); };
  const int offset = first.x - table->FirstX();
  // Runs of columns whose blocks all lie too far from the patch are passed over at once, where the table has ranged
  // the sums of their quarters' rows, or of their whole blocks.
  const int bandHeight = table->RangeHeight();
  const bool quartered = quarters.start.size() == kQuarterBands + 1;
  const int rangedBands = !quartered || bandHeight == 0          ? 0
                          : bandHeight == size.y                 ? 1
                          : bandHeight * kQuarterBands == size.y ? kQuarterBands
                                                                 : 0;
  BandRanges ranges;
  ranges.bands = rangedBands;
  for (int k = 0; k < rangedBands; ++k) ranges.patch[k] = rangedBands == 1 ? patchSum : quarters.patch[size_t(k)];
  constexpr int kRun = BlockRowSums::kRangeColumns;
  BlockRows& below = scratch.below;
  below.assign(size_t(size.y) + 1, nullptr);
  std::vector<int>& candidates = scratch.candidates;
  std::vector<std::pair<int, int>>& stretches = scratch.stretches;
  candidates.clear();
  // The bounds of eight places from `batch` on, over the fine bands and over the rows, worked out together when the
  // table holds the eight; a batch of -1 holds none.
  const bool wide = HasCpuFeature(CpuFeatures::AVX2);
  alignas(32) int fineBounds[8], rowsBounds[8];
  int batch = -1;
  const auto boundsOf = [&](int i) {
    if (!wide || offset + i + 8 > table->Columns()) return std::pair<int64_t, int64_t>{-1, -1};
    if (batch < 0 || i < batch || i >= batch + 8) {
      batch = i;
      BandBoundsAvx2(fine, rows, below, i, fineBounds, rowsBounds);
    }
    return std::pair<int64_t, int64_t>{fineBounds[i - batch], rowsBounds[i - batch]};
  };
  const auto pointBands = [&](int y) {
    for (const int r : quarters.start) below[size_t(r)] = table->Below(y + r) + offset;
    for (const int r : fine.start) below[size_t(r)] = table->Below(y + r) + offset;
  };
  const auto nearRuns = [&](int y, int limit, bool stretch) {
    for (int k = 0; k < rangedBands; ++k) {
      ranges.lows[k] = stretch ? table->StretchRanges(y + k * bandHeight) : table->BandRanges(y + k * bandHeight);
      ranges.highs[k] = ranges.lows[k] + table->RangeRuns();
    }
    stretches.clear();
    NearStretches(ranges, offset / kRun, (offset + columns - 1) / kRun + 1, limit, stretches);
    return !stretches.empty();
  };
  const auto fillFloors = [&](int y, int limit) {
    if (found)
      for (int x = first.x; x <= last.x; ++x)
        if (x != best.x || y != best.y) found->At(x, y) = int64_t(limit) + 1;
  };
  // Where the table ranges stretches of first rows too, a stretch of rows of places none of whose runs lies near is
  // passed over whole: the least difference can't change on rows without candidates.
  constexpr int kStretch = BlockRowSums::kRangeRows;
  int stretchEnd = first.y;
  for (int y = first.y; y <= last.y; ++y) {
    // Each bound is no smaller than the one before it, and no larger than the difference itself.
    candidates.clear();
    const int limit = int(std::min<int64_t>(least, INT_MAX));
    if (rangedBands > 0 && y >= stretchEnd && y + kStretch - 1 <= last.y) {
      stretchEnd = y + kStretch;
      if (!nearRuns(y, limit, true)) {
        for (int skipped = y; skipped < stretchEnd; ++skipped) fillFloors(skipped, limit);
        y = stretchEnd - 1;
        continue;
      }
    }
    // Every place that the bounds below pass over has one above the row's first least difference.
    fillFloors(y, limit);
    if (!quartered) {
      for (int i = 0; i < columns; ++i) candidates.push_back(i);
    } else if (rangedBands == 0) {
      pointBands(y);
      QuarterCandidates(quarters, finer, below, patchSum, 0, columns, limit, candidates);
    } else {
      // Runs are counted in the table's columns, from its first; neighbouring runs that may hold candidates are
      // searched together.
      if (nearRuns(y, limit, false)) pointBands(y);
      for (const auto& [from, to] : stretches)
        QuarterCandidates(quarters, finer, below, patchSum, std::max(from * kRun - offset, 0),
                          std::min(to * kRun - offset, columns), limit, candidates);
    }
    if (candidates.empty()) continue;
    for (int r = 0; r <= size.y; ++r) below[size_t(r)] = table->Below(y + r) + offset;
    batch = -1;
    for (const int i : candidates) {
      const int x = first.x + i;
      if ((x == best.x && y == best.y) || settled(x, y)) continue;
      auto [fineBound, rowsBound] = boundsOf(i);
      if (fineBound < 0) {
        fineBound = fine.Bound(below, i);
        rowsBound = -1;
      }
      if (!passes(fineBound, x, y)) {
        if (found) found->At(x, y) = fineBound;
        continue;
      }
      if (rowsBound < 0) rowsBound = rows.Bound(below, i);
      if (!passes(rowsBound, x, y)) {
        if (found) found->At(x, y) = rowsBound;
        continue;
      }
      compare(x, y);
    }
  }
  return best;
}

/// The best place for the patch within `reach` of `guess`, which wins ties and must lie inside the image.
Pixel SearchNearSAD(const RGBImage& from, Pixel origin, Pixel size, const RGBImage& to, Pixel guess, Pixel reach,
                    const BlockRowSums* table = nullptr, PlaceFloors* found = nullptr) {
  const Pixel first{std::max(guess.x - reach.x, 0), std::max(guess.y - reach.y, 0)};
  const Pixel last{std::min(guess.x + reach.x, to.width - size.x), std::min(guess.y + reach.y, to.height - size.y)};
  if (first.x > last.x || first.y > last.y) return guess;
  return SearchPlacesSAD(from, origin, size, to, first, last, guess, Ties::Guess, table, found);
}

/// The place in `to` of the patch at `origin` of `from`, found on the smallest images within the plan's margin and
/// refined on each larger one; the patch itself when the margin reaches less than a pixel there. The smallest images'
/// search starts from whichever of the patch's own place and the `seeds` (moves on those images, such as the
/// neighbouring cells') differs least, so that its bounds pass over more places; `moved` receives the move it found
/// there.
Pixel SearchCoarseToFine(const GridPlan& plan, const std::vector<RGBImage>& from, const std::vector<RGBImage>& to,
                         Pixel origin, std::span<const BlockRowSums* const> tables, PlaceFloors& floors,
                         std::span<const Pixel> seeds, Pixel& moved) {
  const int width = from[0].width, height = from[0].height, top = plan.levels - 1;
  const auto at = [](Pixel p, int level) { return Pixel{p.x >> level, p.y >> level}; };
  const Pixel reach = at({Rint(plan.margin.x * width / 2), Rint(plan.margin.y * height / 2)}, top);
  moved = {0, 0};
  if (reach.x <= 0 || reach.y <= 0) return origin;
  const auto tableOf = [&](int level) { return size_t(level) < tables.size() ? tables[size_t(level)] : nullptr; };
  // The full frame's search leaves the floors of its places, which the exhaustive search then passes over.
  const auto floorsOf = [&](int level) { return level == 0 ? &floors : nullptr; };
  const Pixel centre = at(origin, top), patch = at(plan.patch, top);
  const RGBImage& coarse = to[top];
  const Pixel first{std::max(centre.x - reach.x, 0), std::max(centre.y - reach.y, 0)};
  const Pixel last{std::min(centre.x + reach.x, coarse.width - patch.x),
                   std::min(centre.y + reach.y, coarse.height - patch.y)};
  Pixel found = centre;
  if (first.x <= last.x && first.y <= last.y) {
    Pixel guess = centre;
    int64_t least = BlockDifference(from[top], centre, coarse, centre, patch, INT64_MAX);
    for (const Pixel seed : seeds) {
      const Pixel place{centre.x + seed.x, centre.y + seed.y};
      if (place.x < first.x || place.x > last.x || place.y < first.y || place.y > last.y) continue;
      if (const int64_t sum = BlockDifference(from[top], centre, coarse, place, patch, least); sum < least) {
        least = sum;
        guess = place;
      }
    }
    found =
        SearchPlacesSAD(from[top], centre, patch, coarse, first, last, guess, Ties::Guess, tableOf(top), floorsOf(top));
  }
  moved = {found.x - centre.x, found.y - centre.y};
  for (int level = top - 1; level >= 0; --level) {
    const RGBImage& image = to[level];
    const Pixel size = at(plan.patch, level);
    const Pixel guess{std::min(2 * found.x, image.width - size.x), std::min(2 * found.y, image.height - size.y)};
    const int radius = level == 0 ? kFullRefineRadius : kHalvedRefineRadius;
    found = SearchNearSAD(from[level], at(origin, level), size, image, guess, {radius, radius}, tableOf(level),
                          floorsOf(level));
  }
  return found;
}

/// A cell of a configured grid: the patch of the first image about the cell's centre, sought at every place of the
/// search block about the same centre in the second image; the least difference wins, the earliest of equal ones.
/// None when the patch is not inside the first image or the block, cut to the second image, cannot hold it.
/// `tables` holds the second image's sums at each level of its pyramid, where they were made. `seeds` and `moved` are
/// SearchCoarseToFine's; `moved` is left alone when the cell is not searched.
std::optional<MvPoint> MatchGridCell(const GridPlan& plan, const std::vector<RGBImage>& from,
                                     const std::vector<RGBImage>& to, MvPoint centre,
                                     std::span<const BlockRowSums* const> tables, std::span<const Pixel> seeds,
                                     std::optional<Pixel>& moved) {
  const RGBImage &first = from[0], &second = to[0];
  const int width = first.width, height = first.height;
  const Pixel patch = plan.patch;
  const Pixel middle{Rint((centre.x + 1) / 2 * width - 0.5), Rint((centre.y + 1) / 2 * height - 0.5)};
  const Pixel origin{middle.x - patch.x / 2, middle.y - patch.y / 2};
  if (origin.x < 0 || origin.y < 0 || origin.x + patch.x >= width || origin.y + patch.y >= height) return {};
  // The block is as wide as the patch and the search range, in whole groups of 16 pixels, cut to the second image.
  const auto block = [](int search, int size, int centreAt, int extent) {
    int length = (search + size + 15) / 16 * 16, start = centreAt - length / 2;
    if (start < 0) {
      length += start;
      start = 0;
    }
    return std::pair{start, std::min(length, extent - start)};
  };
  const auto [blockX, blockWidth] = block(Rint(width * plan.margin.x), patch.x, middle.x, second.width);
  const auto [blockY, blockHeight] = block(Rint(height * plan.margin.y), patch.y, middle.y, second.height);
  if (blockWidth < patch.x || blockHeight < patch.y) return {};
  const Pixel firstPlace{blockX, blockY}, lastPlace{blockX + blockWidth - patch.x, blockY + blockHeight - patch.y};
  // The coarse search's answer starts the exhaustive one off near its least difference, so that the bounds pass over
  // most places; the answer is the same from any start.
  Pixel guess = origin;
  PlaceFloors floors;
  if (second.width == width && second.height == height && from.size() == to.size()) {
    Pixel coarse;
    guess = SearchCoarseToFine(plan, from, to, origin, tables, floors, seeds, coarse);
    moved = coarse;
  }
  guess = {std::clamp(guess.x, firstPlace.x, lastPlace.x), std::clamp(guess.y, firstPlace.y, lastPlace.y)};
  const Pixel found = SearchPlacesSAD(first, origin, patch, second, firstPlace, lastPlace, guess, Ties::Earliest,
                                      tables.empty() ? nullptr : tables[0], nullptr, &floors);
  return MvPoint{2.0 * (found.x - origin.x) / width, 2.0 * (found.y - origin.y) / height};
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

namespace {

/// A grid's cells, row by row from the first at `origin`, `step` apart, in image coordinates.
ArealMap GridOf(int frame, int columns, int rows, MvPoint origin, MvPoint step) {
  ArealMap map{frame,           columns,           rows,
               float(origin.x), float(origin.y),   float(step.x),
               float(step.y),   float(1 / step.x), float(1 / step.y)};
  return map;
}

/// Both frames' pyramids, from the share when it has them, else read into the workspace.
std::pair<const std::vector<RGBImage>*, const std::vector<RGBImage>*> PyramidsOf(MrvI& scene, ShotFrame from,
                                                                                 ShotFrame to, int levels,
                                                                                 ArealWorkspace& workspace,
                                                                                 ArealPyramidShare* share) {
  const auto pyramidOf = [&](ShotFrame frame, std::vector<RGBImage>& own) {
    if (const std::vector<RGBImage>* shared = share ? share->Acquire(scene, frame, levels) : nullptr) return shared;
    LoadPyramid(scene, frame, levels, own);
    return static_cast<const std::vector<RGBImage>*>(&own);
  };
  // The later frame first: its worker has just read it, and the worker on the earlier one may still be building
  // that one's, which is then ready or nearly so.
  const std::vector<RGBImage>* later = pyramidOf(to, workspace.to);
  return {pyramidOf(from, workspace.from), later};
}

}  // namespace

bool BuildArealGridMap(MrvI& scene, int secondShot, int secondFrame, int firstShot, int firstFrame, ArealMap* out,
                       ArealWorkspace* scratch, ArealPyramidShare* share) {
  const auto deliver = [&](const ArealMap& map) {
    if (out)
      *out = map;
    else if (secondFrame >= 0)
      Db(scene).Put(map, SHOT, secondShot, SHOT_AREALMAP, secondFrame);
  };
  if (firstFrame < 0 || secondFrame < 0) {
    deliver(ArealMap());
    return false;
  }
  const ShotFrame from{firstShot, firstFrame}, to{secondShot, secondFrame};
  const double aspect = (Shots(scene).GetShotAspect(from.shot) + Shots(scene).GetShotAspect(to.shot)) / 2;
  const GridPlan plan = PlanGrid(scene, from.shot, from.shot != to.shot);
  // A grid without columns or rows has no cell to measure, and so has measured them all.
  const MvPoint step{(2 - plan.margin.x) / plan.columns, (2 - plan.margin.y) / plan.rows};
  const MvPoint origin = (step + plan.margin) / 2 - MvPoint{1, 1};
  ArealMap map = GridOf(from.frame, plan.columns, plan.rows, origin, step);
  const int cells = plan.columns * plan.rows;

  const std::vector<Guide> guides = CollectGuides(scene, from, to);
  ArealWorkspace own;
  ArealWorkspace& workspace = scratch ? *scratch : own;
  std::pair<const std::vector<RGBImage>*, const std::vector<RGBImage>*> pyramids{};
  std::deque<BlockRowSums> tables;
  std::vector<const BlockRowSums*> tableOf;
  if (guides.empty() && cells > 0) {
    pyramids = PyramidsOf(scene, from, to, plan.levels, workspace, share);
    // Every cell's blocks lie on the later frame, and most of them overlap others: their rows are summed once for
    // each level of its pyramid.
    workspace.rowSums.resize(pyramids.second->size());
    for (size_t level = 0; level < pyramids.second->size(); ++level) {
      const RGBImage& later = (*pyramids.second)[level];
      const Pixel size{plan.patch.x >> level, plan.patch.y >> level};
      if (size.x <= 0 || size.y <= 0 || size.x > later.width || size.y > later.height) break;
      tables.emplace_back(later, 0, later.width - size.x, 0, later.height, 3 * size.x & ~15, workspace.rowSums[level]);
      tableOf.push_back(&tables.back());
    }
    // The quarters of a block are as high as each other when its height is a multiple of four, and then they share
    // one range of sums; else the whole blocks are ranged.
    if (!tables.empty())
      tables.front().RangeBandSums(plan.patch.y % kQuarterBands == 0 ? plan.patch.y / kQuarterBands : plan.patch.y,
                                   workspace.bandRanges);
  }
  int measured = 0;
  // Neighbouring cells mostly move alike: each cell's coarse search starts from the moves found left of it and above
  // it, where they were searched.
  std::array<std::optional<Pixel>, AREAL_MAX> moves{};
  for (int cell = 0; cell < cells; ++cell) {
    const MvPoint centre = origin + MvPoint{cell % plan.columns * step.x, cell / plan.columns * step.y};
    std::optional<MvPoint> motion;
    if (guides.empty()) {
      Pixel seeds[2];
      size_t seeded = 0;
      if (cell % plan.columns > 0 && moves[size_t(cell - 1)]) seeds[seeded++] = *moves[size_t(cell - 1)];
      if (cell >= plan.columns && moves[size_t(cell - plan.columns)])
        seeds[seeded++] = *moves[size_t(cell - plan.columns)];
      motion = MatchGridCell(plan, *pyramids.first, *pyramids.second, centre, tableOf, std::span(seeds, seeded),
                             moves[size_t(cell)]);
    } else {
      motion = NearestGuideMotion(guides, centre, aspect);
    }
    if (!motion) continue;
    map.cells[cell] = {float(motion->x), float(motion->y)};
    ++measured;
  }
  deliver(map);
  return measured == cells;
}

namespace {

/// The fixed grid's block matching, in pixels of image B (W x H).
struct CellMatching {
  int width = 0, height = 0;
  int levels = 1;       ///< L: the patch is halved L - 1 times
  int multiple = 1;     ///< 2^(L - 1), to which the patch height and the window sizes are raised
  IPoint patch;         ///< the template at level 0
  IPoint searchPixels;  ///< the search range, rx W by ry H, rounded
};

CellMatching PlanCellMatching(int width, int height, double aspect, MvPoint range) {
  CellMatching plan;
  plan.width = width;
  plan.height = height;
  for (int n = Rint(kPatchShare * width); n > kWidestCoarsePatch; n /= 2) ++plan.levels;
  plan.multiple = 1 << (plan.levels - 1);
  plan.patch = {8 << plan.levels, RoundUp(Rint(kPatchShare * aspect * height), plan.multiple)};
  plan.searchPixels = {Rint(range.x * width), Rint(range.y * height)};
  return plan;
}

/// The window's start and size on one axis about the centre, cut to the image.
std::pair<int, int> WindowSpan(int centre, int size, int extent) {
  int start = centre - size / 2;
  if (start < 0) size += start, start = 0;
  return {start, std::min(size, extent - start)};
}

/// The motion of the cell centred at `centre` from image B to image A: the template about the centre of B sought in
/// a window about the same centre of A, on the coarsest level at every offset and on each finer one within 3 of
/// twice the coarser best. None when the template or the window leaves the image or nothing can be searched.
std::optional<MvPoint> MatchFixedCell(const CellMatching& plan, const RGBImage& imageB, const RGBImage& imageA,
                                      MvPoint centre, ArealWorkspace& workspace) {
  const int width = plan.width, height = plan.height, top = plan.levels - 1;
  if (imageA.width != width || imageA.height != height) return {};
  const IPoint middle{Rint((centre.x + 1) / 2 * width - 0.5), Rint((centre.y + 1) / 2 * height - 0.5)};
  const IPoint origin{middle.x - plan.patch.x / 2, middle.y - plan.patch.y / 2};
  if (origin.x < 0 || origin.y < 0 || origin.x + plan.patch.x >= width || origin.y + plan.patch.y >= height) return {};
  const auto [windowX, windowWidth] =
      WindowSpan(middle.x, RoundUp(plan.patch.x + plan.searchPixels.x, plan.multiple), width);
  const auto [windowY, windowHeight] =
      WindowSpan(middle.y, RoundUp(plan.patch.y + plan.searchPixels.y, plan.multiple), height);
  if (windowWidth < plan.patch.x || windowHeight < plan.patch.y) return {};

  std::vector<RGBImage>&templates = workspace.templates, &windows = workspace.windows;
  CopyRGBRect(imageB, origin.x, origin.y, plan.patch.x, plan.patch.y, templates[0]);
  CopyRGBRect(imageA, windowX, windowY, windowWidth, windowHeight, windows[0]);
  for (int level = 1; level <= top; ++level) {
    HalveRGBImage(templates[level - 1], templates[level]);
    HalveRGBImage(windows[level - 1], windows[level]);
  }
  const auto room = [&](int level) {
    return IPoint{windows[level].width - templates[level].width, windows[level].height - templates[level].height};
  };
  IPoint best;
  if (SearchBlockSAD(templates[top], windows[top], {0, 0}, room(top), best) == kBlockNotSearched) return {};
  for (int level = top - 1; level >= 0; --level) {
    // Within 3 of twice the coarser best, inside the window.
    const auto span = [](int coarser, int room) {
      const int first = 2 * coarser - 3;
      const int start = std::max(first, 0);
      return std::pair{start, std::min(7 + std::min(first, 0), room - start)};
    };
    const IPoint available = room(level);
    const auto [startX, countX] = span(best.x, available.x);
    const auto [startY, countY] = span(best.y, available.y);
    if (countX < 0 || countY < 0) return {};
    if (SearchBlockSAD(templates[level], windows[level], {startX, startY}, {countX, countY}, best) == kBlockNotSearched)
      return {};
  }
  const IPoint moved = IPoint{windowX, windowY} - origin + best;
  return MvPoint{2.0 * moved.x / width, 2.0 * moved.y / height};
}

/// The search range in image coordinates: of the camera's motion profile along a shot (down scaled by the aspect),
/// of the stereo section across two shots. A missing key reads 0.
MvPoint FixedGridRange(const MrvI& scene, int shotA, int shotB, double aspect) {
  const ConfigTable& config = GlobalConfig();
  if (shotA == shotB) {
    const double across = config.Number(ShotMotionProfile(scene, shotB), FourCC("schx"));
    return {across, across * aspect};
  }
  return {config.Number(FourCC("ster"), FourCC("schx")), config.Number(FourCC("ster"), FourCC("schy"))};
}

}  // namespace

bool ComputeArealMap(MrvI& scene, int shotA, int frameA, int shotB, int frameB, ArealMap* record,
                     ArealWorkspace* workspace, ArealPyramidShare* share) {
  const int mode = Shots(scene).GetCameraConfigMest(shotB);
  if (mode == kMotionArealGrid) return BuildArealGridMap(scene, shotA, frameA, shotB, frameB, record, workspace, share);
  if (mode != kMotionAreal) {
    if (record) *record = ArealMap();
    return false;
  }
  if (frameA < 0 || frameB < 0) {
    if (record)
      *record = ArealMap();
    else if (frameA >= 0)
      Db(scene).Put(ArealMap(), SHOT, shotA, SHOT_AREALMAP, frameA);
    return false;
  }
  ArealWorkspace own;
  ArealWorkspace& space = workspace ? *workspace : own;
  GetShotCache(scene, shotB).GetRGBImage(frameB, std::nullopt, space.imageB);
  GetShotCache(scene, shotA).GetRGBImage(frameA, std::nullopt, space.imageA);
  const double aspect = (Shots(scene).GetShotAspect(shotB) + Shots(scene).GetShotAspect(shotA)) / 2;
  const MvPoint range = FixedGridRange(scene, shotA, shotB, aspect);
  constexpr int kColumns = 10, kRows = 5;
  const MvPoint step{(2 - range.x) / kColumns, (2 - range.y) / kRows};
  const MvPoint origin = step / 2 + range / 2 - MvPoint{1, 1};
  ArealMap map = GridOf(frameB, kColumns, kRows, origin, step);

  const std::vector<Guide> guides = CollectGuides(scene, {shotB, frameB}, {shotA, frameA});
  const CellMatching plan = PlanCellMatching(space.imageB.width, space.imageB.height, aspect, range);
  if (guides.empty()) {
    // This call's levels, and no more.
    space.templates.resize(plan.levels);
    space.windows.resize(plan.levels);
  }
  int found = 0;
  for (int cell = 0; cell < kColumns * kRows; ++cell) {
    const MvPoint centre = origin + MvPoint{cell % kColumns * step.x, cell / kColumns * step.y};
    const std::optional<MvPoint> motion = guides.empty()
                                              ? MatchFixedCell(plan, space.imageB, space.imageA, centre, space)
                                              : NearestGuideMotion(guides, centre, aspect);
    if (!motion) continue;
    map.cells[cell] = {float(motion->x), float(motion->y)};
    ++found;
  }
  if (record)
    *record = map;
  else
    Db(scene).Put(map, SHOT, shotA, SHOT_AREALMAP, frameA);
  return found == kColumns * kRows;
}
