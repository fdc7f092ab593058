/*
 * Tests the editing and solving of flexes, 3-D curves with seed points (FLEX_SEED) and a resulting
 * list of points (FLEX_WAY), together with the image curves attached to them. The first fixture
 * works on small hand-made scenes and covers names, deletion, keys, resampling, locking, handles
 * and placement. The second builds a solved camera, projects a known straight edge into each frame
 * as curve keys and starts the flex from a bent seed off that edge. SolveFlexes then has to bring
 * the flex onto the edge, and FarthestFromEdge measures what is left. Solving and resampling write
 * FLEX_WAY and leave the seed points as they were.
 */
#include "engine/roto/flexes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/mesh/mesh_view.h"
#include "engine/roto/curves.h"
#include "engine/roto/flex_solve.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_params.h"
#include "scene/items/things/thing.h"
#include "scene/items/time_shift.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class Flexes : public SceneTest {
 protected:
  // Sets the points in order from index 0, so on a new flex each one extends the list. It expects
  // an unlocked flex, since SetFlexSeedPoint returns false on a locked one.
  void SetSeed(int flex, std::initializer_list<Vector> points) {
    int i = 0;
    for (const Vector& p : points) ASSERT_TRUE(SetFlexSeedPoint(scene, flex, i++, p));
  }
  // Returns a copy, so a result held by a test doesn't change when the flex is resampled later.
  std::vector<Vector> Solved(int flex) {
    const auto list = scene.List<Vector>(FLEX, flex, FLEX_WAY);
    return {list.begin(), list.end()};
  }
};

TEST_F(Flexes, NamesTakeTheFirstFreeNumberAndCopiesTheirBase) {
  EXPECT_EQ(scene.GetS(FLEX, NewFlex(scene), FLEX_NAME), "Flex1");
  // The new flex gives up the name Flex2 here, so the next one takes it. The one after that gets
  // Flex4, because flex3 counts as taken whatever its case.
  SetFlexName(scene, NewFlex(scene), "flex3");
  EXPECT_EQ(scene.GetS(FLEX, NewFlex(scene), FLEX_NAME), "Flex2");
  EXPECT_EQ(scene.GetS(FLEX, NewFlex(scene), FLEX_NAME), "Flex4");
  EXPECT_EQ(scene.GetS(FLEX, CloneFlex(scene, 0), FLEX_NAME), "Flex1_1");
  const int wire = NewFlex(scene);
  SetFlexName(scene, wire, "Wire_3");
  // A name that already ends in an underscore and a number has that number replaced: Wire_3 gives
  // Wire_1, not Wire_3_1. Flex1 has no such ending, so its copy gets one added.
  EXPECT_EQ(scene.GetS(FLEX, CloneFlex(scene, wire), FLEX_NAME), "Wire_1");
  EXPECT_EQ(scene.GetS(FLEX, CloneFlex(scene, wire), FLEX_NAME), "Wire_2");
  // Clones go at the end of the list, so wire + 1 is the first copy of wire; it must have an
  // identifier of its own.
  EXPECT_NE(scene.Get<Ruid>(FLEX, wire, FLEX_RUID), scene.Get<Ruid>(FLEX, wire + 1, FLEX_RUID));
}

TEST_F(Flexes, DeletingAFlexTakesItsCurvesAndRenumbersTheRest) {
  for (int i = 0; i < 3; ++i) NewFlex(scene);
  // Flex 1 owns curves 1 and 3, which go with it. Curve 2 moves down to index 1 and its flex from
  // 2 to 1; its x of 0.2 shows that it is the right survivor.
  for (const int flex : {0, 1, 2, 1}) {
    const int curve = NewCurve(scene, flex);
    SetCurvePointKey(scene, curve, AddCurvePoint(scene, curve), 0, {0.1 * flex, 0});
  }
  DeleteFlex(scene, 1);
  ASSERT_EQ(CurveCount(scene), 2);
  ASSERT_EQ(scene.Count(CURVEKEY), 2);
  EXPECT_EQ(scene.Get<int>(CURVE, 0, CURVE_FLEX), 0);
  EXPECT_EQ(scene.Get<int>(CURVE, 1, CURVE_FLEX), 1);
  EXPECT_DOUBLE_EQ(GetCurvePoint(scene, 1, 0, 0).x, float(0.2));
}

