/*
 * Turns script calls into one-frame restoration runs. Each member checks its arguments against a
 * signature, fills a RestoreFrameOptions for its kind of run and passes it to Restore, which runs
 * it and saves the picture. A call that does not fit answers NoSuchMember, a failed run or save an
 * error, and a finished one the file name.
 */
#include "script/objects/ml_restore_things.h"

#include <cmath>
#include <vector>

#include "engine/formats/movie_output.h"
#include "engine/ml/restoration.h"
#include "engine/ml/roto_splines.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/objects/shot_things.h"

namespace {

// A first argument that is not a shot gives -1, which every member refuses together with a wrong
// signature.
int ShotArgument(const TslCall& call) {
  const auto* shot = call[0].As<MrvShotThing>();
  return shot ? shot->first : -1;
}

/// Runs the restoration and writes its image; the member's answer.
TslPtr Restore(const TslCall& call, const char* name, RestoreFrameOptions options, const std::string& file) {
  // Asked before the run, so a refused path costs no model work; the answer is then null.
  if (!MayWriteFile(call.interp, file)) return nullptr;
  const RestoreFrameResult result = RestoreFrame(*call.interp.scene, options);
  // The missing image is the sign of failure, and the result's own text becomes the reason.
  if (!result.image) return call.Error(std::string(name) + ": " + result.error);
  if (!SaveImageFile(file, *result.image)) return call.Error(std::string(name) + ": could not write " + file);
  return call.Result(file);
}

}  // namespace

TslPtr MLDenoiseMember(const TslCall& call) {
  const int shot = ShotArgument(call);
  if (shot < 0 || !call.interp.scene || !call.Matches("ons")) return call.NoSuchMember();
  RestoreFrameOptions options;
  options.kind = RestoreKind::Denoise;
  options.shot = shot;
  options.frame = call.Int(1);
  return Restore(call, "MLDenoise", options, call.Text(2));
}

TslPtr MLRetimeMember(const TslCall& call) {
  const int shot = ShotArgument(call);
  if (shot < 0 || !call.interp.scene || !call.Matches("ons")) return call.NoSuchMember();
  RestoreFrameOptions options;
  options.kind = RestoreKind::Retime;
  options.shot = shot;
  // The fractional time is passed on whole, so 12.75 stays the source time while the frame becomes
  // 12. Rounding down also holds below zero: -0.25 gives frame -1, where the cast alone would give
  // 0.
  options.sourceTime = call.Number(1);
  // The result is written for the frame the source time falls in, within the shot.
  options.frame = int(std::floor(options.sourceTime));
  return Restore(call, "MLRetime", options, call.Text(2));
}

TslPtr MLUpresMember(const TslCall& call) {
  const int shot = ShotArgument(call);
  if (shot < 0 || !call.interp.scene || !call.Matches("onns")) return call.NoSuchMember();
  RestoreFrameOptions options;
  options.kind = RestoreKind::Upres;
  options.shot = shot;
  options.frame = call.Int(1);
  options.scale = float(call.Number(2));
  return Restore(call, "MLUpres", options, call.Text(3));
}

TslPtr MLInpaintMember(const TslCall& call) {
  const int shot = ShotArgument(call);
  if (shot < 0 || !call.interp.scene || !call.Matches("onss|nnn")) return call.NoSuchMember();
  RestoreFrameOptions options;
  options.kind = RestoreKind::Inpaint;
  options.shot = shot;
  options.frame = call.Int(1);
  options.mask = ReadMaskFile(call.Text(2));
  if (!options.mask) return call.Error("MLInpaint: could not read the mask " + call.Text(2));
  options.maskGrow = call.Int(4);
  options.maskFeather = float(call.Number(5));
  options.seed = call.Int(6);
  return Restore(call, "MLInpaint", options, call.Text(3));
}

TslPtr MLVideoInpaintMember(const TslCall& call) {
  const int shot = ShotArgument(call);
  if (shot < 0 || !call.interp.scene || !call.Matches("onnnss|nnnn")) return call.NoSuchMember();
  RestoreFrameOptions options;
  options.kind = RestoreKind::VideoInpaint;
  options.shot = shot;
  options.frame = call.Int(1);
  options.firstFrame = call.Int(2);
  options.lastFrame = call.Int(3);
  // At most 100000 frames are read, counted from the first. A frame whose mask cannot be read is
  // left out of the map and does not stop the call.
  for (int frame = options.firstFrame; frame <= options.lastFrame && frame - options.firstFrame < 100000; ++frame)
    if (ImgPtr mask = ReadMaskFile(MaskFileOfFrame(call.Text(4), frame))) options.masks[frame] = std::move(mask);
  options.maskGrow = call.Int(6);
  options.maskFeather = float(call.Number(7));
  options.seed = call.Int(8);
  options.steps = call.Int(9);
  return Restore(call, "MLVideoInpaint", options, call.Text(5));
}
