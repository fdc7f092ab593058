// Preferences: `Pref` by key, and each one's value, range and label.
#pragma once

#include "script/objects/wrapper.h"

class MrvPrefListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvPrefList"; }
  TslPtr Clone() override { return new MrvPrefListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  /// `Pref.key` reads the value of the preference `key`; assigning changes it.
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  /// The preferences that hold lists: their lengths and entries.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is the preference's number.
class MrvPrefThing : public MrvWrapperThing {
 public:
  MrvPrefThing(TslInterp& interp, int preference, int line = 0) : MrvWrapperThing(interp, line, preference) {}
  const char* TypeName() const override { return "MrvPref"; }
  TslPtr Clone() override { return new MrvPrefThing(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<MrvPrefThing>(first); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
};
