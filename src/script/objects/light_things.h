// Lights.
#pragma once

#include "script/objects/wrapper.h"

/// `Lite`: every light; `new` adds one.
class MrvLiteListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvLiteList"; }
  TslPtr Clone() override { return new MrvLiteListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
  /// AddAttr, RemAttr and DefAttr.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the LITE table.
class MrvLiteThing : public MrvWrapperThing {
 public:
  MrvLiteThing(TslInterp& interp, int light, int line = 0) : MrvWrapperThing(interp, line, light) {}
  const char* TypeName() const override { return "MrvLite"; }
  TslPtr Clone() override { return new MrvLiteThing(interp, first, line); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  /// ClearIllumination.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};
