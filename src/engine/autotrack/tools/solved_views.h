// How the camera saw a solved object on each frame, worked out once for the tools that project many points.
#pragma once

#include <optional>
#include <vector>

#include "core/math/transform.h"
#include "engine/lens/solver_lens.h"

class MrvI;

/// The unit direction in camera space of a position in a 360 degree image, and back.
Vector PanoramaDirection(const MvPoint& uv);
MvPoint PanoramaPosition(const Vector& direction);

bool HasSolvedPath(const MrvI& scene, int object);

/// Points are in the object's coordinates. Once made it is only read.
class SolvedViews {
 public:
  struct View {
    bool valid = false;
    Transform cameraFromObject;
    Vector cameraPosition;
    double fov = 0, focal = 0, anamorphicDistance = 0;
  };

  SolvedViews(const MrvI& scene, int object);

  /// Not valid outside the shot or where there is no path.
  const View& At(int frame) const;
  const SolverLens& Lens(int frame) const { return lenses_[lenses_.size() == 1 ? 0 : frame - first]; }
  /// Where the point, or the direction of a far one, is filmed; nothing when it lies behind the camera.
  std::optional<MvPoint> Project(int frame, const Vector& point, bool far = false) const;
  /// How far a tracked position lies from there, in half image widths.
  std::optional<double> Error(int frame, const Vector& point, bool far, const MvPoint& tracked) const;

  const int shot, first, last;
  const bool panoramic;
  const double aspect, halfWidth;

 private:
  std::vector<View> views_;
  std::vector<SolverLens> lenses_;  // One, or one for each frame.
};
