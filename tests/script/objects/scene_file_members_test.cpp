#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "core/base/files.h"
#include "core/image/img_buffer.h"
#include "core/os/file_system.h"
#include "engine/color/color_map_manager.h"
#include "engine/formats/movie_output.h"
#include "scene/items/mrvi.h"
#include "script/lang/json_values.h"
#include "script/objects/image_thing.h"
#include "script/objects/scene_interp.h"
#include "script/objects/scene_thing.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class SceneFileMembersTest : public SceneTest {
 protected:
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
};

TEST_F(SceneFileMembersTest, JsonAndYamlTextRoundTrip) {
  const struct {
    const char* script;
    const char* output;
  } cases[] = {
      {R"(l = Scene.JSONdecode("[3, 0.5, \"a\\nb\", true, null]") #l; typeof(l[5]); Scene.JSONencode(l))",
       "5null[\n  3,\n  0.5,\n  \"a\\nb\",\n  true,\n  null\n]\n"},
      // Only lists of at most 16 numbers go on one line.
      {R"(Scene.JSONencode([[1], "a", [true]]))", "[\n  [1],\n  \"a\",\n  [\n    true\n  ]\n]\n"},
      {R"(Scene.JSONencode([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]))",
       "[\n  1,\n  2,\n  3,\n  4,\n  5,\n  6,\n  7,\n  8,\n  9,\n  10,\n  11,\n  12,\n  13,\n  14,\n  15,\n  16,\n  "
       "17\n]\n"},
      {R"(Scene.JSONencode([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5]))",
       "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5]\n"},
      {R"(Scene.JSONencode([1, "2"]); Scene.JSONencode([]); Scene.JSONencode(Point(1, 2)))",
       "[\n  1,\n  \"2\"\n]\n[]\n[1, 2]\n"},
      {R"(Scene.JSONdecode("TRUE"); Scene.JSONencode([1, 2]))", "1[1, 2]\n"},
      {R"(Scene.JSONencode(3); Scene.JSONencode(0.1); Scene.JSONencode(1/3))", "3\n0.1\n0.33333333\n"},
      {R"(k = Scene.JSONdecode("{\"b\": 1, \"a\": [2]}") k["b"]; k["a"][1]; Scene.JSONencode(k))",
       "12{\n  \"b\": 1,\n  \"a\": [2]\n}\n"},
      {R"(m = Scene.JSONdecodeMutable("[1, 2]") m[1] = 7 m[1])", "7"},
      // One entry for each document; a keyed list's unnamed entry is written under its number.
      {R"(y = Scene.YAMLdecode("name: cam\nsize: [1, 2]\n") #y; y[1]["name"]; y[1]["size"][2]; Scene.YAMLencode(y[1]))",
       "1cam2name: cam\nsize: \n  - 1\n  - 2"},
      {R"(d = Scene.YAMLdecode("1\n---\nx: [a]\n") #d; d[1]; d[2]["x"][1]; Scene.YAMLencode(["k": 1, 2]))",
       "21ak: 1\nindex2: 2"},
      {R"(y = Scene.YAMLdecode("a: 0.123456789\n") Scene.YAMLencode(y[1]))", "a: 0.123456789"},
      {R"(Scene.HTTP_Encode("a &"); Scene.HTTP_Encode("é-x_y.z"))", "a+%26%C3%A9-x_y.z"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.output) << c.script;
  // A faulty element reads as null and costs nothing else; a faulty text at the top reads as null.
  const struct {
    const char* text;
    const char* read;
  } faulty[] = {{"nul", "null\n"},
                {"[1, nul, 3]", "[\n  1,\n  null,\n  3\n]\n"},
                {R"({\"a\": [1, nul], \"b\": 2})", "{\n  \"a\": [\n    1,\n    null\n  ],\n  \"b\": 2\n}\n"}};
  for (const auto& c : faulty) {
    SceneInterp interp(&scene);
    EXPECT_EQ(RunTessel(interp, "l = Scene.JSONdecode(\"" + std::string(c.text) + "\")"),
              "Run-time error, test.tsl::1, Bad identifier in JSON\nin test.tsl::1")
        << c.text;
    std::string read;
    JSONwriteText(interp.GetGlobal("l").Resolve(), 0, read);
    EXPECT_EQ(read, c.read) << c.text;
  }
  EXPECT_NE(Run(R"(Scene.YAMLencode([Scene]))").find("Unknown object type in YAMLwrite"), std::string::npos);
  EXPECT_NE(Run(R"(Scene.YAMLdecode("a:\n  - \"x\" y\n"))").find("at YAML line 1: Extra stuff after string in YAML"),
            std::string::npos);
}

