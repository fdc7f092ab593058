// The attributes of a tracker: its links, its solved 3-D position, and its tracked 2-D position at `frame`, in image
// coordinates from -1 to 1 across the width and the height.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/solve/covariance.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_services.h"
#include "scene/db/bin_key.h"
#include "scene/db/values.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "script/lang/interp.h"
#include "script/lang/json_values.h"
#include "script/lang/list.h"
#include "script/objects/axis_values.h"
#include "script/objects/object_things.h"
#include "script/objects/shot_things.h"
#include "script/objects/tracker_thing.h"

namespace {

using Attribute = ThingAttribute<MrvTrkThing>;

// Getters and setters share this one mutable scene, so a value written by one attribute is what
// the next read finds.
MrvI& SceneOf(MrvTrkThing& thing) { return *thing.interp.scene; }
// A call without arguments, made just so that its `Result` can wrap a C++ value as a script object
// that carries the given line.
TslCall Reply(MrvTrkThing& thing, int line) { return {thing.interp, {}, line}; }
int Shot(MrvTrkThing& t) { return Trackers(SceneOf(t)).GetTkShot(t.first); }
// Found in two steps, tracker to object and object to camera, since the camera is asked of the
// object and not of the tracker.
int Camera(MrvTrkThing& t) { return Objects(SceneOf(t)).GetObjCamera(Trackers(SceneOf(t)).GetTkObject(t.first)); }

// A link as a script value. The table's size is checked as well as the sign, so with 5 trackers
// the links 0 to 4 give a tracker, while -1 (no link) and 5 give null.
TslPtr TrackerOrNull(MrvTrkThing& t, int tracker, int line) {
  if (tracker < 0 || tracker >= Db(SceneOf(t)).CountOrZero(TRACKER)) return nullptr;
  return new MrvTrkThing(t.interp, tracker, line);
}

// Turns a stored vector into the script's axes. When the interpreter yields no axis mode the
// result is null rather than a vector in the wrong axes.
TslPtr ScriptVector(MrvTrkThing& t, const Vector& v, int line) {
  const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, line);
  return mode ? Reply(t, line).Result(VectorToScriptAxes(v, *mode)) : nullptr;
}

/// A 3-D planar tracker's plane at the script's frame, or nothing.
std::optional<PlanarPlacement> PlaneAt(MrvTrkThing& t, PlanarPoseFrame in) {
  // A negative frame means that the script is at none, so it is tested before the pose is looked
  // up with it.
  return t.Frame() >= 0 ? GetPlanarPose(SceneOf(t), t.first, t.Frame(), in) : std::nullopt;
}

// The axis mode is asked for only once there is a plane, so a tracker without a pose gives plain
// null and never gets as far as the axis question.
TslPtr ScriptPlane(MrvTrkThing& t, PlanarPoseFrame in, int line) {
  const std::optional<PlanarPlacement> plane = PlaneAt(t, in);
  const std::optional<AxisMode> mode = plane ? ScriptAxisMode(t.interp, line) : std::nullopt;
  return mode ? Reply(t, line).Result(TransformToScriptAxes(plane->transform, *mode, false)) : nullptr;
}

/// The tracked position at the frame, with its status and figure of merit.
struct Tracked {
  MvPoint uv;
  double fom = 0;
  int status = 0;
};

// With no frame the status and the figure of merit stay 0. A status of 0 lacks TK_VALID, so
// callers that test that bit need no frame test of their own.
Tracked TrackedAt(MrvTrkThing& t) {
  Tracked tracked;
  const int frame = t.Frame();
  if (frame >= 0) tracked.status = Trackers(SceneOf(t)).GetTkPos(t.first, frame, tracked.uv, &tracked.fom);
  return tracked;
}

/// A new tracked position with the status and, unless given, the figure of merit that the frame has: whether it
/// counts stays as it was. The stored status is kept, since on a disabled frame the readers give only
/// TK_VALID_DISABLED, which is never stored.
bool StoreUV(MrvTrkThing& t, const MvPoint& uv, std::optional<double> fom = std::nullopt) {
  const int frame = t.Frame();
  if (frame < 0) return false;
  const TrackerHist now = Db(SceneOf(t)).Get<TrackerHist>(TRACKER, t.first, TRACKER_HIST, frame);
  // A merit given as 0 is stored as 0; just a missing one falls back to what the frame holds. That
  // is how "fom" shares this path with "uv", "u" and "v".
  Trackers(SceneOf(t)).SetTkPos(t.first, frame, now.status, uv, false, fom.value_or(now.fom));
  return true;
}

// Where a 3-D position falls in the image of the tracker's camera: the seed's or the solved one.
// Nothing comes back without a frame, without a solved position, or when the projection itself
// gives none; "inFront" reports exactly this presence.
std::optional<MvPoint> Projected(MrvTrkThing& t, bool seed) {
  const int frame = t.Frame();
  if (frame < 0) return std::nullopt;
  // The seed's position is wrapped in an optional so that both arms have one type. The solved
  // position may already be missing, and the next line handles the two alike.
  const std::optional<Vector> world = seed ? std::optional(Trackers(SceneOf(t)).GetTkSeedWorld(t.first, frame))
                                           : Trackers(SceneOf(t)).GetTkSolvedWorld(t.first, frame);
  return world ? Objects(SceneOf(t)).ProjectToImage(Camera(t), frame, *world) : std::nullopt;
}

// One getter for six names: `kSeed` picks the seed or the solved position, and `kPart` picks x
// (0), y (1) or the whole point (2). Being a plain function for each combination, it fits the
// table without a capture.
template <bool kSeed, int kPart>
TslPtr GetProjection(MrvTrkThing& t, int line) {
  // A missing projection reads as the default point and not as null, so a script has to ask
  // "inFront" to tell whether a solved position was really projected.
  const MvPoint uv = Projected(t, kSeed).value_or(MvPoint{});
  if (kPart == 0) return Reply(t, line).Result(uv.x);
  if (kPart == 1) return Reply(t, line).Result(uv.y);
  return Reply(t, line).Result(uv);
}

// Reads a number as an integer and leaves `out` alone when the value isn't one. The integer isn't
// reduced to 0 or 1, since some callers tell more states apart: "isSel" looks for exactly 1, and
// "offsetActiveIsKeyed" treats negatives separately.
bool SetFlag(const TslPtr& value, int& out) {
  const std::optional<double> number = NumberOf(value);
  if (number) out = TslInteger(*number);
  return bool(number);
}

