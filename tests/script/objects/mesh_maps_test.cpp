#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/base/files.h"
#include "core/math/color.h"
#include "scene/items/attributes/object.h"

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_focus.h"
#include "script/objects/scene_interp.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

// Vertices 1 and 3 share a position; in the order of z, then y, then x the positions are those of 4, 2 and 1.
constexpr char kMake[] =
    "axisMode = 0 m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) m.SetVtx(2, Vector(5, 0, 0)) m.SetVtx(3, Vector(0, 0, 1))"
    " m.SetVtx(4, Vector(1, 0, 0)) ";
constexpr char kShow[] = "function Show(l) for (x in l) x; end \" \"; end ";

class MeshMapsTest : public SceneTest {
 protected:
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, std::string(kShow) + script);
  }
  /// The camera's GeoH tables: the given vertices at one weight, made for mesh 0 as it stands.
  void PutHostWeights(std::initializer_list<int> vertices, float weight) {
    for (const int vertex : vertices) {
      scene.Put(vertex, OBJECT, 0, OBJ_GEO_VERTICES, scene.CountOrZero(OBJECT, 0, OBJ_GEO_VERTICES));
      scene.Put(weight, OBJECT, 0, OBJ_GEO_WEIGHTS, scene.CountOrZero(OBJECT, 0, OBJ_GEO_WEIGHTS));
    }
    scene.Put(scene.ItemUniqueId(MESH, 0), OBJECT, 0, OBJ_GEO_CONFIRM_MESH);
    scene.Put(scene.Count(MESH, 0, MESH_VTX), OBJECT, 0, OBJ_GEO_CONFIRM_VERTICES);
    scene.Put(scene.Count(MESH, 0, MESH_FACE), OBJECT, 0, OBJ_GEO_CONFIRM_FACES);
  }
  void PutOriginalVertices(std::initializer_list<int> numbers) {
    int vertex = 0;
    for (const int number : numbers) scene.Put(number, MESH, 0, MESH_ORIG_VTX, vertex++);
  }
  /// A ground (mesh 0) and a smaller card above it (mesh 1) that casts.
  void MakeGroundAndCard() {
    for (const double z : {0.0, 2.0}) {
      const double half = z == 0 ? 5 : 1;
      MeshGeometry geometry;
      geometry.vertices = {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
      geometry.faces = {{kAllEdges, {0, 1, 2}}, {kAllEdges, {0, 2, 3}}};
      SetMeshGeometry(scene, NewMesh(scene), geometry);
    }
    scene.Put(2, MESH, 1, MESH_SHADOW);
  }
  /// A directional light, fixed in place, nearly straight above.
  void AddSun() {
    Run("l = new Lite l.nm = \"Sun\"");
    const int light = scene.Count(LITE) - 1;
    scene.Put(LITE_KIND_DIRECTIONAL, LITE, light, LITE_KIND);
    scene.Put(LITE_TIMODE_LOCK, LITE, light, LITE_TIMODE);
    scene.Put(Vector(0.5, 0.3, 10), LITE, light, LITE_POS);
  }
};

TEST_F(MeshMapsTest, DistinctPositionsAndTheirLoops) {
  Run(kMake);
  // Four vertices at three places.
  EXPECT_EQ(Run("Mesh[1].nUniqueVertex"), "3");
  EXPECT_EQ(Run("m = Mesh[1] Show(m.ToUniqueVertexMap()) Show(m.FromUniqueVertexMap()) Show(m.RepeatedVertexLoops())"
                " typeof(m.ToUniqueNormalMap()); typeof(m.FromUniqueTextureMap())"),
            "3231 423 3010 nullnull");
  // A move is seen once the maps are rebuilt.
  EXPECT_EQ(Run("m = Mesh[1] m.SetVtx(3, Vector(9, 9, 9)) m.UpdateVertexMaps() Show(m.ToUniqueVertexMap())"
                " Show(m.RepeatedVertexLoops())"),
            "3241 0000 ");
}

