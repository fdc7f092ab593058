/*
 * Smooths an image with an iterative solver, blurs its luma and colour differences separately, and
 * widens or narrows the runs of a mask in place. Both image filters read colour into float planes
 * of their own, finish working there and then write the result, so their input stays intact while
 * it is still being read. Work is split by lines, and one pass ends before the next begins,
 * because a pass may read lines that the next one overwrites.
 */
#include "core/image/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/kernels.h"
#include "core/image/placeholder_buffers.h"

namespace {

template <typename Body>
void ForEachLine(int count, bool parallel, Body body) {
  // A chunk larger than the job runs inline.
  ParallelFor(count, body, parallel ? ParallelChunk(count, 4) : count + 1);
}

/// Float rows with `margin` spare floats before and after each.
class FloatRows {
 public:
  // Indexing a row gives its first float after the left margin, so offsets from -margin to length
  // + margin - 1 stay inside the row. The floats start at zero, which BlurPlane relies on.
  FloatRows(int length, int height, int margin = 0)
      : margin_(margin), stride_(length + 2 * margin), data_(size_t(stride_) * height) {}
  float* operator[](int y) { return data_.data() + stride_ * y + margin_; }

 private:
  // These come before data_ because its size is computed from stride_.
  ptrdiff_t margin_, stride_;
  std::vector<float> data_;
};

struct DenoiseLimits {
  float threshold;  // on the largest change of a step
  int steps;
};

DenoiseLimits LimitsFor(const ImgBuffer& image) {
  // Finer formats get a tighter threshold and more steps: 2^-11 for 8 bits is about an eighth of
  // one 8-bit level.
  if (image.FloatKind()) return {0x1p-13f, 200};
  return image.Is16Bit() ? DenoiseLimits{0x1p-12f, 150} : DenoiseLimits{0x1p-11f, 100};
}

FloatRows SolveScreenedPoisson(const ImgBuffer& image, bool parallel, float strength) {
  constexpr int kGentleSteps = 6;
  const int length = 3 * image.Width(), height = image.Height();
  FloatRows source(length, height, 3);
  ForEachLine(height, parallel, [&](int y) {
    image.GetRowFloat(0, y, image.Width(), source[y]);
    // The margins repeat the first and last pixel, three floats each. With a width of 2, length is
    // 6 and floats 3 to 5 are copied to 6 to 8.
    std::copy_n(source[y], 3, source[y] - 3);
    std::copy_n(source[y] + length - 3, 3, source[y] + length);
  });

  // The image itself is the first guess. A step reads `current` and writes `next`, so the order in
  // which rows are done does not affect the result; `source` stays unchanged because each step
  // needs it again.
  FloatRows current = source, next(length, height, 3);
  // One element per row, so threads do not write to the same one.
  std::vector<float> changes(height);
  const DenoiseLimits limits = LimitsFor(image);
  for (int step = 0; step < limits.steps; ++step) {
    ForEachLine(height, parallel, [&](int y) {
      changes[y] = DenoiseRowStep(current[std::max(y - 1, 0)], current[y], current[std::min(y + 1, height - 1)], length,
                                  source[y], next[y], strength, step < kGentleSteps ? 0.6f : 0.8f);
    });
    // Swapping before the test leaves the newest step in `current`, whether the loop breaks or
    // runs out of steps.
    std::swap(current, next);
    // A single row still changing keeps the whole image going. A NaN change fails the comparison,
    // so then the step limit ends the loop.
    if (std::ranges::all_of(changes, [&](float change) { return change < limits.threshold; })) break;
  }
  return current;
}

/// The centre and one side of a normalised Gaussian, no longer than `limit` on that side.
std::vector<float> GaussianTaps(double radius, int limit) {
  // The limit is applied before the conversion to int, so a huge radius can't overflow it. A
  // radius of 2 gives round(6.2) = 6 taps beside the centre.
  const int reach = radius > 0 ? int(std::min(std::round(3.1 * radius), double(limit))) : 0;
  std::vector<float> taps = {1};
  for (int i = 1; i <= reach; ++i) taps.push_back(float(std::exp(-(i / radius) * (i / radius))));
  // Side taps are used twice and the centre once, hence the -1. For radius 0.5 the raw taps 1,
  // 0.0183 and about 1e-7 sum to 1.0366, so the centre becomes about 0.965.
  const float sum = 2 * std::accumulate(taps.begin(), taps.end(), 0.0f) - 1;
  for (float& tap : taps) tap /= sum;
  return taps;
}

// Blurs down the columns into `tall`, then along the rows back into `plane`. The passes can't be
// merged, since the first reads neighbouring rows of `plane` that the second overwrites.
void BlurPlane(FloatRows& plane, int width, int height, double radius, double pixelAspect, bool parallel) {
  if (radius <= 0) return;
  const std::vector<float> across = GaussianTaps(radius, 4 * width),
                           down = GaussianTaps(radius / pixelAspect, 4 * height);
  const int reach = int(across.size()) - 1;
  // The margin equals the horizontal reach, so the second pass can read `reach` floats past either
  // end without clamping.
  FloatRows tall(width, height, reach);
  ForEachLine(height, parallel, [&](int y) {
    float* row = tall[y];
    AddScaledFloats(row, plane[y], width, down[0]);
    for (int k = 1; k < int(down.size()); ++k) {
      // Rows beyond the top or bottom are replaced by the edge row.
      AddScaledSumFloats(row, plane[std::max(y - k, 0)], plane[std::min(y + k, height - 1)], width, down[k]);
    }
    std::fill_n(row - reach, reach, row[0]);
    std::fill_n(row + width, reach, row[width - 1]);
  });
  ForEachLine(height, parallel, [&](int y) {
    // The same row is passed twice at half weight, which makes the centre count once.
    SetScaledSumFloats(plane[y], tall[y], tall[y], width, across[0] / 2);
    for (int k = 1; k <= reach; ++k) AddScaledSumFloats(plane[y], tall[y] - k, tall[y] + k, width, across[k]);
  });
}

/// A row or column of a mask.
struct MaskLine {
  uint8_t* start;
  ptrdiff_t step;
  // Index of the final pixel, not the length.
  int last;

