/*
 * Measures a shot's footage and moves settings between the scene, the dialogs and presets.
 * ReadFromShot opens a reader, takes one frame, can reset the shot's range, rate and aspect from
 * it, and then preprocesses that frame to learn its stored size. The settings themselves live in
 * the scene, while the record keeps measured values such as frames, frameBytes and outWidth, which
 * InfoRows combines with the scene's settings. For an interlaced shot the scene's range and rate
 * count fields but readers count whole frames, and FieldsFactorOf gives the ratio between the two.
 */
#include "engine/frames/shot_info.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_preset.h"
#include "engine/formats/alpha_sequence.h"
#include "engine/formats/baff_reader.h"
#include "engine/formats/reader.h"
#include "engine/frames/frame_cache.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_readers.h"
#include "engine/preprocess/prep_pipeline.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"

namespace {

// Fields per frame: 2 for even or odd interlace and 1 for any other mode, so it can serve as a
// divisor.
int FieldsFactorOf(int interlace) { return interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD ? 2 : 1; }

/// A stored answer, or the user's, which is then stored. Without a user the answer is no.
bool AskOnce(MrvI& scene, PrefId pref, const std::string& question, const char* undoName) {
  // A value of -1 stands for a question not answered yet; any other value skips the dialog.
  int answer = PrefInt(pref);
  if (answer == -1) {
    // Any reply but Yes becomes 0 and is stored too, so the question does not return while the
    // preference holds that answer.
    answer = Windows(scene).UserInterface().ShowMessage(question, "Moravelle", app::kYesNo | app::kIconQuestion) ==
                     app::kAnswerYes
                 ? 1
                 : 0;
    SetPref(pref, answer, undoName);
  }
  return answer != 0;
}

// Absent text gives 0, and so does text that does not start with a number, because atof returns 0
// for it. Callers therefore read 0 as "not stated".
double MetaNumber(const ImgBuffer& image, std::string_view name) {
  const std::string& text = image.FindMeta(name);
  return text.empty() ? 0 : std::atof(text.c_str());
}

}  // namespace

// Remembers the field factor the shot has now; SetInterlace compares against it to decide whether
// the range and rate must be converted.
ShotInfo::ShotInfo(MrvI& scene, int shot, std::string fileName) : scene(scene) {
  this->shot = shot;
  this->fileName = std::move(fileName);
  originalAspect = Db(scene).Get<double>(SHOT, shot, SHOT_ASPECT);
  fieldsFactor = FieldsFactorOf(Db(scene).Get<int>(SHOT, shot, SHOT_INTLC));
}

