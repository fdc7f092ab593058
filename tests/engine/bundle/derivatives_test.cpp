// Every derivative that the adjuster uses, against central differences: the rows of each observation, the rows of
// every lock, link, distance, gauge, stereo pair and geometric constraint, and the gradient that the normal equations
// are built with, in every scenario of bundle_scenarios.h.
#include <gtest/gtest.h>

#include "engine/bundle/bundle_scenarios.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/frame_camera.h"
#include "engine/bundle/gauge.h"
#include "support/numeric/derivative_checker.h"
#include "support/scene/constraint_rows_residual.h"

namespace {

using namespace bundle_scenarios;

// Slots 0 to 2 are the tracker's coordinates and slot 3 + n is entry n of the kBy numbering. The
// chain of upper bounds relies on that numbering ascending from turn through move, camera turn and
// camera move to focal, and the single slots must be ruled out before the rest is taken as a lens
// parameter.
std::string SlotName(const CrankLens& lens, int slot) {
  static constexpr const char* kAxes[] = {"x", "y", "z"};
  if (slot < 3) return std::string("tracker ") + kAxes[slot];
  const int by = slot - 3;
  if (by < kByMove) return std::string("turn ") + kAxes[by - kByTurn];
  if (by < kByCameraTurn) return std::string("move ") + kAxes[by - kByMove];
  if (by < kByCameraMove) return std::string("camera turn ") + kAxes[by - kByCameraTurn];
  if (by < kByFocal) return std::string("camera move ") + kAxes[by - kByCameraMove];
  if (by == kByFocal) return "focal";
  if (by == kByAnaDist) return "anamorphic distortion";
  if (by == kByShutter) return "rolling shutter";
  const int k = by - kByLens;
  return lens.lensType == kLensClassic ? "classic " + std::to_string(k)
                                       : std::string("lens ") + LensParamName(lens.lensType, k);
}

// One tracker seen on one frame: observed - predicted, with Linearise's partials for the Jacobian. The unknowns are
// the partial slots that the observation depends on, as in Move.
class ObservationResidual : public ResidualFunction {
 public:
  // Keeps references to the model, object and tracker, which must outlive it. The list of slots is
  // fixed here, so a lens whose solved parameters change later needs a new residual.
  ObservationResidual(CrankModel& model, CrankObject& object, int frame, CrankTracker& tracker)
      : model_(model), object_(object), tracker_(tracker), frame_(frame), tracker_index_(IndexOf(object, tracker)) {
    const CrankLens& lens = *object.lens;
    for (int k = 0; k < 3; ++k) slots_.push_back(k);
    for (int k = 0; k < 6; ++k) slots_.push_back(3 + kByTurn + k);
    // An object in the world is seen through a camera that has its own pose, so six more unknowns
    // move its observations.
    if (object.kind == CrankObject::Kind::InWorld) {
      for (int k = 0; k < 6; ++k) slots_.push_back(3 + kByCameraTurn + k);
    }
    if (!lens.vr360) slots_.insert(slots_.end(), {3 + kByFocal, 3 + kByShutter});
    if (lens.anaDistChannel) slots_.push_back(3 + kByAnaDist);
    const int lensSlots = lens.vr360                      ? 0
                          : lens.lensType == kLensClassic ? int{kClassicParamCount}
                                                          : static_cast<int>(lens.channels.size());
    for (int k = 0; k < lensSlots; ++k) {
      // Classic lenses flag each solved parameter, while the others give each a channel whose mode
      // tells. A parameter that is set by hand or has no values is not an unknown and is left out.
      const bool solved = lens.lensType == kLensClassic ? lens.calculate[k]
                                                        : lens.channels[k].mode != SolveChannel::Mode::Manual &&
                                                              lens.channels[k].mode != SolveChannel::Mode::Empty;
      if (solved) slots_.push_back(3 + kByLens + k);
    }
  }

  std::string Name() const override {
    return "observation of object " + std::to_string(object_.object) + ", frame " + std::to_string(frame_) +
           ", tracker " + std::to_string(tracker_index_);
  }
  int ResidualCount() const override { return 2; }
  int UnknownCount() const override { return static_cast<int>(slots_.size()); }
  std::string ResidualName(int row) const override { return row == 0 ? "residual x" : "residual y"; }
  std::string UnknownName(int unknown) const override { return SlotName(*object_.lens, slots_[unknown]); }

