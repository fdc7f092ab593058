/*
 * Draws the curves of a tracker's planar corners, plane pose and crosshair points, and writes
 * edits of them back to the scene. MakeTrackerSubNode picks the node; its shared base answers the
 * descriptive queries from a constant table and clips curves to the shot. The nodes keep indices
 * but no samples, so GetCurves reads the scene afresh, frame by frame, and marks each sample as a
 * key or a computed value. Edits set the sub-channel's bit in dirtySubs; those that change planar
 * keys first check the tracker's lock and then run the tracker on that frame.
 */
#include "ui/graph/tracker_subnodes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/graph/channel_node.h"

// R[0][0] is cos(roll)cos(yaw) and R[1][0] is sin(roll)cos(yaw), so c is the size of cos(yaw) and
// the yaw falls within -90 to 90 degrees. A pure roll of 90 degrees has R[0][0] = 0 and R[1][0] =
// 1, which gives c = 1, roll = atan2(1, 0), and yaw and pitch 0.
PoseAngles PoseAnglesOf(const Transform& rotation) {
  const auto r = [&](int i, int j) { return rotation.row[i][j]; };
  const double c = std::hypot(r(0, 0), r(1, 0));
  // At the poles the elements behind the ordinary pitch and roll formulas all shrink to nearly
  // zero, and atan2 would return noise. With the pitch fixed at 0, R[0][1] is -sin(roll) and
  // R[1][1] is cos(roll), which stay usable.
  if (c < 1e-8) return {0, std::atan2(-r(2, 0), 0.0), std::atan2(-r(0, 1), r(1, 1))};
  return {std::atan2(r(2, 1), r(2, 2)), std::atan2(-r(2, 0), c), std::atan2(r(1, 0), r(0, 0))};
}

namespace {

constexpr double kDegrees = 180 / std::numbers::pi;

struct SubInfo {
  const char* name;
  const char* identifier;
  int unit;
  int colorPref;
};

// The row number is the sub-channel number, and the order matters: corner c has its U at 2c and
// its V at 2c + 1. Sub 5 is therefore the V of corner 2, "Bottom Left V". The corner order must
// also agree with the corner indices passed to GetCornerKey and SetCornerKey.
constexpr SubInfo kCornerSubs[] = {
    {"Top Left U", "TLu", 1, 135},     {"Top Left V", "TLv", 1, 136},     {"Top Right U", "TRu", 1, 137},
    {"Top Right V", "TRv", 1, 138},    {"Bottom Left U", "BLu", 1, 139},  {"Bottom Left V", "BLv", 1, 140},
    {"Bottom Right U", "BRu", 1, 134}, {"Bottom Right V", "BRv", 1, 141},
};
// Same order as the `values` array in ChannelPose::GetCurves, which is matched to these rows by
// index alone.
constexpr SubInfo kPoseSubs[] = {
    {"X", "X", 5, 135},     {"Y", "Y", 5, 136},       {"Z", "Z", 5, 137},     {"Pitch", "Pitch", 7, 139},
    {"Yaw", "Yaw", 7, 138}, {"Roll", "Roll", 7, 140}, {"FOV", "FOV", 9, 141},
};
constexpr SubInfo kCrosshairSubs[] = {
    {"U Horizontalish", "XHu0", 1, 135},
    {"V Horizontalish", "XHv0", 1, 136},
    {"U Verticalish", "XHu1", 1, 137},
    {"V Verticalish", "XHv1", 1, 138},
};

/// What the three sub-nodes share: the tracker, the shot's span and the table of sub-channels.
class TrackerSubNode : public ChannelNode {
 public:
  TrackerSubNode(Gredit& owner, int tracker, int shot, std::span<const SubInfo> subs, int code, int attribute,
                 int classSlot)
      : ChannelNode(owner),
        trackerIndex(tracker),
        shotIndex(shot),
        subs_(subs),
        code_(code),
        attribute_(attribute),
        classSlot_(classSlot) {}

  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return kChanIncludedState | kChanDrawnState; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = code_;
    cls = TRACKER;
    item = trackerIndex;
    attr = attribute_;
    return true;
  }
  int TrackerIndex() const override { return trackerIndex; }
  int GetShotIndex() const override { return shotIndex; }
  int SubCount() const override { return int(subs_.size()); }
  std::string GetSubName(int sub) const override { return Valid(sub) ? subs_[sub].name : "???"; }
  int GetSubUnit(int sub) const override { return Valid(sub) ? subs_[sub].unit : 0; }
  int GetSubColorPref(int sub) const override { return Valid(sub) ? subs_[sub].colorPref : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(classSlot_, SubCount(), sub); }
  // One track stands for all sub-channels, because planar keys are written and deleted for a whole
  // frame. ChannelCrosshair overrides this, since its two points are keyed separately.
  bool HasSubTrack(int sub) const override { return sub == 0; }
  std::string GetSubTrackName(int sub) const override { return sub == 0 ? "All Keyed" : GetSubName(sub); }

