// Usage events of the views and dialogs: "Event" records of the local usage analytics. The application installs the
// writer at start-up; without one the events are dropped.
#pragma once

#include <functional>
#include <string_view>

using UsageEventWriter = std::function<void(std::string_view type, std::string_view key, std::string_view value)>;

/// Installs the writer and gives back the one it replaces.
UsageEventWriter SetUsageEventWriter(UsageEventWriter writer);
/// An event of that type, with one property when a key is given.
void LogUsageEvent(std::string_view type, std::string_view key = {}, std::string_view value = {});
