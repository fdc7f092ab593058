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

// The record keeps its own copy, so the caller's buffer may be reused or freed once the write
// returns. A size of 0 gives an empty vector.
Bytes CopyOf(const void* source, size_t size) {
  const auto* bytes = static_cast<const std::byte*>(source);
  return Bytes(bytes, bytes + size);
}

/// A position that an undo or redo touches must lie inside its container.
void CheckPosition(int idx, int cnt) {
  // The casts let one comparison refuse both ends: an idx of -1 turns into 4294967295, which is
  // not below any count. No address is passed, since a record knows only its container and
  // position.
  SceneCheck((unsigned int)idx < (unsigned int)cnt, "(unsigned int)idx < (unsigned int)cnt");
}

// A record points at its container without owning it: one that leaves the tree is owned by a later record.

class NTabChgUndo final : public IUndo {
 public:
  // Must be constructed before the change is made, because the table's present count is what Undo
  // later trims back to. A null node is allowed and makes the change empty the slot.
  NTabChgUndo(NodeTab& table, int slot, std::unique_ptr<NodeHdr> node)
      : table_(table), slot_(slot), countBefore_(table.Count()), node_(std::move(node)) {}

  void Redo() override { Exchange(); }
  // The swap has to come before the trimming, as only an empty last slot is popped. With a table
  // of 2 and a write to slot 4, Redo grows it to 5; Undo takes the node back out of slot 4 and
  // then pops slots 4, 3 and 2.
  void Undo() override {
    CheckPosition(slot_, table_.Count());
    Exchange();
    // Slots that were filled since without a record are left in place.
    while (table_.Count() > countBefore_ && !table_.slots.back()) table_.slots.pop_back();
  }
  std::string Description() const override { return "NTab Change"; }
  // Counts only the node that is out of the tree, so the figure can change with each undo or redo.
  int64_t MemoryUse() const override { return 40 + (node_ ? node_->MemoryUse() : 0); }

 private:
  // One swap serves both directions: the node in the slot and the node in the record trade places,
  // and ownership goes with them. The resize fills any gap before the slot with empty slots.
  void Exchange() {
    if (slot_ >= table_.Count()) table_.slots.resize(slot_ + 1);
    table_.slots[slot_].swap(node_);
  }

  NodeTab& table_;
  int slot_, countBefore_;
  std::unique_ptr<NodeHdr> node_;  // Whichever of the two is out of the tree.
};

// Overwrites a run of elements, which may reach past the list's end. Putting 2 elements at
// position 2 of a list of 3 gives an end_ of 4: Redo grows the list to 4 and swaps, and Undo swaps
// back and cuts the list to 3 again.
class ListChgUndo final : public IUndo {
 public:
  // `values` must hold count elements of the list's own element length; PutElements compares the
  // lengths before it gets here. The count is widened before the multiplication, so the byte size
  // isn't computed in int.
  ListChgUndo(ListHdr& list, int first, int count, const void* values)
      : list_(list),
        end_(first + count),
        countBefore_(list.Count()),
        values_(CopyOf(values, size_t(count) * list.Elem_Len())) {}

  void Redo() override { Exchange(); }
  // Checking the last position of the run is enough, as the run is contiguous and starts at 0 or
  // later. The old bytes must be swapped back before Truncate drops the elements that the write
  // added.
  void Undo() override {
    CheckPosition(end_ - 1, list_.Count());
    Exchange();
    list_.Truncate(countBefore_);
  }
  std::string Description() const override { return "List Change"; }
  int64_t MemoryUse() const override { return 48 + 2 * std::ssize(values_); }

 private:
  // Growing comes first so that the whole run exists when it is swapped. The run's start is found
  // by going back from its end in bytes: 2 elements of 4 bytes start 8 bytes before Elem(end_).
  void Exchange() {
    list_.Grow(end_);
    std::swap_ranges(values_.begin(), values_.end(), list_.Elem(end_) - values_.size());
  }

  ListHdr& list_;
  int end_, countBefore_;
  Bytes values_;  // Whichever of the two runs is out of the list.
};

// Exchanges the list's default value with the one kept here. Swapping twice restores the first
// state, so Undo is the same step as Redo.
class ListDefaultUndo final : public IUndo {
 public:
  // The number of bytes read from `value` is the list's element length, not one given by the
  // caller, so the caller must have compared the two beforehand.
  ListDefaultUndo(ListHdr& list, const void* value) : list_(list), value_(CopyOf(value, list.Elem_Len())) {}