  uint8_t& operator[](int i) const { return start[i * step]; }

  void Grow(int amount) const {
    for (int p = 0; p < last;) {
      const int seed = p++;
      if (!(*this)[seed]) continue;
      // Fills backwards until `amount` pixels are done or a set pixel is met. With pixel 5 set and
      // an amount of 2, this fills 4 and 3 and the next loop fills 6 and 7.
      for (int q = seed - 1; q > 0 && seed - q <= amount && !(*this)[q]; --q) (*this)[q] = 255;
      // Advancing `p` itself skips the pixels just filled; otherwise they would act as seeds and
      // the run would spread on.
      for (; p <= last && p - seed <= amount && !(*this)[p]; ++p) (*this)[p] = 255;
    }
  }

  void Shrink(int amount) const {
    for (int p = 0; p < last; ++p) {
      if (!(*this)[p]) continue;
      // Clears the front of the run, then skips its remainder and clears the tail backwards. A run
      // from 3 to 9 with an amount of 2 keeps 5 to 7; one of at most `amount` pixels vanishes.
      for (const int first = p; p < last && p - first < amount && (*this)[p]; ++p) (*this)[p] = 0;
      while (p < last && (*this)[p]) ++p;
      for (int q = p - 1; q > 0 && p - q <= amount && (*this)[q]; --q) (*this)[q] = 0;
    }
  }

  void Change(int amount) const { amount > 0 ? Grow(amount) : Shrink(-amount); }
};

}  // namespace

ImgPtr DenoiseImage(const ImgPtr& image, bool inPlace, bool parallel, double strength) try {
  const int width = image->Width(), height = image->Height();
  // Solving before anything is written is what leaves the image unchanged if the solver's memory
  // can't be had.
  FloatRows smooth = SolveScreenedPoisson(*image, parallel, float(strength));
  const ImgPtr result = inPlace ? image : ImgBuffer::CreateLike(width, height, *image);
  // In place, borrowed pixels are detached first so that no other buffer sees the writes.
  inPlace ? result->MakeOwnCopy() : CopyAlphaPlane(*image, *result);
  for (int y = 0; y < height; ++y) result->PutRowFloat(0, y, width, smooth[y]);
  return result;
} catch (const std::bad_alloc&) {
  return nullptr;
}

