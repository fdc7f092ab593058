/*
 * Implements the script's bracket lists and mutable lists, a read-only integer list, and the
 * variable cell that forwards requests to its content. Copies of a bracket list share one entries
 * vector until Own() separates them, and a write either changes the list in place or assigns a
 * changed copy to its owner. Mutable lists change in place for all their holders. Two flags,
 * raised by NoteStored as elements are stored, let clones and reads skip their work on the
 * elements, so code that stores an element must call NoteStored for it.
 */
#include "script/lang/list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "script/lang/interp.h"

namespace {

// Matches the dynamic type itself, not a type derived from T, and gives null for null, so callers
// can pass an element without checking it.
template <class T>
T* Exactly(TslRef* object) {
  return object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}

class MrvIntListThing final : public TslRef {
 public:
  MrvIntListThing(TslInterp& interp, std::vector<int> values, int line)
      : TslRef(interp, line), values_(std::move(values)) {}
  const char* TypeName() const override { return "MrvIntList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  /// Its own copy of the values.
  TslPtr Clone() override { return new MrvIntListThing(interp, values_, line); }
  /// Tells lists apart by where their values are, without showing them.
  std::string Description() override {
    char text[64];
    std::snprintf(text, sizeof text, "MrvIntList %p", static_cast<const void*>(values_.data()));
    return text;
  }
  // Equal only to itself: two lists with the same numbers differ, and IndexOfValue finds only the
  // very same object.
  double Compare(TslRef& other) override { return &other != this; }
  int ElementCount() override { return int(values_.size()); }
  // Makes a new number on each read, so nothing handed out leads back to the stored integers.
  TslPtr Element(int index, int atLine) override {
    if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
    return NewDoubleThing(interp, values_[index - 1], atLine);
  }

 private:
  std::vector<int> values_;
};

}  // namespace

KeyedList::KeyedList(TslInterp& owner, int sourceLine, std::shared_ptr<Entries> entries)
    : TslRef(owner, sourceLine), entries_(std::move(entries)) {}

// Must be called before any change to the entries. When it returns, no other list uses this
// vector, and a change cannot show in a copy made earlier.
KeyedList::Entries& KeyedList::Own() {
  if (entries_.use_count() > 1) {
    // Copies the keys and the pointers to the elements, not the elements. That is why the inner
    // lists need the step below: for a = [[1]] and its copy b, both vectors would otherwise still
    // point to one inner list.
    entries_ = std::make_shared<Entries>(*entries_);
    // An inner list written through this one must not change the other's.
    for (Entry& entry : *entries_) {
      if (const ListThing* inner = Exactly<ListThing>(entry.value.Get())) entry.value = inner->Share();
    }
  }
  return *entries_;
}

// A number, text or geometric value never changes; a list of brackets is copied on write, and clones apart only when
// it holds such an element itself.
bool KeyedList::ClonesApart(const TslPtr& value) {
  // A bracket list's Clone is a new object every time, so comparing addresses as below would
  // always say yes. Its flag gives the answer without cloning.
  if (const ListThing* inner = Exactly<ListThing>(value.Get())) return inner->holdsSharedElements_;
  return value && value->Clone().Get() != value.Get();
}

// Only raises the flags; removing an element does not lower them. A flag left up costs a needless
// pass over the elements, while one missed would leave a mutable list shared between copies, or a
// cell unresolved.
void KeyedList::NoteStored(const TslPtr& value) {
  if (!holdsSharedElements_) holdsSharedElements_ = ClonesApart(value);
  if (!holdsCells_) holdsCells_ = Exactly<ContainerObThing>(value.Get()) != nullptr;
}

void KeyedList::CloneSharedElements() {
  if (!holdsSharedElements_) return;
  // For [5, M, [1, 2], [M]] with M a mutable list, M and the last list are replaced by their
  // clones. [1, 2] stays, because Own() is enough to protect it, and the clone of 5 is 5 itself.
  for (Entry& entry : Own()) {
    const ListThing* inner = Exactly<ListThing>(entry.value.Get());
    if (entry.value && (!inner || inner->holdsSharedElements_)) entry.value = entry.value->Clone();
  }
}

// `remove` changes an inner list where it lies, so one is handed out only from entries that no copy shares.
TslPtr KeyedList::Lend(int index) { return Exactly<ListThing>(Item(index).Get()) ? Own()[index].value : Item(index); }

int KeyedList::NameCount() const {
  return int(std::ranges::count_if(*entries_, [](const Entry& entry) { return entry.key.has_value(); }));
}

// Entries without a key never match, not even an empty `key`. With duplicate keys the first entry
// wins.
int KeyedList::FindName(std::string_view key) const {
  const auto found = std::ranges::find_if(*entries_, [&](const Entry& entry) { return entry.key == key; });
  return found == entries_->end() ? -1 : int(found - entries_->begin());
}

// Null means either that the key is absent or that its value is null; FindName tells the two
// apart.
TslPtr KeyedList::LookupName(std::string_view key) const {
  const int index = FindName(key);
  return index < 0 ? nullptr : Item(index);
}

void KeyedList::AddNamed(std::optional<std::string> key, TslPtr value) {
  // At the ceiling the element is dropped after the report and the list stays as it was.
  if (Count() >= kTslListCeiling) [[unlikely]] {
    interp.OutOfMemory("a list of " + std::to_string(Count() + 1) + " items", line);
    return;
  }
  // Has to come before the push, which moves the value away and would leave only null to look at.
  NoteStored(value);
  Own().push_back({std::move(key), std::move(value)});
}

void KeyedList::Reserve(int count) {
  // Entries with enough room are left alone, and may then stay shared with a copy.
  if (count > int(entries_->capacity())) Own().reserve(size_t(count));
}

// `index` must lie between 0 and Count(), which the callers check. Replacing an element keeps its
// key.
void KeyedList::SetItem(int index, const TslPtr& value) {
  if (index == Count()) {
    Append(value);
  } else {
    NoteStored(value);
    Own()[index].value = value;
  }
}

// A known key keeps its position and only its value changes; a new one goes to the end.
void KeyedList::StoreKey(std::string_view key, const TslPtr& value) {
  if (const int index = FindName(key); index >= 0) {
    SetItem(index, value);
  } else {
    AddNamed(std::string(key), value);
  }
}

TslPtr KeyedList::MutableCopy(bool cloneElements) const {
  MutableList* copy = NewMutableList(interp, line);
  copy->Reserve(Count());
  // Adding the entries one by one, rather than sharing the vector, raises the new list's flags as
  // needed and keeps the entries of a mutable list its own.
  for (const auto& [key, value] : *entries_) copy->AddNamed(key, cloneElements && value ? value->Clone() : value);
  return copy;
}

// The list's own errors name the line where the list was made.
TslPtr KeyedList::Element(int index, int) {
  return index < 1 || index > Count() ? Error("Object list index out of bounds") : Lend(index - 1);
}

TslPtr KeyedList::LookupKey(std::string_view key, int) {
  const int index = FindName(key);
  // A missing key gives null without a report, unlike an index out of range.
  return index < 0 ? nullptr : Lend(index);
}

TslPtr KeyedList::GetAttribute(std::string_view name, int atLine) {
  // The number of keyed elements, not just 0 or 1: a list of three elements, two of them with
  // keys, gives 2.
  if (name == "isKeyed") return NewDoubleThing(interp, NameCount(), atLine);
  if (name != "keys") return nullptr;
  // The keys come in a list of the same kind as this one, so those of a mutable list are mutable
  // too. Elements without a key are skipped, so a position among the keys need not be the
  // element's index.
  KeyedList* keys = NewEmpty();
  for (const Entry& entry : *entries_) {
    if (entry.key) keys->Append(NewStringThing(interp, *entry.key, line));
  }
  return keys;
}

// The first element of the value's type equal to it: numbers by value and texts byte for byte, as neither has a
// Compare of its own and would otherwise never be found, other kinds through the value's Compare; a null value finds
// the first null element.
int KeyedList::IndexOfValue(const TslPtr& value) const {
  for (int i = 0; i < Count(); ++i) {
    const TslPtr& element = Item(i);
    if (!value || !element) {
      if (!value && !element) return i;
    } else if (std::strcmp(value->TypeName(), element->TypeName()) == 0) {
      if (value.Is(KIND_NUMBER)   ? value->ToDouble() == element->ToDouble()
          : value.Is(KIND_STRING) ? value->ToCString() == element->ToCString()
                                  : TslTruncate(value->Compare(*element)) == 0) {
        return i;
      }
    }
  }
  return -1;
}

TslPtr KeyedList::Remove(const TslPtr& which) {
  if (!which.Is(KIND_STRING) && !which.Is(KIND_NUMBER)) return Error("Can only delete by index or key string");
  // Positions count from 1 here. An absent key gives -1 + 1 = 0, which the range check below
  // rejects together with bad indices.
  const int position = which.Is(KIND_STRING) ? FindName(which->ToString()) + 1 : TslInteger(which->ToDouble());
  if (position < 1 || position > Count()) return Error("Attempt to delete non-existent element");
  // Separates the entries from any copy first, so the copy keeps the element. The list itself is
  // changed where it lies, without going through ListThing::Write.
  Entries& entries = Own();
  entries.erase(entries.begin() + (position - 1));
  return nullptr;
}

TslPtr KeyedList::FunEval(std::string_view name, const TslCall& call) {
  // Gives the position from 1, and 0 when there is no such key; indexOfValue does the same for
  // values.
  if (name == "index" && call.Matches("s")) return call.Result(FindName(call.Text(0)) + 1);
  if (name == "contains" && call.Matches("s")) return call.Result(FindName(call.Text(0)) >= 0);
  if (name == "indexOfValue" && call.Matches("?")) return call.Result(IndexOfValue(call[0]) + 1);
  if (name == "remove" && call.Matches("a")) return Remove(call[0]);
  if (name == "key" && call.Matches("n")) {
    const int position = call.Int(0);
    // A position out of range and an element without a key both give null, without a report.
    return position >= 1 && position <= Count() && NameAt(position - 1) ? call.Result(*NameAt(position - 1)) : nullptr;
  }
  return call.NoSuchMember();
}

// A write stores a copy whose elements are clones of this list's. A list that only its variable and the running
// subscript hold is that copy itself, which keeps filling one linear while it holds nothing that a clone copies.
template <class Change>
void ListThing::Write(TslRef& owner, const Change& change) {
  const ContainerObThing* variable = Exactly<ContainerObThing>(&owner);
  // The two references are the variable's content and the temporary that ContainerObThing holds
  // while it forwards the request. Any further one is a holder that must not see the change, so
  // the list is then copied.
  if (variable && variable->Content().Get() == this && RefCount() == 2) {
    // Comes before the change so that the value being written is stored as the object it is and
    // not as a clone. The other branch keeps the same order.
    CloneSharedElements();
    change(*this);
  } else {
    const TslPtr copy = Clone();
    change(static_cast<ListThing&>(*copy));
    owner.Assign(copy);
  }
}

// Cheap for a list of plain numbers or texts: the flag is down, so the clone goes on sharing the
// entries vector until one of the two is written.
TslPtr ListThing::Clone() {
  const TslPtr copy = Share();
  static_cast<ListThing&>(*copy).CloneSharedElements();
  return copy;
}

// A read shares the elements themselves: a mutable list read out of the list is the one it holds.
TslPtr ListThing::Resolve() {
  const TslPtr copy = Share();
  auto& list = static_cast<ListThing&>(*copy);
  if (holdsCells_) {
    // NoteStored can only raise the flag, so it is lowered before the elements are looked at
    // again. It goes up once more if a cell's content is itself a cell.
    list.holdsCells_ = false;
    // The copy still shares its entries with this list here; Own() separates them, so this list
    // keeps its cells while the copy gets their contents.
    for (Entry& entry : list.Own()) {
      if (const ContainerObThing* cell = Exactly<ContainerObThing>(entry.value.Get())) entry.value = cell->Content();
      list.NoteStored(entry.value);
    }
  }
  return copy;
}

bool ListThing::SetElement(int index, const TslPtr& value, TslRef& owner) {
  // One past the end is allowed and appends: index 3 on a list of two becomes SetItem(2), which
  // equals Count().
  if (index < 1 || index > Count() + 1) {
    Error("Object list index out of bounds");
    return false;
  }
  Write(owner, [&](ListThing& list) { list.SetItem(index - 1, value); });
  return true;
}

bool ListThing::SetKey(std::string_view key, const TslPtr& value, TslRef& owner) {
  Write(owner, [&](ListThing& list) { list.StoreKey(key, value); });
  return true;
}

TslPtr ListThing::FunEval(std::string_view name, const TslCall& call) {
  return name == "mutableClone" && call.Matches("") ? MutableCopy(true) : KeyedList::FunEval(name, call);
}

MutableList::MutableList(TslInterp& owner, int sourceLine, bool dictionary)
    : KeyedList(owner, sourceLine, std::make_shared<Entries>()), isDictionary(dictionary) {
  // The interpreter keeps a plain pointer to each living mutable list. The destructor takes it out
  // again, so the interpreter has to be there still when the list goes.
  interp.mutableLists.insert(this);
}

MutableList::~MutableList() { interp.mutableLists.erase(this); }

// Needs no owner: the list is changed where it is, and nothing has to be assigned back.
bool MutableList::SetElement(int index, const TslPtr& value, TslRef&) {
  if (index < 1 || index > Count() + 1) {
    Error("Mutable list index out of bounds");
    return false;
  }
  SetItem(index - 1, value);
  return true;
}

bool MutableList::SetKey(std::string_view key, const TslPtr& value, TslRef&) {
  StoreKey(key, value);
  return true;
}

TslPtr MutableList::GetAttribute(std::string_view name, int atLine) {
  return name == "isDictionary" ? NewDoubleThing(interp, isDictionary, atLine) : KeyedList::GetAttribute(name, atLine);
}

bool MutableList::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (name != "isDictionary") return false;
  // A null value clears the mark.
  isDictionary = value ? TslTruncate(value->ToDouble()) : 0;
  return true;
}

