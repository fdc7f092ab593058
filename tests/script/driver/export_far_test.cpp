// Far trackers through the exporters that place trackers in 3-D: a far tracker is a direction from the camera, so what
// stands for it must lie along that direction from where the camera stands, and be seen where it was tracked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "core/math/transform.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/scene/solved_scene.h"

namespace {

// Where the tripod stands: away from the world's origin, so that a direction taken from the origin shows.
const Vector kTripod{40, -30, 20};
constexpr int kFarTrackers = 12;

/// The camera of a solved tripod shot that pans and tilts, and far trackers tracked where their directions are seen.
class ExportFarTest : public testing::Test {
 protected:
  ExportFarTest() {
    ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
    ReloadScriptLists(session.scene);
    MrvI& scene = session.scene;
    scene.Begin();
    MakeSolvedScene(scene, {.trackers = 0});
    const int first = scene.GetShotStart(0), last = scene.GetShotEnd(0);
    for (int frame = first; frame <= last; ++frame) {
      const double progress = double(frame - first) / (last - first);
      Transform pose = RotationZ(0.4 + 0.8 * progress) * RotationX(1.1 + 0.2 * progress);
      pose.t = kTripod;
      scene.SetObjTransform(0, frame, {pose, KEY_VALID}, PATH_SOLVED);
    }
    for (int i = 0; i < kFarTrackers; ++i) {
      // Each direction is in view on a frame of its own: the camera looks down its -Z, its axes being the rows.
      const Transform seen = scene.GetObjTransformValue(0, first + i * (last - first) / kFarTrackers);
      const Vector direction =
          seen.row[0] * (0.25 * std::sin(1.7 * i)) + seen.row[1] * (0.15 * std::cos(2.3 * i)) - seen.row[2];
      const int tracker = scene.NewTracker(0);
      scene.PutS("Far" + std::to_string(i), TRACKER, tracker, TRACKER_NAME);
      scene.Put(1, TRACKER, tracker, TRACKER_WANTFAR);
      scene.Put(1, TRACKER, tracker, TRACKER_GOTFAR);
      scene.SetTkSolved(tracker, direction * (100 / Length(direction)), TKSOLVE_STATIC);
      scene.SetTkEnabled(tracker, first, true);
      for (int frame = first; frame <= last; ++frame) {
        const auto uv = scene.GetTkPredictedUV(tracker, frame);
        if (!uv || std::fabs(uv->x) > 1 || std::fabs(uv->y) > 1) continue;
        scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, *uv);
        tracked[{"Far" + std::to_string(i), frame}] = *uv;
      }
    }
    scene.Accept("Tripod solve");
  }
  ~ExportFarTest() override { ExtraScriptFolders().clear(); }

  void Export(const std::string& file, const std::string& title) {
    const int exporter = FindScriptByTitle(Scripts().exporters, title);
    ASSERT_GE(exporter, 0) << title;
    std::string result;
    ASSERT_TRUE(
        RunExporter(session.scene, {.exporter = exporter, .outputFile = file}, {.result = &result, .noDialogs = 1}))
        << result;
  }

  /// The RMS in pixels between where each tracked frame of a far tracker sees `placed` (the world point that an
  /// export put for it, by name) and where the tracker was tracked; every tracked frame must have its point.
  double RmsPixels(const std::map<std::string, Vector>& placed) {
    MrvI& scene = session.scene;
    const double width = scene.GetShotRawWidth(0), height = scene.GetShotRawHeight(0);
    double squares = 0;
    for (const auto& [key, uv] : tracked) {
      const auto point = placed.find(key.first);
      EXPECT_TRUE(point != placed.end()) << key.first;
      if (point == placed.end()) return INFINITY;
      const auto seen = scene.ProjectToImage(0, key.second, point->second);
      if (!seen) return INFINITY;
      const double du = (seen->x - uv.x) * width / 2, dv = (seen->y - uv.y) * height / 2;
      squares += du * du + dv * dv;
    }
    return std::sqrt(squares / tracked.size());
  }

  /// Blender's world_to_camera_view of each empty on each tracked frame, against the tracks, in pixels.
  double BlenderRmsPixels(const std::string& script) {
    const std::string seen = output.File("seen.txt"), log = output.File("blender.txt");
    const std::string check = output.Write("check.py", R"(import bpy
from bpy_extras.object_utils import world_to_camera_view
scene = bpy.context.scene
with open(")" + seen + R"(", "w") as out:
    for frame in range(scene.frame_start, scene.frame_end + 1):
        scene.frame_set(frame)
        for item in scene.objects:
            if item.type == 'EMPTY':
                x, y, _ = world_to_camera_view(scene, scene.camera, item.location)
                out.write("%s %d %.9f %.9f\n" % (item.name, frame - scene.frame_start, 2 * x - 1, 1 - 2 * y))
)");
    const std::string command = "blender -b --factory-startup --python-exit-code 1 --python '" + script +
                                "' --python '" + check + "' > '" + log + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << output.Read("blender.txt");
    std::istringstream lines(output.Read("seen.txt"));
    std::string name;
    int frame = 0;
    double u = 0, v = 0, squares = 0;
    size_t compared = 0;
    const double width = session.scene.GetShotRawWidth(0), height = session.scene.GetShotRawHeight(0);
    while (lines >> name >> frame >> u >> v) {
      const auto found = tracked.find({name, frame + session.scene.GetShotStart(0)});
      if (found == tracked.end()) continue;
      const double du = (u - found->second.x) * width / 2, dv = (v - found->second.y) * height / 2;
      squares += du * du + dv * dv;
      ++compared;
    }
    EXPECT_EQ(compared, tracked.size()) << output.Read("blender.txt");
    return compared ? std::sqrt(squares / compared) : INFINITY;
  }