TEST_F(MeshMapsTest, TheVertexCacheSettingsReadAndWrite) {
  Run(kMake);
  EXPECT_EQ(Run("Mesh[1].vtxCacheFile \"|\" Mesh[1].vtxCacheFrameOffset"), "|0");
  const int axes = 1 - scene.Get<int>(MESH, 0, MESH_VTXCACHE_AXES);
  EXPECT_EQ(Run("m = Mesh[1] m.vtxCacheFile = \"/shots/walk.pc2\" m.vtxCacheAxisMode = " + std::to_string(axes) +
                " m.vtxCacheFrameOffset = -5 m.vtxCacheFile \" \" m.vtxCacheAxisMode \" \" m.vtxCacheFrameOffset"),
            "/shots/walk.pc2 " + std::to_string(axes) + " -5");
  EXPECT_EQ(scene.GetS(MESH, 0, MESH_VTXCACHE_FILE), "/shots/walk.pc2");
  EXPECT_EQ(scene.Get<int>(MESH, 0, MESH_VTXCACHE_OFFSET), -5);
  EXPECT_EQ(Run("m = Mesh[1] m.vtxCacheFile = \"\" m.vtxCacheFile \"|\""), "|");
}

TEST_F(MeshMapsTest, ThePinsFrameAndFlagsReadAndWrite) {
  Run(kMake);
  EXPECT_EQ(Run("m = Mesh[1] m.pinFrame \" \" m.pinFlags \" \" typeof(m.pinShot)"), "-1 3 null");
  EXPECT_EQ(Run("m = Mesh[1] m.pinFrame = 12 m.pinFlags = 1 m.pinFrame \" \" m.pinFlags"), "12 1");
  EXPECT_EQ(scene.Get<int>(MESH, 0, MESH_PIN_FRAME), 12);
}

TEST_F(MeshMapsTest, TheTexturePictureIsReadAsABlob) {
  Run(kMake);
  EXPECT_EQ(Run("m = Mesh[1] m.txHasTexture \" \" typeof(m.txTextureBlob) \" \" typeof(m.txCompactBlob)"),
            "0 null null");
  const std::vector<uint8_t> picture{0xCA, 0xFE, 0x01};
  scene.PutArray(DT_TEXTURE, picture, MESH, 0, MESH_TXTR_DATA);
  EXPECT_EQ(Run("m = Mesh[1] m.txHasTexture \" \" m.txTextureBlob.ToHex() \" \" m.txSize"), "1 cafe01 3");
  EXPECT_EQ(Run("m = Mesh[1] m.txIsLit = 1 m.txIsLit"), "1");
  EXPECT_EQ(scene.Get<int>(MESH, 0, MESH_TXTR_LIT), 1);
}

TEST_F(MeshMapsTest, OriginalNumbersReadAndWrite) {
  Run(kMake);
  PutOriginalVertices({0, 0, 2});  // one short: not present
  EXPECT_EQ(Run("m = Mesh[1] m.OriginalVertex(1); m.SetOriginalVertex(1, 5) typeof(m.ToOriginalVertexMap())"),
            "-1null");
  PutOriginalVertices({0, 0, 2, 0});
  const struct {
    const char* script;
    const char* output;
  } cases[] = {
      {"Show(m.ToOriginalVertexMap()) Show(m.FromOriginalVertexMap())", "1131 403 "},
      {"m.SetOriginalVertex(2, 6.6) m.OriginalVertex(2); m.OriginalVertex(5); m.OriginalVertex(0); "
       "Show(m.FromOriginalVertexMap())",
       "7-1-14030002 "},
      {"m.OriginalNormal(1); typeof(m.FromOriginalNormalMap())", "-1null"},
      {"m.ClearOriginalVertexNumbers() m.OriginalVertex(1); typeof(m.FromOriginalVertexMap())", "-1null"},
      {"m.OriginalVertex()", "Call, but not a function, or no member functions"},
  };
  for (const auto& c : cases) {
    PutOriginalVertices({0, 0, 2, 0});
    const std::string output = Run(std::string("m = Mesh[1] ") + c.script);
    EXPECT_NE(output.find(c.output), std::string::npos) << c.script << " gave " << output;
  }
}

