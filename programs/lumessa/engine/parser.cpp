/*
 * Turns a list of tokens into one tree, with the rule base as the grammar. ParseSentence takes its
 * start symbol from the first top-level rule and asks ParseNonterminal for the parses from token
 * 0; that method calls itself for inner symbols and stores results in `table_` by nonterminal and
 * start position, so rules share the work. Partly matched rules wait as items on a stack, and a
 * completed one is reduced to a tree. ThinParses prunes an entry before it is marked finished. The
 * table fits one token list, so it is cleared for each sentence.
 */
#include "programs/lumessa/engine/parser.h"

#include <algorithm>
#include <set>

#include "core/base/strings.h"

#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {

// Walks back from the last matched symbol and then pushes in reverse, which gives pattern order. A
// three-symbol rule begun at dot 0 has four items in its chain; n = 3 leaves out the first, which
// carries no subtree. Subtrees are copied because several items can share one predecessor.
void ParseItem::CollectChildren(int n, RuleValue& node) const {
  std::vector<const ParseItem*> chain;
  for (const ParseItem* item = this; item && int(chain.size()) < n; item = item->previous.get()) chain.push_back(item);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) node.Push(RuleValue::Copy((*it)->subtree.get()));
}

// The table holds pointers to its entries, so the reference stays good while deeper calls add
// more; ParseNonterminal relies on this for `mine`.
NonterminalParses& SentenceParser::EntryFor(RuleAtom* nonterminal, int start) {
  auto& entry = table_[{nonterminal, start}];
  if (!entry) {
    entry = std::make_unique<NonterminalParses>();
    entry->nonterminal.Reset(nonterminal);
    entry->start = start;
  }
  return *entry;
}

// Returns the nonterminals that begin these rules, possibly with repeats. `rules`, when given,
// gets the rules themselves, including those that begin with a word.
std::vector<RuleAtom*> SentenceParser::RulesOf(RuleAtom* nonterminal, std::vector<Rule*>* rules) const {
  std::vector<RuleAtom*> firsts;
  RuleBase& base = *world_.ruleBase;
  // Rules of one nonterminal lie side by side in this index, so the scan stops at the first rule
  // of another; a negative start means there are none.
  for (int i = base.FirstByNonterm(nonterminal); i >= 0; ++i) {
    Rule* rule = base.ByNontermAt(i);
    if (!rule || rule->nonterm.get() != nonterminal) break;
    if (rules) rules->push_back(rule);
    RuleAtom* first = rule->pattern.At(0);
    if (first && first->In(world_.Wk(WK::Nonterminal))) firsts.push_back(first);
  }
  return firsts;
}

bool SentenceParser::Accepts(RuleAtom* symbol, RuleAtom* token) const {
  if (symbol == world_.Wk(WK::AnyWord)) {
    if (!token->In(world_.Wk(WK::Word))) return false;
    // A word that a punct rule names is punctuation, not a word.
    return !world_.ruleBase->FindProducing(world_.Wk(WK::ntPunct), token, nullptr);
  }
  if (symbol == world_.Wk(WK::AnyNumber)) return token->In(world_.Wk(WK::Number));
  if (symbol == world_.Wk(WK::AnyString)) return token->In(world_.Wk(WK::String));
  return symbol == token;
}

// A cheap test that the fixed symbols of the pattern can occur in order from `start`. For the
// tokens a b c, the pattern X b passes at 0 but fails at 1, since X takes b and no other b
// follows.
bool SentenceParser::PreCheck(const Rule& rule, int start) const {
  if (rule.pattern.Count() > tokens_.Count()) return false;
  int cursor = start;
  for (RuleAtom* symbol : rule.pattern) {
    // A nonterminal is counted as one token, the least it can cover, because rules with empty
    // patterns are not tried.
    if (symbol->In(world_.Wk(WK::Nonterminal))) {
      ++cursor;
      continue;
    }
    while (cursor < tokens_.Count() && !Accepts(symbol, tokens_[cursor])) ++cursor;
    if (cursor >= tokens_.Count()) return false;
    ++cursor;
  }
  return true;
}

