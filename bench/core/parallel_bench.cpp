/*
 * Times the same square-root workload on one worker and on a server of eight, and asks for three
 * quarters of the ideal speed-up.
 */
#include "core/base/parallel.h"

#include <cmath>
#include <vector>

#include "bench/bench.h"

MV_BENCH(parallel_for) {
  std::vector<double> results(2048);
  const auto secondsWith = [&](const ParallelServer&) {
    const auto item = [&](int i) {
      double x = i;
      for (int step = 0; step < 40000; ++step) x = std::sqrt(x + step);
      results[i] = x;
    };
    return bench::Seconds([&] { ParallelFor(int(results.size()), item, 8); });
  };
  // This temporary server ends with the statement, before the next one is made.
  const double one = secondsWith(ParallelServer(1));
  const ParallelServer server(8);
  bench::Report("workers", server.WorkerCount());
  bench::AtLeast("speed-up over one worker", one / secondsWith(server), 0.75 * server.WorkerCount());
}
