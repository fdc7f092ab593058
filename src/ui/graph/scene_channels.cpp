// The channels of shots, meshes and lights.
#include "ui/graph/scene_channels.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/prefs/ui_colors.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_access.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/shot_channels.h"
#include "ui/graph/stereo_channel.h"

namespace {

// One row per sub, indexed by the sub number, so the order of the rows is part of the contract
// with the methods that switch on that number.
struct SubInfo {
  const char* name;
  const char* identifier;
  int colorPref;
  int unit;
};

// Row 0 is the on/off track. Rows 1 to 3 must follow the order of the three attributes from
// MESH_ILLUM on, because the methods reach them as MESH_ILLUM + sub - 1: sub 2, Green, is
// MESH_ILLUM + 1.
constexpr SubInfo kMeshSubs[] = {{"Texture Enable", "mshtexena", 176, 0},
                                 {"Red", "meshr", 333, 17},
                                 {"Green", "meshg", 334, 17},
                                 {"Blue", "meshb", 335, 17}};
// Rows 0 to 2 are keyed tracks found at LITE_ILLUM + sub. Rows 3 to 5 are a computed position that
// has no track behind it.
constexpr SubInfo kLightSubs[] = {{"Red", "liter", 333, 17}, {"Green", "liteg", 334, 17}, {"Blue", "liteb", 335, 17},
                                  {"X", "litepx", 336, 5},   {"Y", "litepy", 337, 5},     {"Z", "litepz", 339, 5}};
constexpr int kShotSkipColor = int(UiColor::ChanShotchanSkip);

/// The window first..last within the shot.
void ShotWindow(const MrvI& scene, int shot, int& first, int& last) {
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return;
  first = std::max(first, Db(scene).Get<int>(SHOT, shot, SHOT_START));
  last = std::min(last, Db(scene).Get<int>(SHOT, shot, SHOT_END));
}

// Returns the curve by value, with its range already set; the caller fills it and moves it into a
// set. The color comes from the node, so the node must know the sub.
Curve MakeCurve(const ChannelNode& node, int sub, const char* identifier, int first, int last) {
  Curve curve;
  curve.serial = node.serial;
  curve.sub = sub;
  curve.identifier = identifier;
  curve.color = node.GetSubColor(sub);
  curve.Reset(first, last);
  return curve;
}

// Looks at three attributes in a row and is satisfied by one key in one of them. Red, green and
// blue are thus shown or hidden together, even if just one has keys.
bool AnyKeys(const MrvI& scene, int cls, int item, int firstAttribute) {
  for (int c = 0; c < 3; ++c)
    if (Db(scene).CountOrZero(cls, item, firstAttribute + c) > 0) return true;
  return false;
}

// Takes its frames from the curve, so the curve must have been through Reset, as MakeCurve does.
// The track gives a value for each frame, and only frames that hold a key are marked as keys.
void FillTrack(MrvI& scene, const Address& at, Curve& curve) {
  GenKeyTrack track(Db(scene), at);
  for (int f = curve.firstFrame; f <= curve.LastFrame(); ++f)
    curve.Set(f, track.Get(f), track.IsKeyed(f) ? kKey : kValue);
}

// Answers -1 when no key sits on this very frame; a key on a neighbouring frame doesn't count.
int KeyKindAt(MrvI& scene, const Address& at, int frame) {
  GenKeyTrack track(Db(scene), at);
  const int key = track.FindKey(frame);
  return key < 0 ? -1 : track.GetKeyType(key);
}

// Changes an existing key only. Without a key on the frame it does nothing, and it never creates
// one.
void SetKeyKindAt(MrvI& scene, const Address& at, int frame, int kind) {
  GenKeyTrack track(Db(scene), at);
  if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, kind);
}

// One mesh: sub 0 is the texture enable, held as on/off keys, and subs 1 to 3 are the illumination
// colors, held as value tracks. Each editing method therefore branches on sub 0. The mesh may be
// tied to two shots, one for illumination and one for texture, which is why it works out its own
// shot and frame range.
class ChannelMesh final : public ChannelNode {
 public:
  ChannelMesh(Gredit& owner, int mesh) : ChannelNode(owner), mesh_(mesh) {}

