#include "engine/interchange/fbx_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <numeric>
#include <sstream>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/prefs/prefs.h"
#include "engine/frames/open_shot.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/interchange/distortion_screen.h"
#include "engine/interchange/fbx/fbx_reader.h"
#include "engine/interchange/fbx/fbx_scene_model.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/lens_types.h"
#include "support/core/media_tools.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

constexpr char kText[] = "$FBX ascii (*.fbx);F";

struct FbxExport : SceneTest {
  FbxExport() {
    MakeSolvedScene(scene, {.firstFrame = 10, .frames = 3, .trackers = 4, .zoom = true, .movingObject = true});
  }

  int AddBox(int host) {
    const int box = NewShapeMesh(scene, MeshKind::Box);
    scene.SetMeshObject(box, host);
    SetMeshScale(scene, box, {2, 3, 4});
    SetMeshOwnTransform(scene, box, RotationZ(1) * RotationX(0.4));
    return box;
  }

  /// The vertices of all the meshes in the world at rest, as an independent reader sees them, in our axes.
  std::vector<Vector> ReadBack(const std::string& options) {
    EXPECT_TRUE(ExportFbx(scene, folder.File("a.fbx"), options));
    RunTool(folder.Path(), "assimp export a.fbx a.obj");
    std::vector<Vector> vertices;
    std::istringstream lines(folder.Read("a.obj"));
    for (std::string line; std::getline(lines, line);) {
      if (Vector v; std::sscanf(line.c_str(), "v %lf %lf %lf", &v.x, &v.y, &v.z) == 3)
        vertices.push_back({v.x, -v.z, v.y});
    }
    return vertices;
  }

  TempFolder folder;
};

double DistanceToNearest(const Vector& point, const std::vector<Vector>& others) {
  double nearest = 1e9;
  for (const Vector& other : others) nearest = std::min(nearest, Distance(point, other));
  return nearest;
}

TEST_F(FbxExport, AnotherReaderFindsMeshesAndTrackersWhereTheyAre) {
  const int box = AddBox(1);
  for (const std::string options : {"", kText, "$FBX201800;V$0;Rq", "$2;RM", "$3;RMq$4;t"}) {
    SCOPED_TRACE(options);
    const std::vector<Vector> read = ReadBack("T$Chisel;m" + options);
    for (int vertex = 0; vertex < scene.Count(MESH, box, MESH_VTX); ++vertex) {
      EXPECT_LT(DistanceToNearest(GetVertexWorld(scene, box, vertex, 10), read), 1e-4);
    }
    for (int tracker = 0; tracker < 8; ++tracker)
      EXPECT_LT(DistanceToNearest(*scene.GetTkSolvedWorld(tracker, 10), read), 1e-4);
    const std::string report = RunTool(folder.Path(), "assimp info a.fbx -r");
    EXPECT_NE(report.find("Animations:         1"), report.npos);
    EXPECT_NE(report.find("Cameras:            1"), report.npos);
  }
}

TEST_F(FbxExport, TheScreenFillsTheViewAndUndoesTheLens) {
  scene.SetShotName(0, "plate.mov");
  scene.SetObjAdvLensType(0, kLensClassic);
  scene.Put(-0.01, OBJECT, 0, OBJ_DISTORT);
  for (const std::string options : {"", "x$-90;H"}) {
    const std::vector<Vector> read = ReadBack("S$0;g" + options);
    ASSERT_EQ(read.size(), 11u * 19);
    for (const Vector& vertex : read) {
      const MvPoint uv = scene.ProjectToImage(0, 10, vertex).value_or(MvPoint{9, 9});
      EXPECT_NEAR(uv.x * 9, std::round(uv.x * 9), 1e-3);
      EXPECT_NEAR(uv.y * 5, std::round(uv.y * 5), 1e-3);
      EXPECT_LT(std::max(std::abs(uv.x), std::abs(uv.y)), 1.001);
    }
  }
}

TEST_F(FbxExport, AsksWhenTheDistortionIsNotWhereTheSettingSays) {
  using enum ScreenDistortionSource;
  const auto user = RecordedMessages::InstallIn(scene);
  EXPECT_EQ(ChooseScreenDistortion(scene, 0, true, kUvScreenForImageMaps).source, Preprocessor);
  scene.SetObjAdvLensType(0, kLensFisheyeEquisolid);
  EXPECT_EQ(ChooseScreenDistortion(scene, 0, false, 0).source, Solver);
  EXPECT_TRUE(user->messages.empty());
  user->answers = {app::kAnswerNo, app::kAnswerYes};
  EXPECT_EQ(ChooseScreenDistortion(scene, 0, true, 0).source, Solver);
  EXPECT_EQ(ChooseScreenDistortion(scene, 0, true, 0).source, Preprocessor);
  scene.Put(kLensFisheyeEquisolid, SHOT, 0, SHOT_PRELENSTYPE);
  EXPECT_EQ(ChooseScreenDistortion(scene, 0, false, 0).source, Solver);
  EXPECT_NE(user->messages.back().find("in both"), std::string::npos);
}

