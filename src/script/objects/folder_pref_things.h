// `FolderPref`: the default folders of the preferences, by name ("Exports", "Scripts" ...).
#pragma once

#include <string>

#include "script/objects/wrapper.h"

// Holds no folder data of its own: count, elements and keys are read from the user's presets on
// each call, so changes made elsewhere show up at once.
class MrvFolderPrefListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvFolderPrefList"; }
  TslPtr Clone() override { return new MrvFolderPrefListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  bool SetKey(std::string_view key, const TslPtr& value, TslRef& owner) override;
};

/// Follows its folder by name, not by place.
class MrvFolderPrefThing : public TslRef {
 public:
  // Inside the initialiser's parentheses `name` is the parameter, not the member, so the caller's
  // string is moved into the object.
  MrvFolderPrefThing(TslInterp& interp, std::string name, int line = 0) : TslRef(interp, line), name(std::move(name)) {}
  const char* TypeName() const override { return "MrvFolderPref"; }
  TslPtr Clone() override { return new MrvFolderPrefThing(interp, name, line); }
  // Orders by name, with 0 for two objects of the same folder. The cast is unchecked, so `other`
  // must be a MrvFolderPrefThing.
  double Compare(TslRef& other) override { return name.compare(static_cast<MrvFolderPrefThing&>(other).name); }
  std::string Description() override { return "MrvFolderPref " + name; }
  TslPtr GetAttribute(std::string_view attribute, int line) override;
  bool SetAttribute(std::string_view attribute, const TslPtr& value, TslRef& owner) override;

  // Const because it is the object's whole identity: Compare, Clone and the preset lookups depend
  // on it.
  const std::string name;
};
