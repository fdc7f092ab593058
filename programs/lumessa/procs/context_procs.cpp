// Contexts: conditions attached to rules, so that a rule takes part in understanding sentences only while its context
// holds. A context is a procedure call of an evaluator whose children are the words of its phrase and its operands.
#include "core/base/strings.h"
#include "core/os/system_info.h"
#include "programs/lumessa/engine/categories.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Builds, evaluates and attaches the conditions that decide whether a rule takes part. The CTX
// procedures turn a spoken phrase into a stored call, and the eCTX procedures with matching names
// answer that call later with the word yes or no. Builder and evaluator share a child layout: the
// phrase's words keep their places, so an operand is read back by its index. The context "always"
// is kept as null, both in a rule's ctxdata and in w.newRuleContext, and is turned back into a
// real value when someone asks for it. After ctxdata changes, ApplyContext has to run for that
// rule, as SetContexts does.
RuleAtom* Word(RCLWorld& world, const char* text) { return world.Intern(text, WK::Word); }
ValuePtr Truth(RCLWorld& world, bool yes) { return RuleValue::Word(world.Wk(yes ? WK::yes : WK::no)); }
// Compares the head atom by identity, which works because the dictionary hands out one atom per
// word. A null value counts as not yes.
bool IsYes(RCLWorld& world, RuleValue* value) { return value && value->head.get() == world.Wk(WK::yes); }

/// A context value: a call of the evaluator with the given children.
ValuePtr Context(RCLWorld& world, const char* evaluator, std::vector<ValuePtr> children) {
  // The head is the evaluator's Proc atom, looked up by name, so evaluating the stored value later
  // runs that evaluator on these children.
  ValuePtr call = RuleValue::Make(ValueType::ProcCall, world.dict->Find(evaluator, world.Wk(WK::Proc)));
  for (ValuePtr& child : children) call->Push(std::move(child));
  return call;
}

// Recognizes the value that CTXalways builds by its evaluator alone; the children are not looked
// at. A null pointer gives false here, although a null ctxdata stands for "always".
bool IsAlways(RCLWorld& world, const RuleValue* value) {
  return value && value->type == ValueType::ProcCall &&
         value->head.get() == world.dict->Find("eCTXalways", world.Wk(WK::Proc));
}

/// The login name, or "" when it can't be read (or is longer than 255 characters).
std::string LoginName() {
  std::string name = GetUserName();
  return name.size() > 255 ? std::string() : name;
}

/// A context of one word ("always", "never").
ValuePtr WordContext(RCLWorld& w, const char* word, const char* evaluator) {
  std::vector<ValuePtr> c;
  c.push_back(RuleValue::Word(Word(w, word)));
  return Context(w, evaluator, std::move(c));
}
/// "A and B", "A or B": the phrase's first and third children around the joining word.
ValuePtr JoinedContext(RuleValue& call, RCLWorld& w, const char* word, const char* evaluator) {
  std::vector<ValuePtr> c;
  c.push_back(RuleValue::Copy(call.Child(0)));
  c.push_back(RuleValue::Word(Word(w, word)));
  c.push_back(RuleValue::Copy(call.Child(2)));
  return Context(w, evaluator, std::move(c));
}

