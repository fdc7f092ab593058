// Shots: their frames, image size and rate, and the objects that film them.
#include "script/objects/shot_things.h"

#include "core/image/img_buffer.h"
#include "engine/formats/reader.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/roto/roto_layers.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/stereo_rig.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/blip_things.h"
#include "script/objects/image_thing.h"
#include "script/objects/kurve_things.h"
#include "script/objects/object_things.h"
#include "script/objects/prepset_things.h"
#include "script/objects/spline_things.h"

namespace {

using Attribute = ThingAttribute<MrvShotThing>;

// There is no null test: the attribute functions below run only after `GetAttribute` or
// `SetAttribute` has passed `Live(SHOT)`.
MrvI& SceneOf(MrvShotThing& thing) { return *thing.interp.scene; }
// An attribute read has no call behind it. This builds one without arguments, only to use its
// `Result` conversions with the right script line.
TslCall Reply(MrvShotThing& thing, int line) { return {thing.interp, {}, line}; }

/// The shot's pair, as the left shot's index; -1 when it belongs to none.
int PairOf(MrvShotThing& t) {
  const MrvI& scene = SceneOf(t);
  // Tested first, because a negative `GetStereoLeft` would otherwise make a single shot look like
  // the left one of a pair.
  if (!Shots(scene).IsStereoShot(t.first)) return -1;
  // A negative answer from `GetStereoLeft` means that the shot is itself the left one. In a pair
  // with 2 on the left and 3 on the right, both shots therefore give 2.
  return Shots(scene).GetStereoLeft(t.first) >= 0 ? Shots(scene).GetStereoLeft(t.first) : t.first;
}

// Searched before the user's attributes and the stored values, so a name listed here hides the
// same name in both. An entry without a setter is read-only: `SetAttribute` refuses the assignment
// and does not go on to the other tables.
const Attribute kComputed[] = {
    {"stereo",
     [](MrvShotThing& t, int line) -> TslPtr {
       const int left = PairOf(t);
       return left < 0 ? nullptr : new MrvStereoShotThing(t.interp, left, line);
     }},
    {"left",
     [](MrvShotThing& t, int line) -> TslPtr {
       const int left = PairOf(t);
       return left < 0 ? nullptr : new MrvShotThing(t.interp, left, line);
     }},
    {"right",
     [](MrvShotThing& t, int line) -> TslPtr {
       const int left = PairOf(t);
       // The pair is always resolved to its left shot first, so "right" gives the same shot from
       // either eye.
       const int right = left < 0 ? -1 : Shots(SceneOf(t)).GetStereoPartner(left);
       return right < 0 ? nullptr : new MrvShotThing(t.interp, right, line);
     }},
    {"metastr", [](MrvShotThing& t, int line) -> TslPtr { return new MrvShotMetaThing(t.interp, t.first, 0, line); }},
    {"metanum", [](MrvShotThing& t, int line) -> TslPtr { return new MrvShotMetaThing(t.interp, t.first, 1, line); }},
    {"obj", [](MrvShotThing& t, int line) -> TslPtr { return new MrvShotObjListThing(t.interp, t.first, line); }},
    {"spline", [](MrvShotThing& t, int line) -> TslPtr { return new MrvShotSplineListThing(t.interp, t.first, line); }},
    {"blip", [](MrvShotThing& t, int line) -> TslPtr { return new MrvBlipListThing(t.interp, t.first, line); }},
    {"cam",
     [](MrvShotThing& t, int line) -> TslPtr {
       const int camera = Shots(SceneOf(t)).GetShotCamera(t.first);
       return camera < 0 ? nullptr : new MrvObjThing(t.interp, camera, line);
     }},
    {"imageName",
     [](MrvShotThing& t, int line) {
       return Reply(t, line).Result(Shots(SceneOf(t)).GetShotImageFileName(t.first, t.Frame()));
     }},
    {"alphaImageName",
     [](MrvShotThing& t, int line) {
       return Reply(t, line).Result(Shots(SceneOf(t)).GetShotAlphaFileName(t.first, t.Frame()));
     }},
    {"alphaName",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotAlphaName(t.first)); },
     [](MrvShotThing& t, const TslPtr& value) {
       const std::optional<std::string> name = TextOf(value);
       if (!name) return false;
       // The matte's files change: the shot is opened again.
       Db(SceneOf(t)).PutS(*name, SHOT, t.first, SHOT_ALPHANAME);
       // Comes after the store, so that opening the shot again finds the new name.
       FlushShot(SceneOf(t), t.first);
       return true;
     }},
    {"aspect",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotAspect(t.first)); },
     [](MrvShotThing& t, const TslPtr& value) {
       const std::optional<double> aspect = NumberOf(value);
       // The image's height is its width over the aspect: none that is zero or negative makes an image, so such a
       // value is refused like one of the wrong kind rather than stored.
       if (!aspect || *aspect <= 0) return false;
       // Goes through `ChangeShotAspect` instead of a plain store, which is why "aspect" is here
       // and not among the stored values.
       ChangeShotAspect(SceneOf(t), t.first, *aspect);
       return true;
     }},
    {"skipFrame",
     [](MrvShotThing& t, int line) {
       const int frame = t.Frame();
       // The marks may be fewer than the shot's frames, as they are stored only as far as they
       // were needed. In a shot of 100 frames with 10 marks, frame 50 reads 0, as does a frame
       // before the first.
       const bool inRange = frame >= 0 && frame < Db(SceneOf(t)).CountOrZero(SHOT, t.first, SHOT_SKIPFRAME);
       return Reply(t, line).Result(inRange ? Db(SceneOf(t)).Get<char>(SHOT, t.first, SHOT_SKIPFRAME, frame) : 0);
     },
     [](MrvShotThing& t, const TslPtr& value) {
       const std::optional<double> mark = NumberOf(value);
       const int frame = t.Frame();
       // Checked against the shot's length and not the number of marks, since writing may extend
       // the marks.
       if (!mark || frame < 0 || frame >= Shots(SceneOf(t)).GetShotLength(t.first)) return false;
       // The marks of the frames before it are kept, or start unmarked.
       for (int missing = Db(SceneOf(t)).CountOrZero(SHOT, t.first, SHOT_SKIPFRAME); missing < frame; ++missing)
         Db(SceneOf(t)).Put(char(0), SHOT, t.first, SHOT_SKIPFRAME, missing);
       // With no marks yet and frame 3 current, the loop has put 0 at 0, 1 and 2, so this lands at
       // 3 and leaves four marks. With ten marks stored the loop does not run, and only the mark
       // at 3 is replaced.
       Db(SceneOf(t)).Put(char(TslInteger(*mark)), SHOT, t.first, SHOT_SKIPFRAME, frame);
       return true;
     }},
    {"is16Bit",
     [](MrvShotThing& t, int line) {
       // A frame before the shot's first is taken as frame 0, so the depth can be asked for there
       // too. The result is the depth as the shot reports it, not a yes or no.
       return Reply(t, line).Result(Shots(SceneOf(t)).GetShotImageDepth(t.first, std::max(t.Frame(), 0)));
     }},
    {"aspectSrc",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotSrcAspect(t.first)); }},
    {"aspectRef",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotRefAspect(t.first)); }},
    {"pixasp",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotPixelAspect(t.first)); }},
    {"width", [](MrvShotThing& t,
                 int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotImageSize(t.first).width); }},
    {"height", [](MrvShotThing& t,
                  int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotImageSize(t.first).height); }},
    {"length",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotLength(t.first)); }},
    {"rawWidth",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotRawWidth(t.first)); }},
    {"rawHeight",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotRawHeight(t.first)); }},
    {"rawLength",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotRawLength(t.first)); }},
    {"actualLength",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotActualLength(t.first)); }},
    // Whether the second field of a frame comes first (interlace modes 2 and 4).
    {"parity", [](MrvShotThing& t,
                  int line) { return Reply(t, line).Result(Shots(SceneOf(t)).IsSecondFieldParity(t.first) ? 1 : 0); }},
    {"frameFirstOffset",
     [](MrvShotThing& t, int line) {
       return Reply(t, line).Result(Shots(SceneOf(t)).GetShotFirstFrameOffset(t.first));
     }},
    {"frameMatchOffset",
     [](MrvShotThing& t, int line) {
       const bool matched = Db(SceneOf(t)).Get<int>(SHOT, t.first, SHOT_MATCH_FRAME_NUMBERS) != 0;
       // 0 when frame numbers are not matched, while "frameFirstOffset" gives the offset
       // regardless of that setting.
       return Reply(t, line).Result(matched ? Shots(SceneOf(t)).GetShotFirstFrameOffset(t.first) : 0);
     }},
    {"readerType",
     [](MrvShotThing& t, int line) {
       const Reader* reader = GetShotCache(SceneOf(t), t.first).GetReader();
       // "0" stands for a shot without a reader. A reader whose code is the zero character gives
       // an empty text instead, since a text holding that character would have a length of 1.
       const char code = reader ? reader->FormatCode() : '0';
       return Reply(t, line).Result(code ? std::string(1, code) : std::string());
     }},
    {"frameUIOffset",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetFrameUIOffset(t.first)); }},
    {"nmUsed",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotReaderName(t.first)); }},
    {"backPlateWidth",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotBackPlateWidth(t.first)); }},
    {"effBackPlateWidth",
     [](MrvShotThing& t, int line) { return Reply(t, line).Result(Shots(SceneOf(t)).GetShotBackPlateWidth(t.first)); }},
    {"indexInShot", [](MrvShotThing& t, int line) { return Reply(t, line).Result(t.first + 1); }},
};

