// Usage events of the views and dialogs: "Event" records of the local usage analytics. The application installs the
// writer at start-up; without one the events are dropped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Names and values, in the order they are written.
using UsageEventProperties = std::vector<std::pair<std::string, std::string>>;
using UsageEventWriter = std::function<void(std::string_view type, const UsageEventProperties& properties)>;

/// Installs the writer and gives back the one it replaces.
UsageEventWriter SetUsageEventWriter(UsageEventWriter writer);
/// An event of that type, with one property when a key is given.
void LogUsageEvent(std::string_view type, std::string_view key = {}, std::string_view value = {});
void LogUsageEvent(std::string_view type, const UsageEventProperties& properties);

/// Sends the planar and GeoH tracking records still held back to be folded with identical runs: before a project is
/// saved, opened, merged, closed or replaced, and when the program ends.
void FlushTrackingRecords();
