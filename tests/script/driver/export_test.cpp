// Exporters through the driver: what they write, and what a failed or cancelled export leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/math/vector.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "engine/interchange/alembic/archive_reader.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/lens_types.h"
#include "scene/items/mrvi.h"
#include "scene/items/shot_images.h"
#include "script/driver/multi_export.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/scene/sized_images.h"
#include "support/scene/solved_scene.h"
#include "support/script/text_export.h"
#include "support/windows/window_driver.h"

namespace {

class ExportTest : public testing::Test {
 protected:
  explicit ExportTest(const SolvedSceneOptions& solved = {}) {
    ExtraScriptFolders() = {scripts.Path()};
    session.scene.Begin();
    MakeSolvedScene(session.scene, solved);
    session.scene.Accept("Solve");
  }
  ~ExportTest() override { ExtraScriptFolders().clear(); }

  /// Makes the exporter findable under its title and runs it.
  bool Export(const std::string& file, const std::string& title, std::string* errors = nullptr) {
    ReloadScriptLists(session.scene);
    // A run ends by reopening the scene's footage, which stands in for pictures of a given size.
    if (footage) session.scene.shotCaches = {std::make_shared<SizedImages>(*footage)};
    const int exporter = FindScriptByTitle(Scripts().exporters, title);
    EXPECT_GE(exporter, 0) << title;
    std::string result;
    const bool ran =
        RunExporter(session.scene, {.exporter = exporter, .outputFile = file}, {.result = &result, .noDialogs = 1});
    if (errors) *errors = result;
    return ran;
  }

  std::string AddExporter(const std::string& name, const std::string& title, const std::string& body) {
    return scripts.Write(name, "//TESSELX .txt " + title + "\n@[" + body + "]@");
  }

  /// The tools' "Camera and Trackers (text)" exporter among the test's scripts.
  void AddTextExporter() {
    scripts.Write("camera_trackers_text.tsl",
                  *ReadWholeFile(TestSourceFolder() + "/tools/scripts/camera_trackers_text.tsl"));
  }

  /// The text exporter and the program's own exporters, for holding an exporter's file against the solve.
  void UseProgramExporters() {
    AddTextExporter();
    ExtraScriptFolders().push_back(TestProgramFolder() + "/scripts");
  }

  /// Blender's reading of each exported camera against the solve's, on these frames counted from the shot's first.
  void ExpectBlenderImportsTheSolvedCamera(const std::vector<int>& frames);

  /// The size of the footage's pictures, when the fixture gives one.
  std::optional<ShotImageSize> footage;
  TempFolder scripts, output;
  ScriptedScene session;
};

struct Solve {
  double width = 0, height = 0, aspect = 0;
  std::map<int, std::vector<double>> cameras;
  std::map<std::string, std::vector<double>> points;
  struct Track {
    std::string name;
    int frame;
    double u, v;
  };
  std::vector<Track> tracks;
};

Solve ReadSolve(const std::string& text) {
  Solve solve;
  std::istringstream lines(text);
  std::string line, block;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "SHOT" || first == "CAMERA" || first == "POINTS" || first == "TRACKS") {
      block = first;
      if (first == "SHOT") words >> solve.width >> solve.height >> solve.aspect;
      continue;
    }
    std::vector<double> values;
    for (double value; words >> value;) values.push_back(value);
    if (block == "CAMERA") solve.cameras[std::stoi(first)] = values;
    if (block == "POINTS") solve.points[first] = values;
    if (block == "TRACKS") solve.tracks.push_back({first, int(values.at(0)), values.at(1), values.at(2)});
  }
  return solve;
}

/// The RMS distance in pixels between each observation and where its point projects, as the measuring tool has it.
double RmsPixels(const Solve& solve) {
  double sum = 0;
  int count = 0;
  for (const Solve::Track& track : solve.tracks) {
    const auto point = solve.points.find(track.name);
    const auto camera = solve.cameras.find(track.frame);
    if (point == solve.points.end() || camera == solve.cameras.end()) continue;
    const std::vector<double>& c = camera->second;
    const double ray[3] = {point->second[0] - c[0], point->second[1] - c[1], point->second[2] - c[2]};
    const auto along = [&](int axis) { return c[axis] * ray[0] + c[axis + 1] * ray[1] + c[axis + 2] * ray[2]; };
    const double x = along(3), y = along(6), z = along(9);
    const double depth = -z * std::tan(c[12] * M_PI / 180 / 2);
    const double du = (x / depth - track.u) * solve.width / 2,
                 dv = (-solve.aspect * y / depth - track.v) * solve.height / 2;
    sum += du * du + dv * dv;
    ++count;
  }
  return count ? std::sqrt(sum / count) : INFINITY;
}

TEST_F(ExportTest, CameraAndTrackersTextMatchesTheSolve) {
  AddTextExporter();
  const std::string file = output.File("solve.txt");
  std::string errors;
  ASSERT_TRUE(Export(file, "Camera and Trackers (text)", &errors)) << errors;
  const Solve solve = ReadSolve(output.Read("solve.txt"));
  EXPECT_EQ(solve.cameras.size(), 30u);
  EXPECT_EQ(solve.points.size(), 20u);
  EXPECT_GT(solve.tracks.size(), 300u);
  EXPECT_GT(solve.width, 0);
  EXPECT_LT(RmsPixels(solve), 1e-3);
}

TEST_F(ExportTest, AFailedExportKeepsThePreviousFile) {
  const std::string file = output.Write("out.txt", "previous");
  const struct {
    const char* body;
    const char* error;
  } failures[] = {
      {"\"partial\" x = [1] x[5]", "index out of bounds"},
      {"\"partial\" if (1)", "Syntax error"},
      {"\"partial\" abort(\"stop\")", "stop"},
  };
  for (const auto& failure : failures) {
    AddExporter("bad.tsl", "Bad", failure.body);
    std::string errors;
    EXPECT_FALSE(Export(file, "Bad", &errors)) << failure.body;
    EXPECT_NE(errors.find(failure.error), std::string::npos) << errors;
    EXPECT_EQ(output.Read("out.txt"), "previous") << failure.body;
  }
  AddExporter("good.tsl", "Good", "\"new\"");
  EXPECT_TRUE(Export(file, "Good"));
  EXPECT_EQ(output.Read("out.txt"), "new");
}

// An exporter becomes the newest recent one when its script opens, not when it can't be read.
TEST_F(ExportTest, OnlyAnExporterWhoseScriptOpensJoinsTheRecentOnes) {
  ClearMRUPreset(Pref::recentExporters);
  const std::string gone = AddExporter("gone.tsl", "Gone", "\"text\"");
  ReloadScriptLists(session.scene);
  const int exporter = FindScriptByTitle(Scripts().exporters, "Gone");
  ASSERT_GE(exporter, 0);
  ASSERT_TRUE(DeleteFile(gone));
  std::string result;
  EXPECT_FALSE(RunExporter(session.scene, {.exporter = exporter, .outputFile = output.File("gone.txt")},
                           {.result = &result, .noDialogs = 1}));
  EXPECT_EQ(GetMRUItem(Pref::recentExporters, 0), "");
  AddExporter("plain.tsl", "Plain", "\"text\"");
  EXPECT_TRUE(Export(output.File("plain.txt"), "Plain"));
  EXPECT_EQ(GetMRUItem(Pref::recentExporters, 0), "Plain");
}

