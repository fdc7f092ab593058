// `Scene`: the scene as a whole, and the application around it.
#pragma once

#include "script/objects/wrapper.h"

class MrvSceneThing : public MrvWrapperThing {
 public:
  explicit MrvSceneThing(TslInterp& interp, int line = 0) : MrvWrapperThing(interp, line) {}
  const char* TypeName() const override { return "MrvScene"; }
  TslPtr Clone() override { return new MrvSceneThing(interp, line); }
  double Compare(TslRef&) override { return 1; }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};
