#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "engine/geoh/geoh_track.h"
#include "engine/interchange/shared_scene.h"
#include "engine/interchange/shared_scene_import.h"
#include "engine/interchange/usd/usd_import_state.h"
#include "engine/interchange/usd/usd_layer.h"
#include "engine/interchange/usd/usd_skeleton.h"
#include "engine/interchange/usd_mesh_cache.h"
#include "engine/interchange/usd_paths.h"
#include "engine/interchange/usd_point_cache.h"
#include "engine/interchange/usd_scene_import.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"
#include "usd_fixtures.h"
#include "usd_import_fixture.h"
#include "usd_test_compare.h"

namespace {

using namespace SharedScene;

constexpr const char* kStage = kUsdRigStage;

/// Reads a stage into a neutral scene as the import does before it places anything, every kind without a limit.
::testing::AssertionResult ReadStage(const std::string& path, SharedScene::Scene& read) {
  USDImportOptions options;
  options.cameraLimit = options.locatorLimit = options.meshLimit = options.lightLimit = options.pointCloudLimit =
      2147483647;
  std::string errorText;
  if (ReadUSDScene(path, read, options, {}, errorText)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << errorText;
}

// A prim name follows Unicode's identifier rule; bytes that are no UTF-8 or no letter don't pass.
TEST(UsdPointCache, APrimNameIsAUnicodeIdentifier) {
  const std::pair<const char*, bool> cases[] = {
      {"mesh_1", true},    {"_1", true},         {"\u00e9t\u00e9", true}, {"\u5f62\u72b6", true}, {"a\u0301", true},
      {"", false},         {"1mesh", false},     {"a-b", false},          {"\u0301a", false},     {"a\u2192b", false},
      {"a\u00a0b", false}, {"\xe9t\xe9", false}, {"a\xc3", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(IsUsdIdentifier(name), valid) << name;
}

// A rate the stage leaves out is the format's 24 on its own: time codes a second don't set the frame rate.
TEST(UsdTiming, ARateLeftOutIsTwentyFour) {
  const std::tuple<const char*, double, double> cases[] = {
      {"timeCodesPerSecond = 48\n    framesPerSecond = 24", 24, 0.5},
      {"timeCodesPerSecond = 48", 24, 0.5},
      {"timeCodesPerSecond = 60\n    framesPerSecond = 0", 30, 0.5},
      {"timeCodesPerSecond = 0", 24, 1},
      {"", 24, 1},
  };
  for (const auto& [metadata, fps, framesPerTimeCode] : cases) {
    const UsdLayer layer = ReadUsdaLayer(std::string("#usda 1.0\n(\n    ") + metadata + "\n)\n", "t.usda");
    const usd_import::StageTiming timing = usd_import::TimingOf(layer);
    EXPECT_EQ(timing.framesPerSecond, fps) << metadata;
    EXPECT_EQ(timing.framesPerTimeCode, framesPerTimeCode) << metadata;
  }
}

TEST(UsdaReader, ReadsPrimsPropertiesAndMetadata) {
  const UsdLayer layer = ReadUsdaLayer(kStage, "stage.usda");
  EXPECT_EQ(layer.Metadata("metersPerUnit", 1), 0.01);
  EXPECT_EQ(layer.MetadataText("upAxis", ""), "Y");
  EXPECT_EQ(layer.metadata.at("customLayerData").entries.at("writer").text, "hand");
  const UsdPrim* rig = layer.PrimAt("/World/cam_rig");
  ASSERT_NE(rig, nullptr);
  const UsdProperty* translate = rig->Property("xformOp:translate");
  ASSERT_NE(translate, nullptr);
  EXPECT_EQ(translate->timeSamples.size(), 3u);
  EXPECT_EQ(translate->NumbersAt(2.5), (std::vector<double>{2.5, 2, 3}));
  EXPECT_EQ(translate->NumbersAt(-1), (std::vector<double>{1, 2, 3}));
  // Integers are held between samples, and so is a sample whose next one is blocked; a blocked one gives nothing.
  const UsdLayer held = ReadUsdaLayer(R"(#usda 1.0
def "p"
{
    int count.timeSamples = { 0: 2, 10: 4 }
    double size.timeSamples = { 0: 2, 10: None, 20: 6 }
}
)",
                                      "held.usda");
  const UsdPrim* p = held.PrimAt("/p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Property("count")->NumbersAt(5), std::vector<double>{2});
  EXPECT_EQ(p->Property("size")->NumbersAt(5), std::vector<double>{2});
  EXPECT_TRUE(p->Property("size")->NumbersAt(15).empty());
  const UsdPrim* plate = layer.PrimAt("/World/plate");
  ASSERT_NE(plate, nullptr);
  EXPECT_EQ(plate->ApiSchemas(), std::vector<std::string>{"MaterialBindingAPI"});
  EXPECT_EQ(plate->Property("material:binding")->targets, std::vector<std::string>{"/World/Looks/Mat"});
  EXPECT_EQ(plate->Property("primvars:st")->metadata.at("interpolation").text, "faceVarying");
  EXPECT_EQ(plate->Property("primvars:st")->typeName, "texCoord2f[]");
  EXPECT_TRUE(plate->Property("subdivisionScheme")->uniform);
  EXPECT_EQ(layer.PrimAt("/World/Looks/Mat")->Property("outputs:surface")->targets,
            std::vector<std::string>{"/World/Looks/Mat/PBR.outputs:surface"});
  EXPECT_FALSE(layer.PrimAt("/World/hidden")->IsActive());
}

TEST(UsdaReader, DamageIsAnErrorNamingTheFile) {
  const std::string deep = "#usda 1.0\ndef \"a\" { float[] x = " + std::string(5000, '[') + "\n}\n";
  const std::string stage(kStage);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"no header", "def Xform \"a\" {}"},
      {"truncated", stage.substr(0, stage.size() / 2)},
      {"unterminated string", "#usda 1.0\n(\n doc = \"open\n)\n"},
      {"bad number", "#usda 1.0\ndef \"a\" { float x = 1.2.3e }\n"},
      {"nested too deeply", deep},
      {"a stray character", "#usda 1.0\ndef \"a\" { float x = 1 } $\n"},
      {"unclosed metadata", "#usda 1.0\n(\n upAxis = \"Y\"\n"},
  };
  for (const auto& [what, text] : cases) {
    try {
      ReadUsdaLayer(text, "/shots/broken.usda");
      ADD_FAILURE() << what << " was read";
    } catch (const UsdReadError& error) {
      EXPECT_NE(std::string(error.what()).find("/shots/broken.usda"), std::string::npos) << what << error.what();
    }
  }
  // Every cut of a good file is refused or read, never a crash.
  for (size_t cut = 0; cut < stage.size(); cut += 7) {
    try {
      ReadUsdaLayer(stage.substr(0, cut), "cut.usda");
    } catch (const UsdReadError&) {
    }
  }
}

TEST(SharedSceneModel, WorldTransformsInterpolateAndAxesConvert) {
  SceneNode root;
  root.children.emplace_back();
  SceneNode& node = root.children.back();
  node.transforms[0] = Transform{};
  node.transforms[10] = Transform::Translation({10, 0, 0});
  root.userData = SharedSceneImporter::NodeUserData{};
  LinkParents(root);
  for (const auto& [time, x] : std::vector<std::pair<double, double>>{{5, 5}, {-3, 0}, {20, 10}})
    EXPECT_NEAR(WorldTransform(node, time).t.x, x, 1e-12) << time;
  // Without samples a node is at the origin under a moved parent, and its children are placed from there.
  SceneNode& bare = node.children.emplace_back();
  bare.children.emplace_back().transforms[0] = Transform::Translation({0, 1, 0});
  LinkParents(root);
  EXPECT_EQ(WorldTransform(bare, 5), Transform{});
  EXPECT_EQ(WorldTransform(bare.children.back(), 5).t, (Vector{0, 1, 0}));
  // Angles blend as numbers: +170 and -170 degrees meet at 0, not at 180.
  const auto turn = [](double degrees) {
    Decomposed d;
    d.gamma = degrees * kPi / 180;
    return Rebuild(d);
  };
  const Transform middle = InterpolateTransform(turn(170), turn(-170), 0.5);
  EXPECT_NEAR(middle.row[0].x, 1, 1e-12);
  // A row along the third axis decomposes without the gimbal's loss.
  const Transform gimbal = Transform::FromRows({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {4, 5, 6});
  const Transform back = Rebuild(Decompose(gimbal));
  for (int r = 0; r < 4; ++r) EXPECT_NEAR(Distance(back[r], gimbal[r]), 0, 1e-12) << r;

  auto mesh = std::make_unique<Mesh>();
  mesh->vertices = {{1, 2, 3}};
  node.object = std::move(mesh);
  ConvertAxes(root, kYUp, kZUp);
  EXPECT_EQ(dynamic_cast<Mesh&>(*node.object).vertices[0], (Vector{1, -3, 2}));
  EXPECT_EQ(node.transforms[10].t, (Vector{10, 0, 0}));
  ConvertAxes(root, kZUp, kYUp);
  EXPECT_EQ(dynamic_cast<Mesh&>(*node.object).vertices[0], (Vector{1, 2, 3}));
  EXPECT_EQ(BuildOutline(SharedScene::Scene{}).label, "none:");
}

// A new scene is Y up and its bind transforms are zero until a reader sets them; a light the stage gives no colour
// is white, because the reader starts its colour at 1, 1, 1.
TEST_F(UsdImport, ConstructionValuesAndALightsColourLeftOut) {
  EXPECT_EQ(SharedScene::Scene{}.upAxis, kYUp);
  EXPECT_EQ(Mesh{}.bindTransform, kZeroMatrix);
  EXPECT_EQ(SkeletonJoint{}.bindTransform, kZeroMatrix);
  EXPECT_EQ(Light{}.color, (std::array<double, 3>{0, 0, 0}));
  const std::string path = folder.Write("lights.usda", R"(#usda 1.0
def SphereLight "plain"
{
}
def DistantLight "tinted"
{
    color3f inputs:color = (0.5, 0.25, 1)
}
)");
  SharedScene::Scene scene;
  USDImportOptions options;
  options.lightLimit = 2147483647;
  std::string errorText;
  ASSERT_TRUE(ReadUSDScene(path, scene, options, {}, errorText)) << errorText;
  std::map<std::string, std::array<double, 3>> colors;
  for (const Node& node : scene.root.children)
    if (const auto* light = dynamic_cast<const Light*>(node.object.get())) colors[light->name] = light->color;
  ASSERT_EQ(colors.size(), 2u);
  EXPECT_EQ(colors.begin()->second, (std::array<double, 3>{1, 1, 1})) << colors.begin()->first;
  EXPECT_EQ(colors.rbegin()->second, (std::array<double, 3>{0.5, 0.25, 1})) << colors.rbegin()->first;
}

// A camera or light attribute the file leaves out takes its schema's value; one the file blocks gives nothing, so
// the reader's own starting value stands.
TEST_F(UsdImport, ACameraOrLightLeftBareTakesItsSchemasValues) {
  struct Case {
    const char* body;
    double horizontal, vertical, focal, nearClip, farClip;
  };
  const Case cases[] = {
      {"", 20.955, 15.2908, 50, 1, 1000000},
      {"float horizontalAperture = 36\nfloat focalLength.timeSamples = { 0: 35, 24: 70 }\n", 36, 15.2908, 35, 1,
       1000000},
      {"float verticalAperture = None\nfloat focalLength = None\nfloat2 clippingRange = (0.5, 80)\n", 20.955, 1, -1,
       0.5, 80},
  };
  for (const Case& c : cases) {
    const std::string path =
        folder.Write("bare.usda", std::string("#usda 1.0\ndef Camera \"cam\"\n{\n") + c.body + "}\n");
    SharedScene::Scene read;
    ASSERT_TRUE(ReadStage(path, read));
    ASSERT_EQ(read.root.children.size(), 1u);
    const auto* camera = dynamic_cast<const Camera*>(read.root.children[0].object.get());
    ASSERT_TRUE(camera) << c.body;
    EXPECT_NEAR(camera->horizontalAperture, c.horizontal, 1e-9) << c.body;
    EXPECT_NEAR(camera->verticalAperture, c.vertical, 1e-9) << c.body;
    if (c.focal < 0) {
      EXPECT_TRUE(camera->focalLength.empty()) << c.body;
    } else {
      ASSERT_FALSE(camera->focalLength.empty()) << c.body;
      EXPECT_EQ(camera->focalLength.begin()->second, c.focal) << c.body;
    }
    EXPECT_EQ(camera->nearClip, c.nearClip) << c.body;
    EXPECT_EQ(camera->farClip, c.farClip) << c.body;
  }

  // Imported, the bare camera sees through a 35 mm gate with a 50 mm lens.
  const std::string path = folder.Write("bare.usda", "#usda 1.0\ndef Camera \"cam\"\n{\n}\n");
  ASSERT_EQ(USDImport(scene, path, "$1;w"), 1) << Log();
  const int camera = ObjectNamed("bare_cam");
  ASSERT_GE(camera, 0) << Log();
  const int shot = scene.GetObjShot(camera);
  EXPECT_NEAR(scene.Get<double>(SHOT, shot, SHOT_REFASP), 20.955 / 15.2908, 1e-9);
  EXPECT_NEAR(scene.GetObjSeedFOV(camera, scene.Get<int>(SHOT, shot, SHOT_START)), 2 * std::atan(20.955 / 100), 1e-6);

  // A light that turns its colour temperature on without giving one is tinted as by 6500 K.
  const std::string lights = folder.Write("warm.usda", R"(#usda 1.0
def SphereLight "warm"
{
    bool inputs:enableColorTemperature = 1
}
)");
  SharedScene::Scene read;
  ASSERT_TRUE(ReadStage(lights, read));
  const auto* light = dynamic_cast<const Light*>(read.root.children.at(0).object.get());
  ASSERT_TRUE(light);
  EXPECT_EQ(light->color, BlackbodyColor(6500));
  EXPECT_NE(light->color, (std::array<double, 3>{1, 1, 1}));
}

// Transform operations sampled at different times: at each sample time of the transform every operation takes
// its own value there, straight between its samples (an orientation along the sphere), held past its last.
TEST_F(UsdImport, TransformOperationsBlendBetweenTheirOwnSamples) {
  const std::string path = folder.Write("ops.usda", R"(#usda 1.0
def Xform "turned"
{
    double3 xformOp:translate.timeSamples = { 0: (0, 0, 0), 10: (10, 0, 0) }
    float xformOp:rotateZ.timeSamples = { 5: 90 }
    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateZ"]
}
def Xform "oriented"
{
    quatf xformOp:orient.timeSamples = { 0: (1, 0, 0, 0), 10: (0, 0, 0, 1) }
    float3 xformOp:translate.timeSamples = { 5: (0, 0, 2), 20: (0, 0, 2) }
    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:orient"]
}
def Xform "unknown"
{
    uniform token[] xformOpOrder = ["spin"]
}
)");
  SharedScene::Scene read;
  ASSERT_TRUE(ReadStage(path, read));
  ASSERT_EQ(read.root.children.size(), 3u);
  struct Case {
    size_t node;
    double key;
    Vector t, row0;
  };
  const Case cases[] = {
      {0, 0, {0, 0, 0}, {0, 1, 0}},   {0, 5, {5, 0, 0}, {0, 1, 0}}, {0, 10, {10, 0, 0}, {0, 1, 0}},
      {1, 0, {0, 0, 2}, {1, 0, 0}},   {1, 5, {0, 0, 2}, {0, 1, 0}}, {1, 10, {0, 0, 2}, {-1, 0, 0}},
      {1, 20, {0, 0, 2}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto& samples = read.root.children[c.node].transforms;
    ASSERT_TRUE(samples.contains(c.key)) << c.node << " " << c.key;
    const Transform& xf = samples.at(c.key);
    EXPECT_NEAR(Distance(xf.t, c.t), 0, 1e-6) << c.node << " " << c.key;
    EXPECT_NEAR(Distance(xf.row[0], c.row0), 0, 1e-6) << c.node << " " << c.key;
  }
  EXPECT_EQ(read.root.children[0].transforms.size(), 3u);
  // An operation of no known kind gives the prim no transform, and the read goes on.
  EXPECT_TRUE(read.root.children[2].transforms.empty());
}

// Every kind of prim that can carry a transform becomes a locator with it; a material is no such kind.
TEST_F(UsdImport, TransformablePrimsOfEveryKindBecomeLocators) {
  const std::vector<std::pair<std::string, bool>> kinds{
      {"OpenVDBAsset", true}, {"Field3DAsset", true},         {"Capsule_1", true},
      {"LightFilter", true},  {"GenerativeProcedural", true}, {"Material", false}};
  std::string stage = "#usda 1.0\n";
  for (const auto& [kind, locator] : kinds)
    stage += "def " + kind + " \"" + kind + "\"\n{\n    double3 xformOp:translate = (1, 2, 3)\n" +
             "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n";
  SharedScene::Scene read;
  ASSERT_TRUE(ReadStage(folder.Write("kinds.usda", stage), read));
  ASSERT_EQ(read.root.children.size(), kinds.size());
  for (size_t k = 0; k < kinds.size(); ++k) {
    const Node& node = read.root.children[k];
    EXPECT_EQ(dynamic_cast<const Locator*>(node.object.get()) != nullptr, kinds[k].second) << kinds[k].first;
    ASSERT_EQ(node.transforms.size(), 1u) << kinds[k].first;
    EXPECT_EQ(node.transforms.begin()->second.t, (kinds[k].second ? Vector{1, 2, 3} : Vector{})) << kinds[k].first;
  }
}

// A cloud's points are single-precision 3-vectors, as points or as plain float triples, also in a text layer; points
// of doubles are no points.
TEST_F(UsdImport, ACloudsPointsAreSinglePrecision) {
  const std::string path = folder.Write("clouds.usda", R"(#usda 1.0
def Points "floats"
{
    point3f[] points = [(0.1, 0.2, 0.3), (1, 2, 3)]
}
def Points "triples"
{
    float3[] points = [(0.1, 0.2, 0.3), (1, 2, 3)]
}
def Points "doubles"
{
    point3d[] points = [(0.1, 0.2, 0.3)]
}
)");
  SharedScene::Scene read;
  USDImportOptions options;
  options.pointCloudLimit = 2147483647;
  std::string errorText;
  ASSERT_TRUE(ReadUSDScene(path, read, options, {}, errorText)) << errorText;
  ASSERT_EQ(read.root.children.size(), 3u);
  for (const int single : {0, 1}) {
    const auto* floats = dynamic_cast<const PointCloud*>(read.root.children[size_t(single)].object.get());
    ASSERT_TRUE(floats) << single;
    ASSERT_EQ(floats->points.size(), 2u) << single;
    EXPECT_EQ(floats->points[0], (Vector{double(0.1f), double(0.2f), double(0.3f)})) << single;
    EXPECT_EQ(floats->points[1], (Vector{1, 2, 3})) << single;
  }
  const auto* doubles = dynamic_cast<const PointCloud*>(read.root.children[2].object.get());
  ASSERT_TRUE(doubles);
  EXPECT_TRUE(doubles->points.empty());
}

TEST_F(UsdImport, StageGivesItsCameraRigMeshAndCloud) {
  const std::string path = folder.Write("stage.usda", kStage);
  ASSERT_EQ(USDImport(scene, path, "$47;w"), 1) << Log();
  const int camera = ObjectNamed("stage_cam");
  ASSERT_GE(camera, 0) << Log();
  EXPECT_TRUE(scene.IsCamera(camera));
  const int shot = scene.GetObjShot(camera);
  EXPECT_EQ(scene.Get<int>(SHOT, shot, SHOT_START), 1);
  EXPECT_EQ(scene.Get<int>(SHOT, shot, SHOT_END), 3);
  EXPECT_NEAR(scene.Get<double>(SHOT, shot, SHOT_REFASP), 1.5, 1e-12);
  // The rig carries the camera: file (1..3, 2, 3) is ours (1..3, -3, 2); it looks along the file's -x, ours too.
  for (int frame = 1; frame <= 3; ++frame) {
    Transform placed;
    scene.GetObjSeedTransform(camera, frame, placed);
    EXPECT_NEAR(Distance(placed.t, {double(frame), -3, 2}), 0, 1e-6) << frame;
    EXPECT_NEAR(Distance(-placed.row[2], {-1, 0, 0}), 0, 1e-6) << frame;
    EXPECT_NEAR(Distance(placed.row[1], {0, 0, 1}), 0, 1e-6) << frame;
  }
  EXPECT_NEAR(scene.GetObjSeedFOV(camera, 1), 2 * std::atan(18.0 / 35), 1e-6);
  EXPECT_NEAR(scene.GetObjSeedFOV(camera, 2), 2 * std::atan(18.0 / 52.5), 1e-6);

  const int rig = ObjectNamed("stage_cam_rig");
  ASSERT_GE(rig, 0);
  EXPECT_FALSE(scene.IsCamera(rig));
  Transform rigAt2;
  scene.GetObjSeedTransform(rig, 2, rigAt2);
  EXPECT_NEAR(Distance(rigAt2.t, {2, -3, 2}), 0, 1e-6);
  EXPECT_LT(ObjectNamed("stage_hidden"), 0);

  const int plate = MeshNamed("stage_plate");
  ASSERT_GE(plate, 0) << Log();
  const MeshGeometry geometry = GetMeshGeometry(scene, plate);
  ASSERT_EQ(geometry.faces.size(), 2u);
  EXPECT_EQ(geometry.vertices.size(), 4u);
  ASSERT_EQ(geometry.texCos.size(), 4u);
  for (size_t v = 0; v < 4; ++v) {
    EXPECT_NEAR(geometry.texCos[v].x, geometry.vertices[v].x / 2, 1e-9);  // st runs over the plate's width
  }
  // Without face normals kept, the plate gets smooth ones.
  EXPECT_NEAR(Distance(GetMeshTransform(scene, plate, 1).t, {0, 5, 0}), 0, 1e-6);
  const int cloud = MeshNamed("stage_cloud");
  ASSERT_GE(cloud, 0);
  EXPECT_EQ(scene.GetS(MESH, cloud, MESH_TYPE), "Lidar");
  EXPECT_EQ(GetMeshGeometry(scene, cloud).vertices[1], (Vector{0, 0, 1}));
  EXPECT_NE(Log().find("Success!"), std::string::npos) << Log();
}

TEST_F(UsdImport, TheSceneImportLeavesWhatAnInstancedPrimHoldsToItsInstances) {
  const std::string path = folder.Write("instanced.usda", R"(#usda 1.0
def Xform "set" (
    instanceable = true
)
{
    def Mesh "inside"
    {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
    }
}
def Mesh "outside"
{
    point3f[] points = [(0, 0, 0), (2, 0, 0), (0, 2, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
)");
  ASSERT_EQ(USDImport(scene, path, "$15;w"), 1) << Log();
  EXPECT_GE(MeshNamed("instanced_outside"), 0) << Log();
  EXPECT_LT(MeshNamed("instanced_inside"), 0) << Log();
}

// A prim the walk can't read is passed over; the reason stays out of the import log.
TEST_F(UsdImport, APrimThatCantBeReadIsPassedOverQuietly) {
  const std::string path = folder.Write("nopoints.usda", R"(#usda 1.0
def Mesh "empty"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
def Mesh "whole"
{
    point3f[] points = [(0, 0, 0), (2, 0, 0), (0, 2, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
)");
  ASSERT_EQ(USDImport(scene, path, "$15;w"), 1) << Log();
  EXPECT_GE(MeshNamed("nopoints_whole"), 0) << Log();
  EXPECT_EQ(Log().find("Failed to get points attribute"), std::string::npos) << Log();
}

TEST_F(UsdImport, OurOwnPointCacheReadsBack) {
  const std::string path = folder.File("cache.usda");
  std::string error;
  ASSERT_TRUE(WriteThreePointCache(path, 2, error)) << error;
  const UsdLayer layer = ReadUsdLayerFile(path);
  const UsdProperty* points = layer.PrimAt("/blob")->Property("points");
  ASSERT_NE(points, nullptr);
  ASSERT_EQ(points->timeSamples.size(), 2u);
  const std::vector<double> at2 = points->timeSamples.at(2).Numbers();
  const std::vector<double> expected{0.25, 1.5, -2.25, 3, 1e-7, 4, -1, -1, 2};
  ASSERT_EQ(at2.size(), expected.size());
  for (size_t i = 0; i < at2.size(); ++i) EXPECT_NEAR(at2[i], expected[i], 1e-6 * std::max(1.0, std::abs(expected[i])));
  EXPECT_EQ(layer.PrimAt("/blob")->Property("normals")->metadata.at("interpolation").text, "vertex");

  ASSERT_EQ(USDImport(scene, path, "$4;w"), 1) << Log();
  const int mesh = MeshNamed("cache_blob");
  ASSERT_GE(mesh, 0) << Log();
  const MeshGeometry geometry = GetMeshGeometry(scene, mesh);
  ASSERT_EQ(geometry.vertices.size(), 3u);
  EXPECT_NEAR(Distance(geometry.vertices[0], {0.125, 2.25, 1.5}), 0, 1e-6);  // frame 1, turned to Z up
}

TEST_F(UsdImport, UnreadableFilesAreFailuresNamingTheFile) {
  const int before = scene.Count(OBJECT);
  const std::vector<std::pair<std::string, std::string>> files{
      {"missing.usda", ""},
      {"broken.usda", std::string(kStage).substr(0, 400)},
      {"crate.usdc", std::string("PXR-USDC\0\x08\0\0\0\0\0\0", 16)},
      {"short.usdz", "PK\3\4"},
      {"notusd.usd", "hello"},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = bytes.empty() ? folder.File(name) : folder.Write(name, bytes);
    EXPECT_EQ(USDImport(scene, path, "$47;w"), 0) << name;
    EXPECT_NE(Log().find("[E] *** " + path), std::string::npos) << Log();
  }
  EXPECT_EQ(scene.Count(OBJECT), before);
}

TEST_F(UsdImport, PackageReadsItsRootLayer) {
  // A stored member after a local header padded so that its data starts at byte 64, as packages align them.
  const std::string member = "scene.usda", stage = kStage;
  const auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xFF);
    return out;
  };
  const int extra = 64 - 30 - int(member.size());
  std::string zip = std::string("PK\3\4", 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
                    le(uint32_t(stage.size()), 4) + le(uint32_t(stage.size()), 4) + le(uint32_t(member.size()), 2) +
                    le(uint32_t(extra), 2) + member + std::string(size_t(extra), '\0') + stage;
  ASSERT_EQ(USDImport(scene, folder.Write("pkg.usdz", zip), "$1;w"), 1) << Log();
  EXPECT_GE(ObjectNamed("pkg_cam"), 0);
  // A member that claims more bytes than the file has is refused.
  zip.replace(18, 4, le(1u << 30, 4));
  zip.replace(22, 4, le(1u << 30, 4));
  EXPECT_EQ(USDImport(scene, folder.Write("long.usdz", zip), "$1;w"), 0);
  EXPECT_NE(Log().find("long.usdz"), std::string::npos);
}

/// The skin's points as the stage poses them at a time code (linear blend skinning in the skeleton's space), turned
/// to our Z-up axes. Written from the schema's definitions, apart from the reader: a quaternion (w, x, y, z) rotates
/// v by q v q*.
std::vector<Vector> PosedSkinPoints(const UsdLayer& layer, double time) {
  const UsdPrim& anim = *layer.PrimAt("/Model/Skel/Anim");
  const UsdPrim& body = *layer.PrimAt("/Model/Body");
  const auto sampled = [&](const char* name) {
    const UsdProperty& channel = *anim.Property(name);
    return channel.timeSamples.empty() ? channel.defaultValue->Numbers() : channel.timeSamples.at(time).Numbers();
  };
  const std::vector<double> t = sampled("translations"), q = sampled("rotations");
  const auto rotate = [](const double* quat, Vector v) {
    const double n = std::sqrt(quat[0] * quat[0] + quat[1] * quat[1] + quat[2] * quat[2] + quat[3] * quat[3]);
    const double w = quat[0] / n;
    const Vector u{quat[1] / n, quat[2] / n, quat[3] / n};
    // v' = v + 2w (u x v) + 2 u x (u x v)
    const Vector c = Cross(u, v);
    return v + c * (2 * w) + Cross(u, c) * 2;
  };
  // World placement of the joints as functions of a point: hips, spine (animated), head (rest: 1 up the spine).
  const auto hips = [&](Vector p) { return rotate(&q[0], p) + Vector{t[0], t[1], t[2]}; };
  const auto spine = [&](Vector p) { return hips(rotate(&q[4], p) + Vector{t[3], t[4], t[5]}); };
  const auto head = [&](Vector p) { return spine(p + Vector{0, 1, 0}); };
  const std::vector<double> points = body.Property("points")->defaultValue->Numbers();
  const std::vector<double> indices = body.Property("primvars:skel:jointIndices")->defaultValue->Numbers();
  const std::vector<double> weights = body.Property("primvars:skel:jointWeights")->defaultValue->Numbers();
  std::vector<Vector> out;
  for (size_t v = 0; v * 3 < points.size(); ++v) {
    const Vector p{points[3 * v], points[3 * v + 1], points[3 * v + 2]};
    Vector posed;
    for (size_t k = 0; k < 2; ++k) {
      const int joint = int(indices[2 * v + k]);
      const double w = weights[2 * v + k];
      // The inverse bind poses are the joints' heights 1, 2 and 3.
      const Vector bound = p - Vector{0, double(joint + 1), 0};
      posed = posed + (joint == 0 ? hips(bound) : joint == 1 ? spine(bound) : head(bound)) * w;
    }
    out.push_back({posed.x, -posed.z, posed.y});
  }
  return out;
}

TEST_F(UsdImport, SkinnedMeshBecomesAGeoHRigThatPosesLikeTheStage) {
  const std::string path = folder.Write("skin.usda", kUsdSkinStage);
  ASSERT_EQ(USDImport(scene, path, "$127;w"), 1) << Log();
  const int hips = ObjectNamed("skin_Hips"), spine = ObjectNamed("skin_Spine"), head = ObjectNamed("skin_Head");
  ASSERT_GE(hips, 0) << Log();
  ASSERT_GE(spine, 0);
  ASSERT_GE(head, 0);
  EXPECT_EQ(scene.GetGeoParent(spine), hips);
  EXPECT_EQ(scene.GetGeoParent(head), spine);
  EXPECT_EQ(scene.GetGeoParent(hips), -1);
  const int body = MeshNamed("skin_Body");
  ASSERT_GE(body, 0);
  EXPECT_EQ(scene.Get<int>(MESH, body, MESH_PARENT), hips);
  EXPECT_EQ(Log().find("***"), std::string::npos) << Log();

  const UsdLayer layer = ReadUsdaLayer(kUsdSkinStage, "skin.usda");
  const MeshGeometry geometry = GetMeshGeometry(scene, body);
  for (int frame = 1; frame <= 4; ++frame) {
    std::vector<Vector> positions = geometry.vertices;
    ASSERT_TRUE(GetDeformedVertices(scene, body, frame, positions)) << frame;
    const Transform toWorld = GetMeshTransform(scene, body, frame);
    const std::vector<Vector> expected = PosedSkinPoints(layer, frame);
    ASSERT_EQ(expected.size(), 8u);
    for (size_t v = 0; v < positions.size(); ++v) {
      const Vector world = TransformPoint(positions[v], toWorld);
      const int point = geometry.originalVertices.empty() ? int(v) : geometry.originalVertices[v];
      EXPECT_NEAR(Distance(world, expected[point]), 0, 1e-6) << "frame " << frame << " vertex " << v;
    }
  }
}

TEST_F(UsdImport, AnimatedMeshPlaysBackAsAVertexCache) {
  const std::string path = folder.Write("anim.usda", kUsdAnimatedStage);
  ASSERT_EQ(USDImport(scene, path, "$127;w"), 1) << Log();
  const int blob = MeshNamed("anim_Blob");
  ASSERT_GE(blob, 0) << Log();
  const std::string cache = folder.File("anim_Geo_Blob.pc2");
  EXPECT_EQ(scene.GetS(MESH, blob, MESH_VTXCACHE_FILE), cache);
  EXPECT_EQ(scene.Get<int>(MESH, blob, MESH_VTXCACHE_AXES), 1);  // the file keeps the stage's Y up
  const std::string bytes = folder.Read("anim_Geo_Blob.pc2");
  ASSERT_EQ(bytes.size(), 32u + 4 * 4 * 12);
  float start;
  int32_t samples;
  std::memcpy(&start, bytes.data() + 20, 4);
  std::memcpy(&samples, bytes.data() + 28, 4);
  EXPECT_EQ(start, 1.0f);
  EXPECT_EQ(samples, 4);
  EXPECT_NE(Log().find("[I] Wrote 4 frames of animated vertices for /Geo/Blob to " + cache), std::string::npos)
      << Log();

  // Frame f is time code 2f; frame 3 lies halfway between the samples at 4 and 8.
  const UsdLayer layer = ReadUsdaLayer(kUsdAnimatedStage, "anim.usda");
  const auto& points = layer.PrimAt("/Geo/Blob")->Property("points")->timeSamples;
  const std::vector<Vector> rest = GetMeshGeometry(scene, blob).vertices;
  for (int frame = 1; frame <= 4; ++frame) {
    std::vector<double> file;
    if (frame == 3) {
      const std::vector<double> a = points.at(4).Numbers(), b = points.at(8).Numbers();
      for (size_t i = 0; i < a.size(); ++i) file.push_back((a[i] + b[i]) / 2);
    } else {
      file = points.at(2.0 * frame).Numbers();
    }
    std::vector<Vector> positions = rest;
    ASSERT_TRUE(ReadVertexCache(scene, blob, frame, positions)) << frame;
    const Transform toWorld = GetMeshTransform(scene, blob, frame);
    for (size_t v = 0; v < 4; ++v) {
      // Y up to ours, then the prim's place (0, 0, -5) in the file, which is (0, 5, 0) here.
      const Vector expected{file[3 * v], -file[3 * v + 2] + 5, file[3 * v + 1]};
      EXPECT_NEAR(Distance(TransformPoint(positions[v], toWorld), expected), 0, 1e-6) << frame << " " << v;
    }
  }

  // A mesh that gains a point keeps no cache, nor a partial file; one whose faces change writes none.
  EXPECT_EQ(scene.GetS(MESH, MeshNamed("anim_Grow"), MESH_VTXCACHE_FILE), "");
  EXPECT_FALSE(FileExists(folder.File("anim_Geo_Grow.pc2")));
  EXPECT_NE(Log().find("[W] Vertex count of /Geo/Grow changes over time, so it can't be stored in a vertex cache"),
            std::string::npos);
  EXPECT_EQ(scene.GetS(MESH, MeshNamed("anim_Flip"), MESH_VTXCACHE_FILE), "");
  EXPECT_FALSE(FileExists(folder.File("anim_Geo_Flip.pc2")));
  EXPECT_NE(Log().find("[W] The faces of /Geo/Flip change over time, so its animation can't be stored in a vertex "
                       "cache. Only the first frame has been imported."),
            std::string::npos);

  // Without the caches bit the mesh is still, and no file is written.
  ASSERT_EQ(USDImport(scene, folder.Write("still.usda", kUsdAnimatedStage), "$63;w"), 1);
  EXPECT_EQ(scene.GetS(MESH, MeshNamed("still_Blob"), MESH_VTXCACHE_FILE), "");
  EXPECT_FALSE(FileExists(folder.File("still_Geo_Blob.pc2")));
}

TEST(UsdMeshCaches, FileNamesAndVaryingArrays) {
  EXPECT_EQ(VertexCacheFilePath("/shots/usd", "walk", "/Root/Body/Skin"), "/shots/usd/walk_Root_Body_Skin.pc2");
  EXPECT_EQ(VertexCacheFilePath("/shots/usd", "", "/Root/Body/Skin"), "/shots/usd/Root_Body_Skin.pc2");
  const UsdLayer layer = ReadUsdaLayer(R"(#usda 1.0
def Mesh "m"
{
    int[] one.timeSamples = { 1: [4, 4] }
    int[] same.timeSamples = { 1: [4, 4], 2: [4, 4] }
    int[] longer.timeSamples = { 1: [4, 4], 2: [3, 4, 5] }
}
)",
                                       "arrays.usda");
  const UsdPrim& m = *layer.PrimAt("/m");
  EXPECT_FALSE(ArrayAttributeVaries(*m.Property("one")));
  EXPECT_FALSE(ArrayAttributeVaries(*m.Property("same")));
  EXPECT_TRUE(ArrayAttributeVaries(*m.Property("longer")));
}

// The same surface written both ways: a triangle facing +Z, right-handed counter-clockwise and left-handed
// clockwise, with texture coordinates equal to each corner's x and y. Read, both face +Z by our (right-handed) rule,
// and each corner keeps its own texture coordinate.
TEST(UsdMeshRead, ALeftHandedMeshFacesTheWayItWasMeantWithItsCornerValues) {
  const UsdLayer layer = ReadUsdaLayer(R"(#usda 1.0
def Mesh "right"
{
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]
    int[] faceVertexCounts = [3, 3]
    int[] faceVertexIndices = [0, 1, 2, 1, 3, 2]
    texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1), (1, 0), (1, 1), (0, 1)] (interpolation = "faceVarying")
}
def Mesh "left"
{
    uniform token orientation = "leftHanded"
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]
    int[] faceVertexCounts = [3, 3]
    int[] faceVertexIndices = [0, 2, 1, 1, 2, 3]
    texCoord2f[] primvars:st = [(0, 0), (0, 1), (1, 0), (1, 0), (0, 1), (1, 1)] (interpolation = "faceVarying")
}
def Mesh "leftIndexed"
{
    uniform token orientation = "leftHanded"
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]
    int[] faceVertexCounts = [3, 3]
    int[] faceVertexIndices = [0, 2, 1, 1, 2, 3]
    texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1), (1, 1)] (interpolation = "faceVarying")
    int[] primvars:st:indices = [0, 2, 1, 1, 2, 3]
}
)",
                                       "handed.usda");
  for (const char* name : {"/right", "/left", "/leftIndexed"}) {
    usd_import::USDImportState state;
    state.layer = &layer;
    Mesh mesh;
    ASSERT_TRUE(usd_import::ReadUSDMeshPrim(state, *layer.PrimAt(name), mesh)) << state.errorText;
    ASSERT_EQ(mesh.faces.size(), 2u) << name;
    size_t corner = 0;
    for (const auto& face : mesh.faces) {
      ASSERT_EQ(face.size(), 3u);
      const Vector a = mesh.vertices[face[0]], b = mesh.vertices[face[1]], c = mesh.vertices[face[2]];
      EXPECT_GT(Cross(b - a, c - a).z, 0) << name;
      for (const int32_t vertex : face) {
        const size_t value = mesh.uvIndices.empty() ? corner : size_t(mesh.uvIndices[corner]);
        ASSERT_LT(value, mesh.uvs.size()) << name;
        EXPECT_EQ(mesh.uvs[value].first, mesh.vertices[vertex].x) << name << " corner " << corner;
        EXPECT_EQ(mesh.uvs[value].second, mesh.vertices[vertex].y) << name << " corner " << corner;
        ++corner;
      }
    }
  }
}

