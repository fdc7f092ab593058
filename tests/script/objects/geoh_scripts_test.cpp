// Scripts build and weight a GeoH hierarchy through the object's GeoH attributes and calls, and the project keeps the
// rig, its weights and its keys through a save and a reopen.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/objects/scene_interp.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/scene/shipped_config.h"
#include "support/script/run_tessel.h"

namespace {

// Every Run here commits its transaction, so a script's effects stay in the scene for the checks
// that follow, in C++ or in a further script. The tests start from a 20-frame shot and one plane
// mesh.
class GeoHScripts : public testing::Test {
 protected:
  void SetUp() override {
    LoadShippedConfig();
    scene.Begin();
    scene.SetShotFrameCount(0, 20);
    scene.SetShotEnd(0, 19);
    mesh = NewMesh(scene);
    scene.Put(Vector(3, 3, 0), MESH, mesh, MESH_SEGMENTS);
    BuildPrimitiveMesh(scene, mesh, MeshKind::Plane, false);
    scene.Accept("Mesh");
  }
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    scene.Begin();
    const std::string output = RunTessel(interp, script);
    // Accepted whatever the script printed, even an error, so edits made before a failing line are
    // kept.
    scene.Accept("Script");
    return output;
  }

  TempFolder folder;
  ScriptedScene session;
  // A reference into session, which therefore has to be declared, and so constructed, before it.
  MrvI& scene = session.scene;
  int mesh = -1;
};

TEST_F(GeoHScripts, UpdatedVerticesEmptiesTheTablesAndClearVerticesRebuildsTheFaces) {
  // The weight 0.5 outlives GeoClearVertices and is gone after GeoUpdatedVertices, where the same
  // read gives 0.
  EXPECT_EQ(Run("o = Shot[1].NewGeoH()\nMesh[1].obj = o\no.geoConfirmMesh = Mesh[1]\no.GeoSetVertexWeight(2, 0.5, 1)\n"
                "o.GeoClearVertices()\no.GeoVertexWeight(2)\n\" \"\no.GeoUpdatedVertices()\no.GeoVertexWeight(2)\n"),
            "0.5 0");
  EXPECT_EQ(scene.Count(OBJECT, 1, OBJ_GEO_VERTICES), 0);
  EXPECT_EQ(scene.Count(OBJECT, 1, OBJ_GEO_FACES), 0);
}

