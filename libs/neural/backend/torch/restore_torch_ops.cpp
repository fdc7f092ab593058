/*
 * Evaluates the custom "qln" TorchScript operators on the processor: image sampling and warping,
 * deformable-convolution inputs, scaled placement and powers. Each image operator checks its
 * tensors, makes them dense in the image's element type, allocates the output and hands over to a
 * loop template instantiated for 32-bit or 16-bit floats. Those loops index raw memory as [N, C,
 * H, W] without checks of their own, so they depend on the entry functions' tests. The
 * registrations at the end tie operator names to functions while the library loads, which must
 * happen before a model using them is loaded. reportLayerSettings stands apart: it inspects a
 * loaded graph and logs unsupported padding modes.
 */
#include "neural/backend/torch/restore_torch_ops.h"

#include <torch/csrc/jit/ir/constants.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/library.h>

#include "neural/backend/backend.h"

#include <cmath>
#include <functional>

namespace qln_torch_ops::restore {
namespace {

// The 16-bit evaluations keep their intermediate coordinates and weights in half precision, as the layers' GPU
// twins do with their samples; `Rounded<T>::of` is that rounding, or nothing for 32-bit evaluations.
template <class T>
struct Rounded {
  static float of(float value) { return value; }
};
template <>
struct Rounded<at::Half> {
  // Half precision has 11 significant bits, so 2049 becomes 2048: far from the origin, positions
  // lose their fraction and then whole texels.
  static float of(float value) { return static_cast<float>(at::Half(value)); }
};

/// The value at row y, column x of one densely packed channel plane of W columns, widened to 32 bits.
template <class T>
float texel(const T* plane, int64_t W, int64_t y, int64_t x) {
  // There is no range check; both samplers test or clamp the row and column before they call this.
  return static_cast<float>(plane[y * W + x]);
}

// Splits a position into its upper-left texel and the weights of the upper-left, upper-right,
// lower-left and lower-right corners. For y = 2.25 and x = 5.5 that is texel (2, 5) with weights
// 0.375, 0.375, 0.125 and 0.125.
template <class T>
void weights(float y, float x, int64_t& y0, int64_t& x0, float w[4]) {
  using R = Rounded<T>;
  // floor, unlike a plain cast, rounds down for negative positions too: −0.25 gives texel −1 and
  // fraction 0.75, where a cast would give texel 0 and a negative fraction.
  const float fy = std::floor(y), fx = std::floor(x);
  y0 = static_cast<int64_t>(fy);
  x0 = static_cast<int64_t>(fx);
  // Each step is rounded separately, so 16-bit weights need not add up to exactly 1.
  const float ly = R::of(y - fy), lx = R::of(x - fx), hy = R::of(1 - ly), hx = R::of(1 - lx);
  w[0] = R::of(hy * hx);
  w[1] = R::of(hy * lx);
  w[2] = R::of(ly * hx);
  w[3] = R::of(ly * lx);
}

/// The bilinear sample at row y, column x (texel k's centre at k) of a plane of H rows of W values: 0 at or beyond
/// one texel outside the plane, and corners outside it counting 0.
template <class T>
float bilinear_sample_zeros(const T* plane, int64_t H, int64_t W, float y, float x) {
  // The comparisons are negated so that NaN, which fails every comparison, also returns 0. What
  // passes has y0 from −1 to H − 1 and x0 from −1 to W − 1, so the casts in weights stay in range.
  if (!(y > -1) || !(y < H) || !(x > -1) || !(x < W)) return 0;
  int64_t y0, x0;
  float w[4];
  weights<T>(y, x, y0, x0, w);
  // Corners off the plane add nothing, which fades the border out: at y = −0.5 both upper corners
  // are 0 and the lower row counts half.
  const float c1 = y0 >= 0 && x0 >= 0 ? texel(plane, W, y0, x0) : 0;
  const float c2 = y0 >= 0 && x0 < W - 1 ? texel(plane, W, y0, x0 + 1) : 0;
  const float c3 = y0 < H - 1 && x0 >= 0 ? texel(plane, W, y0 + 1, x0) : 0;
  const float c4 = y0 < H - 1 && x0 < W - 1 ? texel(plane, W, y0 + 1, x0 + 1) : 0;
  // Floating-point sums depend on their order, so regrouping these terms can change the last bits
  // of the result.
  return ((w[0] * c1 + w[1] * c2) + w[2] * c3) + w[3] * c4;
}

/// The same with the corners' rows and columns clamped to the plane.
template <class T>
float bilinear_sample_border(const T* plane, int64_t H, int64_t W, float y, float x) {
  // NaN would pass through the clamps below and reach the integer casts. Infinite positions give 0
  // as well, unlike distant finite ones, which give the edge value.
  if (!std::isfinite(y) || !std::isfinite(x)) return 0;
  // Far outside the plane the clamped corners are the edge texels; keep the indices in range before flooring.
  y = std::min(std::max(y, -2.0f), static_cast<float>(H + 1));
  x = std::min(std::max(x, -2.0f), static_cast<float>(W + 1));
  int64_t y0, x0;
  float w[4];
  weights<T>(y, x, y0, x0, w);
  // At y = −0.25 the rows are −1 and 0, and both become row 0, so the sample is the edge value
  // whatever the weights' split. H and W must be at least 1, or the upper bound would be −1.
  const auto row = [&](int64_t r) { return std::min(std::max<int64_t>(r, 0), H - 1); };
  const auto col = [&](int64_t c) { return std::min(std::max<int64_t>(c, 0), W - 1); };
  const float c1 = texel(plane, W, row(y0), col(x0)), c2 = texel(plane, W, row(y0), col(x0 + 1));
  const float c3 = texel(plane, W, row(y0 + 1), col(x0)), c4 = texel(plane, W, row(y0 + 1), col(x0 + 1));
  return ((w[0] * c1 + w[1] * c2) + w[2] * c3) + w[3] * c4;
}

/// One channel plane of H rows of W values, densely packed.
template <class T>
struct Plane {
  const T* data;
  int64_t H, W;
};

// The empty-plane test protects the border rule, which would otherwise clamp its indices to −1.
template <class T>
float sample(const Plane<T>& p, float y, float x, bool zeros) {
  if (p.H <= 0 || p.W <= 0) return 0;
  return zeros ? bilinear_sample_zeros(p.data, p.H, p.W, y, x) : bilinear_sample_border(p.data, p.H, p.W, y, x);
}

/// 1 / (e^−x + 1), with e^−x the single-precision power of 2.7182817.
float sigmoidf(float x) { return 1.0f / (std::pow(2.7182817f, -x) + 1.0f); }

/// A tensor of another element type is logged as the layer's error, then refused.
void checkFloat(const char* layer, const at::Tensor& tensor) {
  if (tensor.scalar_type() == at::kFloat || tensor.scalar_type() == at::kHalf) return;
  const std::string message = std::string("unknown datatype for ") + layer;
  g_logException(message);
  TORCH_CHECK(false, message);
}

// Must come before the operators read sizes 0 to 3, which a tensor of lower rank does not have.
void checkRank(const char* layer, const char* name, const at::Tensor& tensor) {
  TORCH_CHECK(tensor.dim() == 4, layer, ": ", name, " must have four dimensions [N, C, H, W]");
}

// Permuted or sliced tensors have strides that the raw loops ignore, so they are packed here; a
// tensor that already fits comes back uncopied. Keep the result in a variable for as long as its
// data pointer is in use.
at::Tensor dense(const at::Tensor& tensor, at::ScalarType type) { return tensor.to(type).contiguous(); }

template <class T>
void gridSampleRun(const at::Tensor& image, const at::Tensor& grid, at::Tensor& out, bool zeros, bool alignCorners) {
  using R = Rounded<T>;
  const int64_t N = image.size(0), C = image.size(1), H = image.size(2), W = image.size(3);
  const int64_t Ho = grid.size(2), Wo = grid.size(3);
  const T* img = image.data_ptr<T>();
  const T* g = grid.data_ptr<T>();
  T* o = out.data_ptr<T>();
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < Ho; ++j)
      for (int64_t k = 0; k < Wo; ++k) {
        const float gx = static_cast<float>(g[((i * 2 + 0) * Ho + j) * Wo + k]);
        const float gy = static_cast<float>(g[((i * 2 + 1) * Ho + j) * Wo + k]);
        const float u = R::of((gx + 1) * 0.5f), v = R::of((gy + 1) * 0.5f);
        const float x = R::of(alignCorners ? u * (W - 1) : u * W - 0.5f);
        const float y = R::of(alignCorners ? v * (H - 1) : v * H - 0.5f);
        for (int64_t c = 0; c < C; ++c) {
          // Channels lie one after another within an image, so plane i · C + c starts that many H
          // · W blocks into the data.
          const Plane<T> plane{img + (i * C + c) * H * W, H, W};
          o[((i * C + c) * Ho + j) * Wo + k] = static_cast<T>(sample(plane, y, x, zeros));
        }
      }
}

// Each output texel reads the image at its own position plus the flow, which is in texels, with x
// in channel 0 and y in channel 1. The flow thus points from the output to its source.
template <class T>
void warpFlowRun(const at::Tensor& image, const at::Tensor& flow, at::Tensor& out, bool zeros, bool alignCorners) {
  using R = Rounded<T>;
  const int64_t N = image.size(0), C = image.size(1), H = image.size(2), W = image.size(3);
  const T* img = image.data_ptr<T>();
  const T* f = flow.data_ptr<T>();
  T* o = out.data_ptr<T>();
  // Without aligned corners, positions are stretched by W / (W − 1) and moved back by half a
  // texel. For W = 5 the factor is 1.25, so with zero flow x = 0, 2 and 4 read from −0.5, 2 and
  // 4.5: only the middle column stays in place.
  const float fw = R::of(R::of(float(W)) / R::of(float(W - 1))), fh = R::of(R::of(float(H)) / R::of(float(H - 1)));
  for (int64_t i = 0; i < N; ++i)
    for (int64_t y = 0; y < H; ++y)
      for (int64_t x = 0; x < W; ++x) {
        float px = R::of(x + static_cast<float>(f[((i * 2 + 0) * H + y) * W + x]));
        float py = R::of(y + static_cast<float>(f[((i * 2 + 1) * H + y) * W + x]));
        if (!alignCorners) {
          px = R::of(px * fw - 0.5f);
          py = R::of(py * fh - 0.5f);
        }
        for (int64_t c = 0; c < C; ++c) {
          const Plane<T> plane{img + (i * C + c) * H * W, H, W};
          o[((i * C + c) * H + y) * W + x] = static_cast<T>(sample(plane, py, px, zeros));
        }
      }
}

// The feature channels come in three parts of K: the first two hold raw offsets, the last the raw
// mask. Offsets of the first part are added to flow1, those of the second to flow2.
template <class T>
void offsetMaskRun(const at::Tensor& features, const at::Tensor& flow1, const at::Tensor& flow2, at::Tensor& offsets,
                   at::Tensor& mask, float magnitude) {
  // K = C / 3: channels past 3K, when C is not a multiple of 3, are not read.
  const int64_t N = features.size(0), C = features.size(1), K = C / 3, H = features.size(2), W = features.size(3);
  const int64_t HW = H * W;
  const T* feat = features.data_ptr<T>();
  const T* f1 = flow1.data_ptr<T>();
  const T* f2 = flow2.data_ptr<T>();
  T* off = offsets.data_ptr<T>();
  T* m = mask.data_ptr<T>();
  for (int64_t i = 0; i < N; ++i)
    for (int64_t p = 0; p < HW; ++p) {
      for (int64_t j = 0; j < K; ++j) {
        const float v = static_cast<float>(feat[(i * C + 2 * K + j) * HW + p]);
        // The sigmoid keeps mask values between 0 and 1; a feature of 0 gives 1 / (1 + 1) = 0.5.
        m[(i * K + j) * HW + p] = static_cast<T>(sigmoidf(v));
      }
      for (int64_t j = 0; j < 2 * K; ++j) {
        const T* flow = j < K ? f1 : f2;
        // Offsets are stored as y, x pairs, the order in which columnsRun reads them, whereas a
        // flow has x in channel 0. Even offset channels therefore take flow channel 1.
        const int64_t channel = j % 2 == 0 ? 1 : 0;
        // tanh lies between −1 and 1, so the offset strays from the flow by at most the magnitude.
        // A feature of 0 leaves the flow unchanged.
        const float residue = std::tanh(static_cast<float>(feat[(i * C + j) * HW + p])) * magnitude;
        off[(i * 2 * K + j) * HW + p] = static_cast<T>(residue + static_cast<float>(flow[(i * 2 + channel) * HW + p]));
      }
    }
}

/// The convolution's geometry, as the column layer's parameters give it.
struct ColumnGeometry {
  int64_t kernelH, kernelW, strideH, strideW, padH, padW, dilationH, dilationW, offsetGroups;
};

// Gathers the masked samples a deformable convolution would weigh, without summing them: each
// kernel tap gets an output channel of its own. With a 3×3 kernel, input channel 2 and tap 4 go to
// output channel 2 · 9 + 4 = 22.
template <class T>
void columnsRun(const at::Tensor& image, const at::Tensor& offsets, const at::Tensor& mask, at::Tensor& out,
                const ColumnGeometry& k) {
  using R = Rounded<T>;
  const int64_t N = image.size(0), C = image.size(1), H = image.size(2), W = image.size(3);
  const int64_t Ho = offsets.size(2), Wo = offsets.size(3), HWo = Ho * Wo;
  const int64_t taps = k.kernelH * k.kernelW, perGroup = C / k.offsetGroups;
  const T* img = image.data_ptr<T>();
  const T* off = offsets.data_ptr<T>();
  const T* msk = mask.data_ptr<T>();
  T* o = out.data_ptr<T>();
  for (int64_t i = 0; i < N; ++i)
    for (int64_t ic = 0; ic < C; ++ic) {
      const Plane<T> plane{img + (i * C + ic) * H * W, H, W};
      // Consecutive channels share a group's offsets and mask: 8 channels in 2 groups give 4 a
      // group, so channel 5 belongs to group 1.
      const int64_t g = ic / perGroup;
      for (int64_t t = 0; t < taps; ++t) {
        // Taps run row by row: in a 3×3 kernel, tap 5 is row 1, column 2. For group 1, m = 9 + 5 =
        // 14, so its offsets are in channels 28 (y) and 29 (x) and its mask in channel 14.
        const int64_t ky = t / k.kernelW, kx = t % k.kernelW, m = g * taps + t;
        const T* dy = off + (i * 2 * k.offsetGroups * taps + 2 * m) * HWo;
        const T* dx = dy + HWo;
        const T* weight = msk + (i * k.offsetGroups * taps + m) * HWo;
        T* column = o + (i * C * taps + ic * taps + t) * HWo;
        for (int64_t oy = 0; oy < Ho; ++oy)
          for (int64_t ox = 0; ox < Wo; ++ox) {
            const int64_t p = oy * Wo + ox;
            // The regular convolution position plus the learned offset. With stride 1, padding 1
            // and no offset, output row 0 and kernel row 0 read row −1, which samples as 0. The
            // position stays in 32 bits even for 16-bit tensors; rounding starts with its
            // fractions in weights.
            const float cy = float(oy * k.strideH - k.padH) + float(ky * k.dilationH) + static_cast<float>(dy[p]);
            const float cx = float(ox * k.strideW - k.padW) + float(kx * k.dilationW) + static_cast<float>(dx[p]);
            column[p] = static_cast<T>(static_cast<float>(weight[p]) * R::of(sample(plane, cy, cx, true)));
          }
      }
    }
}

// Fills an output of the image's own size with a scaled view of it, mapping each output texel back
// to a source position.
template <class T>
void upsampleRun(const at::Tensor& image, const float placement[7], at::Tensor& out) {
  using R = Rounded<T>;
  const int64_t N = image.size(0), C = image.size(1), H = image.size(2), W = image.size(3);
  const int64_t Ho = out.size(2), Wo = out.size(3);
  // The order of the seven values is fixed by this unpacking; a config filled in another order
  // would still run and give a displaced image.
  const auto [xHq, yHq, xLq, yLq, xc, yc, scale] =
      std::tuple{placement[0], placement[1], placement[2], placement[3], placement[4], placement[5], placement[6]};
  const T* img = image.data_ptr<T>();
  T* o = out.data_ptr<T>();
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < Ho; ++j) {
      // The 0.5 terms move from texel index to texel centre and back. With both y origins 0, yc =
      // 4 and scale 2, output row 5 reads (5.5 − 4) / 2 + 4 − 0.5 = 4.25, so yc is the point that
      // stays in place.
      const float py = R::of(((j + yHq + 0.5f - yc) / scale - yLq + yc) - 0.5f);
      for (int64_t k = 0; k < Wo; ++k) {
        const float px = R::of(((k + xHq + 0.5f - xc) / scale - xLq + xc) - 0.5f);
        for (int64_t c = 0; c < C; ++c) {
          const Plane<T> plane{img + (i * C + c) * H * W, H, W};
          // Skipping sample() and its empty-plane test works because the output has the image's
          // size: without rows or columns these loops do not run.
          o[((i * C + c) * Ho + j) * Wo + k] = static_cast<T>(bilinear_sample_border(plane.data, H, W, py, px));
        }
      }
    }
}

}  // namespace

