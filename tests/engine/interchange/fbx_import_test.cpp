#include "engine/interchange/fbx_import.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/base/files.h"
#include "engine/interchange/fbx/fbx_reader.h"
#include "engine/interchange/fbx_export.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "support/core/media_tools.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kCamerasObjectsMeshesTiming = FBXI_CAMERAS | FBXI_OBJECTS | FBXI_MESHES | FBXI_LIGHTS | FBXI_TIMING;
const std::string kImportAll = "$" + std::to_string(kCamerasObjectsMeshesTiming) + ";w";

bool SameRecords(const FbxRecord& a, const FbxRecord& b) {
  if (a.name != b.name || a.values.size() != b.values.size() || a.children.size() != b.children.size()) return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i].index() != b.values[i].index()) return false;
    if (const FbxName* name = std::get_if<FbxName>(&a.values[i])) {
      const FbxName& other = std::get<FbxName>(b.values[i]);
      if (name->name != other.name || name->objectClass != other.objectClass) return false;
    } else if (const FbxBytes* bytes = std::get_if<FbxBytes>(&a.values[i])) {
      if (bytes->bytes != std::get<FbxBytes>(b.values[i]).bytes) return false;
    } else if (!std::visit(
                   [&](const auto& x) {
                     using T = std::decay_t<decltype(x)>;
                     if constexpr (std::is_same_v<T, FbxName> || std::is_same_v<T, FbxBytes>)
                       return false;
                     else
                       return x == std::get<T>(b.values[i]);
                   },
                   a.values[i])) {
      return false;
    }
  }
  for (size_t i = 0; i < a.children.size(); ++i) {
    if (!SameRecords(a.children[i], b.children[i])) return false;
  }
  return true;
}

FbxRecord SampleRecords() {
  FbxRecord root;
  FbxRecord& objects = root.Add("Objects");
  FbxRecord& model = objects.Add("Model", int64_t(12), FbxName{"Model", "Box"}, std::string("Mesh"));
  model.Add("Version", int32_t(232));
  model.Add("Flags", true, 1.25, std::string("say \"hi\"\nthere"));
  std::vector<double> many(500);
  for (size_t i = 0; i < many.size(); ++i) many[i] = double(i) * 0.5;
  model.Add("Big", many);
  model.Add("Small", std::vector<int32_t>{1, -2, 3});
  model.Add("Ticks", std::vector<int64_t>{int64_t(1) << 40, 7});
  root.Add("Empty");
  return root;
}

TEST(FbxReader, BinaryOfEitherWordSizeReadsBackAsWritten) {
  for (const int version : {7400, 7500}) {
    int read = 0;
    const FbxRecord decoded = DecodeFbx(EncodeBinaryFbx(SampleRecords(), version), &read);
    EXPECT_EQ(read, version);
    EXPECT_TRUE(SameRecords(decoded, SampleRecords())) << version;
  }
}

TEST(FbxReader, TextReadsBackItsValues) {
  int version = 0;
  const FbxRecord decoded = DecodeFbx(EncodeTextFbx(SampleRecords(), 7400), &version);
  EXPECT_EQ(version, 7400);
  const FbxRecord& model = decoded.children.at(0).children.at(0);
  ASSERT_EQ(model.values.size(), 3u);
  EXPECT_EQ(std::get<std::string>(model.values[1]), "Model::Box");  // text files join the class to the name
  const FbxRecord& flags = model.children.at(1);
  EXPECT_EQ(std::get<bool>(flags.values[0]), true);
  EXPECT_EQ(std::get<double>(flags.values[1]), 1.25);
  EXPECT_EQ(std::get<std::string>(flags.values[2]), "say \"hi\"\nthere");
  EXPECT_EQ(std::get<std::vector<double>>(model.children.at(2).values[0]).at(499), 249.5);
  EXPECT_EQ(std::get<std::vector<int32_t>>(model.children.at(3).values[0]), (std::vector<int32_t>{1, -2, 3}));
  EXPECT_EQ(std::get<std::vector<int64_t>>(model.children.at(4).values[0]).at(0), int64_t(1) << 40);
}

TEST(FbxReader, DamageIsAnErrorNotACrash) {
  const std::string binary = EncodeBinaryFbx(SampleRecords(), 7400);
  const std::string cases[] = {binary.substr(0, 30),
                               binary.substr(0, binary.size() / 2),
                               std::string(binary).replace(27, 4, "\xff\xff\xff\x7f"),  // first record's end
                               "Objects: {\n Model: 1, \"a\" {\n",
                               "Objects: {\n  Big: *3 {\n a: 1,2\n }\n}\n",
                               "Objects: }\n"};
  for (const std::string& damaged : cases) EXPECT_THROW(DecodeFbx(damaged), FbxReadError) << damaged.size();
}

/// Another scene with its own open transaction, to import into.
struct FreshScene : SceneTest {
  void TestBody() override {}
  using SceneTest::scene;
};

