/*
 * Improves a model by repeated damped solves. Each pass round the loop builds the normal
 * equations, eliminates the frame blocks, solves the reduced system into matY, finds the blocks'
 * own steps from it and applies the whole, then compares the weighted error with that of the last
 * accepted solution. A step that does not hold its ground is undone from the saved solution and
 * tried again with more damping. RunBundleAdjustment must ready the layout first, because the
 * adjustment works on the model's system by reference. The undamped measurement repeats the build
 * and the factorisation but applies no step.
 */
#include "engine/bundle/adjuster.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/base/parallel.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/damping.h"
#include "engine/bundle/focal_fit.h"
#include "engine/bundle/gauge.h"
#include "engine/bundle/report.h"

namespace {

class Adjustment {
 public:
  explicit Adjustment(CrankModel& model) : model_(model), system_(*model.system) {}

  bool Run() {
    StartFocalSteps(model_);
    ReportBeginning(model_);
    // The weighted error is the yardstick for the first step, and the save that follows gives
    // JudgeStep something to restore if that step is rejected.
    lastError_ = ComputeSolveError(model_, true);
    SaveSolution(model_);
    ResetDamping(model_);
    clock_.Restart();
    ReportIterations(model_, "0 Iterations, ", 0);

    Outcome outcome = Outcome::Continue;
    // Reaching the iteration limit leaves the outcome at Continue, which Finish receives as a
    // success that has not settled.
    while (outcome == Outcome::Continue && iterations_ < model_.options.maxItersPerPass) {
      outcome = Iterate();
      ++iterations_;
    }
    return Finish(outcome != Outcome::Failed, outcome == Outcome::Done);
  }

 private:
  using TroubleMode = CrankOptions::TroubleMode;
  enum class Outcome { Continue, Done, Failed };

  Outcome Iterate() {
    if (model_.Stopped()) return Outcome::Failed;
    BuildEquations();
    system_.Reduce();
    MarkSolveTiming(model_, "Reduce");
    if (model_.Stopped()) return Outcome::Failed;
    // An answer here, even Continue, ends the iteration before any step is applied, so the model
    // still holds the last accepted solution.
    if (const auto trouble = model_.alwaysSvd ? SolveBySvd() : SolveByCholesky()) return *trouble;
    MarkSolveTiming(model_, "Choles");
    system_.BackSubstitute();
    MarkSolveTiming(model_, "BakSub");

    const std::optional<double> largest = LargestUpdate();
    if (!largest) return Outcome::Failed;
    // Checked before ApplyBundleStep, so there is nothing to restore: the same solution is solved
    // again with stronger damping.
    if (*largest > CrankModel::largeUpdate) {
      Announce("\rLarge update encountered, mitigating (trackers should be far?)");
      return Mitigate();
    }
    NoteFocalsBefore(model_);
    system_.ApplyBundleStep(model_.stepScale);
    MarkSolveTiming(model_, "Update");
    if (model_.timing) model_.timing->WriteRow();
    return *largest < CrankModel::updateTolerance ? Outcome::Done : JudgeStep();
  }

  void BuildEquations() {
    if (model_.timing) model_.timing->StartRow();
    NoteSolveTiming(model_, "NBlk", system_.nblk());
    NoteSolveTiming(model_, "colL", system_.colL);
    NoteSolveTiming(model_, "tBcol", system_.tBcol);
    NoteSolveTiming(model_, "tLcol", system_.tLcol);
    system_.Clear();
    MarkSolveTiming(model_, "ZerBun");
    if (GetParallelThreadCount() > 0) {
      system_.ComputePartials();
    } else {
      system_.ComputePartialsSerial();
    }
    AddObjectConstraints(model_, -1, nullptr, nullptr);
    ConstraintRows rows(&system_);
    AddSharedConstraints(model_, rows);
    // Damping scales the diagonal by 1 + lambda, so it has to follow every observation and
    // constraint row; anything added later would go undamped.
    system_.Damp(DampingForIteration(model_));
    MarkSolveTiming(model_, "Partls");
  }

  // These two answer nothing when matY is ready.
  std::optional<Outcome> SolveByCholesky() {
    const auto stopped = [&] { return model_.Stopped(); };
    const bool tiled = system_.blockSize > 0;
    // matY goes in as the right-hand side and comes out as the solution, while matS keeps the
    // original.
    system_.matY = system_.matS;
    const bool solved =
        tiled ? FastCholeskySolve(system_.matD, system_.matY, stopped) == CholeskyResult::Solved
              : CholeskySolve(system_.matD, system_.matY, system_.matS, nullptr, system_.pivoted, stopped) == 0;
    // The stop request is looked at before the result, since a solve cut short by it would
    // otherwise pass for a numerical failure and be answered with more damping.
    if (model_.Stopped()) return Outcome::Failed;
    if (solved) {
      system_.factorDamping = model_.lmLambda;
      return {};
    }
    if (tiled) {
      MarkSolveTiming(model_, "ChoFAIL");
      return Mitigate();
    }
    // Only the pivoted solver gets here. Early in the pass, or when proceeding slowly, failure
    // just means more damping; after that the trouble mode decides between ending the pass as
    // done, without this step, and failing.
    if (model_.passStart.Elapsed() < CrankModel::troubleGrace ||
        model_.options.troubleMode == TroubleMode::ProceedSlowly) {
      Announce("\rWarning: not a crisp solution, using safer algorithm");
      return Mitigate();
    }
    if (model_.options.troubleMode == TroubleMode::Advance) {
      Announce("\rWarning: not a crisp solution, advancing to next step and hoping for the best.");
      return Outcome::Done;
    }
    Announce("\rNot a crisp solution, stopping the solve for examination and repair.");
    return Outcome::Failed;
  }

