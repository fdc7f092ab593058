// The main program's windows and controls: finding windows (the main window, popups, floating windows, by text, id,
// class or label, parents, children and siblings); their text, class, id, whether they are live or enabled, their
// place and size; renaming, moving, closing, hiding, restoring and maximising them; describing them and their
// children; and the values of their controls (check boxes, drop-down lists and tabs, edit fields, spinners), clicks and
// menu commands. Windows come back as window atoms ("HWND" and the handle's digits).
#include <cmath>
#include <cstdio>
#include <functional>

#include "core/base/strings.h"

#include "programs/lumessa/engine/geometry_atoms.h"
#include "programs/lumessa/engine/rule_text.h"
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

/// The text of an item by its shape: a phrase's words as the engine prints them ("file name: 2", so that they read
/// as the window's text), any other item its atom's name.
std::string ShapeText(RuleValue& call, int i, RCLWorld& w) {
  RuleValue* value = call.Child(i);
  if (!value) return {};
  if (value->head && value->children.empty()) return value->head->name;
  std::string text;
  ListWordsToText(w, *value, text);
  return text;
}

/// The name text of WINbyname: phrases under `_quotedphrase`, or the atom under `any_string`.
std::string WindowNameText(Rule* rule, RuleValue& call, RCLWorld& w) {
  std::string text;
  if (!rule) return ShapeText(call, call.Count() - 1, w);
  RuleAtom* phrase = NonterminalAtom(w, "quotedphrase");
  for (int i = 0; i < call.Count() && i < rule->pattern.Count(); ++i) {
    if (rule->pattern[i] == phrase)
      text += ShapeText(call, i, w);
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
  const std::string title = ShapeText(call, call.Count() < 4 ? 1 : call.Count() - 1, w);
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
    return ShapeText(call, i, w);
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
  if (!HostOpen(w)) return NoHost();
  if (Item(call, 1) == w.Wk(WK::HWND0)) return RuleValue::Error("reference to non-existent window");
  // A number, a word or a text; a number reads as "%g" prints it.
  RuleAtom* name = Item(call, 6);
  std::string text;
  if (name && name->In(w.Wk(WK::Number)))
    text = StringPrintf("%g", name->number);
  else if (name && (name->In(w.Wk(WK::Word)) || name->In(w.Wk(WK::String))))
    text = name->name;
  else
    return RuleValue::Error("bad type");
  w.session->UnlockStep();
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 1));
  session.SendString(text);
  session.SendWord("SETWINDOWNAME2");
  session.Post();
  return nullptr;
}

/// Sends the window and the word; nothing is read: the line leaves at once and the next exchange collects its reply.
ValuePtr WindowAction(RuleValue& call, RCLWorld& w, const char* word) {
  if (ValuePtr error = Prologue(call, w, 1)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 1));
  session.SendWord(word);
  session.Post();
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
  session.Post();
  return nullptr;
}

/// A truth value of a kind: the atom named as the number atom of 0 or 1, in the kind's namespace.
RuleAtom* TruthAtom(RCLWorld& w, RuleAtom* kind, bool value) {
  RuleAtom* number = NumberAtom(w, value ? 1 : 0);
  RuleAtom* truth = WordAtom(w, number->name, kind);
  truth->number = value ? 1 : 0;
  return truth;
}

/// Whether an item is the word of that text.
bool IsWord(RuleValue& call, int i, RCLWorld& w, std::string_view word) {
  RuleAtom* atom = Item(call, i);
  return atom && atom->name == word && atom->In(w.Wk(WK::Word));
}

/// Whether an item's atom is of the namespace named by the kind word ("point", "@number").
bool IsOfKind(RuleValue& call, int i, RCLWorld& w, std::string_view kind) {
  RuleAtom* atom = Item(call, i);
  return atom && atom->In(NamespaceAtom(w, kind));
}

/// The prologue of the setting verbs: the connection, the window of item 1, the kind of the value item and the lock
/// release. An error, or null to go on.
ValuePtr SetterPrologue(RuleValue& call, RCLWorld& w, int valueItem, std::string_view kind) {
  if (!HostOpen(w)) return NoHost();
  if (Item(call, 1) == w.Wk(WK::HWND0)) return RuleValue::Error("reference to non-existent window");
  if (!IsOfKind(call, valueItem, w, kind)) return RuleValue::Error("bad type");
  w.session->UnlockStep();
  return nullptr;
}

