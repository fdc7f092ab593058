// Tessel's lists, and the cell that holds a variable.
#pragma once

#include <memory>
#include <vector>

#include "script/lang/value.h"

/// Elements in order, any of which may also have a key. Indices here count from 0; scripts count from 1.
class KeyedList : public TslRef {
 public:
  struct Entry {
    std::optional<std::string> key;
    TslPtr value;
  };

  int Count() const { return int(entries_->size()); }
  const TslPtr& Item(int index) const { return (*entries_)[index].value; }
  const std::optional<std::string>& NameAt(int index) const { return (*entries_)[index].key; }
  int NameCount() const;
  /// -1 when no element has that key.
  int FindName(std::string_view key) const;
  TslPtr LookupName(std::string_view key) const;

  void Append(TslPtr value) { AddNamed(std::nullopt, std::move(value)); }
  void AddNamed(std::optional<std::string> key, TslPtr value);
  /// Makes room for `count` elements, keys included, before they are added.
  void Reserve(int count);

  TslKind ValueKind() const override { return KIND_LIST; }
  int ElementCount() override { return Count(); }
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr GetAttribute(std::string_view name, int line) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

 protected:
  using Entries = std::vector<Entry>;

  KeyedList(TslInterp& interp, int line, std::shared_ptr<Entries> entries);
  virtual KeyedList* NewEmpty() const = 0;
  /// The entries, for changing: lists that were copied share them until now.
  Entries& Own();
  /// Replaces an element or, at Count(), appends one.
  void SetItem(int index, const TslPtr& value);
  void StoreKey(std::string_view key, const TslPtr& value);
  TslPtr MutableCopy(bool cloneElements) const;
  /// Keeps the flags above for a value about to be stored.
  void NoteStored(const TslPtr& value);
  /// Whether the value's clone is another object that a change of the value would not reach.
  static bool ClonesApart(const TslPtr& value);
  /// Gives each element that a clone would copy (a mutable list, a scene handle …, also within a list in this one)
  /// its own clone, as a cloned or written copy of a list holds: changes made through the old element no longer show
  /// here.
  void CloneSharedElements();

  std::shared_ptr<Entries> entries_;
  /// Set once an element is stored whose clone is another object; until then every clone is the element itself.
  bool holdsSharedElements_ = false;
  /// Set once a variable's cell is stored as an element (as `$"name"` gives), which a read of the list resolves.
  bool holdsCells_ = false;

 private:
  TslPtr Lend(int index);
  TslPtr Remove(const TslPtr& which);
  int IndexOfValue(const TslPtr& value) const;
};

/// The list of brackets. It behaves as a value: reading a variable copies it, and a write changes only that variable.
class ListThing final : public KeyedList {
 public:
  explicit ListThing(TslInterp& interp, int line = 0) : KeyedList(interp, line, std::make_shared<Entries>()) {}

  const char* TypeName() const override { return "List"; }
  /// A copy whose elements are what they read as: a variable's cell gives its content.
  TslPtr Resolve() override;
  /// A list of the elements' clones: a mutable list in it, also in a list within it, is a new one.
  TslPtr Clone() override;
  /// A list sharing the elements themselves, until one of the two lists is written.
  TslPtr Share() const { return new ListThing(*this); }
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  bool SetKey(std::string_view key, const TslPtr& value, TslRef& owner) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

 private:
  KeyedList* NewEmpty() const override { return new ListThing(interp, line); }
  template <class Change>
  void Write(TslRef& owner, const Change& change);
};

/// A list or dictionary that behaves as a reference: every holder sees a change.
class MutableList final : public KeyedList {
 public:
  explicit MutableList(TslInterp& interp, int line = 0, bool dictionary = false);
  MutableList(const MutableList&) = delete;
  ~MutableList() override;

  const char* TypeName() const override { return "MutableList"; }
  TslPtr Clone() override { return MutableCopy(false); }
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  bool SetKey(std::string_view key, const TslPtr& value, TslRef& owner) override;
  MV_TSL_OWN_MEMBERS;
  void Clear() {
    entries_ = std::make_shared<Entries>();
    holdsSharedElements_ = holdsCells_ = false;
  }

  /// When not 0, JSON writes it as an object even while it has no keys.
  int isDictionary;

 private:
  KeyedList* NewEmpty() const override { return new MutableList(interp, line); }
};

/// An empty list.
TslPtr NewListThing(TslInterp& interp, int line = 0);
/// A list of these values, the same objects, in order and without keys.
TslPtr NewListFromChildren(TslInterp& interp, const std::vector<TslPtr>& children, int line = 0);
/// An empty mutable list, not a dictionary.
MutableList* NewMutableList(TslInterp& interp, int line = 0);
/// A read-only list of integers ("MrvIntList").
TslPtr NewIntListThing(TslInterp& interp, std::vector<int> values, int line = 0);

/// A global variable. It passes requests on to its content; when empty it answers them with nothing, and no report.
class ContainerObThing final : public TslRef {
 public:
  explicit ContainerObThing(TslInterp& interp, TslPtr content = {}, int line = 0)
      : TslRef(interp, line), content_(std::move(content)) {}

  const TslPtr& Content() const { return content_; }

  const char* TypeName() const override { return "Container"; }
  TslKind ValueKind() const override { return content_ ? content_->ValueKind() : KIND_STATEMENT; }
  TslPtr Resolve() override { return content_; }
  /// A cell of its own holding a clone of the content: a list's copy keeps the value the variable had. The cells that
  /// a script's syntax names stay themselves when the syntax is copied (CloneNode).
  TslPtr Clone() override;
  bool Assign(const TslPtr& value) override;
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  bool SetKey(std::string_view key, const TslPtr& value, TslRef& owner) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
  bool TakesUnevaluatedArgs() override { return content_ && content_->TakesUnevaluatedArgs(); }

 private:
  TslPtr content_;
};
