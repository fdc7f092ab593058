// The lens settings of a shot's image preprocessor: the field of view with its focal length, the basic lens's
// distortion and scales, or the advanced lens type's parameters. Timeline frames of an interlaced shot count fields,
// while all but the field of view are keyed per source frame.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/prefs/ui_colors.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/shot_channels.h"

namespace {

// Plots and edits one shot's lens settings as a node of numbered sub-channels: eight from a fixed
// table, the rest from the parameters of the shot's current lens type. GetCurves samples the key
// tracks into curves, while SetValue, SetKeyKind and DeleteKey carry an edit back to the track
// behind the sub-channel. The lens type is read from the scene whenever it is needed, so a sub
// number can be valid at one moment and refused after the type changes. SetValue makes a missing
// track before it calls the shot's accessor, and marks the sub-channel dirty last.
constexpr double kDegrees = 57.29577951308232, kRadians = 0.017453292519943295;
// Subs 0 to 7 are the named rows and sub 8 + n is advanced parameter n, so parameter 5 is sub 13
// and the highest sub is 135.
constexpr int kNamed = 8, kAdvancedSlots = 128, kLensSubs = kNamed + kAdvancedSlots;

struct NamedSub {
  const char* name;
  const char* identifier;
  UiColor color;
  int unit;
  int attribute;  ///< -1 for the focal length, derived from the field of view
  // Multiplies a stored value for display and divides a typed one: a stored distortion of 0.002
  // shows as 2, and a typed 2 is passed on as 0.002. The field of view is written with kRadians
  // instead.
  double factor;
  /// The shot's own writes of the track (the focal length writes the field of view's).
  void (ShotAccess::*setKey)(int shot, int frame, double value);
  bool (ShotAccess::*deleteKeys)(int shot, int frame, int flags);
};
// A row's position is its sub number, and the methods below test for 0 and 1 by number, so the
// first two rows must stay where they are.
constexpr NamedSub kNamedSubs[kNamed] = {
    {"Field of View", "shfov", UiColor::ChanShotlensFov, 9, SHOT_GYRO_FIXFOV, kDegrees, &ShotAccess::SetShotStabFOVKey,
     &ShotAccess::DeleteShotStabFOVKeys},
    {"Focal Length", "shflen", UiColor::ChanShotlensFlen, 14, -1, 1, &ShotAccess::SetShotStabFOVKey,
     &ShotAccess::DeleteShotStabFOVKeys},
    {"Quadratic Distort", "shdist", UiColor::ChanShotlensDistort, 12, SHOT_PREDISTORT, 1000,
     &ShotAccess::SetShotDistortKey, &ShotAccess::DeleteShotDistortKeys},
    {"Cubic Distort", "shcubic", UiColor::ChanShotlensCubic, 28, SHOT_PRECUBIC, 1000, &ShotAccess::SetShotCubicKey,
     &ShotAccess::DeleteShotCubicKeys},
    {"Quartic Distort", "shquartic", UiColor::ChanShotlensQuartic, 38, SHOT_PREQUARTIC, 1000,
     &ShotAccess::SetShotQuarticKey, &ShotAccess::DeleteShotQuarticKeys},
    {"Scale", "shscale", UiColor::ChanShotlensScale, 13, SHOT_PRESCALE, 1, &ShotAccess::SetShotScaleKey,
     &ShotAccess::DeleteShotScaleKeys},
    {"Vertical Scale", "shvscale", UiColor::ChanShotlensVerticalscale, 13, SHOT_PREVSCALE, 1,
     &ShotAccess::SetShotVScaleKey, &ShotAccess::DeleteShotVScaleKeys},
    {"Eccentricity", "sheccentric", UiColor::ChanShotlensEccentricity, 13, SHOT_PREECCENTRICITY, 1,
     &ShotAccess::SetShotEccentricityKey, &ShotAccess::DeleteShotEccentricityKeys},
};

/// The advanced parameters of a lens type 2 to 12; none for the basic type 1 and for a type that no file should
/// hold, which then shows only its field of view.
int AdvancedCount(int type) { return IsLensType(type) ? LensParamCount(type) : 0; }

// These two parameters are held in radians and shown in degrees; Scale applies the conversion both
// ways, and GetSubUnit gives them a different unit.
bool IsAngle(int type, int n) { return (type == 3 && n == 22) || (type == 5 && n == 13); }

class ChannelShotLens final : public ChannelNode {
 public:
  ChannelShotLens(Gredit& owner, int shot, int fieldShift) : ChannelNode(owner), shot_(shot), shift_(fieldShift) {}

