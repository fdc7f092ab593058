// `ColorPref`: the colours of the interface, the views and the graph editor, by name or colour number.
#pragma once

#include "script/objects/wrapper.h"

class MrvColorPrefThing;

class MrvColorPrefListThing : public MrvIndexedListThing<MrvColorPrefListThing, MrvColorPrefThing> {
 public:
  using MrvIndexedListThing::MrvIndexedListThing;
  const char* TypeName() const override { return "MrvColorPrefList"; }
  int ElementCount() override;
  TslPtr LookupKey(std::string_view key, int line) override;
  /// `ByKind(n)`: the row of colour number n.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is the row of the colour table, from 0.
class MrvColorPrefThing : public MrvIndexedThing<MrvColorPrefThing> {
 public:
  using MrvIndexedThing::MrvIndexedThing;
  const char* TypeName() const override { return "MrvColorPref"; }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
};
