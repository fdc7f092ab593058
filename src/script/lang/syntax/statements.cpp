// Statements and functions. Nothing unwinds: a node runs to its end and leaves a request in the flow state, which the
// lists, loops and calls around it read after each step. All names are global; `local` and parameters save a variable's
// value and put it back later.

#include <cstdint>
#include <string>

#include "script/lang/profiler.h"
#include "script/lang/syntax/nodes.h"
#include "script/lang/syntax/tokens.h"

namespace {

/// Puts back, from the top down, what was hidden since the mark. Last to first is what undoes a name hidden twice: in
/// `function f(a, a)` the second save holds the first argument, the first save the caller's value, so putting them
/// back in the order they were made would leave the caller's variable holding an argument.
void RestoreLocals(TslInterp& interp, size_t mark) {
  while (interp.savedLocals.size() > mark) {
    const TslInterp::SavedLocal& saved = interp.savedLocals.back();
    interp.GetGlobal(saved.name).Assign(saved.value);
    interp.savedLocals.pop_back();
  }
}

/// Saves what the name's object holds and gives it `value`. A built-in object takes no value and stays itself.
void Shadow(TslInterp& interp, const std::string& name, TslRef& object, const TslPtr& value) {
  interp.savedLocals.push_back({name, object.Resolve()});
  object.Assign(value);
}

class StmtListThing final : public SyntaxNode {
 public:
  StmtListThing(TslSite site, TslNodes statements)
      : SyntaxNode(site.interp, site.line), statements_(std::move(statements)) {}

  const TslNodes& Statements() const { return statements_; }
  std::vector<TslPtr> ChildNodes() const override { return statements_; }
  const char* TypeName() const override { return "Statement List"; }
  TslKind ValueKind() const override { return KIND_STATEMENT; }
  std::string Description() override { return "StmtList"; }
  TslPtr Clone() override { return new StmtListThing({interp, line}, CloneNodes(statements_)); }

  TslPtr Resolve() override {
    interp.flowState = FLOW_NORMAL;
    const size_t mark = interp.savedLocals.size();
    const int outerLine = interp.statementLine;
    for (const TslPtr& statement : statements_) {
      if (interp.flowState != FLOW_NORMAL || interp.errorCount) break;
      if (!statement) continue;
      interp.statementLine = statement->line;
      if (interp.StopRequested()) break;
      if (interp.profiler) interp.profiler->BeginStatement();
      statement->Resolve();
      if (interp.profiler) interp.profiler->EndStatement(statement->line);
    }
    interp.statementLine = outerLine;
    RestoreLocals(interp, mark);
    return nullptr;
  }

 private:
  const TslNodes statements_;
};

class OutputterThing final : public SyntaxNode {
 public:
  OutputterThing(TslSite site, TslPtr expression) : SyntaxNode(site.interp, site.line), expression_(expression) {}

  const char* TypeName() const override { return "Outputter"; }
  TslKind ValueKind() const override { return KIND_STATEMENT; }
  TslPtr Clone() override { return new OutputterThing({interp, line}, CloneNode(expression_)); }
  std::vector<TslPtr> ChildNodes() const override { return {expression_}; }

  TslPtr Resolve() override {
    if (expression_) interp.WriteOutput(expression_->ToString(), line);
    return nullptr;
  }

 private:
  const TslPtr expression_;
};

/// Runs one pass of a loop's body (which may be missing), and says whether the loop goes on: not after an error, a
/// return or a stop request, which stay for the code around the loop, nor after a break; a continue or a break is
/// consumed here.
bool RunPass(TslInterp& interp, const TslPtr& body) {
  if (interp.errorCount || interp.StopRequested()) return false;
  if (body) body->Resolve();
  if (interp.errorCount || interp.flowState >= FLOW_RETURN) return false;
  return std::exchange(interp.flowState, FLOW_NORMAL) != FLOW_BREAK;
}

class ForLoopThing final : public SyntaxNode {
 public:
  ForLoopThing(TslSite site, TslPtr start, TslPtr condition, TslPtr step, TslPtr body)
      : SyntaxNode(site.interp, site.line), start_(start), condition_(condition), step_(step), body_(body) {}