// Links and the solved position.
const Attribute kLinks[] = {
    {"shot", [](MrvTrkThing& t, int line) -> TslPtr { return new MrvShotThing(t.interp, Shot(t), line); }},
    {"obj",
     [](MrvTrkThing& t, int line) -> TslPtr {
       return new MrvObjThing(t.interp, Trackers(SceneOf(t)).GetTkObject(t.first), line);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const MrvObjThing* object = value.As<MrvObjThing>();
       // A refusal doesn't end the assignment: SetAttribute goes on to the user attributes and the
       // stored values with the same name.
       if (!object) return false;
       Db(SceneOf(t)).Put(object->first, TRACKER, t.first, TRACKER_OBJ);
       // Has to follow the write, because the lists group trackers by the object just stored. Left
       // out, "indexInCamTrk" would go on searching the old grouping.
       Trackers(SceneOf(t)).RebuildObjTrackerLists();
       return true;
     }},
    // The shot and camera that light the tracker are its own; assigning them is accepted and changes nothing.
    {"illumShot", [](MrvTrkThing& t, int line) -> TslPtr { return new MrvShotThing(t.interp, Shot(t), line); },
     [](MrvTrkThing&, const TslPtr&) { return true; }},
    {"illumCam", [](MrvTrkThing& t, int line) -> TslPtr { return new MrvObjThing(t.interp, Camera(t), line); },
     [](MrvTrkThing&, const TslPtr&) { return true; }},
    {"lifetime",
     [](MrvTrkThing& t, int line) {
       const MrvI& scene = SceneOf(t);
       const int shot = Shot(t);
       int frames = 0;
       // Scratch space: GetTkPos hands back a position as well as the status, and here the status
       // alone counts.
       MvPoint uv;
       // Both ends of the shot are included. A shot from 10 to 12 with the tracker valid at 10 and
       // 12 gives 2, so gaps don't count, and the cost grows with the shot's length.
       for (int f = Shots(scene).GetShotStart(shot); f <= Shots(scene).GetShotEnd(shot); ++f)
         frames += (Trackers(scene).GetTkPos(t.first, f, uv) & TK_VALID) != 0;
       return Reply(t, line).Result(frames);
     }},
    {"ovec", [](MrvTrkThing& t, int line) { return ScriptVector(t, Trackers(SceneOf(t)).GetTkSolved(t.first), line); },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<Vector> v = AsVector(value);
       // A setter gets no line of its own, so the thing's line stands in for it. A value that
       // isn't a vector leaves the mode empty too, and the single test below covers both refusals.
       const std::optional<AxisMode> mode = v ? ScriptAxisMode(t.interp, t.line) : std::nullopt;
       if (!mode) return false;
       // The position alone is written. Whether the tracker counts as solved is a separate column,
       // reached through "isSolved", and stays as it was.
       Db(SceneOf(t)).Put(VectorFromScriptAxes(*v, *mode), TRACKER, t.first, TRACKER_SOLVE);
       return true;
     }},
    {"wvec",
     [](MrvTrkThing& t, int line) {
       // Three results are possible: the default vector with no frame, the stored position for an
       // unsolved tracker, and the world position at the frame for a solved one. A solved tracker
       // with no world position there reads as the default vector again.
       const int frame = t.Frame();
       if (frame < 0) return ScriptVector(t, Vector{}, line);
       // An unsolved tracker shows the position it holds, as it is stored.
       if (Db(SceneOf(t)).Get<int>(TRACKER, t.first, TRACKER_ISSOLVED) == 0)
         return ScriptVector(t, Trackers(SceneOf(t)).GetTkSolved(t.first), line);
       return ScriptVector(t, Trackers(SceneOf(t)).GetTkSolvedWorld(t.first, frame).value_or(Vector{}), line);
     }},
    {"isFar", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).IsTkFar(t.first)); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int far = 0;
       if (!SetFlag(value, far)) return false;
       // Both columns get the same number, so "wantFar" and "gotFar" agree after this assignment.
       // Writing either of those names by itself changes one column.
       Db(SceneOf(t)).Put(far, TRACKER, t.first, TRACKER_WANTFAR);
       Db(SceneOf(t)).Put(far, TRACKER, t.first, TRACKER_GOTFAR);
       return true;
     }},
    {"target",
     [](MrvTrkThing& t, int line) {
       return TrackerOrNull(t, Db(SceneOf(t)).Get<int>(TRACKER, t.first, TRACKER_LINK), line);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       // Anything that isn't a tracker clears the link by storing -1, and the assignment still
       // counts as done. The other tracker's own link isn't touched here.
       const MrvTrkThing* target = value.As<MrvTrkThing>();
       Db(SceneOf(t)).Put(target ? target->first : -1, TRACKER, t.first, TRACKER_LINK);
       return true;
     }},
    {"opposite",
     [](MrvTrkThing& t, int line) { return TrackerOrNull(t, Trackers(SceneOf(t)).GetTkOpposite(t.first), line); }},
    // The seed's axis locks (1 X, 2 Y, 4 Z, 8 locked at zero) and the pegged flag share one attribute.
    {"axisLock",
     [](MrvTrkThing& t, int line) {
       // The mask keeps the four lock bits and hides the peg. A stored 19 (16 + 2 + 1) reads as 3
       // here, while "pegged" reads 1 from the same number.
       return Reply(t, line).Result(Db(SceneOf(t)).Get<int>(TRACKER, t.first, TRACKER_AXLOCK) & 0xF);
     },
     // The written value's higher bits, such as the peg (16), are added to the stored ones.
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> locks = NumberOf(value);
       if (locks) Trackers(SceneOf(t)).SetTkAxisLocks(t.first, TslInteger(*locks));
       return bool(locks);
     }},
    {"pegged",
     [](MrvTrkThing& t, int line) {
       return Reply(t, line).Result((Db(SceneOf(t)).Get<int>(TRACKER, t.first, TRACKER_AXLOCK) & 0x10) != 0 ? 1 : 0);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOf(value);
       // Any number other than 0 pegs the tracker, so 2 or -1 does the same as 1.
       if (on) Trackers(SceneOf(t)).SetTkPegged(t.first, TslInteger(*on) != 0);
       return bool(on);
     }},
    {"errorHpix",
     [](MrvTrkThing& t, int line) {
       // The error is stored in image coordinates, where the width spans 2 units, so one unit is
       // half the width in pixels. An error of 0.002 in an image 1920 wide reads as 0.002 * 0.5 *
       // 1920 = 1.92.
       return Reply(t, line).Result(Trackers(SceneOf(t)).GetTkError(t.first) * 0.5 *
                                    Shots(SceneOf(t)).GetShotImageSize(Shot(t)).width);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> pixels = NumberOf(value);
       const int width = Shots(SceneOf(t)).GetShotImageSize(Shot(t)).width;
       // A shot with no image size has no pixels to divide by: the error would be stored as infinite.
       if (!pixels || width <= 0) return false;
       // The inverse of the getter: 1.92 pixels at a width of 1920 are stored as 2 * 1.92 / 1920 =
       // 0.002.
       Db(SceneOf(t)).Put(2 * *pixels / width, TRACKER, t.first, TRACKER_ERR);
       return true;
     }},
    {"isSel",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).IsTkSelected(t.first)); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int selected = 0;
       if (!SetFlag(value, selected)) return false;
       // Exactly 1 makes this the sole selected tracker. Other nonzero values, such as 2, add it
       // to the selection, and 0 takes just this one out. The clearing has to come first, or it
       // would undo the selection made below.
       if (selected == 1) Trackers(SceneOf(t)).ClearTkSelection();
       Trackers(SceneOf(t)).SetTkSelected(t.first, selected != 0);
       return true;
     }},
    {"isSelected",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).IsTkSelected(t.first)); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int selected = 0;
       if (!SetFlag(value, selected)) return false;
       // Unlike "isSel", a 1 here leaves the other trackers' selection as it is.
       Trackers(SceneOf(t)).SetTkSelected(t.first, selected != 0);
       return true;
     }},
    {"isEnabled",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).TkEnabled(t.first, t.Frame())); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int on = 0;
       // The frame is tested as well as the value, since enabling is stored at a frame and a
       // script at none has nowhere to put it.
       if (!SetFlag(value, on) || t.Frame() < 0) return false;
       Trackers(SceneOf(t)).SetTkEnabled(t.first, t.Frame(), on != 0);
       return true;
     }},
    {"indexInTrk", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(t.first + 1); }},
    {"indexInCamTrk",
     [](MrvTrkThing& t, int line) {
       // Searches the object's own list and gives a position counted from 1: tracker 7 in a list
       // of 4, 7, 9 gives 2. A tracker that the list doesn't hold gives 0, and a nonzero
       // `position` ends the loop.
       const MrvI& scene = SceneOf(t);
       const int object = Trackers(scene).GetTkObject(t.first);
       int position = 0;
       for (int i = 0; i < Trackers(scene).ObjTrackerCount(object) && !position; ++i)
         if (Trackers(scene).ObjTracker(object, i) == t.first) position = i + 1;
       return Reply(t, line).Result(position);
     }},
    {"isPlanar",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).IsTkPlanar(t.first)); }},
    {"isPlanar3D",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).IsPlanar3D(t.first)); }},
};

/// The rectangle that a 3-D planar tracker's corners give at the script's frame: a pose, or the neutral one with
/// `valid` false when the corners give none. Nothing for another tracker or an untracked frame.
struct PlanarRectangle {
  // False means that the corners were read but gave no pose. The other "pln" values are still
  // returned then, from the neutral rectangle, so a script should ask "pln3dvalid" before it
  // relies on them.
  bool valid = false;
  PlanarPose pose;
  Transform transform;
};

