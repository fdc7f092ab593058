/*
 * Holds the registry of benchmarks, the timer and the reporting of figures against goals.
 * Benchmarks register themselves during static initialisation, and main then lists them or runs
 * the named one. A missed goal doesn't stop the run; it sets a flag that main turns into exit code
 * 1, while an unknown name gives 2.
 */
#include "bench/bench.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace bench {
namespace {

bool goalMissed = false;

// A function-local static is built on first use, so registration works whichever source file is
// initialised first.
std::map<std::string, void (*)()>& Benchmarks() {
  static std::map<std::string, void (*)()> benchmarks;
  return benchmarks;
}

void Judge(std::string_view what, double value, const char* relation, double goal, bool met) {
  char verdict[64];
  std::snprintf(verdict, sizeof verdict, "(%s %g) %s", relation, goal, met ? "ok" : "MISSED");
  Report(what, value, verdict);
  goalMissed |= !met;
}

}  // namespace

// With runs of zero or less, work isn't called and the result is infinity.
double Seconds(const std::function<void()>& work, int runs) {
  double best = std::numeric_limits<double>::infinity();
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes.
  return usage.ru_maxrss / 1024.0;
}

void Report(std::string_view what, double value, std::string_view unit) {
  std::printf("  %-64s %10.4g %s\n", std::string(what).c_str(), value, std::string(unit).c_str());
  std::fflush(stdout);
}

void AtLeast(std::string_view what, double value, double goal) { Judge(what, value, "at least", goal, value >= goal); }

void AtMost(std::string_view what, double value, double goal) { Judge(what, value, "at most", goal, value <= goal); }

// Returns false for a name already taken, and the earlier function stays.
bool Register(const char* name, void (*run)()) { return Benchmarks().emplace(name, run).second; }

}  // namespace bench

// With no argument, lists the benchmarks; with a name, runs that one.
int main(int argc, char** argv) {
  for (const auto& [name, run] : bench::Benchmarks()) {
    if (argc < 2) {
      std::puts(name.c_str());
    } else if (name == argv[1]) {
      run();
      return bench::goalMissed ? 1 : 0;
    }
  }
  return argc < 2 ? 0 : 2;
}
