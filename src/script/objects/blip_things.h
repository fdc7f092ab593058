// Blips: the features that automatic tracking finds on each frame of a shot.
#pragma once

#include "script/objects/wrapper.h"

/// A shot's blips on the script's frame, read anew at each call; `first` is the shot.
class MrvBlipListThing : public MrvItemListThing {
 public:
  MrvBlipListThing(TslInterp& interp, int shot, int line = 0) : MrvItemListThing(interp, line, shot) {}
  const char* TypeName() const override { return "MrvBlipList"; }
  TslPtr Clone() override { return new MrvBlipListThing(interp, first, line); }
  MV_TSL_OWN_ELEMENTS;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// One blip: `first` is the shot, `frame` the frame it was made for, `second` its index in that frame's list.
class MrvBlipThing : public MrvWrapperThing {
 public:
  MrvBlipThing(TslInterp& interp, int shot, int frame, int index, int line = 0)
      : MrvWrapperThing(interp, line, shot, index), frame(frame) {}
  const char* TypeName() const override { return "MrvBlip"; }
  TslPtr Clone() override { return new MrvBlipThing(interp, first, frame, second, line); }
  Remake Remaker() const override { return RemakeAs<MrvBlipThing>(first, frame, second); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  /// By shot, then frame, then index: blips of different frames are different blips.
  double Compare(TslRef& other) override {
    const auto& that = static_cast<MrvBlipThing&>(other);
    if (first != that.first) return first - that.first;
    return frame != that.frame ? frame - that.frame : second - that.second;
  }

  const int frame;
};
