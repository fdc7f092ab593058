// fbx-samples FOLDER: exports a range of solved scenes, each with a list of where its trackers belong in the image.
// A line of NAME.txt is: frame of the FBX file, tracker, x and y in pixels from the lower left. See
// tools/check-blender.
#include <fstream>
#include <iostream>

#include "engine/interchange/fbx_export.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/solved_scene.h"

namespace {

// The options are appended to "Tff" for the exporter. frameOffset shifts only the frame numbers in
// the list, so it has to agree with what the options do to the FBX frames.
struct Sample {
  const char* name;
  SolvedSceneOptions scene;
  const char* options;
  int frameOffset = 0;
  int axisMode = 0;
};

// Names become file stems, so a duplicate would overwrite an earlier sample. In "late-start" the
// offset is 984, which lists frame 17 as 1001.
const Sample kSamples[] = {
    {"z-up", {}, ""},
    {"y-up", {}, "", 0, 1},
    {"order-zxy", {.movingObject = true}, "$0;R"},
    {"order-xyz", {.movingObject = true}, "$1;R"},
    {"order-zyx", {.movingObject = true}, "$2;R"},
    {"order-yxz", {.movingObject = true}, "$3;R"},
    {"y-up-zxy", {.movingObject = true}, "$0;R", 0, 1},
    {"y-up-xyz", {.movingObject = true}, "$1;R", 0, 1},
    {"y-up-zyx", {.movingObject = true}, "$2;R", 0, 1},
    {"y-up-yxz", {.movingObject = true}, "$3;R", 0, 1},
    {"y-up-left", {.movingObject = true}, "", 0, 2},
    {"zoom", {.zoom = true}, "$Chisel;m"},
    {"late-start", {.firstFrame = 17}, "$0;B$1001;b", 1001 - 17},
    {"film-ntsc", {.firstFrame = 500, .rate = 23.976}, "$Null;m$FBX201800;V"},
    {"scaled", {.rate = 18, .movingObject = true}, "$0.01;s$m;u"},
};

bool WriteSample(const Sample& sample, const std::string& stem) {
  MrvI scene;
  NewScene(scene);
  scene.Begin();
  scene.Put(sample.axisMode, SCENE, SCENE_AXES);
  MakeSolvedScene(scene, sample.scene);
  scene.Accept("Make sample");
  std::ofstream list(stem + ".txt");
  // The default six digits would round 1234.567 to 1234.57.
  list.precision(10);
  const ShotImageSize size = scene.GetShotImageSize(0);
  for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame) {
    for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker) {
      // Dereferenced unchecked: every tracker needs a prediction on every frame of the shot.
      const MvPoint uv = *scene.GetTkPredictedUV(tracker, frame);
      // Maps -1..1 to pixels and flips y. In a 1920 by 1080 image, (0, -0.5) gives 960 and 810.
      list << frame + sample.frameOffset << ' ' << scene.GetTkName(tracker) << ' ' << (1 + uv.x) / 2 * size.width << ' '
           << (1 - uv.y) / 2 * size.height << '\n';
    }
  }
  // The flush brings out a failed open or write, and the export is then skipped.
  return list.flush() && ExportFbx(scene, stem + ".fbx", std::string("Tff") + sample.options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fbx-samples FOLDER\n";
    return 2;
  }
  for (const Sample& sample : kSamples) {
    // The folder must already exist, since opening a file doesn't create it. The first failure
    // ends the run and leaves the earlier samples in place.
    if (!WriteSample(sample, std::string(argv[1]) + "/" + sample.name)) return 1;
  }
  return 0;
}
