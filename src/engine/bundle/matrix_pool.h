#pragma once

#include <cstddef>
#include <vector>

#include "core/math/mat_view.h"

/// Storage for many small matrices, out of a few large blocks that are kept for reuse. One thread at a time.
class MatrixPool {
 public:
  MatrixPool() = default;
  MatrixPool(const MatrixPool&) = delete;
  MatrixPool& operator=(const MatrixPool&) = delete;
  ~MatrixPool() { Release(); }

  /// Uninitialised, a whole number of 64-byte lines and 64-byte aligned; valid until Rewind or Release.
  double* Alloc(size_t count);
  MatView Alloc(int rows, int cols) { return {Alloc(static_cast<size_t>(rows) * cols), rows, cols, cols}; }
  /// Takes everything back and keeps the blocks. The same requests then get the same addresses.
  void Rewind();
  /// Frees every block; the pool is then empty.
  void Release();

 private:
  /// Makes block `index` the current one, from its first 64-byte boundary.
  void Enter(int index);
  /// A block of `size` doubles in place of block `index`, or appended when `index` is `held`.
  void MakeBlock(int index, size_t size);

  std::vector<double*> blocks;  // in the order they were made
  std::vector<size_t> sizes;    // of each block, in doubles
  double* next = nullptr;       // the first free double of the current block
  size_t left = 0;              // doubles free in the current block from `next` on
  int current = 0;              // index of the current block
  int held = 0;                 // number of blocks
};
