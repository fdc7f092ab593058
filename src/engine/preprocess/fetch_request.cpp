/*
 * Reads a shot's settings out of the scene into a flat record and decides whether two such records
 * ask for the same image. Init is the only writer: it starts from neutral defaults and fills in
 * just the settings that its stage applies, so what a stage doesn't use stays neutral and can't
 * cause a mismatch. Each later part of Init leans on earlier ones, ending with needsWarp, which
 * sums up lens, scale and stabiliser. Matches then compares two filled records, passing over
 * differences that can't show in the image, with Resamples and UsesSourceAspect telling it when
 * field order and aspect matter.
 */
#include "engine/preprocess/fetch_request.h"

#include <cmath>

#include "core/os/assertion.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/color/color_map_manager.h"
#include "engine/color/shot_color.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// Negative settings become 0, and so does NaN, because its comparison with 0 is false.
double PositivePart(double value) { return value > 0 ? value : 0; }

// INTERLACE_SECOND_ONLY is not a field mode here: its frame numbers count whole frames and are not
// halved.
bool IsFieldMode(int interlace) { return interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD; }

/// Lens types 9 to 12 read the stabiliser even when it is off.
bool LensNeedsStabiliser(int lensKind) { return lensKind >= 9 && lensKind <= 12; }

/// The stabiliser at one field, `index` counting fields in a field mode.
FieldStab ReadFieldStab(MrvI& scene, int shot, int index, bool withOrientations) {
  Scene& db = Db(scene);
  FieldStab stab;
  if (withOrientations) {
    // An orientation track may be shorter than the shot; past its end the vector keeps its default
    // value.
    if (index < db.CountOrZero(SHOT, shot, SHOT_GYRO_ACT))
      stab.actual = db.Get<Vector>(SHOT, shot, SHOT_GYRO_ACT, index);
    if (index < db.CountOrZero(SHOT, shot, SHOT_GYRO_REF))
      stab.reference = db.Get<Vector>(SHOT, shot, SHOT_GYRO_REF, index);
  }
  // The adjustment tracks are read even without orientations, since they can be active on their
  // own.
  const MvPoint motion = TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXMOT).Get2(index);
  stab.motionU = motion.x;
  stab.motionV = motion.y;
  stab.rotation = TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXROT).Get(index);
  stab.scale = TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXSCL).Get(index);
  stab.fov = TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXFOV).Get(index);
  return stab;
}

/// Whether the adjustment tracks do anything.
bool StabAdjustmentsActive(MrvI& scene, int shot) {
  GenKeyTrack motion = TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXMOT),
              rotation = TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXROT),
              scale = TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXSCL);
  // More than one key counts as active without looking at the values; a single key counts only if
  // it differs from the neutral motion 0, rotation 0 and scale 1.
  if (motion.Count() > 1 || rotation.Count() > 1 || scale.Count() > 1) return true;
  return motion.Get2(0) != MvPoint{} || rotation.Get(0) != 0 || scale.Get(0) != 1;
}

KurveKnots CurveKnots(MrvI& scene, int shot, int curve, int frame) {
  const std::vector<MvPoint> points = GetCurvePoints(scene, shot, curve, frame);
  return ExpandCurveCorners(scene, shot, curve, points);
}

}  // namespace

// The flag agrees with the slot of fieldStab that Init fills from the same number. Number 7 gives
// {true, 3} in the even mode and {false, 3} in the odd one, where 6 gives {true, 3}.
std::pair<bool, int> FetchRequest::FieldOf(int a, int interlace) {
  switch (interlace) {
    case INTERLACE_EVEN: return {(a & 1) != 0, a >> 1};
    case INTERLACE_ODD: return {(a & 1) == 0, a >> 1};
    case INTERLACE_SECOND_ONLY: return {true, a};
    // Any other mode is read as progressive, without a fatal check: the mode is stored in the scene, and scripts and
    // the command port can put any number there, so an odd value must not stop the program.
    default: return {false, a};
  }
}

FetchRequest::FetchRequest(MrvI& scene, int shot, int shotFrame, PrepStage stage) {
  Init(scene, shot, shotFrame, stage);
}

FetchRequest::FetchRequest(MrvI& scene, int shot, int shotFrame, PrepStage stage, bool rawCache) {
  Init(scene, shot, shotFrame, stage, rawCache);
}

void FetchRequest::Init(MrvI& scene, int shot, int shotFrame, PrepStage stage) {
  Init(scene, shot, shotFrame, stage, PrefBool(Pref::rawcache));
}