// Values that can be stored without further work; one that needs footage reopened or a range
// checked belongs in `kComputed` or `SetAttribute`. "nm" is read-only in this table because
// `SetAttribute` handles it beforehand. Two names may share a key: "renderReady" and "batchMode"
// read and write the same value. The blip and edge rows name an element inside `SHOT_BLIPAR` as
// their fourth entry.
const KeyedAttribute kStoredValues[] = {
    {"nm", KA_READONLY, SHOT_NAME},
    {"uniqueID", KA_READONLY, SHOT_RUID},
    {"stereoType", 0, SHOT_STEREO},
    {"start", 0, SHOT_START},
    {"stop", 0, SHOT_END},
    {"rate", 0, SHOT_RATE},
    {"handHeld", 0, SHOT_HANDHELD},
    {"interlace", 0, SHOT_INTLC},
    {"frameCount", 0, SHOT_FRAMECNT},
    {"biastime", 0, SHOT_BIASTIME},
    {"rawBackPlateWidth", 0, SHOT_PLATEW},
    {"processFormat", 0, SHOT_16BITSRC},
    {"squeeze", 0, SHOT_SQEZ},
    {"queueLength", 0, SHOT_QLEN},
    {"hiRezFactor", 0, SHOT_HIREZ},
    {"alphaLevels", 0, SHOT_ALFLEV},
    {"rangeAdjust", 0, SHOT_RANGEADJ},
    {"syncCode", 0, SHOT_SYNC},
    {"bgEnable", 0, SHOT_SCNENA},
    {"bgLuma", 0, SHOT_SCNLUMA},
    {"bgChroma", 0, SHOT_SCNCHROMA},
    {"bgHue", 0, SHOT_SCNHUE},
    {"bgHueTolerance", 0, SHOT_SCNHUETOL},
    {"bgRadius", 0, SHOT_SCNRAD},
    {"bgCoverage", 0, SHOT_SCNCOV},
    {"keepAlpha", 0, SHOT_KEEPALPHA},
    {"trackerFilterType", 0, SHOT_SUPVFILT},
    {"storeFormat", 0, SHOT_16BITOUT},
    {"renderFile", 0, SHOT_RENDER_FILE},
    {"renderSettings", 0, SHOT_RENDER_SET},
    {"renderCompression", 0, SHOT_RENDER_COMPR},
    {"renderReady", 0, SHOT_RENDER_READY},
    {"batchMode", 0, SHOT_RENDER_READY},
    {"previewFile", 0, SHOT_PREVIEW_FILE},
    {"previewSettings", 0, SHOT_PREVIEW_SET},
    {"previewCompression", 0, SHOT_PREVIEW_COMPR},
    {"doCorners", 0, SHOT_DO_CORNERS},
    {"isSurvey", 0, SHOT_IS_SURVEY},
    {"enableRolling", 0, SHOT_ENABLE_ROLLING},
    {"rollingShutter", 0, SHOT_ROLLING_SHUTTER},
    {"uvMapFileName", 0, SHOT_UVMAP_FILE},
    {"undistortSequence", 0, SHOT_UNDISTORT_SEQUENCE},
    {"redistortSequence", 0, SHOT_REDISTORT_SEQUENCE},
    {"geoChannel", 0, SHOT_GEO_CHANNEL},
    {"geoAlphaPolarity", 0, SHOT_GEO_ALPHA_POLARITY},
    {"lensflowState", 0, SHOT_LENSFLOW_STATE},
    {"decimate", 0, SHOT_DECIMATE},
    {"nnModel", 0, SHOT_NN_MODEL},
    {"nnTileWidth", 0, SHOT_NN_TILE_WIDTH},
    {"nnTileHeight", 0, SHOT_NN_TILE_HEIGHT},
    {"nnTilesPerBatch", 0, SHOT_NN_TILES_PER_BATCH},
    {"nnMinAmplitude", 0, SHOT_NN_MIN_AMPLITUDE},
    {"nnMinContrast", 0, SHOT_NN_MIN_CONTRAST},
    {"nnBlipDensity", 0, SHOT_NN_BLIP_DENSITY},
    {"liTracking", 0, SHOT_LI_TRACKING},
    {"matchFrameNumbers", 0, SHOT_MATCH_FRAME_NUMBERS},
    {"shutterAngle", 0, SHOT_SHUTTER_ANGLE},
    {"shutterPhase", 0, SHOT_SHUTTER_PHASE},
    {"savedWidth", 0, SHOT_SAVED_WIDTH},
    {"savedHeight", 0, SHOT_SAVED_HEIGHT},
    {"originalPresetID", 0, SHOT_ORIGINAL_PRESET_ID},
    {"priorSpline", 0, SHOT_PRIOR_SPLINE},
    {"bigBlipSize", 0, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE},
    {"smallBlipSize", 0, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE},
    {"bigBlipDensity", 0, SHOT_BLIPAR, SHOT_BLIPAR_BIGDENS},
    {"smallBlipDensity", 0, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS},
    {"edgeSize", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_SIZE},
    {"edgeThreshold", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_THRESHOLD},
    {"edgeContrast", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_CONTRAST},
    {"edgeMinLength", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_MIN_LENGTH},
    {"edgeIntersect", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_INTERSECT},
    {"edgeIntersectMargin", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_INTERSECT_MARGIN},
    {"edgeCutoff", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_CUTOFF},
    {"edgeUsable", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_USABLE},
    {"edgeCurvature", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_CURVATURE},
    {"edgeSharpness", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_SHARPNESS},
    {"edgeSaturated", 0, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_SATURATED},
};

}  // namespace

