#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "engine/formats/movie_output.h"
#include "engine/interchange/shared_scene_import.h"
#include "engine/interchange/usd/usd_preview_surface.h"
#include "engine/interchange/usd_scene_import.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/test_scene.h"
#include "usd_fixtures.h"
#include "usd_test_compare.h"
#include "usdc_test_writer.h"

namespace {

TEST(UsdPreviewSurface, InputsGiveAColourOrATextureAndItsPrimvar) {
  const UsdLayer layer = ReadUsdaLayer(kUsdMaterialStage, "looks.usda");
  // PrimAt's result is dereferenced without a check, so the shader path must name a prim that the
  // stage has below /World/Looks/.
  const auto read = [&](const char* shader, const char* input) {
    return ReadPreviewSurfaceInput(layer, *layer.PrimAt(std::string("/World/Looks/") + shader), input);
  };
  const auto plain = read("Plain/PBR", "diffuseColor");
  // The fatal form matters here: the next line dereferences both the result and its colour.
  ASSERT_TRUE(plain && plain->colour);
  EXPECT_FLOAT_EQ((*plain->colour)[0], 0.8f);
  EXPECT_FALSE(plain->textureFile);

  const auto wood = read("Wood/PBR", "diffuseColor");
  ASSERT_TRUE(wood);
  EXPECT_FALSE(wood->colour);
  EXPECT_EQ(wood->textureFile, "tex/wood.png");
  EXPECT_EQ(wood->texCoordPrimvar, "st");
  // A float3 input is no colour, whatever it is connected to.
  EXPECT_FALSE(read("Wood/PBR", "emissiveColor"));
  // A file with only a connection gives an empty file; a texture of another kind gives nothing.
  const auto bare = read("Bare/PBR", "diffuseColor");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->textureFile, "");
  EXPECT_EQ(bare->texCoordPrimvar, "");
  EXPECT_FALSE(read("Bare/PBR", "emissiveColor"));
  // The primvar reader's name, through the material's interface input.
  const auto glow = read("Glow/PBR", "emissiveColor");
  ASSERT_TRUE(glow);
  EXPECT_EQ(glow->texCoordPrimvar, "st0");
  // Compares addresses: the shader found must be the very prim held by this layer, not an equal
  // copy. A prim without a bound material gives null.
  EXPECT_EQ(BoundSurfaceShader(layer, *layer.PrimAt("/World/Box")), layer.PrimAt("/World/Looks/Glow/PBR"));
  EXPECT_EQ(BoundSurfaceShader(layer, *layer.PrimAt("/World/Looks")), nullptr);
}

// The folder is a member, so it exists before the constructor's body hands its path to the
// environment, and it is still there when the destructor's body takes the variable away again.
struct UsdMeshImport : SceneTest {
  UsdMeshImport() { setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1); }
  ~UsdMeshImport() override { unsetenv("MORAVELLE_USER_FOLDER"); }
  // Gives the first mesh of exactly this name, or -1 if there is none. Callers assert that the
  // index is not negative before they read attributes with it.
  int MeshNamed(const std::string& name) const {
    for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) {
      if (scene.GetS(MESH, mesh, MESH_NAME) == name) return mesh;
    }
    return -1;
  }
  TempFolder folder;
};

TEST_F(UsdMeshImport, MaterialsGiveColoursTexturesAndTheirCoordinates) {
  const std::string path = folder.Write("looks.usda", kUsdMaterialStage);
  ASSERT_EQ(USDImport(scene, path, "$4;w"), 1);
  // The emissive texture wins over the constant diffuse colour, and its primvar st0 over st.
  const int box = MeshNamed("looks_Box");
  ASSERT_GE(box, 0);
  EXPECT_EQ(scene.GetS(MESH, box, MESH_TXTR_FNAME), folder.File("glow.png"));
  // With a texture in use the mesh colour is plain white, so the constant diffuse colour leaves no
  // trace on it.
  EXPECT_EQ(scene.Get<int>(MESH, box, MESH_COLOR), 0xFFFFFF);
  const MeshGeometry geometry = GetMeshGeometry(scene, box);
  // Must stop the test when the count differs, since index 4 is read next.
  ASSERT_EQ(geometry.texCos.size(), 5u);
  EXPECT_NEAR(geometry.texCos[4].x, 0.25, 1e-9);
  const int plain = MeshNamed("looks_Plain");
  ASSERT_GE(plain, 0);
  // Colours are packed with red in the low byte, then green, then blue. The diffuse red of 0.8
  // gives 0.8 * 255 = 204.
  EXPECT_EQ(scene.Get<int>(MESH, plain, MESH_COLOR), 204 | 26 << 8 | 26 << 16);
  EXPECT_EQ(scene.GetS(MESH, plain, MESH_TXTR_FNAME), "");
}