  std::string GetName() const override { return Db(scene).GetS(MESH, mesh_, MESH_NAME); }
  bool SetName(const std::optional<std::string>& text) override {
    if (text) Db(scene).PutS(*text, MESH, mesh_, MESH_NAME);
    return true;
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  bool DeleteItem() override {
    DeleteMesh(scene, mesh_);
    return true;
  }
  uint32_t GetFlags() const override { return kChanColor | kChanSelectable | kChanEnable | kChanVisible; }
  uint32_t GetColor() const override { return uint32_t(Db(scene).GetOr(0, MESH, mesh_, MESH_COLOR)); }
  // Applies to the set that EditSet returns, so it may recolor several meshes, or change the
  // selection to this mesh alone before writing. SetVisible works the same way.
  void SetColor(uint32_t color) override {
    for (const int m : EditSet()) Db(scene).Put(int(color), MESH, m, MESH_COLOR);
  }
  bool IsSelected() const override { return IsMeshSelected(Db(scene), mesh_); }
  void SetSelected(bool select, bool keepOthers) override {
    if (!keepOthers) Trackers(scene).ClearTkSelection();
    SelectMesh(Db(scene), mesh_, select);
  }
  bool IsEnabled(int frame) const override {
    return const_cast<ChannelMesh*>(this)->IsFrameInRange(frame) && TextureOn(frame);
  }
  void SetEnabled(int frame, bool on) override {
    if (IsFrameInRange(frame)) BinKey(Db(scene), {MESH, mesh_, MESH_TXTR_ENA}).SetKey(frame, on);
  }
  bool IsVisible() const override { return Db(scene).GetOr(1, MESH, mesh_, MESH_SHOW) != 0; }
  void SetVisible(bool visible) override {
    for (const int m : EditSet()) Db(scene).Put(int(visible), MESH, m, MESH_SHOW);
  }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = MESH, item = mesh_, attr = -1;
    return true;
  }
  int GetMeshId() const override { return mesh_; }
  int SubCount() const override { return 4; }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < 4 ? kMeshSubs[sub].name : "???"; }
  // The enable track is hidden when it is just a single key at frame 0, since it then never
  // changes. Keys at 0 and 40 are listed, and so is a lone key at 12.
  bool IsSubListed(int sub) const override {
    if (sub == 0) {
      const auto keys = Db(scene).List<EnableKey>(MESH, mesh_, MESH_TXTR_ENA);
      return !(keys.size() == 1 && keys[0].Frame() == 0);
    }
    return sub > 0 && sub < 4 && AnyKeys(scene, MESH, mesh_, MESH_ILLUM);
  }
  int GetSubUnit(int sub) const override { return sub >= 0 && sub < 4 ? kMeshSubs[sub].unit : 0; }
  int GetSubColorPref(int sub) const override { return sub >= 0 && sub < 4 ? kMeshSubs[sub].colorPref : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(13, 4, sub); }
  // The illumination shot wins, then the texture shot, then the active shot. The first is stored
  // as a unique id and must be looked up; the second is stored as an index, so it is checked
  // against the number of shots before use.
  int GetShotIndex() const override {
    const int illum = SceneWide(scene).FindByUniqueId(SHOT, Db(scene).GetOr(Ruid(0), MESH, mesh_, MESH_ILLUM_SHOT));
    if (illum >= 0) return illum;
    const int texture = Db(scene).GetOr(-1, MESH, mesh_, MESH_TXTR_SHOT);
    return texture >= 0 && texture < Db(scene).CountOrZero(SHOT) ? texture : Focus(scene).ActiveShot();
  }
  void GetFrameRange(int& first, int& last) override {
    // Worked out on first use and kept in rangeFirst and rangeLast; a negative rangeFirst means
    // not yet known.
    if (rangeFirst < 0) {
      // The bounds start inverted, so that lo > hi after the loop shows that neither shot was
      // usable. Otherwise they grow to span both: shots of 10..50 and 30..90 give 10..90.
      int lo = INT32_MAX, hi = INT32_MIN;
      const int illum = SceneWide(scene).FindByUniqueId(SHOT, Db(scene).GetOr(Ruid(0), MESH, mesh_, MESH_ILLUM_SHOT));
      const int texture = Db(scene).GetOr(-1, MESH, mesh_, MESH_TXTR_SHOT);
      for (const int shot : {illum, texture})
        if (shot >= 0 && shot < Db(scene).CountOrZero(SHOT)) {
          lo = std::min(lo, Db(scene).Get<int>(SHOT, shot, SHOT_START));
          hi = std::max(hi, Db(scene).Get<int>(SHOT, shot, SHOT_END));
        }
      if (lo > hi) {
        // With no shot of its own the mesh gets 0 up to the latest end of the scene's shots, or
        // 0..0 when there are none.
        lo = 0, hi = 0;
        for (int s = 0; s < Db(scene).CountOrZero(SHOT); ++s) hi = std::max(hi, Db(scene).Get<int>(SHOT, s, SHOT_END));
      }
      rangeFirst = lo, rangeLast = hi;
    }
    first = rangeFirst, last = rangeLast;
  }

  CurveSet GetCurves(int first, int last) override {
    ShotWindow(scene, GetShotIndex(), first, last);
    CurveSet curves;
    Curve texture = MakeCurve(*this, 0, kMeshSubs[0].identifier, first, last);
    // Read once ahead of the loop and used only for the key marks; the on/off value itself comes
    // from TextureOn.
    const auto keys = Db(scene).List<EnableKey>(MESH, mesh_, MESH_TXTR_ENA);
    for (int f = first; f <= last; ++f) {
      const bool keyed = std::ranges::any_of(keys, [&](const EnableKey& k) { return k.Frame() == f; });
      texture.Set(f, TextureOn(f) ? 1 : 0, keyed ? kKey : kValue);
    }
    curves.push_back(std::move(texture));
    // The color curves are added only when one of them has keys, so the set holds either one curve
    // or four. Each curve carries its sub number.
    if (AnyKeys(scene, MESH, mesh_, MESH_ILLUM))
      for (int c = 0; c < 3; ++c) {
        Curve curve = MakeCurve(*this, 1 + c, kMeshSubs[1 + c].identifier, first, last);
        FillTrack(scene, {MESH, mesh_, MESH_ILLUM + c}, curve);
        curves.push_back(std::move(curve));
      }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub > 3) return;
    // The bit is set only after the checks, so a refused frame or sub leaves nothing marked. The
    // checks also keep the shift within 0 to 3.
    dirtySubs |= 1u << sub;
    if (sub == 0)
      BinKey(Db(scene), {MESH, mesh_, MESH_TXTR_ENA}).SetKey(frame, value >= 0.5);
    else
      SetTrackKey(scene, {MESH, mesh_, MESH_ILLUM + sub - 1}, frame, value);
  }
  int GetKeyKind(int sub, int frame) override {
    // Sub 0 answers -1 as well: its keys are plain on/off and have no kind. The frame is tested
    // first, as in the other editing methods.
    if (!IsFrameInRange(frame) || sub < 1 || sub > 3) return -1;
    return KeyKindAt(scene, {MESH, mesh_, MESH_ILLUM + sub - 1}, frame);
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (IsFrameInRange(frame) && sub >= 1 && sub <= 3)
      SetKeyKindAt(scene, {MESH, mesh_, MESH_ILLUM + sub - 1}, frame, kind);
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub > 3) return;
    dirtySubs |= 1u << sub;
    if (sub == 0)
      BinKey(Db(scene), {MESH, mesh_, MESH_TXTR_ENA}).DeleteKeys(frame, 0);
    else
      TrackAt(scene, MESH, mesh_, MESH_ILLUM + sub - 1).DeleteKeys(frame, 0);
  }
  int GetSummarySub() const override { return 0; }
  bool IsToggleSub(int sub) const override { return sub == 0; }
  // Unlike IsEnabled, this doesn't test the frame range; it reads the held state at whatever frame
  // is asked.
  bool IsOnAt(int, int frame) const override { return TextureOn(frame); }

 private:
  // The state holds from each key to the next and is off before the first. With on at 10 and off
  // at 40, frame 9 is off, 39 is on and 40 is off. The loop keeps the last match instead of
  // stopping, so the result relies on the keys being in frame order.
  bool TextureOn(int frame) const {
    bool on = false;
    for (const EnableKey& key : Db(scene).List<EnableKey>(MESH, mesh_, MESH_TXTR_ENA))
      if (key.Frame() <= frame) on = key.IsOn();
    return on;
  }
  // Decides which meshes an edit made on this one reaches. If it is selected, that's the whole
  // mesh selection; if not, the tracker selection is cleared and this mesh becomes selected, so
  // the call itself alters the scene. The list is a copy, separate from the stored selection.
  std::vector<int> EditSet() {
    if (IsSelected()) {
      const auto selected = Db(scene).List<int>(SCENE, SCENE_SELMESH);
      return {selected.begin(), selected.end()};
    }
    Trackers(scene).ClearTkSelection();
    SelectMesh(Db(scene), mesh_, true);
    return {mesh_};
  }

  int mesh_;
};

