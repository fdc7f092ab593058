// Lights.
#pragma once

#include "script/objects/wrapper.h"

class MrvLiteThing;

/// `Lite`: every light; `new` adds one.
class MrvLiteListThing : public MrvIndexedListThing<MrvLiteListThing, MrvLiteThing> {
 public:
  using MrvIndexedListThing::MrvIndexedListThing;
  const char* TypeName() const override { return "MrvLiteList"; }
  int ElementCount() override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
  /// AddAttr, RemAttr and DefAttr.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the LITE table.
class MrvLiteThing : public MrvIndexedThing<MrvLiteThing> {
 public:
  using MrvIndexedThing::MrvIndexedThing;
  const char* TypeName() const override { return "MrvLite"; }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  /// ClearIllumination.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};
