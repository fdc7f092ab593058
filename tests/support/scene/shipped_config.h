#pragma once

#include <string>

#include "core/base/config.h"
#include "support/core/test_folders.h"

/// Fills the program's table from resources/config.txt. The lines of `overrides` come first, so they win.
inline void LoadShippedConfig(std::string_view overrides = {}) {
  GlobalConfig() = {};
  ParseConfigText(GlobalConfig(), overrides);
  ReadConfigText(GlobalConfig(), TestSourceFolder() + "/resources/config.txt");
}

/// Keeps the program's table as it stands and puts it back at the end of the scope, so that a case which loads the
/// shipped table (or its own lines) leaves the next case the table it found.
class ScopedConfig {
 public:
  ScopedConfig() : saved_(GlobalConfig()) {}
  ScopedConfig(const ScopedConfig&) = delete;
  ScopedConfig& operator=(const ScopedConfig&) = delete;
  ~ScopedConfig() { GlobalConfig() = saved_; }

 private:
  ConfigTable saved_;
};
