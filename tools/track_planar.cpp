// track-planar CLIP FRAME X0 Y0 X1 Y1 X2 Y2 X3 Y3 [NAME=VALUE...]: places a planar tracker on a clip with its corners
// at the pixel positions given (top left, top right, bottom left, bottom right) at FRAME, with the settings a new
// planar of the camera view gets, tracks it forward frame by frame and prints each frame's status and corners in
// pixels, so that a track can be judged against what the footage shows.
//
//   motion=1     the motion type (0 "2D T" ... 1 "3D Perspective", the panel's first choice for a new planar)
//   frames=N     the frames tracked after FRAME            handheld=1  the shot's prediction mode
//   profile=ccf1 the camera's motion profile         kind=4      the tracker's kind (6: the planar engine's)
//
// A clip is a movie or the first image of a sequence; a sequence gets a list file beside it, so use a copy.

#include <cstdio>
#include <string>

#include "core/base/config.h"
#include "core/base/parallel.h"
#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/open_shot.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

int main(int argc, char** argv) {
  if (argc < 11) {
    std::fputs("usage: track-planar CLIP FRAME X0 Y0 X1 Y1 X2 Y2 X3 Y3 [motion=M] [frames=N] [handheld=H]\n", stderr);
    return 2;
  }
  const std::string clip = argv[1];
  const int first = std::stoi(argv[2]);
  double pixels[8];
  for (int i = 0; i < 8; ++i) pixels[i] = std::stod(argv[3 + i]);
  int motion = 1, frames = 20, handHeld = 0, kind = TKTYPE_PLANAR;
  std::string profile = "ccf1";
  for (int i = 11; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals), value = argument.substr(equals + 1);
    if (name == "motion")
      motion = std::stoi(value);
    else if (name == "frames")
      frames = std::stoi(value);
    else if (name == "handheld")
      handHeld = std::stoi(value);
    else if (name == "profile")
      profile = value;
    else if (name == "kind")
      kind = std::stoi(value);
    else {
      std::fprintf(stderr, "unknown setting %s\n", name.c_str());
      return 2;
    }
  }
  LoadShippedConfig();
  const ParallelServer server(4);
  MrvI scene;
  NewScene(scene);
  if (!OpenShot(scene, 0, clip)) {
    std::fprintf(stderr, "can't open %s\n", clip.c_str());
    return 1;
  }
  const ShotImageSize size = scene.GetShotImageSize(0);
  const int last = std::min(first + frames, scene.GetShotEnd(0));
  const double aspect = scene.GetShotAspect(0) > 0 ? scene.GetShotAspect(0) : 1;

  // The settings of a new planar placed in the camera view with nothing selected.
  scene.Begin();
  scene.Put(FourCC(profile), OBJECT, 0, OBJ_COCO);
  scene.SetObjCoarseCoefs(0);
  scene.Put(handHeld, SHOT, 0, SHOT_HANDHELD);
  const int tracker = scene.NewTracker(0);
  scene.Put(kind, TRACKER, tracker, TRACKER_TYPE);
  scene.Put(4, TRACKER, tracker, TRACKER_CHANNEL);  // Luma
  scene.Put(motion, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  const double position = PrefDouble(handHeld == 1 ? Pref::plnposmaxhh : Pref::plnposmaxsm);
  scene.SetTkSearchSizeKey(tracker, first, {position, position * aspect});
  scene.Put(PrefDouble(handHeld == 1 ? Pref::plnrotmaxhh : Pref::plnrotmaxsm), TRACKER, tracker,
            TRACKER_PLANAR_ROT_RANGE);
  scene.Put(PrefDouble(Pref::plnsclmaxfx), TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
  scene.Put(PrefDouble(Pref::plnhaspmax), TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE);
  for (int frame = first; frame <= last; ++frame) scene.SetTkEnabled(tracker, frame, true);
  SetPlanarRefFrame(scene, tracker, first);
  for (int corner = 0; corner < 4; ++corner)
    SetCornerKey(scene, corner, tracker, first,
                 {2 * pixels[2 * corner] / size.width - 1, 2 * pixels[2 * corner + 1] / size.height - 1});

  for (int frame = first; frame <= last; ++frame) {
    const int status = RunTrackerAtFrame(scene, tracker, frame);
    std::printf("%d %d", frame, status);
    if (status & TK_VALID) {
      for (const MvPoint& p : GetPlanarCorners(scene, tracker, frame).ImagePositions())
        std::printf(" %.2f %.2f", (p.x + 1) * size.width / 2, (p.y + 1) * size.height / 2);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  scene.Accept("Track");
  return 0;
}
