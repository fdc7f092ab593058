/*
 * Reads and writes a shot's values in the scene database and answers questions about its images
 * from shotCaches. Plain values are single reads or writes at an address made of SHOT, the shot's
 * index and an attribute, while animated ones go through a key track. Image questions go through
 * CacheOf and fall back to a default answer when the shot has no cache. Lens questions split by
 * type: the classic lens has named tracks of its own, and the other types keep their parameters in
 * numbered slots.
 */
#include <algorithm>
#include "core/base/config.h"
#include "core/image/img_buffer.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_slots.h"
#include "scene/items/lens_types.h"
#include "scene/items/mrvi.h"
#include "scene/items/shot_images.h"

namespace {

// Accepts any index, including the -1 of a failed lookup, and also returns null when the slot
// itself is empty. The pointer is borrowed: shotCaches keeps the ownership, so it must not be held
// across a change to that list.
ShotImages* CacheOf(const ShotAccess& shots, int shot) {
  return shot >= 0 && shot < std::ssize(shots.shotCaches) ? shots.shotCaches[shot].get() : nullptr;
}

/// Zeros without a cache, and the stand-in values without a reader.
ShotImages::Source SourceOf(const ShotAccess& shots, int shot) {
  const ShotImages* cache = CacheOf(shots, shot);
  return cache ? cache->DescribeSource().value_or(ShotImages::Source()) : ShotImages::Source{0, 0, 0};
}

// The address of the first slot. ShotAdvParmTrack counts from the same attribute, so the two have
// to change together.
Address LensSlots(int shot) { return {SHOT, shot, SHOT_PRELENSPARAM}; }

// The tracks by which a classic lens is judged, each with the value that counts as no distortion.
// ShotLensAtDefaults and ShotLensAnyAnimated both walk this table, so a further classic parameter
// needs an entry here. SHOT_PRESCALE has none, so a changed scale alone leaves the lens at its
// defaults.
constexpr std::pair<int, double> kClassicLensNeutrals[] = {
    {SHOT_PREDISTORT, 0}, {SHOT_PRECUBIC, 0}, {SHOT_PREQUARTIC, 0}, {SHOT_PREECCENTRICITY, 1}, {SHOT_PREVSCALE, 1}};

}  // namespace

// The bits in `groups` choose which coefficients are written; those of a group not asked for keep
// their values.
void SetShotCoarseCoefDefaults(MrvI& scene, int shot, int groups) {
  // The literal's type is the type handed to Put: 7 goes in as an int, which GetShotBigBlipSize
  // reads back as one, and 45.0 as a double. Adding or dropping a decimal point below therefore
  // changes more than the look of the number.
  const auto put = [&](int entry, auto value) { scene.Put(value, SHOT, shot, SHOT_BLIPAR, entry); };
  if (groups & kSpotBlipCoefs) {
    put(SHOT_BLIPAR_BIGSIZE, 7);
    put(SHOT_BLIPAR_BIGDENS, 0.001);
    // The 1.0 keeps the division in floating point, giving about 0.0278; 1 / 36 would give 0.
    put(SHOT_BLIPAR_BIGMATCH, 1.0 / 36);
    put(SHOT_BLIPAR_BIGMARG, 1.0 / 360);
    put(SHOT_BLIPAR_SMLSIZE, 7);
    put(SHOT_BLIPAR_SMLDENS, 0.002);
    put(SHOT_BLIPAR_SMLMATCH, 1.0 / 36);
    put(SHOT_BLIPAR_SMLMARG, 1.0 / 360);
  }
  if (groups & kEdgeBlipCoefs) {
    put(SHOT_BLIPAR_EDGE_SIZE, 7);
    // About 0.0244; the saturated value below, with the same divisor, is about 0.244.
    put(SHOT_BLIPAR_EDGE_THRESHOLD, 800.0 / 32767);
    put(SHOT_BLIPAR_EDGE_CONTRAST, 0.2);
    put(SHOT_BLIPAR_EDGE_MIN_LENGTH, 12);
    put(SHOT_BLIPAR_EDGE_INTERSECT, 18);
    put(SHOT_BLIPAR_EDGE_INTERSECT_MARGIN, 4);
    put(SHOT_BLIPAR_EDGE_CUTOFF, 3);
    put(SHOT_BLIPAR_EDGE_USABLE, 10);
    put(SHOT_BLIPAR_EDGE_CURVATURE, 33.75);
    put(SHOT_BLIPAR_EDGE_SHARPNESS, 45.0);
    put(SHOT_BLIPAR_EDGE_SATURATED, 8000.0 / 32767);
  }
}

