// The neural-net models of blip detection and supervised tracking: one folder each in "NNModels" beside the program,
// described by the text file "nnconfig.txt" in it, read once at start-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The `kind` bits.
inline constexpr int kNNBlipModel = 1, kNNTrackingModel = 2;

struct NNModelSpec {
  std::string name;  ///< shown; the folder name is what scenes store
  std::string folderName, folderPath;
  std::string inputName, minRangeName, outputName;
  int kernelSize = 0;
  int decimation = 0;
  int channelAxis = 0;  ///< 1: channels before rows and columns; else after them
  int inputChannels = 0, outputChannels = 0;
  int kind = -1;
  int gpuRequirement = -1;
  int parityRequirement = -1;  ///< -1 none, else the required lowest bit of the tile sizes
  int tileWidth = 128, tileHeight = 128, tilesPerBatch = 128;
  double minimumAmplitude = 0.02, minimumContrast = 0.04;
  double blipDensity = 0.002;
  double supervisedSearch = 0.25, supervisedReduction = 0.8;
};

/// The models found at start-up, in the order their folders were found.
std::vector<NNModelSpec>& NNModelList();

/// Reads every model folder of `folder` (the program's "NNModels" when empty) into `list`: each model replaces the
/// entry of its folder name or is added, and entries of that folder whose model is gone are dropped. Reading again
/// sees models added since. A line with an unknown keyword is skipped and reported through `warn`.
void LoadNNModels(std::vector<NNModelSpec>& list, const std::string& folder = {},
                  const std::function<void(const std::string&)>& warn = {});

/// The folder name of the `index`-th model whose kind shares a bit with `kindMask` (-1: of every model); empty when
/// there is none.
std::string NNModelName(const std::vector<NNModelSpec>& list, int index, int kindMask);
/// The model of that folder name, or null.
const NNModelSpec* FindNNModel(const std::vector<NNModelSpec>& list, const std::string& folderName);
