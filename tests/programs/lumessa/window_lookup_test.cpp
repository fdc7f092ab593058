// Finding the main program's windows: the single-answer window words, all top-level windows, windows by text, label
// and id in a dialog or the main window, and the searches below a given window, against a listener of the test's own
// that plays the windows and walks their siblings as the program's value stack does.
#include <map>

#include "core/base/strings.h"
#include "host_fixture.h"

namespace lumessa::testing {
namespace {

struct Rect {
  int left, top, right, bottom;
};
struct Sibling {
  const char* handle;
  Rect rect;
};

// The children of the window that holds the labels "Gain" (1A) and "Right" (1B), in the program's order. Of the
// controls right of "Gain" (right edge 50) on its row (top 100, bottom 120), C0, starting at that edge, has the
// smallest centre although C1 comes first; BE lies below the row and ED has its middle on the row's top edge, both
// nearer than C0; C2 starts left of the edge.
constexpr Sibling kSiblings[] = {
    {"1A", {10, 100, 50, 120}}, {"C1", {60, 102, 100, 118}}, {"BE", {50, 121, 52, 140}},   {"C0", {50, 104, 60, 116}},
    {"ED", {50, 90, 52, 110}},  {"C2", {20, 90, 40, 130}},   {"1B", {200, 100, 240, 120}},
};

class WindowLookupTest : public HostTest {
 protected:
  std::string Answer(const std::string& line) {
    const std::string sent(Trimmed(line));
    auto ends = [&](std::string_view tail) { return sent.ends_with(tail); };
    auto quoted = [](const std::string& handle) { return "\"" + handle + "\""; };
    // The top-level searches: the popup, then the main window.
    if (sent == "POPUPWINDOW ISNULLWINDOW1") return popup.empty() ? "1" : "0";
    if (sent == "MAINWINDOW ISNULLWINDOW1") return "0";
    for (const auto& [key, found] :
         {std::pair{"FINDBYNAME2 ISNULLWINDOW1", &byName}, {"FINDBYID2 ISNULLWINDOW1", &byId}})
      if (ends(key)) {
        // The key goes below the window searched, the popup in the first search of a sentence and then the main one.
        const std::string searched = searchedPopup || popup.empty() ? "AB12" : popup;
        searchedPopup = !searchedPopup && !popup.empty();
        const std::string text(sent.substr(0, sent.size() - std::string_view(key).size() - 1));
        const auto it = found->find(searched + " " + text);
        if (it == found->end()) return "1";
        pending = it->second;
        return "0";
      }
    if (sent == "RETRIEVEWND1") {
      searchedPopup = false;
      return quoted(pending);
    }
    // The walk of a label's siblings.
    if (ends("CONVERT2WND1 DUPL1 WINDOWPOS1")) {
      for (const Sibling& s : kSiblings)
        if (sent.starts_with(quoted(s.handle)))
          return StringPrintf("%d %d %d %d", s.rect.left, s.rect.top, s.rect.right, s.rect.bottom);
      return "0 0 0 0";
    }
    if (sent == "PARENTWINDOW1 CHILDWINDOW1 ISNULLWINDOW1") {
      sibling = 0;
      return "0";
    }
    if (sent == "NEXTWINDOW1 ISNULLWINDOW1") return ++sibling < int(std::size(kSiblings)) ? "0" : "1";
    if (sent == "DUPL1 WINDOWPOS1") {
      const Rect r = kSiblings[sibling].rect;
      return StringPrintf("%d %d %d %d", r.left, r.top, r.right, r.bottom);
    }
    if (sent == "DUPL1 RETRIEVEWND1") return quoted(kSiblings[sibling].handle);
    // The single-answer words.
    if (ends("MAINWINDOW RETRIEVEWND1")) return quoted(mainWindow);
    if (ends("POPUPWINDOW RETRIEVEWND1")) return quoted(popup.empty() ? "0000000000000000" : popup);
    if (ends("NUMFLOATINGWINDOW")) return std::to_string(floating.size());
    for (size_t i = 0; i < floating.size(); ++i)
      if (ends(std::to_string(i) + " NTHFLOATINGWINDOW1 RETRIEVEWND1")) return quoted(floating[i]);
    const auto it = single.find(sent);
    return it == single.end() ? "\"0000000000000000\"" : quoted(it->second);
  }

