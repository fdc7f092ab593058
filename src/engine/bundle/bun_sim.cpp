#include "engine/bundle/bun_sim.h"

#include <algorithm>

#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/math/matrix.h"
#include "core/os/clock.h"

namespace {

// `b` holds the rows of all the blocks.
void ReduceTiled(const MatView& d, const MatView& b, int tile) {
  constexpr int kRowsAtOnce = 192;
  std::vector<std::pair<int, int>> pairs;
  for (int r = 0; r < d.rows; r += tile) {
    for (int c = 0; c <= r; c += tile) pairs.emplace_back(r, c);
  }
  const auto reducePair = [&](int item) {
    const auto [r, c] = pairs[item];
    const int height = std::min(tile, d.rows - r), width = std::min(tile, d.rows - c);
    for (int first = 0; first < b.rows; first += kRowsAtOnce) {
      const int count = std::min(kRowsAtOnce, b.rows - first);
      (r == c ? MatSubAtBLower : MatSubAtB)(d.Block(r, c, height, width), b.Block(first, r, count, height),
                                            b.Block(first, c, count, width));
    }
  };
  const int count = static_cast<int>(pairs.size());
  ParallelFor(count, reducePair, ParallelChunk(count, 16));
}

void ReduceByWorker(const MatView& d, const MatView& b, int rows, std::vector<Matrix>& sums) {
  for (Matrix& sum : sums) sum.Resize(0, 0);
  const auto reduceBlock = [&](int block, int thread) {
    if (sums[thread].M() == 0) sums[thread].Resize(d.rows, d.rows);
    const MatView part = b.Block(block * rows, 0, rows, b.cols);
    SymSubAtB(sums[thread].View(), part, part);
  };
  ParallelFor(b.rows / rows, reduceBlock, ParallelChunk(b.rows / rows, 4));
  ParallelFor(d.rows, [&](int i) {
    for (const Matrix& sum : sums) {
      if (sum.M() > 0) AddScaled(d[i], sum.Row(i), 1, d.cols);
    }
  });
}

}  // namespace

std::string RunBunSim(int blocks, int trackers, int rows, int tile) {
  constexpr int kRuns = 7, kRunsShown = 5, kSeed = 592745010;
  constexpr double kMostElements = 1 << 30;
  std::vector<Matrix> sums(tile == 0 ? ParallelSlotCount() : 0);
  const double n = 3.0 * trackers;
  if (std::min({blocks, trackers, rows}) <= 0 || tile < 0) return {};
  if (n * (double(blocks) * rows + n * (sums.size() + 1)) > kMostElements) return {};

  Matrix b(blocks * rows, 3 * trackers), d(b.N(), b.N());
  RRand48 random(kSeed);
  for (size_t i = 0; i < b.Count(); ++i) b[i] = random.NextUniform();
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    d.Zero();
    Stopwatch watch;
    watch.Restart();
    tile > 0 ? ReduceTiled(d.View(), b.View(), std::min(tile, b.N())) : ReduceByWorker(d.View(), b.View(), rows, sums);
    times.push_back(watch.Elapsed() * 1000);
  }
  std::string report = StringPrintf("%.2lf Args(%d,%d,%d,%d):", std::ranges::min(times), blocks, trackers, rows, tile);
  for (int run = 0; run < kRunsShown; ++run) AppendPrintf(report, " %.2lf", times[run]);
  return report;
}