// A mesh imported by itself shows both its sides; the scene import shows them only when its options ask.
TEST_F(UsdMeshImport, AMeshImportedAloneShowsItsBackFaces) {
  const std::string path = folder.Write("looks.usda", kUsdMaterialStage);
  const std::optional<int> alone = ReadUSDMesh(scene, path, -1, true);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(scene.Get<int>(MESH, *alone, MESH_BACKF), 1);
  // The two option strings differ only in the final b, which is what turns the back faces on.
  for (const auto& [options, backFace] : {std::pair{"$4;w", 0}, std::pair{"$4;wb", 1}}) {
    // Meshes of earlier rounds stay in the scene, so only the indices from here on belong to this
    // import.
    const int before = scene.Count(MESH);
    ASSERT_EQ(USDImport(scene, path, options), 1);
    ASSERT_GT(scene.Count(MESH), before);
    for (int mesh = before; mesh < scene.Count(MESH); ++mesh)
      EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_BACKF), backFace) << options;
  }
}

// Newer files write the primvar reader's varname as a string: it names the texture's coordinates as a token does, so
// the mesh takes map1 for its texture rather than the first default name it also has.
TEST_F(UsdMeshImport, AStringVarnameNamesTheTexturesCoordinates) {
  const std::string path = folder.Write("modern.usda", R"(#usda 1.0
(
    upAxis = "Z"
)
def Mesh "Card" (prepend apiSchemas = ["MaterialBindingAPI"])
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    texCoord2f[] primvars:uv = [(0, 0), (0, 0), (0, 0)] (interpolation = "vertex")
    texCoord2f[] primvars:map1 = [(0.1, 0.2), (0.9, 0.2), (0.1, 0.8)] (interpolation = "vertex")
    rel material:binding = </Look>
}
def Material "Look"
{
    token outputs:surface.connect = </Look/PBR.outputs:surface>
    def Shader "PBR"
    {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor.connect = </Look/Tex.outputs:rgb>
        token outputs:surface
    }
    def Shader "Tex"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @card.png@
        float2 inputs:st.connect = </Look/UV.outputs:result>
        float3 outputs:rgb
    }
    def Shader "UV"
    {
        uniform token info:id = "UsdPrimvarReader_float2"
        string inputs:varname = "map1"
        float2 outputs:result
    }
}
)");
  ASSERT_EQ(USDImport(scene, path, "$4;w"), 1);
  const int card = MeshNamed("modern_Card");
  ASSERT_GE(card, 0);
  const MeshGeometry geometry = GetMeshGeometry(scene, card);
  ASSERT_EQ(geometry.texCos.size(), 3u);
  // The uv set holds nothing but zeros, so 0.9 here and 0.8 below can only come from map1. Neither
  // number is exact in the file's single precision (0.9 is off by about 2e-8), hence a wider
  // tolerance than the 1e-9 used for 0.25.
  EXPECT_NEAR(geometry.texCos[1].x, 0.9, 1e-6);
  EXPECT_NEAR(geometry.texCos[2].y, 0.8, 1e-6);
}

/// Counts the requests to drop the views' OpenGL caches while it is installed.
class FlushCounter final : public SceneWindows {
 public:
  // Installing returns the windows that were in place, and the destructor puts them back. Counters
  // must therefore end in the reverse order of their creation, which block scope ensures.
  FlushCounter() : previous_(InstallSceneWindows(this)) {}
  ~FlushCounter() override { InstallSceneWindows(previous_); }
  void RedrawAll(MrvI&, int) override {}
  void FlushGLCaches(MrvI&) override { ++flushes; }
  void BroadcastPanelRefresh(MrvI&) override {}
  void ShowCurrentFrame(MrvI&) override {}
  void ShowActiveObject(MrvI&) override {}
  void OpenNoteEditor(MrvI&, int) override {}
  void UpdateNotePanel(MrvI&) override {}
  app::IUserInterface& UserInterface() override { return ui_; }
  int flushes = 0;