TEST_F(Flexes, EnableTogglesRecordOnlyChanges) {
  const int curve = NewCurve(scene, NewFlex(scene));
  EXPECT_TRUE(IsCurveEnabled(scene, curve, 0));
  EXPECT_TRUE(IsCurveEnabled(scene, curve, 500));
  SetCurveEnabled(scene, curve, 10, false);
  SetCurveEnabled(scene, curve, 20, true);
  auto toggles = [&] {
    std::vector<std::pair<int, bool>> out;
    for (const EnableKey key : scene.List<EnableKey>(CURVE, curve, CURVE_ENA)) out.push_back({key.Frame(), key.IsOn()});
    return out;
  };
  EXPECT_EQ(toggles(), (std::vector<std::pair<int, bool>>{{0, true}, {10, false}, {20, true}}));
  EXPECT_FALSE(IsCurveEnabled(scene, curve, 15));
  // Frame 10 is on again, as frame 0 already says, so its key goes. The key at 20 stays although
  // it now repeats the state before it, which matters if an earlier frame is switched off later.
  SetCurveEnabled(scene, curve, 10, true);
  EXPECT_EQ(toggles(), (std::vector<std::pair<int, bool>>{{0, true}, {20, true}}));
  SetCurveEnabled(scene, curve, 0, false);
  EXPECT_FALSE(IsCurveEnabled(scene, curve, 5));
}

TEST_F(Flexes, UnkeyedFramesFollowTheKeys) {
  const int curve = NewCurve(scene, NewFlex(scene));
  const int point = AddCurvePoint(scene, curve);
  // Frame 19 is keyed and then unkeyed, so it must no longer pull on the frames before it. Frame
  // 15 holds the 0.5 of the key at 10; a key left at 19 would draw it back to about 0.22.
  SetCurvePointKey(scene, curve, point, 19, {0, 0});
  UnkeyCurvePoint(scene, curve, point, 19);
  SetCurvePointKey(scene, curve, point, 0, {0, 0});
  SetCurvePointKey(scene, curve, point, 10, {0.5, -0.25}, true);
  // Four tenths of the way from key 0 to key 10: 0.4 of 0.5 is 0.2, and 0.4 of -0.25 is -0.1.
  EXPECT_NEAR(GetCurvePoint(scene, curve, point, 4).x, 0.2, 1e-6);
  EXPECT_NEAR(GetCurvePoint(scene, curve, point, 4).y, -0.1, 1e-6);
  EXPECT_NEAR(GetCurvePoint(scene, curve, point, 15).x, 0.5, 1e-6);
  EXPECT_FALSE(IsCurveKeyed(scene, curve, point, 15));
  // Below 0 the point stands for any of the curve's.
  const int other = AddCurvePoint(scene, curve);
  SetCurvePointKey(scene, curve, other, 15, {0.1, 0.1});
  EXPECT_TRUE(IsCurveKeyed(scene, curve, -1, 15));
  EXPECT_FALSE(IsCurveKeyed(scene, curve, -1, 16));
}

