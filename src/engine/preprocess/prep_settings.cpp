/*
 * Reads and writes a shot's preprocessing settings in the scene database. Settings with one value
 * for the whole shot go straight through Db, while those that vary by frame go through a key track
 * found by TrackAt. Padding, levels and region of interest are bundled into structs on the way.
 * UpdatePrepAspect derives the stored aspects from the padding and the apply flag; the setters
 * don't call it, so that step belongs to whoever changes those. ResetShotPreset and
 * SetShotLensType also keep the lens parameter slots in step with the lens type.
 */
#include "engine/preprocess/prep_settings.h"

#include <algorithm>

#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/db/node.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_slots.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/project/shot_curves.h"

// This and the setters down to SetShotColormapName store what they are given, with no range check.
void SetShotSubsample(MrvI& scene, int shot, int factor) { Db(scene).Put(factor, SHOT, shot, SHOT_PRESUB); }
// UpdatePrepAspect multiplies or divides by the padding ratio according to this flag, so a change
// here calls for running it again.
void SetShotPreApply(MrvI& scene, int shot, int apply) { Db(scene).Put(apply, SHOT, shot, SHOT_PREAPPLY); }
void SetShotPreChannel(MrvI& scene, int shot, int channel) { Db(scene).Put(channel, SHOT, shot, SHOT_PRECHAN); }
void SetShotPreInvert(MrvI& scene, int shot, int invert) { Db(scene).Put(invert, SHOT, shot, SHOT_PREINVERT); }
void SetShotPreInterp(MrvI& scene, int shot, int interpolation) {
  Db(scene).Put(interpolation, SHOT, shot, SHOT_PREINTERP);
}
void SetShotPreMirror(MrvI& scene, int shot, int mirror) { Db(scene).Put(mirror, SHOT, shot, SHOT_PREMIRROR); }
void SetShotVRMode(MrvI& scene, int shot, int mode) { Db(scene).Put(mode, SHOT, shot, SHOT_VRMODE); }
void SetShotLensPresetName(MrvI& scene, int shot, std::string_view name) {
  Db(scene).PutS(name, SHOT, shot, SHOT_PRELENSNAME);
}
void SetShotColormapName(MrvI& scene, int shot, std::string_view name) {
  Db(scene).PutS(name, SHOT, shot, SHOT_PRECOLORNAME);
}

namespace {

// The count is the difference in the number of keys before and after: 5 keys of which 3 remain
// give 2, and 0 means that nothing matched. `flags` goes to the track unchanged.
int DeleteFilterKeys(MrvI& scene, int shot, int attribute, int frame, int flags) {
  GenKeyTrack track = TrackAt(scene, SHOT, shot, attribute);
  const size_t before = track.Keys().size();
  track.DeleteKeys(frame, flags);
  return int(before - track.Keys().size());
}

}  // namespace

// The filter getters ask the track for its value at the frame, whether or not a key lies there.
double GetShotBlur(MrvI& scene, int shot, int frame) { return TrackAt(scene, SHOT, shot, SHOT_PREBLUR).Get(frame); }
double GetShotHipass(MrvI& scene, int shot, int frame) { return TrackAt(scene, SHOT, shot, SHOT_PREHIPASS).Get(frame); }
double GetShotLumaBlur(MrvI& scene, int shot, int frame) {
  return TrackAt(scene, SHOT, shot, SHOT_PRELUMABLUR).Get(frame);
}
double GetShotChromaBlur(MrvI& scene, int shot, int frame) {
  return TrackAt(scene, SHOT, shot, SHOT_PRECHROMABLUR).Get(frame);
}
double GetShotDenoise(MrvI& scene, int shot, int frame) {
  return TrackAt(scene, SHOT, shot, SHOT_PREDENOISE).Get(frame);
}

// The amount is stored unclamped. In the pipeline a filter stage runs only for amounts above 0, so
// a key of 0 switches it off at that frame.
void SetShotBlurKey(MrvI& scene, int shot, int frame, double value) {
  TrackAt(scene, SHOT, shot, SHOT_PREBLUR).SetKey(frame, value);
}
void SetShotHipassKey(MrvI& scene, int shot, int frame, double value) {
  TrackAt(scene, SHOT, shot, SHOT_PREHIPASS).SetKey(frame, value);
}
void SetShotLumaBlurKey(MrvI& scene, int shot, int frame, double value) {
  TrackAt(scene, SHOT, shot, SHOT_PRELUMABLUR).SetKey(frame, value);
}
void SetShotChromaBlurKey(MrvI& scene, int shot, int frame, double value) {
  TrackAt(scene, SHOT, shot, SHOT_PRECHROMABLUR).SetKey(frame, value);
}
void SetShotDenoiseKey(MrvI& scene, int shot, int frame, double value) {
  TrackAt(scene, SHOT, shot, SHOT_PREDENOISE).SetKey(frame, value);
}

