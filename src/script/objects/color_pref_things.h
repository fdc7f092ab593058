// `ColorPref`: the colours of the interface, the views and the graph editor, by name or colour number.
#pragma once

#include "script/objects/wrapper.h"

class MrvColorPrefListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvColorPrefList"; }
  TslPtr Clone() override { return new MrvColorPrefListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  /// `ByKind(n)`: the row of colour number n.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is the row of the colour table, from 0.
class MrvColorPrefThing : public MrvWrapperThing {
 public:
  MrvColorPrefThing(TslInterp& interp, int row, int line = 0) : MrvWrapperThing(interp, line, row) {}
  const char* TypeName() const override { return "MrvColorPref"; }
  TslPtr Clone() override { return new MrvColorPrefThing(interp, first, line); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
};
