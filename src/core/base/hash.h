#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/// The XXH64 hash of everything fed so far.
class StreamHash64 {
 public:
  explicit StreamHash64(uint64_t seed = 0);
  ~StreamHash64();
  /// A null pointer feeds nothing.
  void Update(const void* data, size_t length);
  uint64_t Digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
