/*
 * Checks the FBX reader by itself, then the import of whole files into a scene, and last the log
 * writers of another importer. The reader tests encode one small tree of records and decode it
 * again, whole and damaged. The import tests put a file in the fixture's temporary folder, run
 * Import, which gives a fresh scene, and compare what that scene holds with worked-out numbers,
 * with the exported scene or with figures that Blender or assimp printed. The import log is read
 * from the same folder right after an import. A scene that Import returns lasts until the next
 * Import in the same test, which replaces it.
 */
#include "engine/interchange/fbx_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/interchange/alembic_export.h"
#include "engine/interchange/fbx/fbx_reader.h"
#include "engine/interchange/fbx/fbx_scene_model.h"
#include "engine/interchange/fbx_export.h"
#include "engine/interchange/scene_import_log.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/mesh_geometry.h"
#include "fbx_import_fixture.h"
#include "scene/db/undo_history.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/project.h"
#include "support/core/damaged_files.h"
#include "support/core/media_tools.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

// Lights are included though the name leaves them out; skins and vertex caches are not, and tests
// that need them build their own mask.
constexpr int kCamerasObjectsMeshesTiming = FBXI_CAMERAS | FBXI_OBJECTS | FBXI_MESHES | FBXI_LIGHTS | FBXI_TIMING;
// Option strings are values written as $value; followed by the letter that takes them. Pieces can
// be joined, so a test puts "$0.01;s" in front for the scale or "z" behind.
const std::string kImportAll = "$" + std::to_string(kCamerasObjectsMeshesTiming) + ";w";

