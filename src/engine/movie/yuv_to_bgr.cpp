#include "engine/movie/yuv_to_bgr.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/image/cpu_features.h"

namespace ffmpeg {
namespace {

// The scaler's bicubic filter: B = 0 and C = 0.6, in its fixed point of 2^24.
constexpr int64_t kCubicB = 0;
constexpr int64_t kCubicC = int64_t(0.6 * (1 << 24));
// Taps at the ends of a filter whose weights sum to at most this share of the whole are dropped before normalising.
constexpr double kReduceCutoff = 0.002;
// Each output pixel's luma and chroma sums carry 9 bits below the sample, and the matrix 13 more.
constexpr int kSumBits = 9;

int64_t RoundedDivision(int64_t a, int64_t b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

int Log2(unsigned value) {
  int bits = 0;
  while (value >>= 1) ++bits;
  return bits;
}

// The scaler's place of a plane's first sample, in 256ths of a sample of that plane from the picture's left or top
// edge: subsampled chroma between the first two luma samples, full chroma on the first.
int SamplePlace(int subsampling) { return ((128 << subsampling) - 128 + 128) >> subsampling; }

/// The taps with which the scaler's bicubic filter takes `sourceSize` samples sited at `sourcePlace` to
/// `targetSize` at `targetPlace`, normalised to `one` with the rounding error carried from tap to tap; `align` is the
/// length its filters are padded to on this processor.
YuvToBgr::Taps BicubicTaps(int sourceSize, int targetSize, int sourcePlace, int targetPlace, int one, int align) {
  const int64_t step = ((int64_t(sourceSize) << 16) + (targetSize >> 1)) / targetSize;
  const int64_t unit = int64_t(1) << (54 - std::min(Log2(unsigned(sourceSize / targetSize)), 8));
  std::vector<int> start(static_cast<size_t>(targetSize));
  std::vector<int64_t> wide;
  int size;
  if (std::abs(step - 0x10000) < 10 && sourcePlace == targetPlace) {
    size = 1;
    wide.assign(size_t(targetSize), unit);
    for (int i = 0; i < targetSize; ++i) start[size_t(i)] = i;
  } else {
    constexpr int kReach = 4;
    size = step <= 1 << 16 ? 1 + kReach : 1 + (kReach * sourceSize + targetSize - 1) / targetSize;
    size = std::max(std::min(size, sourceSize - 2), 1);
    wide.resize(size_t(targetSize) * size_t(size));
    // Places in 2^17ths of a source sample.
    int64_t place = ((targetPlace * step) >> 7) - ((sourcePlace * int64_t(0x10000)) >> 7);
    for (int i = 0; i < targetSize; ++i) {
      int64_t tap = (place - (size - 2) * (int64_t(1) << 16)) / (1 << 17);
      start[size_t(i)] = int(tap);
      for (int j = 0; j < size; ++j, ++tap) {
        int64_t d = std::abs(tap * (1 << 17) - place) << 13;
        if (step > 1 << 16) d = d * targetSize / sourceSize;
        int64_t weight = 0;
        if (d < int64_t(1) << 31) {
          const int64_t dd = (d * d) >> 30, ddd = (dd * d) >> 30;
          if (d < int64_t(1) << 30)
            weight = (12 * (1 << 24) - 9 * kCubicB - 6 * kCubicC) * ddd +
                     (-18 * (1 << 24) + 12 * kCubicB + 6 * kCubicC) * dd + (6 * (1 << 24) - 2 * kCubicB) * (1 << 30);
          else
            weight = (-kCubicB - 6 * kCubicC) * ddd + (6 * kCubicB + 30 * kCubicC) * dd +
                     (-12 * kCubicB - 48 * kCubicC) * d + (8 * kCubicB + 24 * kCubicC) * (int64_t(1) << 30);
        }
        weight /= (int64_t(1) << 54) / unit;
        wide[size_t(i) * size_t(size) + size_t(j)] = weight;
      }
      place += 2 * step;
    }
  }

  // Near-zero taps go from the left (keeping the starts in order) and are counted on the right.
  int needed = 0;
  const double cutoff = kReduceCutoff * double(unit);
  for (int i = targetSize - 1; i >= 0; --i) {
    int64_t* taps = wide.data() + size_t(i) * size_t(size);
    int64_t dropped = 0;
    for (int j = 0; j < size; ++j) {
      dropped += std::abs(taps[0]);
      if (double(dropped) > cutoff) break;
      if (i < targetSize - 1 && start[size_t(i)] >= start[size_t(i) + 1]) break;
      std::copy(taps + 1, taps + size, taps);
      taps[size - 1] = 0;
      ++start[size_t(i)];
    }
    int kept = size;
    dropped = 0;
    for (int j = size - 1; j > 0; --j) {
      dropped += std::abs(taps[j]);
      if (double(dropped) > cutoff) break;
      --kept;
    }
    needed = std::max(needed, kept);
  }
  if (needed == 1 && align == 2) align = 1;
  const int length = (needed + align - 1) & ~(align - 1);
  std::vector<int64_t> taps(size_t(targetSize) * size_t(length), 0);
  for (int i = 0; i < targetSize; ++i)
    for (int j = 0; j < std::min(length, size); ++j)
      taps[size_t(i) * size_t(length) + size_t(j)] = wide[size_t(i) * size_t(size) + size_t(j)];

  // Taps off either end of the source fold onto its first or last sample.
  for (int i = 0; i < targetSize; ++i) {
    int64_t* row = taps.data() + size_t(i) * size_t(length);
    int& first = start[size_t(i)];
    if (first < 0) {
      for (int j = 1; j < length; ++j) {
        const int left = std::max(j + first, 0);
        row[left] += row[j];
        row[j] = 0;
      }
      first = 0;
    }
    if (first + length > sourceSize) {
      const int shift = first + std::min(length - sourceSize, 0);
      int64_t beyond = 0;
      for (int j = length - 1; j >= 0; --j)
        if (first + j >= sourceSize) {
          beyond += row[j];
          row[j] = 0;
        }
      for (int j = length - 1; j >= 0; --j) row[j] = j < shift ? 0 : row[j - shift];
      first -= shift;
      row[sourceSize - 1 - first] += beyond;
    }
  }

  YuvToBgr::Taps result;
  result.size = length;
  result.start = std::move(start);
  result.weights.resize(taps.size());
  for (int i = 0; i < targetSize; ++i) {
    const int64_t* row = taps.data() + size_t(i) * size_t(length);
    int64_t sum = 0;
    for (int j = 0; j < length; ++j) sum += row[j];
    sum = std::max<int64_t>((sum + one / 2) / one, 1);
    int64_t error = 0;
    for (int j = 0; j < length; ++j) {
      const int64_t value = row[j] + error;
      const int64_t weight = RoundedDivision(value, sum);
      result.weights[size_t(i) * size_t(length) + size_t(j)] = int16_t(weight);
      error = value - weight * sum;
    }
  }
  return result;
}

/// The longest run of output pairs whose taps repeat one source sample on from pair to pair, all within the row.
YuvToBgr::DoubledRun FindDoubledRun(const YuvToBgr::Taps& taps, int sourceSize) {
  const int count = int(taps.start.size()), size = taps.size;
  const auto repeats = [&](int x) {
    return taps.start[size_t(x)] == taps.start[size_t(x) - 2] + 1 &&
           std::equal(taps.weights.begin() + ptrdiff_t(x) * size, taps.weights.begin() + ptrdiff_t(x + 1) * size,
                      taps.weights.begin() + ptrdiff_t(x - 2) * size);
  };
  YuvToBgr::DoubledRun best;
  for (int first = 0; first + 1 < count;) {
    int end = first + 2;
    while (end + 1 < count && repeats(end) && repeats(end + 1) && taps.start[size_t(end) + 1] + size <= sourceSize)
      end += 2;
    const int pairs = (end - first) / 2;
    if (pairs > best.pairs && taps.start[size_t(first) + 1] + size <= sourceSize) best = {first, pairs};
    first = end > first + 2 ? end : first + 1;
  }
  return best;
}

int RoundToInt16(int64_t value) { return std::clamp(int((value + (1 << 15)) >> 16), -0x7FFF - 1, 0x7FFF); }

bool Planar8BitYuv(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P: return true;
    default: return false;
  }
}

}  // namespace

std::unique_ptr<YuvToBgr> YuvToBgr::For(int width, int height, AVPixelFormat format, const int coefficients[4],
                                        bool fullRange) {
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
  if (!layout || !Planar8BitYuv(format) || width < 1 || height < 1 || !coefficients) return nullptr;
  std::unique_ptr<YuvToBgr> route(new YuvToBgr);
  route->width_ = width;
  route->height_ = height;
  route->chromaWidth_ = AV_CEIL_RSHIFT(width, layout->log2_chroma_w);
  route->chromaHeight_ = AV_CEIL_RSHIFT(height, layout->log2_chroma_h);
  // The scaler pads its horizontal filters to 4 taps and its vertical ones to 2 on this processor family.
  route->across_ =
      BicubicTaps(route->chromaWidth_, width, SamplePlace(layout->log2_chroma_w), SamplePlace(0), 1 << 14, 4);
  route->down_ =
      BicubicTaps(route->chromaHeight_, height, SamplePlace(layout->log2_chroma_h), SamplePlace(0), 1 << 12, 2);
  // Two vertical taps take the scaler's shortcut that weighs the rows half and half or takes the first alone; the
  // rows a pixel row reads must all be held at once.
  if (route->down_.size == 2 || route->down_.size > kHeldRows) return nullptr;

  int64_t toR = coefficients[0], toB = coefficients[1], uToG = -coefficients[2], vToG = -coefficients[3];
  int64_t luma = 1 << 16, offset = 0;
  if (!fullRange) {
    luma = luma * 255 / 219;
    offset = 16 << 16;
  } else {
    for (int64_t* chroma : {&toR, &toB, &uToG, &vToG}) *chroma = *chroma * 224 / 255;
  }
  route->yCoeff_ = RoundToInt16(luma * (1 << 13));
  route->yOffset_ = RoundToInt16(offset * (1 << kSumBits));
  route->vToR_ = RoundToInt16(toR * (1 << 13));
  route->vToG_ = RoundToInt16(vToG * (1 << 13));
  route->uToG_ = RoundToInt16(uToG * (1 << 13));
  route->uToB_ = RoundToInt16(toB * (1 << 13));

  route->doubled_ = FindDoubledRun(route->across_, route->chromaWidth_);
  for (std::vector<int16_t>& rows : route->widened_) rows.resize(size_t(kHeldRows) * size_t(width));
  for (auto& held : route->heldRow_) std::fill(std::begin(held), std::end(held), -1);
  route->u_.resize(size_t(width));
  route->v_.resize(size_t(width));
  return route;
}

namespace {

int16_t Widened(int sum) { return int16_t(std::min(sum >> 7, (1 << 15) - 1)); }

template <int kSize>
void WidenRow(const uint8_t* source, const int* start, const int16_t* weights, int16_t* widened, int count) {
  Vectorised([=] {
    for (int x = 0; x < count; ++x) {
      const uint8_t* samples = source + start[x];
      const int16_t* taps = weights + size_t(x) * kSize;
      int sum = 0;
      for (int k = 0; k < kSize; ++k) sum += samples[k] * taps[k];
      widened[x] = Widened(sum);
    }
  });
}

/// Eight samples from `at` on, each beside the next one, as two 16-bit lanes of each 32-bit lane.
[[gnu::target("avx2")]] inline __m256i SampleAndNext(const uint8_t* at) {
  const __m256i here = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
  const __m256i next = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 1)));
  return _mm256_or_si256(here, _mm256_slli_epi32(next, 16));
}

