// A model's expensive working state kept between requests, and the plug-in stage the host is shown while it is made.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "neural/backend/api/plugin_host.h"

namespace ML {

/// Runs `fn` with the host shown `stage`, and the normal stage again afterwards, also when `fn` throws.
template <class F>
decltype(auto) withPluginStage(Plugin::Host& host, void* ctx, Plugin::PluginStage stage, F&& fn) {
  struct Restore {
    Plugin::Host& host;
    void* ctx;
    ~Restore() { host.setPluginStage(ctx, Plugin::NORMAL); }
  };
  host.setPluginStage(ctx, stage);
  Restore restore{host, ctx};
  return std::forward<F>(fn)();
}

/// A one-entry cache of a model's state, keyed by text. A miss builds the new state with the host shown the preparing
/// stage and replaces the old one only once the new one exists; a failed build leaves the cache as it was.
template <class T>
class KeyedCache {
 public:
  template <class Factory>
  std::shared_ptr<T> getOrCreate(const std::string& wanted, Plugin::Host& host, void* ctx, Factory factory) {
    if (value && key == wanted) return value;
    std::shared_ptr<T> made = withPluginStage(host, ctx, Plugin::PREPARING, factory);
    value = std::move(made);
    key = wanted;
    return value;
  }

  std::string key;
  std::shared_ptr<T> value;
};

}  // namespace ML