std::string ShotAccess::GetShotName(int shot) const { return self().GetS(SHOT, shot, SHOT_NAME); }
std::string ShotAccess::GetShotAlphaName(int shot) const { return self().GetS(SHOT, shot, SHOT_ALPHANAME); }
Ruid ShotAccess::GetShotUniqueId(int shot) const { return self().Get<Ruid>(SHOT, shot, SHOT_RUID); }
int ShotAccess::GetShotStart(int shot) const { return self().Get<int>(SHOT, shot, SHOT_START); }
int ShotAccess::GetShotEnd(int shot) const { return self().Get<int>(SHOT, shot, SHOT_END); }
double ShotAccess::GetShotAspect(int shot) const { return self().Get<double>(SHOT, shot, SHOT_ASPECT); }
double ShotAccess::GetShotSrcAspect(int shot) const { return self().Get<double>(SHOT, shot, SHOT_SRCASP); }
double ShotAccess::GetShotRefAspect(int shot) const { return self().Get<double>(SHOT, shot, SHOT_REFASP); }
double ShotAccess::GetShotRate(int shot) const { return self().Get<double>(SHOT, shot, SHOT_RATE); }
double ShotAccess::GetShotRawBackPlateWidth(int shot) const { return self().Get<double>(SHOT, shot, SHOT_PLATEW); }
double ShotAccess::GetShotSqueeze(int shot) const { return self().Get<double>(SHOT, shot, SHOT_SQEZ); }
double ShotAccess::GetShotShutterAngle(int shot) const { return self().Get<double>(SHOT, shot, SHOT_SHUTTER_ANGLE); }
double ShotAccess::GetShotShutterPhase(int shot) const { return self().Get<double>(SHOT, shot, SHOT_SHUTTER_PHASE); }
int ShotAccess::GetShotLensType(int shot) const { return self().Get<int>(SHOT, shot, SHOT_PRELENSTYPE); }
double ShotAccess::GetShotStabOutAspect(int shot) const { return self().Get<double>(SHOT, shot, SHOT_GYRO_OUTASP); }
int ShotAccess::GetShotBigBlipSize(int shot) const {
  return self().Get<int>(SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE);
}
int ShotAccess::GetShotSmallBlipSize(int shot) const {
  return self().Get<int>(SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE);
}
bool ShotAccess::IsShotSkipFrame(int shot, int frame) const {
  return self().Get<char>(SHOT, shot, SHOT_SKIPFRAME, frame);
}
// Looks at the lowest bit alone: a mode of 3 answers true and a mode of 2 false.
bool ShotAccess::IsShot360(int shot) const { return self().Get<int>(SHOT, shot, SHOT_VRMODE) & 1; }