// Compares two trees in depth: name, values in order, children in order. The type of a value
// counts as well as its content, so an int32_t 5 and an int64_t 5 are different.
bool SameRecords(const FbxRecord& a, const FbxRecord& b) {
  // Equal sizes are settled first, because the loops below index b with a's positions.
  if (a.name != b.name || a.values.size() != b.values.size() || a.children.size() != b.children.size()) return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    // This has to come before the std::get calls on b, which throw if b holds another alternative
    // than a.
    if (a.values[i].index() != b.values[i].index()) return false;
    if (const FbxName* name = std::get_if<FbxName>(&a.values[i])) {
      const FbxName& other = std::get<FbxName>(b.values[i]);
      if (name->name != other.name || name->objectClass != other.objectClass) return false;
    } else if (const FbxBytes* bytes = std::get_if<FbxBytes>(&a.values[i])) {
      if (bytes->bytes != std::get<FbxBytes>(b.values[i]).bytes) return false;
    } else if (!std::visit(
                   [&](const auto& x) {
                     using T = std::decay_t<decltype(x)>;
                     // The visitor is compiled for each alternative of the variant, and this
                     // branch keeps == from being applied to the two struct types. At run time the
                     // branches above have already taken those, so the false is not reached.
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

// Gives the tree that the reader tests encode. Other tests find records by position: under Model
// come Version 0, Flags 1, Big 2, Small 3 and Ticks 4, so a new record belongs after these or the
// indexes in the text test must follow.
FbxRecord SampleRecords() {
  FbxRecord root;
  FbxRecord& objects = root.Add("Objects");
  FbxRecord& model = objects.Add("Model", int64_t(12), FbxName{"Model", "Box"}, std::string("Mesh"));
  model.Add("Version", int32_t(232));
  // The quotes and the line break inside the string would end or split a text value if the encoder
  // didn't escape them.
  model.Add("Flags", true, 1.25, std::string("say \"hi\"\nthere"));
  std::vector<double> many(500);
  // Exact halves survive a trip through text without rounding; the last one is 499 * 0.5 = 249.5,
  // which the text test looks for.
  for (size_t i = 0; i < many.size(); ++i) many[i] = double(i) * 0.5;
  model.Add("Big", many);
  model.Add("Small", std::vector<int32_t>{1, -2, 3});
  // 2 to the power 40 doesn't fit in 32 bits, so a reader that narrowed the ticks would give
  // another number.
  model.Add("Ticks", std::vector<int64_t>{int64_t(1) << 40, 7});
  // A record with neither values nor children. It is added after the last use of objects and
  // model, so it doesn't matter to those references whether root's list of children moves.
  root.Add("Empty");
  return root;
}

// From 7500 on, binary files store the offsets and counts in a record's header as 64-bit numbers,
// before that as 32-bit ones, so the two versions take different paths through the reader.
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
  // Values are checked one by one here, since SameRecords would fail: the FbxName that was encoded
  // comes back from text as a plain string.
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

// Embedded bytes, such as a clip's content, are written as a comma and their Base64 text, and read back as bytes.
TEST(FbxReader, TextReadsBackEmbeddedBytes) {
  FbxRecord root, video;
  video.name = "Content";
  // The length is given because the bytes hold a zero: without it the string would end after four
  // bytes, and neither the zero nor the 0xff behind it would be tested.
  video.values.push_back(FbxBytes{std::string("\x89PNG\0\xff", 6)});
  root.children.push_back(video);
  const FbxRecord decoded = DecodeFbx(EncodeTextFbx(root, 7400));
  ASSERT_EQ(decoded.children.size(), 1u);
  ASSERT_EQ(decoded.children[0].values.size(), 1u);
  EXPECT_EQ(std::get<FbxBytes>(decoded.children[0].values[0]).bytes, std::string("\x89PNG\0\xff", 6));
  // The first has a number where the Base64 text should follow the comma, the second a string with
  // a space and an exclamation mark, which are not Base64 characters.
  for (const char* damaged : {"Content: , 5\n", "Content: , \"not base64!\"\n"})
    EXPECT_THROW(DecodeFbx(damaged), FbxReadError) << damaged;
}

TEST(FbxReader, DamageIsAnErrorNotACrash) {
  const std::string binary = EncodeBinaryFbx(SampleRecords(), 7400);
  // The header takes 27 bytes, so the first case ends three bytes into the first record and the
  // third overwrites that record's end offset with 0x7fffffff, far past the file. The text cases
  // are braces left open, an array that promises 3 values and gives 2, and a closing brace that
  // nothing opened.
  const std::string cases[] = {binary.substr(0, 30),
                               binary.substr(0, binary.size() / 2),
                               std::string(binary).replace(27, 4, "\xff\xff\xff\x7f"),  // first record's end
                               "Objects: {\n Model: 1, \"a\" {\n",
                               "Objects: {\n  Big: *3 {\n a: 1,2\n }\n}\n",
                               "Objects: }\n"};
  for (const std::string& damaged : cases) EXPECT_THROW(DecodeFbx(damaged), FbxReadError) << damaged.size();
}

TEST(FbxReader, AnArrayCountIsCheckedAgainstItsBytesBeforeAnythingIsAllocated) {
  if (!damage::CanLimitMemory()) GTEST_SKIP() << "the address space can't be limited under a sanitizer";
  for (const int version : {7400, 7500}) {
    const std::string binary = EncodeBinaryFbx(SampleRecords(), version);
    // "Big" holds 500 doubles, "Small" 3 integers: one deflated, one stored as it is.
    for (const std::string& array : {std::string("d\xf4\x01\0\0", 5), std::string("i\x03\0\0\0", 5)}) {
      // An array is stored as its type letter and then its count in little-endian order: f4 01 00
      // 00 is 500, 03 00 00 00 is 3. Searching for both together finds the count, one byte after
      // the match.
      const size_t at = binary.find(array);
      ASSERT_NE(at, std::string::npos);
      std::string damaged = binary;
      // Some 2.1 billion elements: about 16 GiB as doubles or 8 GiB as 32-bit integers. A reader
      // that reserved room before checking would run into the 512 MiB limit instead of reporting
      // damage.
      const uint32_t count = 0x7ffffff0;
      std::memcpy(&damaged[at + 1], &count, sizeof count);
      EXPECT_EQ(damage::ReadWithinMemory(size_t(512) << 20, [&] { DecodeFbx(damaged); }), damage::Ending::Threw)
          << version << " " << array[0];
    }
  }
}

/// A hand-made text file: at 24 frames a second, a take from frame 10 to 20; a cube whose corners have one normal
/// for each face, a polygon of five corners, one of two and a triangle whose normal index is out of range; a camera
/// given by its focal length; a directional and an area light; a vertex cache on the cube, named by its description
/// file in another folder.
constexpr char kHandMade[] = R"(; FBX 7.4.0 project file
GlobalSettings:  {
	Properties70:  {
		P: "OriginalUpAxis", "int", "Integer", "",1
		P: "TimeMode", "enum", "", "",11
		P: "TimeSpanStart", "KTime", "Time", "",0
		P: "TimeSpanStop", "KTime", "Time", "",46186158000
	}
}
Objects:  {
	Geometry: 10, "Geometry::Box", "Mesh" {
		Vertices: *24 {
			a: -1,-1,-1, 1,-1,-1, 1,1,-1, -1,1,-1, -1,-1,1, 1,-1,1, 1,1,1, -1,1,1
		}
		PolygonVertexIndex: *24 {
			a: 0,3,2,-2, 4,5,6,-8, 0,1,5,-5, 2,3,7,-7, 1,2,6,-6, 0,4,7,-4
		}
		LayerElementNormal: 0 {
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			Normals: *18 {
				a: 0,0,-1, 0,0,1, 0,-1,0, 0,1,0, 1,0,0, -1,0,0
			}
			NormalsIndex: *24 {
				a: 0,0,0,0, 1,1,1,1, 2,2,2,2, 3,3,3,3, 4,4,4,4, 5,5,5,5
			}
		}
	}
	Geometry: 11, "Geometry::Shapes", "Mesh" {
		Vertices: *24 {
			a: 0,0,0, 1,0,0, 2,1,0, 1,2,0, 0,1,0, 5,5,5, 6,5,5, 5,6,5
		}
		PolygonVertexIndex: *10 {
			a: 0,1,2,3,-5, 5,-7, 5,6,-8
		}
		LayerElementNormal: 0 {
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			Normals: *3 {
				a: 0,0,1
			}
			NormalsIndex: *10 {
				a: 0,0,0,0,0, 0,0, 0,0,7
			}
		}
	}
	NodeAttribute: 20, "NodeAttribute::Cam", "Camera" {
		Properties70:  {
			P: "FilmWidth", "double", "Number", "",1.41732283464567
			P: "FilmHeight", "double", "Number", "",0.94488188976378
			P: "ApertureMode", "enum", "", "",3
			P: "FocalLength", "Number", "", "A",50
		}
	}
	NodeAttribute: 21, "NodeAttribute::Sun", "Light" {
		Properties70:  {
			P: "LightType", "enum", "", "",1
			P: "Color", "Color", "", "A",1,0.2,0
			P: "Intensity", "Number", "", "A",100
		}
	}
	NodeAttribute: 22, "NodeAttribute::Panel", "Light" {
		Properties70:  {
			P: "LightType", "enum", "", "",3
		}
	}
	Model: 100, "Model::Box", "Mesh" {
		Properties70:  {
			P: "Lcl Scaling", "Lcl Scaling", "", "A",1,2,3
		}
	}
	Model: 101, "Model::Shapes", "Mesh" {
	}
	Model: 102, "Model::Cam", "Camera" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
		}
	}
	Model: 103, "Model::Sun", "Light" {
	}
	Model: 104, "Model::Panel", "Light" {
	}
	Model: 105, "Model::Rig", "Null" {
	}
	Model: 106, "Model::Joint", "Null" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,1,0
		}
	}
	Material: 400, "Material::Red", "" {
		ShadingModel: "phong"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",1,0.2,0
		}
	}
	Deformer: 300, "Deformer::Cache", "VertexCacheDeformer" {
	}
	Cache: 301, "Cache::Box", "" {
		Properties70:  {
			P: "CacheFile", "KString", "XRefUrl", "", "box.xml"
			P: "CacheFileAbsolute", "KString", "XRefUrl", "", "/elsewhere/box.xml"
		}
	}
	AnimationStack: 200, "AnimStack::Take", "" {
		Properties70:  {
			P: "LocalStart", "KTime", "Time", "",19244232500
			P: "LocalStop", "KTime", "Time", "",38488465000
		}
	}
}
Connections:  {
	C: "OO",100,0
	C: "OO",10,100
	C: "OO",101,106
	C: "OO",11,101
	C: "OO",102,0
	C: "OO",20,102
	C: "OO",103,0
	C: "OO",21,103
	C: "OO",104,0
	C: "OO",22,104
	C: "OO",105,0
	C: "OO",106,105
	C: "OO",300,10
	C: "OO",400,100
	C: "OO",301,300
}
)";