  const char* TypeName() const override { return "ForLoop"; }
  TslKind ValueKind() const override { return KIND_STATEMENT; }
  TslPtr Clone() override {
    return new ForLoopThing({interp, line}, CloneNode(start_), CloneNode(condition_), CloneNode(step_),
                            CloneNode(body_));
  }
  std::vector<TslPtr> ChildNodes() const override { return {start_, condition_, step_, body_}; }

  // A loop that starts runs, whatever request an earlier statement of the same expression left.
  TslPtr Resolve() override {
    interp.flowState = FLOW_NORMAL;
    if (start_) start_->Resolve();
    while ((!condition_ || condition_->ToDouble() != 0) && RunPass(interp, body_)) {
      if (step_) step_->Resolve();
    }
    return nullptr;
  }

 private:
  const TslPtr start_, condition_, step_, body_;
};

class ForEachLoopThing final : public SyntaxNode {
 public:
  ForEachLoopThing(TslSite site, TslPtr variable, TslPtr collection, TslPtr body)
      : SyntaxNode(site.interp, site.line), variable_(variable), collection_(collection), body_(body) {}

  const char* TypeName() const override { return "ForEach"; }
  TslKind ValueKind() const override { return KIND_STATEMENT; }
  std::string Description() override { return "ForEachLoop"; }
  TslPtr Clone() override {
    return new ForEachLoopThing({interp, line}, CloneNode(variable_), CloneNode(collection_), CloneNode(body_));
  }
  std::vector<TslPtr> ChildNodes() const override { return {variable_, collection_, body_}; }

  TslPtr Resolve() override {
    interp.flowState = FLOW_NORMAL;
    const TslPtr collection = collection_ ? collection_->Resolve() : nullptr;
    if (!collection) return nullptr;
    const int count = collection->ElementCount();
    for (int i = 0; i < count && !interp.errorCount; ++i) {
      const TslPtr element = collection->Element(i + 1, line);
      if (variable_) variable_->Assign(element);
      if (interp.errorCount) break;
      if (element && element->IsMarkedForDelete()) continue;
      if (!RunPass(interp, body_)) break;
    }
    return nullptr;
  }

 private:
  const TslPtr variable_, collection_, body_;
};

class CtlFlowThing final : public SyntaxNode {
 public:
  CtlFlowThing(TslSite site, TslFlow flow, TslPtr value)
      : SyntaxNode(site.interp, site.line), flow_(flow), value_(value) {}

  const char* TypeName() const override { return "CtlFlow"; }
  std::string Description() override { return "CtlFlow " + std::to_string(int(flow_)); }
  TslPtr Clone() override { return new CtlFlowThing({interp, line}, flow_, CloneNode(value_)); }
  std::vector<TslPtr> ChildNodes() const override { return {value_}; }

  TslPtr Resolve() override {
    if (value_) interp.pendingReturn = value_->Resolve();
    if (!interp.Stopping()) interp.flowState = flow_;
    return nullptr;
  }

 private:
  const TslFlow flow_;
  const TslPtr value_;
};

class IfElseThing final : public SyntaxNode {
 public:
  IfElseThing(TslSite site, TslNodes branches, TslPtr otherwise)
      : SyntaxNode(site.interp, site.line), branches_(std::move(branches)), otherwise_(otherwise) {}

  const char* TypeName() const override { return "IfElse"; }
  TslKind ValueKind() const override { return KIND_STATEMENT; }
  TslPtr Clone() override { return new IfElseThing({interp, line}, CloneNodes(branches_), CloneNode(otherwise_)); }
  /// The first condition and body, the elsif parts' conditions and bodies as one list (null without any), and what
  /// runs otherwise.
  std::vector<TslPtr> ChildNodes() const override {
    const auto branch = [&](size_t i) { return i < branches_.size() ? branches_[i] : TslPtr(); };
    const TslPtr elsifs =
        branches_.size() > 2 ? new StmtListThing({interp, line}, {branches_.begin() + 2, branches_.end()}) : nullptr;
    return {branch(0), branch(1), elsifs, otherwise_};
  }