void ShotAccess::SetShotName(int shot, std::string_view text) { self().PutS(text, SHOT, shot, SHOT_NAME); }
void ShotAccess::SetShotStart(int shot, int value) { self().Put(value, SHOT, shot, SHOT_START); }
void ShotAccess::SetShotEnd(int shot, int value) { self().Put(value, SHOT, shot, SHOT_END); }
// This counts source frames, before GetShotLength doubles them for an interlaced shot.
void ShotAccess::SetShotFrameCount(int shot, int value) { self().Put(value, SHOT, shot, SHOT_FRAMECNT); }
void ShotAccess::SetShotRefAspect(int shot, double value) { self().Put(value, SHOT, shot, SHOT_REFASP); }
void ShotAccess::SetShotShutterAngle(int shot, double value) { self().Put(value, SHOT, shot, SHOT_SHUTTER_ANGLE); }
void ShotAccess::SetShotShutterPhase(int shot, double value) { self().Put(value, SHOT, shot, SHOT_SHUTTER_PHASE); }
void ShotAccess::SetShotSyncCode(int shot, int value) { self().Put(value, SHOT, shot, SHOT_SYNC); }
void ShotAccess::SetShotSurvey(int shot, int value) { self().Put(value, SHOT, shot, SHOT_IS_SURVEY); }
void ShotAccess::SetShotRolling(int shot, int value) { self().Put(value, SHOT, shot, SHOT_ENABLE_ROLLING); }
void ShotAccess::SetShotGeoAlphaPolarity(int shot, int value) {
  self().Put(value, SHOT, shot, SHOT_GEO_ALPHA_POLARITY);
}
void ShotAccess::SetShotHiRez(int shot, int value) { self().Put(value, SHOT, shot, SHOT_HIREZ); }
void ShotAccess::SetShotLiTracking(int shot, int value) { self().Put(value, SHOT, shot, SHOT_LI_TRACKING); }
void ShotAccess::SetShotTrackerFilter(int shot, int value) { self().Put(value, SHOT, shot, SHOT_SUPVFILT); }
void ShotAccess::SetShotHandHeld(int shot, int value) { self().Put(value, SHOT, shot, SHOT_HANDHELD); }
void ShotAccess::SetShotKeepAlpha(int shot, int value) { self().Put(value, SHOT, shot, SHOT_KEEPALPHA); }
void ShotAccess::SetShotProcessFormat(int shot, int value) { self().Put(value, SHOT, shot, SHOT_16BITSRC); }
// A negative value makes GetShotOutputFormat fall back on the format set by SetShotProcessFormat.
void ShotAccess::SetShotStoreFormat(int shot, int value) { self().Put(value, SHOT, shot, SHOT_16BITOUT); }

void ShotAccess::SetGreenScreenDefaults(int shot) {
  self().Put(false, SHOT, shot, SHOT_SCNENA);
  for (const auto& [attribute, value] : {std::pair{SHOT_SCNLUMA, 0.375},
                                         {SHOT_SCNCHROMA, 0.25},
                                         {SHOT_SCNHUE, -135.0},
                                         {SHOT_SCNHUETOL, 10.0},
                                         {SHOT_SCNRAD, 20.0},
                                         {SHOT_SCNCOV, 75.0}}) {
    // The first pair in the list fixes the type of the rest, so each value reaches Put as a
    // double.
    self().Put(value, SHOT, shot, attribute);
  }
}

int ShotAccess::GetShotSpline(int shot, int position) const {
  return self().Get<int>(SHOT, shot, SHOT_SPLINES, position);
}

// Takes the entry out of the shot's list and returns the spline's index; the spline itself is not
// deleted here. Together with InsertShotSpline this moves a spline: remove at 3, then insert the
// result at 1.
int ShotAccess::RemoveShotSpline(int shot, int position) {
  // Read before the deletion, after which this position no longer holds the removed entry.
  const int spline = GetShotSpline(shot, position);
  self().Delete(1, SHOT, shot, SHOT_SPLINES, position);
  return spline;
}

void ShotAccess::InsertShotSpline(int shot, int position, int spline) {
  // The insertion opens a slot for the Put that follows. A Put alone would overwrite the spline
  // already at that position.
  self().Insert(1, SHOT, shot, SHOT_SPLINES, position);
  self().Put(spline, SHOT, shot, SHOT_SPLINES, position);
}

void ShotAccess::ClearShotAvgVel(int shot, int first, int last) {
  // Both ends are included, so 10 to 14 writes five entries. When `last` lies well before `first`
  // the count would be negative, and as a vector size that would turn into a huge number; the max
  // makes it an empty run instead.
  self().PutRun(std::vector(std::max(last - first + 1, 0), self().GetListDefault<MvPoint>(SHOT, shot, SHOT_AVGVEL)),
                SHOT, shot, SHOT_AVGVEL, first);
}

// How many shot frames one source frame yields: two when the even or odd mode makes a frame of
// each field, one in the other modes, including those that keep a single field. The methods here
// that turn source frames into shot frames multiply by it, and those going back divide.
int ShotAccess::GetShotFieldFactor(int shot) const {
  const int mode = self().Get<int>(SHOT, shot, SHOT_INTLC);
  return mode == INTERLACE_EVEN || mode == INTERLACE_ODD ? 2 : 1;
}

// Independent of the field factor: INTERLACE_SECOND_ONLY answers true here, yet has a factor of 1.
bool ShotAccess::IsSecondFieldParity(int shot) const {
  const int mode = self().Get<int>(SHOT, shot, SHOT_INTLC);
  return mode == INTERLACE_ODD || mode == INTERLACE_SECOND_ONLY;
}