ValuePtr CTXalways(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return WordContext(w, "always", "eCTXalways"); }
ValuePtr CTXnever(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return WordContext(w, "never", "eCTXnever"); }
ValuePtr CTXand(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return JoinedContext(call, w, "and", "eCTXand"); }
ValuePtr CTXor(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return JoinedContext(call, w, "or", "eCTXor"); }
// The operand is the phrase's second child and stays at index 1, where eCTXnot reads it.
ValuePtr CTXnot(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::vector<ValuePtr> c;
  c.push_back(RuleValue::Word(Word(w, "not")));
  c.push_back(RuleValue::Copy(call.Child(1)));
  return Context(w, "eCTXnot", std::move(c));
}
// Fixes the user at the moment the phrase is understood: the token is stored in the context, and
// eCTXme compares it with the token current at evaluation.
ValuePtr CTXme(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const int64_t token = w.UserToken();
  RuleAtom* atom = w.Intern(StringPrintf("%lld", static_cast<long long>(token)), WK::LongInt);
  // The atom's name is just the decimal text, so the number has to be set as well, because eCTXme
  // compares the integer field. Token 42 gives an atom named "42" with integer 42.
  atom->integer = token;
  std::vector<ValuePtr> c;
  c.push_back(RuleValue::Word(Word(w, "person")));
  c.push_back(RuleValue::Word(atom));
  return Context(w, "eCTXme", std::move(c));
}
// Stores the present login name as a string, so the context keeps meaning this user when somebody
// else runs the rules. Without a readable name it gives an error rather than a context that names
// nobody.
ValuePtr CTXlogin(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const std::string login = LoginName();
  if (login.empty()) return RuleValue::Error("can't get username");
  std::vector<ValuePtr> c;
  c.push_back(RuleValue::Word(Word(w, "login")));
  c.push_back(RuleValue::Word(w.Intern(login, WK::String)));
  return Context(w, "eCTXlogin", std::move(c));
}
// Ties the context to this computer through its MAC address, which eCTXmachine reads again at each
// evaluation and compares as text.
ValuePtr CTXmachine(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const std::optional<std::string> machine = GetMacAddress();
  if (!machine) return RuleValue::Error("can't get machine");
  std::vector<ValuePtr> c;
  c.push_back(RuleValue::Word(Word(w, "machine")));
  c.push_back(RuleValue::Word(w.Intern(*machine, WK::String)));
  return Context(w, "eCTXmachine", std::move(c));
}
// One builder for the operating-system contexts, which differ only in evaluator and word. As
// template arguments these give each system a plain function of its own that fits the procedure
// table.
template <const char* kEvaluator, const char* kWord>
ValuePtr SystemContext(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  std::vector<ValuePtr> c;
  c.push_back(RuleValue::Word(Word(w, kWord)));
  return Context(w, kEvaluator, std::move(c));
}
ValuePtr CTXaxismode(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::vector<ValuePtr> c;
  c.push_back(RuleValue::Word(Word(w, "axis")));
  c.push_back(RuleValue::Word(Word(w, "mode")));
  // Parts are counted from 1, so ArgCount names the last one, the mode. It becomes child 2, after
  // "axis" and "mode", where eCTXaxismode looks for it.
  c.push_back(RuleValue::Word(ArgAtom(call, ArgCount(call))));
  return Context(w, "eCTXaxismode", std::move(c));
}

ValuePtr eCTXalways(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Truth(w, true); }
ValuePtr eCTXnever(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Truth(w, false); }
// The operands arrive as answers, at children 0 and 2 around the joining word. A missing operand
// counts as no.
ValuePtr eCTXand(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return Truth(w, IsYes(w, call.Child(0)) && IsYes(w, call.Child(2)));
}
ValuePtr eCTXor(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return Truth(w, IsYes(w, call.Child(0)) || IsYes(w, call.Child(2)));
}
// Anything other than yes is turned into yes, a missing operand included.
ValuePtr eCTXnot(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return Truth(w, !IsYes(w, call.Child(1))); }
ValuePtr eCTXme(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleValue* token = call.Child(1);
  return Truth(w, token && token->head && token->head->integer == w.UserToken());
}
// An unreadable login name is an error, not a no; otherwise "not" around this context would hold
// on a machine where the name can't be read.
ValuePtr eCTXlogin(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string login = LoginName();
  if (login.empty()) return RuleValue::Error("can't get username");
  RuleValue* name = call.Child(1);
  return Truth(w, name && name->head && name->head->name == login);
}
ValuePtr eCTXmachine(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::optional<std::string> machine = GetMacAddress();
  if (!machine) return RuleValue::Error("can't get machine");
  RuleValue* name = call.Child(1);
  return Truth(w, name && name->head && name->head->name == *machine);
}
ValuePtr eCTXyes(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Truth(w, true); }
ValuePtr eCTXno(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Truth(w, false); }
// The mode is compared as a rounded number: an atom with number 2 holds while w.axisMode is 2.
ValuePtr eCTXaxismode(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleValue* mode = call.Child(2);
  return Truth(w, mode && mode->head && RoundToInt(mode->head->number) == w.axisMode);
}