// In "$7;s?x$2;k x" the 7 goes to s, the unknown ? is passed over, the two x add up to a reuse of
// 2, and the 2 goes to k. In "$3;kc" both k and c see the 3. "$abc" never closes its value with a
// semicolon, and the options keep their defaults.
TEST(FbxImportOptions, LettersSetTheImportersOptions) {
  struct Case {
    const char* options;
    double scale;
    int reuse, keyMode, keyFrame, verbosity;
  } const kCases[] = {
      {"$2.5;s", 2.5, 0, 0, 0, 0}, {"$2.5;sx", 2.5, 1, 0, 0, 0}, {"$3;kc", 1, 0, 3, 3, 0},        {"rr", 1, 0, 0, 0, 2},
      {"$abc", 1, 0, 0, 0, 0},     {"", 1, 0, 0, 0, 0},          {"$7;s?x$2;k x", 7, 2, 2, 0, 0},
  };
  for (const Case& c : kCases) {
    // A new scene and importer for each case, so that counters such as reuseCamera and verbosity
    // start from their defaults.
    SceneTestScene holder;
    FilmImporter importer(holder.scene);
    ApplyFbxImportOptions(importer, c.options);
    EXPECT_EQ(importer.unitScale, c.scale) << c.options;
    EXPECT_EQ(importer.reuseCamera, c.reuse) << c.options;
    EXPECT_EQ(importer.keyMode, c.keyMode) << c.options;
    EXPECT_EQ(importer.keyFrame, c.keyFrame) << c.options;
    EXPECT_EQ(importer.verbosity, c.verbosity) << c.options;
  }
}

TEST_F(FbxImport, HandMadeFileGivesItsMeshesCameraAndLights) {
  // The scene names the cache as /elsewhere/box.xml. Both files are put beside the FBX file before
  // the import, so that it can find them there; empty ones will do, as just the resulting path is
  // checked.
  folder.Write("box.xml", "");
  folder.Write("box.mcx", "");
  int ok = 0;
  const MrvI& back = Import(folder.Write("hand.fbx", kHandMade),
                            "$" + std::to_string(kCamerasObjectsMeshesTiming | FBXI_VERTEX_CACHES) + ";wK", &ok);
  ASSERT_EQ(ok, 1);
  // Found beside the file, as the data file that goes with the description.
  EXPECT_EQ(back.GetS(MESH, MeshNamed(back, "Box"), MESH_VTXCACHE_FILE), folder.File("box.mcx"));
  EXPECT_EQ(back.Get<int>(MESH, MeshNamed(back, "Box"), MESH_VTXCACHE_AXES), 1);
  const std::string log = ReadWholeFile(MakePath(LogsFolder(), "fbximplog.txt")).value_or("");

  const MeshGeometry box = GetMeshGeometry(back, MeshNamed(back, "Box"));
  // The cube's 8 points each meet three faces with different normals, so they split into 6 * 4 =
  // 24 vertices. The six quads give 12 triangles, and PointCount still finds the 8 points through
  // originalVertices.
  EXPECT_EQ(box.vertices.size(), 24u);
  EXPECT_EQ(box.faces.size(), 12u);
  EXPECT_EQ(PointCount(back, MeshNamed(back, "Box")), 8);
  // Every corner of a face carries that face's normal; in our axes the file's +y face looks along +z.
  for (const Face& face : box.faces) {
    for (const int v : face.v) EXPECT_EQ(box.originalNormals[v], box.originalNormals[face.v[0]]);
  }
  // The file's scale of 1, 2, 3 has its y and z exchanged by the turn from y up to z up. Unlike a
  // position, a scale gets no minus sign from it.
  EXPECT_EQ(back.Get<Vector>(MESH, MeshNamed(back, "Box"), MESH_SCALE), (Vector{1, 3, 2}));
  // The diffuse color 1, 0.2, 0 becomes bytes with red lowest: 1 gives 255, 0.2 gives 51 in the
  // second byte, and blue stays 0.
  EXPECT_EQ(back.Get<int>(MESH, MeshNamed(back, "Box"), MESH_COLOR), 255 | 51 << 8);  // its material's

  const MeshGeometry shapes = GetMeshGeometry(back, MeshNamed(back, "Shapes"));
  ASSERT_EQ(shapes.faces.size(), 3u);  // the pentagon's fan; the triangle with a bad normal is dropped
  // The values fit a fan from corner 0 where bit k marks an edge of the polygon itself. Triangle
  // 0,1,2 has two such edges (1 + 2 = 3), 0,2,3 has its middle one (2), and 0,3,4 has its last two
  // (2 + 4 = 6): five in all, as a pentagon has.
  EXPECT_EQ(shapes.faces[0].flags, 3);
  EXPECT_EQ(shapes.faces[1].flags, 2);
  EXPECT_EQ(shapes.faces[2].flags, 6);
  // The index counts the file's polygons, not the triangles made of them: the pentagon is 0, the
  // two-cornered one 1, and the triangle whose normal index is 7 is 2.
  EXPECT_NE(log.find("Bad face[2]"), std::string::npos) << log;
  // The take's own span wins over the file's global one of 0 to 24. A second is 46186158000 ticks,
  // so at 24 frames a second a frame is 1924423250: the start is frame 10 and the stop frame 20,
  // which is left out.
  EXPECT_NE(log.find("Frames [10,19]"), std::string::npos) << log;

  const int camera = ObjectNamed(back, "Cam");
  ASSERT_GE(camera, 0);
  const int shot = back.GetObjShot(camera);
  EXPECT_EQ(back.Get<int>(SHOT, shot, SHOT_START), 10);
  EXPECT_EQ(back.Get<int>(SHOT, shot, SHOT_END), 19);
  EXPECT_EQ(back.Get<double>(SHOT, shot, SHOT_RATE), 24);
  // The film back is 1.417 by 0.945 inches, that is 36 by 24 mm, hence 1.5.
  EXPECT_NEAR(back.Get<double>(SHOT, shot, SHOT_REFASP), 1.5, 1e-9);
  Transform placed;
  back.GetObjSeedTransform(camera, 15, placed);
  // A position (x, y, z) of the file becomes (x, -z, y) here, so 1, 2, 3 turns into 1, -3, 2.
  EXPECT_NEAR(Distance(placed.t, {1, -3, 2}), 0, 1e-12);
  // Half the film width of 36 mm over the focal length of 50 mm gives the tangent of half the
  // horizontal angle; the result is about 0.691 radians.
  EXPECT_NEAR(back.GetObjSeedFOV(camera, 12), 2 * std::atan(18.0 / 50), 1e-9);

  ASSERT_EQ(back.Count(LITE), 1);  // the area light is left out
  EXPECT_EQ(back.Get<int>(LITE, 0, LITE_KIND), LITE_KIND_DIRECTIONAL);
  // It shines down the file's -y, our -z, so it stands above.
  EXPECT_NEAR(Distance(back.Get<Vector>(LITE, 0, LITE_POS), {0, 0, PrefDouble(Pref::worldSize)}), 0, 1e-9);
  EXPECT_EQ(back.Get<int>(LITE, 0, LITE_COLOR), 255 | 51 << 8);

  // A null under a null is a GeoH child of its parent; a mesh under it is carried by it and stays where it was.
  const int rig = ObjectNamed(back, "Rig"), joint = ObjectNamed(back, "Joint");
  ASSERT_GE(joint, 0);
  EXPECT_EQ(back.GetGeoParent(joint), rig);
  EXPECT_EQ(back.Get<int>(OBJECT, joint, OBJ_SOLVEMD), SOLVEMD_GEOH);
  const int carried = MeshNamed(back, "Shapes");
  EXPECT_EQ(back.Get<int>(MESH, carried, MESH_PARENT), joint);
  // The mesh has no offset of its own, so it stands where Joint does: the file's (0, 1, 0) is (0,
  // 0, 1) in our axes.
  EXPECT_NEAR(Distance(GetMeshTransform(back, carried, 12).t, {0, 0, 1}), 0, 1e-12);
}

