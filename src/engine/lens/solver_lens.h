// Converts between a shot's image coordinates and those of an ideal pinhole camera.
//
// Both run from -1 to +1 across the width and the height, y downward; ideal ones are measured from the lens centre.
// `focal` is 1 / tan(horizontal fov / 2): a direction with tangents (tx, ty) is the ideal point
// (focal * tx, focal * aspect * ty).
#pragma once

#include <array>
#include <span>

#include "core/math/rect.h"
#include "core/math/vector.h"
#include "engine/lens/quartic_inverter.h"
#include "scene/items/lens_types.h"

/// A linear map of the plane, by columns: the derivatives of a point with respect to x and to y.
struct LensJacobian {
  MvPoint dx{1, 0}, dy{0, 1};

  constexpr MvPoint operator*(const MvPoint& v) const { return dx * v.x + dy * v.y; }
  constexpr LensJacobian operator*(const LensJacobian& o) const { return {*this * o.dx, *this * o.dy}; }
  /// Zero when singular.
  constexpr LensJacobian Inverse() const {
    const double det = Cross(dx, dy), s = det == 0 ? 0 : 1 / det;
    return {{dy.y * s, -dx.y * s}, {-dy.x * s, dx.x * s}};
  }
};

/// Once built it is only read, so many threads may share one. The mappings allocate nothing.
class SolverLens {
 public:
  /// No distortion.
  SolverLens() = default;
  SolverLens(const LensParams& lens, double imageAspect) { Init(lens, imageAspect); }
  void Init(const LensParams& lens, double imageAspect);
  /// Derives everything else from `params` and `aspect`; call it after changing them.
  void BuildInverse();
  bool HasDistortion() const;

  /// Ideal to image, and back. There is always an answer; `valid` says whether the point lies where the mapping is
  /// one to one. Without distortion the point comes back unchanged.
  MvPoint Distort(const MvPoint& ideal, double focal, bool* valid = nullptr) const;
  MvPoint Undistort(const MvPoint& image, double focal, bool* valid = nullptr) const;

  /// Types 2 to 12: the image point, with its derivatives by the ideal point and by each of the type's parameters.
  MvPoint DistortPartials(const MvPoint& ideal, double focal, LensJacobian& dPoint, std::span<MvPoint> dParams) const;

  /// The box around the mapped outline of `rect`; (1e30, 1e30, -1e30, -1e30) when no point of it is valid.
  MvRectD UndistortBounds(double focal, const MvRectD& rect = {-1, -1, 1, 1}) const;
  MvRectD DistortBounds(double focal, const MvRectD& rect = {-1, -1, 1, 1}) const;
  /// Grows `box` by the valid mapped samples of the edge from `from` towards `to`, its end point left to the next edge:
  /// 100 samples, times the aspect along a horizontal edge of a wide image or over it along a vertical edge of a tall
  /// one.
  void UndistortEdgeBounds(MvRectD& box, const MvPoint& from, const MvPoint& to, double focal) const;
  void DistortEdgeBounds(MvRectD& box, const MvPoint& from, const MvPoint& to, double focal) const;

  LensParams params;
  double aspect = 1;
  bool isAdvanced = false, noDistortion = true;
  bool simple = true;         ///< Classic: only the quadratic term acts. Fisheye: no angle polynomial.
  bool simpleCentred = true;  ///< Classic: simple, and with no centre offset
  bool negEccentricity = false;
  QuarticInverter inverter, negInverter;

 private:
  struct CoreValue;
  /// The operations BuildInverse selects for the lens type: ideal to image or back (`valid` may be null), and ideal to
  /// image with the derivatives.
  using MappingOperation = MvPoint(const MvPoint& point, double focal, bool* valid) const;
  using PartialsOperation = MvPoint(const MvPoint& ideal, double focal, LensJacobian& dPoint,
                                    std::span<MvPoint> dParams) const;
  using Mapping = MappingOperation SolverLens::*;
  using PartialsMapping = PartialsOperation SolverLens::*;

  void PrepareClassic();
  void PrepareAdvanced();
  /// The frames of the anamorphic types: squeeze, the horizontal and vertical scales and the rotation, and the
  /// expanded polynomials.
  void PrepareAnamorphic();

