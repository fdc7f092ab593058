#pragma once

#include "scene/db/address.h"

/// Reports a misuse of the scene: an exception under Scene::Distrust, else a fatal check. It never returns.
[[noreturn]] void SceneCheckFailed(const char* what, const Address& at);

inline void SceneCheck(bool holds, const char* what, const Address& at = {}) {
  if (!holds) [[unlikely]]
    SceneCheckFailed(what, at);
}
