// The member calls of a camera or moving object: its paths, its trackers, and the tools that work on it.
#include "core/math/handed.h"
#include "engine/autotrack/tools/cleanup.h"
#include "engine/autotrack/tools/erratic.h"
#include "engine/lens/anamorphic.h"
#include "engine/lens/object_lens_queries.h"
#include "engine/lens/solver_lens.h"
#include "engine/preprocess/stabilizer.h"
#include "engine/solve/auto_place.h"
#include "engine/solve/path_filter.h"
#include "engine/solve/transform_applier.h"
#include "engine/solve/unsolve.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "scene/items/user_interface.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/axis_values.h"
#include "script/objects/constraint_things.h"
#include "script/objects/lens_solver_things.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"
#include "script/objects/scene_thing.h"
#include "script/objects/shot_things.h"
#include "script/objects/tracker_thing.h"

namespace {

using Member = ThingMember<MrvObjThing>;

// Dereferences the scene without a test. The members reach it through FunEval, which first turns
// away an object that is not live.
MrvI& SceneOf(MrvObjThing& thing) { return *thing.interp.scene; }

// The null result of a member that acts but has no value to give.
TslPtr Done() { return nullptr; }

/// A member that takes no arguments and gives nothing.
template <class Act>
TslPtr WithoutArguments(const TslCall& call, Act act) {
  // The count is tested before `act` runs, so a call with stray arguments changes nothing.
  if (call.Count() != 0) return call.NoSuchMember();
  act();
  return Done();
}

// Paths.

const Member kPathMembers[] = {
    {"ClearSeedTrans",
     [](MrvObjThing& t, const TslCall& call) {
       return WithoutArguments(call, [&] { Objects(SceneOf(t)).ClearSeedPathKeys(t.first); });
     }},
    {"ClearSolveTrans",
     [](MrvObjThing& t, const TslCall& call) {
       return WithoutArguments(call, [&] { Objects(SceneOf(t)).ClearObjSolvedPath(t.first); });
     }},
    {"ClearSeedFOV",
     [](MrvObjThing& t, const TslCall& call) {
       return WithoutArguments(call, [&] { Objects(SceneOf(t)).ClearObjSeedFOVKeys(t.first); });
     }},
    {"ClearSolveFOV",
     [](MrvObjThing& t, const TslCall& call) {
       return WithoutArguments(call, [&] { Objects(SceneOf(t)).ClearObjSolvedFOV(t.first); });
     }},
    {"RecalcSolvePath",
     [](MrvObjThing& t, const TslCall& call) {
       // The flag picks the track: false recalculates the solved one, true the seed one. The
       // field-of-view pair below uses it the same way.
       return WithoutArguments(call, [&] { Objects(SceneOf(t)).InterpolateObjPath(t.first, false); });
     }},
    {"RecalcSeedPath",
     [](MrvObjThing& t, const TslCall& call) {
       return WithoutArguments(call, [&] { Objects(SceneOf(t)).InterpolateObjPath(t.first, true); });
     }},
    {"RecalcSolveFOV",
     [](MrvObjThing& t, const TslCall& call) {
       return WithoutArguments(call, [&] { Objects(SceneOf(t)).InterpolateObjFOV(t.first, false); });
     }},
    {"RecalcSeedFOV",
     [](MrvObjThing& t, const TslCall& call) {
       return WithoutArguments(call, [&] { Objects(SceneOf(t)).InterpolateObjFOV(t.first, true); });
     }},
    {"SoftSetWithKey",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("nn")) return call.NoSuchMember();
       // Before the shot there is no frame to key: the call changes nothing, as path and field-of-view writes there.
       if (const int frame = t.Frame(); frame >= 0)
         Objects(SceneOf(t)).SetObjSoftLockKey(t.first, frame, call.Int(0), call.Int(1));
       return Done();
     }},
    {"SoftTruncate",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       Objects(SceneOf(t)).TruncateObjSoftLock(t.first, t.Frame(), call.Int(0));
       return Done();
     }},
};

// Trackers and copies.

/// A 1-based child index: the argument minus 1, toward zero.
int ChildPosition(const TslCall& call) { return TslTruncate(call.Number(0) - 1); }

