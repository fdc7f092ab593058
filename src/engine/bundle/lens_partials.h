// The Classic lens's distortion with its analytic derivatives, as the partials pass needs them.
//
// A Classic lens maps an ideal point (u, v), in normalised image coordinates at the frame's focal factor d, to
//
//     (u A + cu, y' A + cv),   y' = S v,   A = 1 + k2 m + k3 m sqrt(m) + k4 m^2,   m = a^2 u^2 + e y'^2,
//
// with m divided by d^2 for a zooming distortion, and the squash S = ref / (slope (ref - d) + d). Three classes serve
// progressively simpler lenses, so that the common cases cost less; each answers the same numbers as the general one
// would for such a lens.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "core/math/vector.h"
#include "engine/lens/solver_lens.h"
#include "scene/items/lens_params.h"

struct CrankLens;

/// The values of a Classic lens that can be solved.
enum ClassicParam {
  kClassicQuadratic,
  kClassicCubic,
  kClassicQuartic,
  kClassicCenterU,
  kClassicCenterV,
  kClassicEccentricity,
  kClassicSquashSlope,
  kClassicSquashRef,
  kClassicParamCount
};

/// What the general formula gives besides the point: the derivative by the ideal point, by each value of
/// ClassicParam, and the part of the derivative by d that does not come from moving the ideal point.
struct ClassicSlopes {
  LensJacobian byPoint;
  MvPoint byFocal;
  std::array<MvPoint, kClassicParamCount> byParam;
};

/// The general formula at focal factor d. The cubic term's root is taken only when the cubic term acts or is solved
/// and the eccentricity is not negative: with a negative eccentricity m can be negative, and its root would turn every
/// derivative into NaN.
MvPoint ClassicDistortion(const LensParams& values, double aspect2, double d, const MvPoint& ideal, bool cubicSolved,
                          ClassicSlopes* slopes);

/// Made for one lens just before a partials pass, and destroyed right after it. Threads may share it.
class PartiaLens {
 public:
  virtual ~PartiaLens() = default;

  /// The distorted point of (u, v) on frame f. Unless mode is 1 it also writes J, the lens row's solved columns
  /// (`lensRow`, indexed by the lens's columns: field of view and distortion values) and, when the frame's zoom is an
  /// unknown of its own, the zoom piece. The field of view's column is the derivative by the lens's base focal
  /// factor, the zoom piece the derivative by the frame's zoom.
  virtual void Distort(int f, MvPoint& out, LensJacobian& J, std::span<MvPoint> lensRow, MvPoint& zoom, double u,
                       double v, int mode) const = 0;

 protected:
  explicit PartiaLens(const CrankLens& lens);
  /// The columns of the focal factor and the zoom.
  void PutFocalRate(int f, const MvPoint& byFocal, std::span<MvPoint> lensRow, MvPoint& zoom) const;

  const CrankLens* lens;
  LensParams values;  ///< the lens's values at creation
  double aspect, aspect2;
};

/// Squash, eccentricity, cubic or quartic terms in play.
class MaxiPartiaLens final : public PartiaLens {
 public:
  explicit MaxiPartiaLens(const CrankLens& lens) : PartiaLens(lens) {}
  void Distort(int f, MvPoint& out, LensJacobian& J, std::span<MvPoint> lensRow, MvPoint& zoom, double u, double v,
               int mode) const override;
};

/// A quadratic term or a lens centre, and nothing more.
class QuadPartiaLens final : public PartiaLens {
 public:
  explicit QuadPartiaLens(const CrankLens& lens) : PartiaLens(lens) {}
  void Distort(int f, MvPoint& out, LensJacobian& J, std::span<MvPoint> lensRow, MvPoint& zoom, double u, double v,
               int mode) const override;
};

/// No distortion at all: only the focal factor acts.
class NullPartiaLens final : public PartiaLens {
 public:
  explicit NullPartiaLens(const CrankLens& lens) : PartiaLens(lens) {}
  void Distort(int f, MvPoint& out, LensJacobian& J, std::span<MvPoint> lensRow, MvPoint& zoom, double u, double v,
               int mode) const override;
};

/// Gives a Classic lens that is not 360 its lensPartials, of the simplest class that serves it; other lenses get
/// none. The lens must hold none yet.
void MakePartiaLens(CrankLens& lens);
