// Phases: the nodes of the solve graph, their parameters by name, their inputs and tracker sets.
#pragma once

#include "script/objects/wrapper.h"

class MrvPhaseThing;

/// `Phase`: every phase, by index or by name.
class MrvPhaseListThing : public MrvIndexedListThing<MrvPhaseListThing, MrvPhaseThing> {
 public:
  using MrvIndexedListThing::MrvIndexedListThing;
  const char* TypeName() const override { return "MrvPhaseList"; }
  int ElementCount() override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

  static constexpr std::string_view kOutOfRange = "phase index out of range";
};

/// `first` is its index in the PHASE table.
class MrvPhaseThing : public MrvIndexedThing<MrvPhaseThing> {
 public:
  using MrvIndexedThing::MrvIndexedThing;
  const char* TypeName() const override { return "MrvPhase"; }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};

/// Scene.NewPhase: a kind number, or a kind's name.
TslPtr NewPhaseFromScript(const TslCall& call);
