// Memory for large blocks such as a movie frame's pixels, mapped straight from the system.
#pragma once

#include <cstddef>

/// Blocks of at least this many bytes are worth mapping on their own.
inline constexpr size_t kLargeBlockBytes = size_t(2) << 20;

/// Zero-filled memory of `size` bytes, starting on a 2 MiB boundary, or null when there is none. Where the system
/// offers huge pages, each whole 2 MiB of the block is asked to be backed by one: writing a 1080p frame then faults in
/// three pages rather than fifteen hundred, and freeing it unmaps as few.
void* AllocateLargeBlock(size_t size);
/// Takes a block of AllocateLargeBlock with the size it was asked for.
void FreeLargeBlock(void* block, size_t size);
/// How many bytes a block of std::malloc really offers, which may be more than were asked for.
size_t UsableBlockSize(void* block);
