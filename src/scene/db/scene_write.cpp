// Every write builds its change record first and then applies it by redoing it, so the two cannot disagree.

#include <algorithm>
#include <iterator>
#include <mutex>

#include "core/base/utf8.h"
#include "scene/db/node.h"
#include "scene/db/scene.h"
#include "scene/db/scene_check.h"
#include "scene/db/undo_history.h"

namespace {

using Bytes = std::vector<std::byte>;

Bytes CopyOf(const void* source, size_t size) {
  const auto* bytes = static_cast<const std::byte*>(source);
  return Bytes(bytes, bytes + size);
}

// A record points at its container without owning it: one that leaves the tree is owned by a later record.

class NTabChgUndo final : public IUndo {
 public:
  NTabChgUndo(NodeTab& table, int slot, std::unique_ptr<NodeHdr> node)
      : table_(table), slot_(slot), countBefore_(table.Count()), node_(std::move(node)) {}

  void Redo() override { Exchange(); }
  void Undo() override {
    Exchange();
    // Slots that were filled since without a record are left in place.
    while (table_.Count() > countBefore_ && !table_.slots.back()) table_.slots.pop_back();
  }
  std::string Description() const override { return "NTab Change"; }
  int64_t MemoryUse() const override { return 40 + (node_ ? node_->MemoryUse() : 0); }

 private:
  void Exchange() {
    if (slot_ >= table_.Count()) table_.slots.resize(slot_ + 1);
    table_.slots[slot_].swap(node_);
  }

  NodeTab& table_;
  int slot_, countBefore_;
  std::unique_ptr<NodeHdr> node_;  // Whichever of the two is out of the tree.
};

class ListChgUndo final : public IUndo {
 public:
  ListChgUndo(ListHdr& list, int first, int count, const void* values)
      : list_(list),
        end_(first + count),
        countBefore_(list.Count()),
        values_(CopyOf(values, size_t(count) * list.Elem_Len())) {}

  void Redo() override { Exchange(); }
  void Undo() override {
    Exchange();
    list_.Truncate(countBefore_);
  }
  std::string Description() const override { return "List Change"; }
  int64_t MemoryUse() const override { return 48 + 2 * std::ssize(values_); }

 private:
  void Exchange() {
    list_.Grow(end_);
    std::swap_ranges(values_.begin(), values_.end(), list_.Elem(end_) - values_.size());
  }

  ListHdr& list_;
  int end_, countBefore_;
  Bytes values_;  // Whichever of the two runs is out of the list.
};

class ListDefaultUndo final : public IUndo {
 public:
  ListDefaultUndo(ListHdr& list, const void* value) : list_(list), value_(CopyOf(value, list.Elem_Len())) {}

  void Redo() override { std::swap_ranges(value_.begin(), value_.end(), list_.Default().begin()); }
  void Undo() override { Redo(); }
  std::string Description() const override { return "List Default Change"; }
  int64_t MemoryUse() const override { return 40 + 2 * std::ssize(value_); }

 private:
  ListHdr& list_;
  Bytes value_;
};

// Inserts or deletes a run of slots, and owns their nodes while they are out of the table.
class SpliceNTUndo final : public IUndo {
 public:
  SpliceNTUndo(NodeTab& table, int position, int count, bool inserts)
      : table_(table), position_(position), inserts_(inserts), nodes_(count) {}

  void Redo() override { inserts_ ? PutIn() : TakeOut(); }
  void Undo() override { inserts_ ? TakeOut() : PutIn(); }
  std::string Description() const override { return inserts_ ? "Insert into Node Tab" : "Delete from Node Tab"; }
  int64_t MemoryUse() const override {
    int64_t size = 32;
    for (const auto& node : nodes_) size += node ? 40 + node->MemoryUse() : 0;
    return size;
  }

 private:
  void PutIn() {
    SceneCheck(position_ <= table_.Count(), "undo record lies past the end of its table");
    table_.slots.insert(table_.slots.begin() + position_, std::make_move_iterator(nodes_.begin()),
                        std::make_move_iterator(nodes_.end()));
  }
  void TakeOut() {
    SceneCheck(position_ + std::ssize(nodes_) <= table_.Count(), "undo record lies past the end of its table");
    const auto first = table_.slots.begin() + position_, last = first + std::ssize(nodes_);
    std::move(first, last, nodes_.begin());
    table_.slots.erase(first, last);
  }

  NodeTab& table_;
  int position_;
  bool inserts_;
  std::vector<std::unique_ptr<NodeHdr>> nodes_;
};

class InsListUndo final : public IUndo {
 public:
  InsListUndo(ListHdr& list, int position, int count) : list_(list), position_(position), count_(count) {}

  void Redo() override {
    list_.Grow(position_);
    list_.InsertDefaults(count_, position_);
  }
  void Undo() override {
    list_.Grow(position_ + count_);
    list_.Erase(count_, position_);
  }
  std::string Description() const override { return "Insert into List"; }
  int64_t MemoryUse() const override { return 32; }

