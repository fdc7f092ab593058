// A small crate writer for tests: turns a layer read from text into the binary encoding, so that every text fixture
// has a binary twin. It writes what the reader must understand: inline scalars, small-integer vectors and diagonal
// matrices, out-of-line values, arrays (integer arrays of 16 or more compressed, whole-number float arrays in the
// integer form), token and path vectors, list-ops, dictionaries and time samples; the structural sections use the
// integer coding inside literal-only compressed blocks.
#pragma once

#include <string>

#include "engine/interchange/usd/usd_layer.h"

/// The layer as crate bytes, version 0.8.0. Throws std::logic_error for a value it can't type.
std::string WriteUsdcForTest(const UsdLayer& layer);

/// Where the writer put things, for tests that damage them on purpose.
struct UsdcLayoutForTest {
  size_t tocOffset = 0;
  size_t pathsStart = 0, pathsSize = 0;
};
UsdcLayoutForTest UsdcLayoutOf(const std::string& crate);