/// The four-tap filter of eight outputs whose samples run on from `at`, widened and clipped as the scalar form.
[[gnu::target("avx2")]] inline __m256i FourTaps(const uint8_t* at, __m256i firstTwo, __m256i lastTwo) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(SampleAndNext(at), firstTwo),
                                       _mm256_madd_epi16(SampleAndNext(at + 2), lastTwo));
  return _mm256_min_epi32(_mm256_srai_epi32(sum, 7), _mm256_set1_epi32((1 << 15) - 1));
}

inline int TwoTaps(int first, int second) { return int(uint32_t(uint16_t(first)) | uint32_t(uint16_t(second)) << 16); }

/// The pairs of a doubled row eight at a time, as far as the samples read stay within the run; returns how many.
[[gnu::target("avx2")]] int WidenDoubledAvx2(const uint8_t* evenSamples, const uint8_t* oddSamples, const int* even,
                                             const int* odd, int16_t* out, int pairs) {
  const __m256i evenFirst = _mm256_set1_epi32(TwoTaps(even[0], even[1]));
  const __m256i evenLast = _mm256_set1_epi32(TwoTaps(even[2], even[3]));
  const __m256i oddFirst = _mm256_set1_epi32(TwoTaps(odd[0], odd[1]));
  const __m256i oddLast = _mm256_set1_epi32(TwoTaps(odd[2], odd[3]));
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  int i = 0;
  // A group reads 11 samples of each filter from its first on; the run's last pair reads up to its own first + 3.
  for (; i + 8 <= pairs - 1; i += 8) {
    const __m256i a = FourTaps(evenSamples + i, evenFirst, evenLast);
    const __m256i b = FourTaps(oddSamples + i, oddFirst, oddLast);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                        _mm256_or_si256(_mm256_and_si256(a, low), _mm256_slli_epi32(b, 16)));
  }
  return i;
}

