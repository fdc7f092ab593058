// The GPU refinement's device side against C versions of itself in the kernels' order: image patches, feature
// transforms, the robust normal equations (float and double sums, image and buffer patches) and the illumination
// fit. With contraction off the processor's OpenCL driver gives the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu_fixture.h"
#include "tevra/opencl/kernel_family.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace {

using GPU::LevelSize;
using tevra_test::Backend;
using tevra_test::ProcessorContext;
using tevra_test::ProcessorLimits;
using tevra_test::RandomFloats;
using tevra_test::SameBits;
using tevra_test::UploadBuffer;

// The odd sides make the halved sizes, 20 and 14, name the middle pixel, so the integer divisions
// that find the centre lose nothing. The window lies wholly inside the level, so a neighbour one
// step outside the window is still a pixel of the level.
constexpr LevelSize kLevel{41, 29};
constexpr Kyr_ImageWindow kWindow{3, 2, 33, 24};

// One patch pixel: horizontal gradient, vertical gradient, value, and a validity flag of 1 or 0.
// The image read and the memcmp checks need exactly four packed floats here.
struct Float4 {
  float x, y, z, w;
};

/// A smoothed level on the 0-1 scale with a few pixels outside its mask.
std::vector<float> Level() {
  // The random values stay between 0.05 and 0.95, so only the pixels overwritten below can fail a
  // validity test. The run at -1.01 fails under both rules of PatchOf, while the single pixel at
  // exactly -1 separates the strict rule from the older one.
  std::vector<float> level = RandomFloats(kLevel.pixels(), 0.05f, 0.95f, 21);
  for (int x = 12; x < 17; ++x) level[10 * kLevel.width + x] = -1.01f;
  level[20 * kLevel.width + 30] = -1.0f;
  return level;
}

// Builds the expected patch row by row. With fixed set, a pixel is valid only if it and its four
// neighbours are above -1; without it, the pixel alone is tested and -1 itself passes. The window
// must lie inside the level, because b[i] is read without a range check.
std::vector<Float4> PatchOf(const std::vector<float>& b, const Kyr_ImageWindow& window, bool fixed) {
  const int w = kLevel.width, h = kLevel.height, ww = int(window.width), wh = int(window.height);
  std::vector<Float4> patch(size_t(ww) * wh);
  for (int v = 0; v < wh; ++v)
    for (int u = 0; u < ww; ++u) {
      const int bx = u + window.c0, by = v + window.r0, i = by * w + bx;
      int left = i - 1, right = i + 1, up = i - w, down = i + w;
      float gx, gy;
      // Inside the window's rim both neighbours exist, so the central difference has a fixed
      // distance of 2.
      if (u > 0 && u < ww - 1 && v > 0 && v < wh - 1) {
        gx = (b[right] - b[left]) / 2.0f;
        gy = (b[down] - b[up]) / 2.0f;
      } else {
        // On the rim the neighbours are clamped to the level, not to the window, and the
        // difference is divided by the distance that remains: 2 inside the level, 1 at its edge,
        // and a gradient of 0 where the level is one pixel across.
        const int l = std::max(0, bx - 1), r = std::min(w - 1, bx + 1), t = std::max(0, by - 1),
                  d = std::min(h - 1, by + 1);
        left = by * w + l, right = by * w + r, up = t * w + bx, down = d * w + bx;
        gx = r > l ? (b[right] - b[left]) / float(r - l) : 0.0f;
        gy = d > t ? (b[down] - b[up]) / float(d - t) : 0.0f;
      }
      // A neighbour's mask value would spoil the gradient even where the pixel itself is good.
      // Pixel (11, 10) shows it: its right neighbour holds -1.01, so the strict rule marks it
      // invalid and the older one does not.
      const bool valid = fixed ? b[i] > -1.0f && b[left] > -1.0f && b[right] > -1.0f && b[up] > -1.0f && b[down] > -1.0f
                               : b[i] >= -1.0f;
      patch[size_t(v) * ww + u] = {gx, gy, b[i], valid ? 1.0f : 0.0f};
    }
  return patch;
}

