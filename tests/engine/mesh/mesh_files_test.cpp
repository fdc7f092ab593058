#include "engine/mesh/mesh_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cfloat>
#include <cstring>
#include <random>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/progress.h"
#include "core/base/strings.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/files/lidar.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/scene.h"
#include "support/core/damaged_files.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/test_scene.h"

namespace {

using namespace std::string_literals;

const std::string kPlyHeader =
    " 1.0\nelement vertex 4\nproperty char x\nproperty char y\nproperty char z\nproperty uchar red\n"
    "element face 1\nproperty list uchar char vertex_indices\nend_header\n";

// The same quad, whose third corner is (1, 2, 3) in the scene.
const std::pair<const char*, std::string> kQuads[] = {
    {"a.OBJ", "# c\r\nv 0 0 0\r\nv 1 0 0\nv 1 3 -2\nv 0 1 0\nvt 0 0\nf 1/1 2/1 -2/1 4/1\n"},
    {"a.ply", "ply\nformat ascii" + kPlyHeader + "0 0 0 9\n1 0 0 9\n1 -3 2 9\n0 1 0 9\n4 0 1 2 3\n"},
    {"b.ply", "ply\nformat binary_little_endian" + kPlyHeader + "\0\0\0\t\1\0\0\t\1\xfd\2\t\0\1\0\t\4\0\1\2\3"s},
    {"a.dxf",
     "0\r\n3DFACE\r\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n2\n32\n3\n13\n0\n23\n1\n33\n0\n0\nEOF\n"},
    {"b.dxf",
     "0\nVERTEX\n10\n0\n20\n0\n30\n0\n0\nVERTEX\n10\n1\n20\n0\n30\n0\n0\nVERTEX\n10\n1\n20\n2\n30\n3\n"
     "0\nVERTEX\n10\n0\n20\n1\n30\n0\n0\nVERTEX\n10\n0\n20\n0\n30\n0\n71\n1\n72\n-2\n73\n3\n74\n4\n0\nEOF\n"},
};

struct MeshFiles : SceneTest {
  /// All of a mesh's geometry, to compare.
  std::string Bytes(int mesh) const {
    std::string bytes;
    const MeshGeometry geometry = GetMeshGeometry(scene, mesh);
    MeshGeometry::ForEachList(geometry, [&](int, const auto& list) {
      bytes += std::to_string(list.size()) + ":";
      bytes.append(reinterpret_cast<const char*>(list.data()), std::span(list).size_bytes());
    });
    return bytes;
  }
  std::string FileBytes(int mesh) {
    const std::string path = folder.File("copy.mbm");
    std::remove(path.c_str());
    EXPECT_TRUE(WriteMBM(scene, mesh, path));
    return *ReadWholeFile(path);
  }

  TempFolder folder;
  std::shared_ptr<RecordedMessages> ui = RecordedMessages::InstallIn(scene);
};

TEST_F(MeshFiles, EachFormatGivesTheSameQuad) {
  for (const auto& [name, bytes] : kQuads) {
    const std::optional<int> mesh = ImportMesh(scene, folder.Write(name, bytes));
    ASSERT_TRUE(mesh) << name;
    const MeshGeometry quad = GetMeshGeometry(scene, *mesh);
    ASSERT_EQ(quad.faces.size(), 2u) << name;
    EXPECT_EQ(quad.vertices[quad.faces[1].v[1]], Vector(1, 2, 3)) << name;
    EXPECT_EQ(quad.faces[1].flags, 6) << name;
  }
  EXPECT_TRUE(ui->messages.empty());
}

// Once a drawing is whole, what it can't give is passed over: a face record naming a vertex its polyface mesh
// lacks, or a drawing with neither polyface meshes nor 3DFACE entities.
TEST_F(MeshFiles, DxfDrawingsKeepWhatTheyCanGive) {
  const std::string polyface =
      "0\nPOLYLINE\n70\n64\n0\nVERTEX\n10\n0\n20\n0\n30\n0\n0\nVERTEX\n10\n1\n20\n0\n30\n0\n"
      "0\nVERTEX\n10\n0\n20\n1\n30\n0\n";
  const auto record = [](int a, int b, int c, int d) {
    std::string entity = StringPrintf("0\nVERTEX\n10\n0\n20\n0\n30\n0\n71\n%d\n72\n%d\n73\n%d\n", a, b, c);
    return d ? entity + StringPrintf("74\n%d\n", d) : entity;
  };
  const struct {
    std::string text;
    size_t vertices, faces;
  } cases[] = {
      {polyface + record(1, 2, 3, 0) + record(1, 2, 4, 0) + record(1, -9, 3, 0) + record(1, 2, 3, 7) + "0\nEOF\n", 3,
       1},
      {"0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n30\n0\n0\nENDSEC\n0\nEOF\n", 0, 0},
      {"0\nEOF\n", 0, 0},
  };
  const int box = NewShapeMesh(scene, MeshKind::Box);
  for (const auto& c : cases) {
    const std::optional<int> mesh = ImportMesh(scene, folder.Write("kept.dxf", c.text), box, true);
    ASSERT_EQ(mesh, box) << c.text;
    const MeshGeometry geometry = GetMeshGeometry(scene, box);
    EXPECT_EQ(geometry.vertices.size(), c.vertices) << c.text;
    EXPECT_EQ(geometry.faces.size(), c.faces) << c.text;
  }
}

// Corners of 3DFACE entities that are exactly equal are one vertex.
TEST_F(MeshFiles, DxfFacesThatShareAnEdgeShareItsVertices) {
  const auto face = [](std::array<Vector, 3> corners) {
    std::string entity = "0\n3DFACE\n8\nsite\n";
    for (int corner = 0; corner < 4; ++corner) {
      const Vector& at = corners[std::min(corner, 2)];
      AppendPrintf(entity, "1%d\n%g\n2%d\n%g\n3%d\n%g\n", corner, at.x, corner, at.y, corner, at.z);
    }
    return entity;
  };
  const std::string dxf = face({Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0.5)}) +
                          face({Vector(0, 0, 0), Vector(1, 1, 0.5), Vector(0, 1, 0)}) + "0\nEOF\n";
  const MeshGeometry mesh = GetMeshGeometry(scene, *ImportMesh(scene, folder.Write("shared.dxf", dxf)));
  EXPECT_EQ(mesh.vertices, (std::vector<Vector>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}));
  ASSERT_EQ(mesh.faces.size(), 2u);
  EXPECT_EQ(std::vector(mesh.faces[1].v, mesh.faces[1].v + 3), (std::vector{0, 2, 3}));
  EXPECT_EQ(mesh.faces[0].flags & mesh.faces[1].flags, kAllEdges);
}

