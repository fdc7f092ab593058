// Choosing among the parses of one span: select-over first, then the fewest rule applications, then no duplicates.
#include <algorithm>

#include "programs/lumessa/engine/parser.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

// One stretch of tokens, `first` and `last` included, with the value that a rule's select-over
// gives the tag there.
struct SelectOverSpan {
  RuleAtom* tag;
  double value;
  int first, last;
};

/// Per tag, non-overlapping spans in position order giving the highest value over each covered token.
using SelectOverProfile = std::vector<SelectOverSpan>;

// Adds a span and keeps the higher value wherever spans of its tag overlap. With T/5 on [0,3] in
// place, adding T/7 on [2,5] leaves T/5 on [0,1] and T/7 on [2,5].
void MergeSpan(SelectOverProfile& profile, SelectOverSpan added) {
  // Rebuild the tag's spans position by position over the union of their ranges.
  std::vector<SelectOverSpan> same, others;
  for (const SelectOverSpan& span : profile) (span.tag == added.tag ? same : others).push_back(span);
  int lo = added.first, hi = added.last;
  for (const SelectOverSpan& span : same) {
    lo = std::min(lo, span.first);
    hi = std::max(hi, span.last);
  }
  // Token p has its slot at p - lo. The flag tells a gap between spans from a covered token whose
  // value happens to be 0.
  std::vector<std::pair<bool, double>> values(hi - lo + 1, {false, 0});
  auto apply = [&](const SelectOverSpan& span) {
    for (int p = span.first; p <= span.last; ++p) {
      auto& [covered, value] = values[p - lo];
      value = covered ? std::max(value, span.value) : span.value;
      covered = true;
    }
  };
  for (const SelectOverSpan& span : same) apply(span);
  apply(added);
  SelectOverProfile merged;
  for (int p = lo; p <= hi; ++p) {
    const auto [covered, value] = values[p - lo];
    if (!covered) continue;
    // Neighbouring tokens of equal value join into one span; a gap or a change of value starts
    // another.
    if (!merged.empty() && merged.back().last == p - 1 && merged.back().value == value)
      merged.back().last = p;
    else
      merged.push_back({added.tag, value, p, p});
  }
  others.insert(others.end(), merged.begin(), merged.end());
  // Compare walks two profiles side by side and depends on this order: tag address first, then
  // position.
  std::stable_sort(others.begin(), others.end(), [](const SelectOverSpan& a, const SelectOverSpan& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.first < b.first;
  });
  profile = std::move(others);
}

// Works out token positions from the tree alone: a word or a null child counts as one token, and
// `p` is carried through the children from left to right. The result is the position just after
// the subtree.
int AddSelectOverSpans(RCLWorld& world, const RuleValue* tree, int p, SelectOverProfile& profile) {
  if (!tree || tree->type == ValueType::Word) return p + 1;
  const int start = p;
  for (const ValuePtr& child : tree->children) p = AddSelectOverSpans(world, child.get(), p, profile);
  Rule* rule = world.ruleBase->FindByName(tree->head.get());
  // A node that covers no token is left out, as its range would end before it starts.
  if (rule && rule->selectOver && p > start)
    MergeSpan(profile, {rule->selectOver->tag.get(), rule->selectOver->value, start, p - 1});
  return p;
}

enum class Dominance { Neither, First, Second };

// Looks at overlapping spans of the same tag. T/5 on [0,3] against T/7 on [2,5] gives Second; a
// win on each side gives Neither, and so do profiles that share no tag or no token.
Dominance Compare(const SelectOverProfile& a, const SelectOverProfile& b) {
  bool aWon = false, bWon = false;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const SelectOverSpan &x = a[i], &y = b[j];
    if (x.tag != y.tag) {
      (x.tag < y.tag ? i : j)++;
      continue;
    }
    if (x.last < y.first) {
      ++i;
      continue;
    }
    if (y.last < x.first) {
      ++j;
      continue;
    }
    if (x.value > y.value) aWon = true;
    if (y.value > x.value) bWon = true;
    if (aWon && bWon) return Dominance::Neither;
    // The span that ends first cannot meet a later span of the other profile, so it is the one to
    // move past.
    if (x.last < y.last)
      ++i;
    else
      ++j;
  }
  if (aWon && !bWon) return Dominance::First;
  if (bWon && !aWon) return Dominance::Second;
  return Dominance::Neither;
}

