// A shot's preprocessor settings, beyond the accessors of ShotAccess. Plain values are written with Scene::Put, and
// the filters are key tracks: scene.Track(SHOT, shot, SHOT_PREBLUR). Writes go into the caller's transaction;
// `flags` are those of GenKeyTrack::DeleteKeys.
#pragma once

#include <string_view>

#include "engine/color/shot_curves.h"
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
