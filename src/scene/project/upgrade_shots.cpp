// Shots, and the preprocessor presets that share their attributes.

#include <cmath>
#include <vector>

#include "core/base/config.h"
#include "core/base/unique_id.h"
#include "core/language/language.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_slots.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/attribute_filler.h"
#include "scene/project/shot_curves.h"
#include "scene/project/upgrade.h"

namespace {

// Cutoffs use the scale of VersionNumber, so 1211 is 2012.11. A "last" version still gets the old
// treatment; a "first" version no longer does.
constexpr int kLastVersionWithSharedStereoIds = 1211;
constexpr int kFirstVersionWithOutputResampling = 1604;
constexpr int kLastVersionWithSquaredEccentricity = 1903;
constexpr int kLastVersionIgnoringLevelsUnderColorMaps = 2200;

// The values run low, mid, high, the same order in which UpgradePrepKeys converts old level keys.
constexpr GenKey kNeutralLevels = SmoothDefault(0, 0.5, 1);
constexpr int kFilterTracks[] = {SHOT_PREBLUR, SHOT_PRELUMABLUR, SHOT_PRECHROMABLUR, SHOT_PREHIPASS, SHOT_PREDENOISE};

// A shot from before the colour curves gets all five; one from before the saturation curve gets that one.
int AddCurves(Scene& scene, const Address& item) {
  // The enabling slot tells whether the item has curves at all. If it is missing, the whole set is
  // created and counts as one change.
  if (!scene.Has(item, SHOT_PREKURVEENA)) {
    CreateShotCurves(scene, item);
    ResetShotCurves(scene, item);
    return 1;
  }
  int changes = 0;
  for (int curve = 0; curve < kShotCurveCount; ++curve) {
    if (!scene.Has(item, SHOT_PREKURVE + curve)) {
      ResetShotCurve(scene, item, curve);
      ++changes;
    } else if (const Address corners(item, SHOT_PREKURVECORNER + curve); !scene.Has(corners)) {
      // Saturation corners default to 1 and the others to 0. One entry is inserted for each point
      // of the curve, so a curve of four points gets four corner entries and the two lists stay
      // the same length.
      scene.NewList(char(curve == kSaturationCurve), corners);
      scene.Insert(scene.Count(item, SHOT_PREKURVE + curve), corners, 0);
    }
  }
  return changes;
}

// Gathers the converted keys in a separate vector, so that a caller can then recreate the list at
// the very address they were read from. Old has to be named in the call, as no argument reveals
// it.
template <class Old, class Convert>
std::vector<GenKey> ConvertKeys(const Scene& scene, const Address& list, Convert convert) {
  std::vector<GenKey> keys;
  for (const Old& old : scene.List<Old>(list)) keys.push_back(convert(old));
  return keys;
}

void ReplaceTrack(Scene& scene, const Address& at, const GenKey& defaultKey, const std::vector<GenKey>& keys) {
  // The new list has to exist, with its GenKey default, before the keys go in. The other way
  // round, it would displace them.
  scene.NewList(defaultKey, at);
  scene.PutList(keys, at);
}

// Converts the key types and plain numbers that came before key tracks.
int UpgradePrepKeys(Scene& scene, const Address& item) {
  int changes = 0;
  // The type of the first key stands for the whole list, here and for the region below.
  if (const Address levels(item, SHOT_PRELEVTRK); scene.ProbeType(levels, 0) == DT_LEVKEY) {
    const auto level = [](const PreLevelKey& key) { return GenKey{{key.low, key.mid, key.high}, key.frame}; };
    ReplaceTrack(scene, levels, kNeutralLevels, ConvertKeys<PreLevelKey>(scene, levels, level));
    ++changes;
  }
  if (const Address region(item, SHOT_PREROICTR); scene.ProbeType(region, 0) == DT_ROIKEY) {
    // The old key's two pairs are the centre and the size.
    const auto centre = [](const PreROIKey& key) { return GenKey{{key.minX, key.minY}, key.frame}; };
    const auto size = [](const PreROIKey& key) { return GenKey{{key.maxX, key.maxY}, key.frame}; };
    const Address sizes(item, SHOT_PREROISIZ);
    // A size track is made only if there is none, since the centres and sizes used to share one
    // list.
    if (!scene.Has(sizes)) NewKeyedTrack(scene, sizes, SmoothDefault(1, 1), SmoothDefault(1, 1));
    // Sizes are written before the region is replaced, because both are read from the same old
    // list. A key at frame 10 with minX 0.1, minY 0.2, maxX 0.5 and maxY 0.6 gives size (0.5, 0.6)
    // here and centre (0.1, 0.2) below, both at frame 10. Starting at index 0 puts the first size
    // over the default key instead of after it.
    scene.PutRun(ConvertKeys<PreROIKey>(scene, region, size), sizes, 0);
    ReplaceTrack(scene, region, SmoothDefault(0), ConvertKeys<PreROIKey>(scene, region, centre));
    ++changes;
  }
  // A plain number in this one slot marks all four attributes as old, and together they count as
  // one change.
  if (scene.ProbeType(item, SHOT_PRECOLOR) == DT_DBL) {
    const std::pair<int, GenKey> tracks[] = {{SHOT_PRECOLOR, SmoothDefault(1)},
                                             {SHOT_PREHUE, SmoothDefault(0)},
                                             {SHOT_PREDISTORT, LinearDefault(0)},
                                             {SHOT_PRESCALE, SmoothDefault(1)}};
    for (const auto& [attribute, defaultKey] : tracks) {
      // The old number is read before the track takes over its slot. A hue of 0.2 becomes one key
      // at frame 0 with value 0.2 and the default's key type; a missing number takes the default's
      // value.
      const GenKey key = {{scene.GetOr(defaultKey.value[0], item, attribute)}, 0, defaultKey.keyType};
      NewKeyedTrack(scene, {item, attribute}, defaultKey, key);
    }
    ++changes;
  }
  return changes;
}

// Replaces each stored value by its square root, so 1.21 becomes 1.1. It must run only once on a
// track, as a second pass would turn 1.1 into about 1.049; the version checks in the callers see
// to that.
int UnsquareEccentricity(Scene& scene, const Address& item) {
  int changes = 0;
  const Address track(item, SHOT_PREECCENTRICITY);
  for (int i = 0; i < scene.CountOrZero(track); ++i) {
    auto key = scene.Get<GenKey>(track, i);
    // One is its own root, so the key is left as it is and not counted as a change.
    if (key.value[0] == 1) continue;
    // The absolute value keeps a negative entry from becoming NaN.
    key.value[0] = std::sqrt(std::abs(key.value[0]));
    scene.Put(key, track, i);
    ++changes;
  }
  return changes;
}

// True for an old item that names a colour map. Its stored levels had no effect then and would
// begin to alter the image now, so shots have them reset to neutral and presets have them cleared.
bool HasUnusedLevels(const Scene& scene, const Address& item, int versionNumber) {
  return versionNumber <= kLastVersionIgnoringLevelsUnderColorMaps && !scene.GetS(item, SHOT_PRECOLORNAME).empty();
}

int AddLensParameters(MrvI& scene, const Address& item) {
  // Type 1 is the fallback for a preset that stores no lens type. A shot has already had the type
  // filled in by AddPreprocessorSettings when this runs.
  const int lensType = Db(scene).GetOr(1, item, SHOT_PRELENSTYPE);
  return InsertLensSolveParams(Db(scene), lensType, {item, SHOT_PRELENSPARAM}, LensSlotReset::WhereDifferent);
}

void AddPreprocessorSettings(AttributeFiller& add) {
  add.Value(SHOT_PRESUB, 1);
  add.Values({SHOT_PREAPPLY, SHOT_PRECHAN, SHOT_PREINVERT, SHOT_PREINTERP, SHOT_PREMIRROR, SHOT_VRMODE}, 0);
  // These must be doubles, because AddShotAttributes reads the padding back as double.
  add.Values({SHOT_PREPADL, SHOT_PREPADT, SHOT_PREPADR, SHOT_PREPADB}, 0.0);
  add.KeyedTrack(SHOT_PRELEVTRK, kNeutralLevels);
  add.KeyedTrack(SHOT_PREROICTR, SmoothDefault(0));
  add.KeyedTrack(SHOT_PREROISIZ, SmoothDefault(1, 1));
  for (const int track : {SHOT_PRECOLOR, SHOT_PRESCALE, SHOT_PREVSCALE, SHOT_PREECCENTRICITY}) {
    add.KeyedTrack(track, LinearDefault(1));
  }
  for (const int track : {SHOT_PREHUE, SHOT_PREEXPOSE, SHOT_PREDISTORT, SHOT_PRECUBIC, SHOT_PREQUARTIC}) {
    add.KeyedTrack(track, LinearDefault(0));
  }
  for (const int track : kFilterTracks) add.KeyedTrack(track, LinearDefault(0));
  add.EmptyTexts({SHOT_PRELENSNAME, SHOT_PRECOLORNAME});
  add.Value(SHOT_PRELENSTYPE, DefaultLensType());
}

// For the lists, the second argument sets the element type as well as the default, hence char{0}
// and not a plain 0.
void AddTrackingSettings(AttributeFiller& add) {
  add.List(SHOT_SKIPFRAME, char{0});
  add.List(SHOT_AREALMAP, ArealMap{});
  add.List(SHOT_CROSSMAP, ArealMap{});
  add.List(SHOT_AVGVEL, MvPoint{});
  add.Values({SHOT_SUPVFILT, SHOT_DO_CORNERS, SHOT_GEO_ALPHA_POLARITY, SHOT_LI_TRACKING}, 0);
  constexpr int kLumaChannel = 4;
  add.Value(SHOT_GEO_CHANNEL, kLumaChannel);
  add.Text(SHOT_NN_MODEL, "");
  add.Values({SHOT_NN_TILE_WIDTH, SHOT_NN_TILE_HEIGHT, SHOT_NN_TILES_PER_BATCH}, 0);
  add.Values({SHOT_NN_MIN_AMPLITUDE, SHOT_NN_MIN_CONTRAST, SHOT_NN_BLIP_DENSITY}, 0.0);
}

int AddBlipParameters(MrvI& scene, int shot) {
  AttributeFiller add(Db(scene), {SHOT, shot, SHOT_BLIPAR});
  const ConfigTable& config = GlobalConfig();
  const int profile = config.Integer(FourCC("glob"), FourCC("dcor"));
  // A list of nine entries or fewer predates both densities, so an entry 8 it holds is no density yet.
  if (add.Counted(add.Lacked(SHOT_BLIPAR_SMLDENS))) {
    const Address list(SHOT, shot, SHOT_BLIPAR);
    // Put overwrites, where add.Value would keep a stale entry 8. Both densities come from the
    // configuration profile, or are 0.001 and 0.002 if it has none.
    Db(scene).Put(config.Number(profile, FourCC("bdns"), 0.001), list, SHOT_BLIPAR_BIGDENS);
    Db(scene).Put(config.Number(profile, FourCC("sdns"), 0.002), list, SHOT_BLIPAR_SMLDENS);
  }
  if (add.Needs(SHOT_BLIPAR_EDGE_SATURATED)) SetShotCoarseCoefDefaults(scene, shot, kEdgeBlipCoefs);
  return add.changes;
}

// The right eye was once a copy of the left, id and all: such projects mark the left eye 1 and the right 2 in the
// stabiliser's mode.
bool SharesIdWithLeftEye(const Scene& scene, int shot) {
  constexpr int kLeftEyeMode = 1, kRightEyeMode = 2;
  // The check for shot 0 comes first because the others look at shot - 1. The ids are read without
  // a fallback, which works because UpgradeScene goes through the shots in ascending order and
  // both have been given ids by then.
  return shot > 0 && scene.GetOr(0, SHOT, shot, SHOT_GYRO_MODE) == kRightEyeMode &&
         scene.GetOr(0, SHOT, shot - 1, SHOT_GYRO_MODE) == kLeftEyeMode &&
         scene.Get<Ruid>(SHOT, shot, SHOT_RUID) == scene.Get<Ruid>(SHOT, shot - 1, SHOT_RUID);
}

}  // namespace