TEST_F(GeoHScripts, ARigMadeByAScriptSurvivesTheProjectFile) {
  // A root hosting the mesh and a child under it; the child's weights painted vertex by vertex.
  const std::string output =
      Run("frame = 3\n"
          "root = Shot[1].NewGeoH()\nchild = Shot[1].NewGeoH()\nchild.geoParent = root\nMesh[1].obj = root\n"
          "child.geoConfirmMesh = Mesh[1]\n"
          "child.GeoSetVertexWeight(2, 0.25, 1)\nchild.GeoSetVertexWeight(5, 0.75)\nchild.GeoSetVertexWeight(9, 2)\n"
          "child.GeoClearVertices()\n"
          "child.geoLock3 = 1.5\nchild.geoLock5 = 30\nchild.geoLocked4 = 0\nchild.geoKeyFrame = 1\n"
          "root.geoPivot = 0.5\n"
          "child.isGeo\n\" \"\n"
          "child.GeoVertexWeight(2)\n\" \"\n"
          "child.GeoVertexWeight(9)\n\" \"\n"
          "child.GeoVertexWeight(3)\n\" \"\n"
          "child.geoLock3\n\" \"\n"
          "child.geoLock5\n\" \"\n"
          "child.geoLocked4\n\" \"\n"
          "child.geoLocked5\n\" \"\n"
          "root.geoPivot1\n\" \"\n"
          "root.geoChildren[1].isGeo\n\" \"\n"
          "Mesh[1].CheckGeoHWeights()\n\" \"\n");
  int isGeo = 0, changed = 0, children = 0, locked4 = 0, locked5 = 0;
  // w3 starts at -1 because the expected answer for vertex 3 is 0; a field that was never read
  // would otherwise look right.
  double w2 = 0, w9 = 0, w3 = -1, lock3 = 0, lock5 = 0, pivot = 0;
  // The addresses follow the order in which the script prints. sscanf stops at the first piece
  // that is not a number, so an error text in the output gives fewer than 11 fields and the test
  // ends here with the output shown.
  ASSERT_EQ(std::sscanf(output.c_str(), "%d %lf %lf %lf %lf %lf %d %d %lf %d %d", &isGeo, &w2, &w9, &w3, &lock3, &lock5,
                        &locked4, &locked5, &pivot, &children, &changed),
            11)
      << output;
  EXPECT_EQ(isGeo, 1);
  EXPECT_FLOAT_EQ(w2, 0.25);
  EXPECT_FLOAT_EQ(w9, 1) << "a weight above 1 is stored as 1";
  EXPECT_EQ(w3, 0);
  EXPECT_DOUBLE_EQ(lock3, 1.5);
  EXPECT_NEAR(lock5, 30, 1e-9) << "angles are degrees for scripts";
  EXPECT_EQ(locked4, 0);
  EXPECT_EQ(locked5, 1);
  EXPECT_DOUBLE_EQ(pivot, 0.5) << "a number written to geoPivot sets the pivot's first parameter";
  // Holds root.geoChildren[1].isGeo, a yes or no for the first child, not a number of children.
  EXPECT_EQ(children, 1);
  EXPECT_GT(changed, 0) << "the host took what the child left";

  // Objects are numbered as the script made them, root before child, after the object 0 that was
  // there already.
  const int root = 1, child = 2;
  ASSERT_EQ(scene.GetGeoParent(child), root);
  // Taken before the save but after the script's CheckGeoHWeights has given the host its share, so
  // this is the state the file has to reproduce.
  const std::vector<GeoBoneWeight> before = GetGeoVertexWeights(scene, mesh, 4);
  scene.save_file = folder.File("rig.mvi");
  ASSERT_TRUE(SaveProject(scene));
  ScriptedScene reopened;
  MrvI& again = reopened.scene;
  ASSERT_TRUE(LoadProject(again, scene.save_file));
  EXPECT_EQ(again.GetGeoParent(child), root);
  EXPECT_EQ(again.Get<int>(MESH, mesh, MESH_PARENT), root);
  ASSERT_TRUE(again.IsGeoMeshValid(child, mesh));
  // Compared for equality, not nearness: a weight has to come back from the project file with its
  // exact value.
  for (int v = 0; v < again.Count(MESH, mesh, MESH_VTX); ++v)
    EXPECT_EQ(GeoVertexWeight(again, child, v), GeoVertexWeight(scene, child, v)) << v;
  const std::vector<GeoBoneWeight> after = GetGeoVertexWeights(again, mesh, 4);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].weight, before[i].weight);
  EXPECT_TRUE(again.IsGeoKeyFrame(child, 3));
  // The digit in a script name counts the parameters from 1, positions before rotations: geoLock1
  // is GEO_PX, geoLock3 is GEO_PZ and geoLocked4 is GEO_RX.
  EXPECT_DOUBLE_EQ(GetGeoLockValue(again, child, GEO_PZ, 3), 1.5);
  EXPECT_FALSE(IsGeoParamLocked(again, child, GEO_RX, 3)) << "geoLocked4 is the rotation about x";
  EXPECT_EQ(again.GetGeoPivot(root).t.x, 0.5);
}

TEST_F(GeoHScripts, ADoneObjectRefusesEditsAndMembersCheckTheirArguments) {
  // geoDone is set first, and the key frame and lock value written afterwards are dropped without
  // an error: both read back as 0 and the script goes on. The bar is printed ahead of the call
  // that fails, to split the expected results from the error text.
  const std::string output =
      Run("o = Shot[1].NewGeoH()\no.geoDone = 1\nframe = 7\no.geoKeyFrame = 1\no.geoLock1 = 4\n"
          "o.geoKeyFrame\n\" \"\no.geoLock1\n\" \"\no.GeoReadVertexWeights()\n\"|\"\n"
          "o.GeoVertexWeight(\"x\")\n");
  EXPECT_EQ(output.substr(0, output.find('|')), "0 0 no attached mesh") << output;
  EXPECT_NE(output.find("Call, but not a function, or no member functions"), std::string::npos) << output;
}

// Without its digit, a write to geoLocked is no lock state: geoLock takes it as the first parameter's lock value.
TEST_F(GeoHScripts, GeoLockedWithoutADigitWritesTheFirstLockValue) {
  const std::string output = Run("o = Shot[1].NewGeoH()\nframe = 2\no.geoLocked = 2.5\no.geoLock1\n");
  const int object = 1;
  // Checked in the scene as well as through geoLock1, so that the script's write and read cannot
  // agree on a wrong parameter.
  EXPECT_DOUBLE_EQ(GetGeoLockValue(scene, object, GEO_PX, 2), 2.5) << output;
  EXPECT_EQ(output, "2.5");
}