  std::string Sent(size_t from = 0) {
    std::string all;
    const std::vector<std::string> lines = listener.Lines();
    for (size_t i = from; i < lines.size(); ++i) all += std::string(Trimmed(lines[i])) + "\n";
    return all;
  }

  RuleAtom* Word(const char* text) { return world->Intern(text, WK::Word); }
  RuleAtom* Window(const char* digits) { return world->session->WindowAtom(digits); }
  /// The window a result names ("-" for the null window), or its failure text.
  std::string Said(const ValuePtr& value) {
    if (!value) return "(none)";
    if (value->type == ValueType::Error) return value->text;
    if (!value->head) return "(no atom)";
    return value->head.get() == world->Wk(WK::HWND0) ? "-" : value->head->name;
  }
  /// A verb called as the procedure of a rule of this pattern; each element's argument is `values[i]` when given,
  /// else the element itself.
  ValuePtr Run(const char* verb, const AtomList& pattern, std::vector<ValuePtr> values = {}) {
    Rule rule(nullptr, pattern, nullptr);
    ValuePtr call = RuleValue::List();
    for (int i = 0; i < pattern.Count(); ++i)
      call->Push(size_t(i) < values.size() && values[i] ? std::move(values[i]) : RuleValue::Word(pattern[i]));
    return world->Intern(verb, WK::Proc)->proc(&rule, *call, nullptr, *world);
  }
  ValuePtr Of(RuleAtom* atom) { return RuleValue::Word(atom); }
  template <typename... T>
  static std::vector<ValuePtr> Values(T&&... values) {
    std::vector<ValuePtr> list;
    (list.push_back(std::forward<T>(values)), ...);
    return list;
  }
  ValuePtr Phrase(std::initializer_list<const char*> words) {
    ValuePtr phrase = RuleValue::List();
    for (const char* word : words) phrase->Push(RuleValue::Word(Word(word)));
    return phrase;
  }

