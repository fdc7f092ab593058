// Passing values on, building phrases and names, and answering: the reply to a sentence that wasn't understood, to an
// ambiguous one, and the assistant's version.
#include <cctype>

#include "core/base/strings.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule_text.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/link/lumessa_link.h"

namespace lumessa {

namespace {

// LLabout prints this with two decimals, so the text reads "2026.12"; a third decimal here would
// be rounded away.
constexpr double kAssistantVersion = 2026.12;
constexpr int kAssistantBuild = 5543;

// Changes the first byte only and returns empty text as it came. The cast to unsigned char matters
// because toupper is undefined for negative values other than EOF, which a plain char can hold.
std::string Capitalized(std::string text) {
  if (!text.empty()) text[0] = char(std::toupper((unsigned char)text[0]));
  return text;
}

ValuePtr RLnothing(Rule*, RuleValue&, ValuePtr*, RCLWorld& world) {
  std::string text = kNotUnderstood;
  // The hints are joined without a separator, so each one has to bring its own spacing or line
  // break.
  for (const std::string& hint : world.parseHints.Texts()) text += hint;
  return RuleValue::Error(text);
}

// The children of the call are the competing readings. Each is listed under a number from 1, so
// child 0 shows as "interpretation 1", and the same order is kept in lastAmbiguity, which lets a
// number be matched to its reading later.
ValuePtr RLambig(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  for (int i = 0; i < call.Count(); ++i) {
    std::string line = StringPrintf("interpretation %d: ", i + 1);
    AppendValueText(call.Child(i), line, -1);
    line += "\n";
    world.showList.Add(line);
  }
  ValuePtr pending = RuleValue::List();
  // The readings are copied because the call belongs to the caller, while lastAmbiguity stays in
  // the world after this returns.
  for (const ValuePtr& child : call.children) pending->Push(RuleValue::Copy(child.get()));
  world.lastAmbiguity = std::move(pending);
  return RuleValue::Error("I can take this several different ways.");
}

ValuePtr LLabout(Rule*, RuleValue&, ValuePtr*, RCLWorld& world) {
  std::string text = StringPrintf("lumessa version %.2lf build %d with rules version %.3lf", kAssistantVersion,
                                  kAssistantBuild, world.rulesVersion);
  if (const std::string version = MainVersionText(); !version.empty()) text += ". Moravelle version " + version;
  return RuleValue::Word(world.Intern(text, WK::String));
}

// Answers with the name of the invoking rule itself, or with no value when there is none.
ValuePtr LLmyrul(Rule* rule, RuleValue&, ValuePtr*, RCLWorld&) {
  return rule ? RuleValue::Word(rule->name.get()) : nullptr;
}

// The part number is a template argument, so each instance is a plain function with the signature
// the table needs.
template <int N>
ValuePtr LLargCopy(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  return RuleValue::Copy(Arg(call, N));
}

// Takes the last part however many there are, so one proc serves patterns of different lengths.
ValuePtr LLargN(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) { return RuleValue::Copy(Arg(call, ArgCount(call))); }

ValuePtr LLquowd(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return RuleValue::Word(world.Intern(ArgWord(call, 1), WK::Word));
}

ValuePtr LLcapitalize(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return RuleValue::Word(world.Intern(Capitalized(ArgWord(call, ArgCount(call))), WK::String));
}

// Makes one capitalized name out of a single word or a list of words. The parts are joined without
// spaces: "left", 3, "eye" becomes "Left3eye". Without a value the name is empty.
ValuePtr LLnamify(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  RuleValue* value = Arg(call, 1);
  std::string name;
  if (value && value->type == ValueType::Word && value->children.empty()) {
    name = value->head ? value->head->name : "";
  } else if (value) {
    for (const ValuePtr& child : value->children) {
      // Only a child's own head counts; children without one are skipped, and nested lists are not
      // entered.
      if (!child || !child->head) continue;
      // %g drops trailing zeros, so a number held as 3.0 adds "3" to the name.
      name += child->head->In(world.Wk(WK::Number)) ? StringPrintf("%g", child->head->number) : child->head->name;
    }
  }
  return RuleValue::Word(world.Intern(Capitalized(name), WK::String));
}

ValuePtr LLphrs0(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return RuleValue::List(); }

ValuePtr LLphrs1(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  ValuePtr list = RuleValue::List();
  list->Push(RuleValue::Copy(Arg(call, 1)));
  return list;
}

// Grows a phrase by one element: with (a b) as first part and c as last, the result is (a b c).
// The push goes to a copy, so the list inside the call stays as it was. The last part is found by
// count, so words may stand between the two.
ValuePtr LLphrs2(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  RuleValue* first = Arg(call, 1);
  if (!first) return nullptr;
  ValuePtr list = first->Copy();
  list->Push(RuleValue::Copy(Arg(call, ArgCount(call))));
  return list;
}

std::string PhraseText(RuleValue& call, RCLWorld& world) {
  std::string text;
  TokensToText(world, ArgTokens(call, 2), text, false);
  return text;
}

// The text goes out as a side effect, hence no value is returned.
ValuePtr LLsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  Respond(world, PhraseText(call, world));
  return nullptr;
}

ValuePtr LLdisplay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  world.showList.Add(PhraseText(call, world));
  return nullptr;
}

// The functions above are local to this file, so a proc can be reached from outside only through
// its entry here.
constexpr ProcEntry kProcs[] = {
    {"RLnothing", RLnothing}, {"$RLambig", RLambig},    {"LLabout", LLabout},           {"LLmyrul", LLmyrul},
    {"LLarg1", LLargCopy<1>}, {"LLarg2", LLargCopy<2>}, {"LLarg3", LLargCopy<3>},       {"LLarg4", LLargCopy<4>},
    {"LLargN", LLargN},       {"LLquowd", LLquowd},     {"LLcapitalize", LLcapitalize}, {"LLnamify", LLnamify},
    {"LLphrs0", LLphrs0},     {"LLphrs1", LLphrs1},     {"LLphrs2", LLphrs2},           {"LLsay", LLsay},
    {"LLdisplay", LLdisplay},
};

}  // namespace

ProcTopic PhraseProcs() { return {kProcs}; }

}  // namespace lumessa