// In shot frames: a stored count of 100 gives 200 for an interlaced shot and 100 otherwise.
int ShotAccess::GetShotLength(int shot) const {
  return self().Get<int>(SHOT, shot, SHOT_FRAMECNT) * GetShotFieldFactor(shot);
}

// The span is half-open, hence the + 1 on the shot's last frame. For a shot from 0 to 99 and frame
// 40, no flags give {40, 41}, kDeleteKeysOnward gives {40, 100}, or {0, 41} when backward, and
// kDeleteAllKeys gives {0, 100}. The last flag wins over the other, and `backward` matters only
// with kDeleteKeysOnward.
FrameSpan ShotAccess::KeyDeletionSpan(int shot, int frame, int flags, bool backward) const {
  const FrameSpan all{GetShotStart(shot), GetShotEnd(shot) + 1};
  if (flags & kDeleteAllKeys) return all;
  if (!(flags & kDeleteKeysOnward)) return {frame, frame + 1};
  return backward ? FrameSpan{all.first, frame + 1} : FrameSpan{frame, all.end};
}

// Padding is a fraction of the unpadded width. With 0.1 on either side, a raw width of 20 and a
// squeeze of 2, the result is 1.2 * 20 * 2 = 48.
double ShotAccess::GetShotBackPlateWidth(int shot) const {
  const double padding = self().Get<double>(SHOT, shot, SHOT_PREPADL) + self().Get<double>(SHOT, shot, SHOT_PREPADR);
  return (1 + padding) * GetShotRawBackPlateWidth(shot) * GetShotSqueeze(shot);
}

// Unlike GetShotBackPlateWidth, this leaves the squeeze out of the width and applies it to the
// height. Vertical padding is a fraction of the unpadded height. A raw width of 36 with no
// padding, a squeeze of 1 and a reference aspect of 1.5 gives 36 by 24. Both results are rounded
// to single precision.
MvPoint ShotAccess::GetShotEffectivePlateSize(int shot) const {
  const auto padded = [&](int before, int after) {
    return (1 + self().Get<double>(SHOT, shot, before) + self().Get<double>(SHOT, shot, after)) *
           GetShotRawBackPlateWidth(shot);
  };
  return {static_cast<float>(padded(SHOT_PREPADL, SHOT_PREPADR)),
          static_cast<float>(padded(SHOT_PREPADT, SHOT_PREPADB) * GetShotSqueeze(shot) / GetShotRefAspect(shot))};
}

int ShotAccess::GetShotOutputFormat(int shot) const {
  const int stored = self().Get<int>(SHOT, shot, SHOT_16BITOUT);
  return stored >= 0 ? stored : self().Get<int>(SHOT, shot, SHOT_16BITSRC);
}

// A camera is an object that is its own parent, and the first one on the shot wins. An object
// without a parent reads as -1, which can't equal its index. The result is -1 when the shot has no
// camera, so callers must test it before using it as an index.
int ShotAccess::GetShotCamera(int shot) const {
  for (int object = 0; object < self().Count(OBJECT); ++object) {
    if (self().GetOr(-1, OBJECT, object, OBJ_PARENT) == object && self().GetObjShot(object) == shot) return object;
  }
  return -1;
}

int ShotAccess::GetCameraConfigMest(int shot) const {
  const int camera = GetShotCamera(shot);
  return camera < 0 ? 0 : GlobalConfig().Integer(self().Get<int>(OBJECT, camera, OBJ_COCO), FourCC("mest"));
}

int ShotAccess::GetShotRawWidth(int shot) const { return SourceOf(*this, shot).width; }
int ShotAccess::GetShotRawHeight(int shot) const { return SourceOf(*this, shot).height; }
// Source frames, not fields, and 0 without a cache. GetShotActualLength differs on both points.
int ShotAccess::GetShotRawLength(int shot) const { return SourceOf(*this, shot).frameCount; }
std::string ShotAccess::GetShotReaderName(int shot) const { return SourceOf(*this, shot).name; }