  // Leaves factorDamping unset, as this route keeps no Cholesky factor, so
  // MeasureFocalFitsUndamped returns at once after it.
  std::optional<Outcome> SolveBySvd() {
    const int n = system_.tBcol;
    // The product is taken in 64 bits because it can exceed an int. The largest n let through is
    // 46340: its square is 2147395600, while that of 46341 is 2147488281, just above 2^31 =
    // 2147483648.
    if (int64_t{n} * n > int64_t{1} << 31) {
      Announce("\r*** Marginal solution requires an algorithm that can't handle this problem size");
      return Outcome::Failed;
    }
    Matrix x, b(n, 1);
    std::ranges::copy(system_.matS, b.Data());
    const Matrix dense = system_.matD.ToDense();
    const bool finite =
        std::all_of(dense.Data(), dense.Data() + dense.Count(), [](double v) { return std::isfinite(v); });
    // A matrix with an infinity or NaN is not decomposed at all; -1 sends it down the same path as
    // a failed decomposition.
    const int discarded = finite ? dense.SvdSolveSquare(x, b, nullptr, model_.stop, CrankModel::pivotTolerance) : -1;
    if (model_.Stopped()) return Outcome::Failed;
    if (discarded < 0) {
      SolverLogf(model_, "\r*** Solution has deteriorated, impossible to continue");
      SolverLogf(model_, "Check for moving trackers, choose better Begin/End frames");
      Announce("or set up a direction hint, on the Solve panel");
      return Outcome::Failed;
    }
    system_.matY.assign(x.Data(), x.Data() + n);
    return {};
  }

  // Nothing, after saying so, when the step is not finite.
  std::optional<double> LargestUpdate() {
    double largest = 0;
    const auto include = [&](std::span<const double> step) {
      // One bad value sticks: 0.5, NaN, 2 gives 0.5, infinity, infinity. Without the finiteness
      // test std::max(largest, NaN) would return `largest` and the NaN would go unnoticed.
      for (const double value : step) largest = std::isfinite(value) ? std::max(largest, std::abs(value)) : HUGE_VAL;
    };
    include(system_.matY);
    // Taken before the blocks are included, so that the message can tell a bad reduced solution
    // from one that went bad in back-substitution.
    const bool reducedIsFinite = std::isfinite(largest);
    for (const FrameBlock& block : system_.blocks) include({block.blkX.data, static_cast<size_t>(block.blkBnvar)});
    if (std::isfinite(largest)) return largest;
    HuntNaNs(model_, reducedIsFinite ? "blkX" : "matY", false, model_.lmLambda);
    Announce(reducedIsFinite ? "\rInfinity/NaN encountered(X), stopping" : "\rInfinity/NaN encountered(Y), stopping");
    return {};
  }

  // Damping is no remedy under alwaysSvd, so trouble there fails at once. Otherwise, when the
  // damping can't be strengthened further, the adjustment ends with the solution it has.
  Outcome Mitigate() {
    if (model_.alwaysSvd) return Outcome::Failed;
    return StrengthenDamping(model_) ? Outcome::Continue : Outcome::Done;
  }

  Outcome JudgeStep() {
    const double error = ComputeSolveError(model_, true);
    // Relative and negative for an improvement: from 2.0 to 1.9 it is -0.05. A last error of 0
    // would divide by zero, so it counts as no change.
    const double change = lastError_ == 0 ? 0 : (error - lastError_) / lastError_;
    // Written as a negation so that a NaN error is rejected too.
    if (!(error <= lastError_)) {
      RestoreSolution(model_);
      return DampRejectedStep(model_, change) ? ReportAndContinue() : Outcome::Done;
    }
    DampAcceptedStep(model_, change);
    NoteFocalSteps(model_);
    ++accepted_;
    const int runaways = ScanRunaways(model_) + ScanVRRunaways(model_);
    if (runaways > 0) ActivateConstraints(model_);
    SaveSolution(model_);
    runaways_ += runaways;
    // Dropping trackers or making them far changes what the error sums over, so the old figure
    // can't judge the next step. It is measured afresh, and the loop goes on however small the
    // improvement was.
    lastError_ = runaways > 0 ? ComputeSolveError(model_, true) : error;
    if (runaways > 0) return Outcome::Continue;
    return -change < CrankModel::improveTolerance ? Outcome::Done : ReportAndContinue();
  }