// Serves both clone members, which differ only in `alone`. A camera answers as if the member did
// not exist, so only moving objects can be cloned.
TslPtr CloneObject(MrvObjThing& t, const TslCall& call, bool alone) {
  if (Objects(SceneOf(t)).IsCamera(t.first)) return call.NoSuchMember();
  return new MrvObjThing(t.interp, Objects(SceneOf(t)).CloneObject(t.first, alone), t.line);
}

// Members about the object's trackers, and the two that copy the object itself.
const Member kItemMembers[] = {
    {"Clone", [](MrvObjThing& t, const TslCall& call) { return CloneObject(t, call, false); }},
    {"CloneAlone", [](MrvObjThing& t, const TslCall& call) { return CloneObject(t, call, true); }},
    {"NTracker",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return call.Result(Trackers(SceneOf(t)).ObjTrackerCount(t.first));
     }},
    {"Tracker",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       // The argument is made whole before the range test: 3 gives position 2, 2.9 gives 1, and 0
       // gives -1, which is refused.
       const int position = ChildPosition(call);
       if (position < 0 || position >= Trackers(SceneOf(t)).ObjTrackerCount(t.first))
         return call.Error("invalid child index");
       // The position counts within the object's list; ObjTracker turns it into the tracker's
       // table index.
       return new MrvTrkThing(t.interp, Trackers(SceneOf(t)).ObjTracker(t.first, position), call.line);
     }},
    {"ClearSelect",
     [](MrvObjThing& t, const TslCall& call) {
       // The call is given no object, so the clearing is not limited to this object's trackers.
       return WithoutArguments(call, [&] { Trackers(SceneOf(t)).ClearTkSelection(); });
     }},
    {"UpdateZWT",
     [](MrvObjThing& t, const TslCall& call) {
       return WithoutArguments(call, [&] {
         // Lives until the lambda ends, so the whole update runs inside its scope. Keep it
         // declared before the update.
         const NestedTrackerAdjustment nested(SceneOf(t));
         Trackers(SceneOf(t)).UpdateObjZWTs(t.first);
       });
     }},
    {"FindErratic",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       ErraticAnalysis analysis(SceneOf(t), t.first);
       // The settings text has to be parsed before Run, which then fills both the list of trackers
       // and the report.
       analysis.ParseSettings(call.Text(0));
       std::vector<int> bad;
       std::string report;
       analysis.Run(bad, report);
       // The old selection goes first, so that afterwards exactly the trackers found are selected.
       // With none found, nothing stays selected.
       Trackers(SceneOf(t)).ClearTkSelection();
       for (int tracker : bad) Trackers(SceneOf(t)).SetTkSelected(tracker);
       return NewStringThing(t.interp, report, 0);
     }},
};

// The lens: parameters are numbered from 1.

std::optional<int> ParameterNumber(MrvObjThing& t, const TslCall& call, int argument = 0) {
  // Turns the script's number into the 0-based index that the object and lens calls take. For a
  // type with three parameters, 1 to 3 become 0 to 2, and 0 or 4 is an error. The error is raised
  // here, so a caller that gets nothing back has only to stop.
  const int n = call.Int(argument);
  const int type = Objects(SceneOf(t)).GetObjAdvLensType(t.first);
  // The type is checked first, so LensParamCount is asked only about a known type.
  if (!IsLensType(type) || n < 1 || n > LensParamCount(type)) {
    call.Error("Bad parameter number");
    return std::nullopt;
  }
  return n - 1;
}

