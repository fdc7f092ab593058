#pragma once

#include "scene/db/address.h"

class ListHdr;
class NodeHdr;
class NodeTab;

#include <string_view>

/// Reports a misuse of the scene: an exception under Scene::Distrust, else a fatal check with the broken rule's text
/// `what`; `detail` and the address go to the crash report's breadcrumbs. It never returns.
[[noreturn]] void SceneCheckFailed(const char* what, const Address& at, std::string_view detail = {});

inline void SceneCheck(bool holds, const char* what, const Address& at = {}) {
  if (!holds) [[unlikely]]
    SceneCheckFailed(what, at);
}

/// The list at `at`, stepping through present node tables; a step or an end that breaks the rule stops with its text.
ListHdr& ListToUse(NodeTab& root, const Address& at);

/// The table or list at `at` that holds a chain of scratch records, stepping through present node tables; a step or
/// an end that breaks the rule stops with its text.
NodeHdr& ScratchHolder(NodeTab& root, const Address& at);
