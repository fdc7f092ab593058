// Our USD files against an independent reader, npm's tinyusdz: it must read our text layers, our point caches and the
// binary twins of the fixtures as we do, and the text it writes back must import here as the fixture itself does.
// The package is fetched at one pinned version and used only when its archive's SHA-512 is the one published for
// that version; without a network, or with any other archive, these tests are skipped.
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
const { default: init } = await import(here + '/package/tinyusdz.js');
const native = await init({ wasmBinary: fs.readFileSync(here + '/package/tinyusdz.wasm') });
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
    available_ = FetchReader();
    tools_->Write("print.mjs", kPrinter);
  }

  /// Fetches the pinned package's archive, checks it and unpacks it; false, with the reason in "fetch.log", when any
  /// step fails or the archive is not the published one.
  static bool FetchReader() {
    const std::string archive = tools_->File(std::string(kPackage) + ".tgz");
    const auto fetched = RunProgram({"npm", "pack", "--silent", "--fetch-timeout=30000", "--fetch-retries=1",
                                     "--pack-destination", tools_->Path(), kPackageSpec},
                                    {.outputFile = tools_->File("fetch.log")});
    if (!fetched || fetched->status != 0 || !FileExists(archive)) return false;
    const auto digest = RunProgram({"sha512sum", archive});
    if (!digest || digest->status != 0 || !digest->output.starts_with(kPackageSha512)) {
      tools_->Write("fetch.log", "the archive is not the published " + std::string(kPackageSpec));
      return false;
    }
    const auto unpacked =
        RunProgram({"tar", "-xzf", archive, "-C", tools_->Path()}, {.outputFile = tools_->File("fetch.log")});
    return unpacked && unpacked->status == 0 && FileExists(tools_->File("package/tinyusdz.wasm"));
  }

  static constexpr const char* kPackageSpec = "tinyusdz@0.9.0-rc10";
  static constexpr const char* kPackage = "tinyusdz-0.9.0-rc10";
  /// The SHA-512 of that version's archive, as its published integrity field gives it.
  static constexpr const char* kPackageSha512 =
      "3204e8a8422126861a4b8a1b0951cb9652a390c1a221042ac434bd04ee8676f5"
      "504692fa4d0ff4928c3848ea35cd00f036ff448d8709b4788faf9d3abfe5ce5e";

  static void TearDownTestSuite() { tools_.reset(); }

  void SetUp() override {
    if (!available_) GTEST_SKIP() << "the independent reader is not available: " << tools_->Read("fetch.log");
  }

  /// The reader's text of a file; fails the test when it refuses it.
  static std::string Print(const std::string& path) {
    const auto printed = RunProgram({"node", tools_->File("print.mjs"), tools_->Path(), path});
    EXPECT_TRUE(printed && printed->status == 0) << path;
    return printed ? printed->output : "";
  }

  static inline std::unique_ptr<TempFolder> tools_;
  static inline bool available_ = false;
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