TslPtr MutableList::FunEval(std::string_view name, const TslCall& call) {
  if (name == "cloneOnlyList" && call.Matches("")) return MutableCopy(false);
  // Clones the direct elements. A mutable list among them is cloned by its own Clone, which shares
  // its elements, so those further down stay common to both.
  if (name == "cloneIncludingChildren" && call.Matches("")) return MutableCopy(true);
  return KeyedList::FunEval(name, call);
}

TslPtr NewListThing(TslInterp& interp, int line) { return new ListThing(interp, line); }

TslPtr NewListFromChildren(TslInterp& interp, const std::vector<TslPtr>& children, int line) {
  auto* list = new ListThing(interp, line);
  list->Reserve(int(children.size()));
  // Appending, instead of filling the vector directly, raises the flags for these values. Null
  // children are kept as null elements.
  for (const TslPtr& child : children) list->Append(child);
  return list;
}

// Returns a plain pointer, which the caller has to put into a TslPtr, as MutableCopy does by
// returning it.
MutableList* NewMutableList(TslInterp& interp, int line) { return new MutableList(interp, line); }

TslPtr NewIntListThing(TslInterp& interp, std::vector<int> values, int line) {
  return new MrvIntListThing(interp, std::move(values), line);
}

TslPtr ContainerObThing::Clone() { return new ContainerObThing(interp, content_ ? content_->Clone() : nullptr, line); }

