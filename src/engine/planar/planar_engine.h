// The bridge to the planar-tracker engine, which tracks planar trackers of the engine kind (TKTYPE_TEVRA). The
// engine reads frames as vision-library images that wrap the frame's 8-bit pixels without copying them.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "engine/planar/planar_warp.h"

class ImgBuffer;
class MrvI;
struct Kyr_Image;

struct KyrImageRelease {
  void operator()(Kyr_Image* image) const;
};
/// Frees the record only: the pixels stay the buffer's, which must outlive it.
using KyrImagePtr = std::unique_ptr<Kyr_Image, KyrImageRelease>;

/// An 8-bit buffer with one or three channels as a grey or colour image, rows in storage order; null otherwise.
KyrImagePtr ImgBufferAsKyrImage(const ImgBuffer& buffer);
/// The buffer's alpha plane as a grey image; null without one.
KyrImagePtr ImgBufferAlphaAsKyrImage(const ImgBuffer& buffer);

struct PlanarEngineRequest {
  int tracker = -1, frame = 0, reference = -1;
  PlanarQuad start;  ///< where the plane was on the frame tracked before
};

struct PlanarEngineResult {
  PlanarQuad corners;
  double error = 0;
  bool reachedEdge = false;  ///< the predicted quad left the frame's valid area
  std::optional<std::array<double, 9>> homography;
};

/// Tracks an engine-kind planar tracker into the frame; nothing, with the reason in `why`, when it can't.
std::optional<PlanarEngineResult> RunPlanarTevra(MrvI& scene, const PlanarEngineRequest& request, std::string& why);
