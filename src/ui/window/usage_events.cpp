/*
 * Passes usage events to one replaceable writer function, and has the planar and GeoH code write
 * out the records they hold back.
 */
#include "ui/window/usage_events.h"

#include "engine/geoh/geoh_track.h"
#include "engine/tracking/tracking_services.h"

#include <utility>

namespace {

// Set once at start-up and called from the interface thread only.
UsageEventWriter& Writer() {
  static UsageEventWriter writer;
  return writer;
}

}  // namespace

UsageEventWriter SetUsageEventWriter(UsageEventWriter writer) { return std::exchange(Writer(), std::move(writer)); }

// With an empty key the value is dropped too.
void LogUsageEvent(std::string_view type, std::string_view key, std::string_view value) {
  LogUsageEvent(type,
                key.empty() ? UsageEventProperties{} : UsageEventProperties{{std::string(key), std::string(value)}});
}

void LogUsageEvent(std::string_view type, const UsageEventProperties& properties) {
  // Calling an empty std::function would throw, hence the test.
  if (Writer()) Writer()(type, properties);
}

void FlushTrackingRecords() {
  WriteHeldBackPlanarAnalytics();
  FlushGeoHAnalytics();
}