TEST_F(MeshFiles, ObjSplitsVerticesUnlessTheNormalsAreStripped) {
  const std::string path = folder.Write(
      "n.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0 1 0\nvn 1 0 0\nf 1//1 2//1 3//1\nf 1//2 3//2 4//2\n");
  ui->answers = {app::kAnswerNo, app::kAnswerYes};
  EXPECT_EQ(GetMeshGeometry(scene, *ReadOBJ(scene, path)).originalVertices, (std::vector{0, 1, 2, 3, 0, 2}));
  EXPECT_EQ(scene.Count(MESH, *ReadOBJ(scene, path), MESH_VTX), 4);
  EXPECT_TRUE(ui->messages[0].ends_with("from 6 to 4."));
}

// Stripping renumbers what remains position by position, after telling what was passed over.
TEST_F(MeshFiles, ObjStripsNormalsIntoPositionOrderAfterTellingWhatItSkipped) {
  // Face-corner order meets position 2's extra before position 1's.
  const std::string path = folder.Write("t.obj",
                                        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 1 0\nvn 1 0 0\nl 1 2\n"
                                        "f 1/1/1 2/1/1 3/1/1\nf 2/2/2 1/2/2 3/1/2\n");
  ui->answers = {app::kAnswerOk, app::kAnswerYes};
  const MeshGeometry stripped = GetMeshGeometry(scene, *ReadOBJ(scene, path));
  ASSERT_EQ(ui->messages.size(), 2u);
  EXPECT_EQ(ui->messages[0], "1 unrecognized elements");
  EXPECT_TRUE(ui->messages[1].ends_with("from 6 to 5 (3 in input).")) << ui->messages[1];
  EXPECT_EQ(stripped.originalVertices, (std::vector{0, 1, 2, 0, 1}));
  EXPECT_EQ(stripped.originalTextures, (std::vector{0, 0, 0, 1, 1}));
  EXPECT_EQ(std::to_array(stripped.faces[1].v), (std::array{4, 3, 2}));
  EXPECT_TRUE(stripped.normals.empty() || stripped.normals.size() == 5u);
}

// A face that names a position not listed before it would be read as naming another vertex: the file is refused,
// with the line, and no mesh is made. Texture coordinates and normals that aren't there are left out, and a file
// without positions is an empty mesh.
TEST_F(MeshFiles, ObjRefusesAFaceNamingAMissingPositionAndReadsAnyOtherFile) {
  const struct {
    const char* text;
    const char* refusal;
  } refused[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "the face on line 4 names vertex 9, and 3 are listed before it"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 999999999 1 2\nf -99999 1 2\n",
       "the face on line 5 names vertex 999999999, and 3 are listed before it"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 -3\nv 0 1 0\nf 1 2 3\n",
       "the face on line 3 names vertex -3, and 2 are listed before it"},
      {"f 1 2 3\nv 0 0 0\n", "the face on line 1 names vertex 1, and 0 are listed before it"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 0 2\n", "the face on line 4 names vertex 0, and 3 are listed before it"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nf 1/1/1 2/1/1 9/2/1\n",
       "the face on line 7 names vertex 9, and 3 are listed before it"},
  };
  const int meshes = scene.Count(MESH);
  for (const auto& [text, refusal] : refused) {
    EXPECT_FALSE(ReadOBJ(scene, folder.Write("m.obj", text), -1, false)) << text;
    ASSERT_FALSE(ui->messages.empty()) << text;
    EXPECT_NE(ui->messages.back().find(refusal), std::string::npos) << ui->messages.back();
    ui->messages.clear();
  }
  EXPECT_EQ(scene.Count(MESH), meshes);

  const struct {
    const char* text;
    std::vector<std::array<int, 3>> faces;
    size_t vertices;
    std::vector<int> textures;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -1\n", {{0, 1, 2}}, 3, {}},
      {"f 1 2 3\n", {}, 0, {}},
      {"# nothing\n", {}, 0, {}},
      // A texture coordinate that isn't there is none.
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/7\n", {{0, 1, 2}}, 3, {0, 0, -1}},
  };
  for (const auto& [text, faces, vertices, textures] : cases) {
    const std::optional<int> mesh = ReadOBJ(scene, folder.Write("m.obj", text), -1, true);
    ASSERT_TRUE(mesh) << text;
    const MeshGeometry read = GetMeshGeometry(scene, *mesh);
    std::vector<std::array<int, 3>> got;
    for (const Face& face : read.faces) got.push_back(std::to_array(face.v));
    EXPECT_EQ(got, faces) << text;
    EXPECT_EQ(read.vertices.size(), vertices) << text;
    if (!textures.empty()) {
      EXPECT_EQ(read.originalTextures, textures) << text;
    }
    EXPECT_TRUE(read.FacesAreValid()) << text;
  }
  EXPECT_TRUE(ui->messages.empty());
}

