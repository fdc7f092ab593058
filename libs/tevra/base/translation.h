// The library's user-facing texts in the host's interface language: the host installs how a text is translated,
// and until it does every text stands in English.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Translation {

/// Gives the text to show for an English `text` of the library's `context` (such as "Tracker").
using Hook = std::function<std::string(std::string_view context, std::string_view text)>;

/// Installs the host's translation; an empty hook puts English back. Thread safe.
void setHook(Hook hook);

/// `text` of `context` as the installed hook gives it, or `text` itself when none is installed.
std::string translated(std::string_view context, std::string_view text);

}  // namespace Translation