// Only logs; the graph is left as it is and loading goes on. Constant modes above
// PADDING_MODE_BORDER are reported, one message for each node.
void reportLayerSettings(torch::jit::Graph& graph) {
  const auto gridSampling = c10::Symbol::fromQualString("qln::grid_sample");
  const auto flowWarping = c10::Symbol::fromQualString("qln::warp_flow");
  // A std::function, since the lambda has to call itself by name.
  std::function<void(torch::jit::Block*)> visit = [&](torch::jit::Block* block) {
    for (torch::jit::Node* node : block->nodes()) {
      // The bodies of conditions and loops are nested blocks, so operators inside them would be
      // missed without this descent.
      for (torch::jit::Block* inner : node->blocks()) visit(inner);
      if (node->kind() != gridSampling && node->kind() != flowWarping) continue;
      // A mode the graph computes is known only when it runs; flow warping then refuses it.
      const auto mode = torch::jit::constant_as<int64_t>(node->input(2));
      if (!mode || *mode <= PADDING_MODE_BORDER) continue;
      g_logException(node->kind() == gridSampling ? "error! only zeros & border padding mode implemented\n"
                                                  : "only zeros & border padding mode implemented");
    }
  };
  visit(graph.block());
}

at::Tensor gridSample(const at::Tensor& image, const at::Tensor& grid, int64_t paddingMode, bool alignCorners) {
  checkFloat("grid_sample", image);
  checkRank("grid_sample", "image", image);
  checkRank("grid_sample", "grid", grid);
  TORCH_CHECK(grid.size(0) == image.size(0) && grid.size(1) == 2, "grid_sample: grid must be [N, 2, Ho, Wo]");
  // Any other mode samples by the border rule.
  const auto type = image.scalar_type();
  // The grid takes the image's type, so a 16-bit image is sampled at 16-bit positions even when
  // the grid came in 32 bits.
  const at::Tensor source = dense(image, type), positions = dense(grid, type);
  at::Tensor out = at::empty({image.size(0), image.size(1), grid.size(2), grid.size(3)}, image.options());
  const bool zeros = paddingMode == PADDING_MODE_ZERO;
  if (type == at::kFloat)
    gridSampleRun<float>(source, positions, out, zeros, alignCorners);
  else
    gridSampleRun<at::Half>(source, positions, out, zeros, alignCorners);
  return out;
}

