/*
 * Copies and counts the nodes of expression trees and makes the typed atoms they refer to. The
 * atom makers build a text, intern it in a namespace and then set the number or integer on the
 * atom they get back. Since interning gives one atom for equal text in the same namespace, the
 * rest of the engine can compare atoms by address, and the text format of each maker decides which
 * values count as the same.
 */
#include "programs/lumessa/engine/rule_value.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/base/strings.h"
#include "core/os/clock.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {

ValuePtr RuleValue::Error(std::string_view message) {
  ValuePtr value = Make(ValueType::Error);
  value->text = message;
  return value;
}

// Missing children are copied as missing, so positions in the copy match those in the source. The
// atoms themselves are shared, not duplicated.
ValuePtr RuleValue::Copy(const RuleValue* value) {
  if (!value) return nullptr;
  ValuePtr copy = Make(value->type, value->head.get());
  copy->kind = value->kind;
  copy->text = value->text;
  copy->children.reserve(value->children.size());
  for (const ValuePtr& child : value->children) copy->children.push_back(Copy(child.get()));
  return copy;
}

// An index out of range is ignored. Later children move down by one, so a loop that removes while
// it counts upwards must not advance after a removal.
void RuleValue::RemoveChild(int index) {
  if (index >= 0 && index < Count()) children.erase(children.begin() + index);
}

namespace {

// The common walk behind the two atom counts. `counts` may be handed a null head and has to cope
// with it.
template <class Counts>
int CountHeads(const RuleValue* node, const Counts& counts) {
  if (!node) return 0;
  switch (node->type) {
    case ValueType::Word: return counts(node->head.get()) ? 1 : 0;
    case ValueType::RuleCall:
    case ValueType::List:
    case ValueType::ProcCall:
    case ValueType::Return: {
      // Only a rule call counts its own head here; heads of lists, procedure calls and returns are
      // not tested, though their children are. A call headed by A with two words A below it gives
      // 3.
      int n = node->type == ValueType::RuleCall && counts(node->head.get()) ? 1 : 0;
      for (const ValuePtr& child : node->children) n += CountHeads(child.get(), counts);
      return n;
    }
    default: return 0;
  }
}

}  // namespace

int XTreeCountAtom(const RuleValue* node, const RuleAtom* atom) {
  return CountHeads(node, [atom](const RuleAtom* head) { return head && head == atom; });
}

int XTreeCountAtomsIn(const RuleValue* node, std::span<RuleAtom* const> sortedAtoms) {
  return CountHeads(node, [sortedAtoms](const RuleAtom* head) {
    // The binary search needs the span in ascending address order; in an unsorted one, atoms that
    // are present could be missed.
    return head && std::binary_search(sortedAtoms.begin(), sortedAtoms.end(), head);
  });
}

// Stops at anything that is not a call, so a call inside a list is not counted. A rule call with a
// word, another call without children, and a list holding a third call gives 2.
int XTreeCountCalls(const RuleValue* node) {
  if (!node || (node->type != ValueType::RuleCall && node->type != ValueType::ProcCall)) return 0;
  int n = 1;
  for (const ValuePtr& child : node->children) n += XTreeCountCalls(child.get());
  return n;
}

RuleAtom* WordAtom(RCLWorld& world, std::string_view text, RuleAtom* nameSpace) {
  return world.dict->Intern(text, nameSpace);
}

RuleAtom* StringAtom(RCLWorld& world, std::string_view text) { return world.Intern(text, WK::String); }

RuleAtom* NumberAtom(RCLWorld& world, double x) {
  // Seventeen significant digits are enough to tell any two different finite doubles apart. Minus
  // zero prints with its sign and so has an atom of its own.
  RuleAtom* atom = world.Intern(StringPrintf("%22.16le", x), WK::Number);
  atom->number = x;
  return atom;
}

RuleAtom* NamespaceAtom(RCLWorld& world, std::string_view name) {
  if (name.starts_with('@')) return world.Intern(name, WK::Namespace);
  return world.Intern("@" + std::string(name), WK::Namespace);
}

RuleAtom* NonterminalAtom(RCLWorld& world, std::string_view name) {
  if (name.starts_with('_')) return world.Intern(name, WK::Nonterminal);
  return world.Intern("_" + std::string(name), WK::Nonterminal);
}

// Goes through the bare text, so the sign of the source is swapped and not doubled: `_color`
// becomes `@color`.
RuleAtom* NamespaceOf(RCLWorld& world, const RuleAtom& atom) { return NamespaceAtom(world, BareText(world, atom)); }
RuleAtom* NonterminalOf(RCLWorld& world, const RuleAtom& atom) { return NonterminalAtom(world, BareText(world, atom)); }

