// The frame times of a movie kept sorted as they are found. For this folder's sources only.
#pragma once

#include <vector>

#include "engine/movie/movie_timing.h"

/// Sorted, without duplicates, in blocks of `kBlockSize`: a time found out of order moves at most one block's tail.
class FrameTimeTable {
 public:
  static constexpr int kBlockSize = 120;

  /// Puts `time` at its sorted place; a time that is there already is dropped. Answers whether it was added.
  bool Insert(const MediaTime& time);
  void Clear();

  int Count() const { return count_; }
  /// `index` from 0 to `Count` − 1.
  const MediaTime& operator[](int index) const { return blocks_[index / kBlockSize][index % kBlockSize]; }
  /// The first index whose time is `time`, or −1.
  int Find(const MediaTime& time) const;
  std::vector<MediaTime> Times() const;

 private:
  std::vector<std::vector<MediaTime>> blocks_;  // every block but the last is full
  int count_ = 0;
};