/// Each point through the lens at the frame: forward adds the distortion, else it is removed.
TslPtr MapPoints(MrvObjThing& t, const TslCall& call, bool forward) {
  // Takes one point and gives one point, or takes a list and gives a list of the same length. An
  // entry that can't be mapped becomes null instead of being dropped, so results stay lined up
  // with the input.
  if (!call.Matches("a")) return call.NoSuchMember();
  MrvI& scene = SceneOf(t);
  // A frame before the shot is read as frame 0.
  const int frame = std::max(t.Frame(), 0);
  // Built once from the parameters at this frame and the aspect of the object's shot, then reused
  // for each point of a list.
  const SolverLens lens(Objects(scene).GetObjLensParams(t.first, frame),
                        Shots(scene).GetShotAspect(Objects(scene).GetObjShot(t.first)));
  // The field of view is in radians. An angle of 90 degrees gives 1 / tan(45 degrees) = 1, and 60
  // degrees gives about 1.73; a narrower view gives a larger focal value.
  const double focal = 1 / std::tan(Objects(scene).GetObjFOV(t.first, frame) / 2);
  const auto map = [&](const MvPoint& p) -> TslPtr {
    // Without distortion the point comes back exactly as given, in both directions.
    if (!lens.HasDistortion()) return call.Result(p);
    bool valid = true;
    const MvPoint mapped = forward ? lens.Distort(p, focal, &valid) : lens.Undistort(p, focal, &valid);
    // A point for which the lens reports no valid mapping gives null, not an error.
    return valid ? call.Result(mapped) : nullptr;
  };
  // A single point is tried before the list, and its result is returned bare, not wrapped in a
  // list.
  if (const std::optional<MvPoint> point = AsPoint(call[0])) return map(*point);
  // The script's own lists only: the scene's lists of objects, trackers or mesh elements are no lists of points.
  if (const std::string_view type = call[0]->TypeName(); type != "List" && type != "MutableList")
    return call.NoSuchMember();
  std::vector<TslPtr> mapped;
  const int count = call[0]->ElementCount();
  mapped.reserve(count);
  for (int i = 1; i <= count; ++i) {
    const TslPtr entry = call[0]->Element(i, call.line);
    // A null entry keeps its place as a null in the result.
    if (!entry) {
      mapped.push_back(nullptr);
      continue;
    }
    const std::optional<MvPoint> p = AsPoint(entry);
    // One entry that is not a point fails the whole call, and what was mapped so far is discarded.
    if (!p) return call.Error("list must contain only points");
    mapped.push_back(map(*p));
  }
  return NewListFromChildren(t.interp, mapped, call.line);
}

using LensBox = MvRectD (*)(const MrvI&, int, int, std::span<const int>, const MvRectD&);

/// The box that the object's lens at the frame makes of another: optionally without some parameters (a list of their
/// 1-based numbers) and from a box other than the whole image (a list of two corner points).
TslPtr LensImageBox(MrvObjThing& t, const TslCall& call, LensBox box) {
  // Both arguments are optional, and the first may be left empty so that only the box is given.
  // `box` decides the direction of the mapping; LensImageDomain and LensImageRange share all of
  // the argument handling.
  if (call.Count() > 2 || (call.Has(0) && !call[0].Is(KIND_LIST))) return call.NoSuchMember();
  std::vector<int> without;
  for (int i = 1; call.Has(0) && i <= call[0]->ElementCount(); ++i) {
    const TslPtr entry = call[0]->Element(i, call.line);
    // Numbers become 0-based here: a list of 1 and 3 leaves out parameters 0 and 2. Null entries
    // and numbers below 1 are skipped without an error. There is no upper limit here, so larger
    // numbers are passed on.
    if (entry && TslInteger(entry->ToDouble()) > 0) without.push_back(TslInteger(entry->ToDouble()) - 1);
  }
  // The whole image runs from -1 to 1 on both axes.
  MvRectD from{-1, -1, 1, 1};
  if (call.Count() == 2) {
    // Once a second argument is passed it must be a full pair of points. A null there is an error
    // and does not fall back to the whole image.
    const bool pair = call.Has(1) && call[1].Is(KIND_LIST) && call[1]->ElementCount() == 2;
    const std::optional<MvPoint> low = pair ? AsPoint(call[1]->Element(1, call.line)) : std::nullopt;
    const std::optional<MvPoint> high = pair ? AsPoint(call[1]->Element(2, call.line)) : std::nullopt;
    if (!low || !high) return call.Error("bboxIn must be a list of two points");
    // The corners are used in the order given, without sorting: the first point supplies left and
    // top, the second right and bottom.
    from = {low->x, low->y, high->x, high->y};
  }
  const MvRectD result = box(SceneOf(t), t.first, std::max(t.Frame(), 0), without, from);
  // The result has the same shape as the box argument, a list of two corner points, so it can be
  // passed back in as one.
  return NewListFromChildren(
      t.interp, {call.Result(MvPoint{result.left, result.top}), call.Result(MvPoint{result.right, result.bottom})},
      call.line);
}

