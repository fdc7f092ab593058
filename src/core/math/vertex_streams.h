// A block of vertex positions split by coordinate, so that drawing code can work on four at a time.
#pragma once

#include <cstdint>

#include "core/math/vector.h"

/// One coordinate of up to 64 vertices. Its values start at the first 32-byte boundary of its storage.
struct VertexStream {
  static constexpr int kCapacity = 64;

  VertexStream() : offset(int32_t((32 - reinterpret_cast<uintptr_t>(storage) % 32) % 32)) {}
  // The offset belongs to this object's own storage.
  VertexStream(const VertexStream&) = delete;
  VertexStream& operator=(const VertexStream&) = delete;

  double* Values() { return storage + offset / int32_t(sizeof(double)); }
  const double* Values() const { return storage + offset / int32_t(sizeof(double)); }

  int32_t count = 0;
  int32_t offset;  ///< Bytes from `storage` to the first aligned value.
  double storage[kCapacity + 4];
};

struct VertexStreams {
  static constexpr int kCapacity = VertexStream::kCapacity;

  void SetCount(int count) { x.count = y.count = z.count = count; }

  VertexStream x, y, z;
};

/// Splits the positions from `first` on into the streams, as many as their count (at most 64), in whole groups of
/// four. The last group is filled up with zeros rather than read past the count.
inline void TransformVertexBlock(VertexStreams& streams, const Vector* first) {
  const int count = streams.x.count;
  double *xs = streams.x.Values(), *ys = streams.y.Values(), *zs = streams.z.Values();
  for (int group = 0; group < count; group += 4) {
    for (int lane = group; lane < group + 4; ++lane) {
      const Vector p = lane < count ? first[lane] : Vector{};
      xs[lane] = p.x;
      ys[lane] = p.y;
      zs[lane] = p.z;
    }
  }
}
