// The main program's windows and controls: finding windows (the main window, popups, floating windows, by text, id,
// class or label, parents, children and siblings), their text, class and id, renaming, closing, hiding, restoring and
// maximising them, and clicking a button. Windows come back as window atoms ("HWND" and the handle's digits).
#include <cmath>
#include <functional>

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

/// Sends the words (after the window of an item, -1 for none), then RETRIEVEWND1; the window value of the reply.
ValuePtr WindowFrom(RuleValue& call, RCLWorld& w, int windowItem, bool nullCheck,
                    std::initializer_list<const char*> words, const std::function<void()>& arguments = {}) {
  if (ValuePtr error = Prologue(call, w, nullCheck ? windowItem : -1)) return error;
  LumessaSession& session = *w.session;
  if (windowItem >= 0) session.SendWindow(Item(call, windowItem));
  if (arguments) arguments();
  for (const char* word : words) session.SendWord(word);
  session.SendWord("RETRIEVEWND1");
  return RuleValue::Word(session.WindowAtom(session.NextString()));
}

/// The text of an item by its shape: a phrase gives its words, any other item its atom's name.
std::string ShapeText(RuleValue& call, int i) { return ItemText(call, i); }

ValuePtr WINpopup(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowFrom(call, w, -1, false, {"POPUPWINDOW"});
}
ValuePtr WINmouse(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowFrom(call, w, -1, false, {"MOUSEWINDOW"});
}
ValuePtr WINactive(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowFrom(call, w, -1, false, {"ACTIVEWINDOW"});
}
ValuePtr WINstatus(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowFrom(call, w, -1, false, {"STATUSWINDOW"});
}
ValuePtr WINpanel(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowFrom(call, w, -1, false, {"PANELWINDOW1"},
                    [&] { w.session->SendInt(int32_t(std::trunc(ItemNumber(call, 0)))); });
}
ValuePtr WINfloating(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string title = ShapeText(call, call.Count() < 4 ? 1 : call.Count() - 1);
  return WindowFrom(call, w, -1, false, {"FLOATINGWINDOW1"}, [&] { w.session->SendString(title); });
}
ValuePtr WINparent(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowFrom(call, w, 3, true, {"PARENTWINDOW1"});
}
ValuePtr WINchild(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowFrom(call, w, 3, true, {"CHILDWINDOW1"});
}
ValuePtr WINsibling(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowFrom(call, w, 3, true, {"NEXTWINDOW1"});
}
ValuePtr WINchildbyclass(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* last = LastItem(call);
  const std::string name = last ? last->name : "";
  return WindowFrom(call, w, 3, false, {"FINDBYCLASS2"}, [&] { w.session->SendString(name); });
}

ValuePtr WINalltop(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, -1)) return error;
  LumessaSession& session = *w.session;
  session.SendWord("MAINWINDOW");
  session.SendWord("RETRIEVEWND1");
  RuleAtom* main = session.WindowAtom(session.NextString());
  if (main == w.Wk(WK::HWND0)) return RuleValue::Error("can't find the main window");
  ValuePtr list = RuleValue::List();
  list->Push(RuleValue::Word(main));
  session.SendWord("NUMFLOATINGWINDOW");
  const int32_t floating = session.NextInt();
  auto add = [&](RuleAtom* window) {
    if (window != w.Wk(WK::HWND0)) list->Push(RuleValue::Word(window));
  };
  for (int32_t i = 0; i < floating; ++i) {
    session.SendInt(i);
    session.SendWord("NTHFLOATINGWINDOW1");
    session.SendWord("RETRIEVEWND1");
    add(session.WindowAtom(session.NextString()));
  }
  session.SendWord("POPUPWINDOW");
  session.SendWord("RETRIEVEWND1");
  add(session.WindowAtom(session.NextString()));
  return list;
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

ValuePtr WINbylabel(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string text = WindowNameText(rule, call, w);
  if (ValuePtr error = Prologue(call, w, -1)) return error;
  const AtomRef label = w.session->FindTopWindowByName(text);
  if (!label) return RuleValue::Error("can't find this label");
  RuleAtom* target = w.session->FindLabelledControl(label.get());
  if (!target) return RuleValue::Error("can't find the target window");
  return RuleValue::Word(target);
}

ValuePtr WINbyid(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, -1)) return error;
  RuleAtom* window = w.session->FindTopWindowById(int32_t(std::trunc(ItemNumber(call, 0))));
  if (!window) return RuleValue::Error("can't find this window");
  return RuleValue::Word(window);
}

