// The roto masks of a shot: each spline's enable and each vertex's position over time, edited through the roto
// accessors, which refuse a locked spline.
#include <algorithm>
#include <string>
#include <vector>

#include "core/prefs/ui_colors.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/shot_channels.h"

namespace {

// Narrows first..last in place to the frames the shot covers: a window of 0..100 on a shot of
// 20..60 becomes 20..60. A shot number that isn't in the scene leaves both bounds alone. When the
// two spans don't meet, first ends up above last, and the frame loops of the callers run zero
// times.
void ShotWindow(const MrvI& scene, int shot, int& first, int& last) {
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return;
  first = std::max(first, Db(scene).Get<int>(SHOT, shot, SHOT_START));
  last = std::min(last, Db(scene).Get<int>(SHOT, shot, SHOT_END));
}

// Appends the curve to the caller's set and returns a reference into that vector, so the reference
// lasts only until the vector next reallocates. A caller that holds one while adding another must
// reserve room first.
Curve& AddCurve(const ChannelNode& node, CurveSet& curves, int sub, const char* identifier, int first, int last) {
  Curve& curve = curves.emplace_back();
  curve.serial = node.serial;
  curve.sub = sub;
  curve.identifier = identifier;
  curve.color = node.GetSubColor(sub);
  curve.Reset(first, last);
  return curve;
}

// One vertex of a spline as a U and a V curve. Both coordinates sit in one point with one key per
// frame, so deleting the key under either sub removes it for both. An edit goes through BeginEdit,
// then SetValue or DeleteKey for the frames touched, then EndEdit, which recalculates the track
// once.
class ChannelRotoPoint final : public ChannelNode {
 public:
  ChannelRotoPoint(Gredit& owner, int spline, int vertex) : ChannelNode(owner), spline_(spline), vertex_(vertex) {}

  std::string GetName() const override {
    // Vertices 0 and 1 have names of their own, so the numbered points start at vertex 2: vertex 5
    // is shown as Point4.
    return vertex_ == 0 ? "Origin" : vertex_ == 1 ? "Scale/Rotate" : "Point" + std::to_string(vertex_ - 1);
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return kChanIncludedState; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = SPLINK, item = spline_, attr = vertex_;
    return true;
  }
  int SubCount() const override { return 2; }
  std::string GetSubName(int sub) const override { return sub == 0 ? "U" : sub == 1 ? "V" : "???"; }
  // U and V share key group 0 because a key belongs to the vertex, not to one coordinate.
  int GetSubKeyGroup(int sub) const override { return sub == 0 || sub == 1 ? 0 : -1; }
  int GetSubUnit(int sub) const override { return sub == 0 || sub == 1 ? 26 : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(10, 2, sub); }
  int GetSubColorPref(int sub) const override {
    return sub == 0 ? int(UiColor::ChanRotoptU) : sub == 1 ? int(UiColor::ChanRotoptV) : 0;
  }
  int GetShotIndex() const override { return Db(scene).GetOr(-1, SPLINE, spline_, SPLINE_SHOT); }
  std::string GetSubTrackName(int) const override { return "Pos"; }
  // U and V are one Pos track, owned by U; any other sub is answered as the base answers it.
  bool HasSubTrack(int sub) const override {
    return sub == 0 ? true : sub == 1 ? false : ChannelNode::HasSubTrack(sub);
  }

  CurveSet GetCurves(int first, int last) override {
    ShotWindow(scene, GetShotIndex(), first, last);
    CurveSet curves;
    curves.reserve(2);
    // Both references stay in use until the loop ends; the reserve above keeps the adding of v
    // from moving u.
    Curve& u = AddCurve(*this, curves, 0, "rotptu", first, last);
    Curve& v = AddCurve(*this, curves, 1, "rotptv", first, last);
    const double aspect = Aspect();
    for (int f = first; f <= last; ++f) {
      const MvPoint p = GetSplineVertex(scene, spline_, vertex_, f, true);
      const CurveMark mark = IsVertexKeyed(scene, spline_, vertex_, f) ? kKey : kValue;
      // Stored x includes the shot's aspect, which is divided out for the curve: x of 0.9 with an
      // aspect of 1.5 shows as 0.6. V is shown as stored.
      u.Set(f, p.x / aspect, mark);
      v.Set(f, p.y, mark);
    }
    return curves;
  }
  // Takes the aspect once for the whole edit. SetValue multiplies by this copy and not by
  // Aspect(), so this has to run before the first SetValue; otherwise U would be scaled by 1 or by
  // the aspect of the previous edit.
  void BeginEdit() override { aspect_ = Aspect(); }
  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || (sub != 0 && sub != 1) || Locked()) return;
    // Marked only after the checks above, so a refused edit leaves the bits clear and EndEdit does
    // no work for it.
    dirtySubs |= 1u << sub;
    // The vertex is written as a whole point, so the present one is read first to keep the
    // coordinate that isn't being edited.
    MvPoint p = GetSplineVertex(scene, spline_, vertex_, frame, true);
    (sub == 0 ? p.x : p.y) = sub == 0 ? value * aspect_ : value;
    SetSplineVertex(scene, spline_, vertex_, frame, p, false, true);
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || (sub != 0 && sub != 1) || Locked()) return;
    dirtySubs |= 1u << sub;
    UnkeyVertex(scene, spline_, vertex_, frame);
  }
  // Recalculation waits until here, so that an edit over many frames costs one pass. Clearing the
  // bits lets the next edit start from none.
  void EndEdit() override {
    if (dirtySubs) {
      RecalcVertexTrack(scene, spline_, vertex_);
      SetSplinesChanged(scene);
    }
    dirtySubs = 0;
  }

 private:
  // A locked mask refuses the write up front, so that no track is recalculated or marked changed for it.
  bool Locked() const { return Windows(scene).RefusesEdit({SPLINE, spline_, SPLINE_LOCK}); }
  // Falls back to 1 when the spline has no valid shot or the shot reports zero or less, so
  // GetCurves never divides by zero.
  double Aspect() const {
    const int shot = GetShotIndex();
    const double aspect = shot >= 0 && shot < Db(scene).CountOrZero(SHOT) ? Shots(scene).GetShotAspect(shot) : 1;
    return aspect > 0 ? aspect : 1;
  }

  int spline_, vertex_;
  double aspect_ = 1;
};

