/*
 * Checks colour maps from file to pixel and from grade back to file. Small tables are written to a
 * temporary folder, read back as maps and applied to one colour, whose result is worked out by
 * hand. The grade tests go the other way: they export a grade as a table and read it back through
 * the same reader, so writer and reader must agree. Other tests cover curve building, error texts,
 * the manager's lookups and a shot's colour at a given frame.
 */
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "engine/color/color_grade.h"
#include "engine/color/color_map_manager.h"
#include "engine/color/shot_color.h"
#include "engine/formats/media_report.h"
#include "scene/items/attributes/shot.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

using Rgb = std::array<float, 3>;

// Cubes that turn (r, g, b) into (g, b, r × g).
const std::string kRedFastest = "0 0 0\n0 0 0\n1 0 0\n1 0 1\n0 1 0\n0 1 0\n1 1 0\n1 1 1\n";
// The same cube on a scale of 0 to 4095, with blue changing fastest instead of red.
const std::string kBlueFastest =
    "0 0 0\n0 4095 0\n4095 0 0\n4095 4095 0\n0 0 0\n0 4095 0\n4095 0 4095\n4095 4095 4095\n";

// Runs the colour through the float and the 16-bit path, both in place. The 16-bit result cannot
// exceed 1, so its expected value is capped there. Cutting 0.25 × 65535 to a whole code costs
// about 0.00001, well inside the tolerance. A null map ends only this helper, not the calling
// test.
void ExpectMaps(const ColorMapPtr& map, Rgb in, Rgb expected, double tolerance = 1e-4) {
  ASSERT_TRUE(map);
  uint16_t codes[4] = {};
  for (int c = 0; c < 3; ++c) codes[c] = uint16_t(in[c] * 65535);
  map->ApplyFloat(in.data(), in.data(), 1);
  map->Apply16(codes, codes, 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(in[c], expected[c], tolerance) << map->Path() << c;
    EXPECT_NEAR(codes[c] / 65535.0, std::min(expected[c], 1.0f), tolerance) << map->Path() << c;
  }
}

TEST(ColorMap, EveryFormatGivesHandComputedValues) {
  const TempFolder folder;
  std::string inverse;
  for (int i = 0; i < 4096; ++i) AppendPrintf(inverse, "%d,%d,%d\n", 4095 - i, i, 0);
  // For (0.5, 0.25, 1) the plain cube gives (0.25, 1, 0.5 × 0.25); the product comes out exactly
  // only if all eight corners are blended. A domain up to 2 halves the input first: (0.125, 0.5,
  // 0.25 × 0.125). In d.cube the curves give (2, 0.5, 2), which the input range of 4 turns into
  // (0.5, 0.125, 0.5) before the cube. In f.csp the green curve doubles 0.25 to 0.5.
  const std::tuple<const char*, std::string, Rgb> cases[] = {
      {"a.cube", "# note\r\nLUT_3D_SIZE 2\n\n" + kRedFastest, {0.25, 1, 0.125}},
      {"b.CUBE", "LUT_3D_SIZE 2\nDOMAIN_MAX 2 2 2\n" + kRedFastest, {0.125, 0.5, 0.03125}},
      {"c.1dlut", "LUT_1D_SIZE 3\n0 0 0\n0.1 0.2 0.3\n1 1 3\n", {0.1, 0.1, 3}},
      {"d.cube",
       "LUT_1D_SIZE 2\n0 0 0\n4 2 2\nLUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 4\n" + kRedFastest,
       {0.125, 0.5, 0.0625}},
      {"e.3dl", "# note\n0 1023\n" + kBlueFastest, {0.25, 1, 0.125}},
      {"f.csp",
       "CSPLUTV100\n3D\nBEGIN METADATA\nx\nEND METADATA\n\n2\n0 1\n0 1\n2\n0 0.5\n0 1\n2\n0 1\n0 1\n2 2 2\n" +
           kRedFastest,
       {0.5, 1, 0.25}},
      {"g.olut", inverse, {0.5, 0.25, 0}}};
  for (const auto& [name, text, expected] : cases)
    ExpectMaps(ReadColorMapFile(folder.Write(name, text), false), {0.5, 0.25, 1}, expected);
  // An empty title names the map so, and the file reads on.
  const ColorMapPtr untitled =
      ReadColorMapFile(folder.Write("h.cube", "TITLE \"\"\nLUT_3D_SIZE 2\n" + kRedFastest), false);
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->Name(), "");
}

