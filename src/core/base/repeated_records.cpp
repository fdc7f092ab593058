/*
 * Keeps the last distinct run back in previous_ and counts the equal runs after it, so its records
 * are written only when a different run is folded.
 */
#include "core/base/repeated_records.h"

void RepeatedRecords::Fold(std::string_view name, const Writer& write) {
  if (current_ == previous_) {
    current_.clear();
    ++repeats_;
    return;
  }
  for (Record& record : previous_) {
    // The pair may be added in place because previous_ is replaced right after the loop.
    record.emplace_back("Repeated", std::to_string(repeats_));
    if (write) write(name, record);
  }
  previous_ = std::exchange(current_, {});
  repeats_ = 1;
}

void RepeatedRecords::Reset() {
  current_.clear();
  previous_.clear();
  repeats_ = 1;
}