// One light with two groups of subs: illumination colors that can be keyed, and a position worked
// out frame by frame. Either group may be absent, so the index of a curve in the set needn't equal
// its sub number.
class ChannelLight final : public ChannelNode {
 public:
  ChannelLight(Gredit& owner, int light) : ChannelNode(owner), light_(light) {}

  std::string GetName() const override { return Db(scene).GetS(LITE, light_, LITE_NAME); }
  bool SetName(const std::optional<std::string>& text) override {
    if (text) Lights(scene).SetLightName(light_, *text);
    return true;
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  bool DeleteItem() override {
    Db(scene).Delete(1, LITE, light_);
    return true;
  }
  uint32_t GetFlags() const override { return kChanColor | kChanSelectable | kChanVisible; }
  uint32_t GetColor() const override { return uint32_t(Db(scene).GetOr(0, LITE, light_, LITE_COLOR)); }
  void SetColor(uint32_t color) override { Db(scene).Put(int(color), LITE, light_, LITE_COLOR); }
  // Kind and item must both match, since the same index could belong to another kind of thing. The
  // defaults for missing entries, another kind and -1, make the answer false.
  bool IsSelected() const override {
    // The selection names the light in the upper half of its index; the lower half would name a ray.
    return Db(scene).GetOr(int(THING_TRACKERS_ROW), SCENE, SCENE_SELECTEDKIND) == THING_LIGHT &&
           PackedItem(Db(scene).GetOr(-1, SCENE, SCENE_SELECTEDTHING)) == light_;
  }
  void SetSelected(bool, bool) override { Trackers(scene).SelectSingleItem(THING_LIGHT, PackThingIndex(light_)); }
  bool IsVisible() const override { return Db(scene).GetOr(1, LITE, light_, LITE_SHOW) != 0; }
  void SetVisible(bool visible) override { Db(scene).Put(int(visible), LITE, light_, LITE_SHOW); }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = LITE, item = light_, attr = -1;
    return true;
  }
  int SubCount() const override { return 6; }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < 6 ? kLightSubs[sub].name : "???"; }
  // Colors are listed together if one of them has keys, and the position subs only while Solved()
  // holds. These are the same tests GetCurves uses, and the two must stay in step.
  bool IsSubListed(int sub) const override {
    if (sub >= 0 && sub < 3) return AnyKeys(scene, LITE, light_, LITE_ILLUM);
    return sub >= 3 && sub < 6 && Solved();
  }
  int GetSubUnit(int sub) const override { return sub >= 0 && sub < 6 ? kLightSubs[sub].unit : 0; }
  int GetSubColorPref(int sub) const override { return sub >= 0 && sub < 6 ? kLightSubs[sub].colorPref : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(19, 6, sub); }
  int GetShotIndex() const override {
    const int shot = Lights(scene).GetLightIllumShot(light_);
    return shot >= 0 ? shot : Focus(scene).ActiveShot();
  }

  CurveSet GetCurves(int first, int last) override {
    ShotWindow(scene, GetShotIndex(), first, last);
    CurveSet curves;
    if (AnyKeys(scene, LITE, light_, LITE_ILLUM))
      for (int c = 0; c < 3; ++c) {
        Curve curve = MakeCurve(*this, c, kLightSubs[c].identifier, first, last);
        FillTrack(scene, {LITE, light_, LITE_ILLUM + c}, curve);
        curves.push_back(std::move(curve));
      }
    if (Solved()) {
      // Where the position curves start: 3 if the colors were added, otherwise 0. An index is kept
      // and not a reference, because the push_back calls below may move the vector's elements.
      const size_t at = curves.size();
      for (int c = 0; c < 3; ++c) curves.push_back(MakeCurve(*this, 3 + c, kLightSubs[3 + c].identifier, first, last));
      for (int f = first; f <= last; ++f) {
        // When a frame can't be solved, the position stored on the light is used instead. All
        // three curves are marked as plain values, since no key stands behind them.
        const Vector p = Lights(scene).SolveLight(light_, f).value_or(Db(scene).Get<Vector>(LITE, light_, LITE_POS));
        curves[at].Set(f, p.x, kValue);
        curves[at + 1].Set(f, p.y, kValue);
        curves[at + 2].Set(f, p.z, kValue);
      }
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub > 5) return;
    dirtySubs |= 1u << sub;
    // The position subs pass the checks but write nothing, as they are computed. Only the first
    // three have tracks.
    if (sub < 3) SetTrackKey(scene, {LITE, light_, LITE_ILLUM + sub}, frame, value);
  }
  int GetKeyKind(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub > 2) return -1;
    return KeyKindAt(scene, {LITE, light_, LITE_ILLUM + sub}, frame);
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (IsFrameInRange(frame) && sub >= 0 && sub <= 2)
      SetKeyKindAt(scene, {LITE, light_, LITE_ILLUM + sub}, frame, kind);
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub > 5) return;
    dirtySubs |= 1u << sub;
    if (sub < 3) TrackAt(scene, LITE, light_, LITE_ILLUM + sub).DeleteKeys(frame, 0);
  }

 private:
  // Both conditions are needed: the light must be in the LITE_TIMODE_THIS mode and have at least
  // one entry in LITE_RAYSRC to work from.
  bool Solved() const {
    return Db(scene).GetOr(-1, LITE, light_, LITE_TIMODE) == LITE_TIMODE_THIS &&
           Db(scene).CountOrZero(LITE, light_, LITE_RAYSRC) > 0;
  }

  int light_;
};

