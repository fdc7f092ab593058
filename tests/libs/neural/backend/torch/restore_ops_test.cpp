// The restoration layers on the processor: grid sampling agrees with LibTorch's own bilinear sampler, flow warping
// moves pixels by the flow, the alignment offsets and mask, the deformable columns, the up-resolution resampler and
// the power follow their formulas, and every layer is reachable by name through the dispatcher.
#include "neural/backend/torch/restore_torch_ops.h"

#include <ATen/core/dispatch/Dispatcher.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "neural/backend/backend.h"

namespace {

using namespace qln_torch_ops::restore;

at::Tensor ramp(std::vector<int64_t> shape) {
  at::manual_seed(7);
  return at::rand(shape) * 4 - 1;
}

double maxDifference(const at::Tensor& a, const at::Tensor& b) {
  return (a.to(at::kDouble) - b.to(at::kDouble)).abs().max().item<double>();
}

TEST(RestoreOperators, GridSamplingAgreesWithTheBilinearSamplerInFloat) {
  const at::Tensor image = ramp({2, 3, 9, 13});
  // Positions inside, on and well outside the edges.
  const at::Tensor grid = at::rand({2, 2, 7, 11}) * 2.6 - 1.3;
  namespace F = torch::nn::functional;
  for (const bool align : {false, true})
    for (const int64_t padding : {0, 1}) {
      SCOPED_TRACE(std::string(align ? "aligned corners, " : "") + (padding ? "border" : "zeros"));
      const at::Tensor ours = gridSample(image, grid, padding, align);
      F::GridSampleFuncOptions options;
      options.mode(torch::kBilinear).align_corners(align);
      if (padding)
        options.padding_mode(torch::kBorder);
      else
        options.padding_mode(torch::kZeros);
      const at::Tensor truth = F::grid_sample(image, grid.permute({0, 2, 3, 1}), options);
      ASSERT_EQ(ours.sizes(), truth.sizes());
      EXPECT_LT(maxDifference(ours, truth), 1e-5);
      // Half precision keeps its coordinates in 16 bits: close, not equal.
      EXPECT_LT(maxDifference(gridSample(image.to(at::kHalf), grid.to(at::kHalf), padding, align), truth), 0.05);
    }
}

TEST(RestoreOperators, GridSamplingCornersAndShape) {
  const at::Tensor image = ramp({1, 3, 10, 20});
  at::Tensor grid = at::empty({1, 2, 1, 2});
  grid.index_put_({0, at::indexing::Slice(), 0, 0}, -1.0f);
  grid.index_put_({0, at::indexing::Slice(), 0, 1}, 1.0f);
  const at::Tensor aligned = gridSample(image, grid, PADDING_MODE_ZERO, true);
  EXPECT_FLOAT_EQ(aligned[0][1][0][0].item<float>(), image[0][1][0][0].item<float>());
  EXPECT_FLOAT_EQ(aligned[0][1][0][1].item<float>(), image[0][1][9][19].item<float>());
  // Half a texel outside each edge: a quarter of the corner with zeros, the corner itself with the border.
  EXPECT_FLOAT_EQ(gridSample(image, grid, PADDING_MODE_ZERO, false)[0][2][0][0].item<float>(),
                  0.25f * image[0][2][0][0].item<float>());
  EXPECT_FLOAT_EQ(gridSample(image, grid, PADDING_MODE_BORDER, false)[0][2][0][0].item<float>(),
                  image[0][2][0][0].item<float>());
  EXPECT_EQ(gridSample(ramp({2, 3, 100, 200}), at::zeros({2, 2, 50, 60}), 0, false).sizes(),
            (at::IntArrayRef{2, 3, 50, 60}));
  EXPECT_THROW(gridSample(image.to(at::kDouble), grid, 0, false), c10::Error);
}

/// Collects the lines the layers log while it is the host's logger.
class CollectedLog : public ML::Logger {
 public:
  CollectedLog() { g_hostLogger = this; }
  ~CollectedLog() override { g_hostLogger = nullptr; }
  Level getLogLevel() const override { return VERBOSE; }
  void log(ML::Ptr<ML::String> line) override { lines.push_back(ML::Text(line)); }
  bool has(const std::string& text) const {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

// A padding mode the layers don't know: grid sampling goes on by the border rule, flow warping refuses it and says so
// on every run (the mode itself is reported when a model's layer is made).
TEST(RestoreOperators, AnUnknownPaddingModeSamplesByTheBorderOrIsRefused) {
  const CollectedLog log;
  const at::Tensor image = ramp({1, 2, 5, 6});
  const at::Tensor grid = at::rand({1, 2, 4, 4}) * 3 - 1.5;
  EXPECT_TRUE(gridSample(image, grid, 2, false).equal(gridSample(image, grid, PADDING_MODE_BORDER, false)));
  EXPECT_TRUE(log.lines.empty());
  for (const int64_t mode : {2, -1}) EXPECT_THROW(warpFlow(image, at::zeros({1, 2, 5, 6}), mode, true), c10::Error);
  ASSERT_EQ(log.lines.size(), 2u);
  for (const std::string& line : log.lines)
    EXPECT_TRUE(line.ends_with("] [E] unknown grid sample padding mode")) << line;
}

/// The columns of an image with the given kernel and padding (stride and dilation 1), offsets and mask.
at::Tensor columns(const at::Tensor& image, const at::Tensor& offsets, const at::Tensor& mask, int kernel, int pad,
                   int groups = 1) {
  return deformConv2dIm2cols(image, offsets, mask, kernel, kernel, 1, 1, pad, pad, 1, 1, groups, 1);
}

TEST(RestoreOperators, DeformableColumnsSampleEachTapAtItsOffset) {
  const at::Tensor image = ramp({2, 3, 6, 7});
  // A 1×1 kernel without offsets and with a mask of 1 is the image itself.
  EXPECT_TRUE(columns(image, at::zeros({2, 2, 6, 7}), at::ones({2, 1, 6, 7}), 1, 0).equal(image));
  // 3×3 with padding 1: the centre tap is the image, the first tap at (0, 0) lies outside it.
  const at::Tensor padded = columns(image, at::zeros({2, 18, 6, 7}), at::ones({2, 9, 6, 7}), 3, 1);
  ASSERT_EQ(padded.sizes(), (at::IntArrayRef{2, 27, 6, 7}));
  for (int ic = 0; ic < 3; ++ic) {
    EXPECT_TRUE(padded[1][ic * 9 + 4].equal(image[1][ic])) << ic;
    EXPECT_EQ(padded[1][ic * 9][0][0].item<float>(), 0.0f) << ic;
    EXPECT_FLOAT_EQ(padded[1][ic * 9][1][1].item<float>(), image[1][ic][0][0].item<float>()) << ic;
  }
  // Half a texel down and right: the mean of the four neighbours, scaled by the mask; the vertical offset comes first.
  at::Tensor offsets = at::full({2, 2, 6, 7}, 0.5f);
  const at::Tensor mask = at::full({2, 1, 6, 7}, 0.5f);
  const at::Tensor half = columns(image, offsets, mask, 1, 0);
  const at::Tensor mean = (image.slice(2, 0, 5).slice(3, 0, 6) + image.slice(2, 1, 6).slice(3, 0, 6) +
                           image.slice(2, 0, 5).slice(3, 1, 7) + image.slice(2, 1, 6).slice(3, 1, 7)) /
                          4;
  EXPECT_LT(maxDifference(half.slice(2, 0, 5).slice(3, 0, 6), mean * 0.5), 1e-6);
  offsets.select(1, 0).fill_(1.0f);  // one row down, no column move
  offsets.select(1, 1).fill_(0.0f);
  EXPECT_TRUE(columns(image, offsets, at::ones({2, 1, 6, 7}), 1, 0).slice(2, 0, 5).equal(image.slice(2, 1, 6)));
  // In 16 bits: close to the 32-bit columns.
  EXPECT_LT(maxDifference(columns(image.to(at::kHalf), offsets.to(at::kHalf), mask.to(at::kHalf), 1, 0),
                          columns(image, offsets, mask, 1, 0)),
            0.01);
}

TEST(RestoreOperators, DeformableColumnsGiveEachOffsetGroupItsChannelsAndRefuseBadGeometry) {
  const at::Tensor image = ramp({1, 4, 5, 5});
  // Two groups of two channels: group 0 moves one column right, group 1 stays; group 1's mask is 2.
  at::Tensor offsets = at::zeros({1, 4, 5, 5});
  offsets[0][1].fill_(1.0f);
  at::Tensor mask = at::ones({1, 2, 5, 5});
  mask[0][1].fill_(2.0f);
  const at::Tensor grouped = columns(image, offsets, mask, 1, 0, 2);
  for (int ic = 0; ic < 2; ++ic) EXPECT_TRUE(grouped[0][ic].slice(1, 0, 4).equal(image[0][ic].slice(1, 1, 5))) << ic;
  for (int ic = 2; ic < 4; ++ic) EXPECT_TRUE(grouped[0][ic].equal(image[0][ic] * 2)) << ic;
  // Stride 2: output (oy, ox) takes its tap at (2·oy, 2·ox).
  const at::Tensor strided =
      deformConv2dIm2cols(image, at::zeros({1, 2, 3, 3}), at::ones({1, 1, 3, 3}), 1, 1, 2, 2, 0, 0, 1, 1, 1, 1);
  EXPECT_FLOAT_EQ(strided[0][3][2][1].item<float>(), image[0][3][4][2].item<float>());
  // Geometry that would divide by zero or read past the offsets is refused.
  EXPECT_THROW(columns(image, offsets, mask, 1, 0, 0), c10::Error);
  EXPECT_THROW(columns(image, offsets, mask, 1, 0, 3), c10::Error);
  EXPECT_THROW(columns(image, offsets, mask, 3, 1, 2), c10::Error);
  EXPECT_THROW(columns(image.to(at::kDouble), offsets, mask, 1, 0, 2), c10::Error);
}

TEST(RestoreOperators, FlowWarpingMovesPixelsByTheFlow) {
  const at::Tensor image = ramp({2, 3, 8, 12});
  EXPECT_TRUE(warpFlow(image, at::zeros({2, 2, 8, 12}), PADDING_MODE_ZERO, true).equal(image));
  // Item 1 moves by (+2, -1) pixels, item 0 stays: each item reads its own flow.
  at::Tensor flow = at::zeros({2, 2, 8, 12});
  flow[1][0].fill_(2.0f);
  flow[1][1].fill_(-1.0f);
  const at::Tensor warped = warpFlow(image, flow, PADDING_MODE_BORDER, true);
  EXPECT_TRUE(warped[0].equal(image[0]));
  for (int y = 1; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_FLOAT_EQ(warped[1][2][y][x].item<float>(), image[1][2][y - 1][x + 2].item<float>());
  // Without aligned corners the sample positions stretch by W / (W − 1) and move half a pixel.
  const at::Tensor stretched = warpFlow(image, at::zeros({2, 2, 8, 12}), PADDING_MODE_ZERO, false);
  EXPECT_FLOAT_EQ(stretched[0][0][0][0].item<float>(), 0.25f * image[0][0][0][0].item<float>());
  EXPECT_THROW(warpFlow(image, flow, 2, true), c10::Error);
}

TEST(RestoreOperators, OffsetsAndMaskOfTheSecondOrderAlignment) {
  const int K = 2;
  const at::Tensor features = ramp({1, 3 * K, 4, 5});
  const at::Tensor flow1 = ramp({1, 2, 4, 5}) * 3, flow2 = ramp({1, 2, 4, 5}) * -2;
  const auto [offsets, mask] = makeOffsetAndMask(features, flow1, flow2, 10.0);
  ASSERT_EQ(offsets.sizes(), (at::IntArrayRef{1, 2 * K, 4, 5}));
  ASSERT_EQ(mask.sizes(), (at::IntArrayRef{1, K, 4, 5}));
  EXPECT_LT(maxDifference(mask, at::sigmoid(features.slice(1, 2 * K, 3 * K))), 1e-6);
  // Even offset channels add the vertical flow, odd ones the horizontal; the first K read flow 1.
  for (int j = 0; j < 2 * K; ++j) {
    const at::Tensor& flow = j < K ? flow1 : flow2;
    const at::Tensor expected = at::tanh(features[0][j]) * 10 + flow[0][j % 2 == 0 ? 1 : 0];
    EXPECT_LT(maxDifference(offsets[0][j], expected), 1e-5) << "channel " << j;
  }
}

// Seven feature channels make K = 2; the seventh is not read, and each item keeps its own seven.
TEST(RestoreOperators, AlignmentTakesAThirdOfTheFeatureChannelsRoundedDown) {
  const at::Tensor features = ramp({2, 7, 3, 4}), flow = at::zeros({2, 2, 3, 4});
  const auto [offsets, mask] = makeOffsetAndMask(features, flow, flow, 1.0);
  ASSERT_EQ(offsets.sizes(), (at::IntArrayRef{2, 4, 3, 4}));
  ASSERT_EQ(mask.sizes(), (at::IntArrayRef{2, 2, 3, 4}));
  EXPECT_LT(maxDifference(mask, at::sigmoid(features.slice(1, 4, 6))), 1e-6);
  EXPECT_LT(maxDifference(offsets, at::tanh(features.slice(1, 0, 4))), 1e-6);
}

// A tensor of neither float type is logged as the layer's error and refused before anything is computed.
TEST(RestoreOperators, AnUnknownElementTypeIsLoggedAndRefused) {
  const CollectedLog log;
  const at::Tensor image = ramp({1, 3, 4, 4}).to(at::kDouble), grid = at::zeros({1, 2, 2, 2}, at::kDouble);
  const at::Tensor flow = at::zeros({1, 2, 4, 4}, at::kInt);
  const struct {
    const char* layer;
    std::function<void()> run;
  } layers[] = {
      {"grid_sample", [&] { gridSample(image, grid, 0, false); }},
      {"warp_flow", [&] { warpFlow(image.to(at::kInt), flow, 0, false); }},
      {"second_order_deform_alignment_make_offset_and_mask", [&] { makeOffsetAndMask(image, flow, flow, 1.0); }},
      {"upsample_for_upres", [&] { upsampleForUpres(image, at::ones({7})); }},
      {"pow", [&] { power(image, at::ones({1})); }},
  };
  for (const auto& [layer, run] : layers) {
    const std::string message = std::string("unknown datatype for ") + layer;
    EXPECT_THROW(run(), c10::Error) << layer;
    EXPECT_TRUE(log.has(message)) << layer;
  }
  EXPECT_EQ(log.lines.size(), 5u);
}

TEST(RestoreOperators, HalfPrecisionAlignmentBoundsByTheRoundedMagnitude) {
  // tanh(10) is 1 in single precision, so the offset is magnitude + flow. 1025.4 is 1025 in 16 bits: with a flow of
  // -1024 the offset is 1 exactly, where the unrounded magnitude would give 1.4.
  const at::Tensor features = at::full({1, 3, 1, 1}, 10.0, at::kHalf);
  const at::Tensor flow = at::full({1, 2, 1, 1}, -1024.0, at::kHalf);
  const auto [offsets, mask] = makeOffsetAndMask(features, flow, flow, 1025.4);
  EXPECT_EQ(offsets.scalar_type(), at::kHalf);
  EXPECT_EQ(offsets[0][0][0][0].item<float>(), 1.0f);
  EXPECT_EQ(offsets[0][1][0][0].item<float>(), 1.0f);
  EXPECT_NEAR(mask[0][0][0][0].item<float>(), 1.0f, 1e-3);
}

TEST(RestoreOperators, UpresResamplingAndPower) {
  const at::Tensor image = ramp({1, 3, 6, 8});
  EXPECT_LT(maxDifference(upsampleForUpres(image, at::tensor({0.f, 0.f, 0.f, 0.f, 3.f, 2.f, 1.f})), image), 1e-6);
  // Scale 2 about the origin: column 0 samples −0.25 (the edge), column 1 samples 0.25.
  const at::Tensor doubled = upsampleForUpres(image, at::tensor({0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 2.f}));
  EXPECT_FLOAT_EQ(doubled[0][1][0][0].item<float>(), image[0][1][0][0].item<float>());
  EXPECT_NEAR(doubled[0][1][0][1].item<float>(),
              0.75f * image[0][1][0][0].item<float>() + 0.25f * image[0][1][0][1].item<float>(), 1e-6);
  const at::Tensor base = at::rand({1, 2, 3, 4}) + 0.5;
  EXPECT_LT(maxDifference(power(base, at::tensor({2.5f})), at::pow(base, 2.5)), 1e-5);
}

TEST(RestoreOperators, LayersAreReachableByName) {
  auto& dispatcher = c10::Dispatcher::singleton();
  for (const char* name :
       {"qln::grid_sample", "qln::warp_flow", "qln::second_order_deform_alignment_make_offset_and_mask",
        "qln::deform_conv2d_im2cols", "qln::upsample_for_upres", "qln::pow"})
    EXPECT_TRUE(dispatcher.findSchema({name, ""}).has_value()) << name;
  const at::Tensor image = ramp({1, 1, 4, 4});
  const auto op = dispatcher.findSchemaOrThrow("qln::grid_sample", "");
  const at::Tensor grid = at::rand({1, 2, 3, 3}) * 2 - 1;
  EXPECT_TRUE(op.typed<at::Tensor(const at::Tensor&, const at::Tensor&, int64_t, bool)>()
                  .call(image, grid, 1, false)
                  .equal(gridSample(image, grid, 1, false)));
}

}  // namespace