// Path keys make linear the channels the preferences make linear for any new key.
TEST_F(FbxImport, PathKeysTakeTheDefaultChannelMask) {
  // The preference has to be set before the import, because the keys get their mask when they are
  // made. The last check pins the resulting mask to 7, so the comparison in the loop is against a
  // known value.
  const ScopedPref rotations(Pref::defkeytypeRot, 0);
  int ok = 0;
  const MrvI& back = Import(folder.Write("hand.fbx", kHandMade), kImportAll, &ok);
  ASSERT_EQ(ok, 1);
  for (const char* name : {"Cam", "Joint"}) {
    const int object = ObjectNamed(back, name);
    ASSERT_GE(object, 0) << name;
    // Frame 10 is the first frame of the take. The stored key types are cut down to the linear
    // bits before they are compared, as other bits may be set beside them.
    EXPECT_EQ(Objects(back).GetObjHex(object, 10, PATH_SEED).keyTypes & HexKey::kAllLinear, DefaultKeyTypeMask())
        << name;
  }
  EXPECT_EQ(DefaultKeyTypeMask(), 7);
}

// A light stands where its node's own values put it, though a curve moves the node: lights are not animated here.
TEST_F(FbxImport, AnAnimatedLightStandsWhereItsNodesOwnValuesPutIt) {
  // The curve is properly attached: 203 drives the X of 202, which drives the translation of node
  // 103 and belongs to layer 201 of take 200. If one of these links were dropped, the test would
  // pass even for an import that followed the curve.
  const std::string kMovingLamp = std::string(kFbxTextStart) + R"(Objects:  {
	NodeAttribute: 21, "NodeAttribute::Lamp", "Light" {
		Properties70:  {
			P: "LightType", "enum", "", "",0
		}
	}
	Model: 103, "Model::Lamp", "Light" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
		}
	}
	AnimationStack: 200, "AnimStack::Take", "" {
	}
	AnimationLayer: 201, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 202, "AnimCurveNode::T", "" {
	}
	AnimationCurve: 203, "AnimCurve::", "" {
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 5,7
		}
	}
}
Connections:  {
	C: "OO",103,0
	C: "OO",21,103
	C: "OO",201,200
	C: "OO",202,201
	C: "OP",202,103, "Lcl Translation"
	C: "OP",203,202, "d|X"
}
)";
  const MrvI& back = Import(folder.Write("lamp.fbx", kMovingLamp), kImportAll);
  ASSERT_EQ(back.Count(LITE), 1);
  EXPECT_EQ(back.Get<int>(LITE, 0, LITE_KIND), LITE_KIND_OMNI);
  // The file's (1, 2, 3), y up, not the curve's 5 at the start.
  EXPECT_NEAR(Distance(back.Get<Vector>(LITE, 0, LITE_POS), {1, -3, 2}), 0, 1e-9);
}

TEST_F(FbxImport, StartingAtZeroShiftsTheFrames) {
  const MrvI& back = Import(folder.Write("hand.fbx", kHandMade), kImportAll + "z");
  ASSERT_GE(ObjectNamed(back, "Cam"), 0);
  const int shot = back.GetObjShot(ObjectNamed(back, "Cam"));
  // The same take gives frames 10 to 19 without the z option; both ends move down by 10 and the
  // length stays.
  EXPECT_EQ(back.Get<int>(SHOT, shot, SHOT_START), 0);
  EXPECT_EQ(back.Get<int>(SHOT, shot, SHOT_END), 9);
}