at::Tensor warpFlow(const at::Tensor& image, const at::Tensor& flow, int64_t paddingMode, bool alignCorners) {
  checkFloat("warp_flow", image);
  checkRank("warp_flow", "image", image);
  checkRank("warp_flow", "flow", flow);
  // warpFlowRun indexes the flow with the image's height and width, so a smaller flow would be
  // read past its end.
  TORCH_CHECK(flow.size(0) == image.size(0) && flow.size(1) == 2 && flow.size(2) == image.size(2) &&
                  flow.size(3) == image.size(3),
              "warp_flow: flow must be [N, 2, H, W] of the image's size");
  // Stricter than gridSample, which treats an unknown mode as border: here the mode is logged and
  // the run fails.
  if (paddingMode != PADDING_MODE_ZERO && paddingMode != PADDING_MODE_BORDER) {
    g_logException("unknown grid sample padding mode");
    TORCH_CHECK(false, "unknown grid sample padding mode");
  }
  const auto type = image.scalar_type();
  const at::Tensor source = dense(image, type), displacement = dense(flow, type);
  // Modelled on source rather than image, because empty_like can keep its argument's strides and
  // the loops write densely packed planes.
  at::Tensor out = at::empty_like(source);
  const bool zeros = paddingMode == PADDING_MODE_ZERO;
  if (type == at::kFloat)
    warpFlowRun<float>(source, displacement, out, zeros, alignCorners);
  else
    warpFlowRun<at::Half>(source, displacement, out, zeros, alignCorners);
  return out;
}

