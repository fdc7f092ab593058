// The main program as a user at its menus drives it: whether it is connected, starting a solve, choosing a menu item
// by id or by its text, whether an item is checked or greyed, and saying an item's name.
#include <cmath>

#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

int32_t CommandId(RuleValue& call, int i) { return RoundToInt(ItemNumber(call, i)); }

ValuePtr MVisopen(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const bool open = HostOpen(w);
  return Yes(w, call.Count() >= 4 ? !open : open);
}

ValuePtr MVsolve(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendInt(call.Count() > 3 ? 1 : 0);
  session.SendWord("RUNSOLVER");
  session.Flush();
  return nullptr;
}

ValuePtr ClickMenu(RuleValue& call, RCLWorld& w, const char* word) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("INITMENU");
  session.SendInt(CommandId(call, call.Count() - 1));
  session.SendWord(word);
  session.Flush();
  return nullptr;
}

ValuePtr MVclkmen(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return ClickMenu(call, w, "PCLICKMENUID1"); }
ValuePtr MVclkwmen(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return ClickMenu(call, w, "CLICKMENUID1"); }

ValuePtr MVclkmenustr(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  // With exactly three items there is no item 3: the text is the last item's.
  const bool wait = call.Count() >= 3;
  const std::string text = ItemText(call, call.Count() > 3 ? 3 : wait ? call.Count() - 1 : 1);
  session.SendWord("INITMENU");
  session.SendWord("TOPMENU");
  session.SendString(text);
  session.SendWord("MENUIDBYNAMEREC2");
  session.SendWord("DUPL1");
  session.SendWord("RETRIEVE1");
  if (session.NextInt() == 0) {
    session.SendWord("POP1");
    return RuleValue::Error("menu item not found");
  }
  session.SendWord(wait ? "CLICKMENUID1" : "PCLICKMENUID1");
  session.Flush();
  return nullptr;
}

ValuePtr MenuState(RuleValue& call, RCLWorld& w, const char* word, bool ofWindow) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  if (ofWindow) {
    session.SendWindow(LastItem(call));
    session.SendWord("INITMENU1");
  } else {
    session.SendWord("INITMENU");
    session.SendWord("TOPMENU");
  }
  session.SendInt(CommandId(call, 0));
  session.SendInt(0);
  session.SendWord(word);
  const bool set = session.NextInt() != 0;
  return Yes(w, call.Count() >= (ofWindow ? 6 : 4) ? !set : set);
}

ValuePtr MVischk(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return MenuState(call, w, "ISMENUCHECKED3", false); }
ValuePtr MVisgray(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return MenuState(call, w, "ISMENUGRAYED3", false); }
ValuePtr MVischkw(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return MenuState(call, w, "ISMENUCHECKED3", true); }
ValuePtr MVisgrayw(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return MenuState(call, w, "ISMENUGRAYED3", true); }

ValuePtr MVsayany(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  RuleAtom* atom = Item(call, 1);
  std::string text = atom ? atom->name : "";
  if (atom && session.TslTypeOf(atom->space)) {
    std::string name;
    if (session.GetObjectName(atom, name)) text = name;
  }
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
  return nullptr;
}

// Panels, rooms and view layouts.

ValuePtr SetLayout(RuleValue& call, RCLWorld& w, const char* word, bool byNumber) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  if (byNumber)
    session.SendInt(CommandId(call, call.Count() - 1));
  else
    session.SendString(ItemText(call, call.Count() - 1));
  session.SendWord(word);
  session.SendWord("REDRAW");
  session.Flush();
  return nullptr;
}

ValuePtr MVchgpan(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return SetLayout(call, w, "SETCURPANEL1", true); }
ValuePtr MVchgroompan(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return SetLayout(call, w, "SETROOMBYPAN1", true);
}
ValuePtr MVchgroom(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return SetLayout(call, w, "SETROOM1", false); }
ValuePtr MVsetview(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return SetLayout(call, w, "SETVIEW1", false); }
ValuePtr MVsetroomview(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return SetLayout(call, w, "SETROOMWITHVIEW1", false);
}

ValuePtr NamedValueOf(Rule* rule, const char* failure) {
  if (!rule) return RuleValue::Error(failure);
  return RuleValue::Copy(rule->auxdata.get());
}

ValuePtr MVcurpan(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("CURPANEL");
  const int32_t panel = session.NextInt();
  return NamedValueOf(FindNamedValueByNumber(w, NamespaceAtom(w, "panel"), panel), "no definition for the panel");
}

ValuePtr CurrentName(RCLWorld& w, const char* word, const char* kind, const char* failure) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord(word);
  const std::string name = session.NextString();
  return NamedValueOf(FindNamedValueByText(w, NamespaceAtom(w, kind), name), failure);
}

ValuePtr MVcurroom(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return CurrentName(w, "ROOM", "room", "no definition for the room");
}
ValuePtr MVview(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return CurrentName(w, "VIEW", "viewlayout", "no definition for the view");
}

constexpr ProcEntry kProcs[] = {
    {"MVchgpan", MVchgpan},           {"MVchgroompan", MVchgroompan},
    {"MVchgroom", MVchgroom},         {"MVsetview", MVsetview},
    {"MVsetroomview", MVsetroomview}, {"MVcurpan", MVcurpan},
    {"MVcurroom", MVcurroom},         {"MVview", MVview},
    {"MVisopen", MVisopen},           {"MVsolve", MVsolve},
    {"MVclkmen", MVclkmen},           {"MVclkwmen", MVclkwmen},
    {"MVclkmenustr", MVclkmenustr},   {"MVischk", MVischk},
    {"MVisgray", MVisgray},           {"MVischkw", MVischkw},
    {"MVisgrayw", MVisgrayw},         {"MVsayany", MVsayany},
};

}  // namespace

ProcTopic HostAppProcs() { return {kProcs}; }

}  // namespace lumessa