TEST_F(SceneFileMembersTest, FilesAndFolders) {
  TempFolder folder;
  const std::string at = folder.Path();
  EXPECT_EQ(Run("Scene.RecursiveCreateDirectory(\"" + at + "/a/b\"); Scene.CreateDirectory(\"" + at +
                "/a/b\"); Scene.CreateDirectory(\"" + at + "/x/y\")"),
            "100");
  EXPECT_TRUE(IsDirectory(at + "/a/b"));
  folder.Write("a/list.json", "");
  EXPECT_EQ(Run("Scene.WriteJSON(\"" + at + "/a/list.json\", [1, \"two\"]); l = Scene.ReadJSON(\"" + at +
                "/a/list.json\") l[2]; Scene.ReadFile(\"" + at + "/a/list.json\")"),
            "1two[\n  1,\n  \"two\"\n]\n\n");
  // The file holds what JSONencode gives and one more line break.
  EXPECT_EQ(Run("Scene.WriteJSON(\"" + at + "/k.json\", [\"k\": [1, 2]])"), "1");
  EXPECT_EQ(folder.Read("k.json"), "{\n  \"k\": [1, 2]\n}\n\n");
  // A value with no JSON form, at any depth, is reported and written as nothing; all else is written, and the answer
  // is -1.
  const struct {
    const char* value;
    const char* file;
  } unwritable[] = {
      {"Blob()", "\n\n"},
      {"[1, Scene, 3]", "[\n  1,\n  ,\n  3\n]\n\n"},
      {"[\"k\": [1, [Scene]], \"j\": 2]", "{\n  \"k\": [\n    1,\n    [\n      \n    ]\n  ],\n  \"j\": 2\n}\n\n"}};
  for (const auto& c : unwritable) {
    const std::string out = Run("Scene.WriteJSON(\"" + at + "/bad.json\", " + c.value + ")");
    EXPECT_EQ(out.substr(0, 2), "-1") << c.value;
    EXPECT_NE(out.find("Unknown object type in JSONwrite, must be List, String, Double, or null"), std::string::npos)
        << c.value;
    EXPECT_EQ(folder.Read("bad.json"), c.file) << c.value;
  }
  EXPECT_EQ(
      Run("Scene.WriteYAML(\"" + at + "/a/v.yaml\", Scene.JSONdecode(\"{\\\"k\\\": 5}\")); y = Scene.ReadYAML(\"" + at +
          "/a/v.yaml\") y[1][\"k\"]"),
      "15");
  EXPECT_EQ(Run("d = Scene.ReadDirectory(\"" + at + "/a/*\") #d; d[1]; d[2]; d[3]"), "3blist.jsonv.yaml");
  EXPECT_EQ(Run("#Scene.ReadDirectory(\"" + at + "/missing/*\"); typeof(Scene.ReadJSON(\"" + at + "/none\"))"),
            "0null");
}

