// The assistant's control of itself: hiding and restoring its window, saving the rules, halting a running rule,
// ending the program three ways, speech output, diagnostic levels, starting the main program, running a rules file,
// kinds of values, warnings and errors, copying a window's lines to a file, and the user's choice about the cloud.
//
// Parts are counted from 1 here, as the patterns of the rules that call these verbs are.
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "core/base/strings.h"
#include "core/os/process.h"
#include "core/os/system_info.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/messages.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/files/rules_files.h"
#include "programs/lumessa/link/session.h"
#include "programs/lumessa/procs/control_procs.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/speech/speech.h"

namespace lumessa {

std::atomic<int>& LaunchedMainProgram() {
  static std::atomic<int> launched = 0;
  return launched;
}

ListenerAddress ChooseLaunchPortAndPin() {
  int low = PrefInt(Pref::minLisPort), high = PrefInt(Pref::maxLisPort);
  // A range that reads 0 (a preference refused by its signature check) would give port 0, on which the main program
  // cannot listen, so the launch would fail: the factory range is drawn from instead.
  if (low <= 0 || high <= 0) low = 59200, high = 59300;
  // Both come from the system's random source: a PIN that another local user could predict from the time would
  // let that user drive the program.
  std::random_device entropy;
  const double fraction = (entropy() + 0.5) / 4294967296.0;  // 0 < fraction < 1
  ListenerAddress address;
  // From low up to high - 1; with the bounds swapped, from high up to low - 1.
  address.port = low + int(std::floor((high - low) * fraction));
  address.pin = StringPrintf("%08X", unsigned(entropy()));
  return address;
}

ShellHooks& Shell() {
  static ShellHooks hooks;
  return hooks;
}

void CopyWindowLines(bool debugWindow, const std::string& path) {
  if (Shell().copyLines) Shell().copyLines(debugWindow, path);
}

void OpenDebugConsole() {
  if (Shell().openConsole) Shell().openConsole();
}

std::string MainProgramPath() {
  const std::string self = GetExecutablePath();
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/moravelle";
}

namespace {

void ConsoleCommand(uint32_t code) {
  if (ConsoleLines* lines = ChatOutputQueue()) lines->Append(nullptr, code);
}

RuleAtom* Part(RuleValue& call, int n) { return ArgAtom(call, n); }
ValuePtr Answer(RCLWorld& w, bool yes) { return RuleValue::Word(w.Wk(yes ? WK::yes : WK::no)); }

void DropOrUnlock(RCLWorld& w) {
  LumessaSession& session = *w.session;
  if (session.LinkBroken())
    session.DropLink();
  else if (session.link && session.lockState != kUnlocked)
    session.Unlock();
}

void StopSpeechOutput(RCLWorld& w) {
  if (w.speechOn) speech::StopSpeaking();
  w.speechOn = 0;
}

void EndProgram(RCLWorld& w) {
  ConsoleCommand(kLineEndProgram);
  w.haltRequested = 1;
  w.running = 0;
}

ValuePtr LLhide(Rule*, RuleValue&, ValuePtr*, RCLWorld&) {
  ConsoleCommand(kLineMinimize);
  return nullptr;
}

ValuePtr LLrestore(Rule*, RuleValue&, ValuePtr*, RCLWorld&) {
  ConsoleCommand(kLineRestore);
  return nullptr;
}

ValuePtr LLchkpnt(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  SaveRules(w);
  return nullptr;
}

ValuePtr LLhalt(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  w.haltRequested = 0;
  return nullptr;
}

ValuePtr LLquit(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  RaiseAssistantEvent(w, w.Intern("shutdown", WK::Word));
  LumessaSession& session = *w.session;
  if (session.LinkBroken()) {
    session.DropLink();
  } else if (session.link) {
    if (session.lockState != kUnlocked) session.Unlock();
    if (session.link) session.SendWord("QUIT");
  }
  session.replyPosition = 0;
  session.Flush();
  DropOrUnlock(w);
  SaveRules(w);
  StopSpeechOutput(w);
  EndProgram(w);
  return nullptr;
}

ValuePtr LLexit(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  RaiseAssistantEvent(w, w.Intern("shutdown", WK::Word));
  DropOrUnlock(w);
  SaveRules(w);
  StopSpeechOutput(w);
  EndProgram(w);
  // Exit leaves the main program running; the program ends without a pending halt of its own.
  return nullptr;
}

ValuePtr LLabort(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  DropOrUnlock(w);
  StopSpeechOutput(w);
  EndProgram(w);
  return nullptr;
}

ValuePtr LLspeechen(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const bool on = Part(call, 2) == w.Wk(WK::yes);
  if (!on && w.speechOn) speech::StopSpeaking();
  w.speechOn = on ? 1 : 0;
  return nullptr;
}

double PartNumber(RuleValue& call, int n) {
  RuleAtom* atom = Part(call, n);
  return atom ? atom->number : 0;
}

ValuePtr LLdebug(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  w.debugLevel = RoundToInt(PartNumber(call, 2));
  return nullptr;
}

ValuePtr LLregress(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  w.regression = RoundToInt(PartNumber(call, 2));
  return nullptr;
}

ValuePtr LLlaunch(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  LumessaSession& session = *w.session;
  if (session.link) {
    if (session.link->IsOpen()) return RuleValue::Error("moravelle is open, 'click file exit' if desired.");
    session.DropLink();
  }
  LaunchedMainProgram() = 1;
  if (HostAddress().port == 0) HostAddress() = ChooseLaunchPortAndPin();
  const ListenerAddress address = HostAddress();
  // The program is started with an argument vector, not a shell line, and its port and PIN travel in its environment,
  // where other users can't read the PIN as they can read a command line. The port is not repeated on the command
  // line: a pair there on the same port would take the environment's place and leave the port without its PIN.
  ProgramOptions options;
  options.environment = {{"MORAVELLE_PORT", std::to_string(address.port)}, {"MORAVELLE_SECRET_PIN", address.pin}};
  StartProgram({MainProgramPath()}, options);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  session.Connect();
  return nullptr;
}

ValuePtr LLlaunched(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Answer(w, LaunchedMainProgram() != 0); }

ValuePtr LLrun(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return RunFile(w, ArgWord(call, 2)); }

ValuePtr LLtypeof(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* atom = Part(call, 4);
  if (!atom || !atom->space) return RuleValue::Error("no value");
  return RuleValue::Word(NonterminalAtom(w, BareText(w, *atom->space)));
}

ValuePtr LLmemberof(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!rule || rule->pattern.Count() < 1) return RuleValue::Error("bad rule");
  RuleAtom* first = rule->pattern[0];
  RuleAtom* start = nullptr;
  if (first == w.Wk(WK::ntMetaobject)) {
    RuleAtom* atom = Part(call, 1);
    if (atom && atom->space) start = NonterminalAtom(w, BareText(w, *atom->space));
  } else if (first == w.Wk(WK::ntNonterminal)) {
    start = Part(call, 1);
  } else {
    return RuleValue::Error("bad rule");
  }
  const std::vector<RuleAtom*> chain = KindChain(w, start);
  const bool member = std::ranges::find(chain, Part(call, call.Count())) != chain.end();
  // Only an "a" in the third place asks for membership; any other form, a pattern too short to have one included, is
  // the negated question.
  const bool affirmative = rule->pattern.Count() >= 3 && rule->pattern[2] == w.Wk(WK::a);
  return Answer(w, affirmative ? member : !member);
}

ValuePtr LLwarning(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  w.warnings.Add(ArgWord(call, 2));
  return nullptr;
}

ValuePtr LLerror(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) { return RuleValue::Error(ArgWord(call, 2)); }

ValuePtr LLwcopy(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld&) {
  if (MainVersionFlag()) return nullptr;
  std::string path = "/tmp/lmadump.txt";
  const bool console = rule && rule->pattern.Count() >= 2 && rule->pattern[1]->name == "console";
  if (call.Count() == 3 || (call.Count() == 2 && !console)) path = ArgWord(call, call.Count());
  const bool debugWindow = console && call.Count() >= 2;
  CopyWindowLines(debugWindow, path);
  return nullptr;
}

ValuePtr LLconsole(Rule*, RuleValue&, ValuePtr*, RCLWorld&) {
  OpenDebugConsole();
  return nullptr;
}

// The cloud choice is the stored answer of the condition "using the cloud".
Rule* CloudRule(RCLWorld& w, bool make) {
  const AtomList pattern{w.Intern("using", WK::Word), w.Wk(WK::the), w.Intern("cloud", WK::Word)};
  Rule probe(w.Wk(WK::ntCondition), pattern, w.Wk(WK::LLgetval));
  Rule* rule = w.ruleBase->FindMatch(probe);
  if (!rule && make) {
    rule = NewRule(w, w.Wk(WK::ntCondition), pattern, w.Wk(WK::LLgetval));
    rule->SetPrecedence(StringAtom(w, "startup"), 15);
  }
  return rule;
}

int CloudState(RCLWorld& w) {
  Rule* rule = CloudRule(w, false);
  // Only the stored answer's own head counts: a headless value, such as a list a user's own definition stored, is
  // no choice yet.
  RuleAtom* answer = rule && rule->auxdata ? rule->auxdata->head.get() : nullptr;
  if (!answer) return -1;
  return answer == w.Wk(WK::yes) ? 1 : 0;
}

void SetCloudState(RCLWorld& w, int state) {
  CloudRule(w, true)->auxdata = RuleValue::Word(w.Wk(state != 0 ? WK::yes : WK::no));
}

ValuePtr LLcloud(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!rule) return nullptr;
  if (rule->nonterm.get() == w.Wk(WK::ntCondition)) return Answer(w, false);
  const std::string word = rule->pattern.Count() > 0 ? rule->pattern[0]->name : "";
  if (word == "check") {
    if (CloudState(w) != -1) return nullptr;
    w.showList.Add("You can enable Lumessa's cloud features, which will upload any ambiguous,\n");
    w.showList.Add("crashing, or incomprehensible statements, new rules, and usage information for factory\n");
    w.showList.Add("analysis. The cloud features will then download and install new compatible\n");
    w.showList.Add("ground rules as they become available. See the lumessa manual for\n");
    w.showList.Add("more information. To enable the cloud features, say \"use the cloud\". ");
    if (w.speechOn)
      w.sayList.Add(
          "You can enable Lumessa's cloud features, which will upload any ambiguous, crashing, or incomprehensible "
          "statements, new rules, and usage information for factory analysis. The cloud features will then download "
          "and install new compatible ground rules as they become available. See the lumessa manual for more "
          "information.  To enable the cloud features, say quote use the cloud unquote. ");
    SetCloudState(w, 0);
  } else if (word == "use") {
    SetCloudState(w, 1);
  } else if (word == "reset") {
    // Back to undecided: the stored answer goes, so that the next check explains the choice again.
    if (Rule* stored = CloudRule(w, false)) stored->auxdata.reset();
  } else {
    SetCloudState(w, 0);
  }
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"LLhide", LLhide},   {"LLrestore", LLrestore}, {"LLchkpnt", LLchkpnt},     {"LLhalt", LLhalt},
    {"LLquit", LLquit},   {"LLexit", LLexit},       {"LLabort", LLabort},       {"LLspeechen", LLspeechen},
    {"LLdebug", LLdebug}, {"LLregress", LLregress}, {"LLlaunch", LLlaunch},     {"LLlaunched", LLlaunched},
    {"LLrun", LLrun},     {"LLtypeof", LLtypeof},   {"LLmemberof", LLmemberof}, {"LLwarning", LLwarning},
    {"LLerror", LLerror}, {"LLwcopy", LLwcopy},     {"LLconsole", LLconsole},   {"LLcloud", LLcloud},
};

}  // namespace

ProcTopic ControlProcs() { return {kProcs}; }

}  // namespace lumessa
