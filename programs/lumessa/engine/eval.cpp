/*
 * Evaluates expression trees by running the procedures named in their nodes. A rule call finds its
 * rule by name, evaluates the arguments unless the procedure takes them raw, runs the procedure,
 * then gives the result a kind and stores a copy in the current resolver. A direct procedure call
 * does the same without a rule, so its result is neither given a kind nor stored here. Failures
 * travel as error values, and a stopping result among the arguments ends the call before its
 * procedure runs.
 */
#include "programs/lumessa/engine/eval.h"

#include "core/base/strings.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Self-referring rules could otherwise recurse until the stack runs out.
constexpr int kMaxEvaluationDepth = 2000;
// Nesting is counted per thread, since each thread has its own stack.
thread_local int evaluationDepth = 0;

// Counts down in the destructor, so each of the evaluator's many return paths restores the depth.
struct DepthGuard {
  DepthGuard() { ++evaluationDepth; }
  ~DepthGuard() { --evaluationDepth; }
};

/// The evaluated children as an argument list, or the first stopping result among them.
ValuePtr EvaluateArguments(const RuleValue& call, ValuePtr* subject, RCLWorld& world, ValuePtr* stop) {
  ValuePtr arguments = RuleValue::List(call.head.get());
  arguments->children.reserve(call.children.size());
  for (const ValuePtr& child : call.children) {
    ValuePtr value = EvalXtree(child.get(), subject, world);
    // Later arguments are not evaluated once one has stopped, so their side effects do not happen.
    if (value && value->IsStop()) {
      *stop = std::move(value);
      return nullptr;
    }
    arguments->Push(std::move(value));
  }
  return arguments;
}

// The kind comes from the call, or from the result itself under `UseRTType`; if that source has
// none, the rule's nonterminal is used. `RTTUnstored` leaves the result untouched, whereas
// `RTNotToResolver` still sets the kind and only skips the storing.
void KindAndRemember(RCLWorld& world, const Rule& rule, const RuleValue& call, RuleValue& result) {
  if (result.type != ValueType::Word && result.type != ValueType::List) return;
  if (rule.HasMark(world.Wk(WK::RTTUnstored))) return;
  const RuleValue& source = rule.HasMark(world.Wk(WK::UseRTType)) ? result : call;
  result.SetKind(source.kind ? source.kind.get() : rule.nonterm.get());
  if (rule.HasMark(world.Wk(WK::RTNotToResolver))) return;
  world.resolver->Store(result.kind.get(), result.Copy(), 0, MetaKindOf(world, result.kind.get()));
}

}  // namespace

// The singular is tested first, so a kind produced both ways counts as 1.
int MetaKindOf(RCLWorld& world, RuleAtom* kind) {
  if (!kind) return 0;
  RuleAtom* arg1 = world.Wk(WK::LLarg1);
  if (world.ruleBase->FindProducing(world.Wk(WK::ntMetaobject), kind, arg1)) return 1;
  if (world.ruleBase->FindProducing(world.Wk(WK::ntMetaobjects), kind, arg1)) return 2;
  return 0;
}

ValuePtr EvalXtree(const RuleValue* node, ValuePtr* subject, RCLWorld& world) {
  if (!node) return nullptr;
  DepthGuard depth;
  if (evaluationDepth > kMaxEvaluationDepth) return RuleValue::Error("the rules call each other too deeply");
  switch (node->type) {
    case ValueType::Word: return RuleValue::Word(node->head.get());
    case ValueType::List: {
      ValuePtr list = RuleValue::List(node->head.get());
      // List elements are copied as they stand, not evaluated.
      for (const ValuePtr& child : node->children) list->Push(RuleValue::Copy(child.get()));
      return list;
    }
    case ValueType::RuleCall: {
      Rule* rule = world.ruleBase->FindByName(node->head.get());
      if (!rule) return RuleValue::Error("can't find rule to execute");
      RuleAtom* proc = rule->proc.get();
      if (!proc || !proc->proc)
        return RuleValue::Error(StringPrintf("no executable procedure %s for rule %s", proc ? proc->name.c_str() : "",
                                             rule->NameText().c_str()));
      ValuePtr result;
      // A '$' procedure gets the node itself and decides which arguments to evaluate. That node
      // belongs to the caller's tree, so the procedure must leave it unchanged.
      if (proc->name.starts_with('$')) {
        result = proc->proc(rule, const_cast<RuleValue&>(*node), subject, world);
      } else {
        ValuePtr stop;
        ValuePtr arguments = EvaluateArguments(*node, subject, world, &stop);
        // Null here means stopped, not "no arguments": a call without children still yields an
        // empty list.
        if (!arguments) return stop;
        result = proc->proc(rule, *arguments, subject, world);
      }
      // The procedure may have deleted its own rule; look it up again before reading its marks.
      if (result && (rule = world.ruleBase->FindByName(node->head.get())))
        KindAndRemember(world, *rule, *node, *result);
      return result;
    }
    case ValueType::ProcCall: {
      RuleAtom* proc = node->head.get();
      if (!proc || !proc->proc)
        return RuleValue::Error(StringPrintf("no executable procedure %s for call", proc ? proc->name.c_str() : ""));
      // There is no rule behind a direct call, so the procedure receives null for it.
      if (proc->name.starts_with('$')) return proc->proc(nullptr, const_cast<RuleValue&>(*node), subject, world);
      ValuePtr stop;
      ValuePtr arguments = EvaluateArguments(*node, subject, world, &stop);
      if (!arguments) return stop;
      return proc->proc(nullptr, *arguments, subject, world);
    }
    case ValueType::Error: return node->Copy();
    default: return RuleValue::Error("can't eval this xtree type");
  }
}

// A marked call is evaluated whole; an unmarked one is rebuilt with its children treated the same
// way. Other nodes are copied entire, so marked calls beneath a list or a procedure call stay
// unevaluated.
ValuePtr PreEvaluateXtree(const RuleValue* node, ValuePtr* subject, RCLWorld& world) {
  if (!node) return nullptr;
  if (node->type == ValueType::RuleCall) {
    if (Rule* rule = world.ruleBase->FindByName(node->head.get())) {
      if (rule->HasMark(world.Wk(WK::PreEvaluate))) return EvalXtree(node, subject, world);
      ValuePtr copy = RuleValue::Make(node->type, node->head.get());
      // The kind has to be carried over, because `KindAndRemember` reads it from the call when the
      // copy is evaluated later.
      copy->kind = node->kind;
      copy->text = node->text;
      for (const ValuePtr& child : node->children) {
        ValuePtr value = PreEvaluateXtree(child.get(), subject, world);
        // An error in any child replaces the whole copy.
        if (value && value->type == ValueType::Error) return value;
        copy->Push(std::move(value));
      }
      return copy;
    }
  }
  return node->Copy();
}

}  // namespace lumessa