// Interpolation codes: a primvar that authors none is constant (one value for the whole mesh, code 5), while the
// mesh's own normals attribute is per vertex then. Texture coordinates come only from the material's primvar, "uv"
// or "st", and only when the one found has a value.
TEST(UsdMeshRead, InterpolationsAndTheTextureCoordinatePrimvar) {
  const UsdLayer layer = ReadUsdaLayer(R"(#usda 1.0
def Mesh "unsaid"
{
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    texCoord2f[] primvars:st = [(0.5, 0.5)]
    normal3f[] primvars:normals = [(0, 0, 1)]
}
def Mesh "constant"
{
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    texCoord2f[] primvars:uv = [(0.5, 0.5)] (interpolation = "constant")
    normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1)]
}
def Mesh "otherName"
{
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    texCoord2f[] primvars:map1 = [(0, 0), (1, 0), (0, 1)] (interpolation = "vertex")
}
def Mesh "noValue"
{
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    texCoord2f[] primvars:st (interpolation = "vertex")
    int[] primvars:st:indices = [0, 0, 0]
    normal3f[] primvars:normals (interpolation = "uniform")
    int[] primvars:normals:indices = [0, 0, 0]
}
)",
                                       "interpolations.usda");
  struct Expected {
    const char* path;
    int32_t uvMapping;
    size_t uvs, uvIndices;
    int32_t normalMapping;
    size_t normals, normalIndices;
  };
  const Expected cases[] = {
      {"/unsaid", kWholeMesh, 1, 0, kWholeMesh, 1, 0},
      {"/constant", kWholeMesh, 1, 0, kByPoint, 3, 0},
      {"/otherName", kByCorner, 0, 0, kByPoint, 0, 0},
      {"/noValue", kByCorner, 0, 0, kByFace, 0, 0},
  };
  for (const Expected& e : cases) {
    usd_import::USDImportState state;
    state.layer = &layer;
    Mesh mesh;
    ASSERT_TRUE(usd_import::ReadUSDMeshPrim(state, *layer.PrimAt(e.path), mesh)) << state.errorText;
    EXPECT_EQ(mesh.uvMapping, e.uvMapping) << e.path;
    EXPECT_EQ(mesh.uvs.size(), e.uvs) << e.path;
    EXPECT_EQ(mesh.uvIndices.size(), e.uvIndices) << e.path;
    EXPECT_EQ(mesh.normalMapping, e.normalMapping) << e.path;
    EXPECT_EQ(mesh.normals.size(), e.normals) << e.path;
    EXPECT_EQ(mesh.normalIndices.size(), e.normalIndices) << e.path;
  }
}