bool ShotInfo::ReadFromShot(bool reset) {
  // fileName is passed by reference and may come back as the name the reader settled on, which the
  // alpha lookup below then uses.
  ReaderPtr reader = OpenShotReader(scene, shot, fileName);
  if (!reader) return false;
  const int factor = FieldsFactorOf(Db(scene).Get<int>(SHOT, shot, SHOT_INTLC));
  fileKind = reader->FormatCode();
  frames = (fileKind == kReaderNoFile ? Db(scene).Get<int>(SHOT, shot, SHOT_FRAMECNT) : reader->FrameCount()) * factor;

  const FetchOptions options{1, Db(scene).Get<int>(SHOT, shot, SHOT_16BITSRC),
                             Db(scene).Get<double>(SHOT, shot, SHOT_RANGEADJ)};
  // Done before the frame is chosen, so that a reset measures the first frame of the footage and
  // not the one at the old start.
  if (reset) Db(scene).Put(0, SHOT, shot, SHOT_START);
  // The start counts fields and the reader counts frames: start 7 with factor 2 reads source frame
  // 3.
  const int sourceFrame = Shots(scene).GetShotStart(shot) / factor;
  ImgPtr image = reader->GetFrame(sourceFrame, options);
  if (!image) {
    // The reader must be handed back on this early exit too; the normal path does so once the last
    // question to it is answered.
    Reader::Release(std::move(reader));
    return false;
  }

  if (reset) {
    Db(scene).Put(0, SHOT, shot, SHOT_START);
    // The end is inclusive and in fields, while the count below is in whole frames: 200 fields
    // give end 199 and count 100.
    Db(scene).Put(frames - 1, SHOT, shot, SHOT_END);
    Db(scene).Put(frames / factor, SHOT, shot, SHOT_FRAMECNT);
    // A rate of 0 from the reader falls back to the preference. If the result is still not
    // positive, 30 is stored, so the shot's rate stays above zero.
    double rate = reader->FrameRate() * factor;
    if (rate == 0) rate = PrefDouble(Pref::defaultFPS);
    Db(scene).Put(rate > 0 ? rate : 30.0, SHOT, shot, SHOT_RATE);

    const int width = reader->Width(), height = reader->Height();
    // 1440 x 1080 is taken as 16:9 and any width of 720 as 4:3, whatever the reader says. Other
    // sizes use the reader's aspect, or square pixels when that is 0.
    double aspect = width == 1440 && height == 1080 ? 16.0 / 9 : width == 720 ? 4.0 / 3 : reader->ImageAspect();
    if (aspect == 0 && height > 0) aspect = double(width) / height;
    // A pixel aspect stated in the metadata overrides the image aspect: 1920 x 1080 at 2.0 gives
    // 3840 / 1080 = 3.556. If it is absent or 1, it is derived the other way round: 720 x 480 at
    // 4:3 gives 0.889.
    double pixelAspect = MetaNumber(*image, "pixelAspect");
    if (pixelAspect > 0 && pixelAspect != 1 && height > 0)
      aspect = width * pixelAspect / height;
    else
      pixelAspect = width > 0 ? aspect / width * height : 1;
    Db(scene).Put(aspect, SHOT, shot, SHOT_REFASP);

    const double squeeze = MetaNumber(*image, "anamorphicSqueeze");
    const bool squeezeStated = squeeze > 0 && squeeze != 1;
    if (squeezeStated) Db(scene).Put(squeeze, SHOT, shot, SHOT_SQEZ);
    // Asks only about wide footage whose metadata states no squeeze of its own. A 720-wide image
    // is never asked about, but 1440 x 1080 is, with a pixel aspect of 1.333.
    if (std::abs(pixelAspect - 1) > 0.001 && !squeezeStated && width > 1000) {
      char question[512];
      std::snprintf(
          question, sizeof question,
          "The pixel aspect ratio is %.3f. When shots with non-square pixels are opened, automatically "
          "initialize the anamorphic squeeze ratio to the pixel aspect ratio? This answer will be saved as an "
          "Image Input preference for future shots with non-square pixels. (You can change the preference or "
          "shot settings later.)",
          pixelAspect);
      if (AskOnce(scene, Pref::autoSqueeze, question, "Auto-set squeeze setting"))
        Db(scene).Put(pixelAspect, SHOT, shot, SHOT_SQEZ);
    }
    // Must follow the write of SHOT_REFASP, as it does in Apply and ApplyPreset.
    UpdatePrepAspect(scene, shot);
    // Only an exact 2:1 image, such as 4096 x 2048, gets as far as the question, because && stops
    // at the first false term.
    if (height > 0 && double(width) / height == 2.0 &&
        AskOnce(scene, Pref::autoVR,
                "Is this a 360VR shot? This will be saved as an Image Input preference for future 2:1 "
                "horizontal:vertical resolution shots.",
                "Auto-360VR setting"))
      SetShotVRMode(scene, shot, 1);
  }

  const AlphaSequenceLoader alpha(fileName, AlphaSequenceModeFor(fileKind), Shots(scene).GetShotAlphaName(shot));
  hasAlpha = false;
  if (alpha.Mode() != AlphaSequenceMode::None) {
    // Alpha images are looked up by the name of the frame's own file; a reader that has no name
    // per frame falls back to the shot's file.
    const std::string frameFile = reader->FrameFileName(sourceFrame);
    hasAlpha = alpha.Apply(sourceFrame, frameFile.empty() ? fileName : frameFile, *image);
  }
  // Taken before preprocessing, so these describe the source image, while outWidth and outHeight
  // describe the result.
  depthCode = image->Depth();
  srcWidth = image->Width();
  srcHeight = image->Height();
  Reader::Release(std::move(reader));

  // Preprocessing takes the shot's own frame number, which counts fields, and not the sourceFrame
  // given to the reader.
  const ImgPtr output = PreprocessImage(scene, shot, Shots(scene).GetShotStart(shot), image, false);
  if (!output) {
    outWidth = outHeight = 0;
    return false;
  }
  frameBytes = output->MemoryUse();
  alphaBytes = output->AlphaSize();
  // Alpha counts towards the frame size only when a setting calls for it; alphaBytes holds its
  // size in either case.
  if (Db(scene).Get<int>(SHOT, shot, SHOT_ALFLEV) > 1 || Db(scene).Get<int>(SHOT, shot, SHOT_KEEPALPHA) != 0 ||
      Db(scene).Get<int>(SHOT, shot, SHOT_PRECHAN) == PRECHAN_ALPHA)
    frameBytes += alphaBytes;
  outWidth = output->Width();
  outHeight = output->Height();
  // A stereo shot is counted as two images per frame.
  if (Db(scene).Get<int>(SHOT, shot, SHOT_STEREO) != 0) {
    frameBytes *= 2;
    alphaBytes *= 2;
  }
  readWidth = srcWidth;
  readHeight = srcHeight;
  return true;
}