 private:
  SceneWindows* previous_;
  app::UnattendedUserInterface ui_;
};

// A texture that reads lights the mesh and makes the views drop what they hold of it; one that doesn't, neither.
TEST_F(UsdMeshImport, AReadTextureIsLitAndFlushesTheViews) {
  const std::string path = folder.Write("looks.usda", kUsdMaterialStage);
  // The round without the image has to come first: once glow.png is written it stays in the folder
  // for the rest of the test.
  for (const bool present : {false, true}) {
    if (present) {
      const ImgPtr image = ImgBuffer::Create(4, 2, kDepth8);
      // One row of 4 pixels with 3 bytes each, 12 bytes in all; the same row fills both lines of
      // the image.
      const std::vector<uint8_t> row(4 * 3, 200);
      for (int y = 0; y < 2; ++y) image->PutRow8(0, y, 4, row.data());
      ASSERT_TRUE(SaveImageFile(folder.File("glow.png"), *image));
    }
    const int before = scene.Count(MESH);
    // Created anew in each round, so the count starts at zero and covers this import alone.
    FlushCounter counter;
    ASSERT_EQ(USDImport(scene, path, "$4;w"), 1);
    int box = -1;
    // The second round finds a looks_Box already in the scene. The search therefore starts at the
    // new meshes and compares only the beginning of the name, which also accepts a name with
    // something appended.
    for (int mesh = before; mesh < scene.Count(MESH) && box < 0; ++mesh)
      if (scene.GetS(MESH, mesh, MESH_NAME).starts_with("looks_Box")) box = mesh;
    ASSERT_GE(box, 0);
    EXPECT_EQ(scene.Get<int>(MESH, box, MESH_TXTR_LIT), present ? 1 : 0);
    EXPECT_EQ(counter.flushes > 0, present);
  }
}

TEST_F(UsdMeshImport, APackageTextureIsTakenOutOfThePackage) {
  // These bytes can't be decoded as a picture, yet the import must still return 1 and keep the
  // texture's file name. The comparison at the end shows that they were copied out unchanged.
  const std::string texture = "not really an image, but the package's own bytes";
  const std::string path =
      folder.Write("looks.usdz", StoredZipForTest({{"scene.usda", kUsdMaterialStage}, {"glow.png", texture}}));
  ASSERT_EQ(USDImport(scene, path, "$4;w"), 1);
  const int box = MeshNamed("looks_Box");
  ASSERT_GE(box, 0);
  const std::string extracted = scene.GetS(MESH, box, MESH_TXTR_FNAME);
  EXPECT_EQ(extracted, MakePath(MakePath(CachesFolder(), "SceneImportTempFiles"), "glow.png"));
  EXPECT_EQ(ReadWholeFile(extracted), texture);
}

TEST_F(UsdMeshImport, TheFirstMeshThatReadsImportsAlone) {
  // Hidden lies within a class prim, which is abstract, and A has a face of one corner and no
  // indices, so both are passed over. B is the first that reads; C would read too, but must not be
  // added.
  const std::string path = folder.Write("two.usda", R"(#usda 1.0
(
    upAxis = "Y"
)
class Xform "Abstract" { def Mesh "Hidden" { int[] faceVertexCounts = [3]
  int[] faceVertexIndices = [0, 1, 2]
  point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)] } }