  // The first branch whose condition holds runs; a missing condition doesn't hold.
  TslPtr Resolve() override {
    for (size_t i = 0; i + 1 < branches_.size(); i += 2) {
      const bool holds = branches_[i] && branches_[i]->ToDouble() != 0;
      if (interp.Stopping()) return nullptr;
      if (holds) {
        if (branches_[i + 1]) branches_[i + 1]->Resolve();
        return nullptr;
      }
    }
    if (otherwise_) otherwise_->Resolve();
    return nullptr;
  }

 private:
  const TslNodes branches_;
  const TslPtr otherwise_;
};

/// `local a, b, c`: empties each name's variable until the statement list that is running ends.
class LocalDefThing final : public TslRef {
 public:
  /// `names` is a statement list of the names' IdentThings.
  LocalDefThing(TslInterp& interp, TslPtr names, int line) : TslRef(interp, line), names_(std::move(names)) {}

  const char* TypeName() const override { return "LocalDef"; }
  TslKind ValueKind() const override { return KIND_STATEMENT; }
  std::string Description() override { return "LocalDef"; }
  TslPtr Clone() override { return new LocalDefThing(interp, names_ ? names_->Clone() : nullptr, line); }
  std::vector<TslPtr> ChildNodes() const override { return {names_}; }

  TslPtr Resolve() override {
    const auto* list = names_.As<StmtListThing>();
    if (!list) return nullptr;
    for (const TslPtr& entry : list->Statements()) {
      if (!entry) continue;
      const std::string name = entry->ToString();
      Shadow(interp, name, interp.GetGlobal(name), nullptr);
    }
    return nullptr;
  }

 private:
  const TslPtr names_;
};

/// Measures how much of this thread's stack the running script functions have taken.
class StackGuard {
 public:
  StackGuard() : outermost_(base_ == 0) {
    if (outermost_) base_ = Here();
  }
  ~StackGuard() {
    if (outermost_) base_ = 0;
  }
  /// Leaves half of the usual 8 MB for one function's deepest expression and the engine below it.
  bool Exhausted() const { return base_ - Here() > 4 << 20; }

 private:
  static intptr_t Here() { return reinterpret_cast<intptr_t>(__builtin_frame_address(0)); }

  static inline thread_local intptr_t base_ = 0;
  const bool outermost_;
};

/// The entry of a running function on the profiler's function stack, while the profiler is on.
class ProfiledFunction {
 public:
  ProfiledFunction(TslInterp& interp, std::string_view name) : profiler_(interp.profiler.get()) {
    if (profiler_) profiler_->functions.emplace_back(name.empty() ? "(callback)" : name);
  }
  ProfiledFunction(const ProfiledFunction&) = delete;
  ~ProfiledFunction() {
    if (profiler_) profiler_->functions.pop_back();
  }

 private:
  TslProfiler* profiler_;
};

class FunctionDefThing final : public TslRef {
 public:
  /// `parameters` are the names' IdentThings.
  FunctionDefThing(TslSite site, TslNodes parameters, TslPtr body)
      : TslRef(site.interp, site.line), parameters_(std::move(parameters)), body_(body) {
    for (const TslPtr& parameter : parameters_) {
      names_.push_back(parameter->ToString());
      variables_.push_back(&interp.GetGlobal(names_.back()));
    }
  }

  const char* TypeName() const override { return "FunctionDef"; }
  TslKind ValueKind() const override { return KIND_FUNCTION; }
  TslPtr Clone() override { return new FunctionDefThing({interp, line}, CloneNodes(parameters_), CloneNode(body_)); }
  /// The list of the parameters' names (null without parameters), then the body.
  std::vector<TslPtr> ChildNodes() const override {
    return {parameters_.empty() ? nullptr : new StmtListThing({interp, line}, parameters_), body_};
  }

  TslPtr FunEval(std::string_view name, const TslCall& call) override {
    // Profiled under its name from the moment it is called, a call refused for its arguments included.
    const ProfiledFunction profiled(interp, name);
    if (call.args.size() != parameters_.size()) return call.Error("Wrong number of arguments supplied");
    const StackGuard stack;
    if (stack.Exhausted() || interp.callLines.size() > kDeepestCall) {
      call.Error("Calls nested too deeply");
      interp.unwinding = true;
      return nullptr;
    }

    interp.pendingReturn = nullptr;
    const size_t mark = interp.savedLocals.size();
    for (size_t i = 0; i < parameters_.size(); ++i) Shadow(interp, names_[i], *variables_[i], call.args[i]);
    if (body_) body_->Resolve();
    RestoreLocals(interp, mark);
    if (!interp.Stopping()) interp.flowState = FLOW_NORMAL;
    return std::move(interp.pendingReturn);
  }

