// A shot's image-preprocessor settings for scripts: `Shot[1].live` is what the shot uses now, `Shot[1].preset` the
// named presets stored with it, one of which may be active.
#pragma once

#include "script/objects/wrapper.h"

/// `first` is the shot; its stored presets in the order of the PREPSET table.
class MrvShotPrepListThing : public MrvItemListThing {
 public:
  MrvShotPrepListThing(TslInterp& interp, int shot, int line = 0) : MrvItemListThing(interp, line, shot) {}
  const char* TypeName() const override { return "MrvShotPrepList"; }
  TslPtr Clone() override { return new MrvShotPrepListThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  /// A preset of the shot's present settings, which becomes the active one.
  TslPtr NewElement() override;
};

/// The live settings of shot `second` when `first` is SHOT, or stored preset `second` when `first` is PREPSET.
class MrvPrepSetThing : public MrvWrapperThing {
 public:
  MrvPrepSetThing(TslInterp& interp, int sceneClass, int record, int line = 0)
      : MrvWrapperThing(interp, line, sceneClass, record) {}
  const char* TypeName() const override { return "MrvPrepSet"; }
  TslPtr Clone() override { return new MrvPrepSetThing(interp, first, second, line); }
  Remake Remaker() const override { return RemakeAs<MrvPrepSetThing>(first, second); }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;

  bool IsLive() const;
  /// False, after saying so, once the shot or the preset has gone.
  bool Exists() const;
  /// The shot that the settings belong to.
  int Shot() const;
};
