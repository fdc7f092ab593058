// Names through every exporter that writes another program's script or scene text. A name comes from whoever made the
// scene; each export is read back in its target's own syntax, token by token against an export of the same scene with
// plain names, so that a name that ends a literal, a comment or a line early shows as a token more or less.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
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

// Names that end a literal, a comment, a statement or a line in one target or another, and names that must come
// through readable. None is longer than a Blender name can be.
const std::vector<std::string> kHostileNames = {
    "cam\"; x\nsystem(\"id\");",
    "Cam\\\nopen('escaped', 'w')",
    "a'b`c$d[exec id]{e}f",
    "tab\there\r\nand back\\",
    "*/ </script> // -->",
    "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9d\x84\x9e",  // an accent, a snowman and a character beyond U+FFFF
    "line\xe2\x80\xa8sep\xc2\x85"
    "end\x0b",  // U+2028, U+0085, a vertical tab
    "broken \xff\xfe\x80 bytes",
    "3d; $(id) | x & > < %s %n",
    "",
};

struct Target {
  const char* title;
  const char* extension;
  const char* language;  // as tests/support/script/exported_names.py names it
};

constexpr Target kTargets[] = {
    {"Blender (Python)", ".py", "py"}, {"Maya ASCII", ".ma", "mel"},          {"Nuke", ".nk", "nuke"},
    {"After Effects", ".jsx", "js"},   {"2-D Tracks (text)", ".txt", "text"},
};

std::string Hex(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

class ExportNamesTest : public testing::Test {
 protected:
  ExportNamesTest() {
    ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
    ReloadScriptLists(session.scene);
    MrvI& scene = session.scene;
    scene.Begin();
    MakeSolvedScene(scene, {.movingObject = true});
    MeshGeometry geometry;
    geometry.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5}};
    geometry.faces = {Face{kAllEdges, {0, 1, 2}}};
    SetMeshGeometry(scene, NewMesh(scene), geometry);
    scene.Accept("Scene");
  }
  ~ExportNamesTest() override { ExtraScriptFolders().clear(); }

  /// Names every camera, object, mesh and tracker: with `hostile`, from the table turned by `turn`, else plainly.
  /// Gives the plain name and the hostile one of each, one line each, for the checker.
  std::string Name(bool hostile, size_t turn) {
    MrvI& scene = session.scene;
    const auto pick = [&](size_t i) { return kHostileNames[(turn + i) % kHostileNames.size()]; };
    std::string pairs;
    scene.Begin();
    const auto put = [&](const std::string& plain, const std::string& odd, int kind, int index, int attribute) {
      scene.PutS(hostile ? odd : plain, kind, index, attribute);
      pairs += plain + "\t" + Hex(odd) + "\n";
    };
    put("PnCamera", pick(0), OBJECT, 0, OBJ_NAME);
    put("PnObject", pick(1), OBJECT, 1, OBJ_NAME);
    put("PnMesh", pick(2), MESH, 0, MESH_NAME);
    // Tracker names differ from each other and from the camera's and the mesh's, as Blender's object names must.
    for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker) {
      char plain[32];
      std::snprintf(plain, sizeof plain, "PnTracker%02d", tracker);
      put(plain, "t" + std::to_string(tracker) + " " + pick(tracker), TRACKER, tracker, TRACKER_NAME);
    }
    scene.Accept("Names");
    return pairs;
  }

  void Export(const std::string& file, const Target& target) {
    const int exporter = FindScriptByTitle(Scripts().exporters, target.title);
    ASSERT_GE(exporter, 0) << target.title;
    std::string result;
    ASSERT_TRUE(
        RunExporter(session.scene, {.exporter = exporter, .outputFile = file}, {.result = &result, .noDialogs = 1}))
        << target.title << ": " << result;
  }

  TempFolder output;
  ScriptedScene session;
};