bool ShotInfo::SetInterlace(int mode) {
  if (mode == Db(scene).Get<int>(SHOT, shot, SHOT_INTLC)) return false;
  Db(scene).Begin();
  Db(scene).Put(mode, SHOT, shot, SHOT_INTLC);
  const int factor = FieldsFactorOf(mode);
  int start = Shots(scene).GetShotStart(shot), end = Shots(scene).GetShotEnd(shot);
  double rate = Shots(scene).GetShotRate(shot);
  // Going from even to odd keeps the factor at 2, so only the mode changes and the range and rate
  // stay.
  if (factor != fieldsFactor) {
    if (factor == 2) {
      frames *= 2;
      start *= 2;
      // The extra 1 takes in the second field of the last frame: frames 10 to 19 become fields 20
      // to 39. Integer division below turns those back into 10 to 19.
      end = end * 2 + 1;
      rate *= 2;
    } else {
      frames /= 2;
      start /= 2;
      end /= 2;
      rate *= 0.5;
    }
    Db(scene).Put(start, SHOT, shot, SHOT_START);
    Db(scene).Put(end, SHOT, shot, SHOT_END);
    Db(scene).Put(rate > 0 ? rate : 30.0, SHOT, shot, SHOT_RATE);
  }
  Db(scene).Accept("Shot interlace");
  // Kept in step with the scene, so that the next call converts from this mode and not from the
  // one at construction.
  fieldsFactor = factor;
  return true;
}