// The read blocks (CL_TRUE), so the vector is filled when the call returns, and the zero pitches
// ask for tightly packed rows. A failed read is reported but does not stop the test; the values
// then stay at zero.
std::vector<Float4> ReadImage(GPU::IImage2D& image) {
  std::vector<Float4> values(size_t(image.width()) * image.height());
  const size_t origin[3] = {0, 0, 0}, region[3] = {size_t(image.width()), size_t(image.height()), 1};
  EXPECT_EQ(clEnqueueReadImage(ProcessorContext()->queue(), image.handle(), CL_TRUE, origin, region, 0, 0,
                               values.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  return values;
}

// Makes the device's patch from the same level that PatchOf takes. The window buffer comes back
// through the reference argument, and the later kernel calls need it together with the patch.
GPU::IImage2DPtr Patch(const std::vector<float>& level, GPU::CL::CLWindowBuf::Ptr& window) {
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  return kernels.createImagePatch(kWindow, *UploadBuffer(level, GPU::CL_TYPE_FLOAT), kLevel, window,
                                  *Backend().imageUtils());
}

// Bilinear blend of four corners, with a and b the fractions to the right and downwards. The order
// of the products and sums matters, since float addition is not associative and the results are
// compared bit for bit. The validity flag is blended too: one invalid corner at a = b = 0.5 gives
// w = 0.75.
Float4 Blend(const Float4& t00, const Float4& t10, const Float4& t01, const Float4& t11, float a, float b) {
  const float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b), w01 = (1.0f - a) * b, w11 = a * b;
  auto mix = [&](float Float4::*c) { return w00 * (t00.*c) + w10 * (t10.*c) + w01 * (t01.*c) + w11 * (t11.*c); };
  return {mix(&Float4::x), mix(&Float4::y), mix(&Float4::z), mix(&Float4::w)};
}

/// The image form: corners at the floor, clamped to the patch, rejected outside the level.
bool SampleImage(const std::vector<Float4>& patch, const Kyr_ImageWindow& window, float x, float y, Float4& t) {
  // x and y count from the window's corner, but the limits are the level's. A position of 35.5
  // therefore passes (35.5 < 40), and the clamp then puts both of its columns on 32, the last one
  // of the patch.
  if (x < 0.0f || y < 0.0f || x >= float(kLevel.width - 1) || y >= float(kLevel.height - 1)) return false;
  const int ww = int(window.width), wh = int(window.height);
  const float fx = std::floor(x), fy = std::floor(y);
  const int x0 = int(fx), y0 = int(fy);
  auto at = [&](int u, int v) { return patch[size_t(std::clamp(v, 0, wh - 1)) * ww + std::clamp(u, 0, ww - 1)]; };
  t = Blend(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1), x - fx, y - fy);
  // The four weights may not sum to exactly 1 after rounding, hence the tolerance. An invalid
  // corner whose weight is above it rejects the sample, but one with weight 0, as at a
  // whole-numbered x, does no harm.
  return std::fabs(t.w - 1.0f) <= 0.000001f;
}

// The buffer form is stricter than the image form: the whole 2x2 cell must lie inside the patch,
// so the last usable column is ww - 2, and each corner must be valid whatever its weight. Features
// near the patch's edge or a masked pixel can thus count in one form and not in the other.
bool SampleBuffer(const std::vector<Float4>& patch, const Kyr_ImageWindow& window, float x, float y, Float4& t) {
  const int fx = int(x), fy = int(y), ww = int(window.width);
  // The sign is tested on the floats as well, because the conversion truncates towards zero: -0.4
  // becomes 0 and would pass the integer test.
  if (x < 0.0f || y < 0.0f || fx < 0 || fy < 0 || fx >= ww - 1 || fy >= int(window.height) - 1) return false;
  const size_t i = size_t(fy) * ww + fx;
  const Float4 c[4] = {patch[i], patch[i + 1], patch[i + ww], patch[i + ww + 1]};
  for (const Float4& q : c)
    if (q.w != 1.0f) return false;
  t = Blend(c[0], c[1], c[2], c[3], x - float(fx), y - float(fy));
  return true;
}

// Parallel arrays with one entry per feature. Reference and target are pixel positions in the
// level, and points holds the transformed position before the perspective division.
struct Features {
  std::vector<float> values;
  std::vector<cl_float2> reference, target;
  // An OpenCL float3 takes the space of four floats, so the host side stores float4 with an unused
  // last component.
  std::vector<cl_float4> points;
};