TEST_F(FbxImport, MeshImportTakesTheFirstMeshAndDxfKeepsItsAxes) {
  // A tracker is selected beforehand so that the later check can tell whether the import cleared
  // the selection.
  scene.SetTkSelected(AddTracker(0, {0, 0}, 0, 9), true);
  const std::optional<int> mesh = ImportMesh(scene, folder.Write("hand.fbx", kHandMade), -1, true);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(scene.GetS(MESH, *mesh, MESH_NAME), "Box");
  // The new mesh has the highest index, so the file's second mesh, Shapes, was not added after it.
  EXPECT_EQ(scene.Count(MESH), *mesh + 1);
  // The new mesh is the whole selection.
  EXPECT_TRUE(scene.SelectedTrackers().empty());
  const std::span<const int> selected = scene.List<int>(SCENE, SCENE_SELMESH);
  EXPECT_EQ(std::vector<int>(selected.begin(), selected.end()), std::vector<int>{*mesh});
  EXPECT_NE(ReadWholeFile(MakePath(LogsFolder(), "fbximplog.txt"))->find("*** More than one mesh in file"),
            std::string::npos);

  // DXF is pairs of lines, a group code and then its value. The codes 10, 20, 30 are the x, y, z
  // of the first corner, 11, 21, 31 those of the second and so on, so the third corner is (1, 2,
  // 3).
  const std::string face =
      "0\n3DFACE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n2\n32\n3\n13\n0\n23\n1\n33\n0\n0\nEOF\n";
  int ok = 0;
  // The capitals in the name check that the kind of file is recognized whatever the case of its
  // extension.
  const MrvI& back = Import(folder.Write("face.DXF", face), "$4;w", &ok);
  ASSERT_EQ(ok, 1);
  ASSERT_EQ(back.Count(MESH), 1);
  const MeshGeometry geometry = GetMeshGeometry(back, 0);
  ASSERT_FALSE(geometry.vertices.empty());
  // A turn from y up would have made this corner (1, -3, 2); finding it unchanged shows that DXF
  // coordinates are taken as they are.
  EXPECT_NE(std::ranges::find(geometry.vertices, Vector{1, 2, 3}), geometry.vertices.end());
  for (size_t length = 0; length < face.size(); length += 7) {
    Import(folder.Write("cut.dxf", face.substr(0, length)), "$4;w");  // refused or read, never a crash
  }
}

// A mesh import of a file that reads but holds no mesh (an exported camera) says so, rather than blaming the format.
TEST_F(FbxImport, MeshImportTellsAFileWithoutAMeshFromOneThatIsNoFbx) {
  MakeSolvedScene(scene, {.firstFrame = 0, .frames = 4, .trackers = 2});
  ASSERT_TRUE(ExportFbx(scene, folder.File("camera.fbx"), ""));
  // Installed after the export, so the two messages counted below come from the two imports.
  const auto recorded = RecordedMessages::InstallIn(scene);
  const int meshes = scene.CountOrZero(MESH);
  EXPECT_FALSE(ImportMesh(scene, folder.File("camera.fbx")));
  EXPECT_FALSE(ImportMesh(scene, folder.Write("text.fbx", "not an FBX file")));
  EXPECT_EQ(scene.CountOrZero(MESH), meshes);
  ASSERT_EQ(recorded->messages.size(), 2u);
  EXPECT_EQ(recorded->messages[0],
            "Import failed, mesh is unchanged: the file holds no mesh\n" + folder.File("camera.fbx"));
  EXPECT_EQ(recorded->messages[1],
            "Import failed, mesh is unchanged: the file can't be read as FBX\n" + folder.File("text.fbx"));
}

// A read that fails writes nothing: what it made before it found the damage goes again, within the caller's open
// change, whose other changes stay.
TEST_F(FbxImport, DamageFoundPartwayLeavesTheSceneAsItWas) {
  const std::string path = folder.Write("partway.fbx", kDamagedPartway);
  // The scene needs a mesh of its own beforehand: it must survive a failed import, and the last
  // attempt reads straight into it.
  const int box = NewShapeMesh(scene, MeshKind::Box);
  const size_t boxVertices = GetMeshGeometry(scene, box).vertices.size();
  const int objects = scene.Count(OBJECT), meshes = scene.Count(MESH);
  // Counts the undo records of the open change. If this number is the same afterwards, the failed
  // import took its own records back rather than adding others that reverse them.
  const size_t records = Db(scene).History().pending.size();
  const std::span<const int> selected = scene.List<int>(SCENE, SCENE_SELMESH);
  // Copied, because the span looks into the scene's own storage, which an import may change or
  // move.
  const std::vector<int> selection(selected.begin(), selected.end());
  const auto expectUnchanged = [&](const char* how) {
    SCOPED_TRACE(how);
    EXPECT_EQ(scene.Count(OBJECT), objects);
    EXPECT_EQ(scene.Count(MESH), meshes);
    EXPECT_EQ(GetMeshGeometry(scene, box).vertices.size(), boxVertices);
    const std::span<const int> now = scene.List<int>(SCENE, SCENE_SELMESH);
    EXPECT_EQ(std::vector<int>(now.begin(), now.end()), selection);
    EXPECT_EQ(Db(scene).History().pending.size(), records);
  };

  EXPECT_EQ(RunFbxImport(scene, path, "$" + std::to_string(FBXI_CAMERAS | FBXI_MESHES) + ";w"), 0);
  expectUnchanged("scene import");
  EXPECT_NE(ReadWholeFile(MakePath(LogsFolder(), "fbximplog.txt"))->find("*** FBX file damaged: a layer of Tri"),
            std::string::npos);
  EXPECT_FALSE(ImportMesh(scene, path, -1, true));
  expectUnchanged("new mesh");
  // Here the target is an existing mesh, so the box must keep its vertices and not be left half
  // replaced.
  EXPECT_FALSE(ImportMesh(scene, path, box, true));
  expectUnchanged("into a mesh");
}

TEST_F(FbxImport, OurOwnExportComesBackInBothEncodings) {
  MakeSolvedScene(scene, {.firstFrame = 0, .frames = 6, .trackers = 4, .zoom = true});
  // An empty option string exports the binary form, the other one the text form.
  for (const std::string& options : {std::string(), std::string("$FBX ascii (*.fbx);F")}) {
    ASSERT_TRUE(ExportFbx(scene, folder.File("a.fbx"), options));
    int ok = 0;
    const MrvI& back = Import(folder.File("a.fbx"), kImportAll, &ok);
    ASSERT_EQ(ok, 1) << options;
    // The name alone might also match something that is not a camera, so both name and kind have
    // to fit.
    int camera = -1;
    for (int object = 0; object < back.Count(OBJECT); ++object) {
      if (back.GetObjName(object) == scene.GetObjName(0) && back.IsCamera(object)) camera = object;
    }
    ASSERT_GE(camera, 0) << options;
    for (int frame = 0; frame < 6; ++frame) {
      Transform original, read;
      scene.GetObjTransform(0, frame, original);
      // The import stores the camera as a seed path, so that is what is compared with the solved
      // path of the exported scene. The zoom gives each frame its own field of view to check as
      // well.
      back.GetObjSeedTransform(camera, frame, read);
      for (int row = 0; row < 4; ++row) EXPECT_NEAR(Distance(read[row], original[row]), 0, 1e-5) << frame << row;
      EXPECT_NEAR(back.GetObjSeedFOV(camera, frame), scene.GetObjFOV(0, frame), 1e-6) << frame;
    }
  }
}

