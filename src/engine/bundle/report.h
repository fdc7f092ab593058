// What the adjuster tells the user and the developer.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "engine/bundle/crank_model.h"

/// The counts of active objects, frames and points; it also sets the progress fraction.
void ReportBeginning(const CrankModel& model);
/// One line: `heading`, the runaways if any, the largest object error and the field of view.
void ReportIterations(const CrankModel& model, const std::string& heading, int runaways);
/// Lists in the application log where the values that are not finite lie.
void HuntNaNs(const CrankModel& model, const char* what, bool computeLambda, double lmLambda);

/// A table of phase times, one row for each iteration, in "timing.txt" in the application folder. Without `toFile`
/// it only sums the times of each phase, for benchmarks.
class SolveTiming {
 public:
  explicit SolveTiming(bool toFile = true) : toFile_(toFile) {}

  void StartRow();
  void Note(const char* name, double value) { row_.emplace_back(name, value); }
  /// Notes the milliseconds since the last mark.
  void Mark(const char* name);
  void WriteRow();
  /// Milliseconds spent in each phase over every row so far, in the order in which the phases first came.
  const std::vector<std::pair<std::string, double>>& Totals() const { return totals_; }

 private:
  bool toFile_;
  std::vector<std::pair<const char*, double>> row_;
  std::vector<std::pair<std::string, double>> totals_;
  Stopwatch sinceMark_;
  std::ofstream file_;
  size_t headerCount_ = 0;
};

/// These do nothing unless the model's timing is on.
inline void MarkSolveTiming(const CrankModel& model, const char* name) {
  if (model.timing) model.timing->Mark(name);
}
inline void NoteSolveTiming(const CrankModel& model, const char* name, double value) {
  if (model.timing) model.timing->Note(name, value);
}
