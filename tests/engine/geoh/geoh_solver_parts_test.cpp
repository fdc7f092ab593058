// The pieces under the GeoH solver: patches, the object-id rasteriser, evaluation records and the minimiser.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "engine/geoh/geoh_patch.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/geoh/geoh_visibility.h"

namespace {

ZFloatImage Ramp(int width, int height, int x0, int y0) {
  ZFloatImage image(width, height, 1);
  image.x0 = x0, image.y0 = y0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.At(x, y, 0) = float(std::sin(0.7 * x) + 0.3 * y);
  return image;
}

TEST(GeoHPatches, SamplersAgreeAndRespectTheImageEdges) {
  const ZFloatImage image = Ramp(40, 40, 10, 10);
  Patch aligned, turned;
  // Columns 1 to 17 of the image, with no fraction: the centre at frame x = 18.5.
  ASSERT_TRUE(JeoSamplePatchAligned(image, aligned, 18.5, 29.5));
  EXPECT_FLOAT_EQ(aligned.At(0, 0, 0), image.At(1, 12, 0));
  EXPECT_FALSE(JeoSamplePatchAligned(image, aligned, 17.4, 29.5));
  ASSERT_TRUE(JeoSamplePatchAligned(image, aligned, 30.3, 29.6));
  ASSERT_TRUE(JeoSamplePatch(image, turned, 30.3, 29.6, {1, 0}));
  for (int k = 0; k < JEOPROBE_SIZE; ++k)
    for (int m = 0; m < JEOPROBE_SIZE; ++m) EXPECT_NEAR(turned.At(m, k, 0), aligned.At(m, k, 0), 1e-5);
  EXPECT_FALSE(JeoSamplePatch(image, turned, 10 + 11, 30, {1, 0})) << "a turned patch needs 12 pixels of room";

  const Patch& window = JeoWindow();
  EXPECT_EQ(JeoComparePatch(aligned, aligned, window), 0);
  Patch other;
  ASSERT_TRUE(JeoSamplePatchAligned(image, other, 31.1, 28.2));
  EXPECT_DOUBLE_EQ(JeoComparePatch(aligned, other, window), JeoComparePatch(other, aligned, window));
  EXPECT_NEAR(window.At(0, 0, 0), 0, 1e-6);
  EXPECT_NEAR(window.At(7, 7, 0), std::cos(std::sqrt(0.5) * 0.1480960979386122), 1e-6);
}

// The report text a fatal check would show, or empty when none failed.
template <typename Body>
std::string FatalCheckText(Body&& body) {
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::string text;
  try {
    body();
  } catch (const std::runtime_error& error) {
    text = error.what();
  }
  SetAssertHandler(previous);
  return text;
}

TEST(GeoHPatches, MismatchedPatchesStopAtTheirFatalChecks) {
  const Patch& window = JeoWindow();
  const Patch reference(JEOPROBE_SIZE, JEOPROBE_SIZE, 1), narrow(8, JEOPROBE_SIZE, 1);
  EXPECT_TRUE(FatalCheckText([&] { JeoComparePatch(reference, reference, window); }).empty());
  EXPECT_TRUE(FatalCheckText([&] { JeoComparePatch(narrow, narrow, window); })
                  .starts_with("zref->wid == JEOPROBE_SIZE && zref->hei == JEOPROBE_SIZE && zcmp->cstride == cstride "
                               "&& zcmp->lstride == lstride \rFile "));
  EXPECT_FALSE(
      FatalCheckText([&] { JeoComparePatch(reference, Patch(JEOPROBE_SIZE, JEOPROBE_SIZE, 3), window); }).empty())
      << "a patch of other strides";
  const Patch twoChannels(JEOPROBE_SIZE, JEOPROBE_SIZE, 2);
  EXPECT_TRUE(FatalCheckText([&] { JeoComparePatch(twoChannels, twoChannels, window); }).starts_with("0 \rFile "));
}

// Red, green, blue and grey pixels of a colour frame with a graded alpha, and a grey ramp of a mono one, in every
// channel mode.
TEST(GeoHSampleImage, ChannelModesOfColourAndMonoFrames) {
  const ImgPtr colour = ImgBuffer::Create(4, 2, kDepthFloat);
  const float rgb[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f};
  for (int y = 0; y < 2; ++y) colour->PutRowFloat(0, y, 4, rgb);
  colour->AllocateAlpha();
  const uint8_t alpha[] = {0, 51, 204, 255};
  for (int y = 0; y < 2; ++y) colour->WriteAlphaSpan(0, y, 4, alpha);
  const ImgPtr mono = ImgBuffer::CreateMono(4, 2, kDepthFloat);
  const float grey[] = {0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f, 0.4f, 0.4f, 0.4f};
  for (int y = 0; y < 2; ++y) mono->PutRowFloat(0, y, 4, grey);

  struct Case {
    const ImgBuffer& frame;
    int mode, channels;
    std::vector<float> firstRow;  // channel by channel
  } cases[] = {
      {*colour, GEO_CHANNEL_COLOR, 3, {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0.5f}},
      {*colour, GEO_CHANNEL_GREEN, 1, {0, 1, 0, 0.5f}},
      {*colour, GEO_CHANNEL_LUMA, 1, {0.2126f, 0.7152f, 0.0722f, 0.5f}},
      {*colour, 5, 1, {0, 0.2f, 0.8f, 1}},
      {*mono, GEO_CHANNEL_COLOR, 1, {0.1f, 0.2f, 0.3f, 0.4f}},
      {*mono, GEO_CHANNEL_LUMA, 1, {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const Case& c : cases) {
    // Asked for more than the frame: the rectangle is cut to it, and says so.
    ZImageRect rect{-3, 0, 9, 1};
    const std::optional<ZFloatImage> image = ZSampleImage(c.frame, c.mode, rect);
    ASSERT_TRUE(image) << c.mode;
    EXPECT_EQ(rect.x0, 0);
    EXPECT_EQ(rect.x1, 4);
    ASSERT_EQ(image->channels, c.channels) << c.mode;
    EXPECT_EQ(image->wid, 4);
    EXPECT_EQ(image->hei, 1);
    EXPECT_EQ(image->x0, 0);
    // Planes start on whole rows of 16 floats.
    EXPECT_EQ(image->cstride, 16);
    EXPECT_EQ(image->lstride, 16 * c.channels);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image->pixels.data()) % 64, 0u);
    for (int ch = 0; ch < c.channels; ++ch)
      for (int x = 0; x < 4; ++x) EXPECT_NEAR(image->At(x, 0, ch), c.firstRow[size_t(ch) * 4 + x], 1e-6) << c.mode;
  }
  ZImageRect outside{4, 0, 9, 2};
  EXPECT_FALSE(ZSampleImage(*colour, GEO_CHANNEL_COLOR, outside)) << "nothing of the frame is left";
}

// Only a frame that carries an alpha plane hides samples by it.
TEST(GeoHSampleImage, AlphaModeNeedsAnAlphaPlane) {
  const struct { int kind, mode; } cases[] = {{kAlphaPresent, 2}, {kAlphaMissing, 0}, {kAlphaNone, 0}};
  for (const auto& c : cases) {
    const ImgPtr frame = ImgBuffer::Create(4, 4, kDepth8);
    if (c.kind != kAlphaNone) frame->AllocateAlpha(c.kind);
    EXPECT_EQ(GeoAlphaMode(*frame, 2), c.mode) << c.kind;
  }
}

// The care filter's kernel: exp(-(i / width)^2), its tail under 2^-12 dropped, summing to 1 both ways from the centre.
TEST(GeoHSampleImage, CareFilterKernelsAndTheSmoothingTheyDo) {
  struct Case {
    double width;
    int halfLength;
  } cases[] = {{1.0, 2}, {2.5, 6}, {0.1, 0}};
  for (const Case& c : cases) {
    int h = -1;
    const std::vector<float> kernel = ZGaussKernel(h, c.width);
    ASSERT_EQ(h, c.halfLength) << c.width;
    ASSERT_EQ(kernel.size(), size_t(h + 1)) << c.width;
    EXPECT_NEAR(kernel[0] + 2 * std::accumulate(kernel.begin() + 1, kernel.end(), 0.0), 1, 1e-6) << c.width;
    for (size_t i = 1; i < kernel.size(); ++i)
      EXPECT_NEAR(kernel[i] / kernel[0], std::exp(-std::pow(i / c.width, 2)), 1e-6) << c.width;
  }
  int h = 0;
  const std::vector<float> kernel = ZGaussKernel(h, 2.5);
  ZFloatImage ramp(40, 36, 3);
  ramp.x0 = 100, ramp.y0 = 50;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < ramp.hei; ++y)
      for (int x = 0; x < ramp.wid; ++x) ramp.At(x, y, c) = float(0.25 + 0.01 * x - 0.02 * y + 0.1 * c);
  const std::optional<ZFloatImage> serial = ZFilterImage(ramp, kernel, h, kernel, h);
  const std::optional<ZFloatImage> parallel = ZFilterImageParallel(ramp, kernel, h, kernel, h);
  ASSERT_TRUE(serial && parallel);
  EXPECT_EQ(serial->wid, 40 - 12);
  EXPECT_EQ(serial->hei, 36 - 12);
  EXPECT_EQ(serial->x0, 106);
  EXPECT_EQ(serial->y0, 56);
  EXPECT_EQ(parallel->wid, serial->wid);
  EXPECT_EQ(parallel->hei, serial->hei);
  for (int c = 0; c < 3; ++c) {
    // A symmetric kernel that sums to 1 keeps a linear ramp where it is.
    EXPECT_NEAR(serial->At(5, 4, c), ramp.At(5 + h, 4 + h, c), 1e-5);
    for (int y = 0; y < serial->hei; ++y)
      for (int x = 0; x < serial->wid; ++x) ASSERT_EQ(parallel->At(x, y, c), serial->At(x, y, c));
  }
  EXPECT_FALSE(ZFilterImage(ZFloatImage(12, 40, 1), kernel, h, kernel, h)) << "nothing is left across";
  EXPECT_FALSE(ZFilterImageParallel(ramp, kernel, 0, kernel, 0));
  EXPECT_TRUE(
      FatalCheckText([&] { ZFilterImage(ramp, kernel, 0, kernel, h); }).starts_with("hwidH >= 1 && hwidV >= 1"));
}