TEST_F(FbxImport, FacesNamingVerticesTheMeshLacksAreLeftOutOfExportsAndDroppedOnLoad) {
  const int box = NewShapeMesh(scene, MeshKind::Box);
  std::vector<Face> faces(scene.List<Face>(MESH, box, MESH_FACE).begin(), scene.List<Face>(MESH, box, MESH_FACE).end());
  const size_t whole = faces.size();
  // The vertex count gives an index surely past the end, n + 98. The other bad faces have a
  // negative index and one just below the largest int, close to where adding to it would overflow.
  const int n = scene.Count(MESH, box, MESH_VTX);
  // As a damaged file or an older script could leave them.
  for (const Face bad : {Face{7, {-6, 1, 2}}, Face{7, {0, n + 98, 2}}, Face{7, {0, 1, 2147483646}}})
    faces.push_back(bad);
  scene.PutList(faces, MESH, box, MESH_FACE);
  scene.Clear(MESH, box, MESH_NORMAL);

  for (const std::string& options : {std::string(), std::string("$FBX ascii (*.fbx);F")}) {
    ASSERT_TRUE(ExportFbx(scene, folder.File("box.fbx"), options)) << options;
    MrvI& back = Import(folder.File("box.fbx"), kImportAll);
    ASSERT_GT(back.CountOrZero(MESH), 0) << options;
    EXPECT_EQ(GetMeshGeometry(back, back.Count(MESH) - 1).FaceError(), std::nullopt) << options;
  }
  // The Alembic export just has to get through the bad faces; its file is not read back.
  AbcExportScene(scene, folder.File("box.abc"), "");

  ASSERT_EQ(scene.Save(folder.File("box.mvi")), std::nullopt);
  MrvI other;
  NewScene(other);
  // Has to be in place before the load, which is when the faces are dropped and the message is
  // sent. The three bad faces share one message.
  const auto recorded = RecordedMessages::InstallIn(other);
  ASSERT_TRUE(LoadProject(other, folder.File("box.mvi")));
  EXPECT_EQ(size_t(other.Count(MESH, box, MESH_FACE)), whole);
  ASSERT_EQ(recorded->messages.size(), 1u);
  EXPECT_EQ(recorded->messages[0], "3 mesh faces named vertices that their meshes don't have; they were left out.");
}

// 150 damaged copies of each encoding; MORAVELLE_DAMAGED_FILES gives another number.
TEST_F(FbxImport, DamagedFilesAreRefusedOrReadWithoutCrashing) {
  MakeSolvedScene(scene, {.firstFrame = 0, .frames = 4, .trackers = 2, .movingObject = true});
  NewShapeMesh(scene, MeshKind::Box);
  const int copies = damage::EnvironmentNumber("MORAVELLE_DAMAGED_FILES", 150);
  constexpr size_t kFooterRoom = 256;
  // While this object lives, a failed internal check throws FailedCheck, so the loop can note the
  // seed and go on to the next copy.
  const damage::ChecksThrow checksThrow;
  // The baseline of undo records that a scene has before anything is imported into it; the
  // temporary scene lasts until the end of this statement.
  const size_t freshRecords = Db(FreshScene().scene).History().pending.size();
  for (const std::string& options : {std::string(), std::string("$FBX ascii (*.fbx);F")}) {
    ASSERT_TRUE(ExportFbx(scene, folder.File("whole.fbx"), options));
    const std::string whole = folder.Read("whole.fbx");
    int refused = 0, cuts = 0, cutsRefused = 0, failures = 0;
    for (int seed = 1; seed <= copies && failures < 10; ++seed) {
      // Each fourth seed cuts the file short and the others damage it in place. With 150 copies
      // that is 37 cuts, seeds 4 to 148.
      const std::string damaged = seed % 4 ? damage::Damage(whole, seed) : damage::Truncate(whole, seed);
      // The footer after the records holds nothing the import reads.
      const bool cut = seed % 4 == 0 && damaged.size() + kFooterRoom < whole.size();
      // Import stores its result after the read returns, so if a check throws, ok stays -1 and the
      // copy isn't counted as refused.
      int ok = -1;
      try {
        Import(folder.Write("damaged.fbx", damaged), kImportAll, &ok);
      } catch (const damage::FailedCheck& check) {
        ADD_FAILURE() << options << " seed " << seed << ": " << check.what();
        ++failures;
      }
      // A refused file leaves the scene as it found it, whatever was read before the damage.
      if (ok == 0 && imported) {
        EXPECT_EQ(Db(imported->scene).History().pending.size(), freshRecords) << options << " seed " << seed;
      }
      refused += ok == 0;
      cuts += cut;
      cutsRefused += cut && ok == 0;
    }
    // A floor against a reader that takes whatever it gets: at least 37 of 150 copies have to be
    // refused.
    EXPECT_GE(refused, copies / 4) << options;
    // A binary file cut anywhere loses its closing record; a text file cut between top-level sections can't be
    // told from a whole one.
    if (options.empty()) {
      EXPECT_EQ(cutsRefused, cuts);
    }
  }
}

/// Writes a small animated scene from the real program, with what it says of it beside.
class FromOtherPrograms : public FbxImport {
 protected:
  void SetUp() override {
    // The script writes the expected figures beside the FBX file, in the form that ReadExpected
    // scans. A camera looks along its -z axis, so its direction is the negated third column of its
    // matrix; the sun's line has that column as it is, the direction towards the light.
    folder.Write("make.py", R"(import bpy, sys, math
out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.frame_start, scene.frame_end = 1, 6
bpy.ops.mesh.primitive_cube_add(size=2, location=(1, 2, 3))
bpy.ops.mesh.primitive_uv_sphere_add(segments=8, ring_count=5, location=(-2, 0, 1))
sun = bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", 'SUN'))
scene.collection.objects.link(sun)
sun.rotation_euler = (math.radians(30), 0, 0)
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
    f.write("light %.9f %.9f %.9f\n" % tuple(sun.matrix_world[i][2] for i in range(3)))
    for o in scene.objects:
        if o.type == 'MESH':
            f.write("mesh %s %d\n" % (o.name, len(o.data.vertices)))
)");
    // Blender takes relative paths from the caller's folder, not its working one.
    RunTool(folder.Path(),
            "blender -b --factory-startup --python " + folder.File("make.py") + " -- " + folder.File("written"));
    expected = ReadExpected(folder.Read("written.txt"));
    // The camera has keys on frames 1 to 5. Without this check an empty list would go unnoticed,
    // since ExpectPath compares no more positions than it is given.
    ASSERT_EQ(expected.cameraPositions.size(), 5u);
  }