  MvPoint ClassicDistort(const MvPoint& ideal, double focal, bool* valid) const;
  MvPoint ClassicUndistort(const MvPoint& image, double focal, bool* valid) const;
  /// The distorted point; a Classic lens has no derivatives to give.
  MvPoint ClassicPartials(const MvPoint& ideal, double focal, LensJacobian& dPoint, std::span<MvPoint> dParams) const;
  // Types 2 to 8: a polynomial core between two linear frames. The plain types apply the core when distorting and
  // solve it when undistorting, the standard ("Std") types the other way round.
  MappingOperation Radial4Distort, Radial4Undistort, StdRadial4Distort, StdRadial4Undistort;
  MappingOperation Anamorphic6Distort, Anamorphic6Undistort, StdAnamorphic6Distort, StdAnamorphic6Undistort;
  MappingOperation MergedAnamorphic6Distort, MergedAnamorphic6Undistort, StdMergedAnamorphic6Distort,
      StdMergedAnamorphic6Undistort;
  MappingOperation RadialSquashDistort, RadialSquashUndistort;
  PartialsOperation Radial4Partials, StdRadial4Partials, Anamorphic6Partials, StdAnamorphic6Partials,
      MergedAnamorphic6Partials, StdMergedAnamorphic6Partials, RadialSquashPartials;

  // The core of one family, and the three operations over it; `kSolved` when distorting solves the core.
  template <LensFamily F>
  CoreValue Core(const MvPoint& v) const;
  template <LensFamily F>
  void CoreParamPartials(const MvPoint& v, std::span<MvPoint> out) const;
  template <LensFamily F>
  MvPoint ApplyCore(const MvPoint& v, const LensJacobian& outputFrame, bool* valid) const;
  template <LensFamily F>
  MvPoint SolveCore(const MvPoint& target, bool* valid) const;
  template <LensFamily F, bool kSolved>
  MvPoint CoreDistort(const MvPoint& ideal, bool* valid) const;
  template <LensFamily F, bool kSolved>
  MvPoint CoreUndistort(const MvPoint& image, bool* valid) const;
  template <LensFamily F, bool kSolved>
  MvPoint CorePartials(const MvPoint& ideal, LensJacobian& dPoint, std::span<MvPoint> dParams) const;

  double FisheyeAngle(double viewAngle, bool& valid) const;
  MvPoint FisheyeProject(const MvPoint& q, double focal, bool& valid, LensJacobian* dPoint,
                         std::span<MvPoint> dParams) const;
  MvPoint FisheyeDistort(const MvPoint& ideal, double focal, bool* valid) const;
  MvPoint FisheyeUndistort(const MvPoint& image, double focal, bool* valid) const;
  MvPoint FisheyePartials(const MvPoint& ideal, double focal, LensJacobian& dPoint, std::span<MvPoint> dParams) const;

  Mapping distort_ = &SolverLens::ClassicDistort, undistort_ = &SolverLens::ClassicUndistort;
  PartialsMapping partials_ = &SolverLens::ClassicPartials;

  // Types 2 to 12. In the lens frame the image corner is at distance 1 and y points up: the normalisation scales x by
  // `xScale_` and y by `yScale_`, and the `Unscale` pair undoes it.
  LensFamily family_ = LensFamily::Classic;
  bool identityCore_ = false;  ///< a radial core whose coefficients are all +0, which maps every point to itself
  int centerIndex_ = -1;
  MvPoint center_;
  double xScale_ = 1, yScale_ = 1, xUnscale_ = 1, yUnscale_ = 1;
  double cosRot_ = 1, sinRot_ = 0;  ///< the anamorphic rotation
  std::array<double, 9> xPoly_{}, yPoly_{};
  // The normalisation composed with the squeeze, scales and rotation of the type, on each side of the core.
  LensJacobian frameFromIdeal_, idealFromFrame_, frameFromImage_, imageFromFrame_;
};

/// What undistortion multiplies the vertical coordinate of a Classic lens by.
double ClassicVertScale(const LensParams& lens, double focal);
