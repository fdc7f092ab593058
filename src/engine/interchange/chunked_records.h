// A table of 16-byte records (vertex variants, faces) kept in chunks that never move, so that a record's address
// stays valid while the table grows. A table that is emptied keeps its chunks for its next use, so the meshes of one
// import reuse the memory of the mesh before.
#pragma once

#include <memory>
#include <vector>

template <class Record>
class ChunkedRecords {
 public:
  static_assert(sizeof(Record) == 16, "the table holds 16-byte records");
  static constexpr int kChunkShift = 14;
  static constexpr int kChunkRecords = 1 << kChunkShift;  ///< 16384 records, 256 KiB a chunk

  int Count() const { return count_; }
  Record& operator[](int i) { return chunks_[i >> kChunkShift][i & (kChunkRecords - 1)]; }
  const Record& operator[](int i) const { return chunks_[i >> kChunkShift][i & (kChunkRecords - 1)]; }
  /// Empties the table; its chunks stay for the records appended next.
  void Clear() { count_ = 0; }

  /// Adds a record at the end. The chunk-pointer list grows by 256 entries, or by three eighths of its capacity once
  /// that is more than 256.
  static void Append(ChunkedRecords& table, const Record& record) {
    const size_t chunk = size_t(table.count_) >> kChunkShift;
    if (chunk == table.chunks_.size()) {
      const size_t capacity = table.chunks_.capacity(), growth = 3 * capacity / 8;
      if (table.chunks_.size() == capacity) table.chunks_.reserve(capacity + (growth <= 256 ? 256 : growth));
      table.chunks_.push_back(std::make_unique_for_overwrite<Record[]>(kChunkRecords));
    }
    table.chunks_[chunk][table.count_ & (kChunkRecords - 1)] = record;
    ++table.count_;
  }

 private:
  std::vector<std::unique_ptr<Record[]>> chunks_;
  int count_ = 0;
};