// The file's name goes on the clipboard once the output is open, and a run logs its end only once its script is
// evaluated: a script that can't be opened or parsed stops with no word of the export.
TEST_F(ExportTest, OnlyAnEvaluatedExportIsLoggedAndOnlyAnOpenOutputCopied) {
  ASSERT_EQ(InitApplication(), 0);  // the clipboard is the display's
  ScopedPref clip(PREF_CLIP_EXPNAME, 1.0);
  std::vector<std::string> logged;
  SetStatusLineSink([&logged](const std::string& text) { logged.push_back(text); });
  const std::string gone = AddExporter("gone.tsl", "Gone", "\"text\"");
  AddExporter("broken.tsl", "Broken", "if (");
  AddExporter("failing.tsl", "Failing", "abort(\"no\")");
  AddExporter("plain.tsl", "Plain", "\"text\"");
  ReloadScriptLists(session.scene);
  ASSERT_TRUE(DeleteFile(gone));
  const struct {
    const char* title;
    bool copied;
    const char* line;
  } cases[] = {
      {"Gone", false, nullptr},
      {"Broken", true, nullptr},
      {"Failing", true, "Failing Export ABORTED"},
      {"Plain", true, "Plain Export Complete"},
  };
  for (const auto& run : cases) {
    SetClipboardData("before");
    logged.clear();
    const std::string file = output.File(std::string(run.title) + ".txt");
    const int exporter = FindScriptByTitle(Scripts().exporters, run.title);
    ASSERT_GE(exporter, 0) << run.title;
    std::string result;
    RunExporter(session.scene, {.exporter = exporter, .outputFile = file}, {.result = &result, .noDialogs = 1});
    FlushLog();
    EXPECT_EQ(GetClipboardData().value_or(""), run.copied ? file : "before") << run.title;
    const bool exportLogged =
        std::ranges::any_of(logged, [](const std::string& line) { return line.find(" Export ") != std::string::npos; });
    if (!run.line) {
      EXPECT_FALSE(exportLogged) << run.title;
    } else {
      EXPECT_TRUE(std::ranges::any_of(logged, [&](const std::string& line) { return line.starts_with(run.line); }))
          << run.title;
    }
  }
  SetStatusLineSink(nullptr);
}

TEST_F(ExportTest, AFileTheScriptWritesByNameIsNotReplaced) {
  const std::string file = output.Write("by_name.txt", "previous");
  scripts.Write("by_name.tsl",
                "//TESSELX .txt By name\n@[openout(Scene.exportFile) \"written by name\" closeout()]@\n");
  std::string errors;
  EXPECT_TRUE(Export(file, "By name", &errors)) << errors;
  EXPECT_EQ(output.Read("by_name.txt"), "written by name");
}

TEST_F(ExportTest, AWriteErrorFailsTheExport) {
  AddExporter("full.tsl", "Full", "openout(\"/dev/full\") \"text\" closeout()");
  std::string errors;
  EXPECT_FALSE(Export(output.File("never.txt"), "Full", &errors));
  EXPECT_NE(errors.find("Can't write output file"), std::string::npos) << errors;
}

TEST_F(ExportTest, AFileThatCantBeReplacedFailsTheExport) {
  AddExporter("ok.tsl", "Ok", "\"text\"");
  const std::string protectedFile = output.Write("protected.txt", "previous");
  std::filesystem::permissions(protectedFile, std::filesystem::perms::owner_read);
  std::string errors;
  const bool ran = Export(protectedFile, "Ok", &errors);
  if (getuid() != 0) {
    EXPECT_FALSE(ran);
    EXPECT_NE(errors.find("Couldn't open output file"), std::string::npos) << errors;
    EXPECT_EQ(output.Read("protected.txt"), "previous");
  }
  EXPECT_FALSE(Export(output.Path(), "Ok", &errors));
  EXPECT_TRUE(std::filesystem::is_directory(output.Path()));
}

TEST_F(ExportTest, AnExportIsOneUndoStep) {
  AddExporter("rename.tsl", "Rename", "Cam[1].nm = \"Renamed\" Trk[1].nm = \"First\" \"done\"");
  const int steps = session.scene.UndoCount();
  EXPECT_TRUE(Export(output.File("x.txt"), "Rename"));
  EXPECT_EQ(session.scene.UndoCount(), steps + 1);
  EXPECT_EQ(session.scene.GetObjName(0), "Renamed");
  session.scene.Undo();
  EXPECT_NE(session.scene.GetObjName(0), "Renamed");
  EXPECT_NE(session.scene.GetTkName(0), "First");
}

}  // namespace

namespace {

TEST_F(ExportTest, TheFbxExporterWritesABinaryFileByDefault) {
  ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
  const std::string file = output.File("scene.fbx");
  std::string errors;
  ASSERT_TRUE(Export(file, "FBX", &errors)) << errors;
  const std::string bytes = output.Read("scene.fbx");

  EXPECT_TRUE(bytes.starts_with("Kaydara FBX Binary")) << bytes.substr(0, 40);
  EXPECT_NE(bytes.find("Camera"), std::string::npos);
}

// The Alembic exporter script runs the built-in writer with its dialog's defaults: the archive holds the camera's
// transform with a sample a frame, its lens object and its trackers.
TEST_F(ExportTest, TheAlembicExporterWritesTheCameraAndItsTrackers) {
  ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
  const std::string file = output.File("scene.abc");
  std::string errors;
  ASSERT_TRUE(Export(file, "Alembic", &errors)) << errors;
  abc::IArchive archive;
  ASSERT_TRUE(archive.Open(file)) << archive.Error();
  const std::string camera = session.scene.GetObjName(0);
  const abc::IObject* xform = archive.Top().Child(camera);
  ASSERT_NE(xform, nullptr);
  EXPECT_NE(xform->Child(camera + "Data"), nullptr);
  EXPECT_EQ(xform->properties.Find(".xform")->Find(".vals")->samples,
            uint32_t(session.scene.GetShotEnd(0) - session.scene.GetShotStart(0) + 1));
  EXPECT_NE(archive.Top().Child(camera + "Trackers"), nullptr);
}

// The solved trackers as a PLY point cloud: the header counts them, and each vertex is a tracker's solved position.
// Where Debian's assimp is installed, it reads the file as a mesh of that many vertices.
TEST_F(ExportTest, ThePlyExporterWritesTheSolvedPoints) {
  ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
  const std::string file = output.File("points.ply");
  std::string errors;
  ASSERT_TRUE(Export(file, "3-D Points (PLY)", &errors)) << errors;
  std::istringstream lines(output.Read("points.ply"));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "ply");
  int count = -1;
  while (std::getline(lines, line) && line != "end_header")
    if (line.starts_with("element vertex ")) count = std::stoi(line.substr(15));
  std::vector<Vector> solved;
  for (int t = 0; t < session.scene.Count(TRACKER); ++t)
    if (session.scene.GetTkSolveStatus(t) == TKSOLVE_STATIC) solved.push_back(session.scene.GetTkSolved(t));
  ASSERT_EQ(count, int(solved.size()));
  for (const Vector& expected : solved) {
    Vector read;
    ASSERT_TRUE(lines >> read.x >> read.y >> read.z);
    EXPECT_LT(Length(read - expected), 1e-5 * std::max(1.0, Length(expected)));
  }
  if (std::system("command -v assimp > /dev/null 2>&1") != 0) GTEST_SKIP() << "assimp is not installed";
  // Raw: a cloud has no faces, which assimp's checks of a finished mesh would refuse.
  const std::string report = output.File("assimp.txt");
  ASSERT_EQ(std::system(("assimp info '" + file + "' -r > '" + report + "' 2>&1").c_str()), 0)
      << output.Read("assimp.txt");
  const std::string info = output.Read("assimp.txt");
  const size_t at = info.find("Vertices:");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + at + 9), count) << info;
}