// With a source, this is its length in shot frames, so 100 interlaced frames give 200. Without a
// cache or a describable source it is the default count of ShotImages::Source, which is not
// multiplied by the field factor.
int ShotAccess::GetShotActualLength(int shot) const {
  const ShotImages* cache = CacheOf(*this, shot);
  const auto source = cache ? cache->DescribeSource() : std::nullopt;
  return source ? source->frameCount * GetShotFieldFactor(shot) : ShotImages::Source().frameCount;
}

// Scales the source's numbering to shot frames: a first number of 1001 becomes 2002 in an
// interlaced shot.
int ShotAccess::GetShotFirstFrameOffset(int shot) const {
  const int first = SourceOf(*this, shot).firstFrameNumber;
  return first ? first * GetShotFieldFactor(shot) : 0;
}

// The number added for display comes from the source when the shot matches frame numbers, and from
// the user's preference otherwise.
int ShotAccess::GetFrameUIOffset(int shot) const {
  return self().Get<bool>(SHOT, shot, SHOT_MATCH_FRAME_NUMBERS) ? GetShotFirstFrameOffset(shot) : PrefInt(Pref::first1);
}

// Const because no scene value changes. FrameNumberOffset holds a single offset, so the shot this
// was last called for decides it.
void ShotAccess::UpdateFrameUIOffset(int shot) const { FrameNumberOffset = GetFrameUIOffset(shot); }

// The size after processing, which can differ from the raw width and height. Without a cache it is
// the default size of ShotImages::Source, not the zeros that GetShotRawWidth and GetShotRawHeight
// return.
ShotImageSize ShotAccess::GetShotImageSize(int shot) const {
  if (const ShotImages* cache = CacheOf(*this, shot)) return cache->ProcessedSize();
  const ShotImages::Source standIn;
  return {standIn.width, standIn.height};
}

double ShotAccess::GetShotPixelAspect(int shot) const {
  const auto [width, height] = GetShotImageSize(shot);
  // The image's aspect over its pixel ratio: 1920 by 1080 at 16:9 gives 1, and 1440 by 1080 at
  // 16:9 gives about 1.33. Multiplying by the aspect first keeps the division in floating point.
  return height * GetShotAspect(shot) / width;
}

// The caller shares ownership, so the image stays alive for as long as the pointer is held. Null
// when the shot has no cache.
std::shared_ptr<const ImgBuffer> ShotAccess::GetShotImage(int shot, int frame) const {
  ShotImages* cache = CacheOf(*this, shot);
  return cache ? cache->ProcessedImage(frame) : nullptr;
}

namespace {

/// What `read` finds in the frame's image, or `none` without one; the image is let go at once.
template <class T, class Read>
T FromShotImage(const ShotAccess& shots, int shot, int frame, T none, Read read) {
  const std::shared_ptr<const ImgBuffer> image = shots.GetShotImage(shot, frame);
  // T is the type of `none`, so text is made into a std::string while the image is still held.
  // Returning a view into the image could leave the caller with freed memory.
  return image ? T(read(*image)) : none;
}

}  // namespace

// Returns -1 rather than 0 without an image, so that the caller can tell the two apart.
int ShotAccess::GetShotImageDepth(int shot, int frame) const {
  return FromShotImage(*this, shot, frame, -1, [](const ImgBuffer& image) { return image.Depth(); });
}
int ShotAccess::GetShotMetaCount(int shot, int frame) const {
  return FromShotImage(*this, shot, frame, 0, [](const ImgBuffer& image) { return image.MetaCount(); });
}
// Each of these metadata calls fetches the frame's image again, so a caller that reads many
// entries does better to hold the result of GetShotImage.
std::string ShotAccess::GetShotMetaName(int shot, int frame, int entry) const {
  return FromShotImage(*this, shot, frame, std::string(),
                       [&](const ImgBuffer& image) { return image.MetaName(entry); });
}
std::string ShotAccess::GetShotMetaValueAt(int shot, int frame, int entry) const {
  return FromShotImage(*this, shot, frame, std::string(),
                       [&](const ImgBuffer& image) { return image.MetaValue(entry); });
}
bool ShotAccess::HasShotMeta(int shot, int frame, std::string_view name) const {
  return FromShotImage(*this, shot, frame, false, [&](const ImgBuffer& image) { return image.HasMeta(name); });
}
// An empty result can also mean that there was no image, for which HasShotMeta answers false.
std::string ShotAccess::GetShotMetaValue(int shot, int frame, std::string_view name) const {
  return FromShotImage(*this, shot, frame, std::string(), [&](const ImgBuffer& image) { return image.FindMeta(name); });
}

