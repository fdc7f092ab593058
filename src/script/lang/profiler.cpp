/*
 * Keeps a stack of running statements and, per source line, totals of calls, inclusive time and
 * self time, which WriteReport appends to a file as a table. EndStatement closes the latest
 * BeginStatement, so the two must be called in strict nested pairs. A recursive line counts its
 * inclusive time once per level.
 */
#include "script/lang/profiler.h"

#include <algorithm>

#include "script/lang/interp.h"

void TslProfiler::EndStatement(int line) {
  const Running ended = running_.back();
  running_.pop_back();
  const double elapsed = std::chrono::duration<double>(Clock::now() - ended.start).count();
  Sample& sample = samples_[line];
  ++sample.calls;
  sample.inclusiveSeconds += elapsed;
  // A statement that took 5 s, 3 s of it in nested statements, adds 5 to the inclusive and 2 to
  // the self time.
  sample.selfSeconds += elapsed - ended.childSeconds;
  if (!functions.empty()) sample.function = functions.back();
  // The parent is charged the whole elapsed time, nested statements included, so that its own self
  // time leaves all of it out.
  if (!running_.empty()) running_.back().childSeconds += elapsed;
}

void TslProfiler::WriteReport(const TslInterp& interp, const char* path) const {
  // Without samples the file is not even opened, so an idle run leaves no empty report behind.
  const TslFile file(samples_.empty() ? nullptr : std::fopen(path, "a"));
  if (!file) return;
  std::vector<std::pair<int, Sample>> rows(samples_.begin(), samples_.end());
  std::ranges::sort(rows, [](const auto& a, const auto& b) { return a.second.selfSeconds > b.second.selfSeconds; });
  std::fprintf(file.get(), "Tessel profile for %s\n%10s %10s %10s  line\n", interp.scriptName.c_str(), "self (s)",
               "incl. (s)", "calls");
  for (const auto& [line, sample] : rows) {
    const TslSourcePlace place = interp.DecodeSourceLine(line);
    const std::string function = sample.function.empty() ? "" : "  " + sample.function + "()";
    std::fprintf(file.get(), "%10.4f %10.4f %10lld  %s::%d%s\n", sample.selfSeconds, sample.inclusiveSeconds,
                 static_cast<long long>(sample.calls), place.name.c_str(), place.line, function.c_str());
  }
  std::fputc('\n', file.get());
}
