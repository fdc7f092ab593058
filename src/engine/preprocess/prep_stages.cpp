#include "engine/preprocess/prep_stages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/filters.h"
#include "core/image/kernels.h"
#include "core/image/placeholder_buffers.h"
#include "core/image/resample_kernels.h"
#include "core/os/assertion.h"
#include "engine/color/color_grade.h"
#include "engine/color/color_map.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_stage_rows.h"

namespace {

template <typename Body>
void ForRows(int rows, bool parallel, Body&& body) {
  if (parallel && GetParallelThreadCount() > 0 && rows > 1)
    ParallelFor(rows, body);
  else
    for (int y = 0; y < rows; ++y) body(y);
}

/// An image as floats, three a pixel, with its alpha when it has any.
struct Plane {
  int width = 0, height = 0;
  std::vector<float> rgb;
  std::vector<uint8_t> alpha;

  float* Row(int y) { return rgb.data() + size_t(y) * width * 3; }
  const float* Row(int y) const { return rgb.data() + size_t(y) * width * 3; }
};

Plane ReadPlane(const ImgBuffer& image, bool parallel) {
  Plane plane{image.Width(), image.Height(), std::vector<float>(size_t(image.Width()) * image.Height() * 3), {}};
  ForRows(plane.height, parallel, [&](int y) { image.GetRowFloat(0, y, plane.width, plane.Row(y)); });
  if (image.HasAlpha()) {
    plane.alpha.resize(size_t(plane.width) * plane.height);
    for (int y = 0; y < plane.height; ++y)
      image.ReadAlphaSpan(0, y, plane.width, plane.alpha.data() + size_t(y) * plane.width);
  }
  return plane;
}

/// A new colour image of `depth`, or of the prototype's kind, with the prototype's frame and metadata.
ImgPtr NewPlaneImage(const ImgBuffer& prototype, int width, int height, int depth = -2) {
  ImgPtr image =
      depth == -2 ? ImgBuffer::CreateLike(width, height, prototype) : ImgBuffer::Create(width, height, depth);
  if (prototype.IsMono() && depth == -2) image = ImgBuffer::Create(width, height, prototype.Depth());
  image->SetFrame(prototype.Frame());
  image->SetSourceDepth(prototype.SourceDepth());
  image->CopyMetaFrom(prototype);
  // Float rows hold the stored values, so a float result keeps the input's white level.
  if (image->FloatKind()) image->SetFloatScale(prototype.FloatScale());
  return image;
}

/// A new colour image of `depth`, or of the prototype's kind, holding the plane.
ImgPtr WritePlane(const Plane& plane, const ImgBuffer& prototype, bool parallel, int depth = -2) {
  ImgPtr image = NewPlaneImage(prototype, plane.width, plane.height, depth);
  ForRows(plane.height, parallel, [&](int y) { image->PutRowFloat(0, y, plane.width, plane.Row(y)); });
  if (!plane.alpha.empty()) {
    image->AllocateAlpha();
    for (int y = 0; y < plane.height; ++y)
      image->WriteAlphaSpan(0, y, plane.width, plane.alpha.data() + size_t(y) * plane.width);
  }
  return image;
}

/// Applies `change(rgb)` to every pixel.
template <typename Change>
ImgPtr MapPixels(const ImgBuffer& image, bool parallel, Change&& change) {
  Plane plane = ReadPlane(image, parallel);
  ForRows(plane.height, parallel, [&](int y) {
    float* row = plane.Row(y);
    for (int x = 0; x < plane.width; ++x) change(row + 3 * x);
  });
  return WritePlane(plane, image, parallel);
}

/// Float weights exp(-(i / radius)^2) for i = 0..round(3.1 radius), divided by their sum: the settings' radius is
/// not a standard deviation but sqrt(2) of one.
std::vector<float> GaussianTaps(double radius) {
  const int reach = int(std::nearbyint(3.1 * radius));
  std::vector<float> taps(std::max(reach, 0) + 1);
  double sum = 0;
  for (int i = 0; i < int(taps.size()); ++i) {
    taps[i] = float(std::exp(-(i / radius) * (i / radius)));
    sum += i == 0 ? taps[i] : 2 * taps[i];
  }
  for (float& tap : taps) tap = float(tap / sum);
  return taps;
}

/// A separable filter run a band of rows at a time. A band keeps, in a ring, only the 2·reach + 1 first-pass rows that
/// its next output row needs, rows beyond the image being its edge rows; so memory stays at a few rows a band
/// whatever the image's height. `across(y, row)` makes the first-pass row of image row y; `down(y, rows)` makes output
/// row y from rows(i), the first-pass row y + i for i in -reach..reach.
template <typename T, typename Across, typename Down>
void RingFilter(int height, size_t rowLength, int reach, bool parallel, Across&& across, Down&& down) {
  const int workers = parallel ? GetParallelThreadCount() : 0;
  const int bands = workers > 0 ? std::min(height, 4 * workers) : 1;
  const auto band = [&](int b) {
    const int first = int(int64_t(height) * b / bands), end = int(int64_t(height) * (b + 1) / bands);
    if (first >= end) return;
    const int slots = 2 * reach + 1;
    std::vector<T> ring(size_t(slots) * rowLength);
    const auto slot = [&](int r) { return ring.data() + size_t(((r % slots) + slots) % slots) * rowLength; };
    int next = first - reach;
    for (int y = first; y < end; ++y) {
      for (; next <= y + reach; ++next) across(std::clamp(next, 0, height - 1), slot(next));
      down(y, [&](int i) -> const T* { return slot(y + i); });
    }
  };
  if (bands > 1)
    ParallelFor(bands, band, 1);
  else
    band(0);
}

/// Separable, with the edge pixels repeated; a float image of the input's size.
ImgPtr BlurFloat(const ImgBuffer& image, double radius, double pixelAspect, bool parallel) {
  const std::vector<float> taps = GaussianTaps(radius),
                           downTaps = GaussianTaps(radius / (pixelAspect > 0 ? pixelAspect : 1));
  const int reach = int(taps.size()) - 1, downReach = int(downTaps.size()) - 1, w = image.Width(), h = image.Height();
  ImgPtr result = NewPlaneImage(image, w, h, kDepthFloat);
  RingFilter<float>(
      h, size_t(w) * 3, downReach, parallel,
      [&](int y, float* out) {
        std::vector<float> in(size_t(w) * 3);
        image.GetRowFloat(0, y, w, in.data());
        std::fill_n(out, size_t(w) * 3, 0.0f);
        AddScaledFloatRGB(out, in.data(), w, 0, taps[0]);
        for (int i = 1; i <= reach; ++i) {
          AddScaledFloatRGB(out, in.data(), w, i, taps[i]);
          AddScaledFloatRGB(out, in.data(), w, -i, taps[i]);
        }
      },
      [&](int y, const auto& rows) {
        std::vector<float> out(size_t(w) * 3, 0.0f);
        AddScaledFloats(out.data(), rows(0), 3 * w, downTaps[0]);
        for (int i = 1; i <= downReach; ++i) AddScaledSumFloats(out.data(), rows(-i), rows(i), 3 * w, downTaps[i]);
        result->PutRowFloat(0, y, w, out.data());
      });
  if (image.HasAlpha()) CopyAlphaPlane(image, *result);
  return result;
}

/// Integer blur weights in 16-bit fixed point, 2r + 1 of them. With `norm` 0 each weight × value product is shifted
/// right by 16 and the shifted products are added (the weights add up to 65536); otherwise the plain sum of products
/// is multiplied by `norm` and shifted right by 32.
struct FixedTaps {
  std::vector<uint32_t> weights;
  uint64_t norm = 0;

