/*
 * Checks the crate reader against the text reader, using crates that the test writer makes from
 * the text fixtures. The twins are compared once as layers and once as the scenes that importing
 * them makes. The damage test starts from one good crate, changes bytes at places taken from its
 * layout or picked by a repeatable number sequence, and expects either a UsdReadError that names
 * the file or, for arbitrary changes, a normal read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "engine/interchange/usd/usd_layer.h"
#include "engine/interchange/usd/usdc_codes.h"
#include "engine/interchange/usd_scene_import.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "usd_fixtures.h"
#include "usd_test_compare.h"
#include "usdc_test_writer.h"

namespace {

// The name serves as file stem and as label in failures, so the stems have to differ from each
// other.
const std::vector<std::pair<std::string, const char*>> kFixtures{
    {"rig", kUsdRigStage}, {"skin", kUsdSkinStage}, {"anim", kUsdAnimatedStage}, {"looks", kUsdMaterialStage}};

TEST(UsdcReader, TwinsOfTheTextFixturesReadTheSame) {
  for (const auto& [name, text] : kFixtures) {
    const UsdLayer source = ReadUsdaLayer(text, name + ".usda");
    const UsdLayer twin = ReadUsdcLayer(WriteUsdcForTest(source), name + ".usdc");
    // ExpectSameLayer does not look at identifiers, so the one handed to the reader is checked
    // here.
    EXPECT_EQ(twin.identifier, name + ".usdc");
    ExpectSameLayer(source, twin, name);
  }
}

TEST(UsdcReader, DamageIsAnErrorNamingTheFile) {
  const std::string good = WriteUsdcForTest(ReadUsdaLayer(kUsdRigStage, "rig.usda"));
  // For changes that may leave a readable file: returning normally passes, and so does a
  // UsdReadError with the path in its message. Handlers are tried in order, so the reader's own
  // error is caught before the general one, which counts as a failure.
  const auto expectRefusedOrRead = [](const std::string& bytes, const std::string& what) {
    try {
      ReadUsdcLayer(bytes, "/shots/damaged.usdc");
    } catch (const UsdReadError& error) {
      EXPECT_NE(std::string(error.what()).find("/shots/damaged.usdc"), std::string::npos) << what << error.what();
    } catch (const std::exception& error) {
      ADD_FAILURE() << what << ": " << error.what();
    }
  };
  // EXPECT_THROW does not hand over the exception, so the bytes are read a second time to check
  // the message.
  const auto expectRefused = [&](const std::string& bytes, const std::string& what) {
    EXPECT_THROW(ReadUsdcLayer(bytes, "/shots/damaged.usdc"), UsdReadError) << what;
    expectRefusedOrRead(bytes, what);
  };
  // The cut stays below the full size, so each prefix lacks at least one byte of the table of
  // contents, which ends the file.
  for (size_t cut = 0; cut < good.size(); cut += 3) expectRefused(good.substr(0, cut), "cut at " + std::to_string(cut));

  // The type of `value` decides how many bytes are overwritten, which is why the calls below cast
  // their numbers.
  const auto patched = [&](size_t at, auto value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
  };
  const UsdcLayoutForTest layout = UsdcLayoutOf(good);
  // The eight bytes at 16 hold the offset of the table of contents.
  expectRefused(patched(16, uint64_t(good.size() + 8)), "contents past the end");
  expectRefused(patched(16, uint64_t(-1)), "contents at a huge offset");
  expectRefused(patched(layout.tocOffset, uint64_t(1) << 40), "a huge section count");
  // The version's numbers start at byte 8. The writer puts 0, 8, 0 there, and replacing one
  // character by one leaves the length alone.
  expectRefused(patched(8, uint8_t(0)).replace(9, 1, 1, '\3'), "version 0.3.0");
  // Every section's start and size pushed past the file.
  for (size_t record = 0; record < 6; ++record) {
    // The table is an 8-byte count followed by 32-byte records: a 16-byte name, the start, then
    // the size. For record 1 the start lies at tocOffset + 56 and the size at tocOffset + 64.
    const size_t at = layout.tocOffset + 8 + 32 * record + 16;
    expectRefused(patched(at, int64_t(good.size())), "section start " + std::to_string(record));
    expectRefused(patched(at + 8, int64_t(1) << 50), "section size " + std::to_string(record));
  }
  // A dictionary whose entry's jump leads back to the dictionary's own field: a value that contains itself.
  size_t dictionaryRep = std::string::npos;
  // Every byte offset is tried, not just multiples of 8, because the FIELDS section keeps its
  // values in a literal run that can start anywhere. Later matches replace earlier ones, so a
  // field's own value, written after the value data, wins over a nested one.
  for (size_t at = usdc::kBootstrapBytes; at + 8 <= good.size(); ++at) {
    uint64_t bits;
    std::memcpy(&bits, good.data() + at, 8);
    const uint64_t payload = bits & usdc::kPayloadMask;
    if ((bits >> usdc::kTypeShift) == usdc::kDictionary && payload >= usdc::kBootstrapBytes && payload < good.size())
      dictionaryRep = at;
  }
  ASSERT_NE(dictionaryRep, std::string::npos);
  uint64_t dictionary;
  std::memcpy(&dictionary, good.data() + dictionaryRep, 8);
  dictionary &= usdc::kPayloadMask;
  // A jump counts from its own position. With the dictionary at 200 the jump is at 212; if the
  // field's value is at 1000, the patch of 788 leads back to it.
  const size_t jumpAt = dictionary + 8 + 4;  // past the entry count and the first key
  expectRefused(patched(jumpAt, int64_t(dictionaryRep) - int64_t(jumpAt)), "a dictionary inside itself");

  // Bits flipped anywhere, and every byte of the path tree changed: refused or read, never outside the file.
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = good;
    const size_t at = next() % bytes.size();
    bytes[at] = char(bytes[at] ^ (1 << (next() % 8)));
    expectRefusedOrRead(bytes, "bit flip at " + std::to_string(at));
  }
  for (size_t at = layout.pathsStart; at < layout.pathsStart + layout.pathsSize; ++at) {
    // As signed bytes these are 0, 127, -1 and -2. The lists there are stored as differences, so
    // one changed difference shifts all later numbers of its list. A value equal to the old byte
    // changes nothing, which is one reason a normal read has to pass.
    for (const char value : {'\0', '\x7F', '\xFF', '\xFE'}) {
      std::string bytes = good;
      bytes[at] = value;
      expectRefusedOrRead(bytes, "path byte " + std::to_string(at));
    }
  }
}

// `folder` is constructed before the constructor's body runs and destroyed after the destructor's
// body, so the variable names an existing folder for as long as it is set. The environment belongs
// to the whole process, so these tests must not share it with others running at the same time.
struct UsdcImport : testing::Test {
  UsdcImport() { setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1); }
  ~UsdcImport() override { unsetenv("MORAVELLE_USER_FOLDER"); }
  // A missing log reads as empty text, so the search for the success line fails with a message
  // instead of an exception.
  std::string Log() const { return ReadWholeFile(MakePath(LogsFolder(), "sceneimplog.txt")).value_or(""); }

  ImportSummary Import(const std::string& path, const std::string& options) {
    const ImportSummary summary = ImportIntoNewScene(path, options);
    EXPECT_NE(Log().find("Success!"), std::string::npos) << path << Log();
    return summary;
  }
  TempFolder folder;
};

TEST_F(UsdcImport, TwinsImportIdentically) {
  for (const auto& [name, text] : kFixtures) {
    // The same stem, so that object names and cache files match.
    const std::string crate = WriteUsdcForTest(ReadUsdaLayer(text, name + ".usda"));
    // Both imports get the same options, so a difference can be traced to the form of the file.
    const ImportSummary fromText = Import(folder.Write("text/" + name + ".usda", text), "$127;w");
    const ImportSummary fromCrate = Import(folder.Write("crate/" + name + ".usdc", crate), "$127;w");
    ExpectSameImport(fromText, fromCrate, name);
  }
}

// The package is called rig while its member is called scene. The names have to equal those from
// rig.usda, so the member's stem must not show up in them.
TEST_F(UsdcImport, PackageWithACrateRootLayerImports) {
  const std::string crate = WriteUsdcForTest(ReadUsdaLayer(kUsdRigStage, "rig.usda"));
  const std::string zip = StoredZipForTest({{"scene.usdc", crate}});
  const ImportSummary fromPackage = Import(folder.Write("rig.usdz", zip), "$127;w");
  const ImportSummary fromText = Import(folder.Write("rig.usda", kUsdRigStage), "$127;w");
  EXPECT_EQ(fromPackage.names, fromText.names);
}

}  // namespace