/// Sends the window, a copy of it kept on the listener's stack, and the word; the integer of the reply, or none when
/// the control is of another class (the copy is then dropped).
std::optional<int> ReadKeepingWindow(LumessaSession& session, RuleAtom* window, const char* word) {
  session.SendWindow(window);
  session.SendWord("DUPL1");
  session.SendWord(word);
  if (session.PeekType() != ReplyValue::kInteger) {
    session.SkipValue();
    session.SendWord("POP1");
    return std::nullopt;
  }
  return session.NextInt();
}

ValuePtr WINvalid(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  RuleAtom* validity = NamespaceAtom(w, "validornot");
  if (Item(call, 3) == w.Wk(WK::HWND0)) return RuleValue::Word(TruthAtom(w, validity, false));
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWindow(Item(call, 3));
  session.SendWord("ISVALIDWINDOW1");
  return RuleValue::Word(TruthAtom(w, validity, session.NextInt() != 0));
}

ValuePtr WINenable(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 3));
  session.SendWord("ISWINDOWENABLED1");
  return RuleValue::Word(TruthAtom(w, NamespaceAtom(w, "enabledornot"), session.NextInt() != 0));
}

struct Frame {
  int left = 0, top = 0, right = 0, bottom = 0;
};

Frame ReadFrame(LumessaSession& session, RuleAtom* window) {
  session.SendWindow(window);
  session.SendWord("WINDOWPOS1");
  Frame frame;
  frame.left = session.NextInt();
  frame.top = session.NextInt();
  frame.right = session.NextInt();
  frame.bottom = session.NextInt();
  return frame;
}

ValuePtr WINposize(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  const Frame frame = ReadFrame(*w.session, Item(call, 3));
  if (IsWord(call, call.Count() - 1, w, "size"))
    return RuleValue::Word(MakePointAtom(w, frame.right - frame.left, frame.bottom - frame.top));
  return RuleValue::Word(MakePointAtom(w, frame.left, frame.top));
}

ValuePtr WINsetposize(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = SetterPrologue(call, w, call.Count() - 1, "point")) return error;
  LumessaSession& session = *w.session;
  Frame frame = ReadFrame(session, Item(call, 1));
  double x = 0, y = 0;
  std::sscanf(LastItem(call)->name.c_str(), "[%lg,%lg]", &x, &y);
  const int px = RoundToInt(x), py = RoundToInt(y);
  if (IsWord(call, 4, w, "size")) {
    frame.right = frame.left + px;
    frame.bottom = frame.top + py;
  } else {
    frame = {px, py, px + (frame.right - frame.left), py + (frame.bottom - frame.top)};
  }
  session.SendWindow(Item(call, 1));
  for (int edge : {frame.left, frame.top, frame.right, frame.bottom}) session.SendInt(edge);
  session.SendWord("SETWINDOWPOS5");
  session.Flush();
  return nullptr;
}

/// The window of the rule's last "window" element, as the children verbs take it.
RuleAtom* RuleWindow(Rule* rule, RuleValue& call, RCLWorld& w) {
  if (!rule) return nullptr;
  RuleAtom* window = NonterminalAtom(w, "window");
  for (int i = std::min(rule->pattern.Count(), call.Count()) - 1; i >= 0; --i)
    if (rule->pattern[i] == window) return Item(call, i);
  return nullptr;
}

/// Adds a line to the reply, and to the speech while it is on.
void Reply(RCLWorld& w, const std::string& shown, const std::string& spoken) {
  if (!shown.empty()) w.showList.Add(shown);
  if (w.speechOn && !spoken.empty()) w.sayList.Add(spoken);
}

/// The child windows of the rule's window, in the main program's sibling order.
ValuePtr WINkids(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  RuleAtom* window = RuleWindow(rule, call, w);
  if (!window) return RuleValue::Error("no window in rule?");
  LumessaSession& session = *w.session;
  ValuePtr children = RuleValue::List();
  session.SendWindow(window);
  session.SendWord("CHILDWINDOW1");
  // A lost link ends the walk: its reads give no null window.
  for (;;) {
    session.SendWord("ISNULLWINDOW1");
    if (session.NextInt() == 1 || !session.link || !session.link->IsOpen()) break;
    session.SendWord("DUPL1");
    session.SendWord("RETRIEVEWND1");
    children->Push(RuleValue::Word(session.WindowAtom(session.NextString())));
    session.SendWord("NEXTWINDOW1");
  }
  if (!session.link || !session.link->IsOpen()) return NoHost();
  return children;
}

