// A models folder with the test models of a target and the plug-in from the build. The hosts start again wherever a
// case points them; when the case ends they are pointed back at the program's own place, so that a case after it
// finds no models of a folder that is gone.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/image/img_buffer.h"
#include "engine/ml/plugin_host.h"
#include "engine/ml/torch/ml_test_models.h"
#include "libs/neural/kit/torch/matting_models.h"
#include "support/core/test_folders.h"
#include "support/libs/bin_folder.h"

namespace ml_fixture {

class PlaceBack : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { SetMLPluginLocation({}); }
};
inline const bool kPlacesBack = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new PlaceBack);
  return true;
}();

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
  SetMLPluginLocation({MLSdkFolder(), models});
}

/// An 8-bit RGB frame as a PNG file.
inline bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  png_image image{
      .version = PNG_IMAGE_VERSION, .width = uint32_t(width), .height = uint32_t(height), .format = PNG_FORMAT_RGB};
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

// A shot of one object: a bright disc on a dark, uneven ground, in two identical frames.
constexpr int kDiscWidth = 160, kDiscHeight = 120;
constexpr double kDiscX = 70.5, kDiscY = 55.25, kDiscRadius = 34.5;

inline bool InDisc(int x, int y) { return std::hypot(x + 0.5 - kDiscX, y + 0.5 - kDiscY) < kDiscRadius; }

/// Writes `frames` identical frames and answers the first one's path.
inline std::string WriteDiscShot(const std::string& folder, int frames = 2) {
  std::vector<uint8_t> rgb(size_t(kDiscWidth) * kDiscHeight * 3);
  for (int y = 0; y < kDiscHeight; ++y)
    for (int x = 0; x < kDiscWidth; ++x) {
      const int ground = 45 + (x * 7 + y * 13) % 23;
      std::fill_n(&rgb[(size_t(y) * kDiscWidth + x) * 3], 3, InDisc(x, y) ? uint8_t(205) : uint8_t(ground));
    }
  for (int frame = 0; frame < frames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/disc.%04d.png", frame);
    EXPECT_TRUE(WritePng(folder + name, kDiscWidth, kDiscHeight, rgb));
  }
  return folder + "/disc.0000.png";
}

/// The overlap of a mask (inside from 128) with the rendered matte of the disc.
inline double DiscIoU(const ImgBuffer& mask) {
  int both = 0, either = 0;
  std::vector<uint8_t> row(kDiscWidth);
  for (int y = 0; y < kDiscHeight; ++y) {
    mask.GetMonoRow8(0, y, kDiscWidth, row.data());
    for (int x = 0; x < kDiscWidth; ++x) {
      const bool inside = row[x] >= 128, truth = InDisc(x, y);
      both += inside && truth;
      either += inside || truth;
    }
  }
  return either ? double(both) / either : 0;
}

/// The segmentation model "testsam" and its converters, installed for the object-segmentation target.
inline void InstallSegmentation(const TempFolder& root) {
  const std::string models = root.Path() + "/models";
  ml_test_models::WriteSegmentationModel(models, "testsam");
  ml_test_models::WriteImageConverters(models);
  InstallModels(root, "interactivesegmentation_config.json",
                R"({"modelType": "sam", "modelId": "testsam", "modelDisplayName": "Test segmenter",
  "modelDescription": "Grey-level regions", "artifact": {"filename": "testsam.zip", "totalSize": 1},
  "params": {"archId": "hiera_large", "outputTileExecH": 64, "outputTileExecW": 64, "batchSz": 1,
             "singleMaxPoints": 8, "open_vocab_info": null, "availableTileSizes": [{"execH": 256, "execW": 256}]}})",
                "testsam.zip", {"testsam_enc.pt", "testsam_dec_single.pt"});
}

/// The segmentation model "textsam", which also takes text prompts, and its converters.
inline void InstallTextSegmentation(const TempFolder& root) {
  const std::string models = root.Path() + "/models";
  ml_test_models::WriteTextSegmentationModel(models, "textsam");
  ml_test_models::WriteImageConverters(models);
  InstallModels(root, "interactivesegmentation_config.json",
                R"({"modelType": "sam", "modelId": "textsam", "modelDisplayName": "Test text segmenter",
  "modelDescription": "Bright regions named by a text", "artifact": {"filename": "textsam.zip", "totalSize": 1},
  "params": {"archId": "hiera_large", "outputTileExecH": 64, "outputTileExecW": 64, "batchSz": 1,
             "singleMaxPoints": 8, "availableTileSizes": [{"execH": 256, "execW": 256}],
             "open_vocab_info": {"params": {"model_filename": "textsam_gd", "n_outputs": 4, "text_threshold": 0.5,
                                            "execH": 100, "execW": 150}}}})",
                "textsam.zip",
                {"textsam_enc.pt", "textsam_dec_single.pt", "textsam_gd_bert.pt", "textsam_gd_dino.pt",
                 "textsam_gd_dec.pt", "vocab.txt"});
}

}  // namespace ml_fixture

