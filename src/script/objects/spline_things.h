// Roto splines: a shot's list of them, one spline, and its vertices.
#pragma once

#include "script/objects/wrapper.h"

/// A shot's splines in drawing order; `first` is the shot. `new` adds an empty spline.
class MrvShotSplineListThing : public MrvItemListThing {
 public:
  MrvShotSplineListThing(TslInterp& interp, int shot, int line = 0) : MrvItemListThing(interp, line, shot) {}
  const char* TypeName() const override { return "MrvShotSplineList"; }
  TslPtr Clone() override { return new MrvShotSplineListThing(interp, first, line); }
  MV_TSL_OWN_ELEMENTS;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the SPLINE table.
class MrvSplineThing : public MrvWrapperThing {
 public:
  MrvSplineThing(TslInterp& interp, int spline, int line = 0) : MrvWrapperThing(interp, line, spline) {}
  const char* TypeName() const override { return "MrvSpline"; }
  TslPtr Clone() override { return new MrvSplineThing(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<MrvSplineThing>(first); }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};

/// A spline's vertices, its centre and handle first; `first` is the spline.
class MrvSplineVtxListThing : public MrvItemListThing {
 public:
  MrvSplineVtxListThing(TslInterp& interp, int spline, int line = 0) : MrvItemListThing(interp, line, spline) {}
  const char* TypeName() const override { return "MrvSplineVtxList"; }
  TslPtr Clone() override { return new MrvSplineVtxListThing(interp, first, line); }
  MV_TSL_OWN_ELEMENTS;
};

/// `first` is the spline, `second` the vertex.
class MrvSplineVtxThing : public MrvWrapperThing {
 public:
  MrvSplineVtxThing(TslInterp& interp, int spline, int vertex, int line = 0)
      : MrvWrapperThing(interp, line, spline, vertex) {}
  const char* TypeName() const override { return "MrvSplineVtx"; }
  TslPtr Clone() override { return new MrvSplineVtxThing(interp, first, second, line); }
  Remake Remaker() const override { return RemakeAs<MrvSplineVtxThing>(first, second); }
  MV_TSL_OWN_MEMBERS;
  /// Vertices go at once, never the centre or the handle.
  bool MarkForDelete() override;
};
