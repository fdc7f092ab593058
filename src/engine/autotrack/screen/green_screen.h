// A shot's colour key: which pixels show the green or blue screen. SetGreenScreenAlpha is in
// engine/frames/matte_services.h. Changes go into the caller's transaction.
#pragma once

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "core/image/easy_dib.h"
#include "core/math/color.h"
#include "core/math/vector.h"
#include "engine/frames/shot_cache.h"
#include "scene/db/values.h"

class GreenScreenKey {
 public:
  static constexpr int kRange8 = 256, kRange16 = 65536;
  GreenScreenKey(const MrvI& scene, int shot, int range);

  bool IsKeyed(float red, float green, float blue) const {
    const auto dot = [&](const std::array<float, 3>& row) { return red * row[0] + green * row[1] + blue * row[2]; };
    return dot(luma_) >= minLuma_ && dot(along_) >= minChroma_ && std::abs(dot(across_)) <= maxAcross_;
  }
  /// A colour that stands for the settings; it is not the mean colour of the screen.
  PackedColor DisplayColor() const { return displayColor_; }

 private:
  std::array<float, 3> luma_, along_, across_;  // The last two give the chroma relative to the key's hue.
  float minLuma_, minChroma_, maxAcross_;
  PackedColor displayColor_;
};

/// Sets the hue, luma and chroma from the commonest green or blue of a frame, or from a picked colour.
void EstimateGreenScreenKey(MrvI& scene, int shot, int frame);
void SetGreenScreenKeyFromColor(MrvI& scene, int shot, PackedColor color);
/// Turns keying on for the active shot, as the undo step "Setup for green-screen". False when it was on already.
bool SetUpGreenScreen(MrvI& scene);

/// The frame with the screen checkered at the scene's overlay alpha or, with `mask`, white on black.
EasyDIB RenderGreenScreenOverlay(MrvI& scene, int shot, int frame, bool mask);
/// The frame with the screen transparent.
EasyDIB32 RenderMatteOverlay(MrvI& scene, int shot, int frame);

struct GreenScreenCoverageResult {
  bool covered = false;
  int keyedPixels = 0;
};
/// Whether enough of the box of half sizes (pixels) around a point (-1 to 1 across the image) is keyed.
GreenScreenCoverageResult GreenScreenCoverage(const GreenScreenKey& key, double halfWidth, double halfHeight,
                                              double fraction, const MvPoint& point, const ShotRegion16& image);

/// Keeps, from `first` on, the blips whose surroundings are keyed enough. Those dropped leave the `histogram`, whose
/// bins are amplitudes shifted right by `shift`; it may be empty.
void FilterByGreenScreen(MrvI& scene, int shot, int frame, std::vector<Blip>& blips, int first = 0,
                         std::span<int> histogram = {}, int shift = 0);
