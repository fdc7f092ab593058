#pragma once

#include "scene/items/mixin.h"

/// An animated channel: the address of its value, and the channel within the value.
struct KeyChannel {
  Address address;
  int channel = 0;
  bool operator==(const KeyChannel&) const = default;
};

/// The selected keys of one channel.
struct KeySelection {
  KeyChannel channel;
  std::vector<int> frames;  ///< Ascending.
};

struct TrackerFrame {
  int tracker = -1;
  MvPoint position;
  int status = 0, type = 0;
  double fom = 0;
};

/// Groups of SceneAccess::ViewSettingsFromPrefs.
inline constexpr int kViewSizeSettings = 1, kViewStereoSettings = 2, kViewSmallVertexSetting = 4;

/// Scene-wide settings, key selections, extra points, and what all classes of item share.
class SceneAccess : public SceneMixin<SceneAccess> {
 public:
  // Any class of item that has names and ids.

  std::string ItemName(int itemClass, int item) const;
  std::string MeshNameStd(int mesh) const;
  std::string ObjectNameStd(int object) const;
  std::string LightNameStd(int light) const;
  std::string ExtraNameStd(int extra) const;
  std::string FlexNameStd(int flex) const;
  Ruid ItemUniqueId(int itemClass, int item) const;
  /// By bisection: items stand in the order of their ids.
  int FindByUniqueId(int itemClass, Ruid id) const;
  int FindByName(int itemClass, std::string_view name) const;
  /// The prefix and the first number from 1, padded to `digits`, that make an unused name.
  std::string FirstFreeName(int itemClass, std::string_view prefix, int digits = 1) const;
  /// The prefix and one more than the number that follows it in the last name that starts with it, if that is unused.
  std::string NumberedName(int itemClass, std::string_view prefix) const;
  /// Appends an item that holds nothing but a new id.
  int AppendItem(int itemClass);
  /// Appends a deep copy under a new id. Box and Box_3 both give the first free of Box_1, Box_2...
  int AppendItemCopy(int itemClass, int source);

  // Settings.

  void SetSceneInfo(std::string_view text);
  std::string GetSceneInfo() const;
  void StampTime(bool created);
  bool GetOnlySel() const;
  void SetOnlySel(bool value);
  bool GetRunTexture() const;
  void SetRunTexture(bool value);
  int GetMeshEdit() const;
  void SetMeshEdit(int value);
  std::string GetExportFile() const;
  void SetExportFile(std::string_view text);
  std::string GetExportType() const;
  void SetExportType(std::string_view text);
  Ruid GetSceneRuid() const;
  AxisMode GetAxisMode() const;
  /// The GeoH tracking direction: nonzero is backward.
  int GetObjKeyMode() const;
  /// Also converts every object's on/off keys.
  void SetObjKeyMode(int mode);
  const char* GetUnitsName() const;
  /// "m" or "meters" and so on, in any case. False for an unknown name.
  bool SetUnitsByName(const std::string& name);
  void FineTuneFromPrefs();
  void FineTuneToPrefs() const;
  void ViewSettingsFromPrefs(int groups = ~0);
  void ResetViewSettings();
  void ViewSettingsToPrefs() const;
  void SetHoldDefaults();
  double TrackerMarkSize(double worldSize) const;
  double CameraMarkSize(double worldSize) const;
  double BigVertexSize() const;
  double SmallVertexSize() const;

  // Extra points.

  int AddExtraPoint();
  int DuplicateExtraPoint(int extra);
  bool ExtraNameInUse(std::string_view name) const;
  Vector GetExtraPos(int extra) const;
  /// Empty for a negative tracker.
  TrackerFrame GetTrackerFrame(int tracker, int frame, bool raw = false) const;

  // Key selections: one record for each channel with selected keys, sorted by channel.

  /// The channel's selected frames, none without a record. `position` gets the record's slot, or where it would go.
  std::vector<int> FindKeySel(const KeyChannel& channel, int* position = nullptr) const;
  KeySelection GetKeySel(int slot) const;
  void PutKeySel(int slot, const KeyChannel& channel, std::span<const int> frames);
  /// Adds or removes ascending frames.
  void ChangeKeySel(const KeyChannel& channel, std::span<const int> frames, bool add);
  void ClearKeySels();

  // The illumination of a tracker, mesh or light: tracks for red, green and blue from the address on. Never negative.

  void CreateIllumination(const Address& red);
  Vector GetIllumination(const Address& red, int frame) const;
  void SetIlluminationKey(const Address& red, int frame, const Vector& rgb);
  void ClearIllumination(const Address& red);
  bool HasIlluminationKeys(const Address& red) const;
};

/// The name without a trailing underscore and digits.
std::string_view CloneBaseName(std::string_view name);
/// Local time, then universal time: 2026-12-21T05:10:03 (2026-12-21T04:10:03GMT).
std::string SceneTimeStamp();

SceneAccess& SceneWide(MrvI& scene);
const SceneAccess& SceneWide(const MrvI& scene);
