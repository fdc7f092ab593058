#include <gtest/gtest.h>

#include "engine/bundle/crank_model.h"
#include "engine/constraints/cns_description.h"
#include "engine/constraints/cns_edit.h"
#include "engine/constraints/cns_scenes.h"
#include "engine/constraints/cns_trace.h"
#include "engine/mesh/mesh_access.h"
#include "engine/phases/phase.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/project/project.h"
#include "support/scene/solved_scene.h"
#include "support/scene/synthetic_model.h"
#include "support/scene/test_scene.h"

namespace {

// A box of 6 by 4 by 3 units, turned and moved off the axes, its corners in the order the box kind reads them.
const Transform kBoxPose = PoseFromAngles({1, 0.5, -1}, {0.3, -0.5, 0.7});
const Vector kBoxSize{6, 4, 3};

Vector BoxCorner(int i) {
  static constexpr Vector kUnit[8] = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0},
                                      {-0.5, -0.5, 1}, {0.5, -0.5, 1}, {0.5, 0.5, 1}, {-0.5, 0.5, 1}};
  return TransformPoint(ComponentProduct(kUnit[i], kBoxSize), kBoxPose);
}

class ConstraintMeshesTest : public SceneTest {
 protected:
  /// A tracker of the camera seen exactly where its point is, on every frame.
  int AddSeenTracker(const Vector& point) {
    const int tracker = scene.NewTracker(0);
    scene.SetTkSolved(tracker, point, TKSOLVE_STATIC);
    scene.SetTkEnabled(tracker, scene.GetShotStart(0), true);
    for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame)
      scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, *scene.GetTkPredictedUV(tracker, frame));
    return tracker;
  }
  /// A box constraint on the seen corners, with a placeholder for corner `missing` (none when -1).
  int MakeBox(int missing) {
    MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
    // Refining, without a coordinate system set up afterwards, keeps the scene's frame, so that the truth can be
    // compared.
    scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
    scene.Put(0, SCENE, SCENE_AUTO_PLACE);
    const int c = scene.NewConstraint(0);
    scene.PutS("Box", ADVCNS, c, ADVCNS_KIND);
    scene.InitConstraintKind(c);
    for (int i = 0; i < 8; ++i) {
      if (i == missing) {
        placeholder = AddPlaceholderTracker(scene, c);
      } else {
        scene.InsertTracker(c, scene.GetTkUid(AddSeenTracker(BoxCorner(i))), -1);
      }
    }
    return c;
  }
  /// A rectangular constraint on the box's bottom face, seen but for corner `missing`, which is a placeholder.
  int MakeRectangle(int missing) {
    MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
    scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
    scene.Put(0, SCENE, SCENE_AUTO_PLACE);
    const int c = scene.NewConstraint(0);
    scene.PutS("Rectangular", ADVCNS, c, ADVCNS_KIND);
    scene.InitConstraintKind(c);
    for (int i = 0; i < 4; ++i) {
      if (i == missing) {
        placeholder = AddPlaceholderTracker(scene, c);
      } else {
        scene.InsertTracker(c, scene.GetTkUid(AddSeenTracker(BoxCorner(i))), -1);
      }
    }
    return c;
  }
  /// The solved position of the constraint's tracker at `position`.
  Vector Solved(int c, int position) const {
    return scene.Get<Vector>(TRACKER, scene.ConstraintTracker(c, position), TRACKER_SOLVE);
  }
  int placeholder = -1;
};

TEST_F(ConstraintMeshesTest, APlaceholderIsNamedAfterTheLastOneAndTakesTheConstraintsColour) {
  SetShotLength(0, 10);
  const int c = scene.NewConstraint(0);
  scene.PutS("EvenlySpaced", ADVCNS, c, ADVCNS_KIND);
  scene.Put(0x123456, ADVCNS, c, ADVCNS_COLOR);
  const int named3 = AddTracker(0, {0, 0}, 0, 9), named1 = AddTracker(0, {0.1, 0}, 0, 9);
  scene.PutS("Placeholder3", TRACKER, named3, TRACKER_NAME);
  scene.PutS("Placeholder1", TRACKER, named1, TRACKER_NAME);
  const int t = AddPlaceholderTracker(scene, c);
  ASSERT_GE(t, 0);
  EXPECT_EQ(scene.GetS(TRACKER, t, TRACKER_NAME), "Placeholder2");
  EXPECT_EQ(scene.Get<int>(TRACKER, t, TRACKER_COLOR), 0x123456);
  EXPECT_EQ(scene.Get<int>(TRACKER, t, TRACKER_DONE), 1);
  EXPECT_EQ(scene.ConstraintTracker(c, 0), t);
}