/// Outputs `first` .. `first + 2 * pairs` of a row doubled at an even width, whose taps repeat with every two outputs
/// one source sample on: the even and the odd outputs each have their one filter, read from contiguous samples.
template <int kSize>
void WidenDoubledRow(const uint8_t* source, const int* start, const int16_t* weights, int16_t* widened, int first,
                     int pairs) {
  static_assert(kSize == 4, "the wide form takes four taps");
  int even[kSize], odd[kSize];
  for (int k = 0; k < kSize; ++k) {
    even[k] = weights[size_t(first) * kSize + k];
    odd[k] = weights[size_t(first + 1) * kSize + k];
  }
  const uint8_t* evenSamples = source + start[first];
  const uint8_t* oddSamples = source + start[first + 1];
  int16_t* out = widened + first;
  int done = 0;
  if constexpr (kSize == 4) {
    if (HasCpuFeature(CpuFeatures::AVX2)) done = WidenDoubledAvx2(evenSamples, oddSamples, even, odd, out, pairs);
  }
  evenSamples += done;
  oddSamples += done;
  out += 2 * done;
  pairs -= done;
  Vectorised([=] {
    for (int i = 0; i < pairs; ++i) {
      int a = 0, b = 0;
      for (int k = 0; k < kSize; ++k) {
        a += evenSamples[i + k] * even[k];
        b += oddSamples[i + k] * odd[k];
      }
      out[2 * i] = Widened(a);
      out[2 * i + 1] = Widened(b);
    }
  });
}