// Gives the index, counted from 0, of the child that such a procedure hands on: LLarg2 and AJpass2
// give 1. `child` is not written when the answer is false.
bool IsPassThrough(RCLWorld& world, const RuleAtom* proc, int* child) {
  if (proc == world.Wk(WK::LLarg1) || proc == world.Wk(WK::AJpass1)) return *child = 0, true;
  if (proc == world.Wk(WK::LLarg2) || proc == world.Wk(WK::AJpass2)) return *child = 1, true;
  if (proc == world.Wk(WK::LLarg3) || proc == world.Wk(WK::AJpass3)) return *child = 2, true;
  return false;
}

// A procedure call has its procedure as head, while a rule call names a rule whose procedure must
// be looked up. Other nodes and unknown rules give null.
const RuleAtom* ProcOfNode(RCLWorld& world, const RuleValue& node) {
  if (node.type == ValueType::ProcCall) return node.head.get();
  if (node.type == ValueType::RuleCall)
    if (Rule* rule = world.ruleBase->FindByName(node.head.get())) return rule->proc.get();
  return nullptr;
}

// Tests the siblings of child `k`, the one StepThrough wants to descend into; -1 exempts no child.
// Words and lists pass without a look inside, a null child fails, and calls are tested down
// through their own arguments.
bool ArgumentsArePassThrough(RCLWorld& world, const RuleValue& node, int k) {
  int ignored;
  for (int i = 0; i < node.Count(); ++i) {
    if (i == k) continue;
    const RuleValue* child = node.Child(i);
    if (!child) return false;
    if (child->type == ValueType::Word || child->type == ValueType::List) continue;
    if (child->type != ValueType::RuleCall && child->type != ValueType::ProcCall) return false;
    // For a rule-call child the node's head must name a rule whose procedure passes through, whatever the node is.
    const Rule* named = child->type == ValueType::RuleCall ? world.ruleBase->FindByName(node.head.get()) : nullptr;
    const RuleAtom* proc = child->type == ValueType::ProcCall ? node.head.get() : named ? named->proc.get() : nullptr;
    if (!IsPassThrough(world, proc, &ignored)) return false;
    if (!ArgumentsArePassThrough(world, *child, -1)) return false;
  }
  return true;
}

// Descends through wrapper nodes to the first one that does more than hand on a child, or whose
// other arguments fail the test and so must still be compared. The guard ends the descent after
// 1000 steps.
const RuleValue* StepThrough(RCLWorld& world, const RuleValue* node) {
  for (int guard = 0; node && guard < 1000; ++guard) {
    if (node->type != ValueType::ProcCall && node->type != ValueType::RuleCall) break;
    int child;
    if (!IsPassThrough(world, ProcOfNode(world, *node), &child)) break;
    if (!ArgumentsArePassThrough(world, *node, child)) break;
    node = node->Child(child);
  }
  return node;
}

}  // namespace

// Compares two trees with the wrappers skipped on both sides, and again at each level since
// children come back through here. Two null trees are the same; a null and a real tree are not.
bool SameParse(RCLWorld& world, const RuleValue* a, const RuleValue* b) {
  a = StepThrough(world, a);
  b = StepThrough(world, b);
  if (!a || !b) return a == b;
  if (a->type != b->type || a->Count() != b->Count()) return false;
  auto childrenSame = [&] {
    for (int i = 0; i < a->Count(); ++i)
      if (!SameParse(world, a->Child(i), b->Child(i))) return false;
    return true;
  };
  switch (a->type) {
    case ValueType::Word:
    case ValueType::Goto: return a->head.get() == b->head.get();
    case ValueType::List:
    case ValueType::Return: return childrenSame();
    case ValueType::RuleCall:
      // Rule calls are matched by the rule found in the rule base, not by the head atoms
      // themselves.
      return world.ruleBase->FindByName(a->head.get()) == world.ruleBase->FindByName(b->head.get()) && childrenSame();
    case ValueType::ProcCall: return a->head.get() == b->head.get() && childrenSame();
    case ValueType::Error: return a->text == b->text;
    case ValueType::Break:
    case ValueType::Continue: return true;
  }
  return false;
}

