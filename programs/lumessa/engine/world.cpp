/*
 * Sets up and takes down the state that the engine shares, and finds the named colour closest to a
 * given one. The constructor makes the parts first and fills the atom table last; the destructor
 * lets go of them one by one in an order of its own.
 */
#include "programs/lumessa/engine/world.h"

#include <cstdlib>

#include "core/base/folders.h"
#include "core/base/strings.h"
#include "programs/lumessa/engine/user_token.h"

namespace lumessa {

void UsageLog::SetRulesVersion(double version) {
  // The old attribute goes first, so that setting the version again replaces it.
  if (const int i = record->FindAttribute("rules_version"); i >= 0) record->RemoveAttribute(i);
  record->AddAttribute("rules_version", StringPrintf("%g", version));
}

WorldFolders WorldFolders::Default() { return {BundleParentFolder(), ApplicationFolder()}; }

RCLWorld::RCLWorld(WorldFolders folders) : folders(std::move(folders)) {
  dict = std::make_unique<RCLDict>();
  // The parts made from here on get the world while wellKnown still holds nulls, so their
  // constructors can't count on Wk.
  ruleBase = std::make_unique<RuleBase>(*this);
  parser = std::make_unique<SentenceParser>(*this);
  resolver = std::make_unique<Resolver>(*this);
  session = std::make_unique<LumessaSession>(*this);
  session->linkCancel = &stopping;
  queue = std::make_unique<EventQueue>();
  cloudLog = std::make_unique<UsageLog>();
  BuildWellKnownAtoms(*this);
  RegisterProcTable(*this);
}

RCLWorld::~RCLWorld() {
  savedResolvers.clear();
  history.clear();
  lastAmbiguity.reset();
  queue.reset();
  session.reset();
  currentBlock.reset();
  resolver.reset();
  newRuleContext.reset();
  ruleBase.reset();
  // The dictionary only lets go of its atoms: the parser's tables and the kept atoms still hold theirs, and those
  // atoms live on until these last references go.
  dict.reset();
  parser.reset();
  blockRule.Set(nullptr);
  keptAtoms.clear();
  wellKnown.fill(nullptr);
}

int64_t RCLWorld::UserToken() const { return lumessa::UserToken(folders.user); }

Rule* FindNearestColorRule(RCLWorld& world, uint32_t color) {
  const AtomRef nonterm = NonterminalAtom(world, "color");
  const AtomRef colorSpace = NamespaceAtom(world, "color");
  Rule* best = nullptr;
  int bestDistance = 0;
  // Relies on the rules of one nonterminal standing side by side: the scan ends at the first rule
  // of another.
  for (int i = world.ruleBase->FirstByNonterm(nonterm); i >= 0; ++i) {
    Rule* rule = world.ruleBase->ByNontermAt(i);
    if (!rule || rule->nonterm.get() != nonterm) break;
    if (rule->proc.get() != world.Wk(WK::LLgetnmv) || !rule->auxdata || !rule->auxdata->head ||
        !rule->auxdata->head->In(colorSpace))
      continue;
    const uint32_t c = uint32_t(RoundToInt(rule->auxdata->head->number));
    // Sums the differences of the three low bytes: 0x102030 against 0x112233 gives 3 + 2 + 1 = 6.
    int distance = 0;
    for (int shift = 0; shift <= 16; shift += 8)
      distance += std::abs(int(c >> shift & 0xFF) - int(color >> shift & 0xFF));
    // On a tie the earlier rule stays.
    if (!best || distance < bestDistance) {
      best = rule;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace lumessa