namespace ml_fixture {

/// A smooth, busy picture moved by (dx, dy) pixels in each later frame.
inline std::string WriteShiftedShot(const std::string& folder, int width, int height, int frames, double dx,
                                    double dy) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int frame = 0; frame < frames; ++frame) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double u = x - dx * frame, v = y - dy * frame;
        const double value =
            128 + 50 * std::sin(u * 0.21 + 0.3 * std::cos(v * 0.13)) + 40 * std::cos(v * 0.17 - u * 0.05);
        std::fill_n(&rgb[(size_t(y) * width + x) * 3], 3, uint8_t(std::lrint(std::clamp(value, 0.0, 255.0))));
      }
    char name[32];
    std::snprintf(name, sizeof name, "/move.%04d.png", frame);
    EXPECT_TRUE(WritePng(folder + name, width, height, rgb));
  }
  return folder + "/move.0000.png";
}

/// The flow model "testflow" at a tile size, installed for the optical-flow target.
inline void InstallFlow(const TempFolder& root, int tileWidth, int tileHeight) {
  const std::string models = root.Path() + "/models";
  ml_test_models::WriteFlowModel(models, "testflow");
  ml_test_models::WriteImageConverters(models);
  char entry[512];
  std::snprintf(entry, sizeof entry,
                R"({"modelType": "raft", "modelId": "testflow", "modelDisplayName": "Test flow",
  "modelDescription": "One translation", "artifact": {"filename": "testflow.zip", "totalSize": 1},
  "params": {"availableTileSizes": [{"execH": %d, "execW": %d}]}})",
                tileHeight, tileWidth);
  InstallModels(root, "opticalflow_config.json", entry, "testflow.zip", {"testflow.pt"});
}

}  // namespace ml_fixture