int DeleteShotBlurKeys(MrvI& scene, int shot, int frame, int flags) {
  return DeleteFilterKeys(scene, shot, SHOT_PREBLUR, frame, flags);
}
int DeleteShotHipassKeys(MrvI& scene, int shot, int frame, int flags) {
  return DeleteFilterKeys(scene, shot, SHOT_PREHIPASS, frame, flags);
}
int DeleteShotLumaBlurKeys(MrvI& scene, int shot, int frame, int flags) {
  return DeleteFilterKeys(scene, shot, SHOT_PRELUMABLUR, frame, flags);
}
int DeleteShotChromaBlurKeys(MrvI& scene, int shot, int frame, int flags) {
  return DeleteFilterKeys(scene, shot, SHOT_PRECHROMABLUR, frame, flags);
}
int DeleteShotDenoiseKeys(MrvI& scene, int shot, int frame, int flags) {
  return DeleteFilterKeys(scene, shot, SHOT_PREDENOISE, frame, flags);
}

// The answer is the track's own, including the one for a frame without a key.
int FindShotChromaBlurKey(MrvI& scene, int shot, int frame) {
  return TrackAt(scene, SHOT, shot, SHOT_PRECHROMABLUR).FindKey(frame);
}
int FindShotDenoiseKey(MrvI& scene, int shot, int frame) {
  return TrackAt(scene, SHOT, shot, SHOT_PREDENOISE).FindKey(frame);
}

PrepPadding GetShotPadding(const MrvI& scene, int shot) {
  // A negative amount reads as 0, so -0.1 in the scene acts as no padding. UpdatePrepAspect relies
  // on this: its divisor, 1 + top + bottom, can't fall below 1.
  const auto pad = [&](int attribute) { return std::max(0.0, Db(scene).Get<double>(SHOT, shot, attribute)); };
  return {pad(SHOT_PREPADL), pad(SHOT_PREPADT), pad(SHOT_PREPADR), pad(SHOT_PREPADB)};
}

// Negative values are stored as they are; only GetShotPadding clamps them.
void SetShotPadding(MrvI& scene, int shot, const PrepPadding& padding) {
  Scene& db = Db(scene);
  db.Put(padding.left, SHOT, shot, SHOT_PREPADL);
  db.Put(padding.top, SHOT, shot, SHOT_PREPADT);
  db.Put(padding.right, SHOT, shot, SHOT_PREPADR);
  db.Put(padding.bottom, SHOT, shot, SHOT_PREPADB);
}

PrepLevels GetShotLevels(MrvI& scene, int shot, int frame, bool* keyedHere) {
  const GenKeyTrack track = TrackAt(scene, SHOT, shot, SHOT_PRELEVTRK);
  // Set before the early return, so the caller's flag is filled for a track without keys too.
  if (keyedHere) *keyedHere = track.IsKeyed(frame);
  // Without keys the levels are low 0, mid 0.5 and high 1, the same values that ResetShotPreset
  // writes.
  if (track.Keys().empty()) return {0, 0.5, 1};
  const Vector levels = track.Get3(frame);
  return {levels.x, levels.y, levels.z};
}

void SetShotLevelsKey(MrvI& scene, int shot, int frame, const PrepLevels& levels) {
  // Low, mid and high share one track as x, y and z, so they are always keyed together.
  // GetShotLevels unpacks them in the same order.
  TrackAt(scene, SHOT, shot, SHOT_PRELEVTRK).SetKey3(frame, {levels.low, levels.mid, levels.high});
}

void DeleteShotLevelsKeys(MrvI& scene, int shot, int frame, int flags) {
  TrackAt(scene, SHOT, shot, SHOT_PRELEVTRK).DeleteKeys(frame, flags, true);
}

// The centre track answers for both: it alone decides `keyedHere` and whether the default region
// applies. The size track is then read without a test of its own, so the two must carry keys at
// the same frames.
PrepROI GetShotROI(MrvI& scene, int shot, int frame, bool* keyedHere) {
  const GenKeyTrack center = TrackAt(scene, SHOT, shot, SHOT_PREROICTR);
  if (keyedHere) *keyedHere = center.IsKeyed(frame);
  if (center.Keys().empty()) return {{0, 0}, {1, 1}};
  return {center.Get2(frame), TrackAt(scene, SHOT, shot, SHOT_PREROISIZ).Get2(frame)};
}

