// roto-masks SHOT FIRST LAST MASKS [NAME=VALUE...]: runs the machine-learning plug-in's rotoscoping target on frames
// FIRST to LAST of a shot (a movie or the first image of a sequence) with a mask file a frame, and adds the keyed roto
// spline that outlines the masked object. MASKS is a file pattern whose run of "#" stands for the frame number.
//
//   models=DIR   the models folder (default: the program's)    points=N   control points (default 24)
//   refine=1     fit the outline back onto the masks           name=TEXT  the spline's name (default "Mask")
//   save=FILE    write the scene with the spline as a project
//
// Prints the spline's name, its control points and the frames it is keyed on, then each keyed frame's outline
// vertices in image pixels; exits 1 with the plug-in's message when the run fails.

#include <cstdio>
#include <map>
#include <string>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/ml/mask_ml.h"
#include "engine/ml/plugin_host.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"
#include "tool_arguments.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: roto-masks SHOT FIRST LAST MASKS [models=DIR] [points=N] [refine=1] [name=TEXT] [save=FILE]\n",
               stderr);
    return 2;
  }
  std::map<std::string, std::string> named;
  if (!NamedArguments(argc, argv, 5, "roto-masks", named)) return 2;
  MaskMLOptions options;
  options.source = MaskMLSource::kMaskFiles;
  options.maskPattern = argv[4];
  try {
    options.firstFrame = std::stoi(argv[2]);
    options.lastFrame = std::stoi(argv[3]);
    if (named.count("points")) options.controlPoints = std::stoi(named["points"]);
    options.refine = named.count("refine") && std::stoi(named["refine"]) != 0;
  } catch (const std::exception&) {
    std::fputs("roto-masks: FIRST, LAST and the numeric settings must be whole numbers\n", stderr);
    return 2;
  }
  if (named.count("name")) options.name = named["name"];
  if (named.count("models")) SetMLPluginLocation({"", named["models"]});

  LoadShippedConfig();
  ParallelServer server{2};
  MrvI scene;
  if (!OpenSceneShot(scene, argv[1], "roto-masks")) return 1;
  options.shot = 0;
  scene.Begin();
  const MaskMLResult result = RunMaskML(scene, options);
  if (result.spline < 0) {
    scene.Cancel();
    std::fprintf(stderr, "roto-masks: %s\n", result.error.c_str());
    return 1;
  }
  scene.Accept("Mask ML");

  const int spline = result.spline, vertices = SplineVertexCount(scene, spline);
  const ShotImageSize size = GetShotCache(scene, 0).GetImageSize();
  const double aspect = GetSplineAspect(scene, spline);
  int keyed = 0;
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame)
    keyed += IsVertexKeyed(scene, spline, kFirstOutlineVertex, frame) ? 1 : 0;
  std::printf("%s %d %d\n", scene.GetS(SPLINE, spline, SPLINE_NAME).c_str(), vertices - kFirstOutlineVertex, keyed);
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame) {
    if (!IsVertexKeyed(scene, spline, kFirstOutlineVertex, frame)) continue;
    std::printf("%d", frame);
    for (int vertex = kFirstOutlineVertex; vertex < vertices; ++vertex) {
      const MvPoint p = GetSplineVertex(scene, spline, vertex, frame);
      std::printf(" %.3f,%.3f", (p.x / aspect + 1) / 2 * size.width - 0.5, (p.y + 1) / 2 * size.height - 0.5);
    }
    std::printf("\n");
  }
  if (named.count("save")) {
    scene.save_file = named["save"];
    if (!SaveProject(scene)) {
      std::fprintf(stderr, "roto-masks: could not save %s\n", named["save"].c_str());
      return 1;
    }
  }
  return 0;
}