/// Features over the level, seen through a mild projective homography about the level's centre.
Features SomeFeatures(size_t n, const std::array<float, 9>& h, float zh) {
  Features f;
  const std::vector<float> xy = RandomFloats(2 * n, 0.0f, 1.0f, 22), values = RandomFloats(n, 0.1f, 0.9f, 23);
  const float cx = float(kLevel.width / 2), cy = float(kLevel.height / 2);
  for (size_t i = 0; i < n; ++i) {
    cl_float2 p;
    // The references span 4 to 36 across and 3 to 25 down, which is inside the level. Their
    // targets come from the homography and may leave the window, so both sampling forms have
    // features to reject.
    p.s[0] = 4.0f + xy[2 * i] * 32.0f, p.s[1] = 3.0f + xy[2 * i + 1] * 22.0f;
    const float px = p.s[0] - cx, py = p.s[1] - cy;
    // The centred pixel is lifted to the point (px, py, zh) and multiplied by the matrix. The
    // terms must stay in this order, as the device's result is compared with these bits.
    const float tx = h[0] * px + h[1] * py + h[2] * zh, ty = h[3] * px + h[4] * py + h[5] * zh;
    const float tz = h[6] * px + h[7] * py + h[8] * zh;
    // The perspective division back to the plane at zh. For the identity tz equals zh, k is 1 and
    // the target falls on the reference. With kH, tz stays between 19.93 and 20.07 for these
    // references, so the division is never near zero.
    const float k = zh / tz;
    cl_float2 q;
    q.s[0] = tx * k + cx, q.s[1] = ty * k + cy;
    cl_float4 t;
    t.s[0] = tx, t.s[1] = ty, t.s[2] = tz, t.s[3] = 0;
    f.reference.push_back(p), f.target.push_back(q), f.points.push_back(t);
    // Some features far off their target value, so that the outlier branch is taken.
    f.values.push_back(i % 17 == 0 ? values[i] + 0.5f : values[i]);
  }
  return f;
}

// Row by row. The third column is multiplied by kZh, so 0.04 and -0.05 are shifts of 0.8 and -1
// pixel at the centre, and the small last row gives the perspective part that the projective model
// needs.
constexpr std::array<float, 9> kH{1.02f, -0.03f, 0.04f, 0.02f, 0.97f, -0.05f, 3e-3f, -2e-3f, 1.0f};
constexpr float kZh = 20.0f;

/// The per-feature derivative vector of the kernel.
template <typename Real>
std::vector<Real> Derivatives(const Features& f, size_t id, const std::vector<Float4>& patch, bool useBuffer, int model,
                              bool linear, std::array<float, 2> light) {
  // The vector holds nm motion derivatives, then two illumination derivatives if linear, then the
  // residual at np and the root of the robust distance at np + 1. The product table addresses it
  // by these indices.
  const int nm = GPU::motionParameterCount(model), ni = linear ? 2 : 0, np = nm + ni;
  // 13 is the largest case: 9 projective parameters, 2 for illumination, the residual and the
  // distance. A feature whose sample is rejected returns this zero vector and so adds nothing to
  // any sum.
  std::vector<Real> J(13, Real(0));
  const float x = f.target[id].s[0] - float(kWindow.c0), y = f.target[id].s[1] - float(kWindow.r0);
  Float4 t;
  if (!(useBuffer ? SampleBuffer(patch, kWindow, x, y, t) : SampleImage(patch, kWindow, x, y, t))) return J;
  const float gx = t.x, gy = t.y, it = t.z;
  // The light is a gain and an offset applied to the target's value before the reference value is
  // taken away.
  const float r = light[0] * it + light[1] - f.values[id];
  const float pinx = f.reference[id].s[0] - float(kLevel.width / 2),
              piny = f.reference[id].s[1] - float(kLevel.height / 2);
  const float sigma2 = 0.02f * 0.02f;
  const float chi2 = r * r / sigma2;
  float variance = sigma2, distance = chi2;
  // Above a squared normalised residual of 5, that is |r| over about 0.0447, the feature counts as
  // an outlier. The distance is continuous at the limit: 5/10000 + 5(1 - 1/10000) = 5. A residual
  // of 0.5 has chi2 = 625 and a distance of only about 5.06, while its weight s falls from 50 to
  // 0.5.
  if (chi2 > 5.0f) {
    variance = sigma2 * (100.0f * 100.0f);
    distance = chi2 / (100.0f * 100.0f) + 5.0f * (1.0f - 1.0f / (100.0f * 100.0f));
  }
  const float s = std::sqrt(1.0f / variance);
  float factor = 1.0f, gz = 0.0f;
  // Only this model changes the depth of the point. The division by T.z scales the gradient by kZh
  // / T.z and gives a third component for the matrix's last row; in the other models the factor
  // stays 1 and gz is not used.
  if (model == GPU::kTrackProjective) {
    const cl_float4& T = f.points[id];
    factor = kZh / T.s[2];
    gz = -(T.s[0] * gx + T.s[1] * gy) / T.s[2];
  }
  // The residual contains light[0] times the target, so the gain is a factor of each motion
  // derivative as well as the weight s.
  const float k = s * light[0] * factor;
  const float qx = pinx * k, qy = piny * k, qz = kZh * k;
  // The full matrix models go through the matrix column by column: x with each gradient, then y,
  // then zh. The scale derivative is the sum of x gx and y gy, the rotation derivative x gy - y
  // gx. The arithmetic up to here is float even when Real is double; only the products and sums
  // are wider.
  switch (model) {
    case GPU::kTrackTranslation: J[0] = qz * gx, J[1] = qz * gy; break;
    case GPU::kTrackTranslationScale: J[0] = qx * gx + qy * gy, J[1] = qz * gx, J[2] = qz * gy; break;
    case GPU::kTrackTranslationRotationScale:
      J[0] = qx * gx + qy * gy, J[1] = qx * gy - qy * gx, J[2] = qz * gx, J[3] = qz * gy;
      break;
    case GPU::kTrackAffine:
      J[0] = qx * gx, J[1] = qx * gy, J[2] = qy * gx, J[3] = qy * gy, J[4] = qz * gx, J[5] = qz * gy;
      break;
    case GPU::kTrackProjective:
      J[0] = qx * gx, J[1] = qx * gy, J[2] = qx * gz, J[3] = qy * gx, J[4] = qy * gy, J[5] = qy * gz;
      J[6] = qz * gx, J[7] = qz * gy, J[8] = qz * gz;
      break;
  }
  // The residual's derivative is the target value for the gain and 1 for the offset, each times
  // the weight.
  if (ni) J[nm] = it * s, J[nm + 1] = s;
  J[np] = r * s;
  // Storing the root lets the cost be one more product in the table: the slot times itself is the
  // distance.
  J[np + 1] = std::sqrt(distance);
  return J;
}