 private:
  ListHdr& list_;
  int position_, count_;
};

class DelListUndo final : public IUndo {
 public:
  DelListUndo(ListHdr& list, int position, int count) : list_(list), position_(position), count_(count) {}

  void Redo() override {
    list_.Grow(position_ + count_);
    saved_.assign(list_.Elem(position_), list_.Elem(position_ + count_));
    list_.Erase(count_, position_);
  }
  void Undo() override {
    list_.Grow(position_);
    list_.InsertDefaults(count_, position_);
    std::copy(saved_.begin(), saved_.end(), list_.Elem(position_));
  }
  std::string Description() const override { return "Delete from List"; }
  int64_t MemoryUse() const override { return 40 + std::ssize(saved_); }

 private:
  ListHdr& list_;
  int position_, count_;
  Bytes saved_;
};

class SwapUndo final : public IUndo {
 public:
  SwapUndo(NodeHdr& container, int position) : container_(container), position_(position) {}

  void Redo() override {
    if (auto* table = dynamic_cast<NodeTab*>(&container_)) {
      table->slots.at(position_).swap(table->slots.at(position_ + 1));
      return;
    }
    auto& list = static_cast<ListHdr&>(container_);
    list.Grow(position_ + 2);
    std::swap_ranges(list.Elem(position_), list.Elem(position_ + 1), list.Elem(position_ + 1));
  }
  void Undo() override { Redo(); }
  std::string Description() const override { return container_.Type() == DT_NOD ? "Swap in Node Tab" : "Swap in List"; }
  int64_t MemoryUse() const override { return 24; }

 private:
  NodeHdr& container_;
  int position_;
};

void CheckWritable(const UndoHistory& history, const Address& at) {
  SceneCheck(history.holding != UndoHistory::Holding::None || history.unrecordedDepth > 0, "holding", at);
}

template <class Record, class... Arguments>
void Apply(UndoHistory& history, Arguments&&... arguments) {
  const std::lock_guard lock(history.writeMutex);
  if (history.unrecordedDepth > 0) {
    Record(std::forward<Arguments>(arguments)...).Redo();
    return;
  }
  // The record is stored first, so that a failed allocation can't leave a change without one.
  history.pending.push_back(std::make_unique<Record>(std::forward<Arguments>(arguments)...));
  history.pending.back()->Redo();
}

// The table or list that the last index of an address counts in.
struct Place {
  NodeTab* table = nullptr;
  ListHdr* list = nullptr;
  int index = 0;

  int Count() const { return table ? table->Count() : list->Count(); }
};

constexpr char kListRule[] = "a0 >= 0 && lh->Elem_Type() == ty && lh->Elem_Len() == len";

/// The node that the address's last index counts in, from the root through tables that exist; a write creates none
/// on the way.
NodeHdr* WriteContainer(const Scene& scene, const Address& at) {
  SceneCheck(at[0] != -1, "a0 != -1", at);
  NodeHdr* node = scene.Lookup();
  for (int level = 0; level + 1 < at.Depth(); ++level) {
    SceneCheck(node->Type() == DT_NOD, "np->Type() == DT_NOD", at);
    const auto& slots = static_cast<NodeTab*>(node)->slots;
    SceneCheck(static_cast<unsigned>(at[level]) < slots.size(), "(unsigned int)idx < (unsigned int)cnt", at);
    node = slots[at[level]].get();
    SceneCheck(node, "np", at);
  }
  return node;
}

Place PlaceToWrite(const Scene& scene, const Address& at) {
  CheckWritable(scene.History(), at);
  NodeHdr* container = WriteContainer(scene, at);
  SceneCheck(!container->IsDatum(), "0", at);
  if (container->Type() == DT_NOD) {
    SceneCheck(at.Last() >= 0, "a0 >= 0", at);
    return {.table = static_cast<NodeTab*>(container), .index = at.Last()};
  }
  SceneCheck(at.Last() >= 0, kListRule, at);
  return {.list = static_cast<ListHdr*>(container), .index = at.Last()};
}

void PutElements(UndoHistory& history, const Place& place, DataType type, const void* source, int length, int count,
                 const Address& at) {
  SceneCheck(place.list && place.list->Elem_Type() == type && place.list->Elem_Len() == length, kListRule, at);
  if (count > 0) Apply<ListChgUndo>(history, *place.list, place.index, count, source);
}

int ConvertTexts(UndoHistory& history, NodeTab& table) {
  int converted = 0;
  for (int slot = 0; slot < table.Count(); ++slot) {
    NodeHdr* node = table.slots[slot].get();
    if (auto* child = dynamic_cast<NodeTab*>(node)) converted += ConvertTexts(history, *child);
    if (!node || node->Type() != DT_STR) continue;
    const auto& datum = *static_cast<Datum*>(node);
    const std::string stored(reinterpret_cast<const char*>(datum.Data()), std::max(datum.Elem_Len() - 1, 0));
    if (IsAscii(stored)) continue;
    const std::string text = Cp1252ToUtf8(stored);
    Apply<NTabChgUndo>(history, table, slot, std::make_unique<Datum>(DT_STR, text.c_str(), int(text.size()) + 1));
    ++converted;
  }
  return converted;
}

}  // namespace