// The order of the steps matters: the interlace mode must be known before the frame is halved, the
// frame before any track is read, subsample before the blurs, and stabFlags before the field
// readings and needsWarp.
void FetchRequest::Init(MrvI& scene, int shot, int shotFrame, PrepStage stage, bool rawCache) {
  *this = FetchRequest();
  ShotAccess& shots = Shots(scene);
  Scene& db = Db(scene);
  if (!rawCache) {
    // The late stage runs on an early image: without raw caching there is none, and running it on a full image would
    // apply its operations twice.
    MV_ASSERT(stage != LATE_STAGE);
    stage = FULL_STAGE;
  }
  // Both are false for the full stage, so tests on !early cover the late and the full stage
  // together.
  const bool early = stage == EARLY_STAGE, late = stage == LATE_STAGE;

  frame = shotFrame;
  // Alpha has to be read even if it isn't kept, for instance when the alpha channel itself is the
  // picture to show.
  wantAlpha = db.Get<int>(SHOT, shot, SHOT_ALFLEV) > 1 || db.Get<int>(SHOT, shot, SHOT_KEEPALPHA) != 0 ||
              db.Get<int>(SHOT, shot, SHOT_PRECHAN) == PRECHAN_ALPHA;
  keepAlpha = db.Get<int>(SHOT, shot, SHOT_KEEPALPHA) != 0;
  processDepth = db.Get<int>(SHOT, shot, SHOT_16BITSRC);
  const int storeDepth = db.Get<int>(SHOT, shot, SHOT_16BITOUT);
  // A negative stored depth means that the output follows the processing depth.
  outputDepth = storeDepth < 0 ? processDepth : storeDepth;
  rangeAdjust = db.Get<double>(SHOT, shot, SHOT_RANGEADJ);
  interlace = db.Get<int>(SHOT, shot, SHOT_INTLC);
  // In the field modes the preprocessor's tracks are keyed by source frame, which holds both fields.
  fieldsPerFrame = IsFieldMode(interlace) ? 2 : 1;
  // Fields 6 and 7 both become source frame 3; the number of the field itself is not kept in the
  // record.
  if (fieldsPerFrame == 2) frame >>= 1;
  apply = db.Get<int>(SHOT, shot, SHOT_PREAPPLY) != 0;

  // The late stage gets an image that the early stage has already cropped and subsampled, so both
  // are neutral here and not applied a second time.
  if (late) {
    roi = PrepROI{};
    subsample = 0;
  } else {
    subsample = db.Get<int>(SHOT, shot, SHOT_PRESUB);
    roi = GetShotROI(scene, shot, frame);
  }
  // An early request without subsampling leaves the blurs at 0, so a change of blur does not make
  // cached early frames mismatch.
  if (late || !early || subsample != 0) {
    blur = PositivePart(GetShotBlur(scene, shot, frame));
    lumaBlur = PositivePart(GetShotLumaBlur(scene, shot, frame));
    chromaBlur = PositivePart(GetShotChromaBlur(scene, shot, frame));
  }
  sourceAspect = db.Get<double>(SHOT, shot, SHOT_SRCASP);
  plateWidth = db.Get<double>(SHOT, shot, SHOT_PLATEW);
  lens.squeeze = db.Get<double>(SHOT, shot, SHOT_SQEZ);
  // A damaged file can hold a lens type outside 1 to 12: the record keeps it, and it distorts nothing.
  const int lensKind = db.Get<int>(SHOT, shot, SHOT_PRELENSTYPE);
  const int vrFlags = db.Get<int>(SHOT, shot, SHOT_VRMODE);

  // Everything in this block stays at its default in an early request, so editing lens, colour or
  // curves leaves cached early images matching.
  if (!early) {
    hipass = PositivePart(GetShotHipass(scene, shot, frame));
    channel = db.Get<int>(SHOT, shot, SHOT_PRECHAN);
    padding = GetShotPadding(scene, shot);
    const std::string lensName = db.GetS(SHOT, shot, SHOT_PRELENSNAME);
    if (!lensName.empty()) lens.imageMap = AcquireImageMapCali(lensName);
    scale = TrackAt(scene, SHOT, shot, SHOT_PRESCALE).Get(frame);
    lens.lensKind = lensKind;
    // An image map takes the place of the parametric lens: with one held, neither the polynomial
    // nor the table parameters are read.
    if (!lens.imageMap && lensKind == 1) {
      lens.quadratic = TrackAt(scene, SHOT, shot, SHOT_PREDISTORT).Get(frame);
      lens.cubic = TrackAt(scene, SHOT, shot, SHOT_PRECUBIC).Get(frame);
      lens.quartic = TrackAt(scene, SHOT, shot, SHOT_PREQUARTIC).Get(frame);
      lens.vertScale = TrackAt(scene, SHOT, shot, SHOT_PREVSCALE).Get(frame);
      const double e = TrackAt(scene, SHOT, shot, SHOT_PREECCENTRICITY).Get(frame);
      // A square that keeps its sign: -0.5 gives -0.25, and the neutral value 1 stays 1.
      lens.eccentricity = e * std::abs(e);
    } else if (!lens.imageMap && IsLensType(lensKind)) {
      const int count = LensParamCount(lensKind);
      for (int i = 0; i < count; ++i) lens.lensParms.push_back(shots.GetShotAdvParm(i, shot, frame));
    }
    const std::string colorName = db.GetS(SHOT, shot, SHOT_PRECOLORNAME);
    if (!colorName.empty()) colorMap = ColorMapManager::Instance().Find(colorName);
    levels = GetShotLevels(scene, shot, frame);
    color = shots.GetShotColor(shot, frame);
    hue = shots.GetShotHue(shot, frame);
    exposure = shots.GetShotExposure(shot, frame);
    invert = db.Get<int>(SHOT, shot, SHOT_PREINVERT) != 0;
    interpolation = db.Get<int>(SHOT, shot, SHOT_PREINTERP);
    mirror = db.Get<int>(SHOT, shot, SHOT_PREMIRROR);
    denoise = PositivePart(GetShotDenoise(scene, shot, frame));
    vrmode = vrFlags;
    // The mask keeps one bit for each of the five entries of rivada. Flags of 5 fill curves 0 and
    // 2 and leave the others empty.
    rivadaFlags = db.Get<int>(SHOT, shot, SHOT_PREKURVEENA) & 0x1F;
    if (rivadaFlags) {
      rivadaParms = GetShotCurveRange(scene, shot);
      for (int curve = 0; curve < int(rivada.size()); ++curve)
        if (rivadaFlags >> curve & 1) rivada[curve] = CurveKnots(scene, shot, curve, frame);
    }
  }

  const int mode = db.Get<int>(SHOT, shot, SHOT_GYRO_MODE);
  // An early request takes the shot's own aspect even when the stabiliser resamples, and its
  // output size stays 0.
  if (!early && (mode & GYRO_RESAMPLE)) {
    outHRes = db.Get<int>(SHOT, shot, SHOT_GYRO_OUTHRES);
    outVRes = db.Get<int>(SHOT, shot, SHOT_GYRO_OUTVRES);
    outputAspect = db.Get<double>(SHOT, shot, SHOT_GYRO_OUTASP);
  } else {
    outputAspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  }
  if (!early) {
    // Both orientation tracks must hold something; with one alone the stabiliser has no pair to
    // compare, and the bit stays clear.
    const bool tracks = db.CountOrZero(SHOT, shot, SHOT_GYRO_ACT) > 0 && db.CountOrZero(SHOT, shot, SHOT_GYRO_REF) > 0;
    if (tracks && (mode & (GYRO_TRANSLATE | GYRO_ROTATE))) stabFlags |= kStabTracks;
    if (StabAdjustmentsActive(scene, shot)) stabFlags |= kStabAdjusted;
  }

  const bool lensForcesStab = (vrFlags & 2) != 0 && !early;
  if (stabFlags != 0 || lensForcesStab || (!early && LensNeedsStabiliser(lensKind))) {
    const bool orientations = (stabFlags & kStabTracks) != 0;
    const int field = frame;
    // Slot 0 serves the even rows and slot 1 the odd ones. For source frame 3 the even mode puts
    // field 6 in slot 0 and field 7 in slot 1, and the odd mode swaps them. The other modes fill
    // one slot by frame number and leave the other at its defaults.
    switch (interlace) {
      case INTERLACE_EVEN:
        fieldStab[0] = ReadFieldStab(scene, shot, 2 * field, orientations);
        fieldStab[1] = ReadFieldStab(scene, shot, 2 * field + 1, orientations);
        break;
      case INTERLACE_ODD:
        fieldStab[1] = ReadFieldStab(scene, shot, 2 * field, orientations);
        fieldStab[0] = ReadFieldStab(scene, shot, 2 * field + 1, orientations);
        break;
      case INTERLACE_SECOND_ONLY: fieldStab[1] = ReadFieldStab(scene, shot, field, orientations); break;
      default: fieldStab[0] = ReadFieldStab(scene, shot, field, orientations); break;
    }
    gyroBlend = (mode & GYRO_TRANSLATE) && (mode & GYRO_PEG_TRANSLATION);
  }

  // The first condition that holds decides, so the lens model is consulted only when nothing else
  // calls for a warp. Blur, padding and region of interest have no say here.
  if (stabFlags != 0 || outHRes != 0 || outVRes != 0 || lens.imageMap || lensForcesStab) {
    needsWarp = true;
  } else if (scale != 1) {
    needsWarp = true;
  } else if (lens.lensKind == 1) {
    // The lens scale alone moves nothing: it only scales the distortion's argument.
    needsWarp = lens.HasPolynomial() || lens.vertScale != 1;
  } else if (IsLensType(lens.lensKind)) {  // a kind outside the table has no model to apply
    // Types 9 to 12 warp even with identity parameters, because the stabiliser readings act
    // through them.
    needsWarp = !IsLensIdentity(lens.lensKind, lens.lensParms) || LensNeedsStabiliser(lens.lensKind);
  }
}