void SetShotROIKey(MrvI& scene, int shot, int frame, const PrepROI& roi) {
  TrackAt(scene, SHOT, shot, SHOT_PREROICTR).SetKey2(frame, roi.center);
  TrackAt(scene, SHOT, shot, SHOT_PREROISIZ).SetKey2(frame, roi.size);
}

// Both tracks get the same frame and flags; deleting from one alone would pair a centre with a
// size from other keys.
void DeleteShotROIKeys(MrvI& scene, int shot, int frame, int flags) {
  TrackAt(scene, SHOT, shot, SHOT_PREROICTR).DeleteKeys(frame, flags, true);
  TrackAt(scene, SHOT, shot, SHOT_PREROISIZ).DeleteKeys(frame, flags, true);
}

void UpdatePrepAspect(MrvI& scene, int shot, bool fromImage) {
  ShotAccess& shots = Shots(scene);
  Scene& db = Db(scene);
  const PrepPadding pad = GetShotPadding(scene, shot);
  // The factor by which padding widens the aspect. With 0.1 left and right and nothing above or
  // below, k = 1.2 / 1 = 1.2. When distortion is removed, an image aspect of 1.8 then gives a
  // source aspect of 1.8 / 1.2 = 1.5, and going from the reference gives 1.5 * 1.2 = 1.8 again.
  const double k = (1 + pad.left + pad.right) / (1 + pad.top + pad.bottom);
  const bool apply = db.Get<int>(SHOT, shot, SHOT_PREAPPLY) != 0;
  if (fromImage) {
    const double aspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
    db.Put(apply ? aspect * k : aspect / k, SHOT, shot, SHOT_SRCASP);
    db.Put(apply ? aspect : aspect / k, SHOT, shot, SHOT_REFASP);
  } else {
    const double reference = db.Get<double>(SHOT, shot, SHOT_REFASP);
    // With gyro resampling the image aspect is the stored gyro output aspect, and the padding has
    // no part in it.
    if (db.Get<int>(SHOT, shot, SHOT_GYRO_MODE) & GYRO_RESAMPLE)
      db.Put(db.Get<double>(SHOT, shot, SHOT_GYRO_OUTASP), SHOT, shot, SHOT_ASPECT);
    else
      db.Put(apply ? reference / k : reference * k, SHOT, shot, SHOT_ASPECT);
    db.Put(reference, SHOT, shot, SHOT_SRCASP);
  }
  // The footage's size, for opening the shot when its file has gone.
  // Without its images the shot keeps the size it last saw, which is what opening it without the file needs.
  const bool cached = shot >= 0 && shot < int(shots.shotCaches.size()) && shots.shotCaches[shot];
  // The aspects above are already written by now; only the saved size depends on the images.
  if (!cached) return;
  const int width = shots.GetShotRawWidth(shot), height = shots.GetShotRawHeight(shot);
  // Written only when it differs, so a call with an unchanged size leaves these attributes alone.
  if (db.Get<int>(SHOT, shot, SHOT_SAVED_WIDTH) != width) db.Put(width, SHOT, shot, SHOT_SAVED_WIDTH);
  if (db.Get<int>(SHOT, shot, SHOT_SAVED_HEIGHT) != height) db.Put(height, SHOT, shot, SHOT_SAVED_HEIGHT);
}

namespace {

/// Every key goes, and one key holds the value at frame 0.
void ResetTrack(MrvI& scene, int shot, int attribute, const Vector& value) {
  // The order matters: a missing track is created first so that there is one to work on, and the
  // key is set last because the deletion would take it away. Single-valued tracks come through
  // here as well, with their value in x and zeros after it.
  GenKeyTrack track = TrackAt(scene, SHOT, shot, attribute);
  if (!Db(scene).Has(SHOT, shot, attribute)) track.Create(value);
  constexpr int kAllKeys = 8;
  track.DeleteKeys(0, kAllKeys, true);
  track.SetKey3(0, value);
}

}  // namespace