// Blender runs the exported script; its camera, looking at the empties it made, sees each one where the tracker was
// tracked, to a hundredth of a pixel.
TEST_F(ExportTest, BlenderRunsTheExportedSceneAndItsCameraSeesTheTracks) {
  UseProgramExporters();
  const std::string script = output.File("scene.py"), text = output.File("solve.txt");
  std::string errors;
  ASSERT_TRUE(Export(script, "Blender (Python)", &errors)) << errors;
  ASSERT_TRUE(Export(text, "Camera and Trackers (text)", &errors)) << errors;
  EXPECT_NE(output.Read("scene.py").find("import bpy"), std::string::npos);
  if (std::system("command -v blender > /dev/null 2>&1") != 0) GTEST_SKIP() << "Blender is not installed";

  const std::string seen = output.File("seen.txt"), log = output.File("blender.txt");
  const std::string check = output.Write("check.py", R"(import bpy
from bpy_extras.object_utils import world_to_camera_view
scene = bpy.context.scene
camera = scene.camera
with open(")" + seen + R"(", "w") as out:
    for frame in range(scene.frame_start, scene.frame_end + 1):
        scene.frame_set(frame)
        for item in scene.objects:
            if item.type == 'EMPTY':
                x, y, _ = world_to_camera_view(scene, camera, item.location)
                out.write("%s %d %.9f %.9f\n" % (item.name, frame - scene.frame_start, 2 * x - 1, 1 - 2 * y))
)");
  const std::string command = "blender -b --factory-startup --python-exit-code 1 --python '" + script + "' --python '" +
                              check + "' > '" + log + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << output.Read("blender.txt");

  const Solve solve = ReadSolve(output.Read("solve.txt"));
  std::map<std::pair<std::string, int>, std::pair<double, double>> tracked;
  for (const Solve::Track& track : solve.tracks) tracked[{track.name, track.frame}] = {track.u, track.v};
  std::istringstream lines(output.Read("seen.txt"));
  std::string name;
  int frame = 0, compared = 0;
  double u = 0, v = 0, squares = 0;
  while (lines >> name >> frame >> u >> v) {
    const auto found = tracked.find({name, frame});
    if (found == tracked.end()) continue;
    const double du = (u - found->second.first) * solve.width / 2, dv = (v - found->second.second) * solve.height / 2;
    squares += du * du + dv * dv;
    ++compared;
  }
  ASSERT_GT(compared, 300) << output.Read("blender.txt");
  EXPECT_LT(std::sqrt(squares / compared), 0.01);
}

/// A new mesh of one triangle, in the open transaction.
int NewTriangleMesh(MrvI& scene) {
  MeshGeometry geometry;
  geometry.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5}};
  geometry.faces = {Face{kAllEdges, {0, 1, 2}}};
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, geometry);
  return mesh;
}

// A mesh is keyed on each solved frame only where its place in the world changes: one in the world stands still and
// is placed once, one that the circling camera carries has a place for every frame.
TEST_F(ExportTest, BlenderKeysAMeshOnlyWhereItMoves) {
  UseProgramExporters();
  MrvI& scene = session.scene;
  const int frames = scene.Get<int>(SHOT, 0, SHOT_END) - scene.Get<int>(SHOT, 0, SHOT_START) + 1;
  ASSERT_GT(frames, 2);
  scene.Begin();
  const int mesh = NewTriangleMesh(scene);
  scene.Accept("Mesh");
  const auto placesWritten = [&] {
    std::string errors;
    EXPECT_TRUE(Export(output.File("scene.py"), "Blender (Python)", &errors)) << errors;
    const std::string written = output.Read("scene.py");
    const size_t start = written.rfind("places = [\n"), end = written.find("]\n", start);
    if (start == std::string::npos) return std::string();
    return written.substr(start, end - start);
  };
  const auto rows = [](const std::string& places) { return std::count(places.begin(), places.end(), '\n') - 1; };

  std::string places = placesWritten();
  EXPECT_EQ(rows(places), 1) << places;

  scene.Begin();
  scene.Put(0, MESH, mesh, MESH_PARENT);
  scene.Accept("Carried by the camera");
  ASSERT_GT(Length(GetVertexWorld(scene, mesh, 1, frames - 1) - GetVertexWorld(scene, mesh, 1, 0)), 1e-3);
  places = placesWritten();
  EXPECT_EQ(rows(places), frames) << places;
}

// The Blender scene holds the exported meshes where the program places them, Blender's own start-up objects are gone,
// the camera's back is the shot's, and the solved distortion that a Blender camera can't hold is said to be left out.
TEST_F(ExportTest, BlenderGetsTheMeshesAndTheShotsBackAndIsToldOfTheDistortionLeftOut) {
  UseProgramExporters();
  MrvI& scene = session.scene;
  scene.Begin();
  const int mesh = NewTriangleMesh(scene);
  Transform placed = Transform::Translation({1, 2, 3});
  placed.row[0] = {0, 1, 0}, placed.row[1] = {-1, 0, 0};  // a quarter turn about Z
  SetMeshOwnTransform(scene, mesh, placed);
  SetMeshScale(scene, mesh, {2, 2, 2});
  scene.Put(kLensClassic, OBJECT, 0, OBJ_LENSTYPE);
  scene.Put(-0.043, OBJECT, 0, OBJ_DISTORT);
  scene.Put(24.89, SHOT, 0, SHOT_PLATEW);
  scene.Accept("Mesh and lens");

  const std::string script = output.File("scene.py");
  std::string errors;
  ASSERT_TRUE(Export(script, "Blender (Python)", &errors)) << errors;
  const std::string written = output.Read("scene.py");
  EXPECT_NE(written.find("data.sensor_width = 24.89\n"), std::string::npos);
  EXPECT_NE(written.find("print(\"Moravelle: the solved lens distortion (quadratic -0.043, cubic 0, quartic 0) is left "
                         "out"),
            std::string::npos);
  if (std::system("command -v blender > /dev/null 2>&1") != 0) GTEST_SKIP() << "Blender is not installed";

  const std::string seen = output.File("seen.txt"), log = output.File("blender.txt");
  const std::string check = output.Write("check.py", R"(import bpy
scene = bpy.context.scene
scene.frame_set(scene.frame_start)
with open(")" + seen + R"(", "w") as out:
    for item in sorted(bpy.data.objects, key=lambda item: item.name):
        if item.type != 'EMPTY':
            out.write("object %s %s\n" % (item.type, item.name))
        if item.type == 'MESH':
            for vertex in item.data.vertices:
                world = item.matrix_world @ vertex.co
                out.write("vertex %.9f %.9f %.9f\n" % tuple(world))
        if item.type == 'CAMERA':
            out.write("sensor %.9f\n" % item.data.sensor_width)
)");
  const std::string command = "blender -b --factory-startup --python-exit-code 1 --python '" + script + "' --python '" +
                              check + "' > '" + log + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << output.Read("blender.txt");
  EXPECT_NE(output.Read("blender.txt").find("Moravelle: the solved lens distortion"), std::string::npos);

  std::istringstream lines(output.Read("seen.txt"));
  std::vector<std::string> objects;
  std::vector<Vector> vertices;
  double sensor = 0;
  for (std::string kind; lines >> kind;) {
    if (kind == "object") {
      std::string type, name;
      lines >> type >> name;
      objects.push_back(type + " " + name);
    } else if (kind == "vertex") {
      Vector v;
      lines >> v.x >> v.y >> v.z;
      vertices.push_back(v);
    } else if (kind == "sensor") {
      lines >> sensor;
    }
  }
  const std::string meshName = scene.GetS(MESH, mesh, MESH_NAME), cameraName = scene.GetS(OBJECT, 0, OBJ_NAME);
  EXPECT_EQ(objects, (std::vector<std::string>{"CAMERA " + cameraName, "MESH " + meshName})) << output.Read("seen.txt");
  EXPECT_NEAR(sensor, 24.89, 1e-6);
  ASSERT_EQ(vertices.size(), 3u);
  for (int v = 0; v < 3; ++v) EXPECT_LT(Length(vertices[v] - GetVertexWorld(scene, mesh, v, 0)), 1e-6) << v;
}

