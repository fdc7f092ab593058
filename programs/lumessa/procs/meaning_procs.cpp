// Meaning rules: "let \"tidy up a string\" mean open the shot the string" teaches a new phrasing of a statement the
// assistant already understands. The new rule's pattern is the phrase, its nonterminals acting as parameters; its kind
// is the statement's; its stored value is the statement, with the parts marked PreEvaluate computed once, now. Saying
// the phrase binds the parameters in a scope of their own and runs the statement there.
//
// Both receive the call node unevaluated; child n is the parse of the n-th element of the invoking rule's pattern.
#include "programs/lumessa/engine/categories.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/procedures.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/stale_references.h"
#include "programs/lumessa/procs/host_verbs.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

ValuePtr rdMeans(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr phrase = EvalXtree(call.Child(1), subject, w);
  // The statement is the last element, or the one before it when the pattern ends in a word.
  int at = call.Count() - 1;
  if (rule && !rule->pattern.Empty() && !rule->pattern[rule->pattern.Count() - 1]->In(w.Wk(WK::Nonterminal))) --at;
  const RuleValue* statement = at >= 2 ? call.Child(at) : nullptr;
  if (!statement) return RuleValue::Error("this statement has no meaning.");
  ValuePtr meaning = PreEvaluateXtree(statement, subject, w);
  RuleAtom* kind = meaning && meaning->type != ValueType::Error ? meaning->kind.get() : nullptr;
  if (kind == w.Wk(WK::ntCompoundSentence)) kind = w.Wk(WK::ntSentence);
  if (w.debugLevel && kind) ConsolePrintf("relevant portion of means will be a %s\n", kind->name.c_str());
  AtomList tokens;
  if (phrase)
    for (const ValuePtr& child : phrase->children)
      if (child && child->head) tokens.Append(child->head.get());
  if (!kind || tokens.Empty()) return RuleValue::Error("malformed new rule?");
  Rule* made = NewRule(w, kind, tokens, w.Wk(WK::EXmeans));
  if (!made) return RuleValue::Error("malformed new rule?");
  made->auxdata = std::move(meaning);
  return RuleValue::Word(made->name.get());
}

ValuePtr EXmeans(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!rule) return nullptr;
  // The parameters are evaluated in the caller's scope, before the meaning's own scope exists.
  std::vector<Parameter> parameters;
  if (ValuePtr error = GatherParameters(w, *rule, call, subject, parameters)) return error;
  w.savedResolvers.push_back(std::move(w.resolver));
  w.resolver = std::make_unique<Resolver>(w);
  BindParameters(w, parameters);
  // A meaning that names rules deleted since is read again from its words; when that fails it runs as it is.
  if (rule->auxdata && CountStaleReferences(w, rule->auxdata.get()) != 0) {
    ValuePtr reread;
    if (ReparseExpression(w, rule->auxdata.get(), reread) && reread) rule->auxdata = std::move(reread);
  }
  const ValuePtr meaning = RuleValue::Copy(rule->auxdata.get());
  ValuePtr result = meaning ? EvalXtree(meaning.get(), subject, w) : nullptr;
  w.resolver = std::move(w.savedResolvers.back());
  w.savedResolvers.pop_back();
  return result;
}

constexpr ProcEntry kProcs[] = {
    {"$rdMeans", rdMeans},
    {"$EXmeans", EXmeans},
};

}  // namespace

ProcTopic MeaningProcs() { return {kProcs}; }

}  // namespace lumessa