void Scene::AddUndo(std::unique_ptr<IUndo> record) {
  CheckWritable(*history_, {});
  const std::lock_guard lock(history_->writeMutex);
  if (history_->unrecordedDepth == 0) history_->pending.push_back(std::move(record));
}

void Scene::PutRaw(DataType type, const void* source, int length, const Address& at) {
  SceneCheck(type != DT_NOD && type != DT_LIS && length >= 0, "not a scene value", at);
  const Place place = PlaceToWrite(*this, at);
  if (place.list) return PutElements(*history_, place, type, source, length, 1, at);

  const NodeHdr* old = place.index < place.Count() ? place.table->slots[place.index].get() : nullptr;
  SceneCheck(!old || old->IsDatum(), "!xp || (xp->Type() != DT_NOD && xp->Type() != DT_LIS)", at);
  if (old && !(old->Type() == type || old->Type() == DT_NUL || type == DT_NUL)) {
    const std::string what = std::string("ty == datumType || ty == DT_NUL || datumType == DT_NUL: scene write of ") +
                             DtTypeName(type) + " over " + DtTypeName(old->Type());
    SceneCheckFailed(what.c_str(), at);
  }
  Apply<NTabChgUndo>(*history_, *place.table, place.index, std::make_unique<Datum>(type, source, length));
}

void Scene::PutText(std::string_view text, const Address& at) {
  const std::string terminated(text);
  PutRaw(DT_STR, terminated.c_str(), static_cast<int>(terminated.size()) + 1, at);
}

void Scene::PutRunRaw(DataType type, const void* source, int elemLen, int count, const Address& at) {
  PutElements(*history_, PlaceToWrite(*this, at), type, source, elemLen, count, at);
}

void Scene::PutNode(std::unique_ptr<NodeHdr> node, const Address& at) {
  const Place place = PlaceToWrite(*this, at);
  SceneCheck(place.table, "no scene table to write into", at);
  Apply<NTabChgUndo>(*history_, *place.table, place.index, std::move(node));
}

void Scene::EmptySlot(const Address& at) { PutNode(nullptr, at); }

void Scene::NewNodeTabAt(const Address& at) { PutNode(std::make_unique<NodeTab>(), at); }

void Scene::NewListRaw(DataType elemType, const void* defaultElem, int elemLen, const Address& at) {
  PutNode(std::make_unique<ListHdr>(elemType, defaultElem, elemLen), at);
}

void Scene::SetListDefaultRaw(DataType elemType, const void* value, int elemLen, const Address& at) {
  CheckWritable(*history_, at);
  DefaultBytes(elemType, elemLen, at);
  Apply<ListDefaultUndo>(*history_, *static_cast<ListHdr*>(Find(at)), value);
}

void Scene::SetListGrowStep(int step, const Address& at) {
  auto* list = dynamic_cast<ListHdr*>(Find(at));
  SceneCheck(list, "no scene list", at);
  list->SetGrowStep(step);
}

void Scene::CopyNodes(int count, const Scene& source, const Address& to, const Address& from) {
  for (int i = 0; i < count; ++i) {
    const NodeHdr* node = source.Lookup(from.Parent(), from.Last() + i);
    PutNode(node ? node->Clone() : nullptr, {to.Parent(), to.Last() + i});
  }
}

void Scene::InsertAt(int count, const Address& at) {
  const Place place = PlaceToWrite(*this, at);
  SceneCheck(count >= 0 && place.index <= place.Count(), "scene insert past the end", at);
  if (place.table) {
    Apply<SpliceNTUndo>(*history_, *place.table, place.index, count, true);
  } else {
    Apply<InsListUndo>(*history_, *place.list, place.index, count);
  }
}

void Scene::DeleteAt(int count, const Address& at) {
  const Place place = PlaceToWrite(*this, at);
  count = std::min(count, place.Count() - place.index);
  SceneCheck(count >= 0 || place.table, "scene delete past the end", at);
  if (count <= 0) return;
  if (place.table) {
    Apply<SpliceNTUndo>(*history_, *place.table, place.index, count, false);
  } else {
    Apply<DelListUndo>(*history_, *place.list, place.index, count);
  }
}

void Scene::SwapAt(const Address& at) {
  const Place place = PlaceToWrite(*this, at);
  SceneCheck(place.index < place.Count() - 1, "scene swap past the end", at);
  Apply<SwapUndo>(*history_, *Find(at.Parent()), place.index);
}

int Scene::ConvertStringsToUtf8(int codePage) {
  constexpr int kUtf8CodePage = 65001;
  CheckWritable(*history_, {});
  return codePage == kUtf8CodePage ? 0 : ConvertTexts(*history_, *root_);
}