// Members that take a parameter number pass it through ParameterNumber, and give null after its
// error. The setters give null on success too, so a null alone does not tell a script whether the
// write happened.
const Member kLensMembers[] = {
    {"LensApply", [](MrvObjThing& t, const TslCall& call) { return MapPoints(t, call, true); }},
    {"LensRemove", [](MrvObjThing& t, const TslCall& call) { return MapPoints(t, call, false); }},
    {"LensNParam",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       const int type = Objects(SceneOf(t)).GetObjAdvLensType(t.first);
       // An unknown lens type counts as having no parameters, in line with ParameterNumber, which
       // refuses every number for such a type.
       return call.Result(IsLensType(type) ? LensParamCount(type) : 0);
     }},
    {"LensParam",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       return n ? call.Result(Objects(SceneOf(t)).GetObjAdvParm(*n, t.first, t.Frame())) : nullptr;
     }},
    {"LensSetParam",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aa")) return call.NoSuchMember();
       if (const std::optional<int> n = ParameterNumber(t, call))
         Objects(SceneOf(t)).SetObjAdvParmKey(*n, t.first, t.Frame(), call.Number(1));
       return Done();
     }},
    {"LensParamMode",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       return n ? call.Result(Objects(SceneOf(t)).GetObjAdvParmMode(*n, t.first)) : nullptr;
     }},
    {"LensSetParamMode",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aa")) return call.NoSuchMember();
       // The mode is set only after the number has passed; a bad number leaves the object
       // untouched.
       if (const std::optional<int> n = ParameterNumber(t, call))
         Objects(SceneOf(t)).SetObjAdvParmMode(*n, t.first, call.Int(1));
       return Done();
     }},
    {"LensParamIsAnimated",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       return n ? call.Result(Objects(SceneOf(t)).IsObjAdvParmAnimated(*n, t.first)) : nullptr;
     }},
    {"LensParamNumKeys",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       return n ? call.Result(Objects(SceneOf(t)).CountObjAdvParmKeys(*n, t.first)) : nullptr;
     }},
    {"LensParamIsKeyed",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       // The search gives the key's index, which may be 0, so the test is for 0 or more and not
       // for a nonzero value.
       return n ? call.Result(Objects(SceneOf(t)).FindObjAdvParmKey(*n, t.first, t.Frame()) >= 0) : nullptr;
     }},
    {"LensSetKeyed",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aa")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       if (!n) return nullptr;
       MrvI& scene = SceneOf(t);
       // One number chooses among three actions: 1 or more sets a key, 0 deletes without a flag,
       // and a negative number deletes with kDeleteKeysOnward.
       const int keyed = call.Int(1), frame = t.Frame();
       if (keyed >= 1) {
         // The value is read at the frame before the key is written, so the new key holds what the
         // parameter already had there.
         Objects(scene).SetObjAdvParmKey(*n, t.first, frame, Objects(scene).GetObjAdvParm(*n, t.first, frame));
       } else {
         Objects(scene).DeleteObjAdvParmKeys(*n, t.first, frame, keyed < 0 ? kDeleteKeysOnward : 0);
       }
       return Done();
     }},
    {"LensRescale",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       Objects(SceneOf(t)).RescaleObjAdvParms(t.first, call.Number(0));
       return Done();
     }},
    {"LensParamName",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       // The name belongs to the lens type, so the same number can name another parameter once the
       // type changes.
       return n ? call.Result(LensParamName(Objects(SceneOf(t)).GetObjAdvLensType(t.first), *n)) : nullptr;
     }},
    {"LensParamDefault",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       return n ? call.Result(LensParamDefault(Objects(SceneOf(t)).GetObjAdvLensType(t.first), *n)) : nullptr;
     }},
    {"LensParamRescaleFactor",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aa")) return call.NoSuchMember();
       const std::optional<int> n = ParameterNumber(t, call);
       return n ? call.Result(
                      LensParamRescaleFactor(Objects(SceneOf(t)).GetObjAdvLensType(t.first), *n, call.Number(1)))
                : nullptr;
     }},
    {"LensResetParams",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("|?")) return call.NoSuchMember();
       // Without an argument the reset runs with 1, which is not the same as passing 0.
       Objects(SceneOf(t)).ResetObjAdvParms(t.first, call.Has(0) ? call.Int(0) : 1);
       return Done();
     }},
    {"LensResetPreservingKeys",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       Objects(SceneOf(t)).ResetObjAdvParmsKeepingKeys(t.first);
       return Done();
     }},
    {"LensImageDomain", [](MrvObjThing& t, const TslCall& call) { return LensImageBox(t, call, LensImageDomain); }},
    {"LensImageRange", [](MrvObjThing& t, const TslCall& call) { return LensImageBox(t, call, LensImageRange); }},
    {"LensCopyShotDistortion",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       // Stays -1 unless the argument is a shot, or an object, which stands for the shot it
       // belongs to. Anything else ends in the parameter type error, as does an object whose shot
       // index is negative.
       int shot = -1;
       if (const auto* s = call[0].As<MrvShotThing>()) shot = s->first;
       if (const auto* o = call[0].As<MrvObjThing>()) shot = Objects(SceneOf(t)).GetObjShot(o->first);
       if (shot < 0) return call.Error("Bad parameter type");
       // Parameters are known by their number within a lens type, so values copied between
       // different types would land on the wrong parameters. The test comes before the copy, so a
       // mismatch changes nothing.
       if (Shots(SceneOf(t)).GetShotLensType(shot) != Objects(SceneOf(t)).GetObjAdvLensType(t.first))
         return call.Error("Camera and shot must have same lens type!");
       Objects(SceneOf(t)).CopyShotDistortion(t.first, shot);
       return Done();
     }},
};