TEST_F(MeshMapsTest, TextureAndLightingAreCleared) {
  Run(kMake);
  const std::vector<uint8_t> texels(32, 7);
  scene.PutArray(DT_TEXTURE, texels, MESH, 0, MESH_TXTR_DATA);
  scene.PutArray(DT_TEXTURE, texels, MESH, 0, MESH_TXTR_COMPACT);
  scene.PutArray(DT_ALPHAS, std::vector<uint32_t>(2, 1), MESH, 0, MESH_TXTR_ALPHA);
  scene.SetIlluminationKey({MESH, 0, MESH_ILLUM}, 3, {0.5, 0.5, 0.5});
  ASSERT_TRUE(scene.HasIlluminationKeys({MESH, 0, MESH_ILLUM}));
  EXPECT_EQ(Run("m = Mesh[1] typeof(m.ClearTexture()); m.ClearIllumination(1)"), "null");
  EXPECT_TRUE(scene.Array<uint8_t>(DT_TEXTURE, MESH, 0, MESH_TXTR_DATA).empty());
  EXPECT_TRUE(scene.Array<uint8_t>(DT_TEXTURE, MESH, 0, MESH_TXTR_COMPACT).empty());
  EXPECT_TRUE(scene.Array<uint32_t>(DT_ALPHAS, MESH, 0, MESH_TXTR_ALPHA).empty());
  EXPECT_FALSE(scene.HasIlluminationKeys({MESH, 0, MESH_ILLUM}));
  // Texture calls answer 0 when there is nothing to do; a shadow map needs a light.
  const struct {
    const char* script;
    const char* output;
  } unavailable[] = {
      {"Mesh[1].txComputeTexture()", "0"},
      {"Mesh[1].txSaveTextureToFile()", "0"},
      {"Mesh[1].ShadowMapFrom(1, 2, 3)", "Call, but not a function, or no member functions"},
      {"l = new Lite Mesh[1].ShadowMapFrom(l, \"big\", 1)", "Call, but not a function, or no member functions"},
      {"Mesh[1].Unwrap(\"uv.bmp\", 64)", "Call, but not a function, or no member functions"},
      {"Mesh[1].Unwrap(\"uv.bmp\", 64, 64)", "0"},
  };
  for (const auto& c : unavailable) EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script;
}

TEST_F(MeshMapsTest, PointCacheArgumentsAreChecked) {
  Run(kMake);
  const std::string path = testing::TempDir() + "cache.usda";
  const std::string args = "m.WriteUSDCache(\"" + path + "\", \"m\", \"Mesh\", 1, 10, 0, 24, 0.01, 1, ";
  const struct {
    const char* last;
    const char* output;
  } cases[] = {
      {"Trk)", "WriteUSDCache: last argument must be a camera"},
      {"Cam[2])", "WriteUSDCache: missing argument"},
      {"Cam[1], 5, 6)", "Call, but not a function, or no member functions"},
  };
  for (const auto& c : cases) {
    const std::string output = Run("m = Mesh[1] " + args + c.last);
    EXPECT_NE(output.find(c.output), std::string::npos) << c.last << " gave " << output;
  }
  EXPECT_EQ(Run("m = Mesh[1] m.WriteUSDCache(\"" + path + "\", \"/m\", \"Mesh\", 1, 2, 0, 24, 0.01, 0, Cam[1])"),
            "Invalid USD prim name /m");
  EXPECT_EQ(Run("m = Mesh[1] m.WriteUSDCache(\"" + path + "\", \"m\", \"mesh\", 1, 2, 0, 24, 0.01, 0, Cam[1])"),
            "Unsupported USD point cache prim type mesh");
}