  int Reach() const { return int(weights.size() / 2); }
  template <typename Get>
  uint16_t Weigh(Get&& sample) const {
    const int reach = Reach();
    uint64_t sum = 0;
    if (norm == 0) {
      for (int i = -reach; i <= reach; ++i) sum += (weights[i + reach] * uint32_t(sample(i))) >> 16;
    } else {
      for (int i = -reach; i <= reach; ++i) sum += uint64_t(weights[i + reach]) * sample(i);
      sum = (sum * norm) >> 32;
    }
    return uint16_t(std::min<uint64_t>(sum, 65535));
  }
};

int IntegerBlurReach(bool is16Bit, double radius) {
  return std::max(int(std::nearbyint(is16Bit ? 3.1 * radius : 2.8 * radius + 0.499)), 0);
}

FixedTaps ImageBlurTaps(bool is16Bit, double radius) {
  const std::vector<uint16_t> kernel = MakeFixedGaussKernel(is16Bit, radius);
  return {{kernel.begin(), kernel.end()}, 0};
}

/// The rectangle blur's weights: round(exp(-(i / radius)^2) · 32767), normalised by round(2^32 / their sum).
FixedTaps RectBlurTaps(bool is16Bit, double radius) {
  const int reach = IntegerBlurReach(is16Bit, radius);
  FixedTaps taps;
  uint64_t sum = 0;
  for (int i = -reach; i <= reach; ++i) {
    taps.weights.push_back(uint32_t(std::nearbyint(std::exp(-(i / radius) * (i / radius)) * 32767)));
    sum += taps.weights.back();
  }
  taps.norm = uint64_t(std::nearbyint(std::ldexp(1.0, 32) / double(std::max<uint64_t>(sum, 1))));
  return taps;
}

/// Separable integer blur through 16-bit rows, with the edge pixels repeated; the result has the input's kind.
ImgPtr BlurInteger(const ImgBuffer& image, const FixedTaps& across, const FixedTaps& down, bool parallel) {
  const int w = image.Width(), h = image.Height();
  ImgPtr result = MakeResult(image, w, h, image.Depth(), image.IsMono());
  RingFilter<uint16_t>(
      h, size_t(w) * 4, down.Reach(), parallel,
      [&](int y, uint16_t* out) {
        std::vector<uint16_t> in(size_t(w) * 4);
        image.GetRow16(0, y, w, in.data());
        if (across.norm == 0) {
          // One pass per tap over the row, the edge pixels repeated: the weights add up to 65536, so the sums of the
          // shifted products stay within 16 bits.
          std::fill_n(out, size_t(w) * 4, 0);
          for (int i = -across.Reach(); i <= across.Reach(); ++i)
            AddScaledU16RGBA(out, uint16_t(across.weights[i + across.Reach()]), in.data(), w, -i);
          return;
        }
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c)
            out[4 * x + c] = across.Weigh([&](int i) { return in[4 * std::clamp(x + i, 0, w - 1) + c]; });
      },
      [&](int y, const auto& line) {
        std::vector<uint16_t> row(size_t(w) * 4, 0);
        if (down.norm == 0) {
          for (int i = -down.Reach(); i <= down.Reach(); ++i)
            AddScaledU16(row.data(), uint16_t(down.weights[i + down.Reach()]), line(i), 4 * w);
        } else {
          for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) row[4 * x + c] = down.Weigh([&](int i) { return line(i)[4 * x + c]; });
        }
        result->PutRow16(0, y, w, row.data());
      });
  if (image.HasAlpha()) CopyAlphaPlane(image, *result);
  return result;
}