RuleAtom* ColorAtom(RCLWorld& world, int red, int green, int blue) {
  // The masks keep each part within its own byte: 256 counts as 0 and can't spill into the next
  // colour. Red is the lowest byte, so (1, 2, 3) packs to 0x030201 and reads `#030201`.
  return ColorAtom(world, uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16);
}

RuleAtom* ColorAtom(RCLWorld& world, uint32_t packed) {
  RuleAtom* atom = world.dict->Intern(StringPrintf("#%06X", packed), NamespaceAtom(world, "color"));
  atom->number = packed;
  return atom;
}

RuleAtom* WindowAtom(RCLWorld& world, std::string_view hexadecimal) {
  // `strtoull` needs text that ends in a null character, which a string view does not promise,
  // hence the copy.
  const std::string text(hexadecimal);
  if (std::strtoull(text.c_str(), nullptr, 16) == 0) return world.Wk(WK::HWND0);
  return world.Intern("HWND" + text, WK::Window);
}

namespace {
RuleAtom* NumberedAtom(RCLWorld& world, const char* format, int n, RuleAtom* space) {
  RuleAtom* atom = world.dict->Intern(StringPrintf(format, n), space);
  atom->number = n;
  return atom;
}
}  // namespace

RuleAtom* CommandAtom(RCLWorld& world, int n) { return NumberedAtom(world, "command%d", n, world.Wk(WK::Command)); }
RuleAtom* StepAtom(RCLWorld& world, int n) { return NumberedAtom(world, "step%d", n, world.Wk(WK::Step)); }
RuleAtom* TimerAtom(RCLWorld& world, int n) { return NumberedAtom(world, "timer%d", n, NamespaceAtom(world, "timer")); }

RuleAtom* FrameAtom(RCLWorld& world, double n) {
  AtomRef number = NumberAtom(world, n);  // held while its text is copied
  RuleAtom* atom = world.dict->Intern(number->name, NamespaceAtom(world, "frame"));
  atom->number = n;
  return atom;
}

RuleAtom* DateTimeAtom(RCLWorld& world, int year, int month, int day, int hour, int minute, int second,
                       int millisecond) {
  SYSTEMTIME parts{uint16_t(year),   uint16_t(month),      0, uint16_t(day), uint16_t(hour), uint16_t(minute),
                   uint16_t(second), uint16_t(millisecond)};
  FILETIME ticks;
  SystemTimeToFileTime(&parts, &ticks);
  // Back from the ticks, so that parts out of range carry over.
  const int64_t t = ticks.Ticks();
  // A tick is 100 nanoseconds, so 600,000,000 make a minute, and tick 0 is the start of
  // 1601-01-01. For 1601-01-02 00:05 this gives 1445 minutes: day 1, minute 5 of that day.
  const int64_t minutes = t / 600'000'000;
  int y = 0, m = 0, d = 0;
  const int64_t days = minutes / 1440;
  JulianDayToDate(int(days + DateToJulianDay(1601, 1, 1)), &y, &m, &d);
  const int minuteOfDay = int(minutes % 1440);
  RuleAtom* atom =
      world.dict->Intern(StringPrintf("%04d-%02d-%02d %02d:%02d", y, m, d, minuteOfDay / 60, minuteOfDay % 60),
                         NamespaceAtom(world, "datetime"));
  atom->integer = t;
  return atom;
}

RuleAtom* TimeAtom(RCLWorld& world, int hour, int minute) {
  RuleAtom* atom = world.dict->Intern(StringPrintf("%02d:%02d", hour, minute), NamespaceAtom(world, "time"));
  // The number reads like the clock, so 9:05 is 905. It sorts by time of day, but differences
  // between two of them are not minutes.
  atom->number = hour * 100 + minute;
  return atom;
}

// Overwrites `text`. The kind tells whether a sign was really removed: a nonterminal whose text
// lacks the underscore comes back as `Plain`.
BareKind AtomBareText(RCLWorld& world, const RuleAtom& atom, std::string& text) {
  text = atom.name;
  if (atom.In(world.Wk(WK::Nonterminal)) && text.starts_with('_')) {
    text.erase(0, 1);
    return BareKind::Nonterminal;
  }
  if (atom.In(world.Wk(WK::Namespace)) && text.starts_with('@')) {
    text.erase(0, 1);
    return BareKind::Namespace;
  }
  return BareKind::Plain;
}

std::string BareText(RCLWorld& world, const RuleAtom& atom) {
  std::string text;
  AtomBareText(world, atom, text);
  return text;
}

int32_t RoundToInt(double x) {
  // Not-a-number fails the comparison with itself and gives 0; `clamp` would let it through.
  if (!(x == x)) return 0;
  // Clamping comes first because converting a double outside the range of the integer is
  // undefined. 1e10 gives 2147483647; with the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(std::clamp(x, -2147483648.0, 2147483647.0));
  return int32_t(r);
}

}  // namespace lumessa