// Fills in whatever the shot lacks. SHOT_END and SHOT_ASPECT are read without a fallback, so the
// shot must already hold them. The result includes changes the filler had counted before the call.
int AddShotAttributes(MrvI& scene, int shot, AttributeFiller& add) {
  Scene& db = Db(scene);
  ShotAccess& shots = Shots(scene);
  const Address item(SHOT, shot);
  add.FreshId(SHOT_RUID);
  add.Value(SHOT_BIASTIME, 0.0);
  add.Values({SHOT_SYNC, SHOT_KEEPALPHA, SHOT_STEREO, SHOT_RENDER_READY, SHOT_IS_SURVEY, SHOT_ENABLE_ROLLING,
              SHOT_SAVED_WIDTH, SHOT_SAVED_HEIGHT},
             0);
  add.Value(SHOT_16BITOUT, -1);
  add.Value(SHOT_DECIMATE, 1);
  add.EmptyTexts({SHOT_RENDER_FILE, SHOT_RENDER_SET, SHOT_RENDER_COMPR, SHOT_PREVIEW_FILE, SHOT_PREVIEW_COMPR,
                  SHOT_PREVIEW_SET, SHOT_UVMAP_FILE, SHOT_LENSFLOW_STATE, SHOT_ALPHANAME, SHOT_UNDISTORT_SEQUENCE,
                  SHOT_REDISTORT_SEQUENCE});
  add.Tables({SHOT_XBINDEX, SHOT_UATTR});
  add.Value(SHOT_ROLLING_SHUTTER, PrefDouble(Pref::rollingShutter));
  add.Value(SHOT_MATCH_FRAME_NUMBERS, PrefInt(Pref::matchFNO));
  add.Value(SHOT_SHUTTER_ANGLE, PrefDouble(Pref::shutterAngle));
  add.Value(SHOT_SHUTTER_PHASE, PrefDouble(Pref::shutterPhase));
  add.Values({SHOT_ORIGINAL_PRESET_ID, SHOT_PRIOR_SPLINE}, Ruid{0});
  AddPreprocessorSettings(add);
  AddTrackingSettings(add);

  // SHOT_END counts from 0, hence the added one: an end of 99 with a field factor of 2 gives 100 /
  // 2 = 50.
  add.Value(SHOT_FRAMECNT, (db.Get<int>(item, SHOT_END) + 1) / shots.GetShotFieldFactor(shot));
  if (add.Needs(SHOT_REFASP)) {
    const auto padded = [&](int a, int b) {
      return 1 + Db(scene).Get<double>(item, a) + Db(scene).Get<double>(item, b);
    };
    // Relies on AddPreprocessorSettings having filled in the padding and SHOT_PREAPPLY. Left and
    // right padding of 0.1 with none above or below gives 1.2 / 1 = 1.2. For an aspect of 1.5, the
    // source is then 1.8 and the reference 1.5 if the preprocessing is applied; otherwise both are
    // 1.25.
    const double widening = padded(SHOT_PREPADL, SHOT_PREPADR) / padded(SHOT_PREPADT, SHOT_PREPADB);
    const double aspect = db.Get<double>(item, SHOT_ASPECT);
    const bool applies = db.Get<bool>(item, SHOT_PREAPPLY);
    db.Put(applies ? aspect * widening : aspect / widening, item, SHOT_SRCASP);
    db.Put(applies ? aspect : aspect / widening, item, SHOT_REFASP);
  }
  if (add.Needs(SHOT_SCNCOV)) shots.SetGreenScreenDefaults(shot);
  if (add.Needs(SHOT_GYRO_REF)) shots.ResetShotStabilizer(shot, true);
  if (add.Needs(SHOT_STAXIS_LOCK)) shots.ResetShotStereo(shot, true);
  return add.changes + AddCurves(db, item) + AddLensParameters(scene, item);
}