bool IsInteger(const ImgBuffer& image) { return image.Depth() == kDepth8 || image.Depth() == kDepth16; }

double DownRadius(double radius, double pixelAspect) { return radius / (pixelAspect > 0 ? pixelAspect : 1); }

/// A buffer's rows in its own format: bytes (blue first) or 16-bit words with a spare fourth lane, one lane a pixel
/// in single-channel buffers; half and float buffers in float rows.
template <typename T>
struct OwnRows {
  using Sample = T;
  int lanes;
  void (*get)(const ImgBuffer&, int x, int y, int n, T* out);
  void (*put)(ImgBuffer&, int x, int y, int n, const T* in);
};

template <typename Body>
void WithOwnRows(int depth, bool mono, Body&& body) {
  if (depth == kDepth8) {
    if (mono)
      body(OwnRows<uint8_t>{1, [](const ImgBuffer& b, int x, int y, int n, uint8_t* o) { b.GetMonoRow8(x, y, n, o); },
                            [](ImgBuffer& b, int x, int y, int n, const uint8_t* i) { b.PutMonoRow8(x, y, n, i); }});
    else
      body(OwnRows<uint8_t>{3, [](const ImgBuffer& b, int x, int y, int n, uint8_t* o) { b.GetRow8(x, y, n, o); },
                            [](ImgBuffer& b, int x, int y, int n, const uint8_t* i) { b.PutRow8(x, y, n, i); }});
  } else if (depth == kDepth16) {
    if (mono)
      body(OwnRows<uint16_t>{1,
                             [](const ImgBuffer& b, int x, int y, int n, uint16_t* o) { b.GetMonoRow16(x, y, n, o); },
                             [](ImgBuffer& b, int x, int y, int n, const uint16_t* i) { b.PutMonoRow16(x, y, n, i); }});
    else
      body(OwnRows<uint16_t>{4, [](const ImgBuffer& b, int x, int y, int n, uint16_t* o) { b.GetRow16(x, y, n, o); },
                             [](ImgBuffer& b, int x, int y, int n, const uint16_t* i) { b.PutRow16(x, y, n, i); }});
  } else {
    // A single-channel float buffer takes the green of a colour row.
    body(OwnRows<float>{3, [](const ImgBuffer& b, int x, int y, int n, float* o) { b.GetRowFloat(x, y, n, o); },
                        [](ImgBuffer& b, int x, int y, int n, const float* i) { b.PutRowFloat(x, y, n, i); }});
  }
}

