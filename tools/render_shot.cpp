// Renders a test shot with a known camera, as a movie or as a folder of PNG files.

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "support/core/shot_renderer.h"

namespace {

constexpr char kUsage[] =
    "usage: render-shot OUTPUT [NAME=VALUE...]\n"
    "  OUTPUT  a .mp4 or .mov file, or a folder for PNG files\n"
    "  move=dolly|orbit|handheld|walk|pan|still  width= height= frames= pace= fov= final-fov= distortion= noise=\n"
    "  eye-offset= exposure= moving-object=1 panoramic=1 seed= truth=FILE\n";

void SetOption(synth::ShotOptions& options, const std::string& name, const std::string& value) {
  using synth::Move;
  const std::map<std::string, Move> moves = {{"dolly", Move::Dolly},       {"orbit", Move::Orbit},
                                             {"handheld", Move::HandHeld}, {"walk", Move::Walk},
                                             {"pan", Move::Pan},           {"still", Move::Still}};
  const std::map<std::string, int*> counts = {
      {"width", &options.width}, {"height", &options.height}, {"frames", &options.frames}};
  const std::map<std::string, double*> numbers = {{"pace", &options.pace},          {"fov", &options.fov},
                                                  {"final-fov", &options.finalFov}, {"distortion", &options.distortion},
                                                  {"noise", &options.noise},        {"eye-offset", &options.eyeOffset},
                                                  {"exposure", &options.exposure}};
  if (name == "move") {
    options.move = moves.at(value);
  } else if (name == "seed") {
    options.seed = std::stoi(value);
  } else if (name == "moving-object" || name == "panoramic") {
    (name == "panoramic" ? options.panoramic : options.movingObject) = std::stoi(value);
  } else if (counts.contains(name)) {
    if ((*counts.at(name) = std::stoi(value)) < 1) throw std::out_of_range(name);
  } else {
    *numbers.at(name) = std::stod(value);
  }
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2 || argv[1][0] == '-') throw std::invalid_argument("OUTPUT");
  synth::ShotOptions options;
  std::string truth;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i], name = argument.substr(0, argument.find('='));
    const std::string value = argument.substr(name.size() + 1);
    if (name == "truth") {
      truth = value;
    } else {
      SetOption(options, name, value);
    }
  }

  const synth::Shot shot(options);
  const std::string output = argv[1];
  if (output.ends_with(".mp4") || output.ends_with(".mov")) {
    shot.WriteMovie(output);
  } else {
    std::filesystem::create_directories(output);
    shot.WriteSequence(output);
  }
  if (!truth.empty()) shot.WritePath(truth);
} catch (const std::logic_error&) {
  std::fputs(kUsage, stderr);
  return 2;
} catch (const std::exception& error) {
  std::fprintf(stderr, "render-shot: %s\n", error.what());
  return 1;
}