/// The sums of the kernel's products: work groups by pairwise steps, then the row sums of the buffer utilities.
template <typename Real>
std::vector<float> Sums(const Features& f, const std::vector<Float4>& patch, bool useBuffer, int model, bool linear,
                        std::array<float, 2> light, size_t local, int& length) {
  // Each table row names the two slots to multiply. length receives the number of rows in use,
  // while the table itself may be longer through padding.
  const std::vector<cl_int2> table = GPU::OptimizationKernels::productTable(
      model, linear ? GPU::CL_ILLUMINATION_LINEAR : GPU::CL_ILLUMINATION_CONSTANT, length);
  // Rounded up to whole groups. With 700 features and 256 items per group there are 3 groups, and
  // the last 68 items get zero vectors.
  const size_t n = f.values.size(), groups = (n + local - 1) / local;
  std::vector<std::vector<Real>> J(groups * local);
  for (size_t id = 0; id < J.size(); ++id)
    J[id] = id < n ? Derivatives<Real>(f, id, patch, useBuffer, model, linear, light) : std::vector<Real>(13, Real(0));
  std::vector<Real> partial(table.size() * groups);
  for (size_t g = 0; g < groups; ++g)
    for (size_t row = 0; row < table.size(); ++row) {
      std::vector<Real> slot(local);
      for (size_t l = 0; l < local; ++l) {
        const auto& j = J[g * local + l];
        slot[l] = j[table[row].s[0]] * j[table[row].s[1]];
      }
      // Halving sums within the group: slot 0 takes slot 1, then slot 2 with its pair, and so on.
      // The group size must be a power of two, or the inner index would run past the slots.
      // Another order would round differently and break the bit comparison.
      for (size_t step = 2; step <= local; step *= 2)
        for (size_t l = 0; l < local; l += step) slot[l] += slot[l + step / 2];
      // One row per product and one column per group, which is the layout the row sums below
      // expect.
      partial[row * groups + g] = slot[0];
    }
  const GPU::CL_Type type = sizeof(Real) == 8 ? GPU::CL_TYPE_DOUBLE : GPU::CL_TYPE_FLOAT;
  // The group size of the second reduction also decides the order of additions, so it is worked
  // out from the device's limits and the number of columns rather than fixed.
  const size_t rowLocal = std::min<size_t>(
      {size_t(Backend().bufferUtils()->getKernel("buffer2DSumRow", type)->workGroupSize()),
       GPU::floorPow2Items(GPU::readDeviceKernelInfo(*ProcessorContext()).localMemSize, sizeof(Real)), groups});
  std::vector<float> sums;
  // Double sums are narrowed to float only after the last addition.
  for (Real sum : tevra_test::RowSumsInKernelOrder(partial, table.size(), groups, rowLocal))
    sums.push_back(static_cast<float>(sum));
  return sums;
}