/// Copies the alpha of `rect` of `from` into `to` from (0, 0), when `from` has a plane.
void CopyAlphaOf(const ImgBuffer& from, const ImgRect& rect, ImgBuffer& to) {
  if (!from.HasAlpha()) return;
  to.AllocateAlpha();
  std::vector<uint8_t> row(size_t(std::max(rect.right - rect.left, 0)));
  for (int y = rect.top; y < rect.bottom; ++y) {
    from.ReadAlphaSpan(rect.left, y, int(row.size()), row.data());
    to.WriteAlphaSpan(0, y - rect.top, int(row.size()), row.data());
  }
}
}  // namespace

/// A buffer of the input's layout at another size, with its frame, metadata and, for float results, white level.
ImgPtr MakeResult(const ImgBuffer& input, int width, int height, int depth, bool mono) {
  ImgPtr out = mono ? ImgBuffer::CreateMono(width, height, depth) : ImgBuffer::Create(width, height, depth);
  out->SetFrame(input.Frame());
  out->SetSourceDepth(input.SourceDepth());
  out->CopyMetaFrom(input);
  if (out->FloatKind()) out->SetFloatScale(input.FloatScale());
  return out;
}

ImgRect Intersect(const ImgRect& a, const ImgRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const ImgRect& r) { return r.right <= r.left || r.bottom <= r.top; }

ImgRect FrameRect(const ImgBuffer& image) { return {0, 0, image.Width(), image.Height()}; }

/// Where the image holds data: all of it, or a capsule's inner rectangle.
ImgRect ValidRect(const ImgBuffer& image) { return Intersect(image.GetRect(), FrameRect(image)); }

/// `part`, which covers `rect`, as an image of the frame's size.
ImgPtr InFrame(ImgPtr part, int width, int height, const ImgRect& rect) {
  if (rect == ImgRect{0, 0, width, height}) return part;
  return PadImage(std::move(part), width, height, rect.left, rect.top);
}

ImgPtr MirrorInRect(int mirror, const ImgBuffer& image, const ImgRect& area) {
  const int frameWidth = image.Width(), frameHeight = image.Height();
  const ImgRect rect = Intersect(area, FrameRect(image));
  if (IsEmpty(rect)) return BlackFrame(frameWidth, frameHeight);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  ImgPtr out = MakeResult(image, width, height, image.Depth(), image.IsMono());
  const bool flipX = mirror & PREMIRROR_LEFT_RIGHT, flipY = mirror & PREMIRROR_TOP_BOTTOM;
  const auto sourceX = [&](int x) { return flipX ? frameWidth - 1 - x : x; };
  const auto sourceY = [&](int y) { return flipY ? frameHeight - 1 - y : y; };
  WithOwnRows(image.Depth(), image.IsMono(), [&](auto rows) {
    using T = typename decltype(rows)::Sample;
    const int lanes = rows.lanes;
    std::vector<T> in(size_t(frameWidth) * lanes), row(size_t(width) * lanes);
    for (int y = 0; y < height; ++y) {
      rows.get(image, 0, sourceY(rect.top + y), frameWidth, in.data());
      for (int x = 0; x < width; ++x)
        std::copy_n(in.data() + size_t(sourceX(rect.left + x)) * lanes, lanes, row.data() + size_t(x) * lanes);
      rows.put(*out, 0, y, width, row.data());
    }
  });
  if (image.HasAlpha()) {
    out->AllocateAlpha();
    std::vector<uint8_t> in(static_cast<size_t>(frameWidth)), row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      image.ReadAlphaSpan(0, sourceY(rect.top + y), frameWidth, in.data());
      for (int x = 0; x < width; ++x) row[x] = in[sourceX(rect.left + x)];
      out->WriteAlphaSpan(0, y, width, row.data());
    }
  }
  return InFrame(std::move(out), frameWidth, frameHeight, rect);
}

