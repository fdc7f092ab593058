// Drop onto Mesh and Seed From Mesh on a solved scene: a mesh through a tracker's true point gives that point back,
// frame by frame or on one frame, and the regular scene stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/mesh/mesh_access.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_log_capture.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class MeshDropTest : public SceneTest {
 protected:
  void SetUp() override {
    MakeSolvedScene(scene, {.frames = 20, .trackers = 6});
    trackers = scene.ObjTrackers(0);
    // The camera looks down on the trackers from above: a level square through the first tracker's point.
    const Vector point = scene.GetTkSolved(trackers[0]);
    height = point.z;
    mesh = NewMesh(scene);
    const std::vector<Vector> corners = {
        {-500, -500, height}, {500, -500, height}, {500, 500, height}, {-500, 500, height}};
    scene.PutList(corners, MESH, mesh, MESH_VTX);
    const std::vector<Face> faces = {{7, {0, 1, 2}}, {7, {0, 2, 3}}};
    scene.PutList(faces, MESH, mesh, MESH_FACE);
  }

  int Make(int kind) {
    const int phase = CreatePhase(scene, kind);
    GetPhase(scene, phase)->SetParamMesh(0, mesh);
    return phase;
  }
  std::string Log(int phase) {
    lines.clear();
    const ScopedPhaseLog capture([](MrvI&, std::string_view line) { lines.emplace_back(line); });
    const bool ran = GetPhase(scene, phase)->Run();
    return ran ? "" : (lines.empty() ? "failed" : lines.back());
  }

  static inline std::vector<std::string> lines;
  std::vector<int> trackers;
  int mesh = -1;
  double height = 0;
};

TEST_F(MeshDropTest, DropGivesEachFrameThePointWhereTheRayMeetsTheMesh) {
  const int onPlane = trackers[0], offPlane = trackers[1];
  scene.SetTkSelected(onPlane, true);
  scene.SetTkSelected(offPlane, true);
  const int phase = Make(kKindDropOnMesh);
  EXPECT_EQ(GetPhase(scene, phase)->GetParamInt(1), 1);
  const LeafPhase regular(scene);
  const Vector truth = scene.GetTkSolved(onPlane);
  ASSERT_EQ(Log(phase), "");

  const auto made = GetPhase(scene, phase);
  for (int frame = 0; frame < 20; ++frame) {
    Vector at;
    ASSERT_EQ(made->GetTkIndivAt(onPlane, frame, &at), KEY_KEYED) << frame;
    EXPECT_NEAR(Length(at - truth), 0, 1e-4) << frame;  // stored as floats
    // The other tracker's ray runs through its own point to the plane beyond or before it.
    ASSERT_EQ(made->GetTkIndivAt(offPlane, frame, &at), KEY_KEYED);
    EXPECT_NEAR(at.z, height, 1e-4);
  }
  EXPECT_EQ(made->GetTkSolvedStatus(onPlane), TKSOLVE_PER_FRAME);
  EXPECT_EQ(made->GetTkSolvePos(onPlane), Vector());
  // The regular scene keeps its static solve.
  EXPECT_EQ(regular.GetTkSolvedStatus(onPlane), TKSOLVE_STATIC);
  EXPECT_EQ(scene.GetTkSolved(onPlane), truth);
}

TEST_F(MeshDropTest, GapsAreFilledOnlyWhenAsked) {
  const int tk = trackers[0];
  scene.SetTkSelected(tk, true);
  for (const int frame : {5, 6, 7}) scene.SetTkPos(tk, frame, TK_TRACKED | TK_ENABLED, scene.GetTkUV(tk, frame));
  for (const int fill : {0, 1}) {
    const int phase = Make(kKindDropOnMesh);
    GetPhase(scene, phase)->SetParamInt(1, fill);
    ASSERT_EQ(Log(phase), "");
    const auto made = GetPhase(scene, phase);
    Vector at;
    EXPECT_EQ(made->GetTkIndivAt(tk, 4, &at), KEY_KEYED);
    EXPECT_EQ(made->GetTkIndivAt(tk, 6, &at) != KEY_NONE, fill == 1) << fill;
    if (fill) {
      EXPECT_NEAR(Length(at - scene.GetTkSolved(tk)), 0, 1e-3);
    }
    // Every dropped tracker counts as motion-captured, hit or not.
    EXPECT_EQ(made->GetTkSolvedStatus(tk), TKSOLVE_PER_FRAME);
  }

  // A record saved before the gaps could be filled fills them when it is loaded.
  const int old = Make(kKindDropOnMesh);
  scene.Delete(1, PHASE, old, 257);
  EXPECT_EQ(GetPhase(scene, old)->UpgradeParams(), 1);
  EXPECT_EQ(GetPhase(scene, old)->GetParamInt(1), 1);
  EXPECT_EQ(GetPhase(scene, old)->UpgradeParams(), 0);
}