  std::string GetName() const override { return "Lens"; }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    // The preprocessor's other nodes report codes 0, 2, 3 and 4, which leaves 1 for the lens. An
    // attr of -1 addresses the shot as a whole.
    code = 1, cls = SHOT, item = shot_, attr = -1;
    return true;
  }
  int GetShotIndex() const override { return shot_; }
  int SubCount() const override { return kLensSubs; }
  std::string GetSubName(int sub) const override {
    if (sub >= 0 && sub < kNamed) return kNamedSubs[sub].name;
    const int n = sub - kNamed;
    return Has(n) ? LensParamName(Type(), n) : "???";
  }
  bool IsSubListed(int sub) const override {
    if (sub == 0 || sub == 1) return true;
    if (sub >= 2 && sub < kNamed) return Type() == 1;
    return Has(sub - kNamed);
  }
  // The focal length is worked out from the field of view's track, so it is listed but has no
  // track of its own.
  bool HasSubTrack(int sub) const override { return sub != 1 && IsSubListed(sub); }
  int GetSubUnit(int sub) const override {
    if (sub >= 0 && sub < kNamed) return kNamedSubs[sub].unit;
    return Has(sub - kNamed) ? (IsAngle(Type(), sub - kNamed) ? 42 : 41) : 0;
  }
  int GetSubColorPref(int sub) const override {
    if (sub >= 0 && sub < kNamed) return int(kNamedSubs[sub].color);
    // The parameters take the eight named colours in turn, so parameters 0 and 8 share one.
    return Has(sub - kNamed) ? int(kNamedSubs[(sub - kNamed) % 8].color) : 0;
  }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(4, kLensSubs, sub); }

  CurveSet GetCurves(int first, int last) override {
    if (shot_ >= 0 && shot_ < Db(scene).CountOrZero(SHOT)) {
      // A request that lies wholly outside the shot leaves first above last, and the sampling
      // loops then do nothing.
      first = std::max(first, Db(scene).Get<int>(SHOT, shot_, SHOT_START));
      last = std::min(last, Db(scene).Get<int>(SHOT, shot_, SHOT_END));
    }
    const int type = Type();
    const double plate = Shots(scene).GetShotBackPlateWidth(shot_);
    CurveSet curves;
    curves.reserve(kLensSubs);  // the curves are filled through references
    const auto make = [&](int sub, const std::string& identifier) -> Curve& {
      Curve& curve = curves.emplace_back();
      curve.serial = serial;
      curve.sub = sub;
      curve.identifier = identifier;
      curve.color = GetSubColor(sub);
      curve.Reset(first, last);
      return curve;
    };
    Curve& fov = make(0, "shfov");
    Curve& focal = make(1, "shflen");
    GenKeyTrack fovTrack = TrackAt(scene, SHOT, shot_, SHOT_GYRO_FIXFOV);
    // The field of view is keyed per timeline frame even in an interlaced shot, so f is used
    // unshifted here, unlike in fill.
    for (int f = first; f <= last; ++f) {
      const double radians = fovTrack.Get(f);
      const CurveMark mark = fovTrack.IsKeyed(f) ? kKey : kValue;
      fov.Set(f, radians * kDegrees, mark);
      // Half the plate width over the tangent of half the angle: a plate 36 wide at 90 degrees
      // gives 18 / tan(45) = 18. The focal length carries the field of view's key marks because it
      // has no keys of its own.
      focal.Set(f, plate * 0.5 / std::tan(radians * 0.5), mark);
    }
    const auto fill = [&](Curve& curve, int attribute, double factor) {
      GenKeyTrack track = TrackAt(scene, SHOT, shot_, attribute);
      for (int f = first; f <= last; ++f) {
        // With a shift of 1, frames 100 and 101 both read source frame 50. A key there is marked
        // on frame 100 alone, so one key does not show as two.
        const int k = f >> shift_;
        const bool secondField = shift_ && (f & 1);
        curve.Set(f, track.Get(k) * factor, track.IsKeyed(k) && !secondField ? kKey : kValue);
      }
    };
    if (type == 1) {
      for (int sub = 2; sub < kNamed; ++sub)
        fill(make(sub, kNamedSubs[sub].identifier), kNamedSubs[sub].attribute, kNamedSubs[sub].factor);
    } else {
      const int count = AdvancedCount(type);
      for (int n = 0; n < count; ++n)
        fill(make(kNamed + n, "shadvparm" + std::to_string(n)), SHOT_PRELENSPARAM + n, Scale(type, n));
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= kLensSubs) return;
    // Used for the sub-channels keyed per source frame; the field of view and the focal length
    // pass the timeline frame itself.
    const int k = frame >> shift_;
    ShotAccess& shots = Shots(scene);
    if (sub == 0) {
      MakeTrack(SHOT_GYRO_FIXFOV);
      shots.SetShotStabFOVKey(shot_, frame, value * kRadians);
    } else if (sub == 1) {
      // Leaves before a track is made or the sub is marked dirty, and keeps the division below
      // from meeting a zero.
      if (value == 0) return;  // no lens has a focal length of 0
      MakeTrack(SHOT_GYRO_FIXFOV);
      // The inverse of the formula in GetCurves: a focal length of 18 on a plate 36 wide gives 2 *
      // atan(1), which is 90 degrees.
      shots.SetShotStabFOVKey(shot_, frame, 2 * std::atan(shots.GetShotBackPlateWidth(shot_) * 0.5 / value));
    } else if (sub < kNamed) {
      MakeTrack(kNamedSubs[sub].attribute);
      (shots.*kNamedSubs[sub].setKey)(shot_, k, value / kNamedSubs[sub].factor);
    } else if (Has(sub - kNamed)) {
      MakeTrack(SHOT_PRELENSPARAM + sub - kNamed);
      shots.SetShotAdvParmKey(sub - kNamed, shot_, k, value / Scale(Type(), sub - kNamed));
    } else {
      // An advanced slot that the current lens type lacks changes nothing and leaves dirtySubs
      // alone.
      return;
    }
    // The mask has 32 bits for 136 subs, so the number wraps: sub 40 shares bit 8 with sub 8.
    // Without the wrap, shifting by 32 or more would be undefined.
    dirtySubs |= 1u << (sub & 31);
  }

  int GetKeyKind(int sub, int frame) override {
    if (!IsFrameInRange(frame)) return -1;
    const int attribute = TrackOf(sub);
    if (attribute < 0) return -1;
    GenKeyTrack track = TrackAt(scene, SHOT, shot_, attribute);
    // The key must be looked up in the frame numbering it was written with: timeline frames for
    // subs 0 and 1, source frames for the rest.
    const int key = track.FindKey(sub <= 1 ? frame : frame >> shift_);
    return key < 0 ? -1 : track.GetKeyType(key);
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (!IsFrameInRange(frame)) return;
    const int attribute = TrackOf(sub);
    if (attribute < 0) return;
    GenKeyTrack track = TrackAt(scene, SHOT, shot_, attribute);
    // Changes a key that exists and never adds one, though the sub is marked dirty either way.
    if (const int key = track.FindKey(sub <= 1 ? frame : frame >> shift_); key >= 0) track.SetKeyType(key, kind);
    dirtySubs |= 1u << (sub & 31);
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame)) return;
    const int attribute = TrackOf(sub);
    if (attribute < 0) return;
    // The basic lens's and the field of view's deletes leave the default as a key when the last one goes.
    if (Db(scene).Has(SHOT, shot_, attribute)) {
      // TrackOf has already turned away negative subs, so the table index is in range here.
      if (sub < kNamed)
        (Shots(scene).*kNamedSubs[sub].deleteKeys)(shot_, sub <= 1 ? frame : frame >> shift_, 0);
      else
        Shots(scene).DeleteShotAdvParmKeys(sub - kNamed, shot_, frame >> shift_, 0);
    }
    dirtySubs |= 1u << (sub & 31);
  }

 private:
  // A shot that holds no lens type counts as the basic type 1.
  int Type() const { return Db(scene).GetOr(1, SHOT, shot_, SHOT_PRELENSTYPE); }
  /// Makes a track that the shot has none of yet, for the shot's accessors to key.
  void MakeTrack(int attribute) {
    // Leaves an existing track and its keys untouched.
    if (!Db(scene).Has(SHOT, shot_, attribute))
      GenKeyTrack(Db(scene), {SHOT, shot_, attribute}).Create(0.0, KEY_SMOOTH);
  }
  // Must be asked before a parameter's name, unit or track is used, since the count depends on the
  // lens type of the moment.
  bool Has(int n) const { return n >= 0 && n < AdvancedCount(Type()); }
  static double Scale(int type, int n) { return IsAngle(type, n) ? kDegrees : 1; }
  /// The key track behind a sub-channel; -1 for an advanced slot that the type lacks.
  int TrackOf(int sub) const {
    if (sub == 0 || sub == 1) return SHOT_GYRO_FIXFOV;
    if (sub > 1 && sub < kNamed) return kNamedSubs[sub].attribute;
    return Has(sub - kNamed) ? SHOT_PRELENSPARAM + sub - kNamed : -1;
  }

  // shift_ turns a timeline frame into a source frame by a right shift: 1 when the timeline counts
  // fields, otherwise 0.
  int shot_, shift_;
};

}  // namespace

std::unique_ptr<ChannelNode> MakeShotLensChannel(Gredit& owner, int shot, int fieldShift) {
  return std::make_unique<ChannelShotLens>(owner, shot, fieldShift);
}