TEST(UsdPaths, PackagesAreKnownByTheirExactExtension) {
  EXPECT_TRUE(IsUSDZPath("/x/pkg.usdz"));
  EXPECT_FALSE(IsUSDZPath("/x/pkg.USDZ"));
  EXPECT_FALSE(IsUSDZPath("/shots/a/take.final.usdc"));
}

// A stored vertex-cache name keeps every byte, whatever its encoding, and two spellings of one file compare equal.
TEST(UsdPaths, AStoredNameBecomesAPathByteForByte) {
  const std::string text = "/shots/caf\xe9/../take\xff.pc2";
  EXPECT_EQ(PathFromText(text).native(), text);
  EXPECT_EQ(PathFromText(text).lexically_normal().native(), "/shots/take\xff.pc2");
  EXPECT_EQ(PathFromText("").native(), "");
}

}  // namespace

namespace {

/// Two skeleton roots: the first skeleton animates only its hips and has no samples; the second's skin lists its
/// joints in its own order and names a slot past them.
constexpr const char* kTwoSkeletons = R"(#usda 1.0
def SkelRoot "A"
{
    def Skeleton "Skel"
    {
        uniform token[] joints = ["Hips", "Hips/Spine", "Hips/Spine/Chest"]
        uniform matrix4d[] bindTransforms = [((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,2,0,1))]
        uniform matrix4d[] restTransforms = [((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1))]
        rel skel:animationSource = </A/Skel/Anim>
        def SkelAnimation "Anim"
        {
            uniform token[] joints = ["Hips"]
            float3[] translations = [(5, 0, 0)]
            quatf[] rotations = [(1, 0, 0, 0)]
        }
    }
    def Mesh "Skin"
    {
        rel skel:skeleton = </A/Skel>
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] primvars:skel:jointIndices = [0, 1, 2] (elementSize = 1)
        float[] primvars:skel:jointWeights = [1, 1, 1] (elementSize = 1)
    }
}
def SkelRoot "B"
{
    rel skel:skeleton = </B/Skel>
    def Skeleton "Skel"
    {
        uniform token[] joints = ["Root", "Root/Arm", "Root/Leg"]
        uniform matrix4d[] bindTransforms = []
    }
    def Mesh "Skin"
    {
        uniform token[] skel:joints = ["Root/Leg", "Root"]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] primvars:skel:jointIndices = [0, 1, 4] (elementSize = 1)
        float[] primvars:skel:jointWeights = [] (elementSize = 1)
    }
    def Skeleton "Unbound"
    {
        uniform token[] joints = ["Lonely"]
    }
}
)";