std::tuple<at::Tensor, at::Tensor> makeOffsetAndMask(const at::Tensor& features, const at::Tensor& flow1,
                                                     const at::Tensor& flow2, double maxResidueMagnitude) {
  const char* layer = "second_order_deform_alignment_make_offset_and_mask";
  checkFloat(layer, features);
  checkRank(layer, "features", features);
  // offsetMaskRun reads both flows with the features' batch count and plane size, so each must
  // match them exactly.
  for (const at::Tensor* flow : {&flow1, &flow2})
    TORCH_CHECK(flow->dim() == 4 && flow->size(0) == features.size(0) && flow->size(1) == 2 &&
                    flow->size(2) == features.size(2) && flow->size(3) == features.size(3),
                layer, ": flows must be [N, 2, H, W] of the features' size");
  const auto type = features.scalar_type();
  const at::Tensor feat = dense(features, type), a = dense(flow1, type), b = dense(flow2, type);
  // 27 feature channels give K = 9, hence 18 offset and 9 mask channels: what deformConv2dIm2cols
  // expects for a 3×3 kernel with one offset group.
  const int64_t K = features.size(1) / 3;
  at::Tensor offsets = at::empty({feat.size(0), 2 * K, feat.size(2), feat.size(3)}, feat.options());
  at::Tensor mask = at::empty({feat.size(0), K, feat.size(2), feat.size(3)}, feat.options());
  if (type == at::kFloat)
    offsetMaskRun<float>(feat, a, b, offsets, mask, static_cast<float>(maxResidueMagnitude));
  else
    // The 16-bit evaluation bounds the residues by the magnitude as a 16-bit value.
    offsetMaskRun<at::Half>(feat, a, b, offsets, mask, Rounded<at::Half>::of(static_cast<float>(maxResidueMagnitude)));
  return {offsets, mask};
}

