// FBX skins become GeoH rigs: which joints a skin binds, where its root is, the pivots, the weights and the pose keys.
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "fbx_import_fixture.h"
#include "scene/items/attributes/object.h"

namespace {

// Two skins that share the joint Lower. The first, over Lower and the unrelated Side, finds no common root and stops
// once it has bound them; the second binds Root and Upper and drops Lower, which the first holds. With `tip` the
// second also binds Tip below Lower, whose cluster was bound one step out along x from Lower's.
std::string SharedJointFile(bool tip = false) {
  const auto triangle = [](int id, const char* name) {
    return StringPrintf(
        "\tGeometry: %d, \"Geometry::%s\", \"Mesh\" {\n\t\tVertices: *9 {\n\t\t\ta: 0,0,0, 1,0,0, 0,1,0\n"
        "\t\t}\n\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n",
        id, name);
  };
  const auto model = [](int id, const char* name, const char* kind, bool raised) {
    return StringPrintf("\tModel: %d, \"Model::%s\", \"%s\" {\n%s\t}\n", id, name, kind,
                        raised ? "\t\tProperties70:  {\n\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", "
                                 "\"A\",0,1,0\n\t\t}\n"
                               : "");
  };
  const auto skin = [](int id, const char* name) {
    return StringPrintf("\tDeformer: %d, \"Deformer::%s\", \"Skin\" {\n\t\tSkinningType: \"Linear\"\n\t}\n", id, name);
  };
  // Each cluster gives one control point all its weight.
  const auto cluster = [](int id, int point, const char* boundAt = nullptr) {
    const std::string link =
        boundAt ? StringPrintf("\t\tTransformLink: *16 {\n\t\t\ta: 1,0,0,0, 0,1,0,0, 0,0,1,0, %s,1\n\t\t}\n", boundAt)
                : "";
    return StringPrintf(
        "\tDeformer: %d, \"SubDeformer::\", \"Cluster\" {\n\t\tIndexes: *1 {\n\t\t\ta: %d\n\t\t}\n"
        "\t\tWeights: *1 {\n\t\t\ta: 1\n\t\t}\n%s\t}\n",
        id, point, link.c_str());
  };
  std::string text = std::string(kFbxTextStart) + "Objects:  {\n";
  text += triangle(10, "A") + triangle(11, "B") + model(100, "A", "Mesh", false) + model(101, "B", "Mesh", false) +
          model(110, "Root", "Null", false) + model(111, "Upper", "LimbNode", true) +
          model(112, "Lower", "LimbNode", true) + model(113, "Side", "Null", false) + skin(200, "SkinA") +
          cluster(201, 0) + cluster(202, 1) + skin(210, "SkinB") + cluster(211, 0) + cluster(212, 1) +
          cluster(213, 2, "0,2,0");
  if (tip) text += model(114, "Tip", "LimbNode", true) + cluster(214, 2, "1,2,0");
  text += "}\nConnections:  {\n";
  // Child, parent: the nodes, the meshes' geometry, the skins, their clusters and the bones they link.
  const int links[][2] = {{100, 0},   {101, 0},   {110, 0},   {111, 110}, {112, 111}, {113, 0},   {10, 100},
                          {11, 101},  {200, 10},  {201, 200}, {202, 200}, {112, 201}, {113, 202}, {210, 11},
                          {211, 210}, {212, 210}, {213, 210}, {110, 211}, {111, 212}, {112, 213}};
  for (const auto& [child, parent] : links) text += StringPrintf("\tC: \"OO\",%d,%d\n", child, parent);
  if (tip) text += "\tC: \"OO\",114,112\n\tC: \"OO\",214,210\n\tC: \"OO\",114,214\n";
  return text + "}\n";
}

/// One skin over Left and Right, the two joints under Hip, which no cluster links; the mesh stands turned and moved
/// away from where its clusters say it was bound.
std::string CommonRootFile() {
  return std::string(kFbxTextStart) + R"(Objects:  {
	Geometry: 10, "Geometry::A", "Mesh" {
		Vertices: *9 {
			a: 0,0,0, 1,0,0, 0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
	Model: 100, "Model::A", "Mesh" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
			P: "Lcl Rotation", "Lcl Rotation", "", "A",30,90,0
		}
	}
	Model: 110, "Model::Hip", "Null" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,1,0
		}
	}
	Model: 111, "Model::Left", "LimbNode" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,0,0
		}
	}
	Model: 112, "Model::Right", "LimbNode" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",-1,0,0
		}
	}
	Deformer: 200, "Deformer::Skin", "Skin" {
		SkinningType: "Linear"
	}
	Deformer: 201, "SubDeformer::", "Cluster" {
		Indexes: *1 {
			a: 0
		}
		Weights: *1 {
			a: 1
		}
	}
	Deformer: 202, "SubDeformer::", "Cluster" {
		Indexes: *1 {
			a: 1
		}
		Weights: *1 {
			a: 1
		}
	}
}
Connections:  {
	C: "OO",100,0
	C: "OO",110,0
	C: "OO",111,110
	C: "OO",112,110
	C: "OO",10,100
	C: "OO",200,10
	C: "OO",201,200
	C: "OO",202,200
	C: "OO",111,201
	C: "OO",112,202
}
)";
}