// Goes from the tracked status to the corners and from them to a pose and its transform. Nothing
// is kept between calls: reading "plnwidth" and then "plnheight" works the pose out twice.
std::optional<PlanarRectangle> RectangleAt(MrvTrkThing& t) {
  const MrvI& scene = SceneOf(t);
  // This also covers a script at no frame: TrackedAt gives status 0 there, so the corner lookup
  // below never sees a negative frame.
  if (!Trackers(scene).IsPlanar3D(t.first) || !(TrackedAt(t).status & TK_VALID)) return std::nullopt;
  const PlanarCorners corners = GetPlanarCorners(scene, t.first, t.Frame());
  PlanarRectangle rectangle;
  // Makes the neutral rectangle read as aspect 0 and, since "plnwidth" is the height times the
  // aspect, as width 0. A pose found below replaces the whole structure, this 0 included.
  rectangle.pose.aspect = 0;
  if (const auto pose = PlanarPoseFromCorners(corners.ImagePositions(), Shots(scene).GetShotAspect(Shot(t)))) {
    rectangle = {true, *pose, {}};
    // The assignment above leaves the transform at its default, so it has to be filled from the
    // pose that was just stored.
    PlanarPoseTransform(rectangle.pose, rectangle.transform);
  }
  return rectangle;
}

// Builds a read-only row around `kValue`. Taking the function as a template argument leaves the
// inner lambda without captures, as the other getters in these tables are.
template <auto kValue>
Attribute RectangleValue(std::string_view name) {
  return {name, [](MrvTrkThing& t, int line) -> TslPtr {
            const std::optional<PlanarRectangle> rectangle = RectangleAt(t);
            // A null here is final for the name: GetAttribute returns what the row gives and
            // doesn't look further.
            return rectangle ? Reply(t, line).Result(kValue(t, *rectangle)) : nullptr;
          }};
}

// 180 divided by pi, as the pose holds its angles in radians: 0.5 reads as about 28.65 degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

// The rectangle of a 3-D planar tracker, its angles in degrees.
const Attribute kRectangle[] = {
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return double(r.valid); }>("pln3dvalid"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return r.transform; }>("plntrans"),
    RectangleValue<[](MrvTrkThing& t, const PlanarRectangle& r) {
      // The vertical centre is scaled by the shot's aspect while the horizontal one is given as
      // held. With an aspect of 1.5, a `cy` of 0.5 reads as 0.75.
      return MvPoint{r.pose.cx, Shots(SceneOf(t)).GetShotAspect(Shot(t)) * r.pose.cy};
    }>("plncenter"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return r.pose.height * r.pose.aspect; }>("plnwidth"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return r.pose.height; }>("plnheight"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return r.pose.aspect; }>("plnaspect"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return r.pose.ax * kDegreesPerRadian; }>("plnpitch"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return r.pose.ay * kDegreesPerRadian; }>("plnyaw"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return r.pose.az * kDegreesPerRadian; }>("plnroll"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) { return 1 / r.pose.tanHalfFov; }>("plnscale"),
    RectangleValue<[](MrvTrkThing&, const PlanarRectangle& r) {
      // The inner reciprocal is the value that "plnscale" gives, and the outer one turns it back
      // into the tangent of the half angle. A `tanHalfFov` of 0.5 gives 2 * atan(0.5), about 53.13
      // degrees.
      return 2 * std::atan(1 / (1 / r.pose.tanHalfFov)) * kDegreesPerRadian;
    }>("plnfov"),
};

// The tracked position at the frame.
const Attribute kTracked[] = {
    {"valid", [](MrvTrkThing& t, int line) { return Reply(t, line).Result((TrackedAt(t).status & TK_VALID) != 0); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int valid = 0;
       if (!SetFlag(value, valid) || t.Frame() < 0) return false;
       // Only the valid bit of the stored status changes, and the stored position stays as it is.
       const TrackerHist now = Db(SceneOf(t)).Get<TrackerHist>(TRACKER, t.first, TRACKER_HIST, t.Frame());
       // Setting and clearing touch one bit, so whatever else the status records about the frame
       // survives a change there and back.
       const int status = valid ? now.status | TK_VALID : now.status & ~TK_VALID;
       Trackers(SceneOf(t)).SetTkPos(t.first, t.Frame(), status, {now.u, now.v}, true, now.fom);
       return true;
     }},
    {"valid3d",
     [](MrvTrkThing& t, int line) {
       // The frame test comes first and short-circuits, so the solved position isn't asked for at
       // a negative frame.
       return Reply(t, line).Result(t.Frame() >= 0 &&
                                    Trackers(SceneOf(t)).GetTkSolvedWorld(t.first, t.Frame()).has_value());
     }},
    {"outcome", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(TrackedAt(t).status); },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> status = NumberOf(value);
       if (!status || t.Frame() < 0) return false;
       // The whole status word; the stored position and the figure of merit stay as they are.
       const TrackerHist now = Db(SceneOf(t)).Get<TrackerHist>(TRACKER, t.first, TRACKER_HIST, t.Frame());
       // Unlike "valid", the number replaces every bit of the stored word. Reading goes through
       // TrackedAt instead, so on a disabled frame the number read isn't the one stored.
       Trackers(SceneOf(t)).SetTkPos(t.first, t.Frame(), TslInteger(*status), {now.u, now.v}, true, now.fom);
       return true;
     }},
    // The plane of a 3-D planar tracker: in the world, relative to its camera, relative to its object, and its size.
    {"wpln", [](MrvTrkThing& t, int line) { return ScriptPlane(t, PlanarPoseFrame::World, line); }},
    {"crpln", [](MrvTrkThing& t, int line) { return ScriptPlane(t, PlanarPoseFrame::Camera, line); }},
    {"prpln", [](MrvTrkThing& t, int line) { return ScriptPlane(t, PlanarPoseFrame::Object, line); }},
    {"wplnwidth",
     [](MrvTrkThing& t, int line) -> TslPtr {
       const std::optional<PlanarPlacement> plane = PlaneAt(t, PlanarPoseFrame::World);
       return plane ? Reply(t, line).Result(plane->width) : nullptr;
     }},
    {"wplnheight",
     [](MrvTrkThing& t, int line) -> TslPtr {
       const std::optional<PlanarPlacement> plane = PlaneAt(t, PlanarPoseFrame::World);
       return plane ? Reply(t, line).Result(plane->height) : nullptr;
     }},
    {"uv", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(TrackedAt(t).uv); },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<MvPoint> uv = AsPoint(value);
       // False for a value that isn't a point and for a script at no frame, which StoreUV tests
       // itself.
       return uv && StoreUV(t, *uv);
     }},
    {"u", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(TrackedAt(t).uv.x); },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> u = NumberOf(value);
       // The other coordinate is read back from the frame and stored along with the new one. From
       // (0.2, -0.4), setting "u" to 0.5 stores (0.5, -0.4).
       return u && StoreUV(t, {*u, TrackedAt(t).uv.y});
     }},
    {"v", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(TrackedAt(t).uv.y); },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> v = NumberOf(value);
       // The mirror of "u": here x is read back and y replaced.
       return v && StoreUV(t, {TrackedAt(t).uv.x, *v});
     }},
    {"coordinates",
     [](MrvTrkThing& t, int line) {
       const ShotImageSize size = Shots(SceneOf(t)).GetShotImageSize(Shot(t));
       const MvPoint uv = TrackedAt(t).uv;
       // Pixel centres lie at whole numbers, so the image's left edge is -0.5. At a width of 1920,
       // u = -1 gives -0.5, u = 0 gives 959.5 and u = 1 gives 1919.5.
       return Reply(t, line).Result(MvPoint{(uv.x + 1) * 0.5 * size.width - 0.5, (uv.y + 1) * 0.5 * size.height - 0.5});
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<MvPoint> pixel = AsPoint(value);
       const ShotImageSize size = Shots(SceneOf(t)).GetShotImageSize(Shot(t));
       // A shot with no image size would store an infinite or undefined position, and a tracker at no frame has no
       // position to store.
       if (!pixel || size.width <= 0 || size.height <= 0 || t.Frame() < 0) return false;
       // Undoes the getter's half-pixel shift before scaling: pixel 959.5 at a width of 1920
       // becomes 2 * 960 / 1920 - 1 = 0. The two formulas must change together, or reading and
       // writing back would move the tracker.
       return StoreUV(t, {2 * (pixel->x + 0.5) / size.width - 1, 2 * (pixel->y + 0.5) / size.height - 1});
     }},
    {"isKeyed",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).TkIsKeyed(t.first, t.Frame())); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int keyed = 0;
       if (!SetFlag(value, keyed) || t.Frame() < 0) return false;
       // Keying puts the key at the currently tracked position, so an invalid frame has nothing to
       // key. It is left alone, and the assignment still succeeds.
       if (keyed) {
         const Tracked now = TrackedAt(t);
         if (now.status & TK_VALID) Trackers(SceneOf(t)).SetTkKey(t.first, t.Frame(), now.uv);
       } else if (const int key = Trackers(SceneOf(t)).FindTkKey(t.first, t.Frame()); key >= 0) {
         // Reached just when the frame has a key. Clearing a frame without one does nothing and is
         // accepted as well.
         Trackers(SceneOf(t)).DeleteTkKey(t.first, key);
       }
       return true;
     }},
    {"key",
     [](MrvTrkThing& t, int line) {
       // A key is found by its exact frame. No key and no frame both end as -1, and both read as
       // the default point, so "isKeyed" is what tells them from a key placed there.
       const int key = t.Frame() < 0 ? -1 : Trackers(SceneOf(t)).FindTkKey(t.first, t.Frame());
       return Reply(t, line).Result(key < 0 ? MvPoint{} : Trackers(SceneOf(t)).GetTkKey(t.first, key));
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<MvPoint> uv = AsPoint(value);
       if (!uv || t.Frame() < 0) return false;
       // The key takes the given point whether or not the frame is tracked, while "isKeyed" copies
       // the tracked position and needs a valid one.
       Trackers(SceneOf(t)).SetTkKey(t.first, t.Frame(), *uv);
       return true;
     }},
    {"fom", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(TrackedAt(t).fom); },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> fom = NumberOf(value);
       // The position is stored again as read, because StoreUV writes position, status and merit
       // together.
       return fom && StoreUV(t, TrackedAt(t).uv, *fom);
     }},
    {"inFront", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Projected(t, false).has_value()); }},
    {"pu", GetProjection<false, 0>},
    {"pv", GetProjection<false, 1>},
    {"puv", GetProjection<false, 2>},
    {"seedu", GetProjection<true, 0>},
    {"seedv", GetProjection<true, 1>},
    {"seeduv", GetProjection<true, 2>},
    {"frameError",
     [](MrvTrkThing& t, int line) {
       // The distance between the tracked position and the projection of the solved one at the
       // frame.
       const Tracked now = TrackedAt(t);
       const std::optional<MvPoint> predicted = Projected(t, false);
       // Both in pixels of the image's width: v spans the height, which is the width over the shot's aspect.
       const double halfWidth = 0.5 * Shots(SceneOf(t)).GetShotImageSize(Shot(t)).width;
       const double aspect = Shots(SceneOf(t)).GetShotAspect(Shot(t));
       // Stays 0 when the frame isn't valid, when there is no projection, or when the aspect isn't
       // positive. A 0 can therefore mean "not measured" as well as "exact".
       double pixels = 0;
       if ((now.status & TK_VALID) && predicted && aspect > 0)
         pixels = std::hypot((now.uv.x - predicted->x) * halfWidth, (now.uv.y - predicted->y) / aspect * halfWidth);
       return Reply(t, line).Result(pixels);
     }},
    {"willDelete", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(t.IsMarkedForDelete()); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int marked = 0;
       if (!SetFlag(value, marked)) return false;
       if (marked) {
         t.MarkForDelete();
       } else {
         // Takes back a mark that MarkForDelete made; both work on the same set of tracker
         // indices. Without an earlier mark there is nothing to erase and nothing changes.
         t.interp.DeferredDeletes(TslDeleteKind::Tracker).erase(t.first);
       }
       return true;
     }},
};

