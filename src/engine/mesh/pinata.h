// The pin fit as a bounded minimisation.
//
// The fit moves the mesh relative to the camera. Its variables are the direction of the mesh origin from the eye (x
// and y over the depth), the distance along it, a turn about the view axis (roll), turns about the camera's x and y
// axes, the mesh's scale and the field of view. Each pin gives two equations; the variables are taken in that order
// only while equations are left over, so that a single pin moves the mesh across the view and never rolls it.
#pragma once

#include <vector>

#include "core/math/transform.h"
#include "core/math/varmet.h"
#include "core/math/vector.h"
#include "engine/mesh/mesh_pins.h"

/// The caller sets fitFlags, shotAspect, the two pin lists, startXfm and fitFov. Fit prepares the rest, lists the
/// fields that are variables in varFields (with their limits), and leaves the fit in resultXfm and the fitted fields.
class Pinata final : public VarMet {
 public:
  /// Non-zero when the minimisation converged.
  int Fit();

  double LowerLimit(int i) override { return lowerLimits[i]; }
  double UpperLimit(int i) override { return upperLimits[i]; }
  int DifferenceKind(int) override { return kCentral; }
  double DiffStep() override { return 1e-5; }
  /// The sum of the pins' squared image errors at the current variables, which it copies into their fields.
  double Objective() override;

  int fitFlags = kPinDefaultFlags;      ///< MESH_PIN_FLAGS
  double shotAspect = 1;                ///< image width over height
  int pinCount = 0;                     ///< the pins that the objective sums over
  std::vector<Vector> pinMeshPoints;    ///< scaled mesh coordinates
  std::vector<MvPoint> pinImagePoints;  ///< one for each mesh point, tracker image units
  Transform startXfm, resultXfm;        ///< the mesh relative to the camera
  double startDistance = 0;
  std::vector<double> lowerLimits, upperLimits;
  int varCount = 0;
  std::vector<double*> varFields;
  bool fovFitted = false, scaleFitted = false;
  double fitFov = 0.8;  ///< full horizontal field of view, radians
  double focalX = 1, focalY = -1;
  double depthSign = -1;  ///< a point's depth is minus its camera-space z
  double axisScaleX = 1, axisScaleY = 1, axisScaleZ = 1, uniformScale = 1;
  /// The mesh origin's direction from the camera: camera-space x and y over |z|, and the sign of z.
  double dirX = 0, dirY = 0, depthSide = -1;
  double distanceFactor = 1;                     ///< of startDistance
  double adjPitch = 0, adjYaw = 0, adjRoll = 0;  ///< about the camera's x, y and z axes, radians

 private:
  void SetFocal();
  Transform Placement() const;
  void Add(double* field, double low, double high);
  void AddVariables();
};