 private:
  static constexpr size_t kDeepestCall = 5000;

  const TslNodes parameters_;
  /// Each parameter's name and the one object that the name stands for.
  std::vector<std::string> names_;
  std::vector<TslRef*> variables_;
  const TslPtr body_;
};

class FunctionCallThing final : public SyntaxNode {
 public:
  FunctionCallThing(TslSite site, TslPtr object, std::string name, TslNodes arguments)
      : SyntaxNode(site.interp, site.line), object_(object), name_(std::move(name)), arguments_(std::move(arguments)) {}

  const char* TypeName() const override { return "FunctionCall"; }
  TslKind ValueKind() const override { return KIND_FUNCTION; }
  TslPtr Clone() override {
    return new FunctionCallThing({interp, line}, CloneNode(object_), name_, CloneNodes(arguments_));
  }
  /// The name, the list of the arguments (null without arguments) and the object of a member call (null for a plain
  /// call).
  std::vector<TslPtr> ChildNodes() const override {
    return {new IdentThing(interp, name_, line),
            arguments_.empty() ? nullptr : new StmtListThing({interp, line}, arguments_), object_};
  }

  TslPtr Resolve() override {
    if (!object_ && !named_) {
      named_ = &interp.GetGlobal(name_);
      variable_ = dynamic_cast<ContainerObThing*>(named_);
    }
    const TslPtr callee = object_ ? object_->Resolve() : named_;
    const bool unevaluated = callee && callee->TakesUnevaluatedArgs();

    interp.callLines.push_back(line);
    TslNodes values = arguments_;
    if (!unevaluated) {
      for (TslPtr& value : values) value = value ? value->Resolve() : nullptr;
    }
    const bool undefined = variable_ && !variable_->Content();
    TslPtr result = callee && !undefined ? callee->FunEval(name_, {interp, values, line}) : nullptr;
    interp.callLines.pop_back();

    if (!callee) return Error("Call to a non-function");
    if (undefined) return Error("Call to an undefined function '" + name_ + "'\n");
    return result;
  }

 private:
  const TslPtr object_;
  const std::string name_;
  const TslNodes arguments_;
  /// A name's object never changes, so a plain call looks it up once.
  TslRef* named_ = nullptr;
  ContainerObThing* variable_ = nullptr;
};

}  // namespace

TslPtr NewStmtListThing(TslSite site, TslNodes statements) { return new StmtListThing(site, std::move(statements)); }

TslPtr NewOutputterThing(TslSite site, TslPtr expression) { return new OutputterThing(site, expression); }

TslPtr NewForLoopThing(TslSite site, TslPtr start, TslPtr condition, TslPtr step, TslPtr body) {
  return new ForLoopThing(site, start, condition, step, body);
}

TslPtr NewForEachLoopThing(TslSite site, TslPtr variable, TslPtr collection, TslPtr body) {
  return new ForEachLoopThing(site, variable, collection, body);
}

TslPtr NewCtlFlowThing(TslSite site, TslFlow flow, TslPtr value) { return new CtlFlowThing(site, flow, value); }

TslPtr NewIfElseThing(TslSite site, TslNodes branches, TslPtr otherwise) {
  return new IfElseThing(site, std::move(branches), otherwise);
}

TslPtr NewLocalDefThing(TslSite site, TslPtr names) {
  return new LocalDefThing(site.interp, std::move(names), site.line);
}

TslPtr NewFunctionDefThing(TslSite site, TslNodes parameters, TslPtr body) {
  return new FunctionDefThing(site, std::move(parameters), body);
}

TslPtr NewFunctionCallThing(TslSite site, TslPtr object, std::string name, TslNodes arguments) {
  return new FunctionCallThing(site, object, std::move(name), std::move(arguments));
}