void ShotInfo::Apply(const ShotSettings& s) {
  // Runs first and closes its own transaction, so a rate or range given along with it overwrites
  // the converted values.
  if (s.interlace) SetInterlace(*s.interlace);
  // Interlace and timeShift are left out, so that a call with only those opens no empty "Shot
  // settings" step.
  const bool any = s.rate || s.start || s.end || s.aspect || s.backPlateWidth || s.squeeze || s.rollingShutter ||
                   s.rangeAdjust || s.processDepth || s.storeDepth || s.stereo || s.vrmode || s.keepAlpha ||
                   s.matchFrameNumbers;
  if (s.timeShift) timeShift = *s.timeShift;
  if (!any) return;
  Db(scene).Begin();
  if (s.rate) Db(scene).Put(*s.rate > 0 ? *s.rate : 30.0, SHOT, shot, SHOT_RATE);
  if (s.start) Db(scene).Put(*s.start, SHOT, shot, SHOT_START);
  if (s.end) Db(scene).Put(*s.end, SHOT, shot, SHOT_END);
  if (s.backPlateWidth) Db(scene).Put(*s.backPlateWidth, SHOT, shot, SHOT_PLATEW);
  if (s.squeeze) Db(scene).Put(*s.squeeze, SHOT, shot, SHOT_SQEZ);
  // Zero clears the enable flag alone and leaves the last amount stored.
  if (s.rollingShutter) {
    Db(scene).Put(*s.rollingShutter != 0 ? 1 : 0, SHOT, shot, SHOT_ENABLE_ROLLING);
    if (*s.rollingShutter != 0) Db(scene).Put(*s.rollingShutter, SHOT, shot, SHOT_ROLLING_SHUTTER);
  }
  if (s.rangeAdjust) Db(scene).Put(*s.rangeAdjust, SHOT, shot, SHOT_RANGEADJ);
  if (s.processDepth) Db(scene).Put(*s.processDepth, SHOT, shot, SHOT_16BITSRC);
  if (s.storeDepth) Db(scene).Put(*s.storeDepth, SHOT, shot, SHOT_16BITOUT);
  if (s.stereo) Db(scene).Put(*s.stereo, SHOT, shot, SHOT_STEREO);
  if (s.vrmode) SetShotVRMode(scene, shot, *s.vrmode);
  if (s.keepAlpha) Db(scene).Put(*s.keepAlpha ? 1 : 0, SHOT, shot, SHOT_KEEPALPHA);
  if (s.matchFrameNumbers) Db(scene).Put(*s.matchFrameNumbers ? 1 : 0, SHOT, shot, SHOT_MATCH_FRAME_NUMBERS);
  if (s.aspect) {
    Db(scene).Put(*s.aspect, SHOT, shot, SHOT_REFASP);
    UpdatePrepAspect(scene, shot);
  }
  Db(scene).Accept("Shot settings");
}

std::vector<std::pair<std::string, std::string>> ShotInfo::InfoRows() const {
  // Cuts each value at 255 characters, since snprintf keeps within the buffer.
  const auto format = [](const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return std::string(text);
  };
  const double aspect = Db(scene).Get<double>(SHOT, shot, SHOT_ASPECT);
  const int factor = FieldsFactorOf(Db(scene).Get<int>(SHOT, shot, SHOT_INTLC));
  // The range is inclusive and in fields: 0 to 199 with factor 2 is 100 frames.
  const int count = (Shots(scene).GetShotEnd(shot) - Shots(scene).GetShotStart(shot) + 1) / factor;
  const double megabytes = double(frameBytes) / 1048576;
  const int shotMegabytes = int(std::nearbyint(megabytes * count));
  const int cacheMegabytes = int(std::nearbyint(double(FrameCacheRegistry::Instance().Capacity()) / 1048576));
  // With 8 MB frames and a 4000 MB cache, a shot of 1000 frames needs 8000 MB, so the row says
  // "500 frames". The test for zero frameBytes avoids a division by zero before anything was
  // measured.
  const std::string cached =
      shotMegabytes < cacheMegabytes
          ? "all frames"
          : format("%d frames", frameBytes > 0 ? int(double(cacheMegabytes) * 1048576 / double(frameBytes)) : 0);
  std::string disk = "None";
  // The row stays "None" unless the shot's reader is a BAFFReader.
  if (const ShotCache* cache = FindShotCache(scene, shot))
    if (const auto* file = dynamic_cast<const BAFFReader*>(cache->GetReader()))
      disk = file->StatusText(Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot));
  return {{"Image size", format("%d x %d", outWidth, outHeight)},
          {"Aspect", format("%.3f", aspect)},
          {"Pixel aspect", format("%.3f", outWidth > 0 ? aspect / outWidth * outHeight : 0.0)},
          {"Frames", format("%d", count)},
          {"Frame rate", format("%g fps", Shots(scene).GetShotRate(shot))},
          {"Frame size", format("%.1f MB", megabytes)},
          {"Shot size", format("%d MB", shotMegabytes)},
          {"RAM cache", format("%d MB (%s)", cacheMegabytes, cached.c_str())},
          {"Disk cache", disk}};
}