std::vector<uint16_t> MakeFixedGaussKernel(bool is16Bit, double radius) {
  const int reach = std::max(int(std::nearbyint(is16Bit ? 3.1 * radius : 2.8 * radius + 0.499)), 0);
  std::vector<double> weights(2 * reach + 1);
  double sum = 0;
  for (int i = -reach; i <= reach; ++i) sum += weights[i + reach] = std::exp(-(i / radius) * (i / radius));
  std::vector<uint16_t> kernel(weights.size());
  int total = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const double weight = std::nearbyint(weights[i] * 65536 / sum);
    total += kernel[i] = uint16_t(weight > 65534 ? 65535 : weight);
  }
  // Rounding may overshoot the whole; the centre gives up the excess, so that sums stay within 16 bits.
  if (total > 65536) kernel[reach] = uint16_t(kernel[reach] - (total - 65536));
  return kernel;
}

ImgPtr GaussBlurImage(const ImgBuffer& image, double radius, double pixelAspect, bool parallel) {
  if (IsInteger(image))
    return BlurInteger(image, ImageBlurTaps(image.Is16Bit(), radius),
                       ImageBlurTaps(image.Is16Bit(), DownRadius(radius, pixelAspect)), parallel);
  return BlurFloat(image, radius, pixelAspect, parallel);
}

namespace {

/// The filter applied to the rectangle alone, whose edges are then the edges, in a frame of the image's size.
template <typename Filter>
ImgPtr FilterInRect(const ImgBuffer& image, const ImgRect& area, Filter&& filter) {
  const ImgRect rect = Intersect(area, FrameRect(image));
  if (rect == FrameRect(image)) return filter(image);
  if (IsEmpty(rect)) return BlackFrame(image.Width(), image.Height());
  return PadImage(filter(*CropImage(image, rect)), image.Width(), image.Height(), rect.left, rect.top);
}

/// The image less its blur, in the image's own depth and channels: float rows around 0.5, unclamped; integer images
/// in 16-bit rows around 32768.
ImgPtr Difference(const ImgBuffer& image, const ImgBuffer& blurred, bool parallel) {
  const int w = image.Width(), h = image.Height();
  const bool floats = !IsInteger(image);
  ImgPtr result = MakeResult(image, w, h, image.Depth(), image.IsMono());
  const auto rows = [&](auto sample) {
    using T = decltype(sample);
    ForRows(h, parallel, [&](int y) {
      // Three floats a pixel, or four 16-bit lanes of which the row write ignores the fourth.
      std::vector<T> sharp(size_t(w) * (floats ? 3 : 4)), smooth(sharp.size());
      if constexpr (std::is_same_v<T, float>) {
        image.GetRowFloat(0, y, w, sharp.data());
        blurred.GetRowFloat(0, y, w, smooth.data());
        SubtractFloatsPlusHalf(sharp.data(), smooth.data(), int(sharp.size()));
        result->PutRowFloat(0, y, w, sharp.data());
      } else {
        image.GetRow16(0, y, w, sharp.data());
        blurred.GetRow16(0, y, w, smooth.data());
        SubtractU16PlusHalf(sharp.data(), smooth.data(), int(sharp.size()));
        result->PutRow16(0, y, w, sharp.data());
      }
    });
  };
  floats ? rows(float()) : rows(uint16_t());
  if (image.HasAlpha()) CopyAlphaPlane(image, *result);
  return result;
}

}  // namespace

ImgPtr GaussBlurRect(const ImgBuffer& image, const ImgRect& area, double radius, double pixelAspect, bool parallel) {
  return FilterInRect(image, area, [&](const ImgBuffer& part) {
    if (!IsInteger(part)) return GaussBlurImage(part, radius, pixelAspect, parallel);
    return BlurInteger(part, RectBlurTaps(part.Is16Bit(), radius),
                       RectBlurTaps(part.Is16Bit(), DownRadius(radius, pixelAspect)), parallel);
  });
}

ImgPtr HighPassImage(const ImgBuffer& image, double radius, double pixelAspect, bool parallel) {
  return Difference(image, *GaussBlurImage(image, radius, pixelAspect, parallel), parallel);
}

ImgPtr HighPassRect(const ImgBuffer& image, const ImgRect& area, double radius, double pixelAspect, bool parallel) {
  return FilterInRect(image, area, [&](const ImgBuffer& part) {
    return Difference(part, *GaussBlurRect(part, FrameRect(part), radius, pixelAspect, parallel), parallel);
  });
}

ImgRect HalveRect(const ImgRect& rect) { return {rect.left >> 1, rect.top >> 1, rect.right >> 1, rect.bottom >> 1}; }

