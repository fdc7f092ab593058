/*
 * Creates, copies, edits and measures the nodes of a scene tree. Clone and Twin both end in Copy,
 * which recurses through tables and leaves scratch records behind; only a twin takes over
 * identities. A list keeps its elements in one byte vector whose size must stay count_ times the
 * element length, so each edit changes both together. Growing may move that storage, which ends
 * the use of earlier element pointers.
 */
#include "scene/db/node.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Incremented before use, so the first identity is 1 and 0 can mean "not drawn yet".
std::atomic<uint64_t> lastIdentity = 0;

int64_t ScratchSize(const ScratchChain& chain) {
  int64_t size = 0;
  for (const auto& record : chain) size += record->Size();
  return size;
}

}  // namespace

uint64_t NodeIdentity::Get() const {
  if (value_ == 0) value_ = ++lastIdentity;
  return value_;
}

std::unique_ptr<NodeHdr> NodeTab::Copy(bool twin) const {
  auto copy = std::make_unique<NodeTab>();
  // This draws the original's number if it had none, so that both nodes end up with the same one.
  if (twin) copy->identity_.TakeFrom(identity_);
  copy->slots.reserve(slots.size());
  // Empty slots are copied too, so that every node keeps its slot number.
  for (const auto& node : slots) copy->slots.push_back(!node ? nullptr : twin ? node->Twin() : node->Clone());
  return copy;
}

int64_t NodeTab::MemoryUse() const {
  int64_t size = 48 + 8 * int64_t{Count()} + ScratchSize(scratch_);
  for (const auto& node : slots) size += node ? node->MemoryUse() : 0;
  return size;
}

ListHdr::ListHdr(DataType elemType, const void* defaultElem, int elemLen)
    : NodeHdr(DT_LIS), elemType_(elemType), default_(elemLen) {
  if (defaultElem && elemLen > 0) std::memcpy(default_.data(), defaultElem, elemLen);
}

// A list with room for 100 elements that needs 101 reserves 101 + max(50, 32) = 151 at the default
// grow step.
void ListHdr::Reserve(int count) {
  if (Offset(count) <= elements_.capacity()) return;
  // Most lists get one key, or all their elements at once, so the first block is exact.
  const size_t spare = elements_.capacity() == 0 ? 0 : Offset(std::max(count / 2, growStep_));
  elements_.reserve(Offset(count) + spare);
}

void ListHdr::Grow(int count) {
  if (count > count_) InsertDefaults(count - count_, count_);
}

void ListHdr::InsertDefaults(int count, int at) {
  Reserve(count_ + count);
  // The zero bytes only open the gap and shift later elements up; the loop then writes the default
  // element into each new place.
  elements_.insert(elements_.begin() + Offset(at), Offset(count), std::byte{});
  count_ += count;
  for (int i = at; i < at + count; ++i) std::copy(default_.begin(), default_.end(), Elem(i));
}

// The source must not lie in this list, since Reserve may move the storage before the bytes are
// read.
void ListHdr::Append(const void* elements, int count) {
  const auto* bytes = static_cast<const std::byte*>(elements);
  Reserve(count_ + count);
  elements_.insert(elements_.end(), bytes, bytes + Offset(count));
  count_ += count;
}

std::span<std::byte> ListHdr::AppendUnfilled(int count) {
  Reserve(count_ + count);
  const size_t start = elements_.size();
  // RawBytes leaves the new bytes without a value, yet count_ already includes them, so the caller
  // must write them before anything reads the list.
  elements_.resize(start + Offset(count));
  count_ += count;
  return {elements_.data() + start, Offset(count)};
}

void ListHdr::Erase(int count, int at) {
  elements_.erase(elements_.begin() + Offset(at), elements_.begin() + Offset(at + count));
  count_ -= count;
}

void ListHdr::Truncate(int count) {
  if (count < count_) Erase(count_ - count, count);
}

std::unique_ptr<NodeHdr> ListHdr::Copy(bool twin) const {
  auto copy = std::make_unique<ListHdr>(elemType_, default_.data(), Elem_Len());
  if (twin) copy->identity_.TakeFrom(identity_);
  copy->Append(elements_.data(), count_);
  return copy;
}

// The extra element is the default one; spare capacity is not counted.
int64_t ListHdr::MemoryUse() const { return 80 + int64_t{Elem_Len()} * (count_ + 1) + ScratchSize(scratch_); }

Datum::Datum(DataType type, const void* source, int length)
    : NodeHdr(type),
      length_(length),
      data_(length <= int{sizeof small_} ? small_ : static_cast<std::byte*>(node_pool::Allocate(length))) {
  if (source) {
    std::memcpy(data_, source, length);
  } else {
    std::memset(data_, 0, length);
  }
}

Datum::~Datum() {
  if (data_ != small_) node_pool::Free(data_, length_);
}

std::unique_ptr<NodeHdr> Datum::Copy(bool) const { return std::make_unique<Datum>(Type(), data_, length_); }
