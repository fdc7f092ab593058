// Lens projection models: an image point to the direction of the ray that reaches it, and back, for one lens solver.
//
// Image points are normalised (x from -1 at the left to +1 at the right, y from -1 at the top to +1 at the bottom)
// and relative to the lens centre; a model works in half image widths, y_w = y / aspect. Rays are unit camera-space
// vectors: the camera looks along -Z, X points right and Y up. A model is also the variable-metric problem of the
// solver's free lens values: its objective writes the trial values into the solver and returns the solver's error.
#pragma once

#include <memory>
#include <vector>

#include "core/math/varmet.h"
#include "core/math/vector.h"
#include "engine/lens/quartic_inverter.h"

class MvLensSolver;

/// The lens values a solver fits, in the order the lens file and the saved copy keep them. Angles in radians.
struct LensValues {
  double centreU = 0, centreV = 0;
  double tiltX = 0, tiltY = 0;
  double fov = 0, radius = 1;
  double quadratic = 0, cubic = 0, quartic = 0;
  double anarot = 0, anavsqz = 1;
  double anavradadj = 1;  ///< the signed square v |v| of the script's value
};

/// The kinds of SetLensType.
enum LensKind : int {
  kLensLinear = 1,
  kLensInverseLinear,
  kLensAnamorphic,
  kLensFisheye,
  kLensEquiSolid,
  kLensOrthographic,
  kLensStereographic,
};

/// Bits of a model's flags: which values are fitted, and whether the radial polynomial is used.
enum LensModelFlags : int {
  kFitCentre = 1,
  kFitTilt = 2,
  kUseDistortion = 16,
  kFitQuadratic = 32,
  kFitCubic = 64,
  kFitQuartic = 128,
};

class MvLensModel : public VarMet {
 public:
  ~MvLensModel() override = default;

  double LowerLimit(int i) override { return lowerLimits_[size_t(i)]; }
  double UpperLimit(int i) override { return upperLimits_[size_t(i)]; }
  int DifferenceKind(int) override { return kCentral; }
  double Objective() override;
  double DiffStep() override { return 2.5e-7; }

  virtual Vector ImageToRay(double x, double y) = 0;
  /// `valid`, when given, says whether the point is in front of the lens and inside its usable range.
  virtual MvPoint RayToImage(bool* valid, const Vector& ray) = 0;

  /// Copies the solver's values into the parameters.
  void LoadParams();
  /// Writes the parameters into the solver; a value below a non-negative lower limit is raised to it.
  void StoreParams();
  double DistortRadius(double undistorted) const;
  double UndistortRadius(double distorted);
  virtual void Update();

  /// An undistorted radius and its distorted radius.
  struct RadiusPoint {
    double u = 0, d = 0;
  };
  /// The point between two scanned points (low.d <= target <= high.d) whose distorted radius is `target`, within
  /// 1e-9, by up to 24 quadratic steps that keep it bracketed.
  RadiusPoint SolveRadius(double target, RadiusPoint low, RadiusPoint high) const;

  int Flags() const { return flags_; }
  bool TurnKnown() const { return turnKnown_; }
  double TurnUndistorted() const { return turnUndistorted_; }
  double TurnDistorted() const { return turnDistorted_; }

 protected:
  MvLensModel(MvLensSolver& solver, int flags);
  /// Appends the field of view when the solver fits it, then Init and LoadParams.
  void Finish(double fovLow, double fovHigh);
  void Add(double* value, double low, double high);
  void RebuildRadiusTable();
  LensValues& Lens() const;
  double Aspect() const;

  MvLensSolver& solver_;
  int flags_;

 private:
  void FindTurn(double from, double step);
  /// The distorted radius of the next entry of the table.
  double NextTarget() const;
  /// Finds the turn from the last scanned point before it, and fills the table up to the turn.
  void FillToTurn(RadiusPoint previous);

  std::vector<double> radiusTable_;  ///< entry i: the undistorted radius whose distorted radius is i * 0.01
  double turnUndistorted_ = 1e10, turnDistorted_ = 1e10;
  bool turnKnown_ = false;
  std::vector<double*> paramPtrs_;
  std::vector<double> lowerLimits_, upperLimits_;
};

/// The model of a lens type 1 to 7 for the solver; null for any other type.
std::unique_ptr<MvLensModel> MakeLensModel(MvLensSolver& solver, int type, int flags);