bool FetchRequest::Resamples() const {
  // A subsample of 0 or 1 both mean full size, hence the test for more than 1.
  return lens.HasPolynomial() || lens.imageMap || scale != 1 || lens.vertScale != 1 || lens.eccentricity != 1 ||
         blur != 0 || lumaBlur != 0 || chromaBlur != 0 || hipass != 0 || subsample > 1 || padding != PrepPadding{} ||
         roi != PrepROI{} || stabFlags != 0;
}

bool FetchRequest::UsesSourceAspect() const {
  return lens.HasPolynomial() || lens.imageMap || blur != 0 || lumaBlur != 0 || chromaBlur != 0 || hipass != 0 ||
         outHRes != 0 || outVRes != 0 || stabFlags != 0;
}

// Looser than operator==, which compares every member: here a setting counts only where it takes
// effect.
bool FetchRequest::Matches(const FetchRequest& stored) const {
  const FetchRequest& s = stored;
  if (frame != s.frame || wantAlpha != s.wantAlpha || keepAlpha != s.keepAlpha || processDepth != s.processDepth ||
      outputDepth != s.outputDepth || !(rangeAdjust == s.rangeAdjust) || apply != s.apply)
    return false;
  if (interlace != s.interlace) {
    // Both field orders count as one mode, and as progressive when this request doesn't resample,
    // since the rows then stay where they are. The frame numbers compared above are already source
    // frames, so fields 6 and 7 of a field mode can share an image with progressive frame 3.
    // INTERLACE_SECOND_ONLY is left as it is.
    const auto mapped = [&](int mode) {
      if (mode == INTERLACE_ODD) mode = INTERLACE_EVEN;
      if (!Resamples() && mode == INTERLACE_EVEN) mode = INTERLACE_NONE;
      return mode;
    };
    if (mapped(interlace) != mapped(s.interlace)) return false;
  }
  if (!(blur == s.blur) || !(lumaBlur == s.lumaBlur) || !(chromaBlur == s.chromaBlur) || !(hipass == s.hipass) ||
      subsample != s.subsample || !(denoise == s.denoise))
    return false;
  // A changed aspect alone doesn't reject an image on which no step uses it.
  if ((!(sourceAspect == s.sourceAspect) || !(outputAspect == s.outputAspect)) && UsesSourceAspect()) return false;
  if (outHRes != s.outHRes || outVRes != s.outVRes || padding != s.padding || roi != s.roi) return false;
  // Maps are compared by pointer, so two separately loaded copies with equal contents count as
  // different.
  if (lens.imageMap != s.lens.imageMap || !(lens.squeeze == s.lens.squeeze)) return false;
  // The plate width matters only to a map measured in millimetres, and the polynomial only without
  // a map.
  if (lens.imageMap
          ? lens.imageMap->inMillimetres && !(plateWidth == s.plateWidth)
          : !(lens.quadratic == s.lens.quadratic && lens.cubic == s.lens.cubic && lens.quartic == s.lens.quartic))
    return false;
  if (!(scale == s.scale) || !(lens.vertScale == s.lens.vertScale) || !(lens.eccentricity == s.lens.eccentricity))
    return false;
  if (colorMap != s.colorMap || levels != s.levels || !(color == s.color) || !(hue == s.hue) ||
      !(exposure == s.exposure) || channel != s.channel || invert != s.invert || interpolation != s.interpolation ||
      mirror != s.mirror || vrmode != s.vrmode || lens.lensKind != s.lens.lensKind ||
      lens.lensParms != s.lens.lensParms)
    return false;
  if (gyroBlend != s.gyroBlend || needsWarp != s.needsWarp || stabFlags != s.stabFlags) return false;
  // Field readings count only where something uses them. This also tells the two field orders
  // apart, which the mode test treats as equal, when their slots hold different values.
  if ((LensNeedsStabiliser(lens.lensKind) || stabFlags != 0 || (vrmode & 2)) &&
      !(fieldStab[0].Equal(s.fieldStab[0]) && fieldStab[1].Equal(s.fieldStab[1])))
    return false;
  // With equal flags of 0 no curve is on, so ranges and knots needn't be compared.
  return rivadaFlags == s.rivadaFlags && (rivadaFlags == 0 || (rivadaParms == s.rivadaParms && rivada == s.rivada));
}