// Sets the context that CTXcurrent reports. A copy is kept because the call owns the value it was
// given.
ValuePtr CTXnewrules(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleValue* context = Arg(call, ArgCount(call));
  w.newRuleContext = IsAlways(w, context) ? nullptr : RuleValue::Copy(context);
  return nullptr;
}
// Null means "always" here, so a fresh "always" value is built and the caller gets a value to
// print or compare in either case.
ValuePtr CTXcurrent(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return w.newRuleContext ? w.newRuleContext->Copy() : CTXalways(rule, call, subject, w);
}
ValuePtr CTXgetctx(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  Rule* target = w.ruleBase->FindByName(ArgAtom(call, ArgCount(call)));
  if (!target) return RuleValue::Error("can't find that rule");
  return target->ctxdata ? target->ctxdata->Copy() : CTXalways(rule, call, subject, w);
}

// Gives each rule its own copy of the context, or null for "always", and applies it at once.
// References that name no rule are passed over without an error, and the remaining ones are still
// handled.
void SetContexts(RCLWorld& w, const std::vector<RuleValue*>& references, RuleValue* context) {
  const bool always = IsAlways(w, context);
  for (RuleValue* reference : references) {
    Rule* rule = reference ? w.ruleBase->FindByName(reference->head.get()) : nullptr;
    if (!rule) continue;
    rule->ctxdata = always ? nullptr : RuleValue::Copy(context);
    ApplyContext(w, rule);
  }
}

// The pointers are borrowed: they are good only while the value lives and its children stay
// unchanged. A null value gives an empty list.
std::vector<RuleValue*> ChildrenOf(RuleValue* value) {
  std::vector<RuleValue*> children;
  if (value)
    for (const ValuePtr& child : value->children) children.push_back(child.get());
  return children;
}

ValuePtr CTXsetrules1(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleValue* rules = call.Child(0);
  // A value without children is itself the one rule reference; otherwise its children are the
  // references. The context is child 3.
  SetContexts(w, rules && rules->children.empty() ? std::vector<RuleValue*>{rules} : ChildrenOf(rules), call.Child(3));
  return RuleValue::Copy(rules);
}
// In this phrasing the list of rules is child 3 and the context child 5; the references are taken
// from the list's children.
ValuePtr CTXsetrules2(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  SetContexts(w, ChildrenOf(call.Child(3)), call.Child(5));
  return nullptr;
}
ValuePtr CTXcheck(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  // The two-part form names no rules and refreshes them all; a longer one applies the contexts of
  // the rules listed in its last part. Neither changes ctxdata.
  if (call.Count() == 2) {
    RefreshRuleContexts(w);
    return nullptr;
  }
  for (RuleValue* reference : ChildrenOf(call.Child(call.Count() - 1)))
    if (Rule* rule = reference ? w.ruleBase->FindByName(reference->head.get()) : nullptr) ApplyContext(w, rule);
  return nullptr;
}
ValuePtr CTXactive(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  // The context is the third part when the rule's pattern has a nonterminal there, and the last
  // part otherwise. With five children that means child 2 or child 4.
  const bool third = rule && rule->pattern.At(2) && rule->pattern[2]->In(w.Wk(WK::Nonterminal));
  ValuePtr result = EvalXtree(call.Child(third ? 2 : call.Count() - 1), subject, w);
  // Errors are passed on first, so that their own message survives instead of becoming "strange
  // context return" below.
  if (result && result->type == ValueType::Error) return result;
  if (!result || result->type != ValueType::Word ||
      (result->head.get() != w.Wk(WK::yes) && result->head.get() != w.Wk(WK::no)))
    return RuleValue::Error("strange context return");
  return Truth(w, result->head.get() == w.Wk(WK::yes));
}
// Does nothing without a link, and drops a broken one rather than asking it for the axis mode.
// None of these cases is reported as an error.
ValuePtr CTXverifyaxis(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  LumessaSession& session = *w.session;
  if (!session.link) return nullptr;
  if (session.LinkBroken()) {
    session.DropLink();
    return nullptr;
  }
  session.RefreshAxisMode();
  return nullptr;
}
ValuePtr CTXsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::string text;
  AppendContextText(call.Child(1), text);
  Respond(w, text);
  return nullptr;
}