def Xform "Root"
{
    def Mesh "A" { point3f[] points = [(0, 0, 0)]
      int[] faceVertexCounts = [1] }
    def Mesh "B" { int[] faceVertexCounts = [3]
      int[] faceVertexIndices = [0, 1, 2]
      point3f[] points = [(1, 2, 3), (1, 0, 0), (0, 1, 0)] }
    def Mesh "C" { int[] faceVertexCounts = [3]
      int[] faceVertexIndices = [0, 1, 2]
      point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)] }
}
)");
  const int before = scene.Count(MESH);
  const std::optional<int> mesh = ImportMesh(scene, path, -1, true);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(scene.Count(MESH), before + 1);
  EXPECT_EQ(scene.GetS(MESH, *mesh, MESH_NAME), "two_B");
  // Y up: (1, 2, 3) of the file is (1, -3, 2) here.
  EXPECT_EQ(GetMeshGeometry(scene, *mesh).vertices[0], (Vector{1, -3, 2}));
  // Filled again in place from the same file.
  EXPECT_EQ(ImportMesh(scene, path, *mesh, true), mesh);
  EXPECT_EQ(scene.Count(MESH), before + 1);
  EXPECT_FALSE(ImportMesh(scene, folder.Write("none.usda", "#usda 1.0\ndef Xform \"x\" {}\n"), -1, true));
  // The file holds only the eight bytes that mark a crate and ends there, so the reader must fail
  // on a header that is cut short.
  EXPECT_FALSE(ImportMesh(scene, folder.Write("bad.usdc", "PXR-USDC"), -1, true));
}

// The imported mesh becomes the whole selection. A file without a mesh fails without a box of the reader's own, even
// when not quiet: the caller says that the import failed.
TEST_F(UsdMeshImport, TheMeshIsTheSelectionAndAFailureIsLeftToTheCaller) {
  const auto user = RecordedMessages::InstallIn(scene);
  // A tracker is selected beforehand; otherwise the empty tracker selection checked below would
  // prove nothing.
  scene.SetTkSelected(AddTracker(0, {0, 0}, 0, 9), true);
  const std::optional<int> mesh = ImportMesh(scene, folder.Write("card.usda", R"(#usda 1.0
def Mesh "Card" { int[] faceVertexCounts = [3]
  int[] faceVertexIndices = [0, 1, 2]
  point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)] }
)"),
                                             -1, false);
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(scene.SelectedTrackers().empty());
  const std::span<const int> selected = scene.List<int>(SCENE, SCENE_SELMESH);
  // Copied into a vector because std::span has no equality operator. The exact match also rules
  // out further selected meshes.
  EXPECT_EQ(std::vector<int>(selected.begin(), selected.end()), std::vector<int>{*mesh});
  EXPECT_FALSE(ImportMesh(scene, folder.Write("none.usda", "#usda 1.0\ndef Xform \"x\" {}\n"), -1, false));
  // The streamed part is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(user->messages.empty()) << user->messages.front();
}

// Without a mesh that reads, the error text is the last mesh's own failure, and empty for a stage without meshes or
// one that can't be opened.
TEST_F(UsdMeshImport, AFailedLoadGivesTheLastMeshsMessage) {
  // In the first stage A has counts but no points, and B has points but no counts. Both fail, and
  // the text expected is the one about B's missing counts.
  const std::vector<std::pair<std::string, std::string>> cases{
      {folder.Write("broken.usda",
                    "#usda 1.0\ndef Mesh \"A\" { int[] faceVertexCounts = [3] }\n"
                    "def Mesh \"B\" { point3f[] points = [(0, 0, 0)] }\n"),
       "Failed to get face vertex counts attribute"},
      {folder.Write("empty.usda", "#usda 1.0\ndef Xform \"x\" {}\n"), ""},
      {folder.Write("bad.usda", "not a stage"), ""},
  };
  for (const auto& [path, message] : cases) {
    std::vector<SharedScene::Mesh> meshes;
    int upAxis = 0;
    // The flag and the error text start with values that the checks below reject, so the loader
    // has to overwrite both even when it fails.
    bool isUsdz = true;
    std::string errorText = "earlier";
    USDImportOptions options;
    EXPECT_FALSE(LoadUSDMeshes(path, meshes, upAxis, isUsdz, &errorText, options, {})) << path;
    EXPECT_EQ(errorText, message) << path;
    EXPECT_FALSE(isUsdz);
    EXPECT_TRUE(meshes.empty());
  }
}

