// What the host verb families share: the instance check, reading arguments by position from 0, and the messages.
#pragma once

#include <string>

#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/link/session.h"

namespace lumessa {

inline constexpr const char* kNoMoravelle = "No Moravelle instance available";

/// Whether a command link is open; a closed one is dropped.
inline bool HostOpen(RCLWorld& world) { return world.session->CheckLink() != 0; }
inline ValuePtr NoHost() { return RuleValue::Error(kNoMoravelle); }

/// Element i of the argument list, counted from 0 as the rule's pattern positions are.
inline RuleAtom* Item(RuleValue& call, int i) {
  RuleValue* value = call.Child(i);
  return value ? value->head.get() : nullptr;
}
inline RuleAtom* LastItem(RuleValue& call) { return Item(call, call.Count() - 1); }
/// The text of an element: its atom's name, or its words joined with spaces.
std::string ItemText(RuleValue& call, int i);
/// The number of an element's atom; 0 when it has none.
inline double ItemNumber(RuleValue& call, int i) {
  RuleAtom* atom = Item(call, i);
  return atom ? atom->number : 0;
}
/// The phase-graph sentences: making, forgetting, connecting and disconnecting phases of the graph by name. The host
/// has no vocabulary for them yet; they stand in the program's pending file, each failing at once.
ValuePtr PHcreate(Rule*, RuleValue&, ValuePtr*, RCLWorld&);
ValuePtr PHforget(Rule*, RuleValue&, ValuePtr*, RCLWorld&);
ValuePtr PHconnct(Rule*, RuleValue&, ValuePtr*, RCLWorld&);
ValuePtr PHdiscon(Rule*, RuleValue&, ValuePtr*, RCLWorld&);

/// While it lives, the getters answer one attribute of a list's objects from a single exchange that read them all: a
/// question over a thousand trackers holds the program for one exchange instead of one for each tracker. Objects of
/// another kind than the first, getters that are not the plain attribute reader, and replies that are not plain
/// numbers or strings are read one by one as before.
class ReadAheadScope {
 public:
  ReadAheadScope(RCLWorld& world, RuleAtom* attribute, const RuleValue* objects);
  ~ReadAheadScope();
  ReadAheadScope(const ReadAheadScope&) = delete;

 private:
  LumessaSession& session_;
  bool owner_ = false;
};

inline ValuePtr Yes(RCLWorld& world, bool yes) { return RuleValue::Word(world.Wk(yes ? WK::yes : WK::no)); }

}  // namespace lumessa
