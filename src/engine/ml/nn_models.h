// The neural-net models of blip detection and supervised tracking: one folder each in "NNModels" beside the program,
// described by the text file "nnconfig.txt" in it, read once at start-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BackendModel;
class NNSession;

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
  // How a run uses the model, copied from the preferences for each run; none in the list.
  int slotCount = 0, threadCount = 0;  ///< frames in flight and workers of a blip run
  int gpuSelect = 0;  ///< -1 either as the backend likes, 0 the processor only, 1 graphics or processor
  int gpuGrowth = 0;  ///< graphics memory is taken only as it is needed
  double gpuMemoryPercent = 0.0;
  std::shared_ptr<NNSession> network;  ///< the network loaded for a run; empty in the list
  /// The model slot: the backend's model, held by the copy an opened session keeps; empty in the list.
  std::shared_ptr<BackendModel> model;
};

/// Copies the run settings of the preferences into the model record: the device choice, memory growth and share, and
/// for blip runs the "NN Threads" workers with two more frames in flight.
void CopyNNRunSettings(NNModelSpec& spec);

/// The models found at start-up, in the order their folders were found.
std::vector<NNModelSpec>& NNModelList();

/// Reads every model folder of `folder` (the program's "NNModels" when empty) into `list`, in the order of their
/// names; does nothing when the list holds models already. A line with an unknown keyword is skipped and reported
/// through `warn`.
void LoadNNModels(std::vector<NNModelSpec>& list, const std::string& folder = {},
                  const std::function<void(const std::string&)>& warn = {});

/// The folder name of the `index`-th model whose kind shares a bit with `kindMask` (-1: of every model); empty when
/// there is none.
std::string NNModelName(const std::vector<NNModelSpec>& list, int index, int kindMask);
/// The model of that folder name, or null.
const NNModelSpec* FindNNModel(const std::vector<NNModelSpec>& list, const std::string& folderName);
