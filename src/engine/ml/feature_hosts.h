// The four features that talk to the plug-in, each through a host of its own made on first use: their plug-in state,
// caches, locks and idle threads are independent.
#pragma once

#include <string>

#include "engine/ml/plugin_host.h"

/// The plug-in file in the program's folder.
extern const char* const kNeuralKitFile;

class ObjectSegmentationHost final : public VOZiviziHost {
 public:
  ObjectSegmentationHost();
};
class MaskPropagationHost final : public VOZiviziHost {
 public:
  MaskPropagationHost();
};
class OpticalFlowHost final : public VOZiviziHost {
 public:
  OpticalFlowHost();
};
class HeadPoseHost final : public VOZiviziHost {
 public:
  HeadPoseHost();
};

/// The feature's host. A `key` other than the last one seen (another shot) empties the host's cache first.
/// Calls of one accessor must not overlap.
VOZiviziHost& GetObjectSegmentationHost(const std::string& key);
VOZiviziHost& GetMaskPropagationHost(const std::string& key);
VOZiviziHost& GetOpticalFlowHost(const std::string& key);
VOZiviziHost& GetHeadPoseHost(const std::string& key);