// Scene settings 1 and 2 are Y up: there the Y and Z lock bits are shown and taken the other way round.
int SwapAdjustedLockAxes(const MrvI& scene, int locks) {
  // A scene without the setting reads as 0, which leaves the locks as they are.
  const int axes = Db(scene).GetOr(0, SCENE, SCENE_AXES);
  if (axes != 1 && axes != 2) return locks;
  // Bits 2 and 4 change places and the rest, the peg included, pass through. Locks of 3 (X and Y)
  // become 1 | 0 | 4 = 5 (X and Z), and 5 becomes 3 again. The swap is its own inverse, which is
  // why the getter and the setter of "axisAdjLock" can both use it.
  return (locks & ~6) | ((locks >> 1) & 2) | ((locks & 2) << 1);
}

// An on/off state from the script's frame on, such as whether the offset applies.
template <bool (TrackerAccess::*kIs)(int, int) const, void (TrackerAccess::*kSet)(int, int, bool)>
Attribute FrameSwitch(std::string_view name) {
  // The accessor's methods come in as template arguments, so both lambdas stay free of captures.
  // The getter passes the script's frame on as it is; the setter refuses a negative one.
  return {
      name,
      [](MrvTrkThing& t, int line) { return Reply(t, line).Result((Trackers(SceneOf(t)).*kIs)(t.first, t.Frame())); },
      [](MrvTrkThing& t, const TslPtr& value) {
        int on = 0;
        if (!SetFlag(value, on) || t.Frame() < 0) return false;
        (Trackers(SceneOf(t)).*kSet)(t.first, t.Frame(), on != 0);
        return true;
      }};
}