  void Redo() override { std::swap_ranges(value_.begin(), value_.end(), list_.Default().begin()); }
  void Undo() override { Redo(); }
  std::string Description() const override { return "List Default Change"; }
  int64_t MemoryUse() const override { return 40 + 2 * std::ssize(value_); }

 private:
  ListHdr& list_;
  Bytes value_;
};

/// Inserts empty slots; undoing takes out as many as are still there and leaves the count it found at the insert.
class InsNTUndo final : public IUndo {
 public:
  InsNTUndo(NodeTab& table, int position, int count)
      : table_(table), position_(position), count_(count), countBefore_(table.Count()) {}

  // The empty slots are built in a vector of their own and moved in, because unique_ptr can't be
  // copied and the insert overload that repeats one value needs copies.
  void Redo() override {
    if (table_.Count() < position_) table_.slots.resize(position_);
    std::vector<std::unique_ptr<NodeHdr>> empty(count_);
    table_.slots.insert(table_.slots.begin() + position_, std::make_move_iterator(empty.begin()),
                        std::make_move_iterator(empty.end()));
  }
  // With 2 slots inserted at 3 into a table of 5, Undo erases slots 3 and 4 and is back at 5. If
  // the table has meanwhile shrunk to 4, only slot 3 is erased, and the resize fills up to 5 with
  // empty slots.
  void Undo() override {
    const int k = std::min(count_, table_.Count() - position_);
    if (k > 0) table_.slots.erase(table_.slots.begin() + position_, table_.slots.begin() + position_ + k);
    table_.slots.resize(countBefore_);
  }
  std::string Description() const override { return "Insert into Node Tab"; }
  int64_t MemoryUse() const override { return 32; }

 private:
  NodeTab& table_;
  int position_, count_, countBefore_;
};

/// Deletes a run of slots, and owns their nodes while they are out of the table, so that undoing puts the same node
/// objects back at the same indices.
class DelNTUndo final : public IUndo {
 public:
  // Makes room for `count` nodes, all null at first; the nodes themselves are taken over in Redo.
  DelNTUndo(NodeTab& table, int position, int count)
      : table_(table), position_(position), countBefore_(table.Count()), nodes_(count) {}

  // The nodes are moved into the record before their slots are erased, since erasing a slot that
  // still owned its node would destroy it. If fewer slots remain than were asked for, only those
  // are taken and the rest of nodes_ stays null.
  void Redo() override {
    const int k = std::min(std::ssize(nodes_), std::ssize(table_.slots) - position_);
    if (k <= 0) return;
    const auto first = table_.slots.begin() + position_, last = first + k;
    std::move(first, last, nodes_.begin());
    table_.slots.erase(first, last);
  }
  // Moving the nodes back leaves nodes_ at its full length but with null entries, ready for the
  // next Redo to fill. Deleting 2 of 5 slots at position 1 leaves 3; Undo inserts them at 1 and 2
  // again and ends at 5.
  void Undo() override {
    if (table_.Count() < position_) table_.slots.resize(position_);
    table_.slots.insert(table_.slots.begin() + position_, std::make_move_iterator(nodes_.begin()),
                        std::make_move_iterator(nodes_.end()));
    table_.slots.resize(countBefore_);
  }
  std::string Description() const override { return "Delete from Node Tab"; }
  int64_t MemoryUse() const override {
    int64_t size = 32;
    for (const auto& node : nodes_) size += node ? 40 + node->MemoryUse() : 0;
    return size;
  }

 private:
  NodeTab& table_;
  int position_, countBefore_;
  std::vector<std::unique_ptr<NodeHdr>> nodes_;
};

class InsListUndo final : public IUndo {
 public:
  InsListUndo(ListHdr& list, int position, int count)
      : list_(list), position_(position), count_(count), countBefore_(list.Count()) {}

  // Grow makes sure that the insert position exists, even if the list is shorter than it was when
  // the record was built.
  void Redo() override {
    list_.Grow(position_);
    list_.InsertDefaults(count_, position_);
  }
  // Takes out the inserted elements that are still there, then sets the count from both sides:
  // Grow for a list that has become too short, Truncate for one that is too long.
  void Undo() override {
    const int k = std::min(count_, list_.Count() - position_);
    if (k > 0) list_.Erase(k, position_);
    list_.Grow(countBefore_);
    list_.Truncate(countBefore_);
  }
  std::string Description() const override { return "Insert into List"; }
  int64_t MemoryUse() const override { return 32; }

