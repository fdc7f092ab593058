/*
 * Writes small JSON files into a temporary folder, loads each as a CameraDB and checks either the
 * exact error text or the values read. One good camera is shared by the tests: the error tests put
 * it ahead of a bad entry to show that a single fault refuses the whole file, and the reading test
 * loads it alone. The last test loads the database in the source tree and checks that its modes
 * have plausible sizes.
 */
#include "engine/cameradb/camera_db.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/folders.h"
#include "support/core/test_folders.h"

namespace {

using scene::CameraDB;
using scene::CameraDBError;

// Gives the error text, or "(loaded)" when the constructor succeeds. Each call overwrites the same
// db.json, and an exception of another type passes through and fails the test.
std::string ErrorOf(const TempFolder& folder, const std::string& text) {
  const std::string path = folder.Write("db.json", text);
  try {
    CameraDB database(path);
  } catch (const CameraDBError& error) {
    return error.what();
  }
  return "(loaded)";
}

// The sensor has 0.009 mm to a pixel. The modes cover an area given in pixels only, an area with
// odd number types and its own millimetres, and a repeated name.
const char* const kGoodCamera =
    R"({"manufacturer": "M", "model": "X1", "sensor": {"sizeMm": {"width": 36, "height": 18},
        "sizePx": {"width": 4000, "height": 2000}}, "modes": [)"
    R"({"name": "Half", "activeAreaPx": {"width": 2000, "height": 1000}},)"
    R"({"name": "Ana", "activeAreaPx": {"width": 4000.9, "height": true}, "activeAreaMm": {"width": 30, "height": 17},
        "squeeze": 1.8},)"
    R"({"name": "Half", "activeAreaPx": {"width": 1, "height": 1}}]})";

TEST(CameraDB, ABadFileOrElementRejectsTheWholeFileWithItsMessage) {
  TempFolder folder;
  struct Case {
    std::string text, message;
  };
  const std::string sensor = R"("sensor": {"sizeMm": {"width": 1, "height": 1}, "sizePx": {"width": 1, "height": 1}})";
  // Entries are counted from 0 and named by manufacturer and model, leaving out what is empty:
  // "camera 1 (X)", or plain "camera 0". A manufacturer that is not a string fails while the name
  // itself is being read, so that message has no prefix.
  const Case cases[] = {
      {R"({"cameras": []})", "the \"cameras\" array is empty"},
      {R"({"cameras": {}})", "\"cameras\" is not an array"},
      {R"({"sourceName": "S"})", "[json.exception.out_of_range.403] key 'cameras' not found"},
      {R"([1, 2])", "[json.exception.type_error.304] cannot use at() with array"},
      {R"({"cameras": [)" + std::string(kGoodCamera) + R"(, {"manufacturer": "X", "model": "", "modes": []}]})",
       "camera 1 (X): [json.exception.out_of_range.403] key 'sensor' not found"},
      {R"({"cameras": [{"modes": []}]})", "camera 0: [json.exception.out_of_range.403] key 'sensor' not found"},
      {R"({"cameras": [{"manufacturer": "A", "model": "B", )" + sensor + R"(, "modes": 3}]})",
       "camera 0 (A B): [json.exception.type_error.302] type must be array, but is number"},
      {R"({"cameras": [{"manufacturer": 7, )" + sensor + R"(}]})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"cameras": [)" + std::string(kGoodCamera) + "]} trailing", ""},
  };
  for (const Case& c : cases) {
    const std::string message = ErrorOf(folder, c.text);
    // An empty message asks only that the file be refused, so the parser's own wording for
    // trailing text is not pinned down.
    if (c.message.empty()) {
      EXPECT_NE(message, "(loaded)") << c.text;
    } else {
      EXPECT_EQ(message, c.message) << c.text;
    }
  }
  // The same camera loads without the trailing text, so it was not the cause of the failures
  // above.
  EXPECT_EQ(ErrorOf(folder, R"({"cameras": [)" + std::string(kGoodCamera) + "]}"), "(loaded)");
  try {
    // This file was never written. If the constructor did not throw, FAIL() would end the test.
    CameraDB missing(folder.File("none.json"));
    FAIL();
  } catch (const CameraDBError& error) {
    EXPECT_STREQ(error.what(), "could not open the file");
  }
}

