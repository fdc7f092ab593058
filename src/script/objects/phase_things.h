// Phases: the nodes of the solve graph, their parameters by name, their inputs and tracker sets.
#pragma once

#include "script/objects/wrapper.h"

/// `Phase`: every phase, by index or by name.
class MrvPhaseListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvPhaseList"; }
  TslPtr Clone() override { return new MrvPhaseListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the PHASE table.
class MrvPhaseThing : public MrvWrapperThing {
 public:
  MrvPhaseThing(TslInterp& interp, int phase, int line = 0) : MrvWrapperThing(interp, line, phase) {}
  const char* TypeName() const override { return "MrvPhase"; }
  TslPtr Clone() override { return new MrvPhaseThing(interp, first, line); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};

/// Scene.NewPhase: a kind number, or a kind's name.
TslPtr NewPhaseFromScript(const TslCall& call);