constexpr int32_t kTop = (1 << 30) - 1;

/// The matrix in the scaler's fixed point: luma over 13 bits, chroma to colour over 13.
struct Matrix {
  int yOffset, yCoeff, vToR, vToG, uToG, uToB;
};

/// Eight 8-bit samples at `at` widened to 32 bits.
[[gnu::target("avx2")]] inline __m256i Wide8(const uint8_t* at) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

/// A colour's 30-bit sums clipped and taken to 8 bits.
[[gnu::target("avx2")]] inline __m256i Clip8(__m256i sum) {
  return _mm256_srai_epi32(_mm256_min_epi32(_mm256_max_epi32(sum, _mm256_setzero_si256()), _mm256_set1_epi32(kTop)),
                           22);
}

/// A row's pixels eight at a time, written as 24 bytes each; returns how many.
[[gnu::target("avx2")]] int ToBgrAvx2(const uint8_t* luma, const int32_t* uSum, const int32_t* vSum, const Matrix& m,
                                      uint8_t* row, int width) {
  const __m256i yOffset = _mm256_set1_epi32(m.yOffset), yCoeff = _mm256_set1_epi32(m.yCoeff);
  const __m256i vToR = _mm256_set1_epi32(m.vToR), vToG = _mm256_set1_epi32(m.vToG);
  const __m256i uToG = _mm256_set1_epi32(m.uToG), uToB = _mm256_set1_epi32(m.uToB);
  const __m256i half = _mm256_set1_epi32(1 << 21);
  // Each lane's four pixels, B, G, R and a zero byte apiece, into twelve bytes.
  const __m256i packed = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i cb = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(uSum + x)), 10);
    const __m256i cr = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(vSum + x)), 10);
    const __m256i y = _mm256_sub_epi32(_mm256_slli_epi32(Wide8(luma + x), kSumBits), yOffset);
    const __m256i base = _mm256_add_epi32(_mm256_mullo_epi32(y, yCoeff), half);
    const __m256i r = Clip8(_mm256_add_epi32(base, _mm256_mullo_epi32(cr, vToR)));
    const __m256i g =
        Clip8(_mm256_add_epi32(_mm256_add_epi32(base, _mm256_mullo_epi32(cr, vToG)), _mm256_mullo_epi32(cb, uToG)));
    const __m256i b = Clip8(_mm256_add_epi32(base, _mm256_mullo_epi32(cb, uToB)));
    const __m256i pixels = _mm256_or_si256(b, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(r, 16)));
    const __m256i bytes = _mm256_shuffle_epi8(pixels, packed);
    uint8_t* out = row + 3 * x;
    const __m128i second = _mm256_extracti128_si256(bytes, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), second);
    const int last = _mm_extract_epi32(second, 2);
    std::memcpy(out + 20, &last, 4);
  }
  return x;
}

}  // namespace