ImgPtr HalveImage(const ImgBuffer& image, const ImgRect& area) {
  const int frameWidth = image.Width() >> 1, frameHeight = image.Height() >> 1;
  const ImgRect rect = Intersect(HalveRect(area), {0, 0, frameWidth, frameHeight});
  if (IsEmpty(rect)) return BlackFrame(frameWidth, frameHeight);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const int depth = image.Depth();
  ImgPtr out = MakeResult(image, width, height, depth, image.IsMono());
  WithOwnRows(depth, image.IsMono(), [&](auto rows) {
    using T = typename decltype(rows)::Sample;
    const int lanes = rows.lanes;
    std::vector<T> upper(size_t(2 * width) * lanes), lower(upper.size()), row(size_t(width) * lanes);
    for (int y = 0; y < height; ++y) {
      rows.get(image, 2 * rect.left, 2 * (rect.top + y), 2 * width, upper.data());
      rows.get(image, 2 * rect.left, 2 * (rect.top + y) + 1, 2 * width, lower.data());
      for (int x = 0; x < width; ++x)
        for (int lane = 0; lane < lanes; ++lane) {
          const size_t left = size_t(2 * x) * lanes + lane, right = left + lanes;
          if constexpr (std::is_same_v<T, float>) {
            row[size_t(x) * lanes + lane] = ((upper[left] + upper[right]) / 2 + (lower[left] + lower[right]) / 2) / 2;
          } else {
            // Floor averages of each horizontal pair, then of the two rows' results.
            const int top = (int(upper[left]) + upper[right]) >> 1, bottom = (int(lower[left]) + lower[right]) >> 1;
            row[size_t(x) * lanes + lane] = T((top + bottom) >> 1);
          }
        }
      rows.put(*out, 0, y, width, row.data());
    }
  });
  if (image.HasAlpha()) {
    // Alpha is point sampled: the even row's every second byte.
    out->AllocateAlpha();
    std::vector<uint8_t> in(size_t(2 * width)), row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      image.ReadAlphaSpan(2 * rect.left, 2 * (rect.top + y), 2 * width, in.data());
      for (int x = 0; x < width; ++x) row[x] = in[2 * x];
      out->WriteAlphaSpan(0, y, width, row.data());
    }
  }
  return InFrame(std::move(out), frameWidth, frameHeight, rect);
}
ImgPtr PadImage(ImgPtr image, int width, int height, int left, int top) {
  // The padding holds no pixels: a capsule shows black around the image.
  return std::make_shared<ImgCapsule>(std::move(image), width, height, left, top);
}

ImgPtr CropImage(const ImgBuffer& image, const ImgRect& rect) {
  const int width = std::max(rect.right - rect.left, 0), height = std::max(rect.bottom - rect.top, 0);
  ImgPtr out = MakeResult(image, width, height, image.Depth(), image.IsMono());
  const ImgRect inside = Intersect(rect, FrameRect(image));
  const int n = std::max(inside.right - inside.left, 0), skip = inside.left - rect.left;
  WithOwnRows(image.Depth(), image.IsMono(), [&](auto rows) {
    using T = typename decltype(rows)::Sample;
    std::vector<T> row(size_t(width) * rows.lanes);
    for (int y = 0; y < height; ++y) {
      std::fill(row.begin(), row.end(), T(0));
      const int sy = rect.top + y;
      if (n > 0 && sy >= inside.top && sy < inside.bottom)
        rows.get(image, inside.left, sy, n, row.data() + size_t(skip) * rows.lanes);
      rows.put(*out, 0, y, width, row.data());
    }
  });
  if (image.HasAlpha()) {
    out->AllocateAlpha();
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      std::fill(row.begin(), row.end(), uint8_t(0));
      const int sy = rect.top + y;
      if (n > 0 && sy >= inside.top && sy < inside.bottom) image.ReadAlphaSpan(inside.left, sy, n, row.data() + skip);
      out->WriteAlphaSpan(0, y, width, row.data());
    }
  }
  return out;
}

ImgPtr CropToRect(ImgPtr image, const ImgRect& rect) {
  if (rect == FrameRect(*image)) return image;
  const int width = image->Width(), height = image->Height();
  return PadImage(CropImage(*image, rect), width, height, rect.left, rect.top);
}

ImgPtr BlackFrame(int width, int height) { return std::make_shared<BlackImgBuffer>(width, height); }