// Lists the names of the rules with a given context. With "about" as the second part, a rule
// matches if the wanted context occurs anywhere inside its own; otherwise the whole contexts must
// agree. A rule limited to "windows and me" is listed for "about windows" but not for plain
// "windows".
ValuePtr CTXrulz(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleValue* wanted = call.Child(call.Count() - 1);
  // Rules that always apply have a null ctxdata, so "always" can't be found by comparing
  // expressions; a null wanted selects those rules instead.
  if (IsAlways(w, wanted)) wanted = nullptr;
  const bool about = call.Child(1) && call.Child(1)->head.get() == Word(w, "about");
  ValuePtr list = RuleValue::List();
  for (Rule* rule : w.ruleBase->AllRules()) {
    const bool listed = !wanted
                            ? !rule->ctxdata
                            : rule->ctxdata && (about ? FindContextSubexpression(rule->ctxdata.get(), wanted) != nullptr
                                                      : SameContextExpression(rule->ctxdata.get(), wanted));
    if (listed) list->Push(RuleValue::Word(rule->name.get()));
  }
  return list;
}

// Named arrays are needed because a string literal can't be a template argument.
constexpr char kWindowsEvaluator[] = "eCTXwindows", kWindowsWord[] = "windows";
constexpr char kMacEvaluator[] = "eCTXmacosx", kMacWord[] = "macosx";
constexpr char kLinuxEvaluator[] = "eCTXlinux", kLinuxWord[] = "linux";

// The operating-system contexts answer for the platform the assistant runs on.
constexpr ProcEntry kProcs[] = {
    {"CTXnewrules", CTXnewrules},
    {"CTXsetrules1", CTXsetrules1},
    {"CTXsetrules2", CTXsetrules2},
    {"CTXcheck", CTXcheck},
    {"CTXgetctx", CTXgetctx},
    {"CTXcurrent", CTXcurrent},
    {"CTXrulz", CTXrulz},
    {"CTXactive", CTXactive},
    {"CTXand", CTXand},
    {"eCTXand", eCTXand},
    {"CTXor", CTXor},
    {"eCTXor", eCTXor},
    {"CTXnot", CTXnot},
    {"eCTXnot", eCTXnot},
    {"CTXme", CTXme},
    {"eCTXme", eCTXme},
    {"CTXlogin", CTXlogin},
    {"eCTXlogin", eCTXlogin},
    {"CTXmachine", CTXmachine},
    {"eCTXmachine", eCTXmachine},
    {"CTXalways", CTXalways},
    {"eCTXalways", eCTXalways},
    {"CTXnever", CTXnever},
    {"eCTXnever", eCTXnever},
    {"CTXsay", CTXsay},
    {"CTXwindows", SystemContext<kWindowsEvaluator, kWindowsWord>},
    {"eCTXwindows", eCTXno},
    {"CTXmacosx", SystemContext<kMacEvaluator, kMacWord>},
    {"eCTXmacosx", eCTXno},
    {"CTXlinux", SystemContext<kLinuxEvaluator, kLinuxWord>},
    {"eCTXlinux", eCTXyes},
    {"CTXaxismode", CTXaxismode},
    {"CTXverifyaxis", CTXverifyaxis},
    {"eCTXaxismode", eCTXaxismode},
};

}  // namespace

// The eCTX names in the table are spelled again in the builders, and eCTXalways in IsAlways too,
// so a rename has to be made in all these places.
ProcTopic ContextProcs() { return {kProcs}; }

}  // namespace lumessa