// Tools that this version doesn't have.

template <const char* kFeature>
TslPtr Unavailable(MrvObjThing&, const TslCall& call) {
  // The feature name is a template argument, which gives each feature a plain function with the
  // signature of a member.
  return NotAvailable(call, kFeature);
}
// A named array, because a string literal can't be a template argument.
constexpr char kPreview[] = "Preview rendering";

/// RenderPreview(openWhenDone = 1): the preview movie of the object's shot, through a perspective view.
TslPtr RenderPreview(MrvObjThing& t, const TslCall& call) {
  if (call.Count() > 1) return call.NoSuchMember();
  const auto& render = SceneAppCalls().renderPreview;
  // The renderer is a hook that the application supplies. While it is empty, the member answers
  // that the feature is not available.
  if (!render) return Unavailable<kPreview>(t, call);
  // Only a number can turn the opening off; any other argument counts as 1.
  const bool open = call.Matches("n") ? call.Int(0) != 0 : true;
  return call.Result(double(render(SceneOf(t), t.first, open)));
}

// The engines' own tools. Their writes join the run's undo step.

/// AutoPlace(mode): any mode but 0 tries only the selected trackers as planes. A refusal is shown unless the run shows
/// no dialogs.
TslPtr AutoPlaceObject(MrvObjThing& t, const TslCall& call) {
  if (!call.Matches("n")) return call.NoSuchMember();
  // A local copy, so the thing goes on naming the same object whatever AutoPlace does with its
  // argument.
  int object = t.first;
  AutoPlace(SceneOf(t), object, app::Asking{.user = call.interp.noDialogs == 0}, call.Int(0) != 0);
  return nullptr;
}

/// ApplyTransform(scale, transform, affectMeshes, mode) moves and scales the object, and what goes with it, over its
/// frames so that its placement at the script's frame changes by the transform, taken in the scene's own axes.
TslPtr ApplyTransform(MrvObjThing& t, const TslCall& call) {
  if (!call.Matches("ntnn")) return call.NoSuchMember();
  // The engine takes the arguments in another order than the script gives them: transform, mode,
  // meshes, then the scale, which the script puts first. Keep the indexes in step with the
  // script's order when changing either side.
  ApplyObjectTransform(SceneOf(t), t.first, t.Frame(), call.TransformAt(1), call.Int(3), call.Int(2) != 0,
                       call.Number(0));
  return nullptr;
}

/// Unsolve(frameCount, rangeMode, allFrames, minTrackerFrames, minFrameTrackers) gives the report.
TslPtr Unsolve(MrvObjThing& t, const TslCall& call) {
  if (!call.Matches("aaaaa")) return call.NoSuchMember();
  // The fields are filled by position from the script's five arguments, all of which are required.
  // Only allFrames is reduced to a yes or no, with any nonzero number as yes.
  const UnsolveOptions options{.frameCount = call.Int(0),
                               .rangeMode = call.Int(1),
                               .allFrames = call.Int(2) != 0,
                               .minTrackerFrames = call.Int(3),
                               .minFrameTrackers = call.Int(4)};
  std::string report;
  UnsolveObject(SceneOf(t), t.first, options, report);
  return NewStringThing(t.interp, report, 0);
}