ImgPtr SelectChannel(const ImgBuffer& image, int channel) {
  const ImgRect rect = ValidRect(image);
  if (IsEmpty(rect)) return BlackFrame(image.Width(), image.Height());
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // Alpha is bytes whatever the colour's depth; half floats come out as floats.
  const int depth = channel == PRECHAN_ALPHA ? kDepth8 : image.FloatKind() ? kDepthFloat : image.Depth();
  ImgPtr mono = MakeResult(image, width, height, depth, true);
  const auto pick = [channel](auto red, auto green, auto blue) {
    switch (channel) {
      case PRECHAN_RED: return red;
      case PRECHAN_GREEN: return green;
      case PRECHAN_BLUE: return blue;
      default: return decltype(red)(0);
    }
  };
  for (int y = 0; y < height; ++y) {
    const int sy = rect.top + y;
    if (channel == PRECHAN_ALPHA) {
      std::vector<uint8_t> bytes(size_t(width), 255);
      if (image.HasAlpha()) image.ReadAlphaSpan(rect.left, sy, width, bytes.data());
      mono->PutMonoRow8(0, y, width, bytes.data());
    } else if (depth == kDepthFloat) {
      std::vector<float> in(size_t(width) * 3), out(static_cast<size_t>(width));
      image.GetRowFloat(rect.left, sy, width, in.data());
      for (int x = 0; x < width; ++x) {
        const float* p = in.data() + 3 * x;
        out[x] = channel == PRECHAN_LUMA ? (p[0] + 2 * p[1] + p[2]) * 0.25f : pick(p[0], p[1], p[2]);
      }
      mono->PutMonoRowFloat(0, y, width, out.data());
    } else if (depth == kDepth16) {
      std::vector<uint16_t> in(size_t(width) * 4), out(static_cast<size_t>(width));
      image.GetRow16(rect.left, sy, width, in.data());
      for (int x = 0; x < width; ++x) {
        const uint16_t* p = in.data() + 4 * x;
        out[x] = channel == PRECHAN_LUMA ? uint16_t((p[0] + 2 * p[1] + p[2]) >> 2) : pick(p[0], p[1], p[2]);
      }
      mono->PutMonoRow16(0, y, width, out.data());
    } else {
      std::vector<uint8_t> in(size_t(width) * 3), out(static_cast<size_t>(width));
      image.GetRow8(rect.left, sy, width, in.data());  // blue first
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = in.data() + 3 * x;
        out[x] = channel == PRECHAN_LUMA ? uint8_t((p[2] + 2 * p[1] + p[0]) >> 2) : pick(p[2], p[1], p[0]);
      }
      mono->PutMonoRow8(0, y, width, out.data());
    }
  }
  if (channel != PRECHAN_ALPHA) CopyAlphaOf(image, rect, *mono);
  return InFrame(std::move(mono), image.Width(), image.Height(), rect);
}

void InvertImage(ImgBuffer& image) {
  const ImgRect rect = ValidRect(image);
  if (IsEmpty(rect)) return;
  const int width = rect.right - rect.left;
  WithOwnRows(image.Depth(), image.IsMono(), [&](auto rows) {
    using T = typename decltype(rows)::Sample;
    // The spare fourth lane of 16-bit rows is left alone.
    const int channels = rows.lanes == 4 ? 3 : rows.lanes;
    std::vector<T> row(size_t(width) * rows.lanes);
    for (int y = rect.top; y < rect.bottom; ++y) {
      rows.get(image, rect.left, y, width, row.data());
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) {
          T& v = row[size_t(x) * rows.lanes + c];
          if constexpr (std::is_same_v<T, float>)
            v = 1 - v;
          else
            v = T(std::numeric_limits<T>::max() - v);
        }
      rows.put(image, rect.left, y, width, row.data());
    }
  });
}

ImgPtr ConvertDepth(const ImgBuffer& image, int code) {
  const ImgRect rect = ValidRect(image);
  if (IsEmpty(rect)) return BlackFrame(image.Width(), image.Height());
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // The buffer knows the synonyms of the depth codes.
  ImgPtr out = MakeResult(image, width, height, code, image.IsMono());
  // Through the rows of the target's width, so that integer results take the input's white level.
  WithOwnRows(out->Depth(), image.IsMono(), [&](auto rows) {
    using T = typename decltype(rows)::Sample;
    std::vector<T> row(size_t(width) * rows.lanes);
    for (int y = 0; y < height; ++y) {
      rows.get(image, rect.left, rect.top + y, width, row.data());
      rows.put(*out, 0, y, width, row.data());
    }
  });
  CopyAlphaOf(image, rect, *out);
  return InFrame(std::move(out), image.Width(), image.Height(), rect);
}

