#pragma once

#include "scene/db/address.h"

#include <string_view>

/// Reports a misuse of the scene: an exception under Scene::Distrust, else a fatal check with the broken rule's text
/// `what`; `detail` and the address go to the crash report's breadcrumbs. It never returns.
[[noreturn]] void SceneCheckFailed(const char* what, const Address& at, std::string_view detail = {});

inline void SceneCheck(bool holds, const char* what, const Address& at = {}) {
  if (!holds) [[unlikely]]
    SceneCheckFailed(what, at);
}