// Through the phase, the records between two keyed frames follow a line, and those before and after them hold the
// end values.
TEST_F(MeshDropTest, FillingAPhasesRecordsSplinesBetweenItsKeyedFrames) {
  const int tk = trackers[0];
  const auto phase = GetPhase(scene, Make(kKindDropOnMesh));
  phase->SetTkIndivAt(tk, 5, {0, 0, 0}, KEY_KEYED);
  phase->SetTkIndivAt(tk, 15, {10, 20, 30}, KEY_KEYED);
  phase->SetTkIndivAt(tk, 19, {}, KEY_NONE);
  phase->FillTkIndividual(tk);
  for (int frame = 0; frame < 20; ++frame) {
    Vector at;
    const double along = std::clamp((frame - 5) / 10.0, 0.0, 1.0);
    EXPECT_EQ(phase->GetTkIndivAt(tk, frame, &at), frame == 5 || frame == 15 ? KEY_KEYED : KEY_VALID) << frame;
    EXPECT_NEAR(Length(at - Vector(10, 20, 30) * along), 0, 1e-4) << frame;
  }
}

TEST_F(MeshDropTest, SeedOnOneFrameLocksAndOptionallySolves) {
  const int tk = trackers[0], unselected = trackers[2];
  scene.SetTkSelected(tk, true);
  const int phase = Make(kKindSeedFromMesh);
  auto made = GetPhase(scene, phase);
  made->SetParamInt(1, 19);  // the shot's last frame is in range
  made->SetParamInt(2, 1);
  made->SetParamInt(3, 1);
  ASSERT_EQ(Log(phase), "");
  made = GetPhase(scene, phase);
  EXPECT_NEAR(Length(made->GetTkSeedPos(tk) - scene.GetTkSolved(tk)), 0, 1e-5);  // 2-D positions are floats
  EXPECT_EQ(made->GetTkAxisLock(tk) & TKLOCK_XYZ, TKLOCK_XYZ);
  EXPECT_EQ(made->GetTkSolvedStatus(tk), TKSOLVE_STATIC);
  EXPECT_TRUE(made->IsTkSeed(tk));
  EXPECT_TRUE(made->GetTkAxisLockBit4(tk));
  EXPECT_FALSE(made->GetTkAxisLockBit4(unselected));
  EXPECT_EQ(made->GetObjSolveMode(0), SOLVEMD_SEED_POINTS);
  EXPECT_EQ(scene.Get<int>(TRACKER, tk, TRACKER_AXLOCK) & TKLOCK_XYZ, 0);

  // Moving the mesh away makes the ray miss: no seed, but the answers that follow the selection stay.
  scene.Put(Transform::Translation({1000, 0, 0}), MESH, mesh, MESH_TRANSFORM);
  SetPhaseDone(scene, phase, false);
  ASSERT_EQ(Log(phase), "");
  made = GetPhase(scene, phase);
  EXPECT_EQ(made->GetTkSolvedStatus(tk), TKSOLVE_STATIC);  // from the regular scene
  EXPECT_EQ(made->GetTkAxisLock(tk) & TKLOCK_XYZ, 0);
  EXPECT_TRUE(made->IsTkSeed(tk));

  // A placement without an inverse meets nothing.
  scene.Put(Transform::Scaling({1, 1, 0}), MESH, mesh, MESH_TRANSFORM);
  SetPhaseDone(scene, phase, false);
  ASSERT_EQ(Log(phase), "");
  EXPECT_EQ(GetPhase(scene, phase)->GetTkAxisLock(tk) & TKLOCK_XYZ, 0);
}

TEST_F(MeshDropTest, RunsThatCannotDropFailWithTheirReason) {
  struct Case {
    int kind;
    bool withMesh, select, otherObject;
    int frame;
    std::string_view message;
  };
  const Case cases[] = {
      {kKindDropOnMesh, false, true, false, 0, "No mesh to drop trackers onto"},
      {kKindSeedFromMesh, true, false, false, 0, "No selected trackers to drop onto the mesh"},
      {kKindDropOnMesh, true, true, true, 0, "Selected trackers to drop must all be on the same object"},
      {kKindSeedFromMesh, true, true, false, 20, "Selected frame is not in the range of the shot"},
  };
  const int object = scene.NewObject();
  const int objectTracker = scene.NewTracker(object);
  for (const Case& c : cases) {
    scene.ClearTkSelection();
    if (c.select) scene.SetTkSelected(trackers[0], true);
    const int phase = Make(c.kind);
    if (c.otherObject) {
      // Only a phase upstream can select trackers of two objects at once.
      const int select = CreatePhase(scene, kKindTrackerSelect);
      GetPhase(scene, select)->SetParamTkSelected(trackers[0], true);
      GetPhase(scene, select)->SetParamTkSelected(objectTracker, true);
      ConnectPhaseInput(scene, phase, 0, GetPhaseUniqueId(scene, select));
    }
    if (!c.withMesh) GetPhase(scene, phase)->SetParamMesh(0, -1);
    if (c.kind == kKindSeedFromMesh) GetPhase(scene, phase)->SetParamInt(1, c.frame);
    EXPECT_EQ(Log(phase), c.message);
    EXPECT_FALSE(IsPhaseDone(scene, phase));
  }
}

}  // namespace
