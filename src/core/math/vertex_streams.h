// A block of vertex positions split by coordinate, so that drawing code can work on four (or eight) at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/math/vector.h"

/// One coordinate of up to 64 vertices. Its values start at the first 32-byte boundary of its storage; `offset`
/// counts steps of `OffsetUnit` bytes from the start of the storage to there.
template <typename T, int OffsetUnit>
struct CoordinateStream {
  static constexpr int kCapacity = 64;

  CoordinateStream() : offset(int32_t((32 - reinterpret_cast<uintptr_t>(storage) % 32) % 32 / OffsetUnit)) {}
  // The offset belongs to this object's own storage.
  CoordinateStream(const CoordinateStream&) = delete;
  CoordinateStream& operator=(const CoordinateStream&) = delete;

  T* Values() { return storage + offset * OffsetUnit / int32_t(sizeof(T)); }
  const T* Values() const { return storage + offset * OffsetUnit / int32_t(sizeof(T)); }

  int32_t count = 0;
  int32_t offset;
  T storage[kCapacity + 32 / sizeof(T)];
};

/// Doubles, the offset in bytes.
using VertexStream = CoordinateStream<double, 1>;
/// Floats, the offset in floats.
using FloatVertexStream = CoordinateStream<float, int(sizeof(float))>;

template <typename Stream>
struct CoordinateStreams {
  static constexpr int kCapacity = Stream::kCapacity;

  void SetCount(int count) { x.count = y.count = z.count = count; }

  Stream x, y, z;
};

using VertexStreams = CoordinateStreams<VertexStream>;
using FloatVertexStreams = CoordinateStreams<FloatVertexStream>;

/// Splits the positions from `first` on into the streams, as many as their count (at most 64), in whole groups of
/// four. The last group is filled up with zeros rather than read past the count.
template <typename Streams>
void SplitVertexBlock(Streams& streams, const Vector* first) {
  const int count = streams.x.count;
  auto *xs = streams.x.Values(), *ys = streams.y.Values(), *zs = streams.z.Values();
  using Value = std::remove_reference_t<decltype(*xs)>;
  for (int group = 0; group < count; group += 4) {
    for (int lane = group; lane < group + 4; ++lane) {
      const Vector p = lane < count ? first[lane] : Vector{};
      xs[lane] = Value(p.x);
      ys[lane] = Value(p.y);
      zs[lane] = Value(p.z);
    }
  }
}

/// Double positions into double streams.
inline void TransformVertexBlock(VertexStreams& streams, const Vector* first) { SplitVertexBlock(streams, first); }
/// Double positions into float streams, each rounded to the nearest float.
inline void LoadPointsToFloatSoA(FloatVertexStreams& streams, const Vector* first) { SplitVertexBlock(streams, first); }