TEST_F(ConstraintMeshesTest, AFullConstraintTakesNoPlaceholder) {
  SetShotLength(0, 10);
  const int c = scene.NewConstraint(0);
  scene.PutS("Rectangular", ADVCNS, c, ADVCNS_KIND);
  for (int i = 0; i < 4; ++i) scene.InsertTracker(c, scene.GetTkUid(AddTracker(0, {0.1 * i, 0}, 0, 9)), -1);
  const int trackers = scene.Count(TRACKER);
  EXPECT_EQ(AddPlaceholderTracker(scene, c), -1);
  EXPECT_EQ(scene.Count(TRACKER), trackers);
}

TEST_F(ConstraintMeshesTest, AnUntrackedCornerIsSolvedOntoTheBox) {
  const int c = MakeBox(6);
  ASSERT_GE(placeholder, 0);
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  ASSERT_EQ(scene.Get<int>(ADVCNS, c, ADVCNS_ISSOLVED), RESTY_BOX);
  EXPECT_EQ(scene.Get<int>(TRACKER, placeholder, TRACKER_ISSOLVED), 1);
  // Where the seen corners put it: the solve may have moved and scaled the scene as a whole.
  EXPECT_LT(
      Length(scene.Get<Vector>(TRACKER, placeholder, TRACKER_SOLVE) - (Solved(c, 2) + Solved(c, 5) - Solved(c, 1))),
      1e-2);
}

// A rectangle needs all four of its corners placed by the solve: with one untracked corner it stays out of the solve,
// and the rest of the scene still solves.
TEST_F(ConstraintMeshesTest, ARectangleWithAnUntrackedCornerStaysOutOfTheSolve) {
  const int c = MakeRectangle(2);
  ASSERT_GE(placeholder, 0);
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(scene.Get<int>(ADVCNS, c, ADVCNS_ISSOLVED), 0);
  EXPECT_NE(scene.Get<int>(TRACKER, placeholder, TRACKER_ISSOLVED), 1);
  EXPECT_EQ(scene.Get<int>(TRACKER, scene.ConstraintTracker(c, 1), TRACKER_ISSOLVED), 1);
}

// A row with one seen member can't be fitted: never solved, it has no line to put its missing member on, which keeps
// no solved position rather than one at the origin.
TEST_F(ConstraintMeshesTest, AnUnfittedRowThatWasNeverSolvedPlacesNoMissingMember) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(0, SCENE, SCENE_AUTO_PLACE);
  const int c = scene.NewConstraint(0);
  scene.PutS("EvenlySpaced", ADVCNS, c, ADVCNS_KIND);
  scene.InitConstraintKind(c);
  scene.InsertTracker(c, scene.GetTkUid(AddSeenTracker(BoxCorner(0))), -1);
  placeholder = AddPlaceholderTracker(scene, c);
  ASSERT_GE(placeholder, 0);
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(scene.Get<int>(ADVCNS, c, ADVCNS_ISSOLVED), 0);
  EXPECT_NE(scene.Get<int>(TRACKER, placeholder, TRACKER_ISSOLVED), 1);
}

TEST_F(ConstraintMeshesTest, AGeneratedMeshFollowsItsConstraintFromSolveToSolve) {
  const int c = MakeBox(-1);
  scene.Put(1, ADVCNS, c, ADVCNS_GENERATE_MESH);
  const int meshes = scene.Count(MESH);
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  ASSERT_EQ(scene.Count(MESH), meshes + 1);
  const int mesh = scene.ConstraintMesh(c);
  ASSERT_GE(mesh, 0);
  EXPECT_EQ(scene.GetS(MESH, mesh, MESH_NAME), scene.GetS(ADVCNS, c, ADVCNS_NAME) + "Box");
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_LOCK), 1);
  // The mesh's corners, through its scale and placement, are the box's.
  for (const Vector& corner : {Solved(c, 0), Solved(c, 6)}) {
    double nearest = 1e9;
    for (int v = 0; v < scene.CountOrZero(MESH, mesh, MESH_VTX); ++v)
      nearest = std::min(nearest, Length(GetVertexWorld(scene, mesh, v, 0) - corner));
    EXPECT_LT(nearest, 1e-2);
  }

  // Moved trackers move the same mesh.
  const Vector shift{0.5, 0, 0};
  for (int i = 0; i < 8; ++i) {
    const int t = scene.ConstraintTracker(c, i);
    scene.SetTkSolved(t, BoxCorner(i) + shift, TKSOLVE_STATIC);
    for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame)
      scene.SetTkPos(t, frame, TK_TRACKED | TK_ENABLED | TK_VALID, *scene.GetTkPredictedUV(t, frame));
  }
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(scene.Count(MESH), meshes + 1);
  EXPECT_EQ(scene.ConstraintMesh(c), mesh);
  double nearest = 1e9;
  for (int v = 0; v < scene.CountOrZero(MESH, mesh, MESH_VTX); ++v)
    nearest = std::min(nearest, Length(GetVertexWorld(scene, mesh, v, 0) - Solved(c, 0)));
  EXPECT_LT(nearest, 1e-2);
}

