#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/math/matrix.h"

/// Times the costliest step of an adjustment on this machine, for `blocks` random blocks of `rows` rows that each see
/// all `trackers`: by tiles of that width, or with 0 by one whole sum for each worker. Returns a line with the fastest
/// of seven runs in milliseconds, the arguments and the first five runs; empty when the sizes are unreasonable.
std::string RunBunSim(int blocks, int trackers, int rows, int tile);

/// One timing problem: `blocks` random blocks B of `rows` rows over 3 × `trackers` columns, the matrix D that their
/// products are taken from, and, for the untiled runs, one whole sum per worker.
struct BunSimProblem {
  int blocks = 0, trackers = 0, rows = 0, tile = 0;
  Matrix b, d;
  std::vector<Matrix> sums;
  std::vector<double> times;  ///< seconds, one a run
};
/// None when the sizes are unreasonable.
std::optional<BunSimProblem> BuildBunSim(int blocks, int trackers, int rows, int tile);
/// Seven runs, D cleared before each; the fastest, in seconds.
double TimeBunSim(BunSimProblem& problem);
/// One run, in seconds: by tiles, or by a sum per worker added into D.
double TimeBunSimTiled(BunSimProblem& problem);
double TimeBunSimAccum(BunSimProblem& problem);
void FreeBunSim(BunSimProblem& problem);
