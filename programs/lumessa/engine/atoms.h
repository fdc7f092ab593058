// The words of the rules language. Every word, number, string, kind, nonterminal, procedure name and rule name is a
// `RuleAtom`, interned once in the engine's dictionary, so that atoms compare by identity. The dictionary does not own
// its atoms: values, rules and tables count their references, and an atom whose last reference goes tells every
// holder (`WeakAtomHolder`) to forget it before it dies.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/lumessa/engine/ordered_index.h"

namespace lumessa {

class RCLWorld;
class Rule;
struct RuleValue;
struct RuleAtom;

/// The call form of every procedure of the rules language. `call` is the unevaluated call node for a procedure whose
/// name begins with '$', otherwise a temporary list of the evaluated arguments. `subject` is the slot of the value the
/// phrase is about, or null. The answer is a new value, or null for "no value".
using BuiltinProc = std::unique_ptr<RuleValue> (*)(Rule* rule, RuleValue& call, std::unique_ptr<RuleValue>* subject,
                                                   RCLWorld& world);
/// A precondition, called by the parser before it accepts a reduction: 0 rejects it.
using PreconditionProc = int (*)(Rule& rule, RuleValue& candidate, RCLWorld& world);

class WeakAtomHolder {
 public:
  /// The atom is about to die: drop every pointer to it.
  virtual void ForgetAtom(RuleAtom& atom) = 0;

 protected:
  ~WeakAtomHolder() = default;
};

struct RuleAtom {
  RuleAtom(std::string_view text, RuleAtom* nameSpace);
  ~RuleAtom();
  RuleAtom(const RuleAtom&) = delete;
  RuleAtom& operator=(const RuleAtom&) = delete;

  void AddRef() { ++references; }
  /// Null does nothing. The last reference tells the holders, then the atom dies.
  static void Release(RuleAtom* atom);
  void RemoveHolder(WeakAtomHolder* holder);
  /// The namespace atom's text, or "".
  const std::string& SpaceText() const;
  bool In(const RuleAtom* nameSpace) const { return space == nameSpace; }

  std::string name;
  double number = 0;                        // number atoms carry their value here
  int64_t integer = 0;                      // creator tokens, item stamps, long integers
  RuleAtom* space = nullptr;                // the namespace (the dictionary's kind); counted
  BuiltinProc proc = nullptr;               // procedures of "@proc"
  PreconditionProc precondition = nullptr;  // preconditions of "@precond"
  std::vector<WeakAtomHolder*> holders;
  int32_t references = 0;
};

/// A counted reference to an atom.
class AtomRef {
 public:
  AtomRef() = default;
  AtomRef(RuleAtom* atom) : atom_(atom) {
    if (atom_) atom_->AddRef();
  }
  AtomRef(const AtomRef& other) : AtomRef(other.atom_) {}
  AtomRef(AtomRef&& other) noexcept : atom_(std::exchange(other.atom_, nullptr)) {}
  AtomRef& operator=(const AtomRef& other) {
    Reset(other.atom_);
    return *this;
  }
  AtomRef& operator=(AtomRef&& other) noexcept {
    if (this != &other) {
      RuleAtom* old = std::exchange(atom_, std::exchange(other.atom_, nullptr));
      RuleAtom::Release(old);
    }
    return *this;
  }
  ~AtomRef() { RuleAtom::Release(atom_); }

  /// Takes the new reference before the old one goes, so that re-storing the same atom is safe.
  void Reset(RuleAtom* atom = nullptr) {
    if (atom) atom->AddRef();
    RuleAtom::Release(std::exchange(atom_, atom));
  }
  RuleAtom* get() const { return atom_; }
  RuleAtom* operator->() const { return atom_; }
  RuleAtom& operator*() const { return *atom_; }
  explicit operator bool() const { return atom_ != nullptr; }
  operator RuleAtom*() const { return atom_; }

 private:
  RuleAtom* atom_ = nullptr;
};

/// A growable list of counted atom references: rule patterns, probe patterns, mark lists, token lists.
class AtomList {
 public:
  AtomList() = default;
  AtomList(std::initializer_list<RuleAtom*> atoms) {
    for (RuleAtom* atom : atoms) Append(atom);
  }
  int Count() const { return int(items_.size()); }
  bool Empty() const { return items_.empty(); }
  RuleAtom* operator[](int i) const { return items_[i].get(); }
  RuleAtom* At(int i) const { return i >= 0 && i < Count() ? items_[i].get() : nullptr; }
  void Append(RuleAtom* atom) { items_.emplace_back(atom); }
  void Clear() { items_.clear(); }
  void Assign(const AtomList& other) { items_ = other.items_; }
  void SetSingle(RuleAtom* atom) {
    items_.clear();
    if (atom) items_.emplace_back(atom);
  }
  bool Contains(const RuleAtom* atom) const;
  bool operator==(const AtomList& other) const;
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<AtomRef> items_;
};

/// The symbol dictionary: the atoms by (name, namespace).
class RCLDict : public WeakAtomHolder {
 public:
  RCLDict();
  ~RCLDict();
  RCLDict(const RCLDict&) = delete;

  /// The atom of that name and namespace, made when absent. Its reference count is not raised.
  RuleAtom* Intern(std::string_view name, RuleAtom* nameSpace);
  /// The same lookup without making anything.
  RuleAtom* Find(std::string_view name, RuleAtom* nameSpace) const;
  void ForgetAtom(RuleAtom& atom) override;
  int Count() const { return index_.Count(); }

  /// Names byte by byte, then namespaces by address.
  static int KeyOrder(const void* a, const void* b);

 private:
  OrderedIndex index_;
};

}  // namespace lumessa
