// The checks a completed rule match passes before it becomes a parse: unit cycles, associativity, precedence and the
// rule's precondition; then the rule's marks decide the node's kind.
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/parser.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

/// Whether the rule has the form Y → Y … Y.
bool RepeatsItsNonterminal(const Rule& rule) {
  // An empty pattern has no element 0 to compare, so it counts as not repeating. Elements between
  // the two ends may be anything: Y → Y "+" Y passes, and so does Y → Y Y.
  if (rule.pattern.Empty() || rule.pattern[0] != rule.nonterm.get()) return false;
  for (int i = 1; i < rule.pattern.Count(); ++i)
    if (rule.pattern[i] == rule.nonterm.get()) return true;
  return false;
}

/// The child whose kind a `Transparent` rule passes up, or -1.
int TransparentChild(RCLWorld& world, const Rule& rule, const RuleValue& node) {
  if (node.Count() == 1) return 0;
  int nonterminals = 0, last = -1;
  for (int i = 0; i < rule.pattern.Count(); ++i)
    if (rule.pattern[i]->In(world.Wk(WK::Nonterminal))) {
      ++nonterminals;
      last = i;
    }
  if (nonterminals == 1) return last;
  // Reached with several nonterminals or none. The list is in order of preference, and a
  // nonterminal decides only when it stands in the pattern exactly once. With two ntMetaobject and
  // one ntMetavalue, the first is passed over and the place of the ntMetavalue is the answer.
  RuleAtom* preferred[] = {world.Wk(WK::ntMetaobjects), world.Wk(WK::ntMetaobject), world.Wk(WK::ntMetavalue),
                           NonterminalAtom(world, "metaget")};
  for (RuleAtom* wanted : preferred) {
    int count = 0, at = -1;
    for (int i = 0; i < rule.pattern.Count(); ++i)
      if (rule.pattern[i] == wanted) {
        ++count;
        at = i;
      }
    if (count == 1) return at;
  }
  return -1;
}

}  // namespace

// Answers null as soon as one check rejects the match, else a new call node with the matched
// elements as children. The unit check needs only the item, so it runs before a node is built.
ValuePtr BuildReduction(SentenceParser& parser, const ParseItem& item) {
  RCLWorld& world = parser.World();
  const Rule& rule = *item.rule;
  RuleAtom* y = rule.nonterm.get();
  const int n = rule.pattern.Count();
  RuleBase& base = *world.ruleBase;

  if (n == 1) {
    // A one-element rule could wrap its own result without end. The walk follows the chain of
    // one-child calls and stops at the first wider node. With A → B over a node of B → A, the
    // inner pattern starts with A, which is y, so the match is dropped.
    for (const RuleValue* node = item.subtree.get(); node && node->type == ValueType::RuleCall && node->Count() == 1;
         node = node->Child(0)) {
      Rule* inner = base.FindByName(node->head.get());
      if (!inner) break;
      if (inner == &rule || inner->pattern.At(0) == y) {
        if (world.debugLevel >= 4) ConsolePrintf("      Loop detected, rule dropped\n");
        return nullptr;
      }
    }
  }

  ValuePtr node = RuleValue::Make(ValueType::RuleCall, rule.name.get());
  node->SetKind(y);
  item.CollectChildren(n, *node);

  const bool repeats = RepeatsItsNonterminal(rule);
  // The same rule may be nested only as the first child, so chains group to the left: with Y → Y
  // "+" Y, "1 + 2 + 3" stands as (1 + 2) + 3 and the other grouping is dropped here.
  if (node->Count() >= 2 && repeats) {
    for (int i = 1; i < node->Count(); ++i) {
      const RuleValue* child = node->Child(i);
      if (child && child->type == ValueType::RuleCall && child->head.get() == rule.name.get()) return nullptr;
    }
  }

  if (rule.precedence && node->Count() >= 1) {
    const double v = rule.precedence->value;
    for (int i = 0; i < node->Count(); ++i) {
      const RuleValue* child = node->Child(i);
      if (!child || child->type != ValueType::RuleCall) continue;
      Rule* inner = base.FindByName(child->head.get());
      if (!inner || !inner->precedence || inner->precedence->tag.get() != rule.precedence->tag.get()) continue;
      const double w = inner->precedence->value;
      // A child that binds looser than this rule is refused. With "*" at 2 and "+" at 1 under one
      // tag, (1 + 2) * 3 has v = 2 and w = 1 and is dropped.
      if (v > w) return nullptr;
      // Extends the grouping to the left to different rules of equal precedence, which the check
      // by rule name above does not catch.
      if (i > 0 && v == w && repeats) return nullptr;
    }
  }

  // Runs before the marks below, so the precondition sees the node with the rule's nonterminal as
  // its kind.
  if (RuleAtom* check = rule.precond.get(); check && check->In(world.Wk(WK::Precond)) && check->precondition) {
    if (check->precondition(*item.rule, *node, world) == 0) {
      if (world.debugLevel >= 4) ConsolePrintf("      Precondition failed, rule dropped\n");
      return nullptr;
    }
  }

  // The marks are applied in turn, and a later one overwrites the kind set by an earlier one. A
  // missing first child gives a null kind.
  auto firstKind = [&]() -> RuleAtom* { return node->Child(0) ? node->Child(0)->kind.get() : nullptr; };
  if (rule.HasMark(world.Wk(WK::HasMetaObjectName)))
    if (RuleAtom* kind = KindFromMetaObjectName(world, *node)) node->SetKind(kind);
  if (rule.HasMark(world.Wk(WK::ToMetaObject))) node->SetKind(firstKind());
  if (rule.HasMark(world.Wk(WK::ToValue))) node->SetKind(firstKind());
  if (rule.HasMark(world.Wk(WK::Transparent))) {
    const int chosen = TransparentChild(world, rule, *node);
    if (chosen >= 0) node->SetKind(node->Child(chosen) ? node->Child(chosen)->kind.get() : nullptr);
  }
  return node;
}

}  // namespace lumessa
