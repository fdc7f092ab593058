// Benchmarks state each speed figure as a ratio of two times taken in the same run, so that it means the same on
// every machine. A file goes in the folder of the link group it needs: core, toolkit, engine, script or app.
//
//   MV_BENCH(row_copy) {
//     const double ours = bench::Seconds([&] { ... }), plain = bench::Seconds([&] { ... });
//     bench::AtMost("time against memcpy", ours / plain, 2);
//   }
#pragma once

#include <functional>
#include <string_view>

namespace bench {

/// The shortest wall-clock time of `runs` calls.
double Seconds(const std::function<void()>& work, int runs = 3);

/// The most memory that the process has held so far. Each benchmark has a process of its own.
double PeakMegabytes();

/// Prints a figure that has no goal.
void Report(std::string_view what, double value, std::string_view unit = "");
/// Print a figure beside its goal; a missed goal fails the run.
void AtLeast(std::string_view what, double value, double goal);
void AtMost(std::string_view what, double value, double goal);

bool Register(const char* name, void (*run)());

}  // namespace bench

#define MV_BENCH(name)                                                         \
  static void Bench_##name();                                                  \
  static const bool kRegistered_##name = bench::Register(#name, Bench_##name); \
  static void Bench_##name()