 private:
  ListHdr& list_;
  int position_, count_, countBefore_;
};

// Deletes a run of elements and keeps their bytes for undoing. Unlike DelNTUndo, which takes
// whatever is left of its run, it stops with a failed check if the run no longer lies wholly
// inside the list.
class DelListUndo final : public IUndo {
 public:
  DelListUndo(ListHdr& list, int position, int count)
      : list_(list), position_(position), count_(count), countBefore_(list.Count()) {}

  // The bytes are saved at each Redo and not in the constructor, so Undo restores what the list
  // held just before the latest delete.
  void Redo() override {
    CheckPosition(position_ + count_ - 1, list_.Count());
    saved_.assign(list_.Elem(position_), list_.Elem(position_ + count_));
    list_.Erase(count_, position_);
  }
  // The insert only makes room and shifts the later elements up; the saved bytes are copied in
  // last, once the count is final. Deleting 2 of 5 elements at position 3 leaves 3, and Undo
  // inserts 2 at 3 and then fills them from saved_.
  void Undo() override {
    list_.Grow(position_);
    list_.InsertDefaults(count_, position_);
    list_.Grow(countBefore_);
    list_.Truncate(countBefore_);
    std::copy(saved_.begin(), saved_.end(), list_.Elem(position_));
  }
  std::string Description() const override { return "Delete from List"; }
  // Computed from count_ and not from saved_, which is still empty before the first Redo.
  int64_t MemoryUse() const override { return 40 + int64_t(count_) * list_.Elem_Len(); }

 private:
  ListHdr& list_;
  int position_, count_, countBefore_;
  Bytes saved_;
};

// Exchanges an element with the one after it, byte by byte. The check on position_ + 1 covers
// both, as SwapAt has already refused a negative position.
class SwapListUndo final : public IUndo {
 public:
  SwapListUndo(ListHdr& list, int position) : list_(list), position_(position) {}

  void Redo() override {
    CheckPosition(position_ + 1, list_.Count());
    std::swap_ranges(list_.Elem(position_), list_.Elem(position_ + 1), list_.Elem(position_ + 1));
  }
  void Undo() override { Redo(); }
  std::string Description() const override { return "Swap in List"; }
  int64_t MemoryUse() const override { return 24; }

 private:
  ListHdr& list_;
  int position_;
};

// Exchanges two neighbouring slots by swapping their pointers. The node objects don't move in
// memory, so other records' references to them still hold.
class SwapNTUndo final : public IUndo {
 public:
  SwapNTUndo(NodeTab& table, int position) : table_(table), position_(position) {}

  void Redo() override {
    CheckPosition(position_ + 1, table_.Count());
    table_.slots[position_].swap(table_.slots[position_ + 1]);
  }
  void Undo() override { Redo(); }
  std::string Description() const override { return "Swap in Node Tab"; }
  int64_t MemoryUse() const override { return 24; }

 private:
  NodeTab& table_;
  int position_;
};

// A write needs either a hold on the history or an open mondo; Apply and AddUndo keep no record in
// the second case.
void CheckWritable(const UndoHistory& history, const Address& at) {
  SceneCheck(history.holding != UndoHistory::Holding::None || history.mondoDepth > 0, "holding", at);
}

// Builds a record from the arguments and makes the change by redoing it. Inside a mondo the record
// is a temporary: the change stays, nothing can undo it, and a node that it took out of the tree
// is destroyed with the record.
template <class Record, class... Arguments>
void Apply(UndoHistory& history, Arguments&&... arguments) {
  const RecordHandOver handOver(history);
  if (history.mondoDepth > 0) {
    Record(std::forward<Arguments>(arguments)...).Redo();
    return;
  }
  // The record is stored first, so that a failed allocation can't leave a change without one.
  history.pending.push_back(std::make_unique<Record>(std::forward<Arguments>(arguments)...));
  history.pending.back()->Redo();
  // Wrapped only after the Redo, so the wrapper takes over a change that has already been made.
  if (history.viewStateDepth > 0)
    history.pending.back() = std::make_unique<ViewStateUndo>(std::move(history.pending.back()));
}

// The table or list that the last index of an address counts in.
struct Place {
  // The functions that return a Place set exactly one of table and list. Count() relies on it:
  // without a table it dereferences the list.
  NodeTab* table = nullptr;
  ListHdr* list = nullptr;
  int index = 0;

  int Count() const { return table ? table->Count() : list->Count(); }
};