// Per-frame states, the moving position, the pattern and search sizes, and the locks in the scene's axes.
const Attribute kPerFrame[] = {
    {"mvec",
     [](MrvTrkThing& t, int line) {
       // Without a frame this is the default key, so the script gets that key's position instead
       // of null.
       const IndividKey key = t.Frame() < 0 ? IndividKey{} : Trackers(SceneOf(t)).GetTkIndividual(t.first, t.Frame());
       return ScriptVector(t, Vector{key.x, key.y, key.z}, line);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<Vector> v = AsVector(value);
       // The value and the frame are settled before the axis mode is asked for, and one empty
       // result then stands for any of the three refusals.
       const std::optional<AxisMode> mode = v && t.Frame() >= 0 ? ScriptAxisMode(t.interp, t.line) : std::nullopt;
       if (!mode) return false;
       const Vector stored = VectorFromScriptAxes(*v, *mode);
       // The status marks the position as keyed, which is what "mvalid" reads back and what sets
       // it apart from positions that "MCalc" fills in. The coordinates are narrowed to float
       // here.
       const IndividKey key{KEY_KEYED, float(stored.x), float(stored.y), float(stored.z)};
       Db(SceneOf(t)).Put(key, TRACKER, t.first, TRACKER_INDPATH, t.Frame());
       return true;
     }},
    {"mvalid",
     [](MrvTrkThing& t, int line) {
       return Reply(t, line).Result(t.Frame() < 0 ? 0
                                                  : Trackers(SceneOf(t)).GetTkIndividual(t.first, t.Frame()).status);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       int status = 0;
       if (!SetFlag(value, status) || t.Frame() < 0) return false;
       // Only clearing is meaningful: a position is set through "mvec".
       const bool held = t.Frame() < Db(SceneOf(t)).CountOrZero(TRACKER, t.first, TRACKER_INDPATH);
       if (status == 0 && held) Db(SceneOf(t)).Put(IndividKey{}, TRACKER, t.first, TRACKER_INDPATH, t.Frame());
       return true;
     }},
    {"mlength",
     [](MrvTrkThing& t, int line) {
       // Counts the entries that the path holds, whatever their status, so cleared positions count
       // too.
       return Reply(t, line).Result(Db(SceneOf(t)).CountOrZero(TRACKER, t.first, TRACKER_INDPATH));
     }},
    // Made zero-weighted, a tracker is placed from the solved cameras at once.
    {"isZWTrun", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).IsTkZWT(t.first)); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int zwt = 0;
       if (!SetFlag(value, zwt)) return false;
       Db(SceneOf(t)).Put(zwt, TRACKER, t.first, TRACKER_ISZWT);
       // Runs after the flag is stored, so the solve starts with the tracker already marked
       // zero-weighted. The plain "isZWT" row stores the flag without solving.
       if (zwt) SolveTrackerZWT(SceneOf(t), t.first);
       return true;
     }},
    // Locking tidies the positions outside the enabled stretches; either way the tracker becomes supervised.
    {"isDoneFancily",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).IsTkDone(t.first)); },
     [](MrvTrkThing& t, const TslPtr& value) {
       int done = 0;
       if (!SetFlag(value, done)) return false;
       // The "isDone" row in the stored values sets the column without going through this
       // function.
       SetTkDone(SceneOf(t), t.first, done != 0);
       return true;
     }},
    {"isGolden",
     [](MrvTrkThing& t, int line) {
       // Golden isn't a column of its own: a negative blip number stands for it.
       return Reply(t, line).Result(Db(SceneOf(t)).Get<int>(TRACKER, t.first, TRACKER_BLIP) < 0);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       int golden = 0;
       if (!SetFlag(value, golden)) return false;
       for (const int attribute : {TRACKER_BLIP, TRACKER_BLFRM})
         if (golden) Db(SceneOf(t)).Put(-1, TRACKER, t.first, attribute);
       return true;
     }},
    {"axisAdjLock",
     [](MrvTrkThing& t, int line) {
       // The peg is masked off before the swap, so the reading holds the four lock bits, as
       // "axisLock" does, with Y and Z exchanged where the scene calls for it.
       const int locks = Db(SceneOf(t)).Get<int>(TRACKER, t.first, TRACKER_AXLOCK) & 0xF;
       return Reply(t, line).Result(SwapAdjustedLockAxes(SceneOf(t), locks));
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> locks = NumberOf(value);
       // The swap is applied to the whole written number. Bits above the locks come through it
       // unchanged and reach SetTkAxisLocks just as they do from "axisLock".
       if (locks) Trackers(SceneOf(t)).SetTkAxisLocks(t.first, SwapAdjustedLockAxes(SceneOf(t), TslInteger(*locks)));
       return bool(locks);
     }},
    {"plnRefFrame",
     [](MrvTrkThing& t, int line) {
       // -1 stands for no frame here, since 0 could be a real one.
       return Reply(t, line).Result(t.Frame() < 0 ? -1 : NearestPlanarKeyFrame(SceneOf(t), t.first, t.Frame()));
     }},
    // In the camera's own axes, looking down -z with y up; a 360 degree shot spans every direction.
    {"pointingDirection",
     [](MrvTrkThing& t, int line) -> TslPtr {
       const MrvI& scene = SceneOf(t);
       // The shot is taken from the camera, so the field of view, the distortion and the aspect
       // used below belong together.
       const int frame = t.Frame(), camera = Camera(t), shot = Objects(scene).GetObjShot(camera);
       // Null, rather than some default direction, tells the script that there is nothing to point
       // at.
       if (frame < 0 || !(TrackedAt(t).status & TK_VALID)) return nullptr;
       const MvPoint uv = Trackers(scene).GetTkUV(t.first, frame);
       if (Db(scene).GetOr(0, SHOT, shot, SHOT_VRMODE) & 1) {
         // The formulas reduce to yaw = u * pi and pitch = v * pi / 2. The centre (0, 0) looks
         // along (0, 0, -1), u = 0.5 gives a yaw of 90 degrees and (1, 0, 0), and v = 1 looks
         // straight down, (0, -1, 0).
         const double yaw = (1 + uv.x) * kPi - kPi, pitch = (1 + uv.y) * kPi / 2 - kPi / 2;
         return Reply(t, line).Result(
             Vector(std::cos(pitch) * std::sin(yaw), -std::sin(pitch), -std::cos(pitch) * std::cos(yaw)));
       }
       const double tanHalfFov = std::tan(Objects(scene).GetObjFOV(camera, frame) / 2);
       // The distortion has to go first: the tangent scaling below holds for a pinhole image only.
       const MvPoint pinhole = Objects(scene).UndistortImagePoint(camera, frame, uv);
       // The field of view spans the width, so the vertical part is divided by the aspect, and y
       // is negated because v grows downwards. With a tangent of 0.5, the pinhole point (1, 0)
       // gives (0.5, 0, -1), about (0.447, 0, -0.894) once normalised. The fixed -1 keeps the
       // length from being 0.
       const Vector direction(pinhole.x * tanHalfFov, -pinhole.y * tanHalfFov / Shots(scene).GetShotAspect(shot), -1);
       return Reply(t, line).Result(direction / Length(direction));
     }},
    {"offsetPresent",
     [](MrvTrkThing& t, int line) {
       return Reply(t, line).Result(Trackers(SceneOf(t)).TkHasOffsetActiveKeys(t.first));
     }},
    FrameSwitch<&TrackerAccess::TkOffsetActive, &TrackerAccess::SetTkOffsetActive>("offsetActive"),
    FrameSwitch<&TrackerAccess::TkHandAnimated, &TrackerAccess::SetTkHandAnimated>("handAnimated"),
    {"offsetActiveIsKeyed",
     [](MrvTrkThing& t, int line) {
       // The frame is tested before the search. A found key has an index of 0 or more, so the
       // comparison turns the search into yes or no.
       return Reply(t, line).Result(t.Frame() >= 0 &&
                                    Trackers(SceneOf(t)).FindTkOffsetActiveKey(t.first, t.Frame()) >= 0);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       // Three actions by sign: a positive number adds a key, 0 deletes without the onward flag,
       // and a negative number deletes with it.
       int keyed = 0;
       const int frame = t.Frame();
       if (!SetFlag(value, keyed) || frame < 0) return false;
       MrvI& scene = SceneOf(t);
       if (keyed <= 0) {
         Trackers(scene).DeleteTkOffsetActiveKeys(t.first, frame, keyed < 0 ? kDeleteKeysOnward : 0);
       } else if (Trackers(scene).FindTkOffsetActiveKey(t.first, frame) < 0 &&
                  !Windows(scene).RefusesEdit({TRACKER, t.first, TRACKER_DONE})) {
         // A key that repeats the state in force, so that later edits before it leave this frame as it is.
         const auto keys = Db(scene).List<EnableKey>(TRACKER, t.first, TRACKER_HASOFF);
         // The search needs the keys sorted by frame, and inserting at the place it finds keeps
         // them so. With keys at 10 and 30, frame 20 gets place 1.
         const int place = int(std::ranges::lower_bound(keys, frame, {}, &EnableKey::Frame) - keys.begin());
         // Made before the insertion below, because the state is worked out from this same list
         // and a new, still unfilled entry would already be part of it.
         const EnableKey key = EnableKey::Make(frame, Trackers(scene).TkOffsetActive(t.first, frame));
         // Opens one slot in the list, which the next line fills. The two belong together, as a
         // slot left unfilled would stand as a key of its own.
         Db(scene).Insert(1, TRACKER, t.first, TRACKER_HASOFF, place);
         Db(scene).Put(key, TRACKER, t.first, TRACKER_HASOFF, place);
       }
       // Also reached when the key already exists or the edit is refused: the assignment then
       // counts as handled and the name isn't passed on.
       return true;
     }},
    {"size",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).GetTkSize(t.first, t.Frame())); },
     [](MrvTrkThing& t, const TslPtr& value) {
       // With no frame the number isn't looked at, and the empty result makes the setter refuse.
       const std::optional<double> size = t.Frame() >= 0 ? NumberOf(value) : std::nullopt;
       if (size) Trackers(SceneOf(t)).SetTkSizeKey(t.first, t.Frame(), *size);
       return bool(size);
     }},
    {"srchu",
     [](MrvTrkThing& t, int line) {
       return Reply(t, line).Result(Trackers(SceneOf(t)).GetTkSearchSize(t.first, t.Frame()).x);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> width = t.Frame() >= 0 ? NumberOf(value) : std::nullopt;
       if (!width) return false;
       // Width and height share one key, so the height in force at the frame is read first and
       // stored again beside the new width.
       const MvPoint now = Trackers(SceneOf(t)).GetTkSearchSize(t.first, t.Frame());
       Trackers(SceneOf(t)).SetTkSearchSizeKey(t.first, t.Frame(), {*width, now.y});
       return true;
     }},
    {"srchv",
     [](MrvTrkThing& t, int line) {
       return Reply(t, line).Result(Trackers(SceneOf(t)).GetTkSearchSize(t.first, t.Frame()).y);
     },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> height = t.Frame() >= 0 ? NumberOf(value) : std::nullopt;
       if (!height) return false;
       // As for "srchu", with the width read back and kept.
       const MvPoint now = Trackers(SceneOf(t)).GetTkSearchSize(t.first, t.Frame());
       Trackers(SceneOf(t)).SetTkSearchSizeKey(t.first, t.Frame(), {now.x, *height});
       return true;
     }},
};