  Expected expected;
};

TEST_F(FromOtherPrograms, BlenderFileImportsAsWritten) {
  int ok = 0;
  // The FBX file has its lengths in centimeters, and the factor 0.01 brings them back to the units
  // of the figures that the script wrote.
  const MrvI& back = Import(folder.File("written.fbx"), "$0.01;s" + kImportAll, &ok);
  ASSERT_EQ(ok, 1);
  // The file's time starts at the writer's first frame; its take ends at the last key, which is taken as the frame
  // after the range, so the last frame is not read.
  ASSERT_TRUE(back.IsCamera(ObjectNamed(back, "Shooter")));
  ExpectPath(back, expected, "Shooter", 1, 4, true);
  ExpectPointCounts(back, expected.meshPoints);
  ASSERT_EQ(back.Count(LITE), 1);
  // A directional light is placed at the world size's distance along its direction, so the
  // position is normalized before it is compared.
  EXPECT_NEAR(Distance(Normalized(back.Get<Vector>(LITE, 0, LITE_POS)), expected.towardsLight), 0, 1e-6);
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
    // The counts come from a text export even in the binary round, because they are found by
    // searching the text.
    RunTool(folder.Path(), "assimp export written.fbx listed.fbx -ffbxa");
    // Its geometries are unnamed; they come in the order of the meshes.
    std::vector<std::pair<std::string, int>> points;
    const std::string listed = folder.Read("listed.fbx");
    for (size_t at = listed.find("Vertices: *"); at != std::string::npos; at = listed.find("Vertices: *", at + 1)) {
      // The array's length starts 11 characters on, after "Vertices: *", and counts coordinates,
      // three to a point. The first geometry is the cube and the next the sphere, in the order the
      // script made them.
      points.emplace_back(points.empty() ? "Cube" : "Sphere", std::atoi(listed.c_str() + at + 11) / 3);
    }
    ASSERT_EQ(points.size(), 2u);
    ExpectPointCounts(back, points);
  }
}

