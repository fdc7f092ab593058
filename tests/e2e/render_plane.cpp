// render-plane FOLDER: writes a short shot of a textured plane that slides and turns towards the camera as a PNG
// sequence. Prints the first frame's path, then for each frame the pixel positions of the plane's corners (top left,
// top right, bottom left, bottom right), so that a session can check a planar track against them.
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "support/core/plane_renderer.h"

namespace {

constexpr int kWidth = 480, kHeight = 270, kFrames = 12;

std::array<synth::Pixel, 4> Corners(int frame) {
  const double x = 120 + 2.5 * frame, lean = 0.8 * frame;
  return {synth::Pixel{x, 60}, {x + 200 - lean, 66 + 0.3 * frame}, {x + 6, 200}, {x + 196 - lean, 206 - 0.3 * frame}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render-plane FOLDER\n");
    return 2;
  }
  try {
    std::vector<synth::PlaneFrame> frames;
    for (int f = 0; f < kFrames; ++f) frames.push_back({Corners(f)});
    std::printf("%s\n", synth::WritePlaneSequence(frames, kWidth, kHeight, argv[1]).c_str());
    for (const synth::PlaneFrame& frame : frames) {
      for (const synth::Pixel& corner : frame.corners) std::printf("%.4f %.4f ", corner.x, corner.y);
      std::printf("\n");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "render-plane: %s\n", error.what());
    return 1;
  }
  return 0;
}