// Shifting the shot's time moves a curve's keys with the footage and lets the curve fill the frames between them
// again; no key is made at the new first frame.
TEST_F(Flexes, AShotsTimeShiftMovesTheCurvesKeysWithTheFootage) {
  const int curve = NewCurve(scene, NewFlex(scene), 0);
  const int point = AddCurvePoint(scene, curve);
  SetCurvePointKey(scene, curve, point, 10, {0.2, 0});
  SetCurvePointKey(scene, curve, point, 20, {0.6, 0.4}, true);
  const auto keyed = [&] {
    std::vector<int> frames;
    for (int f = 0; f < 30; ++f) {
      if (IsCurveKeyed(scene, curve, point, f)) frames.push_back(f);
    }
    return frames;
  };
  ShiftShotTime(scene, 0, -5);
  EXPECT_EQ(keyed(), (std::vector<int>{5, 15}));
  // The keys now stand at 5 and 15, so frame 10 is halfway between 0.2 and 0.6. After the second
  // shift, frame 13 is likewise halfway between 8 and 18.
  EXPECT_NEAR(GetCurvePoint(scene, curve, point, 10).x, 0.4, 1e-6);
  ShiftShotTime(scene, 0, 3);
  EXPECT_EQ(keyed(), (std::vector<int>{8, 18}));
  EXPECT_NEAR(GetCurvePoint(scene, curve, point, 13).y, 0.2, 1e-6);
}

TEST_F(Flexes, AnInsertedPointFollowsTheCurveWhereItsNeighbourIsKeyed) {
  const int curve = NewCurve(scene, NewFlex(scene));
  for (int i = 0; i < 3; ++i) {
    const int point = AddCurvePoint(scene, curve);
    SetCurvePointKey(scene, curve, point, 0, {-0.5 + 0.5 * i, 0});
    SetCurvePointKey(scene, curve, point, 20, {-0.5 + 0.5 * i, 0.3 * i}, true);
  }
  // A quarter of the way along three evenly spaced points falls between the first two, so the new
  // point takes index 1 and the later ones move up. It is keyed on its neighbour's frames 0 and
  // 20, and also on frame 5, where it was inserted.
  const int added = InsertCurvePoint(scene, curve, 5, 0.25);
  EXPECT_EQ(added, 1);
  ASSERT_EQ(CurvePointCount(scene, curve), 4);
  for (const int frame : {0, 5, 20}) {
    EXPECT_TRUE(IsCurveKeyed(scene, curve, added, frame)) << frame;
  }
  EXPECT_NEAR(GetCurvePoint(scene, curve, added, 0).x, -0.25, 1e-6);
  EXPECT_NEAR(GetCurvePoint(scene, curve, added, 0).y, 0, 1e-6);
  // A parameter past the end of the curve adds the point after the last one.
  EXPECT_EQ(InsertCurvePoint(scene, curve, 0, 2.0), 4);
  EXPECT_TRUE(IsCurveKeyed(scene, curve, 4, 20));
}

TEST_F(Flexes, EquallySpacedAndSteppedResamplingEndsOnTheCurve) {
  const int flex = NewFlex(scene);
  SetSeed(flex, {{0, 0, 0}, {10, 0, 0}});
  EquiSpaceFlex(scene, flex, 5);
  ASSERT_EQ(Solved(flex).size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(Solved(flex)[i].x, 2.5 * i, 1e-6);
  EquiStepFlex(scene, flex, 3);
  const std::vector<Vector> stepped = Solved(flex);
  // Steps of 3 along a length of 10 give 0, 3, 6 and 9, and the end of the curve is added as a
  // fifth point with a shorter step.
  ASSERT_EQ(stepped.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(stepped[i].x, 3 * i, 1e-6);
  EXPECT_NEAR(stepped[4].x, 10, 1e-9);

  const int shorter = NewFlex(scene);
  SetSeed(shorter, {{0, 0, 0}, {9.02, 0, 0}});
  EquiStepFlex(scene, shorter, 3);
  // Only 0.02 is left after the point at 9, too little for a step of its own, so the last point
  // lands on 9.02 and there are four points instead of five.
  ASSERT_EQ(Solved(shorter).size(), 4u);
  EXPECT_NEAR(Solved(shorter).back().x, 9.02, 1e-9);
  EXPECT_NEAR(FlexArcLength(scene, shorter), 9.02, 1e-9);

  const size_t before = Solved(shorter).size();
  // One point can't span a curve and a step of 0 would never reach its end, so both calls leave
  // the earlier result in place.
  EquiSpaceFlex(scene, shorter, 1);
  EquiStepFlex(scene, shorter, 0);
  EXPECT_EQ(Solved(shorter).size(), before);
}

TEST_F(Flexes, RepeatedPointsGiveAFiniteSpline) {
  const int flex = NewFlex(scene);
  SetSeed(flex, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 0, 0}});
  const FlexSpline spline = NewFlexLocalSpline(scene, flex);
  for (double u = 0; u <= 1; u += 0.05) EXPECT_TRUE(std::isfinite(spline.At(u).x)) << u;
  const int curve = NewCurve(scene, flex);
  for (int i = 0; i < 3; ++i) SetCurvePointKey(scene, curve, AddCurvePoint(scene, curve), 0, {0.1, 0.1});
  // Curve keys are stored as floats, so the expected value is rounded the same way to allow an
  // exact comparison.
  EXPECT_EQ(NewCurveSpline(scene, curve, 0).At(0.5), (MvPoint{float(0.1), float(0.1)}));
}

