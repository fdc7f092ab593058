// `Shot` calls on a shot's footage: its preprocessor sets, its distortion maps, its frame fetcher and the trackers
// that its preprocessing moves.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/base/paths.h"
#include "core/base/progress.h"
#include "engine/calibration/rectifit.h"
#include "engine/color/shot_color.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/prefetch.h"
#include "engine/frames/save_sequence.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/preprocess/prepsets.h"
#include "engine/preprocess/stabilizer.h"
#include "engine/preprocess/uv_maps.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/time_shift.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/axis_values.h"
#include "script/objects/image_thing.h"
#include "script/objects/object_things.h"
#include "script/objects/scene_thing.h"
#include "script/objects/shot_things.h"

namespace {

// The rectification's progress shown through the script's `Cancellable`: its percent and message, which its dialog
// shows, and its Stop button. The map rows finish on worker threads, so the reports are taken one at a time.
class CancellableProgress final : public Progress {
 public:
  // `cancellable` may be null: reports are then dropped and only the script's own stop can cancel.
  // The pointer takes no reference, so the object must outlive the run; `Rectify` takes it from
  // the call's own argument.
  CancellableProgress(TslInterp& interp, TslRef* cancellable) : interp_(interp), cancellable_(cancellable) {}

  void SetStage(std::string_view name) override { Put("message", NewStringThing(interp_, std::string(name))); }
  // Sent as a whole percent: a fraction of 0.256 becomes 26.
  void SetFraction(double fraction) override { Put("percent", NewDoubleThing(interp_, std::rint(fraction * 100))); }
  // The interpreter's cancel request counts only when a cancellable was given; the script's stop
  // counts in both cases.
  bool Cancelled() const override { return stop_.Cancelled() || (cancellable_ && interp_.cancelRequest); }

 private:
  void Put(std::string_view name, const TslPtr& value) {
    if (!cancellable_) return;
    // Held across the assignment, so that two workers finishing rows together can't both be inside
    // the script object.
    std::lock_guard lock(mutex_);
    cancellable_->SetAttribute(name, value, *cancellable_);
  }

