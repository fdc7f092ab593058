// The house sentences for the main program's windows, controls, panels, rooms and layouts, against a listener of the
// test's own that plays one main window.
#include "host_fixture.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

class WindowVerbsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }

  /// A main window "AB12" at (10, 20), 100 by 50, whose check state, options and current room the test sets.
  std::string Answer(const std::string& line) {
    const std::string_view sent = Trimmed(line);
    auto ends = [&](std::string_view word) { return sent.ends_with(word); };
    if (ends("MAINWINDOW RETRIEVEWND1")) return "\"AB12\"";
    // The acting words' replies are never read: were one taken for the next line's own, that line would misread.
    for (const char* act : {"CLICKBUTTON1", "CLOSEWINDOW1", "HIDEWINDOW1", "SETWINDOWNAME2"})
      if (ends(act)) return "\"unread\" 99";
    if (ends("WINDOWPOS1")) return "10 20 110 70";
    // The solver's dialog, one state a look (whether it is missing, whether its OK is enabled), the last kept; then its
    // lines.
    if (ends("\"OK\" FINDBYNAME2 ISWINDOWENABLED1"))
      return solverDialog[std::min(solverLooks++, solverDialog.size() - 1)];
    if (ends("SOLVERLINES1")) return solverLines;
    if (ends("ISVALIDWINDOW1") || ends("ISWINDOWENABLED1")) return "1";
    if (ends("ISCHECKED1")) return checkState;
    if (ends("OPTIONCOUNT1")) return "3";
    for (int k = 0; k < 3; ++k)
      if (ends(std::to_string(k) + " NTHOPTION2"))
        return std::vector<std::string>{"\"Alpha\"", "\"beta\"", "\"Beta\""}[k];
    if (ends("ISNULLWINDOW1")) return "0";
    if (ends("DUPL1 WINDOWNAME1 DUPL1 WINDOWCLASS1 WINDOWID1")) return "\"\" \"Butt\" 0";
    if (ends("CURPANEL")) return "4";
    if (ends("ROOM")) return room;
    return "";
  }

  std::string Sent() {
    std::string all;
    for (const std::string& line : listener.Lines()) all += std::string(Trimmed(line)) + "\n";
    return all;
  }

  std::string checkState = "0", room = "\"Solver\"", solverLines = "0";
  std::vector<std::string> solverDialog{"0 1"};
  size_t solverLooks = 0;
  ScriptedListener listener{[this](const std::string& line) { return Answer(line); }};
};

TEST_F(WindowVerbsTest, AWindowsPlaceAndSizeAreReadAndSet) {
  Connect(listener);
  EXPECT_NE(Type(*world, "what is the position of the main window").find("the point 10, 20"), std::string::npos);
  EXPECT_NE(Type(*world, "what is the extent of the main window in size").find("the point 100, 50"), std::string::npos);
  Type(*world, "move the main window to the place the extent of the main window in size");
  EXPECT_NE(Sent().find("\"AB12\" CONVERT2WND1 100 50 200 100 SETWINDOWPOS5"), std::string::npos) << Sent();
  Type(*world, "resize the main window to the size the extent of the main window in size");
  EXPECT_NE(Sent().find("\"AB12\" CONVERT2WND1 10 20 110 70 SETWINDOWPOS5"), std::string::npos) << Sent();
  // Truth values are said by their names.
  EXPECT_EQ(Reply(*world, "what is the validity of the main window"), "valid");
  EXPECT_EQ(Reply(*world, "what is the enablement of the main window"), "enabled");
  EXPECT_EQ(Reply(*world, "what is the check of the main window"), "unchecked");
  Type(*world, "rename the main window so its name is 2.5");
  const std::string said = Type(*world, "describe the main window");
  EXPECT_NE(said.find("Window HWNDAB12 named `` Class `Butt` ID 0"), std::string::npos) << said;
  EXPECT_NE(Sent().find("\"AB12\" CONVERT2WND1 \"2.5\" SETWINDOWNAME2\n"), std::string::npos) << Sent();
}

