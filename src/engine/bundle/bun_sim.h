#pragma once

#include <string>

/// Times the costliest step of an adjustment on this machine, for `blocks` random blocks of `rows` rows that each see
/// all `trackers`: by tiles of that width, or with 0 by one whole sum for each worker. Returns a line with the fastest
/// of seven runs in milliseconds, the arguments and the first five runs; empty when the sizes are unreasonable.
std::string RunBunSim(int blocks, int trackers, int rows, int tile);
