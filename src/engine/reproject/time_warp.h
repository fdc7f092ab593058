// Which source frame fills each output frame of a ZuveDariz.
#pragma once

#include <memory>
#include <string>

#include "core/math/transform.h"
#include "engine/reproject/zuvedariz_params.h"

class MrvI;

/// Asked for frames FirstFrame() .. LastFrame() in increasing order, once each: some modes carry their match on.
class VSTimeWarp {
 public:
  virtual ~VSTimeWarp() = default;

  /// Reads the cameras, shots and frame limits. False when either camera is missing; the warp must then not be asked
  /// for source frames.
  virtual bool Init(const MrvI& scene, const ZuveDarizParams& params);
  int FirstFrame() const { return outputFirst_; }
  int LastFrame() const { return outputLast_; }
  /// Reads the settings again at every call: a phase animates the frame control and the distance.
  virtual int SourceFrame(int frame) = 0;
  /// Whether the run keys each chosen source frame into its phase's "frame" curve.
  virtual bool KeysFrameControl() const { return false; }

 protected:
  int Clamp(int frame) const;
  int SourceCount() const { return sourceLast_ - sourceFirst_ + 1; }
  int ViewCount() const { return outputLast_ - outputFirst_ + 1; }

  const MrvI* scene_ = nullptr;
  const ZuveDarizParams* params_ = nullptr;
  int sourceObject_ = -1, sourceCamera_ = -1, sourceShot_ = -1, sourceFirst_ = -1, sourceLast_ = -1;
  int viewObject_ = -1, viewCamera_ = -1, viewShot_ = -1, outputFirst_ = -1, outputLast_ = -1;
  double sourceAspect_ = 1, viewAspect_ = 1;
};

struct TimeWarpMade {
  std::unique_ptr<VSTimeWarp> warp;  ///< null for a time mode outside -1 .. 7
  bool initialised = false;
  std::string problem;
};
/// Makes and initialises the warp of the settings' time mode.
TimeWarpMade MakeTimeWarp(const MrvI& scene, const ZuveDarizParams& params);

/// World from a camera, and its horizontal field of view, at a frame.
struct CameraPoseAt {
  Transform worldFromCamera;
  double fov = 0;
};
CameraPoseAt CameraPose(const MrvI& scene, int camera, int frame);

/// How far the source camera's image lies from the centre of the viewing image: a sum over a grid of source rays of
/// their squared distance from the view's centre, in units that are 1 at its edges.
double DirectionCost(const Transform& source, double sourceFov, double sourceAspect, const Transform& view,
                     double viewFov, double viewAspect);