// Leaves the shot with neutral filters and colour, no padding and the default lens. It doesn't
// call UpdatePrepAspect, although the padding and the apply flag change.
void ResetShotPreset(MrvI& scene, int shot) {
  Scene& db = Db(scene);
  for (const auto& [attribute, value] : {std::pair{SHOT_PRESUB, 1},
                                         {SHOT_PREAPPLY, 0},
                                         {SHOT_PRECHAN, 0},
                                         {SHOT_PREINVERT, 0},
                                         {SHOT_PREINTERP, 1},
                                         {SHOT_PREMIRROR, 0}})
    db.Put(value, SHOT, shot, attribute);
  SetShotPadding(scene, shot, {});
  ResetTrack(scene, shot, SHOT_PRELEVTRK, {0, 0.5, 1});
  // Centre and size each get their one key at frame 0, which keeps the pair in step as GetShotROI
  // needs. Only x and y count; the third number fills up the vector.
  ResetTrack(scene, shot, SHOT_PREROICTR, {0, 0, 0});
  ResetTrack(scene, shot, SHOT_PREROISIZ, {1, 1, 0});
  // Amounts go to 0 and factors to 1. Colour 1 with hue and exposure 0 is what the pipeline takes
  // for no colour correction.
  for (const auto& [attribute, value] : {std::pair{SHOT_PREEXPOSE, 0.0},
                                         {SHOT_PREHUE, 0.0},
                                         {SHOT_PRECOLOR, 1.0},
                                         {SHOT_PREBLUR, 0.0},
                                         {SHOT_PREHIPASS, 0.0},
                                         {SHOT_PRELUMABLUR, 0.0},
                                         {SHOT_PRECHROMABLUR, 0.0},
                                         {SHOT_PREDENOISE, 0.0},
                                         {SHOT_PREDISTORT, 0.0},
                                         {SHOT_PRECUBIC, 0.0},
                                         {SHOT_PREQUARTIC, 0.0},
                                         {SHOT_PREVSCALE, 1.0},
                                         {SHOT_PREECCENTRICITY, 1.0},
                                         {SHOT_PRESCALE, 1.0}})
    ResetTrack(scene, shot, attribute, {value, 0, 0});
  SetShotLensPresetName(scene, shot, "");
  SetShotColormapName(scene, shot, "");
  SetShotVRMode(scene, shot, 0);
  // The type and its parameter slots are reset together, since the slots are laid out for one lens
  // type and old values would mean something else under another.
  const int type = DefaultLensType();
  db.Put(type, SHOT, shot, SHOT_PRELENSTYPE);
  InsertLensSolveParams(db, type, Address(SHOT, shot, SHOT_PRELENSPARAM), LensSlotReset::All);
  ResetShotCurves(Db(scene), Address(SHOT, shot));
}

bool SetShotLensType(MrvI& scene, int shot, int type) {
  Scene& db = Db(scene);
  // An unknown type is refused before anything is written, so the shot keeps its lens.
  if (!IsLensType(type)) return false;
  // Read before the new type is stored, as the choice to keep, convert or reset the parameters
  // depends on it.
  const int old = db.Get<int>(SHOT, shot, SHOT_PRELENSTYPE);
  const bool toFull = type == kLensAnamorphic6 || type == kLensStdAnamorphic6;
  const bool fromMerged = old == kLensMergedAnamorphic6 || old == kLensStdMergedAnamorphic6;
  if (toFull && fromMerged) {
    // A merged anamorphic lens shares its first nine terms between the axes; the full one has them twice.
    const auto slot = [&](int i) { return Address(SHOT, shot, SHOT_PRELENSPARAM + i); };
    // Slots 9 to 13 move to 18 to 22 first, because the next loop writes the second copy of the
    // shared terms over 9 to 17. Slot 13 ends up in 22, and slot 4 in both 4 and 13. Nodes are
    // cloned because the originals still sit in their slots; an empty slot is skipped and leaves
    // its target as it was.
    for (int i = 13; i >= 9; --i)
      if (const NodeHdr* node = db.Lookup(slot(i))) db.PutNode(node->Clone(), slot(i + 9));
    for (int i = 0; i < 9; ++i)
      if (const NodeHdr* node = db.Lookup(slot(i))) db.PutNode(node->Clone(), slot(i + 9));
    db.Put(type, SHOT, shot, SHOT_PRELENSTYPE);
    // Returns before the family test below, whose reset could wipe the parameters just converted.
    return true;
  }
  db.Put(type, SHOT, shot, SHOT_PRELENSTYPE);
  // Parameters survive when the type is unchanged or stays within a family. The classic and radial
  // squash lenses are exceptions: changing to or from either resets the slots even inside one
  // family. IsLensType guards LensFamilyOf against an old value that is no lens type; that case
  // resets too.
  const bool sameFamily =
      old == type || (IsLensType(old) && LensFamilyOf(old) == LensFamilyOf(type) && old != kLensClassic &&
                      old != kLensRadialSquash && type != kLensClassic && type != kLensRadialSquash);
  if (!sameFamily) InsertLensSolveParams(db, type, Address(SHOT, shot, SHOT_PRELENSPARAM), LensSlotReset::All);
  return true;
}