TEST_F(UsdMeshImport, AnAnimatedMeshGetsItsCacheAndLosesAStaleOne) {
  const std::string crate = WriteUsdcForTest(ReadUsdaLayer(kUsdAnimatedStage, "walk.usda"));
  const std::string path = folder.Write("walk.usdc", crate);
  const std::optional<int> mesh = ImportMesh(scene, path, -1, true);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(scene.GetS(MESH, *mesh, MESH_NAME), "walk_Blob");
  // The cache is written beside the stage, and its name has Geo in it as well as Blob, whereas the
  // mesh name has only Blob.
  const std::string cache = folder.File("walk_Geo_Blob.pc2");
  EXPECT_EQ(scene.GetS(MESH, *mesh, MESH_VTXCACHE_FILE), cache);
  EXPECT_TRUE(FileExists(cache));

  // The same file without the animation: the old cache of that prim is detached; a cache from elsewhere stays.
  std::string still(kUsdAnimatedStage);
  // Swaps the 22 characters that open the time samples for a fixed points array. The searched text
  // must match the fixture's to the character: if it isn't found, replace throws.
  still.replace(still.find("points.timeSamples = {"), 22, "points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n");
  // Removes the rest of the samples, from the first sample's line through their closing brace. The
  // 10 added at the end covers that brace's own line: eight spaces, the brace and the newline.
  still.erase(still.find("            2: [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)],"),
              still.find("        }\n        uniform token subdivisionScheme") -
                  still.find("            2: [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)],") + 10);
  // Only the extension changes. The stem is still walk, so the prim's cache name is still
  // walk_Geo_Blob.pc2, the one attached to the mesh.
  const std::string stillPath = folder.Write("walk.usda", still);
  ASSERT_TRUE(ImportMesh(scene, stillPath, *mesh, true));
  EXPECT_EQ(scene.GetS(MESH, *mesh, MESH_VTXCACHE_FILE), "");
  // This name is not the one the import would give the prim's cache, so the next import must leave
  // it attached.
  SetVertexCache(scene, *mesh, folder.File("elsewhere.pc2"));
  ASSERT_TRUE(ImportMesh(scene, stillPath, *mesh, true));
  EXPECT_EQ(scene.GetS(MESH, *mesh, MESH_VTXCACHE_FILE), folder.File("elsewhere.pc2"));
}

}  // namespace

namespace {

TEST(SharedMeshImport, IsOneUndoStepWithDeDuplicationSwitchedWhileItRuns) {
  MrvI scene;
  NewScene(scene);
  SharedScene::Mesh mesh;
  mesh.name = "tri";
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.faces = {{0, 1, 2}};
  const int undoSteps = scene.UndoCount();
  // The fallback of -1 lets a scene without this attribute be compared as well: unset before must
  // be unset after.
  const int before = scene.GetOr(-1, SCENE, SCENE_MESH_DEDUPE_MODE);
  std::vector<int> modes;  // while the mesh is built
  // The log callback serves as a probe: it runs during the import and notes the mode in force at
  // that moment. Without a single log message there would be nothing to check, hence the assertion
  // that modes is not empty.
  const int made = SharedScene::SharedSceneImporter::ImportMesh(
      {"tri.usda", &scene}, Transform::Translation({0, 0, 2}), mesh, -1, true, true, false, -1, false,
      [&](std::string, SharedScene::LogLevel) { modes.push_back(scene.GetOr(-1, SCENE, SCENE_MESH_DEDUPE_MODE)); });
  ASSERT_GE(made, 0);
  EXPECT_EQ(scene.UndoCount(), undoSteps + 1);
  std::string name;
  ASSERT_TRUE(scene.UndoName(name));
  EXPECT_EQ(name, "Created mesh object");
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), 5);
  EXPECT_EQ(scene.GetOr(-1, SCENE, SCENE_MESH_DEDUPE_MODE), before);
  EXPECT_NEAR(GetMeshTransform(scene, made, 0).t.z, 2, 1e-12);
  scene.Undo();
  // The new mesh was the last one, so its index equals the count before it was made. If it was
  // mesh 0, undoing must leave 0 meshes.
  EXPECT_EQ(scene.Count(MESH), made);

  // A whole scene too.
  SharedScene::Scene shared;
  shared.root.children.emplace_back();
  // The node owns its object, so it gets a copy, with the same name and triangle as the mesh
  // imported above.
  shared.root.children.back().object = std::make_unique<SharedScene::Mesh>(mesh);
  const int meshes = scene.Count(MESH);
  SharedScene::SharedSceneImporter::ImportScene({"tri.usda", &scene}, shared, true, true, {}, {});
  EXPECT_EQ(scene.Count(MESH), meshes + 1);
  // Cleared because it still holds the same text from the first import, which would satisfy the
  // comparison below by itself.
  name.clear();
  ASSERT_TRUE(scene.UndoName(name));
  EXPECT_EQ(name, "Created mesh object");
  EXPECT_EQ(scene.GetOr(-1, SCENE, SCENE_MESH_DEDUPE_MODE), before);
}

}  // namespace