// An edge's x is taken in single precision before its cells are chosen: 4 - 1e-10 is 4 as a float, so the row's last
// cell is cell 4.
TEST(GeoHRasteriser, AnEdgeEndsAtTheCellOfItsFloatX) {
  JeoFragRenderer renderer(8, 4);
  renderer.ScanTriangle({0, 0, 1}, {4 - 1e-10, 0, 1}, {4 - 1e-10, 3, 1}, 5, 0);
  renderer.Resolve();
  EXPECT_EQ(renderer.cells[1 * 8 + 4].label, 5);
  EXPECT_NE(renderer.cells[1 * 8 + 5].label, 5);
}

TEST(GeoHRasteriser, TrianglesFillTheirRowsAndTheNearerWins) {
  // Cells are labelled where a triangle covers their centres; a row through the bottom vertex is not drawn.
  struct Case {
    Vector a, b, c;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {{1, 2, 1}, {8, 2, 1}, {4, 5, 1}, {2, 3, 4}},
      {{1, 3.5, 1}, {5, 3.5, 1}, {8, 3.5, 1}, {}},  // flat between rows: nothing
      {{1, 3, 1}, {5, 3, 1}, {8, 3, 1}, {3}},       // flat on a row: its edges
  };
  for (const Case& c : cases) {
    JeoFragRenderer renderer(10, 8);
    renderer.ScanTriangle(c.a, c.b, c.c, 7, 0);
    renderer.Resolve();
    std::vector<int> rows;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 10; ++x) {
        if (renderer.cells[size_t(y) * 10 + x].label == 7) {
          rows.push_back(y);
          break;
        }
      }
    }
    EXPECT_EQ(rows, c.rows);
  }
  JeoFragRenderer renderer(10, 8);
  // The third coordinate is the reciprocal of the depth, which runs linearly across the screen: 0.5 is at depth 2,
  // nearer than 0.25 at depth 4; the third triangle runs from depth 1 at the left to depth 10 at the right.
  renderer.ScanTriangle({0, 0, 0.25}, {9, 0, 0.25}, {0, 7.5, 0.25}, 1, 0);
  renderer.ScanTriangle({0, 0, 0.5}, {9, 0, 0.5}, {0, 7.5, 0.5}, 2, 1);
  renderer.ScanTriangle({0, 0, 1}, {9, 0, 0.1}, {0, 7.5, 1}, 4, 2, 0);
  renderer.EmitSpan(-5, 1, 1, 3, 2, 0, -1, 1);       // wholly left of the buffer
  renderer.EmitSpan(8.5, 6, 0.5, 5, 3, 0, 12, 0.5);  // cut at the right border
  renderer.Resolve();
  EXPECT_EQ(renderer.cells[size_t(1) * 10 + 1].label, 4) << "the near end of the third wins";
  EXPECT_NEAR(renderer.cells[size_t(1) * 10 + 1].depth, 1 / 0.9, 1e-5);
  EXPECT_EQ(renderer.cells[size_t(1) * 10 + 6].label, 2) << "past depth 2 on the third, the second is nearer";
  EXPECT_FLOAT_EQ(renderer.cells[size_t(1) * 10 + 6].depth, 2);
  EXPECT_EQ(renderer.cells[size_t(6) * 10 + 9].label, 5);

  // Equal depths: the lower worker's span wins, and a worker's earlier one; the lists start empty again.
  const ParallelServer server(4);
  JeoFragRenderer ties(10, 8);
  ASSERT_GE(ties.buckets, 16);
  const int last = ties.workers - 1;
  ties.EmitSpan(0, 2, 3, 8, 0, last, 9, 3);
  ties.EmitSpan(0, 2, 3, 7, 0, 0, 9, 3);
  ties.EmitSpan(0, 2, 3, 6, 0, 0, 9, 3);
  ties.Resolve();
  const int first = ties.workers > 1 ? 7 : 8;  // with one worker, all three are its own, in order
  EXPECT_EQ(ties.cells[size_t(2) * 10 + 4].label, first);
  ties.Resolve();
  EXPECT_EQ(ties.cells[size_t(2) * 10 + 4].label, first);
}

