// The main program's windows and controls: finding the main window and a window by its text, reading a window's
// text, and clicking a button. Windows come back as window atoms ("HWND" and the handle's digits).
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

/// The prologue of the window verbs: the connection check, the null-window check of an item (-1: none) and the lock
/// release. An error, or null to go on.
ValuePtr Prologue(RuleValue& call, RCLWorld& w, int windowItem) {
  if (!HostOpen(w)) return NoHost();
  if (windowItem >= 0 && Item(call, windowItem) == w.Wk(WK::HWND0))
    return RuleValue::Error("reference to non-existent window");
  w.session->UnlockStep();
  return nullptr;
}

/// The name text of WINbyname: phrases under `_quotedphrase`, or the atom under `any_string`.
std::string WindowNameText(Rule* rule, RuleValue& call, RCLWorld& w) {
  std::string text;
  if (!rule) return ItemText(call, call.Count() - 1);
  RuleAtom* phrase = NonterminalAtom(w, "quotedphrase");
  for (int i = 0; i < call.Count() && i < rule->pattern.Count(); ++i) {
    if (rule->pattern[i] == phrase)
      text += ItemText(call, i);
    else if (rule->pattern[i] == w.Wk(WK::AnyString))
      if (RuleAtom* atom = Item(call, i)) text = atom->name;
  }
  return text;
}

ValuePtr WINmain(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, -1)) return error;
  LumessaSession& session = *w.session;
  session.SendWord("MAINWINDOW");
  session.SendWord("RETRIEVEWND1");
  RuleAtom* window = session.WindowAtom(session.NextString());
  if (window == w.Wk(WK::HWND0)) return RuleValue::Error("can't find the main window");
  return RuleValue::Word(window);
}

ValuePtr WINbyname(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string text = WindowNameText(rule, call, w);
  if (ValuePtr error = Prologue(call, w, -1)) return error;
  RuleAtom* window = w.session->FindTopWindowByName(text);
  if (!window) return RuleValue::Error("can't find this window");
  return RuleValue::Word(window);
}

ValuePtr WINname(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 3));
  session.SendWord("WINDOWNAME1");
  return RuleValue::Word(StringAtom(w, session.NextString()));
}

ValuePtr WINclk(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, call.Count() - 1)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(LastItem(call));
  session.SendWord(call.Count() >= 3 ? "CLICKBUTTON1" : "PCLICKBUTTON1");
  session.Flush();
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"WINmain", WINmain},
    {"WINbyname", WINbyname},
    {"WINname", WINname},
    {"WINclk", WINclk},
};

}  // namespace

ProcTopic HostWindowProcs() { return {kProcs}; }

}  // namespace lumessa