namespace ml_fixture {

/// The disc of WriteDiscShot gliding right by `step` pixels a frame, in `frames` frames "glide.NNNN.png".
inline std::string WriteGlidingDisc(const std::string& folder, int frames, double step) {
  std::vector<uint8_t> rgb(size_t(kDiscWidth) * kDiscHeight * 3);
  for (int frame = 0; frame < frames; ++frame) {
    for (int y = 0; y < kDiscHeight; ++y)
      for (int x = 0; x < kDiscWidth; ++x) {
        const bool inside = std::hypot(x + 0.5 - kDiscX - step * frame, y + 0.5 - kDiscY) < kDiscRadius * 0.6;
        const int ground = 45 + (x * 7 + y * 13) % 23;
        std::fill_n(&rgb[(size_t(y) * kDiscWidth + x) * 3], 3, inside ? uint8_t(205) : uint8_t(ground));
      }
    char name[32];
    std::snprintf(name, sizeof name, "/glide.%04d.png", frame);
    EXPECT_TRUE(WritePng(folder + name, kDiscWidth, kDiscHeight, rgb));
  }
  return folder + "/glide.0000.png";
}

/// The networks of the test propagation model, each serving every execution size; only "md" is the model's own.
inline std::string PropagationSubmodels() {
  std::string list;
  for (const char* name : {"get_pos_enc", "qe", "get_readout", "f", "ot", "md", "get_masks", "get_masks_aa",
                           "get_mask_others", "me", "oe", "rle_encoder", "rle_decoder", "mask_colorizer"})
    list += std::string(list.empty() ? "" : ", ") + "\"" + name +
            "\": {\"learned\": " + (std::string(name) == "md" ? "true" : "false") +
            ", \"model_supports_dynamic_shapes\": true, \"override_dynamic_shapes\": false, "
            "\"shapes_depend_on\": []}";
  return list;
}

/// The propagation model "testqt", installed for the mask-propagation target.
inline void InstallPropagation(const TempFolder& root) {
  const std::string models = root.Path() + "/models";
  ml_test_models::WritePropagationModel(models, "testqt");
  ml_test_models::WriteImageConverters(models);
  InstallModels(root, "maskpropagation_config.json",
                R"({"modelType": "qt", "modelId": "testqt", "modelDisplayName": "Test propagation",
  "modelDescription": "Grey-level tracking", "artifact": {"filename": "testqt.zip", "totalSize": 1},
  "params": {"execShapes": [{"h": 96, "w": 128, "shape": "horizontal", "size": "medium"}], "objsMax": 2,
             "tMax": 4, "pMax": 2, "skipChannels": [8, 4], "submodelsInfo": {)" +
                    PropagationSubmodels() + R"(}}})",
                "testqt.zip", {"qt/testqt_md.pt"});
}

}  // namespace ml_fixture

namespace ml_fixture {

// A shot for the matting target: its red channel is a soft disc moving right, beside rough masks of radius 14.
constexpr int kMatteWidth = 120, kMatteHeight = 90, kMatteFrames = 3;

inline uint8_t MattingRedAt(int x, int y, int frame) {
  const double r = std::hypot(x + 0.5 - (50 + 4 * frame), y + 0.5 - 44);
  return uint8_t(std::lround(255 * std::clamp((18 - r) / 6, 0.0, 1.0)));
}

/// Writes the frames "shot.NNNN.png" and the masks "mask.NNNN.png"; answers the first frame's path.
inline std::string WriteMattingShot(const TempFolder& folder) {
  std::vector<uint8_t> rgb(size_t(kMatteWidth) * kMatteHeight * 3), mask(rgb.size());
  for (int frame = 0; frame < kMatteFrames; ++frame) {
    for (int y = 0; y < kMatteHeight; ++y)
      for (int x = 0; x < kMatteWidth; ++x) {
        uint8_t* p = &rgb[(size_t(y) * kMatteWidth + x) * 3];
        p[0] = MattingRedAt(x, y, frame), p[1] = uint8_t((x * 5 + y) % 200), p[2] = 90;
        const bool inside = std::hypot(x + 0.5 - (50 + 4 * frame), y + 0.5 - 44) <= 14;
        std::fill_n(&mask[(size_t(y) * kMatteWidth + x) * 3], 3, inside ? 255 : 0);
      }
    char name[32];
    std::snprintf(name, sizeof name, "/shot.%04d.png", frame);
    EXPECT_TRUE(WritePng(folder.Path() + name, kMatteWidth, kMatteHeight, rgb));
    std::snprintf(name, sizeof name, "/mask.%04d.png", frame);
    EXPECT_TRUE(WritePng(folder.Path() + name, kMatteWidth, kMatteHeight, mask));
  }
  return folder.Path() + "/shot.0000.png";
}

/// The three matting models of identity networks, installed for the matting target: the TGN video model "tgn-1"
/// (entry 0) and Dinomatte "dm-1" (entry 1) give back the red channel, OFMD "of-1" (entry 2) refines the rough mask,
/// whose hard values leave no tile to refine.
inline void InstallMatting(const TempFolder& root) {
  const std::string models = root.Path() + "/models";
  matting_models::writeConverters(models);
  matting_models::writeTgn(models, "tgn-1", 64, 64, 1);
  matting_models::writeDinomatte(models, "dm-1");
  matting_models::writeOfmd(models, "of-1", 1, false, "flow", "gflow");
  char dinomatte[512];
  std::snprintf(dinomatte, sizeof dinomatte, R"({"mainH": %d, "mainW": %d, "cropH": 48, "cropW": 48, "cropPad": 8,
    "dgf_o_ch": 1, "h1_shape": [1, 2, 4, 4], "h2_shape": [1, 2, 2, 2], "h4_shape": [1, 2, 1, 1], "d1_ch": 1,
    "d2_ch": 1, "d4_ch": 1, "dgf_f_ch": 1})",
                kMatteHeight, kMatteWidth);
  InstallModels(root, "matting_config.json",
                R"({"modelType": "tgn", "modelId": "tgn-1", "modelDisplayName": "Test matting",
  "modelDescription": "The red channel", "artifact": {"filename": "tgn.zip", "totalSize": 1},
  "params": {"n_frames": 3, "n_grow_options": 1, "padding": 16, "execH": 64, "execW": 64,
             "f_shapes": [[1, 1, 64, 64], [1, 1, 16, 16]]}},
  {"modelType": "dinomatte", "modelId": "dm-1", "modelDisplayName": "Test recurrent matting",
   "modelDescription": "The red channel", "artifact": {"filename": "tgn.zip", "totalSize": 1},
   "params": )" + std::string(dinomatte) +
                    R"(},
  {"modelType": "ofmd", "modelId": "of-1", "modelDisplayName": "Test refinement", "modelDescription": "The matte",
   "artifact": {"filename": "tgn.zip", "totalSize": 1},
   "params": {"tileSize": 24, "pad": 4, "batchSize": 2, "globalFlowSize": 16, "gatePatchSize": 4,
              "temporalRanges": [1], "flowModelId": "flow", "flowModelIdHalf": "flow", "flowModelIdGlobal": "gflow"}})",
                "tgn.zip", {"matting/tgn-1-f.pt"});
}

/// The first channel of an 8-bit image, row by row.
inline std::vector<uint8_t> FirstChannel(const ImgBuffer& image) {
  const int width = image.Width();
  std::vector<uint8_t> bytes, row(size_t(width) * 3);
  for (int y = 0; y < image.Height(); ++y) {
    if (image.IsMono()) {
      bytes.resize(bytes.size() + size_t(width));
      image.GetMonoRow8(0, y, width, &bytes[bytes.size() - size_t(width)]);
      continue;
    }
    image.GetRow8(0, y, width, row.data());
    for (int x = 0; x < width; ++x) bytes.push_back(row[size_t(x) * 3]);
  }
  return bytes;
}

/// The red channel of a frame, row by row: the matte the identity networks give back.
inline std::vector<uint8_t> MattingRed(int frame) {
  std::vector<uint8_t> red;
  for (int y = 0; y < kMatteHeight; ++y)
    for (int x = 0; x < kMatteWidth; ++x) red.push_back(MattingRedAt(x, y, frame));
  return red;
}

}  // namespace ml_fixture
