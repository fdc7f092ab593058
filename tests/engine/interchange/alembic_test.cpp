/*
 * Exports a small solved scene with AbcExportScene, reads the file back with abc::IArchive and
 * compares what it finds with the scene itself. The AlembicExport fixture builds the scene once
 * per test; Open then exports it and loads the result into the shared archive, so samples can be
 * read only after Open. Two further tests build an archive directly with abc::OArchive to check
 * its bytes and how an empty group is read. Other cases cover failed exports, damaged files and
 * reading an animated mesh back through VertexCache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/base/files.h"
#include "engine/interchange/alembic/archive_reader.h"
#include "engine/interchange/alembic/murmur_hash.h"
#include "engine/interchange/alembic_export.h"
#include "engine/interchange/point_cache.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

// Copies the bytes, since a string's buffer need not be aligned for T. Bytes left over after the
// last whole T are dropped: 20 bytes read as doubles give 2 values.
template <class T>
std::vector<T> Values(const std::string& bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

TEST(MurmurHash, GivesThePublishedKeys) {
  const std::string hello = "hello";
  const auto key = MurmurHash3x64({reinterpret_cast<const uint8_t*>(hello.data()), hello.size()});
  EXPECT_EQ(key[0], 0xcbd8a7b341bd9b02ULL);
  EXPECT_EQ(key[1], 0x5b1e906a48ae1d19ULL);
  // Input of no bytes must still give a key, with both halves zero.
  const auto empty = MurmurHash3x64({});
  EXPECT_EQ(empty[0], 0u);
  EXPECT_EQ(empty[1], 0u);
}

struct AlembicExport : SceneTest {
  AlembicExport() {
    // Five frames from 10 are frames 10 to 14, so sample 0 of an animated property belongs to
    // frame 10.
    MakeSolvedScene(scene, {.firstFrame = 10, .frames = 5, .trackers = 4, .movingObject = true});
    box = NewShapeMesh(scene, MeshKind::Box);
    scene.PutS("Crate", MESH, box, MESH_NAME);
    // The three factors differ, so a mix-up of axes shows in the results. They end up in the
    // exported points, not in the placement.
    SetMeshScale(scene, box, {2, 3, 4});
    SetMeshOwnTransform(scene, box, Transform::Translation({1, 2, 3}) * RotationX(0.4));
  }

  // Uses EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value; a
  // failed export therefore lets the caller go on. The reference comes from the shared archive, so
  // take it again after another Open.
  const abc::IObject& Open(const std::string& options = "") {
    path = folder.File("scene.abc");
    EXPECT_EQ(AbcExportScene(scene, path, options), 1);
    EXPECT_TRUE(archive.Open(path)) << archive.Error();
    return archive.Top();
  }

  /// The placement of the frame'th sample of a transform, in the program's axes.
  Transform Placement(const abc::IObject& xform, uint32_t sample, bool keepAxes = false) {
    const abc::IProperty* vals = xform.properties.Find(".xform")->Find(".vals");
    // A sample is a 4x4 matrix of 16 doubles in rows. The fourth number of each row is skipped,
    // and the last row, m[12] to m[14], is the translation.
    const std::vector<double> m = Values<double>(vals->Sample(archive, sample).value());
    Transform x =
        Transform::FromRows({m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}, {m[12], m[13], m[14]});
    // The rows say where the file's x, y and z axes go in the program: Y-up becomes Z-up. A file
    // point (1, 5, -2) becomes (1, 2, 5).
    const Transform fromAbc = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    return keepAxes ? x : fromAbc * x;
  }

  TempFolder folder;
  // The file of the last export made through Open. The vertex cache test opens it a second time
  // from here.
  std::string path;
  abc::IArchive archive;
  int box = -1;
};

// Compares all four rows, the last being the translation. A failure prints the row and column that
// differ.
void ExpectNear(const Transform& a, const Transform& b, double tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], tolerance) << i << "," << j;
}

TEST_F(AlembicExport, CamerasCarryTheirSolvedPathAndLens) {
  const abc::IObject& top = Open();
  const abc::IObject* camera = top.Child(scene.GetObjName(0));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->metaData.at("schema"), "AbcGeom_Xform_v3");
  const abc::IProperty* vals = camera->properties.Find(".xform")->Find(".vals");
  // Must stop the test on a mismatch, since the loop below reads samples 0 to 4.
  ASSERT_EQ(vals->samples, 5u);
  for (int f = 10; f < 15; ++f) {
    Transform truth;
    scene.GetObjTransform(0, f, truth);
    ExpectNear(Placement(*camera, uint32_t(f - 10)), truth, 1e-12);
  }
  // One sample a frame, at the shot's rate, starting where the image files are numbered (no footage: frame 10).
  const abc::TimeSampling& sampling = archive.Sampling(vals->timeSampling);
  EXPECT_NEAR(sampling.timePerCycle, 1 / 24.0, 1e-15);
  // The lens is a separate child under the camera's transform, named after the camera with "Data"
  // added.
  const abc::IObject* lens = camera->Child(scene.GetObjName(0) + "Data");
  ASSERT_NE(lens, nullptr);
  const abc::IProperty* core = lens->properties.Find(".geom")->Find(".core");
  const std::vector<double> values = Values<double>(core->Sample(archive, 0).value());
  const double plate = scene.GetShotBackPlateWidth(0);
  // The focal length comes from the width of the back plate and the horizontal field of view: a 36
  // mm plate seen at 90 degrees gives 18 mm.
  EXPECT_NEAR(values[0], 0.5 * plate / std::tan(0.5 * scene.GetObjFOV(0, 10)), 1e-12);
  // The format holds apertures in centimetres but the focal length in millimetres, hence the 0.1:
  // a 36 mm plate is written as 3.6.
  EXPECT_NEAR(values[1], 0.1 * plate, 1e-12);
  EXPECT_NEAR(values[3], 0.1 * plate / scene.GetShotAspect(0), 1e-12);
  // Elements 14 and 15 of the format's camera sample are the near and far clipping planes.
  EXPECT_EQ(values[14], 0.1);
  EXPECT_EQ(values[15], 100000.0);
}

TEST_F(AlembicExport, TrackersMeshesAndMovingObjectsAreInTheArchive) {
  const abc::IObject& top = Open("$2;sZ");
  // With Z the program's own axes are kept, and s doubles every position.
  const abc::IObject* group = top.Child(scene.GetObjName(0) + "Trackers");
  ASSERT_NE(group, nullptr);
  // Counted so that an empty tracker list can't let the loop pass without checking anything.
  int solved = 0;
  for (const int t : scene.ObjTrackers(0)) {
    const abc::IObject* xform = group->Child(scene.GetTkName(t));
    ASSERT_NE(xform, nullptr) << scene.GetTkName(t);
    // A tracker's transform is read as a bare translation, so x, y and z are the first numbers,
    // not elements 12 to 14 as in Placement.
    const std::vector<double> p =
        Values<double>(xform->properties.Find(".xform")->Find(".vals")->Sample(archive, 0).value());
    const Vector truth = scene.GetTkSolvedWorld(t, 10).value();
    EXPECT_NEAR(p[0], 2 * truth.x, 1e-9);
    EXPECT_NEAR(p[2], 2 * truth.z, 1e-9);
    ++solved;
  }
  EXPECT_EQ(solved, 4);
  const abc::IObject* crate = top.Child("Crate");
  ASSERT_NE(crate, nullptr);
  // The Z option left the axes alone, so Placement must not turn them back.
  Transform placement = Placement(*crate, 0, true);
  const Transform own = GetMeshTrackerTransform(scene, box, 10);
  // The position scale multiplies only the translation. The axis rows stay as they are, and the
  // mesh's size goes into its points below.
  ExpectNear(placement, Transform::FromRows(own.row[0], own.row[1], own.row[2], own.t * 2), 1e-12);
  const abc::IObject* shape = crate->Child("CrateShape");
  ASSERT_NE(shape, nullptr);
  const abc::IProperty* geom = shape->properties.Find(".geom");
  const std::vector<float> points = Values<float>(geom->Find("P")->Sample(archive, 0).value());
  ASSERT_EQ(points.size(), 3 * scene.Count(MESH, box, MESH_VTX));
  const Vector stored = scene.List<Vector>(MESH, box, MESH_VTX)[1];
  // Vertex 1 starts at float 3. Its x takes the mesh's scale of 2 and the option's 2, its z takes
  // 4 and 2. The products 4 and 8 are powers of two, so the rounding to float is the same and
  // exact comparison holds.
  EXPECT_EQ(points[3], float(2 * 2 * stored.x));
  EXPECT_EQ(points[5], float(2 * 4 * stored.z));
  const std::vector<int32_t> corners = Values<int32_t>(geom->Find(".faceIndices")->Sample(archive, 0).value());
  const Face first = scene.List<Face>(MESH, box, MESH_FACE)[0];
  // Faces are written with their corners in reverse order, so the file's first corner is the
  // triangle's third.
  EXPECT_EQ(corners[0], first.v[2]);
  EXPECT_EQ(corners[2], first.v[0]);
  ASSERT_GE(scene.Count(OBJECT), 2);
  EXPECT_NE(top.Child(scene.GetObjName(1)), nullptr);
}

// Naming the box like the camera's tracker group makes two children of the top object want one
// name. Both must survive, one of them with the suffix; which one gets it is not checked.
TEST_F(AlembicExport, AClashingNameGetsTheExportWideCounter) {
  scene.PutS(scene.GetObjName(0) + "Trackers", MESH, box, MESH_NAME);
  const abc::IObject& top = Open();
  EXPECT_NE(top.Child(scene.GetObjName(0) + "Trackers"), nullptr);
  EXPECT_NE(top.Child(scene.GetObjName(0) + "Trackers_0001"), nullptr);
}

TEST_F(AlembicExport, AFailedExportLeavesTheEarlierFile) {
  path = folder.File("kept.abc");
  ASSERT_TRUE(WriteWholeFile(path, "earlier"));
  EXPECT_EQ(AbcExportScene(scene, folder.File("no/such/folder/scene.abc"), ""), 0);
  // A file the exporter can't replace: the path names a folder.
  EXPECT_EQ(AbcExportScene(scene, folder.Path(), ""), 0);
  EXPECT_EQ(folder.Read("kept.abc"), "earlier");
  // The same path then takes a good export, which shows that an existing file is replaced when
  // nothing goes wrong.
  EXPECT_EQ(AbcExportScene(scene, path, ""), 1);
  EXPECT_NE(folder.Read("kept.abc"), "earlier");

  // A name that the format's paths can't hold is refused, the file as it was.
  const std::string written = folder.Read("kept.abc");
  // These exports aim at the very file just written, so a refusal has to leave it byte for byte as
  // it was.
  for (const char* bad : {"Held/Bad", ""}) {
    scene.SetObjName(0, bad);
    EXPECT_EQ(AbcExportScene(scene, path, ""), 0) << bad;
    EXPECT_EQ(folder.Read("kept.abc"), written) << bad;
  }
}

TEST_F(AlembicExport, DamagedArchivesAreRefusedWithoutReadingOutsideThem) {
  Open("$1;m");
  const std::string whole = folder.Read("scene.abc");
  int opened = 0;
  // Makes about 200 cuts, starting with an empty file. The lower limit of 1 keeps the loop moving
  // when the file is shorter than 200 bytes.
  for (size_t length = 0; length < whole.size(); length += std::max<size_t>(1, whole.size() / 200)) {
    abc::IArchive damaged;
    opened += damaged.Open(folder.Write("cut.abc", whole.substr(0, length)));
  }
  EXPECT_EQ(opened, 0);  // the root group is written last
  for (size_t at = 5; at < whole.size(); at += 13) {
    std::string bytes = whole;
    // XOR with a value that isn't zero changes the byte whatever it held, so each copy really
    // differs from the whole file.
    bytes[at] = char(bytes[at] ^ 0xA5);
    abc::IArchive damaged;
    // Refusing a damaged file is a valid outcome. One that still opens must survive a walk through
    // all its objects and properties.
    if (!damaged.Open(folder.Write("flipped.abc", bytes))) continue;
    // A std::function rather than a plain lambda, because the body calls itself by name; the same
    // goes for the inner one.
    const std::function<void(const abc::IObject&)> walk = [&](const abc::IObject& object) {
      const std::function<void(const abc::IProperty&)> read = [&](const abc::IProperty& p) {
        // A damaged sample count can be enormous, so at most 8 are read. The result is discarded,
        // as a sample that can't be read is acceptable here.
        for (uint32_t s = 0; s < std::min<uint32_t>(p.samples, 8); ++s) (void)p.Sample(damaged, s);
        for (const abc::IProperty& child : p.children) read(child);
      };
      read(object.properties);
      for (const abc::IObject& child : object.children) walk(child);
    };
    walk(damaged.Top());
  }
  abc::IArchive unfinished;
  std::string open = whole;
  // Byte 5, right after the format's five-letter signature, marks a finished archive. Zero there
  // means that writing never completed, so the reader must refuse it even though the rest is
  // intact.
  open[5] = 0;
  EXPECT_FALSE(unfinished.Open(folder.Write("open.abc", open)));
}

TEST_F(AlembicExport, AnAnimatedMeshReadsBackAsAVertexCache) {
  // The box animated by a point cache: each frame moves every vertex by the frame's number along x.
  const std::span<const Vector> stored = scene.List<Vector>(MESH, box, MESH_VTX);
  // A copy rather than the span, since it is both the base of each cached frame and the reference
  // after the scene has been given its cache.
  const std::vector<Vector> rest(stored.begin(), stored.end());
  const std::string pc2 = folder.File("crate.pc2");
  ASSERT_EQ(WritePc2Cache(pc2, 10, 14,
                          [&](int frame) {
                            std::vector<Vector> moved = rest;
                            for (Vector& p : moved) p.x += frame;
                            return moved;
                          }),
            CacheWrite::kWritten);
  SetVertexCache(scene, box, pc2, 0, 0);
  Open();
  VertexCache cache;
  ASSERT_TRUE(cache.Open(path));
  // Frame 20 lies past the cache's end and must show the last frame, 14.
  for (const int frame : {10, 12, 14, 20}) {
    std::vector<Vector> read(rest.size());
    // The archive is Y-up: swapping the axes back gives the program's.
    cache.GetVerticesDouble(frame, "Crate", read, {}, {1, 1, 1}, true);
    const int shown = std::min(frame, 14);
    for (size_t v = 0; v < rest.size(); ++v) {
      // The mesh's scale applies after the cached movement: a vertex at x = 1 on frame 12 reads
      // back as 2 * (1 + 12) = 26.
      EXPECT_NEAR(read[v].x, 2 * (rest[v].x + shown), 1e-5);
      EXPECT_NEAR(read[v].z, 4 * rest[v].z, 1e-5);
    }
  }
  std::vector<Vector> untouched(rest.size(), Vector(7, 7, 7));
  // A name the archive doesn't hold must leave the caller's vertices as they were.
  cache.GetVerticesDouble(10, "NoSuchMesh", untouched, {}, {1, 1, 1}, true);
  EXPECT_EQ(untouched[0], Vector(7, 7, 7));
}

}  // namespace

namespace {

// The transform of the format's worked example: its property headers are those the format's own writer produces.
TEST(AlembicArchive, PropertyHeadersMatchTheFormatsWorkedExample) {
  abc::OArchive archive;
  // Both the first time and the step are 1/24 second, so sample 2 falls at 3/24, or 0.125 seconds.
  const uint32_t sampling = archive.AddUniformSampling(1 / 24.0, 1 / 24.0);
  abc::OObject& xf = archive.Top().Child("xf", abc::SchemaObjectMetaData("AbcGeom_Xform_v3", ".xform", false));
  abc::OProperty& xform = xf.properties.Compound(".xform", {{"schema", "AbcGeom_Xform_v3"}});
  abc::OProperty& inherits = xform.Scalar(".inherits", abc::Pod::Bool, 1, sampling);
  abc::OProperty& ops = xform.Scalar(".ops", abc::Pod::Uint8, 1);
  abc::OProperty& vals = xform.Scalar(".vals", abc::Pod::Float64, 3, sampling);
  xform.Scalar("isNotConstantIdentity", abc::Pod::Bool, 1).samples.emplace_back(1, char(1));
  // Three samples each, but only .vals changes between them; .ops repeats one value, which makes
  // it constant for the check at the end.
  for (double x = 1; x <= 3; ++x) {
    inherits.samples.emplace_back(1, char(1));
    ops.samples.emplace_back(1, char(0x10));
    const double t[3] = {x, 2, 3};
    vals.AddSample(std::span<const double>(t));
  }
  const TempFolder folder;
  ASSERT_TRUE(archive.Finish(folder.File("mini.abc")));
  abc::IArchive read;
  ASSERT_TRUE(read.Open(folder.File("mini.abc"))) << read.Error();
  const abc::IProperty* compound = read.Top().Child("xf")->properties.Find(".xform");
  const auto words = read.GroupAt(compound->group);
  // The compound's group has one child for each of its four properties, and the block of property
  // headers comes last.
  ASSERT_TRUE(words && words->size() == 5);
  const std::string headers(read.DataAt(words->back()).value());
  // The lengths are given because the headers contain zero bytes, at which a string made from the
  // bare literal would end.
  const std::string expected = std::string("\x01\x1d\x00\x00\x03\x01\x09.inherits", 16) +
                               std::string("\x11\x1c\x00\x00\x03\x04.ops", 10) +
                               std::string("\xb1\x35\x00\x00\x03\x01\x05.vals", 12) +
                               std::string("\x01\x1c\x00\x00\x01\x15isNotConstantIdentity", 27);
  EXPECT_EQ(headers, expected);
  EXPECT_EQ(read.Top().Child("xf")->metaData.at("schemaObjTitle"), "AbcGeom_Xform_v3:.xform");
  const abc::TimeSampling& uniform = read.Sampling(compound->Find(".vals")->timeSampling);
  EXPECT_EQ(uniform.TimeOf(2), 1 / 24.0 + 2 / 24.0);
  EXPECT_EQ(Values<double>(compound->Find(".vals")->Sample(read, 2).value())[0], 3);
  // The constant property stores one sample and answers it for every index.
  EXPECT_EQ(compound->Find(".ops")->Sample(read, 2).value(), std::string(1, '\x10'));
}

}  // namespace

namespace {

TEST_F(AlembicExport, TheDistortionScreenFillsTheViewAtItsDistance) {
  const double aspect = scene.GetShotAspect(0);
  // The grid has ten rows and as many columns as keep its cells nearly square: an aspect of 1.78
  // gives 18.
  const int columns = std::max(1, int(std::nearbyint(aspect * 10)));
  for (const bool quads : {false, true}) {
    const abc::IObject& top = Open(quads ? "S$50;c$2;sFq" : "S$50;c$2;sF");
    const std::string camera = scene.GetObjName(0);
    const abc::IObject* screen = top.Child(camera)->Child(camera + "Screen");
    ASSERT_NE(screen, nullptr);
    const abc::IObject* shape = screen->Child(camera + "ScreenShape");
    ASSERT_NE(shape, nullptr);
    const abc::IProperty* geom = shape->properties.Find(".geom");
    const std::vector<float> points = Values<float>(geom->Find("P")->Sample(archive, 0).value());
    // A grid has one more vertex than cells each way: 18 columns and 10 rows make 19 * 11 vertices
    // of three floats, 627 in all.
    ASSERT_EQ(points.size(), size_t(3 * (columns + 1) * 11));
    // The grid's far corner lies on the view's edge at the given distance, scaled.
    const double reach = 2 * 50 * std::tan(scene.GetObjFOV(0, 10) / 2);
    // The camera looks down its negative z axis, and the distance of 50 is doubled by the scale
    // option.
    EXPECT_FLOAT_EQ(points[2], -100.f);
    EXPECT_NEAR(points[0], -reach, 1e-4);
    EXPECT_NEAR(points[1], -reach / aspect, 1e-4);
    const std::vector<int32_t> counts = Values<int32_t>(geom->Find(".faceCounts")->Sample(archive, 0).value());
    // Each cell is one quad or two triangles, so 18 columns give 180 or 360 faces.
    EXPECT_EQ(counts.size(), size_t((quads ? 1 : 2) * columns * 10));
    // Flipped texture coordinates: the first vertex, at the picture's bottom left, gets (1, 1).
    const std::vector<float> uv = Values<float>(geom->Find("uv")->Sample(archive, 0).value());
    EXPECT_EQ(uv[0], 1.f);
    EXPECT_EQ(uv[1], 1.f);
  }
}

// The shot starts at program frame 10 and has no footage, so matching the image files falls back to the given number.
TEST_F(AlembicExport, TheFrameNumberingPlacesTheFirstSample) {
  // The number before W picks the rule. With 1 and 2 the number given to o is added to frame 10,
  // so 7 gives 17 and 1001 gives 1011; with 0 it is the first frame itself.
  const struct {
    const char* options;
    double firstFrame;
  } cases[] = {{"$2;W$1001;o", 1011}, {"$1;W$7;o", 17}, {"$0;W$1001;o", 1001}, {"", 10}};
  for (const auto& c : cases) {
    const abc::IObject* camera = Open(c.options).Child(scene.GetObjName(0));
    ASSERT_NE(camera, nullptr) << c.options;
    const abc::IProperty* vals = camera->properties.Find(".xform")->Find(".vals");
    // Sample times are in seconds at 24 frames a second: frame 1011 is at 42.125.
    EXPECT_NEAR(archive.Sampling(vals->timeSampling).TimeOf(0), c.firstFrame / 24, 1e-12) << c.options;
  }
}

// A group that says it has no children is read as an empty one, wherever in a damaged file it lies.
TEST(AlembicArchive, AGroupWithoutChildrenIsEmpty) {
  abc::OArchive archive;
  archive.Top().Child("empty", {});
  const TempFolder folder;
  ASSERT_TRUE(archive.Finish(folder.File("empty.abc")));
  // Eight zero bytes past the header, where a damaged word could point.
  const size_t zeros = folder.Read("empty.abc").find(std::string(8, '\0'), 16);
  ASSERT_NE(zeros, std::string::npos);
  abc::IArchive read;
  ASSERT_TRUE(read.Open(folder.File("empty.abc"))) << read.Error();
  // A group begins with its child count in eight bytes, so the zeros found above read as a count
  // of 0.
  const std::optional<std::vector<uint64_t>> group = read.GroupAt(zeros);
  // An empty optional would mean the read failed; a group without children has to come back as a
  // list with nothing in it.
  ASSERT_TRUE(group.has_value());
  EXPECT_TRUE(group->empty());
}

}  // namespace