TEST(UsdSkeletons, JointsIdsNamesPosesAndSkinSlots) {
  const UsdLayer layer = ReadUsdaLayer(kTwoSkeletons, "two.usda");
  // Both skins' nodes, as the prim walk would have made them.
  SceneNode root;
  root.children.resize(2);
  for (SceneNode& top : root.children) {
    top.children.resize(1);
    top.children[0].object = std::make_unique<Mesh>();
  }
  const UsdMeshPrimTable meshPrims{{layer.PrimAt("/A/Skin"), {0, 0}}, {layer.PrimAt("/B/Skin"), {1, 0}}};
  std::vector<std::pair<std::string, LogLevel>> log;
  int32_t counter = 0;
  ReadUSDSkeletons(
      layer, meshPrims, root, "take", counter, [&](std::string m, LogLevel l) { log.emplace_back(m, l); }, 0.5, 10);
  EXPECT_EQ(counter, 6);  // the unbound skeleton makes no joints
  ASSERT_EQ(root.children.size(), 4u);
  // Hips > Spine > Chest with ids 0, 1, 2; the hips are animated (no samples: one pose at the start frame).
  const SceneNode& hips = root.children[2];
  const auto& hipsJoint = dynamic_cast<const SkeletonJoint&>(*hips.object);
  EXPECT_EQ(hipsJoint.name, "take_Hips");
  EXPECT_EQ(hipsJoint.jointId, 0);
  ASSERT_EQ(hips.transforms.size(), 1u);
  EXPECT_EQ(hips.transforms.begin()->first, 10);
  EXPECT_EQ(hips.transforms.begin()->second.t, (Vector{5, 0, 0}));
  const SceneNode& spine = hips.children.at(0);
  EXPECT_EQ(dynamic_cast<const SkeletonJoint&>(*spine.object).name, "take_Spine");
  EXPECT_EQ(spine.transforms.at(10).t, (Vector{0, 1, 0}));  // its rest pose
  const SceneNode& chest = spine.children.at(0);
  EXPECT_EQ(dynamic_cast<const SkeletonJoint&>(*chest.object).jointId, 2);
  EXPECT_EQ(dynamic_cast<const SkeletonJoint&>(*chest.object).bindTransform.t, (Vector{0, 2, 0}));
  const auto& skinA = dynamic_cast<const Mesh&>(*root.children[0].children[0].object);
  EXPECT_EQ(skinA.skinJoints, std::vector<int32_t>{0});
  EXPECT_EQ(skinA.jointMap, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(skinA.jointWeights, (std::vector<double>{1, 1, 1}));

  // The second skeleton continues the ids; its skin's slots follow its own order and grow to name slot 4.
  const auto& rootJoint = dynamic_cast<const SkeletonJoint&>(*root.children[3].object);
  EXPECT_EQ(rootJoint.jointId, 3);
  const auto& skinB = dynamic_cast<const Mesh&>(*root.children[1].children[0].object);
  EXPECT_EQ(skinB.skinJoints, std::vector<int32_t>{3});
  EXPECT_EQ(skinB.jointMap, (std::vector<int32_t>{5, 3, 5, 5, 5}));
  EXPECT_EQ(skinB.jointIndices, (std::vector<int32_t>{0, 1, 4}));
  EXPECT_TRUE(skinB.jointWeights.empty());
  const auto warned = [&](const std::string& text) {
    return std::ranges::count(log, std::pair{text, LogLevel::Warning}) > 0;
  };
  EXPECT_TRUE(warned("Attribute  is an empty array.")) << log.size();
  // B's skeleton has no rest transforms: a read without a value. The unbound skeleton is no binding, so nothing of
  // it is read.
  EXPECT_EQ(std::ranges::count(log, std::pair<std::string, LogLevel>{"Attribute  has no value.", LogLevel::Warning}),
            1);
}

TEST(UsdSkeletons, ArrayReadsWarnAndKeepWhatWasThere) {
  const UsdLayer layer = ReadUsdaLayer(R"(#usda 1.0
def Xform "x"
{
    matrix4d[] empty = []
    string[] words = ["a", "b"]
    float[] nothing
    float[] odd = [1, 2, 3] (displayName = "Odd one")
}
)",
                                       "arrays.usda");
  const UsdPrim& x = *layer.PrimAt("/x");
  const std::vector<std::tuple<const char*, size_t, std::string>> cases{
      {"empty", 16, "Attribute  is an empty array."},
      {"words", 1, "Attribute  not castable to expected type."},
      {"nothing", 1, "Attribute  has no value."},
      {"odd", 2, "Attribute Odd one not castable to expected type."},
  };
  for (const auto& [name, width, warning] : cases) {
    std::vector<double> out{7};
    std::vector<std::string> log;
    ReadArrayAttribute(*x.Property(name), width, out, [&](std::string m, LogLevel) { log.push_back(m); });
    EXPECT_EQ(out, std::vector<double>{7}) << name;
    EXPECT_EQ(log, std::vector<std::string>{warning}) << name;
  }
}

}  // namespace

