// Cameras and moving objects, and the lists that reach them and their trackers.
#pragma once

#include <optional>

#include "script/objects/wrapper.h"

/// One camera or moving object; `first` is its index in the OBJECT table.
class MrvObjThing : public MrvWrapperThing {
 public:
  MrvObjThing(TslInterp& interp, int object, int line = 0) : MrvWrapperThing(interp, line, object) {}
  const char* TypeName() const override { return "MrvObj"; }
  TslPtr Clone() override { return new MrvObjThing(interp, first, line); }
  Remake Remaker() const override { return RemakeAs<MrvObjThing>(first); }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};

/// The lens calculation, key types, motion profile and link parameters of a camera or moving object.
std::span<const ThingAttribute<MrvObjThing>> ObjectLensAttributes();
/// Reads "lensmode" N, "lensparam" N and its IsKeyed and Animated forms; false when the name is none of them.
bool GetLensParameterFamily(MrvObjThing& thing, std::string_view name, int line, TslPtr& result);
/// Writes one: nothing when the name is none of them, else whether the write was taken.
std::optional<bool> SetLensParameterFamily(MrvObjThing& thing, std::string_view name, const TslPtr& value);

/// The GeoH transforms and the seven joint parameters' families (geoLock3, geoPivotW5 ...) of a GeoH object.
std::span<const ThingAttribute<MrvObjThing>> ObjectGeoHAttributes();
/// Reads a parameter family; false when the name is none of them.
bool GetGeoHParameter(MrvObjThing& thing, std::string_view name, int line, TslPtr& result);
/// Writes one; false when the name is none of them or the value no number.
bool SetGeoHParameter(MrvObjThing& thing, std::string_view name, const TslPtr& value);
/// GeoHTrack, GeoMakeRoot, the vertex weight calls ...
std::span<const ThingMember<MrvObjThing>> ObjectGeoHMembers();

/// Compensates points for the object's anamorphic distance at the frame; `transform` takes them from the script into
/// the object's (or with a `mesh`, that mesh's) coordinates first.
TslPtr NewADCompensator(TslInterp& interp, int object, int mesh, bool withScale, const Transform& transform, int frame,
                        int line);

/// `Obj`: every object, cameras included.
class MrvObjListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvObjList"; }
  TslPtr Clone() override { return new MrvObjListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `Cam`: the cameras; `new` adds one.
class MrvCamListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvCamList"; }
  TslPtr Clone() override { return new MrvCamListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
};

/// The objects of the shot `first`; `new` adds a moving object to it.
class MrvShotObjListThing : public MrvWrapperThing {
 public:
  MrvShotObjListThing(TslInterp& interp, int shot, int line = 0) : MrvWrapperThing(interp, line, shot) {}
  const char* TypeName() const override { return "MrvShotObjList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  TslPtr Clone() override { return new MrvShotObjListThing(interp, first, line); }
  MV_TSL_OWN_ELEMENTS;
};

/// `Trk`: every tracker.
class MrvTrkListThing : public MrvListWrapperThing {
 public:
  using MrvListWrapperThing::MrvListWrapperThing;
  const char* TypeName() const override { return "MrvTrkList"; }
  TslPtr Clone() override { return new MrvTrkListThing(interp, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// The trackers of the object `first`, in its list's order; `new` adds one.
class MrvObjTrkListThing : public MrvWrapperThing {
 public:
  MrvObjTrkListThing(TslInterp& interp, int object, int line = 0) : MrvWrapperThing(interp, line, object) {}
  const char* TypeName() const override { return "MrvObjTrkList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  TslPtr Clone() override { return new MrvObjTrkListThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
};