// The colour the views give the tracker, or its illumination where it has one, as red, green and blue from 0 to 1.
Vector IlluminationAt(MrvTrkThing& t) {
  const MrvI& scene = SceneOf(t);
  // Illumination comes first; a tracker without any shows its view colour, so the result is usable
  // either way.
  if (Trackers(scene).TkIsIlluminated(t.first)) return Trackers(scene).GetTkIllumination(t.first, t.Frame());
  const PackedColor color = Trackers(scene).GetTkColor(t.first);
  // Red is in the lowest byte, then green, then blue. The shifts bind before the masks, so
  // 0x0080FF gives red 255, green 128 and blue 0, or about (1, 0.502, 0).
  return Vector(color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF) / 255.0;
}

// Packs red, green and blue into one number with red lowest, the order that "illumColor" unpacks.
// Rounding to the nearest step keeps a colour unchanged through both: 128 / 255 packs back to 128.
// As an example, (1, 0.5, 0) gives 0x80FF, since 127.5 rounds to 128.
PackedColor PackIllumination(const Vector& rgb) {
  const auto byte = [](double value) { return static_cast<PackedColor>(std::lround(255 * value)); };
  return (byte(rgb.x) & 0xFF) | ((byte(rgb.y) << 8) & 0xFFFF) | ((byte(rgb.z) & 0xFF) << 16);
}

// Colours and illumination. "color" is the stored value, whose marker stands for the default colour.
const Attribute kColors[] = {
    {"netcolor",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).GetTkColor(t.first)); }},
    {"color",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).GetTkOwnColor(t.first)); },
     [](MrvTrkThing& t, const TslPtr& value) {
       // Stored as given, so a script can write back the default marker that it read; "netcolor"
       // shows the colour that results.
       const std::optional<double> color = NumberOf(value);
       if (color) Trackers(SceneOf(t)).SetTkColor(t.first, static_cast<PackedColor>(TslInteger(*color)));
       return bool(color);
     }},
    {"illumination", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(IlluminationAt(t)); },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<Vector> rgb = t.Frame() >= 0 ? AsVector(value) : std::nullopt;
       // Sets a key at the script's frame. Reading goes through IlluminationAt, so before any
       // illumination exists the same name shows the view colour.
       if (rgb) Trackers(SceneOf(t)).SetTkIlluminationKey(t.first, t.Frame(), *rgb);
       return bool(rgb);
     }},
    {"illumColor", [](MrvTrkThing& t, int line) { return Reply(t, line).Result(PackIllumination(IlluminationAt(t))); },
     [](MrvTrkThing& t, const TslPtr& value) {
       const std::optional<double> number = t.Frame() >= 0 ? NumberOf(value) : std::nullopt;
       if (!number) return false;
       // The same setting as "illumination", from one packed number: each byte becomes a component
       // from 0 to 1.
       const PackedColor color = static_cast<PackedColor>(TslInteger(*number));
       Trackers(SceneOf(t))
           .SetTkIlluminationKey(t.first, t.Frame(),
                                 Vector(color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF) / 255.0);
       return true;
     }},
    {"isIlluminated",
     [](MrvTrkThing& t, int line) { return Reply(t, line).Result(Trackers(SceneOf(t)).TkIsIlluminated(t.first)); }},
};

// Named functions rather than lambdas, as "asp" and "aspect" are two names for one value and share
// them.
TslPtr GetAspect(MrvTrkThing& t, int line) {
  return Reply(t, line).Result(Trackers(SceneOf(t)).GetTkAspect(t.first, t.Frame()));
}
// Keys the aspect at the script's frame. With no frame, or a value that isn't a number, it refuses
// and SetAttribute tries the remaining names.
bool SetAspect(MrvTrkThing& t, const TslPtr& value) {
  const std::optional<double> aspect = t.Frame() >= 0 ? NumberOf(value) : std::nullopt;
  if (aspect) Trackers(SceneOf(t)).SetTkAspectKey(t.first, t.Frame(), *aspect);
  return bool(aspect);
}
const Attribute kAspect[] = {{"asp", GetAspect, SetAspect}, {"aspect", GetAspect, SetAspect}};

