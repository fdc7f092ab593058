// Shots.
#pragma once

#include "script/objects/wrapper.h"

/// `Shot`: every shot.
class MrvShotListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvShotList"; }
  TslPtr Clone() override { return new MrvShotListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  /// AddAttr, RemAttr and DefAttr.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the SHOT table.
class MrvShotThing : public MrvWrapperThing {
 public:
  MrvShotThing(TslInterp& interp, int shot, int line = 0) : MrvWrapperThing(interp, line, shot) {}
  const char* TypeName() const override { return "MrvShot"; }
  TslPtr Clone() override { return new MrvShotThing(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<MrvShotThing>(first); }
  MV_TSL_OWN_MEMBERS;
};
/// The calls on a shot's footage: preprocessor sets, distortion maps, the frame fetcher.
std::span<const ThingMember<MrvShotThing>> ShotMediaMembers();

/// The metadata of the shot `first`'s image at `frame`, as texts or (`second` 1) as numbers.
class MrvShotMetaThing : public MrvWrapperThing {
 public:
  MrvShotMetaThing(TslInterp& interp, int shot, int numbers, int line = 0)
      : MrvWrapperThing(interp, line, shot, numbers) {}
  const char* TypeName() const override { return "MrvShotMeta"; }
  TslPtr Clone() override { return new MrvShotMetaThing(interp, first, second, line); }
  Remake Remaker() const override { return RemakeAs<MrvShotMetaThing>(first, second); }
  TslPtr GetAttribute(std::string_view name, int line) override;
};

/// The stereo relation of the pair whose left shot is `first`.
class MrvStereoShotThing : public MrvWrapperThing {
 public:
  MrvStereoShotThing(TslInterp& interp, int leftShot, int line = 0) : MrvWrapperThing(interp, line, leftShot) {}
  const char* TypeName() const override { return "MrvStereoShot"; }
  TslPtr Clone() override { return new MrvStereoShotThing(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<MrvStereoShotThing>(first); }
  MV_TSL_OWN_MEMBERS;
};
