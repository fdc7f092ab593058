#pragma once

#include <array>
#include <memory>
#include "scene/items/mixin.h"
#include "scene/items/stereo_values.h"

class ImgBuffer;
class ShotImages;

struct ShotImageSize {
  int width = 0, height = 0;
};

/// Added to frame indices wherever they are shown.
extern int FrameNumberOffset;

/// Groups of SetShotCoarseCoefDefaults.
inline constexpr int kSpotBlipCoefs = 1, kEdgeBlipCoefs = 2;

/// Shots. Time is counted in fields where a shot is interlaced. The `flags` of deleting keys are GenKeyTrack's.
class ShotAccess : public SceneMixin<ShotAccess> {
 public:
  /// One for each shot, or empty; kept by RebuildShotCaches.
  std::vector<std::shared_ptr<ShotImages>> shotCaches;

  /// Appends a shot with every default. Defined in scene/project.
  int NewShot();
  /// Brings `shotCaches` in line with the shots, keeping the caches whose shots remain. The caches are engine/frames'
  /// (see scene_work.h).
  void RebuildShotCaches();
  /// Around adding, removing or reordering shots in a transaction: a record that rebuilds the caches when it is undone
  /// (`when` 0, before the first change) or redone (1, after the last), so that undo and redo keep them in step.
  void PushReloadShotsUndo(int when);

  // Plain values.

  std::string GetShotName(int shot) const;
  std::string GetShotAlphaName(int shot) const;
  Ruid GetShotUniqueId(int shot) const;
  int GetShotStart(int shot) const;
  int GetShotEnd(int shot) const;
  double GetShotAspect(int shot) const;
  double GetShotSrcAspect(int shot) const;
  double GetShotRefAspect(int shot) const;
  double GetShotRate(int shot) const;
  double GetShotRawBackPlateWidth(int shot) const;
  double GetShotSqueeze(int shot) const;
  double GetShotShutterAngle(int shot) const;
  double GetShotShutterPhase(int shot) const;
  int GetShotLensType(int shot) const;
  double GetShotStabOutAspect(int shot) const;
  int GetShotBigBlipSize(int shot) const;
  int GetShotSmallBlipSize(int shot) const;
  bool IsShotSkipFrame(int shot, int frame) const;
  bool IsShot360(int shot) const;
  void SetShotName(int shot, std::string_view text);
  void SetShotStart(int shot, int value);
  void SetShotEnd(int shot, int value);
  void SetShotFrameCount(int shot, int value);
  void SetShotRefAspect(int shot, double value);
  void SetShotShutterAngle(int shot, double value);
  void SetShotShutterPhase(int shot, double value);
  void SetShotSyncCode(int shot, int value);
  void SetShotSurvey(int shot, int value);
  void SetShotRolling(int shot, int value);
  void SetShotGeoAlphaPolarity(int shot, int value);
  void SetShotHiRez(int shot, int value);
  void SetShotLiTracking(int shot, int value);
  void SetShotTrackerFilter(int shot, int value);
  void SetShotHandHeld(int shot, int value);
  void SetShotKeepAlpha(int shot, int value);
  void SetShotProcessFormat(int shot, int value);
  void SetShotStoreFormat(int shot, int value);
  void SetGreenScreenDefaults(int shot);
  int GetShotSpline(int shot, int position) const;
  /// Returns the spline that stood there.
  int RemoveShotSpline(int shot, int position);
  void InsertShotSpline(int shot, int position, int spline);
  void ClearShotAvgVel(int shot, int first, int last);

  // Derived values.

  /// 2 where each frame is read as two fields, else 1.
  int GetShotFieldFactor(int shot) const;
  bool IsSecondFieldParity(int shot) const;
  int GetShotLength(int shot) const;
  /// The frames that deleting keys with these flags reaches.
  FrameSpan KeyDeletionSpan(int shot, int frame, int flags, bool backward = false) const;
  /// With padding and squeeze.
  double GetShotBackPlateWidth(int shot) const;
  /// Width and height, rounded to single precision.
  MvPoint GetShotEffectivePlateSize(int shot) const;
  int GetShotOutputFormat(int shot) const;
  int GetShotCamera(int shot) const;
  /// The motion mode of the camera's motion profile.
  int GetCameraConfigMest(int shot) const;

  // The footage. Raw values are 0 without a cache, and those of ten 1920 by 1080 frames without a reader.

