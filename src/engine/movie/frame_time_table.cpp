/*
 * Keeps every block but the last full, because lookups turn an index straight into a block and a
 * place in it.
 */
#include "engine/movie/frame_time_table.h"

#include <algorithm>

namespace {

bool Earlier(const MediaTime& a, const MediaTime& b) { return CompareTimes(a, b) < 0; }

}  // namespace

bool FrameTimeTable::Insert(const MediaTime& time) {
  if (blocks_.empty()) blocks_.emplace_back().reserve(kBlockSize);
  auto block = std::ranges::find_if(
      blocks_, [&](const auto& entries) { return !entries.empty() && !Earlier(entries.back(), time); });
  // A time later than all the others matches no block and goes to the end of the last one.
  if (block == blocks_.end()) --block;
  const auto place = std::ranges::lower_bound(*block, time, Earlier);
  if (place != block->end() && CompareTimes(*place, time) == 0) return false;
  block->insert(place, time);
  // A full block hands its last time to the front of the next one.
  for (; int(block->size()) > kBlockSize; ++block) {
    if (block + 1 == blocks_.end()) {
      // Growing `blocks_` can invalidate `block`, so its position is carried over as an index.
      const size_t at = size_t(block - blocks_.begin());
      blocks_.emplace_back().reserve(kBlockSize);
      block = blocks_.begin() + ptrdiff_t(at);
    }
    (block + 1)->insert((block + 1)->begin(), block->back());
    // A 121st time leaves 120 here and one in the next block, where index 120 is looked up.
    block->pop_back();
  }
  ++count_;
  return true;
}

void FrameTimeTable::Clear() {
  blocks_.clear();
  count_ = 0;
}

int FrameTimeTable::Find(const MediaTime& time) const {
  int low = 0, high = count_;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (Earlier((*this)[middle], time))
      low = middle + 1;
    else
      high = middle;
  }
  // `low` reaches `count_` when every time is earlier or the table is empty, so it is checked
  // before indexing.
  return low < count_ && CompareTimes((*this)[low], time) == 0 ? low : -1;
}

std::vector<MediaTime> FrameTimeTable::Times() const {
  std::vector<MediaTime> times;
  times.reserve(size_t(count_));
  for (const auto& block : blocks_) times.insert(times.end(), block.begin(), block.end());
  return times;
}
