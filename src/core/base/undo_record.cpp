/*
 * Groups change records into single undo steps and reports their memory. Both composite kinds undo
 * from newest to oldest and redo forwards, so that each record meets the state it expects.
 */
#include "core/base/undo_record.h"

#include <cstdio>
#include <iterator>

int64_t TotalMemoryUse(const UndoRecordList& records) {
  int64_t total = 0;
  for (const auto& record : records) total += record->MemoryUse();
  return total;
}

std::string DescribeWithSize(const IUndo& record) {
  constexpr int64_t kMegabyte = 1 << 20;
  const int64_t size = record.MemoryUse();
  if (size <= kMegabyte) return record.Description();
  char suffix[40];
  // Sizes above 10 MB lose the decimal: 5 MB shows as (5.0mb), 12 MB as (12mb).
  std::snprintf(suffix, sizeof suffix, size > 10 * kMegabyte ? " (%.0fmb)" : " (%.1fmb)", double(size) / kMegabyte);
  return record.Description() + suffix;
}

AcceptUnit::AcceptUnit(std::string_view name, UndoRecordList& records) : name_(name) { Extend(records); }

void AcceptUnit::Extend(UndoRecordList& records) {
  for (const auto& record : records) changesDocument_ = changesDocument_ || record->ChangesDocument();
  records_.insert(records_.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  // The moves leave null pointers behind, so the caller's list is emptied.
  records.clear();
  memoryUse_ = -1;
}

void AcceptUnit::Undo() {
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) (*record)->Undo();
  // Records may hold a different amount once undone, so the sum is taken afresh when next asked
  // for.
  memoryUse_ = -1;
}

void AcceptUnit::Redo() {
  for (const auto& record : records_) record->Redo();
  memoryUse_ = -1;
}

int64_t AcceptUnit::MemoryUse() const {
  if (memoryUse_ < 0) memoryUse_ = TotalMemoryUse(records_);
  return memoryUse_;
}

CarCdrUndo::~CarCdrUndo() {
  cdr_.reset();
  car_.reset();
}

void CarCdrUndo::Undo() {
  cdr_->Undo();
  car_->Undo();
}

void CarCdrUndo::Redo() {
  car_->Redo();
  cdr_->Redo();
}