  std::string mainWindow = "AB12", popup;
  std::vector<std::string> floating;
  // By the window searched and the key as sent.
  std::map<std::string, std::string> byName{
      {"D1 \"OK\"", "D1B1"},          {"AB12 \"OK\"", "A0"},   {"AB12 \"\"", "E0"},
      {"AB12 \"Solve Now\"", "B5"},   {"AB12 \"Gain\"", "1A"}, {"AB12 \"Right\"", "1B"},
      {"AB12 \"file name: 2\"", "B9"}},
      byId{{"D1 7", "D1B7"}, {"AB12 1001", "1001"}},
      // Whole lines of the words that answer one window.
      single{{"MOUSEWINDOW RETRIEVEWND1", "5"},
             {"STATUSWINDOW RETRIEVEWND1", "5A"},
             {"2 PANELWINDOW1 RETRIEVEWND1", "202"},
             {"-2 PANELWINDOW1 RETRIEVEWND1", "2F"},
             {"\"Tool Box\" FLOATINGWINDOW1 RETRIEVEWND1", "F0"},
             {"\"focal length: 2\" FLOATINGWINDOW1 RETRIEVEWND1", "F1"},
             {"\"AB12\" CONVERT2WND1 \"file name: 2\" FINDBYNAME2 RETRIEVEWND1", "B9"},
             {"\"C1\" CONVERT2WND1 PARENTWINDOW1 RETRIEVEWND1", "AB12"},
             {"\"AB12\" CONVERT2WND1 CHILDWINDOW1 RETRIEVEWND1", "1A"},
             {"\"1A\" CONVERT2WND1 NEXTWINDOW1 RETRIEVEWND1", "C1"},
             {"\"AB12\" CONVERT2WND1 \"Butt\" FINDBYCLASS2 RETRIEVEWND1", "B2"},
             {"\"AB12\" CONVERT2WND1 \"OK\" FINDBYNAME2 RETRIEVEWND1", "A0"},
             {"\"AB12\" CONVERT2WND1 \"Gain\" FINDBYNAME2 RETRIEVEWND1", "1A"},
             {"\"AB12\" CONVERT2WND1 \"Right\" FINDBYNAME2 RETRIEVEWND1", "1B"},
             {"\"AB12\" CONVERT2WND1 1001 FINDBYID2 RETRIEVEWND1", "1001"}};
  std::string pending;
  bool searchedPopup = false;
  int sibling = 0;
  ScriptedListener listener{[this](const std::string& line) { return Answer(line); }};
};

TEST_F(WindowLookupTest, EachWindowWordAnswersOneWindowOrTheNullWindow) {
  Connect(listener);
  const AtomRef title(NonterminalAtom(*world, "quotedphrase"));
  const auto of = [&](RuleAtom* window) { return AtomList{Word("the"), Word("parent"), Word("of"), window}; };
  struct Case {
    const char* verb;
    AtomList pattern;
    const char* said;
    const char* sent;  // the line, or nullptr when nothing is sent
  };
  const Case cases[] = {
      {"WINmouse", {Word("the"), Word("mouse")}, "HWND5", "MOUSEWINDOW RETRIEVEWND1"},
      {"WINactive", {Word("the"), Word("active")}, "-", "ACTIVEWINDOW RETRIEVEWND1"},
      {"WINstatus", {Word("the"), Word("status")}, "HWND5A", "STATUSWINDOW RETRIEVEWND1"},
      {"WINpopup", {Word("the"), Word("popup")}, "-", "POPUPWINDOW RETRIEVEWND1"},
      // Panel numbers are cut toward zero; the program answers none for a number outside its panels.
      {"WINpanel", {NumberAtom(*world, 2.9), Word("panel")}, "HWND202", "2 PANELWINDOW1 RETRIEVEWND1"},
      {"WINpanel", {NumberAtom(*world, -2.9), Word("panel")}, "HWND2F", "-2 PANELWINDOW1 RETRIEVEWND1"},
      {"WINpanel", {NumberAtom(*world, 17), Word("panel")}, "-", "17 PANELWINDOW1 RETRIEVEWND1"},
      {"WINparent", of(Window("C1")), "HWNDAB12", "\"C1\" CONVERT2WND1 PARENTWINDOW1 RETRIEVEWND1"},
      {"WINchild", of(Window("AB12")), "HWND1A", "\"AB12\" CONVERT2WND1 CHILDWINDOW1 RETRIEVEWND1"},
      {"WINsibling", of(Window("1A")), "HWNDC1", "\"1A\" CONVERT2WND1 NEXTWINDOW1 RETRIEVEWND1"},
      {"WINsibling", of(Window("C2")), "-", "\"C2\" CONVERT2WND1 NEXTWINDOW1 RETRIEVEWND1"},
      // The null window is refused by the walks, and sent as it is by the class search, which then finds nothing.
      {"WINparent", of(Window("0")), "reference to non-existent window", nullptr},
      {"WINchild", of(Window("0")), "reference to non-existent window", nullptr},
      {"WINsibling", of(Window("0")), "reference to non-existent window", nullptr},
      {"WINchildbyclass",
       {Word("the"), Word("child"), Word("of"), Window("AB12"), Word("of"), Word("class"), Word("Butt")},
       "HWNDB2",
       "\"AB12\" CONVERT2WND1 \"Butt\" FINDBYCLASS2 RETRIEVEWND1"},
      {"WINchildbyclass",
       {Word("the"), Word("child"), Word("of"), Window("0"), Word("Butt")},
       "-",
       "\"0\" CONVERT2WND1 \"Butt\" FINDBYCLASS2 RETRIEVEWND1"},
  };
  for (const Case& c : cases) {
    const size_t before = listener.Lines().size();
    EXPECT_EQ(Said(Run(c.verb, c.pattern)), c.said) << c.verb;
    EXPECT_EQ(Sent(before), c.sent ? std::string(c.sent) + "\n" : "") << c.verb;
  }
  // A floating window's title is taken by the item's shape, from item 1 in the short form and the last in the long.
  EXPECT_EQ(
      Said(Run("WINfloating", {Word("floating"), title, Word("window")}, Values(nullptr, Phrase({"Tool", "Box"})))),
      "HWNDF0");
  EXPECT_EQ(Said(Run("WINfloating", {Word("the"), Word("floating"), Word("window"), Word("titled"), title},
                     Values(nullptr, nullptr, nullptr, nullptr, Phrase({"Tool", "Box"})))),
            "HWNDF0");
  EXPECT_EQ(Sent().find("\"titled\""), std::string::npos) << Sent();
}

TEST_F(WindowLookupTest, AllTopLevelWindowsAreTheMainOneTheOpenFloatingOnesAndThePopup) {
  Connect(listener);
  const ValuePtr main = Run("WINmain", {Word("the"), Word("main"), Word("window")});
  ASSERT_EQ(Said(main), "HWNDAB12");
  const auto all = [&] {
    ValuePtr list = Run("WINalltop", {Word("all"), Word("windows")});
    std::string said;
    if (list && list->type == ValueType::List)
      for (int i = 0; i < list->Count(); ++i) said += (i ? " " : "") + list->Child(i)->head->name;
    else
      said = Said(list);
    return std::pair{std::move(list), said};
  };
  // Alone, the main window is the list; it is the same atom that the main window's own word gives.
  const auto [alone, aloneSaid] = all();
  EXPECT_EQ(aloneSaid, "HWNDAB12");
  ASSERT_TRUE(alone && alone->Count() == 1);
  EXPECT_EQ(alone->Child(0)->head.get(), main->head.get());
  // A floating window that closed between the count and the fetch is left out; the popup comes last.
  floating = {"F0", "0000000000000000", "F2"};
  popup = "D1";
  world->session->LockStep();
  EXPECT_EQ(all().second, "HWNDAB12 HWNDF0 HWNDF2 HWNDD1");
  EXPECT_EQ(world->session->lockState, kUnlocked);  // the program is free while its windows are asked
  EXPECT_NE(Sent().find("LOCK UNLOCK\nMAINWINDOW RETRIEVEWND1\nNUMFLOATINGWINDOW\n0 NTHFLOATINGWINDOW1 RETRIEVEWND1\n"
                        "1 NTHFLOATINGWINDOW1 RETRIEVEWND1\n2 NTHFLOATINGWINDOW1 RETRIEVEWND1\n"
                        "POPUPWINDOW RETRIEVEWND1\n"),
            std::string::npos)
      << Sent();
  mainWindow = "0000000000000000";
  EXPECT_EQ(all().second, "can't find the main window");
  EXPECT_EQ(Said(Run("WINmain", {Word("the"), Word("main"), Word("window")})), "can't find the main window");
}

TEST_F(WindowLookupTest, WindowsAreFoundByTextOrIdInTheDialogFirstThenInTheMainWindow) {
  Connect(listener);
  const AtomRef quoted(NonterminalAtom(*world, "quotedphrase"));
  RuleAtom* anyString = world->Wk(WK::AnyString);
  const auto byName = [&](const char* name) {
    return Said(Run("WINbyname", {Word("the"), Word("button"), anyString}, Values(nullptr, nullptr, Of(Word(name)))));
  };
  EXPECT_EQ(byName("OK"), "HWNDA0");
  popup = "D1";
  EXPECT_EQ(byName("OK"), "HWNDD1B1");       // the dialog's own
  EXPECT_EQ(byName("Solve Now"), "HWNDB5");  // not in the dialog: the main window's
  EXPECT_EQ(byName("Missing"), "can't find this window");
  // A quoted phrase gives its words; a rule with neither searches for the empty text.
  EXPECT_EQ(
      Said(Run("WINbyname", {Word("the"), Word("button"), quoted}, Values(nullptr, nullptr, Phrase({"Solve", "Now"})))),
      "HWNDB5");
  EXPECT_EQ(Said(Run("WINbyname", {Word("the"), Word("blank"), Word("window")})), "HWNDE0");

  const auto byId = [&](double id) { return Said(Run("WINbyid", {NumberAtom(*world, id), Word("window")})); };
  EXPECT_EQ(byId(7.8), "HWNDD1B7");
  EXPECT_EQ(byId(1001.9), "HWND1001");
  EXPECT_EQ(byId(1002), "can't find this window");
  popup.clear();
  EXPECT_EQ(byId(7), "can't find this window");  // the dialog's control, with the dialog gone
  EXPECT_NE(Sent().find("\"OK\" FINDBYNAME2 ISNULLWINDOW1\nRETRIEVEWND1\n"), std::string::npos) << Sent();
  EXPECT_NE(Sent().find("7 FINDBYID2 ISNULLWINDOW1\n"), std::string::npos) << Sent();
}

TEST_F(WindowLookupTest, AQuotedPhraseIsJoinedAsTheEnginePrintsIt) {
  Connect(listener);
  const AtomRef quoted(NonterminalAtom(*world, "quotedphrase"));
  // As the tokeniser leaves a quoted "file name: 2": the colon a word of its own, the 2 a number.
  const auto phrase = [&](const char* first, const char* second) {
    ValuePtr list = Phrase({first, second, ":"});
    list->Push(RuleValue::Word(NumberAtom(*world, 2)));
    return list;
  };
  EXPECT_EQ(
      Said(Run("WINbyname", {Word("the"), Word("field"), quoted}, Values(nullptr, nullptr, phrase("file", "name")))),
      "HWNDB9");
  EXPECT_EQ(Said(Run("WINchildbyname", {Window("AB12"), Word("child"), Word("named"), quoted},
                     Values(nullptr, nullptr, nullptr, phrase("file", "name")))),
            "HWNDB9");
  EXPECT_EQ(
      Said(Run("WINfloating", {Word("floating"), quoted, Word("window")}, Values(nullptr, phrase("focal", "length")))),
      "HWNDF1");
}

TEST_F(WindowLookupTest, ALabelledControlIsTheNearestRightOfTheLabelOnItsRow) {
  Connect(listener);
  RuleAtom* anyString = world->Wk(WK::AnyString);
  const auto byLabel = [&](const char* label) {
    return Said(Run("WINbylabel", {Word("the"), Word("field"), anyString}, Values(nullptr, nullptr, Of(Word(label)))));
  };
  EXPECT_EQ(byLabel("Gain"), "HWNDC0");
  EXPECT_EQ(byLabel("Right"), "can't find the target window");  // at the right edge of its row
  EXPECT_EQ(byLabel("Nothing"), "can't find this label");
  // Below a window: in the short form the window is item 0 and the label item 3, in the long one items 3 and last.
  const auto childByLabel = [&](AtomList pattern, std::vector<ValuePtr> values) {
    return Said(Run("WINchildbylabel", pattern, std::move(values)));
  };
  EXPECT_EQ(childByLabel({Window("AB12"), Word("field"), Word("labelled"), anyString},
                         Values(nullptr, nullptr, nullptr, Of(Word("Gain")))),
            "HWNDC0");
  EXPECT_EQ(childByLabel({Word("the"), Word("field"), Word("in"), Window("AB12"), Word("labelled"), anyString},
                         Values(nullptr, nullptr, nullptr, nullptr, nullptr, Of(Word("Right")))),
            "can't find the target window");
  // A label that isn't there is the null window: no rectangle, no control.
  const size_t before = listener.Lines().size();
  EXPECT_EQ(childByLabel({Window("AB12"), Word("field"), Word("labelled"), anyString},
                         Values(nullptr, nullptr, nullptr, Of(Word("Nothing")))),
            "can't find the target window");
  EXPECT_EQ(Sent(before).find("WINDOWPOS1"), std::string::npos) << Sent(before);
}

TEST_F(WindowLookupTest, ChildrenAreFoundByTextOrIdBelowTheGivenWindow) {
  Connect(listener);
  RuleAtom* anyString = world->Wk(WK::AnyString);
  const AtomRef number(NonterminalAtom(*world, "number"));
  const auto name = [&](AtomList pattern, int at, const char* text) {
    std::vector<ValuePtr> values(pattern.Count());
    values[at] = Of(Word(text));
    return Said(Run("WINchildbyname", pattern, std::move(values)));
  };
  EXPECT_EQ(name({Window("AB12"), Word("child"), Word("named"), anyString}, 3, "OK"), "HWNDA0");
  EXPECT_EQ(name({Word("the"), Word("child"), Word("of"), Window("AB12"), Word("named"), anyString}, 5, "OK"),
            "HWNDA0");
  EXPECT_EQ(name({Window("AB12"), Word("child"), Word("named"), anyString}, 3, "Missing"), "-");
  EXPECT_EQ(name({Window("0"), Word("child"), Word("named"), anyString}, 3, "OK"), "-");  // sent, finds nothing
  EXPECT_NE(Sent().find("\"0\" CONVERT2WND1 \"OK\" FINDBYNAME2 RETRIEVEWND1\n"), std::string::npos) << Sent();

  const auto id = [&](AtomList pattern, int at, double n) {
    std::vector<ValuePtr> values(pattern.Count());
    values[at] = Of(NumberAtom(*world, n));
    return Said(Run("WINchildbyid", pattern, std::move(values)));
  };
  EXPECT_EQ(id({Window("AB12"), Word("child"), Word("id"), number}, 3, 1001.6), "HWND1001");
  // Six items are still the short form; seven the long.
  EXPECT_EQ(id({Window("AB12"), Word("child"), Word("with"), number, Word("as"), Word("id")}, 3, 1001), "HWND1001");
  EXPECT_EQ(id({Word("the"), Word("child"), Word("of"), Window("AB12"), Word("with"), Word("id"), number}, 6, 1001),
            "HWND1001");
  EXPECT_EQ(id({Window("AB12"), Word("child"), Word("id"), number}, 3, 5), "-");
}

TEST_F(WindowLookupTest, TheHouseSentencesNameAButtonByItsText) {
  UseHouseRules();
  Connect(listener);
  popup = "D1";
  EXPECT_EQ(Reply(*world, "click the button `OK`"), "ok.");
  EXPECT_EQ(Reply(*world, "click the window `Solve Now`"), "ok.");
  Reply(*world, "click the button `Missing`");
  const std::string sent = Sent();
  EXPECT_NE(sent.find("\"D1B1\" CONVERT2WND1 PCLICKBUTTON1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"B5\" CONVERT2WND1 PCLICKBUTTON1"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("\"0\" CONVERT2WND1 PCLICKBUTTON1"), std::string::npos) << sent;
}

TEST_F(WindowLookupTest, WithoutTheProgramNothingIsSentAndTheLockIsKept) {
  world = Start();
  for (const char* verb :
       {"WINmain", "WINpopup", "WINpanel", "WINfloating", "WINparent", "WINalltop", "WINbyname", "WINbylabel",
        "WINbyid", "WINchildbyname", "WINchildbylabel", "WINchildbyid", "WINchildbyclass"})
    EXPECT_EQ(Said(Run(verb, {Word("the"), Word("window"), Word("of"), Window("AB12")})),
              "No Moravelle instance available")
        << verb;
}

TEST_F(WindowLookupTest, ARefusedNullWindowLeavesTheProgramHeld) {
  Connect(listener);
  world->session->LockStep();
  EXPECT_EQ(Said(Run("WINparent", {Word("the"), Word("parent"), Word("of"), Window("0")})),
            "reference to non-existent window");
  EXPECT_EQ(world->session->lockState, kLocked);
}

}  // namespace
}  // namespace lumessa::testing
