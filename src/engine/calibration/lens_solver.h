// The base of the script-driven lens solvers (Strait for straight lines, Stellar for a turning camera, Groovy for a
// grid). A solver belongs to one camera and holds the lens under test, a projection model with its distortion, centre
// and tilt, and an output view (field of view, aspect and aim) into which the corrected image is re-projected.
// Subclasses give the error; the base fits the lens by minimising it, searches output views, writes maps and the lens
// file, and moves trackers into the output view.
//
// Image coordinates are normalised: x from -1 at the left to +1 at the right, y from -1 at the top to +1 at the bottom.
// A lens-relative point is an image point less the lens centre, divided by (1 - p.x tiltX - p.y tiltY) when the tilt
// is in use. The output rotation maps lens-camera rays to output-camera rays.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "engine/calibration/lens_model.h"

class MrvI;

namespace scene {
class Spline;
}

class MvLensSolver {
 public:
  MvLensSolver(MrvI& scene, int object);
  virtual ~MvLensSolver();
  MvLensSolver(const MvLensSolver&) = delete;
  MvLensSolver& operator=(const MvLensSolver&) = delete;

  void Preserve() { saved_ = lens; }
  void Rollback() { lens = saved_; }
  /// The scene's trackers that the solver works on.
  virtual std::vector<int> GetTrackers() const { return {}; }
  /// The fit error in source-image pixels.
  virtual double RMSError() = 0;

  /// Types 1 to 7 (LensKind) get a model; any other leaves the solver without one.
  void SetLensType(int type, int flags);
  /// Fits the model's free values. Nothing without a model.
  void UpdateLens();
  void UpdateCenter();
  void UpdateTilt();

  /// A point already relative to the lens centre, tilted when the tilt is in use.
  MvPoint Tilted(MvPoint lensRelative) const;
  MvPoint LensRelative(MvPoint image) const;
  MvPoint FromLens(MvPoint lensPoint) const;
  Vector ImageToRay(MvPoint image) const;
  /// Lens ray to output ray, and back.
  Vector ToOutput(const Vector& ray) const;
  Vector FromOutput(const Vector& ray) const;
  void SetOutputAim(MvPoint aim);
  void SetOutputFov(double radians);

  // Output-view searches, in radians. The bounding searches need the shot's roto mask: without one, or when the mask
  // reaches behind the output camera, they give nothing.
  double MaxInscribe();
  double MaxAimedInscribe();
  std::optional<double> MinBounding();
  std::optional<double> MinAimedBounding();
  bool FitsInside(double fov) const;
  int FitsAround(double fov) const;

  double Quantum() const;
  double RezRat() const;
  double HPlate() const;
  double TrueFov() const;

  /// Writes the lens file; false, with nothing written, when the path cannot be written or there is no model.
  bool WriteLNI(const std::string& name, const std::string& path);
  /// The two kinds of map: 360-degree (equirectangular) and linear. False when nothing could be written.
  bool SaveVRMap(const std::string& path, int width, int height, bool inverse, const std::string& comment);
  bool SaveLinMap(const std::string& path, int width, int height, bool inverse, const std::string& comment,
                  double pixelAspect, int referenceWidth, int referenceHeight);
  /// Where map pixel g (normalised) comes from, as fractions of the other image from its left and bottom edges;
  /// nothing for an invalid pixel.
  std::optional<MvPoint> MapPixel(MvPoint g, bool vr, bool inverse, int referenceWidth, int referenceHeight) const;
  /// Moves the solver's trackers into the output view.
  void ApplyLensToTrackers();
  /// A mesh "Grid" of columns x rows vertices on the lens's rays through a regular grid of image points, seen in the
  /// output camera; made on the first call, its vertices rewritten on later ones.
  void MakeGridMesh(int columns, int rows);
  /// The grid naming's report.
  std::string AssignTrackerNames();

  MrvI& scene;
  int object, shot = -1;
  int imageWidth = 0, shotStart = 0, refFrame = 0;
  double aspect = 1, invAspect = 1, squeeze = 1, invSqueeze = 1;
  int lensType = 0;
  std::unique_ptr<MvLensModel> model;
  int doLens = 1;
  bool tiltEnabled = false;
  int anamode = 0;
  LensValues lens;
  int iter = 0;
  double alpha = 1;
  double outfov = 1.0471975511965976, outaspect = 1.7777777777777777, fixedadj = 1;
  MvPoint outaim;
  double maxoutfov = 2.792526803190927;
  double outK = 1.7320508075688774;
  double padcomp = 1;
  std::array<double, 9> outRotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  int overrangeOK = 0;
  int gridMesh = -1;
  std::unique_ptr<scene::Spline> rotoMask;

 private:
  double GrowInscribe(double from) const;
  std::optional<double> ShrinkBounding(double from) const;
  bool SaveMap(const std::string& path, int width, int height, bool vr, bool inverse, const std::string& comment,
               double pixelAspect, int referenceWidth, int referenceHeight);

  LensValues saved_;
};