int MrvShotListThing::ElementCount() {
  const MrvI* scene = Scene();
  // With no scene the count is 0, which makes `Element` refuse every index without a scene test of
  // its own.
  return scene ? Db(*scene).CountOrZero(SHOT) : 0;
}

TslPtr MrvShotListThing::Element(int index, int atLine) {
  // Scripts count shots from 1: with three shots, 1 to 3 give shots 0 to 2, while 0 and 4 are
  // errors. "indexInShot" adds the 1 back.
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  return new MrvShotThing(interp, index - 1, atLine);
}

TslPtr MrvShotListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  // The returned flag, not `result`, tells whether the call was taken.
  if (UserAttributeCall(name, SHOT, SHOT_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

TslPtr MrvShotListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  // The scene is tested in the loop condition, so without one the lookup ends at once and finds
  // nothing.
  for (int shot = 0; scene && shot < Db(*scene).CountOrZero(SHOT); ++shot) {
    // The table can have empty slots, so `Has` comes before the name is read. When shots share a
    // name, the one with the lowest index is found.
    if (Db(*scene).Has(SHOT, shot) && Shots(*scene).GetShotName(shot) == key)
      return new MrvShotThing(interp, shot, atLine);
  }
  return nullptr;
}

// The search order decides what a shared name means: computed values first, then the prep and
// curve objects, then the user's attributes, and the stored values last. A user attribute can
// therefore hide a stored value but not a computed one. `SetAttribute` puts user attributes before
// stored ones too, so that reading and writing such a name reach the same value.
TslPtr MrvShotThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(SHOT)) return nullptr;
  if (const Attribute* entry = FindThingEntry<Attribute>({kComputed}, name)) return entry->get(*this, atLine);
  // This one belongs to the shot itself, so it is made with `SHOT` and the shot's index; "preset"
  // gives a list instead.
  if (name == "live") return new MrvPrepSetThing(interp, SHOT, first, atLine);
  if (name == "preset") return new MrvShotPrepListThing(interp, first, atLine);
  if (name == "kurve" || name == "kurveMode") return NewKurveList(interp, first, atLine);
  if (TslPtr own = GetUserAttribute(interp, SHOT, first, SHOT_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, SHOT, first);
}