/// One shot, with its skipped frames; its preprocessor, stabiliser and roto children are made by their own classes.
class ChannelShot final : public ChannelNode {
 public:
  ChannelShot(Gredit& owner, int shot, int camera) : ChannelNode(owner), shot_(shot), camera_(camera) {}

  std::string GetName() const override {
    // A camera number outside the object list, such as the -1 CameraOfShot may return, leaves just
    // the word Shot with its leading space.
    return (camera_ >= 0 && camera_ < Db(scene).CountOrZero(OBJECT) ? Objects(scene).GetObjName(camera_)
                                                                    : std::string()) +
           " Shot";
  }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = SHOT, item = shot_, attr = -1;
    return true;
  }
  int SubCount() const override { return 1; }
  std::string GetSubName(int sub) const override { return sub == 0 ? "Skip Frame" : "???"; }
  int GetSubColorPref(int sub) const override { return sub == 0 ? kShotSkipColor : 0; }
  int GetSubUnit(int) const override { return 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(3, 1, sub); }
  int GetShotIndex() const override { return shot_; }
  // Must agree with the places handled by MakeChild.
  int ChildCount() const override { return 7; }

  CurveSet GetCurves(int first, int last) override {
    ShotWindow(scene, shot_, first, last);
    CurveSet curves;
    Curve skip = MakeCurve(*this, 0, "shskip", first, last);
    // One byte per frame, indexed by the frame number itself and not by the offset from the shot's
    // start. The list may end early, and frames past its end count as not skipped.
    const auto bytes = Db(scene).List<char>(SHOT, shot_, SHOT_SKIPFRAME);
    for (int f = first; f <= last; ++f) {
      const bool skipped = f >= 0 && f < int(bytes.size()) && bytes[f] != 0;
      // A skipped frame is both the value 1 and a key, so deleting the key is what brings the
      // frame back.
      skip.Set(f, skipped ? 1 : 0, skipped ? kKey : kValue);
    }
    curves.push_back(std::move(skip));
    return curves;
  }

  // The value is ignored: setting a frame means skipping it, and DeleteKey writes the 0 that
  // undoes it.
  void SetValue(int sub, int frame, double) override { Write(sub, frame, 1); }
  void DeleteKey(int sub, int frame) override { Write(sub, frame, 0); }

 protected:
  /// The seven places: filtering, lens, colour, region of interest, stabiliser in and out, roto masks.
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    const int interlace = Db(scene).GetOr(0, SHOT, shot_, SHOT_INTLC);
    const int shift = interlace == 1 || interlace == 2 ? 1 : 0;
    // Places 1, 5 and 6 have makers of their own and are taken out first; the others go to the
    // preprocessor maker with their number, so the numbers here must keep matching that maker's.
    if (i == 1) return MakeShotLensChannel(owner, shot_, shift);
    if (i == 5) return MakeStabilizerOutChannel(owner, shot_);
    if (i == 6) return MakeRotoFork(owner, shot_);
    return MakeShotPreprocessorChannel(owner, shot_, i, shift);
  }

 private:
  // Shared by SetValue and DeleteKey, which differ only in the byte they store. A negative frame
  // is turned away because the frame serves as the list index.
  void Write(int sub, int frame, char value) {
    if (!IsFrameInRange(frame)) return;
    dirtySubs |= 1u << (sub & 31);
    if (sub != 0 || frame < 0) return;
    // The list is optional on a shot, so it is created before the first byte is put into it.
    if (!Db(scene).Has(SHOT, shot_, SHOT_SKIPFRAME)) Db(scene).NewList(char(0), SHOT, shot_, SHOT_SKIPFRAME);
    Db(scene).Put(value, SHOT, shot_, SHOT_SKIPFRAME, frame);
  }

  int shot_, camera_;
};