// A mesh whose normals are inverted writes them turned round once, whether it stores them or they come from its faces.
TEST_F(MeshMapsTest, APointCacheTurnsTheNormalsOfAnInvertedMeshRoundOnce) {
  Run("axisMode = 0 m = new Mesh m.SetVtx(1, Vector(0, 0, 0)) m.SetVtx(2, Vector(1, 0, 0)) m.SetVtx(3, Vector(0, 1, 0))"
      " m.SetFace(1, Vector(1, 2, 3))");
  const auto firstNormal = [&](int inverted) {
    const std::string path = testing::TempDir() + "normals.usda";
    EXPECT_EQ(Run("m = Mesh[1] m.invertNormal = " + std::to_string(inverted) + " m.WriteUSDCache(\"" + path +
                  "\", \"Tri\", \"Mesh\", 1, 1, 0, 24, 0.01, 1, Cam[1])"),
              "");
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t samples = text.find("normals.timeSamples");
    const size_t open = text.find("[(", samples);
    return samples == std::string::npos || open == std::string::npos
               ? std::string()
               : text.substr(open + 2, text.find(')', open) - open - 2);
  };
  const std::string outward = firstNormal(0);
  ASSERT_FALSE(outward.empty());
  EXPECT_NE(firstNormal(1), outward);
  // The same with normals the mesh stores.
  Run("m = Mesh[1] for (v = 1; v <= 3; v++) m.SetVtxNormal(v, Vector(0, 0, 1)) end");
  const std::string stored = firstNormal(0);
  EXPECT_NE(firstNormal(1), stored);
  // A vertex on no face, beside normals stored for the others only, is turned round too.
  Run("m = Mesh[1] m.SetVtx(4, Vector(2, 2, 0))");
  const std::string path = testing::TempDir() + "stray.usda";
  ASSERT_EQ(Run("m = Mesh[1] m.invertNormal = 1 m.WriteUSDCache(\"" + path +
                "\", \"Tri\", \"Mesh\", 1, 1, 0, 24, 0.01, 1, Cam[1])"),
            "");
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t samples = text.find("normals.timeSamples");
  ASSERT_NE(samples, std::string::npos);
  const std::string line = text.substr(samples, text.find(']', samples) - samples);
  EXPECT_EQ(std::count(line.begin(), line.end(), '('), 4) << line;
  EXPECT_TRUE(line.ends_with(", -1)")) << line;
  EXPECT_EQ(line.find(", 1)"), std::string::npos) << line;
}

// Frames 1 to 10 with an offset of 100 are cache frames 101 to 110, each with every vertex, or with the limit's.
TEST_F(MeshMapsTest, PointCachesHoldASampleAFrame) {
  Run(kMake);
  const std::string path = testing::TempDir() + "frames.usda";
  EXPECT_EQ(Run("m = Mesh[1] m.WriteUSDCache(\"" + path + "\", \"Box\", \"Points\", 1, 10, 100, 24, 0.01, 1, Cam[1])"),
            "");
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with("#usda 1.0\n"));
  EXPECT_NE(text.find("defaultPrim = \"Box\""), std::string::npos);
  EXPECT_NE(text.find("startTimeCode = 101"), std::string::npos);
  EXPECT_NE(text.find("endTimeCode = 110"), std::string::npos);
  EXPECT_NE(text.find("def Points \"Box\""), std::string::npos);
  EXPECT_NE(text.find("interpolation = \"vertex\""), std::string::npos);
  EXPECT_NE(text.find("doc = \"Animated vertex data for Box\""), std::string::npos);
  const size_t samples = text.find("point3f[] points.timeSamples");
  ASSERT_NE(samples, std::string::npos);
  int count = 0;
  for (size_t at = samples; (at = text.find("\n        1", at + 1)) != std::string::npos;) ++count;
  EXPECT_EQ(count, 10);
  EXPECT_NE(text.find("        110: [("), std::string::npos);
  // A limit of 0 writes frames without vertices.
  EXPECT_EQ(Run("m = Mesh[1] m.WriteUSDCache(\"" + path + "\", \"Box\", \"Mesh\", 1, 1, 0, 24, 0.01, 0, Cam[1], 0)"),
            "");
  std::ifstream empty(path);
  const std::string none((std::istreambuf_iterator<char>(empty)), std::istreambuf_iterator<char>());
  EXPECT_NE(none.find("        1: [],"), std::string::npos);
}