/// Smooths one of the object's tracks over first..last, or the whole shot without arguments.
template <void (*kFilter)(MrvI&, int, bool, int, int), bool kSeed>
TslPtr FilterTrack(MrvObjThing& t, const TslCall& call) {
  // Either no arguments or both ends of the range; a single number is refused.
  if (!call.Matches("") && !call.Matches("nn")) return call.NoSuchMember();
  // The pair -1, -1 stands for the whole shot. Count() can only be 0 or 2 here, so one test covers
  // both ends.
  kFilter(SceneOf(t), t.first, kSeed, call.Count() ? call.Int(0) : -1, call.Count() ? call.Int(1) : -1);
  return nullptr;
}

/// A vector in the script's axes, with the object's anamorphic distance at the frame put in or taken out.
TslPtr CompensatePoint(MrvObjThing& t, const TslCall& call, bool compensate) {
  // The compensation works in scene axes, so the vector is converted in, moved, and converted
  // back. Compensating and decompensating share this path and differ only in the middle step.
  if (!call.Matches("v")) return call.NoSuchMember();
  const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, call.line);
  // Without an axis mode no conversion can be made, so the call stops with null.
  if (!mode) return nullptr;
  Transform toScene, toScript;
  // Both directions come from one mode, so the second conversion undoes the first and only the
  // compensation is left in the result.
  GetAxisModeConversion(&toScene, &toScript, *mode);
  const int frame = std::max(t.Frame(), 0);
  const Vector p = TransformPoint(call.VectorAt(0), toScene);
  const Vector moved = compensate ? ApplyADCompensation(SceneOf(t), t.first, p, frame)
                                  : RemoveADCompensation(SceneOf(t), t.first, p, frame);
  return call.Result(TransformPoint(moved, toScript));
}

// The template flag picks the track, true for the seed and false for the solved one. The other
// members here deal with anamorphic distance, splines and image colours.
const Member kFilterMembers[] = {
    {"FilterSolvePath", FilterTrack<FilterObjPath, false>},
    {"FilterSeedPath", FilterTrack<FilterObjPath, true>},
    {"FilterSolveDistance", FilterTrack<FilterObjDistance, false>},
    {"FilterSeedDistance", FilterTrack<FilterObjDistance, true>},
    {"FilterSolveFOV", FilterTrack<FilterObjFOV, false>},
    {"FilterSeedFOV", FilterTrack<FilterObjFOV, true>},
    {"ADFrameCompensator",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       // Three forms are accepted: no argument, a mesh with an optional scale flag, or one object.
       // They differ in whose distance is used and in how points are brought into the scene.
       if (call.Count() > 2) return call.NoSuchMember();
       const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, call.line);
       if (!mode) return nullptr;
       Transform fromScript;
       // Only the direction from script to scene is needed, so the other output is passed as null.
       GetAxisModeConversion(&fromScript, nullptr, *mode);
       MrvI& scene = SceneOf(t);
       const int frame = std::max(t.Frame(), 0);
       // The points of a moving object are in its own coordinates.
       const auto placed = [&](int object) {
         // A camera's points need only the axis change. A moving object's also need its transform
         // at the frame.
         return Objects(scene).IsCamera(object) ? fromScript
                                                : Objects(scene).GetObjTransformValue(object, frame) * fromScript;
       };
       // Comes first because the later cases look at call[0]. The compensation is for this
       // object's camera, while the points are placed as this object's own. The -1 means that
       // there is no mesh.
       if (call.Count() == 0)
         return NewADCompensator(t.interp, Objects(scene).GetObjCamera(t.first), -1, false, placed(t.first), frame,
                                 call.line);
       if (const auto* mesh = call[0].As<MrvMeshThing>()) {
         if (call.Count() == 2 && !call[1].Is(KIND_NUMBER)) return call.NoSuchMember();
         // The scale counts unless a second argument of 0 turns it off.
         const bool withScale = call.Count() == 2 ? call.Int(1) != 0 : true;
         return NewADCompensator(t.interp, t.first, mesh->first, withScale, fromScript, frame, call.line);
       }
       // A second argument is allowed only after a mesh, so an object followed by anything falls
       // through to the error below.
       if (const auto* other = call[0].As<MrvObjThing>(); other && call.Count() == 1)
         return NewADCompensator(t.interp, t.first, -1, false, placed(other->first), frame, call.line);
       return call.Error("optional arg must be a mesh or moving object");
     }},
    {"ADCompensate", [](MrvObjThing& t, const TslCall& call) { return CompensatePoint(t, call, true); }},
    {"ADDecompensate", [](MrvObjThing& t, const TslCall& call) { return CompensatePoint(t, call, false); }},
    {"insideSplines",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("p")) return call.NoSuchMember();
       const MvPoint p = call.PointAt(0);
       // The answer is handed back as the number 1 or 0.
       return call.Result(Rotos(SceneOf(t)).PointBelongsToObject(t.first, std::max(t.Frame(), 0), p.x, p.y) ? 1 : 0);
     }},
    {"AvgImgColors",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       const std::optional<std::vector<Vector>> colors =
           AverageTrackerColors(SceneOf(t), t.first, std::max(t.Frame(), 0), false);
       // No colours at all gives null, which differs from an empty list.
       if (!colors) return nullptr;
       // Scripts match colours to trackers by position, so the result must hold one colour for
       // each entry of the object's tracker list. A shorter or longer result is refused as a
       // whole.
       if (int(colors->size()) != Db(SceneOf(t)).CountOrZero(OBJECT, t.first, OBJ_TRACKERS))
         return call.Error("AvgImgColors result count mismatch");
       MutableList* list = NewMutableList(t.interp, call.line);
       // Takes hold of the list before anything is appended; `list` is only the typed pointer
       // needed for Reserve and Append.
       const TslPtr held = list;
       list->Reserve(int(colors->size()));
       for (const Vector& color : *colors) list->Append(call.Result(color));
       return held;
     }},
};