// Scripts know whether an object's motion moves its parent by two names, which read and key the same state at the
// script's frame: what one writes the other reads.
TEST_F(GeoHScripts, BothAffectsParentNamesKeyTheSameStateAtTheFrame) {
  // At frame 4 the second name's 1 replaces the first name's 0, and the later key at frame 9
  // leaves frame 4 alone, so the scene has to answer true at 4 and false at 9.
  const std::string output =
      Run("o = Shot[1].NewGeoH()\nframe = 4\no.geoAffectParent = 0\no.geoAffectsParent\n\" \"\n"
          "o.geoAffectsParent = 1\no.geoAffectParent\n\" \"\nframe = 9\no.geoAffectsParent = 0\no.geoAffectParent\n");
  const int object = 1;
  EXPECT_EQ(output, "0 1 0");
  EXPECT_TRUE(GetGeoAffectsParent(scene, object, 4)) << output;
  EXPECT_FALSE(GetGeoAffectsParent(scene, object, 9)) << output;
}

}  // namespace

namespace {

TEST(KurveScripts, ColourCurvesAreReadKeyedAndCopiedAtTheScriptsFrame) {
  LoadShippedConfig();
  ScriptedScene session;
  MrvI& scene = session.scene;
  scene.Begin();
  scene.SetShotFrameCount(0, 20);
  scene.SetShotEnd(0, 19);
  scene.Accept("Shot");
  SceneInterp interp(&scene);
  scene.Begin();
  // Indexes differ in base: l is k[1] and l.CopyTo(1) reaches k[2], so CopyTo counts from 0 where
  // the brackets count from 1. SetCP at frame 10 keys point 1 there, which is why isCPKeyed gives
  // 1 at 10 and 0 at 11. InsertCP takes the point count from 2 to 3. k[6] comes last since its
  // error has to follow the bar.
  const std::string output =
      RunTessel(interp,
                "k = Shot[1].kurve\nl = k[1]\ns = Shot[1].live.kurve[5]\n"
                "l.isAtDefaults()\n\" \"\nl.NCP()\n\" \"\np = l.CP(2)\np.u\n\" \"\nq = s.CP(1)\nq.v\n\" \"\n"
                "frame = 10\nl.SetCP(1, Point(0.1, 0.2))\nl.isAtDefaults()\n\" \"\nl.isCPKeyed(1)\n\" \"\n"
                "frame = 11\nl.isCPKeyed(1)\n\" \"\nframe = 10\nl.CopyTo(1)\nk[2].isCPKeyed(1)\n\" \"\n"
                "l.InsertCP(3)\nl.NCP()\n\" \"\nl.isKeyed()\n\" \"\nl.DeleteCPKey(1, 8)\nframe = 10\nl.isCPKeyed(1)\n"
                "\"|\"\nk[6]\n");
  scene.Accept("Script");
  EXPECT_EQ(output.substr(0, output.find('|')), "1 2 1 1 0 1 0 1 3 3 0") << output;
  EXPECT_NE(output.find("kurve index out of range"), std::string::npos) << output;
}

}  // namespace

namespace {

/// Runs the script in a transaction of its own and gives its output.
std::string RunInTransaction(MrvI& scene, const std::string& script) {
  SceneInterp interp(&scene);
  scene.Begin();
  const std::string output = RunTessel(interp, script);
  scene.Accept("Script");
  return output;
}

TEST(MeshLinkScripts, LinksStayOneAVertexAndBadCallsSaySo) {
  LoadShippedConfig();
  ScriptedScene session;
  MrvI& scene = session.scene;
  scene.Begin();
  const int mesh = NewMesh(scene);
  BuildPrimitiveMesh(scene, mesh, MeshKind::Box, false);
  scene.NewTracker(0);
  scene.NewTracker(0);
  scene.Accept("Mesh");
  const auto run = [&](const std::string& script) { return RunInTransaction(scene, script); };
  // Linking vertex 3 a second time replaces its tracker, so three AddVLink calls leave 2 links.
  // They come back by vertex here, not in the order they were made: link 1 is vertex 1, and link 2
  // is vertex 3 with Tracker2.
  EXPECT_EQ(run("m = Mesh[1]\nm.AddVLink(3, Trk[1])\nm.AddVLink(3, Trk[2])\nm.AddVLink(1, Trk[1])\nm.NVLinks()\n"
                "\" \"\nm.VLinkVtx(1)\n\" \"\nt = m.VLinkTrk(2)\nt.nm\n\" \"\nm.TrkVLink(2, Shot[1])\n\"|\"\n"
                "m.AlignViaLinks()\n"),
            "2 1 Tracker2 |Need at least 3 solved and linked trackers for this operation");
  EXPECT_NE(run("Mesh[1].VLinkVtx(0)\n").find("link index out of range"), std::string::npos);
  // Two kinds of refusal: a lone argument of the wrong type gets this call's own message, whereas
  // a wrong number of arguments reads as a call to no known function.
  const std::string bad = run("Mesh[1].UpdateVerticesFromLinks(Trk[1])\n");
  EXPECT_NE(bad.find("Bad UpdateVerticesFromLinks arguments"), std::string::npos) << bad;
  for (const char* call :
       {"Mesh[1].UpdateVerticesFromLinks(Shot[1], Shot[1])\n", "Mesh[1].HasAnimatedParentTracker(1)\n"}) {
    const std::string refused = run(call);
    EXPECT_NE(refused.find("Call, but not a function, or no member functions"), std::string::npos) << refused;
  }
  EXPECT_EQ(run("Mesh[1].HasAnimatedParentTracker()\n"), "0");
  // No linked tracker is solved, so nothing moves and the stored bounds stay as they are.
  scene.Begin();
  // An arbitrary marker: if an update recomputed the bounds, the 7 would be lost.
  scene.Put(Vector{7, 7, 7}, MESH, mesh, MESH_BBHI);
  scene.Accept("Bounds");
  run("Mesh[1].UpdateVerticesFromLinks()\nMesh[1].UpdateVerticesFromLinks(Shot[1])\n");
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_BBHI).x, 7);
  run("Mesh[1].ClearPins()\nMesh[1].GeoHReplace(Mesh[1], 0)\n");
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_PIN_FRAME), -1);
  EXPECT_EQ(scene.Get<Ruid>(MESH, mesh, MESH_PIN_SHOT), 0);
}

