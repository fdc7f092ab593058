#include "neural/kit/model_info.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/model_base.h"

#include <map>
#include <mutex>

namespace ML::Plugin {

const std::vector<TargetConfig> kTargetConfigs = {
    {DENOISER, "denoiser_config.json"},
    {UPRES, "upres_config.json"},
    {OPTICAL_FLOW, "opticalflow_config.json"},
    {MASK_PROPAGATION, "maskpropagation_config.json"},
    {RETIMING, "retiming_config.json"},
    {FACE_DETECTION, "facedetection_config.json"},
    {LICENSE_PLATE_DETECTION, "licenseplatedetection_config.json"},
    {INTERACTIVE_SEGMENTATION, "interactivesegmentation_config.json"},
    {DEPTH_ESTIMATION, "depthestimation_config.json"},
    {MATTING, "matting_config.json"},
    {ROTOSCOPING, "rotoscoping_config.json"},
    {POINT_TRACKING, "pointtracking_config.json"},
    {HDR, "hdr_config.json"},
    {PHOTO_RESTORATION, "photorestoration_config.json"},
    {HEADS_3D, "heads3d_config.json"},
    {DEINTERLACE, "deinterlace_config.json"},
    {INPAINTING, "inpainting_config.json"},
    {VIDEO_INPAINTING, "videoinpainting_config.json"},
    {BODY_3D, "rude3v_config.json"},
};

}  // namespace ML::Plugin

ModelInfo::ModelInfo(const nlohmann::json& entry) {
  // Missing required keys are refused like a file that does not parse (the caller logs and skips the target).
  modelType = entry.at("modelType").get<std::string>();
  modelId = entry.at("modelId").get<std::string>();
  modelDisplayName = entry.at("modelDisplayName").get<std::string>();
  modelDescription = entry.at("modelDescription").get<std::string>();
  if (entry.is_object() && entry.contains("inGamma")) inGamma = entry["inGamma"].get<float>();
  if (entry.contains("params")) params = entry["params"];
  if (entry.contains("artifact") && entry["artifact"].is_object()) {
    const auto& descriptor = entry["artifact"];
    ArtifactInfo info;
    info.filename = descriptor.at("filename").get<std::string>();
    info.totalSize = descriptor.at("totalSize").get<int64_t>();
    info.sha256 = descriptor.contains("sha256") ? descriptor["sha256"].get<std::string>() : "";
    artifact = info;
  }
  if (params.is_object()) {
    if (params.contains("availableTileSizes")) {
      for (const auto& size : params["availableTileSizes"])
        availableTileSizes.emplace_back(size.at("execH").get<int>(), size.at("execW").get<int>());
    } else if (params.contains("execH") && params.contains("execW")) {
      availableTileSizes.emplace_back(params["execH"].get<int>(), params["execW"].get<int>());
    }
  }
}

std::pair<int, int> ModelInfo::getSingleTileSize() const {
  if (availableTileSizes.empty()) ML::Util::fail("No tile size found for model!");
  if (availableTileSizes.size() > 1) ML::Util::fail("Model only supports one tile size!");
  return availableTileSizes.front();
}

namespace ML {
namespace {
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::pair<std::string, ModelFactory>>& registry() {
  static std::vector<std::pair<std::string, ModelFactory>> entries;
  return entries;
}
}  // namespace

void registerModelType(const std::string& modelType, ModelFactory factory) {
  std::lock_guard lock(registryMutex());
  for (auto& [type, existing] : registry())
    if (type == modelType) {
      existing = std::move(factory);
      return;
    }
  registry().emplace_back(modelType, std::move(factory));
}

std::vector<std::pair<std::string, ModelFactory>> registeredModelTypes() {
  std::lock_guard lock(registryMutex());
  return registry();
}

}  // namespace ML
