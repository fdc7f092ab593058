#include "engine/preprocess/prep_stages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/filters.h"
#include "core/image/placeholder_buffers.h"
#include "core/image/resample_kernels.h"
#include "engine/color/color_grade.h"
#include "engine/color/color_map.h"
#include "engine/preprocess/prep_mapper.h"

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

/// Filtered half-float images come out as floats; the others keep their kind (-2).
int FloatResultDepth(const ImgBuffer& image) { return image.Depth() == kDepthHalf ? kDepthFloat : -2; }

/// A new colour image of `depth`, or of the prototype's kind, holding the plane.
ImgPtr WritePlane(const Plane& plane, const ImgBuffer& prototype, bool parallel, int depth = -2) {
  ImgPtr image = depth == -2 ? ImgBuffer::CreateLike(plane.width, plane.height, prototype)
                             : ImgBuffer::Create(plane.width, plane.height, depth);
  if (prototype.IsMono() && depth == -2) image = ImgBuffer::Create(plane.width, plane.height, prototype.Depth());
  image->SetFrame(prototype.Frame());
  image->SetSourceDepth(prototype.SourceDepth());
  image->CopyMetaFrom(prototype);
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

/// Weights exp(-(i / radius)^2): the settings' radius is not a standard deviation but sqrt(2) of one. 8-bit and
/// 16-bit images take the fixed-point weights, so that they blur as the integer kernels of other stages do.
std::vector<float> GaussianTaps(double radius, const ImgBuffer& image) {
  if (image.Depth() == kDepth8 || image.Depth() == kDepth16) {
    const std::vector<uint16_t> fixed = MakeFixedGaussKernel(image.Is16Bit(), radius);
    std::vector<float> taps(fixed.size() / 2 + 1);
    for (size_t i = 0; i < taps.size(); ++i) taps[i] = fixed[fixed.size() / 2 + i] / 65536.0f;
    return taps;
  }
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

/// Separable, with the edge pixels repeated.
void BlurPlane(Plane& plane, double radius, double pixelAspect, const ImgBuffer& image, bool parallel) {
  const std::vector<float> taps = GaussianTaps(radius, image),
                           downTaps = GaussianTaps(radius / (pixelAspect > 0 ? pixelAspect : 1), image);
  const int reach = int(taps.size()) - 1, downReach = int(downTaps.size()) - 1, w = plane.width, h = plane.height;
  std::vector<float> temp(plane.rgb.size());
  ForRows(h, parallel, [&](int y) {
    const float* in = plane.Row(y);
    float* out = temp.data() + size_t(y) * w * 3;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = taps[0] * in[3 * x + c];
        for (int i = 1; i <= reach; ++i)
          sum += taps[i] * (in[3 * std::max(x - i, 0) + c] + in[3 * std::min(x + i, w - 1) + c]);
        out[3 * x + c] = sum;
      }
  });
  ForRows(h, parallel, [&](int y) {
    float* out = plane.Row(y);
    const auto row = [&](int r) { return temp.data() + size_t(std::clamp(r, 0, h - 1)) * w * 3; };
    for (int x = 0; x < 3 * w; ++x) {
      float sum = downTaps[0] * row(y)[x];
      for (int i = 1; i <= downReach; ++i) sum += downTaps[i] * (row(y - i)[x] + row(y + i)[x]);
      out[x] = sum;
    }
  });
}

/// Alpha halves by point sampling: the even rows' every second byte.
void CopyHalvedAlpha(const ImgBuffer& image, ImgBuffer& halved) {
  if (!image.HasAlpha()) return;
  halved.AllocateAlpha();
  std::vector<uint8_t> row(size_t(image.Width())), out(size_t(halved.Width()));
  for (int y = 0; y < halved.Height(); ++y) {
    image.ReadAlphaSpan(0, 2 * y, image.Width(), row.data());
    for (int x = 0; x < halved.Width(); ++x) out[x] = row[2 * x];
    halved.WriteAlphaSpan(0, y, halved.Width(), out.data());
  }
}

float Sample(const Plane& plane, int channel, int x, int y) {
  return plane.rgb[(size_t(y) * plane.width + x) * 3 + channel];
}

}  // namespace