// Shared by PlaceToWrite and PutElements, so a negative index and a wrong element type or length
// in a list write stop with the same text.
constexpr char kListRule[] = "a0 >= 0 && lh->Elem_Type() == ty && lh->Elem_Len() == len";

/// The node that the address's last index counts in, from the root through tables that exist; a write creates none
/// on the way.
NodeHdr* WriteContainer(const Scene& scene, const Address& at) {
  // The last index is left for the caller. The address 2, 5, 1 steps through slots 2 and 5 and
  // returns the node found there, while a single index returns the root. An empty slot on the way
  // stops the write, so the result is not null.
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

// Sets no upper limit on the index, because the records grow a table or list when a write lands
// past its end. Only a negative index or a container that is a plain value is refused.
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

/// The table that holds the slot of a slot address: every index before the last steps into a node table.
Place SlotToWrite(const Scene& scene, const Address& at) {
  // For the address 4, 2 the loop steps through slot 4 and leaves 2 as the index. An index out of
  // range is turned into a null node, so one check covers a bad index, an empty slot and a node
  // that isn't a table. That check is also what makes the cast at the top of the next pass valid.
  CheckWritable(scene.History(), at);
  SceneCheck(at[0] != -1, "a0 != -1", at);
  SceneCheck(at.Last() >= 0, "scene write needs an index of 0 or more", at);
  NodeHdr* np = &scene.Root();
  for (int level = 0; at[level + 1] != -1; ++level) {
    auto* table = static_cast<NodeTab*>(np);
    const int idx = at[level];
    np = idx >= 0 && idx < table->Count() ? table->slots[idx].get() : nullptr;
    SceneCheck(np && np->Type() == DT_NOD, "np && np->Type() == DT_NOD", at);
  }
  return {.table = static_cast<NodeTab*>(np), .index = at.Last()};
}

/// The table or list, and the position in it, of a container-and-position address: the walk steps through present
/// node tables, and a list ends it with the position inside it.
Place ContainerToChange(const Scene& scene, const Address& at) {
  // With the address 3, 7 and a list in slot 3, the place is that list at position 7; with a table
  // in slot 3, it is that table at 7. The address 3 alone means slot 3 of the root, even if a list
  // lies there. The position isn't checked against the count here, so each caller applies its own
  // limits.
  CheckWritable(scene.History(), at);
  SceneCheck(at[0] != -1, "a0 != -1", at);
  NodeHdr* container = &scene.Root();
  int level = 0;
  for (; at[level + 1] != -1; ++level) {
    auto* table = static_cast<NodeTab*>(container);
    const int idx = at[level], cnt = table->Count();
    SceneCheck((unsigned int)idx < (unsigned int)cnt, "(unsigned int)idx < (unsigned int)cnt", at);
    NodeHdr* np = table->slots[idx].get();
    SceneCheck(np, "np", at);
    if (np->Type() == DT_LIS) {
      // A list has no deeper levels, so the index after the list must be the last one.
      SceneCheck(at[level + 2] == -1, "a1 != -1 && a2 == -1", at);
      return {.list = static_cast<ListHdr*>(np), .index = at[level + 1]};
    }
    SceneCheck(np->Type() == DT_NOD, "np->Type() == DT_NOD", at);
    container = np;
  }
  return {.table = static_cast<NodeTab*>(container), .index = at[level]};
}

// Also refuses a place in a table, as place.list is null there. The checks run before the count is
// looked at, so an empty run at a wrong address still fails, while one at a right address records
// nothing.
void PutElements(UndoHistory& history, const Place& place, DataType type, const void* source, int length, int count,
                 const Address& at) {
  SceneCheck(place.list && place.list->Elem_Type() == type && place.list->Elem_Len() == length, kListRule, at);
  if (count > 0) Apply<ListChgUndo>(history, *place.list, place.index, count, source);
}

// Goes through the table and, by recursion, the tables below it, and returns how many texts it
// replaced. Lists are passed over. Each replacement is a change record of its own.
int ConvertTexts(UndoHistory& history, NodeTab& table) {
  int converted = 0;
  for (int slot = 0; slot < table.Count(); ++slot) {
    NodeHdr* node = table.slots[slot].get();
    if (auto* child = dynamic_cast<NodeTab*>(node)) converted += ConvertTexts(history, *child);
    if (!node || node->Type() != DT_STR) continue;
    const auto& datum = *static_cast<Datum*>(node);
    // The text is what comes before its first NUL, the last byte's place standing for one.
    const auto* bytes = reinterpret_cast<const char*>(datum.Data());
    // An empty value would give -1 here; the lower limit of 0 keeps the search range valid.
    const int length = std::max(datum.Elem_Len() - 1, 0);
    const std::string stored(bytes, std::find(bytes, bytes + length, '\0'));
    // ASCII characters have the same bytes in both encodings, so such a text needs no record.
    if (IsAscii(stored)) continue;
    const std::string text = Cp1252ToUtf8(stored);
    // A new value is made because the length can change: é is one byte in Windows-1252 and two in
    // UTF-8, so that text goes from 2 bytes to 3 with its NUL. `stored` is a copy, so it doesn't
    // depend on the old node, which leaves the table here.
    Apply<NTabChgUndo>(history, table, slot, std::make_unique<Datum>(DT_STR, text.c_str(), int(text.size()) + 1));
    ++converted;
  }
  return converted;
}

}  // namespace