// From a shot, a linked vertex goes onto its solved tracker in the mesh's own frame, and an axis that the mesh scales
// to nothing keeps the unscaled coordinate. A camera without a shot asks for the links of no shot: nothing moves.
TEST(MeshLinkScripts, UpdatingFromAShotOrACameraMovesThatShotsLinks) {
  LoadShippedConfig();
  ScriptedScene session;
  MrvI& scene = session.scene;
  scene.Begin();
  const int mesh = NewMesh(scene);
  BuildPrimitiveMesh(scene, mesh, MeshKind::Box, false);
  scene.Put(Vector(2, 0, 4), MESH, mesh, MESH_SCALE);
  const int tracker = scene.NewTracker(0);
  scene.SetTkSolved(tracker, {4, 6, 8}, TKSOLVE_STATIC);
  AddVLink(scene, mesh, 3, tracker);
  const int unshot = scene.NewCamera();
  scene.Put(-1, OBJECT, unshot, OBJ_SHOT);
  const Vector before = scene.Get<Vector>(MESH, mesh, MESH_VTX, 3);
  scene.Accept("Mesh");
  const auto run = [&](const std::string& script) { return RunInTransaction(scene, script); };
  ASSERT_EQ(scene.Get<int>(OBJECT, unshot, OBJ_SHOT), -1);
  run("Mesh[1].UpdateVerticesFromLinks(Obj[" + std::to_string(unshot + 1) + "])\n");
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 3), before);
  run("Mesh[1].UpdateVerticesFromLinks(Shot[1])\n");
  // The tracker at (4, 6, 8) is divided by the scale (2, 0, 4): x is 4 / 2 = 2, z is 8 / 4 = 2,
  // and y stays 6 because its scale is zero.
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 3), Vector(2, 6, 2));
}

TEST(MeshLinkScripts, AnAlignmentThatFindsNoRotationAnswersAReason) {
  // A solved position that is not a number leaves the rotation fit without an answer: no verb may answer success.
  LoadShippedConfig();
  ScriptedScene session;
  MrvI& scene = session.scene;
  scene.Begin();
  const int mesh = NewMesh(scene);
  BuildPrimitiveMesh(scene, mesh, MeshKind::Box, false);
  // Three links meet the minimum that AlignViaLinks asks for, so the refusal comes from the fit
  // and not from the count. Vertices 0 and 1 get the x values 0 and 1, and vertex 2 gets the NaN.
  for (int vertex = 0; vertex < 3; ++vertex) {
    const int tracker = scene.NewTracker(0);
    scene.SetTkSolved(tracker, {vertex == 2 ? std::nan("") : 1.0 * vertex, 1, 2}, TKSOLVE_STATIC);
    AddVLink(scene, mesh, vertex, tracker);
  }
  scene.Accept("Mesh");
  for (const char* verb : {"AlignViaLinks", "AlignViaLinksUniform", "AlignViaLinksScaled"}) {
    SceneInterp interp(&scene);
    scene.Begin();
    EXPECT_EQ(RunTessel(interp, std::string("Mesh[1].") + verb + "()\n"),
              "The mesh could not be fitted to its linked trackers")
        << verb;
    scene.Accept("Script");
  }
}

}  // namespace
