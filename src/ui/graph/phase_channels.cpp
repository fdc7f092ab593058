// The channel of a phase: its animated parameters as curves, keyed through the phase's own operations.
#include <algorithm>
#include <cstdio>

#include "core/prefs/prefs.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/db/node.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/scene_channels.h"

namespace {

constexpr int kPhaseClassSlot = 23;
constexpr int kParamColors[13] = {123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 209, 214, 215};

class ChannelPhase final : public ChannelNode {
 public:
  ChannelPhase(Gredit& owner, int phase) : ChannelNode(owner), phase_(phase) {
    if (std::unique_ptr<Phase> made = GetPhase(scene, phase))
      for (int p = 0; p < made->ParamCount(); ++p)
        if (made->IsParamAnimated(p)) params_.push_back(p);
  }

  std::string GetName() const override { return GetPhaseName(scene, phase_); }
  bool SetName(const std::optional<std::string>& text) override {
    if (text) SetPhaseName(scene, phase_, *text);
    return true;
  }
  bool DeleteItem() override {
    DeletePhase(scene, phase_);
    return true;
  }
  uint32_t GetFlags() const override { return kChanColor | kChanSelectable; }
  uint32_t GetColor() const override {
    const int color = scene.GetOr(kPhaseDefaultColor, PHASE, phase_, A_PHASE_COLOR);
    return color == kPhaseDefaultColor ? PrefColor(UiColor::PhaseNormalRim) : uint32_t(color);
  }
  void SetColor(uint32_t color) override {
    if (!IsSelected()) {
      ClearPhaseSelection(scene);
      SetPhaseSelected(scene, phase_, true);
    }
    for (int n = 0; n < SelectedPhaseCount(scene); ++n)
      if (const int p = GetSelectedPhase(scene, n); p >= 0) scene.Put(int(color), PHASE, p, A_PHASE_COLOR);
  }
  bool IsSelected() const override { return IsPhaseSelected(scene, phase_); }
  void SetSelected(bool select, bool keepOthers) override {
    if (!keepOthers) ClearPhaseSelection(scene);
    SetPhaseSelected(scene, phase_, select);
  }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = PHASE, item = phase_, attr = -1;
    return true;
  }

  int SubCount() const override { return int(params_.size()); }
  std::string GetSubName(int sub) const override {
    if (sub < 0 || sub >= SubCount()) return "???";
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    return made ? made->ParamName(params_[sub]) : "???";
  }
  int GetSubUnit(int sub) const override {
    if (sub < 0 || sub >= SubCount()) return 0;
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    const PhaseParamDesc* desc = made ? made->ParamDescriptor(params_[sub]) : nullptr;
    if (!desc) return 34;
    if (desc->control == PhaseControl::DistanceSpinner) return 5;
    if (desc->control == PhaseControl::AngleSpinner) return 7;
    double lo = -1e10, hi = 1e10;
    std::sscanf(std::string(desc->range).c_str(), "%lg%lg", &lo, &hi);
    return lo == 0 && hi == 1 ? 3 : 34;
  }
  int GetSubOffsetGroup(int sub) const override {
    return SubOffsetGroup(kPhaseClassSlot + GetPhaseKind(scene, phase_), 32, ((sub % 32) + 32) % 32);
  }
  int GetSubColorPref(int sub) const override { return sub < 0 ? 0 : kParamColors[sub % 13]; }

  // Each phase keeps its own drawn and included sub-channels, on its own record.
  bool IsSubDrawn(int view, int sub) const override { return (Word(0x64, view, GetDrawnDefaults()) >> (sub & 31)) & 1; }
  void SetSubDrawn(int view, int sub, bool drawn) override { SetBit(0x64, view, sub, drawn, GetDrawnDefaults()); }
  bool IsSubIncluded(int view, int sub) const override {
    return (Word(0x69, view, GetIncludedDefaults()) >> (sub & 31)) & 1;
  }
  void SetSubIncluded(int view, int sub, bool included) override {
    SetBit(0x69, view, sub, included, GetIncludedDefaults());
  }

  CurveSet GetCurves(int first, int last) override {
    CurveSet curves;
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    if (!made) return curves;
    for (int i = 0; i < SubCount(); ++i) {
      const int p = params_[i];
      Curve& curve = curves.emplace_back();
      curve.serial = serial;
      curve.sub = i;
      curve.identifier = made->ParamName(p);
      curve.color = GetSubColor(i);
      curve.Reset(first, last);
      const int sign = made->ParamSign(p);
      GenKeyTrack track = scene.Track(PHASE, phase_, A_PHASE_PARAM0 + p);
      for (int f = first; f <= last; ++f) curve.Set(f, track.Get(f) * sign, track.IsKeyed(f) ? kKey : kValue);
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    if (!made) return;
    dirtySubs |= 1u << (sub & 31);
    made->SetParamKey(params_[sub], frame, value * made->ParamSign(params_[sub]));
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    if (!made) return;
    dirtySubs |= 1u << (sub & 31);
    made->DeleteParamKeys(params_[sub], frame, 0);
  }
  int GetKeyKind(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return -1;
    GenKeyTrack track = scene.Track(PHASE, phase_, A_PHASE_PARAM0 + params_[sub]);
    const int key = track.FindKey(frame);
    return key < 0 ? -1 : track.GetKeyType(key);
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    GenKeyTrack track = scene.Track(PHASE, phase_, A_PHASE_PARAM0 + params_[sub]);
    if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, kind);
  }

 private:
  int ScratchKind(int letter, int view) const { return 0x47000000 | letter << 16 | kCodePlain << 8 | (view & 0xFF); }
  uint32_t Word(int letter, int view, uint32_t defaults) const {
    const NodeScratch* record = scene.FindScratch(ScratchKind(letter, view), Address(PHASE, phase_));
    return record ? uint32_t(record->value) : defaults;
  }
  void SetBit(int letter, int view, int sub, bool on, uint32_t defaults) {
    uint32_t word = Word(letter, view, defaults);
    const uint32_t bit = 1u << (sub & 31);
    word = on ? word | bit : word & ~bit;
    scene.SetScratchValue(ScratchKind(letter, view), int(word), Address(PHASE, phase_));
  }

  int phase_;
  std::vector<int> params_;
};

}  // namespace

std::unique_ptr<ChannelNode> MakePhaseChannel(Gredit& owner, int phase) {
  return std::make_unique<ChannelPhase>(owner, phase);
}
