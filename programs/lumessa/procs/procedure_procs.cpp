// Recorded procedures: creating one and recording its steps, opening it for editing, finishing it, running it with its
// parameters, jumping between steps and returning from it.
#include <string>

#include "programs/lumessa/engine/categories.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/procedures.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_text.h"
#include "programs/lumessa/engine/scopes.h"
#include "programs/lumessa/engine/stale_references.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

// A run of a procedure keeps the scope each step ended with, for the results of earlier steps.
struct StepScopes : BlockRecord {
  // Index 0 belongs to step 1. An entry is null for a step that was jumped over.
  std::vector<std::unique_ptr<Resolver>> scopes;
  int StepCount() const override { return int(scopes.size()); }
  // Steps are counted from 1 here. A number out of range gives null, just as a step that has not
  // finished does, so callers must test the result.
  const Resolver* StepScope(int n) const override {
    return n >= 1 && n <= int(scopes.size()) ? scopes[size_t(n - 1)].get() : nullptr;
  }
};

// Nested runs beyond this are refused rather than exhausting the stack.
constexpr int kMaxProcedureDepth = 200;
// Counts the runs now active, across all worlds. RunState alone changes it, which keeps it right
// on error returns too.
int gProcedureDepth = 0;

// Flattens one level: each child gives its head, and children without a head are dropped. A null
// list gives no tokens, which callers detect with Empty().
AtomList Tokens(const RuleValue* list) {
  AtomList tokens;
  if (list)
    for (const ValuePtr& child : list->children)
      if (child && child->head) tokens.Append(child->head.get());
  return tokens;
}

/// The pattern as it is shown: each parameter by its article and name ("prepare a string", not "prepare _string").
std::string PatternText(RCLWorld& w, const Rule& rule) {
  AtomList tokens;
  WritePattern(w, rule, tokens, true);
  std::string text;
  TokensToText(w, tokens, text, true);
  return text;
}

// Text is always shown, but queued for speech only while speech is on.
void Say(RCLWorld& w, const std::string& text) {
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
}

// The three fields describe one state and are reset together; the other procs here test the mode
// and the rule separately.
void Close(RCLWorld& w) {
  w.blockRule.Set(nullptr);
  w.blockStep = 0;
  w.blockMode = kNoProcedure;
}

// The new rule starts out as a sentence, since nothing is known yet about what it returns; Finish
// changes its nonterminal once the return steps are there to read.
ValuePtr CTLcreate(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList tokens = Tokens(Arg(call, ArgCount(call)));
  if (tokens.Empty()) return RuleValue::Error("malformed new rule?");
  Rule* rule = NewRule(w, w.Wk(WK::ntSentence), tokens, w.Wk(WK::CTLblock));
  if (!rule) return RuleValue::Error("malformed new rule?");
  // The steps live in auxdata as a list, one child per step. It starts empty, so that the count is
  // 0 and matches blockStep.
  rule->auxdata = RuleValue::List();
  w.blockRule.Set(rule);
  w.blockStep = 0;
  w.blockMode = kRecordingNewProcedure;
  Say(w, "recording procedure for \"" + PatternText(w, *rule) + "\"");
  return RuleValue::Word(rule->name.get());
}

ValuePtr Open(RCLWorld& w, Rule* rule) {
  w.blockRule.Set(rule);
  w.blockMode = kEditingProcedure;
  // blockStep counts from 0, so the count of steps is the place just after the last one: with 4
  // steps it is 4, and going back 1 lands on index 3, the last step.
  w.blockStep = rule->auxdata ? rule->auxdata->Count() : 0;
  Say(w, "editing");
  return RuleValue::Word(rule->name.get());
}

ValuePtr CTLedit(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList tokens = Tokens(Arg(call, ArgCount(call)));
  if (tokens.Empty()) return RuleValue::Error("malformed rule?");
  int count = 0;
  // The lookup goes by pattern and by CTLblock as proc. No nonterminal is given, as Finish may
  // have changed it from that of a sentence.
  Rule* rule = w.ruleBase->FindMatch(Rule(nullptr, tokens, w.Wk(WK::CTLblock)), &count);
  if (count == 0 || !rule) return RuleValue::Error("can't find the existing procedure");
  if (count > 1) return RuleValue::Error("more than one existing procedure?");
  return Open(w, rule);
}

