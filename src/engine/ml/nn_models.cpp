/*
 * Builds model records from folders that hold an nnconfig.txt and answers lookups over them.
 * LoadNNModels goes through the folders in sorted order and hands each configuration line to
 * ReadLine, which picks the field to set from keyword tables. A record enters the list only when
 * its whole file has been read and gave it a name and a kernel size. The lookups work on whatever
 * list the caller passes and identify a model by its folder name, while CopyNNRunSettings fills
 * the preference-driven fields separately.
 */
#include "engine/ml/nn_models.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/ml/backend_bridge.h"

std::vector<NNModelSpec>& NNModelList() {
  static std::vector<NNModelSpec> list;
  return list;
}

namespace {

/// The text between the first pair of double quotes after the keyword, at most 250 characters.
std::string QuotedText(const char* rest) {
  // Without an opening quote the result is empty; without a closing one the text runs to the end
  // of the line, so `"abc` gives abc.
  const char* open = std::strchr(rest, '"');
  if (!open) return {};
  const char* close = std::strchr(open + 1, '"');
  const size_t length = close ? size_t(close - open - 1) : std::strlen(open + 1);
  return std::string(open + 1, std::min<size_t>(length, 250));
}

/// Applies one configuration line; false for an unknown keyword.
bool ReadLine(NNModelSpec& spec, const std::string& keyword, const char* rest) {
  // Each table pairs a keyword with a pointer to member, so a new setting of these types needs
  // only a new row.
  const struct {
    const char* keyword;
    std::string NNModelSpec::*field;
  } texts[] = {{"name", &NNModelSpec::name},
               {"input_name", &NNModelSpec::inputName},
               {"minrng_name", &NNModelSpec::minRangeName},
               {"output_name", &NNModelSpec::outputName}};
  const struct {
    const char* keyword;
    int NNModelSpec::*field;
  } integers[] = {
      {"kernel_size", &NNModelSpec::kernelSize},         {"decimation", &NNModelSpec::decimation},
      {"channel_axis", &NNModelSpec::channelAxis},       {"input_channels", &NNModelSpec::inputChannels},
      {"output_channels", &NNModelSpec::outputChannels}, {"kind", &NNModelSpec::kind},
      {"gpu_requirement", &NNModelSpec::gpuRequirement}, {"parity_requirement", &NNModelSpec::parityRequirement},
      {"tile_width", &NNModelSpec::tileWidth},           {"tile_height", &NNModelSpec::tileHeight},
      {"tiles_per_batch", &NNModelSpec::tilesPerBatch}};
  const struct {
    const char* keyword;
    double NNModelSpec::*field;
  } numbers[] = {{"minimum_ampl", &NNModelSpec::minimumAmplitude},
                 {"minimum_contrast", &NNModelSpec::minimumContrast},
                 {"blip_density", &NNModelSpec::blipDensity},
                 {"supv_search", &NNModelSpec::supervisedSearch},
                 {"supv_reduction", &NNModelSpec::supervisedReduction}};
  for (const auto& entry : texts)
    if (keyword == entry.keyword) return spec.*entry.field = QuotedText(rest), true;
  // The scan's result is dropped: a known keyword without a readable number keeps the field's
  // default and still counts as known.
  for (const auto& entry : integers)
    if (keyword == entry.keyword) return std::sscanf(rest, "%d", &(spec.*entry.field)), true;
  for (const auto& entry : numbers)
    if (keyword == entry.keyword) return std::sscanf(rest, "%lf", &(spec.*entry.field)), true;
  return false;
}

}  // namespace

void LoadNNModels(std::vector<NNModelSpec>& list, const std::string& folder,
                  const std::function<void(const std::string&)>& warn) {
  namespace fs = std::filesystem;
  // Records already present make this a no-op, so a second call neither duplicates models nor
  // picks up changed files.
  if (!list.empty()) return;
  const fs::path root = folder.empty() ? fs::path(BundleParentFolder()) / "NNModels" : fs::path(folder);
  std::error_code error;
  if (!fs::is_directory(root, error)) return;
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) entries.push_back(entry.path());
  // Directory iteration has no defined order; sorting keeps the indexes that NNModelName takes
  // stable between runs.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (name.empty() || name[0] == '.') continue;
    NNModelSpec spec;
    spec.folderName = name;
    spec.folderPath = entry.string();
    std::ifstream file(entry / "nnconfig.txt");
    // Stray files and folders without a configuration end up here and are passed over silently.
    if (!file) continue;
    std::string line;
    while (std::getline(file, line)) {
      line.resize(std::min<size_t>(line.size(), 1023));
      const size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos) continue;
      // Keywords are cut at 30 characters. For "  kernel_size 5" start is 2 and end 13, which
      // leaves " 5" as the value.
      const size_t end = std::min(line.find_first_of(" \t", start), start + 30);
      const std::string keyword = line.substr(start, end - start);
      if (keyword.empty() || keyword[0] == '#' || keyword[0] == '/') continue;
      // A keyword that reaches the end of the line can put end past it, so the offset is clamped
      // to the terminating null.
      if (!ReadLine(spec, keyword, line.c_str() + std::min(end, line.size()))) {
        const std::string message = "Unknown line in neural net configuration";
        warn ? warn(message) : LogError(message + ": " + line);
      }
    }
    if (!spec.name.empty() && spec.kernelSize != 0) list.push_back(std::move(spec));
  }
}

void CopyNNRunSettings(NNModelSpec& spec) {
  spec.gpuSelect = PrefInt(Pref::nnGPUSelect);
  spec.gpuGrowth = PrefInt(Pref::nnGrowth);
  spec.gpuMemoryPercent = PrefDouble(Pref::nn);
  spec.threadCount = PrefInt(Pref::nnThreads);
  // Derived from the count just read, so it must come after it: 4 threads give 6 slots.
  spec.slotCount = spec.threadCount + 2;
}

std::string NNModelName(const std::vector<NNModelSpec>& list, int index, int kindMask) {
  if (index < 0) return {};
  if (kindMask == -1) return size_t(index) < list.size() ? list[size_t(index)].folderName : std::string();
  // The index counts down only on models that match. With kinds 1, 2, 1, mask 1 and index 1, the
  // third model is returned.
  for (const NNModelSpec& spec : list)
    if ((spec.kind & kindMask) != 0 && index-- == 0) return spec.folderName;
  return {};
}

// The pointer refers into the list itself, so it holds only until the list is changed or
// destroyed.
const NNModelSpec* FindNNModel(const std::vector<NNModelSpec>& list, const std::string& folderName) {
  for (const NNModelSpec& spec : list)
    if (spec.folderName == folderName) return &spec;
  return nullptr;
}
