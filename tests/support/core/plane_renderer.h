// Renders a textured rectangle seen through a known homography over a textured background, with an additive
// lighting drift and an optional dark disc passing in front, so that planar tracks can be compared with the truth.
// It shares no code with src/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/core/shot_renderer.h"

namespace synth {

struct PlaneFrame {
  std::array<Pixel, 4> corners;  ///< Pixel positions of plane points (0, 0), (1, 0), (0, 1), (1, 1).
  double lighting = 0;           ///< added to every channel, in 8-bit levels
  bool occluder = false;
  Pixel occluderCentre;
  double occluderRadius = 0;
};

/// 8-bit RGB rows, top first, of `width` x `height`; each pixel averages 2 x 2 samples.
std::vector<uint8_t> RenderPlane(const PlaneFrame& frame, int width, int height);

/// A camera of `focalPixels` looks at a rectangle `size` wide and 0.75 `size` high at `distance`, turned by `tilt` and
/// `pan` (radians, about the camera's x and y axes) and shifted by (`dx`, `dy`) in the plane z = distance. The pixel
/// corners for a frame of `width` x `height`.
std::array<Pixel, 4> ProjectRectangle(double focalPixels, int width, int height, double size, double distance,
                                      double tilt, double pan, double dx, double dy);

}  // namespace synth

namespace synth {

/// Writes the frames as frame.0000.png and so on into an existing folder and returns the first one's path. Throws on
/// failure.
std::string WritePlaneSequence(const std::vector<PlaneFrame>& frames, int width, int height, const std::string& folder);

}  // namespace synth
