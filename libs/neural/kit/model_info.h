// The description of one model that a target's configuration file lists, and the plug-in parameters the host asks
// about it.
#pragma once

#include "neural/backend/api/plugin_host.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ML::Plugin {

/// The targets in registration order, each with its configuration file.
struct TargetConfig {
  Target target;
  const char* file;
};
extern const std::vector<TargetConfig> kTargetConfigs;

/// What the host asks about one model of a target (getPluginParamInt / getPluginParamString).
enum ModelParam : int32_t {
  MODEL_COUNT = 100,
  MODEL_DISPLAY_NAME = 101,
  MODEL_ID = 102,
  MODEL_DESCRIPTION = 103,
  MODEL_ARTIFACT_FILENAME = 104,
  MODEL_DOWNLOAD_SIZE_MB = 105,
  MODEL_TILE_WIDTH = 106,
  MODEL_TILE_HEIGHT = 107,
  MODEL_TYPE = 108,
};

}  // namespace ML::Plugin

/// The archive that holds a model's files in the artifact store.
struct ArtifactInfo {
  std::string filename;
  int64_t totalSize = 0;
  std::string sha256;
};

struct ModelInfo {
  /// Reads one entry of "availableModels"; throws nlohmann::json errors for a field of the wrong type.
  explicit ModelInfo(const nlohmann::json& entry);

  std::string modelType;
  std::string modelId;
  std::string modelDisplayName;
  std::string modelDescription;
  float inGamma = -1.0f;
  nlohmann::json params;
  std::optional<ArtifactInfo> artifact;
  /// (height, width) pairs.
  std::vector<std::pair<int, int>> availableTileSizes;

  /// The only tile size, (height, width); throws when the model has none or several.
  std::pair<int, int> getSingleTileSize() const;
};
