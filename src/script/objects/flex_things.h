// Flexes: every flex (`Flex`, where `new` adds one), one flex, and its solved ("way") and seed points.
#pragma once

#include "script/objects/wrapper.h"

class MrvFlexListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvFlexList"; }
  TslPtr Clone() override { return new MrvFlexListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
};

/// `first` is its index in the FLEX table.
class MrvFlexThing : public MrvWrapperThing {
 public:
  MrvFlexThing(TslInterp& interp, int flex, int line = 0) : MrvWrapperThing(interp, line, flex) {}
  const char* TypeName() const override { return "MrvFlex"; }
  TslPtr Clone() override { return new MrvFlexThing(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<MrvFlexThing>(first); }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};

/// The solved points; `first` is the flex.
class MrvFlexWayListThing : public MrvListWrapperThing {
 public:
  MrvFlexWayListThing(TslInterp& interp, int flex, int line = 0) : MrvListWrapperThing(interp, line, flex) {}
  const char* TypeName() const override { return "MrvFlexWayList"; }
  TslPtr Clone() override { return new MrvFlexWayListThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// The seed points, which a locked flex keeps; `first` is the flex.
class MrvFlexSeedListThing : public MrvListWrapperThing {
 public:
  MrvFlexSeedListThing(TslInterp& interp, int flex, int line = 0) : MrvListWrapperThing(interp, line, flex) {}
  const char* TypeName() const override { return "MrvFlexSeedList"; }
  TslPtr Clone() override { return new MrvFlexSeedListThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};