// A refused binary mesh or PLY file leaves the mesh it was read into empty, with its other attributes; the text
// formats refuse a damaged file before they touch the mesh.
TEST_F(MeshFiles, ADamagedFileLeavesTheMeshEmptyOrAsItWasOrGivesASoundOne) {
  const int mesh = NewShapeMesh(scene, MeshKind::DummyCam);
  scene.PutS("Kept", MESH, mesh, MESH_NAME);
  const std::string before = Bytes(mesh), file = FileBytes(mesh);
  std::string badIndex = file, hugeCount = file;
  badIndex[badIndex.size() - 2] = 1;
  hugeCount[11] = 0x7f;
  const std::pair<const char*, std::string> emptying[] = {
      {"i.mbm", badIndex},
      {"h.mbm", hugeCount},
      {"t.mbm", file.substr(0, 100)},
      {"h.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\nend_header\n1234"}};
  for (const auto& [name, bytes] : emptying) {
    EXPECT_FALSE(ImportMesh(scene, folder.Write(name, bytes), mesh, true)) << name;
    EXPECT_EQ(scene.Count(MESH, mesh, MESH_VTX), 0) << name;
    EXPECT_EQ(scene.GetS(MESH, mesh, MESH_NAME), "Kept") << name;
    ASSERT_TRUE(ReadMBM(scene, folder.Write("whole.mbm", file), mesh));
  }
  EXPECT_EQ(Bytes(mesh), before);
  EXPECT_FALSE(ImportMesh(scene, folder.Write("t.dxf", kQuads[3].second.substr(0, 40)), mesh));
  EXPECT_EQ(Bytes(mesh), before);
  // A point cloud's target is made ready before the file is looked at.
  EXPECT_FALSE(ImportMesh(scene, folder.Write("e.xyz", ""), mesh));
  EXPECT_EQ(scene.CountOrZero(MESH, mesh, MESH_VTX), 0);
  ASSERT_TRUE(ReadMBM(scene, folder.Write("whole.mbm", file), mesh));

  std::mt19937 random(1);
  for (int trial = 0; trial < 1500; ++trial) {
    auto [name, bytes] = trial % 6 < 5 ? kQuads[trial % 6] : std::pair("a.mbm", file);
    bytes[random() % bytes.size()] = trial % 5 ? char('0' + random() % 10) : char(random());
    if (trial % 7 == 0) bytes.resize(random() % bytes.size());
    ImportMesh(scene, folder.Write(name, bytes), mesh, true);
    ASSERT_TRUE(GetMeshGeometry(scene, mesh).FacesAreValid());
  }
}

TEST(PlyHeader, EachFaultOfTheHeaderIsNamed) {
  // A word of 1,001 characters may end the file but not be followed; a line holds 101 words without a blank after.
  const std::string word(1001, 'w');
  std::string words = "comment";
  for (int i = 0; i < 100; ++i) words += " w";
  const std::pair<std::string, std::string> cases[] = {
      {"ply\nformat binary_big_endian 1.0\nend_header\n", "Big-endian binary is not supported"},
      {"ply\nformat ascii 2.0\nend_header\n", "Format line not 'format ascii/binary 1.0'"},
      {"ply\ncomment first\nformat ascii 1.0\nend_header\n", "Format line not 'format ascii/binary 1.0'"},
      {"ply\nformat ascii 1.0\nobj_info x\nend_header\n", "Unexpected header type in line 3"},
      {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float32 x\nend_header\n",
       "Unknown property type float32 in line 4, unknown size."},
      {"ply\nformat ascii 1.0\nelement vertex 1\n", "End of file in header, missing end_header?"},
      {"ply\nformat ascii 1.0\ncomment " + word, "End of file in header, missing end_header?"},
      {"ply\nformat ascii 1.0\ncomment " + word + "\nend_header\n", "Likely binary file"},
      {"ply\nformat ascii 1.0\n" + words + "\nelement vertex 0\n", "End of file in header, missing end_header?"},
      {"ply\nformat ascii 1.0\n" + words + " \nend_header\n", "Likely binary file"},
      {"ply\nformat ascii 1.0\n" + words + " w\nend_header\n", "Likely binary file"},
      {"ply\nformat ascii 1.0\ncomment a\0b\nend_header\n"s, "Likely binary file"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParsePLY(text);
      ADD_FAILURE() << text;
    } catch (const MeshFileError& error) {
      EXPECT_EQ(std::string(error.what()), message) << text;
    }
  }
}