  std::map<std::pair<std::string, int>, MvPoint> tracked;
  TempFolder output;
  ScriptedScene session;
};

/// The number lists after each `lead` in `text`, by the name that the text between `nameStart` and `nameEnd` gives.
std::map<std::string, std::vector<double>> NamedNumbers(const std::string& text, const std::string& nameStart,
                                                        const std::string& nameEnd, const std::string& lead,
                                                        const std::string& end) {
  std::map<std::string, std::vector<double>> found;
  for (size_t at = text.find(nameStart); at != std::string::npos; at = text.find(nameStart, at + 1)) {
    const size_t nameAt = at + nameStart.size(), valuesAt = text.find(lead, nameAt) + lead.size();
    std::string values = text.substr(valuesAt, text.find(end, valuesAt) - valuesAt);
    for (char& c : values)
      if (c == ',') c = ' ';
    std::istringstream numbers(values);
    std::vector<double>& list = found[text.substr(nameAt, text.find(nameEnd, nameAt) - nameAt)];
    for (double value; numbers >> value;) list.push_back(value);
  }
  return found;
}

TEST_F(ExportFarTest, BlenderPlacesAnEmptyAlongEachFarTrackersDirectionFromTheCamera) {
  ASSERT_GT(tracked.size(), 100u);
  const std::string script = output.File("scene.py");
  Export(script, "Blender (Python)");
  if (std::system("command -v blender > /dev/null 2>&1") != 0) GTEST_SKIP() << "Blender is not installed";
  EXPECT_LT(BlenderRmsPixels(script), 0.01);
}

TEST_F(ExportFarTest, AfterEffectsAndMayaPlaceANullAndALocatorAlongEachFarTrackersDirection) {
  Export(output.File("scene.jsx"), "After Effects");
  // A comp point (x, y, z) in pixels, 100 a unit, our origin at the comp's centre, is ours (x, z, -y).
  const double cx = session.scene.GetShotRawWidth(0) / 2, cy = session.scene.GetShotRawHeight(0) / 2, scale = 100;
  std::map<std::string, Vector> nulls;
  for (const auto& [name, p] : NamedNumbers(output.Read("scene.jsx"), "tracker.name = \"", "\"", "setValue([", "]"))
    if (p.size() == 3) nulls[name] = {(p[0] - cx) / scale, p[2] / scale, (cy - p[1]) / scale};
  EXPECT_EQ(nulls.size(), size_t(kFarTrackers));
  EXPECT_LT(RmsPixels(nulls), 0.01);

  Export(output.File("scene.ma"), "Maya ASCII");
  // Maya's (x, y, z) is ours (x, -z, y).
  std::map<std::string, Vector> locators;
  for (const auto& [name, p] :
       NamedNumbers(output.Read("scene.ma"), "createNode transform -n \"Far", "\"", "\"double3\"", ";"))
    if (p.size() == 3) locators["Far" + name] = {p[0], -p[2], p[1]};
  EXPECT_EQ(locators.size(), size_t(kFarTrackers));
  EXPECT_LT(RmsPixels(locators), 0.01);
}

// The PLY file has no names: each tracked position must be seen from some point of the cloud.
TEST_F(ExportFarTest, ThePlyExporterPutsFarPointsOutFromTheCamera) {
  Prefs().Begin();
  WFPreset& exporters = PresetStore().Current(WFSRC_SCENE)->NewChild("Exporters", "Exporters");
  // The exporter's settings, as its dialog keeps them: "Far trackers, as distant points" on.
  exporters.NewChild("3-D Points (PLY)", "3-D Points (PLY)")
      .NewChild("Far points", "3-D Points (PLY).pointsply")
      .SetIntValue("far", 1);
  Prefs().Accept("Far points");
  Export(output.File("points.ply"), "3-D Points (PLY)");
  std::istringstream lines(output.Read("points.ply"));
  for (std::string line; std::getline(lines, line) && line != "end_header";) continue;
  std::vector<Vector> points;
  for (Vector p; lines >> p.x >> p.y >> p.z;) points.push_back(p);
  ASSERT_EQ(points.size(), size_t(kFarTrackers));
  std::map<std::string, Vector> nearest;
  MrvI& scene = session.scene;
  for (const auto& [key, uv] : tracked) {
    double best = INFINITY;
    for (const Vector& p : points) {
      const auto seen = scene.ProjectToImage(0, key.second, p);
      if (seen && std::hypot(seen->x - uv.x, seen->y - uv.y) < best) {
        best = std::hypot(seen->x - uv.x, seen->y - uv.y);
        nearest[key.first] = p;
      }
    }
  }
  EXPECT_LT(RmsPixels(nearest), 0.01);
}

}  // namespace