bool MrvShotThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // True means that the assignment has been dealt with, even though nothing is stored. False is
  // for a name or value that is not accepted.
  if (!Live(SHOT)) return true;
  // These four convert the value themselves, so a missing one is stopped before any setter or the
  // "nm" branch sees it. The error is raised here, and true keeps the assignment from also
  // counting as refused.
  if (!value && (name == "nm" || name == "alphaName" || name == "aspect" || name == "skipFrame")) {
    Error("No value to assign to shot attribute '" + std::string(name) + "'");
    return true;
  }
  if (const Attribute* entry = FindThingEntry<Attribute>({kComputed}, name))
    return entry->set && entry->set(*this, value);
  // Has to come before the stored values, where "nm" is marked read-only.
  if (name == "nm") {
    // The footage changes: what the shot shows is read anew.
    const std::optional<std::string> file = TextOf(value);
    if (!file) return false;
    Shots(*interp.scene).SetShotName(first, *file);
    // After the new name is set, since the footage is found through it.
    ReopenShotFootage(*interp.scene, first);
    return true;
  }
  if (SetUserAttribute(interp, SHOT, first, SHOT_UATTR, name, value)) return true;
  return SetKeyedAttribute(interp, value, name, kStoredValues, SHOT, first);
}

// Most branches test the arguments along with the name, so a call such as `Spline` with a text
// falls through to the member table at the end. The three metadata calls answer a mismatch
// themselves, and `Image` does not look at its arguments.
TslPtr MrvShotThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(SHOT)) return nullptr;
  if (name == "Image")
    return new MrvImageThing(interp, Shots(*interp.scene).GetShotImage(first, Frame()), call.line, true);
  if (name == "Flush" && call.Count() == 0) {
    FlushShot(*interp.scene, first);
    return nullptr;
  }
  MrvI& scene = *interp.scene;
  // The current frame's metadata.
  if (name == "MetaPresent" || name == "MetaNameByIndex" || name == "MetaValueByIndex") {
    const int frame = Frame();
    if (name == "MetaPresent") {
      // The argument pattern is tested inside the branch, as this call takes a name and the other
      // two an index.
      if (!call.Matches("s")) return call.NoSuchMember();
      return call.Result(Shots(scene).HasShotMeta(first, frame, call.Text(0)));
    }
    if (!call.Matches("n")) return call.NoSuchMember();
    // Scripts count the entries from 1.
    const int entry = call.Int(0) - 1;
    return call.Result(name == "MetaNameByIndex" ? Shots(scene).GetShotMetaName(first, frame, entry)
                                                 : Shots(scene).GetShotMetaValueAt(first, frame, entry));
  }
  // The roto splines, in drawing order.
  const int splines = Db(scene).CountOrZero(SHOT, first, SHOT_SPLINES);
  if (name == "NSpline" && call.Count() == 0) return call.Result(splines);
  if (name == "Spline" && call.Matches("n")) {
    // From 1 up to and including the count: with four splines, 4 is the last valid index and is
    // passed on as 3.
    if (call.Int(0) < 1 || call.Int(0) > splines) return call.Error("invalid spline index");
    return new MrvSplineThing(interp, Shots(scene).GetShotSpline(first, call.Int(0) - 1), call.line);
  }
  // The search runs over the whole scene's splines by name, and the first match by index gives the
  // answer. The other spline calls here use positions in this shot's own list.
  if (name == "insideSpline" && call.Matches("sp")) {
    const std::string wanted = call.Text(0);
    for (int spline = 0; spline < Db(scene).CountOrZero(SPLINE); ++spline) {
      // Deleted splines can leave empty slots, which must be passed over before the name is read.
      if (!Db(scene).Has(SPLINE, spline) || Db(scene).GetS(SPLINE, spline, SPLINE_NAME) != wanted) continue;
      // The shape is taken at the current frame, so the same point can be inside at one frame and
      // outside at another.
      const scene::Spline shape(scene, spline, Frame(), 0.001);
      const MvPoint p = call.PointAt(1);
      // The spline test works with x scaled by the aspect, while scripts give x from -1 to 1
      // across the image. At an aspect of 2, the point (0.5, 0.5) is tested as (1, 0.5). Without
      // the factor the shape would be tested against a squeezed point.
      return call.Result(shape.IsInside(p.x * Shots(scene).GetShotAspect(first), p.y));
    }
    return call.Error("spline name not found");
  }
  if (name == "MoveSpline" && call.Matches("nn")) {
    const int from = call.Int(0), to = call.Int(1);
    // Both positions are checked before anything moves, so a bad target can't leave the spline
    // taken out and not put back.
    if (from < 1 || from > splines || to < 1 || to > splines) return call.Error("invalid from/to spline index");
    // The spline is removed first, as an argument of the insertion, so `to` is its position in the
    // finished order. From A B C D, moving 1 to 3 leaves B C D, and inserting at index 2 gives B C
    // A D. Moving 4 to 2 gives A D B C. Moving to the last place inserts at the end of the
    // shortened list.
    if (from != to) Shots(scene).InsertShotSpline(first, to - 1, Shots(scene).RemoveShotSpline(first, from - 1));
    return nullptr;
  }
  // Last, so that the names handled above win over the table.
  return CallThingMember(*this, {ShotMediaMembers()}, name, call);
}

