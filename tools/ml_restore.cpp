// ml-restore SHOT KIND FRAME OUT [NAME=VALUE...]: restores one frame of a shot through the machine-learning plug-in
// beside this program and writes it to an image file. KIND is denoise, retime, upres or inpaint.
//
//   models=DIR   the models folder (else the program's own)     model=N    the target's model, from 0
//   time=T       retime: the fractional source frame shown      scale=S    upres: output pixels per input pixel
//   mask=FILE    inpaint: the hole, non-zero in its first channel
//   grow=N feather=F seed=N   inpaint: the hole's growth and soft edge in pixels, and the noise seed
//   masks=PATTERN first=N last=N steps=N   videoinpaint: a mask file a frame (a run of "#" is the frame number),
//                the range the hole is filled through, and the denoising steps (0 the model's default)
//
// A shot is a movie or the first image of a sequence. Prints the file written; on failure the reason, exit 1.

#include <cstdio>
#include <map>
#include <string>

#include "core/base/parallel.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/plugin_host.h"
#include "engine/ml/restoration.h"
#include "engine/ml/roto_splines.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

const std::map<std::string, RestoreKind> kKinds = {{"denoise", RestoreKind::Denoise},
                                                   {"retime", RestoreKind::Retime},
                                                   {"upres", RestoreKind::Upres},
                                                   {"inpaint", RestoreKind::Inpaint},
                                                   {"videoinpaint", RestoreKind::VideoInpaint}};

int Usage() {
  std::fputs(
      "usage: ml-restore SHOT (denoise|retime|upres|inpaint) FRAME OUT [models=DIR] [model=N] [time=T]"
      " [scale=S] [mask=FILE] [grow=N] [feather=F] [seed=N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || !kKinds.count(argv[2])) return Usage();
  const std::string shot = argv[1], out = argv[4];
  RestoreFrameOptions options;
  options.kind = kKinds.at(argv[2]);
  options.shot = 0;
  std::string models, maskPattern;
  try {
    options.frame = std::stoi(argv[3]);
    options.sourceTime = options.frame;
    for (int i = 5; i < argc; ++i) {
      const std::string argument = argv[i];
      const size_t equals = argument.find('=');
      if (equals == argument.npos) return Usage();
      const std::string name = argument.substr(0, equals), value = argument.substr(equals + 1);
      if (name == "models")
        models = value;
      else if (name == "model")
        options.modelIndex = std::stoi(value);
      else if (name == "time")
        options.sourceTime = std::stod(value);
      else if (name == "scale")
        options.scale = std::stof(value);
      else if (name == "grow")
        options.maskGrow = std::stoi(value);
      else if (name == "feather")
        options.maskFeather = std::stof(value);
      else if (name == "seed")
        options.seed = std::stoi(value);
      else if (name == "masks")
        maskPattern = value;
      else if (name == "first")
        options.firstFrame = std::stoi(value);
      else if (name == "last")
        options.lastFrame = std::stoi(value);
      else if (name == "steps")
        options.steps = std::stoi(value);
      else if (name == "mask") {
        options.mask = ReadMaskFile(value);
        if (!options.mask) {
          std::fprintf(stderr, "can't read the mask %s\n", value.c_str());
          return 1;
        }
      } else {
        std::fprintf(stderr, "unknown setting %s\n", name.c_str());
        return 2;
      }
    }
  } catch (const std::exception&) {
    return Usage();
  }
  if (!maskPattern.empty())
    for (int frame = options.firstFrame; frame <= options.lastFrame && frame - options.firstFrame < 100000; ++frame)
      if (ImgPtr mask = ReadMaskFile(MaskFileOfFrame(maskPattern, frame))) options.masks[frame] = std::move(mask);
  LoadShippedConfig();
  SetMLPluginLocation({"", models});
  const ParallelServer server(4);
  MrvI scene;
  NewScene(scene);
  if (!OpenShot(scene, 0, shot)) {
    std::fprintf(stderr, "can't open %s\n", shot.c_str());
    return 1;
  }
  const RestoreFrameResult result = RestoreFrame(scene, options);
  if (!result.image) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  if (!SaveImageFile(out, *result.image)) {
    std::fprintf(stderr, "can't write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s\n", out.c_str());
  return 0;
}
