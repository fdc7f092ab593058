// The command history: every sentence has a number, and the newest hundred are kept with their words and the values
// they left. Commands are named by number ("command 12", "the last command", "3 commands ago"), shown, put back into
// the input line, run again once or several times, and stepped through with the console's history keys.
#include <cmath>
#include <string>

#include "core/base/strings.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/events.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_text.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

constexpr const char* kNotAvailable = "command not available";

ValuePtr Command(RCLWorld& w, int32_t n) {
  RuleAtom* atom = w.dict->Intern(StringPrintf("command%d", n), w.Wk(WK::Command));
  atom->number = n;
  return RuleValue::Word(atom);
}

/// The number of an argument when it is a whole number.
bool WholeArg(RuleValue& call, int position, int32_t& n) {
  RuleAtom* atom = ArgAtom(call, position);
  const double x = atom ? atom->number : 0;
  const double r = std::nearbyint(x);
  if (r != x || r < -2147483648.0 || r > 2147483647.0) return false;
  n = int32_t(r);
  return true;
}

const HistoryRecord* Entry(RCLWorld& w, RuleValue& call, int position) {
  RuleAtom* atom = ArgAtom(call, position);
  if (!atom) return nullptr;
  const double n = std::nearbyint(atom->number);
  for (const HistoryRecord& record : w.history)
    if (record.number == n) return &record;
  return nullptr;
}

void Say(RCLWorld& w, const std::string& text) {
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
}

ValuePtr CMDnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  int32_t n = 0;
  if (!WholeArg(call, 2, n)) return RuleValue::Error("command number must be an integer");
  return Command(w, n);
}

ValuePtr CMDlast(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  return Command(w, w.sentenceNumber - (rule && rule->pattern.Count() >= 4 ? 2 : 1));
}

ValuePtr CMDprior(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  int32_t k = 0;
  if (!WholeArg(call, rule && rule->pattern.Count() >= 5 ? 2 : 1, k))
    return RuleValue::Error("command number must be an integer");
  return Command(w, w.sentenceNumber - k);
}

ValuePtr CMDall(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  ValuePtr list = RuleValue::List();
  if (w.history.empty()) {
    list->Push(Command(w, 0));
    return list;
  }
  for (int64_t n = w.history.front().number; n <= w.history.back().number; ++n) list->Push(Command(w, int32_t(n)));
  return list;
}

ValuePtr CMDsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* atom = ArgAtom(call, 2);
  Say(w, StringPrintf("command %d", int(atom ? std::trunc(atom->number) : 0)));
  return nullptr;
}

ValuePtr CMDshow(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const HistoryRecord* entry = Entry(w, call, 2);
  if (!entry) return RuleValue::Error(kNotAvailable);
  for (RuleAtom* word : entry->words) {
    if (word->In(w.Wk(WK::Number))) {
      Say(w, StringPrintf("%g", word->number));
    } else if (word->In(w.Wk(WK::String))) {
      w.showList.Add("`" + word->name + "`");
      if (w.speechOn)
        for (const std::string& spoken : {std::string("quote"), word->name, std::string("quote")})
          w.sayList.Add(spoken);
    } else {
      Say(w, word->name);
    }
  }
  return nullptr;
}

/// Puts a command's words into the chat window's input line, selected.
void PutIntoInputLine(RCLWorld& w, const HistoryRecord& entry) {
  std::string text;
  TokensToText(w, entry.words, text, false);
  if (ConsoleLines* chat = ChatOutputQueue()) chat->Append(text.c_str(), kLineSetInput);
}

ValuePtr CMDretrieve(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const HistoryRecord* entry = Entry(w, call, 2);
  if (!entry) return RuleValue::Error(kNotAvailable);
  PutIntoInputLine(w, *entry);
  return nullptr;
}

/// Each run is a sentence of its own, with its own number and history entry.
ValuePtr RunAgain(RCLWorld& w, RuleValue& call, int position) {
  const HistoryRecord* entry = Entry(w, call, position);
  if (!entry) return RuleValue::Error(kNotAvailable);
  const AtomList words = entry->words;  // the history may drop the entry while it runs
  return RunSentence(w, words);
}
ValuePtr CMDrun(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return RunAgain(w, call, 2); }
ValuePtr CMDrunsent(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return RunAgain(w, call, 1); }

ValuePtr CMDrunmult(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const HistoryRecord* entry = Entry(w, call, 1);
  if (!entry) return RuleValue::Error(kNotAvailable);
  int32_t n = 0;
  if (!WholeArg(call, 2, n)) return RuleValue::Error("count must be an integer");
  const AtomList words = entry->words;
  ValuePtr result;
  for (int32_t i = 0; i < n; ++i) {
    // As every loop, checked before each run, so that a large count never holds the engine.
    if (!w.running) return RuleValue::Error("for loop canceled due to exit");
    if (w.haltRequested.exchange(0)) return RuleValue::Error("for loop canceled by request");
    result = RunSentence(w, words);
    if (result && result->type == ValueType::Break) break;
  }
  return result;
}

/// Runs reading n (from 1) of the last sentence that could be taken several ways.
ValuePtr RunInterpretation(RCLWorld& w, RuleValue& call, int position, ValuePtr* subject) {
  int32_t n = 0;
  if (!WholeArg(call, position, n)) return RuleValue::Error("interpretation number must be an integer");
  const RuleValue* readings = w.lastAmbiguity.get();
  const RuleValue* reading = readings && n >= 1 ? readings->Child(n - 1) : nullptr;
  if (!reading) return RuleValue::Error("no such interpretation");
  const ValuePtr chosen = reading->Copy();  // a reading may be ambiguous again and replace the list
  return EvalXtree(chosen.get(), subject, w);
}
ValuePtr CMDinum(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return RunInterpretation(w, call, 2, subject);
}
ValuePtr CMDonum(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return RunInterpretation(w, call, 1, subject);
}

constexpr ProcEntry kProcs[] = {
    {"CMDinum", CMDinum},         {"CMDonum", CMDonum}, {"CMDnum", CMDnum},         {"CMDlast", CMDlast},
    {"CMDprior", CMDprior},       {"CMDall", CMDall},   {"CMDsay", CMDsay},         {"CMDshow", CMDshow},
    {"CMDretrieve", CMDretrieve}, {"CMDrun", CMDrun},   {"CMDrunsent", CMDrunsent}, {"CMDrunmult", CMDrunmult},
};

}  // namespace

void RecallCommand(RCLWorld& w, int keyCode) {
  if (keyCode != 38 && keyCode != 40) return;
  const int32_t oldest = w.history.empty() ? 0 : w.history.front().number;
  const int32_t newest = w.history.empty() ? 0 : w.history.back().number;
  int32_t& at = w.historyCursor;
  if (keyCode == 40)
    at = at < newest ? at + 1 : newest;
  else
    at = w.historyCursorFresh ? newest : at > oldest ? at - 1 : oldest;
  w.historyCursorFresh = 0;
  for (const HistoryRecord& record : w.history)
    if (record.number == at) return PutIntoInputLine(w, record);
}

ProcTopic HistoryProcs() { return {kProcs}; }

}  // namespace lumessa
