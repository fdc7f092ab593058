// matte-frames SHOT FIRST LAST MASKS ALPHAS [NAME=VALUE...]: runs the machine-learning plug-in's matting target on
// frames FIRST to LAST of a shot (a movie or the first image of a sequence) with a rough mask file a frame, and
// writes each frame's alpha matte. MASKS and ALPHAS are file patterns whose run of "#" stands for the frame number.
//
//   models=DIR      the models folder (default: the program's)     model=N     the model's position in the list
//   trimap=PATTERN  also write the trimaps                        grow=N      the mask grow option
//   temporal=N      the temporal mode                             range=N     the neighbour frames on each side
//   halfflow=1      optical flow at half resolution
//
// Prints the frames written; exits 1 with the plug-in's message when a frame fails.

#include <cstdio>
#include <map>
#include <string>

#include "core/base/parallel.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/matting.h"
#include "engine/ml/plugin_host.h"
#include "engine/ml/roto_splines.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"
#include "tool_arguments.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs(
        "usage: matte-frames SHOT FIRST LAST MASKS ALPHAS [models=DIR] [model=N] [trimap=PATTERN] [grow=N] "
        "[temporal=N] [range=N] [halfflow=1]\n",
        stderr);
    return 2;
  }
  MattingOptions options;
  std::map<std::string, std::string> named;
  if (!NamedArguments(argc, argv, 6, "matte-frames", named)) return 2;
  const auto number = [&](const char* name, int fallback) {
    const auto found = named.find(name);
    return found == named.end() ? fallback : std::stoi(found->second);
  };
  try {
    options.firstFrame = std::stoi(argv[2]);
    options.lastFrame = std::stoi(argv[3]);
    options.modelIndex = number("model", 0);
    options.growOption = number("grow", 0);
    options.temporalMode = number("temporal", 0);
    options.temporalRange = number("range", 0);
    options.halfFlow = number("halfflow", 0) != 0;
  } catch (const std::exception&) {
    std::fputs("matte-frames: FIRST, LAST and the numeric settings must be whole numbers\n", stderr);
    return 2;
  }
  const std::string trimaps = named.count("trimap") ? named["trimap"] : "";
  options.trimap = !trimaps.empty();
  if (named.count("models")) SetMLPluginLocation({"", named["models"]});

  LoadShippedConfig();
  ParallelServer server{2};
  MrvI scene;
  if (!OpenSceneShot(scene, argv[1], "matte-frames")) return 1;
  options.shot = 0;
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame)
    if (ImgPtr mask = ReadMaskFile(MaskFileOfFrame(argv[4], frame))) options.masks[frame] = std::move(mask);
  std::string failedWrite;
  options.deliver = [&](int frame, const MattingFrame& results) {
    const std::string alpha = MaskFileOfFrame(argv[5], frame);
    if (!results.alpha || !SaveImageFile(alpha, *results.alpha)) failedWrite = alpha;
    if (options.trimap && failedWrite.empty()) {
      const std::string trimap = MaskFileOfFrame(trimaps, frame);
      if (!results.trimap || !SaveImageFile(trimap, *results.trimap)) failedWrite = trimap;
    }
    return failedWrite.empty();
  };
  const MattingResult result = MatteFrames(scene, options);
  if (!failedWrite.empty()) {
    std::fprintf(stderr, "matte-frames: could not write %s\n", failedWrite.c_str());
    return 1;
  }
  if (!result.error.empty()) {
    std::fprintf(stderr, "matte-frames: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%d\n", result.frames);
  return 0;
}