at::Tensor deformConv2dIm2cols(const at::Tensor& image, const at::Tensor& offsets, const at::Tensor& mask,
                               int64_t kernelH, int64_t kernelW, int64_t strideH, int64_t strideW, int64_t padH,
                               int64_t padW, int64_t dilationH, int64_t dilationW, int64_t offsetGroups,
                               int64_t /*useMask*/) {
  const char* layer = "deform_conv2d_im2cols";
  checkFloat(layer, image);
  checkRank(layer, "image", image);
  checkRank(layer, "offsets", offsets);
  checkRank(layer, "mask", mask);
  // A model's parameters are outside input: sizes that would divide by zero or read past the offsets are refused.
  TORCH_CHECK(kernelH > 0 && kernelW > 0, layer, ": the kernel must be at least 1×1");
  TORCH_CHECK(offsetGroups > 0 && image.size(1) % offsetGroups == 0, layer,
              ": the image channels must divide evenly among the offset groups");
  const int64_t N = image.size(0), taps = kernelH * kernelW, Ho = offsets.size(2), Wo = offsets.size(3);
  TORCH_CHECK(offsets.size(0) == N && offsets.size(1) == 2 * offsetGroups * taps, layer,
              ": offsets must be [N, 2·offset_groups·kernel_h·kernel_w, Ho, Wo]");
  TORCH_CHECK(mask.size(0) == N && mask.size(1) == offsetGroups * taps && mask.size(2) == Ho && mask.size(3) == Wo,
              layer, ": mask must be [N, offset_groups·kernel_h·kernel_w, Ho, Wo] of the offsets' size");
  const auto type = image.scalar_type();
  const at::Tensor source = dense(image, type), shifts = dense(offsets, type), weights = dense(mask, type);
  at::Tensor out = at::empty({N, image.size(1) * taps, Ho, Wo}, image.options());
  // Strides, paddings and dilations go unchecked as they only move the sampling positions, and
  // positions off the plane sample as 0.
  const ColumnGeometry geometry{kernelH, kernelW, strideH, strideW, padH, padW, dilationH, dilationW, offsetGroups};
  if (type == at::kFloat)
    columnsRun<float>(source, shifts, weights, out, geometry);
  else
    columnsRun<at::Half>(source, shifts, weights, out, geometry);
  return out;
}