ImgPtr ExtractField(const ImgBuffer& image, int parity) {
  const int depth = image.FloatKind() ? kDepthFloat : image.Is16Bit() ? kDepth16 : kDepth8;
  const int width = image.Width(), height = image.Height() / 2;  // an odd last row belongs to neither field
  ImgPtr out = MakeResult(image, width, height, depth, false);
  WithOwnRows(depth, false, [&](auto rows) {
    using T = typename decltype(rows)::Sample;
    std::vector<T> row(size_t(width) * rows.lanes);
    for (int y = 0; y < height; ++y) {
      rows.get(image, 0, 2 * y + parity, width, row.data());
      rows.put(*out, 0, y, width, row.data());
    }
  });
  if (image.HasAlpha()) {
    out->AllocateAlpha();
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      image.ReadAlphaSpan(0, 2 * y + parity, width, row.data());
      out->WriteAlphaSpan(0, y, width, row.data());
    }
  }
  return out;
}

void InsertField(ImgBuffer& frame, const ImgBuffer& field, int parity) {
  const ImgRect rect = Intersect(ValidRect(field), {0, 0, frame.Width(), field.Height()});
  if (IsEmpty(rect)) return;
  const int width = rect.right - rect.left;
  WithOwnRows(frame.Depth(), frame.IsMono(), [&](auto rows) {
    using T = typename decltype(rows)::Sample;
    std::vector<T> row(size_t(width) * rows.lanes);
    for (int y = rect.top; y < rect.bottom && parity + 2 * y < frame.Height(); ++y) {
      rows.get(field, rect.left, y, width, row.data());
      rows.put(frame, rect.left, parity + 2 * y, width, row.data());
    }
  });
  if (!frame.HasAlpha()) return;
  std::vector<uint8_t> alpha(static_cast<size_t>(width));
  for (int y = rect.top; y < rect.bottom && parity + 2 * y < frame.Height(); ++y) {
    field.ReadAlphaSpan(rect.left, y, width, alpha.data());
    frame.WriteAlphaSpan(rect.left, parity + 2 * y, width, alpha.data());
  }
}
ImgPtr DoubleField(ImgPtr field, int parity) {
  const int width = field->Width(), height = 2 * field->Height();
  return std::make_shared<FieldBuffer>(std::move(field), parity, width, height);
}

ImgPtr MergeFields(const ImgBuffer& even, const ImgBuffer& odd) {
  // Both fields come from one frame, so their sizes always agree.
  if (even.Width() != odd.Width()) AssertFailed("deven->Wid() == dodd->Wid()");
  if (even.Height() - odd.Height() > 1) AssertFailed("deven->Hei() - dodd->Hei() <= 1");
  const int width = even.Width(), height = even.Height() + odd.Height();
  // Only the rows and columns that either field holds get pixels: the union of the two rectangles in frame rows.
  const ImgRect evenRect = ValidRect(even), oddRect = ValidRect(odd);
  std::optional<ImgRect> merged;
  const auto add = [&](const ImgRect& field, int top, int bottom) {
    if (IsEmpty(field)) return;
    const ImgRect rows{field.left, top, field.right, bottom};
    merged = merged ? ImgRect{std::min(merged->left, rows.left), std::min(merged->top, rows.top),
                              std::max(merged->right, rows.right), std::max(merged->bottom, rows.bottom)}
                    : rows;
  };
  add(evenRect, 2 * evenRect.top, 2 * evenRect.bottom - 1);
  add(oddRect, 2 * oddRect.top + 1, 2 * oddRect.bottom);
  const ImgRect rect = merged ? Intersect(*merged, {0, 0, width, height}) : ImgRect{};
  if (IsEmpty(rect)) return BlackFrame(width, height);
  const int rectWidth = rect.right - rect.left, rectHeight = rect.bottom - rect.top;
  ImgPtr part = MakeResult(even, rectWidth, rectHeight, even.Depth(), even.IsMono());
  // Black wherever neither field holds data.
  WithOwnRows(part->Depth(), part->IsMono(), [&](auto rows) {
    const std::vector<typename decltype(rows)::Sample> black(size_t(rectWidth) * rows.lanes);
    for (int y = 0; y < rectHeight; ++y) rows.put(*part, 0, y, rectWidth, black.data());
  });
  if (even.HasAlpha() && odd.HasAlpha()) {
    part->AllocateAlpha();
    const std::vector<uint8_t> clear(static_cast<size_t>(rectWidth));
    for (int y = 0; y < rectHeight; ++y) part->WriteAlphaSpan(0, y, rectWidth, clear.data());
  }
  ImgPtr frame = InFrame(std::move(part), width, height, rect);
  InsertField(*frame, even, 0);
  InsertField(*frame, odd, 1);
  return frame;
}
