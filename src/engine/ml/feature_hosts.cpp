/*
 * Gives each plug-in feature one long-lived host, a static inside a template instantiated per host
 * class, and empties that host's cache whenever a caller arrives with a different key.
 */
#include "engine/ml/feature_hosts.h"

#include <mutex>

const char* const kNeuralKitFile = "libNeuralKit.so";

ObjectSegmentationHost::ObjectSegmentationHost() : VOZiviziHost(ML::Plugin::INTERACTIVE_SEGMENTATION, kNeuralKitFile) {}
MaskPropagationHost::MaskPropagationHost() : VOZiviziHost(ML::Plugin::MASK_PROPAGATION, kNeuralKitFile) {}
OpticalFlowHost::OpticalFlowHost() : VOZiviziHost(ML::Plugin::OPTICAL_FLOW, kNeuralKitFile) {}
HeadPoseHost::HeadPoseHost() : VOZiviziHost(ML::Plugin::HEADS_3D, kNeuralKitFile) {}

namespace {

template <class HostKind>
struct FeatureHost {
  static VOZiviziHost& Get(const std::string& key) {
    static HostKind host;
    // Compared and assigned without a lock, since the mutex below covers just the cache;
    // overlapping calls for one host kind would race on this string.
    static std::string lastKey;
    if (key != lastKey) {
      {
        std::lock_guard lock(host.Cache().Lock());
        host.Cache().Trim(0);
      }
      // Stored after the trim, so the new key counts as seen once the cache is empty.
      lastKey = key;
    }
    return host;
  }
};

}  // namespace

VOZiviziHost& GetObjectSegmentationHost(const std::string& key) {
  return FeatureHost<ObjectSegmentationHost>::Get(key);
}
VOZiviziHost& GetMaskPropagationHost(const std::string& key) { return FeatureHost<MaskPropagationHost>::Get(key); }
VOZiviziHost& GetOpticalFlowHost(const std::string& key) { return FeatureHost<OpticalFlowHost>::Get(key); }
VOZiviziHost& GetHeadPoseHost(const std::string& key) { return FeatureHost<HeadPoseHost>::Get(key); }
