// Masks to roto splines through the plug-in's rotoscoping target: an object's per-frame masks over a frame range
// become one keyed roto spline of the shot, a vertex a control point, keyed on the frames that the plug-in's simplified
// shapes key. Changes go into the caller's transaction.
#pragma once

#include <map>
#include <string>

#include "core/image/img_buffer.h"

class MrvI;

struct RotoFromMasksOptions {
  int shot = -1;
  int firstFrame = 0;  ///< Shot frames, both included.
  int lastFrame = 0;
  std::map<int, ImgPtr> masks;  ///< 8-bit single-channel at the shot's size; frames without one are interpolated
  int controlPoints = 24;
  int object = -1;  ///< the spline's object; -1 leaves it a garbage spline
  std::string name = "Mask";
  /// Also fits the outline back onto the masks with the chain's refine block, which needs its graphs installed.
  bool refine = false;
  /// Takes away control points and keys while no frame's outline moves by more than the model's tolerances.
  bool simplify = true;
};

struct RotoFromMasksResult {
  int spline = -1;    ///< -1 when nothing was made
  std::string error;  ///< why not, in the plug-in's or this function's words
};

RotoFromMasksResult RotoSplineFromMasks(MrvI& scene, const RotoFromMasksOptions& options);

/// The pattern with its last run of "#" replaced by the frame number, zero-padded to the run's length.
std::string MaskFileOfFrame(const std::string& pattern, int frame);
/// The first channel of an image file as an 8-bit mask, or null when it can't be read.
ImgPtr ReadMaskFile(const std::string& path);
