#pragma once

// The nodes of a scene's tree. Changing them directly makes no undo record: go through Scene, unless the node is not
// in a scene yet.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "scene/db/data_type.h"
#include "scene/db/node_pool.h"

/// Working data cached on a table or list. It dies with its node, and is never saved, undone or cloned with it.
class NodeScratch {
 public:
  explicit NodeScratch(int kind, int value = 0) : kind(kind), value(value) {}
  virtual ~NodeScratch() = default;
  virtual int64_t Size() const { return 24; }
  /// True for a cache computed from the values below its node. When a whole-tree change swaps the scene's tree, such
  /// a record stays on the node it was computed from, since the same node in the other tree may hold other values;
  /// every other record (a view's working state, say) goes over to that node in the tree the scene goes on with.
  virtual bool DerivedFromValues() const { return false; }

  int kind;
  int value;
};

/// The scratch records of a node, newest first.
using ScratchChain = std::vector<std::unique_ptr<NodeScratch>>;

/// A table's or list's identity (NodeHdr::Identity). Most nodes are never asked, so the number is drawn on demand.
class NodeIdentity {
 public:
  uint64_t Get() const;
  void TakeFrom(const NodeIdentity& other) { value_ = other.Get(); }

 private:
  mutable uint64_t value_ = 0;
};

class NodeHdr {
 public:
  virtual ~NodeHdr() = default;

  static void* operator new(size_t size) { return node_pool::Allocate(size); }
  static void operator delete(void* node, size_t size) noexcept { node_pool::Free(node, size); }

  /// DT_NOD for a NodeTab, DT_LIS for a ListHdr, else the type of a Datum.
  DataType Type() const { return type_; }
  bool IsDatum() const { return type_ != DT_NOD && type_ != DT_LIS; }

  /// A deep copy without scratch records: a new node, as is every node below it.
  std::unique_ptr<NodeHdr> Clone() const { return Copy(false); }
  /// The same copy, except that it and every table and list below it are the same nodes as those they copy (see
  /// Identity), so that the scratch records of one tree can find their nodes in the other.
  std::unique_ptr<NodeHdr> Twin() const { return Copy(true); }
  /// The bytes that count towards the undo memory limit.
  virtual int64_t MemoryUse() const = 0;
  /// Null for a Datum.
  virtual ScratchChain* Scratch() { return nullptr; }
  /// Which node a table or list is, shared only with its twins (and theirs): unique within a tree however its slots
  /// move, and 0 for a Datum. Given when first asked.
  virtual uint64_t Identity() const { return 0; }

 protected:
  explicit NodeHdr(DataType type) : type_(type) {}
  virtual std::unique_ptr<NodeHdr> Copy(bool twin) const = 0;

 private:
  DataType type_;
};

/// Numbered slots, each empty or owning a node.
class NodeTab final : public NodeHdr {
 public:
  NodeTab() : NodeHdr(DT_NOD) {}
  int Count() const { return static_cast<int>(slots.size()); }
  int64_t MemoryUse() const override;
  ScratchChain* Scratch() override { return &scratch_; }
  uint64_t Identity() const override { return identity_.Get(); }

  std::vector<std::unique_ptr<NodeHdr>> slots;

 private:
  std::unique_ptr<NodeHdr> Copy(bool twin) const override;

  ScratchChain scratch_;
  NodeIdentity identity_;
};

/// Elements of one type and length, back to back. New elements are copies of the default element.
class ListHdr final : public NodeHdr {
 public:
  ListHdr(DataType elemType, const void* defaultElem, int elemLen);

  DataType Elem_Type() const { return elemType_; }
  int Elem_Len() const { return static_cast<int>(default_.size()); }
  int Count() const { return count_; }
  std::byte* Elem(int index) { return elements_.data() + Offset(index); }
  const std::byte* Elem(int index) const { return elements_.data() + Offset(index); }
  std::span<std::byte> Default() { return default_; }
  std::span<const std::byte> Default() const { return default_; }

  /// Appends default elements until there are at least `count`.
  void Grow(int count);
  void InsertDefaults(int count, int at);
  void Append(const void* elements, int count);
  /// Appends `count` elements whose bytes the caller must fill at once, and returns them.
  std::span<std::byte> AppendUnfilled(int count);
  void Erase(int count, int at);
  /// Drops the elements from `count` on.
  void Truncate(int count);
  /// The least number of elements by which the storage grows.
  void SetGrowStep(int step) { growStep_ = step; }

  int64_t MemoryUse() const override;
  ScratchChain* Scratch() override { return &scratch_; }
  uint64_t Identity() const override { return identity_.Get(); }

 private:
  std::unique_ptr<NodeHdr> Copy(bool twin) const override;
  size_t Offset(int index) const { return static_cast<size_t>(index) * default_.size(); }
  void Reserve(int count);

  DataType elemType_;
  int count_ = 0;
  int growStep_ = 32;
  std::vector<std::byte> default_;
  // Bytes that are made without a value: each list operation writes what it adds.
  struct RawBytes : std::allocator<std::byte> {
    template <class U>
    struct rebind {
      using other = RawBytes;
    };
    void construct(std::byte* at) { ::new (static_cast<void*>(at)) std::byte; }
    template <class... A>
    void construct(std::byte* at, A&&... value) {
      ::new (static_cast<void*>(at)) std::byte(std::forward<A>(value)...);
    }
  };
  std::vector<std::byte, RawBytes> elements_;
  ScratchChain scratch_;
  NodeIdentity identity_;
};

/// A single value.
class Datum final : public NodeHdr {
 public:
  /// A null `source` gives zero bytes.
  Datum(DataType type, const void* source, int length);
  Datum(const Datum&) = delete;
  Datum& operator=(const Datum&) = delete;
  ~Datum() override;

  int Elem_Len() const { return length_; }
  std::byte* Data() { return data_; }
  const std::byte* Data() const { return data_; }
  int64_t MemoryUse() const override { return int64_t{length_} + 40; }

 private:
  std::unique_ptr<NodeHdr> Copy(bool twin) const override;

  int length_;
  std::byte* data_;
  alignas(8) std::byte small_[8];  // Most values are one number, and need no block of their own.
};