ValuePtr CTLeditrul(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* rule = w.ruleBase->FindByName(ArgAtom(call, 2));
  if (!rule) return RuleValue::Error("can't find the existing procedure");
  // Only rules run by CTLblock keep steps in auxdata, so any other rule is refused before Open
  // reads its count.
  if (rule->proc.get() != w.Wk(WK::CTLblock)) return RuleValue::Error("can only edit a procedure");
  return Open(w, rule);
}

// blockStep is left alone, so recording goes on from the place that opening or a "go to" has set.
ValuePtr CTLrecord(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!w.blockRule.get()) return RuleValue::Error("no edit procedure");
  w.blockMode = kRecordingIntoProcedure;
  Say(w, "recording");
  return nullptr;
}

/// The kind two return steps share: the same kind, or for meta-object kinds the common ancestor (of the singulars,
/// as a plural, when the first is plural); "no" when they can't share one.
RuleAtom* JoinReturnKinds(RCLWorld& w, RuleAtom* kept, RuleAtom* other) {
  // Equal kinds of any sort join to themselves; past this line both must be meta-object kinds.
  if (kept == other) return kept;
  if (MetaObjectForm(w, kept) == 0 || MetaObjectForm(w, other) == 0) return w.Wk(WK::no);
  // A kept kind with a singular is itself a plural. The ancestor is looked up between singulars
  // and then turned back into a plural.
  if (RuleAtom* singular = SingularOf(w, kept)) {
    RuleAtom* plural = PluralOf(w, CommonAncestor(w, singular, SingularOf(w, other)));
    return plural ? plural : w.Wk(WK::no);
  }
  if (PluralOf(w, kept) && PluralOf(w, other)) return CommonAncestor(w, kept, other);
  return w.Wk(WK::no);
}

/// The kind the procedure's return steps produce: none, a kind, or the word "no" when they disagree.
RuleAtom* ReturnNonterm(RCLWorld& w, const RuleValue* value) {
  if (!value || value->type == ValueType::Word || value->IsStop()) return nullptr;
  if (value->type == ValueType::RuleCall) {
    Rule* rule = w.ruleBase->FindByName(value->head.get());
    if (rule && rule->proc.get() == w.Wk(WK::CTLreturn)) {
      // The returned value is the child after the "return" word, and its kind is the answer. A
      // value without a kind gives null, which the loop below passes over, so it never causes a
      // disagreement.
      RuleValue* returned = value->Child(1);
      return returned ? returned->kind.get() : nullptr;
    }
  }
  RuleAtom* kind = nullptr;
  for (const ValuePtr& child : value->children) {
    RuleAtom* k = ReturnNonterm(w, child.get());
    if (!k) continue;
    // A disagreement deeper down is final and is handed straight up.
    if (k == w.Wk(WK::no)) return k;
    kind = kind ? JoinReturnKinds(w, kind, k) : k;
    if (kind == w.Wk(WK::no)) return kind;
  }
  return kind;
}

enum class AfterFinish { EditOrClose, Edit, Close };