NonterminalParses& SentenceParser::ParseNonterminal(RuleAtom* x, int s) {
  NonterminalParses& mine = EntryFor(x, s);
  // State 0 is an untouched entry, 1 one under construction and 2 a finished one.
  if (mine.state != 0) return mine;

  // The loop clique: what X reaches through first symbols and what reaches X back.
  std::set<RuleAtom*> reached{x};
  std::set<std::pair<RuleAtom*, RuleAtom*>> edges;
  std::vector<RuleAtom*> work{x};
  while (!work.empty()) {
    RuleAtom* a = work.back();
    work.pop_back();
    for (RuleAtom* b : RulesOf(a, nullptr)) {
      edges.insert({a, b});
      if (reached.insert(b).second) work.push_back(b);
    }
  }
  // Grows backwards from X: a symbol joins when one of its rules begins with a member. If X begins
  // with B or C and B begins with X, B joins and C stays out.
  std::set<RuleAtom*> clique{x};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [a, b] : edges)
      if (clique.count(b) && clique.insert(a).second) grew = true;
  }
  const int debug = world_.debugLevel;
  if (debug >= 3 && clique.size() > 1) {
    ConsolePrintf("Loop clique on %s :", x->name.c_str());
    for (RuleAtom* m : clique) ConsolePrintf(" %s", m->name.c_str());
    ConsolePrintf("\n");
  }
  // The members feed one another at the same start, so they are parsed together and all their
  // entries are filled by this one call.
  for (RuleAtom* m : clique) EntryFor(m, s).state = 1;

  std::vector<Rule*> recursive;
  std::vector<std::shared_ptr<ParseItem>> stack;
  int examined = 0, direct = 0;
  for (RuleAtom* m : clique) {
    std::vector<Rule*> rules;
    RulesOf(m, &rules);
    for (Rule* rule : rules) {
      ++examined;
      if (rule->pattern.Empty() || !PreCheck(*rule, s)) continue;
      // The first symbol of such a rule is just what is being computed here, so asking for it now
      // would go round in a circle. The rule waits until a reduction supplies that symbol.
      if (clique.count(rule->pattern[0])) {
        recursive.push_back(rule);
      } else {
        auto item = std::make_shared<ParseItem>();
        item->rule = rule;
        item->position = s;
        stack.push_back(std::move(item));
        ++shifts_;
        ++direct;
      }
    }
  }
  if (debug >= 4)
    ConsolePrintf("Searching on %s (+%d more) starting at %d--- %d total rules, %d direct, %d recursive\n",
                  (*clique.begin())->name.c_str(), int(clique.size()) - 1, s, examined, direct, int(recursive.size()));

  while (!stack.empty()) {
    std::shared_ptr<ParseItem> item = std::move(stack.back());
    stack.pop_back();
    Rule* rule = item->rule;
    const int n = rule->pattern.Count(), d = item->dot, p = item->position;
    if (d < n) {
      // Symbols remain but the tokens have run out, so this attempt is dropped.
      if (p >= tokens_.Count()) continue;
      RuleAtom* symbol = rule->pattern[d];
      if (symbol->In(world_.Wk(WK::Nonterminal))) {
        // This does not come back to an entry under construction: a first symbol reached here lies
        // outside the clique, and later symbols start at a later token.
        NonterminalParses& parses = ParseNonterminal(symbol, p);
        for (const ParseResult& result : parses.results) {
          auto next = std::make_shared<ParseItem>();
          next->previous = item;
          next->rule = rule;
          next->dot = d + 1;
          next->position = result.end;
          // The table keeps its own tree, since other rules may ask for the same entry.
          next->subtree = RuleValue::Copy(result.tree.get());
          stack.push_back(std::move(next));
          ++shifts_;
        }
      } else if (Accepts(symbol, tokens_[p])) {
        auto next = std::make_shared<ParseItem>();
        next->previous = item;
        next->rule = rule;
        next->dot = d + 1;
        next->position = p + 1;
        next->subtree = RuleValue::Word(tokens_[p]);
        stack.push_back(std::move(next));
        ++shifts_;
      }
      continue;
    }
    ValuePtr node = BuildReduction(*this, *item);
    // A null from BuildReduction discards this reading without a result.
    if (!node) continue;
    RuleAtom* y = rule->nonterm.get();
    if (debug >= 4)
      ConsolePrintf("   Reducing on rule %s to nonterm %s\n", rule->NameText().c_str(), y ? y->name.c_str() : "");
    if (clique.count(y)) {
      // Starts the waiting rules with this tree as their first child, already matched. For E made
      // of T or of E - T, the tokens a - b - c give an E ending at 1, which grows to 3 and then to
      // 5, grouped from the left.
      for (Rule* q : recursive) {
        if (q->pattern[0] != y) continue;
        auto grown = std::make_shared<ParseItem>();
        grown->rule = q;
        grown->dot = 1;
        grown->position = p;
        grown->subtree = node->Copy();
        stack.push_back(std::move(grown));
        ++shifts_;
      }
    }
    // Counted before the tree is moved into the entry on the next line.
    const int size = XTreeCountCalls(node.get());
    EntryFor(y, s).results.push_back({std::move(node), p, size});
  }

  if (debug >= 3 && clique.size() > 1)
    ConsolePrintf("CYCLE START, %s @ %d, %d nt\n", x->name.c_str(), s, int(clique.size()));
  for (RuleAtom* m : clique) {
    NonterminalParses& entry = EntryFor(m, s);
    // ThinParses depends on this order: equal ends side by side and smaller trees first. Ties keep
    // the order in which they were found.
    std::stable_sort(entry.results.begin(), entry.results.end(), [](const ParseResult& a, const ParseResult& b) {
      return a.end != b.end ? a.end < b.end : a.size < b.size;
    });
    if (debug >= 3) {
      for (const ParseResult& result : entry.results) {
        ConsolePrintf("XTree %s\n", StringPrintf("Nonterminal %s [%d,%d] size %d tree %p ::", m->name.c_str(), s,
                                                 result.end, result.size, static_cast<const void*>(result.tree.get()))
                                        .c_str());
        DumpXTree(world_, result.tree.get(), 0, false);
      }
    }
    ThinParses(*this, entry);
    entry.state = 2;
    if (debug >= 4)
      ConsolePrintf("Nonterminal %s starting at %d got %d results\n", m->name.c_str(), s, int(entry.results.size()));
  }
  if (debug >= 3 && clique.size() > 1)
    ConsolePrintf("CYCLE END, for %s @ %d, %d nt\n", x->name.c_str(), s, int(clique.size()));
  return mine;
}

