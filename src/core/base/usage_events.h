// Events of how the program is used, for the local usage record. Any layer may log one; the application decides where
// they go, and without a writer they go nowhere.
#pragma once

#include <functional>
#include <string_view>

using UsageEventWriter = std::function<void(std::string_view type, std::string_view key, std::string_view value)>;

/// Replaces the writer; an empty one drops the events.
void SetUsageEventWriter(UsageEventWriter writer);
/// An event of that type, with one property when a key is given.
void LogUsageEvent(std::string_view type, std::string_view key = {}, std::string_view value = {});
