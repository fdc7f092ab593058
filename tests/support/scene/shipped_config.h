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
