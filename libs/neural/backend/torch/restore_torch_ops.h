// The custom layers of the video-restoration networks, on the processor, registered with LibTorch under the
// namespace "qln" so that TorchScript graphs call them by name (`torch.ops.qln.grid_sample(...)`). Arrays are
// [N, C, H, W]; the element type is that of the first input, 32-bit or 16-bit float. Bilinear samples follow one of
// two rules: zeros (texels outside the image count as 0) or border (positions clamped to the edge texels).
#pragma once

#include <torch/torch.h>

#include <cstdint>
#include <tuple>

namespace torch::jit {
struct Graph;
}

namespace qln_torch_ops::restore {

enum PaddingMode : int64_t { PADDING_MODE_ZERO = 0, PADDING_MODE_BORDER = 1 };

/// The layers' construction step, run once on each model's graph when it is loaded: every grid-sampling or
/// flow-warping layer whose padding mode is a constant above 1 logs that only the zeros and border modes exist.
void reportLayerSettings(torch::jit::Graph& graph);

/// Samples `image` at the grid's normalised positions (channel 0 x, channel 1 y; −1 and +1 the edges): output
/// [N, C, Ho, Wo] for a grid [N, 2, Ho, Wo]. A padding mode other than 0 samples by the border rule (a mode above 1
/// is reported when its model is loaded, see reportLayerSettings).
at::Tensor gridSample(const at::Tensor& image, const at::Tensor& grid, int64_t paddingMode, bool alignCorners);
/// Moves every pixel by the flow (channel 0 dx, channel 1 dy, pixels). A padding mode other than 0 or 1 is refused.
at::Tensor warpFlow(const at::Tensor& image, const at::Tensor& flow, int64_t paddingMode, bool alignCorners);
/// Second-order deformable alignment: from features [N, C, H, W] (K = C / 3, rounded down; channels from 3K on are
/// not read) and two flows [N, 2, H, W], the offsets [N, 2K, H, W] (tanh(features)·magnitude plus the flow, vertical
/// first) and the mask [N, K, H, W] (a logistic of channels 2K to 3K − 1).
std::tuple<at::Tensor, at::Tensor> makeOffsetAndMask(const at::Tensor& features, const at::Tensor& flow1,
                                                     const at::Tensor& flow2, double maxResidueMagnitude);
/// The columns of a modulated deformable convolution: output [N, C·kh·kw, Ho, Wo], channel ic·kh·kw + t (tap
/// t = ky·kw + kx) the sample of image channel ic at row oy·strideH − padH + ky·dilationH + dy and column
/// ox·strideW − padW + kx·dilationW + dx (zeros rule) times the mask. The offsets [N, 2·G·kh·kw, Ho, Wo] hold dy and
/// dx of group g, tap t in channels 2(g·kh·kw + t) and 2(g·kh·kw + t) + 1, the mask [N, G·kh·kw, Ho, Wo] its value in
/// channel g·kh·kw + t; the C image channels are divided evenly among the G groups. The mask applies whatever
/// `useMask` says.
at::Tensor deformConv2dIm2cols(const at::Tensor& image, const at::Tensor& offsets, const at::Tensor& mask,
                               int64_t kernelH, int64_t kernelW, int64_t strideH, int64_t strideW, int64_t padH,
                               int64_t padW, int64_t dilationH, int64_t dilationW, int64_t offsetGroups,
                               int64_t useMask);
/// Resamples an up-resolution tile in place of the image (same size): output pixel (x, y) samples the image at
/// ((x + xStartHq + 0.5 − xCenter) / scale − xStartLq + xCenter) − 0.5, likewise in y, by the border rule. `config`
/// holds the seven values xStartHq, yStartHq, xStartLq, yStartLq, xCenter, yCenter, scale.
at::Tensor upsampleForUpres(const at::Tensor& image, const at::Tensor& config);
/// base raised to the first element of `exponent`, in single precision.
at::Tensor power(const at::Tensor& base, const at::Tensor& exponent);

}  // namespace qln_torch_ops::restore