TEST_F(FbxExport, PointCachesStayInTheirFolderAndApart) {
  scene.SetObjAnaDistKey(0, 0, 2);
  for (int copy = 0; copy < 2; ++copy) scene.PutS("../x", MESH, AddBox(-1), MESH_NAME);
  const size_t points = scene.Count(MESH, 0, MESH_VTX);
  ASSERT_TRUE(ExportFbx(scene, folder.File("a.fbx"), kText));
  EXPECT_EQ(folder.Read("a_fpc/.._x.pc2").size(), 32 + 3 * points * 12);
  EXPECT_EQ(folder.Read("a_fpc/.._x_2.pc2"), folder.Read("a_fpc/.._x.pc2"));
  EXPECT_NE(folder.Read("a.fbx").find("\"a_fpc/.._x_2.pc2\""), std::string::npos);
  EXPECT_FALSE(FileExists(folder.File("x.pc2")));

  ASSERT_TRUE(ExportFbx(scene, folder.File("b.fbx"), "$2;p"));
  EXPECT_NE(folder.Read("b_fpc/.._x.xml").find("StartTime=\"2500\" EndTime=\"3000\""), std::string::npos);
  EXPECT_TRUE(folder.Read("b_fpc/.._x.mcx").starts_with("FOR8"));
}

// A reader finds a node's cache through the deformer on its geometry, by the deformer's channel and the cache's file
// names.
TEST_F(FbxExport, ACacheIsReachedThroughTheDeformerOfItsGeometry) {
  scene.SetObjAnaDistKey(0, 0, 2);
  scene.PutS("Crate", MESH, AddBox(-1), MESH_NAME);
  ASSERT_TRUE(ExportFbx(scene, folder.File("a.fbx"), kText));
  const FbxSceneModel model(DecodeFbx(folder.Read("a.fbx")));
  const FbxSceneObject* deformer = nullptr;
  for (const FbxSceneObject& object : model.Objects())
    if (object.subclass == "VertexCacheDeformer" && object.name == "Crate") deformer = &object;
  ASSERT_TRUE(deformer);
  ASSERT_TRUE(deformer->Property("Channel"));
  EXPECT_EQ(deformer->Property("Channel")->Text(), "Crate");
  EXPECT_EQ(deformer->Number("Active", 0), 1);
  const std::vector<const FbxSceneObject*> caches = model.ChildrenOfKind(deformer->id, "Cache");
  ASSERT_EQ(caches.size(), 1u);
  ASSERT_TRUE(caches[0]->Property("CacheFile") && caches[0]->Property("CacheFileAbsolute"));
  EXPECT_EQ(caches[0]->Property("CacheFile")->Text(), "a_fpc/Crate.pc2");
  EXPECT_EQ(caches[0]->Property("CacheFileAbsolute")->Text(), folder.File("a_fpc/Crate.pc2"));
  const std::vector<const FbxSceneObject*> geometries = model.Parents(deformer->id);
  ASSERT_EQ(geometries.size(), 1u);
  EXPECT_EQ(geometries[0]->recordName, "Geometry");
}

// A refused or failed export answers 0 to its script and keeps the earlier file; only the refused password, which
// this writer can't serve, says why in the log.
TEST_F(FbxExport, AFailureKeepsTheEarlierFileAndIsLeftToTheScript) {
  std::vector<std::string> logged;
  SetStatusLineSink([&](const std::string& text) { logged.push_back(text); });
  const std::string file = folder.Write("a.fbx", "earlier");
  EXPECT_FALSE(ExportFbx(scene, file, "$secret;P"));
  EXPECT_FALSE(ExportFbx(scene, file, "$FBX encrypted (*.fbx);F"));
  EXPECT_FALSE(ExportFbx(scene, folder.File("nowhere/a.fbx")));
  SetStatusLineSink(nullptr);
  EXPECT_EQ(folder.Read("a.fbx"), "earlier");
  EXPECT_EQ(logged, std::vector<std::string>(2, "FBX files can't be written with a password."));
}

// A file that can't be written is found before the scene is built, so no point cache is written for it either: a
// folder in the file's place, or no name at all (whose caches would go beside the working folder).
TEST_F(FbxExport, AFileThatCantBeWrittenLeavesNoPointCaches) {
  scene.SetObjAnaDistKey(0, 0, 2);
  scene.PutS("box", MESH, AddBox(-1), MESH_NAME);
  CreateDirectories(folder.File("taken.fbx"));
  EXPECT_FALSE(ExportFbx(scene, folder.File("taken.fbx"), kText));
  EXPECT_FALSE(FileExists(folder.File("taken_fpc")));
  const bool cachesBesideWorkingFolder = FileExists("_fpc");
  EXPECT_FALSE(ExportFbx(scene, "", kText));
  EXPECT_EQ(FileExists("_fpc"), cachesBesideWorkingFolder);
  EXPECT_TRUE(ExportFbx(scene, folder.File("free.fbx"), kText));
  EXPECT_TRUE(FileExists(folder.File("free_fpc/box.pc2")));
}

