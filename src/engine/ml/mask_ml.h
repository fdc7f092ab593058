// Mask ML: one object of a shot outlined by a roto spline keyed on every frame of a range. Its masks come either from
// machine-learning segmentation on a key frame, prompted by a box and a point, carried over the range by mask
// propagation, or from mask image files; the roto model turns them into the spline. Changes go into the caller's
// transaction.
#pragma once

#include <functional>
#include <string>

class MrvI;

enum class MaskMLSource { kSegmentation, kMaskFiles };

struct MaskMLOptions {
  int shot = -1;
  int firstFrame = 0;  ///< Shot frames, both included.
  int lastFrame = 0;
  MaskMLSource source = MaskMLSource::kSegmentation;
  /// Segmentation: the key frame and the object's box and a point on it, in spline coordinates (x from -aspect to
  /// +aspect, y from -1 at the top to +1 at the bottom).
  int keyFrame = 0;
  double left = 0, top = 0, right = 0, bottom = 0;
  double pointX = 0, pointY = 0;
  /// Mask files: a path whose last run of "#" stands for the frame number.
  std::string maskPattern;
  int controlPoints = 24;
  bool refine = false;
  int object = -1;  ///< the spline's object; -1 leaves it a garbage spline
  std::string name = "Mask";
  /// Told the share of the masks done, from 0 to 1; answers false to stop.
  std::function<bool(double)> progress;
};

struct MaskMLResult {
  int spline = -1;    ///< -1 when nothing was made
  int masks = 0;      ///< the frames that had a mask
  std::string error;  ///< why not; empty when stopped by the caller
};

MaskMLResult RunMaskML(MrvI& scene, const MaskMLOptions& options);
