// What the image models share: plug-in memory for one tile image in the format of a host image, reused tile after
// tile, and the host's output image.
#pragma once

#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/plugin_host.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <unordered_map>
#include <vector>

struct ModelInfo;

namespace ML {

/// A tile of `format`'s channel format and type, zeroed by `clear`.
struct TileImage {
  TileImage(int width, int height, const ML::Ptr<ML::Image>& format, ML::Image::MemoryLayout layout)
      : bytes(size_t(width) * size_t(height) * size_t(ML::Util::getNumChannels(format->getChannelFormat())) *
              ML::Util::dataTypeSize(format->getDataType())) {
    image = ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, width, height}, format->getChannelFormat(), layout,
                                                format->getDataType(), bytes.data(), 0, 0));
  }
  TileImage(const ML::Image::Rect& rect, const ML::Ptr<ML::Image>& format)
      : bytes(size_t(std::max(0, rect.right - rect.left)) * size_t(std::max(0, rect.bottom - rect.top)) *
              size_t(ML::Util::getNumChannels(format->getChannelFormat())) *
              ML::Util::dataTypeSize(format->getDataType())) {
    image = ML::Ptr<ML::Image>(new ML::ImageImp(rect, format->getChannelFormat(), format->getMemoryLayout(),
                                                format->getDataType(), bytes.data(), 0, 0));
  }
  void clear() { std::fill(bytes.begin(), bytes.end(), uint8_t(0)); }

  std::vector<uint8_t> bytes;
  ML::Ptr<ML::Image> image;
};

/// The frame's output image on the main layer, which must cover `roi` unless the call only queries (the message
/// begins with `label`). A host that gives none gets a warning naming `model`, and the request ends as cancelled.
Ptr<Image> requireOutputImage(Plugin::Host& host, void* state, int frame, const Image::Rect& roi, bool query,
                              const std::string& model, const std::string& label = "Output rect ");

/// What a request for one frame reads first: the host and its state, the model, the current frame, its region of
/// interest and the output image that must cover it (see requireOutputImage, whose `model` and `label` it takes).
struct FrameRequest {
  FrameRequest(Plugin::Host& host, void* state, bool query, const ::ModelInfo& info, const std::string& model,
               const std::string& label = "Output rect ");

  Plugin::Host& host;
  void* state;
  const ::ModelInfo& info;
  int32_t frame = 0;
  Image::Rect roi{};
  Ptr<Image> output;
};

/// The frame's input image of `rect` on `layer`, which must cover `rect` unless the call only queries. A short one
/// fails with "Input rect <its rect> must cover " followed by `required`, which names what it had to cover.
Ptr<Image> requireInputImage(Plugin::Host& host, void* state, int frame, const Image::Rect& rect, Plugin::Layer layer,
                             bool query, const std::string& required);

/// The largest whole-pixel rectangle inside the preimage of `roi` under scaling by `factor` about (originX, originY),
/// where an input pixel p and an output pixel q are related by q = (p − origin) × factor + origin.
Image::Rect upresMinInputRect(const Image::Rect& roi, float factor, int originX, int originY);

/// The model state kept for one key: made by `make` on a miss, with the host shown plug-in stage 1 while it loads;
/// a failure to make it is raised as an internal error with its text, prefixed by the caller's file and line.
template <class T, class Make>
std::shared_ptr<T> keptForKey(Plugin::Host& host, void* state, std::string& keptKey, std::shared_ptr<T>& kept,
                              const std::string& key, Make make,
                              std::source_location where = std::source_location::current()) {
  if (kept && keptKey == key) return kept;
  host.setPluginStage(state, Plugin::PluginStage(1));
  kept.reset();
  try {
    kept = make();
  } catch (...) {
    host.setPluginStage(state, Plugin::PluginStage(0));
    Util::fail(Util::getCurrentErrorMessage(), Exception::INTERNAL, Exception::PLUGIN, where);
  }
  host.setPluginStage(state, Plugin::PluginStage(0));
  keptKey = key;
  return kept;
}

/// The staging (host-side images and tensors) kept for one key: on a miss the old one is freed before `make` builds
/// the new one. Making it loads no network, so the host is shown no plug-in stage and a failure passes unchanged.
template <class T, class Make>
std::shared_ptr<T> keptStagingForKey(std::string& keptKey, std::shared_ptr<T>& kept, const std::string& key,
                                     Make make) {
  if (kept && keptKey == key) return kept;
  kept.reset();
  kept = make();
  keptKey = key;
  return kept;
}

/// A cache of one entry by key, as a map: a miss empties it before the new entry is made.
template <class T>
using OneEntryCache = std::unordered_map<std::string, std::shared_ptr<T>>;

/// keptForKey over a cache of one entry.
template <class T, class Make>
std::shared_ptr<T> keptForKey(Plugin::Host& host, void* state, OneEntryCache<T>& kept, const std::string& key,
                              Make make, std::source_location where = std::source_location::current()) {
  if (const auto found = kept.find(key); found != kept.end()) return found->second;
  kept.clear();
  std::string madeKey;
  std::shared_ptr<T> made;
  keptForKey(host, state, madeKey, made, key, make, where);
  return kept.emplace(key, made).first->second;
}

/// keptStagingForKey over a cache of one entry.
template <class T, class Make>
std::shared_ptr<T> keptStagingForKey(OneEntryCache<T>& kept, const std::string& key, Make make) {
  if (const auto found = kept.find(key); found != kept.end()) return found->second;
  kept.clear();
  return kept.emplace(key, make()).first->second;
}

}  // namespace ML
