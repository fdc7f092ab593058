// A block of vertex positions split by coordinate, so that drawing code can work on four at a time.
#pragma once

#include "core/math/vector.h"

struct VertexStreams {
  static constexpr int kCapacity = 64;

  int count = 0;
  alignas(32) double x[kCapacity], y[kCapacity], z[kCapacity];
};

/// Splits `streams.count` positions; the last group of four is padded with zeros.
inline void TransformVertexBlock(VertexStreams& streams, const Vector* positions) {
  for (int i = 0; i < (streams.count + 3) / 4 * 4; ++i) {
    const Vector p = i < streams.count ? positions[i] : Vector{};
    streams.x[i] = p.x;
    streams.y[i] = p.y;
    streams.z[i] = p.z;
  }
}