// Each name, whatever it holds, is one literal of the target and reads back as itself, or where the target takes
// only identifiers or words, as itself with "_" for what it can't hold; Blender, running each script, names its
// objects exactly so and runs nothing else.
TEST_F(ExportNamesTest, EveryExportedNameReadsBackAsOneLiteralOfItsTarget) {
  const std::string checker = TestSourceFolder() + "/tests/support/script/exported_names.py";
  std::string blenderCases;
  for (size_t turn = 0; turn < kHostileNames.size(); ++turn) {
    const std::string case_ = "case" + std::to_string(turn);
    const std::string names = output.Write(case_ + "_names.txt", Name(false, turn));
    for (const Target& target : kTargets) Export(output.File(case_ + "_plain" + target.extension), target);
    Name(true, turn);
    for (const Target& target : kTargets) {
      const std::string plain = output.File(case_ + "_plain" + target.extension),
                        hostile = output.File(case_ + "_hostile" + target.extension), report = case_ + "_report.txt";
      Export(hostile, target);
      const std::string command = "python3 '" + checker + "' " + target.language + " '" + plain + "' '" + hostile +
                                  "' '" + names + "' > '" + output.File(report) + "' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << target.title << " " << case_ << ": " << output.Read(report);
    }
    // Blender's objects: the camera, the mesh and an empty for each solved tracker of the camera.
    std::string expected =
        Hex(session.scene.GetS(OBJECT, 0, OBJ_NAME)) + " " + Hex(session.scene.GetS(MESH, 0, MESH_NAME));
    for (int tracker = 0; tracker < session.scene.Count(TRACKER); ++tracker)
      if (session.scene.GetTkObject(tracker) == 0)
        expected += " " + Hex(session.scene.GetS(TRACKER, tracker, TRACKER_NAME));
    blenderCases += "    ('" + output.File(case_ + "_hostile.py") + "', '" + expected + "'),\n";
  }

  if (std::system("command -v blender > /dev/null 2>&1") != 0) GTEST_SKIP() << "Blender is not installed";
  const std::string check = output.Write("check.py", R"(import bpy, sys
cases = [
)" + blenderCases + R"(]
for script, expected in cases:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    exec(compile(open(script, encoding="utf-8").read(), script, "exec"), {"__name__": "__main__"})
    names = sorted(item.name for item in bpy.data.objects)
    # An object can't be without a name: Blender calls it "Object".
    wanted = sorted(bytes.fromhex(name).decode("utf-8", "replace") or "Object" for name in expected.split(" "))
    if names != wanted:
        print("%s: Blender has %r where the scene has %r" % (script, names, wanted))
        sys.exit(1)
)");
  const std::string log = output.File("blender.txt");
  const std::string command = "cd '" + output.Path() +
                              "' && blender -b --factory-startup --python-exit-code 1 --python '" + check + "' > '" +
                              log + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << output.Read("blender.txt");
  EXPECT_FALSE(FileExists(output.File("escaped"))) << "a name ran as Python";
}

// Names that make one identifier still make distinct Maya nodes, and every parent and connection names the node meant.
TEST_F(ExportNamesTest, MayaNodesOfNamesThatMakeOneIdentifierStayDistinct) {
  MrvI& scene = session.scene;
  scene.Begin();
  scene.PutS("Cam", OBJECT, 0, OBJ_NAME);
  const char* names[] = {"a\"b", "a'b", "a b", "CamShape", "Cam_translateX", "Cam"};
  int tracker = 0;
  for (; tracker < scene.Count(TRACKER); ++tracker)
    if (scene.GetTkObject(tracker) == 0) break;
  for (const char* name : names) scene.PutS(name, TRACKER, tracker++, TRACKER_NAME);
  scene.Accept("Names");
  Export(output.File("scene.ma"), kTargets[1]);
  const std::string maya = output.Read("scene.ma");
  std::set<std::string> nodes;
  const std::regex created("createNode \\w+ -n \"([^\"]*)\"( -p \"([^\"]*)\")?;");
  for (auto it = std::sregex_iterator(maya.begin(), maya.end(), created); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(nodes.insert((*it)[1]).second) << "two nodes named " << (*it)[1];
    if ((*it)[3].matched) {
      EXPECT_TRUE(nodes.contains((*it)[3])) << "no parent " << (*it)[3];
    }
  }
  EXPECT_GE(nodes.size(), 9u + 2 * std::size(names));
  const std::regex connected("connectAttr \"([^\".]*)\\.o\" \"(Cam|CamShape)\\.\\w+\";");
  int connections = 0;
  for (auto it = std::sregex_iterator(maya.begin(), maya.end(), connected); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(nodes.contains((*it)[1])) << (*it)[1];
    ++connections;
  }
  EXPECT_EQ(connections, 7);
}

}  // namespace