TEST_F(MeshFiles, AFileCutBetweenItsRecordsIsRefusedAsCut) {
  // A polyface mesh of a cube's 8 corners and 8 face records, as another program writes one.
  std::string dxf = "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n66\n1\n70\n64\n";
  for (int corner = 0; corner < 8; ++corner)
    dxf += StringPrintf("0\nVERTEX\n10\n%d\n20\n%d\n30\n%d\n70\n192\n", corner & 1, corner >> 1 & 1, corner >> 2);
  for (int face = 0; face < 8; ++face)
    dxf += StringPrintf("0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n128\n71\n%d\n72\n%d\n73\n%d\n", 1 + face % 6, 2 + face % 6,
                        3 + face % 6);
  dxf += "0\nSEQEND\n0\nENDSEC\n0\nEOF\n";
  const std::optional<int> whole = ImportMesh(scene, folder.Write("whole.dxf", dxf), -1, true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(scene.Count(MESH, *whole, MESH_FACE), 8);
  const int mesh = NewShapeMesh(scene, MeshKind::Box);
  const std::string before = Bytes(mesh);
  // Cut after each record and after each record's entity line.
  int cuts = 0;
  for (size_t at = dxf.find("\n0\n"); at < dxf.size() - 7; at = dxf.find("\n0\n", at + 1)) {
    for (const size_t end : {at + 1, at + 3}) {
      EXPECT_FALSE(ImportMesh(scene, folder.Write("cut.dxf", dxf.substr(0, end)), mesh, true)) << end;
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 30);
  EXPECT_EQ(Bytes(mesh), before);

  // Damaged copies, 300 unless MORAVELLE_DAMAGED_FILES says otherwise: each is refused or gives a sound mesh, and
  // every cut short of the closing entity is refused.
  const int copies = damage::EnvironmentNumber("MORAVELLE_DAMAGED_FILES", 300);
  const damage::ChecksThrow checksThrow;
  for (int seed = 1; seed <= copies; ++seed) {
    const std::string damaged = seed % 3 ? damage::Damage(dxf, seed) : damage::Truncate(dxf, seed);
    try {
      const bool read = ImportMesh(scene, folder.Write("damaged.dxf", damaged), mesh, true).has_value();
      ASSERT_TRUE(GetMeshGeometry(scene, mesh).FacesAreValid()) << seed;
      const bool cutShort = seed % 3 == 0 && damaged.size() + 1 < dxf.size();
      EXPECT_FALSE(cutShort && read) << "seed " << seed << " cut";
    } catch (const damage::FailedCheck& check) {
      FAIL() << "seed " << seed << ": " << check.what();
    }
  }
}

TEST_F(MeshFiles, LidarIsThinnedColouredAndBroughtToTheOrigin) {
  std::string text = "20000\n";
  for (int i = 0; i < 20000; ++i)
    text += StringPrintf("%d, %d,20 7 0.5 0 1\r\n", 499500 + i % 1001, 3999500 + i * 3 % 1001);
  const LidarSurvey survey = *SurveyLidarFile(folder.Write("a.pts", text));
  EXPECT_NEAR(survey.estimatedPoints, 20000, 100);
  const LidarCloud whole = *ReadLidarCloud(survey, {}, 100, NoProgress());
  EXPECT_EQ(whole.report, "Read 20000 points.  Offset by 500000,4000000,20 (Z-Up). Includes color data.");
  EXPECT_EQ(whole.geometry.colors[5], int(0xFFFF0080));
  const LidarCloud thin = *ReadLidarCloud(survey, {0.004, false, AxisMode::YUp}, 100, NoProgress());
  EXPECT_NEAR(thin.geometry.vertices.size(), 4000, 400);
  EXPECT_EQ(thin.geometry.vertices[0].y, -20);
}

TEST_F(MeshFiles, LargeMeshesAreKeptOutsideTheProjectAndComeBack) {
  scene.save_file = folder.File("shot.mvi");
  scene.Put(5, SCENE, SCENE_MESH_DEDUPE_MODE);
  const int small = NewShapeMesh(scene, MeshKind::Box), large = NewMesh(scene);
  scene.Put(Vector(200, 200, 0), MESH, large, MESH_SEGMENTS);
  BuildPrimitiveMesh(scene, large, MeshKind::Plane, false);
  const std::string before = Bytes(large);
  ASSERT_EQ(DeDuplicateMeshes(scene), 1);
  EXPECT_EQ(scene.Count(MESH, large, MESH_VTX), 0);
  EXPECT_GT(scene.Count(MESH, small, MESH_VTX), 0);
  EXPECT_EQ(RestoreDedupedMeshes(scene), 0);
  EXPECT_EQ(Bytes(large), before);

  const std::string file = scene.GetS(MESH, large, MESH_DEDUPE_FILE);
  EXPECT_FALSE(WriteMBM(scene, small, file));
  std::remove(file.c_str());
  EXPECT_EQ(RestoreDedupedMeshes(scene), 1);
  EXPECT_EQ(scene.Get<Vector>(MESH, large, MESH_VTX, 7), Vector(0.5, 0.5, 0));
}

// The header's counts must describe the file exactly. A file too short for a header changes nothing; any other
// refused file leaves a new mesh named after it, empty.
TEST_F(MeshFiles, ABinaryMeshHeaderMustDescribeItsFileExactly) {
  const int source = NewShapeMesh(scene, MeshKind::Box);
  const std::string file = FileBytes(source);
  MBMHeader header;
  ASSERT_EQ(MakeMBMHeader(scene, source, header), int64_t(file.size()));
  const int meshes = scene.Count(MESH);
  EXPECT_FALSE(ReadMBM(scene, folder.Write("short.mbm", file.substr(0, 63))));
  EXPECT_EQ(scene.Count(MESH), meshes);

  const auto withHeader = [&](MBMHeader changed) {
    std::string bytes = file;
    bytes.resize(size_t(MBMFileSize(changed)));
    std::memcpy(bytes.data(), &changed, sizeof changed);
    return bytes;
  };
  MBMHeader fewerNormals = header, badVersion = header;
  fewerNormals.counts[2] = header.counts[0] - 1;
  badVersion.version = 2;
  const std::pair<const char*, std::string> refused[] = {
      {"long", file + '\0'}, {"normals", withHeader(fewerNormals)}, {"version", withHeader(badVersion)}};
  for (const auto& [name, bytes] : refused) {
    EXPECT_FALSE(ReadMBM(scene, folder.Write(std::string(name) + ".mbm", bytes))) << name;
    const int made = scene.Count(MESH) - 1;
    EXPECT_EQ(scene.GetS(MESH, made, MESH_NAME), name);
    EXPECT_EQ(scene.Count(MESH, made, MESH_VTX), 0) << name;
  }

  MBMHeader empty;
  empty.magic = MBMHeader::kMagic;
  empty.version = MBMHeader::kVersion;
  const std::optional<int> read = ReadMBM(scene, folder.Write("empty.mbm", withHeader(empty)));
  ASSERT_TRUE(read);
  EXPECT_EQ(scene.GetS(MESH, *read, MESH_NAME), "empty");
  EXPECT_EQ(scene.Count(MESH, *read, MESH_VTX), 0);
}

// Reading into a mesh keeps all that isn't geometry and makes the file its source; original numbers are written only
// when there is one for each vertex. A file is never replaced.
TEST_F(MeshFiles, ABinaryMeshIsWrittenVerifiedAndReadIntoAMesh) {
  const int source = NewShapeMesh(scene, MeshKind::Box);
  MeshGeometry geometry = GetMeshGeometry(scene, source);
  const size_t vertices = geometry.vertices.size();
  geometry.colors.assign(vertices, 0x11223344);
  geometry.originalNormals.assign(vertices, 4);
  SetMeshGeometry(scene, source, geometry);
  PutMeshList(scene, source, MESH_ORIG_VTX, std::vector<int>(vertices - 1, 3));
  MBMHeader header;
  MakeMBMHeader(scene, source, header);
  EXPECT_EQ(std::to_array(header.counts),
            (std::array<int32_t, 8>{int(vertices), int(geometry.faces.size()), header.counts[2], header.counts[3],
                                    int(vertices), 0, int(vertices), 0}));

  const std::string path = folder.File("box.mbm");
  ASSERT_TRUE(WriteMBM(scene, source, path));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0775u);
  EXPECT_TRUE(VerifyMBM(scene, source, path));

  const int target = NewShapeMesh(scene, MeshKind::DummyCam);
  scene.PutS("Target", MESH, target, MESH_NAME);
  scene.Put(0x123456, MESH, target, MESH_COLOR);
  const std::string kind = scene.GetS(MESH, target, MESH_TYPE);
  ASSERT_EQ(ReadMBM(scene, path, target), target);
  EXPECT_EQ(Bytes(target), Bytes(source));
  EXPECT_EQ(scene.GetS(MESH, target, MESH_NAME), "Target");
  EXPECT_EQ(scene.Get<int>(MESH, target, MESH_COLOR), 0x123456);
  EXPECT_EQ(scene.GetS(MESH, target, MESH_TYPE), kind);
  EXPECT_EQ(scene.GetS(MESH, target, MESH_FILENAME), path);

  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  EXPECT_FALSE(WriteMBM(scene, target, path));
  SetStatusLineSink({});
  EXPECT_EQ(shown, "mbmfile: open of '" + path + "' failed: File exists");
  scene.Put(Vector(9, 9, 9), MESH, source, MESH_VTX, 0);
  EXPECT_FALSE(VerifyMBM(scene, source, path));
  EXPECT_TRUE(VerifyMBM(scene, target, path));
}

// The save empties the meshes it keeps outside in a transaction that it then cancels; the next save finds the file
// it wrote through the mesh's own record, and writes nothing, though a new name would give another file.
TEST_F(MeshFiles, ASecondSaveOfAnUnchangedMeshWritesNoFile) {
  const ScopedPref everyMesh(Pref::meshDeDupeMin, 0);
  scene.save_file = folder.File("shot.mvi");
  scene.Put(4, SCENE, SCENE_MESH_DEDUPE_MODE);
  const int mesh = NewShapeMesh(scene, MeshKind::Box);
  std::string written;
  for (int save = 0; save < 2; ++save) {
    if (save == 1) scene.PutS("Renamed", MESH, mesh, MESH_NAME);
    scene.Accept("Edit");  // the fixture holds a transaction open
    scene.Begin();
    ASSERT_EQ(DeDuplicateMeshes(scene), 1) << save;
    if (save == 0) written = scene.GetS(MESH, mesh, MESH_DEDUPE_FILE);
    EXPECT_EQ(scene.GetS(MESH, mesh, MESH_DEDUPE_FILE), written);
    scene.Cancel();
    scene.Begin();
    EXPECT_EQ(scene.GetS(MESH, mesh, MESH_DEDUPE_FILE), "");
    EXPECT_GT(scene.Count(MESH, mesh, MESH_VTX), 0);
    ASSERT_TRUE(FileExists(written));
  }
  EXPECT_FALSE(FileExists(
      folder.File(StringPrintf("Renamed_%llx.mbm", static_cast<unsigned long long>(scene.ItemUniqueId(MESH, mesh))))));
}

// A PLY file that can't be read leaves its mesh in the scene, empty, and says why.
TEST_F(MeshFiles, ARefusedPlyFileSaysTheMeshWillBeEmpty) {
  const std::optional<int> mesh = ReadPLY(scene, folder.Write("cut.ply", "ply\nformat ascii 1.0\nelement vertex 1\n"));
  EXPECT_FALSE(mesh);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0], "Import failed, mesh will be empty: End of file in header, missing end_header?");
  const int made = scene.Count(MESH) - 1;
  EXPECT_EQ(scene.GetS(MESH, made, MESH_NAME), "cut");
  EXPECT_EQ(scene.GetS(MESH, made, MESH_TYPE), "Custom");
  EXPECT_EQ(scene.Count(MESH, made, MESH_VTX), 0);
}