namespace {

/// Whether a tree is fit to be run: rule calls of missing rules are not; a `RESchk` call, evaluated now in a scope
/// of its own, must give a word or a list. While sentences are recorded their results don't exist yet: all fit.
bool ParseResultsFit(RCLWorld& world, const RuleValue* tree) {
  if (!tree) return true;
  if (world.blockRule.get() && (world.blockMode == 3 || world.blockMode == 4)) return true;
  if (tree->type != ValueType::RuleCall) return true;
  Rule* rule = world.ruleBase->FindByName(tree->head.get());
  if (!rule) return false;
  // Accepted without a look at its arguments.
  if (rule->proc.get() == world.Wk(WK::rdMeans)) return true;
  if (rule->proc.get() == world.Wk(WK::RESchk)) {
    // The evaluation gets a fresh resolver while the current one waits on the stack; it is put
    // back before its emptied slot is popped.
    world.savedResolvers.push_back(std::move(world.resolver));
    world.resolver = std::make_unique<Resolver>(world);
    ValuePtr subject;
    const ValuePtr result = EvalXtree(tree, &subject, world);
    world.resolver = std::move(world.savedResolvers.back());
    world.savedResolvers.pop_back();
    return result && (result->type == ValueType::Word || result->type == ValueType::List);
  }
  // Other rule calls fit when all their children do; a node that is not a rule call was accepted
  // above without going deeper.
  for (const ValuePtr& child : tree->children)
    if (!ParseResultsFit(world, child.get())) return false;
  return true;
}

}  // namespace

