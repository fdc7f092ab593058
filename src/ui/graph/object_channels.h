// The channels of cameras and moving objects: the object node with its own values (solve status, hold and
// zero-weight frames, path filter, GeoH values, anamorphic distance and focus), and under it the object's paths,
// locks, trackers, lens and GeoH joints.
#pragma once

#include "ui/graph/channel_node.h"

enum ObjectSub : int {
  kObjSolved,
  kObjHold,
  kObjZeroWeight,
  kObjFilterFreq,
  kObjFilterStrength,
  kObjGeoAffectParent,
  kObjGeoKeyFrame,
  kObjGeoError,
  kObjAnamorphicDistance,
  kObjFocus,
  kObjectSubCount
};

/// Children of an object node, by position.
enum ObjectChild : int {
  kObjChildSeedPath,
  kObjChildSolvedPath,
  kObjChildSolvedVelocity,
  kObjChildActiveLocks,
  kObjChildSoftLockWeights,
  kObjChildTrackers,
  kObjChildLens,  ///< Or, for a GeoH object, the joint variables; then velocities, lock values, lock enables.
};

/// Makes the camera, or the moving object when `camera` is false, the scene's one selected thing (as a pick in the
/// views does: a selected spline is let go and the selection's serial moves on).
void SelectObjectThing(MrvI& scene, int object, bool camera);

class ChannelObject final : public ChannelNode {
 public:
  ChannelObject(Gredit& owner, int object, bool isCamera);

  std::string GetName() const override;
  bool SetName(const std::optional<std::string>& text) override;
  bool DeleteItem() override;
  uint32_t GetFlags() const override { return kChanColor | kChanSelectable | kChanVisible; }
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsSelected() const override;
  void SetSelected(bool select, bool keepOthers) override;
  bool IsVisible() const override;
  void SetVisible(bool visible) override;
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override;
  int ChildCount() const override;

  int SubCount() const override { return kObjectSubCount; }
  std::string GetSubName(int sub) const override;
  bool IsSubListed(int sub) const override;
  CurveSet GetCurves(int first, int last) override;
  uint32_t GetDrawnDefaults() const override { return 0xE0; }
  int GetSubUnit(int sub) const override;
  int GetSubOffsetGroup(int sub) const override;
  int GetSubColorPref(int sub) const override;
  int GetShotIndex() const override;
  void SetValue(int sub, int frame, double value) override;
  int GetKeyKind(int sub, int frame) override;
  void SetKeyKind(int sub, int frame, int kind) override;
  void DeleteKey(int sub, int frame) override;

  int Object() const { return object_; }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override;

 private:
  bool GeoMode() const;
  int LensType() const;
  /// The key track behind sub-channels 3, 4, 8 and 9; -1 for the others.
  int TrackAttribute(int sub) const;

  int object_;
  bool isCamera_;
};

/// Whether the object or a GeoH ancestor shows a live preview of its solve.
bool InLivePreview(const MrvI& scene, int object);