// Unlike Apply, this doesn't redo the record, so the change it describes must already have been
// made. Inside a mondo the record is dropped.
void Scene::AddUndo(std::unique_ptr<IUndo> record) {
  CheckWritable(*history_, {});
  const RecordHandOver handOver(*history_);
  if (history_->mondoDepth > 0) return;
  if (history_->viewStateDepth > 0) record = std::make_unique<ViewStateUndo>(std::move(record));
  history_->pending.push_back(std::move(record));
}

// Writes one value to a table slot or a list element. Tables and lists are refused both as the new
// type and as what the slot holds, so a value can't replace a whole subtree; PutNode can.
void Scene::PutRaw(DataType type, const void* source, int length, const Address& at) {
  SceneCheck(type != DT_NOD && type != DT_LIS && length >= 0, "not a scene value", at);
  const Place place = PlaceToWrite(*this, at);
  if (place.list) return PutElements(*history_, place, type, source, length, 1, at);

  // A slot past the table's end counts as empty, and the record then grows the table.
  const NodeHdr* old = place.index < place.Count() ? place.table->slots[place.index].get() : nullptr;
  SceneCheck(!old || old->IsDatum(), "!xp || (xp->Type() != DT_NOD && xp->Type() != DT_LIS)", at);
  // DT_NUL agrees with every type in both directions: a slot that holds DT_STR takes DT_STR or
  // DT_NUL, and one that holds DT_NUL takes any value type.
  if (old && !(old->Type() == type || old->Type() == DT_NUL || type == DT_NUL)) {
    const std::string detail = std::string("scene write of ") + DtTypeName(type) + " over " + DtTypeName(old->Type());
    SceneCheckFailed("ty == datumType || ty == DT_NUL || datumType == DT_NUL", at, detail);
  }
  Apply<NTabChgUndo>(*history_, *place.table, place.index, std::make_unique<Datum>(type, source, length));
}

// A string_view need not end in a NUL, so the text is copied into a string that does. The NUL is
// stored too: "abc" takes 4 bytes and an empty text 1.
void Scene::PutText(std::string_view text, const Address& at) {
  const std::string terminated(text);
  PutRaw(DT_STR, terminated.c_str(), static_cast<int>(terminated.size()) + 1, at);
}

void Scene::PutRunRaw(DataType type, const void* source, int elemLen, int count, const Address& at) {
  PutElements(*history_, PlaceToWrite(*this, at), type, source, elemLen, count, at);
}

// Replaces whatever the slot holds, with no comparison of types. The old node, with everything
// below it, passes to the change record.
void Scene::PutNode(std::unique_ptr<NodeHdr> node, const Address& at) {
  const Place place = SlotToWrite(*this, at);
  Apply<NTabChgUndo>(*history_, *place.table, place.index, std::move(node));
}

// The slot stays in the table, so later slots keep their indices; DeleteAt is what closes the gap.
void Scene::EmptySlot(const Address& at) { PutNode(nullptr, at); }

void Scene::NewNodeTabAt(const Address& at) { PutNode(std::make_unique<NodeTab>(), at); }

void Scene::NewClassTables() {
  for (int kind = 0; kind < kSceneClassCount; ++kind) NewNodeTab(kind);
}

void Scene::NewListRaw(DataType elemType, const void* defaultElem, int elemLen, const Address& at) {
  PutNode(std::make_unique<ListHdr>(elemType, defaultElem, elemLen), at);
}