TEST(TevraGpuOptimisation, ImagePatchesHoldGradientsValuesAndValidityAsTheirCVersion) {
  const std::vector<float> level = Level();
  GPU::CL::CLWindowBuf::Ptr window;
  GPU::IImage2DPtr patch = Patch(level, window);
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->width(), kWindow.width);
  const std::vector<Float4> got = ReadImage(*patch), expected = PatchOf(level, kWindow, true);
  // A byte comparison, so even a zero of the other sign would fail.
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(Float4)), 0);
  // A pixel next to the masked run is invalid; the older test keeps a pixel of exactly -1 valid.
  EXPECT_EQ(got[size_t(10 - kWindow.r0) * kWindow.width + (11 - kWindow.c0)].w, 0.0f);
  EXPECT_EQ(PatchOf(level, kWindow, false)[size_t(20 - kWindow.r0) * kWindow.width + (30 - kWindow.c0)].w, 1.0f);
  EXPECT_EQ(expected[size_t(20 - kWindow.r0) * kWindow.width + (30 - kWindow.c0)].w, 0.0f);

  // A window that reaches past the level is refused with an exception rather than cut to fit.
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  EXPECT_THROW(kernels.createImagePatch({30, 2, 20, 5}, *UploadBuffer(level, GPU::CL_TYPE_FLOAT), kLevel, window,
                                        *Backend().imageUtils()),
               GPU::Exception);
}

