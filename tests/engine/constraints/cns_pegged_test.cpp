// A pegged tracker is held where it is pegged: the constraint kinds' rows leave its position alone.
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/bundle/adjuster.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/crank_model.h"
#include "engine/constraints/cns_scenes.h"

namespace {

using RecordedTerm = std::tuple<int, int, double>;
struct RecordedRow {
  std::vector<RecordedTerm> terms;
  double residual, weight;
  bool operator==(const RecordedRow&) const = default;
};
void PrintTo(const RecordedRow& row, std::ostream* out) {
  *out << "{" << row.residual << " at " << row.weight << ":";
  for (const auto& [block, column, slope] : row.terms) *out << " " << block << "/" << column << " " << slope;
  *out << "}";
}

std::vector<RecordedRow> RecordRows(const std::vector<CnsTrace*>& traces) {
  std::vector<RecordedRow> recorded;
  ConstraintRows rows([&](const ConstraintRows::Row& row) {
    RecordedRow& r = recorded.emplace_back(RecordedRow{{}, row.residual, row.weight});
    for (const BundleTerm& term : row.terms) r.terms.emplace_back(term.unknown.block, term.unknown.column, term.slope);
  });
  for (CnsTrace* trace : traces)
    if (trace->active) trace->AddEquations(rows);
  return recorded;
}

// For every kind, the rows with one of its trackers pegged are those it would have if that tracker had no unknowns.
TEST(PeggedTracker, HasNoUnknownsInAnyKindsRows) {
  for (const cns_scenes::Scenario& scenario : cns_scenes::All()) {
    SCOPED_TRACE(scenario.kind);
    SyntheticModel s;
    const cns_scenes::Built built = cns_scenes::Build(s, scenario);
    for (const auto& t : built.camera->trackers) t->pos += s.RandomVector() * (t->far ? 0.5 : 0.05);
    s.Observe();
    ASSERT_GT(ActivateConstraints(s.model), 0);
    ConstraintRows settle;
    for (CnsTrace* trace : built.traces) trace->AddEquations(settle);
    BundleSystem system(s.model);
    ASSERT_TRUE(system.BuildBundleLayout());
    CrankTracker* pegged = nullptr;
    for (CnsTrace* trace : built.traces)
      if (!pegged && !trace->trackerRecs.empty()) pegged = trace->trackerRecs.front();
    ASSERT_NE(pegged, nullptr);
    ASSERT_GE(pegged->pCol, 0);

    const std::vector<RecordedRow> free = RecordRows(built.traces);
    pegged->axisLock = pegged->linkAxisLock = CrankTracker::kAllAxes;
    const std::vector<RecordedRow> held = RecordRows(built.traces);
    const int column = std::exchange(pegged->pCol, -1);
    const std::vector<RecordedRow> without = RecordRows(built.traces);
    pegged->pCol = column;
    EXPECT_NE(free, without);  // the tracker has slopes of its own when it is free
    EXPECT_EQ(held, without);
  }
}

// A firm distance ratio that its trackers miss moves the free ones and leaves the pegged one at its peg.
TEST(PeggedTracker, StaysAtItsPegInASolveWithAFirmConstraint) {
  const auto solve = [](bool peg) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    s.model.options.constrain = true;
    CnsTrace& trace = cns_scenes::AddConstraint(camera, "DistanceRatio", {{-3, 0, 0}, {3, 1, 1}, {0, -2, 2}, {2, 2, 1}},
                                                {}, false, [](CnsTraceSetup& setup) { setup.args[0] = 1.5; });
    trace.weight = 1000;
    s.AddTrackers(camera, 24);
    s.Observe(0.3);
    CrankTracker& a = *trace.trackerRecs.front();
    if (peg) a.axisLock = a.linkAxisLock = CrankTracker::kAllAxes;
    ActivateConstraints(s.model);
    EXPECT_TRUE(trace.active);
    EXPECT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    return std::pair{Length(a.pos - a.lockPos), Length(trace.trackerRecs[1]->pos - trace.trackerRecs[1]->lockPos)};
  };
  const auto [freeMoved, freeB] = solve(false);
  const auto [peggedMoved, peggedB] = solve(true);
  EXPECT_GT(freeMoved, 0.05);
  EXPECT_LT(peggedMoved, 1e-6);
  EXPECT_GT(peggedB, 0.05);  // the constraint still holds the others
}

}  // namespace
