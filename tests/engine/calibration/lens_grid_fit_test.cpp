// One frame's polynomial fit of the lens-grid analysis, on grid points projected through a known lens and pose:
// the groups the mask, the fixed centre or the missing quartic term hold keep their start values exactly, the grid
// origin and rotation always move, and a fit that cannot lower the error leaves the frame as it was.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/calibration/lens_grid.h"
#include "support/scene/test_scene.h"

namespace {

// The 13 fitted fields, in the fit's order.
std::array<double, 13> Fields(const FrameFit& f) {
  return {f.u0, f.v0, f.n2, f.n3, f.n4, f.gu, f.gv, f.logF, f.i0, f.j0, f.tilt, f.pan, f.roll};
}

FrameFit TruePose() {
  FrameFit f;
  f.u0 = 0.03, f.v0 = -0.02, f.n2 = 0.04, f.n3 = -0.01, f.n4 = 0.006;
  f.gu = 0.1, f.gv = 0.11, f.logF = std::log(0.4);
  f.i0 = 0.2, f.j0 = -0.1, f.tilt = 0.02, f.pan = -0.03, f.roll = 0.01;
  return f;
}

FrameFit Perturbed(FrameFit f) {
  f.u0 += 0.01, f.v0 -= 0.008, f.n2 -= 0.01, f.n3 += 0.004, f.n4 -= 0.003;
  f.gu *= 1.02, f.gv *= 0.98, f.logF += 0.1;
  f.i0 -= 0.05, f.j0 += 0.04, f.tilt -= 0.006, f.pan += 0.005, f.roll += 0.004;
  return f;
}

class LensGridFrameFit : public SceneTest {
 protected:
  // An 11 x 7 grid seen in one frame through `truth`, with the frame's fit starting at `start`.
  LensGridAnalysis& Grid(const FrameFit& truth, const FrameFit& start, bool fixCentre, bool higherOrder) {
    context.options.fixCentre = fixCentre;
    context.options.higherOrder = higherOrder;
    context.trackers.clear(), context.observed.clear(), context.positions.clear();
    for (int j = -3; j <= 3; ++j)
      for (int i = -5; i <= 5; ++i) context.trackers.push_back({.weight = 1, .i = i, .j = j});
    for (const GridTracker& g : context.trackers) {
      context.observed.push_back(1);
      context.positions.push_back(ProjectGrid(truth, g.i, g.j));
    }
    context.fits = {start};
    return context;
  }

  LensGridAnalysis context{scene, {}};
};

TEST_F(LensGridFrameFit, HeldGroupsKeepTheirValuesAndThePoseIsAlwaysFree) {
  struct Case {
    int mask;
    bool fixCentre, higherOrder;
    std::array<bool, 13> held;
  };
  const Case cases[] = {
      {0, false, true, {}},
      {0, true, true, {true, true}},
      {kShareCentre | kShareN3, false, false, {true, true, false, true, true}},
      {kShareSpacingU | kShareSpacingV | kSharePerspective | kShareN2 | kShareN4,
       false,
       true,
       {false, false, true, false, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " fixCentre " << c.fixCentre << " higherOrder "
                                    << c.higherOrder);
    const FrameFit start = Perturbed(TruePose());
    Grid(TruePose(), start, c.fixCentre, c.higherOrder);
    FrameFit& fit = context.fits.front();
    LensGridPolyFit(context, fit, c.mask);

    EXPECT_LT(fit.rmsAfter, fit.rmsBefore);
    EXPECT_GT(fit.iterations, 0);
    const std::array<double, 13> before = Fields(start), after = Fields(fit);
    for (size_t v = 0; v < 13; ++v) {
      if (c.held[v]) {
        EXPECT_DOUBLE_EQ(after[v], before[v]) << "variable " << v;
      } else if (v >= 8) {
        EXPECT_NE(after[v], before[v]) << "variable " << v;
      }
    }
  }
}

// From the exact answer nothing is lower, and from a frame with no observation both errors are not-a-number: either
// way the frame keeps its values and only its errors and counters change.
TEST_F(LensGridFrameFit, AFitThatCannotImproveLeavesTheFrame) {
  for (const bool observed : {true, false}) {
    SCOPED_TRACE(observed ? "exact start" : "nothing observed");
    FrameFit start = TruePose();
    start.iterations = 5, start.restarts = 2;
    Grid(TruePose(), start, false, true);
    if (!observed) context.observed.assign(context.observed.size(), 0);
    FrameFit& fit = context.fits.front();
    LensGridPolyFit(context, fit, 0);

    EXPECT_EQ(Fields(fit), Fields(start));
    if (observed) {
      EXPECT_EQ(fit.rmsAfter, fit.rmsBefore);
    } else {
      EXPECT_TRUE(std::isnan(fit.rmsBefore) && std::isnan(fit.rmsAfter));
    }
    EXPECT_GE(fit.iterations, start.iterations);
    EXPECT_GE(fit.restarts, start.restarts);
  }
}

}  // namespace

namespace {

// A pose fit whose lens folds every point through the centre (a rational factor below 0) counts each prediction at
// the centre: its starting error is the distance of the observations from it.
TEST_F(LensGridFrameFit, APoseFitCountsANegativeRadialFactorAsNone) {
  FrameFit lens;
  lens.u0 = 0.05, lens.v0 = -0.02, lens.n2 = -1000, lens.gu = 0.1, lens.gv = 0.11;
  context.trackers.clear(), context.observed.clear(), context.positions.clear();
  for (int j = -3; j <= 3; ++j)
    for (int i = 2; i <= 5; ++i) {
      context.trackers.push_back({.weight = 1 + 0.1 * i, .i = i, .j = j});
      context.observed.push_back(1);
      context.positions.push_back({0.35, 0.1});
    }
  context.fits = {lens};
  FrameFit& fit = context.fits.front();
  FitFramePose(context, fit);
  EXPECT_NEAR(fit.rmsBefore, std::hypot(0.35 - 0.05, 0.1 + 0.02), 1e-12);
}

}  // namespace