TEST_F(SceneFileMembersTest, ImagesAreMadeAndRead) {
  EXPECT_EQ(
      Run("i = Scene.NewImage(3, 640.4, 479.6) i.width; i.height; i.valid; typeof(Scene.ReadImage(\"/no/such.png\"))"),
      "6404801null");
  // Each argument may be of any kind; its number is rounded.
  EXPECT_EQ(Run("i = Scene.NewImage(\"3\", \"640\", 479.6) i.isFloat; i.width; i.height"), "2640480");
  EXPECT_NE(Run("Scene.NewImage(3, 640)").find("Call, but not a function"), std::string::npos);
  // The rounded code is also the image's channel mode, whether or not it names a depth of its own.
  for (const auto& [code, depth] :
       {std::pair{"100.2", kDepthHalf}, {"7", kDepth8}, {"1", kDepth16}, {"2.6", kDepthFloat}}) {
    SceneInterp interp(&scene);
    ASSERT_EQ(RunTessel(interp, std::string("i = Scene.NewImage(") + code + ", 4, 3)"), "") << code;
    const auto* thing = dynamic_cast<MrvImageThing*>(interp.GetGlobal("i").Resolve().Get());
    ASSERT_TRUE(thing && thing->image) << code;
    EXPECT_EQ(thing->image->Depth(), depth) << code;
    EXPECT_EQ(thing->image->SourceDepth(), std::lround(std::stod(code))) << code;
  }
  // A file whose extension names no image type is read by its first bytes.
  TempFolder folder;
  ASSERT_TRUE(SaveImageFile(folder.File("a.png"), *ImgBuffer::Create(5, 2, kDepth8)));
  const std::string dat = folder.Write("a.dat", folder.Read("a.png"));
  EXPECT_EQ(Run("i = Scene.ReadImage(\"" + dat + "\") i.width; i.height"), "52");
  EXPECT_EQ(Run("typeof(Scene.ReadImage(\"" + folder.Write("b.dat", "plain text") + "\"))"), "null");
}

TEST_F(SceneFileMembersTest, RequestUrls) {
  EXPECT_EQ(HttpUrl("localhost:8080", "status"), "http://localhost:8080/status");
  EXPECT_EQ(HttpUrl("http://localhost:8080/", "/status"), "http://localhost:8080/status");
  EXPECT_EQ(HttpUrl("://odd", "p"), "://odd/p");
  EXPECT_EQ(HttpUrl("https://h/api/", "v1"), "https://h/api/v1");
}

TEST_F(SceneFileMembersTest, AiClientsNeedTheHttpRight) {
  scene.aiRequest = true;
  const std::string out = Run("typeof(Scene.HTTP_Get(\"localhost:1\", \"x\"))");
  EXPECT_NE(out.find("HTTP access by MCPs is disabled. Enable from Edit/Configure AIs."), std::string::npos) << out;
  // The refusal stands at the line of the call, not at the line where its statement ends.
  const std::string late = Run("x = typeof(Scene.HTTP_Get(\"localhost:1\", \"x\")\n\n)");
  EXPECT_NE(late.find("Run-time error, test.tsl::1, HTTP access by MCPs is disabled."), std::string::npos) << late;
  EXPECT_EQ(Run("Scene.HTTP_Encode(\"a b\")"), "a+b");
  scene.aiRequest = false;
}

// A script run for an AI client writes JSON, YAML and images only under a plain name of a data kind: nothing that a
// shell reads (a YAML scalar is a shell line as it stands), and no trailing dot that hides the kind.
TEST_F(SceneFileMembersTest, AiClientsWriteOnlyDataFilesUnderPlainNames) {
  TempFolder folder;
  scene.aiRequest = true;
  for (const char* name : {"bashrc", ".profile", "x.sh", "x.desktop", "x.json.", "x.py"}) {
    const std::string path = folder.File(name);
    const std::string out = Run("Scene.WriteYAML(\"" + path + "\", \"touch /tmp/owned\"); Scene.WriteJSON(\"" + path +
                                "\", 1); i = Scene.NewImage(0, 2, 2); i.Write(\"" + path + "\")");
    EXPECT_NE(out.find("MCPs"), std::string::npos) << name << ": " << out;
    EXPECT_EQ(GetFileAttributes(path), INVALID_FILE_ATTRIBUTES) << name;
  }
  EXPECT_EQ(Run("Scene.WriteJSON(\"" + folder.File("x.json") + "\", 1)"), "1");
  scene.aiRequest = false;
  EXPECT_EQ(Run("Scene.WriteYAML(\"" + folder.File("notes") + "\", 1)"), "1");
}

}  // namespace