  int GetShotRawWidth(int shot) const;
  int GetShotRawHeight(int shot) const;
  int GetShotRawLength(int shot) const;
  std::string GetShotReaderName(int shot) const;
  int GetShotActualLength(int shot) const;
  int GetShotFirstFrameOffset(int shot) const;
  int GetFrameUIOffset(int shot) const;
  void UpdateFrameUIOffset(int shot) const;
  /// In pixels, after preprocessing; 1920 by 1080 without a cache.
  ShotImageSize GetShotImageSize(int shot) const;
  double GetShotPixelAspect(int shot) const;
  /// With its depth and metadata; null without a cache.
  std::shared_ptr<const ImgBuffer> GetShotImage(int shot, int frame) const;
  /// The depth code of the frame's image (kDepth8 and so on); -1 without one.
  int GetShotImageDepth(int shot, int frame) const;
  // The metadata of a frame's image: 0 entries, false or empty text without an image. Entries count from 0, and an
  // entry out of range is empty.
  int GetShotMetaCount(int shot, int frame) const;
  std::string GetShotMetaName(int shot, int frame, int entry) const;
  std::string GetShotMetaValueAt(int shot, int frame, int entry) const;
  bool HasShotMeta(int shot, int frame, std::string_view name) const;
  std::string GetShotMetaValue(int shot, int frame, std::string_view name) const;
  std::string GetShotImageFileName(int shot, int frame) const;
  std::string GetShotAlphaFileName(int shot, int frame) const;

  // Animated preprocessor values. Deleting the last key leaves the default keyed at frame 0.

  double GetShotColor(int shot, int frame) const;
  void SetShotColorKey(int shot, int frame, double value);
  bool DeleteShotColorKeys(int shot, int frame, int flags);
  double GetShotHue(int shot, int frame) const;
  void SetShotHueKey(int shot, int frame, double value);
  bool DeleteShotHueKeys(int shot, int frame, int flags);
  double GetShotExposure(int shot, int frame) const;
  void SetShotExposureKey(int shot, int frame, double value);
  bool DeleteShotExposureKeys(int shot, int frame, int flags);
  double GetShotDistort(int shot, int frame) const;
  void SetShotDistortKey(int shot, int frame, double value);
  bool DeleteShotDistortKeys(int shot, int frame, int flags);
  int FindShotDistortKey(int shot, int frame) const;
  double GetShotCubic(int shot, int frame) const;
  void SetShotCubicKey(int shot, int frame, double value);
  bool DeleteShotCubicKeys(int shot, int frame, int flags);
  int FindShotCubicKey(int shot, int frame) const;
  double GetShotQuartic(int shot, int frame) const;
  void SetShotQuarticKey(int shot, int frame, double value);
  bool DeleteShotQuarticKeys(int shot, int frame, int flags);
  int FindShotQuarticKey(int shot, int frame) const;
  double GetShotScale(int shot, int frame) const;
  void SetShotScaleKey(int shot, int frame, double value);
  bool DeleteShotScaleKeys(int shot, int frame, int flags);
  int FindShotScaleKey(int shot, int frame) const;
  double GetShotVScale(int shot, int frame) const;
  void SetShotVScaleKey(int shot, int frame, double value);
  bool DeleteShotVScaleKeys(int shot, int frame, int flags);
  int FindShotVScaleKey(int shot, int frame) const;
  double GetShotEccentricity(int shot, int frame) const;
  void SetShotEccentricityKey(int shot, int frame, double value);
  bool DeleteShotEccentricityKeys(int shot, int frame, int flags);
  int FindShotEccentricityKey(int shot, int frame) const;
  double GetShotStabFreq(int shot, int frame) const;
  void SetShotStabFreqKey(int shot, int frame, double value);
  bool DeleteShotStabFreqKeys(int shot, int frame, int flags);
  int FindShotStabFreqKey(int shot, int frame) const;
  double GetShotStabRot(int shot, int frame) const;
  void SetShotStabRotKey(int shot, int frame, double value);
  bool DeleteShotStabRotKeys(int shot, int frame, int flags);
  /// The stabilizer's field of view at the frame, radians.
  double GetShotStabFOV(int shot, int frame) const;
  void SetShotStabFOVKey(int shot, int frame, double value);
  bool DeleteShotStabFOVKeys(int shot, int frame, int flags);
  double GetShotStabScale(int shot, int frame) const;
  void SetShotStabScaleKey(int shot, int frame, double value);
  bool DeleteShotStabScaleKeys(int shot, int frame, int flags);
  int FindShotStabScaleKey(int shot, int frame) const;
  /// The stabilizer's extra shift (delta U, delta V) at the frame, radians.
  MvPoint GetShotStabDelta(int shot, int frame) const;
  /// The stabilizer's point of interest at the frame, where its extra shift holds the preprocessed image, in its
  /// normalised coordinates.
  MvPoint GetShotPOI(int shot, int frame) const { return GetShotStabDelta(shot, frame); }
  void SetShotStabDeltaKey(int shot, int frame, const MvPoint& value);
  bool DeleteShotStabDeltaKeys(int shot, int frame, int flags);
  /// `create` makes the lists of a shot that has none yet.
  void ResetShotStabilizer(int shot, bool create = false);
  void ToggleShotStabModeBits(int shot, int bits);

