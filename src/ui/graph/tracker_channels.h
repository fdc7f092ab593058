// The channels of 2-D trackers: the tracker node with its 22 sub-channels, the fork of the active object's trackers
// with its summary curves, and the fork of one object's trackers.
#pragma once

#include <functional>
#include <vector>

#include "core/math/transform.h"
#include "ui/graph/channel_node.h"

/// Sub-channels of a tracker.
enum TrackerSub : int {
  kTkEnable,
  kTkUSize,
  kTkVSize,
  kTkUSearch,
  kTkVSearch,
  kTkUVel,
  kTkVVel,
  kTkFom,
  kTkUPos,
  kTkVPos,
  kTkError,
  kTkWeight,
  kTkIsOffset,
  kTkUOffset,
  kTkVOffset,
  kTkX,
  kTkY,
  kTkZ,
  kTkRedIllum,
  kTkGreenIllum,
  kTkBlueIllum,
  kTkHandAnimated,
  kTrackerSubCount
};

/// The colour preference of a tracker's status bits in tracks mode's status rows; -1 none.
int TrackerStatusColor(int status);

class ChannelTracker final : public ChannelNode {
 public:
  ChannelTracker(Gredit& owner, int tracker, int object);

  std::string GetName() const override;
  bool SetName(const std::optional<std::string>& text) override;
  std::string GetTags() const override;
  bool DeleteItem() override;
  uint32_t GetFlags() const override;
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsSelected() const override;
  void SetSelected(bool select, bool keepOthers) override;
  bool IsEnabled(int frame) const override;
  void SetEnabled(int frame, bool enable) override;
  bool IsVisible() const override;
  void SetVisible(bool visible) override;
  bool IsLocked() const override;
  void SetLocked(bool locked) override;
  void Exactify(int frame) override;
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override;
  int ChildCount() const override;
  int TrackerIndex() const override { return trackerIndex; }

  int SubCount() const override { return kTrackerSubCount; }
  std::string GetSubName(int sub) const override;
  bool IsSubListed(int sub) const override;
  int GetSubKeyGroup(int sub) const override;
  uint32_t GetDrawnDefaults() const override { return 0x74E0; }
  uint32_t GetIncludedDefaults() const override { return ~1u; }
  int GetSubUnit(int sub) const override;
  int GetSubOffsetGroup(int sub) const override;
  int GetSubColorPref(int sub) const override;
  std::string GetSubTrackName(int sub) const override;
  bool HasSubTrack(int sub) const override;
  CurveSet GetCurves(int first, int last) override;
  ChannelNode* ResolveSub(int sub, int& resolved) override;
  bool Deglitch(int sub, int frame) override;
  int GetShotIndex() const override;
  void BeginEdit() override;
  void SetValue(int sub, int frame, double value) override;
  int GetKeyKind(int sub, int frame) override;
  void SetKeyKind(int sub, int frame, int kind) override;
  void DeleteKey(int sub, int frame) override;
  void EndEdit() override;
  int GetSummarySub() const override { return kTkEnable; }
  int GetStatusColorAt(int frame) const override;
  std::vector<int> GetStatusColors(int first, int last) const override;
  int GetRowState() const override;
  bool IsToggleSub(int sub) const override { return sub == kTkEnable; }
  bool IsOnAt(int sub, int frame) const override;
  FrameListSet GetKeyFrames(int first, int last) override;

  /// Whether the tracker belongs to the scene's current object.
  bool OfCurrentObject() const;

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override;

 private:
  std::vector<int> EditSet();
  void ClearTrackedResult(int frame);
  void Retrack(int frame);
  /// False, with the locked warning, when the tracker is locked: the writes a lock guards are then left out.
  bool WriteAllowed() const;
  /// Sets the `u` or v axis of a point track to `value` where the lock allows it (the other axis as `read` gives it),
  /// then tracks the frame again.
  void SetAxisAndRetrack(int frame, bool u, double value, const std::function<MvPoint()>& read,
                         const std::function<void(const MvPoint&)>& write);
  bool ErrorListed() const;

  int trackerIndex, objectIndex;
  mutable int shotIndex = -1;
  bool hasWorldPath = false, hasOffsetActive = false, hasWeight = false, hasSize = false, hasSearch = false,
       hasIllum = false;
  int solveStatus = 0;
  int axes_ = 0;  ///< The scene's axis setting, for the displayed world position.
  /// From stored world coordinates to the displayed axes and back, filled by BeginEdit for the world-position edits.
  Transform toDisplay, fromDisplay;
};

/// One object's trackers, in the object's stored order.
class TrackerFork final : public ChannelNode {
 public:
  TrackerFork(Gredit& owner, int object);
  std::string GetName() const override;
  uint32_t GetFlags() const override { return kChanContainer | kChanNoExposeSelected; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override;
  int ChildCount() const override { return static_cast<int>(trackers.size()); }
  int ChildOfTracker(int tracker) const override;

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override;

 private:
  int objectIndex;
  std::vector<int> trackers;
};

/// Sub-channels of the active-tracker fork.
enum ActTrackerSub : int { kForkNormal, kForkFar, kForkSolved, kForkRmsError, kForkMaxError, kForkSubCount };

/// The current object's trackers in the window's order, with counts and the RMS and largest error per frame.
class ActTrackerFork final : public ChannelNode {
 public:
  ActTrackerFork(Gredit& owner, int order, bool selectedOnly);
  std::string GetName() const override;
  uint32_t GetFlags() const override { return kChanContainer; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override;
  int ChildCount() const override { return static_cast<int>(trackers.size()); }
  int ChildOfTracker(int tracker) const override;

  int SubCount() const override { return kForkSubCount; }
  std::string GetSubName(int sub) const override;
  bool IsSubListed(int sub) const override;
  int GetSubUnit(int sub) const override;
  int GetSubColorPref(int sub) const override;
  int GetSubOffsetGroup(int sub) const override;
  uint32_t GetDrawnDefaults() const override { return 0; }
  bool HasSubTrack(int) const override { return false; }
  CurveSet GetCurves(int first, int last) override;
  int GetShotIndex() const override;

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override;

 private:
  std::vector<int> trackers;
  int sortOrder;  ///< The window's tracker order, 0 to 3.
  bool onlySelected;
  bool hasSolve = false;
};