ValuePtr WINshowkids(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  RuleAtom* window = RuleWindow(rule, call, w);
  if (!window) return RuleValue::Error("no window in rule?");
  LumessaSession& session = *w.session;
  session.SendWindow(window);
  session.SendWord("CHILDWINDOW1");
  int children = 0;
  // A lost link ends the walk: its reads give no null window.
  for (;;) {
    session.SendWord("ISNULLWINDOW1");
    if (session.NextInt() == 1 || !session.link || !session.link->IsOpen()) break;
    for (const char* word : {"DUPL1", "WINDOWNAME1", "DUPL1", "WINDOWCLASS1", "DUPL1", "WINDOWID1"})
      session.SendWord(word);
    const std::string name = session.NextString();
    const std::string className = session.NextString();
    const int id = session.NextInt();
    w.showList.Add(StringPrintf("Name `%s` Class `%s` ID %d\n", name.c_str(), className.c_str(), id));
    ++children;
    session.SendWord("NEXTWINDOW1");
  }
  Reply(w, "", StringPrintf("%d children.", children));
  return nullptr;
}

ValuePtr WINsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  RuleAtom* window = Item(call, 1);
  session.SendWindow(window);
  session.SendWord("ISNULLWINDOW1");
  if (session.NextInt() == 1) {
    Reply(w, "Null window.", "Null window.");
    return nullptr;
  }
  for (const char* word : {"DUPL1", "WINDOWNAME1", "DUPL1", "WINDOWCLASS1", "WINDOWID1"}) session.SendWord(word);
  const std::string name = session.NextString();
  const std::string className = session.NextString();
  const int id = session.NextInt();
  std::string spoken;
  if (!name.empty())
    spoken = StringPrintf("window named %s.", name.c_str());
  else
    spoken = "Unnamed window of class \"" + className + "\"" + (id != 0 ? StringPrintf(" and ID %d", id) : "") + ".";
  Reply(w,
        StringPrintf("Window %s named `%s` Class `%s` ID %d\n", window ? window->name.c_str() : "", name.c_str(),
                     className.c_str(), id),
        spoken);
  return nullptr;
}

// Control values.

/// A read of an integer that the listener answers with "WRONGTYPE" for a control of another class.
std::optional<int> ReadControlInt(LumessaSession& session) {
  if (session.PeekType() != ReplyValue::kInteger) {
    session.SkipValue();
    return std::nullopt;
  }
  return session.NextInt();
}

ValuePtr WINchecked(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 3));
  session.SendWord("ISCHECKED1");
  const std::optional<int> state = ReadControlInt(session);
  if (!state) return RuleValue::Error("not a checkbox");
  // The value is of the kind that the rule defines; run without a rule, of "checkedornot".
  RuleAtom* kind = NamespaceAtom(w, rule ? BareText(w, *rule->nonterm) : std::string("checkedornot"));
  return RuleValue::Word(TruthAtom(w, kind, *state != 0));
}

ValuePtr WINsetchecked(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = SetterPrologue(call, w, 7, "checkedornot")) return error;
  const int wanted = int(std::trunc(ItemNumber(call, 7)));
  LumessaSession& session = *w.session;
  const std::optional<int> state = ReadKeepingWindow(session, Item(call, 1), "ISCHECKED1");
  if (!state) return RuleValue::Error("not a checkbox");
  // The kept copy is the click's window; nothing to change drops it. The word leaves now, without waiting for the
  // click to be handled; the next exchange collects its reply.
  session.SendWord(*state == wanted ? "POP1" : "CLICKBUTTON1");
  session.Post();
  return nullptr;
}

ValuePtr WINoptionnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 3));
  session.SendWord("OPTION1");
  const std::optional<int> option = ReadControlInt(session);
  if (!option) return RuleValue::Error("not a dropdown");
  return RuleValue::Word(NumberAtom(w, *option));
}