namespace {

TEST_F(SceneFileMembersTest, ImportFbxReadsTheFileAndAnswersWhetherItCould) {
  TempFolder folder;
  const std::string file = folder.Write("cam.fbx", R"(; FBX 7.4.0 project file
Objects:  {
	NodeAttribute: 20, "NodeAttribute::Far", "Camera" {
	}
	Model: 102, "Model::Far", "Camera" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
		}
	}
}
Connections:  {
	C: "OO",102,0
	C: "OO",20,102
}
)");
  const int before = scene.Count(OBJECT);
  EXPECT_EQ(Run("Scene.ImportFBX(\"" + file + "\", \"$33;w\"); Scene.ImportFBX(\"" + folder.File("none.fbx") +
                "\", \"$33;w\")"),
            "10");
  ASSERT_EQ(scene.Count(OBJECT), before + 1);
  EXPECT_EQ(scene.GetObjName(before), "Far");
  EXPECT_TRUE(scene.IsCamera(before));
}

TEST_F(SceneFileMembersTest, ImportUsdReadsTheStageAndAnswersWhetherItCould) {
  TempFolder folder;
  const std::string file = folder.Write("shot.usda", R"(#usda 1.0
(
    upAxis = "Z"
)
def Camera "cam"
{
    float focalLength = 50
    double3 xformOp:translate = (1, 2, 3)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)");
  const int before = scene.Count(OBJECT);
  EXPECT_EQ(Run("Scene.ImportUSD(\"" + file + "\", \"$1;w\"); Scene.ImportUSD(\"" + folder.File("none.usda") +
                "\", \"$1;w\")"),
            "10");
  ASSERT_EQ(scene.Count(OBJECT), before + 1);
  EXPECT_EQ(scene.GetObjName(before), "shot_cam");
  EXPECT_TRUE(scene.IsCamera(before));
}

// A map loaded by its path goes on serving the shots that name that path when a later load of it fails.
TEST_F(SceneFileMembersTest, LoadColorMapKeepsTheEarlierMapWhenTheFileNoLongerReads) {
  TempFolder folder;
  // (r, g, b) becomes (g, b, r × g).
  const std::string path =
      folder.Write("look.cube", "LUT_3D_SIZE 2\n0 0 0\n0 0 0\n1 0 0\n1 0 1\n0 1 0\n0 1 0\n1 1 0\n1 1 1\n");
  const std::string mapped = "c = Scene.mapColor(Vector(0.5, 0.25, 1), \"" + path + "\") c.x; \" \"; c.y; \" \"; c.z";
  ColorMapManager& maps = ColorMapManager::Instance();
  const int before = maps.Count();
  EXPECT_EQ(Run("Scene.LoadColorMap(\"" + path + "\")"), "");
  ASSERT_EQ(maps.Count(), before + 1);
  const ColorMapPtr loaded = maps.Find(path);
  EXPECT_EQ(Run(mapped), "0.25 1 0.125");

  folder.Write("look.cube", "LUT_3D_SIZE 1\n");
  Run("Scene.LoadColorMap(\"" + path + "\")");
  EXPECT_EQ(maps.Count(), before + 1);
  EXPECT_EQ(maps.Find(path), loaded);
  EXPECT_EQ(Run(mapped), "0.25 1 0.125");

  // A load that reads replaces the earlier map in its place.
  folder.Write("look.cube", "LUT_1D_SIZE 2\n0 0 0\n0.5 0.5 0.5\n");
  Run("Scene.LoadColorMap(\"" + path + "\")");
  EXPECT_EQ(maps.Count(), before + 1);
  EXPECT_NE(maps.Find(path), loaded);
  EXPECT_EQ(Run(mapped), "0.25 0.125 0.5");
}

}  // namespace