// Factors between stored radians and displayed degrees. They are reciprocals, so a value read by
// GetCurves and written back by SetValue comes out the same but for rounding.
constexpr double kDegrees = 57.29577951308232, kRadians = 0.017453292519943295;

// The subs of one kind for a stereo pair: locks, weights, values, actual values, or actual minus
// set value. The methods test kind_ >= kStereoActuals for the computed kinds, so those must stay
// numbered after the stored ones. Stored kinds are read and written on the left shot.
class ChannelSubStereo final : public StereoSubChannel<ChannelNode> {
 public:
  ChannelSubStereo(Gredit& owner, int left, int camera, int kind) : StereoSubChannel(left, camera, kind, owner) {}

  CurveSet GetCurves(int first, int last) override {
    ShotWindow(scene, left_, first, last);
    CurveSet curves;
    // Adds a curve for each sub in order, so curves[n] below is always sub n.
    for (int n = 0; n < SubCount(); ++n)
      curves.push_back(
          MakeCurve(*this, n, (std::string(kStereoKindPrefixes[kind_]) + kStereoSuffixes[n]).c_str(), first, last));
    for (int f = first; f <= last; ++f) {
      // Computed once per frame for all subs, and only for the kinds that need it. Without a
      // camera the zeros remain.
      StereoValues actual{};
      if (kind_ >= kStereoActuals && camera_ >= 0) Shots(scene).CalcStereoValues(camera_, f, actual);
      for (int n = 0; n < SubCount(); ++n) {
        // Sub 0 isn't an angle and stays as stored; the others go from radians to degrees, so 0.5
        // shows as about 28.65. Locks and weights don't use the factor.
        const double factor = n == 0 ? 1 : kDegrees;
        switch (kind_) {
          case kStereoLocks: {
            // One word holds two bits for each sub: the state, which gives the curve's value, and
            // the mark, which says whether the frame is a key. A frame can thus be locked without
            // being a key, or be a key that unlocks.
            const StereoLockWord word = Shots(scene).GetStereoLockWord(left_, f);
            const int state = StereoLockWord::Lock(n);
            curves[n].Set(f, word.Has(state), word.IsMarked(state) ? kKey : kValue);
            break;
          }
          case kStereoWeights:
            curves[n].Set(f, Shots(scene).GetShotStereoWeight(n, left_, f),
                          Shots(scene).FindStereoWeightKey(n, left_, f) >= 0 ? kKey : kValue);
            break;
          case kStereoValues:
            curves[n].Set(f, Shots(scene).GetShotStereoValue(n, left_, f) * factor,
                          Shots(scene).FindStereoValueKey(n, left_, f) >= 0 ? kKey : kValue);
            break;
          case kStereoActuals: curves[n].Set(f, actual[n] * factor, kValue); break;
          // Actual minus set value, subtracted in stored units and then scaled: 0.03 against 0.01
          // on an angle gives 0.02, shown as about 1.15 degrees.
          default: curves[n].Set(f, (actual[n] - Shots(scene).GetShotStereoValue(n, left_, f)) * factor, kValue); break;
        }
      }
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount() || kind_ >= kStereoActuals) return;
    if (kind_ == kStereoLocks) {
      const bool on = value >= 0.5;
      const StereoLockWord word = Shots(scene).GetStereoLockWord(left_, frame);
      const int state = StereoLockWord::Lock(sub);
      // The word covers all subs at once, so only this sub's bit is changed and the rest are
      // written back as read. The mark is added in both cases, because switching a lock off is a
      // key too.
      const int flags = on ? word.States() | state : word.States() & ~state;
      Shots(scene).SetStereoLocks(left_, frame, flags, word.Marks() | state);
    } else if (kind_ == kStereoWeights) {
      Shots(scene).SetStereoWeightKey(sub, left_, frame, value);
    } else {
      // Undoes the scaling of GetCurves: 90 entered on an angle is stored as about 1.5708, while
      // sub 0 is stored as entered.
      Shots(scene).SetStereoValueKey(sub, left_, frame, sub == 0 ? value : value * kRadians);
    }
    dirtySubs |= 1u << sub;
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount() || kind_ >= kStereoActuals) return;
    if (kind_ == kStereoLocks) {
      const StereoLockWord word = Shots(scene).GetStereoLockWord(left_, frame);
      // Takes away only this sub's mark. The state bits are passed back as read, so it is the
      // marks that say where the keys are.
      Shots(scene).SetStereoLocks(left_, frame, word.States(), word.Marks() & ~StereoLockWord::Lock(sub));
    } else if (kind_ == kStereoWeights) {
      Shots(scene).DeleteStereoWeightKeys(sub, left_, frame, 0);
    } else {
      Shots(scene).DeleteStereoValueKeys(sub, left_, frame, 0);
    }
    dirtySubs |= 1u << sub;
  }
  int GetKeyKind(int sub, int frame) override {
    // Only weights and values are tracks with key kinds; locks and the computed kinds answer -1.
    // The track is found by adding the sub to the first attribute, so the six must be consecutive.
    if (!IsFrameInRange(frame) || (kind_ != kStereoValues && kind_ != kStereoWeights) || sub < 0 || sub >= 6) return -1;
    return KeyKindAt(scene, {SHOT, left_, (kind_ == kStereoValues ? SHOT_STIOD_VAL : SHOT_STIOD_WEI) + sub}, frame);
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    dirtySubs |= 1u << sub;
    if (kind_ == kStereoValues || kind_ == kStereoWeights)
      SetKeyKindAt(scene, {SHOT, left_, (kind_ == kStereoValues ? SHOT_STIOD_VAL : SHOT_STIOD_WEI) + sub}, frame, kind);
  }
};