  // The preprocessor's lens (lens_slots.h). A parameter without keys reads its neutral value.

  GenKeyTrack ShotAdvParmTrack(int parameter, int shot) const;
  double GetShotAdvParm(int parameter, int shot, int frame) const;
  void SetShotAdvParmKey(int parameter, int shot, int frame, double value);
  bool DeleteShotAdvParmKeys(int parameter, int shot, int frame, int flags);
  int CountShotAdvParmKeys(int parameter, int shot) const;
  bool IsShotAdvParmAnimated(int parameter, int shot) const;
  int FindShotAdvParmKey(int parameter, int shot, int frame) const;
  int CountShotAdvParms(int shot) const;
  int ResetShotAdvParms(int shot);
  void RescaleShotAdvParms(int shot, double scale);
  bool ShotAdvParmsKeyedAt(int shot, int frame) const;
  bool ShotLensHasDistortion(int shot) const;
  bool ShotLensAtDefaults(int shot) const;
  bool ShotLensAnyAnimated(int shot) const;

  // Stereo pairs: a left shot stands directly before its right one. Channels are STEREO_DISTANCE and so on.

  /// By roles alone.
  int GetStereoLeft(int shot) const;
  int GetStereoRight(int shot) const;
  /// Only when the two also have the same frame range.
  int GetStereoPartner(int shot) const;
  bool IsStereoShot(int shot) const;
  double GetShotStereoValue(int channel, int shot, int frame) const;
  double GetShotStereoWeight(int channel, int shot, int frame) const;
  void SetStereoValueKey(int channel, int shot, int frame, double value);
  void SetStereoWeightKey(int channel, int shot, int frame, double value);
  bool DeleteStereoValueKeys(int channel, int shot, int frame, int flags);
  bool DeleteStereoWeightKeys(int channel, int shot, int frame, int flags);
  int FindStereoValueKey(int channel, int shot, int frame) const;
  int FindStereoWeightKey(int channel, int shot, int frame) const;
  void SetStereoValueConstant(int channel, int shot, double value);
  /// `create` makes the lists of a shot that has none yet.
  void ResetShotStereo(int shot, bool create = false);
  /// The states and marks of a StereoLockWord; see KeyedFlagList.
  void SetStereoLocks(int shot, int frame, int value, int mask);
  void TruncateStereoLocks(int shot, int frame, int mask);
  /// 0 before frame 0 and past the list's end.
  StereoLockWord GetStereoLockWord(int shot, int frame) const;
  int GetStereoLockSummary(int shot) const;
  bool IsStereoAnimated(int shot) const;
  /// Whether a key that the channels' modes make use of lies at the frame.
  bool IsStereoKeyedAt(int shot, int frame) const;
  /// The six channels as the paths of an object and its partner give them; zeros and false without both.
  bool CalcStereoValues(int object, int frame, StereoValues& values) const;
  /// Whether the object is a left eye whose inter-ocular distance fixes the scene's scale at the frame, or with -1 at
  /// any. For a frame, `ratio` receives the commanded distance over the present one (1 while that is zero).
  bool StereoScaleFromIOD(int object, int frame, double* ratio = nullptr) const;
};

void SetShotCoarseCoefDefaults(MrvI& scene, int shot, int groups = ~0);

ShotAccess& Shots(MrvI& scene);
const ShotAccess& Shots(const MrvI& scene);