TEST_F(Flexes, ALockedFlexKeepsItsSeedPointsAndSaysSo) {
  const int flex = NewFlex(scene);
  SetSeed(flex, {{1, 2, 3}});
  scene.Put(1, FLEX, flex, FLEX_LOCK);
  EXPECT_FALSE(SetFlexSeedPoint(scene, flex, 0, {0, 0, 0}));
  EXPECT_EQ(scene.Get<Vector>(FLEX, flex, FLEX_SEED, 0), (Vector{1, 2, 3}));
  const ThingPtr point = MakeThing(scene, THING_FLEX, PackThingIndex(flex, 0));
  ASSERT_TRUE(point);
  EXPECT_EQ(point->GetName(), "Flex1.Key1");
  // The lock also holds for a delete through the handle, which changes nothing and reports
  // nothing.
  point->Delete();
  EXPECT_EQ(scene.Count(FLEX, flex, FLEX_SEED), 1);
}

TEST_F(Flexes, FlexHandlesNameTheirPartsAndStopMovingPointsOnceSolved) {
  const int flex = NewFlex(scene);
  SetSeed(flex, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  const ThingPtr point = MakeThing(scene, THING_FLEX, PackThingIndex(flex, 3));
  // The second half of the packed index picks the part: 0 and up are seed points, named from Key1,
  // and -2 is the start of the flex.
  const ThingPtr start = MakeThing(scene, THING_FLEX, PackThingIndex(flex, -2));
  EXPECT_FALSE(point->Equals(*MakeThing(scene, THING_FLEX, PackThingIndex(flex, 2))));
  EXPECT_EQ(point->GetName(), "Flex1.Key4");
  EXPECT_EQ(start->GetName(), "Flex1.Start");
  EXPECT_EQ(point->Capabilities(), TC_MOVE | TC_DELETE);
  EquiSpaceFlex(scene, flex, 4);
  // The same handle loses its abilities once FLEX_WAY has points, so they are looked up at each
  // call and not fixed when the handle is made.
  EXPECT_EQ(point->Capabilities(), 0);
  // Deleting the start handle must not take the flex with it.
  start->Delete();
  EXPECT_EQ(FlexCount(scene), 1);
  EXPECT_EQ(MakeThing(scene, THING_FLEX, PackThingIndex(flex))->GetColor(), GetFlexNetColor(scene, flex));
}

// Placing the whole flex turns its points about their centroid and puts the centroid on the placement's position.
TEST_F(Flexes, PlacingAWholeFlexTurnsItAboutItsCentroid) {
  const int flex = NewFlex(scene);
  SetSeed(flex, {{0, 0, 0}, {2, 0, 0}});
  const ThingPtr whole = MakeThing(scene, THING_FLEX, PackThingIndex(flex));
  EXPECT_NEAR(whole->LocalTransform(0).t.x, 1, 1e-12);
  Transform placement = RotationZ(std::numbers::pi / 2);
  placement.t = {5, 5, 0};
  whole->SetLocalTransform(0, placement);
  // Row vectors: a quarter turn about z takes x toward y, so (-1, 0, 0) from the centroid goes to (0, -1, 0).
  const Vector first = scene.Get<Vector>(FLEX, flex, FLEX_SEED, 0),
               second = scene.Get<Vector>(FLEX, flex, FLEX_SEED, 1);
  EXPECT_NEAR(first.x, 5, 1e-9);
  EXPECT_NEAR(first.y, 4, 1e-9);
  EXPECT_NEAR(second.x, 5, 1e-9);
  EXPECT_NEAR(second.y, 6, 1e-9);

  const int curve = NewCurve(scene, flex);
  for (int i = 0; i < 3; ++i) SetCurvePointKey(scene, curve, AddCurvePoint(scene, curve), 0, {0.1 * i, 0.1});
  const ThingPtr point = MakeThing(scene, THING_CURVE, PackThingIndex(curve, 2));
  EXPECT_EQ(point->GetName(), scene.GetS(CURVE, curve, CURVE_NAME) + ".CP3");
  const ThingPtr parent = point->WholeThing();
  ASSERT_TRUE(parent);
  EXPECT_TRUE(parent->Equals(*MakeThing(scene, THING_CURVE, PackThingIndex(curve))));
  // A whole curve has no parent, so a walk up through WholeThing ends here.
  EXPECT_FALSE(parent->WholeThing());
  point->Delete();
  EXPECT_EQ(CurvePointCount(scene, curve), 2);
}

// Interlaced shots count fields, so a flex's object is placed up to twice the shot's frame count.
TEST_F(Flexes, AFlexFollowsItsObjectUpToTheFieldCountOfInterlacedShots) {
  // The object gets its frames while the shot is 120 long, and the shot is then cut to 60. That
  // leaves a solved position at frame 100, past the shot's end; the asserts below confirm it, so a
  // zero from the flex can only come from its own frame limit.
  SetShotLength(0, 120);
  const int object = scene.NewObject();
  const int flex = NewFlex(scene);
  scene.Put(object, FLEX, flex, FLEX_OBJ);
  SetShotLength(0, 60);
  scene.SetObjTransform(object, 100, {.transform = Transform::Translation({4, 5, 6})}, PATH_SOLVED);
  Transform placed;
  ASSERT_TRUE(scene.GetObjTransform(object, 100, placed));
  ASSERT_EQ(placed.t, (Vector{4, 5, 6}));
  EXPECT_EQ(GetFlexTransform(scene, flex, 100).t, (Vector{0, 0, 0})) << "past the end of a progressive shot";
  scene.Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
  EXPECT_EQ(GetFlexTransform(scene, flex, 100).t, (Vector{4, 5, 6}));
  // Twice 60 frames makes 120 fields, numbered 0 to 119, so 120 is the first one out of range.
  EXPECT_EQ(GetFlexTransform(scene, flex, 120).t, (Vector{0, 0, 0}));
}

/// A straight 3-D edge seen by a solved camera over five frames, with a curve drawn on its image in each.
class FlexSolve : public SceneTest {
 protected:
  static constexpr int kFrames = 5;
  const Vector edgeStart{-8, -3, 2}, edgeEnd{6, 4, 5};

  FlexSolve() {
    MakeSolvedScene(scene, {.frames = kFrames, .trackers = 0});
    flex = NewFlex(scene);
    curve = NewCurve(scene, flex, 0);
    for (int i = 0; i < 8; ++i) AddCurvePoint(scene, curve);
    for (int frame = 0; frame < kFrames; ++frame) {
      const MeshView view(scene, 0, frame);
      for (int i = 0; i < 8; ++i) {
        const Vector p = edgeStart + (edgeEnd - edgeStart) * (i / 7.0);
        // Project's result is dereferenced unchecked, so the edge has to stay in the camera's view
        // on all five frames if its ends are changed.
        SetCurvePointKey(scene, curve, i, frame, *view.Project(p));
      }
    }
    // A bent seed a unit or two off the edge, across it, ending short of the edge's ends.
    const Vector along = edgeEnd - edgeStart, across = Cross(along, {0, 0, 1});
    // About 1.8 units long. The sine scales it to about 0.93 near the ends and 0.5 in the middle,
    // which bends the seed.
    const Vector off = across * (1.5 / Length(across)) + Vector{0, 0, 1};
    for (int i = 0; i < 5; ++i) {
      const double t = 0.05 + 0.9 * i / 4.0;
      SetFlexSeedPoint(scene, flex, i, edgeStart + along * t + off * (1 - 0.5 * std::sin(3 * t)));
    }
  }

  // Measures from the endless line through the edge, so a flex that runs past the edge's ends
  // isn't penalised. With no points it returns 0, which is why the solve test also checks the
  // count.
  double FarthestFromEdge() const {
    double worst = 0;
    const Vector along = (edgeEnd - edgeStart) * (1 / Length(edgeEnd - edgeStart));
    for (const Vector& p : scene.List<Vector>(FLEX, flex, FLEX_WAY)) {
      const Vector d = p - edgeStart;
      worst = std::max(worst, Length(d - along * Dot(d, along)));
    }
    return worst;
  }

  int flex = -1, curve = -1;
};

TEST_F(FlexSolve, FiveFramesOfCurvesPutTheFlexOnTheEdge) {
  const FlexSolveResult result = SolveFlexes(scene, flex);
  EXPECT_TRUE(result.Ok()) << result.error;
  EXPECT_EQ(result.solved, 1);
  EXPECT_EQ(scene.Count(FLEX, flex, FLEX_WAY), 32);
  EXPECT_LT(FarthestFromEdge(), 1e-2);
  EXPECT_LT(GetFlexError(scene, flex), 0.5);
  // The seed is untouched, and a second solve starts from it again.
  EXPECT_EQ(scene.Count(FLEX, flex, FLEX_SEED), 5);
}

TEST_F(FlexSolve, ACurveDisabledThroughoutGivesNoObservations) {
  // With no later key, switching off at frame 0 holds for all five frames. The flex then has
  // nothing to draw it to the edge and stays about as far off as its seed.
  SetCurveEnabled(scene, curve, 0, false);
  SolveFlexes(scene, flex);
  EXPECT_GT(FarthestFromEdge(), 0.5);
}

TEST_F(FlexSolve, AFlexWithoutCurvesKeepsWhatItHad) {
  const int other = NewFlex(scene);
  SetFlexSeedPoint(scene, other, 0, {0, 0, 0});
  SetFlexSeedPoint(scene, other, 1, {1, 0, 0});
  EquiSpaceFlex(scene, other, 3);
  // A marker value: it would be overwritten if the solve touched a flex that has no curves.
  scene.Put(7.0, FLEX, other, FLEX_ERR);
  EXPECT_TRUE(SolveAllFlexes(scene).Ok());
  EXPECT_EQ(scene.Count(FLEX, other, FLEX_WAY), 3);
  EXPECT_EQ(GetFlexError(scene, other), 7.0);
}

TEST_F(FlexSolve, AnUnknownLensTypeIsAnErrorAndLeavesTheFlex) {
  scene.Put(13, OBJECT, 0, OBJ_LENSTYPE);
  const FlexSolveResult result = SolveFlexes(scene, flex);
  EXPECT_FALSE(result.Ok());
  EXPECT_NE(result.error.find("unknown lens type 13"), std::string::npos) << result.error;
  // The error has to come before anything is written, so the flex has no points at all, not a
  // partial result.
  EXPECT_EQ(scene.CountOrZero(FLEX, flex, FLEX_WAY), 0);
}

}  // namespace