bool ContainerObThing::Assign(const TslPtr& value) {
  // A variable may be another name for a variable, but never, by any detour, for itself.
  for (auto* alias = Exactly<ContainerObThing>(value.Get()); alias;
       alias = Exactly<ContainerObThing>(alias->content_.Get())) {
    // If x holds y, assigning x to y walks from x to y and ends here, with y unchanged and success
    // returned. Storing it would close a ring in which each request is passed round without end.
    if (alias == this) return true;
  }
  content_ = value;
  return true;
}

// Each request holds the content, which may be replaced while it is answering.

TslPtr ContainerObThing::GetAttribute(std::string_view name, int atLine) {
  return content_ ? Resolve()->GetAttribute(name, atLine) : nullptr;
}

bool ContainerObThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) {
  // An empty variable refuses the write by returning false, as in SetElement and SetKey.
  return content_ && Resolve()->SetAttribute(name, value, owner);
}

int ContainerObThing::ElementCount() { return content_ ? Resolve()->ElementCount() : 0; }

TslPtr ContainerObThing::Element(int index, int atLine) {
  // Resolve gives the content itself here, so one element is read without copying the list, and a
  // cell stored in it comes out as a cell.
  return content_ ? Resolve()->Element(index, atLine) : nullptr;
}

bool ContainerObThing::SetElement(int index, const TslPtr& value, TslRef& owner) {
  // `owner` is passed on unchanged, because ListThing::Write compares it with the variable and
  // assigns the changed copy to it. The temporary from Resolve keeps the old content alive through
  // that assignment.
  return content_ && Resolve()->SetElement(index, value, owner);
}

TslPtr ContainerObThing::LookupKey(std::string_view key, int atLine) {
  return content_ ? Resolve()->LookupKey(key, atLine) : nullptr;
}

bool ContainerObThing::SetKey(std::string_view key, const TslPtr& value, TslRef& owner) {
  return content_ && Resolve()->SetKey(key, value, owner);
}

TslPtr ContainerObThing::NewElement() { return content_ ? Resolve()->NewElement() : nullptr; }

TslPtr ContainerObThing::FunEval(std::string_view name, const TslCall& call) {
  // The method runs on the content itself, so `remove` called on a variable changes the list that
  // the variable holds.
  return content_ ? Resolve()->FunEval(name, call) : nullptr;
}