// Names that map straight to a stored column, tried last by both GetAttribute and SetAttribute.
// Rows such as `TRACKER_ILLUM + 1` or `TRACKER_PLANAR_CORNERS + 3` count on from a first column,
// so those columns must stay consecutive and keep the order red, green, blue or TL, TR, BL, BR.
// Two rows may share a column: "lockCoord" and "lockPos" both reach the seed, and just the first
// has KA_AXES.
const KeyedAttribute kStoredValues[] = {
    {"nm", 0, TRACKER_NAME},
    {"sizeuv", KA_POINT | KA_UNLESS_TRACKER_STATUS, TRACKER_SIZE},
    {"altColor", 0, TRACKER_ALTCOLOR},
    {"autokey", 0, TRACKER_AUTOKEY},
    {"brightness", 0, TRACKER_BRITE},
    {"direction", KA_READONLY, TRACKER_BWD},
    {"dist", 0, TRACKER_DIST},
    {"error", 0, TRACKER_ERR},
    {"gain", 0, TRACKER_GAIN},
    {"gotFar", 0, TRACKER_GOTFAR},
    {"isBackward", KA_UNLESS_TRACKER_STATUS, TRACKER_BWD},
    {"isDone", 0, TRACKER_DONE},
    {"isExported", 0, TRACKER_EXPORTABLE},
    {"isSeed", 0, TRACKER_ISSEED},
    {"isShown", 0, TRACKER_SHOWN},
    {"isSolved", 0, TRACKER_ISSOLVED},
    {"kind", KA_UNLESS_TRACKER_STATUS, TRACKER_TYPE},
    {"lockCoord", KA_VECTOR | KA_AXES, TRACKER_SEED},
    {"lockPos", KA_VECTOR, TRACKER_SEED},
    {"offset", KA_POINT, TRACKER_OFFSET},
    {"polarity", 0, TRACKER_POLAR},
    {"primColor", 0, TRACKER_COLOR},
    {"smooth", KA_UNLESS_TRACKER_STATUS, TRACKER_MIX},
    {"wantFar", 0, TRACKER_WANTFAR},
    {"weight", 0, TRACKER_WEIGHT},
    {"isZWT", 0, TRACKER_ISZWT},
    {"uniqueID", KA_READONLY, TRACKER_RUID},
    {"srch", KA_POINT, TRACKER_XSRCH},
    {"blipNumber", 0, TRACKER_BLIP},
    {"blipFrame", 0, TRACKER_BLFRM},
    {"cliffhanger", 0, TRACKER_CLIFFHANGER},
    {"crossHair0", 0, TRACKER_CROSSHAIR},
    {"crossHair1", 0, TRACKER_CROSSHAIR + 1},
    {"illumR", 0, TRACKER_ILLUM},
    {"illumG", 0, TRACKER_ILLUM + 1},
    {"illumB", 0, TRACKER_ILLUM + 2},
    // Learned (neural match) trackers, and the tracker panel's pixels used, drift reduction and smoothing.
    {"nnModel", 0, TRACKER_NN_MODEL},
    {"nnMinAmplitude", 0, TRACKER_NN_MIN_AMPLITUDE},
    {"nnMinContrast", 0, TRACKER_NN_MIN_CONTRAST},
    {"nnSearchFraction", 0, TRACKER_NN_SEARCH_FRACTION},
    {"nnSpotReduction", 0, TRACKER_NN_SPOT_REDUCTION},
    {"pixPercent", 0, TRACKER_PIX_PERCENT},
    {"autoPixPercent", 0, TRACKER_AUTO_PIX_PERCENT},
    {"driftReductionFrms", 0, TRACKER_DRIFT_REDUCTION},
    {"smoothingLevel", 0, TRACKER_SMOOTHING_LEVEL},
    // Planar trackers.
    {"motionType", 0, TRACKER_PLANAR_MOTION},
    {"channel", 0, TRACKER_CHANNEL},
    {"detail", 0, TRACKER_PLANAR_DETAIL},
    {"lighting", 0, TRACKER_PLANAR_LIGHTING},
    {"centerPos", 0, TRACKER_PLANAR_REFPOINT},
    {"layer", 0, TRACKER_PLANAR_LAYER},
    {"rotationTolerance", KA_DEGREES, TRACKER_PLANAR_ROT_RANGE},
    {"scaleTolerance", 0, TRACKER_PLANAR_SCALE_RANGE},
    {"aspectTolerance", 0, TRACKER_PLANAR_ASPECT_RANGE},
    {"gridX", 0, TRACKER_PLANAR_GRID_U},
    {"gridY", 0, TRACKER_PLANAR_GRID_V},
    {"TLcorner", 0, TRACKER_PLANAR_CORNERS, KA_FRAME},
    {"TRcorner", 0, TRACKER_PLANAR_CORNERS + 1, KA_FRAME},
    {"BLcorner", 0, TRACKER_PLANAR_CORNERS + 2, KA_FRAME},
    {"BRcorner", 0, TRACKER_PLANAR_CORNERS + 3, KA_FRAME},
    {"TLkey", KA_POINT, TRACKER_PLANAR_CORNER_KEYS},
    {"TRkey", KA_POINT, TRACKER_PLANAR_CORNER_KEYS + 1},
    {"BLkey", KA_POINT, TRACKER_PLANAR_CORNER_KEYS + 2},
    {"BRkey", KA_POINT, TRACKER_PLANAR_CORNER_KEYS + 3},
    {"TLsearch", KA_POINT, TRACKER_PLANAR_SEARCH_KEYS},
    {"TRsearch", KA_POINT, TRACKER_PLANAR_SEARCH_KEYS + 1},
    {"BLsearch", KA_POINT, TRACKER_PLANAR_SEARCH_KEYS + 2},
    {"BRsearch", KA_POINT, TRACKER_PLANAR_SEARCH_KEYS + 3},
    {"mainFrame", 0, TRACKER_PLANAR_REFFRAME},
    {"alphaPolarity", 0, TRACKER_PLANAR_ALPHA},
    {"enableAutoMask", 0, TRACKER_PLANAR_AUTOMASK},
    {"autoThreshold", 0, TRACKER_PLANAR_AUTOMASK_DIFF},
    {"autoCoverage", 0, TRACKER_PLANAR_AUTOMASK_COVER},
    {"autoSpread", 0, TRACKER_PLANAR_AUTOMASK_SPREAD},
    {"pln3Dheight", 0, TRACKER_PLANAR_SIZE},
};

}  // namespace

// Tries the names from the most specific to the plainest: the tables above, parts of a plane,
// single components, user attributes, then stored columns. The first source that knows a name
// hides the later ones, so a user attribute can hide a stored column but not a table row.
TslPtr MrvTrkThing::GetAttribute(std::string_view name, int atLine) {
  // The thing holds an index, and its tracker may be gone by now. Reading then gives null.
  if (!Live(TRACKER)) return nullptr;
  if (const Attribute* entry =
          FindThingEntry<Attribute>({kLinks, kTracked, kPerFrame, kAspect, kColors, kRectangle}, name))
    return entry->get(*this, atLine);
  // A 3-D planar tracker's pose in parts ("wplntrans", "crplnrowA", "prplnx" …); without a pose the name passes on.
  for (const auto& [prefix, in] :
       {std::pair{"wpln", PlanarPoseFrame::World}, std::pair{"crpln", PlanarPoseFrame::Camera},
        std::pair{"prpln", PlanarPoseFrame::Object}}) {
    // Whole names such as "wplnwidth" were already answered by the tables, so what arrives here is
    // a prefix followed by a part of a transform. A name that merely begins alike fails the second
    // test.
    if (!name.starts_with(prefix) || !IsTransformAttribute(interp, name, prefix, atLine)) continue;
    if (const std::optional<PlanarPlacement> plane = PlaneAt(*this, in))
      return GetTransformAttribute(interp, plane->transform, name, kTransformToScriptAxes, prefix, atLine);
    // None of the three prefixes begins another, so once one has matched the others can't. The
    // name goes on to the sources below.
    break;
  }
  // Single components: "ox" to "oz" from "ovec", and "wx" to "wz" from "wvec".
  for (const auto& [prefix, vector] : {std::pair{'o', "ovec"}, std::pair{'w', "wvec"}}) {
    if (name.size() == 2 && name[0] == prefix && (name[1] == 'x' || name[1] == 'y' || name[1] == 'z')) {
      // Calls this method again with a name that the first table holds, so it goes one level deep
      // and the component gets the same axis conversion as the whole vector.
      const TslPtr whole = GetAttribute(vector, atLine);
      const std::optional<Vector> v = AsVector(whole);
      // The letter gives the index: 'y' - 'x' is 1. Without a vector the component is null as
      // well.
      return v ? NewDoubleThing(interp, (*v)[name[1] - 'x'], atLine) : nullptr;
    }
  }
  // Before the stored columns, so an attribute that the user has added under a column's name is
  // the one read. SetAttribute keeps the same order; if the two differed, a write could go where
  // no read looks.
  if (TslPtr own = GetUserAttribute(interp, TRACKER, first, TRACKER_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, TRACKER, first);
}

// Tries the same sources as GetAttribute. True means that the name was dealt with, which includes
// setters that decided to change nothing, and false that the value wasn't taken.
bool MrvTrkThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // An assignment to a tracker that no longer exists is dropped and reported as done.
  if (!Live(TRACKER)) return true;
  // A value of a kind that the name's own setter can't take passes on to the names after it.
  if (const Attribute* entry =
          FindThingEntry<Attribute>({kLinks, kTracked, kPerFrame, kAspect, kColors, kRectangle}, name);
      entry && entry->set && entry->set(*this, value))
    return true;
  // Read from the table's row; a write turns the on/off keys round too, and a locked tracker refuses it.
  if (name == "direction") {
    const std::optional<double> backward = NumberOf(value);
    if (!backward) return false;
    // The row itself is marked read-only, so without this case the write would find no way to
    // store.
    SetTkBackward(*interp.scene, first, TslInteger(*backward) != 0);
    return true;
  }
  // Comes after "direction" and before "nm", so a user attribute can take over the second name but
  // not the first.
  if (SetUserAttribute(interp, TRACKER, first, TRACKER_UATTR, name, value)) return true;
  if (name == "nm") {
    if (!TextOf(value)) return false;
    // The name goes through its own setter instead of the table's row, which serves for reading.
    Trackers(*interp.scene).SetTkName(first, *TextOf(value));
    return true;
  }
  return SetKeyedAttribute(interp, value, name, kStoredValues, TRACKER, first);
}

// Just notes the index for the interpreter; nothing is removed here, so the tracker can still be
// read and even unmarked through "willDelete". Marking twice is the same as marking once.
bool MrvTrkThing::MarkForDelete() {
  if (!Live(TRACKER)) return false;
  interp.DeferredDeletes(TslDeleteKind::Tracker).insert(first);
  return true;
}