// Values that no camera has would give a shot an aspect or a back plate of 0: the file is refused with the entry named.
TEST(CameraDB, ValuesOutsideWhatACameraCanHaveRejectTheFileNamingTheEntry) {
  TempFolder folder;
  // The entry under test comes second, behind the good camera, so its errors begin with "camera 1
  // (A B)".
  const auto camera = [](const std::string& mm, const std::string& px, const std::string& mode) {
    return R"({"cameras": [)" + std::string(kGoodCamera) +
           R"(, {"manufacturer": "A", "model": "B", "sensor": {"sizeMm": )" + mm + R"(, "sizePx": )" + px +
           R"(}, "modes": [)" + mode + "]}]}";
  };
  const std::string mm = R"({"width": 36, "height": 24})", px = R"({"width": 6000, "height": 4000})";
  const std::string area = R"("activeAreaPx": {"width": 6000, "height": 4000})";
  // Only the middle of each message is listed; the loop adds the entry's name and the common
  // ending. A mode is named only if it has a name, so the unnamed ones go straight to the value.
  const struct {
    std::string text, message;
  } cases[] = {
      {camera(R"({"width": -36, "height": 24})", px, ""), "the sensor width of -36 mm"},
      {camera(R"({"width": 36, "height": 1e308})", px, ""), "the sensor height of 1e+308 mm"},
      {camera(R"({"width": 0, "height": 24})", px, ""), "the sensor width of 0 mm"},
      {camera(mm, R"({"width": 0, "height": 4000})", ""), "the sensor width of 0 px"},
      {camera(mm, R"({"width": 6000, "height": -1})", ""), "the sensor height of -1 px"},
      {camera(mm, px, "{" + area + R"(, "squeeze": 0})"), "the squeeze of 0"},
      {camera(mm, px, R"({"name": "Ana", )" + area + R"(, "squeeze": -2})"), "mode \"Ana\": the squeeze of -2"},
      {camera(mm, px, R"({"name": "Full", "activeAreaPx": {"width": 0, "height": 4000}})"),
       "mode \"Full\": the active area width of 0 px"},
      {camera(mm, px, "{" + area + R"(, "activeAreaMm": {"width": 30, "height": -17}})"),
       "the active area height of -17 mm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf(folder, c.text), "camera 1 (A B): " + c.message + " is outside what a camera can have") << c.text;
  // A squeeze of 2 in the same frame of text loads, so the refusals come from the values and not
  // from how the text is put together.
  EXPECT_EQ(ErrorOf(folder, camera(mm, px, "{" + area + R"(, "squeeze": 2})")), "(loaded)");
}

TEST(CameraDB, ReadsModesWithTheirDefaultsAndDerivesTheirMillimetres) {
  TempFolder folder;
  const CameraDB database(
      folder.Write("db.json", R"({"sourceName": "S", "version": 3, "cameras": [)" + std::string(kGoodCamera) + "]}"));
  EXPECT_EQ(database.sourceName, "S");
  // A version of the wrong type is read as empty, whereas a manufacturer of the wrong type refuses
  // the file.
  EXPECT_EQ(database.version, "");  // not a string
  const scene::CameraDBCamera* camera = database.FindCamera("M", "X1");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(database.FindCamera("m", "X1"), nullptr);
  ASSERT_EQ(camera->modes.size(), 2u);  // the second "Half" is dropped
  const scene::CameraDBMode& half = camera->modes.at("Half");
  EXPECT_EQ(half.activeAreaPx, (scene::SizePx{2000, 1000}));
  EXPECT_EQ(half.squeeze, 1.0);
  // Without millimetres of its own, a mode takes its share of the sensor: 2000 / 4000 × 36 = 18
  // and 1000 / 2000 × 18 = 9.
  EXPECT_EQ(camera->ActiveAreaMm(half), (scene::SizeMm{18, 9}));
  const scene::CameraDBMode& ana = camera->modes.at("Ana");
  // 4000.9 is cut to 4000, and true counts as 1.
  EXPECT_EQ(ana.activeAreaPx, (scene::SizePx{4000, 1}));
  EXPECT_EQ(ana.squeeze, 1.8);
  // Millimetres given in the file win over those worked out from the pixels.
  EXPECT_EQ(camera->ActiveAreaMm(ana), (scene::SizeMm{30, 17}));
  // With no sensor pixels to divide by, the width comes out as 0 instead of infinity.
  scene::CameraDBCamera noPixels = *camera;
  noPixels.sensorPx.width = 0;
  EXPECT_EQ(noPixels.ActiveAreaMm(half).width, 0.0f);
}

TEST(CameraDB, TheShippedDatabaseLoadsAndNamesASourceForEveryCamera) {
  const CameraDB database(TestSourceFolder() + "/resources/CameraDB/camera_db_zur.json");
  EXPECT_EQ(database.sourceName, scene::CameraDBManager::kInstalledSource);
  EXPECT_GE(database.cameras.size(), 12u);
  const scene::CameraDBCamera* mini = database.FindCamera("ARRI", "ALEXA Mini");
  ASSERT_NE(mini, nullptr);
  const scene::SizeMm area = mini->ActiveAreaMm(mini->modes.at("2.8K 16:9"));
  EXPECT_NEAR(area.width, 23.76, 1e-4);
  EXPECT_NEAR(area.height, 13.37, 1e-4);
  for (const auto& [key, camera] : database.cameras) {
    EXPECT_FALSE(camera.modes.empty()) << key.second;
    for (const auto& [name, mode] : camera.modes) {
      const scene::SizeMm mm = camera.ActiveAreaMm(mode);
      EXPECT_GT(mm.width, 0) << key.second << " " << name;
      // The 0.01 mm of slack allows for rounding in the listed sizes.
      EXPECT_LE(mm.width, camera.sensorMm.width + 0.01f) << key.second << " " << name;
    }
  }
}

}  // namespace