// A custom primitive's file is read quietly only by the readers that ask about it: OBJ, PLY and USD. The others say
// why they refused it, as on any import.
TEST_F(MeshFiles, OnlyTheObjPlyAndUsdReadersTakeTheQuietFlag) {
  const std::string cutPly = "ply\nformat ascii 1.0\nelement vertex 1\n";
  EXPECT_FALSE(ImportMesh(scene, folder.Write("cut.ply", cutPly), -1, true));
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_FALSE(ImportMesh(scene, folder.Write("cut.ply", cutPly), -1, false));
  EXPECT_EQ(ui->messages.size(), 1u);
  EXPECT_FALSE(ImportMesh(scene, folder.File("missing.dxf"), -1, true));
  ASSERT_EQ(ui->messages.size(), 2u);
  EXPECT_EQ(ui->messages[1], "Import failed, the file can't be read: " + folder.File("missing.dxf"));
}

// A PLY mesh's normals grow with (1, 0, 0); a texture file named in the header is recorded also before it exists; a
// file without vertices leaves the empty, inverted box, not the bounds the mesh had.
TEST_F(MeshFiles, PlyMeshesKeepTheirOwnDefaultsTextureAndBounds) {
  const std::string header = "ply\nformat ascii 1.0\ncomment TextureFile skin.png\nelement vertex ";
  const std::optional<int> mesh =
      ReadPLY(scene, folder.Write("normals.ply", header + "1\nproperty float x\nproperty float y\nproperty float z\n"
                                                          "property float nx\nproperty float ny\nproperty float nz\n"
                                                          "end_header\n1 2 3 0 0 1\n"));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(scene.Get<Vector>(MESH, *mesh, MESH_NORMAL, 0), Vector(0, 1, 0));
  EXPECT_EQ(scene.GetListDefault<Vector>(MESH, *mesh, MESH_NORMAL), Vector(1, 0, 0));
  EXPECT_EQ(scene.GetS(MESH, *mesh, MESH_TXTR_FNAME), folder.File("skin.png"));

  const int box = NewShapeMesh(scene, MeshKind::Box);
  ASSERT_EQ(ReadPLY(scene, folder.Write("none.ply", header + "0\nproperty float x\nend_header\n"), box), box);
  EXPECT_EQ(scene.Count(MESH, box, MESH_VTX), 0);
  EXPECT_EQ(scene.Get<Vector>(MESH, box, MESH_BBLO), Vector(FLT_MAX, FLT_MAX, FLT_MAX));
  EXPECT_EQ(scene.Get<Vector>(MESH, box, MESH_BBHI), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX));
}