TEST_F(WindowVerbsTest, ControlsAreSetOnlyWhereTheyDiffer) {
  Connect(listener);
  // The click leaves with the sentence itself, in a line of its own, and is not waited for; the next sentence's
  // reading collects its reply first.
  Type(*world, "make the main window so that its check is checked");
  EXPECT_EQ(world->session->link->Unread(), 1);
  EXPECT_EQ(Reply(*world, "what is the check of the main window"), "unchecked");
  EXPECT_NE(Sent().find("DUPL1 ISCHECKED1\nCLICKBUTTON1\n"), std::string::npos) << Sent();
  checkState = "1";
  const size_t before = listener.Lines().size();
  Type(*world, "make the main window so that its check is checked");
  Type(*world, "what is the validity of the main window");  // collects the last line
  const std::vector<std::string> lines = listener.Lines();
  std::string after;
  for (size_t i = before; i < lines.size(); ++i) after += lines[i] + "\n";
  EXPECT_EQ(after.find("CLICKBUTTON1"), std::string::npos) << after;
  EXPECT_NE(after.find("POP1"), std::string::npos) << after;
  checkState = "WRONGTYPE";
  EXPECT_NE(Type(*world, "make the main window so that its check is unchecked").find("not a checkbox"),
            std::string::npos);
  EXPECT_NE(Type(*world, "make the main window so that its check is 1").find("understand"), std::string::npos);

  // Options are chosen by text without regard to case, the first of equals; menu ids round halves to even.
  Type(*world, "set the main window so that its option is `BETA`");
  EXPECT_NE(Sent().find("1 SETOPTION2"), std::string::npos) << Sent();
  EXPECT_NE(Type(*world, "set the main window so that its option is `Gamma`").find("option not found"),
            std::string::npos);
  Type(*world, "command 1001.5 to the main window");
  Type(*world, "wait for menu command 1002.5 in the main window");
  EXPECT_NE(Sent().find("\"AB12\" CONVERT2WND1 1002 PCLICKMENUID2"), std::string::npos) << Sent();
  EXPECT_NE(Sent().find("\"AB12\" CONVERT2WND1 1002 CLICKMENUID2"), std::string::npos) << Sent();
}

TEST_F(WindowVerbsTest, ClicksAndClosesLeaveAtOnceWithoutWaitingForTheirReplies) {
  Connect(listener);
  const struct {
    const char* sentence;
    const char* line;
  } acts[] = {
      {"click the main window", "\"AB12\" CONVERT2WND1 PCLICKBUTTON1\n"},
      {"click the main window and wait", " CONVERT2WND1 CLICKBUTTON1\n"},
      {"close the main window", "\"AB12\" CONVERT2WND1 CLOSEWINDOW1\n"},
      {"close the main window and go on", "\"AB12\" CONVERT2WND1 PCLOSEWINDOW1\n"},
      {"hide the main window", "\"AB12\" CONVERT2WND1 HIDEWINDOW1\n"},
      {"restore the main window", "\"AB12\" CONVERT2WND1 RESTOREWINDOW1\n"},
      {"maximize the main window", "\"AB12\" CONVERT2WND1 MAXIMIZEWINDOW1\n"},
  };
  // Each act's line is left unread; the next sentence's first reading (the main window's handle) drops its reply and
  // still reads its own.
  for (const auto& act : acts) {
    EXPECT_EQ(Reply(*world, act.sentence), "ok.") << act.sentence;
    EXPECT_EQ(world->session->link->Unread(), 1) << act.sentence;
  }
  EXPECT_EQ(Reply(*world, "what is the validity of the main window"), "valid");
  EXPECT_EQ(world->session->link->Unread(), 0);
  for (const auto& act : acts) EXPECT_NE(Sent().find(act.line), std::string::npos) << act.line << Sent();
}

TEST_F(WindowVerbsTest, PanelsRoomsAndLayoutsGoByTheirNamedValues) {
  Connect(listener);
  // The program's panel number and room name come back as the values that the house rules name.
  const std::string panel = Type(*world, "what is the current panel");
  EXPECT_NE(panel.find("]: 4"), std::string::npos) << panel;
  EXPECT_NE(Type(*world, "what is the current room").find("]: `Solver`"), std::string::npos);
  room = "\"solver\"";  // names are compared with their case
  EXPECT_NE(Type(*world, "what is the current room").find("no definition for the room"), std::string::npos);
  Type(*world, "show the lens panel");
  Type(*world, "switch to the roto masking room");
  Type(*world, "use the solver output layout");
  EXPECT_NE(Sent().find("3 SETCURPANEL1 REDRAW\n"), std::string::npos) << Sent();
  EXPECT_NE(Sent().find("\"Roto Masking\" SETROOM1 REDRAW\n"), std::string::npos) << Sent();
  EXPECT_NE(Sent().find("\"Solver Output\" SETVIEW1 REDRAW\n"), std::string::npos) << Sent();
  // A name the program has none of goes as it is; what the program makes of it is its own.
  EXPECT_EQ(Reply(*world, "switch to room `Nowhere`"), "ok.");
  EXPECT_NE(Sent().find("\"Nowhere\" SETROOM1 REDRAW\n"), std::string::npos) << Sent();
}

