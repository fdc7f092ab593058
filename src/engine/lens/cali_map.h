// The lens of the image preprocessor: maps between undistorted and distorted image coordinates (-1 to 1, y down).
// Radii are in half image heights. A map never changes once built, so any number of threads may use it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/math/vector.h"

/// A smooth function from one radius to another.
struct RadiusTable {
  std::vector<double> in, out, curve;

  /// Call once the knots are complete.
  void Finish();
  double At(double radius) const;
};

/// The base class is radial, and goes by its two tables.
class CaliMap {
 public:
  virtual ~CaliMap() = default;

  virtual bool IsValid() const { return true; }
  virtual bool IsIdentity() const { return false; }
  /// An output frame may draw from anywhere in the source, so its source region can't be bounded by its border.
  virtual bool NeedsWholeSource() const { return false; }
  /// The map looks positions up in a distortion-map image.
  virtual bool IsImageMap() const { return false; }

  /// `ok`, when given, says whether the point could be distorted: always for the closed forms and an image map; the
  /// solver's lens may refuse a point.
  virtual MvPoint Distort(const MvPoint& point, double aspect, bool* ok = nullptr) const;
  /// There is always an answer; `ok` says whether the inversion succeeded.
  virtual MvPoint Undistort(const MvPoint& point, double aspect, bool* ok = nullptr) const;
  /// Distorted over undistorted radius, and its inverse.
  virtual double DistortFactor(double undistortedRadius) const;
  virtual bool UndistortFactor(double distortedRadius, double& factor) const;

  /// Tabulates the inverse of DistortFactor out to `maxRadius`, or to where it folds over.
  void BuildInverseTable();

  // For maps that come from files.
  std::string name, path;
  /// Last write of `path` when it was read, in nanoseconds of the file clock; 0 once the file was rewritten, so that
  /// the preset list reads it again. The list changes it under its lock on maps its users hold as const.
  mutable int64_t fileTime = 0;
  bool inMillimetres = false;  ///< its radii are measured on the back plate
  double nominalFocal = 0, nominalBackPlate = 0;

  double maxRadius = 3.16228;
  double beyondFactor = 1;  ///< the inverse factor past the end of the table
  RadiusTable forward, inverse;
};

using CaliMapPtr = std::shared_ptr<const CaliMap>;

/// A shot's preprocessor lens at one frame. The defaults describe no distortion.
struct PrepLens {
  CaliMapPtr imageMap;  ///< a lens preset, which replaces all the rest
  int lensKind = 1;
  double quadratic = 0, cubic = 0, quartic = 0, vertScale = 1;
  double eccentricity = 1;  ///< e * |e| of the stored e
  std::vector<double> lensParms;
  double squeeze = 1;

  bool HasPolynomial() const { return quadratic != 0 || cubic != 0 || quartic != 0; }
  bool operator==(const PrepLens&) const = default;
};

/// Never null, and ready for images of that aspect. `fov` is horizontal, in radians.
CaliMapPtr CreateLensCaliMap(const PrepLens& lens, double fov, double aspect);
/// The map with no distortion, shared by every lens that has none.
CaliMapPtr IdentityLensCaliMap();
/// A map from a distortion-map image (channels 0 and 1 the distorted position, 0 to 1 across and 1 to 0 down), with
/// its redistortion map beside it when there is one (the base name followed by `redistortSuffix`). Invalid when the
/// image can't be read.
std::shared_ptr<CaliMap> MakeImageMapCali(const std::string& path, const std::string& redistortSuffix);

/// The lens preset or distortion map of that name or path; null when there is none. Safe on any thread.
CaliMapPtr AcquireImageMapCali(const std::string& name);