TEST(GeoHEvaluation, RecordsSumPairwiseAndEqualiseWhatCounts) {
  JeoNodeEval empty;
  empty.Reset(0);
  empty.distanceError = 0.5;
  EXPECT_EQ(empty.Sum(), (std::array<double, 2>{0.25, 1.0}));
  EXPECT_EQ(empty.Sum(), (std::array<double, 2>{0.25, 1.0}));

  JeoNodeEval a, b;
  a.Reset(70);
  b.Reset(70);
  for (int i = 0; i < 70; ++i) a.pairs[i] = b.pairs[i] = {0.1 * i, 1};
  b.pairs[65] = {0, 0};
  EXPECT_EQ(JeoNodeEval::Equalize(a, b), 1) << "the first lost the sample the second lacked";
  EXPECT_EQ(a.pairs[65], (std::array<double, 2>{0, 0}));
  EXPECT_EQ(a.contributing, 69);
  EXPECT_EQ(a.Sum(), b.Sum());
  EXPECT_EQ(JeoNodeEval::Equalize(a, b), 0);
}

/// A bowl with its bottom at (0.3, -0.2), and a second variable held at its only value.
class Bowl final : public JeoVarMet {
 public:
  double LowerLimit(int i) const override { return i == 2 ? 5 : -1; }
  double UpperLimit(int i) const override { return i == 2 ? 5 : 1; }
  void SetVariables(JeoEvalState& state) override {
    state.valid = false;
    state.nodes[0].Reset(1);
    state.nodes[0].pairs[0] = {std::pow(x[0] - 0.3, 2) + 3 * std::pow(x[1] + 0.2, 2) + std::pow(x[2] - 5, 2), 1};
  }
  double Objective(JeoEvalState& state) override {
    if (!state.valid) state.objective = state.nodes[0].Sum()[0], state.valid = true;
    return state.objective;
  }
  std::vector<int> StateShape() const override { return {1}; }
};

TEST(GeoHMinimiser, FindsTheBottomOfABowlAndHoldsAFixedVariable) {
  Bowl bowl;
  bowl.Init(3);
  bowl.x = {-0.5, 0.6, 5};
  bowl.Minimize();
  EXPECT_NEAR(bowl.x[0], 0.3, 1e-3);
  EXPECT_NEAR(bowl.x[1], -0.2, 1e-3);
  EXPECT_EQ(bowl.x[2], 5);
  EXPECT_LT(bowl.finalObjective, 1e-5);
}

}  // namespace