ImgPtr LumaChromaBlur(const ImgPtr& image, bool borrowed, double lumaRadius, double chromaRadius, double pixelAspect,
                      bool parallel) {
  constexpr float kRed = 0.2126f, kGreen = 0.7152f, kBlue = 0.0722f;
  const ImgRect rect = image->GetRect();
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // A borrowed image is cloned even with nothing to blur, so the caller still gets a separate
  // buffer.
  if (width <= 0 || height <= 0) return borrowed ? image->Clone() : image;

  // Blurring is linear, so the colour differences need not be scaled to U and V and back.
  FloatRows luma(width, height), blue(width, height), red(width, height), scratch(3 * width, ParallelSlotCount());
  ForEachLine(height, parallel, [&](int y, int thread) {
    const float* rgb = scratch[thread];
    image->GetRowFloat(rect.left, rect.top + y, width, scratch[thread]);
    for (int x = 0; x < width; ++x, rgb += 3) {
      luma[y][x] = kRed * rgb[0] + kGreen * rgb[1] + kBlue * rgb[2];
      red[y][x] = rgb[0] - luma[y][x];
      blue[y][x] = rgb[2] - luma[y][x];
    }
  });
  // Written as a negation so that NaN is replaced too, as are zero and negative values; BlurPlane
  // divides by this.
  if (!(pixelAspect > 0)) pixelAspect = 1;
  BlurPlane(luma, width, height, lumaRadius, pixelAspect, parallel);
  BlurPlane(red, width, height, chromaRadius, pixelAspect, parallel);
  BlurPlane(blue, width, height, chromaRadius, pixelAspect, parallel);

  ImgPtr result = image;
  if (borrowed) {
    result = ImgBuffer::Create(width, height, kDepthFloat, image->SourceDepth());
    // The new buffer covers just the data rectangle, so a capsule restores the full size and
    // offset. CopyAlphaPlane below needs that full size.
    if (width != image->Width() || height != image->Height()) {
      result = std::make_shared<ImgCapsule>(result, image->Width(), image->Height(), rect.left, rect.top);
    }
    result->SetFloatScale(image->FloatScale());
    result->SetFrame(image->Frame());
    result->CopyMetaFrom(*image);
    CopyAlphaPlane(*image, *result);
  }
  result->MakeOwnCopy();
  // Two rows of a field view are the same memory, so views are written by one thread.
  ForEachLine(height, parallel && !result->Inner(), [&](int y, int thread) {
    float* rgb = scratch[thread];
    for (int x = 0; x < width; ++x, rgb += 3) {
      rgb[0] = luma[y][x] + red[y][x];
      // The weights sum to 1, so the weighted differences of the three channels cancel and green
      // follows from the other two. Pure red (1, 0, 0) has luma 0.2126 and differences 0.7874 and
      // -0.2126, which gives green 0.
      rgb[1] = luma[y][x] - (kRed * red[y][x] + kBlue * blue[y][x]) / kGreen;
      rgb[2] = luma[y][x] + blue[y][x];
    }
    result->PutRowFloat(rect.left, rect.top + y, width, scratch[thread]);
  });
  return result;
}

void grow(ImgBuffer& mask, int dx, int dy, bool parallel) {
  ImgDescriptor layout;
  void* block = nullptr;
  if (!mask.IsMono() || mask.Depth() != kDepth8 || !mask.GetDescriptor(&layout, &block)) return;
  uint8_t* pixels = static_cast<uint8_t*>(block);
  const ptrdiff_t stride = layout.rowBytes;
  if (dx != 0) {
    ForEachLine(layout.height, parallel, [&](int y) { MaskLine{pixels + y * stride, 1, layout.width - 1}.Change(dx); });
  }
  // Columns see the outcome of the row pass, so a lone pixel away from the edges grows to a 3 x 3
  // square with dx = dy = 1.
  if (dy != 0) {
    ForEachLine(layout.width, parallel, [&](int x) { MaskLine{pixels + x, stride, layout.height - 1}.Change(dy); });
  }
}

// Copies by spans because AlphaData is null for views. The new plane is uninitialised, so every
// row is written.
void CopyAlphaPlane(const ImgBuffer& from, ImgBuffer& to) {
  if (!from.HasAlpha()) return;
  to.AllocateAlpha();
  std::vector<uint8_t> row;
  for (int y = 0; y < from.Height(); ++y) {
    row.assign(from.Width(), 0);
    from.ReadAlphaSpan(0, y, from.Width(), row.data());
    to.WriteAlphaSpan(0, y, from.Width(), row.data());
  }
}