// A joint that another rig holds stays in that rig, though a later skin links it too; keying the pose sets the lock
// values and makes no key frame.
TEST_F(FbxImport, AJointSharedWithAnotherRigStaysInItAndThePoseIsKeyedAsLockValues) {
  int ok = 0;
  MrvI& back = Import(folder.Write("shared.fbx", SharedJointFile()), kRigImport + "$1;k", &ok);
  ASSERT_EQ(ok, 1);
  const int upper = ObjectNamed(back, "Upper"), lower = ObjectNamed(back, "Lower"), root = ObjectNamed(back, "Root");
  ASSERT_GE(lower, 0);
  ASSERT_GE(upper, 0);
  ASSERT_GE(root, 0);
  EXPECT_EQ(back.GetGeoParent(lower), upper);
  for (const int bone : {root, upper}) {
    EXPECT_EQ(back.Count(OBJECT, bone, OBJ_GEO_KEYFRAMES), 0) << bone;
    GeoParams pose{};
    ASSERT_TRUE(GetGeoParams(back, GeoParamKind::Joints, bone, 0, pose));
    for (int k = 0; k < 6; ++k) {
      EXPECT_NE(FindGeoLockKey(back, k, bone, 0), -1) << bone << " " << k;
      EXPECT_NEAR(GetGeoLockValue(back, bone, k, 0), pose[k], 1e-9) << bone << " " << k;
    }
  }
}

// A bone below a joint that another rig holds takes its pivot from that joint's cluster all the same.
TEST_F(FbxImport, ABoneBelowAnotherRigsJointTakesItsPivotFromThatJointsCluster) {
  int ok = 0;
  MrvI& back = Import(folder.Write("tip.fbx", SharedJointFile(true)), kRigImport + "rr", &ok);
  ASSERT_EQ(ok, 1);
  const int tip = ObjectNamed(back, "Tip"), lower = ObjectNamed(back, "Lower");
  ASSERT_GE(tip, 0);
  EXPECT_EQ(back.GetGeoParent(tip), lower);
  EXPECT_EQ(GetGeoConfirmMesh(back, tip), MeshNamed(back, "B"));
  EXPECT_EQ(GetGeoConfirmMesh(back, lower), MeshNamed(back, "A"));
  const std::string log = ReadWholeFile(MakePath(LogsFolder(), "fbximplog.txt")).value_or("");
  EXPECT_EQ(log.find("parent cluster for Tip"), std::string::npos) << log;
  EXPECT_NEAR(Distance(back.GetGeoPivot(tip).t, {1, 0, 0}), 0, 1e-9);
}

// A skin whose joints meet only at an unlinked ancestor is rooted there, and the mesh stays where it stood before the
// skin, whatever the unit scale.
TEST_F(FbxImport, ASkinRootedAtACommonAncestorKeepsTheMeshWhereItStood) {
  const std::string path = folder.Write("common.fbx", CommonRootFile());
  for (const char* scale : {"", "$2;s"}) {
    int ok = 0;
    const MrvI& unskinned = Import(path, "$" + std::to_string(kRig & ~FBXI_SKINS) + ";w" + scale, &ok);
    ASSERT_EQ(ok, 1) << scale;
    const Transform stood = GetMeshTransform(unskinned, MeshNamed(unskinned, "A"), 0);

    const MrvI& back = Import(path, kRigImport + scale, &ok);
    ASSERT_EQ(ok, 1) << scale;
    const int mesh = MeshNamed(back, "A");
    ASSERT_GE(mesh, 0) << scale;
    const int hip = ObjectNamed(back, "Hip");
    EXPECT_EQ(back.Get<int>(MESH, mesh, MESH_PARENT), hip) << scale;
    // The ancestor hosts the mesh without being bound to it.
    EXPECT_NE(back.Get<int>(OBJECT, hip, OBJ_SOLVEMD), SOLVEMD_GEOH) << scale;
    EXPECT_EQ(GetGeoConfirmMesh(back, hip), -1) << scale;
    const Transform placed = GetMeshTransform(back, mesh, 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Distance(placed[i], stood[i]), 0, 1e-9) << scale << " row " << i;
  }
}

// A cluster whose link mode can't be supported is told of where the weights are read, after the mesh is reparented
// and the pivots set, and the rest of the rig is still built.
TEST_F(FbxImport, AnAdditiveClusterIsToldOfWhereTheWeightsAreRead) {
  std::string text = CommonRootFile();
  const std::string second = "Deformer: 202, \"SubDeformer::\", \"Cluster\" {\n";
  const size_t at = text.find(second);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + second.size(), "\t\tMode: \"Additive\"\n");
  int ok = 0;
  const MrvI& back = Import(folder.Write("additive.fbx", text), kRigImport + "rr", &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(back.Get<int>(MESH, MeshNamed(back, "A"), MESH_PARENT), ObjectNamed(back, "Hip"));
  const std::string log = ReadWholeFile(MakePath(LogsFolder(), "fbximplog.txt")).value_or("");
  const size_t reparenting = log.find("   Reparenting the mesh\n");
  const size_t refused = log.find("*** Cluster 2: Link mode is eAdditive, which cannot be supported.");
  ASSERT_NE(reparenting, std::string::npos) << log;
  ASSERT_NE(refused, std::string::npos) << log;
  EXPECT_LT(reparenting, refused) << log;
  EXPECT_EQ(log.find("*** Cluster 1:"), std::string::npos) << log;
}

}  // namespace
