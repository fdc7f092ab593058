// What each kind asks of a solve and says to the user, kind by kind.
#include <gtest/gtest.h>

#include <map>

#include "engine/bundle/crank_model.h"
#include "engine/constraints/cns_scenes.h"

namespace {

struct TraceFacts {
  int minValidTrackers, minActiveChildren, unknowns, solvedType;
};

const std::map<std::string, TraceFacts> kTraceFacts = {
    {"Box", {4, 0, 9, RESTY_BOX}},
    {"Circle", {3, 0, 9, RESTY_CYLINDER}},
    {"Cylinder", {6, 0, 9, RESTY_CYLINDER}},
    {"DistanceRatio", {4, 0, 0, RESTY_SOLVED}},
    {"EvenlySpaced", {2, 0, 6, RESTY_SPACING}},
    {"FarEvenlySpaced", {4, 0, 9, RESTY_FARSPACING}},
    {"FarStraighten", {2, 0, 3, RESTY_FARPLANE}},
    {"FlattenPlane", {3, 0, 6, RESTY_PLANE}},
    {"IntersectsAtPoint", {0, 1, 3, RESTY_POINT}},
    {"MeshLinked", {3, 0, 9, RESTY_BOX}},
    {"Parallel", {0, 2, 0, RESTY_SOLVED}},
    {"Perpendicular", {0, 2, 0, RESTY_SOLVED}},
    {"Rectangular", {4, 0, 9, RESTY_BOX}},
    {"SameSpacing", {0, 2, 0, RESTY_SOLVED}},
    {"Simple 3-4 Trackers", {3, 0, 0, RESTY_SOLVED}},
    {"Straighten", {2, 0, 6, RESTY_LINE}},
};

class KindFacts : public testing::TestWithParam<cns_scenes::Scenario> {};

// Each kind's trace has its counts, and one usable tracker (or active child) fewer than it needs keeps it out of the
// solve although its shape fits.
TEST_P(KindFacts, TooFewUsableTrackersOrActiveChildrenKeepTheConstraintOut) {
  SyntheticModel s;
  const cns_scenes::Built built = cns_scenes::Build(s, GetParam());
  CnsTrace& trace = *built.traces.back();
  const TraceFacts& facts = kTraceFacts.at(GetParam().kind);
  EXPECT_EQ(trace.MinValidTrackers(), facts.minValidTrackers);
  EXPECT_EQ(trace.MinActiveChildren(), facts.minActiveChildren);
  EXPECT_EQ(trace.UnknownCount(), facts.unknowns);
  EXPECT_EQ(trace.SolvedType(), facts.solvedType);
  EXPECT_EQ(FindAdvCnsDescription(trace.kindName)->ResultType(), facts.solvedType);

  if (facts.minValidTrackers > 0) {
    int usable = static_cast<int>(trace.trackerRecs.size());
    for (CrankTracker* t : trace.trackerRecs) {
      if (usable < facts.minValidTrackers) break;
      t->solved = false;
      --usable;
    }
  } else {
    // Children without usable trackers cannot take part, so the parent has none active.
    for (const auto& t : built.camera->trackers) t->solved = false;
  }
  ActivateConstraints(s.model);
  EXPECT_FALSE(trace.active);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KindFacts, testing::ValuesIn(cns_scenes::All()), [](const auto& info) {
  std::string name = info.param.kind;
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name;
});

// A step is applied, and a result moved, by the kind's result type, which only the kinds' descriptors give: a type
// outside them is a kind built wrong, and stops the program as a failed check. A frozen result takes no step at all.
TEST(KindSteps, AResultTypeNoKindHasIsAFailedCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SyntheticModel s;
  const cns_scenes::Built built = cns_scenes::Build(s, cns_scenes::All().front());
  CnsTrace& trace = *built.traces.back();
  ActivateConstraints(s.model);
  ASSERT_TRUE(trace.active);
  trace.AssignUnknowns(0);
  const std::vector<double> step(size_t(trace.UnknownCount()), 1e-3);
  trace.resty = RESTY_FARSPACING + 1;
  EXPECT_DEATH(trace.ApplyUpdate(step), "Implemented");
  EXPECT_DEATH(trace.TransformGeometry(Transform{}, 2.0), "Implemented");
  trace.frozen = true;
  const auto before = trace.geom;
  trace.ApplyUpdate(step);
  EXPECT_EQ(trace.geom, before);
}

// Kinds on trackers explain their trackers, kinds on child constraints their children; every description says what
// the kind constrains.
TEST(KindTexts, EachKindHelpsWithTheListItTakes) {
  for (const AdvCnsDescription* kind : AllAdvCnsDescriptions()) {
    std::string description, trackers, children;
    kind->Description(description);
    kind->TrackerHelp(trackers);
    kind->ChildHelp(children);
    EXPECT_EQ(description.rfind("Constrain ", 0), 0u) << kind->Name();
    EXPECT_EQ(trackers.empty(), kind->MaxTrackers() == 0) << kind->Name();
    EXPECT_EQ(children.empty(), kind->MaxChildren() == 0) << kind->Name();
  }
  std::string help;
  FindAdvCnsDescription("SameSpacing")->ChildHelp(help);
  EXPECT_EQ(help, "The EvenlySpaced constraints that should have the same result, in no particular order. ");
  help.clear();
  FindAdvCnsDescription("Rectangular")->TrackerHelp(help);
  EXPECT_EQ(help,
            "The four trackers defining the rectangle, sequentially around the perimeter in clockwise or "
            "counter-clockwise order.");
}

}  // namespace