  // Displaces the shared model itself, although the method is const, and puts it back before
  // returning. Two evaluations on one model must therefore not run at the same time.
  bool Evaluate(std::span<const double> values, std::span<double> residuals, double* jacobian) const override {
    SaveSolution(model_);
    for (int k = 0; k < UnknownCount(); ++k) Move(object_, frame_, tracker_, slots_[k], values[k]);
    const FrameCamera camera(object_, frame_);
    const MvPoint residual = camera.Residual(tracker_);
    residuals[0] = residual.x;
    residuals[1] = residual.y;
    if (jacobian) {
      ObservationSlopes partials;
      camera.Linearise(tracker_, partials);
      for (int k = 0; k < UnknownCount(); ++k) {
        const int slot = slots_[k];
        const MvPoint slope = slot < 3 ? partials.byTracker[slot] : partials.by[slot - 3];
        // The Jacobian is stored by rows: all slopes of residual x first, then those of residual
        // y. With 20 unknowns, unknown 2 fills entries 2 and 22.
        jacobian[k] = -slope.x;  // the partials are "residual - partial * step"
        jacobian[UnknownCount() + k] = -slope.y;
      }
    }
    // Channels' knots are not saved: they are moved back.
    for (int k = UnknownCount() - 1; k >= 0; --k) Move(object_, frame_, tracker_, slots_[k], -values[k]);
    // Adding a step and taking it off again can leave a rounding error, so the saved solution is
    // put back after the moves are undone. Otherwise small drifts would build up over the many
    // evaluations of a check.
    RestoreSolution(model_);
    return true;
  }

 private:
  // Compares addresses, not contents, so two trackers with equal data stay distinct. The index
  // serves just the name in failure messages; -1 there means that the tracker does not belong to
  // the object.
  static int IndexOf(const CrankObject& object, const CrankTracker& tracker) {
    for (int i = 0; i < std::ssize(object.trackers); ++i) {
      if (object.trackers[i].get() == &tracker) return i;
    }
    return -1;
  }

  CrankModel& model_;
  CrankObject& object_;
  CrankTracker& tracker_;
  int frame_, tracker_index_;
  // An unknown's number is its position here and the value is its slot, so the names, the moves
  // and the partials all go through this list.
  std::vector<int> slots_;
};

// A kind with one entry of its Jacobian negated.
class SignFlipped : public ResidualFunction {
 public:
  SignFlipped(const ResidualFunction& kind, int row, int unknown) : kind_(kind), row_(row), unknown_(unknown) {}
  std::string Name() const override { return kind_.Name(); }
  int ResidualCount() const override { return kind_.ResidualCount(); }
  int UnknownCount() const override { return kind_.UnknownCount(); }
  std::string ResidualName(int row) const override { return kind_.ResidualName(row); }
  std::string UnknownName(int unknown) const override { return kind_.UnknownName(unknown); }
  bool Evaluate(std::span<const double> values, std::span<double> residuals, double* jacobian) const override {
    const bool evaluated = kind_.Evaluate(values, residuals, jacobian);
    // Residuals and their names pass through unchanged, so the one wrong entry is the whole
    // difference from the wrapped kind. With 20 unknowns, row 1 and unknown 2 give entry 22.
    if (jacobian) jacobian[row_ * UnknownCount() + unknown_] *= -1;
    return evaluated;
  }

 private:
  // Held by reference: the wrapped kind must live as long as this one.
  const ResidualFunction& kind_;
  int row_, unknown_;
};

class ResidualKinds : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    GetParam().build(s);
    s.Observe();
    // The order matters: the observations are made first and the solution is moved afterwards, so
    // the residuals are not 0 and terms that vanish at an exact fit are tested too. The shutter is
    // likewise set after observing.
    Disturb(s, 0.01);
    for (const auto& lens : s.model.lens) lens->rollingShutter = 0.6;
  }
  SyntheticModel s;
};

TEST_P(ResidualKinds, ObservationsAgreeWithCentralDifferences) {
  int checked = 0;
  for (const auto& object : s.model.obj) {
    // A sample keeps the test short: with 40 frames, frames 1 and 20, and on each the trackers 0,
    // 5, 10 and so on that are seen there.
    for (const int f : {1, object->nframe / 2}) {
      for (int i = 0; i < std::ssize(object->trackers); i += 5) {
        if (!object->trackers[i]->SeenAt(f)) continue;
        const ObservationResidual observation(s.model, *object, f, *object->trackers[i]);
        // Residuals are in half image widths, near 1e-2 here; slopes by the world-size unknowns are of order 1.
        EXPECT_TRUE(DerivativesAgree(observation, {}, {.absoluteTolerance = 1e-7}));
        ++checked;
      }
    }
  }
  // Guards against a scenario in which no sampled tracker is seen, which would otherwise pass with
  // nothing checked.
  EXPECT_GT(checked, 0);
}

