// Notes: the text notes that the viewports show.
#pragma once

#include "script/objects/wrapper.h"

class MrvNoteThing;

/// `Note`: every note, by index or by name ("Note3"); `new` adds one.
class MrvNoteListThing : public MrvIndexedListThing<MrvNoteListThing, MrvNoteThing> {
 public:
  using MrvIndexedListThing::MrvIndexedListThing;
  const char* TypeName() const override { return "MrvNoteList"; }
  int ElementCount() override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the NOTE table.
class MrvNoteThing : public MrvIndexedThing<MrvNoteThing> {
 public:
  using MrvIndexedThing::MrvIndexedThing;
  const char* TypeName() const override { return "MrvNote"; }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};
