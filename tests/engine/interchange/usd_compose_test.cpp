// Stages whose prims come from other layers (sub-layers, references, payloads), and a camera moved by time samples.
#include <gtest/gtest.h>

#include "engine/interchange/usd/usd_layer.h"
#include "engine/interchange/usd_scene_import.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/shot.h"
#include "usd_import_fixture.h"
#include "usdc_test_writer.h"

namespace {

// A camera that slides along x over time codes 0 to 2, written with no time code range of the stage's own.
TEST_F(UsdImport, ACameraMovedByTimeSamplesHasAPositionOnEachTimeCode) {
  const std::string path = folder.Write("dolly.usda", R"(#usda 1.0
(
    metersPerUnit = 1
    upAxis = "Z"
    timeCodesPerSecond = 24
)

def Xform "root"
{
    def Camera "camera"
    {
        float focalLength = 50
        float horizontalAperture = 36
        float verticalAperture = 24
        double3 xformOp:translate.timeSamples = {
            0: (0, 0, 1),
            1: (1, 0, 1),
            2: (2, 0, 1),
        }
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}
)");
  ASSERT_EQ(USDImport(scene, path, "$33;w"), 1) << Log();
  const int camera = ObjectNamed("dolly_camera");
  ASSERT_GE(camera, 0) << Log();
  const int shot = scene.GetObjShot(camera);
  EXPECT_EQ(scene.Get<int>(SHOT, shot, SHOT_START), 0);
  EXPECT_EQ(scene.Get<int>(SHOT, shot, SHOT_END), 2);
  for (int frame = 0; frame <= 2; ++frame) {
    Transform placed;
    scene.GetObjSeedTransform(camera, frame, placed);
    EXPECT_NEAR(Distance(placed.t, {double(frame), 0, 1}), 0, 1e-6) << frame;
  }
}

// A triangle mesh prim named `name` at x offset `x`, as a layer's text.
std::string Triangle(const std::string& name, int x) {
  return "def Mesh \"" + name + "\"\n{\n    point3f[] points = [(" + std::to_string(x) + ", 0, 0), (" +
         std::to_string(x + 1) + ", 0, 0), (" + std::to_string(x) + ", 1, 0)]\n" +
         "    int[] faceVertexCounts = [3]\n    int[] faceVertexIndices = [0, 1, 2]\n}\n";
}

TEST_F(UsdImport, SubLayersReferencesAndPayloadsBringInTheirMeshes) {
  // The assets lie in a folder below the stage; each layer names the next relative to itself.
  folder.Write("assets/prop.usda",
               "#usda 1.0\n(\n    defaultPrim = \"Prop\"\n)\n" + Triangle("Prop", 10) + Triangle("Other", 20));
  folder.Write("assets/heavy.usda", "#usda 1.0\n" + Triangle("Geo", 30));
  folder.Write("assets/set.usda", R"(#usda 1.0
def Xform "World"
{
    def "prop" (
        prepend references = @./prop.usda@
    )
    {
    }
    def "other" (
        references = [@prop.usda@</Other>]
    )
    {
    }
    def "heavy" (
        payload = @./heavy.usda@</Geo>
    )
    {
    }
}
)");
  // The root layer moves the set's prop; the sub-layer's own opinions of it are weaker.
  const std::string path = folder.Write("shot.usda", R"(#usda 1.0
(
    subLayers = [@./assets/set.usda@]
)
over "World"
{
    over "prop"
    {
        double3 xformOp:translate = (0, 0, 5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def "copy" (
        references = </World/prop>
    )
    {
    }
}
)");
  ASSERT_EQ(USDImport(scene, path, "$15;w"), 1) << Log();
  for (const char* name : {"shot_prop", "shot_other", "shot_heavy", "shot_copy"}) {
    const int mesh = MeshNamed(name);
    ASSERT_GE(mesh, 0) << name << "\n" << Log();
    EXPECT_EQ(GetMeshGeometry(scene, mesh).vertices.size(), 3u) << name;
  }
  // Y up in the files: their z is our -y.
  EXPECT_NEAR(Distance(GetMeshTransform(scene, MeshNamed("shot_prop"), 0).t, {0, -5, 0}), 0, 1e-9);
  EXPECT_NEAR(GetMeshGeometry(scene, MeshNamed("shot_other")).vertices[0].x, 20, 1e-9);
  EXPECT_NEAR(GetMeshGeometry(scene, MeshNamed("shot_heavy")).vertices[0].x, 30, 1e-9);
  // The single-mesh import reads the composed stage too.
  EXPECT_TRUE(ReadUSDMesh(scene, path, -1, true).has_value());
}

TEST_F(UsdImport, AnArcThatCantBeComposedFailsTheImportWithItsReason) {
  folder.Write("nodefault.usda", "#usda 1.0\n" + Triangle("Geo", 0));
  folder.Write("ring.usda",
               "#usda 1.0\n(\n    defaultPrim = \"A\"\n)\ndef Xform \"A\" (\n    references = "
               "@./ring.usda@\n)\n{\n}\n");
  const struct {
    const char* name;
    const char* arc;
    const char* reason;
  } cases[] = {
      {"missing", "references = @./gone.usda@", "gone.usda: can't be read"},
      {"noprim", "references = @./nodefault.usda@", "names no prim and the layer has no defaultPrim"},
      {"wrongprim", "payload = @./nodefault.usda@</Nothing>", "the layer has no prim /Nothing"},
      {"loop", "references = @./ring.usda@", "ring.usda: its references or sub-layers lead back to itself"},
      {"internal", "references = </Nowhere>", "there is no such prim"},
  };
  const int before = scene.Count(MESH);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        folder.Write(std::string(c.name) + ".usda",
                     "#usda 1.0\n" + Triangle("Here", 0) + "def Xform \"Set\" (\n    " + c.arc + "\n)\n{\n}\n");
    EXPECT_EQ(USDImport(scene, path, "$15;w"), 0);
    EXPECT_NE(Log().find("/Set"), std::string::npos) << Log();
    EXPECT_NE(Log().find(c.reason), std::string::npos) << Log();
  }
  // A binary layer's arcs are not read: refused, not dropped.
  const std::string binary =
      folder.Write("binary.usdc",
                   WriteUsdcForTest(ReadUsdaLayer("#usda 1.0\n" + Triangle("Here", 0) +
                                                      "def Xform \"Set\" (\n    references = @./prop.usda@\n)\n{\n}\n",
                                                  "binary.usda")));
  EXPECT_EQ(USDImport(scene, binary, "$15;w"), 0);
  EXPECT_NE(Log().find("binary.usdc: /Set has references, which are not read from a binary layer"), std::string::npos)
      << Log();
  const std::string sub = folder.Write("sub.usda", "#usda 1.0\n(\n    subLayers = [@./absent.usda@]\n)\n");
  EXPECT_EQ(USDImport(scene, sub, "$15;w"), 0);
  EXPECT_NE(Log().find("the sub-layer @./absent.usda@ can't be read"), std::string::npos) << Log();
  EXPECT_EQ(scene.Count(MESH), before);
}

}  // namespace
