// The pool of equal blocks in a shared-memory object through which frame hosts hand over large frames. The main
// program creates the object and owns its name; the host opens it and keeps the list of free blocks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/os/shared_memory.h"

class SharedFrameMemory {
 public:
  /// An unopened pool of `blockCount` blocks of `blockSize` bytes, all free.
  SharedFrameMemory(int blockSize, int blockCount);
  SharedFrameMemory(const SharedFrameMemory&) = delete;
  SharedFrameMemory& operator=(const SharedFrameMemory&) = delete;
  /// Releases every waiting sender first (see `Close`).
  ~SharedFrameMemory();

  /// The main program's side: makes the object, which is unlinked when the pool is destroyed.
  bool Create(const std::string& name);
  /// The host's side: maps the existing object, refusing one shorter than the pool.
  bool Open(const std::string& name);
  const std::string& Error() const { return memory_.Error(); }
  const std::string& Name() const { return memory_.Name(); }

  int BlockSize() const { return blockSize_; }
  int BlockCount() const { return blockCount_; }
  int64_t TotalBytes() const { return int64_t(blockSize_) * blockCount_; }
  /// The bytes of block `index`, which must lie in 0 .. BlockCount() - 1.
  uint8_t* Block(int index) const { return memory_.Data() + int64_t(index) * blockSize_; }
  /// Writes the first `size` bytes of block `index` through the object, not the mapping, so that an object that its
  /// creator has shrunk meanwhile fails the write (or grows back) instead of faulting. False for a bad index or size.
  bool WriteBlock(int index, const void* bytes, size_t size) const;

  /// Every block free again: 0, 1, ... in ascending order.
  void ResetFreeList();
  int FreeCount();
  /// Requests that wait for blocks now.
  int WaitingCount();
  /// Takes `count` blocks now when that many are free (the most recently freed ones) and no earlier request waits.
  bool TryAllocateBlocks(int count, std::vector<int32_t>& out);
  /// Takes `count` blocks: at once when that many are free, whatever waits; otherwise it waits, without a time limit,
  /// until blocks that come back serve it, waiting requests being served in arrival order. False when the pool is
  /// closed or `count` exceeds the pool; `out` is then left as it was.
  bool AllocateBlocks(int count, std::vector<int32_t>& out);
  /// Takes back blocks that were handed out and serves waiting requests. Indices that lie outside the pool or that
  /// are free already are refused: nothing is taken back then, and the answer is false.
  bool ReleaseBlocks(std::span<const int32_t> returned);
  /// Wakes every waiting sender with a failure; later requests fail at once.
  void Close();

 private:
  struct Request {
    int count = 0;
    std::vector<int32_t> blocks;
    bool served = false;
  };
  void ServeWaiting();

  int blockSize_;
  int blockCount_;
  SharedMemoryObject memory_;
  std::mutex mutex_;
  std::condition_variable served_;
  std::vector<int32_t> freeList_;
  std::vector<uint8_t> isFree_;
  std::deque<std::shared_ptr<Request>> waiting_;
  int sleepers_ = 0;
  bool closed_ = false;
};