TEST_F(MeshMapsTest, TrianglesPairIntoQuadsAcrossHiddenEdges) {
  // The square 1 2 3 4 as two triangles whose shared edge 1-3 is hidden, and a third triangle on its own.
  Run("axisMode = 0 m = new Mesh m.SetVtx(1, Vector(0, 0, 0)) m.SetVtx(2, Vector(1, 0, 0)) m.SetVtx(3, Vector(1, 1, 0))"
      " m.SetVtx(4, Vector(0, 1, 0)) m.SetVtx(5, Vector(2, 2, 0)) m.SetFace(1, Vector(1, 2, 3))"
      " m.SetFace(2, Vector(1, 3, 4)) m.SetFace(3, Vector(2, 5, 3)) m.SetFaceShow(1, 7) m.SetFaceShow(2, 7)"
      " m.SetFaceShow(3, 7) f = m.face[1] f.showCA = 0 f = m.face[2]"
      " f.showAB = 0");
  EXPECT_EQ(Run("q = Mesh[1].Quads() Mesh[1].DeleteFace(3) #q; typeof(q); a = q[1] b = q[2] a.vA; a.vB; a.vC; a.vD; "
                "b.vD; b.showBC; q[3]"),
            "2MrvMeshQuadList341201Run-time error, test.tsl::1, object index out of range");
  EXPECT_NE(Run("q = Mesh[1].Quads() a = q[1] a.vE").find("No such attribute"), std::string::npos);
  // A quad carries the line its list was made on, not the later line that took it from the list.
  const std::string count = "q = Mesh[1].Quads()\n\na = q[1]\n\n#a";
  EXPECT_NE(Run(count).find("test.tsl::1, Not an object list"), std::string::npos) << Run(count);
}

// A script run for an AI client writes, deletes and copies over files under the AI write permissions, whatever
// member or built-in does it: none of these reaches a file that a shell reads.
TEST_F(MeshMapsTest, EveryFileAScriptWritesForAnAIObeysTheWritePermissions) {
  Run(std::string(kMake) +
      "m.SetFace(1, Vector(1, 2, 4)) m.SetFaceShow(1, 7) t = m.texco t[1] = Point(0, 1) t[2] = Point(1, 1) t[3] = "
      "Point(1, 0) t[4] = Point(0.5, 0) m.obj = Cam[1]");
  for (const int vertex : {0, 1, 3}) {
    scene.Put(vertex, OBJECT, 0, OBJ_GEO_VERTICES, scene.CountOrZero(OBJECT, 0, OBJ_GEO_VERTICES));
    scene.Put(1.0f, OBJECT, 0, OBJ_GEO_WEIGHTS, scene.CountOrZero(OBJECT, 0, OBJ_GEO_WEIGHTS));
  }
  const TempFolder folder;
  const std::string target = folder.File("x.sh"), kept = folder.Write("kept.sh", "echo"),
                    source = folder.Write("source.txt", "echo");
  const std::string quoted = "\"" + target + "\"";
  const std::string writes[] = {
      "Mesh[1].Unwrap(" + quoted + ", 10, 4)",
      "Cam[1].Unwrap(" + quoted + ", 10, 4)",
      "Mesh[1].WriteMBM(" + quoted + ")",
      "Scene.Save(" + quoted + ")",
      "Scene.WriteTranslationTemplate(" + quoted + ")",
      "Scene.ExportFBX(" + quoted + ", \"\")",
      "CopyFile(\"" + source + "\", " + quoted + ", 0)",
      "DeleteFile(\"" + kept + "\")",
  };
  // Each changes the file for the user's own scripts.
  for (const std::string& write : writes) {
    SCOPED_TRACE(write);
    Run(write);
    if (write.starts_with("DeleteFile")) {
      EXPECT_EQ(GetFileAttributes(kept), INVALID_FILE_ATTRIBUTES);
      folder.Write("kept.sh", "echo");
    } else {
      EXPECT_NE(GetFileAttributes(target), INVALID_FILE_ATTRIBUTES);
      DeleteFile(target);
    }
  }
  scene.aiRequest = true;
  for (const std::string& write : writes) {
    SCOPED_TRACE(write);
    const std::string out = Run(write);
    EXPECT_NE(out.find("MCPs may not write .sh files."), std::string::npos) << out;
    EXPECT_EQ(GetFileAttributes(target), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributes(kept), INVALID_FILE_ATTRIBUTES);
  }
  // A file of a data kind is written as before.
  EXPECT_EQ(Run("Mesh[1].Unwrap(\"" + folder.File("layout.bmp") + "\", 10, 4)"), "1");
  scene.aiRequest = false;
}