// Tables hold the curve at every code of 0 to 1 and nothing beyond; a curve that misses 0 to 1 is none at all.
TEST(ColorMap, CurveTablesCoverOnlyZeroToOne) {
  const auto beyond = MakeColorCurve({0, 1, 2}, {0, 0.5, 0.2});
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->table[65535], 32768);  // 0.5 × 65535, rounded to even
  EXPECT_EQ(beyond->table[32768], 16384);
  EXPECT_DOUBLE_EQ(beyond->At(1.5), 0.35);  // the float path keeps the knots beyond 1
  // These two curves lie wholly above 1 and wholly below 0.
  EXPECT_FALSE(MakeColorCurve({1.5, 2}, {0, 1}));
  EXPECT_FALSE(MakeColorCurve({-2, -1}, {0, 1}));
  // A straight line that changes nothing gives no curve either.
  EXPECT_FALSE(MakeColorCurve({0, 0.5, 1}, {0, 0.5, 1}));
  // Each knot needs a value; here there are two knots and one value.
  EXPECT_FALSE(MakeColorCurve({0, 1}, {0}));

  // A ninth entry of a 2 × 2 × 2 cube wraps onto the first cell.
  const TempFolder folder;
  // The ninth entry overwrites the first cell, so black comes out as 0.5 grey.
  ExpectMaps(ReadColorMapFile(folder.Write("wrap.cube", "LUT_3D_SIZE 2\n" + kRedFastest + "0.5 0.5 0.5\n"), false),
             {0, 0, 0}, {0.5, 0.5, 0.5});
}

// The kinds are matched exactly; the folder scan lowers a file's extension before it asks.
TEST(ColorMap, ExtensionsAreMatchedExactly) {
  for (const char* known : {".cube", ".1dlut", ".3dl", ".csp", ".ilut", ".olut"})
    EXPECT_TRUE(IsColorMapExtension(known));
  for (const char* other : {".CUBE", ".Cube", ".3DL", "cube", ".cub", ".cubes", ""})
    EXPECT_FALSE(IsColorMapExtension(other));
}

TEST(ColorMap, ErrorsNameTheLine) {
  const TempFolder folder;
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"a.cube", "\n# x\nLUT_4D_SIZE 2\n", "line 3"}, {"b.cube", "LUT_3D_SIZE 1\n", "line 1"},
      {"c.cube", "LUT_3D_SIZE 2000000\n", "line 1"},  {"d.3dl", "0 1\n1 2\n", "line 2"},
      {"e.csp", "CSPLUTV100\n\n1D\n", "line 2"},      {"f.ilut", "1,2,3\n", "1 vs expected 16384."}};
  for (const auto& [name, text, ending] : cases) {
    EXPECT_FALSE(ReadColorMapFile(folder.Write(name, text), false));
    EXPECT_TRUE(LastMediaError().ends_with(ending)) << LastMediaError();
  }
}

TEST(ColorMapManager, FindsByFileNameTitleAndPath) {
  const TempFolder folder;
  ColorMapManager manager;
  manager.AddEntry({"a", folder.Write("a.cube", "TITLE \"z look\"\nLUT_3D_SIZE 2\n" + kRedFastest)});
  manager.AddEntry({"b", folder.Write("b.cube", "nonsense")});
  manager.AddEntry({"c", folder.Write("c.cube", "")});
  manager.Rescan();
  const ColorMapPtr titled = manager.Find("a");
  ASSERT_TRUE(titled);
  // Once loaded, the map goes by its title, and "z look" sorts after the other names although its
  // file name came first.
  EXPECT_EQ(manager.NameAt(2), "z look");
  EXPECT_FALSE(manager.Find("b"));
  const std::string loose = folder.Write("loose.cube", "");
  EXPECT_EQ(manager.Find(loose), manager.Find(loose));
  EXPECT_EQ(manager.Add(loose), 0);
  EXPECT_EQ(manager.Count(), 3);
  DeleteFile(loose);
  EXPECT_EQ(manager.Reload(0), -1);
  manager.Rescan();
  // The same pointer as before, so rescanning keeps a map that is already loaded. It answers to
  // its file name and to its title.
  EXPECT_EQ(manager.Find("a"), titled);
  EXPECT_EQ(manager.Find("z look"), titled);
}

