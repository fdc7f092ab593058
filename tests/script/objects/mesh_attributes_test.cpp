#include <gtest/gtest.h>

#include <string>

#include "scene/items/attributes/mesh.h"
#include "script/objects/mesh_things.h"
#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class MeshAttributesTest : public SceneTest {
 protected:
  MeshAttributesTest() { SetShotLength(0, 10); }

  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
};

TEST_F(MeshAttributesTest, ColourBytesAreClampedAndTheTopByteCleared) {
  Run("new Mesh");
  scene.Put(int(0xAB332211), MESH, 0, MESH_COLOR);
  EXPECT_EQ(Run("m = Mesh[1] m.red \" \" m.blue"), "0.06666666667 0.2");
  Run("m = Mesh[1] m.red = 1.2 m.blue = -0.5");
  EXPECT_EQ(scene.Get<int>(MESH, 0, MESH_COLOR), 0x22FF);
  // Without illumination keys the illumination is the colour; a key then takes its place.
  EXPECT_EQ(Run("m = Mesh[1] m.isIlluminated \" \" m.illumColor"), "0 " + std::to_string(0x22FF));
  EXPECT_EQ(Run("frame = 3 m = Mesh[1] m.illumination = Vector(0, 0.5, 1) m.isIlluminated \" \" m.illumColor"),
            "1 " + std::to_string(0xFF8000));
  // Levels far outside the int range are clamped too.
  Run("m = Mesh[1] m.red = -1e10 m.green = 1e10");
  EXPECT_EQ(scene.Get<int>(MESH, 0, MESH_COLOR), 0xFF00);
}

TEST_F(MeshAttributesTest, IlluminationKeysGoAtTheScriptFrameBeforeTheFirstFrameToo) {
  // Halfway from a key at -3 to one at 5 the red level is midway between 0.2 and 1, the green between 0.4 and 0; a key
  // put at frame 0 instead would give red 0.36 there.
  Run("new Mesh");
  Run("m = Mesh[1] frame = -3 m.illumination = Vector(0.2, 0.4, 0.6) frame = 5 m.illumColor = 255");
  EXPECT_EQ(Run("frame = 1 Mesh[1].illumination.x \" \" Mesh[1].illumination.y"), "0.6 0.2");
  EXPECT_EQ(Run("frame = -3.2 Mesh[1].illumColor"), std::to_string(51 | 102 << 8 | 153 << 16));
}