 protected:
  bool Valid(int sub) const { return sub >= 0 && sub < SubCount(); }
  /// The curves of every sub-channel over the shot's part of first..last.
  CurveSet MakeCurves(int first, int last, int& f0, int& f1) {
    // Without a valid shot the requested range is used unclipped. For a shot of 10..50, a request
    // for 0..30 yields 10..30; a request outside the shot leaves f0 above f1, so the callers'
    // frame loops do not run.
    const bool hasShot = shotIndex >= 0 && shotIndex < Db(scene).CountOrZero(SHOT);
    f0 = hasShot ? std::max(first, Db(scene).Get<int>(SHOT, shotIndex, SHOT_START)) : first;
    f1 = hasShot ? std::min(last, Db(scene).Get<int>(SHOT, shotIndex, SHOT_END)) : last;
    CurveSet curves(SubCount());
    for (int s = 0; s < SubCount(); ++s) {
      curves[s].serial = serial;
      curves[s].sub = s;
      curves[s].identifier = subs_[s].identifier;
      curves[s].color = GetSubColor(s);
      curves[s].Reset(f0, f1);
    }
    return curves;
  }
  /// The planar keys of the frame go, unless the tracker is locked, and the frame is tracked again.
  void DeletePlanarKey(int sub, int frame) {
    // Corner 0 answers for all four, as SetValue keys them together. Refused comes last because it
    // shows a warning: a frame with nothing to delete is passed over silently.
    if (!IsFrameInRange(frame) || !IsCornerKeyed(scene, 0, trackerIndex, frame) || Refused()) return;
    DeletePlanarKeys(scene, trackerIndex, frame, 0);
    RunTrackerAtFrame(scene, trackerIndex, frame);
    // `sub` matters only here; the deletion covers the frame's planar keys whichever sub-channel
    // it was asked on.
    dirtySubs |= 1u << sub;
  }
  bool Refused() const {
    if (!Trackers(scene).IsTkDone(trackerIndex)) return false;
    Windows(scene).WarnLocked();
    return true;
  }

  int trackerIndex, shotIndex;
  std::span<const SubInfo> subs_;
  int code_, attribute_, classSlot_;
};

class ChannelCorner final : public TrackerSubNode {
 public:
  ChannelCorner(Gredit& owner, int tracker, int shot)
      : TrackerSubNode(owner, tracker, shot, kCornerSubs, kCodeCorners, TRACKER_PLANAR_CORNER_KEYS, 14) {}
  std::string GetName() const override { return "Corners"; }

  CurveSet GetCurves(int first, int last) override {
    int f0, f1;
    CurveSet curves = MakeCurves(first, last, f0, f1);
    for (int f = f0; f <= f1; ++f) {
      const int status = Trackers(scene).GetTkStatus(trackerIndex, f);
      // Keyed frames show the stored keys, other valid frames the computed corners. Frames with
      // neither status get no sample.
      if (status & TK_KEYED) {
        for (int c = 0; c < 4; ++c) {
          const MvPoint key = GetCornerKey(scene, c, trackerIndex, f);
          curves[2 * c].Set(f, key.x, kKey);
          curves[2 * c + 1].Set(f, key.y, kKey);
        }
      } else if (status & TK_VALID) {
        const PlanarCorners corners = GetPlanarCorners(scene, trackerIndex, f);
        for (int c = 0; c < 4; ++c) {
          const Vector& p = corners.corners[c];
          // Corners flagged 3D are homogeneous: (2, 1, 4) plots as U 0.5 and V 0.25. A zero w has
          // no finite image position, so that corner gets no sample on the frame.
          const double w = corners.is3D ? p.z : 1;
          if (w == 0) continue;
          curves[2 * c].Set(f, p.x / w, kValue);
          curves[2 * c + 1].Set(f, p.y / w, kValue);
        }
      }
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || !Valid(sub) || Trackers(scene).GetTkStatus(trackerIndex, frame) == 0 || Refused())
      return;
    std::array<MvPoint, 4> corners = GetPlanarCorners(scene, trackerIndex, frame).ImagePositions();
    (sub % 2 == 0 ? corners[sub / 2].x : corners[sub / 2].y) = value;
    // All four corners are keyed even though one coordinate changed, so the other three are pinned
    // where they were on this frame. The tracker runs only after the last key is in place.
    for (int c = 0; c < 4; ++c) SetCornerKey(scene, c, trackerIndex, frame, corners[c]);
    RunTrackerAtFrame(scene, trackerIndex, frame);
    dirtySubs |= 1u << sub;
  }

  void DeleteKey(int sub, int frame) override { DeletePlanarKey(sub, frame); }
};

/// The plane's placement in camera space: its centre, its turns and the field of view that its corners imply.
class ChannelPose final : public TrackerSubNode {
 public:
  ChannelPose(Gredit& owner, int tracker, int shot)
      : TrackerSubNode(owner, tracker, shot, kPoseSubs, kCodePose, TRACKER_PLANAR_CORNER_KEYS + 1, 15) {}
  std::string GetName() const override { return "3D Pose"; }