/// Each exporter that Blender reads, the FBX and Alembic files through Blender's own importers and the Python script
/// run as it is, gives Blender the solved camera: on these frames its place, its axes and the horizontal field of view
/// it renders at the shot's size are the solve's, and its focal length and sensor are the lens on the shot's back.
/// Blender's frame of each: the FBX importer adds its offset of one frame, the script starts at frame 1, and Alembic
/// keeps the frame numbers. `frames` count from the shot's first.
void ExportTest::ExpectBlenderImportsTheSolvedCamera(const std::vector<int>& frames) {
  std::string errors;
  ASSERT_TRUE(Export(output.File("solve.txt"), "Camera and Trackers (text)", &errors)) << errors;
  const Solve solve = ReadSolve(output.Read("solve.txt"));
  ASSERT_FALSE(solve.cameras.empty());
  const int start = solve.cameras.begin()->first;
  const double back = session.scene.GetShotBackPlateWidth(0), worldSize = 120;
  // Where the solve's lens puts the camera's axis in the picture: the lens centre, in halves of its width and height,
  // v downwards.
  const int camera = session.scene.ActiveObject();
  const MvPoint centre = session.scene.Get<int>(OBJECT, camera, OBJ_LENSTYPE) == kLensClassic
                             ? session.scene.Get<MvPoint>(OBJECT, camera, OBJ_LENS_CENTER)
                             : MvPoint{};
  const struct {
    const char *title, *file, *kind;
    int offset;  // Blender's frame less ours
  } exports[] = {
      {"FBX", "scene.fbx", "fbx", 1},
      {"Alembic", "scene.abc", "abc", 0},
      {"Blender (Python)", "scene.py", "py", 1 - start},
  };
  // On a tall shot the FBX export says what Blender's importer needs, and the camera is read as the user sets it.
  const bool tall = session.scene.GetShotAspect(0) < 1;
  for (const auto& e : exports) {
    // The script's message box is answered with OK; without a display it is printed.
    auto shown = std::make_shared<std::string>();
    drive::WhenModal([shown] {
      *shown = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    testing::internal::CaptureStderr();
    const bool exported = Export(output.File(e.file), e.title, &errors);
    const std::string printed = testing::internal::GetCapturedStderr() + *shown;
    drive::ForgetPendingWaits();
    ASSERT_TRUE(exported) << e.title << errors;
    EXPECT_EQ(printed.find("set its camera's Sensor Fit to Horizontal") != std::string::npos,
              tall && std::string_view(e.kind) == "fbx")
        << e.title << ": " << printed;
  }
  if (std::system("command -v blender > /dev/null 2>&1") != 0) GTEST_SKIP() << "Blender is not installed";
  const std::string check = TestSourceFolder() + "/tests/support/blender/camera_frames.py";
  for (const auto& e : exports) {
    SCOPED_TRACE(e.title);
    const std::string seen = output.File(std::string(e.kind) + ".txt"), log = output.File("blender.txt");
    const std::string run = std::string(e.kind) == "py" ? "--python '" + output.File(e.file) + "' " : "";
    // A file of another program's scene carries no render settings: the user sets the pixel aspect, as the size.
    const bool scene = std::string_view(e.kind) != "py";
    const std::string settings = scene ? std::string(tall && std::string_view(e.kind) == "fbx" ? " HORIZONTAL" : " -") +
                                             " " + std::to_string(solve.aspect * solve.height / solve.width)
                                       : "";
    const std::string command = "blender -b --factory-startup --python-exit-code 1 " + run + "--python '" + check +
                                "' -- '" + output.File(e.file) + "' " + e.kind + " " +
                                std::to_string(int(solve.width)) + " " + std::to_string(int(solve.height)) + " '" +
                                seen + "'" + settings + " > '" + log + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << output.Read("blender.txt");
    // Some builds of Blender leave Alembic out.
    if (output.Read(std::string(e.kind) + ".txt").starts_with("no Alembic")) {
      std::cout << "This Blender has no Alembic importer: the Alembic camera is not read back.\n";
      continue;
    }
    std::map<int, std::vector<double>> blender;
    std::istringstream lines(output.Read(std::string(e.kind) + ".txt"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      int frame = 0;
      words >> frame;
      for (double value; words >> value;) blender[frame].push_back(value);
    }
    int compared = 0;
    for (const int counted : frames) {
      const int frame = start + counted;
      const std::vector<double>& c = solve.cameras.at(frame);
      const auto found = blender.find(frame + e.offset);
      ASSERT_NE(found, blender.end()) << "frame " << frame;
      const std::vector<double>& b = found->second;
      ASSERT_EQ(b.size(), 18u);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], c[i], 1e-5 * worldSize) << "place, frame " << frame;
      for (int i = 3; i < 12; ++i) EXPECT_NEAR(b[i], c[i], 1e-5) << "axes, frame " << frame;
      EXPECT_NEAR(b[12], c[12], 1e-4) << "field of view, frame " << frame;
      EXPECT_NEAR(b[14], back, 1e-4) << "sensor, frame " << frame;
      EXPECT_NEAR(b[13], back / 2 / std::tan(c[12] * M_PI / 360), 1e-4) << "focal length, frame " << frame;
      EXPECT_NEAR(b[15], solve.aspect, 1e-6) << "aspect, frame " << frame;
      EXPECT_NEAR(b[16], centre.x, 1e-6) << "lens centre across, frame " << frame;
      EXPECT_NEAR(b[17], -centre.y, 1e-6) << "lens centre up, frame " << frame;
      ++compared;
    }
    EXPECT_EQ(compared, int(frames.size()));
  }
}

/// A solve whose lens zooms, so that a focal length read once, or keyed wrongly, shows.
class ZoomingExportTest : public ExportTest {
 protected:
  ZoomingExportTest() : ExportTest({.frames = 40, .zoom = true}) {}
};

TEST_F(ZoomingExportTest, BlenderImportsEachExportedCameraAsTheSolvedOne) {
  UseProgramExporters();
  ExpectBlenderImportsTheSolvedCamera({0, 1, 17, 30, 39});
}

/// The same solve on a shot taller than wide, held upright: 1080 by 1920 square pixels.
class PortraitExportTest : public ExportTest {
 protected:
  PortraitExportTest() : ExportTest({.frames = 20, .zoom = true}) {
    MrvI& scene = session.scene;
    footage = ShotImageSize{1080, 1920};
    scene.shotCaches = {std::make_shared<SizedImages>(*footage)};
    scene.Begin();
    scene.Put(1080.0 / 1920, SHOT, 0, SHOT_ASPECT);
    scene.Accept("Upright");
  }
};

// The sensor's width is the picture's width on a tall shot too: Blender fits the back to the longer side unless it
// is told otherwise, which would narrow the view by the shot's aspect.
TEST_F(PortraitExportTest, BlenderImportsEachExportedCameraAsTheSolvedOne) {
  UseProgramExporters();
  ExpectBlenderImportsTheSolvedCamera({0, 7, 19});
}

/// The same solve through an anamorphic lens: 1000 by 800 pixels twice as wide as high, a picture 2.5 times as wide
/// as high.
class AnamorphicExportTest : public ExportTest {
 protected:
  AnamorphicExportTest() : ExportTest({.frames = 20, .zoom = true}) {
    MrvI& scene = session.scene;
    footage = ShotImageSize{1000, 800};
    scene.shotCaches = {std::make_shared<SizedImages>(*footage)};
    scene.Begin();
    scene.Put(2.5, SHOT, 0, SHOT_ASPECT);
    scene.Accept("Squeezed");
  }
};

// Wider pixels, and then pixels narrower than they are high (720 by 480 pixels making a picture 1.2 times as wide as
// high), which Blender keeps as taller ones.
TEST_F(AnamorphicExportTest, BlenderImportsEachExportedCameraAsTheSolvedOne) {
  UseProgramExporters();
  ExpectBlenderImportsTheSolvedCamera({0, 7, 19});
  footage = ShotImageSize{720, 480};
  session.scene.Begin();
  session.scene.Put(1.2, SHOT, 0, SHOT_ASPECT);
  session.scene.Accept("Narrow pixels");
  ExpectBlenderImportsTheSolvedCamera({0, 19});
}

/// The same solve through a classic lens whose centre, where the camera's axis meets the picture, is off its middle.
class OffCentreExportTest : public ExportTest {
 protected:
  OffCentreExportTest() : ExportTest({.frames = 20, .zoom = true}) {
    MrvI& scene = session.scene;
    scene.Begin();
    scene.Put(kLensClassic, OBJECT, scene.ActiveObject(), OBJ_LENSTYPE);
    scene.Put(MvPoint{0.12, -0.07}, OBJECT, scene.ActiveObject(), OBJ_LENS_CENTER);
    scene.Accept("Lens centre");
  }
};

// Also on a tall shot, whose frame Blender fits to its width once the user has set it so.
TEST_F(OffCentreExportTest, BlenderImportsEachExportedCameraAsTheSolvedOne) {
  UseProgramExporters();
  ExpectBlenderImportsTheSolvedCamera({0, 7, 19});
  footage = ShotImageSize{1080, 1920};
  session.scene.Begin();
  session.scene.Put(1080.0 / 1920, SHOT, 0, SHOT_ASPECT);
  session.scene.Accept("Upright");
  ExpectBlenderImportsTheSolvedCamera({0, 19});
}

/// The rotation of Euler angles in radians, about X, Y and Z, applied in `order` (such as "XYZ": X turns first), as
/// rows.
std::array<std::array<double, 3>, 3> EulerRotation(const std::string& order, const std::array<double, 3>& angles) {
  using Matrix = std::array<std::array<double, 3>, 3>;
  Matrix r{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (const char axis : order) {
    const int i = axis - 'X', j = (i + 1) % 3, k = (i + 2) % 3;
    const double c = std::cos(angles[i]), s = std::sin(angles[i]);
    Matrix turn{};
    turn[i][i] = 1, turn[j][j] = c, turn[k][k] = c, turn[j][k] = -s, turn[k][j] = s;
    Matrix product{};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        for (int m = 0; m < 3; ++m) product[a][b] += turn[a][m] * r[m][b];
    r = product;
  }
  return r;
}

/// Keyed curves of a Y-up program's camera, by the frame counted from 1, against the solve: translate is the solved
/// place, the rotation by the program's rotation order in degrees has the solved camera's axes as its columns, and the
/// focal length over the horizontal aperture (millimetres) gives the field of view.
void ExpectYUpCamera(const Solve& solve, const std::vector<std::map<int, double>>& translate,
                     const std::vector<std::map<int, double>>& rotate, const std::map<int, double>& focal,
                     double aperture, const std::string& order) {
  const double radians = M_PI / 180;
  // Ours to theirs: (x, y, z) is (x, z, -y).
  const auto yUp = [](double x, double y, double z) { return std::array<double, 3>{x, z, -y}; };
  for (const auto& [frame, c] : solve.cameras) {
    const int key = frame - solve.cameras.begin()->first + 1;
    const std::array<double, 3> place = yUp(c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(translate[i].at(key), place[i], 1e-6) << "frame " << frame;
    const auto r =
        EulerRotation(order, {rotate[0].at(key) * radians, rotate[1].at(key) * radians, rotate[2].at(key) * radians});
    for (int axis = 0; axis < 3; ++axis) {
      const std::array<double, 3> expected = yUp(c[3 + 3 * axis], c[4 + 3 * axis], c[5 + 3 * axis]);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i][axis], expected[i], 1e-6) << "frame " << frame << " axis " << axis;
    }
    EXPECT_NEAR(2 * std::atan(aperture / 2 / focal.at(key)) / radians, c[12], 1e-6) << "frame " << frame;
  }
}

/// The number after a word of a line of the text, such as " haperture 36"; NaN when it is missing.
double NumberAfter(const std::string& text, const std::string& word) {
  const size_t at = text.find(word);
  return at == std::string::npos ? NAN : std::atof(text.c_str() + at + word.size());
}

/// The keyed values of the curves of one knob of a Nuke node, as "{curve x1 v x2 v}" lists: frame to value, a map for
/// each curve.
std::vector<std::map<int, double>> NukeCurves(const std::string& text, const std::string& knob) {
  std::vector<std::map<int, double>> curves;
  const size_t at = text.find("\n " + knob + " {");
  if (at == std::string::npos) return curves;
  const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  for (size_t open = line.find("{curve"); open != std::string::npos; open = line.find("{curve", open + 1)) {
    std::istringstream words(line.substr(open + 6, line.find('}', open) - open - 6));
    std::map<int, double>& curve = curves.emplace_back();
    for (std::string frame; words >> frame;) words >> curve[std::stoi(frame.substr(1))];
  }
  return curves;
}

// The Nuke camera's translate and XYZ rotation rebuild the solved camera's place and axes in Nuke's Y-up world, and
// its focal length over the aperture gives the field of view, on every frame.
TEST_F(ZoomingExportTest, TheNukeCameraIsTheSolvedCameraInAYUpWorld) {
  UseProgramExporters();
  std::string errors;
  ASSERT_TRUE(Export(output.File("scene.nk"), "Nuke", &errors)) << errors;
  ASSERT_TRUE(Export(output.File("solve.txt"), "Camera and Trackers (text)", &errors)) << errors;
  const std::string nuke = output.Read("scene.nk");
  EXPECT_NE(nuke.find("Root {"), std::string::npos);
  EXPECT_NE(nuke.find("Camera2 {"), std::string::npos);
  EXPECT_NE(nuke.find("rot_order XYZ"), std::string::npos);
  // The Root's format is named after the camera.
  EXPECT_NE(nuke.find(" 1 Camera01_format\"\n"), std::string::npos) << nuke.substr(0, 200);
  const auto translate = NukeCurves(nuke, "translate"), rotate = NukeCurves(nuke, "rotate"),
             focal = NukeCurves(nuke, "focal");
  ASSERT_EQ(translate.size(), 3u);
  ASSERT_EQ(rotate.size(), 3u);
  ASSERT_EQ(focal.size(), 1u);
  const Solve solve = ReadSolve(output.Read("solve.txt"));
  ASSERT_EQ(translate[0].size(), solve.cameras.size());
  // Nuke's focal length and apertures are in millimetres; the vertical aperture keeps the image's shape.
  const double haperture = NumberAfter(nuke, "\n haperture "), vaperture = NumberAfter(nuke, "\n vaperture ");
  EXPECT_NEAR(haperture / vaperture, solve.aspect, 1e-6);
  const size_t order = nuke.find(" rot_order ") + 11;
  ExpectYUpCamera(solve, translate, rotate, focal[0], haperture, nuke.substr(order, 3));
}

/// The keys of a Maya animation curve node: frame to value.
std::map<int, double> MayaCurve(const std::string& text, const std::string& node) {
  std::map<int, double> keys;
  const size_t at = text.find("-n \"" + node + "\";");
  if (at == std::string::npos) return keys;
  const size_t list = text.find("\"", text.find(".ktv[", at)) + 1, end = text.find(';', list);
  std::istringstream words(text.substr(list, end - list));
  for (int frame; words >> frame;) words >> keys[frame];
  return keys;
}

// The Maya camera's keyed translate and xyz rotate rebuild the solved camera in Maya's Y-up world, its focal length
// over the film aperture gives the field of view, and every curve is connected to the camera.
TEST_F(ZoomingExportTest, TheMayaCameraIsTheSolvedCameraInAYUpWorld) {
  UseProgramExporters();
  std::string errors;
  ASSERT_TRUE(Export(output.File("scene.ma"), "Maya ASCII", &errors)) << errors;
  ASSERT_TRUE(Export(output.File("solve.txt"), "Camera and Trackers (text)", &errors)) << errors;
  const std::string maya = output.Read("scene.ma");
  EXPECT_TRUE(maya.starts_with("//Maya ASCII")) << maya.substr(0, 40);
  const Solve solve = ReadSolve(output.Read("solve.txt"));
  const std::string name = "Camera01";
  std::vector<std::map<int, double>> curves;
  for (const char* channel :
       {"translateX", "translateY", "translateZ", "rotateX", "rotateY", "rotateZ", "focalLength"}) {
    curves.push_back(MayaCurve(maya, name + "_" + channel));
    ASSERT_EQ(curves.back().size(), solve.cameras.size()) << channel;
    EXPECT_NE(maya.find("connectAttr \"" + name + "_" + channel + ".o\""), std::string::npos) << channel;
  }
  // A locator for each solved tracker; the test scene has no far ones.
  size_t locators = 0;
  for (size_t at = maya.find("createNode locator"); at != std::string::npos;
       at = maya.find("createNode locator", at + 1))
    ++locators;
  EXPECT_EQ(locators, solve.points.size());
  // Maya's film aperture (".cap": horizontal and vertical) is in inches, its focal length in millimetres, and its
  // rotate order (".ro") counts xyz, yzx, zxy, xzy, yxz, zyx from 0.
  const std::string capture = "setAttr \".cap\" -type \"double2\" ";
  std::istringstream aperture(maya.substr(maya.find(capture) + capture.size()));
  double across = 0, down = 0;
  aperture >> across >> down;
  EXPECT_NEAR(across / down, solve.aspect, 1e-6);
  const char* orders[] = {"XYZ", "YZX", "ZXY", "XZY", "YXZ", "ZYX"};
  const int order = int(NumberAfter(maya, "setAttr \".ro\" "));
  ASSERT_GE(order, 0);
  ASSERT_LT(order, 6);
  ExpectYUpCamera(solve, {curves[0], curves[1], curves[2]}, {curves[3], curves[4], curves[5]}, curves[6], across * 25.4,
                  orders[order]);
}

/// The numbers of the JavaScript array literal "var NAME = [...];", nested lists flattened.
std::vector<double> JsxNumbers(const std::string& text, const std::string& name) {
  std::vector<double> numbers;
  const size_t at = text.find("var " + name + " = [");
  if (at == std::string::npos) return numbers;
  std::string list = text.substr(at + name.size() + 7, text.find("];", at) - at - name.size() - 7);
  for (char& c : list)
    if (c == '[' || c == ']' || c == ',') c = ' ';
  std::istringstream words(list);
  for (double value; words >> value;) numbers.push_back(value);
  return numbers;
}

// The After Effects script's comp has the shot's size and rate; its camera, keyed by time, has the solved place in
// comp pixels (X right, Y down, Z into the screen, our origin at the comp's centre, 100 pixels a unit), X Rotation
// then Y then Z giving the solved camera's axes with its Y and Z turned round, and a zoom that gives the field of
// view across the comp's width; a 3-D null sits at each solved tracker.
TEST_F(ZoomingExportTest, TheAfterEffectsCameraIsTheSolvedCameraInCompPixels) {
  UseProgramExporters();
  std::string errors;
  ASSERT_TRUE(Export(output.File("scene.jsx"), "After Effects", &errors)) << errors;
  ASSERT_TRUE(Export(output.File("solve.txt"), "Camera and Trackers (text)", &errors)) << errors;
  const std::string jsx = output.Read("scene.jsx");
  const Solve solve = ReadSolve(output.Read("solve.txt"));
  ASSERT_FALSE(solve.cameras.empty());

  const std::string addComp = "app.project.items.addComp(\"Camera01\", ";
  const size_t comp = jsx.find(addComp);
  ASSERT_NE(comp, std::string::npos) << jsx.substr(0, 400);
  // The whole build is one undo step in After Effects, named after the camera.
  EXPECT_NE(jsx.find("app.beginUndoGroup(\"Moravelle camera Camera01\");\n"), std::string::npos) << jsx.substr(0, 400);
  const size_t from = comp + addComp.size();
  std::string arguments = jsx.substr(from, jsx.find(");", from) - from);
  for (char& c : arguments)
    if (c == ',') c = ' ';
  double width = 0, height = 0, pixelAspect = 0, duration = 0, rate = 0;
  std::istringstream(arguments) >> width >> height >> pixelAspect >> duration >> rate;
  EXPECT_EQ(width, solve.width);
  EXPECT_EQ(height, solve.height);
  EXPECT_NEAR(pixelAspect, solve.aspect * solve.height / solve.width, 1e-6);
  ASSERT_GT(rate, 0);
  EXPECT_NEAR(duration * rate, solve.cameras.rbegin()->first - solve.cameras.begin()->first + 1, 1e-6);
  EXPECT_NE(jsx.find("camera.autoOrient = AutoOrientType.NO_AUTO_ORIENT;"), std::string::npos);
  for (const char* property : {"Position", "X Rotation", "Y Rotation", "Z Rotation"})
    EXPECT_NE(jsx.find("transform.property(\"" + std::string(property) + "\").setValuesAtTimes(times, "),
              std::string::npos)
        << property;
  EXPECT_NE(jsx.find("property(\"Zoom\").setValuesAtTimes(times, zooms);"), std::string::npos);

  const std::vector<double> times = JsxNumbers(jsx, "times"), positions = JsxNumbers(jsx, "positions"),
                            rx = JsxNumbers(jsx, "xRotations"), ry = JsxNumbers(jsx, "yRotations"),
                            rz = JsxNumbers(jsx, "zRotations"), zooms = JsxNumbers(jsx, "zooms");
  ASSERT_EQ(times.size(), solve.cameras.size());
  ASSERT_EQ(positions.size(), 3 * times.size());
  ASSERT_EQ(rx.size(), times.size());
  ASSERT_EQ(ry.size(), times.size());
  ASSERT_EQ(rz.size(), times.size());
  ASSERT_EQ(zooms.size(), times.size());
  const double scale = 100, radians = M_PI / 180;
  // Ours to the comp's: (x, y, z) is (x, -z, y), our origin at the centre.
  const auto comped = [&](double x, double y, double z) {
    return std::array<double, 3>{width / 2 + scale * x, height / 2 - scale * z, scale * y};
  };
  size_t key = 0;
  for (const auto& [frame, c] : solve.cameras) {
    EXPECT_EQ(std::lround(times[key] * rate), frame - solve.cameras.begin()->first) << "frame " << frame;
    const std::array<double, 3> place = comped(c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(positions[3 * key + i], place[i], 1e-3) << "frame " << frame;
    const double x = rx[key] * radians, y = ry[key] * radians, z = rz[key] * radians;
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                 sz = std::sin(z);
    const double r[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                            {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                            {-sy, sx * cy, cx * cy}};
    // The comp camera's right, down and forward axes are our camera's right, -up and -backward.
    for (int axis = 0; axis < 3; ++axis) {
      const double sign = axis == 0 ? 1 : -1;
      const double ax = c[3 + 3 * axis], ay = c[4 + 3 * axis], az = c[5 + 3 * axis];
      const double expected[3] = {sign * ax, -sign * az, sign * ay};
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i][axis], expected[i], 1e-6) << "frame " << frame << " axis " << axis;
    }
    EXPECT_NEAR(2 * std::atan(width / 2 / zooms[key]) / radians, c[12], 1e-6) << "frame " << frame;
    ++key;
  }

  // A null at each solved tracker; the test scene has no far ones.
  size_t nulls = 0;
  for (size_t at = jsx.find("comp.layers.addNull();"); at != std::string::npos;
       at = jsx.find("comp.layers.addNull();", at + 1), ++nulls) {
    const size_t nameAt = jsx.find("tracker.name = \"", at) + 16;
    std::string name = jsx.substr(nameAt, jsx.find('"', nameAt) - nameAt);
    std::replace(name.begin(), name.end(), ' ', '_');
    const auto point = solve.points.find(name);
    ASSERT_NE(point, solve.points.end()) << name;
    const size_t valueAt = jsx.find("setValue([", nameAt) + 10;
    std::string value = jsx.substr(valueAt, jsx.find(']', valueAt) - valueAt);
    std::replace(value.begin(), value.end(), ',', ' ');
    std::array<double, 3> position{};
    std::istringstream(value) >> position[0] >> position[1] >> position[2];
    const std::array<double, 3> expected = comped(point->second[0], point->second[1], point->second[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(position[i], expected[i], 1e-3) << name;
  }
  EXPECT_EQ(nulls, solve.points.size());
  EXPECT_NE(jsx.find("app.endUndoGroup();"), std::string::npos);
}

// Every tracked position in pixels from the top left, as compositing programs read 2-D tracks.
TEST_F(ExportTest, TheTwoDTracksExporterWritesEachTrackedPositionInPixels) {
  ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
  const std::string file = output.File("tracks.txt");
  std::string errors;
  ASSERT_TRUE(Export(file, "2-D Tracks (text)", &errors)) << errors;
  std::istringstream lines(output.Read("tracks.txt"));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "# tracker frame x y");
  MrvI& scene = session.scene;
  std::map<std::string, int> byName;
  for (int t = 0; t < scene.Count(TRACKER); ++t) byName[scene.GetTkName(t)] = t;
  const double width = scene.GetShotRawWidth(0), height = scene.GetShotRawHeight(0);
  int read = 0;
  std::string name;
  int frame = 0;
  double x = 0, y = 0;
  while (lines >> name >> frame >> x >> y) {
    ASSERT_TRUE(byName.contains(name)) << name;
    const MvPoint uv = scene.GetTkUV(byName[name], frame);
    EXPECT_NEAR(x, (uv.x + 1) / 2 * width, 1e-4) << name << " " << frame;
    EXPECT_NEAR(y, (uv.y + 1) / 2 * height, 1e-4) << name << " " << frame;
    ++read;
  }
  EXPECT_GT(read, 300);
}

/// The four corners of a planar tracker on each frame, in pixels from the image's top left: top left, top right,
/// bottom left, bottom right.
using PlanarCornerPixels = std::map<int, std::array<MvPoint, 4>>;

/// A planar tracker of the camera that is tracked on frames 5 to 14 only, its corners moving; a 3-D one keeps them
/// homogeneous, with a weight other than 1. Gives the corners in pixels.
PlanarCornerPixels AddPlanarTracker(MrvI& scene, const std::string& name, bool threeD) {
  const int tracker = scene.NewTracker(0);
  scene.SetTkName(tracker, name);
  scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene.Put(threeD ? PLANAR_3D : 0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  scene.SetTkEnabled(tracker, 5, true);
  const double width = scene.GetShotRawWidth(0), height = scene.GetShotRawHeight(0);
  PlanarCornerPixels pixels;
  for (int frame = 5; frame <= 14; ++frame) {
    const double f = frame, weight = threeD ? 1.5 + 0.1 * (frame % 3) : 1;
    const MvPoint corners[4] = {{-0.3 + 0.01 * f, -0.2}, {0.2 + 0.01 * f, -0.25}, {-0.25, 0.3 - 0.01 * f}, {0.3, 0.28}};
    for (int k = 0; k < 4; ++k) {
      scene.Put(Vector(corners[k].x * weight, corners[k].y * weight, weight), TRACKER, tracker,
                TRACKER_PLANAR_CORNERS + k, frame);
      pixels[frame][k] = {(corners[k].x + 1) / 2 * width, (corners[k].y + 1) / 2 * height};
    }
    scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {0.01 * f, 0.03});
  }
  return pixels;
}

/// The corners of the 2-D Tracks export's "NAME_TL" … "NAME_BR" lines, by frame.
PlanarCornerPixels TwoDTrackCorners(const std::string& text, const std::string& name) {
  PlanarCornerPixels corners;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  const std::string suffixes[4] = {"_TL", "_TR", "_BL", "_BR"};
  std::string tracker;
  int frame = 0;
  double x = 0, y = 0;
  while (lines >> tracker >> frame >> x >> y)
    for (int k = 0; k < 4; ++k)
      if (tracker == name + suffixes[k]) corners[frame][k] = {x, y};
  return corners;
}

/// The keys of the Corner Pin of the After Effects solid made for a planar tracker, by frame counted from the shot's
/// first.
PlanarCornerPixels AfterEffectsCorners(const std::string& jsx, const std::string& name, double rate) {
  PlanarCornerPixels corners;
  const size_t solid = jsx.find("addSolid([1, 1, 1], \"" + name + " corner pin\"");
  if (solid == std::string::npos) return corners;
  const std::string rest = jsx.substr(solid);
  const std::vector<double> times = JsxNumbers(rest, "pinTimes");
  const char* properties[4] = {"Upper Left", "Upper Right", "Lower Left", "Lower Right"};
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    at = rest.find("var pinCorners = [", at + 1);
    const std::vector<double> values = JsxNumbers(rest.substr(at), "pinCorners");
    const size_t set = rest.find("corners.property(\"", at);
    EXPECT_EQ(rest.substr(set + 18, std::strlen(properties[k])), properties[k]);
    if (values.size() != 2 * times.size()) return {};
    for (size_t i = 0; i < times.size(); ++i)
      corners[int(std::lround(times[i] * rate))][k] = {values[2 * i], values[2 * i + 1]};
  }
  return corners;
}

/// The "to" corners of the Nuke CornerPin2D named for a planar tracker, turned to pixels from the top left, by Nuke's
/// frame. Nuke's to1 … to4 go round from the bottom left: bottom right, top right, top left.
PlanarCornerPixels NukeCorners(const std::string& nuke, const std::string& name, double height) {
  PlanarCornerPixels corners;
  const size_t end = nuke.find(" name " + name + "_CornerPin\n");
  const size_t start = nuke.rfind("CornerPin2D {", end);
  if (end == std::string::npos || start == std::string::npos) return corners;
  const std::string node = nuke.substr(start, end - start);
  const int ours[4] = {2, 3, 1, 0};
  for (int k = 0; k < 4; ++k) {
    const std::vector<std::map<int, double>> curves = NukeCurves(node, "to" + std::to_string(k + 1));
    if (curves.size() != 2) return {};
    for (const auto& [frame, x] : curves[0]) corners[frame][ours[k]] = {x, height - curves[1].at(frame)};
  }
  return corners;
}

// A planar tracker reaches each compositing export as its four corners on each frame it is tracked, and on no other:
// the 2-D Tracks text as four more tracks named after it, After Effects as the Corner Pin of a solid, Nuke as a
// CornerPin2D; a 3-D planar tracker's homogeneous corners arrive as image positions too.
TEST_F(ExportTest, EachPlanarTrackerReachesTheCompositorAsItsFourCornersAFrame) {
  ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
  MrvI& scene = session.scene;
  scene.Begin();
  const std::map<std::string, PlanarCornerPixels> planars = {{"Card", AddPlanarTracker(scene, "Card", false)},
                                                             {"Sign", AddPlanarTracker(scene, "Sign", true)}};
  scene.Accept("Planar");
  const double rate = scene.GetShotRate(0), height = scene.GetShotRawHeight(0);
  std::string errors;
  ASSERT_TRUE(Export(output.File("tracks.txt"), "2-D Tracks (text)", &errors)) << errors;
  ASSERT_TRUE(Export(output.File("scene.jsx"), "After Effects", &errors)) << errors;
  ASSERT_TRUE(Export(output.File("scene.nk"), "Nuke", &errors)) << errors;
  const std::string tracks = output.Read("tracks.txt"), jsx = output.Read("scene.jsx"), nuke = output.Read("scene.nk");
  for (const auto& [name, expected] : planars) {
    SCOPED_TRACE(name);
    // The shot starts at frame 0, which Nuke numbers 1.
    PlanarCornerPixels fromNuke;
    for (const auto& [frame, corners] : NukeCorners(nuke, name, height)) fromNuke[frame - 1] = corners;
    const std::pair<const char*, PlanarCornerPixels> exported[] = {
        {"2-D Tracks", TwoDTrackCorners(tracks, name)},
        {"After Effects", AfterEffectsCorners(jsx, name, rate)},
        {"Nuke", fromNuke},
    };
    for (const auto& [format, corners] : exported) {
      SCOPED_TRACE(format);
      ASSERT_EQ(corners.size(), expected.size());
      for (const auto& [frame, pixels] : expected) {
        ASSERT_TRUE(corners.contains(frame)) << "frame " << frame;
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(corners.at(frame)[k].x, pixels[k].x, 1e-4) << "frame " << frame << " corner " << k;
          EXPECT_NEAR(corners.at(frame)[k].y, pixels[k].y, 1e-4) << "frame " << frame << " corner " << k;
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(ExportTest, MultiExportRunsEachEnabledPresetAsOneUndoStep) {
  AddExporter("plain.tsl", "Plain", "Cam[1].nm \"\\n\"");
  ReloadScriptLists(session.scene);
  Prefs().Begin();
  WFPreset& exporters = PresetStore().Current(WFSRC_SCENE)->NewChild("Exporters", "Exporters");
  for (const char* name : {"first", "second", "off"}) {
    WFPreset& preset = exporters.NewChild(name, "Exporter");
    preset.SetStringValue("Exporter name", "Plain");
    preset.SetStringValue("Export File Name", output.File(name) + ".dat");
    preset.SetIntValue("Multi-export enabled", std::string_view(name) != "off");
  }
  Prefs().Accept("Set up");
  // Set here, as the user sets a stage's destination.
  for (const char* name : {"first", "second", "off"}) RememberChosenExportFile(output.File(name) + ".dat");
  const int steps = session.scene.UndoCount();
  std::string result;
  EXPECT_EQ(RunMultiExport(session.scene, &result), 2) << result;
  EXPECT_EQ(output.Read("first.txt"), "Camera01\n");
  EXPECT_EQ(output.Read("second.txt"), "Camera01\n");
  EXPECT_EQ(output.Read("off.txt"), "");
  EXPECT_EQ(session.scene.UndoCount(), steps + 1);
}

}  // namespace

namespace {

TEST_F(ExportTest, ExportAgainAsksThePrecheckWhetherTheStoredSettingsWillDo) {
  AddExporter("again.tsl", "Again",
              "function Fine() return 1 end d = NewDialog(\"again\", \"Again\") "
              "d.Check(\"x\", \"X\", 1) d.SetPrecheck(\"Fine\") d.Show() \"done\"");
  AddExporter("broken.tsl", "Broken",
              "d = NewDialog(\"broken\", \"Broken\") d.SetPrecheck(\"Missing\") d.Show() \"done\"");
  ReloadScriptLists(session.scene);
  std::string result;
  const auto again = [&](const char* title, const std::string& file) {
    result.clear();
    return RunExporter(
        session.scene,
        {.exporter = FindScriptByTitle(Scripts().exporters, title), .outputFile = file, .mode = ExportMode::Again},
        {.result = &result});
  };
  EXPECT_TRUE(again("Again", output.File("again.txt"))) << result;
  EXPECT_EQ(output.Read("again.txt"), "done");
  EXPECT_FALSE(again("Broken", output.File("broken.txt")));
  EXPECT_NE(result.find("Precheck function is undefined"), std::string::npos) << result;
}

// File > Export: the chooser comes first; a scene that has exported nothing yet starts it in the "Exports" folder
// preference, its tokens resolved, and proposes the scene's name with the exporter's extension.
class ExportChooserTest : public WindowTest {
 protected:
  ExportChooserTest() { ExtraScriptFolders() = {scripts.Path()}; }
  ~ExportChooserTest() override { ExtraScriptFolders().clear(); }

  TempFolder scripts, output;
  ScriptedScene session;
};

TEST_F(ExportChooserTest, TheChooserStartsInTheResolvedExportsFolder) {
  scripts.Write("plain.tsl", "//TESSELX .txt Plain\n@[]@");
  ReloadScriptLists(session.scene);
  const std::string exports = PrefFolder(PREF_FOLDER_EXPORT), projects = PrefFolder(PREF_FOLDER_PROJECTS);
  SetPrefFolder(PREF_FOLDER_EXPORT, "<PROJECTS>/exports");
  SetPrefFolder(PREF_FOLDER_PROJECTS, output.Path());
  std::string shown, result;
  drive::WhenModal([&] {
    shown = drive::ChooserFolder();
    drive::ChooseFile(output.File("exports/plain.txt"));
  });
  EXPECT_TRUE(ExportWithExporter(session.scene, "Plain", &result)) << result;
  SetPrefFolder(PREF_FOLDER_EXPORT, exports);
  SetPrefFolder(PREF_FOLDER_PROJECTS, projects);
  EXPECT_EQ(shown, output.File("exports"));
  EXPECT_EQ(session.scene.GetS(SCENE, SCENE_EXPFIL), output.File("exports/plain.txt"));
}

// A multi-export file template naming "<EXPORTER>" names the exporter of its own preset, not the one the scene
// exported with last; two presets sharing the template each write their own file.
TEST_F(ExportChooserTest, AMultiExportTemplateNamesItsOwnExporter) {
  scripts.Write("alpha.tsl", "//TESSELX .txt Alpha\n@[\"alpha\"]@");
  scripts.Write("beta.tsl", "//TESSELX .txt Beta\n@[\"beta\"]@");
  ReloadScriptLists(session.scene);
  std::string result;
  drive::WhenModal([&] { drive::ChooseFile(output.File("by_hand.txt")); });
  ASSERT_TRUE(ExportWithExporter(session.scene, "Beta", &result)) << result;
  ASSERT_EQ(session.scene.GetS(SCENE, SCENE_EXPTYPE), "Beta");
  Prefs().Begin();
  WFPreset& exporters = PresetStore().Current(WFSRC_SCENE)->NewChild("Exporters", "Exporters");
  for (const char* title : {"Alpha", "Beta"}) {
    WFPreset& preset = exporters.NewChild(title, "Exporter");
    preset.SetStringValue("Exporter name", title);
    preset.SetStringValue("Tagged Export File", output.File("multi/<EXPORTER>"));
    preset.SetIntValue("Multi-export enabled", 1);
  }
  Prefs().Accept("Set up");
  RememberChosenExportFile(output.File("multi/<EXPORTER>"));
  result.clear();
  EXPECT_EQ(RunMultiExport(session.scene, &result), 2) << result;
  EXPECT_EQ(output.Read("multi/Alpha.txt"), "alpha");
  EXPECT_EQ(output.Read("multi/Beta.txt"), "beta");
  EXPECT_EQ(session.scene.GetS(SCENE, SCENE_EXPTYPE), "Beta");
  EXPECT_EQ(session.scene.GetS(SCENE, SCENE_EXPFIL), output.File("by_hand.txt"));
}

}  // namespace
