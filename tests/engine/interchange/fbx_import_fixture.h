// A scene to import FBX files into, with a temporary folder for the files and the import log, and the readings of
// what an import gave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/interchange/fbx_import.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

/// The start of a hand-made text file: at 24 frames a second, a take from frame 0 to 24.
inline constexpr char kFbxTextStart[] = R"(; FBX 7.4.0 project file
GlobalSettings:  {
	Properties70:  {
		P: "TimeMode", "enum", "", "",11
		P: "TimeSpanStart", "KTime", "Time", "",0
		P: "TimeSpanStop", "KTime", "Time", "",46186158000
	}
}
)";

/// A camera that the import makes, then a mesh whose normal layer has no values: damage found partway through.
inline constexpr char kDamagedPartway[] = R"(; FBX 7.4.0 project file
Objects:  {
	Geometry: 10, "Geometry::Tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0, 1,0,0, 0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		LayerElementNormal: 0 {
			MappingInformationType: "ByControlPoint"
			ReferenceInformationType: "Direct"
		}
	}
	NodeAttribute: 20, "NodeAttribute::Cam", "Camera" {
	}
	Model: 100, "Model::Cam", "Camera" {
	}
	Model: 101, "Model::Tri", "Mesh" {
	}
}
Connections:  {
	C: "OO",100,0
	C: "OO",20,100
	C: "OO",101,0
	C: "OO",10,101
}
)";

/// What a rig's import reads: the nodes, the meshes, the skins and the frame range.
inline constexpr int kRig = FBXI_OBJECTS | FBXI_MESHES | FBXI_SKINS | FBXI_TIMING;
inline const std::string kRigImport = "$" + std::to_string(kRig) + ";w";

/// Another scene with its own open transaction, to import into.
struct FreshScene : SceneTest {
  void TestBody() override {}
  using SceneTest::scene;
};
using SceneTestScene = FreshScene;

struct FbxImport : SceneTest {
  /// The import log goes to this test's own folder, apart from tests that run beside it.
  FbxImport() { setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1); }
  ~FbxImport() override { unsetenv("MORAVELLE_USER_FOLDER"); }

  /// Imports into a fresh scene, inside its own transaction.
  MrvI& Import(const std::string& path, const std::string& options, int* result = nullptr) {
    imported = std::make_unique<FreshScene>();
    const int ok = RunFbxImport(imported->scene, path, options);
    if (result) *result = ok;
    return imported->scene;
  }

  struct Expected {
    /// Frame, position and viewing direction.
    std::vector<std::tuple<int, Vector, Vector>> cameraPositions;
    std::vector<std::pair<std::string, int>> meshPoints;
    /// The direction towards a directional light.
    Vector towardsLight;
  };

  /// Positions and point counts as the program that wrote the file reported them.
  static Expected ReadExpected(const std::string& text) {
    Expected expected;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      int frame = 0, count = 0;
      Vector p, look;
      char name[64];
      if (std::sscanf(line.c_str(), "camera %d %lf %lf %lf %lf %lf %lf", &frame, &p.x, &p.y, &p.z, &look.x, &look.y,
                      &look.z) == 7) {
        expected.cameraPositions.emplace_back(frame, p, look);
      } else if (std::sscanf(line.c_str(), "light %lf %lf %lf", &p.x, &p.y, &p.z) == 3) {
        expected.towardsLight = p;
      } else if (std::sscanf(line.c_str(), "mesh %63s %d", name, &count) == 2) {
        expected.meshPoints.emplace_back(name, count);
      }
    }
    return expected;
  }

  static int MeshNamed(const MrvI& scene, const std::string& name) {
    for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) {
      if (scene.GetS(MESH, mesh, MESH_NAME) == name) return mesh;
    }
    return -1;
  }

  static int PointCount(const MrvI& scene, int mesh) {
    const MeshGeometry geometry = GetMeshGeometry(scene, mesh);
    return geometry.originalVertices.empty() ? 0 : *std::ranges::max_element(geometry.originalVertices) + 1;
  }

  static int ObjectNamed(const MrvI& scene, const std::string& name) {
    for (int object = 0; object < scene.Count(OBJECT); ++object) {
      if (scene.GetObjName(object) == name) return object;
    }
    return -1;
  }

  /// `frameShift` is where the file's frames start against the writer's; `frames` how many to compare.
  static void ExpectPath(const MrvI& scene, const Expected& expected, const std::string& name, int frameShift,
                         size_t frames, bool checkLook) {
    const int object = ObjectNamed(scene, name);
    ASSERT_GE(object, 0) << name;
    for (size_t i = 0; i < std::min(frames, expected.cameraPositions.size()); ++i) {
      const auto& [frame, position, look] = expected.cameraPositions[i];
      Transform placed;
      scene.GetObjSeedTransform(object, frame - frameShift, placed);
      EXPECT_NEAR(Distance(placed.t, position), 0, 1e-5) << "frame " << frame;
      // Our cameras look along their -z.
      if (checkLook) {
        EXPECT_NEAR(Distance(-placed.row[2], look), 0, 1e-5) << "frame " << frame;
      }
    }
  }

  static void ExpectPointCounts(const MrvI& scene, const std::vector<std::pair<std::string, int>>& meshes) {
    for (const auto& [name, points] : meshes) {
      const int mesh = MeshNamed(scene, name);
      ASSERT_GE(mesh, 0) << name;
      EXPECT_EQ(PointCount(scene, mesh), points) << name;
    }
  }

  TempFolder folder;
  std::unique_ptr<FreshScene> imported;
};
