/*
 * Measures two ways of subtracting B'B from a square matrix D, using random B. One splits the
 * lower triangle of D into tiles that workers take separately; the other lets each worker sum
 * whole blocks privately and adds the sums into D afterwards. BuildBunSim checks the sizes and
 * allocates, TimeBunSim clears D and times the runs, and RunBunSim formats the result.
 */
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
  // Only pairs on or below the diagonal are listed, and no two share a tile of D, so workers need
  // no locks. With 100 columns and tiles of 48 the offsets are 0, 48 and 96, making 6 pairs, the
  // last tile 4 wide. `tile` must be above 0 or the loops never advance.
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
  // Size 0 marks a sum as unused in this run; a worker sizes its own at its first block, and
  // unused ones are skipped when adding up.
  for (Matrix& sum : sums) sum.Resize(0, 0);
  const auto reduceBlock = [&](int block, int thread) {
    if (sums[thread].M() == 0) sums[thread].Resize(d.rows, d.rows);
    const MatView part = b.Block(block * rows, 0, rows, b.cols);
    SymSubAtB(sums[thread].View(), part, part);
  };
  ParallelFor(b.rows / rows, reduceBlock, ParallelChunk(b.rows / rows, 4));
  ParallelFor(d.rows, [&](int i) {
    for (const Matrix& sum : sums) {
      // The sums already hold negated products, so they are added with a factor of 1.
      if (sum.M() > 0) AddScaled(d[i], sum.Row(i), 1, d.cols);
    }
  });
}

}  // namespace

std::optional<BunSimProblem> BuildBunSim(int blocks, int trackers, int rows, int tile) {
  constexpr int kSeed = 592745010;
  constexpr double kMostElements = 1 << 30;
  if (std::min({blocks, trackers, rows}) <= 0 || tile < 0) return std::nullopt;
  BunSimProblem problem{blocks, trackers, rows, tile};
  problem.sums.resize(tile == 0 ? ParallelSlotCount() : 0);
  const double n = 3.0 * trackers;
  // Counts the elements of B, D and the sums, in doubles so that large arguments can't overflow.
  // With 100 blocks, 100 trackers, 20 rows and tiles, that is 300 * (2000 + 300) = 690000.
  if (n * (double(blocks) * rows + n * (problem.sums.size() + 1)) > kMostElements) return std::nullopt;
  problem.b.Resize(blocks * rows, 3 * trackers);
  problem.d.Resize(problem.b.N(), problem.b.N());
  RRand48 random(kSeed);
  for (size_t i = 0; i < problem.b.Count(); ++i) problem.b[i] = random.NextUniform();
  return problem;
}

double TimeBunSimTiled(BunSimProblem& problem) {
  Stopwatch watch;
  watch.Restart();
  ReduceTiled(problem.d.View(), problem.b.View(), std::min(problem.tile, problem.b.N()));
  return watch.Elapsed();
}

double TimeBunSimAccum(BunSimProblem& problem) {
  Stopwatch watch;
  watch.Restart();
  ReduceByWorker(problem.d.View(), problem.b.View(), problem.rows, problem.sums);
  return watch.Elapsed();
}

double TimeBunSim(BunSimProblem& problem) {
  constexpr int kRuns = 7;
  for (int run = 0; run < kRuns; ++run) {
    // Cleared outside the stopwatch, so the clearing is not part of the time.
    problem.d.Zero();
    problem.times.push_back(problem.tile != 0 ? TimeBunSimTiled(problem) : TimeBunSimAccum(problem));
  }
  return std::ranges::min(problem.times);
}

void FreeBunSim(BunSimProblem& problem) { problem = BunSimProblem{}; }

std::string RunBunSim(int blocks, int trackers, int rows, int tile) {
  constexpr int kRunsShown = 5;
  std::optional<BunSimProblem> problem = BuildBunSim(blocks, trackers, rows, tile);
  if (!problem) return {};
  const double fastest = TimeBunSim(*problem);
  std::string report = StringPrintf("%.2lf Args(%d,%d,%d,%d):", fastest * 1000, blocks, trackers, rows, tile);
  // kRunsShown must not exceed the number of runs TimeBunSim makes, or this reads past the end of
  // `times`.
  for (int run = 0; run < kRunsShown; ++run) AppendPrintf(report, " %.2lf", problem->times[run] * 1000);
  FreeBunSim(*problem);
  return report;
}