std::string ShotAccess::GetShotImageFileName(int shot, int frame) const {
  const ShotImages* cache = CacheOf(*this, shot);
  if (!cache) return {};
  // From shot frame to source frame: in an interlaced shot, frames 10 and 11 both become 5. The
  // check against the raw length below needs the divided number, as that length counts source
  // frames.
  frame /= GetShotFieldFactor(shot);
  return frame >= 0 && frame < GetShotRawLength(shot) ? cache->SourceFileName(frame) : "";
}

// Divides the frame as GetShotImageFileName does, so both fields of a source frame share one alpha
// file.
std::string ShotAccess::GetShotAlphaFileName(int shot, int frame) const {
  const ShotImages* cache = CacheOf(*this, shot);
  return cache ? cache->SourceAlphaFileName(frame / GetShotFieldFactor(shot)) : "";
}

// The animated values from here to the stabilizer's differ only in the track they address and in
// whether a Find method exists. Reading and keying go straight to that track, with the frame
// counted in shot frames.
double ShotAccess::GetShotColor(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PRECOLOR).Get(frame);
}
void ShotAccess::SetShotColorKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PRECOLOR).SetKey(frame, value);
}
// The deletions of the named tracks pass true as the last argument, whereas DeleteShotAdvParmKeys
// leaves it at its default. Keep that difference if these methods are ever folded into one.
bool ShotAccess::DeleteShotColorKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PRECOLOR).DeleteKeys(frame, flags, true);
}
double ShotAccess::GetShotHue(int shot, int frame) const { return self().Track(SHOT, shot, SHOT_PREHUE).Get(frame); }
void ShotAccess::SetShotHueKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PREHUE).SetKey(frame, value);
}
bool ShotAccess::DeleteShotHueKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PREHUE).DeleteKeys(frame, flags, true);
}
double ShotAccess::GetShotExposure(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREEXPOSE).Get(frame);
}
void ShotAccess::SetShotExposureKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PREEXPOSE).SetKey(frame, value);
}
bool ShotAccess::DeleteShotExposureKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PREEXPOSE).DeleteKeys(frame, flags, true);
}
double ShotAccess::GetShotDistort(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREDISTORT).Get(frame);
}
// Distortion, cubic, quartic, eccentricity and vertical scale belong to the classic lens here. For
// another lens type, keys on these tracks have no effect on ShotLensAtDefaults or
// ShotLensAnyAnimated, which look at the numbered slots instead.
void ShotAccess::SetShotDistortKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PREDISTORT).SetKey(frame, value);
}
bool ShotAccess::DeleteShotDistortKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PREDISTORT).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindShotDistortKey(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREDISTORT).FindKey(frame);
}
double ShotAccess::GetShotCubic(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PRECUBIC).Get(frame);
}
void ShotAccess::SetShotCubicKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PRECUBIC).SetKey(frame, value);
}
bool ShotAccess::DeleteShotCubicKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PRECUBIC).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindShotCubicKey(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PRECUBIC).FindKey(frame);
}
double ShotAccess::GetShotQuartic(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREQUARTIC).Get(frame);
}
void ShotAccess::SetShotQuarticKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PREQUARTIC).SetKey(frame, value);
}
bool ShotAccess::DeleteShotQuarticKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PREQUARTIC).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindShotQuarticKey(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREQUARTIC).FindKey(frame);
}
double ShotAccess::GetShotScale(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PRESCALE).Get(frame);
}
void ShotAccess::SetShotScaleKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PRESCALE).SetKey(frame, value);
}
bool ShotAccess::DeleteShotScaleKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PRESCALE).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindShotScaleKey(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PRESCALE).FindKey(frame);
}
double ShotAccess::GetShotVScale(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREVSCALE).Get(frame);
}
void ShotAccess::SetShotVScaleKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PREVSCALE).SetKey(frame, value);
}
bool ShotAccess::DeleteShotVScaleKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PREVSCALE).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindShotVScaleKey(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREVSCALE).FindKey(frame);
}
double ShotAccess::GetShotEccentricity(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREECCENTRICITY).Get(frame);
}
void ShotAccess::SetShotEccentricityKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_PREECCENTRICITY).SetKey(frame, value);
}
bool ShotAccess::DeleteShotEccentricityKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_PREECCENTRICITY).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindShotEccentricityKey(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_PREECCENTRICITY).FindKey(frame);
}
double ShotAccess::GetShotStabFreq(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_GYRO_FREQ).Get(frame);
}
void ShotAccess::SetShotStabFreqKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_GYRO_FREQ).SetKey(frame, value);
}
bool ShotAccess::DeleteShotStabFreqKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_GYRO_FREQ).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindShotStabFreqKey(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_GYRO_FREQ).FindKey(frame);
}
double ShotAccess::GetShotStabRot(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXROT).Get(frame);
}
void ShotAccess::SetShotStabRotKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_GYRO_FIXROT).SetKey(frame, value);
}
bool ShotAccess::DeleteShotStabRotKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXROT).DeleteKeys(frame, flags, true);
}
double ShotAccess::GetShotStabFOV(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXFOV).Get(frame);
}
void ShotAccess::SetShotStabFOVKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_GYRO_FIXFOV).SetKey(frame, value);
}
bool ShotAccess::DeleteShotStabFOVKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXFOV).DeleteKeys(frame, flags, true);
}
double ShotAccess::GetShotStabScale(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXSCL).Get(frame);
}
void ShotAccess::SetShotStabScaleKey(int shot, int frame, double value) {
  self().Track(SHOT, shot, SHOT_GYRO_FIXSCL).SetKey(frame, value);
}
bool ShotAccess::DeleteShotStabScaleKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXSCL).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindShotStabScaleKey(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXSCL).FindKey(frame);
}
// One track holds both coordinates, so a key sets x and y together and a deletion removes both.
MvPoint ShotAccess::GetShotStabDelta(int shot, int frame) const {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXMOT).Get2(frame);
}
void ShotAccess::SetShotStabDeltaKey(int shot, int frame, const MvPoint& value) {
  self().Track(SHOT, shot, SHOT_GYRO_FIXMOT).SetKey2(frame, value);
}
bool ShotAccess::DeleteShotStabDeltaKeys(int shot, int frame, int flags) {
  return self().Track(SHOT, shot, SHOT_GYRO_FIXMOT).DeleteKeys(frame, flags, true);
}