  Outcome ReportAndContinue() {
    // Run counts the iteration only after Iterate returns, hence the 1 added here.
    ReportIterations(model_, StringPrintf("\r%d Iterations, ", iterations_ + 1), runaways_);
    // A limit of 0 means none. Continue is still returned; the stop request ends the loop at the
    // start of the next iteration.
    if (model_.options.timeLimit != 0 && clock_.Elapsed() >= model_.options.timeLimit) model_.Fail();
    return Outcome::Continue;
  }

  bool WithinErrorLimit() const {
    bool within = true;
    for (const auto& object : model_.obj) {
      // An error equal to the limit already counts as exceeding it. The loop runs on after a hit
      // so that each offending object is logged.
      if (object->camValidCount == 0 || object->ignored || object->error < model_.options.stopErrorHpix) continue;
      SolverLogf(model_, "%s: Error of %.1lf exceeds %.1lf hpix error limit, stopping solve for artist intervention.",
                 object->name.c_str(), object->error, model_.options.stopErrorHpix);
      within = false;
    }
    return within;
  }

  /// `settled`: the adjustment stopped by its own rule, not at a limit.
  bool Finish(bool success, bool settled) {
    MeasureFocalFits(model_, settled);
    // Sets the unweighted `error` of the objects, which WithinErrorLimit reads below.
    ComputeSolveError(model_, false);
    ReportIterations(model_, StringPrintf("\rOptimization complete, %d iterations (%d↓), ", iterations_, accepted_),
                     runaways_);
    if (success && model_.options.stopErrorHpix != 0) success = WithinErrorLimit();
    model_.lastIterations = iterations_;
    model_.totalIterations += iterations_;
    model_.acceptedSteps += accepted_;
    // With a maximum of 0 no iteration runs, and without the test for iterations_ > 0 the
    // comparison 0 >= 0 would fail the solve.
    if (success && model_.options.stopOnIters && iterations_ > 0 && iterations_ >= model_.options.maxItersPerPass) {
      SolverLogf(model_, "Reached the maximum iteration count, stopping for artist intervention.");
      success = false;
    }
    if (!success) model_.Fail();
    return !model_.Stopped();
  }

  // The empty line is what the next progress line replaces.
  void Announce(const char* line) const {
    model_.progress->LogLine(line);
    model_.progress->LogLine("");
  }

  CrankModel& model_;
  BundleSystem& system_;
  Stopwatch clock_;
  // The weighted error of the last accepted solution, never that of a rejected step.
  double lastError_ = 0;
  int iterations_ = 0, accepted_ = 0, runaways_ = 0;
};

}  // namespace

void MeasureFocalFitsUndamped(CrankModel& model) {
  BundleSystem* system = model.system.get();
  // A damping of exactly 0 means that the present factor is undamped already, so there is nothing
  // to gain from another.
  if (!system || !system->factorDamping || *system->factorDamping == 0 || !system->LayoutFitsModel() || model.Stopped())
    return;
  // Only the figures of an adjustment that settled are worth refining.
  const bool measured = std::ranges::any_of(model.lens, [](const auto& lens) {
    return lens->isActive && lens->fovCol >= 0 && !lens->vr360 && lens->focalRise >= 0;
  });
  if (!measured) return;
  system->Clear();
  if (GetParallelThreadCount() > 0) {
    system->ComputePartials();
  } else {
    system->ComputePartialsSerial();
  }
  AddObjectConstraints(model, -1, nullptr, nullptr);
  ConstraintRows rows(system);
  AddSharedConstraints(model, rows);
  system->Damp(0);
  system->Reduce();
  if (model.Stopped()) return;
  const auto stopped = [&] { return model.Stopped(); };
  system->matY = system->matS;
  const bool solved =
      system->blockSize > 0
          ? FastCholeskySolve(system->matD, system->matY, stopped) == CholeskyResult::Solved
          : CholeskySolve(system->matD, system->matY, system->matS, nullptr, system->pivoted, stopped) == 0;
  // On failure the focal figures of the damped factor stay as they were.
  if (!solved || model.Stopped()) return;
  system->factorDamping = 0.0;
  MeasureFocalFits(model, true);
}

bool RunBundleAdjustment(CrankModel& model) {
  for (const auto& object : model.obj) RefreshTemporaryConstraints(*object);
  if (model.options.tuning.Timing() && !model.timing) model.timing = std::make_unique<SolveTiming>();
  // A kept layout serves only while nothing has joined or left the solution; each run still starts from the hold
  // means and stereo averages of the moment.
  if (model.system && model.layoutBuilt && model.system->LayoutFitsModel()) {
    UpdateActivity(model);
  } else {
    if (!model.system) model.system = std::make_unique<BundleSystem>(model);
    if (!model.system->BuildBundleLayout()) {
      // A layout that failed to build is discarded, so the next run starts with a new system.
      model.system.reset();
      return false;
    }
  }
  return Adjustment(model).Run();
}
