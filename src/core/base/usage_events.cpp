#include "core/base/usage_events.h"

#include <mutex>
#include <utility>

namespace {

struct Writer {
  std::mutex lock;
  UsageEventWriter write;
};

Writer& TheWriter() {
  static Writer writer;
  return writer;
}

}  // namespace

void SetUsageEventWriter(UsageEventWriter writer) {
  std::lock_guard hold(TheWriter().lock);
  TheWriter().write = std::move(writer);
}

void LogUsageEvent(std::string_view type, std::string_view key, std::string_view value) {
  std::lock_guard hold(TheWriter().lock);
  if (TheWriter().write) TheWriter().write(type, key, value);
}
