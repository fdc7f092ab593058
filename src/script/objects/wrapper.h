// What every scene-wrapper script object shares: the scene binding, index checks, and dispatch of attributes and
// member calls through tables of name and handler, one table for each topic.
//
// A wrapper holds indexes, never a copy of the item, so it sees every change the script makes. Deletions are only
// marked while a script runs, so an index stays good until the run ends; an item removed some other way (a member
// call that deletes, an undo) makes its wrappers stale, and they then refuse with an error.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "script/lang/value.h"

class MrvI;

class MrvWrapperThing : public TslRef {
 public:
  MrvWrapperThing(TslInterp& interp, int line, int first = -1, int second = -1)
      : TslRef(interp, line), first(first), second(second) {}

  /// The scene, or null after reporting that the script has none.
  MrvI* Scene() const;
  /// The script's `frame`, to the nearest integer.
  int Frame() const;
  /// Whether `first` still names an item of the scene class; reports a stale object if not.
  bool Live(int sceneClass) const;

  /// Item objects order by their indexes; lists override this to be never equal.
  double Compare(TslRef& other) override;
  /// The type name, then the indexes that tell the item apart, 0-based: "MrvTrk 12", "MrvCurveCP 1.4".
  std::string Description() override;

  /// Makes the same item for another run's interpreter, which is what `Global` keeps of it past this run. Empty for
  /// what only lives within its run.
  using Remake = std::function<TslPtr(TslInterp& interp, int line)>;
  virtual Remake Remaker() const { return {}; }

  int first, second;
};

/// The Remaker of an item object of class T, made from the numbers that name it.
template <class T, class... Numbers>
MrvWrapperThing::Remake RemakeAs(Numbers... numbers) {
  return [=](TslInterp& interp, int line) -> TslPtr { return new T(interp, numbers..., line); };
}

/// A root or item list: never equal to anything, itself included. Its members are looked up by number or name.
class MrvListWrapperThing : public MrvWrapperThing {
 public:
  using MrvWrapperThing::MrvWrapperThing;
  TslKind ValueKind() const override { return KIND_LIST; }
  double Compare(TslRef&) override { return 1; }
};

/// The list of one item's parts (an object's checklines, a shot's splines): `first` is the item, and two such lists
/// order by it, so the same list read twice is equal.
class MrvItemListThing : public MrvWrapperThing {
 public:
  using MrvWrapperThing::MrvWrapperThing;
  TslKind ValueKind() const override { return KIND_LIST; }
  double Compare(TslRef& other) override { return first - static_cast<MrvWrapperThing&>(other).first; }
};

/// An item object whose `first` is its index in its table; `Self` is the object's own class.
template <class Self>
class MrvIndexedThing : public MrvWrapperThing {
 public:
  MrvIndexedThing(TslInterp& interp, int index, int line = 0) : MrvWrapperThing(interp, line, index) {}
  TslPtr Clone() override { return new Self(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<Self>(first); }
};

/// A list of `Item` objects, by index from 1 up to ElementCount(); `Self` is the list's own class, which may give its
/// own `kOutOfRange` report.
template <class Self, class Item>
class MrvIndexedListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  TslPtr Clone() override { return new Self(interp, line); }
  TslPtr Element(int index, int atLine) override {
    if (index < 1 || index > ElementCount()) return TslCall{interp, {}, atLine}.Error(Self::kOutOfRange);
    return new Item(interp, index - 1, atLine);
  }

  static constexpr std::string_view kOutOfRange = "object index out of range";
};

template <class T>
struct ThingAttribute {
  std::string_view name;
  TslPtr (*get)(T& thing, int line);
  /// Null for a read-only attribute. False when the value doesn't fit.
  bool (*set)(T& thing, const TslPtr& value) = nullptr;
};

template <class T>
struct ThingMember {
  std::string_view name;
  TslPtr (*call)(T& thing, const TslCall& call);
};

/// The first entry of any of the tables with that name.
template <class Entry>
const Entry* FindThingEntry(std::initializer_list<std::span<const Entry>> tables, std::string_view name) {
  for (std::span<const Entry> table : tables) {
    for (const Entry& entry : table) {
      if (entry.name == name) return &entry;
    }
  }
  return nullptr;
}

template <class T>
TslPtr CallThingMember(T& thing, std::initializer_list<std::span<const ThingMember<T>>> tables, std::string_view name,
                       const TslCall& call) {
  if (const ThingMember<T>* entry = FindThingEntry(tables, name)) return entry->call(thing, call);
  return call.NoSuchMember();
}

/// The refusal of a member whose feature this version doesn't have.
std::nullptr_t NotAvailable(const TslCall& call, std::string_view feature);

/// The items of a feature that this version doesn't have, such as `Phase`: every use of the list says so, and their
/// records stay in the scene as they were read.
class MrvUnbuiltListThing : public TslRef {
 public:
  MrvUnbuiltListThing(TslInterp& interp, const char* typeName, const char* feature, int line = 0)
      : TslRef(interp, line), typeName_(typeName), feature_(feature) {}
  const char* TypeName() const override { return typeName_; }
  TslKind ValueKind() const override { return KIND_LIST; }
  TslPtr Clone() override { return new MrvUnbuiltListThing(interp, typeName_, feature_, line); }
  TslPtr GetAttribute(std::string_view, int) override { return Refuse(); }
  bool SetAttribute(std::string_view, const TslPtr&, TslRef&) override { return Refuse(), true; }
  int ElementCount() override { return Refuse(), 0; }
  TslPtr Element(int, int) override { return Refuse(); }
  TslPtr LookupKey(std::string_view, int) override { return Refuse(); }
  TslPtr NewElement() override { return Refuse(); }
  TslPtr FunEval(std::string_view, const TslCall&) override { return Refuse(); }

 private:
  std::nullptr_t Refuse() const { return Error(std::string(feature_) + " is not available in this version"); }

  const char* typeName_;
  const char* feature_;
};

/// The number or text of a value of that kind; nothing for any other.
std::optional<double> NumberOf(const TslPtr& value);
std::optional<std::string> TextOf(const TslPtr& value);
/// The number of a number, or of a string through its numeric prefix; nothing for any other kind.
std::optional<double> NumberOrTextOf(const TslPtr& value);
/// A colour channel's level, 0 to 1, as its byte: clamped before it is rounded, so that a level far out of range still
/// gives 0 or 255; a level that is no number gives 0.
int ChannelByte(double level);