void ShotInfo::SavePreset(WFPreset& preset) const {
  preset.SetDoubleValue("aspect", Db(scene).Get<double>(SHOT, shot, SHOT_ASPECT));
  preset.SetDoubleValue("backplate_width", Db(scene).Get<double>(SHOT, shot, SHOT_PLATEW));
  preset.SetDoubleValue("squeeze", Db(scene).Get<double>(SHOT, shot, SHOT_SQEZ));
  preset.SetDoubleValue("frames_per_second", Shots(scene).GetShotRate(shot));
  // A disabled rolling shutter is saved as 0, which ApplyPreset reads as off.
  preset.SetDoubleValue("roll", Db(scene).Get<int>(SHOT, shot, SHOT_ENABLE_ROLLING)
                                    ? Db(scene).Get<double>(SHOT, shot, SHOT_ROLLING_SHUTTER)
                                    : 0.0);
  preset.SetDoubleValue("interlace", Db(scene).Get<int>(SHOT, shot, SHOT_INTLC));
}

// A key missing from the preset leaves its attribute as it was, but the preset's id is recorded on
// the shot in any case.
void ShotInfo::ApplyPreset(const WFPreset& preset) {
  if (const auto v = preset.GetDoubleValue("aspect")) Db(scene).Put(*v, SHOT, shot, SHOT_REFASP);
  if (const auto v = preset.GetDoubleValue("backplate_width")) Db(scene).Put(*v, SHOT, shot, SHOT_PLATEW);
  if (const auto v = preset.GetDoubleValue("squeeze")) Db(scene).Put(*v, SHOT, shot, SHOT_SQEZ);
  if (const auto v = preset.GetDoubleValue("frames_per_second"))
    Db(scene).Put(*v > 0 ? *v : 30.0, SHOT, shot, SHOT_RATE);
  if (const auto v = preset.GetDoubleValue("roll")) {
    if (*v != 0) Db(scene).Put(*v, SHOT, shot, SHOT_ROLLING_SHUTTER);
    Db(scene).Put(*v != 0 ? 1 : 0, SHOT, shot, SHOT_ENABLE_ROLLING);
  }
  if (const auto v = preset.GetDoubleValue("interlace")) Db(scene).Put(int(*v), SHOT, shot, SHOT_INTLC);
  Db(scene).Put(Ruid(preset.Uid()), SHOT, shot, SHOT_ORIGINAL_PRESET_ID);
  UpdatePrepAspect(scene, shot);
}

ShotTiming::ShotTiming(MrvI& scene, int shot) {
  ShotAccess& shots = Shots(scene);
  const ShotCache* cache = FindShotCache(scene, shot);
  const Reader* reader = cache ? cache->GetReader() : nullptr;
  // True only when the reader names a separate file for its first frame.
  hasFrameNames = reader && reader->FrameCount() > 0 && !reader->FrameFileName(0).empty();
  firstFrameNumber = shots.GetFrameUIOffset(shot);
  start = shots.GetShotStart(shot);
  end = shots.GetShotEnd(shot);
  frameCount = reader ? reader->FrameCount() * FieldsFactorOf(Db(scene).Get<int>(SHOT, shot, SHOT_INTLC)) : 10;
  rate = shots.GetShotRate(shot);
  if (cache) {
    timecode = cache->GetImage(0)->FindMeta("timecode");
    // The frame rate is rounded to a whole number for the conversion, so 23.976 counts as 24.
    timecodeFrame = timecode.empty() ? 0 : TimecodeToFrame(timecode, int(std::nearbyint(rate)));
    // A negative result marks a timecode that could not be used; it is then treated as if the
    // footage had none.
    if (timecodeFrame < 0) {
      timecode.clear();
      timecodeFrame = 0;
    }
  }
}
