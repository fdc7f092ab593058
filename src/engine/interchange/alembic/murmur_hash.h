// The 128-bit x64 MurmurHash3 of a byte string, seed 0: Alembic's key of a sample's contents.
#pragma once

#include <array>
#include <cstdint>
#include <span>

std::array<uint64_t, 2> MurmurHash3x64(std::span<const uint8_t> bytes);
