// The main program as a user at its menus drives it: whether it is connected, starting a solve, choosing a menu item
// by id or by its text, whether an item is checked or greyed, and saying an item's name.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/strings.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

int32_t CommandId(RuleValue& call, int i) { return RoundToInt(ItemNumber(call, i)); }

ValuePtr MVisopen(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const bool open = HostOpen(w);
  return Yes(w, call.Count() >= 4 ? !open : open);
}

// The solver's dialog is the popup that holds its output list (IDC_CRK_LIST); its OK is enabled once the solve is
// over.
constexpr int32_t kSolverListId = 1182;
constexpr auto kSolverPoll = std::chrono::milliseconds(100);
// A solve that has not put up its dialog by then is not coming: another dialog is in its way.
constexpr auto kSolverStartLimit = std::chrono::seconds(10);
// The solver's last lines read for an answer, and those shown when they are asked for.
constexpr int32_t kSolverLinesRead = 12;
constexpr int32_t kSolverLinesShown = 6;

void SendSolverDialog(LumessaSession& session) {
  session.SendWord("POPUPWINDOW");
  session.SendInt(kSolverListId);
  session.SendWord("FINDBYID2");
  session.SendWord("PARENTWINDOW1");
}

struct SolverDialogState {
  bool open = false;
  bool finished = false;
};

SolverDialogState ReadSolverDialog(LumessaSession& session) {
  SendSolverDialog(session);
  session.SendWord("TESTNULLWINDOW1");
  SendSolverDialog(session);
  session.SendString("OK");
  session.SendWord("FINDBYNAME2");
  session.SendWord("ISWINDOWENABLED1");
  SolverDialogState state;
  state.open = session.NextInt() == 0;
  state.finished = state.open && session.NextInt() != 0;
  return state;
}

std::vector<std::string> SolverLines(LumessaSession& session, int32_t most) {
  session.SendInt(most);
  session.SendWord("SOLVERLINES1");
  const int32_t count = session.PeekType() == ReplyValue::kInteger ? session.NextInt() : 0;
  std::vector<std::string> lines;
  for (int32_t i = 0; i < count && session.Remaining() > 0; ++i) lines.push_back(session.NextString());
  return lines;
}

bool Contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

/// The answer to a solve in the solver's own words: the objects' errors and the verdict of a good solve ("Solved the
/// scene." or a phase's line), or the complaints ("***") and the verdict of one that failed.
std::string SolveVerdict(const std::vector<std::string>& lines, bool solved) {
  size_t from = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with("Finished solving")) from = i + 1;
  std::string text;
  // The lines become one answer: each ends with a stop, or with the solver's own ";" or ".".
  const auto add = [&](const std::string& line) {
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty()) return;
    if (!text.empty()) text += ' ';
    text += trimmed;
    if (std::string_view(".;:!?").find(text.back()) == std::string_view::npos) text += '.';
  };
  if (solved) {
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(" hpix") != std::string::npos) add(lines[i]);
    add(lines.back());
    return text;
  }
  for (const std::string& line : lines)
    if (line.find("***") != std::string::npos) add(line);
  add(Contains(lines, "Scene not solved.") ? "Scene not solved." : "Cancelled or failed solving.");
  return text;
}

bool Halted(RCLWorld& w) { return w.haltRequested.load() != 0 || !w.running; }

/// Asks for a solve and waits for its end; the answer is what the solver said. A verb that answered at once would
/// answer "ok." to a solve that then fails, as one of a shot without trackers does at once: the user asked for a
/// solved scene, and is told whether there is one. The lines are the scene's, so the solver's dialog is left as the
/// program leaves it: closed after a good solve when the user's "Close popup after solving" says so, otherwise up
/// for the user to read and close. Halting the sentence stops the waiting, not the solve.
ValuePtr MVsolve(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendInt(call.Count() > 3 ? 1 : 0);
  session.SendWord("RUNSOLVER");
  session.Flush();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point asked = Clock::now();
  bool seen = false;
  for (;;) {
    if (!HostOpen(w)) return NoHost();
    if (Halted(w)) return RuleValue::Error("stopped waiting for the solve; Moravelle goes on with it");
    const SolverDialogState state = ReadSolverDialog(session);
    seen = seen || state.open;
    if (state.finished || (seen && !state.open)) break;
    if (!seen && Clock::now() - asked > kSolverStartLimit) return RuleValue::Error("the solver did not start");
    std::this_thread::sleep_for(kSolverPoll);
  }
  const std::vector<std::string> lines = SolverLines(session, kSolverLinesRead);
  if (!HostOpen(w)) return NoHost();
  const bool solved =
      !lines.empty() && !Contains(lines, "Scene not solved.") && !Contains(lines, "Cancelled or failed solving.");
  if (!solved) return RuleValue::Error(SolveVerdict(lines, false));
  Respond(w, SolveVerdict(lines, true));
  return nullptr;
}

