// Renders a test shot with a known camera, as a movie or as a folder of PNG files.

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tools/shot_options.h"

namespace {

// Printed for any std::logic_error that reaches main, so a misspelt option name or a bad value
// shows this text and not the reason.
constexpr char kUsage[] =
    "usage: render-shot OUTPUT [NAME=VALUE...]\n"
    "  OUTPUT  a .mp4 or .mov file, or a folder for PNG files\n"
    "  move=dolly|orbit|handheld|walk|pan|still|full-orbit|drive|sweep\n"
    "  width= height= frames= pace= fov= final-fov= distortion= noise= eye-offset= exposure=\n"
    "  moving-object=1 panoramic=1 seed= truth=FILE\n"
    "  shake=     hand-held shake on top of the move, 1 as much as the hand-held move has\n"
    "  shutter=   the share of a frame the shutter is open, 0 to 1: motion blur\n"
    "  crf=       the encoder's constant rate factor, 0 to 51 (18): higher compresses harder\n"
    "  look-down= degrees below the horizon the camera looks, in place of the move's own tilt\n"
    "  matte=FOLDER       the moving object's matte, matte.0000.png and so on\n"
    "  object-truth=FILE  the moving object's origin and axes in the camera's frame, a line a frame\n";

}  // namespace

int main(int argc, char** argv) try {
  // A leading dash counts as a request for help: "--help" prints the usage and doesn't become a
  // folder of that name.
  if (argc < 2 || argv[1][0] == '-') throw std::invalid_argument("OUTPUT");
  synth::ShotOptions options;
  std::string truth, matte, objectTruth;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i], name = argument.substr(0, argument.find('='));
    // For "noise=0.5" the name has 5 characters and the value starts at 6. Without "=" the name is
    // the whole argument, so substr starts one past its end and throws std::out_of_range, which
    // ends in the usage text.
    const std::string value = argument.substr(name.size() + 1);
    if (name == "truth") {
      truth = value;
    } else if (name == "matte") {
      matte = value;
    } else if (name == "object-truth") {
      objectTruth = value;
    } else {
      SetShotOption(options, name, value);
    }
  }

  // Built once every argument is read, so the order of the options doesn't matter, and the
  // pictures, path and mattes all come from the same shot.
  const synth::Shot shot(options);
  const std::string output = argv[1];
  // The comparison is case-sensitive: "shot.MP4" is taken for a folder.
  if (output.ends_with(".mp4") || output.ends_with(".mov")) {
    shot.WriteMovie(output);
  } else {
    std::filesystem::create_directories(output);
    shot.WriteSequence(output);
  }
  if (!truth.empty()) shot.WritePath(truth);
  if (!matte.empty()) {
    std::filesystem::create_directories(matte);
    shot.WriteMattes(matte);
  }
  if (!objectTruth.empty()) shot.WriteObjectPath(objectTruth);
} catch (const std::logic_error&) {
  // This handler must stand before the one for std::exception, the base class of std::logic_error,
  // which would otherwise catch bad arguments too and return 1 instead of 2.
  std::fputs(kUsage, stderr);
  return 2;
} catch (const std::exception& error) {
  std::fprintf(stderr, "render-shot: %s\n", error.what());
  return 1;
}