// An OBJ file's texture is the last file named by a "usemap" line that opens, in the OBJ file's folder; a name that
// doesn't open is passed over.
TEST_F(MeshFiles, AnObjMeshTakesTheLastTextureFileThatOpens) {
  folder.Write("a.png", "not read here");
  folder.Write("b.png", "not read here");
  const struct {
    const char* lines;
    const char* texture;
  } cases[] = {{"usemap a.png\nusemap missing.png\n", "a.png"},
               {"usemap missing.png\nusemap a.png\n", "a.png"},
               {"usemap a.png\nusemap b.png\n", "b.png"},
               {"usemap missing.png\n", nullptr}};
  for (const auto& [lines, texture] : cases) {
    SCOPED_TRACE(lines);
    const std::optional<int> mesh = ReadOBJ(
        scene, folder.Write("t.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\n") + lines + "f 1 2 3\n"), -1, true);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(scene.GetS(MESH, *mesh, MESH_TXTR_FNAME), texture ? folder.File(texture) : std::string());
  }
}

// A drawing or an OBJ file without positions, read into a mesh that had some, leaves it the empty, inverted box.
TEST_F(MeshFiles, AFileWithoutPositionsLeavesAnEmptyBox) {
  for (const auto& [name, text] : {std::pair{"none.obj", "# nothing\nvt 0 0\n"}, {"none.dxf", "0\nEOF\n"}}) {
    const int box = NewShapeMesh(scene, MeshKind::Box);
    ASSERT_EQ(ImportMesh(scene, folder.Write(name, text), box, true), box) << name;
    EXPECT_EQ(scene.Count(MESH, box, MESH_VTX), 0) << name;
    EXPECT_EQ(scene.Get<Vector>(MESH, box, MESH_BBLO), Vector(FLT_MAX, FLT_MAX, FLT_MAX)) << name;
    EXPECT_EQ(scene.Get<Vector>(MESH, box, MESH_BBHI), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX)) << name;
  }
}

// Colours of whole numbers are bytes; a full stop makes them fractions; the fourth of seven values is an intensity; a
// byte 0xFF ends a line, and on an empty line the file.
TEST_F(MeshFiles, LidarLinesGiveTheirPointsAndColours) {
  struct Case {
    const char* name;
    std::string text;
    AxisMode axes;
    std::vector<Vector> points;
    std::vector<int> colors;
  };
  const std::vector<Case> cases = {
      {"bytes.xyz",
       "1 2 3 10 20 30\n4 5 6 255 0 7\n",
       AxisMode::ZUp,
       {{1, 2, 3}, {4, 5, 6}},
       {int(0xFF1E140A), int(0xFF0700FF)}},
      {"seven.pts",
       "2\n1,2,3,99,0.5,0,1\r\n1 2 3 99 1 1 0\r\n",
       AxisMode::ZUp,
       {{1, 2, 3}, {1, 2, 3}},
       {int(0xFFFF0080), int(0xFF00FFFF)}},
      {"maya.xyz", "1 2 3\n", AxisMode::YUp, {{1, -3, 2}}, {}},
      // A number runs to the first character that can't continue it, and a place where none begins ends the line's
      // values there; an infinity is a number, and a point at infinity is passed over.
      {"scan.xyz",
       "1 2 3 10 20 30\n4 5 6 7 8 9\n1 2 3abc 10 20 30\n1 2 3 inf 5 6 7\ninf 2 3 4 5 6\n",
       AxisMode::ZUp,
       {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}, {1, 2, 3}},
       {int(0xFF1E140A), int(0xFF090807), kOpaqueBlack, int(0xFF070605)}},
      {"padded.xyz",
       "1 2 3\n4 5 6\xFF\xFF"
       "7 8 9\n",
       AxisMode::ZUp,
       {{1, 2, 3}, {4, 5, 6}},
       {}},
  };
  for (const Case& c : cases) {
    const LidarSurvey survey = *SurveyLidarFile(folder.Write(c.name, c.text));
    const std::optional<LidarCloud> cloud = ReadLidarCloud(survey, {10, false, c.axes}, 100, NoProgress());
    ASSERT_TRUE(cloud) << c.name;
    EXPECT_EQ(cloud->geometry.vertices, c.points) << c.name;
    EXPECT_EQ(cloud->geometry.colors, c.colors) << c.name;
  }
}