struct FbxImport : SceneTest {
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

TEST_F(FbxImport, OurOwnExportComesBackInBothEncodings) {
  MakeSolvedScene(scene, {.firstFrame = 0, .frames = 6, .trackers = 4, .zoom = true});
  for (const std::string& options : {std::string(), std::string("$FBX ascii (*.fbx);F")}) {
    ASSERT_TRUE(ExportFbx(scene, folder.File("a.fbx"), options));
    int ok = 0;
    const MrvI& back = Import(folder.File("a.fbx"), kImportAll, &ok);
    ASSERT_EQ(ok, 1) << options;
    int camera = -1;
    for (int object = 0; object < back.Count(OBJECT); ++object) {
      if (back.GetObjName(object) == scene.GetObjName(0) && back.IsCamera(object)) camera = object;
    }
    ASSERT_GE(camera, 0) << options;
    for (int frame = 0; frame < 6; ++frame) {
      Transform original, read;
      scene.GetObjTransform(0, frame, original);
      back.GetObjSeedTransform(camera, frame, read);
      for (int row = 0; row < 4; ++row) EXPECT_NEAR(Distance(read[row], original[row]), 0, 1e-5) << frame << row;
      EXPECT_NEAR(back.GetObjSeedFOV(camera, frame), scene.GetObjFOV(0, frame), 1e-6) << frame;
    }
  }
}

TEST_F(FbxImport, DamagedFilesAreRefusedOrReadWithoutCrashing) {
  MakeSolvedScene(scene, {.firstFrame = 0, .frames = 4, .trackers = 2, .movingObject = true});
  NewShapeMesh(scene, MeshKind::Box);
  for (const std::string& options : {std::string(), std::string("$FBX ascii (*.fbx);F")}) {
    ASSERT_TRUE(ExportFbx(scene, folder.File("whole.fbx"), options));
    const std::string whole = folder.Read("whole.fbx");
    std::mt19937 random(26);
    int refused = 0, tried = 0;
    for (int trial = 0; trial < 60; ++trial, ++tried) {
      std::string damaged = whole;
      if (trial % 2) {
        damaged.resize(random() % whole.size());
      } else {
        for (int flip = 0; flip < 3; ++flip) damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
      }
      int ok = -1;
      Import(folder.Write("damaged.fbx", damaged), kImportAll, &ok);
      refused += ok == 0;
    }
    // Nearly every truncation loses the end of a record.
    EXPECT_GE(refused, tried / 3) << options;
  }
}

/// Writes a small animated scene from the real program, with what it says of it beside.
class FromOtherPrograms : public FbxImport {
 protected:
  void SetUp() override {
    folder.Write("make.py", R"(import bpy, sys, math
out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.frame_start, scene.frame_end = 1, 6
bpy.ops.mesh.primitive_cube_add(size=2, location=(1, 2, 3))
bpy.ops.mesh.primitive_uv_sphere_add(segments=8, ring_count=5, location=(-2, 0, 1))
cam = bpy.data.objects.new("Shooter", bpy.data.cameras.new("Shooter"))
scene.collection.objects.link(cam)
for f in range(1, 6):
    cam.location = (5 + f * 0.5, -6 + 0.25 * f * f, 2 + 0.1 * f)
    cam.rotation_euler = (math.radians(70 + f), 0.1 * f, math.radians(40 - 2 * f))
    cam.keyframe_insert("location", frame=f)
    cam.keyframe_insert("rotation_euler", frame=f)
bpy.ops.export_scene.fbx(filepath=out + ".fbx", bake_anim=True)
with open(out + ".txt", "w") as f:
    for fr in range(1, 6):
        scene.frame_set(fr)
        m = cam.matrix_world
        f.write("camera %d %.9f %.9f %.9f %.9f %.9f %.9f\n" % (fr, m[0][3], m[1][3], m[2][3], -m[0][2], -m[1][2], -m[2][2]))
    for o in scene.objects:
        if o.type == 'MESH':
            f.write("mesh %s %d\n" % (o.name, len(o.data.vertices)))
)");
    // Blender takes relative paths from the caller's folder, not its working one.
    RunTool(folder.Path(),
            "blender -b --factory-startup --python " + folder.File("make.py") + " -- " + folder.File("written"));
    expected = ReadExpected(folder.Read("written.txt"));
    ASSERT_EQ(expected.cameraPositions.size(), 5u);
  }

  Expected expected;
};

TEST_F(FromOtherPrograms, BlenderFileImportsAsWritten) {
  int ok = 0;
  const MrvI& back = Import(folder.File("written.fbx"), "$0.01;s" + kImportAll, &ok);
  ASSERT_EQ(ok, 1);
  // The file's time starts at the writer's first frame; its take ends at the last key, which is taken as the frame
  // after the range, so the last frame is not read.
  ASSERT_TRUE(back.IsCamera(ObjectNamed(back, "Shooter")));
  ExpectPath(back, expected, "Shooter", 1, 4, true);
  ExpectPointCounts(back, expected.meshPoints);
  for (const auto& [name, points] : expected.meshPoints) {
    const MeshGeometry geometry = GetMeshGeometry(back, MeshNamed(back, name));
    EXPECT_GE(geometry.vertices.size(), size_t(points)) << name;  // split where the corners' normals differ
    EXPECT_EQ(geometry.normals.size(), geometry.vertices.size()) << name;
  }
}

TEST_F(FromOtherPrograms, AssimpFilesImportAsWritten) {
  for (const char* format : {"fbx", "fbxa"}) {
    RunTool(folder.Path(), std::string("assimp export written.fbx again.fbx -f") + format);
    int ok = 0;
    const MrvI& back = Import(folder.File("again.fbx"), "$0.01;s" + kImportAll, &ok);
    ASSERT_EQ(ok, 1) << format;
    // This writer keeps the camera as a plain node at rest, and splits every corner into a point of its own, as its
    // text form says.
    ExpectPath(back, expected, "Shooter", 1, 1, false);
    RunTool(folder.Path(), "assimp export written.fbx listed.fbx -ffbxa");
    // Its geometries are unnamed; they come in the order of the meshes.
    std::vector<std::pair<std::string, int>> points;
    const std::string listed = folder.Read("listed.fbx");
    for (size_t at = listed.find("Vertices: *"); at != std::string::npos; at = listed.find("Vertices: *", at + 1)) {
      points.emplace_back(points.empty() ? "Cube" : "Sphere", std::atoi(listed.c_str() + at + 11) / 3);
    }
    ASSERT_EQ(points.size(), 2u);
    ExpectPointCounts(back, points);
  }
}

}  // namespace