at::Tensor upsampleForUpres(const at::Tensor& image, const at::Tensor& config) {
  checkFloat("upsample_for_upres", image);
  checkRank("upsample_for_upres", "image", image);
  // Any shape will do, as the config is flattened; values after the seventh are ignored.
  TORCH_CHECK(config.numel() >= 7, "upsample_for_upres: exec_config must hold seven values");
  const at::Tensor values = config.flatten().to(at::kFloat).contiguous();
  float placement[7];
  for (int i = 0; i < 7; ++i) placement[i] = values.data_ptr<float>()[i];
  const auto type = image.scalar_type();
  const at::Tensor source = dense(image, type);
  at::Tensor out = at::empty_like(source);
  if (type == at::kFloat)
    upsampleRun<float>(source, placement, out);
  else
    upsampleRun<at::Half>(source, placement, out);
  return out;
}

// Raises all elements to one power, the exponent's first element; further exponents are ignored. A
// negative base with a fractional exponent gives NaN, as std::pow does.
at::Tensor power(const at::Tensor& base, const at::Tensor& exponent) {
  checkFloat("pow", base);
  TORCH_CHECK(exponent.numel() >= 1, "pow: the exponent is empty");
  const float p = exponent.flatten()[0].item<float>();
  const at::Tensor widened = base.to(at::kFloat).contiguous();
  at::Tensor out = at::empty_like(widened);
  const float* in = widened.data_ptr<float>();
  float* o = out.data_ptr<float>();
  for (int64_t i = 0; i < widened.numel(); ++i) o[i] = std::pow(in[i], p);
  // The power is computed in 32 bits and converted only here. For a 16-bit base, 300 squared is
  // 90000 inside the loop but becomes infinity on conversion, as the largest half is 65504.
  return out.to(base.scalar_type());
}

}  // namespace qln_torch_ops::restore