// Of these entries only RenderPreview can answer that it is not available, when no renderer is
// supplied. The others do their work directly.
const Member kUnavailable[] = {
    {"AutoPlace", AutoPlaceObject},
    {"ApplyTransform", ApplyTransform},
    {"RenderPreview", RenderPreview},
    {"Unsolve", Unsolve},
    {"TrackerCleanup",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr { return call.Result(RunTrackerCleanup(SceneOf(t), t.first)); }},
    {"NConstraint",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return call.Result(double(AdvCns(SceneOf(t)).ObjConstraintCount(t.first)));
     }},
    {"Constraint",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const int position = ChildPosition(call);
       if (position < 0 || position >= AdvCns(SceneOf(t)).ObjConstraintCount(t.first))
         return call.Error("invalid child index");
       const int c = AdvCns(SceneOf(t)).ObjConstraint(t.first, position);
       // A position inside the count can still give no constraint; a negative index then becomes
       // null, not an error.
       return c < 0 ? nullptr : new MrvAdvCnsThing(t.interp, c, call.line);
     }},
    {"MoveConstraint",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("nn")) return call.NoSuchMember();
       const int from = call.Int(0), to = call.Int(1), count = AdvCns(SceneOf(t)).ObjConstraintCount(t.first);
       // Both numbers are checked before anything moves. With three constraints 1 to 3 are
       // accepted for either, and with none every call is refused.
       if (from < 1 || from > count || to < 1 || to > count) return call.Error("invalid from/to child index");
       // The engine counts positions from 0, so moving 3 to 1 passes 2 and 0.
       AdvCns(SceneOf(t)).MoveObjConstraint(t.first, from - 1, to - 1);
       return nullptr;
     }},
    // These take any arguments, and look at none.
    {"Stellar", [](MrvObjThing& t, const TslCall& call) { return NewStellarThing(t.interp, t.first, call.line); }},
    {"Strait", [](MrvObjThing& t, const TslCall& call) { return NewStraitThing(t.interp, t.first, call.line); }},
    {"Groovy", [](MrvObjThing& t, const TslCall& call) { return NewGroovyThing(t.interp, t.first, call.line); }},
};

}  // namespace

// The entry point for calls on an object. The name is looked up in the tables above and in the one
// from ObjectGeoHMembers(), and the entry found checks its own arguments. To add a member, add an
// entry to one of the tables.
TslPtr MrvObjThing::FunEval(std::string_view name, const TslCall& call) {
  // A thing can outlive the object it names. Such a call gives null before any member can use the
  // stale index.
  if (!Live(OBJECT)) return nullptr;
  if (const Member* entry = FindThingEntry<Member>(
          {kPathMembers, kItemMembers, kLensMembers, kFilterMembers, kUnavailable, ObjectGeoHMembers()}, name))
    return entry->call(*this, call);
  return call.NoSuchMember();
}
