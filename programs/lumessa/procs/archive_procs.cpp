// Writing chosen rules to a file of the user's choice, as definition sentences that can be run again.
#include "core/base/files.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/files/rules_files.h"

namespace lumessa {
namespace {

ValuePtr LLarchrlz(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::vector<Rule*> rules;
  for (RuleAtom* name : ArgTokens(call, 2))
    if (Rule* rule = w.ruleBase->FindByName(name)) rules.push_back(rule);
  const std::string path = ArgWord(call, 4);
  if (path.empty() || !WriteWholeFile(path, ArchiveRulesText(w, rules)))
    return RuleValue::Error("couldn't open output file");
  return nullptr;
}

constexpr ProcEntry kProcs[] = {{"LLarchrlz", LLarchrlz}};

}  // namespace

ProcTopic ArchiveProcs() { return {kProcs}; }

}  // namespace lumessa