// One stereo pair, named by its left shot, with a child for each kind. The child's index is handed
// on as kind_, so the order of the children is the order of the kinds.
class ChannelStereo final : public StereoPairChannel<ChannelNode> {
 public:
  ChannelStereo(Gredit& owner, int left) : StereoPairChannel(left, owner) {}

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    return i >= 0 && i < kStereoKinds ? std::make_unique<ChannelSubStereo>(owner, left_, leftCamera_, i) : nullptr;
  }
};

}  // namespace

// Keeps only shots that are their own left, so that a pair is entered once: if shot 3 is the left
// of 4, both name 3 as left and only 3 is added. The list is built here and later used for child
// indexes.
StereoFork::StereoFork(Gredit& owner) : ChannelNode(owner) {
  for (int s = 0; s < Db(scene).CountOrZero(SHOT); ++s)
    if (Shots(scene).IsStereoShot(s) && Shots(scene).GetStereoLeft(s) == s) pairs_.push_back(s);
}

bool StereoFork::GetSceneAddress(int& code, int& cls, int& item, int& attr) const {
  code = 224, cls = SHOT, item = -1, attr = -1;
  return true;
}

// Answers the position in pairs_, which is also the child's index, not the shot number. Only the
// camera of a left shot is found; a right camera, an object that isn't a camera or a number out of
// range gives -1. The bounds are tested before the object is asked anything.
int StereoFork::PairOfCamera(int camera, int& side) const {
  side = 0;
  if (camera < 0 || camera >= Db(scene).CountOrZero(OBJECT) || !Objects(scene).IsCamera(camera)) return -1;
  const int shot = Objects(scene).GetObjShot(camera);
  if (Shots(scene).GetStereoLeft(shot) != shot) return -1;
  const auto at = std::ranges::find(pairs_, shot);
  return at == pairs_.end() ? -1 : int(at - pairs_.begin());
}

