// A shot's preprocessor settings, beyond the accessors of ShotAccess. Plain values are written with Scene::Put, and
// the filters are key tracks: scene.Track(SHOT, shot, SHOT_PREBLUR). Writes go into the caller's transaction;
// `flags` are those of GenKeyTrack::DeleteKeys.
#pragma once

#include <string_view>

#include "engine/preprocess/fetch_request.h"
#include "scene/items/key_track.h"

/// Everything but the stabiliser back to its default.
void ResetShotPreset(MrvI& scene, int shot);
/// Parameters carry over within a family, and from merged to full anamorphic; otherwise they are reset. False, with
/// nothing changed, for a type outside 1-12.
bool SetShotLensType(MrvI& scene, int shot, int type);

/// Brings the image, source and reference aspects into line with the padding, starting from the reference aspect or,
/// with `fromImage`, from the image's. Also notes the footage's size.
void UpdatePrepAspect(MrvI& scene, int shot, bool fromImage = false);

// Plain values.
void SetShotSubsample(MrvI& scene, int shot, int factor);
void SetShotPreApply(MrvI& scene, int shot, int apply);
/// PRECHAN_.
void SetShotPreChannel(MrvI& scene, int shot, int channel);
void SetShotPreInvert(MrvI& scene, int shot, int invert);
void SetShotPreInterp(MrvI& scene, int shot, int interpolation);
/// PREMIRROR_ bits.
void SetShotPreMirror(MrvI& scene, int shot, int mirror);
void SetShotVRMode(MrvI& scene, int shot, int mode);
void SetShotLensPresetName(MrvI& scene, int shot, std::string_view name);
void SetShotColormapName(MrvI& scene, int shot, std::string_view name);

// The filters, each a one-component key track: the value at a frame, a key, and deleting keys. The deleters return
// how many keys they removed and leave no default key behind.
double GetShotBlur(MrvI& scene, int shot, int frame);
double GetShotHipass(MrvI& scene, int shot, int frame);
double GetShotLumaBlur(MrvI& scene, int shot, int frame);
double GetShotChromaBlur(MrvI& scene, int shot, int frame);
double GetShotDenoise(MrvI& scene, int shot, int frame);
void SetShotBlurKey(MrvI& scene, int shot, int frame, double value);
void SetShotHipassKey(MrvI& scene, int shot, int frame, double value);
void SetShotLumaBlurKey(MrvI& scene, int shot, int frame, double value);
void SetShotChromaBlurKey(MrvI& scene, int shot, int frame, double value);
void SetShotDenoiseKey(MrvI& scene, int shot, int frame, double value);
int DeleteShotBlurKeys(MrvI& scene, int shot, int frame, int flags);
int DeleteShotHipassKeys(MrvI& scene, int shot, int frame, int flags);
int DeleteShotLumaBlurKeys(MrvI& scene, int shot, int frame, int flags);
int DeleteShotChromaBlurKeys(MrvI& scene, int shot, int frame, int flags);
int DeleteShotDenoiseKeys(MrvI& scene, int shot, int frame, int flags);
/// The index of the key exactly at the frame, or -1.
int FindShotChromaBlurKey(MrvI& scene, int shot, int frame);
int FindShotDenoiseKey(MrvI& scene, int shot, int frame);

PrepPadding GetShotPadding(const MrvI& scene, int shot);
void SetShotPadding(MrvI& scene, int shot, const PrepPadding& padding);

/// `keyedHere`: whether a key lies on the frame itself. Without keys, (0, 0.5, 1).
PrepLevels GetShotLevels(MrvI& scene, int shot, int frame, bool* keyedHere = nullptr);
void SetShotLevelsKey(MrvI& scene, int shot, int frame, const PrepLevels& levels);
void DeleteShotLevelsKeys(MrvI& scene, int shot, int frame, int flags);

/// `keyedHere`: whether the centre has a key on the frame itself. Without centre keys, the whole image.
PrepROI GetShotROI(MrvI& scene, int shot, int frame, bool* keyedHere = nullptr);
void SetShotROIKey(MrvI& scene, int shot, int frame, const PrepROI& roi);
void DeleteShotROIKeys(MrvI& scene, int shot, int frame, int flags);

// The colour curves, numbered as KurveSet::Channel. See also engine/color/shot_color.h, and ResetColorCurve.

/// Of a shot or a prepset: all curves off and the identity, over the range 0 to 1.
void ResetShotCurves(MrvI& scene, const Address& item);
bool IsShotCurveAtDefaults(MrvI& scene, int shot, int curve);
void CopyShotCurve(MrvI& scene, int shot, int from, int to);
/// Least input and output, greatest input and output.
std::array<double, 4> GetShotCurveRange(const MrvI& scene, int shot);
void SetShotCurveRange(MrvI& scene, int shot, const std::array<double, 4>& range);

int CountCurvePoints(const MrvI& scene, int shot, int curve);
/// A control point's keys, of input and output.
GenKeyTrack CurvePointTrack(MrvI& scene, int shot, int curve, int point);
/// The new point has no keys.
void InsertCurvePoint(MrvI& scene, int shot, int curve, int point);
void DeleteCurvePoint(MrvI& scene, int shot, int curve, int point);
bool GetCurveCorner(const MrvI& scene, int shot, int curve, int point);
void SetCurveCorner(MrvI& scene, int shot, int curve, int point, bool corner);
/// Without a key at the frame, the type is 0 and can't be set.
int GetCurveKeyType(MrvI& scene, int shot, int curve, int point, int frame);
void SetCurveKeyType(MrvI& scene, int shot, int curve, int point, int frame, int type);
/// Curve -1 is any of them.
bool IsShotCurveKeyedAt(MrvI& scene, int shot, int curve, int frame);
KurveKnots ExpandCurveCorners(const MrvI& scene, int shot, int curve, std::span<const MvPoint> points);