// Returns null for an empty token list, without a usable top-level rule, or when the nothing or
// ambiguity rule needed for the answer does not exist.
ValuePtr SentenceParser::ParseSentence(const AtomList& tokens) {
  if (tokens.Empty()) return nullptr;
  tokens_.Assign(tokens);
  Rule* top = world_.ruleBase->TopLevelRules().First();
  if (!top || top->pattern.Empty()) return nullptr;
  RuleAtom* start = top->pattern[0];
  table_.clear();
  world_.parseHints.Clear();
  shifts_ = 0;

  std::vector<ParseResult> accepted;
  NonterminalParses& entry = ParseNonterminal(start, 0);
  // A reading counts when it reaches the last token. Its tree is moved out of the table, which is
  // cleared before the next sentence.
  for (ParseResult& result : entry.results)
    if (result.end == tokens_.Count() && result.tree)
      accepted.push_back({std::move(result.tree), result.end, result.size});
  // A sole reading skips this check and is kept as it is; the check serves to choose among
  // several.
  if (accepted.size() >= 2) {
    // Every reading may go, which leaves the sentence not understood.
    for (size_t i = 0; i < accepted.size();) {
      if (ParseResultsFit(world_, accepted[i].tree.get())) {
        ++i;
        continue;
      }
      if (world_.debugLevel) ConsolePrintf("Dropping parse %d due to result retrieval type mismatch", int(i));
      accepted.erase(accepted.begin() + i);
    }
  }
  if (world_.debugLevel) ConsolePrintf("Total pending shifts: %d\n", shifts_);

  ValuePtr result;
  if (accepted.empty()) {
    ConsolePrintf("No accepted interpretations\n");
    for (RuleAtom* token : tokens_) ConsolePrintf("%s ", token->name.c_str());
    ConsolePrintf("\n");
    if (!world_.parseHints.Empty()) {
      ConsolePrintf("Possible explanations:\n");
      for (const std::string& hint : world_.parseHints.Texts()) ConsolePrintf("%s\n", hint.c_str());
    }
    // The answer becomes a call of this rule without arguments, so evaluating the result can still
    // produce a reply.
    Rule* nothing = world_.ruleBase->NothingRules().First();
    if (nothing) result = RuleValue::Make(ValueType::RuleCall, nothing->name.get());
  } else if (accepted.size() == 1) {
    result = std::move(accepted[0].tree);
  } else {
    ConsolePrintf("Have %d accepted interpretations\n", int(accepted.size()));
    Rule* ambig = world_.ruleBase->AmbigRules().First();
    if (ambig) {
      result = RuleValue::Make(ValueType::RuleCall, ambig->name.get());
      // The call gets one argument for each reading, in order. They are copies, as the originals
      // are still printed below.
      for (const ParseResult& parse : accepted) result->Push(parse.tree->Copy());
    }
    for (const ParseResult& parse : accepted) {
      std::string text;
      AppendValueText(parse.tree.get(), text, -1);
      ConsolePrintf("%s", text.c_str());
      ConsolePrintf("XTree %s\n", "(ambig)");
      DumpXTree(world_, parse.tree.get(), 0, false);
    }
  }
  if (world_.debugLevel) {
    ConsolePrintf("XTree %s\n", "Final parsed result: ");
    DumpXTree(world_, result.get(), 0, false);
  }
  return result;
}

}  // namespace lumessa