ImgPtr MirrorImage(const ImgBuffer& image, int mirror) {
  Plane in = ReadPlane(image, false), out = in;
  for (int y = 0; y < in.height; ++y) {
    const int sy = (mirror & PREMIRROR_TOP_BOTTOM) ? in.height - 1 - y : y;
    for (int x = 0; x < in.width; ++x) {
      const int sx = (mirror & PREMIRROR_LEFT_RIGHT) ? in.width - 1 - x : x;
      std::copy_n(in.Row(sy) + 3 * sx, 3, out.Row(y) + 3 * x);
      if (!in.alpha.empty()) out.alpha[size_t(y) * in.width + x] = in.alpha[size_t(sy) * in.width + sx];
    }
  }
  return WritePlane(out, image, false);
}

ImgPtr ApplyColorMapStage(const ImgBuffer& image, const ColorMap& map, bool parallel) {
  Plane plane = ReadPlane(image, parallel);
  ForRows(plane.height, parallel, [&](int y) { map.ApplyFloat(plane.Row(y), plane.Row(y), plane.width); });
  return WritePlane(plane, image, parallel);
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

ImgPtr BlurImage(const ImgBuffer& image, double radius, double pixelAspect, bool parallel) {
  Plane plane = ReadPlane(image, parallel);
  BlurPlane(plane, radius, pixelAspect, image, parallel);
  return WritePlane(plane, image, parallel, FloatResultDepth(image));
}

namespace {

/// The filter applied to the rectangle alone, whose edges are then the edges, in a frame of the image's size.
template <typename Filter>
ImgPtr FilterInRect(const ImgBuffer& image, const ImgRect& area, Filter&& filter) {
  const ImgRect rect{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, image.Width()),
                     std::min(area.bottom, image.Height())};
  if (rect == ImgRect{0, 0, image.Width(), image.Height()}) return filter(image);
  if (rect.right <= rect.left || rect.bottom <= rect.top) return BlackFrame(image.Width(), image.Height());
  return PadImage(filter(*CropImage(image, rect)), image.Width(), image.Height(), rect.left, rect.top);
}

}  // namespace

ImgPtr GaussBlurRect(const ImgBuffer& image, const ImgRect& area, double radius, double pixelAspect, bool parallel) {
  return FilterInRect(image, area,
                      [&](const ImgBuffer& part) { return BlurImage(part, radius, pixelAspect, parallel); });
}

ImgPtr HighPassImage(const ImgBuffer& image, double radius, double pixelAspect, bool parallel) {
  Plane plane = ReadPlane(image, parallel), blurred = plane;
  BlurPlane(blurred, radius, pixelAspect, image, parallel);
  for (size_t i = 0; i < plane.rgb.size(); ++i) plane.rgb[i] = plane.rgb[i] - blurred.rgb[i] + 0.5f;
  return WritePlane(plane, image, parallel, FloatResultDepth(image));
}

ImgPtr HighPassRect(const ImgBuffer& image, const ImgRect& area, double radius, double pixelAspect, bool parallel) {
  return FilterInRect(image, area,
                      [&](const ImgBuffer& part) { return HighPassImage(part, radius, pixelAspect, parallel); });
}

namespace {

/// Integer pixels halve as the floor mean of each horizontal pair, then the floor mean of the two rows' results.
template <typename Sample, int kLanes, typename Get, typename Put>
void HalveIntegerRows(int width, int height, Get&& get, Put&& put) {
  std::vector<Sample> upper(size_t(width) * kLanes), lower(upper.size()), out(size_t(width / 2) * kLanes);
  const auto pair = [](const Sample* p, int x, int lane) {
    return (int(p[2 * x * kLanes + lane]) + int(p[(2 * x + 1) * kLanes + lane])) >> 1;
  };
  for (int y = 0; y < height / 2; ++y) {
    get(2 * y, upper.data());
    get(2 * y + 1, lower.data());
    for (int x = 0; x < width / 2; ++x)
      for (int lane = 0; lane < kLanes; ++lane)
        out[size_t(x) * kLanes + lane] = Sample((pair(upper.data(), x, lane) + pair(lower.data(), x, lane)) >> 1);
    put(y, out.data());
  }
}

}  // namespace

