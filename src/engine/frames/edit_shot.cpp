// Editing a shot's settings, and changing its images for others that may be longer, shorter or shifted in time.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/image/depth_names.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/time_shift.h"
#include "scene/items/user_interface.h"
#include "scene/project/project_hooks.h"

namespace {

// Cuts the text at 1023 characters. The values pass through C varargs, so a std::string must go in
// as c_str().
template <typename... Values>
std::string Format(const char* pattern, Values... values) {
  char text[1024];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Zero counts as added, so an end that didn't move reads as "0 frames added".
const char* AddedOrRemoved(int count) { return count >= 0 ? "added" : "removed"; }

/// The usage record of a finished edit: what kind of footage artists bring, and how they set it up.
void WriteEditShotRecord(MrvI& scene, int shot, const ShotInfo& info) {
  Scene& db = Db(scene);
  const auto& write = GetProjectHooks().writeUsageRecord;
  // The hook is optional; without it nothing is gathered.
  if (!write) return;
  const auto number = [](double value) { return Format("%.10g", value); };
  const auto integer = [&](int attribute) { return std::to_string(Db(scene).Get<int>(SHOT, shot, attribute)); };
  const double aspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
  const int sourceBits = db.Get<int>(SHOT, shot, SHOT_16BITSRC), outputBits = db.Get<int>(SHOT, shot, SHOT_16BITOUT);
  write("EditShot", {{"ShotFileType", Format("%c", info.fileKind ? info.fileKind : '?')},
                     {"ReaderType", GetExtension(Shots(scene).GetShotName(shot))},
                     {"SrcWidth", std::to_string(info.srcWidth)},
                     {"SrcHeight", std::to_string(info.srcHeight)},
                     {"OutWidth", std::to_string(info.outWidth)},
                     {"OutHeight", std::to_string(info.outHeight)},
                     {"Aspect", number(aspect)},
                     {"PixelAspect", number(size.width > 0 ? size.height * aspect / size.width : 0)},
                     {"FrameRate", number(db.Get<double>(SHOT, shot, SHOT_RATE))},
                     {"Length", std::to_string(info.frames)},
                     {"VRmode", integer(SHOT_VRMODE)},
                     {"Stereo", integer(SHOT_STEREO)},
                     {"Interlace", integer(SHOT_INTLC)},
                     {"SourceBits", DepthName(sourceBits)},
                     {"OutputBits", DepthName(outputBits < 0 ? sourceBits : outputBits)},
                     {"KeepAlpha", integer(SHOT_KEEPALPHA)},
                     {"SeparateAlpha", info.hasAlpha ? "yes" : "no"},
                     {"MatchFrame", integer(SHOT_MATCH_FRAME_NUMBERS)},
                     {"Squeeze", number(db.Get<double>(SHOT, shot, SHOT_SQEZ))},
                     {"OriginalAspect", number(info.originalAspect)},
                     {"TimeShift", std::to_string(info.timeShift)}});
}

// What AlignChangedShot offers the artist: the new frame range, the text that explains it, and the
// result to return if it is accepted. Full means that the range is settled and EditShot shows no
// settings dialog; Partial means that something is left to adjust, so the full dialog still
// follows.
struct Proposal {
  ShotAlignment result = ShotAlignment::None;
  int start = 0, end = 0;
  std::string text;
};

/// The images line up at their first frames; only the length changed.
Proposal SameStart(const ShotTiming& before, const ShotTiming& after, const char* word) {
  // Not 0 here, as AlignChangedShot returns before this for equal lengths without a shift.
  const int diff = after.frameCount - before.frameCount;
  Proposal p{ShotAlignment::Full, before.start, before.end, {}};
  if (diff > 0) {
    // Frames count from 0, so a 100-frame shot ends at 99. If the range reached that far, growing
    // to 120 frames moves its end to 119; an end at 80 was chosen by the artist and stays.
    if (before.end == before.frameCount - 1) {
      p.text = Format(
          "The %s line up on the first frame; the shot is extended at the end by %d frames. We'll extend the shot "
          "range to include the new frames. ",
          word, diff);
      p.end = after.frameCount - 1;
    } else {
      p.text = Format(
          "The %s line up on the first frame; the shot is extended at the end by %d frames; but the End Frame was "
          "not at the end of the shot. We'll leave the End Frame setting for you to adjust. ",
          word, diff);
      p.result = ShotAlignment::Partial;
    }
  } else if (before.end != before.frameCount - 1 && before.end < after.frameCount) {
    p.text = Format(
        "The %s line up on the first frame; the shot is shortened by %d frames; but the End Frame was not at the end "
        "of the shot. We'll leave the End Frame setting for you to adjust. ",
        word, -diff);
    p.result = ShotAlignment::Partial;
  } else {
    p.text = Format(
        "The %s line up on the first frame; the shot is shortened by %d frames. We'll reduce the shot range to "
        "eliminate those frames. ",
        word, -diff);
    p.end = after.frameCount - 1;
  }
  // Happens when the cut removes the whole old range: 90 to 95 in a shot cut to 80 frames gets the
  // end 79, and the start goes to 0.
  if (p.start > p.end) {
    p.start = 0;
    p.text +=
        "Also, the old start frame is past the end of the new shot, so we'll set it back to the beginning of the "
        "shot. ";
  }
  return p;
}

// The images line up at different frames. A positive shift means that the new shot begins earlier,
// so old frame f becomes f + shift. With old numbers 1001 to 1100 and new ones 991 to 1110, the
// shift is 10 and the tail 120 - 100 - 10 = 10, so ten frames are added at each end. Negative
// values are frames removed.
Proposal Shifted(const ShotTiming& before, const ShotTiming& after, const char* word, int shift) {
  const int tail = after.frameCount - before.frameCount - shift;
  const std::string counts = Format(
      "Based on the %s, the new shot has %d frames %s at the beginning, and %d frames %s "
      "at the end. ",
      word, std::abs(shift), AddedOrRemoved(shift), std::abs(tail), AddedOrRemoved(tail));
  Proposal p;
  // A range that took in the whole old shot takes in the whole new one, with nothing left for the
  // artist to decide.
  if (before.start == 0 && before.end == before.frameCount - 1) {
    p = {ShotAlignment::Full, 0, after.frameCount - 1,
         counts + Format("Since the shot previously included all frames, we'll time-shift the animation %d frames to "
                         "match, and adjust the frame range to include all frames of the new shot. ",
                         shift)};
    return p;
  }
  p.result = ShotAlignment::Partial;
  p.text = counts + Format("We'll time-shift it %d frames to match. ", shift);
  std::string endSentence;
  const int end = before.end + shift;
  // The end moves with the images, 80 becoming 90 for a shift of 10, if that lands inside the new
  // shot. An end on the old last frame goes to the new last frame instead.
  if (before.end == before.frameCount - 1 || !(end >= 0 && end < after.frameCount - 1)) {
    p.end = after.frameCount - 1;
    endSentence = "We'll put the End Frame at the end of the shot. ";
  } else {
    p.end = end;
    endSentence =
        "The old End Frame falls inside the old and new shots; we'll leave it as-is for you to adjust as "
        "needed. ";
  }
  // The end is settled first because the start has to lie before it. The sentence about the end
  // waits in endSentence so that the text still speaks of the start first.
  const int start = before.start + shift;
  if (before.start == 0) {
    p.start = 0;
    p.text += "We'll keep the Start Frame at the beginning of the shot. ";
  } else if (start <= 0 || start >= p.end) {
    p.start = 0;
    p.text += "We'll put the Start Frame at the beginning of the shot. ";
  } else {
    p.start = start;
    p.text +=
        "The old Start Frame falls inside the old and new shots; we'll leave it as-is for you to adjust as "
        "needed. ";
  }
  p.text += endSentence;
  return p;
}

}  // namespace

// Works out how far the new images are shifted against the old, by frame numbers or by timecode,
// and offers to move the animation and range to match. None means that nothing was changed here:
// there was nothing to compare, the shots don't overlap, or the artist declined. The caller must
// already have switched the shot to the new images, as the preview redraws the windows.
ShotAlignment AlignChangedShot(const ShotTiming& before, const ShotTiming& after, ShotInfo& info, bool byTimecode) {
  MrvI& scene = info.scene;
  const int shot = info.shot;
  app::IUserInterface& ui = Windows(scene).UserInterface();
  int shift = 0;
  const char* word = byTimecode ? "time codes" : "frame numbers";
  if (!byTimecode) {
    // Frame numbers count only if the shot asks for them and both image sets carry them; otherwise
    // EditShot goes on to the timecodes.
    if (!Db(scene).Get<int>(SHOT, shot, SHOT_MATCH_FRAME_NUMBERS) || !before.hasFrameNames || !after.hasFrameNames)
      return ShotAlignment::None;
    // Each shot covers its first number up to, but not including, first + count. Old frames 1001
    // to 1100 and new ones from 1101 on merely touch, which counts as no overlap.
    if (after.firstFrameNumber >= before.firstFrameNumber + before.frameCount ||
        after.firstFrameNumber + after.frameCount <= before.firstFrameNumber) {
      ui.ShowMessage(Format("The frame numbers (old: %d...%d, new: %d...%d) indicate that these shots don't overlap. "
                            "You should examine the situation and adjust the Time-Shift Animation, Start Frame, "
                            "and/or End Frame values on the Shot Settings panel, which that will appear next.",
                            before.firstFrameNumber, before.firstFrameNumber + before.frameCount - 1,
                            after.firstFrameNumber, after.firstFrameNumber + after.frameCount - 1),
                     "Moravelle", app::kOk | app::kIconWarning);
      return ShotAlignment::None;
    }
    shift = before.firstFrameNumber - after.firstFrameNumber;
  } else {
    if (before.timecode.empty() || after.timecode.empty()) return ShotAlignment::None;
    if (after.timecodeFrame >= before.timecodeFrame + before.frameCount ||
        after.timecodeFrame + after.frameCount <= before.timecodeFrame) {
      ui.ShowMessage(Format("The timecodes (old: %s for %df, new: %s for %df) indicate that these shots don't "
                            "overlap. The timecodes may be wrong or unhelpful. You should examine the situation and "
                            "adjust the Time-Shift Animation, Start Frame, and/or End Frame values on the Shot "
                            "Settings panel, which that will appear next.",
                            before.timecode.c_str(), before.frameCount, after.timecode.c_str(), after.frameCount),
                     "Moravelle", app::kOk | app::kIconWarning);
      return ShotAlignment::None;
    }
    shift = before.timecodeFrame - after.timecodeFrame;
  }
  // Same place and same length, so nothing needs changing and no question is asked.
  if (shift == 0 && after.frameCount == before.frameCount) return ShotAlignment::Full;
  Proposal p = shift == 0 ? SameStart(before, after, word) : Shifted(before, after, word, shift);
  p.text +=
      "\r\n \r\nTo do it differently, click Cancel then adjust the Time Shift Animation and Start/End frame controls "
      "on "
      "the upcoming Shot Settings panel.";

  const int shownBefore = Focus(scene).CurrentFrame();
  // The proposal is carried out before the question, so the artist sees the result in the windows
  // while deciding. The transaction stays open across the message box: Accept keeps the changes as
  // one undo step, Cancel takes them back.
  Db(scene).Begin();
  if (shift != 0) ShiftShotTime(scene, shot, shift);
  if (Shots(scene).GetShotStart(shot) != p.start) Shots(scene).SetShotStart(shot, p.start);
  if (Shots(scene).GetShotEnd(shot) != p.end) Shots(scene).SetShotEnd(shot, p.end);
  const int t = shownBefore + shift;
  const int shown = t == before.start ? p.start : t == before.end ? p.end : t < p.start ? p.start : std::min(t, p.end);
  RescaleTimeBar(scene);
  Focus(scene).SetFrame(shown);
  Windows(scene).RedrawAll();
  const int answer = ui.ShowMessage(
      p.text, byTimecode ? "Change Shot Images : Match Timecode" : "Change Shot Images : Match Frame Numbers",
      app::kOkCancel | app::kIconQuestion);
  if (answer == app::kAnswerOk) {
    Db(scene).Accept("Timing adjustments");
    return p.result;
  }
  // The declined shift stays in info, which EditShot reads again near its end.
  info.timeShift = shift;
  Db(scene).Cancel();
  // Cancel restores the scene's data only; the time bar, current frame and windows have to be
  // brought back by hand.
  RescaleTimeBar(scene);
  Focus(scene).SetFrame(shownBefore);
  Windows(scene).RedrawAll();
  return ShotAlignment::None;
}

// Runs the whole edit: choose and read the images, store name and length, line the timing up, show
// the settings, then bring aspect, play range and preprocessing into step. It returns false if the
// shot doesn't exist, its images can't be read or the artist cancels. Each stage is an undo step
// of its own, and returning false doesn't take back those already accepted.
bool EditShot(MrvI& scene, int shot, const EditShotOptions& options) {
  WindowAccess& windows = Windows(scene);
  Scene& db = Db(scene);
  ShotAccess& shots = Shots(scene);
  if (shot < 0 || shot >= db.CountOrZero(SHOT)) return false;
  std::string name = shots.GetShotName(shot);
  // Taken before anything changes, as it reads the old timing from the scene, which later steps
  // overwrite.
  const ShotTiming before(scene, shot);
  if (options.changeImages) {
    // The file is checked once, with this shot's reader: a question its reader asks comes only once.
    if (!options.newImages.empty()) {
      name = options.newImages;
      if (!CheckChosenFile(scene, shot, name)) return false;
    } else if (std::optional<std::string> chosen = ChooseShotFile(scene, name, shot)) {
      name = *chosen;
    } else {
      return false;
    }
  }
  ShotInfo info(scene, shot, name);
  info.changeImages = options.changeImages;
  // The images are read before the first change to the scene, so a failure here leaves the shot as
  // it was.
  if (!info.ReadFromShot(false)) {
    LogErrorf("Can't read the shot's images %s", name.c_str());
    return false;
  }

  db.Begin();
  auto opening = std::make_unique<UndoValidateShot>(scene, shot, false, false, options.changeImages);
  // The scene owns the record from the next line on; this pointer is kept to set atUndo once the
  // edit has gone through.
  UndoValidateShot* opened = opening.get();
  db.AddUndo(std::move(opening));
  db.Accept("Validate shot");
  if (options.changeImages) {
    db.Begin();
    // The name goes in before the flush, so whatever is opened again for the shot finds the new
    // file.
    db.PutS(info.fileName, SHOT, shot, SHOT_NAME);
    db.Accept("Setting shot name");
    FlushShot(scene, shot);
  }
  shots.UpdateFrameUIOffset(shot);
  const int factor = shots.GetShotFieldFactor(shot);
  // The scene stores the length divided by the field factor, while info.frames counts every field:
  // with a factor of 2, 200 fields are stored as 100. Comparing first avoids an empty undo step.
  if (info.frames != db.Get<int>(SHOT, shot, SHOT_FRAMECNT) * factor) {
    db.Begin();
    db.Put(info.frames / factor, SHOT, shot, SHOT_FRAMECNT);
    db.Accept("Change shot length");
  }

  ShotAlignment aligned = ShotAlignment::None;
  if (options.changeImages) {
    // Reads the shot again, now under its new name. The length comes from info, which has just
    // read the file.
    ShotTiming after(scene, shot);
    after.frameCount = info.frames;
    aligned = AlignChangedShot(before, after, info, false);
    // Timecodes are tried if frame numbers gave no answer, which includes a proposal the artist
    // declined.
    if (aligned == ShotAlignment::None) aligned = AlignChangedShot(before, after, info, true);
  }
  const int length = db.Get<int>(SHOT, shot, SHOT_FRAMECNT) * factor;
  // Also reached without a change of images, when the files on disk have become more or fewer
  // since the last edit.
  if (aligned == ShotAlignment::None && length != before.frameCount) {
    windows.RedrawAll();
    const std::string text = Format(
        "Shot length changing from %df to %df.\rYou may need to adjust the Time-Shift Animation, Start Frame, and/or "
        "End Frame settings, depending on what is happening.",
        before.frameCount, length);
    if (windows.UserInterface().ShowMessage(text, "Moravelle", app::kOkCancel | app::kIconQuestion) != app::kAnswerOk)
      return false;
    db.Begin();
    // Only values past the new end are moved: a range of 10 to 99 in a shot cut to 80 frames
    // becomes 10 to 79. An empty shot gets 0 for its end, not -1, and a longer shot keeps its
    // range.
    if (shots.GetShotStart(shot) >= info.frames) shots.SetShotStart(shot, 0);
    if (shots.GetShotEnd(shot) >= info.frames) shots.SetShotEnd(shot, info.frames < 1 ? 0 : info.frames - 1);
    db.Accept("Update Start/End Frames");
  }
  shots.UpdateFrameUIOffset(shot);
  RescaleTimeBar(scene);
  windows.RedrawAll();

  // Settings passed by the caller go in before the dialog, which is handed the same info.
  info.Apply(options.settings);
  if (options.showSettings && GetShotHooks().runShotDialog) {
    // WantsFull is the starting value, so the full dialog opens if the simple one is skipped, and
    // also if the simple one asks for it. New images skip the simple dialog. A Full alignment
    // skips both, as its range has already been accepted or needed no change.
    ShotDialogResult result = ShotDialogResult::WantsFull;
    const bool full = options.fullDialog || options.changeImages || aligned == ShotAlignment::Full;
    if (!full && PrefBool(Pref::simpleShot)) result = GetShotHooks().runShotDialog(info, false);
    if (aligned != ShotAlignment::Full && result == ShotDialogResult::WantsFull)
      result = GetShotHooks().runShotDialog(info, true);
    if (result == ShotDialogResult::Cancelled) return false;
  }

  shots.UpdateFrameUIOffset(shot);
  db.Begin();
  // Runs after the dialog, which may have changed the aspect, and is given the original one to
  // work from.
  FixUpAspect(scene, shot, info.originalAspect);
  db.Accept("Aspect change");
  UiState(scene).playStart = shots.GetShotStart(shot);
  UiState(scene).playEnd = shots.GetShotEnd(shot);
  WriteEditShotRecord(scene, shot, info);
  if (info.changeImages && info.timeShift != 0) {
    db.Begin();
    ShiftShotTime(scene, shot, info.timeShift);
    db.Accept("Time shift");
  }
  // Replaces the resampling output only while it still holds exactly 1920 x 1080 at 16:9 and
  // resampling is off. Any other value counts as chosen and stays. A 3840 x 2160 shot then gets
  // its own size.
  if (!(db.Get<int>(SHOT, shot, SHOT_GYRO_MODE) & GYRO_RESAMPLE) && PrefBool(Pref::initResample) &&
      db.Get<int>(SHOT, shot, SHOT_GYRO_OUTHRES) == 1920 && db.Get<int>(SHOT, shot, SHOT_GYRO_OUTVRES) == 1080 &&
      db.Get<double>(SHOT, shot, SHOT_GYRO_OUTASP) == 16.0 / 9) {
    const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
    const double aspect = shots.GetShotAspect(shot);
    // A shot that already has these values needs no undo step.
    if (size.width != 1920 || size.height != 1080 || aspect != 16.0 / 9) {
      db.Begin();
      db.Put(size.width, SHOT, shot, SHOT_GYRO_OUTHRES);
      db.Put(size.height, SHOT, shot, SHOT_GYRO_OUTVRES);
      db.Put(aspect, SHOT, shot, SHOT_GYRO_OUTASP);
      db.Accept("Update default resampling");
    }
  }
  // Set only now that nothing can cancel the edit any more. This record and the closing one below
  // stand at the two ends of the edit's undo steps: undoing reaches the opening one last, after
  // the values in between are back, and redoing reaches the closing one last.
  opened->atUndo = true;
  db.Begin();
  UpdatePrepAspect(scene, shot);
  db.AddUndo(std::make_unique<UndoValidateShot>(scene, shot, true, false, options.changeImages));
  db.Accept("Validate shot");
  // Comes after the last change to the scene, so frames made from now on use the final settings.
  InvalidateShotFrames(scene, shot, true);
  windows.FlushGLCaches();
  return true;
}

// Opens no undo step itself, while EditShot wraps the same helpers in Begin and Accept, so the
// caller has to provide the transaction.
void ChangeShotAspect(MrvI& scene, int shot, double aspect) {
  // Read before the new aspect is set, since FixUpAspect needs the old one. A shot without a
  // positive aspect has nothing to convert from and skips that step.
  const double previous = Shots(scene).GetShotAspect(shot);
  Shots(scene).SetShotRefAspect(shot, aspect);
  UpdatePrepAspect(scene, shot);
  if (previous > 0) FixUpAspect(scene, shot, previous);
}