// Looks at the marks alone, without asking whether the tracker is still live.
bool MrvTrkThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Tracker).contains(first); }

namespace {

/// How well the tracker's solved position is fixed: the spread along the principal axes, best fixed first, the point
/// nearest all its rays, that point's offset from the solved one, and the axes. Null when the rays fix no point.
TslPtr ConfidenceRecord(const MrvI& scene, int tracker, const TslCall& call) {
  // The three steps depend on each other: the context names the tracker, collecting fills the
  // context, and the result is worked out from what was collected.
  CovarySceneContext context(scene, tracker);
  CovaryCollect(context);
  CovaryReport report;
  if (!CovaryResult(context, 0, report)) return nullptr;
  auto* record = new ListThing(call.interp, call.line);
  // Takes hold of the new list before anything is added to it. `record` stays a plain pointer for
  // the calls that a list alone has, while `held` keeps the object alive.
  const TslPtr held = record;
  record->AddNamed("std_dev", call.Result(report.stdDev));
  record->AddNamed("zwt_optimal", call.Result(report.optimal));
  record->AddNamed("mean_err", call.Result(report.offset));
  record->AddNamed("orientation", call.Result(report.axes));
  return held;
}

/// ConstrainCorners(corners, fov degrees, rectangle aspect, image aspect): the four corners refitted to a plane seen
/// with that field of view and aspect, or an empty list when they imply none.
TslPtr ConstrainCorners(const TslCall& call) {
  // The caller has already matched a list and three numbers, so the checks here concern just the
  // list's contents.
  const TslPtr& list = call[0];
  if (list->ElementCount() != 4) return call.Error("First arg must have 4 corners");
  std::array<MvPoint, 4> corners;
  for (int k = 0; k < 4; ++k) {
    // Script lists count from 1, so `k` = 0 reads element 1.
    const TslPtr element = list->Element(k + 1, call.line);
    // The type's name is compared exactly, so another kind of value is refused even if it could be
    // read as a point.
    const std::optional<MvPoint> point =
        element && std::string_view(element->TypeName()) == "Point" ? AsPoint(element) : std::nullopt;
    if (!point) return call.Error("Corner(1st) arg must contain 4 Points");
    corners[k] = *point;
  }
  auto* result = new ListThing(call.interp, call.line);
  const TslPtr held = result;
  // Works on `corners` in place, with the angle turned from degrees to radians: 60 becomes about
  // 1.0472. On failure nothing is appended and the script gets the empty list.
  if (SetPlanarFOVAspect(corners, call.Number(1) * 0.017453292519943295, call.Number(2), call.Number(3))) {
    for (const MvPoint& corner : corners) result->Append(call.Result(corner));
  }
  return held;
}

/// The planar tracker's members: their result, or nothing for a call that isn't one of them.
std::optional<TslPtr> PlanarMember(MrvI& scene, int tracker, int frame, std::string_view name, const TslCall& call) {
  // Two names for one call, whose last argument says whether the point is for the search region
  // instead of the pattern.
  if ((name == "SetPlanarKey" || name == "SetPlanarSearch") && call.Matches("p")) {
    SetPlanarKey(scene, tracker, frame, call.PointAt(0), name == "SetPlanarSearch");
    return TslPtr();
  }
  // Bilinear in the plane's own square, through the homogeneous corners of a 3-D plane.
  if (name == "PlanarInterpolate" && call.Matches("p"))
    return call.Result(GetPlanarCorners(scene, tracker, frame).PlanePoint(call.PointAt(0)));
  if (name == "CalculatePlanarGridCounts" && call.Count() == 0) {
    CalcPlanarGridCounts(scene, tracker, frame);
    return TslPtr();
  }
  constexpr std::pair<std::string_view, int> kSpins[] = {
      {"SpinPlanarCCW", 0}, {"SpinPlanarCW", 1}, {"SpinPlanarRev", 2}};
  for (const auto& [spin, mode] : kSpins) {
    // The argument count is part of the match, so "SpinPlanarCW" called with an argument isn't run
    // and ends as an unknown member.
    if (name != spin || call.Count() != 0) continue;
    SpinPlanar(scene, tracker, mode);
    return TslPtr();
  }
  // The type's name is checked besides the pattern, so what ConstrainCorners receives is a "List"
  // itself and not some other thing matched by the letter.
  if (name == "ConstrainCorners" && call.Matches("lnnn") && std::string_view(call[0]->TypeName()) == "List")
    return ConstrainCorners(call);
  return std::nullopt;
}

}  // namespace

// Matches a method by its name and, for nearly every one, its arguments too; a known name with the
// wrong arguments runs on to the end and is reported as no such member. Methods without a result
// return null, which is also what a tracker that is gone gives.
TslPtr MrvTrkThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(TRACKER)) return nullptr;
  MrvI& scene = *interp.scene;
  // The new tracker's index goes straight into a new thing, so the script gets the copy and this
  // thing still stands for the original.
  if (name == "Clone" && call.Count() == 0)
    return new MrvTrkThing(interp, Trackers(scene).CloneTracker(first, "Clone"), call.line);
  if (name == "MClear" && call.Count() == 0) {
    // Empties the whole path of per-frame positions, so "mlength" reads 0 afterwards. Clearing one
    // frame is done through "mvalid".
    Db(scene).Clear(TRACKER, first, TRACKER_INDPATH);
    return nullptr;
  }
  if (name == "ClearIllumination") {
    Trackers(scene).ClearTkIllumination(first);
    return nullptr;
  }
  if (name == "HandInterpolate" && call.Matches("n")) {
    Trackers(scene).HandInterpolate(first, Frame(), call.Int(0));
    return nullptr;
  }
  if ((name == "AvgImgColor" || name == "AvgImgColor3D") && call.Count() == 0) {
    // A script at no frame is taken to be at frame 0.
    const std::optional<Vector> color = GetTkAverageColor(scene, first, std::max(Frame(), 0), name == "AvgImgColor3D");
    return color ? call.Result(*color) : nullptr;
  }
  if (name == "Run" && call.Count() == 0) return call.Result(RunTrackerAtFrame(scene, first, Frame()));
  if (name == "RunZWT" && call.Count() == 0) {
    // A tracker that isn't zero-weighted is skipped without an error; "isZWTrun" both sets the
    // flag and solves.
    if (Trackers(scene).IsTkZWT(first)) SolveTrackerZWT(scene, first);
    return nullptr;
  }
  if (name == "CombineFrom" && call.Count() == 1) {
    const auto* other = call[0].As<MrvTrkThing>();
    if (!other) return call.NoSuchMember();
    // Merging a tracker with itself, or with one whose index has left the table, is passed over
    // without an error. The other tracker is the source and this one receives.
    if (other->first != first && other->first >= 0 && other->first < Db(scene).CountOrZero(TRACKER))
      MergeTracker(scene, other->first, first);
    return nullptr;
  }
  if ((name == "ConfidenceInfo" || name == "ConfidenceInfoJSON") && call.Count() == 0) {
    const TslPtr record = ConfidenceRecord(scene, first, call);
    // Both names share the record. When the rays fix no point the JSON form returns null too,
    // rather than a text.
    if (!record || name == "ConfidenceInfo") return record;
    std::string text;
    JSONwriteText(record, call.line, text);
    return call.Result(std::move(text));
  }
  if (name == "MCalc" && call.Count() == 0) {
    // Fills the per-frame 3-D positions between the keyed frames.
    Trackers(scene).FillTkIndividual(first);
    return nullptr;
  }
  if (name == "BakeOutOffset" && call.Count() == 0) {
    BakeOutTkOffset(scene, first);
    return nullptr;
  }
  // Tried last, with frame 0 standing in for none. An engaged result is returned even if it holds
  // null, since that means that the planar member ran.
  if (std::optional<TslPtr> planar = PlanarMember(scene, first, std::max(Frame(), 0), name, call))
    return std::move(*planar);
  return call.NoSuchMember();
}