// Checks the return steps, files the rule under the kind they produce, announces it, then goes on
// editing or closes. The range test on the mode depends on the numeric order of the mode
// constants.
ValuePtr Finish(RCLWorld& w, AfterFinish after, bool quoted) {
  Rule* rule = w.blockRule.get();
  if (!rule || w.blockMode < kEditingProcedure || w.blockMode > kRecordingNewProcedure)
    return RuleValue::Error("not currently editing or recording");
  RuleAtom* kind = ReturnNonterm(w, rule->auxdata.get());
  if (kind == w.Wk(WK::no)) {
    // The procedure stays open, so the user can correct the steps and finish again.
    w.blockMode = kEditingProcedure;
    return RuleValue::Error("all return values must have the same type, please fix (now editing)");
  }
  if (kind && kind != rule->nonterm.get()) {
    // The rule is taken out of the rule base before its nonterminal changes and added again
    // afterwards, so that it is filed under the new kind. Remove hands over ownership, and from
    // then on only the pointer returned by Add is used.
    std::unique_ptr<Rule> detached = w.ruleBase->Remove(rule);
    detached->nonterm.Reset(kind);
    if (detached->auxdata) detached->auxdata->SetKind(kind);
    rule = w.ruleBase->Add(std::move(detached));
    if (!rule) return RuleValue::Error("malformed new rule?");
    ApplyContext(w, rule);  // back among the active or the suspended rules, as its context says
    w.blockRule.Set(rule);
  }
  const std::string pattern = PatternText(w, *rule);
  std::string text =
      "finished recording procedure for " + rule->NameText() + " to " + (quoted ? "\"" + pattern + "\"" : pattern);
  if (kind) {
    text += " that produces ";
    AppendArticleName(w, kind, text);
  }
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add("finished recording " + rule->NameText());
  // With EditOrClose, the mode decides: recording into an existing procedure falls back to editing
  // it, while a newly created procedure is closed.
  const bool edit =
      after == AfterFinish::Edit || (after == AfterFinish::EditOrClose && w.blockMode == kRecordingIntoProcedure);
  if (edit)
    w.blockMode = kEditingProcedure;
  else
    Close(w);
  return nullptr;
}

ValuePtr CTLfinish(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Finish(w, AfterFinish::EditOrClose, true); }
ValuePtr CTLfinishrec(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Finish(w, AfterFinish::Edit, false); }
ValuePtr CTLfinishedt(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Finish(w, AfterFinish::Close, false); }

/// Saves the procedure state of the world for a run and gives it back on every way out.
class RunState {
 public:
  // Puts the world into the state of a fresh run: step index 0, running mode and an empty record
  // of step scopes. The caller's record is moved into block_ first, so a nested run can't write to
  // it.
  RunState(RCLWorld& w, Rule* procedure)
      : w_(w), step_(w.blockStep), mode_(w.blockMode), block_(std::move(w.currentBlock)) {
    saved_.Set(w.blockRule.get());
    w.blockRule.Set(procedure);
    w.blockStep = 0;
    w.blockMode = kRunningProcedure;
    w.currentBlock = std::make_unique<StepScopes>();
    ++gProcedureDepth;
  }
  ~RunState() {
    --gProcedureDepth;
    // The outer procedure is held weakly, so if it was deleted during this run, the world gets
    // back no rule rather than a dangling pointer.
    w_.blockRule.Set(saved_.get());
    w_.blockStep = step_;
    w_.blockMode = mode_;
    w_.currentBlock = std::move(block_);
  }

 private:
  RCLWorld& w_;
  WeakRulePtr saved_;
  int32_t step_, mode_;
  std::unique_ptr<BlockRecord> block_;
};