  TslInterp& interp_;
  TslRef* cancellable_;
  ScriptStopProgress stop_;
  std::mutex mutex_;
};

using Member = ThingMember<MrvShotThing>;

MrvI& SceneOf(MrvShotThing& shot) { return *shot.interp.scene; }

/// A number argument, or the default for a missing one or one of another kind.
double NumberOr(const TslCall& call, int i, double otherwise) {
  // A wrong kind is not refused, so a text given where a flag belongs acts as if the argument had
  // been left out.
  return call.Has(i) && call[i]->ValueKind() == KIND_NUMBER ? call.Number(i) : otherwise;
}

/// Without its dot.
std::string ExtensionOf(const std::string& path) {
  // The folders are cut off first, so a dot in a folder name is not taken for the extension's.
  // "maps.v2/plate.0001.exr" gives "exr", and "maps.v2/plate" gives an empty text, which must not
  // reach `substr(1)`.
  const std::string extension = SplitPathAtLastDot(FileNameOf(path)).extension;
  return extension.empty() ? extension : extension.substr(1);
}

/// Channel mode 0 gives a map without alpha, 2 one whose alpha starts at 0, any other one whose alpha starts at 1.
UVMapAlpha AlphaForMode(int mode) {
  // Modes outside the known ones are accepted: 1, 7 and -1 all give `Straight`.
  return mode == 0 ? UVMapAlpha::None : mode == 2 ? UVMapAlpha::Premultiplied : UVMapAlpha::Straight;
}

// Writes the map of the shot's current frame. Only a wrong argument count or a path that isn't
// text is reported as a bad call; a refused permission and a failed write both come back as 0, so
// a script can't tell them apart.
template <UVMapDirection kDirection>
TslPtr WriteMapImage(MrvShotThing& t, const TslCall& call) {
  if (call.Count() < 1 || call.Count() > 3 || !call[0].Is(KIND_STRING)) return call.NoSuchMember();
  if (!MayWriteFile(call.interp, call.Text(0))) return call.Result(0);
  // Left out, clipping is on and forced float is off. `WriteMapSequence` starts with both off, so
  // the same path can give different formats in the two calls.
  const bool clip = NumberOr(call, 1, 1) != 0, forceFloat = NumberOr(call, 2, 0) != 0;
  return call.Result(WriteUVMapFile(SceneOf(t), t.first, t.Frame(), call.Text(0), kDirection,
                                    ChooseUVMapFormatAsGiven(ExtensionOf(call.Text(0)), clip, forceFloat))
                         ? 1
                         : 0);
}

// The arguments are the path, compression, float flag, alpha mode and clip flag, in that order.
// For example ("map.exr", "none", 1, 2, 0) sets `options` to "none", `isFloat` to true, `alpha` to
// `Premultiplied` and `clip` to false. Whatever is left off the end keeps the value chosen for the
// extension.
template <UVMapDirection kDirection>
TslPtr WriteMapSequence(MrvShotThing& t, const TslCall& call) {
  if (call.Count() < 1 || call.Count() > 5 || !call[0].Is(KIND_STRING)) return call.NoSuchMember();
  // The compression, when given, is a text too.
  if (call.Has(1) && !call[1].Is(KIND_STRING)) return call.NoSuchMember();
  const std::string path = call.Text(0);
  // Asked before the progress display opens and before any frame is worked on, so a refusal costs
  // nothing and changes nothing.
  if (!MayWriteFile(call.interp, path)) return call.Result(0);
  // The extension's format without clipping or forced float, then whatever the script gives in its place. A given
  // compression text replaces the format's own: that is "none" or a writer's whole option text, and either put in
  // front of the script's would make an option text no writer reads.
  UVMapFormat format = ChooseUVMapFormat(ExtensionOf(path), false, false);
  if (call.Has(1)) format.options = call.Text(1);
  // The format's own value is the fallback, so a given argument that isn't a number leaves it as
  // it was. The clip flag below works the same way.
  if (call.Has(2)) format.isFloat = NumberOr(call, 2, format.isFloat) != 0;
  // Here the fallback is mode 0, not the format's own alpha: a given argument that isn't a number
  // makes a map without alpha.
  if (call.Has(3)) format.alpha = AlphaForMode(TslInteger(NumberOr(call, 3, 0)));
  if (call.Has(4)) format.clip = NumberOr(call, 4, format.clip) != 0;
  MrvI& scene = SceneOf(t);
  // Stays false when the work never gets to run, so the script then receives 0.
  bool written = false;
  // Captures the locals by reference, and `written` is read straight after the run. Whatever runs
  // this must therefore finish it before returning; it can't be kept for later.
  const auto write = [&](Progress& progress) {
    written = RunUVMapSequence(scene, t.first, path, format, kDirection, progress);
  };
  // Both conditions matter: the application may have installed no progress display, and a batch
  // run must not open one. In either case the work runs directly below, where only the script's
  // stop can end it.
  if (const auto& run = SceneAppCalls().runWithProgress; run && !UiState(scene).batch) {
    run(scene, kUVMapSequenceTitle, write);
  } else {
    ScriptStopProgress progress;
    write(progress);
  }
  return call.Result(written ? 1 : 0);
}

// Builds the map in memory for the script, so no write permission is asked. It is always float,
// whatever a file format would have chosen. (1, 2) gives a clipped map whose alpha starts at 0.
// When no map can be made the script gets nothing, not an empty image.
template <UVMapDirection kDirection>
TslPtr MapImage(MrvShotThing& t, const TslCall& call) {
  if (call.Count() != 2) return call.NoSuchMember();
  UVMapFormat format;
  format.isFloat = true;
  format.clip = call.Int(0) != 0;
  format.alpha = AlphaForMode(call.Int(1));
  const ImgPtr map = MakeUVMap(SceneOf(t), t.first, t.Frame(), kDirection, format);
  return map ? new MrvImageThing(t.interp, map, call.line) : nullptr;
}

// These are reached through `MrvShotThing::FunEval`, which has already checked that the shot is
// live, so the entries use `t.first` untested. `FunEval` tries its own names first: an entry added
// here under a name that it handles, such as "Image", would not be reached.
const Member kMediaMembers[] = {
    {"WriteUndistortImage", WriteMapImage<UVMapDirection::Undistort>},
    {"WriteRedistortImage", WriteMapImage<UVMapDirection::Redistort>},
    {"WriteUndistortSequence", WriteMapSequence<UVMapDirection::Undistort>},
    {"WriteRedistortSequence", WriteMapSequence<UVMapDirection::Redistort>},
    {"UndistortImageMap", MapImage<UVMapDirection::Undistort>},
    {"RedistortImageMap", MapImage<UVMapDirection::Redistort>},
    {"LoadPrepSetsFromFile",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("ns")) return call.NoSuchMember();
       return call.Result(LoadPrepSetsFromFile(SceneOf(t), t.first, call.Int(0), call.Text(1)));
     }},
    {"SavePrepSetsToFile",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("ns")) return call.NoSuchMember();
       // An empty path only counts them.
       if (!call.Text(1).empty() && !MayWriteFile(call.interp, call.Text(1))) return call.Result(0);
       // With an empty path nothing is written, which is why that call gets here without the
       // permission check.
       return call.Result(SavePrepSetsToFile(SceneOf(t), t.first, call.Int(0), call.Text(1)));
     }},
    {"AdjustTrackers",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       AdjustTrackers(SceneOf(t), t.first, call.Int(0));
       return nullptr;
     }},
    {"ReadAhead",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const int frame = call.Int(0);
       // Frames count from 0 here, unlike spline and metadata indices, which scripts count from 1.
       // A shot of 100 frames takes 0 to 99, and 100 is an error.
       if (frame < 0 || frame >= Shots(SceneOf(t)).GetShotLength(t.first))
         return call.Error("ReadAhead request is not in range of frames");
       ReadAheadShotFrame(SceneOf(t), t.first, frame);
       return nullptr;
     }},
    {"CeaseFire",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       CeaseFire(SceneOf(t), t.first);
       return nullptr;
     }},
    {"NewGeoH",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return new MrvObjThing(t.interp, Objects(SceneOf(t)).NewGeoHObject(t.first, t.Frame()), call.line);
     }},
    {"Rectify",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       // Three texts, then nothing or a cancellable.
       const bool fits =
           call.Matches("sss?") && (!call.Has(3) || std::string_view(call[3]->TypeName()) == "MrvCancellable");
       // The fourth argument is settled by its type name: any other object let through would have
       // "message" and "percent" assigned to it during the run.
       if (!fits) return call.NoSuchMember();
       RectiFit fit(SceneOf(t), t.first);
       CancellableProgress progress(t.interp, call.Has(3) ? call[3].Get() : nullptr);
       const RectifyOutcome outcome = fit.Run(t.Frame(), call.Text(0), call.Text(1), call.Text(2), progress);
       // A list comes back after a failure too, but then it holds only `message`. Scripts can tell
       // success by the presence of `point` and `plateWidth`.
       auto* result = new ListThing(t.interp, call.line);
       if (outcome.ok) {
         // The size travels as a point: 1920 by 1080 becomes (1920, 1080).
         result->AddNamed("point", call.Result(MvPoint{double(outcome.size.x), double(outcome.size.y)}));
         result->AddNamed("plateWidth", call.Result(outcome.plateWidth));
       }
       result->AddNamed("message", call.Result(outcome.message));
       return result;
     }},
    {"FlushDiskCache",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       FlushDiskCache(SceneOf(t), t.first);
       return nullptr;
     }},
    {"Validate",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // A shot may have no fetcher, and then there is nothing to invalidate.
       if (FrameFetcher* fetcher = GetShotCache(SceneOf(t), t.first).Fetcher())
         fetcher->InvalidateShot(SceneOf(t), t.first, true);
       // Done with or without a fetcher, since the windows keep caches of their own.
       Windows(SceneOf(t)).FlushGLCaches();
       return nullptr;
     }},
    {"ResetPreset",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       ResetShotPreset(SceneOf(t), t.first);
       return nullptr;
     }},
    {"ResetStabilizer",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       Shots(SceneOf(t)).ResetShotStabilizer(t.first);
       return nullptr;
     }},
    {"RegenAspect",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       UpdatePrepAspect(SceneOf(t), t.first);
       return nullptr;
     }},
    {"ImagePosition",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("v")) return call.NoSuchMember();
       const std::optional<AxisMode> axes = ScriptAxisMode(t.interp, call.line);
       // Without a known axis mode the vector can't be interpreted, so the script gets nothing.
       if (!axes) return nullptr;
       // Scripts give positions in their own axis convention. Projecting the vector unconverted
       // would place the point wrongly whenever that convention differs from the scene's.
       const Vector world = VectorFromScriptAxes(call.VectorAt(0), *axes);
       const int camera = Shots(SceneOf(t)).GetShotCamera(t.first);
       // A shot without a camera has a negative index here, which must not go on to the
       // projection.
       if (camera < 0) return nullptr;
       const std::optional<MvPoint> seen = Objects(SceneOf(t)).ProjectToImage(camera, t.Frame(), world);
       // Nothing, rather than a made-up position, when the point has no place in the image.
       return seen ? call.Result(*seen) : nullptr;
     }},
    {"WriteCubeMap",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("sn")) return call.NoSuchMember();
       if (!MayWriteFile(call.interp, call.Text(0))) return call.Result(0);
       // What is written is the shot's colour lookup table for the current frame, not an
       // environment map.
       return call.Result(WriteShotColorLut(SceneOf(t), t.first, t.Frame(), call.Int(1), call.Text(0)) ? 1 : 0);
     }},
    {"RotoMatteForObject",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 1) return call.NoSuchMember();
       // An argument of another type gives null here, and the matte is then made for object -1
       // instead of the call being refused.
       const auto* object = call[0].As<MrvObjThing>();
       const ShotImageSize size = Shots(SceneOf(t)).GetShotImageSize(t.first);
       // Checked before the buffer is made: a shot without a usable image size gives nothing.
       if (size.width <= 0 || size.height <= 0) return nullptr;
       const ImgPtr matte = ImgBuffer::CreateMono(size.width, size.height, kDepth8);
       SetRotoAlpha(SceneOf(t), t.first, object ? object->first : -1, t.Frame(), *matte, true);
       return new MrvImageThing(t.interp, matte, call.line);
     }},
    {"Render",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("|nnn")) return call.NoSuchMember();
       // All three arguments may be left out: `Render()` opens the result, writes every frame and
       // leaves the skip option off.
       const bool openWhenDone = call.Count() < 1 || call.Int(0) != 0;
       // At least 1: a step of 0 or -3 is raised to 1, so the write always moves forward.
       const int everyNth = std::max(call.Count() < 2 ? 1 : call.Int(1), 1);
       const int skipOption = call.Count() > 2 && call.Int(2) != 0;
       // A batch run writes at once; otherwise the dialog shows the write and can stop it.
       MrvI& scene = SceneOf(t);
       if (SaveSequenceDialog() && !UiState(scene).batch)
         return call.Result(SaveSequence(scene, t.first, nullptr, true, openWhenDone, everyNth, skipOption) ? 1 : 0);
       // Starts from the settings stored with the shot; the lines below replace only what the
       // script can pass, so file and compression stay as the user left them.
       MovieOutputSettings settings = SaveSequenceSettingsOfShot(scene, t.first);
       settings.openWhenDone = openWhenDone;
       settings.everyNth = everyNth;
       settings.skipOption = skipOption;
       settings.automatic = true;
       return call.Result(SaveSequenceUnattended(scene, settings) ? 1 : 0);
     }},
    {"TimeShift",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       MrvI& scene = SceneOf(t);
       // Must come before the loop, which rebuilds the paths from the keys: run the other way
       // round, the paths would still follow the old key frames.
       ShiftShotTime(scene, t.first, call.Int(0));
       // The seed paths follow their keys to the frames they now sit at.
       for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object) {
         // Objects of other shots were not shifted, so their paths still agree with their keys.
         if (Objects(scene).GetObjShot(object) != t.first) continue;
         Objects(scene).InterpolateObjPath(object, true);
         // Only cameras have a field of view path to rebuild.
         if (Objects(scene).IsCamera(object)) Objects(scene).InterpolateObjFOV(object, true);
       }
       return nullptr;
     }},
    {"MetaValue",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       return call.Result(Shots(SceneOf(t)).GetShotMetaValue(t.first, t.Frame(), call.Text(0)));
     }},
    {"MetaCount",
     [](MrvShotThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return call.Result(Shots(SceneOf(t)).GetShotMetaCount(t.first, t.Frame()));
     }},
};

}  // namespace

// The span points at a table with static storage, so it stays valid after the return.
std::span<const ThingMember<MrvShotThing>> ShotMediaMembers() { return kMediaMembers; }
