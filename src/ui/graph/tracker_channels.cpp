/*
 * Supplies the graph editor's channel nodes for trackers: a node per tracker with 22 sub-channels,
 * and two fork nodes whose children are those tracker nodes. A tracker node reads at construction
 * which optional tracks exist, and those flags then decide which subs are listed, which curves
 * GetCurves makes and which key lists GetKeyFrames fills. An edit runs BeginEdit, then SetValue or
 * DeleteKey as often as needed, then EndEdit; the dirtySubs bits carry what changed from the
 * middle step to the last. Changes to item properties such as colour or lock go through EditSet,
 * so they reach the whole selection when this tracker is part of it.
 */
#include "ui/graph/tracker_channels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/prefs/ui_colors.h"
#include "engine/raster/map3d.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_axes.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/graph/error_caches.h"
#include "ui/graph/gredit.h"
#include "ui/graph/tracker_subnodes.h"
#include "ui/solver/coordinate_panel.h"

namespace {

// One row of the sub-channel table. keyGroup is the index of the first sub that shares the same
// key, or -1 for a sub on its own.
struct TrackerSubInfo {
  const char* name;
  const char* identifier;
  int unit;
  int colorPref;
  int keyGroup;
  const char* trackName;  ///< Null where the name is the row's label.
};

// Indexed directly by sub number, so the order has to match the kTk constants. V. Size, for
// example, is entry 2 and has keyGroup 1, the entry of U. Size, because one key holds both values.
// Loops such as kTkX + axis and kTkRedIllum + c also need X, Y, Z and the three illumination subs
// to stay consecutive.
constexpr TrackerSubInfo kTrackerSubs[kTrackerSubCount] = {
    {"Enable", "trkena", 0, 123, -1, nullptr},      {"U. Size", "trkusize", 36, 302, 1, "Size"},
    {"V. Size", "trkvsize", 36, 303, 1, nullptr},   {"U. Search", "trkusrch", 35, 300, 3, "Search"},
    {"V. Search", "trkvsrch", 35, 301, 3, nullptr}, {"U. Vel", "trkuvel", 2, 124, -1, nullptr},
    {"V. Vel", "trkvvel", 2, 125, -1, nullptr},     {"FOM", "trkfom", 3, 126, -1, nullptr},
    {"U. Pos", "trkupos", 1, 127, 8, "Image Pos"},  {"V. Pos", "trkvpos", 1, 128, 8, nullptr},
    {"Error", "trkerr", 4, 129, -1, nullptr},       {"Weight", "trkwei", 0, 209, -1, nullptr},
    {"Is Offset", "trkenoff", 3, 299, -1, nullptr}, {"U. Offset", "trkuoff", 32, 214, 13, "Offset"},
    {"V. Offset", "trkvoff", 32, 215, 13, nullptr}, {"X", "trkxpos", 5, 130, 15, "World Pos"},
    {"Y", "trkypos", 5, 131, 15, nullptr},          {"Z", "trkzpos", 5, 132, 15, nullptr},
    {"Red Illum", "trkr", 17, 333, -1, nullptr},    {"Green Illum", "trkg", 17, 334, -1, nullptr},
    {"Blue Illum", "trkb", 17, 335, -1, nullptr},   {"Hand Animated", "handanim", 0, 343, -1, nullptr},
};

constexpr int kTrackerClassSlot = 0, kForkClassSlot = 11;
// The dirtySubs bits that make EndEdit refill the per-frame world path. With 22 subs, one bit for
// each fits in 32 bits.
constexpr uint32_t kWorldSubs = 1u << kTkX | 1u << kTkY | 1u << kTkZ;

bool ValidSub(int sub) { return sub >= 0 && sub < kTrackerSubCount; }

bool KeyedAt(std::span<const GenKey> keys, int frame) { return GenKeyTrack::FindKey(keys, frame) >= 0; }

// Binary search, so the keys must be in ascending frame order. lower_bound gives the first key at
// or after the frame, hence the second test for an exact match; an empty list gives false.
bool HasKeyAt(std::span<const EnableKey> keys, int frame) {
  const auto found = std::ranges::lower_bound(keys, frame, {}, &EnableKey::Frame);
  return found != keys.end() && found->Frame() == frame;
}

double Component(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
void SetComponent(Vector& v, int axis, double value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }

}  // namespace

// Takes a snapshot of the tracker's state. The listing and curve methods below use these flags
// instead of asking the database again, so a node built before a first size key was added, say,
// still has hasSize false.
ChannelTracker::ChannelTracker(Gredit& owner, int tracker, int object)
    : ChannelNode(owner), trackerIndex(tracker), objectIndex(object) {
  const MrvI& s = scene;
  const Scene& db = Db(s);
  solveStatus = db.Get<int>(TRACKER, tracker, TRACKER_ISSOLVED);
  // An object that is its own parent doesn't count as moving. On a moving object, a tracker solved
  // to a single point still gets a world path, because the object carries it along.
  const bool movingObject =
      object >= 0 && object < db.CountOrZero(OBJECT) && db.Get<int>(OBJECT, object, OBJ_PARENT) != object;
  hasWorldPath = solveStatus != 0 && (solveStatus == TKSOLVE_PER_FRAME || movingObject);
  hasOffsetActive = db.CountOrZero(TRACKER, tracker, TRACKER_HASOFF) > 0;
  const auto weights = db.List<GenKey>(TRACKER, tracker, TRACKER_WEIGHT);
  // A weight track is worth a row once it has several keys or a value other than the plain 1.0: a
  // lone key of 1.0 leaves hasWeight false, a lone key of 0.5 sets it.
  hasWeight = weights.size() > 1 || Trackers(s).GetTkWeight(tracker, 0) != 1.0;
  hasSize = db.CountOrZero(TRACKER, tracker, TRACKER_SIZE) > 0;
  hasSearch = db.CountOrZero(TRACKER, tracker, TRACKER_XSRCH) > 0;
  hasIllum = false;
  // A single keyed colour is enough to show all three illumination subs.
  for (int c = 0; c < 3; ++c) hasIllum |= db.CountOrZero(TRACKER, tracker, TRACKER_ILLUM + c) > 0;
  axes_ = SceneAxisSetting(s);
}

// Selection is handled for trackers of the active object alone, so the selection methods and flags
// test this first.
bool ChannelTracker::OfCurrentObject() const { return objectIndex == Focus(scene).ActiveObject(); }

std::string ChannelTracker::GetName() const { return Trackers(scene).GetTkName(trackerIndex); }

// A null text writes nothing and still returns true, so the result tells that the name can be
// edited, not that it changed.
bool ChannelTracker::SetName(const std::optional<std::string>& text) {
  if (text) Trackers(scene).SetTkName(trackerIndex, *text);
  return true;
}

// Collects one-letter marks in a fixed order and puts them in brackets; with no mark the result is
// empty, without brackets. An unlinked planar tracker with a 3-D pose, an X lock and the pegged
// bit gives "[3xp]".
std::string ChannelTracker::GetTags() const {
  std::string tag;
  const int type = Trackers(scene).GetTkType(trackerIndex);
  // A Tevra tracker whose 3-D bit is set is still a flat one: only a planar tracker has a 3-D pose to show.
  if (type == TKTYPE_PLANAR || type == TKTYPE_TEVRA) tag += Trackers(scene).IsPlanar3D(trackerIndex) ? "3" : "2";
  const int link = Db(scene).Get<int>(TRACKER, trackerIndex, TRACKER_LINK);
  // The letter depends on the linked tracker: "i" when it belongs to another object, "l" for the
  // same object at distance 0, "d" for the same object at another distance. The range test keeps a
  // link index past the tracker list from being looked up.
  if (link >= 0 && link < Db(scene).CountOrZero(TRACKER))
    tag += Trackers(scene).GetTkObject(link) != objectIndex                  ? "i"
           : Db(scene).Get<double>(TRACKER, trackerIndex, TRACKER_DIST) == 0 ? "l"
                                                                             : "d";
  const int locks = Db(scene).Get<int>(TRACKER, trackerIndex, TRACKER_AXLOCK);
  // Locks are stored in the scene's own axes, but the letters name the displayed ones. With a
  // non-zero axis setting the stored Y lock therefore reads "z" and the stored Z lock reads "y".
  const bool yUp = axes_ != 0;
  if (locks & TKLOCK_X) tag += "x";
  if (locks & TKLOCK_Y) tag += yUp ? "z" : "y";
  if (locks & TKLOCK_Z) tag += yUp ? "y" : "z";
  // The wish takes precedence over the outcome: a tracker with both values set shows "F" and no
  // "f".
  if (Db(scene).Get<int>(TRACKER, trackerIndex, TRACKER_WANTFAR))
    tag += "F";
  else if (Db(scene).Get<int>(TRACKER, trackerIndex, TRACKER_GOTFAR))
    tag += "f";
  if (Trackers(scene).IsTkZWT(trackerIndex)) tag += "0";
  if (locks & TKLOCK_PEGGED) tag += "p";
  return tag.empty() ? std::string() : "[" + tag + "]";
}

// Deleting a selected tracker takes the whole selection with it; deleting an unselected one
// removes that tracker alone.
bool ChannelTracker::DeleteItem() {
  if (OfCurrentObject() && IsSelected())
    DeleteTrackers(scene, Trackers(scene).SelectedTrackers());
  else
    DeleteTrackers(scene, std::vector<int>{trackerIndex});
  return true;
}

uint32_t ChannelTracker::GetFlags() const { return 0x1005D | (OfCurrentObject() ? kChanSelectable : 0); }

uint32_t ChannelTracker::GetColor() const { return Trackers(scene).GetTkColor(trackerIndex); }

// Gives the trackers a property change applies to, and may change the selection while doing so.
// With 4 and 7 selected, an edit on 7 returns both; an edit on 9 clears the selection, selects 9
// and returns 9 alone. Call it only when a change is really about to be made.
std::vector<int> ChannelTracker::EditSet() {
  if (OfCurrentObject() && IsSelected()) return Trackers(scene).SelectedTrackers();
  Trackers(scene).ClearTkSelection();
  Trackers(scene).SetTkSelected(trackerIndex, true);
  return {trackerIndex};
}

void ChannelTracker::SetColor(uint32_t color) {
  for (const int t : EditSet()) Trackers(scene).SetTkColor(t, color);
}

bool ChannelTracker::IsSelected() const { return OfCurrentObject() && Trackers(scene).IsTkSelected(trackerIndex); }

// Clearing comes before setting, so without keepOthers this tracker ends up either as the sole
// selected one or, with select false, nothing stays selected.
void ChannelTracker::SetSelected(bool select, bool keepOthers) {
  if (!OfCurrentObject()) return;
  if (!keepOthers) Trackers(scene).ClearTkSelection();
  Trackers(scene).SetTkSelected(trackerIndex, select);
}

// The cast is there because IsFrameInRange isn't const. The range is tested first, so a frame
// outside it counts as disabled without asking the tracker.
bool ChannelTracker::IsEnabled(int frame) const {
  return const_cast<ChannelTracker*>(this)->IsFrameInRange(frame) && Trackers(scene).TkEnabled(trackerIndex, frame);
}

// The range test has to precede EditSet, which can replace the selection; a frame out of range
// then leaves the selection as it was.
void ChannelTracker::SetEnabled(int frame, bool enable) {
  if (!IsFrameInRange(frame)) return;
  for (const int t : EditSet()) Trackers(scene).SetTkEnabled(t, frame, enable);
}

// A tracker without a stored value counts as shown, through the default of 1.
bool ChannelTracker::IsVisible() const { return Db(scene).GetOr(1, TRACKER, trackerIndex, TRACKER_SHOWN) != 0; }

void ChannelTracker::SetVisible(bool visible) {
  for (const int t : EditSet()) Db(scene).Put(int(visible), TRACKER, t, TRACKER_SHOWN);
}

bool ChannelTracker::IsLocked() const { return Trackers(scene).IsTkDone(trackerIndex); }

void ChannelTracker::SetLocked(bool locked) {
  for (const int t : EditSet()) SetTkDone(scene, t, locked);
}

// Moves the tracker's key at the frame to where the solve predicts it, then tracks the frame
// again. A locked tracker, a frame out of range or a missing prediction leaves everything
// unchanged. The frame is enabled first, so a disabled frame becomes a keyed, enabled one.
void ChannelTracker::Exactify(int frame) {
  if (!IsFrameInRange(frame) || IsLocked()) return;
  std::optional<MvPoint> predicted = Trackers(scene).GetTkPredictedUV(trackerIndex, frame);
  if (!predicted) return;
  Trackers(scene).SetTkEnabled(trackerIndex, frame, true);
  Trackers(scene).SetTkKey(trackerIndex, frame, *predicted);
  Retrack(frame);
  if (!Trackers(scene).IsTkZWT(trackerIndex)) return;
  // A zero-weighted tracker's solved position follows its own track, so the prediction moves with the key.
  for (int pass = 0; pass < 50; ++pass) {
    // Repeats until the prediction moves by less than 1e-6 between passes, or disappears. The
    // limit of 50 passes ends the loop when the key and the prediction keep chasing each other.
    const std::optional<MvPoint> again = Trackers(scene).GetTkPredictedUV(trackerIndex, frame);
    if (!again || Distance(*again, *predicted) < 1e-6) break;
    predicted = again;
    Trackers(scene).SetTkKey(trackerIndex, frame, *predicted);
    Retrack(frame);
  }
}

bool ChannelTracker::GetSceneAddress(int& code, int& cls, int& item, int& attr) const {
  code = kCodePlain;
  cls = TRACKER;
  item = trackerIndex;
  attr = -1;
  return true;
}

// Must agree with MakeChild on how many children there are and when. A 3-D planar tracker with
// crosshair keys has 1 + 2 = 3: crosshairs, corners, pose.
int ChannelTracker::ChildCount() const {
  int count = 0;
  if (Db(scene).CountOrZero(TRACKER, trackerIndex, TRACKER_CROSSHAIR) > 0 ||
      Db(scene).CountOrZero(TRACKER, trackerIndex, TRACKER_CROSSHAIR + 1) > 0)
    ++count;
  const int type = Trackers(scene).GetTkType(trackerIndex);
  // "3D Pose" only where there is a pose: a Tevra tracker has none, whatever its 3-D bit.
  if (type == TKTYPE_PLANAR || type == TKTYPE_TEVRA) count += Trackers(scene).IsPlanar3D(trackerIndex) ? 2 : 1;
  return count;
}

// Children come in the order crosshairs, corners, pose, with absent ones left out. An index
// without a child gives null.
std::unique_ptr<ChannelNode> ChannelTracker::MakeChild(int i) {
  const bool crosshairs = Db(scene).CountOrZero(TRACKER, trackerIndex, TRACKER_CROSSHAIR) > 0 ||
                          Db(scene).CountOrZero(TRACKER, trackerIndex, TRACKER_CROSSHAIR + 1) > 0;
  if (crosshairs && i == 0) return MakeTrackerSubNode(owner, kCodeCrosshairs, trackerIndex, GetShotIndex());
  // Removes the crosshairs' place from the index. Index 1 is thus the corners when there are
  // crosshairs, but the pose when there are none.
  const int planar = i - (crosshairs ? 1 : 0);
  const int type = Trackers(scene).GetTkType(trackerIndex);
  if (type != TKTYPE_PLANAR && type != TKTYPE_TEVRA) return nullptr;
  if (planar == 0) return MakeTrackerSubNode(owner, kCodeCorners, trackerIndex, GetShotIndex());
  if (planar == 1 && Trackers(scene).IsPlanar3D(trackerIndex))
    return MakeTrackerSubNode(owner, kCodePose, trackerIndex, GetShotIndex());
  return nullptr;
}

std::string ChannelTracker::GetSubName(int sub) const { return ValidSub(sub) ? kTrackerSubs[sub].name : "???"; }

// Climbs from the tracker's object through its geometry parents and hides the error row when any
// object on the way has the live-solve value set. The loop ends at the first parent index outside
// the object list, so the parent chain must not form a circle.
bool ChannelTracker::ErrorListed() const {
  if (solveStatus == 0) return false;
  for (int o = Trackers(scene).GetTkObject(trackerIndex); o >= 0 && o < Db(scene).CountOrZero(OBJECT);
       o = Objects(scene).GetGeoParent(o))
    if (Db(scene).GetOr(0, OBJECT, o, OBJ_GEO_LIVE_SOLVE) != 0) return false;
  return true;
}

// Decides which rows appear, which is not quite what GetCurves produces: for a solved tracker an
// error curve is made even where ErrorListed keeps the row hidden.
bool ChannelTracker::IsSubListed(int sub) const {
  switch (sub) {
    case kTkEnable:
    case kTkUVel:
    case kTkVVel:
    case kTkFom:
    case kTkUPos:
    case kTkVPos:
    case kTkHandAnimated: return true;
    case kTkUSize:
    case kTkVSize: return hasSize;
    case kTkUSearch:
    case kTkVSearch: return hasSearch;
    case kTkError: return ErrorListed();
    case kTkWeight: return hasWeight;
    case kTkIsOffset:
    case kTkUOffset:
    case kTkVOffset: return hasOffsetActive;
    case kTkX:
    case kTkY:
    case kTkZ: return hasWorldPath && axes_ >= 0 && axes_ <= 2;
    case kTkRedIllum:
    case kTkGreenIllum:
    case kTkBlueIllum: return hasIllum;
    default: return false;
  }
}

// Tells which subs own a row of keys. Values stored together in one key are represented by their
// first sub, so U. Size answers true and V. Size false, while the three illumination colours have
// separate tracks. X owns keys only with a per-frame solve, whose records carry a key status.
bool ChannelTracker::HasSubTrack(int sub) const {
  switch (sub) {
    case kTkEnable:
    case kTkUPos:
    case kTkHandAnimated: return true;
    case kTkUSize: return hasSize;
    case kTkUSearch: return hasSearch;
    case kTkWeight: return hasWeight;
    case kTkIsOffset:
    case kTkUOffset: return hasOffsetActive;
    case kTkX: return solveStatus == TKSOLVE_PER_FRAME;
    case kTkRedIllum:
    case kTkGreenIllum:
    case kTkBlueIllum: return hasIllum;
    default: return false;
  }
}

// Prefers the name of the shared track: U. Pos gives "Image Pos", whereas Enable has no track name
// and falls back to its label.
std::string ChannelTracker::GetSubTrackName(int sub) const {
  if (ValidSub(sub) && kTrackerSubs[sub].trackName) return kTrackerSubs[sub].trackName;
  return GetSubName(sub);
}

int ChannelTracker::GetSubKeyGroup(int sub) const { return ValidSub(sub) ? kTrackerSubs[sub].keyGroup : -1; }
int ChannelTracker::GetSubUnit(int sub) const { return ValidSub(sub) ? kTrackerSubs[sub].unit : 0; }
int ChannelTracker::GetSubColorPref(int sub) const { return ValidSub(sub) ? kTrackerSubs[sub].colorPref : 0; }
int ChannelTracker::GetSubOffsetGroup(int sub) const {
  return SubOffsetGroup(kTrackerClassSlot, kTrackerSubCount, sub);
}

// Looked up on first use and kept. A negative result isn't remembered as an answer, so the next
// call looks again.
int ChannelTracker::GetShotIndex() const {
  if (shotIndex < 0) shotIndex = Objects(scene).GetObjShot(Trackers(scene).GetTkObject(trackerIndex));
  return shotIndex;
}

// Velocity is derived from neighbouring positions and has no keys of its own, so an edit aimed at
// it is redirected to the matching position sub of this same node.
ChannelNode* ChannelTracker::ResolveSub(int sub, int& resolved) {
  resolved = sub == kTkUVel ? kTkUPos : sub == kTkVVel ? kTkVPos : sub;
  return this;
}

// Returns whether the sub is one this gesture handles, not whether the data changed. The Shift
// case has to come first because it covers the same subs, velocity through error, as the two cases
// below.
bool ChannelTracker::Deglitch(int sub, int frame) {
  if (sub >= kTkUVel && sub <= kTkError && owner.shiftHeld) {
    // The lock is lifted for the split and then put back on this tracker and, if a new one came
    // out of it, on that one too, so both halves of a locked tracker end up locked.
    const bool locked = IsLocked();
    if (locked) Db(scene).Put(0, TRACKER, trackerIndex, TRACKER_DONE);
    const int split = SplitTracker(scene, trackerIndex, frame);
    if (locked) {
      Db(scene).Put(1, TRACKER, trackerIndex, TRACKER_DONE);
      if (split >= 0) Db(scene).Put(1, TRACKER, split, TRACKER_DONE);
    }
    return true;
  }
  // FOM, position and error treat the frame as a whole; a velocity sub names one axis, 0 for U and
  // 1 for V.
  if (sub >= kTkFom && sub <= kTkError) return FixTkGlitch(scene, trackerIndex, frame, false), true;
  if (sub == kTkUVel || sub == kTkVVel)
    return FixTkGlitchAt(scene, trackerIndex, frame, sub == kTkVVel ? 1 : 0, false), true;
  return false;
}

// Builds a curve for every sub that has data, cut to the frames of the tracker's shot: a request
// for 0..50 on a shot of 10..100 gives 10..50. If nothing overlaps, the curves are still returned,
// but no values are set.
CurveSet ChannelTracker::GetCurves(int first, int last) {
  const int shot = GetShotIndex();
  const bool hasShot = shot >= 0 && shot < Db(scene).CountOrZero(SHOT);
  const int f0 = hasShot ? std::max(first, Db(scene).Get<int>(SHOT, shot, SHOT_START)) : first;
  const int f1 = hasShot ? std::min(last, Db(scene).Get<int>(SHOT, shot, SHOT_END)) : last;
  const bool solved = solveStatus != 0;
  // An axis setting outside 0..2, read from a scene file, hides the world curves instead of stopping the program.
  const bool worldShown = hasWorldPath && axes_ >= 0 && axes_ <= 2;
  // These conditions must match the ones guarding the writes further down, because at() gives null
  // for a sub that isn't made.
  bool made[kTrackerSubCount] = {};
  for (const int s : {kTkEnable, kTkUVel, kTkVVel, kTkFom, kTkUPos, kTkVPos, kTkHandAnimated}) made[s] = true;
  made[kTkWeight] = hasWeight;
  made[kTkIsOffset] = made[kTkUOffset] = made[kTkVOffset] = hasOffsetActive;
  made[kTkUSize] = made[kTkVSize] = hasSize;
  made[kTkUSearch] = made[kTkVSearch] = hasSearch;
  made[kTkError] = solved;
  made[kTkX] = made[kTkY] = made[kTkZ] = worldShown;
  made[kTkRedIllum] = made[kTkGreenIllum] = made[kTkBlueIllum] = hasIllum;

  CurveSet curves;
  // Curves are packed without gaps, so a sub number isn't an index into them. Without size and
  // search tracks, U. Vel is sub 5 but sits in slot 1, right after Enable.
  int slot[kTrackerSubCount];
  for (int s = 0; s < kTrackerSubCount; ++s) {
    slot[s] = -1;
    if (!made[s]) continue;
    slot[s] = int(curves.size());
    Curve& curve = curves.emplace_back();
    curve.serial = serial;
    curve.sub = s;
    curve.identifier = kTrackerSubs[s].identifier;
    curve.color = GetSubColor(s);
    curve.Reset(f0, f1);
  }
  // The pointers lead into the vector, so they hold only because every curve has been added before
  // the first call.
  const auto at = [&](int s) -> Curve* { return slot[s] >= 0 ? &curves[slot[s]] : nullptr; };
  if (f1 < f0) return curves;

  // Errors: from the window's cache for the current object; skipped for long spans that don't draw them.
  bool perFrameErrors = false;
  if (solved) {
    const bool drawn = IsSubDrawn(owner.viewIndex, kTkError);
    // A span of at most nine frames gets its errors even if the curve isn't drawn. The cache
    // serves the active object; for another object the errors are worked out frame by frame in the
    // loop below.
    if (f1 - f0 < 9 || drawn) {
      if (OfCurrentObject())
        owner.trackerErrorCache->GetCurve(trackerIndex, f0, f1, *at(kTkError));
      else
        perFrameErrors = true;
    }
  }

  const double aspect = hasShot ? Shots(scene).GetShotAspect(shot) : 1;
  const double width = hasShot ? Shots(scene).GetShotImageSize(shot).width : 0;
  const bool vr360 = hasShot && (Db(scene).GetOr(0, SHOT, shot, SHOT_VRMODE) & 1);
  const bool backward = Trackers(scene).IsTkBackward(trackerIndex);
  // The on/off lists are fetched once here, so the loop doesn't fetch them again at each frame.
  const auto onOff = [&](int attribute) { return Db(scene).List<EnableKey>(TRACKER, trackerIndex, attribute); };
  const auto enables = onOff(TRACKER_ENA), handAnim = onOff(TRACKER_HANDANIM), offsetOn = onOff(TRACKER_HASOFF);
  GenKeyTrack offsets = TrackAt(scene, TRACKER, trackerIndex, TRACKER_OFFSET);
  const auto offsetKeys = offsets.Keys();
  std::optional<Map3DUV> map;
  // Projected through the camera of the tracker's own object, not the active shot's: a tracker of another object can
  // lie on another shot, and its 2-D positions are on that shot's images.
  if (perFrameErrors) map.emplace(scene, std::max(Objects(scene).GetObjCamera(objectIndex), 0));

  MvPoint previous;
  // Velocity needs valid positions on two successive frames. It starts false, so the first frame
  // of the range has no velocity value, and neither does the first valid frame after a gap.
  bool previousValid = false;
  for (int f = f0; f <= f1; ++f) {
    // The leading :: is needed because the member function IsOnAt would otherwise hide the free
    // one. An empty list means the offset is off.
    const bool offsetActive = !offsetOn.empty() && ::IsOnAt(offsetOn, f, backward);
    if (hasOffsetActive) {
      const CurveMark mark = HasKeyAt(offsetOn, f) ? kKey : kValue;
      at(kTkIsOffset)->Set(f, offsetActive ? 1 : 0, mark);
      const MvPoint offset = offsets.Get2(f);
      const CurveMark offsetMark = KeyedAt(offsetKeys, f) ? kKey : kValue;
      at(kTkUOffset)->Set(f, offset.x, offsetMark);
      at(kTkVOffset)->Set(f, offset.y, offsetMark);
    }
    MvPoint position;
    double fom = 0;
    const int status = Trackers(scene).GetTkPos(trackerIndex, f, position, &fom, true);
    const bool valid = status & TK_VALID;
    // Done before the velocity and the error are computed, so both refer to the offset position;
    // switching an offset on shows up as a jump in velocity.
    if (valid && offsetActive) position = position + Trackers(scene).GetTkOffset(trackerIndex, f);
    const CurveMark velocityMark = valid && previousValid ? kValue : kNoValue;
    at(kTkUVel)->Set(f, position.x - previous.x, velocityMark);
    at(kTkVVel)->Set(f, position.y - previous.y, velocityMark);
    const CurveMark positionMark = !valid ? kNoValue : (status & TK_KEYED) ? kKey : kValue;
    at(kTkUPos)->Set(f, position.x, positionMark);
    at(kTkVPos)->Set(f, position.y, positionMark);
    at(kTkFom)->Set(f, fom, valid ? kValue : kNoValue);
    previous = position;
    previousValid = valid;

    std::optional<Vector> world;
    if (solved) {
      // A per-frame solve stores a record for each frame. A frame whose record is KEY_NONE leaves
      // world empty, which also leaves its error unset below.
      if (solveStatus == TKSOLVE_PER_FRAME) {
        const IndividKey record = Trackers(scene).GetTkIndividual(trackerIndex, f);
        if (record.status != KEY_NONE) {
          world = Vector(record.x, record.y, record.z);
          const Vector shown = ToDisplayAxes(axes_, *world);
          if (worldShown)
            for (int axis = 0; axis < 3; ++axis)
              at(kTkX + axis)->Set(f, Component(shown, axis), record.status == KEY_KEYED ? kKey : kValue);
        }
      } else {
        // Solved as a single point: the world position comes from the solve instead of editable
        // records, so the values are never marked as keys.
        world = Trackers(scene).GetTkSolvedWorld(trackerIndex, f);
        if (world && worldShown)
          for (int axis = 0; axis < 3; ++axis)
            at(kTkX + axis)->Set(f, Component(ToDisplayAxes(axes_, *world), axis), kValue);
      }
    }
    if (perFrameErrors && world && valid) {
      map->Setup({}, f);
      const Projected projected = map->ProjectNormalized(*world);
      double error;
      // On a 360 image a flat pixel distance would be wrong near the poles and across the seam, so
      // both positions become directions on a sphere. x of -1..1 spans the full turn of longitude
      // and y of -1..1 runs from pole to pole: (0, 0) gives (0, 0, 1) and (0.5, 0) gives (1, 0,
      // 0).
      if (vr360 || map->Is360()) {
        const auto direction = [](const MvPoint& p) {
          const double lon = std::numbers::pi * p.x, lat = 0.5 * std::numbers::pi * p.y;
          return Vector(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
        };
        const Vector a = direction(position), b = direction(projected.position);
        // atan2 of the cross and dot products stays accurate for tiny angles, where an arc cosine
        // loses digits. The angle is scaled so that a full turn equals the image width: a quarter
        // turn on a 4000-pixel image counts as 1000 pixels.
        error = std::atan2(Length(Cross(a, b)), Dot(a, b)) / (2 * std::numbers::pi) * width;
      } else {
        // Positions run from -1 to 1 across the image, so one unit is half the width, or half the
        // height, which is width / aspect. At width 1920 and aspect 1.5, a difference of 0.01 is
        // 9.6 pixels across and 6.4 pixels down.
        const double du = (position.x - projected.position.x) * width / 2;
        const double dv = (position.y - projected.position.y) * width / (2 * aspect);
        error = std::sqrt(du * du + dv * dv);
      }
      at(kTkError)->Set(f, error, kValue);
    }

    at(kTkEnable)->Set(f, ::IsOnAt(enables, f, backward) ? 1 : 0, HasKeyAt(enables, f) ? kKey : kValue);
    at(kTkHandAnimated)
        ->Set(f, !handAnim.empty() && ::IsOnAt(handAnim, f, backward) ? 1 : 0, HasKeyAt(handAnim, f) ? kKey : kValue);
  }

  // Copies a keyed track into one or two curves, marking the frames that hold a key. A subV of -1
  // stands for a single-valued track, of which only x is used.
  const auto fillTrack = [&](int attribute, int subU, int subV) {
    GenKeyTrack track = TrackAt(scene, TRACKER, trackerIndex, attribute);
    const auto keys = track.Keys();
    for (int f = f0; f <= f1; ++f) {
      const CurveMark mark = KeyedAt(keys, f) ? kKey : kValue;
      const MvPoint value = track.Get2(f);
      at(subU)->Set(f, value.x, mark);
      if (subV >= 0) at(subV)->Set(f, value.y, mark);
    }
  };
  if (hasSize) fillTrack(TRACKER_SIZE, kTkUSize, kTkVSize);
  if (hasSearch) fillTrack(TRACKER_XSRCH, kTkUSearch, kTkVSearch);
  if (hasWeight) fillTrack(TRACKER_WEIGHT, kTkWeight, -1);
  if (hasIllum)
    for (int c = 0; c < 3; ++c) fillTrack(TRACKER_ILLUM + c, kTkRedIllum + c, -1);
  return curves;
}

// Gives one entry per sub, with two kinds of empty: no list at all when HasSubTrack denies the sub
// a track, and an empty list when the track exists but has no keys in range. The helpers below
// skip the first kind.
FrameListSet ChannelTracker::GetKeyFrames(int first, int last) {
  Scene& db = Db(scene);
  const int shot = GetShotIndex();
  const bool hasShot = shot >= 0 && shot < db.CountOrZero(SHOT);
  const int f0 = hasShot ? std::max(first, db.Get<int>(SHOT, shot, SHOT_START)) : first;
  const int f1 = hasShot ? std::min(last, db.Get<int>(SHOT, shot, SHOT_END)) : last;
  FrameListSet out(kTrackerSubCount);
  for (int s = 0; s < kTrackerSubCount; ++s)
    if (HasSubTrack(s)) out[s].emplace();
  const auto addOnOff = [&](int sub, int attribute) {
    if (!out[sub]) return;
    for (const EnableKey& key : db.List<EnableKey>(TRACKER, trackerIndex, attribute))
      if (key.Frame() >= f0 && key.Frame() <= f1) out[sub]->push_back(key.Frame());
  };
  const auto addTrack = [&](int sub, int attribute) {
    if (!out[sub]) return;
    for (const GenKey& key : db.List<GenKey>(TRACKER, trackerIndex, attribute))
      if (key.frame >= f0 && key.frame <= f1) out[sub]->push_back(key.frame);
  };
  addOnOff(kTkEnable, TRACKER_ENA);
  addOnOff(kTkHandAnimated, TRACKER_HANDANIM);
  addTrack(kTkWeight, TRACKER_WEIGHT);
  addOnOff(kTkIsOffset, TRACKER_HASOFF);
  addTrack(kTkUOffset, TRACKER_OFFSET);
  addTrack(kTkUSize, TRACKER_SIZE);
  addTrack(kTkUSearch, TRACKER_XSRCH);
  for (int c = 0; c < 3; ++c) addTrack(kTkRedIllum + c, TRACKER_ILLUM + c);
  if (f1 >= f0) {
    // Spans exclude their end frame, hence f1 + 1: with f1 = 50, a key on 50 falls in a span
    // ending at 51. Position keys on disabled frames are left out, and the break lists a key once.
    const std::vector<FrameSpan> spans = Trackers(scene).GetTkEnabledSpans(trackerIndex, f0, f1 + 1);
    for (const TrackerKey& key : db.List<TrackerKey>(TRACKER, trackerIndex, TRACKER_KEY))
      for (const FrameSpan& span : spans)
        if (key.frame >= std::max(f0, span.first) && key.frame < std::min(f1 + 1, span.end)) {
          out[kTkUPos]->push_back(key.frame);
          break;
        }
  }
  if (out[kTkX]) {
    // The path is indexed by frame, so its length also bounds the loop; a short path simply yields
    // fewer keys.
    const int end = std::min(f1 + 1, db.CountOrZero(TRACKER, trackerIndex, TRACKER_INDPATH));
    for (int f = f0; f < end; ++f)
      if (Trackers(scene).GetTkIndividual(trackerIndex, f).status == KEY_KEYED) out[kTkX]->push_back(f);
  }
  return out;
}

// Must run before X, Y or Z is set: SetValue converts with the two matrices fetched here, and the
// axis setting may have changed since the node was built.
void ChannelTracker::BeginEdit() {
  axes_ = SceneAxisSetting(scene);
  GetAxisModeConversion(scene, &fromDisplay, &toDisplay);
}

// A frame past the end of the history has no record to blank, so nothing is written there.
void ChannelTracker::ClearTrackedResult(int frame) {
  if (frame < Db(scene).CountOrZero(TRACKER, trackerIndex, TRACKER_HIST))
    Db(scene).Put(TrackerHist{}, TRACKER, trackerIndex, TRACKER_HIST, frame);
}

void ChannelTracker::Retrack(int frame) { RunTrackerAtFrame(scene, trackerIndex, frame); }

// A key stores both axes, so the other one is read first and written back unchanged: setting U to
// 0.2 on (0.1, 0.4) writes (0.2, 0.4). A locked tracker skips both the read and the write but is
// still tracked again.
void ChannelTracker::SetAxisAndRetrack(int frame, bool u, double value, const std::function<MvPoint()>& read,
                                       const std::function<void(const MvPoint&)>& write) {
  if (WriteAllowed()) {
    MvPoint point = read();
    (u ? point.x : point.y) = value;
    write(point);
  }
  Retrack(frame);
}

// Asking has a side effect: a locked tracker makes it show a warning. Call it once, right where
// the write would happen, and not as a plain test; IsLocked serves for that.
bool ChannelTracker::WriteAllowed() const {
  // A refused write changes nothing; the edit around it (re-tracking, the dirty bit) goes on.
  if (!IsLocked()) return true;
  Windows(scene).WarnLocked();
  return false;
}

namespace {

/// The position at the frame: its key's when it has one, else the tracked one when valid, else the best guess.
MvPoint CurrentPosition(MrvI& scene, int tracker, int frame) {
  // FindTkKey's index alone doesn't prove a key on this very frame, so the key's own frame is
  // compared as well before its position is used.
  const TrackerAccess& trackers = Trackers(scene);
  MvPoint position;
  if (const int key = trackers.FindTkKey(tracker, frame);
      key >= 0 && Db(scene).List<TrackerKey>(TRACKER, tracker, TRACKER_KEY)[key].frame == frame)
    position = trackers.GetTkKey(tracker, key);
  else if (!(trackers.GetTkPos(tracker, frame, position) & TK_VALID))
    GetTkGuessUV(scene, tracker, frame, position);
  return position;
}

}  // namespace

// Writes one sub's value at a frame. On/off subs read 0.5 and above as on. Velocity, FOM and error
// are computed values, so they end in the default case and return without setting a dirty bit.
void ChannelTracker::SetValue(int sub, int frame, double value) {
  TrackerAccess& trackers = Trackers(scene);
  if (!IsFrameInRange(frame) || !ValidSub(sub)) return;
  const bool on = value >= 0.5;
  switch (sub) {
    case kTkEnable:
      // The accessor decides whether a lock keeps the enable track; the tracked result it keeps here.
      trackers.SetTkEnabled(trackerIndex, frame, on);
      if (WriteAllowed()) ClearTrackedResult(frame);
      break;
    case kTkUSize:
    case kTkVSize:
      SetAxisAndRetrack(
          frame, sub == kTkUSize, value, [&] { return trackers.GetTkPatternSize(trackerIndex, frame); },
          [&](const MvPoint& size) { trackers.SetTkPatternSizeKey(trackerIndex, frame, size); });
      break;
    case kTkUSearch:
    case kTkVSearch:
      SetAxisAndRetrack(
          frame, sub == kTkUSearch, value, [&] { return trackers.GetTkSearchSize(trackerIndex, frame); },
          [&](const MvPoint& size) { trackers.SetTkSearchSizeKey(trackerIndex, frame, size); });
      break;
    case kTkUPos:
    case kTkVPos:
      SetAxisAndRetrack(
          frame, sub == kTkUPos, value, [&] { return CurrentPosition(scene, trackerIndex, frame); },
          [&](const MvPoint& position) { trackers.SetTkKey(trackerIndex, frame, position); });
      break;
    case kTkWeight: trackers.SetTkWeightKey(trackerIndex, frame, value); break;
    case kTkIsOffset:
      if (WriteAllowed()) trackers.SetTkOffsetActive(trackerIndex, frame, on);
      Retrack(frame);
      break;
    case kTkUOffset:
    case kTkVOffset:
      // Same rule as for sizes and positions: the pair is read, one axis replaced and both
      // written, so the other axis keeps its value.
      if (WriteAllowed()) {
        MvPoint offset = trackers.GetTkOffset(trackerIndex, frame);
        (sub == kTkUOffset ? offset.x : offset.y) = value;
        trackers.SetTkOffsetKey(trackerIndex, frame, offset);
      }
      Retrack(frame);
      break;
    case kTkX:
    case kTkY:
    case kTkZ: {
      // Only a per-frame solve has records to edit. For other solves the X, Y and Z curves are
      // results, and the early return leaves dirtySubs alone.
      if (solveStatus != TKSOLVE_PER_FRAME) return;
      IndividKey record = trackers.GetTkIndividual(trackerIndex, frame);
      // The value typed belongs to a displayed axis, which can be a different stored axis. The
      // whole point is therefore converted to display axes, changed there and converted back. A
      // frame without a record starts from the origin, so the two untouched coordinates are those
      // of the origin.
      Vector shown =
          TransformPoint(record.status == KEY_NONE ? Vector() : Vector(record.x, record.y, record.z), toDisplay);
      SetComponent(shown, sub - kTkX, value);
      const Vector stored = TransformPoint(shown, fromDisplay);
      record = {KEY_KEYED, float(stored.x), float(stored.y), float(stored.z)};
      Db(scene).Put(record, TRACKER, trackerIndex, TRACKER_INDPATH, frame);
      break;
    }
    case kTkRedIllum:
    case kTkGreenIllum:
    case kTkBlueIllum:
      SetTrackKey(scene, {TRACKER, trackerIndex, TRACKER_ILLUM + sub - kTkRedIllum}, frame, value);
      break;
    case kTkHandAnimated:
      if (WriteAllowed()) trackers.SetTkHandAnimated(trackerIndex, frame, on);
      Retrack(frame);
      break;
    default: return;
  }
  // Reached even when a lock refused the write; EndEdit needs the bit to know which results to
  // bring up to date.
  dirtySubs |= 1u << sub;
}

namespace {

// Maps a sub to the keyed track that stores it; both subs of a pair give the same track. -1 marks
// subs stored in another form, such as on/off lists and position keys.
int TrackAttribute(int sub) {
  switch (sub) {
    case kTkUSize:
    case kTkVSize: return TRACKER_SIZE;
    case kTkUSearch:
    case kTkVSearch: return TRACKER_XSRCH;
    case kTkUOffset:
    case kTkVOffset: return TRACKER_OFFSET;
    case kTkWeight: return TRACKER_WEIGHT;
    case kTkRedIllum:
    case kTkGreenIllum:
    case kTkBlueIllum: return TRACKER_ILLUM + sub - kTkRedIllum;
    default: return -1;
  }
}

}  // namespace

// -1 covers every case without a kind: a frame out of range, a sub without such a track, the
// weight, and a frame without a key.
int ChannelTracker::GetKeyKind(int sub, int frame) {
  if (!IsFrameInRange(frame)) return -1;
  const int attribute = TrackAttribute(sub);
  if (attribute < 0 || (sub == kTkWeight)) return -1;
  GenKeyTrack track = TrackAt(scene, TRACKER, trackerIndex, attribute);
  const int key = track.FindKey(frame);
  return key < 0 ? -1 : track.GetKeyType(key);
}

// Changes an existing key and never adds one. Because U and V share a key, setting the kind
// through V. Size changes U. Size as well.
void ChannelTracker::SetKeyKind(int sub, int frame, int kind) {
  if (!IsFrameInRange(frame)) return;
  const int attribute = TrackAttribute(sub);
  if (attribute < 0 || sub == kTkWeight) return;
  GenKeyTrack track = TrackAt(scene, TRACKER, trackerIndex, attribute);
  if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, kind);
}

// Accepts more subs than SetValue: deleting on a velocity row removes the position key of that
// frame. For paired subs the shared key goes, and so both values.
void ChannelTracker::DeleteKey(int sub, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  if (!IsFrameInRange(frame) || !ValidSub(sub)) return;
  // A deletion that the tracker's lock may refuse; the tracker is tracked again at the frame either way.
  const auto deleteAndRetrack = [&](bool (TrackerAccess::*deleteKeys)(int, int, int)) {
    if (WriteAllowed()) (trackers.*deleteKeys)(trackerIndex, frame, 0);
    Retrack(frame);
  };
  switch (sub) {
    case kTkEnable:
      BinKey(Db(scene), {TRACKER, trackerIndex, TRACKER_ENA}).DeleteKeys(frame, 0, trackers.IsTkBackward(trackerIndex));
      if (WriteAllowed()) ClearTrackedResult(frame);
      break;
    case kTkUSize:
    case kTkVSize: deleteAndRetrack(&TrackerAccess::DeleteTkPatternSizeKeys); break;
    case kTkUSearch:
    case kTkVSearch: deleteAndRetrack(&TrackerAccess::DeleteTkSearchSizeKeys); break;
    case kTkUVel:
    case kTkVVel:
    case kTkUPos:
    case kTkVPos:
      if (WriteAllowed()) {
        const auto keys = Db(scene).List<TrackerKey>(TRACKER, trackerIndex, TRACKER_KEY);
        // The match must be exact, or the next later key would be deleted instead. The tracked
        // result is cleared even if there was no key, so the frame is computed afresh.
        const auto found = std::ranges::lower_bound(keys, frame, {}, &TrackerKey::frame);
        if (found != keys.end() && found->frame == frame) trackers.DeleteTkKey(trackerIndex, int(found - keys.begin()));
        ClearTrackedResult(frame);
      }
      Retrack(frame);
      break;
    case kTkWeight: trackers.DeleteTkWeightKeys(trackerIndex, frame, 0); break;
    case kTkIsOffset: deleteAndRetrack(&TrackerAccess::DeleteTkOffsetActiveKeys); break;
    case kTkUOffset:
    case kTkVOffset: deleteAndRetrack(&TrackerAccess::DeleteTkOffsetKeys); break;
    case kTkX:
    case kTkY:
    case kTkZ: {
      if (solveStatus != TKSOLVE_PER_FRAME) return;
      // Only the status changes; the coordinates stay in the record until EndEdit has the path
      // filled in again.
      IndividKey record = trackers.GetTkIndividual(trackerIndex, frame);
      record.status = KEY_NONE;
      Db(scene).Put(record, TRACKER, trackerIndex, TRACKER_INDPATH, frame);
      break;
    }
    case kTkRedIllum:
    case kTkGreenIllum:
    case kTkBlueIllum:
      TrackAt(scene, TRACKER, trackerIndex, TRACKER_ILLUM + sub - kTkRedIllum).DeleteKeys(frame, 0);
      break;
    case kTkHandAnimated:
      if (WriteAllowed())
        BinKey(Db(scene), {TRACKER, trackerIndex, TRACKER_HANDANIM})
            .DeleteKeys(frame, 0, trackers.IsTkBackward(trackerIndex));
      Retrack(frame);
      break;
    default: return;
  }
  dirtySubs |= 1u << sub;
}

// Refills the world path once for the whole edit rather than once per key, then clears the bits so
// that the next edit starts fresh.
void ChannelTracker::EndEdit() {
  if (dirtySubs & kWorldSubs) Trackers(scene).FillTkIndividual(trackerIndex);
  dirtySubs = 0;
}

// The order of the tests is the priority: a status that is both valid and on the edge gets the
// edge colour. -1 means no colour at all.
int TrackerStatusColor(int status) {
  if (status & TK_ON_EDGE) return int(UiColor::TimebarJumped);
  if (status & TK_DOUBTFUL) return int(UiColor::TrackerAtEdge);
  if (status & TK_VALID) return int(UiColor::TimebarOK);
  // Both bits must be set. Valid results have already returned above, so this is a frame that was
  // tracked while enabled and gave no valid position.
  if ((status & (TK_TRACKED | TK_ENABLED)) == (TK_TRACKED | TK_ENABLED)) return int(UiColor::TimebarBad);
  if (status & TK_ENABLED) return int(UiColor::TimebarEnabled);
  return -1;
}

int ChannelTracker::GetStatusColorAt(int frame) const {
  return TrackerStatusColor(Trackers(scene).GetTkStatus(trackerIndex, frame));
}

// Entry 0 belongs to first, and there are last - first + 1 entries; a range with last before first
// gives none. Has to stay in step with GetStatusColorAt, which asks for the same status one frame
// at a time.
std::vector<int> ChannelTracker::GetStatusColors(int first, int last) const {
  // The status as GetTkStatus reports it, from the track and the enable keys read once.
  const auto hist = Db(scene).List<TrackerHist>(TRACKER, trackerIndex, TRACKER_HIST);
  const auto enables = Db(scene).List<EnableKey>(TRACKER, trackerIndex, TRACKER_ENA);
  const bool done = Trackers(scene).IsTkDone(trackerIndex), backward = Trackers(scene).IsTkBackward(trackerIndex);
  std::vector<int> colors;
  colors.reserve(std::max(0, last - first + 1));
  for (int f = first; f <= last; ++f) {
    // Frames before or after the history get a blank record, so the result keeps one entry for
    // each frame.
    const TrackerHist entry = f >= 0 && f < int(hist.size()) ? hist[f] : TrackerHist{};
    int status;
    // A locked tracker uses the stored status as it is, without looking at the enable keys.
    // Otherwise a disabled frame keeps just the fact that it had a valid result, and without one
    // its status 0 ends as -1, no colour.
    if (done)
      status = entry.status;
    else if (!enables.empty() && ::IsOnAt(enables, f, backward))
      status = entry.status | TK_ENABLED;
    else
      status = entry.IsValid() ? TK_VALID_DISABLED : 0;
    colors.push_back(TrackerStatusColor(status));
  }
  return colors;
}

int ChannelTracker::GetRowState() const {
  if (Db(scene).Get<int>(TRACKER, trackerIndex, TRACKER_BLIP) >= 0) return 0;
  return Trackers(scene).IsTkBackward(trackerIndex) ? -1 : 1;
}

// The sub is ignored: any row of the tracker is on where the tracker is enabled.
bool ChannelTracker::IsOnAt(int, int frame) const { return Trackers(scene).TkEnabled(trackerIndex, frame); }

// Forks.

TrackerFork::TrackerFork(Gredit& owner, int object) : ChannelNode(owner), objectIndex(object) {
  const auto list = Db(scene).List<int>(OBJECT, object, OBJ_TRACKERS);
  trackers.assign(list.begin(), list.end());
}

std::string TrackerFork::GetName() const { return Objects(scene).GetObjName(objectIndex) + " Trackers"; }

bool TrackerFork::GetSceneAddress(int& code, int& cls, int& item, int& attr) const {
  code = kCodePlain;
  cls = OBJECT;
  item = objectIndex;
  attr = OBJ_TRACKERS;
  return true;
}

namespace {

// Tries the direct hit first: when an object holds all trackers in order, tracker 5 is at position
// 5 and no search is needed. In {3, 5, 8} that test fails and the search gives position 1. -1
// means not in the list.
int PositionOf(const std::vector<int>& trackers, int tracker) {
  if (tracker >= 0 && tracker < int(trackers.size()) && trackers[tracker] == tracker) return tracker;
  const auto found = std::ranges::find(trackers, tracker);
  return found == trackers.end() ? -1 : int(found - trackers.begin());
}

}  // namespace

int TrackerFork::ChildOfTracker(int tracker) const { return PositionOf(trackers, tracker); }

// The list was copied when the fork was built, so an entry may no longer name an existing tracker;
// such a child is null.
std::unique_ptr<ChannelNode> TrackerFork::MakeChild(int i) {
  if (i < 0 || i >= int(trackers.size()) || trackers[i] < 0 || trackers[i] >= Db(scene).CountOrZero(TRACKER))
    return nullptr;
  return std::make_unique<ChannelTracker>(owner, trackers[i], objectIndex);
}

// The order is clamped to 0..3 before it is cast to TrackerSort. Without a valid active object the
// list stays empty and the fork has no children.
ActTrackerFork::ActTrackerFork(Gredit& owner, int order, bool selectedOnly)
    : ChannelNode(owner), sortOrder(std::clamp(order, 0, 3)), onlySelected(selectedOnly) {
  const int object = Focus(scene).ActiveObject();
  if (object < 0 || object >= Db(scene).CountOrZero(OBJECT)) return;
  trackers = BuildSortedTrackerList(scene, object, TrackerSort(sortOrder),
                                    onlySelected ? TrackerSource::Selected : TrackerSource::Object);
  hasSolve = Db(scene).CountOrZero(OBJECT, object, OBJ_PATHHIST) > 0;
}

std::string ActTrackerFork::GetName() const { return onlySelected ? "Selected Trackers" : "Active Trackers"; }

bool ActTrackerFork::GetSceneAddress(int& code, int& cls, int& item, int& attr) const {
  code = kCodeActiveTrackers;
  cls = TRACKER;
  item = attr = -1;
  return true;
}

int ActTrackerFork::ChildOfTracker(int tracker) const { return PositionOf(trackers, tracker); }

std::unique_ptr<ChannelNode> ActTrackerFork::MakeChild(int i) {
  if (i < 0 || i >= int(trackers.size())) return nullptr;
  return std::make_unique<ChannelTracker>(owner, trackers[i], Focus(scene).ActiveObject());
}

namespace {

struct ForkSubInfo {
  const char* name;
  const char* identifier;
  int colorPref;
  int unit;
};
// Indexed by sub number, so the order must match the kFork constants. The two count curves come
// first and the ones that need a solve last, which GetCurves relies on.
constexpr ForkSubInfo kForkSubs[kForkSubCount] = {
    {"#Normal", "tfnrmc", 182, 27},  {"#Far", "tffarc", 183, 27},     {"#Solved", "tfslvc", 370, 27},
    {"RMS Error", "tfrmse", 359, 4}, {"Max Error", "tfmaxe", 360, 4},
};

}  // namespace

std::string ActTrackerFork::GetSubName(int sub) const {
  return sub >= 0 && sub < kForkSubCount ? kForkSubs[sub].name : "???";
}

// The two counts need trackers to count; the solved count and both errors need the object to have
// a solved path.
bool ActTrackerFork::IsSubListed(int sub) const {
  if (sub == kForkNormal || sub == kForkFar) return !trackers.empty();
  return sub >= kForkSolved && sub < kForkSubCount && hasSolve;
}

int ActTrackerFork::GetSubUnit(int sub) const { return sub >= 0 && sub < kForkSubCount ? kForkSubs[sub].unit : 0; }
int ActTrackerFork::GetSubColorPref(int sub) const {
  return sub >= 0 && sub < kForkSubCount ? kForkSubs[sub].colorPref : 0;
}
int ActTrackerFork::GetSubOffsetGroup(int sub) const { return SubOffsetGroup(kForkClassSlot, kForkSubCount, sub); }
int ActTrackerFork::GetShotIndex() const { return Focus(scene).ActiveShot(); }

// Counts, for each frame of the active shot, the trackers that are usable there, and adds the
// solve's error curves. As a side effect it records the shot's range in rangeFirst and rangeLast.
CurveSet ActTrackerFork::GetCurves(int first, int last) {
  Scene& db = Db(scene);
  const int shot = Focus(scene).ActiveShot();
  CurveSet curves;
  if (shot < 0 || shot >= db.CountOrZero(SHOT)) return curves;
  const int shotFirst = db.Get<int>(SHOT, shot, SHOT_START), shotLast = db.Get<int>(SHOT, shot, SHOT_END);
  rangeFirst = shotFirst;
  rangeLast = shotLast;
  // Reaches one frame past last where the shot allows it: a request for 0..20 on a shot of 0..100
  // fills 0..21.
  const int f0 = std::max(first, shotFirst), f1 = std::min(shotLast, last + 1);
  for (int s = 0; s < kForkSubCount; ++s) {
    // The skipped curves are the last ones, so a sub number still equals its index in curves. That
    // is why no slot table is needed here, unlike in ChannelTracker.
    if (s >= kForkSolved && !hasSolve) continue;
    Curve& curve = curves.emplace_back();
    curve.serial = serial;
    curve.sub = s;
    curve.identifier = kForkSubs[s].identifier;
    curve.color = GetSubColor(s);
    curve.Reset(f0, f1);
  }
  if (f1 < f0 || shotLast < 0) return curves;
  // Indexed by frame number rather than by offset from f0. The return above keeps a negative shot
  // end from giving the arrays a negative size.
  std::vector<int> normal(shotLast + 2, 0), far(shotLast + 2, 0), solvedCount(shotLast + 2, 0);
  for (const int t : trackers) {
    if (Trackers(scene).IsTkZWT(t) || db.CountOrZero(TRACKER, t, TRACKER_HIST) == 0) continue;
    const bool solved = db.Get<int>(TRACKER, t, TRACKER_ISSOLVED) != 0;
    // A solved tracker is counted by what the solve made of it, an unsolved one by what was asked
    // for.
    const bool isFar = solved ? db.Get<int>(TRACKER, t, TRACKER_GOTFAR) : db.Get<int>(TRACKER, t, TRACKER_WANTFAR);
    const int records = db.CountOrZero(TRACKER, t, TRACKER_HIST);
    // The end is exclusive and one short of the history, because each frame's count also looks at
    // the next record.
    const int end = std::min(f1 + 1, records - 1);
    for (const FrameSpan& span : Trackers(scene).GetTkEnabledSpans(t, f0, end)) {
      const int s = std::max(span.first, 0), e = std::min(span.end, shotLast);
      for (int j = s; j < e; ++j) {
        if (!(db.Get<TrackerHist>(TRACKER, t, TRACKER_HIST, j).status & TK_VALID)) continue;
        // A tracker counts at a frame only if it is valid on the next one too, that is, if it
        // links the two. Valid on 10, 11 and 12 alone, it counts at 10 and 11 but not at 12.
        if (j + 1 < records && (db.Get<TrackerHist>(TRACKER, t, TRACKER_HIST, j + 1).status & TK_VALID))
          ++(isFar ? far : normal)[j];
        if (solved) ++solvedCount[j];
      }
      if (e >= s && solved && e >= 0) ++solvedCount[e];
    }
  }
  const int object = Focus(scene).ActiveObject();
  for (int f = f0; f <= f1; ++f) {
    const bool hold = db.GetOr(0, OBJECT, object, OBJ_AXIS_LOCK, f) & 0x100;
    curves[kForkNormal].Set(f, hold ? 0 : normal[f], kValue);
    curves[kForkFar].Set(f, far[f], kValue);
    if (hasSolve) curves[kForkSolved].Set(f, solvedCount[f], kValue);
  }
  // The shot's last frame has no next frame to pair with, so its count would drop to nothing; it
  // repeats the value before it. f1 != f0 ensures that the previous frame is part of the curve.
  if (f1 != f0 && f1 == shotLast) {
    for (const int s : {kForkNormal, kForkFar}) curves[s].Set(f1, curves[s].ValueAt(f1 - 1), kValue);
  }
  // Fetching the errors is left out for a long curve that isn't drawn; the curve then stays as
  // Reset left it. Spans of up to nine frames are filled regardless. The argument 0 or 1 picks the
  // RMS or the maximum error.
  if (hasSolve) {
    const bool shortSpan = f1 - f0 <= 8;
    if (shortSpan || IsSubDrawn(owner.viewIndex, kForkRmsError))
      owner.errorCurveCache->GetCurve(object, f0, f1, onlySelected, 0, curves[kForkRmsError]);
    if (shortSpan || IsSubDrawn(owner.viewIndex, kForkMaxError))
      owner.errorCurveCache->GetCurve(object, f0, f1, onlySelected, 1, curves[kForkMaxError]);
  }
  return curves;
}