std::unique_ptr<ChannelNode> StereoFork::MakeChild(int i) {
  return i >= 0 && i < int(pairs_.size()) ? std::make_unique<ChannelStereo>(owner, pairs_[i]) : nullptr;
}

// Takes the first object that refers to the shot and is its own parent, so an object parented to
// another is passed over. Gives -1 if there is none.
int CameraOfShot(const MrvI& scene, int shot) {
  for (int o = 0; o < Db(scene).CountOrZero(OBJECT); ++o)
    if (Db(scene).Get<int>(OBJECT, o, OBJ_SHOT) == shot && Db(scene).Get<int>(OBJECT, o, OBJ_PARENT) == o) return o;
  return -1;
}

std::unique_ptr<ChannelNode> MakeShotChannel(Gredit& owner, int shot, int camera) {
  return std::make_unique<ChannelShot>(owner, shot, camera);
}
std::unique_ptr<ChannelNode> MakeStereoFork(Gredit& owner) { return std::make_unique<StereoFork>(owner); }
std::unique_ptr<ChannelNode> MakeLightChannel(Gredit& owner, int light) {
  return std::make_unique<ChannelLight>(owner, light);
}
std::unique_ptr<ChannelNode> MakeMeshChannel(Gredit& owner, int mesh) {
  return std::make_unique<ChannelMesh>(owner, mesh);
}
