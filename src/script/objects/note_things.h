// Notes: the text notes that the viewports show.
#pragma once

#include "script/objects/wrapper.h"

/// `Note`: every note, by index or by name ("Note3"); `new` adds one.
class MrvNoteListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvNoteList"; }
  TslPtr Clone() override { return new MrvNoteListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the NOTE table.
class MrvNoteThing : public MrvWrapperThing {
 public:
  MrvNoteThing(TslInterp& interp, int note, int line = 0) : MrvWrapperThing(interp, line, note) {}
  const char* TypeName() const override { return "MrvNote"; }
  TslPtr Clone() override { return new MrvNoteThing(interp, first, line); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};
