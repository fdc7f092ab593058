#pragma once

#include <array>

inline constexpr int kMaxLensParams = 23;

/// A lens at one frame. The defaults describe no distortion.
struct LensParams {
  // The Classic lens, type 1.
  double quadratic = 0, cubic = 0, quartic = 0;
  double centerU = 0, centerV = 0;        ///< in normalised image coordinates
  double eccentricity = 1;                ///< e * |e| of the stored eccentricity e
  double squashRef = 1.7320508075688774;  ///< 1 / tan(fov / 2) of the squash reference field of view
  double squashSlope = 1;
  bool zoomingDistortion = false;  ///< radii are divided by the focal factor

  int advLensType = 1;                             ///< 1 to 12
  std::array<double, kMaxLensParams> advParams{};  ///< types 2 to 12, in the order of the type's table
  double squeeze = 1;                              ///< of the shot

  bool operator==(const LensParams&) const = default;
};
