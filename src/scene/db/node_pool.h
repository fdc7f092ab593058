#pragma once

// Blocks for the nodes of scene trees and their small values. A project of a few thousand trackers makes and frees
// them by the hundred thousand each time it loads or closes, which the general allocator does far more slowly than a
// list of free blocks of each size.
//
// Each thread keeps a few thousand free blocks of each size, so that most calls take no lock; a block may be freed on
// another thread than the one that took it. What a thread holds beyond that, and all it holds when it ends, goes to a
// shared store that the others draw on. Memory in the pool is kept for later nodes and not given back. Sanitizer builds
// use the general allocator, so that they see every block.

#include <cstddef>

namespace node_pool {

/// Blocks larger than this come from the general allocator.
inline constexpr size_t kLargestPooled = 256;

void* Allocate(size_t size);
/// `size` is what was asked of Allocate.
void Free(void* block, size_t size) noexcept;

}  // namespace node_pool