// With the estimate set by hand: a ratio above 0.75 keeps all; the regular pattern at a half keeps every second
// line from the second on, at a quarter every fourth; a random mask is the same on every read.
TEST_F(MeshFiles, LidarDecimationKeepsThePatternsLinesAndSaysHowMuch) {
  std::string text;
  for (int i = 1; i <= 12; ++i) text += StringPrintf("%d 0 0\n", i);
  LidarSurvey survey{folder.Write("count.xyz", text)};
  const auto read = [&](double estimate, double millions) {
    survey.estimatedPoints = estimate;
    const LidarCloud cloud = *ReadLidarCloud(survey, {millions, false}, 100, NoProgress());
    std::vector<int> kept;
    for (const Vector& point : cloud.geometry.vertices) kept.push_back(int(point.x));
    return std::pair(kept, cloud.report);
  };
  {
    const ScopedPref pattern(Pref::lidarPattern, 1);
    EXPECT_EQ(read(12e6, 10),
              std::pair(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, std::string("Read 12 points. ")));
    EXPECT_EQ(read(2e6, 1),
              std::pair(std::vector<int>{2, 4, 6, 8, 10, 12}, std::string("Read 6 points.  Decimated ~2.0 : 1.")));
    EXPECT_EQ(read(40e6, 10), std::pair(std::vector<int>{4, 8, 12}, std::string("Read 3 points.  Decimated ~4 : 1.")));
  }
  const ScopedPref random(Pref::lidarPattern, 0);
  EXPECT_EQ(read(2e6, 1), read(2e6, 1));
}

// A sample's mean line length runs from its first line end to its last; the first whole line after the first end
// tells the colours.
TEST_F(MeshFiles, LidarSamplesMeasureTheirLinesAndFindTheColours) {
  const struct {
    const char* text;
    double length;
    bool colors, fractions;
  } cases[] = {
      {"1 2 3\n", -1, false, false},
      {"x\n1 2 3 4 5 6\n7 8 9 10 11 12\n", 13.5, true, false},
      {"x\r\n1,2,3,9,0.5,0,1\r\n1 2 3\r\n", 12.5, true, true},
      {"x\n1 2 3\n4 5 6 7 8 0.5\n", 10, false, false},
      {"x\n1 2 3abc 4 5 6\n", 15, false, false},
  };
  for (const auto& c : cases) {
    LidarReader reader(folder.Write("sample.xyz", c.text));
    EXPECT_EQ(reader.SampleLineLength(0), c.length) << c.text;
    EXPECT_EQ(reader.survey.hasColors, c.colors) << c.text;
    EXPECT_EQ(reader.survey.fractionalColors, c.fractions) << c.text;
  }
}

// The read stops at the line after the one at which it is cancelled, and gives nothing.
TEST_F(MeshFiles, LidarCancelledWhileReadingGivesNothing) {
  struct CancelAfter : Progress {
    bool Cancelled() const override { return ++asked > 5; }
    mutable int asked = 0;
  } cancel;
  std::string text;
  for (int i = 0; i < 100; ++i) text += StringPrintf("%d 0 0\n", i);
  const LidarSurvey survey = *SurveyLidarFile(folder.Write("stop.xyz", text));
  EXPECT_FALSE(ReadLidarCloud(survey, {10, false}, 100, cancel));
  EXPECT_EQ(cancel.asked, 6);
}

// A read to the end of a file that holds no point is still a read: its empty cloud is the mesh, and it says so once.
TEST_F(MeshFiles, LidarWithoutPointsGivesAnEmptyCloud) {
  const int kept = NewShapeMesh(scene, MeshKind::Box), meshes = scene.Count(MESH);
  const std::string path = folder.Write("words.xyz", "points 0\nnone here\n");
  const std::optional<int> made = ImportMesh(scene, path);
  ASSERT_TRUE(made);
  EXPECT_EQ(scene.Count(MESH), meshes + 1);
  EXPECT_EQ(scene.CountOrZero(MESH, *made, MESH_VTX), 0);
  EXPECT_EQ(scene.GetS(MESH, *made, MESH_TYPE), "Lidar");
  EXPECT_EQ(scene.Get<int>(MESH, *made, MESH_SHOW_VERTICES), 1);
  EXPECT_EQ(ui->messages, std::vector<std::string>{"Read 0 points. "});
  EXPECT_EQ(ImportMesh(scene, path, kept, true), kept);
  EXPECT_EQ(scene.CountOrZero(MESH, kept, MESH_VTX), 0);
  EXPECT_EQ(scene.Get<Vector>(MESH, kept, MESH_BBLO), Vector(FLT_MAX, FLT_MAX, FLT_MAX));
  EXPECT_EQ(scene.Get<Vector>(MESH, kept, MESH_BBHI), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX));
  // With no point kept there are no colours to include, though the file has them.
  LidarSurvey colored = *SurveyLidarFile(folder.Write("colored.xyz", "1 2 3 4 5 6\n1 2 3 4 5 6\n"));
  colored.estimatedPoints = 1e12;
  const std::optional<LidarCloud> none = ReadLidarCloud(colored, {0, false}, 100, NoProgress());
  ASSERT_TRUE(colored.hasColors && none);
  EXPECT_TRUE(none->geometry.vertices.empty());
  EXPECT_EQ(none->report.find("color"), std::string::npos) << none->report;
}

