// Our USD files against an independent reader, npm's tinyusdz: it must read our text layers, our point caches and the
// binary twins of the fixtures as we do, and the text it writes back must import here as the fixture itself does.
// tools/build installs the package globally at one pinned version, once its archive's digest is the published one.
#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "core/base/files.h"
#include "core/os/process.h"
#include "engine/interchange/usd/usd_layer.h"
#include "support/core/test_folders.h"
#include "usd_fixtures.h"
#include "usd_test_compare.h"
#include "usdc_test_writer.h"

namespace {

/// Prints the layer of a ".usda" or ".usdc" file as text. The module is built for browsers, so it is shown one, and
/// handed its compiled code directly.
constexpr const char* kPrinter = R"(import fs from 'fs';
globalThis.window = globalThis;
process.type = 'renderer';
const here = process.argv[2];
const { default: init } = await import(here + '/tinyusdz.js');
const native = await init({ wasmBinary: fs.readFileSync(here + '/tinyusdz.wasm') });
const usd = new native.TinyUSDZLoaderNative();
if (!usd.loadAsLayerFromBinary(new Uint8Array(fs.readFileSync(process.argv[3])), process.argv[3])) {
  console.error(usd.error());
  process.exit(1);
}
process.stdout.write(usd.layerToString());
)";

class IndependentUsdReader : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tools_ = std::make_unique<TempFolder>();
    tools_->Write("print.mjs", kPrinter);
    reader_ = FindReader();
  }

  /// The folder of the installed package when it is the pinned version, else empty with the reason in missing_.
  static std::string FindReader() {
    const auto root = RunProgram({"npm", "root", "--global"});
    if (!root || root->status != 0) {
      missing_ = "npm is not installed";
      return "";
    }
    std::string folder = root->output;
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
    folder += "/tinyusdz";
    const std::string manifest = ReadWholeFile(folder + "/package.json").value_or("");
    if (manifest.find("\"version\": \"" + std::string(kVersion) + "\"") == std::string::npos ||
        !FileExists(folder + "/tinyusdz.wasm")) {
      missing_ = std::string("tinyusdz ") + kVersion + " is not installed in " + folder;
      return "";
    }
    return folder;
  }

  static constexpr const char* kVersion = "0.9.0-rc10";

  static void TearDownTestSuite() { tools_.reset(); }

  void SetUp() override { ASSERT_FALSE(reader_.empty()) << missing_ << "; tools/build installs it"; }

  /// The reader's text of a file; fails the test when it refuses it.
  static std::string Print(const std::string& path) {
    const auto printed = RunProgram({"node", tools_->File("print.mjs"), reader_, path});
    EXPECT_TRUE(printed && printed->status == 0) << path;
    return printed ? printed->output : "";
  }

  static inline std::unique_ptr<TempFolder> tools_;
  static inline std::string reader_;
  static inline std::string missing_;
  TempFolder folder;
};

const std::vector<std::pair<std::string, const char*>> kStages{
    {"rig", kUsdRigStage}, {"skin", kUsdSkinStage}, {"anim", kUsdAnimatedStage}, {"looks", kUsdMaterialStage}};

TEST_F(IndependentUsdReader, ReadsOurTextAndCrateFilesAsWeDo) {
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

TEST_F(IndependentUsdReader, ReadsOurPointCaches) {
  const std::string path = folder.File("cache.usda");
  std::string error;
  ASSERT_TRUE(WriteThreePointCache(path, 3, error)) << error;
  ExpectSameLayer(ReadUsdLayerFile(path), ReadUsdaLayer(Print(path), "printed cache"), "cache");
}

TEST_F(IndependentUsdReader, WhatItWritesImportsHereAsTheSource) {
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