TEST_F(FbxImport, BlenderRiggedMeshBecomesAGeoHRig) {
  // The cube is centered on the joint between two bones that stand on each other, at z = 1. Its
  // corners at z = 1.5 go to Lower and those at 0.5 to Upper, each with its full weight, and the
  // script lists this for the checks.
  folder.Write("rig.py", R"(import bpy, sys
out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
arm_data = bpy.data.armatures.new("Rig")
arm = bpy.data.objects.new("Rig", arm_data)
scene.collection.objects.link(arm)
bpy.context.view_layer.objects.active = arm
bpy.ops.object.mode_set(mode='EDIT')
upper = arm_data.edit_bones.new("Upper"); upper.head = (0, 0, 0); upper.tail = (0, 0, 1)
lower = arm_data.edit_bones.new("Lower"); lower.head = (0, 0, 1); lower.tail = (0, 0, 2); lower.parent = upper
bpy.ops.object.mode_set(mode='OBJECT')
bpy.ops.mesh.primitive_cube_add(size=1, location=(0, 0, 1))
bpy.ops.object.transform_apply(location=True)
cube = bpy.context.active_object
cube.name = "Arm"
low = cube.vertex_groups.new(name="Upper"); high = cube.vertex_groups.new(name="Lower")
for v in cube.data.vertices:
    (high if v.co.z > 1 else low).add([v.index], 1.0, 'REPLACE')
cube.parent = arm
cube.modifiers.new("Armature", 'ARMATURE').object = arm
bpy.ops.export_scene.fbx(filepath=out + ".fbx")
with open(out + ".txt", "w") as f:
    for v in cube.data.vertices:
        f.write("vertex %d %s\n" % (v.index, "Lower" if v.co.z > 1 else "Upper"))
)");
  RunTool(folder.Path(),
          "blender -b --factory-startup --python " + folder.File("rig.py") + " -- " + folder.File("rig"));
  int ok = 0;
  MrvI& back = Import(folder.File("rig.fbx"), "$0.01;s" + kRigImport, &ok);
  ASSERT_EQ(ok, 1);
  const int upper = ObjectNamed(back, "Upper"), lower = ObjectNamed(back, "Lower"), arm = MeshNamed(back, "Arm");
  ASSERT_GE(upper, 0);
  ASSERT_GE(lower, 0);
  ASSERT_GE(arm, 0);
  EXPECT_EQ(back.GetGeoParent(lower), upper);
  // Upper has no parent in the rig, which makes it the root, and the mesh hangs from it.
  EXPECT_EQ(back.GetGeoParent(upper), -1);
  EXPECT_EQ(back.Get<int>(MESH, arm, MESH_PARENT), upper);
  EXPECT_EQ(back.Get<int>(OBJECT, lower, OBJ_SOLVEMD), SOLVEMD_GEOH);
  // The bone's tip weights nothing: it leaves the rig, named for deleting.
  const int tip = ObjectNamed(back, "Delete_Lower_end");
  ASSERT_GE(tip, 0);
  EXPECT_EQ(back.GetGeoParent(tip), -1);
  // The lower bone drives the corners that Blender's group gives it, through whatever split the normals made.
  std::vector<std::string> groups;
  std::istringstream lines(folder.Read("rig.txt"));
  for (std::string line; std::getline(lines, line);) {
    int index = 0;
    char group[16];
    if (std::sscanf(line.c_str(), "vertex %d %15s", &index, group) == 2) groups.push_back(group);
  }
  const MeshGeometry geometry = GetMeshGeometry(back, arm);
  ASSERT_EQ(groups.size(), 8u);
  for (size_t v = 0; v < geometry.vertices.size(); ++v) {
    // Vertices are split for their normals, so each one is led back through originalVertices to
    // the point that Blender numbered. A full weight is expected from Lower on its own corners and
    // none on the rest.
    EXPECT_EQ(GeoVertexWeight(back, lower, int(v)), groups.at(geometry.originalVertices[v]) == "Lower" ? 1 : 0) << v;
  }
  // The mesh stays where it was bound, a unit cube around (0, 0, 1).
  for (size_t v = 0; v < geometry.vertices.size(); ++v) {
    const Vector world = GetVertexWorld(back, arm, int(v), 0);
    EXPECT_NEAR(std::abs(world.x), 0.5, 1e-5) << v;
    EXPECT_NEAR(std::abs(world.z - 1), 0.5, 1e-5) << v;
  }
  // Its pivot is where the bone starts, above the upper one's.
  EXPECT_NEAR(Distance(back.GetGeoPivotW(lower, 0).t, {0, 0, 1}), 0, 1e-5);

  // Exported as a skin, the rig gives another reader the same weights back: the upper corners to the lower bone.
  ASSERT_TRUE(ExportFbx(back, folder.File("skin.fbx"), "$3;p"));
  RunTool(folder.Path(), "assimp export skin.fbx skin.assxml");
  std::istringstream read(folder.Read("skin.assxml"));
  std::vector<Vector> positions;
  std::map<std::string, std::vector<std::pair<int, double>>> bones;
  std::string bone;
  // Reads the listing line by line. Positions run until a line that isn't three numbers, a Bone
  // line sets the bone for the Weight lines after it, and a weight's value stands on the line
  // below its tag. The positions go into one list, so the indexes fit as long as the file has a
  // single mesh.
  for (std::string line; std::getline(read, line);) {
    char name[32];
    int index = 0;
    if (line.find("<Positions") != line.npos) {
      for (Vector p; std::getline(read, line) && std::sscanf(line.c_str(), "%lf %lf %lf", &p.x, &p.y, &p.z) == 3;)
        positions.push_back(p);
    } else if (std::sscanf(line.c_str(), " <Bone name=\"%31[^\"]\"", name) == 1) {
      bone = name;
    } else if (std::sscanf(line.c_str(), " <Weight index=\"%d\"", &index) == 1 && std::getline(read, line)) {
      bones[bone].emplace_back(index, std::atof(line.c_str()));
    }
  }
  ASSERT_EQ(bones.size(), 2u);
  size_t weighted = 0;
  for (const auto& [name, weights] : bones) {
    for (const auto& [index, weight] : weights) {
      ASSERT_LT(size_t(index), positions.size());
      EXPECT_EQ(positions[index].z > 1, name == "Lower") << name << " " << index;
      EXPECT_NEAR(weight, 1, 1e-6);
    }
    weighted += weights.size();
  }
  // With the weights near 1, as many weights as corners means that no corner was left out or given
  // to both bones.
  EXPECT_EQ(weighted, positions.size());
  // The lower bone's pivot gets a node between it and the upper bone, made once the skins are written.
  {
    const FbxSceneModel model(DecodeFbx(folder.Read("skin.fbx")));
    std::optional<size_t> skin, pivot;
    const FbxSceneObject* lowerNode = nullptr;
    for (size_t i = 0; i < model.Objects().size(); ++i) {
      const FbxSceneObject& object = model.Objects()[i];
      // Keeps the place of the first skin, so the comparison below asks that the pivot node comes
      // after a skin in the file's order.
      if (object.recordName == "Deformer" && object.subclass == "Skin" && !skin) skin = i;
      if (object.recordName == "Model" && object.name == "LowerPivot") pivot = i;
      if (object.recordName == "Model" && object.name == "Lower") lowerNode = &object;
    }
    ASSERT_TRUE(skin && pivot && lowerNode);
    EXPECT_LT(*skin, *pivot);
    // Walks up from Lower: its parent has to be the pivot node, and that node's parent Upper, so
    // the new node really stands in the chain.
    const FbxSceneObject* between = model.ParentNode(*lowerNode);
    ASSERT_TRUE(between);
    EXPECT_EQ(between->name, "LowerPivot");
    ASSERT_TRUE(model.ParentNode(*between));
    EXPECT_EQ(model.ParentNode(*between)->name, "Upper");
  }

  // Damaged skins are refused or read, never a crash.
  const std::string whole = folder.Read("rig.fbx");
  // The seed is fixed and the generator's sequence is set by the standard, so a crash comes back
  // at the same trial.
  std::mt19937 random(203);
  for (int trial = 0; trial < 40; ++trial) {
    std::string damaged = whole;
    // Each trial flips four bits, and each fourth one is also cut to a random length, which may be
    // zero. The imports' results are not looked at, since either outcome is allowed.
    for (int flip = 0; flip < 4; ++flip) damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
    if (trial % 4 == 0) damaged.resize(random() % whole.size());
    Import(folder.Write("damaged.fbx", damaged), "$0.01;s$" + std::to_string(kRig | FBXI_VERTEX_CACHES) + ";w");
  }
}

}  // namespace

namespace {

TEST(SceneImportLog, LinesCarryTheirLevelAndTheMeshImportKeepsOnlyProblems) {
  TempFolder folder;
  std::FILE* file = std::fopen(folder.File("log.txt").c_str(), "w");
  ASSERT_TRUE(file);
  const ImportLogCallback write = USDImportLogWriter(file);
  write("read", SharedScene::LogLevel::Information);
  write("odd", SharedScene::LogLevel::Warning);
  // A level of 7 is written with the mark for errors, so an odd level is shown as a problem and
  // not lost.
  write("other", SharedScene::LogLevel(7));
  // Closed before the file is read back, as the lines may still be in the stream's buffer.
  std::fclose(file);
  EXPECT_EQ(folder.Read("log.txt"), "[I] read\n[W] odd\n[E] other\n");

  std::string collected;
  // The collector adds to this very string in its later calls, so the string has to outlive it.
  // Information is dropped, and the other two messages are kept without a level mark, one to a
  // line.
  const ImportLogCallback collect = USDMeshLogCollector(collected);
  collect("fine", SharedScene::LogLevel::Information);
  collect("odd", SharedScene::LogLevel::Warning);
  collect("bad", SharedScene::LogLevel::Error);
  EXPECT_EQ(collected, "odd\nbad\n");
}

}  // namespace
