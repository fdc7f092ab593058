// The pieces under the GeoH solver: patches, the object-id rasteriser, evaluation records and the minimiser.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/geoh/geoh_patch.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/geoh/geoh_visibility.h"

namespace {

FloatImage Ramp(int width, int height, int x0, int y0) {
  FloatImage image(width, height, 1);
  image.x0 = x0, image.y0 = y0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.At(x, y, 0) = float(std::sin(0.7 * x) + 0.3 * y);
  return image;
}

TEST(GeoHPatches, SamplersAgreeAndRespectTheImageEdges) {
  const FloatImage image = Ramp(40, 40, 10, 10);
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
  // The third coordinate is the reciprocal of the depth: 0.5 is at depth 2, nearer than 0.25 at depth 4.
  renderer.ScanTriangle({0, 0, 0.25}, {9, 0, 0.25}, {0, 7.5, 0.25}, 1, 0);
  renderer.ScanTriangle({0, 0, 0.5}, {9, 0, 0.5}, {0, 7.5, 0.5}, 2, 1);
  renderer.EmitSpan(-5, 1, 1, 3, 2, -1, 1);  // wholly left of the buffer
  renderer.Resolve();
  EXPECT_EQ(renderer.cells[size_t(1) * 10 + 1].label, 2);
  EXPECT_FLOAT_EQ(renderer.cells[size_t(1) * 10 + 1].depth, 2);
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