TEST(TevraGpuOptimisation, FeatureTransformsAgreeWithTheirCVersion) {
  const Features f = SomeFeatures(300, kH, kZh);
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  auto source = UploadBuffer(f.reference, GPU::CL_TYPE_FLOAT2);
  GPU::CLBuffer transformed(300, GPU::CL_TYPE_FLOAT2, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  GPU::CLBuffer points(300, GPU::CL_TYPE_FLOAT3, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  const Kyr_Matrix33_f h{kH[0], kH[1], kH[2], kH[3], kH[4], kH[5], kH[6], kH[7], kH[8]};
  kernels.transformFeatures(*source, kLevel, kZh, h, transformed, points);
  const std::vector<float> got = transformed.read<float>(), gotPoints = points.read<float>();
  for (size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(std::memcmp(&got[2 * i], &f.target[i], 8), 0) << i;
    // Only 12 of the 16 bytes are compared, as the fourth component of a float3 is padding.
    ASSERT_EQ(std::memcmp(&gotPoints[4 * i], &f.points[i], 12), 0) << i;
  }
}

TEST(TevraGpuOptimisation, NormalEquationsAgreeWithTheirCVersionForEveryModel) {
  const std::vector<float> level = Level();
  GPU::CL::CLWindowBuf::Ptr window;
  GPU::IImage2DPtr patch = Patch(level, window);
  // The host's patch serves twice: as input to the C version for both forms and, flattened to four
  // floats per pixel, as the device's patch buffer.
  const std::vector<Float4> host = PatchOf(level, kWindow, true);
  std::vector<float> flat(host.size() * 4);
  std::memcpy(flat.data(), host.data(), flat.size() * sizeof(float));
  auto patchBuffer = UploadBuffer(flat, GPU::CL_TYPE_FLOAT4);
  const Features f = SomeFeatures(700, kH, kZh);
  auto values = UploadBuffer(f.values, GPU::CL_TYPE_FLOAT), reference = UploadBuffer(f.reference, GPU::CL_TYPE_FLOAT2);
  auto target = UploadBuffer(f.target, GPU::CL_TYPE_FLOAT2), points = UploadBuffer(f.points, GPU::CL_TYPE_FLOAT3);

  GPU::OptimizationKernels kernels(ProcessorLimits(), ProcessorContext(), Backend().bufferUtils());
  kernels.allocateResultBuffers();
  const uint64_t localMemory = GPU::readDeviceKernelInfo(*ProcessorContext()).localMemSize;
  const std::array<float, 2> light{1.04f, -0.03f};
  int checked = 0;
  for (bool useDouble : {false, true}) {
    // Double precision is optional in OpenCL, so a device without it runs only the float half.
    if (useDouble && !kernels.hasDoublePrecision()) continue;
    for (bool useBuffer : {false, true})
      for (bool linear : {false, true})
        for (int model = 0; model <= 4; ++model) {
          const int nm = GPU::motionParameterCount(model);
          // The caller sizes the result vectors: nm x nm for motion, 2 x nm for the cross block, 2
          // x 2 for illumination, and one entry per parameter in the two gradients.
          GPU::NormalEquations e{std::vector<float>(nm * nm), std::vector<float>(2 * nm), std::vector<float>(4),
                                 std::vector<float>(nm), std::vector<float>(2)};
          const double cost = kernels.computeJacobianRobustResidualIllum(
              *values, *reference, *target, *points, kZh, {kLevel.width, kLevel.height}, *patch,
              useBuffer ? patchBuffer.get() : nullptr, *window, {light[0], light[1]}, e, model,
              linear ? GPU::CL_ILLUMINATION_LINEAR : GPU::CL_ILLUMINATION_CONSTANT, useDouble);
          const size_t bytes = useDouble ? 64 : 32;
          // The first power of two above the feature count, 1024 for 700 features. It bounds the
          // group size, which has to match the kernel's own choice because Sums adds in that
          // order.
          size_t power = 1;
          while (power <= f.values.size()) power *= 2;
          const size_t local =
              std::min({power, size_t(kernels.kernel(useDouble ? "D.buildJacobian" : "buildJacobian").workGroupSize()),
                        GPU::floorPow2Items(localMemory / (bytes + 4), 1)});
          int length = 0;
          const std::vector<float> s = useDouble ? Sums<double>(f, host, useBuffer, model, linear, light, local, length)
                                                 : Sums<float>(f, host, useBuffer, model, linear, light, local, length);
          SCOPED_TRACE(testing::Message() << "model " << model << " linear " << linear << " buffer " << useBuffer
                                          << " double " << useDouble);
          // The cost is the last row in use, not the last row of the padded table.
          EXPECT_EQ(float(cost), s[length - 1]);
          // p walks through the sums in table order: motion triangle, cross block, illumination
          // triangle, motion gradient, illumination gradient, cost. Each block must move it by its
          // full length, or the later ones are read from the wrong place.
          size_t p = 0;
          std::vector<float> motion(nm * nm), cross, gradient;
          // Only the lower triangle is summed and then mirrored. For two parameters s[0], s[1],
          // s[2] fill (0,0), both (1,0) and (0,1), and (1,1).
          for (int i = 0; i < nm; ++i)
            for (int j = 0; j <= i; ++j, ++p) motion[i * nm + j] = motion[j * nm + i] = s[p];
          if (linear) {
            cross.assign(s.begin() + p, s.begin() + p + 2 * nm);
            p += 2 * nm;
            EXPECT_TRUE(SameBits(e.illumination, std::vector<float>{s[p], s[p + 1], s[p + 1], s[p + 2]}));
            p += 3;
          }
          // The gradients are the negated sums, ready to be the right-hand side of the normal
          // equations.
          for (int j = 0; j < nm; ++j) gradient.push_back(-s[p + j]);
          p += nm;
          EXPECT_TRUE(SameBits(e.motion, motion));
          EXPECT_TRUE(SameBits(e.motionGradient, gradient));
          if (linear) {
            EXPECT_TRUE(SameBits(e.illuminationMotion, cross));
            EXPECT_TRUE(SameBits(e.illuminationGradient, std::vector<float>{-s[p], -s[p + 1]}));
          }
          // Guards against an empty comparison: if every feature were rejected, both sides would
          // be zero and still agree.
          EXPECT_GT(e.motion[0], 0.0f);
          ++checked;
        }
  }
  // One precision gives 2 patch forms x 2 illumination modes x 5 models = 20 cases.
  EXPECT_GE(checked, 20);
}

TEST(TevraGpuOptimisation, ProductTablesFollowTheModelAndIllumination) {
  int length = 0;
  EXPECT_EQ(
      GPU::OptimizationKernels::productTable(GPU::kTrackTranslation, GPU::CL_ILLUMINATION_CONSTANT, length).size(), 8u);
  // Two parameters give 3 motion products, 2 gradient products and the cost; the table is padded
  // from 6 to 8 rows.
  EXPECT_EQ(length, 6);
  const auto table = GPU::OptimizationKernels::productTable(GPU::kTrackProjective, GPU::CL_ILLUMINATION_LINEAR, length);
  // 45 motion products, 18 cross, 3 illumination, 9 + 2 gradient and 1 cost.
  EXPECT_EQ(length, 78);
  ASSERT_EQ(table.size(), 80u);
  // Slot 12 times itself is the robust distance, the last used row of the largest model.
  EXPECT_EQ(table[77].s[0], 12);
  EXPECT_EQ(table[77].s[1], 12);
  EXPECT_EQ(table[79].s[0], 0);
  // An unknown model keeps only the illumination blocks and the cost.
  GPU::OptimizationKernels::productTable(7, GPU::CL_ILLUMINATION_LINEAR, length);
  EXPECT_EQ(length, 3 + 2 + 1);
}

TEST(TevraGpuOptimisation, IlluminationFitAgreesWithItsCVersion) {
  const std::vector<float> level = Level();
  GPU::CL::CLWindowBuf::Ptr window;
  GPU::IImage2DPtr patch = Patch(level, window);
  const std::vector<Float4> host = PatchOf(level, kWindow, true);
  GPU::OptimizationKernels kernels(ProcessorLimits(), ProcessorContext(), Backend().bufferUtils());
  kernels.allocateResultBuffers();
  const Kyr_Matrix33_f h{kH[0], kH[1], kH[2], kH[3], kH[4], kH[5], kH[6], kH[7], kH[8]};
  // Without feature buffers there is nothing to fit, and the neutral light comes back: gain 1,
  // offset 0.
  EXPECT_EQ(kernels.computeIlluminationFromHomography(h, nullptr, nullptr, {kLevel.width, kLevel.height}, kZh, *patch,
                                                      *window),
            (std::array<double, 2>{1, 0}));

  // References twice the targets plus 0.1: a full line fit; a reference equal to 1.02 times the target: through
  // the origin.
  Features f = SomeFeatures(500, kH, kZh);
  for (auto [scale, offset] : {std::pair{2.0f, 0.1f}, std::pair{1.02f, 0.0f}}) {
    const size_t n = f.reference.size();
    std::vector<float> values(n);
    const float cx = float(kLevel.width / 2), cy = float(kLevel.height / 2);
    double sums[4] = {0, 0, 0, 0};
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
      const float px = f.reference[i].s[0] - cx, py = f.reference[i].s[1] - cy;
      const float tx = h.xx * px + h.xy * py + h.xz * kZh, ty = h.yx * px + h.yy * py + h.yz * kZh;
      const float tz = h.zx * px + h.zy * py + h.zz * kZh;
      const float k = kZh / tz;
      const float x = tx * k + cx - float(kWindow.c0), y = ty * k + cy - float(kWindow.r0);
      Float4 t{};
      // Features whose sample is rejected keep a value off the line. If the kernel counted them,
      // they would pull the fit away from the expected gain.
      values[i] = 0.5f;
      if (SampleImage(host, kWindow, x, y, t)) {
        values[i] = scale * t.z + offset;
        sums[0] += t.z, sums[1] += values[i], sums[2] += double(values[i]) * t.z, sums[3] += double(t.z) * t.z;
        ++count;
      }
    }
    // The fit is only meaningful with enough accepted samples, so more than 300 of the 500 are
    // required.
    ASSERT_GT(count, 300);
    // The uploaded buffers are temporaries that live until the end of this statement, which covers
    // the call that uses their raw pointers.
    const auto fit = kernels.computeIlluminationFromHomography(h, UploadBuffer(f.reference, GPU::CL_TYPE_FLOAT2).get(),
                                                               UploadBuffer(values, GPU::CL_TYPE_FLOAT).get(),
                                                               {kLevel.width, kLevel.height}, kZh, *patch, *window);
    if (offset != 0) {
      EXPECT_NEAR(fit[0], scale, 1e-3);
      EXPECT_NEAR(fit[1], offset, 1e-3);
    } else {
      EXPECT_NEAR(fit[0], scale, 1e-4);
      // Exact, because a line through the origin has no offset to estimate.
      EXPECT_EQ(fit[1], 0.0);
    }
  }
}

}  // namespace