TEST_F(ConstraintMeshesTest, WithoutTheSwitchNoMeshIsMade) {
  scene.Put(0, ADVCNS, MakeBox(-1), ADVCNS_GENERATE_MESH);
  const int meshes = scene.Count(MESH);
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(scene.Count(MESH), meshes);
}

// The point where two solved lines meet becomes the position of the named output tracker, made for it.
TEST_F(ConstraintMeshesTest, AnIntersectionWritesItsPointToTheOutputTracker) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(0, SCENE, SCENE_AUTO_PLACE);
  const Vector meet{2, -1, 3};
  std::vector<int> lines;
  for (const Vector& step : {Vector{1.5, 0.5, 0}, Vector{0, 1, 0.8}}) {
    const int line = scene.NewConstraint(0);
    scene.PutS("Straighten", ADVCNS, line, ADVCNS_KIND);
    for (const double t : {-3.0, -1.0, 2.0, 4.0})
      scene.InsertTracker(line, scene.GetTkUid(AddSeenTracker(meet + step * t)), -1);
    lines.push_back(line);
  }
  const int point = scene.NewConstraint(0);
  scene.PutS("IntersectsAtPoint", ADVCNS, point, ADVCNS_KIND);
  for (const int line : lines) scene.InsertChild(point, scene.ConstraintRuid(line), -1);
  scene.PutS("Corner", ADVCNS, point, ADVCNS_ARG_STRING);
  const int trackers = scene.Count(TRACKER);
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  ASSERT_EQ(scene.Get<int>(ADVCNS, point, ADVCNS_ISSOLVED), RESTY_POINT);
  ASSERT_EQ(scene.Count(TRACKER), trackers + 1);
  const int corner = scene.FindByName(TRACKER, "Corner");
  ASSERT_GE(corner, 0);
  EXPECT_EQ(scene.Get<int>(TRACKER, corner, TRACKER_ISSOLVED), 1);
  // Where the first line's solved trackers put the meeting point: a third of the way from its second to its third.
  const Vector expected = Solved(lines[0], 1) + (Solved(lines[0], 2) - Solved(lines[0], 1)) * (1.0 / 3);
  EXPECT_LT(Length(scene.Get<Vector>(TRACKER, corner, TRACKER_SOLVE) - expected), 1e-3);

  // A second solve moves the same tracker.
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(scene.Count(TRACKER), trackers + 1);

  // With one line left the point takes no part, and the tracker is put back at the point it keeps.
  const Vector kept = scene.Get<Vector>(TRACKER, corner, TRACKER_SOLVE);
  scene.Put(0, ADVCNS, lines[1], ADVCNS_ENABLE);
  scene.Put(Vector{100, 100, 100}, TRACKER, corner, TRACKER_SOLVE);
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(scene.Get<int>(ADVCNS, point, ADVCNS_ISSOLVED), 0);
  EXPECT_LT(Length(scene.Get<Vector>(TRACKER, corner, TRACKER_SOLVE) - kept), 1e-3);
}

// Linking bakes a mesh's scale into its vertices and takes the trackers of its links; a locked mesh keeps its
// vertices, and the link is refused.
TEST_F(ConstraintMeshesTest, LinkingAMeshBakesItsScaleUnlessItIsLocked) {
  SetShotLength(0, 10);
  const int c = scene.NewConstraint(0);
  scene.PutS("MeshLinked", ADVCNS, c, ADVCNS_KIND);
  const int mesh = NewShapeMesh(scene, MeshKind::Box);
  std::vector<int> trackers;
  for (int i = 0; i < 4; ++i) trackers.push_back(AddTracker(0, {0.1 * i, 0}, 0, 9));
  scene.InsertTracker(c, scene.GetTkUid(trackers[3]), -1);  // without a link: dropped
  for (const int v : {0, 2}) scene.Append(VertexTrackerLink{0, v, trackers[2 - v]}, MESH, mesh, MESH_TRACKER_LINK);
  scene.Append(VertexTrackerLink{0, 100000, trackers[1]}, MESH, mesh,
               MESH_TRACKER_LINK);  // names its tracker all the same
  const Vector vertex = scene.Get<Vector>(MESH, mesh, MESH_VTX, 1);
  scene.Put(Vector{2, 2, 2}, MESH, mesh, MESH_SCALE);

  scene.Put(1, MESH, mesh, MESH_LOCK);
  EXPECT_FALSE(LinkConstraintMesh(scene, c, mesh).empty());
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 1), vertex);
  EXPECT_EQ(scene.ConstraintMesh(c), -1);

  scene.Put(0, MESH, mesh, MESH_LOCK);
  EXPECT_EQ(LinkConstraintMesh(scene, c, mesh), "");
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 1), vertex * 2);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_SCALE), Vector(1, 1, 1));
  EXPECT_EQ(scene.ConstraintMesh(c), mesh);
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_LOCK), 1);
  ASSERT_EQ(scene.CountOrZero(ADVCNS, c, ADVCNS_TRACKERS), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scene.ConstraintTracker(c, i), trackers[i]);
}

