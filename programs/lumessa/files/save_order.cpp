#include "programs/lumessa/files/save_order.h"

#include <algorithm>

#include "core/base/strings.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {

void RuleSaveOrder(RCLWorld& world, std::vector<Rule*>& rules) {
  std::stable_sort(rules.begin(), rules.end(), [](const Rule* a, const Rule* b) { return a->ruid < b->ruid; });
  if (rules.empty()) return;
  std::vector<RuleAtom*> pendingNames;
  for (Rule* rule : rules) pendingNames.push_back(rule->name.get());
  std::sort(pendingNames.begin(), pendingNames.end());
  pendingNames.erase(std::unique(pendingNames.begin(), pendingNames.end()), pendingNames.end());

  std::vector<Rule*> pending = rules, output;
  for (;;) {
    std::vector<Rule*> tossed;
    for (Rule* rule : pending) {
      if (rule->auxdata && XTreeCountAtomsIn(rule->auxdata.get(), pendingNames) != 0) {
        tossed.push_back(rule);
        continue;
      }
      output.push_back(rule);
      auto it = std::lower_bound(pendingNames.begin(), pendingNames.end(), rule->name.get());
      if (it != pendingNames.end() && *it == rule->name.get()) pendingNames.erase(it);
    }
    ConsolePrintf("tossed %d of %d\n", int(tossed.size()), int(pending.size()));
    if (tossed.size() == pending.size()) {
      std::string text = StringPrintf("%d circular rules:", int(tossed.size()));
      for (Rule* rule : tossed) text += " " + rule->NameText();
      ConsolePrintf("%s\n", text.c_str());
      world.warnings.Add(text);
      output.insert(output.end(), tossed.begin(), tossed.end());
      break;
    }
    if (tossed.empty()) break;
    pending = std::move(tossed);
  }
  rules = std::move(output);
}

}  // namespace lumessa
