// Usage records of runs that repeat: a tracking run whose records equal those of the run before only counts, and the
// records are written once another run differs, with "Repeated" and the number of identical runs in a row.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class RepeatedRecords {
 public:
  using Record = std::vector<std::pair<std::string, std::string>>;
  using Writer = std::function<void(std::string_view name, const Record& record)>;

  /// A record of the run under way.
  void Add(Record record) { current_.push_back(std::move(record)); }
  /// At the start of a run.
  void ClearBatch() { current_.clear(); }
  /// At the end of a run, or where the records must reach the file: the run under way counts as a repeat of the one
  /// before when their records are equal; otherwise the earlier run's records are written, under `name`.
  void Fold(std::string_view name, const Writer& write);
  /// Forgets both runs.
  void Reset();

 private:
  int repeats_ = 1;
  std::vector<Record> current_, previous_;
};