TEST_F(MeshAttributesTest, PlacementReadsInEachFrameOfReference) {
  Run("new Mesh");
  Transform own;
  own.t = {1, 2, 3};
  scene.Put(own, MESH, 0, MESH_TRANSFORM);
  const struct {
    const char* script;
    const char* output;
  } cases[] = {
      {"axisMode = 1 m.x \" \" m.y \" \" m.z", "1 3 -2"},
      {"axisMode = 1 m.zupx \" \" m.zupy \" \" m.zupz", "1 2 3"},
      // Without a host or a parent tracker the world and tracker-relative placements are the mesh's own.
      {"frame = 2 axisMode = 0 m.wz \" \" m.ptz \" \" m.zupptz", "3 3 3"},
      {"frame = -1 m.wx \" \" m.ptx", "0 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(std::string("m = Mesh[1] ") + c.script), c.output) << c.script;
}

TEST_F(MeshAttributesTest, TheBoundingBoxTurnsWithTheAxes) {
  Run("new Mesh");
  scene.Put(Vector(0, 0, 0), MESH, 0, MESH_BBLO);
  scene.Put(Vector(1, 2, 3), MESH, 0, MESH_BBHI);
  EXPECT_EQ(Run("axisMode = 1 l = Mesh[1].bboxLow h = Mesh[1].bboxHigh l.x l.y l.z \" \" h.x h.y h.z"), "00-2 130");
  EXPECT_NE(Run("Mesh[1].bboxLow = Vector(0, 0, 0)").find("bboxLow/bboxHigh are read only"), std::string::npos);
}

// A mesh node that holds no bounds, as one read from a project that stored none, gives the empty box's corners.
TEST_F(MeshAttributesTest, AMeshWithoutStoredBoundsReadsTheEmptyBox) {
  Run("new Mesh");
  scene.NewNodeTab(MESH, 1);
  EXPECT_EQ(Run("l = Mesh[2].bboxLow h = Mesh[2].bboxHigh; l.x > 3.4e38; l.z > 3.4e38; h.y < -3.4e38"), "111");
}

// A value that a name's own setter can't take passes on to the meshes' user attribute of that name, else it is
// refused; so is no value at all, but for "obj" and "texCam", which it clears.
TEST_F(MeshAttributesTest, AWriteThatTheNameCanNotTakePassesOnOrIsRefused) {
  Run("new Mesh");
  scene.Put(0x112233, MESH, 0, MESH_COLOR);
  EXPECT_NE(Run("Mesh[1].red = \"x\"").find("Can't assign to this object"), std::string::npos);
  EXPECT_EQ(Run("Mesh.AddAttr(\"red\", \"\") Mesh[1].red = \"x\" \"done\""), "done");
  EXPECT_EQ(scene.Get<int>(MESH, 0, MESH_COLOR), 0x112233);
  ASSERT_EQ(scene.CountOrZero(MESH, 0, MESH_UATTR), 2);
  EXPECT_EQ(scene.GetS(MESH, 0, MESH_UATTR, 1), "x");

  scene.Put(0, MESH, 0, MESH_TXTR_SHOT);
  scene.SetMeshObject(0, 0);
  for (const char* name : {"txShot", "txCam", "pinShot", "illumCam", "parentTracker", "txImage", "txTextureBlob"}) {
    EXPECT_NE(Run(std::string("m = Mesh[1] m.") + name + " = m.texCam").find("Can't assign to this object"),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(scene.Get<int>(MESH, 0, MESH_TXTR_SHOT), 0);
  EXPECT_EQ(Run("m = Mesh[1] m.obj = m.texCam m.obj"), "0");
  EXPECT_EQ(scene.Get<int>(MESH, 0, MESH_PARENT), -1);
}

TEST_F(MeshAttributesTest, ShotsCamerasAndTrackersAreScriptObjects) {
  Run("new Mesh");
  const int tracker = AddTracker(0, {0.1, 0.1}, 0, 9);
  EXPECT_EQ(Run("m = Mesh[1] typeof(m.txShot) typeof(m.pinCam) typeof(m.illumShot) typeof(m.texCam)"),
            "nullnullnullnull");
  EXPECT_EQ(Run("m = Mesh[1] m.txCam = Cam[1] m.pinShot = Shot[1] m.illumCam = Cam[1] m.texCam = Cam[1] "
                "m.parentTracker = Trk[1] "
                "typeof(m.txShot) m.txCam.nm == Cam[1].nm m.pinCam.nm == Cam[1].nm typeof(m.illumShot) "
                "m.texCam.nm == Cam[1].nm"),
            "MrvShot11MrvShot1");
  EXPECT_EQ(scene.GetParentTracker(0), tracker);
  // Anything but a shot or an object clears them.
  Run("m = Mesh[1] m.pinShot = 5 m.txShot = 0 m.parentTracker = 0 m.texCam = 0");
  EXPECT_EQ(Run("m = Mesh[1] typeof(m.pinShot) typeof(m.txShot) typeof(m.parentTracker) typeof(m.texCam)"),
            "nullnullnullnull");
}

TEST_F(MeshAttributesTest, TextureBytesAndCountsRoundTrip) {
  Run("new Mesh");
  EXPECT_EQ(Run("m = Mesh[1] m.txSize \" \" m.txCompactSize \" \" typeof(m.txImage) \" \" m.txHasAlpha"), "0 0 null 0");
  // One opaque texel and one half transparent, 8 bits a channel.
  EXPECT_EQ(Run("m = Mesh[1] m.txXRes = 2 m.txYRes = 1 m.txCompactBlob = BlobFromHex(\"010203ff0a0b0c80\") "
                "m.txCompactSize \" \" m.txHasAlpha \" \" m.txHasTexture"),
            "8 1 1");
  EXPECT_EQ(Run("m = Mesh[1] m.txCompactBlob = 3 m.txCompactSize"), "0");
  const std::vector<int> originals{0, 4, 4};
  for (int i = 0; i < 3; ++i) scene.Put(Vector(i, 0, 0), MESH, 0, MESH_VTX, i);
  for (int i = 0; i < 3; ++i) scene.Put(originals[size_t(i)], MESH, 0, MESH_ORIG_VTX, i);
  EXPECT_EQ(Run("m = Mesh[1] m.hasOriginalVertexNumbers \" \" m.nOriginalVertex \" \" m.nOriginalNormal"), "1 5 0");
}

}  // namespace

namespace {

TEST_F(MeshAttributesTest, OnlyAConstantFaceIsStoredAsAFace) {
  Run("axisMode = 0 m = new Mesh m.SetVtx(1, Vector(0, 0, 0)) m.SetVtx(2, Vector(1, 0, 0)) m.SetVtx(3, Vector(0, 1, 0))"
      " m.SetFace(1, Vector(1, 2, 3))");
  SceneInterp interp(&scene);
  const TslPtr faces = new MrvMeshFaceListThing(interp, 0);
  // One past the end appends; further on is out of range and stores nothing.
  EXPECT_TRUE(faces->SetElement(2, new MrvMeshConstantFaceThing(interp, 3, 2, 1, 5), *faces));
  const Face stored = scene.Get<Face>(MESH, 0, MESH_FACE, 1);
  EXPECT_EQ(stored.flags, 5);
  EXPECT_EQ(stored.v[0], 2);
  EXPECT_EQ(stored.v[2], 0);
  EXPECT_FALSE(faces->SetElement(4, new MrvMeshConstantFaceThing(interp, 1, 2, 3, 7), *faces));
  EXPECT_EQ(scene.Count(MESH, 0, MESH_FACE), 2);
  EXPECT_GT(interp.errorCount, 0);
  // A face object is not a face constant: the write is refused.
  SceneInterp refused(&scene);
  EXPECT_EQ(RunTessel(refused, "m = Mesh[1] m.face[1] = m.face[2]"),
            "Run-time error, test.tsl::1, Can't assign to this object");
  EXPECT_EQ(refused.errorCount, 2);
  EXPECT_EQ(Run("f = Mesh[1].face[2] f.vA f.vC f.showAB f.showBC f.showAC"), "31101");
}

}  // namespace

namespace {

// A list of a mesh that has gone says so when written, and writes nothing.
TEST_F(MeshAttributesTest, WritingAListOfAMeshThatIsGoneSaysSo) {
  for (const char* list : {"vtx", "norm", "texco", "vtxColor"}) {
    SCOPED_TRACE(list);
    const std::string value = std::string(list) == "vtxColor" ? "5"
                              : std::string(list) == "texco"  ? "Point(1, 2)"
                                                              : "Vector(1, 2, 3)";
    const std::string said = Run("m = new Mesh v = m." + std::string(list) +
                                 " delete m Scene.DeletePendingNow() v[1] = " + value + " \"done\"");
    EXPECT_NE(said.find("refers to an item that no longer exists"), std::string::npos) << said;
  }
}

}  // namespace
