#include "engine/bundle/matrix_pool.h"

#include <algorithm>

double* MatrixPool::Alloc(size_t count) {
  constexpr size_t kBlockLines = 262100 / 8;  // a block of 262100 doubles, whole 64-byte lines of it
  const size_t need = (count + 7) / 8;
  if (need > left_) {
    if (next_ == blocks_.size()) blocks_.emplace_back();
    Block& block = blocks_[next_++];
    if (block.size < need) {
      block.size = std::max(need, kBlockLines);
      block.lines.reset(new Line[block.size]);
    }
    free_ = block.lines.get();
    left_ = block.size;
  }
  Line* taken = free_;
  free_ += need;
  left_ -= need;
  return reinterpret_cast<double*>(taken);
}