int UpgradeShot(MrvI& scene, int shot, int versionNumber) {
  Scene& db = Db(scene);
  const Address item(SHOT, shot);
  AttributeFiller add(db, item);
  if (add.Counted(db.ProbeType(item, SHOT_RATE) == DT_INT)) {
    const double rate = db.Get<int>(item, SHOT_RATE);
    // The slot is emptied so that it can change type from int to double, after the old rate has
    // been read: 24 becomes 24.0.
    db.EmptySlot({item, SHOT_RATE});
    db.Put(rate, item, SHOT_RATE);
  }
  for (const int track : kFilterTracks) {
    // The old number lives on as the new list's default key.
    if (db.ProbeType(item, track) == DT_DBL) db.NewList(LinearDefault(db.Get<double>(item, track)), item, track);
  }
  // The same filler is passed on, so a converted rate is already part of this count.
  int changes = AddShotAttributes(scene, shot, add);
  changes += UpgradePrepKeys(db, item) + AddBlipParameters(scene, shot);

  if (versionNumber <= kLastVersionWithSquaredEccentricity) changes += UnsquareEccentricity(db, item);
  if (HasUnusedLevels(db, item, versionNumber)) {
    // Has to follow UpgradePrepKeys, which turns old level keys into a list with a GenKey default.
    // That default becomes the track's only key.
    const auto neutral = db.GetListDefault<GenKey>(item, SHOT_PRELEVTRK);
    NewKeyedTrack(db, {item, SHOT_PRELEVTRK}, neutral, neutral);
  }
  if (versionNumber <= kLastVersionWithSharedStereoIds && SharesIdWithLeftEye(db, shot)) {
    // Only the right eye gets a new id, so whatever refers to the shared one now means the left.
    db.Put(NewUniqueId(), item, SHOT_RUID);
    ++changes;
  }
  return changes;
}

