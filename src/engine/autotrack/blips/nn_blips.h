// Blips found by a neural-net model instead of the spot filters: the network turns each frame into a spot-likelihood
// image of the same size, whose local maxima become blips of type kNNBlip, kept by a density rule as the classic
// detector's are. A shot uses it when its nnModel names a loaded blip model.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ml/backend_bridge.h"
#include "engine/ml/nn_models.h"
#include "scene/db/values.h"

class ImgBuffer;
class MrvI;

/// The type bits of a blip that a neural-net model found.
inline constexpr int16_t kNNBlip = 0x40;

/// A frame's image as the network takes it: 254 v - 127 of each pixel's luminance v (0 to 1), row after row.
struct NNInput {
  std::vector<float> values;
  int width = 0, height = 0;
};

/// A frame's response map, of the frame's size.
struct NNResponse {
  std::vector<float> values;
  int width = 0, height = 0;
};

class NNBlipDetector {
 public:
  /// The shot's blip model, or null when its nnModel names none.
  static const NNModelSpec* ModelOf(const MrvI& scene, int shot);
  /// Loads the model for the shot; Ready() tells whether that worked, Error() why not.
  NNBlipDetector(MrvI& scene, int shot, const NNModelSpec& model);

  bool Ready() const { return ready_; }
  /// The frames that may be on their way through the network at once: two more than the "NN Threads" preference.
  int FramesInFlight() const { return spec_.slotCount; }
  /// The workers that take the frames from the network on: the "NN Threads" preference.
  int Workers() const { return spec_.threadCount; }
  const std::string& Error() const { return error_; }
  /// The shot's frame made ready for the network; false when the frame has no image. The shot is the one the model
  /// was loaded for or, on a stereo pair, its other eye: one network serves both. Any thread.
  bool Prepare(int shot, int frame, NNInput& input) const;
  /// The network's response to a prepared frame; false (with Error()) when the network failed. Several threads may
  /// call it: the network runs one frame at a time.
  bool Infer(const NNInput& input, NNResponse& response);
  /// The blips of the response in scan order, unlinked and of no object. Any thread.
  void Extract(int shot, int frame, const NNResponse& response, std::vector<Blip>& blips) const {
    NNExtractBlips(shot, frame, response.values, response.width, response.height, blips);
  }

 private:
  static void NNPrepareInput(const ImgBuffer& image, NNInput& input);
  bool NNInferImage(const std::vector<float>& input, int width, int height, std::vector<float>& output);
  /// The response's maxima at the shot's frame; a keyed screen drops those outside it before the density rule counts.
  void NNExtractBlips(int shot, int frame, const std::vector<float>& response, int width, int height,
                      std::vector<Blip>& blips) const;

  MrvI& scene_;
  NNModelSpec spec_;
  double density_, minimumAmplitude_;
  std::mutex runLock_;
  std::unique_ptr<HostTensor> tensor_;
  bool ready_ = false;
  std::string error_;
};