// Names, argument order and types here are what saved models are matched against, and each must
// also fit its C++ function: int is int64_t, float is double. reportLayerSettings relies on
// padding_mode being the third argument of the first two operators.
TORCH_LIBRARY(qln, m) {
  m.def("grid_sample(Tensor image, Tensor grid, int padding_mode, bool align_corners) -> Tensor");
  m.def("warp_flow(Tensor image, Tensor flow, int padding_mode, bool align_corners) -> Tensor");
  m.def(
      "second_order_deform_alignment_make_offset_and_mask(Tensor features, Tensor flow1, Tensor flow2, float "
      "max_residue_magnitude) -> (Tensor, Tensor)");
  m.def(
      "deform_conv2d_im2cols(Tensor image, Tensor offsets, Tensor mask, int kernel_h, int kernel_w, int stride_h, int "
      "stride_w, int pad_h, int pad_w, int dilation_h, int dilation_w, int offset_groups, int use_mask) -> Tensor");
  m.def("upsample_for_upres(Tensor image, Tensor exec_config) -> Tensor");
  m.def("pow(Tensor base, Tensor exponent) -> Tensor");
}

// Registered for the CPU key only, so the functions may read their tensors' memory directly
// through data_ptr.
TORCH_LIBRARY_IMPL(qln, CPU, m) {
  using namespace qln_torch_ops::restore;
  m.impl("grid_sample", &gridSample);
  m.impl("warp_flow", &warpFlow);
  m.impl("second_order_deform_alignment_make_offset_and_mask", &makeOffsetAndMask);
  m.impl("deform_conv2d_im2cols", &deformConv2dIm2cols);
  m.impl("upsample_for_upres", &upsampleForUpres);
  m.impl("pow", &power);
}