// Puts the stabilizer back to its starting values, discarding its animation. `create` is for a
// shot whose tracks have yet to be made; without it they are taken to exist already, and the key
// type given below goes unused.
void ShotAccess::ResetShotStabilizer(int shot, bool create) {
  MrvI& scene = self();
  const auto reset = [&](int attribute, double value, KeyType type) {
    GenKeyTrack track = scene.Track(SHOT, shot, attribute);
    if (create) track.Create(value, type);
    // Clearing comes before the new key, which would otherwise be deleted with the rest. The
    // single key left at frame 0 makes the value hold for the whole shot.
    track.DeleteKeys(0, kDeleteAllKeys);
    track.SetKey(0, value);
  };
  reset(SHOT_GYRO_FIXMOT, 0, KEY_SMOOTH);
  reset(SHOT_GYRO_FIXSCL, 1, KEY_SMOOTH);
  reset(SHOT_GYRO_FIXROT, 0, KEY_SMOOTH);
  // A quarter of pi is 45 degrees in radians.
  reset(SHOT_GYRO_FIXFOV, kPi / 4, KEY_LINEAR);
  reset(SHOT_GYRO_FREQ, 4, KEY_LINEAR);
  scene.Put(0, SHOT, shot, SHOT_GYRO_MODE);
  scene.Put(2.0, SHOT, shot, SHOT_GYRO_MAXSCL);
  scene.Put(1920, SHOT, shot, SHOT_GYRO_OUTHRES);
  scene.Put(1080, SHOT, shot, SHOT_GYRO_OUTVRES);
  // Matches the 1920 by 1080 set above, so the three belong together. The decimal point matters:
  // 16 / 9 in integers is 1.
  scene.Put(16.0 / 9, SHOT, shot, SHOT_GYRO_OUTASP);
  scene.NewList(Vector(), SHOT, shot, SHOT_GYRO_ACT);
  scene.NewList(Vector(), SHOT, shot, SHOT_GYRO_REF);
}

