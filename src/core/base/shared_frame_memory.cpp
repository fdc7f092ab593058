/*
 * Divides a named shared memory into equal blocks and hands out their indexes. The bookkeeping
 * lives in this object under mutex_, not in the shared memory: freeList_ and isFree_ describe the
 * same set and must change together. AllocateBlocks sleeps when too few blocks are free, until
 * ReleaseBlocks serves its request through ServeWaiting or Close ends the wait.
 */
#include "core/base/shared_frame_memory.h"

#include <algorithm>
#include <thread>

SharedFrameMemory::SharedFrameMemory(int blockSize, int blockCount)
    : blockSize_(std::max(blockSize, 0)), blockCount_(std::max(blockCount, 0)) {
  ResetFreeList();
}

SharedFrameMemory::~SharedFrameMemory() { Close(); }

bool SharedFrameMemory::Create(const std::string& name) {
  return TotalBytes() > 0 && memory_.Create(name, size_t(TotalBytes()));
}

bool SharedFrameMemory::Open(const std::string& name) {
  return TotalBytes() > 0 && memory_.Open(name, size_t(TotalBytes()));
}

bool SharedFrameMemory::WriteBlock(int index, const void* bytes, size_t size) const {
  // A block may be partly filled but not overrun, which would spill into its neighbour. Whether
  // the block is allocated isn't checked.
  if (index < 0 || index >= blockCount_ || size > size_t(blockSize_)) return false;
  return memory_.Write(size_t(index) * size_t(blockSize_), bytes, size);
}

// Blocks still handed out count as free again, so their holders must be done with them.
void SharedFrameMemory::ResetFreeList() {
  std::lock_guard lock(mutex_);
  freeList_.resize(size_t(blockCount_));
  for (int i = 0; i < blockCount_; ++i) freeList_[size_t(i)] = i;
  isFree_.assign(size_t(blockCount_), 1);
}

int SharedFrameMemory::FreeCount() {
  std::lock_guard lock(mutex_);
  return int(freeList_.size());
}

int SharedFrameMemory::WaitingCount() {
  std::lock_guard lock(mutex_);
  return int(waiting_.size());
}

namespace {

// Needs mutex_ held and at least `count` free blocks. Taking from the end moves no other entry: 3
// out of 0 to 9 gives 7, 8, 9.
void TakeLast(std::vector<int32_t>& freeList, std::vector<uint8_t>& isFree, int count, std::vector<int32_t>& out) {
  out.assign(freeList.end() - count, freeList.end());
  freeList.resize(freeList.size() - size_t(count));
  for (int32_t index : out) isFree[size_t(index)] = 0;
}

}  // namespace

bool SharedFrameMemory::TryAllocateBlocks(int count, std::vector<int32_t>& out) {
  if (count <= 0) return count == 0;
  std::lock_guard lock(mutex_);
  // Fails while requests are waiting, even if enough blocks are free, so that a poller doesn't
  // take what they wait for.
  if (closed_ || !waiting_.empty() || int(freeList_.size()) < count) return false;
  TakeLast(freeList_, isFree_, count, out);
  return true;
}

bool SharedFrameMemory::AllocateBlocks(int count, std::vector<int32_t>& out) {
  if (count <= 0) return count == 0;
  std::unique_lock lock(mutex_);
  // A request larger than the pool could never be served and would hold up those queued behind it.
  if (closed_ || count > blockCount_) return false;
  if (int(freeList_.size()) >= count) {
    TakeLast(freeList_, isFree_, count, out);
    return true;
  }
  // Shared between the queue and this sleeper, so it outlives its removal from the queue by
  // ServeWaiting.
  auto request = std::make_shared<Request>();
  request->count = count;
  waiting_.push_back(request);
  ++sleepers_;
  served_.wait(lock, [&] { return request->served || closed_; });
  --sleepers_;
  // Tested before closing is considered: a request served just before Close still gets its blocks,
  // which have already left the free list.
  if (request->served) {
    out = std::move(request->blocks);
    return true;
  }
  // An unserved request is still queued; left there, it could be given blocks that nobody would
  // collect.
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), request));
  return false;
}

bool SharedFrameMemory::ReleaseBlocks(std::span<const int32_t> returned) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < returned.size(); ++i) {
    const int32_t index = returned[i];
    // Marking each index as it is checked also catches duplicates: for {4, 4} the second 4 is
    // already free, so the first mark is undone and nothing is returned.
    if (index < 0 || index >= blockCount_ || isFree_[size_t(index)]) {
      for (size_t j = 0; j < i; ++j) isFree_[size_t(returned[j])] = 0;
      return false;
    }
    isFree_[size_t(index)] = 1;
  }
  freeList_.insert(freeList_.end(), returned.begin(), returned.end());
  ServeWaiting();
  return true;
}

// Needs mutex_ held. It stops at the first request that doesn't fit: with 5 free and 3, 4, 1
// waiting, it serves the 3 and leaves the 1 behind the 4.
void SharedFrameMemory::ServeWaiting() {
  bool any = false;
  while (!waiting_.empty() && int(freeList_.size()) >= waiting_.front()->count) {
    const std::shared_ptr<Request> request = waiting_.front();
    waiting_.pop_front();
    TakeLast(freeList_, isFree_, request->count, request->blocks);
    request->served = true;
    any = true;
  }
  // All sleepers share one condition variable, so waking just one might wake a sleeper whose
  // request wasn't served.
  if (any) served_.notify_all();
}

void SharedFrameMemory::Close() {
  {
    // Without the lock, a sender that has tested closed_ but not yet gone to sleep would miss the
    // notification.
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  served_.notify_all();
  // Woken senders take the lock once more on their way out; the pool may go only after the last has left it.
  for (;;) {
    std::unique_lock lock(mutex_);
    if (sleepers_ == 0) break;
    lock.unlock();
    std::this_thread::yield();
  }
}