// The target is made ready before the dialog: a file that can't be opened makes nothing, while an empty file or a
// cancelled read leaves an empty "Lidar" mesh, or the mesh named emptied.
TEST_F(MeshFiles, LidarReadsThatGiveNothingLeaveTheirTargetEmpty) {
  const auto dialog = runLidarDialog;
  int asked = 0;
  runLidarDialog = [&](MrvI&, const LidarSurvey&, double) -> std::optional<LidarCloud> {
    ++asked;
    return std::nullopt;
  };
  const std::string missing = folder.File("missing.xyz"), empty = folder.Write("empty.pts", ""),
                    cloud = folder.Write("cancelled.xyz", "1 2 3\n4 5 6\n");
  const struct {
    std::string path;
    int made, asked;
  } cases[] = {{missing, 0, 0}, {folder.Path(), 0, 0}, {empty, 1, 0}, {cloud, 1, 1}};
  for (const auto& c : cases) {
    const int meshes = scene.Count(MESH);
    asked = 0;
    EXPECT_FALSE(ReadLidar(scene, c.path)) << c.path;
    EXPECT_EQ(asked, c.asked) << c.path;
    ASSERT_EQ(scene.Count(MESH), meshes + c.made) << c.path;
    if (!c.made) continue;
    EXPECT_EQ(scene.CountOrZero(MESH, meshes, MESH_VTX), 0) << c.path;
    EXPECT_EQ(scene.GetS(MESH, meshes, MESH_TYPE), "Lidar") << c.path;
    EXPECT_EQ(scene.Get<int>(MESH, meshes, MESH_SHOW_VERTICES), 1) << c.path;
  }
  const int box = NewShapeMesh(scene, MeshKind::Box);
  EXPECT_FALSE(ReadLidar(scene, cloud, box));
  EXPECT_EQ(scene.CountOrZero(MESH, box, MESH_VTX), 0);
  EXPECT_NE(scene.GetS(MESH, box, MESH_TYPE), "Lidar");
  EXPECT_TRUE(ui->messages.empty());
  runLidarDialog = dialog;
}

TEST_F(MeshFiles, LidarNearTheOriginIsNotMoved) {
  const LidarSurvey survey = *SurveyLidarFile(folder.Write("near.xyz", "149 0 0\n151 0 2\n"));
  const LidarCloud cloud = *ReadLidarCloud(survey, {10, true}, 100, NoProgress());
  EXPECT_EQ(cloud.geometry.vertices[0], Vector(149, 0, 0));
  EXPECT_EQ(cloud.report, "Read 2 points. ");
}

// Letters, digits and underscores stay, spaces and full stops become underscores, all else goes; the versioned mode
// puts the project's name first.
TEST_F(MeshFiles, OutsideFilesAreNamedFromTheProjectTheMeshAndItsId) {
  const ScopedPref everyMesh(Pref::meshDeDupeMin, 0);
  for (const auto& [mode, project] : {std::pair(5, "shot_take_"), std::pair(4, "")}) {
    TempFolder here;
    scene.save_file = here.File("shot_take.mvi");
    scene.Put(mode, SCENE, SCENE_MESH_DEDUPE_MODE);
    const int mesh = NewShapeMesh(scene, MeshKind::Box);
    scene.PutS("Rock 1.b/x", MESH, mesh, MESH_NAME);
    const std::string expected =
        StringPrintf("%sRock_1_bx_%llx.mbm", project, static_cast<unsigned long long>(scene.ItemUniqueId(MESH, mesh)));
    ASSERT_GE(DeDuplicateMeshes(scene), 1);
    EXPECT_EQ(scene.GetS(MESH, mesh, MESH_DEDUPE_FILE), here.File(expected)) << mode;
    EXPECT_GT(FileLength(here.File(expected)), 64);
  }
}

// The de-duplication area's preference may name the folder through a token.
TEST_F(MeshFiles, TheDeDuplicationAreaExpandsItsTokens) {
  const ScopedPref everyMesh(Pref::meshDeDupeMin, 0);
  const TempFolder images;
  const std::string oldImages = PrefFolder(PREF_FOLDER_IMAGE), oldArea = PrefFolder(PREF_FOLDER_MESHDDAREA);
  SetPrefFolder(PREF_FOLDER_IMAGE, images.Path());
  SetPrefFolder(PREF_FOLDER_MESHDDAREA, "<IMAGES>/area");
  scene.Put(6, SCENE, SCENE_MESH_DEDUPE_MODE);
  const int mesh = NewShapeMesh(scene, MeshKind::Box);
  scene.PutS("Rock", MESH, mesh, MESH_NAME);
  const int kept = DeDuplicateMeshes(scene);
  SetPrefFolder(PREF_FOLDER_MESHDDAREA, oldArea);
  SetPrefFolder(PREF_FOLDER_IMAGE, oldImages);
  ASSERT_GE(kept, 1);
  const std::string file = scene.GetS(MESH, mesh, MESH_DEDUPE_FILE);
  EXPECT_EQ(SplitPath(file).folder, images.File("area") + "/");
  EXPECT_GT(FileLength(file), 64);
}

}  // namespace