// Runs the steps in order until one returns, fails, breaks or continues, or until the index passes
// the last step. While a step is evaluated, blockStep holds its index from 0; Move and the "go to"
// values rely on that.
ValuePtr CTLblock(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!rule) return RuleValue::Error("no active block");
  // Tested before RunState exists, so a refusal changes nothing. 200 nested runs are allowed and
  // the next one is refused.
  if (gProcedureDepth >= kMaxProcedureDepth) return RuleValue::Error("procedures nested too deeply");
  // The run's state comes first, so that a parameter reading the procedure state reads this run's.
  RunState state(w, rule);
  // Parameters: the nonterminals of the pattern, evaluated (or kept as they are when the rule says so).
  std::vector<Parameter> parameters;
  // The caller's resolver is still in place here, so names in the parameters are looked up in the
  // caller's scope. An error can return at once, as only RunState has anything to undo.
  if (ValuePtr error = GatherParameters(w, *rule, call, subject, parameters)) return error;
  // The reference stays good through nested runs: they move the pointer to the record out and
  // back, but the record itself stays where it is.
  auto& scopes = static_cast<StepScopes&>(*w.currentBlock).scopes;
  // From here to the matching pop there must be no early return, or the caller would be left with
  // this run's resolver.
  w.savedResolvers.push_back(std::move(w.resolver));
  w.resolver = std::make_unique<Resolver>(w);
  BindParameters(w, parameters);

  ValuePtr result;
  bool pastEnd = true;
  // A step may forget the procedure that runs it: it is held weakly, and a run whose procedure is gone ends as past
  // its last step.
  const bool sentence = rule->nonterm.get() == w.Wk(WK::ntSentence);
  WeakRulePtr running;
  running.Set(rule);
  // The rule and its count of steps are looked up anew on each pass, so steps added or removed
  // during the run are taken into account.
  while ((rule = running.get()) && rule->auxdata && w.blockStep < rule->auxdata->Count()) {
    const int i = w.blockStep;
    // A step that names rules deleted since is read again from its words; when that fails it runs as it is.
    if (const RuleValue* stored = rule->auxdata->Child(i); stored && CountStaleReferences(w, stored) != 0) {
      ValuePtr reread;
      if (ReparseExpression(w, stored, reread) && reread) {
        // The repaired step goes into a copy of the list that then replaces the old one. The new
        // reading is kept, so later runs need not parse it again.
        ValuePtr steps = rule->auxdata->Copy();
        steps->children[size_t(i)] = std::move(reread);
        rule->auxdata = std::move(steps);
      }
    }
    // The step is evaluated from its own copy, since it may edit or delete the procedure that
    // holds it.
    const ValuePtr step = RuleValue::Copy(rule->auxdata->Child(i));
    ValuePtr value = step ? EvalXtree(step.get(), subject, w) : nullptr;
    int next = i + 1;
    bool ended = false;
    if (value) {
      switch (value->type) {
        case ValueType::Error: result = std::move(value), ended = true, pastEnd = false; break;
        case ValueType::Return:
          // Removes the wrapper that CTLreturn put around the value, so the caller never sees a
          // Return.
          result = value->Count() ? value->Child(0)->Copy() : nullptr;
          ended = true, pastEnd = false;
          break;
        // pastEnd stays true, so a break leaves only a sentence procedure with its value; in one
        // that must produce a kind, the error after the loop replaces it. Continue ends the run
        // the same way, without a value.
        case ValueType::Break: result = std::move(value), ended = true; break;
        case ValueType::Continue: ended = true; break;
        case ValueType::Goto: {
          const int n = value->head ? RoundToInt(value->head->number) : 0;
          // Step numbers count from 1 and indexes from 0: "go to 3" gives index 2. Anything below
          // 2, a missing number included, starts again at the first step.
          next = n < 2 ? 0 : n - 1;
          break;
        }
        default: break;
      }
    }
    if (ended) break;
    // A jump forward leaves null entries for the steps it skips. A step that runs again replaces
    // its earlier scope.
    if (scopes.size() <= size_t(i)) scopes.resize(size_t(i) + 1);
    // The next step's scope is derived before the current one is moved into the record, because
    // the move leaves w.resolver empty.
    auto carried = Resolver::CarryOver(*w.resolver, true);
    scopes[size_t(i)] = std::move(w.resolver);
    w.resolver = std::move(carried);
    w.blockStep = next;
  }
  // Running off the end is normal for a sentence, but a procedure that stands for a kind owes its
  // caller a value.
  if (pastEnd && !sentence) result = RuleValue::Error("value must be returned");
  w.resolver = std::move(w.savedResolvers.back());
  w.savedResolvers.pop_back();
  return result;
}

// Only describes the jump. The loop in CTLblock carries it out when the step's value comes back,
// so blockStep is not touched here.
ValuePtr Jump(RCLWorld& w, int step) {
  if (step <= 0) step = 0;
  return RuleValue::Make(ValueType::Goto, StepAtom(w, step));
}