TslPtr MrvShotMetaThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(SHOT)) return nullptr;
  // The frame as the script has it: one before the shot's first has no image, so its metadata reads empty.
  const std::shared_ptr<const ImgBuffer> image = Shots(*interp.scene).GetShotImage(first, Frame());
  // A shot image that can't be had gives an empty text, which the numeric form below turns into 0.
  const std::string text = image ? image->FindMeta(name) : std::string();
  const TslCall reply{interp, {}, atLine};
  // `second` is the form chosen when the object was made: 0 for "metastr", 1 for "metanum". `atof`
  // reads as far as the text is a number, so "23.976 fps" gives 23.976. A text that doesn't start
  // with a number gives 0, which a script can't tell from a stored 0.
  return second ? reply.Result(std::atof(text.c_str())) : reply.Result(text);
}

namespace {

// Distance and the five angles each have a mode, a value and a weight. Only the angles' value rows
// carry `KA_DEGREES`; distance, modes and weights are not angles. Reading and writing both use
// this table, so a flag changed here affects both directions.
constexpr KeyedAttribute kStereoValues[] = {
    {"dominance", 0, SHOT_STDOMIN},
    {"distanceMode", 0, SHOT_STIOD_MD},
    {"directionMode", 0, SHOT_STDIR_MD},
    {"elevationMode", 0, SHOT_STELEV_MD},
    {"vergenceMode", 0, SHOT_STVERG_MD},
    {"tiltMode", 0, SHOT_STTILT_MD},
    {"rollMode", 0, SHOT_STROLL_MD},
    {"distance", 0, SHOT_STIOD_VAL},
    {"direction", KA_DEGREES, SHOT_STDIR_VAL},
    {"elevation", KA_DEGREES, SHOT_STELEV_VAL},
    {"vergence", KA_DEGREES, SHOT_STVERG_VAL},
    {"tilt", KA_DEGREES, SHOT_STTILT_VAL},
    {"roll", KA_DEGREES, SHOT_STROLL_VAL},
    {"distanceWeight", 0, SHOT_STIOD_WEI},
    {"directionWeight", 0, SHOT_STDIR_WEI},
    {"elevationWeight", 0, SHOT_STELEV_WEI},
    {"vergenceWeight", 0, SHOT_STVERG_WEI},
    {"tiltWeight", 0, SHOT_STTILT_WEI},
    {"rollWeight", 0, SHOT_STROLL_WEI},
};

}  // namespace