// Flips the given bits and leaves the others: a mode of 5 toggled with 1 becomes 4, and toggling
// again restores 5.
void ShotAccess::ToggleShotStabModeBits(int shot, int bits) {
  self().Put(self().Get<int>(SHOT, shot, SHOT_GYRO_MODE) ^ bits, SHOT, shot, SHOT_GYRO_MODE);
}

// Slot n lies n attributes after the first. Nothing here checks the parameter, which should run
// from 0 to one less than CountShotAdvParms. Note that it comes before the shot in the arguments
// of this family.
GenKeyTrack ShotAccess::ShotAdvParmTrack(int parameter, int shot) const {
  return self().Track(SHOT, shot, SHOT_PRELENSPARAM + parameter);
}
double ShotAccess::GetShotAdvParm(int parameter, int shot, int frame) const {
  return ShotAdvParmTrack(parameter, shot).Get(frame);
}
void ShotAccess::SetShotAdvParmKey(int parameter, int shot, int frame, double value) {
  ShotAdvParmTrack(parameter, shot).SetKey(frame, value);
}
bool ShotAccess::DeleteShotAdvParmKeys(int parameter, int shot, int frame, int flags) {
  return ShotAdvParmTrack(parameter, shot).DeleteKeys(frame, flags);
}
int ShotAccess::CountShotAdvParmKeys(int parameter, int shot) const {
  return ShotAdvParmTrack(parameter, shot).Count();
}
bool ShotAccess::IsShotAdvParmAnimated(int parameter, int shot) const {
  return !ShotAdvParmTrack(parameter, shot).IsConstant();
}
int ShotAccess::FindShotAdvParmKey(int parameter, int shot, int frame) const {
  return ShotAdvParmTrack(parameter, shot).FindKey(frame);
}
// The count follows the stored lens type, so it has to be asked for again after the type changes.
int ShotAccess::CountShotAdvParms(int shot) const { return LensParamCount(GetShotLensType(shot)); }
// Works from the lens type as stored, so when the lens is being changed the new type must be
// written first for its slots to be the ones reset.
int ShotAccess::ResetShotAdvParms(int shot) {
  return InsertLensSolveParams(self(), GetShotLensType(shot), LensSlots(shot), LensSlotReset::All);
}
void ShotAccess::RescaleShotAdvParms(int shot, double scale) {
  RescaleLensSlots(self(), GetShotLensType(shot), LensSlots(shot), scale);
}
bool ShotAccess::ShotAdvParmsKeyedAt(int shot, int frame) const {
  return LensSlotsKeyedAt(self(), GetShotLensType(shot), LensSlots(shot), frame);
}
// A fisheye counts as distorting even at its defaults, because its projection differs from a
// pinhole camera's. Other lenses count once they leave their defaults.
bool ShotAccess::ShotLensHasDistortion(int shot) const {
  return LensFamilyOf(GetShotLensType(shot)) == LensFamily::Fisheye || !ShotLensAtDefaults(shot);
}

bool ShotAccess::ShotLensAtDefaults(int shot) const {
  const int type = GetShotLensType(shot);
  if (type != kLensClassic) return LensSlotsAtDefaults(self(), type, LensSlots(shot));
  // Ruling out animation first lets the value at frame 0 speak for the whole shot. The comparison
  // is exact, so a cubic term of 0.000001 already counts as a change.
  return !ShotLensAnyAnimated(shot) && std::ranges::all_of(kClassicLensNeutrals, [&](const auto& neutral) {
    return self().Track(SHOT, shot, neutral.first).Get(0) == neutral.second;
  });
}

// One animated parameter is enough. A classic lens is judged by the five tracks of
// kClassicLensNeutrals, so an animated SHOT_PRESCALE doesn't count.
bool ShotAccess::ShotLensAnyAnimated(int shot) const {
  const int type = GetShotLensType(shot);
  if (type != kLensClassic) return LensSlotsAnimated(self(), type, LensSlots(shot));
  return std::ranges::any_of(
      kClassicLensNeutrals, [&](const auto& neutral) { return !self().Track(SHOT, shot, neutral.first).IsConstant(); });
}
