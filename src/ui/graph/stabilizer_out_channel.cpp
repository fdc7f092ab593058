// What the shot's preprocessor makes of the image after stabilisation, frame by frame: the three angles of the
// stabiliser's rotation and how far each edge of the warped image lies inside the frame. Nothing of it is stored, so
// the node only shows it.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/prefs/ui_colors.h"
#include "engine/preprocess/prep_mapper.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/shot_channels.h"

namespace {

constexpr double kDegrees = 57.29577951308232;

struct ResSub {
  const char* name;
  const char* identifier;
  UiColor color;
  int unit;
};

constexpr std::array<ResSub, 7> kSubs{{
    {"U Rot", "shtrku", UiColor::ChanShotresTrku, 22},
    {"V Rot", "shtrkv", UiColor::ChanShotresTrkv, 22},
    {"Roll Rot", "shtrkr", UiColor::ChanShotresTrkr, 22},
    {"Left Edge", "shle", UiColor::ChanShotresLe, 23},
    {"Right Edge", "shre", UiColor::ChanShotresRe, 23},
    {"Top Edge", "shte", UiColor::ChanShotresTe, 23},
    {"Bottom Edge", "shbe", UiColor::ChanShotresBe, 23},
}};

class ChannelShotRes final : public ChannelNode {
 public:
  ChannelShotRes(Gredit& owner, int shot) : ChannelNode(owner), shot_(shot) {}

  std::string GetName() const override { return "Stabilizer Out"; }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return kChanDrawnState | kChanAlwaysShown; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = 5, cls = SHOT, item = shot_, attr = -1;
    return true;
  }
  int SubCount() const override { return int(kSubs.size()); }
  std::string GetSubName(int sub) const override { return Valid(sub) ? kSubs[sub].name : "???"; }
  int GetSubUnit(int sub) const override { return Valid(sub) ? kSubs[sub].unit : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(8, int(kSubs.size()), sub); }
  int GetSubColorPref(int sub) const override { return Valid(sub) ? int(kSubs[sub].color) : 0; }
  int GetShotIndex() const override { return shot_; }
  bool HasSubTrack(int) const override { return false; }

  CurveSet GetCurves(int first, int last) override {
    if (shot_ >= 0 && shot_ < Db(scene).CountOrZero(SHOT)) {
      first = std::max(first, Db(scene).Get<int>(SHOT, shot_, SHOT_START));
      last = std::min(last, Db(scene).Get<int>(SHOT, shot_, SHOT_END));
    } else {
      last = first - 1;
    }
    CurveSet curves(kSubs.size());
    for (int s = 0; s < int(kSubs.size()); ++s) {
      Curve& curve = curves[s];
      curve.serial = serial;
      curve.sub = s;
      curve.identifier = kSubs[s].identifier;
      curve.color = GetSubColor(s);
      curve.Reset(first, last);
    }
    for (int f = first; f <= last; ++f) {
      // The mapper takes the field of interlaced shots from the frame itself.
      const PrepMapper mapper = PrepMapper::ForShot(scene, shot_, f);
      // The corrected frame's border as it lies in the camera image.
      const MvRectD bounds = mapper.FrameBoundsInSource();
      const Vector angles = MatrixToPanTiltRoll(mapper.rotation);
      const std::array<double, 7> values{angles.x * kDegrees, angles.y * kDegrees, angles.z * kDegrees, 1 + bounds.left,
                                         1 - bounds.right,    1 + bounds.top,      1 - bounds.bottom};
      for (int s = 0; s < int(kSubs.size()); ++s) curves[s].Set(f, values[s], kValue);
    }
    return curves;
  }

 private:
  static bool Valid(int sub) { return sub >= 0 && sub < int(kSubs.size()); }

  int shot_;
};

}  // namespace

std::unique_ptr<ChannelNode> MakeStabilizerOutChannel(Gredit& owner, int shot) {
  return std::make_unique<ChannelShotRes>(owner, shot);
}