// Here the address names the list itself, so the walk uses up every index, where the element
// writes stop one short.
void Scene::SetListDefaultRaw(DataType elemType, const void* value, int elemLen, const Address& at) {
  CheckWritable(*history_, at);
  NodeHdr* np = root_.get();
  for (int level = 0; at[level] != -1; ++level) {
    SceneCheck(np->Type() == DT_NOD, "np->Type() == DT_NOD", at);
    auto* table = static_cast<NodeTab*>(np);
    const int idx = at[level], cnt = table->Count();
    SceneCheck((unsigned int)idx < (unsigned int)cnt, "(unsigned int)idx < (unsigned int)cnt", at);
    np = table->slots[idx].get();
    SceneCheck(np, "np", at);
  }
  SceneCheck(np->Type() == DT_LIS, "0", at);
  const auto* lh = static_cast<const ListHdr*>(np);
  const DataType ty = elemType;
  const int len = elemLen;
  // Needed before the record is built, because ListDefaultUndo reads the list's element length in
  // bytes from `value`.
  SceneCheck(lh->Elem_Type() == ty && lh->Elem_Len() == len, "lh->Elem_Type() == ty && lh->Elem_Len() == len", at);
  Apply<ListDefaultUndo>(*history_, *static_cast<ListHdr*>(np), value);
}

// Changes the list directly, without a change record, so undoing doesn't bring back the earlier
// step.
void Scene::SetListGrowStep(int step, const Address& at) { ListToUse(*root_, at).SetGrowStep(step); }

// Each node is cloned, so the two places never share one. An empty source slot empties its
// destination slot as well, and each slot copied is a change record of its own.
void Scene::CopyNodes(int count, const Scene& source, const Address& to, const Address& from) {
  for (int i = 0; i < count; ++i) {
    const NodeHdr* node = source.Lookup(from.Parent(), from.Last() + i);
    PutNode(node ? node->Clone() : nullptr, {to.Parent(), to.Last() + i});
  }
}

// A position equal to the count is allowed and appends: a container of 4 takes positions 0 to 4.
void Scene::InsertAt(int count, const Address& at) {
  const Place place = ContainerToChange(*this, at);
  // The caller keeps to these; past them the tree would hold slots that no record accounts for.
  SceneCheck(count >= 0 && place.index >= 0 && place.index <= place.Count(), "scene insert past the end", at);
  // Inserting nothing, like deleting nothing, records nothing: an undo step that changes nothing would mark the
  // project as unsaved.
  if (count == 0) return;
  if (place.table) {
    Apply<InsNTUndo>(*history_, *place.table, place.index, count);
  } else {
    Apply<InsListUndo>(*history_, *place.list, place.index, count);
  }
}

void Scene::DeleteAt(int count, const Address& at) {
  const Place place = ContainerToChange(*this, at);
  SceneCheck(place.index >= 0, "scene delete needs a position of 0 or more", at);
  // Cuts the run off at the container's end: asking for 10 at position 3 of 5 deletes 2. A
  // position past the end makes this negative, at 7 of 5 it is -2; a list then stops with a failed
  // check, while a table is left as it is.
  const int num = std::min(count, place.Count() - place.index);
  if (place.list) SceneCheck(num >= 0, "num >= 0", at);
  // Deleting nothing records nothing.
  if (num <= 0) return;
  if (place.table) {
    Apply<DelNTUndo>(*history_, *place.table, place.index, num);
  } else {
    Apply<DelListUndo>(*history_, *place.list, place.index, num);
  }
}

// Swaps the entry at the position with the next one, so the last position is refused: a container
// of 4 takes positions 0 to 2.
void Scene::SwapAt(const Address& at) {
  const Place place = ContainerToChange(*this, at);
  const int idx = place.index;
  if (place.table) {
    const NodeTab* nt = place.table;
    SceneCheck(idx >= 0 && idx + 1 < nt->Count(), "idx+1 < nt->Count()", at);
    Apply<SwapNTUndo>(*history_, *place.table, idx);
  } else {
    const ListHdr* lh = place.list;
    SceneCheck(idx >= 0 && idx + 1 < lh->Count(), "idx+1 < lh->Count()", at);
    Apply<SwapListUndo>(*history_, *place.list, idx);
  }
}

// Returns the number of texts replaced, 0 if the code page is already UTF-8. Any other code page
// is read as Windows-1252. A null table means the whole scene, from the root down.
int Scene::ConvertStringsToUtf8(int codePage, NodeTab* table) {
  constexpr int kUtf8CodePage = 65001;
  CheckWritable(*history_, {});
  return codePage == kUtf8CodePage ? 0 : ConvertTexts(*history_, table ? *table : *root_);
}