// A layout's sides come from the script: either verb refuses sides no texture has, rather than overflowing its row
// size or asking for a picture of gigabytes.
TEST_F(MeshMapsTest, AnUnwrapOfSidesNoTextureHasIsRefused) {
  Run(std::string(kMake) +
      "m.SetFace(1, Vector(1, 2, 4)) m.SetFaceShow(1, 7) t = m.texco t[1] = Point(0, 1) t[2] = Point(1, 1) t[3] = "
      "Point(1, 0) t[4] = Point(0.5, 0) m.obj = Cam[1]");
  scene.Put(0, OBJECT, 0, OBJ_GEO_VERTICES, 0);
  scene.Put(1.0f, OBJECT, 0, OBJ_GEO_WEIGHTS, 0);
  const TempFolder folder;
  const std::string quoted = "\"" + folder.File("layout.bmp") + "\"";
  for (const char* sides : {"1073741824, 2", "16385, 1", "2, 16385", "100000, 100000"}) {
    for (const char* verb : {"Mesh[1]", "Cam[1]"}) {
      SCOPED_TRACE(std::string(verb) + " " + sides);
      EXPECT_EQ(Run(std::string(verb) + ".Unwrap(" + quoted + ", " + sides + ")"), "0");
      EXPECT_EQ(GetFileAttributes(folder.File("layout.bmp")), INVALID_FILE_ATTRIBUTES);
    }
  }
  EXPECT_EQ(Run("Cam[1].Unwrap(" + quoted + ", 16, 16384)"), "1");
}

