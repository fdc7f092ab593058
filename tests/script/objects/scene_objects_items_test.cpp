// Scripts on the scene's shots, splines, meshes, blips and the session's state.
#include "script/objects/scene_objects_fixture.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/base/files.h"
#include "core/base/progress.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "engine/frames/save_sequence.h"
#include "engine/frames/shot_cache.h"
#include "engine/lens/lens_presets.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/interface_state.h"
#include "scene/project/project.h"
#include "script/lang/host.h"
#include "script/objects/scene_thing.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"

namespace {

// A new object's lens is the lens model the preference names by its place in the list; a number a script gives the
// preference that names no model gives the Classic lens.
TEST_F(SceneObjectsTest, ANewObjectTakesTheLensModelOfThePreference) {
  const std::pair<int, const char*> cases[] = {{2, "3"}, {11, "12"}, {12, "1"}, {-1, "1"}, {50, "1"}};
  for (const auto& [choice, type] : cases) {
    // A number that is none of the choices can't be set from a script, but a preference file may hold one.
    const ScopedPref lens(Pref::lens, choice);
    EXPECT_EQ(Run("o = new Cam o.lensType"), type) << choice;
  }
}

TEST_F(SceneObjectsTest, ObjectLensBitsKeyTypesAndMotionProfiles) {
  scene.SetObjTransform(0, 2, XfKey{Transform::Translation({1, 2, 3}), KEY_KEYED}, PATH_SEED);
  const Case cases[] = {
      {"o = Obj[1] o.calcBits = 0 o.calcCubic = 1 o.calcRolling = 1 o.calcBits; \" \"; o.calcCubic; o.calcQuartic",
       "130 10"},
      {"o = Obj[1] o.calcBits = 3 o.calcDistortion = 0 o.calcBits; o.calcQuadratic", "20"},
      {"o = Obj[1] o.minTrackLength = 7 o.maxTrackerCount = 90 o.minTrackLength; \" \"; o.maxTrackerCount", "7 90"},
      {"o = Obj[1] o.lenstype; \" \"; o.lenstypeName == o.lensTypeName", " 1"},
      {"frame = 2 o = Obj[1] o.seedKeyType = 5 o.seedKeyType", "5"},
      {"o = Obj[1] o.quadratic = 0.5 o.zoomAffectsDistortion = 0 o.zoomQuadratic", "0.5"},
      {"Obj[1].motionProfile = \"\"", "Bad motion profile string length (<=4)"},
      {"Obj[1].motionProfile = \"longer\"", "Bad motion profile string length (<=4)"},
      {"Obj[1].motionProfile = 3", "Profile name must be a string"},
      {"Obj[1].motionProfile = \"zq\"", "Unrecognized motion profile"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
  EXPECT_EQ(scene.Get<int>(OBJECT, 0, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN), 7);
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, RotoSplinesTellWhichObjectOwnsAPoint) {
  // The camera's own layer covers the whole image. A square about the centre (after the spline's centre vertex) marks
  // the object, and the topmost layer decides where it overlaps another.
  const std::string square =
      "while (#s.vtx < 5) n = new s.vtx end frame = 0 v = s.vtx[2] v.uv = Point(-0.5, -0.5) v = s.vtx[3] "
      "v.uv = Point(0.5, -0.5) v = s.vtx[4] v.uv = Point(0.5, 0.5) v = s.vtx[5] v.uv = Point(-0.5, 0.5) ";
  const int object = scene.NewObject();
  ASSERT_EQ(scene.GetObjShot(object), 0);
  EXPECT_EQ(Run("o = Obj[2] s = new Shot[1].spline s.obj = Cam[1] " + square +
                "c = Cam[1] frame = 2 c.insideSplines(Point(0, 0)); c.insideSplines(Point(0.9, 0.9)); "
                "o.insideSplines(Point(0, 0)); s = new Shot[1].spline s.obj = o " +
                square + "frame = 2 c.insideSplines(Point(0, 0)); o.insideSplines(Point(0, 0))"),
            "11001");
  EXPECT_NE(Run("Cam[1].insideSplines(1)").find("Call, but not a function"), std::string::npos);
}

TEST_F(SceneObjectsTest, RotoSplinesAndTheirVertices) {
  scene.Put(1.5, SHOT, 0, SHOT_ASPECT);
  const Case cases[] = {
      {"s = new Shot[1].spline typeof(s); #s.vtx; typeof(s.vtx[1])", "MrvSpline2MrvSplineVtx"},
      {"s = new Shot[1].spline frame = 3 v = s.vtx[1] v.uv = Point(0.5, 0.25) p = v.uv p.u; \" \"; p.v; \" \"; "
       "v.isKeyed",
       "0.5 0.25 1"},
      {"s = new Shot[1].spline delete s.vtx[1] delete s.vtx[2] #s.vtx", "2"},
      {"s = new Shot[1].spline s.vtx[3]", "spline vertex index out of range"},
      {"Shot[1].spline[99]", "spline index out of range"},
      {"s = new Shot[1].spline s.isEnableKeyed = -1 frame = 4 s.isEnabled; s.isEnableKeyed", "00"},
      {"s = new Shot[1].spline s.obj = Obj[1] typeof(s.obj); s.obj = 3 typeof(s.obj)", "MrvObjnull"},
      {"s = new Shot[1].spline Shot[1].spline.AddAttr(\"depth\", 2) s.depth; s.depth = 5 s.depth", "25"},
      {"s = new Shot[1].spline s.willDelete = 1 s.willDelete; s.uniqueID = 3", ""},
      {"s = new Shot[1].spline s.vtx[1].nosuch = 1", "No such attribute"},
      {"s = new Shot[1].spline s.vtx[1].spline = s", "No such attribute"},
      {"s = new Shot[1].spline Scene.selectedSpline = s Scene.selectedSpline == s;"
       " Scene.selectedSpline = null typeof(Scene.selectedSpline)",
       "1null"},
      {"Scene.selectedSpline = 0", "Can't assign to this object"},
      {"s = new Shot[1].spline s.isDone = 1 s.isDone = 0 frame = 2 v = s.vtx[1] v.uv = Point(0.5, 0.25) v.uv.u", "0.5"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);

  // A done spline refuses every edit of its keys and vertices with the locked warning only: the script goes on.
  const Case refused[] = {
      {"s = new Shot[1].spline s.isDone = 1 frame = 2 s.vtx[1].uv = Point(0.5, 0.25) s.vtx[1].isKeyed", "0"},
      {"s = new Shot[1].spline s.isDone = 1 frame = 2 s.vtx[2].isKeyed = 1 s.vtx[2].isKeyed", "0"},
      {"s = new Shot[1].spline v = new s.vtx s.isDone = 1 s.vtx[3].isCorner = 1 s.vtx[3].isCorner", "0"},
      {"s = new Shot[1].spline s.isDone = 1 frame = 5 s.isEnabled = 0 s.isEnabled", "1"},
      {"s = new Shot[1].spline s.isDone = 1 s.isEnableKeyed = -1 s.isEnableKeyed", "1"},
      {"s = new Shot[1].spline v = new s.vtx s.isDone = 1 delete s.vtx[3] s.vtx[3].Kill() #s.vtx; typeof(new s.vtx)",
       "3null"},
      // Before frame 0 a spline is neither enabled nor keyed.
      {"s = new Shot[1].spline frame = -3 s.isEnabled; s.isEnableKeyed; frame = 0 s.isEnabled; s.isEnableKeyed",
       "0011"},
  };
  for (const Case& c : refused) EXPECT_EQ(Run(c.script), c.output) << c.script;

  // Only a vertex really removed marks the splines as changed.
  Run("s = new Shot[1].spline v = new s.vtx s.isDone = 1");
  const std::string last = "Shot[1].spline[" + std::to_string(scene.CountOrZero(SHOT, 0, SHOT_SPLINES)) + "]";
  SetSplinesChanged(scene, false);
  Run("delete " + last + ".vtx[3]");
  EXPECT_FALSE(GetSplinesChanged(scene));
  Run(last + ".isDone = 0 delete " + last + ".vtx[3]");
  EXPECT_TRUE(GetSplinesChanged(scene));

  // "isKeyedNoCalc" = 0 only takes the key away: the frame keeps its position, and the frames between keep theirs
  // until the track is interpolated again; "isKeyed" = 0 interpolates at once.
  for (const bool recalc : {false, true}) {
    const std::string unkey = recalc ? "v.isKeyed = 0 " : "v.isKeyedNoCalc = 0 ";
    const std::string out =
        Run("s = new Shot[1].spline v = s.vtx[1] frame = 0 v.uvRaw = Point(0.15, 0.1) frame = 10 "
            "v.uvRaw = Point(0.75, 0.3) frame = 5 a = v.uvRaw a.u; \" \"; frame = 10 " +
            unkey +
            "v.isKeyed; \" \"; b = v.uvRaw b.u; \" \"; frame = 5 c = v.uvRaw c.u; \" \"; v.ReCalc() d = v.uvRaw d.u");
    double before = 0, at10 = 0, at5 = 0, after = 0;
    int keyed = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %d %lf %lf %lf", &before, &keyed, &at10, &at5, &after), 5) << out;
    EXPECT_EQ(keyed, 0) << out;
    // With the key at 10 gone, the one at frame 0 holds the whole track once it is interpolated.
    EXPECT_NEAR(at10, recalc ? 0.15 : 0.75, 1e-6) << out;
    EXPECT_NEAR(at5, recalc ? 0.15 : before, 1e-6) << out;
    EXPECT_NEAR(before, 0.45, 1e-6) << out;
    EXPECT_NEAR(after, 0.15, 1e-6) << out;
  }

  // A spline's plain values have no key states: such a name reads nothing and writes nothing.
  EXPECT_EQ(Run("s = new Shot[1].spline k = s.isDoneIsKeyed typeof(k); k = s.colorAnimated typeof(k)"), "nullnull");
  Run("s = new Shot[1].spline s.isDoneKeyType = 1 s.isDoneIsKeyed = 1");
  EXPECT_EQ(scene.Get<int>(SPLINE, scene.GetShotSpline(0, scene.CountOrZero(SHOT, 0, SHOT_SPLINES) - 1), SPLINE_LOCK),
            0);

  // The refused write left the vertex where it was.
  Run("s = new Shot[1].spline s.isDone = 1 frame = 2 s.vtx[1].uv = Point(0.5, 0.25)");
  const int locked = scene.GetShotSpline(0, scene.CountOrZero(SHOT, 0, SHOT_SPLINES) - 1);
  EXPECT_FALSE(IsVertexKeyed(scene, locked, kSplineCentre, 2));
  EXPECT_NE(GetSplineVertex(scene, locked, kSplineCentre, 2).x, 0.75);

  // A spline marked for deletion goes when the run ends; the shot keeps the others.
  const int before = scene.CountOrZero(SHOT, 0, SHOT_SPLINES);
  SceneInterp interp(&scene);
  RunTessel(interp, "s = new Shot[1].spline t = new Shot[1].spline delete s");
  ApplyDeferredDeletes(interp);
  EXPECT_EQ(scene.CountOrZero(SHOT, 0, SHOT_SPLINES), before + 1);
  const int spline = scene.GetShotSpline(0, before);
  EXPECT_NEAR(GetSplineVertex(scene, spline, 0, 3).x, 0, 1e-9);
  Run("frame = 3 Shot[1].spline[" + std::to_string(before + 1) + "].vtx[1].uv = Point(0.5, 0.2)");
  EXPECT_NEAR(GetSplineVertex(scene, spline, 0, 3).x, 0.75, 1e-6);
  EXPECT_NEAR(GetSplineVertex(scene, spline, 0, 3).y, 0.2, 1e-6);
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, ShotSettingsAndSkipMarks) {
  const Case cases[] = {
      {"s = Shot[1] s.renderFile = \"out.mov\" s.renderFile; s.batchMode = 1 s.renderReady", "out.mov1"},
      {"s = Shot[1] s.edgeSize = 3 s.edgeSize; \" \"; s.trackerFilterType = 2 s.trackerFilterType", "3 2"},
      {"frame = 4 Shot[1].skipFrame", "0"},
      {"Shot[1].aspect = null", "No value to assign to shot attribute 'aspect'"},
      {"Shot[1].is16Bit", "0"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
}

// A new aspect is the working one at once, and the outlines of the shot's splines keep their places in the image.
TEST_F(SceneObjectsTest, AWrittenAspectIsWorkingAndKeepsSplinesInPlace) {
  const std::string make =
      "s = new Shot[1].spline while (#s.vtx < 3) n = new s.vtx end frame = 3 s.vtx[3].uv = Point(0.5, 0.2) ";
  EXPECT_EQ(Run(make + "Shot[1].aspect = 2 Shot[1].aspect \" \" Shot[1].aspectRef"), "2 2");
  const int spline = scene.GetShotSpline(0, scene.CountOrZero(SHOT, 0, SHOT_SPLINES) - 1);
  EXPECT_NEAR(GetSplineVertex(scene, spline, kFirstOutlineVertex, 3).x, 0.5 * 2, 1e-6);
  const std::string last = std::to_string(scene.CountOrZero(SHOT, 0, SHOT_SPLINES));
  EXPECT_EQ(Run("frame = 3 printf(\"%.3f\", Shot[1].spline[" + last + "].vtx[3].uv.u)"), "0.500");
}

// A distortion-map sequence is written behind the progress window that the application provides.
TEST_F(SceneObjectsTest, DistortionMapSequencesShowTheirProgress) {
  const TempFolder folder;
  std::vector<std::string> titles;
  SceneAppCalls().runWithProgress = [&](MrvI&, const std::string& title, const std::function<void(Progress&)>& work) {
    titles.push_back(title);
    Progress progress;
    work(progress);
  };
  const std::string path = folder.File("map.0000.png");
  const std::string written = Run("Shot[1].WriteUndistortSequence(\"" + path + "\")");
  SceneAppCalls().runWithProgress = nullptr;
  EXPECT_EQ(written, "1");
  EXPECT_EQ(titles, std::vector<std::string>{"Writing UVMaps"});
  EXPECT_TRUE(FileExists(path));
}

// Flush opens the shot's sources again, even when nothing about them changed.
TEST_F(SceneObjectsTest, FlushOpensTheShotAgain) {
  GetShotCache(scene, 0);
  const std::shared_ptr<ShotImages> before = scene.shotCaches.at(0);
  ASSERT_TRUE(before);
  Run("Shot[1].Flush()");
  ASSERT_TRUE(scene.shotCaches.at(0));
  EXPECT_NE(scene.shotCaches.at(0), before);
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, MeshEdgeTablesAndEdgeAccumulators) {
  const std::string triangle =
      "m = new Mesh m.SetVtx(1, Vector(-1, -1, 0)) m.SetVtx(2, Vector(1, -1, 0)) m.SetVtx(3, Vector(0, 1, 0))"
      " m.SetFace(1, Vector(1, 2, 3)) e = m.Edges() ";
  const std::string accumulator = "a = Mesh[1].EdgeAccumulator() a.Reset(4, 8) ";
  const Case cases[] = {
      {"e.VertexCount(); e.EdgeCount(); e.VertexToFirstEdge(1); e.EdgeSrcVertex(1); e.EdgeFace1(1); e.EdgeFace2(1)",
       "361110"},
      {"e.EdgeSrcVertex(0); e.EdgeDstVertex(99); e.VertexToFirstEdge(9)", "000"},
      {"e.Nonsense()", "Call, but not a function, or no member functions"},
      // An accumulator starts with a bucket for each of the mesh's vertices.
      {"b = m.EdgeAccumulator() b.VertexCount(); b.AddEdge(1, 3) b.EdgeCount(); b.FindEdge(1, 3)", "311"},
      {"typeof(m.vtx); \" \"; typeof(m.norm); \" \"; typeof(m.texco)",
       "MrvMeshVtxList MrvMeshNormList MrvMeshTexCoList"},
  };
  for (const Case& c : cases) {
    const std::string out = Run(triangle + c.script);
    EXPECT_NE(out.find(c.output), std::string::npos) << c.script << " gave " << out;
  }
  const Case accumulated[] = {
      {"a.AddEdge(2, 4) a.AddEdge(2, 1) a.AddEdge(2, 4) a.EdgeCount(); a.FindEdge(2, 4); a.FindEdge(4, 2);"
       " a.NEdgesOnVertex(2); a.SecondVertex(2, 1); a.EdgeIndex(2, 1); g = a.GetEdge(1) g[1]; g[2]",
       "21021224"},
      {"a.AddEdge(0, 1)", "AddEdge vertex numbers out of range"},
      {"a.FindEdge(1, 5)", "FindEdge vertex numbers out of range"},
      {"a.GetEdge(1)", "GetEdge edge number out of range"},
      {"a.NEdgesOnVertex(5)", "NEdgesOnVertex vertex number out of range"},
      {"a.SecondVertex(1, 1)", "SecondVertex number out of range"},
      {"a.EdgeIndex(1, 1)", "EdgeIndex number out of range"},
      {"a.Reset(2000000000, 1)", "Reset vertex count out of range"},
  };
  for (const Case& c : accumulated) {
    const std::string out = Run(triangle + accumulator + c.script);
    EXPECT_NE(out.find(c.output), std::string::npos) << c.script << " gave " << out;
  }
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, BlipsOnTheScriptsFrame) {
  const Case cases[] = {
      {"frame = 2 b = Shot[1].blip #b; \" \"; c = new b #b; \" \"; c.number; c.frame; typeof(c.obj)", "0 1 12null"},
      {"frame = 7 Shot[1].blip[1]", "blip index out of range"},
      {"frame = 2 c = new Shot[1].blip c.amplitude = 0.5 c.amplitude * 65535; \" \"; c.obj = Obj[1] c.obj.nm; "
       "c.uv = Point(0.25, -0.5) p = c.uv p.v",
       "32768 Camera01-0.5"},
      {"frame = 2 c = new Shot[1].blip frame = 3 d = new Shot[1].blip c.following = d e = c.following e.frame", "3"},
      {"frame = 2 b = Shot[1].blip x = new b b.Reset() #b", "0"},
      // A blip of a frame whose list is there but empty is out of range.
      {"frame = 2 b = Shot[1].blip c = new b b.Reset() c.amplitude", "object index out of range"},
      // A frame before the first has no blips: none are listed, made or cleared there.
      {"x = new Shot[1].blip frame = -1 b = Shot[1].blip #b; \" \"; b.Reset() typeof(new b); \" \"; frame = 0 #b",
       "0 null 1"},
      {"frame = -1 Shot[1].blip[1]", "blip index out of range"},
      // 16-bit fields keep the low 16 bits of the truncated number (70000 - 65536 = 4464); a negative type empties.
      {"frame = 2 c = new Shot[1].blip c.size = -1 c.size; \" \"; c.size = 65537.9 c.size; \" \"; c.type = 70000.7 "
       "c.type; \" \"; c.type = 1e12 c.type; \" \"; c.type = -2.9 typeof(c.type)",
       "65535 1 4464 0 null"},
      // An amplitude far outside 0 to 1 clamps to the ends; one that is no number stores 0.
      {"frame = 2 c = new Shot[1].blip c.amplitude = 1e15 c.amplitude * 65535; \" \"; c.amplitude = -1e15 "
       "c.amplitude * 65535; \" \"; c.amplitude = 0.0 / 0.0 c.amplitude * 65535",
       "65535 0 0"},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.script);
    EXPECT_NE(out.find(c.output), std::string::npos) << c.script << " gave " << out;
  }
  // A refused link or item reports why ("not an object", "object not a blip", "blip is on a different frame"), and
  // the assignment then reports that it could not be made: two errors.
  for (const char* refused : {"c.trk = 5", "c.obj = \"x\"", "c.following = Obj[1]", "c.previous = c",
                              "frame = 4 d = new Shot[1].blip c.following = d"}) {
    SceneInterp interp(&scene);
    const std::string out = RunTessel(interp, std::string("frame = 2 c = new Shot[1].blip ") + refused);
    EXPECT_EQ(interp.errorCount, 2) << refused;
    EXPECT_NE(out.find("Can't assign to this object"), std::string::npos) << refused << " gave " << out;
  }
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, TrackersSampleTheImageUnderThem) {
  AddTracker(0, {0, 0}, 0, 5);
  EXPECT_EQ(Run("frame = 3 typeof(Trk[1].AvgImgColor()); frame = 8 typeof(Trk[1].AvgImgColor())"), "Vectornull");
  EXPECT_EQ(Run("frame = 8 typeof(Trk[1].AvgImgColor3D())"), "null");
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, ShotsOrderTheirSplinesAndReadFrameMetadata) {
  const Case cases[] = {
      {"s = Shot[1] n = s.NSpline() a = new s.spline b = new s.spline a.nm = \"A\" b.nm = \"B\""
       " s.MoveSpline(n + 2, n + 1) x = s.Spline(n + 1) x.nm; y = s.Spline(n + 2) y.nm; s.NSpline() - n",
       "BA2"},
      {"s = Shot[1] s.Spline(0)", "invalid spline index"},
      {"s = Shot[1] s.insideSpline(\"no such spline\", Point(0, 0))", "spline name not found"},
      {"s = Shot[1] s.MoveSpline(1, s.NSpline() + 1)", "invalid from/to spline index"},
      {"s = Shot[1] s.MetaPresent(\"nothing\"); \"[\"; s.MetaNameByIndex(1); s.MetaValueByIndex(0); \"]\"", "0[]"},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.script);
    EXPECT_NE(out.find(c.output), std::string::npos) << c.script << " gave " << out;
  }
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, PointsInsideAndAroundASpline) {
  SplineCreateRequest box;
  box.kind = SplineCreateRequest::Rectangle;
  box.p0 = {-0.5, -0.5};
  box.p1 = {0.5, 0.5};
  const int spline = NewSpline(scene, 0, box);
  scene.PutS("Box", SPLINE, spline, SPLINE_NAME);
  EXPECT_EQ(Run("frame = 0 s = Shot[1] s.insideSpline(\"Box\", Point(0, 0)); s.insideSpline(\"Box\", Point(0.95, 0.9));"
                " s.insideSpline(\"box\", Point(0, 0))")
                .substr(0, 2),
            "10");
  EXPECT_EQ(Run("frame = 0 s = Shot[1] b = s.Spline(s.NSpline()) p = b.PerimeterUV(1.25) q = b.PerimeterUV(0.25)"
                " p.u == q.u; p.v == q.v; typeof(b.CPFracUV(0.5))"),
            "11Point");
}

}  // namespace

#include "scene/items/xml_clipboard.h"
#include "script/objects/mesh_things.h"
#include "script/objects/scene_thing.h"

namespace {

TEST_F(SceneObjectsTest, SessionStateRangesRoomsClipboardAndTags) {
  SceneAppCalls().scriptArguments = {"+shot", "a.mov", "-quiet"};
  std::vector<std::string> records;
  SceneAppCalls().usageRecord = [&](const std::string& name, const auto& properties, const std::string& type) {
    std::string text = name + "/" + type;
    for (const auto& [key, value] : properties) text += " " + key + "=" + value;
    records.push_back(text);
  };
  scene.Attached<XmlClipboard>().node->name = "ClipboardKeys";
  const Case cases[] = {
      // Saved ranges are kept as written, outside the shot.
      {"Scene.playStart2 = 40.6 Scene.playEnd2 = -3 Scene.playStart2; \" \"; Scene.playEnd2; \" \"; Scene.playStart1",
       "41 -3 0"},
      {"#Scene.ARGV; Scene.ARGV[2]; typeof(Scene.ARGV)", "3a.movMrvARGVList"},
      {"Scene.ARGV[4]", "object index out of range"},
      {"Scene.branchName = \"alt\" Scene.branchName; Scene.branchName = null \"[\"; Scene.branchName; \"]\"", "alt[]"},
      {"Scene.activeRoom = \"Solve\" Scene.activeRoom", "Solve"},
      {"Scene.clipXML.tag", "ClipboardKeys"},
      {"x = Scene.EmptyXMLNode() x.tag = \"Mine\" Scene.clipXML = x Scene.clipXML.tag", "Mine"},
      {"Scene.releaseAsWritten; Scene.batchCancelFlag", "00"},
      {"Scene.editNoteID = \"1234567890123\" Scene.editNoteID", "1234567890123"},
      {"t = Scene.TemplateTags() #t; \" \"; t[4][\"tag\"]; \" \"; t[4][\"description\"]", "37 <HOME> Home directory"},
      {"j = Scene.TemplateTagsJSON() substr(j, 1, 3)", "[\n "},
      {"Scene.SaveDeferred(1); Scene.SaveDeferred(0)", "01"},
      // The flag keeps the rounded number it was given.
      {"Scene.SaveDeferred(2.4); Scene.SaveDeferred(0); Scene.SaveDeferred(0)", "020"},
      {"typeof(Scene.rootPhase)", "null"},
      {"typeof(Phase); #Phase", "MrvPhaseList0"},
      {"#Flex; #Curve; #Obj[1].line", "000"},
      {"Shot[1].kurve[1].NCP()", "2"},
      {"Scene.SetFolderPref(0, \"/x\")", "object index out of range"},
      {"Scene.UpdatePrepSetsFromFile(0, \"no such file\"); Scene.RunTrackersFwd(1)", "-10"},
      // Without a display there are no monitors, and their places read as zero.
      {"p = Scene.mon1Size p.u + p.v", "0"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
  EXPECT_EQ(scene.Attached<XmlClipboard>().node->name, "Mine");
  SceneAppCalls().scriptArguments.clear();
  Run("Scene.AnalyticsEvent(\"Opened\") Scene.AnalyticsEvent(\"Used\", \"tool\", \"x\")"
      " Scene.AnalyticsEvent(\"Rig\", [\"a\": 1, 2])");
  EXPECT_NE(Run("Scene.AnalyticsEvent(\"Rig\", [1, 2])").find("Must be a keyed list"), std::string::npos);
  SceneAppCalls().usageRecord = nullptr;
  EXPECT_EQ(records, (std::vector<std::string>{"Event/Opened", "Event/Used tool=x", "Rig/ a=1 tag2=2"}));

  // The tidy-up mode reaches the window as the rounded number; what each mode means is the window's.
  std::vector<int> modes;
  const auto tidyUp = SceneScriptFolderHooks().tidyUp;
  SceneScriptFolderHooks().tidyUp = [&](int mode) {
    modes.push_back(mode);
    return 7;
  };
  EXPECT_NE(Run("Scene.TidyUpScripts(2); Scene.TidyUpScripts(0.4)").find("77"), std::string::npos);
  SceneScriptFolderHooks().tidyUp = tidyUp;
  EXPECT_EQ(modes, (std::vector<int>{2, 0}));
}

}  // namespace

#include "support/scene/scripted_scene.h"
#include "support/scene/solved_scene.h"

namespace {

TEST(TrackerScriptCalls, ConfidenceAndCombining) {
  ScriptedScene session;
  MrvI& scene = session.scene;
  scene.Begin();
  MakeSolvedScene(scene, {.frames = 12, .trackers = 3});
  scene.Accept("Solve");
  SceneInterp interp(&scene);
  // Rays that meet exactly leave no spread, and the nearest point is the solved one.
  const std::string confidence = RunTessel(interp, R"(c = Trk[1].ConfidenceInfo()
e = c["mean_err"]
printf("%d %.6f %.6f |", #c, c["std_dev"].z, e.Dot(e))
j = Trk[1].ConfidenceInfoJSON()
substr(j, 1, 13)
)");
  EXPECT_EQ(confidence, "4 0.000000 0.000000 |{\n  \"std_dev\"");
  // Smoothing a path that is smooth already leaves it where it was.
  SceneInterp filtering(&scene);
  const Vector placed = scene.GetObjTransformValue(0, 6).t;
  EXPECT_EQ(RunTessel(filtering, "Obj[1].FilterSolvePath() Obj[1].FilterSeedFOV(0, 11) Obj[1].FilterSolvePath(1)"),
            "Run-time error, test.tsl::1, Call, but not a function, or no member functions\nin test.tsl::1");
  EXPECT_NEAR(Length(scene.GetObjTransformValue(0, 6).t - placed), 0, 0.05 * Length(placed));
  // A solved tracker is seen where it was tracked.
  SceneInterp projecting(&scene);
  EXPECT_EQ(RunTessel(projecting, R"(frame = 5 t = Trk[2] p = Shot[1].ImagePosition(t.ovec)
printf("%d", abs(p.u - t.u) + abs(p.v - t.v) < 1e-6))"),
            "1");

  const int before = scene.CountOrZero(TRACKER);
  SceneInterp combining(&scene);
  scene.Begin();
  EXPECT_NE(RunTessel(combining, "Trk[1].CombineFrom(Trk[2]) Trk[1].CombineFrom(Obj[1])")
                .find("Call, but not a function, or no member functions"),
            std::string::npos);
  EXPECT_TRUE(scene.IsTkDone(0));
  scene.Accept("Combine");
  EXPECT_EQ(scene.CountOrZero(TRACKER), before) << "the other tracker stays for the script to delete";
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, ShotsFetchAheadWriteMapsAndKeepPrepSets) {
  TempFolder folder;
  const std::string map = folder.File("undistort.exr");
  const Case cases[] = {
      {"Shot[1].ReadAhead(10)", "ReadAhead request is not in range of frames"},
      {"Shot[1].ReadAhead(0) Shot[1].CeaseFire() Shot[1].FlushDiskCache() \"ok\"", "ok"},
      {"Shot[1].LoadPrepSetsFromFile(0, \"no such file\")", "-1"},
      {"m = Shot[1].UndistortImageMap(1, 0) typeof(m)", "MrvImage"},
      {"m = Shot[1].RotoMatteForObject(Obj[1]) typeof(m); m.width == Shot[1].width", "MrvImage1"},
      {"Shot[1].ReadAhead()", "Call, but not a function, or no member functions"},
      {"Shot[1].matchFrameNumbers = 0 Shot[1].frameMatchOffset; length(Shot[1].readerType)", "01"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
  EXPECT_EQ(Run("Shot[1].WriteUndistortImage(\"" + map + "\")"), "1");
  EXPECT_TRUE(FileExists(map));
  const std::string lut = folder.File("grade.cube");
  EXPECT_EQ(Run("Shot[1].WriteCubeMap(\"" + lut + "\", 4)"), "1");
  EXPECT_NE(ReadWholeFile(lut).value_or("").find("_SIZE"), std::string::npos);
  // Every third frame of ten, numbered one after the other, without opening them afterwards.
  const std::string frames = folder.File("out0000.png");
  EXPECT_EQ(Run("Shot[1].renderFile = \"" + frames + "\" Shot[1].Render(0, 3)"), "1");
  EXPECT_TRUE(FileExists(frames));
  EXPECT_TRUE(FileExists(folder.File("out0003.png")));
  EXPECT_FALSE(FileExists(folder.File("out0004.png")));
  // Shifting the shot back brings what was tracked from frame 3 on to its start.
  AddTracker(0, {0.25, -0.5}, 3, 9);
  EXPECT_EQ(Run("frame = 0 Trk[1].valid; Shot[1].TimeShift(-3) Trk[1].valid"), "01");
}

}  // namespace

namespace {

// A batch run's Render writes the shot at once and, when its first number asks, hands the movie to the system's
// player; frames, a refused write and a 0 are left unopened.
TEST_F(SceneObjectsTest, ABatchRenderOpensAWholeMovieOnlyWhenAsked) {
  TempFolder folder;
  UiState(scene).batch = true;
  std::vector<std::string> opened;
  const auto opener = SequenceOpener();
  SequenceOpener() = [&](const std::string& address) { opened.push_back(address); };
  const std::string movie = folder.File("out.mov"), frames = folder.File("open0000.png");
  const struct {
    std::string path, script, result;
    std::vector<std::string> opened;
  } cases[] = {
      {movie, "Shot[1].Render(0)", "1", {}},
      {movie, "Shot[1].Render(1, 2)", "1", {"file:" + movie}},
      {movie, "Shot[1].Render()", "1", {"file:" + movie}},
      {frames, "Shot[1].Render(1)", "1", {}},
      {folder.File("gone/out.mov"), "Shot[1].Render(1)", "0", {}},
  };
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(Run("Shot[1].renderFile = \"" + c.path + "\" " + c.script), c.result) << c.script << " " << c.path;
    EXPECT_EQ(opened, c.opened) << c.script << " " << c.path;
  }
  EXPECT_TRUE(FileExists(movie));
  SequenceOpener() = opener;
}

// With no dialog to show it in, a script's Render writes the file that a sent project names only once it is the
// user's: the project's own file is refused and left as it was; one the script sets here is written.
TEST_F(SceneObjectsTest, ARenderWithNoDialogRefusesTheFileASentProjectNames) {
  TempFolder folder, sender;
  const std::string victim = folder.Write("victim.png", "precious"), own = folder.File("own0000.png");
  EXPECT_EQ(Run("Shot[1].renderFile = \"" + victim + "\" Shot[1].renderFile"), victim);
  scene.Accept("Render file");
  scene.save_file = sender.File("sent.mvi");
  ASSERT_TRUE(SaveProject(scene));
  ASSERT_TRUE(LoadProject(scene, sender.File("sent.mvi"), kLoadQuietly));
  scene.Begin();
  for (const bool batch : {false, true}) {
    UiState(scene).batch = batch;
    EXPECT_EQ(Run("Shot[1].Render(0)"), "0") << batch;
    EXPECT_EQ(ReadWholeFile(victim).value_or(""), "precious") << batch;
  }
  EXPECT_EQ(Run("Shot[1].renderFile = \"" + own + "\" Shot[1].Render(0)"), "1");
  EXPECT_TRUE(FileExists(own));
}

TEST_F(SceneObjectsTest, MeshVerticesFacesAndSelections) {
  // A square of two triangles.
  const std::string square =
      "m = new Mesh m.SetVtx(1, Vector(0, 0, 0)) m.SetVtx(2, Vector(1, 0, 0)) m.SetVtx(3, Vector(1, 1, 0))"
      " m.SetVtx(4, Vector(0, 1, 0)) m.SetFace(1, Vector(1, 2, 3)) m.SetFace(2, Vector(1, 3, 4)) ";
  const Case cases[] = {
      // A vertex before the last coloured one reads the list's default, opaque black (0xFF000000 as a 32-bit int).
      {"m.SetVtxColor(3, 255) m.GetVtxColor(3); m.GetVtxColor(1); m.SetVtxTexCo(2, Point(0.5, 0.25)) "
       "p = m.GetVtxTexCo(2) p.u",
       "255-167772160.5"},
      {"m.SetVtxSelect(1, 1) m.SetVtxSelect(3, 1) m.SetVtxSelect(4, 1) m.SelectFacesFromVertices() "
       "m.NSelectVtx(); m.NSelectFace(); m.SelectedFace(1); m.GetFaceSelect(1)",
       "3120"},
      {"m.SetFaceSelect(1, 1) m.DeleteSelectedFaces() m.nFace; f = m.GetFace(1) f.y", "13"},
      {"m.SetFaceShow(2, 1) m.GetFaceShow(2)", "1"},
      {"m.GetVtxColor(5)", "vertex index out of range"},
      {"m.GetFace(3)", "face index out of range"},
      {"m.SelectedVtx(1)", "selected vtx index out of range"},
      {"m.SetVtxColor(1, \"red\")", "trying to assign non-number to vertex color"},
      {"m.SetFace(1, 3)", "trying to assign non-vector to face"},
      // A setter checks its index before the kind of its value, and a refused call changes nothing.
      {"m.SetVtx(6, \"x\")", "vertex index out of range"},
      {"m.SetVtxNormal(6, 1)", "vertex index out of range"},
      {"m.SetVtxTexCo(0, 1)", "vertex index out of range"},
      {"m.SetVtxColor(6, \"red\")", "vertex index out of range"},
      {"m.SetVtxSelect(5, \"on\")", "vertex index out of range"},
      {"m.SetFace(4, 3)", "face index out of range"},
      {"m.SetFaceShow(3, \"all\")", "face index out of range"},
      {"m.SetFaceSelect(3, \"on\")", "face index out of range"},
      {"m.SetVtxSelect(1, \"on\") m.NSelectVtx()", "trying to assign non-number to vertex selection"},
      {"m.SetFaceShow(1, \"all\") m.GetFaceShow(1)", "trying to assign non-number to face flags"},
      {"m.SetFaceSelect(2, \"on\")", "trying to assign non-number to face select"},
      {"m.SetVtxNormal(1, 1)", "trying to assign non-vector to vertex"},
      {"m.SetVtxTexCo(5, 1)", "trying to assign non-poitn to vertex"},
      {"m.SetVtx(5, \"x\") m.nVertex", "trying to assign non-vector to vertex"},
      // An appended face takes the face list's default show flags; a rewritten one keeps its own.
      {"m.SetFace(3, Vector(2, 3, 4)) m.GetFaceShow(3); m.SetFaceShow(1, 5) m.SetFace(1, Vector(2, 3, 4)) "
       "m.GetFaceShow(1); f = m.GetFace(1) f.x",
       "052"},
      {"m.ClearMeshGeometry() m.nVertex; m.nFace", "00"},
      // Writes past the end of a shorter normal or colour list fill the gap with the list's default element, and
      // reads past the end give it: the normal (0, 0, 1) and opaque black.
      {"m.SetVtxNormal(3, Vector(1, 0, 0)) n = m.GetVtxNormal(1) n.x; n.y; n.z; n = m.GetVtxNormal(4) n.z", "0011"},
      {"m.SetVtxColor(3, 7) m.GetVtxColor(2); m.GetVtxColor(3); m.GetVtxColor(4)", "-167772167-16777216"},
      {"m.ApplyCameraMap(Obj[1]) \"ok\"; m.ApplyCameraMap(3)", "okRun-time error"},
  };
  for (const Case& c : cases) {
    const std::string script = square + c.script;
    EXPECT_NE(Run(script).find(c.output), std::string::npos) << c.script << " gave " << Run(script);
  }
}

// A selection flag reads back as stored, whatever number a project file or a port wrote; past the end of the flag list
// it reads 0.
TEST_F(SceneObjectsTest, SelectionFlagsReadBackAsStored) {
  Run("m = new Mesh m.SetVtx(1, Vector(0, 0, 0)) m.SetVtx(2, Vector(1, 0, 0)) m.SetVtx(3, Vector(0, 1, 0))"
      " m.SetFace(1, Vector(1, 2, 3)) m.SetFace(2, Vector(3, 2, 1))");
  const int mesh = scene.Count(MESH) - 1;
  scene.Put(5, MESH, mesh, MESH_VTXFLG, 1);
  scene.Put(5, MESH, mesh, MESH_FACEFLG, 0);
  const std::string m = "m = Mesh[" + std::to_string(mesh + 1) + "] ";
  EXPECT_EQ(Run(m + "m.GetVtxSelect(1); m.GetVtxSelect(2); m.GetVtxSelect(3); \" \"; m.GetFaceSelect(1); "
                    "m.GetFaceSelect(2)"),
            "050 50");
}

// A camera map before the first frame projects through the camera as keyed at that frame.
TEST_F(SceneObjectsTest, ACameraMapBeforeTheFirstFrameReadsTheCameraThere) {
  // Anamorphic distance 10 at frame -2 and 0 at frame 2 (5 at frame 0). A vertex 10 ahead of the camera and 1 up
  // images at y = -fa / (10 + distance), so its texture v is 0.5 + fa / 40 at frame -2, where frame 0 gives fa / 30.
  scene.SetObjAnaDistKey(0, -2, 10);
  scene.SetObjAnaDistKey(0, 2, 0);
  const double fa = scene.GetShotAspect(0) / std::tan(scene.GetObjFOV(0, 0) / 2);
  const Vector vertex = TransformPoint({0, 1, -10}, scene.GetObjTransformValue(0, 0));
  Run("m = new Mesh m.SetVtx(1, Vector(0, 0, 0))");
  const int mesh = scene.Count(MESH) - 1;
  scene.Put(vertex, MESH, mesh, MESH_VTX, 0);
  const auto mapped = [&](const std::string& frame) {
    EXPECT_EQ(Run("m = Mesh[" + std::to_string(mesh + 1) + "] frame = " + frame + " m.ApplyCameraMap(Cam[1]) \"ok\""),
              "ok")
        << frame;
    return scene.List<MvPoint>(MESH, mesh, MESH_TEXC)[0];
  };
  for (const auto& [frame, v] : {std::pair{"-2", 0.5 + fa / 40}, {"-2.3", 0.5 + fa / 40}, {"0", 0.5 + fa / 30}}) {
    const MvPoint texCo = mapped(frame);
    EXPECT_NEAR(texCo.x, 0.5, 1e-9) << frame;
    EXPECT_NEAR(texCo.y, v, 1e-9) << frame;
  }
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, MeshElementListsAppendAndSelect) {
  const Case cases[] = {
      {"m = new Mesh v = m.vtx v[1] = Vector(1, 2, 3) v[2] = Vector(4, 5, 6) n = new v #v; n", "33"},
      {"m = new Mesh v = m.vtx v[2] = Vector(1, 2, 3)", "Can't assign to this object"},
      {"m = new Mesh v = m.vtx v[1] = 7", "Can't assign to this object"},
      // A normal list starts empty and then goes with every vertex.
      {"m = new Mesh v = m.vtx v[1] = Vector(0, 0, 0) v[2] = Vector(1, 0, 0) n = m.norm #n; "
       "n[1] = Vector(0, 0, 1) #n; w = n[2] w.z",
       "020"},
      {"m = new Mesh t = m.texco t[1] = Vector(1, 2, 3)", "Can't assign to this object"},
      {"m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) m.SetVtx(2, Vector(0, 1, 0)) m.SetVtx(3, Vector(1, 0, 0)) "
       "f = new m.face f.vB = 3 f.showBA = 1 f.showCA = 1 #m.face; f.vB; "
       "f.showAB; f.showBC; m.GetFaceShow(1); g = m.face[1] g.vA",
       "131051"},
      {"m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) f = new m.face f.vD", "No such attribute"},
      // A face names only the mesh's own vertices; a corner outside them is refused.
      {"m = new Mesh f = new m.face", "a face needs the mesh's vertices first"},
      {"m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) m.SetVtx(2, Vector(0, 1, 0)) m.SetVtx(3, Vector(1, 0, 0)) "
       "f = new m.face f.vA = -5",
       "Can't assign to this object"},
      {"m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) m.SetVtx(2, Vector(0, 1, 0)) m.SetVtx(3, Vector(1, 0, 0)) "
       "f = new m.face f.vB = 99",
       "Can't assign to this object"},
      {"m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) m.SetVtx(2, Vector(0, 1, 0)) m.SetVtx(3, Vector(1, 0, 0)) "
       "f = new m.face f.vC = 2147483647",
       "Can't assign to this object"},
      {"m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) m.SetVtx(2, Vector(0, 1, 0)) m.SetVtx(3, Vector(1, 0, 0)) "
       "f = new m.face f.vC = 4 f.vC",
       "Can't assign to this object"},
      {"m = new Mesh c = m.vtxColor n = new c c[2] = 255.7 #c; n; c[1] == 4278190080 - 4294967296; c[2]; "
       "c.Clear() #c",
       "2112550"},
      {"m = new Mesh c = m.vtxColor c[1] = \"red\"", "Can't assign to this object"},
      {"m = new Mesh m.bboxLow = Vector(0, 0, 0)", "bboxLow/bboxHigh are read only, use Mesh.vtx.Update()"},
      {"m = new Mesh v = m.vtx v[1] = Vector(1, 2, 3) v[2] = Vector(-1, 0, 5) v.Update() b = m.bboxHigh b.z", "5"},
      {"m = new Mesh v = m.vtx v[1] = Vector(0, 0, 0) v[2] = Vector(1, 0, 0) v.Select(2) v.isSelected(2); "
       "v.isSelected(1); m.NSelectVtx(); v.Unselect(2) v.isSelected(2); v.Select(3)",
       "1010Run-time error, test.tsl::1, object index out of range"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
}

}  // namespace

namespace {

// A refused element write is no write: it says why, the assignment then says it was refused, and nothing is stored.
TEST_F(SceneObjectsTest, RefusedMeshElementWritesStoreNothing) {
  ASSERT_EQ(Run("m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) m.SetVtx(2, Vector(0, 1, 0)) m.SetVtx(3, Vector(1, 0, 0)) "
                "m.vtxColor[1] = 7 f = new m.face f.vB = 2 f.vC = 3"),
            "");
  const char* const refusals[] = {
      "v = Mesh[1].vtx v[5] = Vector(0, 0, 0)",  // object index out of range
      "v = Mesh[1].vtx v[1] = 3",                // trying to assign non-vector to vertex
      "t = Mesh[1].texco t[1] = 3",              // trying to assign non-point to point
      "c = Mesh[1].vtxColor c[3] = 1",           // object index out of range
      "c = Mesh[1].vtxColor c[1] = \"red\"",     // trying to assign non-number to vertex color
      "f = Mesh[1].face f[3] = 1",               // object index out of range
      "f = Mesh[1].face f[1] = 1",               // trying to assign non-face constant to face
      "f = Mesh[1].face[1] f.vB = 99",           // vertex index out of range
  };
  for (const char* script : refusals) {
    SceneInterp interp(&scene);
    EXPECT_EQ(RunTessel(interp, script), "Run-time error, test.tsl::1, Can't assign to this object") << script;
    EXPECT_EQ(interp.errorCount, 2) << script;
  }
  EXPECT_EQ(Run("m = Mesh[1] #m.vtx; #m.texco; #m.vtxColor; m.vtxColor[1]; #m.face; m.face[1].vB; w = m.vtx[1] w.z"),
            "3017121");
}

// A face object tells of a name it doesn't have at its own line, the line its list was read on: whether `new` made
// it or it was taken from the list by its index on a later line.
TEST_F(SceneObjectsTest, AFaceReportsAnUnknownNameAtItsOwnLine) {
  const std::string made = "m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) faces = m.face\nf = new faces\n\nf.vD";
  EXPECT_NE(Run(made).find("Run-time error, test.tsl::1, No such attribute"), std::string::npos) << Run(made);
  const std::string taken = "faces = Mesh[1].face\n\nf = faces[1]\n\nf.vD";
  EXPECT_NE(Run(taken).find("Run-time error, test.tsl::1, No such attribute"), std::string::npos) << Run(taken);
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, PreprocessorSettingsLiveAndStored) {
  const Case cases[] = {
      {"l = Shot[1].live l.distort = 0.25 l.quadratic; typeof(l); l.blur = 2 l.blurIsKeyed", "0.25MrvPrepSet1"},
      {"#Shot[1].preset; p = new Shot[1].preset p.nm; p.active; #Shot[1].preset; "
       "Shot[1].preset[\"ChangeMyName!\"].kind",
       "0ChangeMyName!110"},
      {"p = new Shot[1].preset p.Deactivate() p.active; p.Activate() p.active; p.nm = \"Warm\" "
       "Shot[1].preset[\"Warm\"].active",
       "011"},
      {"p = new Shot[1].preset p.Activate()", ""},
      {"l = Shot[1].live l.Activate()", "Call, but not a function, or no member functions"},
      {"l = Shot[1].live l.nm", ""},
      {"l = Shot[1].live l.HasActual(); l.ClearActual() l.HasActual()", "00"},
      {"l = Shot[1].live l.lensType = 3 l.lenstype; \" \"; l.lensTypeName; \" \"; l.LensNParam() > 0; "
       "frame = 2 l.lensparam2 = 0.5 l.lensparam2; l.lensparam2IsKeyed; l.LensParamNumKeys(2); "
       "l.lensparam2IsKeyed = 0 l.LensParamIsKeyed(2); typeof(l.lensparam0)",
       "3 Anamorphic 6th-order 10.5110null"},
      {"c = Cam[1] c.lensType = 3 frame = 2 c.LensSetParam(2, 0.75) l = Shot[1].live l.lensType = 3 "
       "l.LensCopyCameraDistortion(c) l.LensParam(2)",
       "0.75"},
      {"Cam[1].lensType = 3 l = Shot[1].live l.lensType = 2 l.LensCopyCameraDistortion(Cam[1])",
       "Camera and shot must have same type!"},
      {"l = Shot[1].live l.LensParamName(0)", "Bad parameter number"},
      {"l = Shot[1].live l.lensType = 13", "Run-time error"},
      {"l = Shot[1].live l.kurveMax = Point(2, 3) p = l.kurveMax p.u; p.v; q = l.kurveMin q.u", "230"},
      // Without padding, distortion or stabilising the image fills the frame, and points stay where they are.
      {"l = Shot[1].live l.lensType = 1 l.distort = 0 r = l.FilledInner() p = r[\"max\"] p.u; \" \"; "
       "q = l.WarpPt(15, Point(0.5, -0.25)) q.u; \" \"; q.v",
       "1 0.5 -0.25"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
  // The named lens preset's nominal values, none without one; no stabilising gives no correction.
  const std::string lens = testing::TempDir() + "nominal35.lni";
  std::ofstream(lens) << "<Lens title=\"Nominal 35\" mm=\"1\">\n <FLEN>35</FLEN>\n <BPW>24.9</BPW>\n <DATA>\n"
                         "  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"1\" rout=\"1.1\"/>\n </DATA>\n</Lens>\n";
  EXPECT_EQ(Run("l = Shot[1].live l.lensNomFOV; l.lensNomBPW; l.isImageMap; v = l.stabilizeFinal v.x; v.y; v.z; "
                "l.lensPresetName = \"" +
                lens +
                "\" f = l.lensNomFOV f > 39.16; f < 39.17; l.lensNomBPW; "
                "l.inMillimeters; l.isImageMap"),
            "0000001124.910");
  // A preset marked for deletion goes when the run ends.
  const int presets = scene.CountOrZero(PREPSET);
  SceneInterp interp(&scene);
  EXPECT_EQ(RunTessel(interp, "p = new Shot[1].preset delete p p.willDelete"), "1");
  ApplyDeferredDeletes(interp);
  EXPECT_EQ(scene.CountOrZero(PREPSET), presets);
}

}  // namespace

namespace {

// A "lensparam" name is the live settings' own whatever its number: one outside 1..128 reads nothing, and writing it
// changes nothing and is no error. A shot of no lens type is "Undefined".
TEST_F(SceneObjectsTest, LiveLensParametersOutsideTheRangeAndAnUndefinedLensType) {
  EXPECT_EQ(Run("l = Shot[1].live l.lensType = 3 frame = 2 l.lensparam0 = 5 l.lensparam129IsKeyed = 1 "
                "l.lensparam200 = 7 typeof(l.lensparam129); typeof(l.lensparam0IsKeyed); l.LensParamNumKeys(1)"),
            "nullnull0");
  EXPECT_EQ(Run("l = Shot[1].live frame = 2 l.lensparam2Gain = 0.5 l.lensparam2"), "0.5");
  scene.Put(0, SHOT, 0, SHOT_PRELENSTYPE);
  EXPECT_EQ(Run("l = Shot[1].live l.lensTypeName"), "Undefined");
}

// The lens verbs take their numbers from any value: a text by its leading digits, an index rounded. The parameters
// of the Anamorphic 6th-order lens: 1 is CX02 (scales with the square), 2 CX22, 21 the horizontal scale (default 1).
TEST_F(SceneObjectsTest, LensVerbsTakeTextsAndRoundedIndexesAsNumbers) {
  EXPECT_EQ(Run("l = Shot[1].live l.lensType = 3 frame = 2 l.LensParamName(\"2\"); \" \"; l.LensParamName(1.6); \" \"; "
                "l.LensParamDefault(\"21\"); \" \"; l.LensParamRescaleFactor(\"1\", \"3\"); \" \"; "
                "l.LensSetParam(\"1\", \"0.5\") l.LensParam(\"1\"); \" \"; l.LensRescale(\"2\") l.LensParam(1); \" \"; "
                "l.LensParamIsKeyed(\"1\"); l.LensParamNumKeys(\"1.4\"); l.LensSetKeyed(\"1\", \"0\") "
                "l.LensParamIsKeyed(1); l.LensParamIsAnimated(\"1\")"),
            "CX22 CX22 1 9 0.5 2 1100");
  EXPECT_NE(Run("l = Shot[1].live l.LensParam(Vector(1, 2, 3))").find("can not convert to double"), std::string::npos);
}

// A damaged file can hold a shot lens type outside 1-12. What reads the lens tables refuses it and says so; the type
// itself and the parameter slots still read.
TEST_F(SceneObjectsTest, ALensTypeOutsideTheTablesIsRefusedWithAMessage) {
  const char* const tabled[] = {
      "l.LensNParam()",   "l.LensParamName(1)",  "l.LensParamDefault(1)", "l.LensParamRescaleFactor(1, 2)",
      "l.LensRescale(2)", "l.LensResetParams()", "l.lensAtDefaults",      "l.lensHasDistortion",
      "l.lensAnyAnimated"};
  for (const int damaged : {0, 13}) {
    scene.Put(damaged, SHOT, 0, SHOT_PRELENSTYPE);
    for (const char* read : tabled) {
      const std::string said = Run(std::string("l = Shot[1].live\n") + read);
      EXPECT_TRUE(said.starts_with("Run-time error, test.tsl::2, The shot's lens type " + std::to_string(damaged) +
                                   " is not one of 1 to 12"))
          << read << " gave " << said;
    }
    EXPECT_EQ(Run("l = Shot[1].live l.lenstype; \" \"; l.LensParam(1)"), std::to_string(damaged) + " 0");
  }
}

// A lens-type change goes through the preprocessor window's hook when it has one, and only when the type changes.
TEST_F(SceneObjectsTest, AScriptsLensTypeChangeGoesThroughThePreprocessorsHook) {
  std::vector<std::pair<int, int>> changes;
  changeShotLensType = [&](MrvI& changed, int shot, int type) {
    changes.push_back({shot, type});
    SetShotLensType(changed, shot, type);
  };
  EXPECT_EQ(Run("l = Shot[1].live l.lensType = 3 l.lensType = 3 l.lenstype"), "3");
  changeShotLensType = nullptr;
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, 3}}));
  EXPECT_EQ(Run("l = Shot[1].live l.lensType = 2 l.lenstype"), "2");
}

// The lens presets are those of the lens-calibration list, in its order, as they are at each reading.
TEST_F(SceneObjectsTest, LensPresetsAreTheCalibrationListsAtEachReading) {
  const std::string lens = testing::TempDir() + "listed35.lni";
  std::ofstream(lens) << "<Lens title=\"Listed 35\" mm=\"1\">\n <FLEN>35</FLEN>\n <BPW>24.9</BPW>\n <DATA>\n"
                         "  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"1\" rout=\"1.1\"/>\n </DATA>\n</Lens>\n";
  SceneInterp interp(&scene);
  RunTessel(interp, "presets = Scene.lensPresets");
  ASSERT_TRUE(LensPresets().AddFile(lens));
  EXPECT_EQ(RunTessel(interp, "#presets"), std::to_string(LensPresets().Count()));
  for (int i = 0; i < LensPresets().Count(); ++i)
    EXPECT_EQ(RunTessel(interp, "presets[" + std::to_string(i + 1) + "]"), LensPresets().GetName(i)) << i;
  EXPECT_EQ(Run("typeof(Scene.lensPresets); \" \"; typeof(Scene.colorMaps); \" \"; typeof(Scene.ARGV)"),
            "MrvLensPresetList MrvColorMapList MrvARGVList");
}

TEST_F(SceneObjectsTest, TheProjectsFileNameIsSetAndANullLeavesIt) {
  EXPECT_EQ(Run("Scene.sourceFile = \"/shots/take2.mvi\" Scene.sourceFile = null Scene.sourceFile"),
            "/shots/take2.mvi");
  EXPECT_STREQ(scene.ProjectPath(), "/shots/take2.mvi");
}

TEST_F(SceneObjectsTest, TheSelectionIsAnObjectOfItsKind) {
  AddTracker(0, {0.1, 0.2}, 0, 9);
  const Case cases[] = {
      {"typeof(Scene.selected)", "null"},
      {"Scene.selected = Trk[1] typeof(Scene.selected); Scene.selected == Trk[1]", "MrvTrk1"},
      {"l = new Lite Scene.selected = l typeof(Scene.selected); Scene.selected == l", "MrvLite1"},
      {"Scene.selected = Obj[1] typeof(Scene.selected); \" \"; Scene.selected = 3 typeof(Scene.selected)",
       "MrvObj null"},
      {"typeof(Scene.activeObject); Scene.activeObject = Obj[1] Scene.activeObject == Obj[1]", "MrvObj1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.output) << c.script;
}

TEST_F(SceneObjectsTest, WholeMeshesAreReadFromFilesAsNewMeshes) {
  TempFolder folder;
  const std::string obj = folder.Write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(Run("m = Scene.ReadOBJ(\"" + obj + "\") typeof(m); \" \"; m.nVertex; \" \"; m.nFace; \" \"; #Mesh"),
            "MrvMesh 3 1 1");
  EXPECT_EQ(Run("m = Scene.ReadMesh(\"" + obj + "\") m.indexInMesh; \" \"; typeof(Scene.ReadMesh(\"" +
                folder.File("none.obj") + "\"))"),
            "2 null");
  EXPECT_EQ(Run("Scene.InvertUVMap(\"" + folder.File("none.exr") + "\", 8, 8, 1, \"" + folder.File("out.exr") + "\")"),
            "0");
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, CompressionSettingsAreAskedOnlyForAWriterThatHasThem) {
  std::vector<std::string> asked;
  const auto saved = SceneAppCalls().askWriterOptions;
  SceneAppCalls().askWriterOptions = [&](const std::string& extension, std::string& options) {
    asked.push_back(extension + ":" + options);
    options = "zip";
    return true;
  };
  EXPECT_EQ(Run("Scene.SetCompression(\"exr\", \"none\"); \" \"; Scene.SetCompression(\"txt\", \"none\")"), "zip none");
  // A movie's writer is the program's movie writer, whose settings are asked for too.
  EXPECT_EQ(Run("Scene.SetCompression(\"mov\", \"h264\")"), "zip");
  SceneAppCalls().askWriterOptions = saved;
  EXPECT_EQ(asked, (std::vector<std::string>{"exr:none", "mov:h264"}));
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, ANewFileForAShotSetsItsRangeAndSkipMarksTakeAnyFrameOfIt) {
  EXPECT_EQ(Run("s = Shot[1] s.nm = \"/no/such/movie.mov\" s.length; \" \"; s.stop"), "10 9");
  EXPECT_EQ(Run("s = Shot[1] frame = 3 s.skipFrame = 1 s.skipFrame; frame = 4 s.skipFrame; frame = 12 s.skipFrame = 1"),
            "10Run-time error, test.tsl::1, Can't assign to this object");
  EXPECT_EQ(Run("s = Shot[1] s.alphaName = \"/mattes/m.####.png\" s.alphaName"), "/mattes/m.####.png");
  EXPECT_NE(Run("Shot[1].alphaName = null").find("No value to assign to shot attribute 'alphaName'"),
            std::string::npos);
}

// A moving object's fields of view follow the new range as the camera's do: one key holds its value over every frame.
TEST_F(SceneObjectsTest, ANewFileForAShotFitsTheFieldsOfViewOfAllItsObjects) {
  const int object = scene.NewObject();
  ASSERT_EQ(scene.GetObjShot(object), 0);
  scene.SetObjTransform(object, 0, XfKey{Transform::Translation({1, 2, 3}), KEY_KEYED}, PATH_SOLVED);
  for (const PathKind which : {PATH_SEED, PATH_SOLVED}) {
    for (int frame = 0; frame < 10; ++frame) scene.SetObjFOV(object, frame, 0, KEY_NONE, which);
    scene.SetObjFOV(object, 4, which == PATH_SEED ? 0.7 : 0.9, KEY_KEYED, which);
  }
  ASSERT_EQ(scene.GetObjSeedFOV(object, 8), 0);
  EXPECT_EQ(Run("s = Shot[1] s.nm = \"/no/such/movie.mov\" s.length"), "10");
  for (const int frame : {0, 8, 9}) {
    EXPECT_DOUBLE_EQ(scene.GetObjSeedFOV(object, frame), 0.7) << frame;
    EXPECT_DOUBLE_EQ(scene.GetObjFOVKey(object, frame, PATH_SOLVED).fov, 0.9) << frame;
  }
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, ATrackersPixelPositionAndStatusWordAreWritten) {
  AddTracker(0, {0.5, -0.25}, 0, 9);
  const ShotImageSize size = scene.GetShotImageSize(0);
  // The image's centre pixel lies at the middle of the normalised square.
  const std::string centre = std::to_string(size.width / 2.0 - 0.5) + ", " + std::to_string(size.height / 2.0 - 0.5);
  EXPECT_EQ(Run("frame = 3 t = Trk[1] t.coordinates = Point(" + centre + ") p = t.uv p.u; \" \"; p.v"), "0 0");
  // The status word is replaced; the position stays. Enabling is the tracker's own track, read with the word.
  EXPECT_EQ(Run("frame = 4 t = Trk[1] before = t.u t.outcome = 0 t.outcome; \" \"; t.valid; \" \"; t.outcome = 5 "
                "t.valid; \" \"; t.u == before"),
            "2 0 1 1");
}

}  // namespace

namespace {

// Edge tables and accumulators are equal only to themselves; every wrapper tells in its debug label which item it
// stands for, and a list's dump shows its elements below it.
TEST_F(SceneObjectsTest, WrappersCompareAndDescribeThemselves) {
  const int tracker = AddTracker(0, {0, 0}, 0, 9);
  AddTracker(0, {0.5, 0}, 0, 9);
  const std::string mesh =
      "m = new Mesh m.SetVtx(1, Vector(-1, -1, 0)) m.SetVtx(2, Vector(1, -1, 0)) m.SetVtx(3, Vector(0, 1, 0))"
      " m.SetFace(1, Vector(1, 2, 3)) e = m.Edges() f = m.Edges() a = m.EdgeAccumulator() b = a ";
  EXPECT_EQ(Run(mesh + "e == e; e == f; e != f; a == b; a == m.EdgeAccumulator(); (e < f) + (f < e)"), "101101");

  SceneInterp interp(&scene);
  RunTessel(interp, mesh + "a.Reset(4, 8) a.AddEdge(2, 4) t = Trk[2] o = Obj[1].trk c = Cam l = [1, null, \"x\"]");
  const auto described = [&](const char* name) { return interp.GetGlobal(name).Resolve()->Description(); };
  EXPECT_EQ(described("t"), "MrvTrk " + std::to_string(tracker + 1));
  EXPECT_EQ(described("o"), "MrvObjTrkList 0");
  EXPECT_EQ(described("c"), "MrvCamList");
  EXPECT_EQ(described("e"), "MrvMEdge 3,6");
  EXPECT_EQ(described("a"), "MrvMEdAccum 4,1");
  EXPECT_EQ(described("m"), "MrvMesh " + std::to_string(scene.Count(MESH) - 1));
  EXPECT_EQ(TslPtr(new MrvMeshConstantFaceThing(interp, 3, 12, 1, 5))->Description(), "MrvMeshConstantFace 3 12 1 5");

  const std::vector<std::string> lines = DumpLines(*interp.GetGlobal("l").Resolve(), 1);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("   List [")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("      Double")) << lines[1];
  EXPECT_EQ(lines[2], "      (null)");
  EXPECT_TRUE(lines[3].starts_with("      String")) << lines[3];
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, ListsOfAnItemOrderByItTheMeshPartListsAreNeverEqual) {
  const std::string twoTriangles =
      "m = new Mesh m.SetVtx(1, Vector(0, 0, 0)) m.SetVtx(2, Vector(1, 0, 0)) m.SetVtx(3, Vector(0, 1, 0))"
      " m.SetVtx(4, Vector(5, 0, 0)) m.SetVtx(5, Vector(6, 0, 0)) m.SetVtx(6, Vector(5, 1, 0))"
      " m.SetFace(1, Vector(1, 2, 3)) m.SetFace(2, Vector(4, 5, 6)) ";
  const Case cases[] = {
      {"Obj[1].line == Obj[1].line; Shot[1].preset == Shot[1].preset; Shot[1].spline == Shot[1].spline; "
       "Shot[1].blip == Shot[1].blip; Shot[1].kurve == Shot[1].kurve",
       "11111"},
      {"s = new Shot[1].spline s.vtx == s.vtx", "1"},
      {"f = new Flex g = new Flex f.curve == f.curve; f.curve == g.curve; (f.curve < g.curve); (g.curve < f.curve)",
       "1010"},
      {"m.vtx == m.vtx; m.norm == m.norm; m.texco == m.texco; m.vtxColor == m.vtxColor; m.face == m.face; "
       "q = m.Quads() q == q",
       "000000"},
      {"q = m.Quads() #q; a = q[1] b = q[1] a == b; a == q[2]; a != q[2]", "2101"},
      // Blips of two frames with the same index are two blips.
      {"frame = 2 c = new Shot[1].blip frame = 3 d = new Shot[1].blip c == d; (c < d); frame = 2 Shot[1].blip[1] == c",
       "011"},
  };
  for (const Case& c : cases) {
    const std::string script = twoTriangles + c.script;
    EXPECT_EQ(Run(script), c.output) << c.script;
  }
}

}  // namespace