/// The window and name items of the child searches: item 0 and item 3 in the short forms, item 3 and the last.
std::pair<int, int> ChildItems(RuleValue& call, int threshold) {
  return call.Count() < threshold ? std::pair{0, 3} : std::pair{3, call.Count() - 1};
}

/// The name of a child search by the rule's pattern element at its position.
std::string PatternText(Rule* rule, RuleValue& call, RCLWorld& w, int i) {
  if (rule && i < rule->pattern.Count() && rule->pattern[i] == NonterminalAtom(w, "quotedphrase"))
    return ItemText(call, i);
  RuleAtom* atom = Item(call, i);
  return atom ? atom->name : "";
}

ValuePtr WINchildbyname(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const auto [window, name] = ChildItems(call, 6);
  if (ValuePtr error = Prologue(call, w, -1)) return error;
  return RuleValue::Word(w.session->FindWindowByName(Item(call, window), PatternText(rule, call, w, name)));
}

ValuePtr WINchildbylabel(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const auto [window, name] = ChildItems(call, 6);
  if (ValuePtr error = Prologue(call, w, -1)) return error;
  const AtomRef label = w.session->FindWindowByName(Item(call, window), PatternText(rule, call, w, name));
  RuleAtom* target = label.get() == w.Wk(WK::HWND0) ? nullptr : w.session->FindLabelledControl(label.get());
  if (!target) return RuleValue::Error("can't find the target window");
  return RuleValue::Word(target);
}

ValuePtr WINchildbyid(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const auto [window, id] = ChildItems(call, 7);
  if (ValuePtr error = Prologue(call, w, -1)) return error;
  return RuleValue::Word(w.session->FindChildById(Item(call, window), int32_t(std::trunc(ItemNumber(call, id)))));
}

// Window properties and state.

ValuePtr WindowText(RuleValue& call, RCLWorld& w, const char* word) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 3));
  session.SendWord(word);
  return RuleValue::Word(StringAtom(w, session.NextString()));
}

ValuePtr WINname(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return WindowText(call, w, "WINDOWNAME1"); }
ValuePtr WINclass(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return WindowText(call, w, "WINDOWCLASS1"); }

ValuePtr WINwinid(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 3));
  session.SendWord("WINDOWID1");
  return RuleValue::Word(NumberAtom(w, session.NextInt()));
}

ValuePtr WINsetname(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 1)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 1));
  session.SendString(ItemText(call, 6));
  session.SendWord("SETWINDOWNAME2");
  session.Flush();
  return nullptr;
}

ValuePtr WindowAction(RuleValue& call, RCLWorld& w, const char* word) {
  if (ValuePtr error = Prologue(call, w, 1)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 1));
  session.SendWord(word);
  session.Flush();
  return nullptr;
}

ValuePtr WINclose(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowAction(call, w, call.Count() >= 3 ? "PCLOSEWINDOW1" : "CLOSEWINDOW1");
}
ValuePtr WINhide(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return WindowAction(call, w, "HIDEWINDOW1"); }
ValuePtr WINrestore(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return WindowAction(call, w, "RESTOREWINDOW1"); }
ValuePtr WINmaximize(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return WindowAction(call, w, "MAXIMIZEWINDOW1");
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
    {"WINpopup", WINpopup},
    {"WINmouse", WINmouse},
    {"WINactive", WINactive},
    {"WINstatus", WINstatus},
    {"WINpanel", WINpanel},
    {"WINfloating", WINfloating},
    {"WINalltop", WINalltop},
    {"WINbyname", WINbyname},
    {"WINbylabel", WINbylabel},
    {"WINbyid", WINbyid},
    {"WINchildbyname", WINchildbyname},
    {"WINchildbylabel", WINchildbylabel},
    {"WINchildbyid", WINchildbyid},
    {"WINchildbyclass", WINchildbyclass},
    {"WINparent", WINparent},
    {"WINchild", WINchild},
    {"WINsibling", WINsibling},
    {"WINname", WINname},
    {"WINclass", WINclass},
    {"WINwinid", WINwinid},
    {"WINsetname", WINsetname},
    {"WINclose", WINclose},
    {"WINhide", WINhide},
    {"WINrestore", WINrestore},
    {"WINmaximize", WINmaximize},
    {"WINclk", WINclk},
};

}  // namespace

ProcTopic HostWindowProcs() { return {kProcs}; }

}  // namespace lumessa