// The gauge is included: it is what pins the plain scenarios.
TEST_P(ResidualKinds, ConstraintRowsAgreeWithCentralDifferences) {
  for (const auto& object : s.model.obj) RefreshTemporaryConstraints(*object);
  BundleSystem system(s.model);
  // The layout gives each unknown its block and column, so it has to exist before the partials are
  // summed and before unknowns are picked from the blocks.
  ASSERT_TRUE(system.BuildBundleLayout());
  system.ComputePartials();
  SaveSolution(s.model);
  // The cast makes all four block numbers int, without which the array's element type could not be
  // deduced.
  const int last = static_cast<int>(system.blocks.size()) - 1;
  const ConstraintRowsResidual rows(s.model, system, FreeUnknowns(system, std::array{0, 4, 6, last}));
  // A gauge pinned at a frame holds that pose and steers the scale by a distance: no row of it is a derivative.
  if (GetParam().name == "pinnedAtFirstFrame") GTEST_SKIP() << "only holds and steering rows";
  ASSERT_GT(rows.ResidualCount(), 0);
  EXPECT_TRUE(DerivativesAgree(rows, {}, {.absoluteTolerance = 1e-7}));
}

// The right-hand side of the normal equations is minus the gradient of the cost, so this checks every derivative
// together with its column and the update that moves it.
TEST_P(ResidualKinds, GradientAgreesWithCentralDifferences) {
  BundleSystem system(s.model);
  ASSERT_TRUE(system.BuildBundleLayout());
  system.ComputePartials();
  ConstraintRows rows(&system);
  // The constraints add to the same equations as the observations, and the cost below counts both,
  // so they must be in before the right-hand side is read.
  AddAllConstraints(s.model, rows);
  SaveSolution(s.model);
  const int last = static_cast<int>(system.blocks.size()) - 1;
  const std::vector<BundleUnknown> unknowns = FreeUnknowns(system, std::array{0, 4, 6, last});
  std::vector<double> rhs;
  // A negative block marks an unknown shared between frames, whose right-hand side is in matS; the
  // others are in their own frame's block. The values are copied out now, before the check
  // displaces the solution.
  for (const BundleUnknown& u : unknowns)
    rhs.push_back(u.block < 0 ? system.matS[u.column] : system.blocks[u.block].Rhs(u.column));
  const LambdaResidual cost("cost", 1, static_cast<int>(unknowns.size()),
                            [&](std::span<const double> values, std::span<double> residuals, double* jacobian) {
                              AtStep(s.model, system, unknowns, values, [&] { residuals[0] = Cost(s.model); });
                              // These slopes belong to the undisplaced solution whatever the
                              // values are, so the Jacobian holds at zero displacement. A
                              // right-hand side of 0.3 stands for a cost that falls at 0.3 per
                              // unit of step, hence the negation.
                              if (jacobian) std::ranges::transform(rhs, jacobian, std::negate());
                              return true;
                            });
  EXPECT_TRUE(DerivativesAgree(cost, {}, {.absoluteTolerance = 1e-9}));
}

// At an exact fit the observations' residuals are 0, so the Gauss-Newton matrix that the pass sums is the slope of
// the gradient itself: every entry of the blocks, their couplings and the reduced system is checked against central
// differences of the right-hand side, rebuilt at each displaced solution.
class NormalMatrix : public testing::TestWithParam<Scenario> {};

TEST_P(NormalMatrix, IsTheSlopeOfTheGradientAtAnExactFit) {
  SyntheticModel s;
  GetParam().build(s);
  // No disturbance follows, unlike in ResidualKinds: the solution must stay at the exact fit, or
  // second derivatives of the residuals would enter the slope of the gradient and the matrix would
  // not match it.
  s.Observe();
  BundleSystem system(s.model);
  ASSERT_TRUE(system.BuildBundleLayout());
  system.Clear();
  system.ComputePartials();
  SaveSolution(s.model);
  const int last = static_cast<int>(system.blocks.size()) - 1;
  const std::vector<BundleUnknown> unknowns = FreeUnknowns(system, std::array{0, 4, last});
  // Reads the matrix entry for two unknowns from wherever the system stores it. Unknowns of two
  // different frame blocks have no direct coupling, so their entry is 0.
  const auto entry = [&](const BundleUnknown& a, const BundleUnknown& b) {
    if (a.block >= 0 && b.block >= 0) return a.block == b.block ? system.blocks[a.block].blkA[a.column][b.column] : 0;
    // Reads the lower triangle in either order: columns 2 and 5 both ways give matD[5][2].
    if (a.block < 0 && b.block < 0) return system.matD[std::max(a.column, b.column)][std::min(a.column, b.column)];
    const BundleUnknown& own = a.block >= 0 ? a : b;
    const int shared = a.block >= 0 ? b.column : a.column;
    const FrameBlock& block = system.blocks[own.block];
    // Below colL a block stores couplings just for the shared columns from colBfirst up to, but
    // not including, colBtail. With 3, 6 and a colL of 10, column 5 is read, column 7 is 0, and
    // column 12 is read through CouplingIndex.
    if (shared < system.colL && (shared < block.colBfirst || shared >= block.colBtail)) return 0.0;
    return block.coupling[own.column][system.CouplingIndex(block, shared)];
  };
  const int n = static_cast<int>(unknowns.size());
  const LambdaResidual gradient("gradient of the observations", n, n,
                                [&](std::span<const double> values, std::span<double> residuals, double* jacobian) {
                                  AtStep(s.model, system, unknowns, values, [&] {
                                    // A separate system takes the displaced sums, because the
                                    // outer one must keep the matrix that entry reads.
                                    BundleSystem moved(s.model);
                                    moved.BuildBundleLayout();
                                    moved.Clear();
                                    moved.ComputePartials();
                                    for (int i = 0; i < n; ++i) {
                                      const BundleUnknown& u = unknowns[i];
                                      residuals[i] =
                                          -(u.block < 0 ? moved.matS[u.column] : moved.blocks[u.block].Rhs(u.column));
                                    }
                                  });
                                  for (int i = 0; i < n && jacobian; ++i) {
                                    // Each pair is visited in both orders, so within a block both
                                    // halves of blkA are compared and must be filled.
                                    for (int j = 0; j < n; ++j) jacobian[i * n + j] = entry(unknowns[i], unknowns[j]);
                                  }
                                  return true;
                                });
  EXPECT_TRUE(DerivativesAgree(gradient, {}, {.absoluteTolerance = 1e-7}));
}

