// Checklines: an object's 2-D line segments of known direction (`obj.line`). Deleting one takes effect at once.
#pragma once

#include "script/objects/wrapper.h"

/// `first` is the object.
class MrvChecklineListThing : public MrvItemListThing {
 public:
  MrvChecklineListThing(TslInterp& interp, int object, int line = 0) : MrvItemListThing(interp, line, object) {}
  const char* TypeName() const override { return "MrvChecklineList"; }
  TslPtr Clone() override { return new MrvChecklineListThing(interp, first, line); }
  MV_TSL_OWN_ELEMENTS;
};

/// `first` is the object, `second` the checkline.
class MrvChecklineThing : public MrvWrapperThing {
 public:
  MrvChecklineThing(TslInterp& interp, int object, int checkline, int line = 0)
      : MrvWrapperThing(interp, line, object, checkline) {}
  const char* TypeName() const override { return "MrvCheckline"; }
  TslPtr Clone() override { return new MrvChecklineThing(interp, first, second, line); }
  Remake Remaker() const override { return RemakeAs<MrvChecklineThing>(first, second); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  bool MarkForDelete() override;
};