// `first` is the pair's left shot, as `PairOf` found it when the object was made, so the pair's
// stored values are read from and written to that shot. "stereo" therefore gives the same values
// from either eye.
TslPtr MrvStereoShotThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(SHOT)) return nullptr;
  MrvI& scene = *interp.scene;
  const TslCall reply{interp, {}, atLine};
  // A shot that has left its pair since the object was made has no eyes to give.
  if (name == "left") return Shots(scene).IsStereoShot(first) ? new MrvShotThing(interp, first, atLine) : nullptr;
  if (name == "right") {
    // Negative when the pair has been broken up since, in which case there is no right shot to
    // give.
    const int right = Shots(scene).GetStereoPartner(first);
    return right < 0 ? nullptr : new MrvShotThing(interp, right, atLine);
  }
  if (name == "anyLock") return reply.Result(Shots(scene).GetStereoLockSummary(first));
  // "locked" and "keyed" are two halves of the same lock word at the current frame. "anyLock" is a
  // summary that takes no frame.
  if (name == "locked") return reply.Result(Shots(scene).GetStereoLockWord(first, Frame()).States());
  if (name == "keyed") return reply.Result(Shots(scene).GetStereoLockWord(first, Frame()).Marks());
  return GetKeyedAttribute(interp, name, kStereoValues, atLine, SHOT, first);
}