// A solve is waited for and answered in the solver's own words: a solve that fails, as one of a shot without trackers
// does at once, is never answered "ok.". The solver's dialog is the program's and the user's: the assistant reads the
// lines and leaves it up, whether the solve failed, or was good and the user's setting keeps the dialog open, or
// closes it.
TEST_F(WindowVerbsTest, ASolveIsAnsweredWithWhatTheSolverSaid) {
  Connect(listener);
  const std::string failedLines =
      R"(4 "Finished solving, 0.0 sec." "Camera01: *** No usable trackers, please fix or set its solving mode )"
      R"(to Disabled" "Scene not solved." "Cancelled or failed solving.")";
  const std::string goodLines = R"(3 "Finished solving, 2.0 sec." "Camera01: 0.5890 hpix; " "Solved the scene.")";
  const struct {
    const char* name;
    std::string lines;
    std::vector<std::string> dialog;
    std::string answer;
  } cases[] = {
      {"failed", failedLines, {"0 0", "0 1"}, ""},
      {"good, the dialog kept up", goodLines, {"0 0", "0 0", "0 1"}, "Camera01: 0.5890 hpix; Solved the scene."},
      {"good, the dialog closed by the program", goodLines, {"0 0", "1 0"}, "Camera01: 0.5890 hpix; Solved the scene."},
  };
  for (const auto& c : cases) {
    solverLines = c.lines;
    solverDialog = c.dialog;
    solverLooks = 0;
    const size_t before = listener.Lines().size();
    const std::string said = Reply(*world, "solve the scene");
    if (c.answer.empty()) {
      EXPECT_NE(said, "ok.") << c.name;
      EXPECT_NE(said.find("No usable trackers"), std::string::npos) << said;
      EXPECT_NE(said.find("Scene not solved."), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, c.answer) << c.name;
    }
    EXPECT_GE(solverLooks, c.dialog.size()) << c.name << ": answered before the solve was over";
    std::string sent;
    const std::vector<std::string> lines = listener.Lines();
    for (size_t i = before; i < lines.size(); ++i) sent += std::string(Trimmed(lines[i])) + "\n";
    EXPECT_NE(sent.find("0 RUNSOLVER\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("CLICKBUTTON1"), std::string::npos) << c.name << ": the dialog was closed\n" << sent;
  }
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

/// A window "AB12" with two children, "C1" and "C2", walked as the listener's value stack does it.
class WindowChildrenTest : public HostTest {
 protected:
  std::string Answer(const std::string& line) {
    const std::string_view sent = Trimmed(line);
    if (sent.ends_with("ISNULLWINDOW1")) return nullChecks++ < children ? "0" : "1";
    if (sent.ends_with("DUPL1 RETRIEVEWND1")) return "\"C" + std::to_string(++retrieved) + "\"";
    if (sent.ends_with("DUPL1 WINDOWNAME1 DUPL1 WINDOWCLASS1 DUPL1 WINDOWID1"))
      return "\"n" + std::to_string(nullChecks) + "\" \"Check\" " + std::to_string(100 + nullChecks);
    return "";
  }
  ValuePtr Kids(Rule* rule, RuleAtom* window) {
    ValuePtr call = RuleValue::List();
    call->Push(RuleValue::Word(world->Intern("children", WK::Word)));
    call->Push(RuleValue::Word(world->Intern("of", WK::Word)));
    call->Push(RuleValue::Word(window));
    return world->Intern("WINkids", WK::Proc)->proc(rule, *call, nullptr, *world);
  }

  int children = 2, nullChecks = 0, retrieved = 0;
  ScriptedListener listener{[this](const std::string& line) { return Answer(line); }};
};

TEST_F(WindowChildrenTest, TheChildrenOfAWindowAreListedInTheProgramsOrder) {
  Connect(listener);
  LumessaSession& session = *world->session;
  Rule withWindow(
      nullptr,
      AtomList{world->Intern("children", WK::Word), world->Intern("of", WK::Word), NonterminalAtom(*world, "window")},
      nullptr);
  ValuePtr kids = Kids(&withWindow, session.WindowAtom("AB12"));
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->type, ValueType::List);
  ASSERT_EQ(kids->Count(), 2);
  EXPECT_EQ(kids->Child(0)->head.get(), session.WindowAtom("C1"));
  EXPECT_EQ(kids->Child(1)->head.get(), session.WindowAtom("C2"));
  // With no more children the walk asks once and gives an empty list.
  EXPECT_EQ(Kids(&withWindow, session.WindowAtom("C1"))->Count(), 0);
  EXPECT_EQ(retrieved, 2);

  Rule withoutWindow(nullptr, AtomList{world->Intern("children", WK::Word)}, nullptr);
  EXPECT_EQ(Kids(&withoutWindow, session.WindowAtom("AB12"))->text, "no window in rule?");
}

TEST_F(WindowChildrenTest, EachChildIsShownOnALineOfItsOwn) {
  children = 3;
  Connect(listener);
  Rule rule(nullptr, AtomList{world->Intern("show", WK::Word), NonterminalAtom(*world, "window")}, nullptr);
  ValuePtr call = RuleValue::List();
  call->Push(RuleValue::Word(world->Intern("show", WK::Word)));
  call->Push(RuleValue::Word(world->session->WindowAtom("AB12")));
  world->showList.Clear();
  world->Intern("WINshowkids", WK::Proc)->proc(&rule, *call, nullptr, *world);
  std::string shown;
  JoinTexts(world->showList.Texts(), shown);
  EXPECT_EQ(shown, "Name `n1` Class `Check` ID 101\nName `n2` Class `Check` ID 102\nName `n3` Class `Check` ID 103\n");
}

}  // namespace
}  // namespace lumessa::testing