// Needs the results sorted by end and then by size, as ParseNonterminal leaves them. Parses
// compete just with those that end at the same token, which form one run here.
void ThinParses(SentenceParser& parser, NonterminalParses& entry) {
  RCLWorld& world = parser.World();
  const int debug = world.debugLevel;
  std::vector<ParseResult>& results = entry.results;
  size_t runStart = 0;
  while (runStart < results.size()) {
    size_t runEnd = runStart + 1;
    while (runEnd < results.size() && results[runEnd].end == results[runStart].end) ++runEnd;
    if (runEnd - runStart < 2) {
      runStart = runEnd;
      continue;
    }
    struct Candidate {
      ParseResult result;
      SelectOverProfile profile;
      bool marked = false;
    };
    std::vector<Candidate> run;
    for (size_t i = runStart; i < runEnd; ++i) {
      // The trees are moved out of `results`, which keeps empty shells until the survivors replace
      // the whole run below.
      Candidate candidate{std::move(results[i]), {}};
      const int endPosition = AddSelectOverSpans(world, candidate.result.tree.get(), entry.start, candidate.profile);
      if (debug >= 2 && !candidate.profile.empty()) {
        std::string text;
        AppendValueText(candidate.result.tree.get(), text, -1);
        const RuleAtom* kind = candidate.result.tree ? candidate.result.tree->kind.get() : nullptr;
        ConsolePrintf("Got %d selover items for %s tree %p on inp[%d,%d]:\n%s", int(candidate.profile.size()),
                      kind ? kind->name.c_str() : "", static_cast<const void*>(candidate.result.tree.get()),
                      entry.start, endPosition - 1, text.c_str());
        for (const SelectOverSpan& span : candidate.profile)
          ConsolePrintf("   %s/%g inp[%d,%d]\n", span.tag->name.c_str(), span.value, span.first, span.last);
      }
      run.push_back(std::move(candidate));
    }

    int zapped = 0, larger = 0;
    int smallest = run.front().result.size;
    for (size_t i = 0; i < run.size();) {
      // Sizes ascend within the run, so once one candidate exceeds the smallest size, it and all
      // after it go.
      if (run[i].result.size > smallest) {
        for (size_t j = i; j < run.size(); ++j)
          if (debug >= 2)
            ConsolePrintf("Killing larger or zapped plist %p\n", static_cast<const void*>(run[j].result.tree.get()));
        larger += int(run.size() - i);
        run.resize(i);
        break;
      }
      bool remove = run[i].marked;
      if (!remove && !run[i].profile.empty()) {
        for (size_t j = i + 1; j < run.size(); ++j) {
          if (run[j].profile.empty()) continue;
          // A later candidate can win although it is larger: with sizes 3 and 5 and the second
          // dominant, 3 is removed and 5 sets the new size limit.
          const Dominance d = Compare(run[i].profile, run[j].profile);
          if (d == Dominance::Second) {
            remove = true;
            break;
          }
          // The loser is erased when the outer loop reaches it, and its mark stands even if
          // candidate `i` is itself removed by a later one.
          if (d == Dominance::First && run[i].result.size == run[j].result.size) run[j].marked = true;
        }
      }
      if (!remove) {
        ++i;
        continue;
      }
      if (debug >= 2) ConsolePrintf("Killing zapped plist %p\n", static_cast<const void*>(run[i].result.tree.get()));
      ++zapped;
      run.erase(run.begin() + i);
      // The limit follows the front of the run; removing a candidate further back leaves it as it
      // is.
      if (i == 0 && !run.empty()) smallest = run.front().result.size;
    }
    if (debug >= 2 && (zapped || larger))
      ConsolePrintf("Zapped %d interps due to select-over, %d due to s-o or size\n", zapped, larger);

    const size_t before = run.size();
    // The earlier of two equal trees stays. `b` does not advance after an erase, because the next
    // candidate has moved into its place.
    for (size_t a = 0; a < run.size(); ++a)
      for (size_t b = a + 1; b < run.size();) {
        if (SameParse(world, run[a].result.tree.get(), run[b].result.tree.get()))
          run.erase(run.begin() + b);
        else
          ++b;
      }
    if (debug && run.size() < before)
      ConsolePrintf("From %d trees, culled %d dupes, %d remain\n", int(before), int(before - run.size()),
                    int(run.size()));

    std::vector<ParseResult> kept;
    for (Candidate& candidate : run) kept.push_back(std::move(candidate.result));
    const size_t keptCount = kept.size();
    results.erase(results.begin() + runStart, results.begin() + runEnd);
    results.insert(results.begin() + runStart, std::make_move_iterator(kept.begin()),
                   std::make_move_iterator(kept.end()));
    // The vector may have shrunk, so the next run begins after the kept results and not at the old
    // `runEnd`.
    runStart += keptCount;
  }
}

}  // namespace lumessa