// Only the names in `kStereoValues` can be assigned. "left", "right" and the lock words are not
// among them; the locks are changed through `SetWithKey` and `Truncate`.
bool MrvStereoShotThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!Live(SHOT)) return true;
  return SetKeyedAttribute(interp, value, name, kStereoValues, SHOT, first);
}

TslPtr MrvStereoShotThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(SHOT)) return nullptr;
  // The current frame is part of the test, here and in the two calls below. Before the shot's
  // first frame these calls are answered as unknown members, and no negative frame reaches the
  // lock or path functions.
  if (name == "SetWithKey" && call.Matches("nn") && Frame() >= 0) {
    Shots(*interp.scene).SetStereoLocks(first, Frame(), call.Int(0), call.Int(1));
    return nullptr;
  }
  if (name == "Truncate" && call.Matches("n") && Frame() >= 0) {
    Shots(*interp.scene).TruncateStereoLocks(first, Frame(), call.Int(0));
    return nullptr;
  }
  if (name == "SetViaStereo" && call.Matches("nn") && Frame() >= 0) {
    // On the current frame only; the sign of the direction chooses which eye is derived, and 0 neither.
    const int direction = call.Int(0);
    // Keeps only the two known path bits, so other bits in the script's number have no effect.
    const int paths = call.Int(1) & (kStereoSeedPaths | kStereoSolvedPaths);
    // A direction of 0 is a valid call that changes nothing.
    if (direction != 0) {
      // The size of the direction is dropped: 7 becomes 1 and -5 becomes -1. The frame is passed
      // as both start and end, which limits the work to that one frame.
      SetViaStereo(*interp.scene, first, Frame(), Frame(), direction > 0 ? 1 : -1, paths,
                   StereoValueSource::TracksUnlessAsIs);
    }
    return nullptr;
  }
  return call.NoSuchMember();
}