// A joint hangs under the nearest joint its path lies under; the animation may be bound above the skeleton, on the
// skeleton root; a skeleton root inside an instanced prim makes no joints, as the walk made no meshes there.
TEST_F(UsdImport, SkeletonTopologyAnimationAboveAndInstancedRoots) {
  const std::string path = folder.Write("rig.usda", R"(#usda 1.0
def SkelRoot "R"
{
    rel skel:animationSource = </R/Anim>
    def Skeleton "Skel"
    {
        uniform token[] joints = ["a", "a/b/c", "d/e"]
        uniform matrix4d[] restTransforms = [((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1))]
    }
    def SkelAnimation "Anim"
    {
        uniform token[] joints = ["a/b/c"]
        float3[] translations = [(0, 7, 0)]
    }
    def Mesh "Skin"
    {
        rel skel:skeleton = </R/Skel>
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
}
def Xform "set" (
    instanceable = true
)
{
    def SkelRoot "R2"
    {
        rel skel:skeleton = </set/R2/Skel>
        def Skeleton "Skel"
        {
            uniform token[] joints = ["x"]
        }
        def Mesh "Skin"
        {
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        }
    }
}
)");
  SharedScene::Scene read;
  ASSERT_TRUE(ReadStage(path, read));
  std::map<std::string, const Node*> joints;
  std::map<std::string, std::string> parents;
  const std::function<void(const Node&, const std::string&)> walk = [&](const Node& node, const std::string& above) {
    std::string name = above;
    if (const auto* joint = dynamic_cast<const SkeletonJoint*>(node.object.get())) {
      joints[joint->name] = &node;
      parents[joint->name] = above;
      name = joint->name;
    }
    for (const Node& child : node.children) walk(child, name);
  };
  walk(read.root, "");
  EXPECT_EQ(parents, (std::map<std::string, std::string>{{"rig_a", ""}, {"rig_c", "rig_a"}, {"rig_e", ""}}));
  ASSERT_TRUE(joints.contains("rig_c"));
  ASSERT_EQ(joints["rig_c"]->transforms.size(), 1u);
  EXPECT_EQ(joints["rig_c"]->transforms.begin()->second.t, (Vector{0, 7, 0}));
  EXPECT_FALSE(joints.contains("rig_x"));
}