namespace {

TEST_F(UsdMeshImport, ADomeLightSetsTheAmbientColourAndAWarmLightIsRed) {
  const std::string path = folder.Write("lights.usda", R"(#usda 1.0
def DomeLight "Sky"
{
    color3f inputs:color = (0.5, 0.25, 1)
}
def SphereLight "Lamp"
{
    float inputs:intensity = 0.5
    bool inputs:enableColorTemperature = 1
    float inputs:colorTemperature = 2000
    bool treatAsPoint = 1
}
)");
  ASSERT_EQ(USDImport(scene, path, "$8;w"), 1);
  // The channels are scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and
  // so 64, and 1 gives 255.
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_AMBIENT_COLOR), 128 | 64 << 8 | 255 << 16);
  // The dome becomes the ambient colour only, so the lamp is the one light in the scene.
  ASSERT_EQ(scene.Count(LITE), 1);
  const int color = scene.Get<int>(LITE, 0, LITE_COLOR);
  // Shifts bind tighter than the mask, so these compare whole channels: red above green here,
  // green above blue next.
  EXPECT_GT(color & 0xFF, color >> 8 & 0xFF);
  EXPECT_GT(color >> 8 & 0xFF, color >> 16 & 0xFF);
}

// Light inputs are read at the default time only: an intensity with only time samples leaves the import's own 1
// (full white), and one with a default value gives that value whatever its samples say.
TEST_F(UsdMeshImport, LightSettingsAreTheirDefaultValues) {
  const std::string path = folder.Write("sampled.usda", R"(#usda 1.0
def SphereLight "Lamp"
{
    float inputs:intensity.timeSamples = { 0: 0.25 }
}
def SphereLight "Dim"
{
    float inputs:intensity = 0.5
    float inputs:intensity.timeSamples = { 0: 0.25 }
}
)");
  ASSERT_EQ(USDImport(scene, path, "$8;w"), 1);
  ASSERT_EQ(scene.Count(LITE), 2);
  std::vector<int> reds;
  for (int light = 0; light < 2; ++light) reds.push_back(scene.Get<int>(LITE, light, LITE_COLOR) & 0xFF);
  // Sorted so that the test doesn't depend on the order in which the lights are added. Dim's
  // default 0.5 gives 128, where its sample of 0.25 would give 64; Lamp stays at 255.
  std::ranges::sort(reds);
  EXPECT_EQ(reds, (std::vector<int>{128, 255}));
}

TEST(UsdLights, BlackBodiesHaveUnitLuminanceAndDaylightIsWhite) {
  for (const double kelvin : {1000.0, 2000.0, 3200.0, 5600.0, 6500.0, 10000.0, 40000.0}) {
    const std::array<double, 3> rgb = BlackbodyColor(kelvin);
    // The weights are the Rec. 709 luminance coefficients. With luminance fixed at 1, a light's
    // temperature changes its hue but not its brightness.
    EXPECT_NEAR(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2], 1, 1e-9) << kelvin;
  }
  // 6500 K on the locus lies a little off daylight white, which is off the locus.
  for (const double c : BlackbodyColor(6500)) EXPECT_NEAR(c, 1, 0.06);
  // One temperature from each side of daylight: red must outweigh blue at 3200 K, and blue must
  // outweigh red at 10000 K.
  const std::array<double, 3> warm = BlackbodyColor(3200), cold = BlackbodyColor(10000);
  EXPECT_GT(warm[0], warm[2]);
  EXPECT_GT(cold[2], cold[0]);
}

}  // namespace