/// The active object's solve error in the solver's unit, named as the program names it: "Camera01: 0.106007 hpix".
ValuePtr MVsolverr(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  session.SendWord("ACTIVEOBJ");
  const int32_t object = session.NextInt();
  if (object < 0) return RuleValue::Error("There is no camera or object yet.");
  const auto read = [&](const char* attribute) {
    session.SendString(attribute);
    session.SendInt(object);
    session.SendString("OBJ");
    session.SendWord("GETTSLATTRvar");
    session.SkipValue();
  };
  read("nm");
  const std::string name = session.NextString();
  read("isSolved");
  const bool solved = session.NextDouble() != 0;
  read("rmserr");
  const double error = session.NextDouble();
  session.UnlockStep();
  // A failed solve leaves a path of unsolved frames and an error of exactly 0.
  if (!solved || error <= 0) return RuleValue::Error(name + " is not solved.");
  Respond(w, StringPrintf("%s: %.6g hpix", name.c_str(), error));
  return nullptr;
}

// What "help" offers: sentences that the shipped rules answer, one of each family.
constexpr const char* kHelpSentences[] = {
    "how many trackers are there",
    "how many trackers are on frame 10",
    "how many trackers have error over 2 pixels",
    "which tracker is the worst",
    "what is the average error of all trackers",
    "what is the solve error",
    "is my solve good",
    "why is my error high",
    "what does hpix mean",
    "how do I make a planar tracker",
    "solve",
    "what did the solver say",
    "which frames could not be solved",
    "what is the focal length",
    "what is the field of view",
    "what is the frame rate",
    "what is the image size",
    "go to frame 10",
    "what is the current frame",
    "select the trackers with error over 1 pixel",
    "delete the trackers on frame 5",
    "undo",
    "export to Blender",
    "export to FBX",
    "switch to the solver room",
    "play",
    "stop playing",
    "save the scene",
    "quit lumessa",
};

ValuePtr MVhelp(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  std::string text = "You can say, for example:";
  for (const char* sentence : kHelpSentences)
    text += std::string(text.back() == ':' ? " \"" : ", \"") + sentence + "\"";
  Respond(w, text + ".");
  return nullptr;
}

/// The solver's last lines, as its output view shows them.
ValuePtr MVsolvlog(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  const std::vector<std::string> lines = SolverLines(session, kSolverLinesShown);
  if (lines.empty()) Respond(w, "The solver has said nothing yet.");
  std::string text;
  for (const std::string& line : lines) {
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty()) continue;
    text += (text.empty() ? "" : " / ") + std::string(trimmed);
  }
  if (!text.empty()) Respond(w, text);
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

/// Switches the panel, the room or the layout. Names and numbers go unchanged: what the main program does with one it
/// has none of is its own.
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
    {"MVchgpan", MVchgpan},
    {"MVchgroompan", MVchgroompan},
    {"MVchgroom", MVchgroom},
    {"MVsetview", MVsetview},
    {"MVsetroomview", MVsetroomview},
    {"MVcurpan", MVcurpan},
    {"MVcurroom", MVcurroom},
    {"MVview", MVview},
    {"MVisopen", MVisopen},
    {"MVsolve", MVsolve},
    {"MVsolvlog", MVsolvlog},
    {"MVsolverr", MVsolverr},
    {"MVhelp", MVhelp},
    {"MVclkmen", MVclkmen},
    {"MVclkwmen", MVclkwmen},
    {"MVclkmenustr", MVclkmenustr},
    {"MVischk", MVischk},
    {"MVisgray", MVisgray},
    {"MVischkw", MVischkw},
    {"MVisgrayw", MVisgrayw},
    {"MVsayany", MVsayany},
};

}  // namespace

ProcTopic HostAppProcs() { return {kProcs}; }

}  // namespace lumessa