  CurveSet GetCurves(int first, int last) override {
    int f0, f1;
    CurveSet curves = MakeCurves(first, last, f0, f1);
    for (int f = f0; f <= f1; ++f) {
      // A frame for which no pose can be had leaves a gap in all seven curves.
      const std::optional<PlanarPlacement> pose = GetPlanarPose(scene, trackerIndex, f, PlanarPoseFrame::Camera);
      if (!pose) continue;
      const PoseAngles angles = PoseAnglesOf(pose->transform);
      const CurveMark mark = IsCornerKeyed(scene, 0, trackerIndex, f) ? kKey : kValue;
      const Vector& t = pose->transform.t;
      const double values[7] = {
          t.x, t.y, t.z, angles.pitch * kDegrees, angles.yaw * kDegrees, angles.roll * kDegrees, pose->fov * kDegrees};
      for (int s = 0; s < 7; ++s) curves[s].Set(f, values[s], mark);
    }
    return curves;
  }

  // The pose is derived from the corners, so deleting here removes the same keys that the Corners
  // node shows.
  void DeleteKey(int sub, int frame) override { DeletePlanarKey(sub, frame); }
};

// Each point has its own key track at TRACKER_CROSSHAIR + point; subs 0 and 1 are point 0, subs 2
// and 3 point 1. A point without keys is neither listed nor drawn.
class ChannelCrosshair final : public TrackerSubNode {
 public:
  ChannelCrosshair(Gredit& owner, int tracker, int shot)
      : TrackerSubNode(owner, tracker, shot, kCrosshairSubs, kCodeCrosshairs, TRACKER_CROSSHAIR, 16) {}
  std::string GetName() const override { return "Crosshairs"; }

  bool PointKeyed(int point) const {
    return Db(scene).CountOrZero(TRACKER, trackerIndex, TRACKER_CROSSHAIR + point) > 0;
  }
  bool IsSubListed(int sub) const override { return Valid(sub) && PointKeyed(sub / 2); }
  bool HasSubTrack(int sub) const override { return (sub == 0 || sub == 2) && PointKeyed(sub / 2); }
  // Clearing the lowest bit puts the U and V of a point in one group: subs 2 and 3 both give 2.
  int GetSubKeyGroup(int sub) const override { return Valid(sub) ? sub & ~1 : -1; }
  std::string GetSubTrackName(int sub) const override { return sub < 2 ? "Horizontalish" : "Verticalish"; }

  CurveSet GetCurves(int first, int last) override {
    int f0, f1;
    // `all` is indexed by sub-channel, while the returned set is packed. If only point 1 is keyed,
    // the first returned curve has sub 2, so identify curves by their `sub` field and not by
    // position.
    CurveSet all = MakeCurves(first, last, f0, f1), curves;
    for (int point = 0; point < 2; ++point) {
      if (!PointKeyed(point)) continue;
      GenKeyTrack track = TrackAt(scene, TRACKER, trackerIndex, TRACKER_CROSSHAIR + point);
      for (int f = f0; f <= f1; ++f) {
        const MvPoint p = track.Get2(f);
        const CurveMark mark = track.IsKeyed(f) ? kKey : kValue;
        all[2 * point].Set(f, p.x, mark);
        all[2 * point + 1].Set(f, p.y, mark);
      }
      curves.push_back(std::move(all[2 * point]));
      curves.push_back(std::move(all[2 * point + 1]));
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || !Valid(sub)) return;
    // A key holds both coordinates, so the current point is read first to keep the one that is not
    // being edited.
    MvPoint p = Trackers(scene).GetTkCrosshair(sub / 2, trackerIndex, frame);
    (sub % 2 == 0 ? p.x : p.y) = value;
    Trackers(scene).SetTkCrosshairKey(sub / 2, trackerIndex, frame, p);
    dirtySubs |= 1u << sub;
  }
  int GetKeyKind(int sub, int frame) override {
    if (!IsFrameInRange(frame) || !Valid(sub)) return -1;
    GenKeyTrack track = TrackAt(scene, TRACKER, trackerIndex, TRACKER_CROSSHAIR + sub / 2);
    const int key = track.FindKey(frame);
    return key < 0 ? -1 : track.GetKeyType(key);
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (!IsFrameInRange(frame) || !Valid(sub)) return;
    GenKeyTrack track = TrackAt(scene, TRACKER, trackerIndex, TRACKER_CROSSHAIR + sub / 2);
    if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, kind);
    dirtySubs |= 1u << sub;
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || !Valid(sub)) return;
    if (Trackers(scene).TkCrosshairKeyedAt(sub / 2, trackerIndex, frame))
      Trackers(scene).DeleteTkCrosshairKeys(sub / 2, trackerIndex, frame, 0);
    dirtySubs |= 1u << sub;
  }
};

}  // namespace

std::unique_ptr<ChannelNode> MakeTrackerSubNode(Gredit& owner, int code, int tracker, int shot) {
  switch (code) {
    case kCodeCorners: return std::make_unique<ChannelCorner>(owner, tracker, shot);
    case kCodePose: return std::make_unique<ChannelPose>(owner, tracker, shot);
    case kCodeCrosshairs: return std::make_unique<ChannelCrosshair>(owner, tracker, shot);
    default: return nullptr;
  }
}
