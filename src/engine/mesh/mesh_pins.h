// Pins place a mesh by eye: each pin ties a point of the mesh to a position in one image of one shot (the pin shot, at
// the pin frame). A fit finds the placement that lands the pinned points on their image positions and applies it to
// the mesh, its host object, the pin shot's camera or the whole scene, as the mesh's pin flags say.
//
// Pin points are mesh coordinates before MESH_SCALE; image positions are tracker image units (-1 to 1 across the
// image, y down). Placements are row-vector transforms (x * R + t); the camera looks along its -Z row.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

// Bits of MESH_PIN_FLAGS.
inline constexpr int kPinRoll = 0x1;       ///< the turn about the view axis may change
inline constexpr int kPinTilt = 0x2;       ///< the two other turns may change
inline constexpr int kPinFov = 0x8;        ///< the field of view may change
inline constexpr int kPinWidth = 0x10;     ///< the mesh's x scale may change
inline constexpr int kPinDepth = 0x20;     ///< its y scale
inline constexpr int kPinHeight = 0x40;    ///< its z scale
inline constexpr int kPinObject = 0x1000;  ///< move the host object, or the camera when the mesh has none
inline constexpr int kPinScene = 0x2000;   ///< move the whole scene
inline constexpr int kPinDefaultFlags = kPinRoll | kPinTilt;

/// What a pin fit is given: the mesh's points in camera coordinates through `cameraFromMesh`, and where they should
/// appear.
struct PinFitInput {
  int flags = kPinDefaultFlags;
  /// Image width over height.
  double aspect = 1;
  /// Full horizontal field of view, radians.
  double fieldOfView = 0.8;
  /// Mesh (scaled) coordinates to camera coordinates: the start of the fit.
  Transform cameraFromMesh;
  /// Points in scaled mesh coordinates, and their image positions, one for one.
  std::vector<Vector> points;
  std::vector<MvPoint> images;
};

/// The fitted camera from mesh, field of view and scale factors.
struct PinFit {
  Transform cameraFromMesh;
  double fieldOfView = 0;
  bool fittedFov = false;
  /// Per-axis factors of the mesh's scale (1 where fixed), and a uniform factor.
  Vector scale{1, 1, 1};
  double uniformScale = 1;
  bool fittedScale = false;
  /// Root-mean-square image error of the pins after the fit, image units.
  double rmsError = 0;
};

/// Fits the pins; nothing when there are no pins or the fit fails.
std::optional<PinFit> FitPins(const PinFitInput& input);
/// The image position (tracker units) of a camera-space point, or nothing at or behind the eye.
std::optional<MvPoint> ProjectPin(const Vector& cameraPoint, double fieldOfView, double aspect);

/// The pin shot's number, or -1 when it names no shot.
int GetPinShot(const MrvI& scene, int mesh);
/// -1 clears it.
void SetPinShot(MrvI& scene, int mesh, int shot);
/// The pin shot's camera: the first object of the shot that is its own parent, or -1.
int PinCamera(const MrvI& scene, int shot);
/// Deletes pin `pin`, or every pin for a negative index.
void DeletePins(MrvI& scene, int mesh, int pin);
/// Adds a pin; answers its index.
int AddPin(MrvI& scene, int mesh, const Vector& meshPoint, const MvPoint& image);
/// The fit of a mesh's pins as they stand (applying it is RunPin's, engine/solve/pin_mesh.h); nothing without a pin
/// shot, pin frame, camera or pins, or when the fit fails. `cameraFromMesh` of the fit is without the mesh's scale.
std::optional<PinFit> FitMeshPins(const MrvI& scene, int mesh);
/// Moves every pin's image position onto the current projection of its mesh point (pins at or behind the eye stay).
void NullPinErrors(MrvI& scene, int mesh);