ImgPtr HalveImage(const ImgBuffer& image) {
  const int depth = image.Depth();
  if (image.IsMono() || (depth != kDepth8 && depth != kDepth16)) {
    const Plane in = ReadPlane(image, false);
    Plane out{in.width / 2, in.height / 2, {}, {}};
    out.rgb.resize(size_t(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int c = 0; c < 3; ++c)
          out.Row(y)[3 * x + c] = ((Sample(in, c, 2 * x, 2 * y) + Sample(in, c, 2 * x + 1, 2 * y)) / 2 +
                                   (Sample(in, c, 2 * x, 2 * y + 1) + Sample(in, c, 2 * x + 1, 2 * y + 1)) / 2) /
                                  2;
    ImgPtr halved = WritePlane(out, image, false);
    CopyHalvedAlpha(image, *halved);
    return halved;
  }
  const int width = image.Width(), height = image.Height();
  ImgPtr halved = ImgBuffer::CreateLike(width / 2, height / 2, image);
  halved->CopyMetaFrom(image);
  halved->SetFrame(image.Frame());
  halved->SetSourceDepth(image.SourceDepth());
  if (depth == kDepth8)
    HalveIntegerRows<uint8_t, 3>(
        width, height, [&](int y, uint8_t* row) { image.GetRow8(0, y, width, row); },
        [&](int y, const uint8_t* row) { halved->PutRow8(0, y, width / 2, row); });
  else
    HalveIntegerRows<uint16_t, 4>(
        width, height, [&](int y, uint16_t* row) { image.GetRow16(0, y, width, row); },
        [&](int y, const uint16_t* row) { halved->PutRow16(0, y, width / 2, row); });
  CopyHalvedAlpha(image, *halved);
  return halved;
}

ImgPtr PadImage(ImgPtr image, int width, int height, int left, int top) {
  // The padding holds no pixels: a capsule shows black around the image.
  return std::make_shared<ImgCapsule>(std::move(image), width, height, left, top);
}

ImgPtr CropImage(const ImgBuffer& image, const ImgRect& rect) {
  const Plane in = ReadPlane(image, false);
  const int width = std::max(rect.right - rect.left, 0), height = std::max(rect.bottom - rect.top, 0);
  Plane out{width, height, std::vector<float>(size_t(width) * height * 3), {}};
  if (!in.alpha.empty()) out.alpha.assign(size_t(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const int sy = y + rect.top;
    if (sy < 0 || sy >= in.height) continue;
    for (int x = 0; x < width; ++x) {
      const int sx = x + rect.left;
      if (sx < 0 || sx >= in.width) continue;
      std::copy_n(in.Row(sy) + 3 * sx, 3, out.Row(y) + 3 * x);
      if (!in.alpha.empty()) out.alpha[size_t(y) * width + x] = in.alpha[size_t(sy) * in.width + sx];
    }
  }
  return WritePlane(out, image, false);
}

ImgPtr KeepRegion(const ImgBuffer& image, const ImgRect& rect) {
  return PadImage(CropImage(image, rect), image.Width(), image.Height(), rect.left, rect.top);
}

ImgPtr BlackFrame(int width, int height) { return std::make_shared<BlackImgBuffer>(width, height); }

ImgPtr WarpImage(const PrepMapper& mapper, const ImgBuffer& image, bool parallel) {
  const Plane in = ReadPlane(image, parallel);
  const bool removing = !mapper.apply;
  const int width =
      removing ? ((mapper.passFlags & kPassPaddedFrame) ? mapper.paddedWidth : mapper.outputWidth) : mapper.workWidth;
  const int height = removing ? ((mapper.passFlags & kPassPaddedFrame) ? mapper.paddedHeight : mapper.outputHeight)
                              : mapper.workHeight;
  Plane out{width, height, std::vector<float>(size_t(width) * height * 3), {}};
  const bool alpha = !in.alpha.empty();
  if (alpha) out.alpha.assign(size_t(width) * height, 0);
  const ResampleTable* table = mapper.interpolation > 0 && mapper.interpolation <= 3
                                   ? &GetResampleTable(ResampleKernel(mapper.interpolation))
                                   : nullptr;
  const double scaleX = double(in.width) / std::max(mapper.workWidth >> mapper.shift, 1);
  const double scaleY = double(in.height) / std::max(mapper.workHeight >> mapper.shift, 1);

  ForRows(height, parallel, [&](int y) {
    float* row = out.Row(y);
    for (int x = 0; x < width; ++x) {
      std::optional<MvPoint> source;
      if (removing) {
        source = (mapper.passFlags & kPassPaddedFrame) ? std::optional(mapper.MapPaddedPixel({double(x), double(y)}))
                                                       : mapper.MapOutputPixel({double(x), double(y)});
        if (source) source = MvPoint{(source->x + 0.5) * scaleX - 0.5, (source->y + 0.5) * scaleY - 0.5};
      } else {
        source = mapper.MapCameraPixel({double(x), double(y)});
      }
      if (!source || !IsFinite(*source)) continue;
      const double sx = source->x, sy = source->y;
      // Within the filter's reach of the image the edge pixels repeat; beyond it the pixel stays black.
      const int reach = table ? table->firstTap : 0;
      const auto outside = [&](double at, int size) { return at < -(reach + 1) || std::floor(at) > size + reach - 1; };
      if (outside(sx, in.width) || outside(sy, in.height)) continue;
      if (table) {
        // The kernel's taps around the point, with the edge pixels repeated.
        const int fx = int(std::floor(sx)), fy = int(std::floor(sy));
        const float* weights = table->Weights(std::clamp(int((sx - fx) * ResampleTable::kPhases), 0, 63),
                                              std::clamp(int((sy - fy) * ResampleTable::kPhases), 0, 63));
        float sum[3] = {0, 0, 0}, alphaSum = 0;
        for (int r = 0; r < table->taps; ++r) {
          const int py = std::clamp(fy - table->firstTap + r, 0, in.height - 1);
          for (int c = 0; c < table->taps; ++c) {
            const int px = std::clamp(fx - table->firstTap + c, 0, in.width - 1);
            const float w = weights[r * table->taps + c];
            const float* p = in.Row(py) + 3 * px;
            for (int k = 0; k < 3; ++k) sum[k] += w * p[k];
            if (alpha) alphaSum += w * in.alpha[size_t(py) * in.width + px];
          }
        }
        // Overshoot below black is clipped; above white it is kept, as float pixels may hold it.
        for (int k = 0; k < 3; ++k) row[3 * x + k] = std::max(sum[k], 0.0f);
        if (alpha) out.alpha[size_t(y) * width + x] = uint8_t(std::clamp(std::lround(alphaSum), 0L, 255L));
        continue;
      }
      const int x0 = std::clamp(int(std::floor(sx)), 0, in.width - 1),
                y0 = std::clamp(int(std::floor(sy)), 0, in.height - 1);
      const int x1 = std::min(x0 + 1, in.width - 1), y1 = std::min(y0 + 1, in.height - 1);
      const float fx = float(std::clamp(sx - x0, 0.0, 1.0)), fy = float(std::clamp(sy - y0, 0.0, 1.0));
      for (int c = 0; c < 3; ++c) {
        const float top = Sample(in, c, x0, y0) * (1 - fx) + Sample(in, c, x1, y0) * fx;
        const float bottom = Sample(in, c, x0, y1) * (1 - fx) + Sample(in, c, x1, y1) * fx;
        row[3 * x + c] = top * (1 - fy) + bottom * fy;
      }
      if (alpha) {
        const auto a = [&](int px, int py) { return float(in.alpha[size_t(py) * in.width + px]); };
        const float value =
            (a(x0, y0) * (1 - fx) + a(x1, y0) * fx) * (1 - fy) + (a(x0, y1) * (1 - fx) + a(x1, y1) * fx) * fy;
        out.alpha[size_t(y) * width + x] = uint8_t(std::lround(value));
      }
    }
  });
  return WritePlane(out, image, parallel);
}

ImgPtr ApplyColorFix(const FetchRequest& request, const ImgBuffer& image, bool parallel) {
  ColorGrade grade{.low = request.levels.low,
                   .mid = request.levels.mid,
                   .high = request.levels.high,
                   .exposure = request.exposure,
                   .saturation = request.color,
                   .hueDegrees = request.hue,
                   .kurves = {}};
  const bool hueSat = request.color != 1 || request.hue != 0;
  const int depth = image.Depth();
  if (hueSat || image.IsMono() || (depth != kDepth8 && depth != kDepth16)) {
    // Float pixels keep what the levels lift above white; integer ones stop at it, as their tables do.
    const bool integer = depth == kDepth8 || depth == kDepth16;
    const PrepLevels& levels = request.levels;
    const bool levelsOn = levels.low != 0 || levels.mid != 0.5 || levels.high != 1;
    const float low = float(levels.low), invRange = float(1 / (levels.high - levels.low));
    const float power = float(-std::log(2.0) / std::log((levels.mid - levels.low) / (levels.high - levels.low)));
    const float gain = float(std::exp2(request.exposure / 2));
    const ColorGrade hueAndSaturation{.saturation = request.color, .hueDegrees = request.hue};
    return MapPixels(image, parallel, [&](float* rgb) {
      for (int c = 0; c < 3; ++c) {
        rgb[c] = levelsOn ? gain * std::pow(std::max(1e-10f, (rgb[c] - low) * invRange), power) : rgb[c] * gain;
        if (integer) rgb[c] = std::min(rgb[c], 1.0f);
      }
      if (!hueSat) return;
      const GradeColor result = ComputeExportColor(hueAndSaturation, {rgb[0], rgb[1], rgb[2]});
      for (int c = 0; c < 3; ++c) rgb[c] = float(result[c]);
    });
  }

  // Integer images take levels, gamma and gain from one table, built once for the frame.
  const int top = depth == kDepth8 ? 255 : 65535;
  std::vector<uint16_t> table(size_t(top) + 1);
  for (int i = 0; i <= top; ++i)
    table[i] = uint16_t(std::lround(std::min(1.0, ComputeExportColor(grade, {double(i) / top, 0, 0})[0]) * top));
  ImgPtr out = ImgBuffer::CreateLike(image.Width(), image.Height(), image);
  out->CopyMetaFrom(image);
  out->SetFrame(image.Frame());
  out->SetSourceDepth(image.SourceDepth());
  const int width = image.Width();
  ForRows(image.Height(), parallel, [&](int y) {
    if (depth == kDepth8) {
      std::vector<uint8_t> row(size_t(width) * 3);
      image.GetRow8(0, y, width, row.data());
      for (uint8_t& v : row) v = uint8_t(table[v]);
      out->PutRow8(0, y, width, row.data());
    } else {
      std::vector<uint16_t> row(size_t(width) * 4);
      image.GetRow16(0, y, width, row.data());
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) row[4 * x + c] = table[row[4 * x + c]];
      out->PutRow16(0, y, width, row.data());
    }
  });
  if (image.HasAlpha()) CopyAlphaPlane(image, *out);
  return out;
}

// Eight-bit frames without a saturation curve are corrected through tables, with no spline evaluated per pixel.
// Bytes can't leave 0 to 255, so the output range doesn't apply to them. Rows are blue, green, red: part 0 of a
// table serves blue.
ImgPtr ApplyRivadaToBytes(const KurveSet& kurves, const ImgBuffer& image, bool parallel) {
  constexpr int kChannelOfPart[3] = {KurveSet::kBlue, KurveSet::kGreen, KurveSet::kRed};
  const bool luma = kurves.IsOn(KurveSet::kLuma);
  // Bytes alone, or 12-bit codes for the luma gain to scale.
  const double top = luma ? 4095 : 255;
  std::array<uint16_t, 768> table;
  for (int part = 0; part < 3; ++part) {
    const int channel = kChannelOfPart[part];
    for (int i = 0; i < 256; ++i)
      table[256 * part + i] = kurves.IsOn(channel)
                                  ? uint16_t(std::rint(std::clamp(top * kurves.curves[channel](i / 255.0), 0.0, top)))
                                  : uint16_t(luma ? i * 16 + (i >> 4) : i);
  }
  // The luma curve as a gain in 8.8 fixed point, by luma in 1023 steps; black stays black.
  std::array<uint16_t, 1025> gain{};
  for (int i = 1; luma && i <= 1024; ++i) {
    const double v = i / 1023.0;
    const float ratio = float(kurves.curves[KurveSet::kLuma](v) / v);
    gain[i] = uint16_t(std::rint(std::clamp(256.0 * ratio, 0.0, 65535.0)));
  }
  const int width = image.Width();
  ImgPtr out = ImgBuffer::CreateLike(width, image.Height(), image);
  out->CopyMetaFrom(image);
  out->SetFrame(image.Frame());
  out->SetSourceDepth(image.SourceDepth());
  ForRows(image.Height(), parallel, [&](int y) {
    std::vector<uint8_t> row(size_t(width) * 3);
    image.GetRow8(0, y, width, row.data());
    for (uint8_t* pixel = row.data(); pixel != row.data() + row.size(); pixel += 3) {
      if (!luma) {
        for (int part = 0; part < 3; ++part) pixel[part] = uint8_t(table[256 * part + pixel[part]]);
        continue;
      }
      const uint32_t codes[3] = {table[pixel[0]], table[256 + pixel[1]], table[512 + pixel[2]]};
      // Rec. 709 weights in units of 1/65536, taking 12 bits to 10.
      const uint32_t m = gain[(codes[1] * 46871 + codes[0] * 4732 + codes[2] * 13933) >> 18];
      for (int part = 0; part < 3; ++part)
        pixel[part] = codes[part] * m >= 0xFF000 ? 255 : uint8_t(codes[part] * m >> 12);
    }
    out->PutRow8(0, y, width, row.data());
  });
  if (image.HasAlpha()) CopyAlphaPlane(image, *out);
  return out;
}

ImgPtr ApplyRivada(const FetchRequest& request, const ImgBuffer& image, bool parallel) {
  KurveSet kurves;
  kurves.enabled = unsigned(request.rivadaFlags);
  kurves.minInput = request.rivadaParms[0];
  kurves.minOutput = request.rivadaParms[1];
  kurves.maxInput = request.rivadaParms[2];
  kurves.maxOutput = request.rivadaParms[3];
  for (int c = 0; c < KurveSet::kChannelCount; ++c)
    if (kurves.IsOn(c)) kurves.curves[c] = KurveSpline(request.rivada[c].x, request.rivada[c].y);
  if (image.Depth() == kDepth8 && !image.IsMono() && !kurves.IsOn(KurveSet::kSaturation))
    return ApplyRivadaToBytes(kurves, image, parallel);
  return MapPixels(image, parallel, [&](float* rgb) {
    const GradeColor result = kurves.ApplyLuma(kurves.ApplyChannels({rgb[0], rgb[1], rgb[2]}));
    for (int c = 0; c < 3; ++c) rgb[c] = float(result[c]);
  });
}

ImgPtr SelectChannel(const ImgBuffer& image, int channel) {
  const Plane in = ReadPlane(image, false);
  // Alpha is bytes whatever the colour's depth.
  ImgPtr mono = ImgBuffer::CreateMono(in.width, in.height, channel == PRECHAN_ALPHA ? kDepth8 : image.Depth());
  mono->SetFrame(image.Frame());
  mono->CopyMetaFrom(image);
  std::vector<float> row(in.width);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const float* p = in.Row(y) + 3 * x;
      switch (channel) {
        case PRECHAN_RED: row[x] = p[0]; break;
        case PRECHAN_GREEN: row[x] = p[1]; break;
        case PRECHAN_BLUE: row[x] = p[2]; break;
        case PRECHAN_ALPHA: row[x] = in.alpha.empty() ? 1.0f : in.alpha[size_t(y) * in.width + x] / 255.0f; break;
        default: row[x] = (p[0] + 2 * p[1] + p[2]) / 4; break;
      }
    }
    mono->PutMonoRowFloat(0, y, in.width, row.data());
  }
  if (channel != PRECHAN_ALPHA && !in.alpha.empty()) {
    mono->AllocateAlpha();
    for (int y = 0; y < in.height; ++y) mono->WriteAlphaSpan(0, y, in.width, in.alpha.data() + size_t(y) * in.width);
  }
  return mono;
}

