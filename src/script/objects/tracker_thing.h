// One tracker.
#pragma once

#include "script/objects/wrapper.h"

/// `first` is its index in the TRACKER table.
class MrvTrkThing : public MrvWrapperThing {
 public:
  // The index comes before the line, the reverse of the base constructor, because RemakeAs passes
  // the numbers first and the line last; both are ints, so a swap would still compile.
  MrvTrkThing(TslInterp& interp, int tracker, int line = 0) : MrvWrapperThing(interp, line, tracker) {}
  const char* TypeName() const override { return "MrvTrk"; }
  TslPtr Clone() override { return new MrvTrkThing(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<MrvTrkThing>(first); }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};