// A point cache that can't be written is printed and the export goes on: without its folder the mesh has no cache,
// and a cache file that can't be opened is still named by the mesh's deformer.
TEST_F(FbxExport, APointCacheThatCantBeWrittenIsPrintedAndTheExportGoesOn) {
  scene.SetObjAnaDistKey(0, 0, 2);
  scene.PutS("box", MESH, AddBox(-1), MESH_NAME);
  folder.Write("a_fpc", "a file where the cache folder belongs");
  CreateDirectories(folder.File("b_fpc/box.pc2"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ExportFbx(scene, folder.File("a.fbx"), kText));
  EXPECT_TRUE(ExportFbx(scene, folder.File("b.fbx"), kText));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "File open error: " + folder.File("a_fpc/box.pc2") +
                         "\nFile open error: " + folder.File("b_fpc/box.pc2") + "\n");
  EXPECT_EQ(folder.Read("a.fbx").find("VertexCacheDeformer"), std::string::npos);
  const std::string written = folder.Read("b.fbx");
  EXPECT_NE(written.find("VertexCacheDeformer"), std::string::npos);
  EXPECT_NE(written.find("\"b_fpc/box.pc2\""), std::string::npos);
}

// The look is matched exactly: "Null" makes no marker, "Chisel" one shared pyramid of 18 corners (16 with a
// four-sided base), and any other name a marker whose look is its place in the list, or the default look.
TEST_F(FbxExport, TrackerShapesFollowTheLookName) {
  struct Case {
    std::string options;
    int markers, look, chiselPoints;
  };
  const std::vector<Case> cases = {{"T$None;m", 8, 10, 0}, {"T$Hard Cross;m", 8, 1, 0}, {"T$chisel;m", 8, -1, 0},
                                   {"T$Null;m", 0, -1, 0}, {"T$Chisel;m", 0, -1, 18},   {"T$Chisel;mq", 0, -1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(ExportFbx(scene, folder.File("looks.fbx"), c.options + kText));
    const FbxSceneModel model(DecodeFbx(folder.Read("looks.fbx")));
    int markers = 0, chisels = 0;
    for (const FbxSceneObject& object : model.Objects()) {
      if (object.recordName == "NodeAttribute" && object.subclass == "Marker") {
        ++markers;
        EXPECT_EQ(object.Number("Look", -1), c.look);
      }
      if (object.recordName == "Geometry" && object.name == "Chisel") {
        ++chisels;
        EXPECT_EQ(int(FbxFieldNumbers<double>(object.Field("Vertices")).size()), 3 * c.chiselPoints);
      }
    }
    EXPECT_EQ(markers, c.markers);
    EXPECT_EQ(chisels, c.chiselPoints ? 1 : 0);
  }
}

// "f" counts: horizontal field of view, vertical, focal length; the focal length that gives the same lens on the film
// back comes with either field of view, for the readers that believe only the focal length, and a square resolution is
// a 90-degree camera of that many pixels that doesn't zoom.
TEST_F(FbxExport, TheCameraLensTakesTheChosenForm) {
  const double fov = scene.GetObjFOV(0, 10), aspect = scene.GetShotAspect(0);
  const double plate = scene.GetShotBackPlateWidth(0), degrees = 180 / kPi;
  int camera = 0;
  ASSERT_FALSE(scene.IsFOVConstant(camera));
  struct Case {
    std::string options, property;
    double expected, width;
    bool animated;
  };
  const ShotImageSize size = scene.GetShotImageSize(0);
  const Case cases[] = {
      {"", "FieldOfView", fov * degrees, double(size.width), true},
      {"f", "FieldOfView", 2 * std::atan(std::tan(fov / 2) / aspect) * degrees, double(size.width), true},
      {"ff", "FocalLength", plate / 2 / std::tan(fov / 2), double(size.width), true},
      {"$1000;r", "FieldOfView", 90, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(ExportFbx(scene, folder.File("lens.fbx"), c.options + kText));
    const FbxSceneModel model(DecodeFbx(folder.Read("lens.fbx")));
    const FbxSceneObject* camera = nullptr;
    for (const FbxSceneObject& object : model.Objects())
      if (object.recordName == "NodeAttribute" && object.subclass == "Camera") camera = &object;
    ASSERT_TRUE(camera);
    EXPECT_NEAR(camera->Number(c.property, 0), c.expected, 1e-6);
    EXPECT_EQ(camera->Number("AspectWidth", 0), c.width);
    EXPECT_NEAR(camera->Number("FilmWidth", 0), plate / 25.4, 1e-9);
    EXPECT_EQ(!model.Children(camera->id, c.property).empty(), c.animated);
    EXPECT_NEAR(camera->Number("FocalLength", 0), c.animated ? plate / 2 / std::tan(fov / 2) : plate / 2, 1e-6);
    EXPECT_EQ(!model.Children(camera->id, "FocalLength").empty(), c.animated);
    if (c.property == "FocalLength") {
      EXPECT_TRUE(model.Children(camera->id, "FieldOfView").empty());
      EXPECT_FALSE(camera->Property("FieldOfView"));
    }
  }
  // A fourth "f" chooses no form: no aperture mode, no field of view and no curve.
  ASSERT_TRUE(ExportFbx(scene, folder.File("lens.fbx"), "fff" + std::string(kText)));
  const FbxSceneModel model(DecodeFbx(folder.Read("lens.fbx")));
  for (const FbxSceneObject& object : model.Objects()) {
    if (object.recordName != "NodeAttribute" || object.subclass != "Camera") continue;
    for (const std::string property : {"ApertureMode", "FieldOfView", "FocalLength"}) {
      EXPECT_FALSE(object.Property(property)) << property;
      EXPECT_TRUE(model.Children(object.id, property).empty()) << property;
    }
  }
}

const FbxSceneObject* NodeNamed(const FbxSceneModel& model, const std::string& name) {
  for (const FbxSceneObject& object : model.Objects())
    if (object.recordName == "Model" && object.name == name) return &object;
  return nullptr;
}

// A mesh pinned to a tracker solved frame by frame follows it on every frame, also while the tracker holds still.
// With transparency textures on, a mesh whose texture holds alpha gets a transparency texture, whether the texture is
// kept as floats or as the bytes an 8-bit file is read into.
TEST_F(FbxExport, ATextureWithAlphaGivesATransparencyTextureInEitherForm) {
  const int box = AddBox(-1);
  scene.PutS("Crate", MESH, box, MESH_NAME);
  scene.PutS(folder.File("crate.png"), MESH, box, MESH_TXTR_FNAME);
  scene.Put(2, MESH, box, MESH_TXTR_XRES);
  scene.Put(1, MESH, box, MESH_TXTR_YRES);
  const struct {
    bool bytes;
    uint8_t alpha;
    bool transparent;
  } cases[] = {{true, 128, true}, {true, 255, false}, {false, 128, true}, {false, 255, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " " + std::to_string(c.alpha));
    ClearMeshTexture(scene, box);
    if (c.bytes) {
      const std::vector<uint8_t> texels{10, 20, 30, 255, 40, 50, 60, c.alpha};
      scene.PutArray(DT_TEXTURE, texels, MESH, box, MESH_TXTR_COMPACT);
    } else {
      const std::vector<float> texels{0.1f, 0.2f, 0.3f, 1, 0.4f, 0.5f, 0.6f, c.alpha / 255.0f};
      scene.PutArray(DT_TEXTURE, texels, MESH, box, MESH_TXTR_DATA);
    }
    ASSERT_TRUE(ExportFbx(scene, folder.File("crate.fbx"), "a" + std::string(kText)));
    EXPECT_EQ(folder.Read("crate.fbx").find("Crate_UVTrans") != std::string::npos, c.transparent);
  }
}

// A texture file takes the shine off the material, also for a mesh without texture coordinates to show it.
TEST_F(FbxExport, ATextureFileMakesTheMaterialMatte) {
  const int box = AddBox(-1);
  ClearVtxTexCos(scene, box);
  for (const std::string file : {"", "crate.png"}) {
    SCOPED_TRACE(file);
    scene.PutS(file, MESH, box, MESH_TXTR_FNAME);
    ASSERT_TRUE(ExportFbx(scene, folder.File("matte.fbx"), kText));
    const FbxSceneModel model(DecodeFbx(folder.Read("matte.fbx")));
    const FbxSceneObject* material = nullptr;
    for (const FbxSceneObject& object : model.Objects())
      if (object.recordName == "Material") material = &object;
    ASSERT_TRUE(material);
    for (const std::string property : {"ShininessExponent", "SpecularFactor", "SpecularColor"}) {
      EXPECT_EQ(material->Property(property) != nullptr, !file.empty()) << property;
      if (!file.empty()) {
        EXPECT_EQ(material->Number(property, -1), 0) << property;
      }
    }
  }
}

// With media embedded, a texture file that can be read goes into the file; one that can't is only named, and the
// scene is still written.
TEST_F(FbxExport, EmbeddingMediaTakesTheTexturesThatCanBeRead) {
  const int box = AddBox(-1);
  folder.Write("crate.png", "texels");
  for (const auto& [file, embedded] : {std::pair{folder.File("crate.png"), true}, {folder.File("gone.png"), false}}) {
    SCOPED_TRACE(file);
    scene.PutS(file, MESH, box, MESH_TXTR_FNAME);
    ASSERT_TRUE(ExportFbx(scene, folder.File("embed.fbx"), "e" + std::string(kText)));
    const FbxSceneModel model(DecodeFbx(folder.Read("embed.fbx")));
    const FbxSceneObject* clip = nullptr;
    for (const FbxSceneObject& object : model.Objects())
      if (object.recordName == "Video") clip = &object;
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->Field("Filename"));
    EXPECT_EQ(clip->Field("Content") != nullptr, embedded);
  }
}

// Each flex marked for export is a line node under its object's node, through its solved points or, before it is
// solved, its seed points, in the file's axes and scale, ending at the last point; its own colour or, for the default,
// the flex colour preference; shown or hidden as the flex is.
TEST_F(FbxExport, FlexesAreLinesThroughTheirSolvedOrSeedPoints) {
  const auto addFlex = [&](const char* name, int host, std::vector<Vector> seeds) {
    const int flex = NewFlex(scene);
    SetFlexName(scene, flex, name);
    scene.Put(host, FLEX, flex, FLEX_OBJ);
    for (int i = 0; i < int(seeds.size()); ++i) EXPECT_TRUE(SetFlexSeedPoint(scene, flex, i, seeds[size_t(i)]));
    return flex;
  };
  const std::vector<Vector> seeds{{1, 2, 3}, {2, 2, 4}, {3, 1, 5}}, solved{{0, 1, 2}, {1, 1, 3}, {2, 0, 4}, {3, 0, 5}};
  addFlex("Seeded", -1, seeds);
  const int onObject = addFlex("Solved", 1, seeds);
  for (int i = 0; i < 4; ++i) scene.Put(solved[size_t(i)], FLEX, onObject, FLEX_WAY, i);
  scene.Put(0x0080FF, FLEX, onObject, FLEX_COLOR);
  scene.Put(0, FLEX, onObject, FLEX_SHOW);
  scene.Put(0, FLEX, addFlex("Unexported", -1, seeds), FLEX_EXPORTABLE);
  ASSERT_TRUE(ExportFbx(scene, folder.File("flex.fbx"), std::string(kText) + "$2;s"));

  const FbxSceneModel model(DecodeFbx(folder.Read("flex.fbx")));
  EXPECT_FALSE(NodeNamed(model, "Unexported"));
  const uint32_t preference = PrefColor(UiColor::Flex3DCurve);
  const struct {
    const char* name;
    const std::vector<Vector>& points;
    uint32_t color;
    bool shown, underObject;
  } cases[] = {{"Seeded", seeds, preference, true, false}, {"Solved", solved, 0x0080FF, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FbxSceneObject* node = NodeNamed(model, c.name);
    ASSERT_TRUE(node);
    EXPECT_EQ(model.ParentNode(*node) != nullptr, c.underObject);
    EXPECT_EQ(node->Number("Visibility", -1), c.shown ? 1 : 0);
    const FbxSceneObject* line = model.Attribute(*node);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->subclass, "Line");
    // Our Z up is the file's Y up; the scale multiplies.
    std::vector<double> expected;
    for (const Vector& p : c.points) expected.insert(expected.end(), {2 * p.x, 2 * p.z, -2 * p.y});
    const std::vector<double> points = FbxFieldNumbers<double>(line->Field("Points"));
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(points[i], expected[i], 1e-9) << i;
    std::vector<int> indices(c.points.size());
    std::iota(indices.begin(), indices.end(), 0);
    indices.back() = ~indices.back();
    EXPECT_EQ(FbxFieldNumbers<int>(line->Field("PointsIndex")), indices);
    const FbxProperty* color = line->Property("Color");
    ASSERT_TRUE(color);
    EXPECT_NEAR(color->Number(0), (c.color & 0xFF) / 255.0, 1e-9);
    EXPECT_NEAR(color->Number(1), ((c.color >> 8) & 0xFF) / 255.0, 1e-9);
    EXPECT_NEAR(color->Number(2), ((c.color >> 16) & 0xFF) / 255.0, 1e-9);
    EXPECT_EQ(line->Number("Renderable", 0), 1);
  }
}

TEST_F(FbxExport, AMeshPinnedToAPerFrameSolvedTrackerIsKeyedOnEveryFrame) {
  const int box = AddBox(-1);
  scene.PutS("Pinned", MESH, box, MESH_NAME);
  scene.Put(TKSOLVE_PER_FRAME, TRACKER, 0, TRACKER_ISSOLVED);
  for (int frame = 10; frame <= 12; ++frame)
    scene.Put(IndividKey{KEY_KEYED, 1, 2, 3}, TRACKER, 0, TRACKER_INDPATH, frame);
  scene.SetParentTracker(box, 0);
  ASSERT_TRUE(ExportFbx(scene, folder.File("pin.fbx"), kText));
  const FbxSceneModel model(DecodeFbx(folder.Read("pin.fbx")));
  const FbxSceneObject* node = NodeNamed(model, "Pinned");
  ASSERT_TRUE(node);
  const std::vector<const FbxSceneObject*> curveNodes = model.Children(node->id, "Lcl Translation");
  ASSERT_EQ(curveNodes.size(), 1u);
  for (const std::string channel : {"d|X", "d|Y", "d|Z"}) {
    const std::vector<const FbxSceneObject*> curves = model.Children(curveNodes[0]->id, channel);
    ASSERT_EQ(curves.size(), 1u) << channel;
    EXPECT_EQ(FbxFieldNumbers<int64_t>(curves[0]->Field("KeyTime")).size(), 3u) << channel;
  }
}

// With $3;p each deformed mesh gets a skin with a cluster for every bone that the weights list, in their order, also
// for a bone that weights nothing; and each GeoH object with a pivot of its own gets a pivot node after the skins.
TEST_F(FbxExport, GeoHSkinsHaveAClusterForEveryBoneAndPivotsForGeoHObjects) {
  const int host = scene.NewGeoHObject(0, 10), weighted = scene.NewGeoHObject(0, 10, host);
  const int idle = scene.NewGeoHObject(0, 10, host), plain = scene.NewGeoHObject(0, 10, host);
  scene.Put(0, OBJECT, plain, OBJ_SOLVEMD);
  const int mesh = AddBox(host);
  const int vertices = scene.Count(MESH, mesh, MESH_VTX);
  ASSERT_TRUE(
      SetGeoVertices(scene, weighted, mesh, std::vector<uint8_t>(vertices, 1), std::vector<float>(vertices, 0.5f)));
  for (const int moved : {weighted, plain}) scene.SetGeoPivot(moved, Transform::Translation({0, 0, 1}));

  ASSERT_TRUE(ExportFbx(scene, folder.File("skin.fbx"), "$3;p" + std::string(kText)));
  const FbxSceneModel model(DecodeFbx(folder.Read("skin.fbx")));
  std::vector<std::string> bones;
  std::vector<size_t> points;
  size_t skinAt = 0, pivotAt = 0;
  for (size_t k = 0; k < model.Objects().size(); ++k) {
    const FbxSceneObject& object = model.Objects()[k];
    if (object.subclass == "Skin") skinAt = k;
    if (object.name == scene.GetObjName(weighted) + "Pivot") pivotAt = k;
    if (object.subclass != "Cluster") continue;
    const std::vector<const FbxSceneObject*> linked = model.Children(object.id);
    ASSERT_EQ(linked.size(), 1u);
    bones.push_back(linked[0]->name);
    points.push_back(FbxFieldNumbers<int32_t>(object.Field("Indexes")).size());
  }
  const std::vector<std::string> order = {scene.GetObjName(host), scene.GetObjName(weighted), scene.GetObjName(idle),
                                          scene.GetObjName(plain)};
  EXPECT_EQ(bones, order);
  EXPECT_EQ(points, (std::vector<size_t>{size_t(vertices), size_t(vertices), 0, 0}));
  EXPECT_GT(pivotAt, skinAt);
  EXPECT_TRUE(NodeNamed(model, scene.GetObjName(weighted) + "Pivot"));
  EXPECT_FALSE(NodeNamed(model, scene.GetObjName(plain) + "Pivot"));
}

// A bone's link transform gathers the pivots from the bone up to the first object with meshes of its own; a walk that
// ends at an object without a GeoH parent leaves that object's pivot out. Here the host lists no meshes of its own.
TEST_F(FbxExport, ASkinLinkStopsAtTheHostOrTheTopOfTheHierarchy) {
  const int host = scene.NewGeoHObject(0, 10), joint = scene.NewGeoHObject(0, 10, host);
  const int mesh = AddBox(host);
  const int vertices = scene.Count(MESH, mesh, MESH_VTX);
  ASSERT_TRUE(
      SetGeoVertices(scene, joint, mesh, std::vector<uint8_t>(vertices, 1), std::vector<float>(vertices, 0.5f)));
  for (const int bone : {host, joint}) scene.SetGeoPivot(bone, Transform::Translation({0, 0, 1}));
  scene.Clear(OBJECT, host, OBJ_MESHES);

  ASSERT_TRUE(ExportFbx(scene, folder.File("link.fbx"), "$3;p" + std::string(kText)));
  const FbxSceneModel model(DecodeFbx(folder.Read("link.fbx")));
  std::map<std::string, std::vector<double>> links;
  for (const FbxSceneObject& object : model.Objects()) {
    if (object.subclass != "Cluster") continue;
    const std::vector<const FbxSceneObject*> linked = model.Children(object.id);
    ASSERT_EQ(linked.size(), 1u);
    links[linked[0]->name] = FbxFieldNumbers<double>(object.Field("TransformLink"));
  }
  ASSERT_TRUE(links.contains(scene.GetObjName(host)) && links.contains(scene.GetObjName(joint)));
  const auto translation = [](const std::vector<double>& m) { return std::hypot(m.at(12), m.at(13), m.at(14)); };
  EXPECT_NEAR(translation(links[scene.GetObjName(host)]), 0, 1e-9) << "the top's own pivot stays out";
  EXPECT_GT(translation(links[scene.GetObjName(joint)]), 1e-6) << "the joint keeps its own pivot";
}

// Files of 2020 and later, and those of no stated version, count time in the newer ticks and say so.
TEST_F(FbxExport, TheFileVersionDecidesTheTimeDefinition) {
  const struct {
    std::string options;
    int definition;
    double ticksPerSecond;
  } cases[] = {{"$FBX201900;V", 127, 46186158000.0}, {"$FBX202000;V", 0, 141120000.0}, {"", 0, 141120000.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(ExportFbx(scene, folder.File("time.fbx"), c.options + kText));
    const FbxSceneModel model(DecodeFbx(folder.Read("time.fbx")));
    const FbxSceneObject& settings = model.GlobalSettings();
    EXPECT_EQ(settings.Number("TCDefinition", -1), c.definition);
    const double span = settings.Number("TimeSpanStop", 0) - settings.Number("TimeSpanStart", 0);
    EXPECT_NEAR(span, 3 * c.ticksPerSecond / scene.GetShotRate(0), 1);
  }
}

// Helpers are sized by the world size of the last camera written, or 100 when none is: a camera left out of the
// file sets nothing.
TEST_F(FbxExport, HelpersTakeTheWorldSizeOfTheLastCameraWritten) {
  const int helper = scene.AddExtraPoint();
  scene.PutS("Spot", EXTRA, helper, EXTRA_NAME);
  scene.Put(7.0, OBJECT, 0, OBJ_WLDSZ);
  const auto markerSize = [&] {
    EXPECT_TRUE(ExportFbx(scene, folder.File("h.fbx"), "$2;w" + std::string(kText)));
    const FbxSceneModel model(DecodeFbx(folder.Read("h.fbx")));
    for (const FbxSceneObject& object : model.Objects())
      if (object.recordName == "NodeAttribute" && object.subclass == "Marker") return object.Number("Size", 0);
    ADD_FAILURE() << "no marker";
    return 0.0;
  };
  const double written = markerSize();
  scene.Put(0, OBJECT, 0, OBJ_EXPORTABLE);
  EXPECT_NEAR(markerSize(), written * 100 / 7, 1e-9 * written);
}

// The description is matched exactly, and any other text writes binary FBX; a text naming "*.dxf" keeps our Z-up axes
// whichever writer it gets. The helper stands at (1, 2, 5) in our axes.
TEST_F(FbxExport, TheWriterIsChosenByItsExactDescription) {
  const int helper = scene.AddExtraPoint();
  scene.PutS("Spot", EXTRA, helper, EXTRA_NAME);
  scene.Put(Vector{1, 2, 5}, EXTRA, helper, EXTRA_POS);
  const struct {
    std::string description;
    bool text;
    Vector position;
  } cases[] = {{"", false, {1, 5, -2}},
               {"FBX binary (*.fbx)", false, {1, 5, -2}},
               {"FBX ascii (*.fbx)", true, {1, 5, -2}},
               {"fbx ascii (*.fbx)", false, {1, 5, -2}},
               {"Foo (*.bar)", false, {1, 5, -2}},
               {"autocad dxf (*.dxf)", false, {1, 2, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_TRUE(ExportFbx(scene, folder.File("w.fbx"), "$" + c.description + ";F"));
    const std::string bytes = folder.Read("w.fbx");
    EXPECT_EQ(bytes.starts_with("; FBX "), c.text);
    EXPECT_EQ(bytes.starts_with("Kaydara FBX Binary"), !c.text);
    const FbxSceneModel model(DecodeFbx(bytes));
    const FbxSceneObject* spot = nullptr;
    for (const FbxSceneObject& object : model.Objects())
      if (object.recordName == "Model" && object.name == "Spot") spot = &object;
    ASSERT_TRUE(spot);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(spot->Number("Lcl Translation", 0, axis), c.position[axis], 1e-9);
  }
}

// The time mode is the standard one nearest the rate, but the rate recorded beside it is the shot's own.
TEST_F(FbxExport, TheShotsOwnRateIsRecorded) {
  const struct {
    double rate;
    int mode;
  } cases[] = {{24.0005, 11}, {24 / 1.001, 13}, {17, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    scene.Put(c.rate, SHOT, 0, SHOT_RATE);
    ASSERT_TRUE(ExportFbx(scene, folder.File("rate.fbx"), kText));
    const FbxSceneModel model(DecodeFbx(folder.Read("rate.fbx")));
    const FbxSceneObject& settings = model.GlobalSettings();
    EXPECT_EQ(settings.Number("TimeMode", -1), c.mode);
    EXPECT_EQ(settings.Number("CustomFrameRate", 0), c.rate);
  }
}

// With the default numbering an image sequence's file numbers are the frame numbers; a movie's first frame is the
// program's plus the given number.
TEST_F(FbxExport, ImageSequencesNumberTheFramesAndMoviesAddTheGivenNumber) {
  const synth::Shot footage({.width = 32, .height = 18, .frames = 8});
  ASSERT_TRUE(CreateDirectories(folder.File("seq")));
  const std::string first = footage.WriteSequence(folder.File("seq"));
  for (int frame = 7; frame >= 0; --frame) {
    std::filesystem::rename(folder.File("seq/frame.000" + std::to_string(frame) + ".png"),
                            folder.File("seq/plate.0" + std::to_string(990 + frame) + ".png"));
  }
  footage.WriteMovie(folder.File("plate.mp4"));
  const struct {
    std::string footage, options;
    int start, fbxStart;
    bool sequence;
  } cases[] = {{"seq/plate.0990.png", "", 5, 995, true},
               {"seq/plate.0990.png", "$10;b", 5, 995, true},
               {"plate.mp4", "$10;b", 2, 12, false},
               {"plate.mp4", "", 2, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.footage + " " + c.options);
    scene.Accept("Export");
    ASSERT_TRUE(OpenShot(scene, 0, folder.File(c.footage)));
    scene.Begin();
    scene.SetShotStart(0, c.start);
    ASSERT_TRUE(ExportFbx(scene, folder.File("n.fbx"), c.options + kText));
    const FbxSceneModel model(DecodeFbx(folder.Read("n.fbx")));
    const double ticksPerFrame = 141120000.0 / scene.GetShotRate(0);
    EXPECT_NEAR(model.GlobalSettings().Number("TimeSpanStart", 0) / ticksPerFrame, c.fbxStart, 1e-6);
    for (const FbxSceneObject& object : model.Objects()) {
      if (object.recordName == "Video") {
        EXPECT_EQ(object.Number("ImageSequence", -1), c.sequence);
      }
    }
  }
}

// The DXF writer keeps our Z-up axes: the box's corners are 3DFACE corners where the box stands, and the camera is a
// point on its own layer where it stands at the first frame.
TEST_F(FbxExport, TheDxfWriterDrawsTheSceneInOurAxes) {
  const int box = AddBox(-1);
  ASSERT_TRUE(ExportFbx(scene, folder.File("s.dxf"), "$AutoCAD DXF (*.dxf);F"));
  const std::string text = folder.Read("s.dxf");
  const ParsedMesh read = ParseDXF(text);
  ASSERT_FALSE(read.geometry.vertices.empty());
  for (int vertex = 0; vertex < scene.Count(MESH, box, MESH_VTX); ++vertex)
    EXPECT_LT(DistanceToNearest(GetVertexWorld(scene, box, vertex, 10), read.geometry.vertices), 1e-6);

  const std::string layer = "  8\n" + scene.GetObjName(0) + "\n";
  const size_t at = text.find("POINT\n" + layer);
  ASSERT_NE(at, text.npos);
  Vector camera;
  ASSERT_EQ(std::sscanf(text.c_str() + at + 6 + layer.size(), " 10 %lf 20 %lf 30 %lf", &camera.x, &camera.y, &camera.z),
            3);
  // Keys hold single precision.
  EXPECT_LT(Distance(camera, scene.GetObjTransformValue(0, 10).t), 1e-4);
}

}  // namespace

// Colour curves of lights and of meshes of no object run over the main shot, frames 10 to 12, also when the main
// camera is left out of the file and no camera's shot sets the range.
TEST_F(FbxExport, ColourCurvesKeyTheMainShotsFramesWhetherOrNotACameraIsWritten) {
  const int light = scene.NewLight();
  scene.SetLightName(light, "Lamp");
  const int box = AddBox(-1);
  scene.PutS("Loose", MESH, box, MESH_NAME);
  for (const int frame : {10, 12}) {
    scene.SetIlluminationKey({LITE, light, LITE_ILLUM}, frame, {1, 0.5, 0.25});
    scene.SetIlluminationKey({MESH, box, MESH_ILLUM}, frame, {0.25, 0.5, 1});
  }
  const auto keyCount = [](const FbxSceneModel& model, const FbxSceneObject* owner, std::string_view property) {
    if (!owner) return -1;
    const std::vector<const FbxSceneObject*> curveNodes = model.Children(owner->id, property);
    if (curveNodes.size() != 1) return -1;
    const std::vector<const FbxSceneObject*> curves = model.Children(curveNodes[0]->id, "d|X");
    return curves.size() == 1 ? int(FbxFieldNumbers<int64_t>(curves[0]->Field("KeyTime")).size()) : -1;
  };
  for (const int cameraExported : {1, 0}) {
    SCOPED_TRACE(cameraExported);
    scene.Put(cameraExported, OBJECT, 0, OBJ_EXPORTABLE);
    ASSERT_TRUE(ExportFbx(scene, folder.File("colours.fbx"), kText));
    const FbxSceneModel model(DecodeFbx(folder.Read("colours.fbx")));
    const FbxSceneObject* lamp = nullptr;
    for (const FbxSceneObject& object : model.Objects())
      if (object.recordName == "NodeAttribute" && object.subclass == "Light") lamp = &object;
    EXPECT_EQ(keyCount(model, lamp, "Color"), 3);
    const FbxSceneObject* node = NodeNamed(model, "Loose");
    ASSERT_TRUE(node);
    const std::vector<const FbxSceneObject*> materials = model.ChildrenOfKind(node->id, "Material");
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(keyCount(model, materials[0], "DiffuseColor"), 3);
  }
}