ImgPtr InvertImage(const ImgBuffer& image) {
  return MapPixels(image, false, [](float* rgb) {
    for (int c = 0; c < 3; ++c) rgb[c] = 1 - rgb[c];
  });
}

ImgPtr ConvertDepth(const ImgBuffer& image, int depth) {
  if (!image.IsMono()) return WritePlane(ReadPlane(image, false), image, false, depth);
  // One channel stays one channel: every float row's three values are the same.
  const Plane in = ReadPlane(image, false);
  ImgPtr mono = ImgBuffer::CreateMono(in.width, in.height, depth);
  mono->SetFrame(image.Frame());
  mono->CopyMetaFrom(image);
  std::vector<float> row(in.width);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) row[x] = in.Row(y)[3 * x];
    mono->PutMonoRowFloat(0, y, in.width, row.data());
  }
  if (!in.alpha.empty()) {
    mono->AllocateAlpha();
    for (int y = 0; y < in.height; ++y) mono->WriteAlphaSpan(0, y, in.width, in.alpha.data() + size_t(y) * in.width);
  }
  return mono;
}

ImgPtr ExtractField(const ImgBuffer& image, int parity) {
  const Plane in = ReadPlane(image, false);
  // Both fields have half the rows: an odd last row belongs to neither.
  Plane out{in.width, in.height / 2, {}, {}};
  out.rgb.resize(size_t(out.width) * out.height * 3);
  if (!in.alpha.empty()) out.alpha.resize(size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    std::copy_n(in.Row(2 * y + parity), 3 * in.width, out.Row(y));
    if (!in.alpha.empty())
      std::copy_n(in.alpha.data() + size_t(2 * y + parity) * in.width, in.width,
                  out.alpha.data() + size_t(y) * in.width);
  }
  return WritePlane(out, image, false, FloatResultDepth(image));
}

ImgPtr DoubleField(ImgPtr field, int parity) {
  const int width = field->Width(), height = 2 * field->Height();
  return std::make_shared<FieldBuffer>(std::move(field), parity, width, height);
}

ImgPtr MergeFields(const ImgBuffer& even, const ImgBuffer& odd) {
  const Plane a = ReadPlane(even, false), b = ReadPlane(odd, false);
  const int width = std::min(a.width, b.width);
  Plane out{width, a.height + b.height, {}, {}};
  out.rgb.assign(size_t(width) * out.height * 3, 0);
  const bool alpha = !a.alpha.empty() && !b.alpha.empty();
  if (alpha) out.alpha.resize(size_t(width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const Plane& field = (y & 1) ? b : a;
    const int row = y / 2;
    if (row >= field.height) continue;
    std::copy_n(field.Row(row), 3 * width, out.Row(y));
    if (alpha) std::copy_n(field.alpha.data() + size_t(row) * field.width, width, out.alpha.data() + size_t(y) * width);
  }
  return WritePlane(out, even, false);
}
