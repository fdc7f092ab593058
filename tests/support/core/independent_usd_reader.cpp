/*
 * The constructor asks npm for its global folder, checks the package there and writes a small Node
 * script to a scratch folder. Print then runs that script in a new process for each file. A failed
 * check leaves package_ empty and the reason in missing_, which Print passes on instead of
 * starting node.
 */
#include "support/core/independent_usd_reader.h"

#include "core/base/files.h"
#include "core/os/process.h"

namespace {

constexpr const char* kVersion = "0.9.0-rc10";

/// Prints the layer of a file as text. The module is built for browsers, so it is shown one, and handed its compiled
/// code directly.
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

}  // namespace

IndependentUsdReader::IndependentUsdReader() {
  const auto root = RunProgram({"npm", "root", "--global"});
  if (!root || root->status != 0) {
    missing_ = "npm is not installed; tools/build installs it";
    return;
  }
  // The command's output ends in a line break, which would otherwise land in the middle of the
  // path.
  std::string folder = root->output;
  while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
  folder += "/tinyusdz";
  const std::string manifest = ReadWholeFile(folder + "/package.json").value_or("");
  // Matches the manifest's text exactly, spacing included; an unreadable manifest counts as empty
  // and so fails here too.
  if (manifest.find("\"version\": \"" + std::string(kVersion) + "\"") == std::string::npos ||
      !FileExists(folder + "/tinyusdz.wasm")) {
    missing_ = std::string("tinyusdz ") + kVersion + " is not installed in " + folder + "; tools/build installs it";
    return;
  }
  script_ = scratch_.Write("print.mjs", kPrinter);
  // Set last, so that Available() is true only once the script has been written.
  package_ = folder;
}

std::optional<std::string> IndependentUsdReader::Print(const std::string& path, std::string* error) const {
  if (!Available()) {
    if (error) *error = missing_;
    return std::nullopt;
  }
  // The script sees package_ as process.argv[2] and the file as process.argv[3].
  const auto printed = RunProgram({"node", script_, package_, path});
  if (!printed || printed->status != 0) {
    if (error) *error = printed ? printed->output : "node can't be started";
    return std::nullopt;
  }
  return printed->output;
}
