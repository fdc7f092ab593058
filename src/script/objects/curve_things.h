// 2-D curves: every curve (`Curve`), a flex's (`flex.curve`), one curve, and its control points (`curve.cp`).
// Points are the curve's image coordinates as stored.
#pragma once

#include "script/objects/wrapper.h"

class MrvCurveListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvCurveList"; }
  TslPtr Clone() override { return new MrvCurveListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
};

/// The curves of the flex `first`, in index order.
class MrvFlexCurveListThing : public MrvItemListThing {
 public:
  MrvFlexCurveListThing(TslInterp& interp, int flex, int line = 0) : MrvItemListThing(interp, line, flex) {}
  const char* TypeName() const override { return "MrvFlexCurveList"; }
  TslPtr Clone() override { return new MrvFlexCurveListThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
};

/// `first` is its index in the CURVE table.
class MrvCurveThing : public MrvWrapperThing {
 public:
  MrvCurveThing(TslInterp& interp, int curve, int line = 0) : MrvWrapperThing(interp, line, curve) {}
  const char* TypeName() const override { return "MrvCurve"; }
  TslPtr Clone() override { return new MrvCurveThing(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<MrvCurveThing>(first); }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};

/// `first` is the curve.
class MrvCurveCPListThing : public MrvListWrapperThing {
 public:
  MrvCurveCPListThing(TslInterp& interp, int curve, int line = 0) : MrvListWrapperThing(interp, line, curve) {}
  const char* TypeName() const override { return "MrvCurveCPList"; }
  TslPtr Clone() override { return new MrvCurveCPListThing(interp, first, line); }
  MV_TSL_OWN_ELEMENTS;
};

/// `first` is the curve, `second` the control point.
class MrvCurveCPThing : public MrvWrapperThing {
 public:
  MrvCurveCPThing(TslInterp& interp, int curve, int point, int line = 0)
      : MrvWrapperThing(interp, line, curve, point) {}
  const char* TypeName() const override { return "MrvCurveCP"; }
  TslPtr Clone() override { return new MrvCurveCPThing(interp, first, second, line); }
  Remake Remaker() const override { return RemakeAs<MrvCurveCPThing>(first, second); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
};