// The slots of a preprocessor preset's attribute table.
constexpr int kPrepPresetSlots = 288;

// Makes a track with a single linear key at frame 0 holding the old number, or 0 if there was
// none. An attribute that is already a list is left alone.
void PrepValueToTrack(MrvI& scene, int preset, int attribute) {
  Scene& db = Db(scene);
  const Address item(PREPSET, preset);
  if (db.ProbeType(item, attribute) == DT_LIS) return;
  NewKeyedTrack(db, {item, attribute}, {{}, 0, KEY_LINEAR}, LinearDefault(db.GetOr(0.0, item, attribute)));
}

// Presets use the shot's preprocessor attributes but get fewer defaults than a shot: most missing
// tracks stay missing. The filter tracks are the exception, as all five are created when the first
// is not a list.
int UpgradePrepPreset(MrvI& scene, int preset, int versionNumber) {
  Scene& db = Db(scene);
  const Address item(PREPSET, preset);
  AttributeFiller add = AttributeFiller::OfGaps(db, item);
  add.changes += UpgradePrepKeys(db, item);
  add.FreshId(PREPSET_RUID);
  add.Values({PREPSET_AFFECTS, PREPSET_KIND}, -1);
  add.Text(PREPSET_DESCRIPTION, "");
  add.Value(PREPSET_SELECTED, 0);
  if (versionNumber <= kLastVersionWithSquaredEccentricity) add.changes += UnsquareEccentricity(db, item);
  if (HasUnusedLevels(db, item, versionNumber)) db.Clear(item, SHOT_PRELEVTRK);
  if (db.ProbeType(item, SHOT_PREBLUR) != DT_LIS)
    for (const int track : kFilterTracks) PrepValueToTrack(scene, preset, track);
  int changes = add.changes + AddCurves(db, item);
  // An older preset's table reaches as far as a present one's, its last slot empty.
  if (const int slots = db.Count(item); slots < kPrepPresetSlots) {
    // The slots are counted after the steps above, which may have lengthened the table themselves.
    // A table of 280 gets 8 more, starting at index 280.
    db.Insert(kPrepPresetSlots - slots, item, slots);
    ++changes;
  }
  return changes + AddLensParameters(scene, item);
}

// Shows a message and leaves the scene untouched, for versions before 2016.04 with a shot whose
// preprocessing is applied. A shot without that setting counts as not applying it, so this also
// works on shots that have not been upgraded.
void WarnOfManualChanges(MrvI& scene, int versionNumber) {
  if (versionNumber >= kFirstVersionWithOutputResampling) return;
  for (int shot = 0; shot < Db(scene).Count(SHOT); ++shot) {
    if (!Db(scene).GetOr(false, SHOT, shot, SHOT_PREAPPLY)) continue;
    Windows(scene).UserInterface().ShowMessage(
        "MANUAL CHANGES REQUIRED! On the Image Preprocessor's Output tab, enable Resampling and set the size and aspect to the ORIGINAL distorted shot's--the desired output's. On the Shot Settings panel, set the aspect ratio to the undistorted shot's--the input's."_tr,
        "Moravelle", app::kIconInformation);
  }
}