TEST_F(MeshMapsTest, TextureLayoutIsDrawnInTheHostsColours) {
  Run(std::string(kMake) +
      "m.SetFace(1, Vector(1, 2, 4)) m.SetFaceShow(1, 7) t = m.texco t[1] = Point(0, 1) t[2] = Point(1, 1) t[3] = "
      "Point(1, 0) t[4] = Point(0.5, 0) m.obj = Cam[1]");
  // The camera holds vertices 1, 2 and 4 in full: its red, dimmed because it is the host.
  scene.Put(int(PackColor(200, 0, 0)), OBJECT, 0, OBJ_COLOR);
  PutHostWeights({0, 1, 3}, 1);
  const std::string path = testing::TempDir() + "layout.bmp";
  EXPECT_EQ(Run("Mesh[1].Unwrap(\"" + path + "\", 10, 4)"), "1");
  std::ifstream file(path, std::ios::binary);
  const std::string bmp((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bmp.size(), 54u + 4 * 32);  // rows of 30 bytes padded to 32
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The top edge, from (0, 1) to (1, 1), is the picture's top row, which the file holds last.
  const auto red = [&](int x, int y) { return uint8_t(bmp[54 + (3 - y) * 32 + x * 3 + 2]); };
  EXPECT_EQ(red(4, 0), 70);
  EXPECT_EQ(uint8_t(bmp[54 + 3 * 32 + 4 * 3]), 0);  // blue
  EXPECT_EQ(red(4, 2), 0);                          // inside the face nothing is drawn
}

// The mesh's verb and its host's draw one picture, whose colours keep their low 8 bits when weights overrun them.
TEST_F(MeshMapsTest, AMeshAndItsHostUnwrapAlike) {
  Run(std::string(kMake) +
      "m.SetFace(1, Vector(1, 2, 4)) m.SetFaceShow(1, 7) t = m.texco t[1] = Point(0, 1) t[2] = Point(1, 1) t[3] = "
      "Point(1, 0) t[4] = Point(0.5, 0) m.obj = Cam[1]");
  scene.Put(int(PackColor(255, 0, 0)), OBJECT, 0, OBJ_COLOR);
  PutHostWeights({0, 1, 3}, 3);
  const TempFolder folder;
  EXPECT_EQ(Run("Mesh[1].Unwrap(\"" + folder.File("mesh.bmp") + "\", 10, 4)"), "1");
  EXPECT_EQ(Run("Cam[1].Unwrap(\"" + folder.File("host.bmp") + "\", 10, 4)"), "1");
  const std::string mesh = ReadWholeFile(folder.File("mesh.bmp")).value_or("");
  ASSERT_EQ(mesh.size(), 54u + 4 * 32);
  EXPECT_EQ(mesh, ReadWholeFile(folder.File("host.bmp")).value_or(""));
  EXPECT_EQ(uint8_t(mesh[54 + 3 * 32 + 4 * 3 + 2]), 268 & 255);  // 255 x 3 x 0.35
}

TEST_F(MeshMapsTest, TheShadowMapMakerBakesTheSelectedMeshesShadowsFromTheChosenLight) {
  MakeGroundAndCard();
  const std::string tool =
      ReadWholeFile(TestSourceFolder() + "/resources/scripts/Tools/shadow_map_maker.tsl").value_or("");
  ASSERT_FALSE(tool.empty());
  const auto runTool = [&] {
    SceneInterp interp(&scene);
    interp.noDialogs = true;
    return RunTessel(interp, tool);
  };
  // Without a light, or with no mesh selected, it makes nothing.
  runTool();
  EXPECT_TRUE(scene.Array<uint32_t>(DT_TEXTURE, MESH, 0, MESH_TXTR_COMPACT).empty());
  AddSun();
  runTool();
  EXPECT_TRUE(scene.Array<uint32_t>(DT_TEXTURE, MESH, 0, MESH_TXTR_COMPACT).empty());
  SelectMesh(scene, 0);
  EXPECT_EQ(runTool(), "");
  // The ground took a 512-texel map, shadowed (grey 64) under the card and clear beyond it; the card took none.
  const int width = scene.Get<int>(MESH, 0, MESH_TXTR_XRES), height = scene.Get<int>(MESH, 0, MESH_TXTR_YRES);
  EXPECT_EQ(std::min(width, height), 512);
  const std::span<const uint32_t> texels = scene.Array<uint32_t>(DT_TEXTURE, MESH, 0, MESH_TXTR_COMPACT);
  ASSERT_EQ(texels.size(), size_t(width) * height);
  EXPECT_EQ(texels[size_t(height / 2) * width + width / 2], 0xFF404040u);
  EXPECT_EQ(texels[0], 0u);
  EXPECT_TRUE(scene.Array<uint32_t>(DT_TEXTURE, MESH, 1, MESH_TXTR_COMPACT).empty());
}

// The map is made at the script's frame, not the one the window shows: the card rides on the camera, which takes it
// away from over the ground from frame 5 on.
TEST_F(MeshMapsTest, AShadowMapIsMadeAtTheScriptsFrame) {
  SetShotLength(0, 10);
  MakeGroundAndCard();
  AddSun();
  for (int frame = 0; frame < 10; ++frame) {
    HexKey key = HomeHexKey(true);
    key.x = frame < 5 ? 0 : 1000;
    scene.PutObjHex(0, frame, key, PATH_SOLVED);
  }
  scene.Put(0, MESH, 1, MESH_PARENT);
  SetMeshTransform(scene, 1, 0, Transform());
  const auto centre = [&](int frame, int shown) {
    Focus(scene).SetFrame(shown);
    EXPECT_EQ(Run("frame = " + std::to_string(frame) + " Mesh[1].ShadowMapFrom(Lite[1], 64, " +
                  std::to_string(0x404040) + ")"),
              "");
    const int width = scene.Get<int>(MESH, 0, MESH_TXTR_XRES), height = scene.Get<int>(MESH, 0, MESH_TXTR_YRES);
    const std::span<const uint32_t> texels = scene.Array<uint32_t>(DT_TEXTURE, MESH, 0, MESH_TXTR_COMPACT);
    EXPECT_EQ(texels.size(), size_t(width) * height);
    return texels.empty() ? 1u : texels[size_t(height / 2) * width + width / 2];
  };
  EXPECT_EQ(centre(0, 5), 0xFF404040u) << "the card over the ground";
  EXPECT_EQ(centre(5, 0), 0u) << "the card gone";
}

// A reader that puts the file into a mesh of its own makes the mesh object that mesh's; one that fails leaves it.
TEST_F(MeshMapsTest, AReaderThatFillsAnotherMeshMovesTheObjectToIt) {
  RegisterMeshReader(".othermesh", [](MrvI& scene, const std::string& path, int, bool) -> std::optional<int> {
    if (path.find("fails") != std::string::npos) return std::nullopt;
    return NewMesh(scene);
  });
  EXPECT_EQ(Run("m = new Mesh m.ReadMesh(\"a.othermesh\"); \" \"; m.indexInMesh; \" \"; #Mesh"), "1 2 2");
  EXPECT_EQ(Run("m = Mesh[1] m.ReadMesh(\"fails.othermesh\"); \" \"; m.indexInMesh"), "0 1");
}

}  // namespace
