// A models folder with the test models of a target and the plug-in from the build, for one test process: the hosts
// are made once a process, so each test case (a process of its own) sets the location first.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ml/plugin_host.h"
#include "support/core/test_folders.h"
#include "support/libs/bin_folder.h"

namespace ml_fixture {

inline void WriteText(const std::string& file, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

/// Writes `config` (a JSON text listing one model entry) as the target file, installs the model's artifact marker,
/// and points the hosts at the folder and at the build's plug-in.
inline void InstallModels(const TempFolder& root, const std::string& targetFile, const std::string& entries,
                          const std::string& artifact, const std::vector<std::string>& files) {
  const std::string models = root.Path() + "/models";
  WriteText(models + "/common_descriptor.json", R"({"artifactName": ""})");
  WriteText(models + "/" + targetFile, "{\"availableModels\": [" + entries + "]}");
  std::string list;
  for (const std::string& file : files) list += std::string(list.empty() ? "" : ",") + "{\"path\": \"" + file + "\"}";
  WriteText(models + "/" + std::filesystem::path(artifact).stem().string() + ".json", "{\"files\": [" + list + "]}");
  SetMLPluginLocation({BinFolder(), models});
}

/// An 8-bit RGB frame as a PNG file.
inline bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  png_image image{
      .version = PNG_IMAGE_VERSION, .width = uint32_t(width), .height = uint32_t(height), .format = PNG_FORMAT_RGB};
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

}  // namespace ml_fixture
