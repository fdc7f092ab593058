#include "engine/autotrack/blips/place_search.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>

#include "core/image/cpu_features.h"

namespace areal {

namespace {

/// A window of no more places than this radius about a guess holds is compared place by place when no table of
/// sums is at hand.
constexpr int kRefineRadius = 3;
/// The finer bands of rows over whose sums SearchPlacesSAD's bounds are taken after the quarters'.
constexpr int kFineBands = 16;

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

}  // namespace

int64_t BlockDifference(const RGBImage& a, Pixel atA, const RGBImage& b, Pixel atB, Pixel size, int64_t limit) {
  return HasCpuFeature(CpuFeatures::AVX2) ? BlockDifferenceAvx2(a, atA, b, atB, size, limit)
                                          : BlockDifferenceSse2(a, atA, b, atB, size, limit);
}

BlockRowSums::BlockRowSums(const RGBImage& image, int firstX, int lastX, int firstY, int endY, int bytes,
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

void BlockRowSums::RangeBandSums(int height, std::vector<uint32_t>& storage) {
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

Pixel SearchPlacesSAD(const RGBImage& from, Pixel origin, Pixel size, const RGBImage& to, Pixel first, Pixel last,
                      Pixel guess, Ties ties, const BlockRowSums* table, PlaceFloors* found, const PlaceFloors* known) {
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

Pixel SearchNearSAD(const RGBImage& from, Pixel origin, Pixel size, const RGBImage& to, Pixel guess, Pixel reach,
                    const BlockRowSums* table, PlaceFloors* found) {
  const Pixel first{std::max(guess.x - reach.x, 0), std::max(guess.y - reach.y, 0)};
  const Pixel last{std::min(guess.x + reach.x, to.width - size.x), std::min(guess.y + reach.y, to.height - size.y)};
  if (first.x > last.x || first.y > last.y) return guess;
  return SearchPlacesSAD(from, origin, size, to, first, last, guess, Ties::Guess, table, found);
}

}  // namespace areal