// The scenario's name becomes part of the test's name, so names must be unique and made of
// characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Adjuster, NormalMatrix, testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Adjuster, ResidualKinds, testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return info.param.name; });

// A sign error in one derivative of a real residual kind fails the check, and the message names the kind, the row
// and the unknown.
TEST(DerivativeChecker, ASignErrorFailsAndIsNamed) {
  SyntheticModel s;
  AdvancedLens(s, kLensRadial4);
  s.Observe();
  Disturb(s, 0.01);
  CrankObject& camera = *s.model.obj[0];
  const ObservationResidual observation(s.model, camera, 3, *camera.trackers[2]);
  // The unaltered residual has to pass first, or a failure with a flipped sign would prove
  // nothing.
  ASSERT_TRUE(DerivativesAgree(observation));
  for (int unknown = 0; unknown < observation.UnknownCount(); ++unknown) {
    for (int row = 0; row < 2; ++row) {
      std::vector<double> residuals(2), jacobian(2 * observation.UnknownCount());
      observation.Evaluate(std::vector(observation.UnknownCount(), 0.0), residuals, jacobian.data());
      // Flipping a slope d changes it by twice its size. At 1e-3 that is 2e-3; much smaller slopes
      // could stay within the tolerance.
      if (std::abs(jacobian[row * observation.UnknownCount() + unknown]) < 1e-3) continue;  // a sign can't show
      const DerivativeCheck check = CheckDerivatives(SignFlipped(observation, row, unknown));
      EXPECT_FALSE(check.passed) << row << " " << unknown;
      // Stops the test before the first mismatch is indexed if there is none, and shows that one
      // wrong entry does not bring others down with it.
      ASSERT_EQ(check.mismatches.size(), 1u);
      EXPECT_EQ(check.mismatches[0].row, row);
      EXPECT_EQ(check.mismatches[0].unknown, unknown);
      EXPECT_NE(check.message.find(observation.Name()), std::string::npos) << check.message;
      EXPECT_NE(check.message.find(observation.ResidualName(row) + " / d " + observation.UnknownName(unknown)),
                std::string::npos)
          << check.message;
    }
  }
}

TEST(DerivativeChecker, FailsWhatCannotBeCheckedAndNumbersThatAreNot) {
  // The function's true slope is 2 whatever is passed in; the argument is the slope that it
  // claims.
  const auto linear = [](double slope) {
    return LambdaResidual("line", 1, 1, [slope](std::span<const double> x, std::span<double> r, double* j) {
      r[0] = 2 * x[0];
      if (j) j[0] = slope;
      return true;
    });
  };
  EXPECT_TRUE(CheckDerivatives(linear(2)).passed);
  // Every ordered comparison with NaN is false, so a check that merely looked for a difference
  // above the tolerance would let it pass.
  EXPECT_FALSE(CheckDerivatives(linear(std::nan(""))).passed);
  EXPECT_FALSE(CheckDerivatives(linear(2 + 1e-3)).passed);
  const LambdaResidual failing("nowhere", 1, 1, [](auto, auto, double*) { return false; });
  EXPECT_FALSE(CheckDerivatives(failing).passed);
  EXPECT_NE(CheckDerivatives(failing).message.find("nowhere: cannot be evaluated"), std::string::npos);
  // Two values for a function of one unknown must be refused, even though its slope is right.
  EXPECT_FALSE(CheckDerivatives(linear(2), std::array{1.0, 2.0}).passed);
}

}  // namespace