// One spline: its enable state is the single sub and its vertices are the children. IsEnabled and
// IsOnAt read the same state, but only IsEnabled also demands that the frame be in range.
class ChannelRoto final : public ChannelNode {
 public:
  ChannelRoto(Gredit& owner, int spline) : ChannelNode(owner), spline_(spline) {}

  std::string GetName() const override { return Db(scene).GetS(SPLINE, spline_, SPLINE_NAME); }
  // With no text the name stays as it is, and the answer is still true.
  bool SetName(const std::optional<std::string>& text) override {
    if (text) Db(scene).PutS(*text, SPLINE, spline_, SPLINE_NAME);
    return true;
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  bool DeleteItem() override {
    DeleteSpline(scene, spline_);
    return true;
  }
  uint32_t GetFlags() const override { return kChanIncludedState | kChanEnable; }
  bool IsEnabled(int frame) const override {
    return const_cast<ChannelRoto*>(this)->IsFrameInRange(frame) && IsSplineEnabled(scene, spline_, frame);
  }
  void SetEnabled(int frame, bool enable) override {
    if (!IsFrameInRange(frame)) return;
    SetSplineEnable(scene, spline_, frame, enable);
  }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = SPLINE, item = spline_, attr = -1;
    return true;
  }
  int ChildCount() const override { return SplineVertexCount(scene, spline_); }
  int SubCount() const override { return 1; }
  std::string GetSubName(int sub) const override { return sub == 0 ? "Enable" : "???"; }
  int GetSubUnit(int) const override { return 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(9, 1, sub); }
  int GetSubColorPref(int sub) const override { return sub == 0 ? int(UiColor::ChanRotoEnable) : 0; }
  int GetShotIndex() const override { return Db(scene).GetOr(-1, SPLINE, spline_, SPLINE_SHOT); }
  int GetSummarySub() const override { return 0; }
  bool IsToggleSub(int sub) const override { return sub == 0; }
  bool IsOnAt(int, int frame) const override { return IsSplineEnabled(scene, spline_, frame); }

  CurveSet GetCurves(int first, int last) override {
    ShotWindow(scene, GetShotIndex(), first, last);
    CurveSet curves;
    Curve& enable = AddCurve(*this, curves, 0, "rotena", first, last);
    const auto keys = Db(scene).List<EnableKey>(SPLINE, spline_, SPLINE_ENA);
    for (int f = first; f <= last; ++f) {
      // The value comes from IsSplineEnabled; the key list decides only the mark, which needs a
      // key on exactly this frame.
      const bool keyed = std::ranges::any_of(keys, [f](const EnableKey& key) { return key.Frame() == f; });
      enable.Set(f, IsSplineEnabled(scene, spline_, f) ? 1 : 0, keyed ? kKey : kValue);
    }
    return curves;
  }
  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame)) return;
    // The mask keeps the shift within 32 bits for an odd sub: 33 marks bit 1 and -1 marks bit 31.
    // Only sub 0 goes on to write.
    dirtySubs |= 1u << (sub & 31);
    if (sub == 0) SetEnabled(frame, value >= 0.5);
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame)) return;
    dirtySubs |= 1u << (sub & 31);
    if (sub == 0 && DeleteSplineEnableKeys(scene, spline_, frame, 0)) SetSplinesChanged(scene);
  }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    return i >= 0 && i < ChildCount() ? std::make_unique<ChannelRotoPoint>(owner, spline_, i) : nullptr;
  }

 private:
  int spline_;
};

// The splines of one shot, picked once in the constructor. A child's index is a position in that
// list, not a spline number: with splines 0 and 2 on the shot, child 1 is spline 2. A spline added
// later isn't in the list of an existing fork.
class RotoFork final : public ChannelNode {
 public:
  RotoFork(Gredit& owner, int shot) : ChannelNode(owner), shot_(shot) {
    for (int s = 0; s < Db(scene).CountOrZero(SPLINE); ++s)
      if (Db(scene).GetOr(-1, SPLINE, s, SPLINE_SHOT) == shot) splines_.push_back(s);
  }
  std::string GetName() const override { return "Roto Masks"; }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return kChanIncludedState; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = 6, cls = SHOT, item = shot_, attr = -1;
    return true;
  }
  int ChildCount() const override { return int(splines_.size()); }
  int GetShotIndex() const override { return shot_; }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    return i >= 0 && i < int(splines_.size()) ? std::make_unique<ChannelRoto>(owner, splines_[i]) : nullptr;
  }

 private:
  int shot_;
  std::vector<int> splines_;
};

}  // namespace

std::unique_ptr<ChannelNode> MakeRotoFork(Gredit& owner, int shot) { return std::make_unique<RotoFork>(owner, shot); }