TEST(ColorGrade, ExportedTablesReproduceTheGrade) {
  const TempFolder folder;
  const std::string path = folder.File("grade.cube");
  KurveSet kurves{.enabled = 1 << KurveSet::kRed};
  // The repeated knot at 0.5 makes a corner, so both halves are straight and a red of 0.25 gives
  // 0.1.
  kurves.curves[KurveSet::kRed] = {{0, 0.5, 0.5, 1}, {0, 0.2, 0.2, 1}};
  // Exposure is a factor here, and low and high are stretched to 0 and 1: (0.25 - 0.1) / 0.8 =
  // 0.1875. Grey is 0.299 × 0.25 + 0.587 × 0.5 + 0.114 × 0.9 = 0.47085. A grade that treats each
  // channel alone fits a 1-D table of 8 × 16 = 128 entries; saturation mixes the channels and
  // needs a cube.
  const std::tuple<ColorGrade, const char*, Rgb> cases[] = {
      {{.exposure = 2}, "LUT_1D_SIZE 128\n", {0.5, 1, 1.8}},
      {{.low = 0.1, .high = 0.9}, "LUT_1D_SIZE", {0.1875, 0.5, 1}},
      {{.saturation = 0}, "LUT_3D_SIZE 16\n", {0.47085, 0.47085, 0.47085}},
      {{.kurves = kurves}, "LUT_1D_SIZE", {0.1, 0.5, 0.9}}};
  for (const auto& [grade, header, expected] : cases) {
    ASSERT_TRUE(WriteColorGradeLut(grade, 16, path));
    EXPECT_TRUE(folder.Read("grade.cube").starts_with(header));
    ExpectMaps(ReadColorMapFile(path, true), {0.25, 0.5, 0.9}, expected, 3e-3);
  }
  kurves.enabled |= 1 << KurveSet::kLuma;
  // This curve halves every luma, so the whole colour is halved after the red curve: red goes from
  // 0.25 to 0.1 to 0.05.
  kurves.curves[KurveSet::kLuma] = {{0, 1}, {0, 0.5}};
  ASSERT_TRUE(WriteRivadaCube(kurves, 8, path));
  ExpectMaps(ReadColorMapFile(path, true), {0.25, 0.5, 0.9}, {0.05, 0.25, 0.45});
  // The folder "no" does not exist, so the file cannot be opened.
  EXPECT_FALSE(WriteRivadaCube(kurves, 8, folder.File("no/grade.cube")));
}

// A 1-D table has eight entries a side at any size; a cube needs two sides and is read back up to 300.
TEST(ColorGrade, OnlyACubeLimitsItsSides) {
  const TempFolder folder;
  const std::string path = folder.File("grade.cube");
  const ColorGrade ramp{.exposure = 2}, cube{.saturation = 0};
  for (const int sides : {1, 301}) {
    ASSERT_TRUE(WriteColorGradeLut(ramp, sides, path)) << sides;
    EXPECT_TRUE(folder.Read("grade.cube").starts_with("LUT_1D_SIZE " + std::to_string(8 * sides) + "\n"));
    // The inputs stop at 0.45, so their doubles stay below 1. Eight entries are coarse, hence the
    // wider tolerance for one side.
    ExpectMaps(ReadColorMapFile(path, true), {0, 0.25, 0.45}, {0, 0.5, 0.9}, sides == 1 ? 0.08 : 3e-3);
  }
  for (const int sides : {0, -1}) EXPECT_FALSE(WriteColorGradeLut(ramp, sides, path)) << sides;
  for (const int sides : {1, 301}) EXPECT_FALSE(WriteColorGradeLut(cube, sides, path)) << sides;
}

// The curves are worked in double precision, as the grade's other stages are.
TEST(ColorGrade, CurveValuesKeepDoublePrecision) {
  KurveSet kurves{.enabled = 1 << KurveSet::kRed | 1 << KurveSet::kLuma};
  kurves.curves[KurveSet::kRed] = {{0, 1}, {0, 0.1}};
  kurves.curves[KurveSet::kLuma] = {{0, 1}, {0, 0.3}};
  const GradeColor channels = kurves.ApplyChannels({0.5, 0.5, 0.5});
  // Compared for equality, so a detour through float anywhere in the curve would show.
  EXPECT_EQ(channels[0], KurveSpline({0, 1}, {0, 0.1})(0.5));
  const GradeColor grey = kurves.ApplyLuma({0.7, 0.7, 0.7});
  // The weights are float constants widened to double; written as double literals they would
  // change the last bits and break the exact comparison below.
  const double luma = 0.2126f * 0.7 + 0.7152f * 0.7 + 0.0722f * 0.7;
  EXPECT_EQ(grey[0], 0.7 * (KurveSpline({0, 1}, {0, 0.3})(luma) / luma));
}

using ShotColor = SceneTest;

TEST_F(ShotColor, IsReadAtTheFrame) {
  const TempFolder folder;
  const std::string path = folder.File("shot.cube");
  ASSERT_TRUE(WriteShotColorLut(scene, 0, 0, 16, path));
  // A shot with no grade set exports a table that changes nothing.
  ExpectMaps(ReadColorMapFile(path, true), {0.25, 0.5, 0.9}, {0.25, 0.5, 0.9});
  scene.SetShotExposureKey(0, 10, -2);
  scene.Put(1 << KurveSet::kGreen | 1 << KurveSet::kSaturation, SHOT, 0, SHOT_PREKURVEENA);
  // Moves the green curve's end point to (1, 0.4) at frame 10. Green then goes from 0.5 to 0.2,
  // and the exposure key of -2, which halves here, brings it to 0.1. Red and blue are only halved.
  scene.Track(SHOT, 0, SHOT_PREKURVE + KurveSet::kGreen, 1).SetKey2(10, {1, 0.4});
  const GradeColor graded = ComputeExportColor(GetShotColorGrade(scene, 0, 10), {0.2, 0.5, 0.9});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(graded[c], (GradeColor{0.1, 0.1, 0.45})[c], 1e-3);
}

}  // namespace