// The solve may move and scale the whole solution after the adjuster is done: aligning a refine to what it had, or
// giving an automatic solve a coordinate system. The constraint's stored shape and its mesh go along with the trackers.
TEST_F(ConstraintMeshesTest, ResultsAndMeshesStayOnTheirTrackersWhenTheSolveMovesTheScene) {
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "automatic, placed" : "refine");
    scene.Cancel();
    NewScene(scene);
    scene.Begin();
    MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
    if (!automatic) {
      scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
      scene.Put(0, SCENE, SCENE_AUTO_PLACE);
    }
    const int plane = scene.NewConstraint(0);
    scene.PutS("FlattenPlane", ADVCNS, plane, ADVCNS_KIND);
    for (int i = 0; i < 6; ++i) {
      const Vector local{3.0 * (i % 3), 4.0 * (i / 3) + 0.3 * i, 0};
      scene.InsertTracker(plane, scene.GetTkUid(AddSeenTracker(TransformPoint(local, kBoxPose))), -1);
    }
    const int box = scene.NewConstraint(0);
    scene.PutS("Box", ADVCNS, box, ADVCNS_KIND);
    scene.Put(1, ADVCNS, box, ADVCNS_GENERATE_MESH);
    for (int i = 0; i < 8; ++i) scene.InsertTracker(box, scene.GetTkUid(AddSeenTracker(BoxCorner(i) * 2.0)), -1);
    ASSERT_TRUE(SolveScene(scene, SolveOptions{}));

    const Vector n = scene.Get<Vector>(ADVCNS, plane, ADVCNS_RESULT);
    const double d = scene.Get<Vector>(ADVCNS, plane, ADVCNS_RESULT + 1).x;
    for (int i = 0; i < 6; ++i) {
      const Vector p = scene.Get<Vector>(TRACKER, scene.ConstraintTracker(plane, i), TRACKER_SOLVE);
      EXPECT_NEAR(Dot(n, p), d, 1e-4) << i;
    }
    const int mesh = scene.ConstraintMesh(box);
    ASSERT_GE(mesh, 0);
    const Vector corner = scene.Get<Vector>(TRACKER, scene.ConstraintTracker(box, 6), TRACKER_SOLVE);
    double nearest = 1e9;
    for (int v = 0; v < scene.CountOrZero(MESH, mesh, MESH_VTX); ++v)
      nearest = std::min(nearest, Length(GetVertexWorld(scene, mesh, v, 0) - corner));
    EXPECT_LT(nearest, 1e-3 * Length(corner) + 1e-4);
  }
}

}  // namespace

namespace {

// A far row refined from an earlier solve can have a member at either end that has keys but no weighted frame: the
// row places it at its end's direction, as it places a missing interior member along the rule.
class FarRowResultsTest : public SceneTest {};

TEST_F(FarRowResultsTest, AMemberWithoutWeightedFramesIsPlacedAtEitherEnd) {
  const std::vector<Vector> points = cns_scenes::OnLine({-30, 60, 10}, {15, 5, 3}, 5);
  for (const int missing : {0, 2, 4}) {
    SCOPED_TRACE(missing);
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    CnsTrace& trace = cns_scenes::AddConstraint(camera, "FarEvenlySpaced", points, {}, true);
    ActivateConstraints(s.model);
    ASSERT_TRUE(trace.active);
    for (CrankTracker* t : trace.trackerRecs) t->tracker = scene.NewTracker(0);
    scene.NewNodeTab(ADVCNS, trace.cnsIndex);
    CrankTracker& member = *trace.trackerRecs[missing];
    member.solved = false;
    for (auto& obs : member.obs) obs.weight = 0;
    member.CountObservations();
    PassThruPhase phase(scene);
    trace.StoreResults(phase, Transform{});
    EXPECT_EQ(scene.Get<int>(TRACKER, member.tracker, TRACKER_DONE), 1);
    EXPECT_EQ(scene.Get<int>(TRACKER, member.tracker, TRACKER_ISSOLVED), 1);
    const Vector placed = scene.Get<Vector>(TRACKER, member.tracker, TRACKER_SOLVE);
    EXPECT_NEAR(Length(placed), camera.worldSize, 1e-9);
    EXPECT_NEAR(Length(Normalized(placed) - Normalized(points[missing])), 0, 1e-9);
  }
}

}  // namespace