ValuePtr CTLgoto(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (w.blockMode == kNoProcedure) return RuleValue::Error("not running or editing, can't go to");
  if (!w.blockRule.get()) return RuleValue::Error("no active block");
  const int n = RoundToInt(ArgAtom(call, ArgCount(call)) ? ArgAtom(call, ArgCount(call))->number : 0);
  if (n <= 0) return RuleValue::Error("trying to `go to` bad step number");
  // In a run the number goes out as it is, counted from 1; in editing the place is set directly,
  // as an index from 0.
  if (w.blockMode == kRunningProcedure) return Jump(w, n);
  w.blockStep = n - 1;
  return nullptr;
}

// Shared by going back (sign -1) and forward (sign 1). The count is the part before the last, as
// in a phrase ending in a word like "steps".
ValuePtr Move(RuleValue& call, RCLWorld& w, int sign) {
  if (w.blockMode == kNoProcedure) return RuleValue::Error("not running or editing, can't go to");
  Rule* procedure = w.blockRule.get();
  if (!procedure) return RuleValue::Error("no active block");
  RuleAtom* count = ArgAtom(call, ArgCount(call) - 1);
  const int k = sign * RoundToInt(count ? count->number : 0);
  // The added 1 turns the index into a step number. At index 4, going back 2 gives 4 - 2 + 1 = 3,
  // which the loop turns into index 2. Going back too far lands on the first step, and too far
  // forward ends the run.
  if (w.blockMode == kRunningProcedure) return Jump(w, w.blockStep + k + 1);
  const int target = w.blockStep + k;
  const int steps = procedure->auxdata ? procedure->auxdata->Count() : 0;
  // In editing a bad target is refused rather than clamped, and the place stays as it was. The
  // upper limit applies only to moving forward, so going back 0 from the place after the last step
  // is accepted.
  if (target < 0 || (sign > 0 && target >= steps)) return RuleValue::Error("trying to `go to` bad step number");
  w.blockStep = target;
  return nullptr;
}
ValuePtr CTLgoback(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return Move(call, w, -1); }
ValuePtr CTLgofwd(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return Move(call, w, 1); }

ValuePtr CTLreturn(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (w.blockMode != kRunningProcedure || !w.blockRule.get()) return RuleValue::Error("no procedure to return from");
  RuleValue* value = Arg(call, ArgCount(call));
  if (!value) return RuleValue::Error("no value to return");
  // The Return wrapper is what lets the loop in CTLblock tell a returned value from the ordinary
  // result of a step, which it drops.
  ValuePtr returned = RuleValue::Make(ValueType::Return);
  returned->Push(value->Copy());
  return returned;
}

ValuePtr CTLnulret(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (w.blockMode != kRunningProcedure) return RuleValue::Error("not running, can't return");
  Rule* procedure = w.blockRule.get();
  if (!procedure) return RuleValue::Error("no active block");
  // Returns without a value by jumping past the end: with 4 steps it asks for step 5, index 4, and
  // the loop stops. A procedure that must produce a kind therefore still ends with "value must be
  // returned".
  return Jump(w, (procedure->auxdata ? procedure->auxdata->Count() : 0) + 1);
}

ValuePtr CTLimmed(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) { return RuleValue::Copy(Arg(call, 2)); }

// Names the procedure being run, edited or recorded; inside nested runs that is the innermost one.
ValuePtr CTLcproc(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (w.blockMode == kNoProcedure || !w.blockRule.get()) return RuleValue::Error("no current procedure");
  return RuleValue::Word(w.blockRule.get()->name.get());
}

constexpr ProcEntry kProcs[] = {
    {"CTLcreate", CTLcreate}, {"CTLedit", CTLedit},           {"CTLeditrul", CTLeditrul},     {"CTLrecord", CTLrecord},
    {"CTLfinish", CTLfinish}, {"CTLfinishrec", CTLfinishrec}, {"CTLfinishedt", CTLfinishedt}, {"$CTLblock", CTLblock},
    {"CTLgoto", CTLgoto},     {"CTLgoback", CTLgoback},       {"CTLgofwd", CTLgofwd},         {"CTLreturn", CTLreturn},
    {"CTLnulret", CTLnulret}, {"CTLimmed", CTLimmed},         {"CTLcproc", CTLcproc},
};

}  // namespace

ProcTopic ProcedureProcs() { return {kProcs}; }

}  // namespace lumessa
