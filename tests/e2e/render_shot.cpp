// render-shot FOLDER: writes a short dolly shot of the test courtyard as a PNG sequence and prints its first frame.
#include <cstdio>
#include <exception>

#include "support/core/shot_renderer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render-shot FOLDER\n");
    return 2;
  }
  try {
    const synth::Shot shot({.width = 640, .height = 360, .frames = 40});
    std::printf("%s\n", shot.WriteSequence(argv[1]).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "render-shot: %s\n", error.what());
    return 1;
  }
  return 0;
}
