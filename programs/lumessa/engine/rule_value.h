// Values of the rules language and the nodes of an XTree, the expression tree that the parser builds from a sentence
// and the evaluator runs. Words, numbers, colours and the like are atoms; a node refers to them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs/lumessa/engine/atoms.h"

namespace lumessa {

/// The type codes. Error to Continue are the stopping results: the evaluator hands them up unchanged.
enum class ValueType : uint32_t {
  Word = 0,      // leaf: `head` is the word, number, colour … atom
  List = 1,      // children are the elements (an element may be missing); `head` may tag the list
  RuleCall = 2,  // `head` is the name of the rule that matched, children the matched parts in pattern order
  ProcCall = 3,  // `head` is an "@proc" atom, children the arguments
  Error = 4,     // `text` is the message shown and spoken
  Return = 5,    // one child: the value returned from a running block
  Goto = 6,      // `head` is a step atom
  Break = 7,
  Continue = 8,
};

struct RuleValue;
using ValuePtr = std::unique_ptr<RuleValue>;

struct RuleValue {
  explicit RuleValue(ValueType type, RuleAtom* head = nullptr) : head(head), type(type) {}

  static ValuePtr Word(RuleAtom* atom) { return std::make_unique<RuleValue>(ValueType::Word, atom); }
  static ValuePtr List(RuleAtom* tag = nullptr) { return std::make_unique<RuleValue>(ValueType::List, tag); }
  static ValuePtr Make(ValueType type, RuleAtom* head = nullptr) { return std::make_unique<RuleValue>(type, head); }
  static ValuePtr Error(std::string_view message);

  /// A deep copy; null for null.
  static ValuePtr Copy(const RuleValue* value);
  ValuePtr Copy() const { return Copy(this); }
  /// Appends a child (which may be null: a missing element).
  void Push(ValuePtr child) { children.push_back(std::move(child)); }
  void RemoveChild(int index);
  void SetKind(RuleAtom* atom) { kind.Reset(atom); }
  int Count() const { return int(children.size()); }
  /// Null when missing or out of range.
  RuleValue* Child(int index) const { return index >= 0 && index < Count() ? children[index].get() : nullptr; }
  bool IsStop() const { return type >= ValueType::Error; }

  AtomRef head;
  std::vector<ValuePtr> children;
  AtomRef kind;      // a nonterminal saying what the value is
  std::string text;  // the message of an error
  ValueType type;
};

/// The places where the atom heads a word or a rule call, looking below rule calls, lists, procedure calls and
/// returns.
int XTreeCountAtom(const RuleValue* node, const RuleAtom* atom);
/// The same, counting heads that are in a set sorted by address.
int XTreeCountAtomsIn(const RuleValue* node, std::span<RuleAtom* const> sortedAtoms);
/// Rule calls and procedure calls, below calls only: the size of a parse.
int XTreeCountCalls(const RuleValue* node);

// Typed atoms. Each interns a text in a namespace of the world's dictionary and adds no reference.
RuleAtom* WordAtom(RCLWorld& world, std::string_view text, RuleAtom* nameSpace);
RuleAtom* StringAtom(RCLWorld& world, std::string_view text);
/// "%22.16le" of the value in "@number", its number set: equal doubles are one atom.
RuleAtom* NumberAtom(RCLWorld& world, double x);
/// "@" + the name in "$namespace" (kept as given when it begins with '@').
RuleAtom* NamespaceAtom(RCLWorld& world, std::string_view name);
/// "_" + the name in "@nonterminal" (kept as given when it begins with '_').
RuleAtom* NonterminalAtom(RCLWorld& world, std::string_view name);
RuleAtom* NamespaceOf(RCLWorld& world, const RuleAtom& atom);
RuleAtom* NonterminalOf(RCLWorld& world, const RuleAtom& atom);
/// "#%06X" of red + 256 green + 65536 blue.
RuleAtom* ColorAtom(RCLWorld& world, int red, int green, int blue);
RuleAtom* ColorAtom(RCLWorld& world, uint32_t packed);
/// "HWND" + the hexadecimal text; a text of no value other than 0 gives "HWND0".
RuleAtom* WindowAtom(RCLWorld& world, std::string_view hexadecimal);
RuleAtom* CommandAtom(RCLWorld& world, int n);
RuleAtom* StepAtom(RCLWorld& world, int n);
RuleAtom* FrameAtom(RCLWorld& world, double n);
RuleAtom* TimerAtom(RCLWorld& world, int n);
RuleAtom* DateTimeAtom(RCLWorld& world, int year, int month, int day, int hour, int minute, int second,
                       int millisecond);
RuleAtom* TimeAtom(RCLWorld& world, int hour, int minute);

enum class BareKind { Plain = 1, Nonterminal = 2, Namespace = 3 };
/// The atom's text without the '_' of a nonterminal or the '@' of a namespace atom.
BareKind AtomBareText(RCLWorld& world, const RuleAtom& atom, std::string& text);
std::string BareText(RCLWorld& world, const RuleAtom& atom);

/// The number of the rules language as an integer: nearest, halves to even, within 32 bits.
int32_t RoundToInt(double x);

}  // namespace lumessa
