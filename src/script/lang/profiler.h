#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TslInterp;

/// Times every statement by its line, when the environment names a report file in TSL_PROFILE.
class TslProfiler {
 public:
  void BeginStatement() { running_.push_back({Clock::now()}); }
  void EndStatement(int line);
  /// Appends the table to a file, slowest line first.
  void WriteReport(const TslInterp& interp, const char* path) const;

  /// The names of the running functions, outermost first.
  std::vector<std::string> functions;

 private:
  using Clock = std::chrono::steady_clock;
  struct Running {
    Clock::time_point start;
    double childSeconds = 0;
  };
  struct Sample {
    int64_t calls = 0;
    double selfSeconds = 0, inclusiveSeconds = 0;
    std::string function;
  };

  std::vector<Running> running_;
  std::unordered_map<int, Sample> samples_;
};