ValuePtr WINoptiontext(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  LumessaSession& session = *w.session;
  const std::optional<int> option = ReadKeepingWindow(session, Item(call, 3), "OPTION1");
  if (!option) return RuleValue::Error("not a dropdown");
  session.SendInt(*option);
  session.SendWord("NTHOPTION2");
  // A multi-state button has option numbers but no option texts.
  const bool text = session.PeekType() == ReplyValue::kString;
  return RuleValue::Word(StringAtom(w, text ? session.NextString() : std::string()));
}

/// The setting family: the window, the value, the word; any reply is the control's refusal.
ValuePtr SetControl(RuleValue& call, RCLWorld& w, const char* kind, const std::function<void()>& sendValue,
                    const char* word, const char* refusal) {
  if (ValuePtr error = SetterPrologue(call, w, 7, kind)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 1));
  sendValue();
  session.SendWord(word);
  if (session.PeekType() != 0) return RuleValue::Error(refusal);
  return nullptr;
}

ValuePtr WINsetoptionnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return SetControl(
      call, w, "@number", [&] { w.session->SendInt(int32_t(std::trunc(ItemNumber(call, 7)))); }, "SETOPTION2",
      "not a dropdown");
}

ValuePtr WINsetedit(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return SetControl(
      call, w, "@string", [&] { w.session->SendString(Item(call, 7)->name); }, "SETREDIT2", "not an edit field");
}

ValuePtr WINsetspinner(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return SetControl(
      call, w, "@number", [&] { w.session->SendDouble(ItemNumber(call, 7)); }, "SETSPINNER2", "not a spinner");
}

ValuePtr WINsetoptiontext(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = SetterPrologue(call, w, 7, "@string")) return error;
  const std::string wanted = Item(call, 7)->name;
  LumessaSession& session = *w.session;
  const std::optional<int> options = ReadKeepingWindow(session, Item(call, 1), "OPTIONCOUNT1");
  if (!options) return RuleValue::Error("not a dropdown");
  const int count = *options;
  int chosen = -1;
  for (int k = 0; k < count && chosen < 0; ++k) {
    session.SendWord("DUPL1");
    session.SendInt(k);
    session.SendWord("NTHOPTION2");
    if (CompareNoCase(session.NextString(), wanted) == 0) chosen = k;
  }
  if (chosen < 0 && !wanted.empty()) {
    session.SendWord("POP1");
    return RuleValue::Error("option not found");
  }
  session.SendInt(chosen);
  session.SendWord("SETOPTION2");
  if (session.PeekType() != 0) return RuleValue::Error("not a dropdown");
  return nullptr;
}

ValuePtr WINedit(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return WindowText(call, w, "WINDOWNAME1"); }

ValuePtr WINspinner(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (ValuePtr error = Prologue(call, w, 3)) return error;
  LumessaSession& session = *w.session;
  session.SendWindow(Item(call, 3));
  session.SendWord("WINDOWNAME1");
  const std::string text = session.NextString();
  double value = 0;
  if (std::sscanf(text.c_str(), "%lf", &value) != 1) value = 0;
  return RuleValue::Word(NumberAtom(w, value));
}

ValuePtr WINclkmen(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  const bool waits = call.Count() >= 7;
  const int id = RoundToInt(ItemNumber(call, waits ? 4 : 1));
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWindow(LastItem(call));
  session.SendInt(id);
  session.SendWord(waits ? "CLICKMENUID2" : "PCLICKMENUID2");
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
    {"WINvalid", WINvalid},
    {"WINenable", WINenable},
    {"WINposize", WINposize},
    {"WINsetposize", WINsetposize},
    {"WINkids", WINkids},
    {"WINshowkids", WINshowkids},
    {"WINsay", WINsay},
    {"WINchecked", WINchecked},
    {"WINsetchecked", WINsetchecked},
    {"WINoptionnum", WINoptionnum},
    {"WINoptiontext", WINoptiontext},
    {"WINsetoptionnum", WINsetoptionnum},
    {"WINsetoptiontext", WINsetoptiontext},
    {"WINedit", WINedit},
    {"WINsetedit", WINsetedit},
    {"WINspinner", WINspinner},
    {"WINsetspinner", WINsetspinner},
    {"WINclkmen", WINclkmen},
};

}  // namespace

ProcTopic HostWindowProcs() { return {kProcs}; }

}  // namespace lumessa