const int16_t* YuvToBgr::WidenedChroma(const AVFrame& from, int plane, int row) {
  const int slot = row % kHeldRows;
  int16_t* widened = widened_[plane - 1].data() + size_t(slot) * size_t(width_);
  if (heldRow_[plane - 1][slot] == row) return widened;
  heldRow_[plane - 1][slot] = row;
  const uint8_t* source = from.data[plane] + ptrdiff_t(row) * from.linesize[plane];
  const int size = across_.size;
  const int* start = across_.start.data();
  const int16_t* weights = across_.weights.data();
  // Outputs whose taps all lie within the row; past them, a zero tap may reach beyond its end, and is not read.
  int inside = width_;
  while (inside > 0 && start[inside - 1] + size > chromaWidth_) --inside;
  int done = 0;
  if (size == 4 && doubled_.pairs > 0) {
    WidenRow<4>(source, start, weights, widened, doubled_.first);
    WidenDoubledRow<4>(source, start, weights, widened, doubled_.first, doubled_.pairs);
    done = doubled_.first + 2 * doubled_.pairs;
  }
  const int rest = std::max(inside - done, 0);
  if (size == 1)
    WidenRow<1>(source, start + done, weights + done, widened + done, rest);
  else if (size == 4)
    WidenRow<4>(source, start + done, weights + size_t(done) * 4, widened + done, rest);
  done += size == 1 || size == 4 ? rest : 0;
  for (int x = done; x < width_; ++x) {
    int sum = 0;
    for (int k = 0; k < size && start[x] + k < chromaWidth_; ++k)
      sum += source[start[x] + k] * weights[size_t(x) * size_t(size) + size_t(k)];
    widened[x] = Widened(sum);
  }
  return widened;
}

void YuvToBgr::ConvertRow(const AVFrame& from, int y, uint8_t* row) {
  const int taps = down_.size;
  const int16_t* u[kHeldRows];
  const int16_t* v[kHeldRows];
  int weight[kHeldRows];
  for (int j = 0; j < taps; ++j) {
    const int source = down_.start[size_t(y)] + j;
    weight[j] = down_.weights[size_t(y) * size_t(taps) + size_t(j)];
    // A zero tap may lie beyond the last row.
    const int held = std::min(source, chromaHeight_ - 1);
    u[j] = WidenedChroma(from, 1, held);
    v[j] = WidenedChroma(from, 2, held);
  }
  int32_t* uSum = u_.data();
  int32_t* vSum = v_.data();
  const int width = width_;
  // The sums start with half the lowest bit that is shifted out, less the chroma's midpoint.
  constexpr int kStart = (1 << 9) - (128 << 19);
  std::fill(uSum, uSum + width, kStart);
  std::fill(vSum, vSum + width, kStart);
  for (int j = 0; j < taps; ++j) {
    if (weight[j] == 0) continue;
    const int16_t *uRow = u[j], *vRow = v[j];
    const int w = weight[j];
    VectorisedFor(width, [=](int x) {
      uSum[x] += uRow[x] * w;
      vSum[x] += vRow[x] * w;
    });
  }
  const uint8_t* luma = from.data[0] + ptrdiff_t(y) * from.linesize[0];
  const Matrix matrix{yOffset_, yCoeff_, vToR_, vToG_, uToG_, uToB_};
  const int done = HasCpuFeature(CpuFeatures::AVX2) ? ToBgrAvx2(luma, uSum, vSum, matrix, row, width) : 0;
  VectorisedFor(width - done,
                [=, luma = luma + done, uSum = uSum + done, vSum = vSum + done, row = row + 3 * done](int x) {
                  const int32_t cb = uSum[x] >> 10, cr = vSum[x] >> 10;
                  // The sums wrap as the scaler's unsigned ones do, then clip to 30 bits.
                  const uint32_t base = uint32_t(((luma[x] << kSumBits) - matrix.yOffset) * matrix.yCoeff + (1 << 21));
                  const int32_t r = int32_t(base + uint32_t(cr * matrix.vToR));
                  const int32_t g = int32_t(base + uint32_t(cr * matrix.vToG) + uint32_t(cb * matrix.uToG));
                  const int32_t b = int32_t(base + uint32_t(cb * matrix.uToB));
                  row[3 * x] = uint8_t(std::clamp(b, 0, kTop) >> 22);
                  row[3 * x + 1] = uint8_t(std::clamp(g, 0, kTop) >> 22);
                  row[3 * x + 2] = uint8_t(std::clamp(r, 0, kTop) >> 22);
                });
}

void YuvToBgr::Convert(const AVFrame& from, uint8_t* first, ptrdiff_t rowBytes) {
  for (auto& held : heldRow_) std::fill(std::begin(held), std::end(held), -1);
  for (int y = 0; y < height_; ++y) ConvertRow(from, y, first + rowBytes * y);
}

}  // namespace ffmpeg
