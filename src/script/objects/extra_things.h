// Extra points: free 3-D points of the scene, shown as helpers.
#pragma once

#include "script/objects/wrapper.h"

/// `Extra`: every extra point; `new` adds one.
class MrvExtraPtListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvExtraPtList"; }
  TslPtr Clone() override { return new MrvExtraPtListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the EXTRA table.
class MrvExtraPtThing : public MrvWrapperThing {
 public:
  MrvExtraPtThing(TslInterp& interp, int point, int line = 0) : MrvWrapperThing(interp, line, point) {}
  const char* TypeName() const override { return "MrvExtraPt"; }
  TslPtr Clone() override { return new MrvExtraPtThing(interp, first, line); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};
