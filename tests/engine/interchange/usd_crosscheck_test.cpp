// Our USD files against an independent reader, npm's tinyusdz: it must read our text layers, our point caches and the
// binary twins of the fixtures as we do, and the text it writes back must import here as the fixture itself does.
// tools/build installs the package globally at one pinned version, once its archive's digest is the published one.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>

#include "core/base/files.h"
#include "engine/interchange/usd/usd_layer.h"
#include "support/core/independent_usd_reader.h"
#include "support/core/test_folders.h"
#include "usd_fixtures.h"
#include "usd_test_compare.h"
#include "usdc_test_writer.h"

namespace {

class IndependentUsdReaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { reader_ = std::make_unique<IndependentUsdReader>(); }
  static void TearDownTestSuite() { reader_.reset(); }

  void SetUp() override { ASSERT_TRUE(reader_->Available()) << reader_->Missing(); }

  /// The reader's text of a file; fails the test when it refuses it.
  static std::string Print(const std::string& path) {
    std::string error;
    const std::optional<std::string> printed = reader_->Print(path, &error);
    EXPECT_TRUE(printed) << path << ": " << error;
    return printed.value_or("");
  }

  static inline std::unique_ptr<IndependentUsdReader> reader_;
  TempFolder folder;
};

const std::vector<std::pair<std::string, const char*>> kStages{
    {"rig", kUsdRigStage}, {"skin", kUsdSkinStage}, {"anim", kUsdAnimatedStage}, {"looks", kUsdMaterialStage}};

TEST_F(IndependentUsdReaderTest, ReadsOurTextAndCrateFilesAsWeDo) {
  for (const auto& [name, text] : kStages) {
    const UsdLayer ours = ReadUsdaLayer(text, name + ".usda");
    const std::string crate = folder.Write(name + ".usdc", WriteUsdcForTest(ours));
    for (const std::string& path : {folder.Write(name + ".usda", text), crate}) {
      const std::string printed = Print(path);
      ASSERT_TRUE(printed.starts_with("#usda 1.0")) << path << printed;
      ExpectSameLayer(ours, ReadUsdaLayer(printed, path + " as printed"), path);
    }
  }
}

TEST_F(IndependentUsdReaderTest, ReadsOurPointCaches) {
  const std::string path = folder.File("cache.usda");
  std::string error;
  ASSERT_TRUE(WriteThreePointCache(path, 3, error)) << error;
  ExpectSameLayer(ReadUsdLayerFile(path), ReadUsdaLayer(Print(path), "printed cache"), "cache");
}

TEST_F(IndependentUsdReaderTest, WhatItWritesImportsHereAsTheSource) {
  // Not the materials: its writer leaves out shader outputs that hold no value, so the connections to them name
  // nothing, and the textures drop out.
  for (const auto& [name, text] : std::span(kStages).first(3)) {
    // The same stem in two folders, so that names and cache files match.
    const ImportSummary source = ImportIntoNewScene(folder.Write("source/" + name + ".usda", text), "$127;w");
    const std::string printed = Print(folder.File("source/" + name + ".usda"));
    const ImportSummary again = ImportIntoNewScene(folder.Write("printed/" + name + ".usda", printed), "$127;w");
    ExpectSameImport(source, again, name);
  }
}

}  // namespace
