// Geometric constraints: every constraint (`Constraint`), an object's (`obj.constraints`, where `new` adds one), and a
// constraint's trackers and child constraints.
#pragma once

#include "script/objects/wrapper.h"

/// `first` is its index in the ADVCNS table.
class MrvAdvCnsThing : public MrvWrapperThing {
 public:
  // `line` is the script line the thing was made on; code without one leaves it 0.
  MrvAdvCnsThing(TslInterp& interp, int constraint, int line = 0) : MrvWrapperThing(interp, line, constraint) {}
  const char* TypeName() const override { return "MrvConstraint"; }
  // The copy holds the same index, so it names the same constraint; nothing in the scene is
  // duplicated.
  TslPtr Clone() override { return new MrvAdvCnsThing(interp, first, line); }
  // The index is all that is needed to make the thing again.
  Remake Remaker() const override { return RemakeAs<MrvAdvCnsThing>(first); }
  // Declares GetAttribute, SetAttribute and FunEval, which the .cpp defines for this class.
  MV_TSL_OWN_MEMBERS;
  // False when the constraint is no longer live; otherwise the deletion is deferred, not carried
  // out.
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};

// Every constraint of the scene, in table order. It has no `first`, so it depends on the scene
// alone and cannot go stale with an item.
class MrvAdvCnsListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvConstraintList"; }
  TslPtr Clone() override { return new MrvAdvCnsListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  // By the constraint's name; null when there is none.
  TslPtr LookupKey(std::string_view key, int line) override;
  // Answers for the kinds of constraint and the user attributes, not for any one constraint.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is the object.
class MrvAdvCnsObjListThing : public MrvItemListThing {
 public:
  MrvAdvCnsObjListThing(TslInterp& interp, int object, int line = 0) : MrvItemListThing(interp, line, object) {}
  const char* TypeName() const override { return "MrvConstraintObjList"; }
  TslPtr Clone() override { return new MrvAdvCnsObjListThing(interp, first, line); }
  int ElementCount() override;
  // Null, without an error, when the place is in the list but leads to no constraint.
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  // Adds a constraint to this object; null when the object is no longer live.
  TslPtr NewElement() override;
  // Adds `Move` to the members that the list of all constraints has.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is the constraint.
class MrvAdvCnsListTrkThing : public MrvItemListThing {
 public:
  MrvAdvCnsListTrkThing(TslInterp& interp, int constraint, int line = 0) : MrvItemListThing(interp, line, constraint) {}
  const char* TypeName() const override { return "MrvConstraintListTrk"; }
  TslPtr Clone() override { return new MrvAdvCnsListTrkThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  /// Index count + 1 appends; a tracker already listed elsewhere stays where it is.
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  // By the tracker's name, among the listed trackers only.
  TslPtr LookupKey(std::string_view key, int line) override;
  // Takes the tracker edits of the constraint itself, under the same names and rules.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is the constraint.
class MrvAdvCnsListCnsThing : public MrvItemListThing {
 public:
  MrvAdvCnsListCnsThing(TslInterp& interp, int constraint, int line = 0) : MrvItemListThing(interp, line, constraint) {}
  const char* TypeName() const override { return "MrvConstraintListCns"; }
  TslPtr Clone() override { return new MrvAdvCnsListCnsThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  /// Index count + 1 appends.
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  // Makes a new constraint on the same object and lists it as a child in one step.
  TslPtr NewElement() override;
  // Takes the child edits of the constraint itself; the tracker ones are refused.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};
