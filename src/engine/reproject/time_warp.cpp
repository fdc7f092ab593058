/*
 * Turns output frames into source frames, with a subclass of one warp for each way of choosing.
 * MakeTimeWarp picks the class and runs Init, which resolves the two cameras and settles both
 * frame ranges; SourceFrame relies on these. The simple modes compute a number and clamp it to the
 * source range. The two that compare cameras load the poses of both ranges in Init and then search
 * near the previous match, so an answer can depend on the calls before it.
 */
#include "engine/reproject/time_warp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/reproject/time_warp_disjoint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// Halves go to the even neighbour in the default rounding mode: 12.5 gives 12, 13.5 gives 14.
int Nearest(double value) { return int(std::nearbyint(value)); }

// The number of objects limits the steps, so parents that form a ring can't keep the walk going
// forever.
int CameraOf(const MrvI& scene, int object) {
  // A camera is its own parent; a moving object's chain of parents ends at its camera.
  for (int steps = 0; steps < Db(scene).CountOrZero(OBJECT); ++steps) {
    const int parent = Db(scene).Get<int>(OBJECT, object, OBJ_PARENT);
    if (parent == object || parent < 0) return object;
    object = parent;
  }
  return object;
}

class VSTimeWarpSame final : public VSTimeWarp {
 public:
  int SourceFrame(int frame) override { return Clamp(frame); }
};

class VSTimeWarp1to1 final : public VSTimeWarp {
 public:
  int SourceFrame(int frame) override { return Clamp(frame - outputFirst_ + sourceFirst_); }
};

class VSTimeWarpScaled final : public VSTimeWarp {
 public:
  int SourceFrame(int frame) override {
    // An output range of one frame would divide by zero, so it takes the first source frame. For
    // output 0 to 100 and source 0 to 50, frame 25 gives 12.5, which rounds to 12.
    const double f = outputFirst_ == outputLast_ ? 0 : double(frame - outputFirst_) / (outputLast_ - outputFirst_);
    return Clamp(Nearest(sourceFirst_ + f * (sourceLast_ - sourceFirst_)));
  }
};

class VSTimeWarpAbs final : public VSTimeWarp {
 public:
  int SourceFrame(int) override { return Clamp(Nearest(params_->frameControl)); }
};

class VSTimeWarpRel final : public VSTimeWarp {
 public:
  // The offset is added to the output frame's own number, not to its place in the range: frame 20
  // with a control of -2.6 gives 17.
  int SourceFrame(int frame) override { return Clamp(frame + Nearest(params_->frameControl)); }
};

/// Keeps the source camera a set distance ahead of or behind the viewing camera along the source path.
class VSTimeWarpDistance final : public VSTimeWarp {
 public:
  bool Init(const MrvI& scene, const ZuveDarizParams& params) override {
    if (!VSTimeWarp::Init(scene, params)) return false;
    const auto position = [&](int object, int frame) {
      const HexKey key = Objects(scene).GetObjHex(object, frame, PATH_CURRENT);
      return Vector(key.x, key.y, key.z);
    };
    for (int k = 0; k < SourceCount(); ++k) sources_.push_back(position(sourceCamera_, sourceFirst_ + k));
    for (int k = 0; k < ViewCount(); ++k) views_.push_back(position(viewCamera_, outputFirst_ + k));
    // The whole source range is searched once, for the first view; later searches start from this
    // match and stay close to it.
    current_ = NearestIn(0, SourceCount() - 1, views_.empty() ? Vector() : views_[0], current_);
    return true;
  }
  int SourceFrame(int frame) override {
    const Vector p = views_[std::clamp(frame - outputFirst_, 0, ViewCount() - 1)];
    int e;
    if (sourceShot_ == viewShot_) {
      e = current_ = std::clamp(frame - outputFirst_, 0, SourceCount() - 1);
    } else {
      // The window of 30 frames to either side keeps the match from jumping to a distant part of a
      // path that passes the same place twice. It relies on frames being asked for in order.
      current_ = NearestIn(std::max(current_ - 30, 0), std::min(current_ + 30, SourceCount() - 1), p, current_);
      e = current_;
    }
    // The sign of the distance gives just the direction, its square the limit: -3 scans backward
    // first for a source camera more than 3 units away.
    const double d = params_->distance, limit = d * d;
    const auto beyond = [&](int k) { return LengthSquared(sources_[k] - p) > limit; };
    const auto forward = [&]() -> int {
      for (int k = e; k < SourceCount(); ++k) {
        if (beyond(k)) return k;
      }
      return -1;
    };
    const auto backward = [&]() -> int {
      for (int k = e; k >= 0; --k) {
        if (beyond(k)) return k;
      }
      return -1;
    };
    // Each direction falls back on the other. A distance of zero scans neither way and, like scans
    // that find nothing, yields the match itself.
    int answer = -1;
    if (d > 0) {
      answer = forward();
      if (answer < 0) answer = backward();
    } else if (d < 0) {
      answer = backward();
      if (answer < 0) answer = forward();
    }
    return (answer >= 0 ? answer : e) + sourceFirst_;
  }
  bool KeysFrameControl() const override { return true; }

 private:
  // No fixed threshold: in a scene of large units every frame may lie further off than any, and a match must still
  // be found for the scans to start from.
  int NearestIn(int from, int to, const Vector& p, int fallback) const {
    double best = std::numeric_limits<double>::infinity();
    for (int k = from; k <= to; ++k) {
      const double distance = LengthSquared(sources_[k] - p);
      if (distance < best) best = distance, fallback = k;
    }
    return fallback;
  }
  std::vector<Vector> sources_, views_;
  int current_ = -1;
};

/// Picks the source frame whose camera looks at the same part of the world as the viewing camera.
class VSTimeWarpSameDirection final : public VSTimeWarp {
 public:
  bool Init(const MrvI& scene, const ZuveDarizParams& params) override {
    if (!VSTimeWarp::Init(scene, params)) return false;
    for (int k = 0; k < SourceCount(); ++k) {
      sources_.push_back(CameraPose(scene, sourceCamera_, sourceFirst_ + k));
    }
    for (int k = 0; k < ViewCount(); ++k) views_.push_back(CameraPose(scene, viewCamera_, outputFirst_ + k));
    current_ = Best(0, SourceCount() - 1, 0);
    return true;
  }
  int SourceFrame(int frame) override {
    current_ = Best(std::max(current_ - 30, 0), std::min(current_ + 30, SourceCount() - 1), frame - outputFirst_);
    return current_ + sourceFirst_;
  }
  bool KeysFrameControl() const override { return true; }

 private:
  int Best(int from, int to, int view) const {
    double best = std::numeric_limits<double>::infinity();
    int chosen = current_;
    const CameraPoseAt& v = views_[std::clamp(view, 0, ViewCount() - 1)];
    for (int k = from; k <= to; ++k) {
      const double cost = DirectionCost(sources_[k].worldFromCamera, sources_[k].fov, sourceAspect_, v.worldFromCamera,
                                        v.fov, viewAspect_);
      if (cost < best) best = cost, chosen = k;
    }
    return chosen;
  }
  std::vector<CameraPoseAt> sources_, views_;
  int current_ = -1;
};

}  // namespace

CameraPoseAt CameraPose(const MrvI& scene, int camera, int frame) {
  CameraPoseAt pose;
  Objects(scene).GetObjTransform(camera, frame, pose.worldFromCamera);
  pose.fov = Objects(scene).GetObjFOV(camera, frame);
  return pose;
}

bool VSTimeWarp::Init(const MrvI& scene, const ZuveDarizParams& params) {
  const ShotAccess& shots = Shots(scene);
  // Kept as pointers, so the scene and the settings must outlive the warp.
  scene_ = &scene, params_ = &params;
  sourceObject_ = params.sourceCamera ? SceneWide(scene).FindByUniqueId(OBJECT, params.sourceCamera) : -1;
  viewObject_ = params.viewCamera ? SceneWide(scene).FindByUniqueId(OBJECT, params.viewCamera) : -1;
  if (sourceObject_ < 0 || viewObject_ < 0) return false;
  // The ids may name moving objects; shots and frame ranges come from the cameras these belong to.
  sourceCamera_ = CameraOf(scene, sourceObject_), viewCamera_ = CameraOf(scene, viewObject_);
  sourceShot_ = Objects(scene).GetObjShot(sourceCamera_), viewShot_ = Objects(scene).GetObjShot(viewCamera_);
  sourceFirst_ = shots.GetShotStart(sourceShot_), sourceLast_ = shots.GetShotEnd(sourceShot_);
  if (params.limitSource) {
    sourceFirst_ = std::max(sourceFirst_, params.firstSourceFrame);
    sourceLast_ = std::min(params.lastSourceFrame, sourceLast_);
  }
  // Limits that leave nothing, such as 30 to 20, become the single frame 30. So there is at least
  // one source frame, and Clamp gets its bounds in the order that std::clamp requires.
  sourceLast_ = std::max(sourceLast_, sourceFirst_);
  sourceAspect_ = shots.GetShotAspect(sourceShot_);
  outputFirst_ = std::max(shots.GetShotStart(viewShot_), params.firstViewFrame);
  outputLast_ = std::max(std::min(shots.GetShotEnd(viewShot_), params.lastViewFrame), outputFirst_);
  viewAspect_ = shots.GetShotAspect(viewShot_);
  return true;
}

int VSTimeWarp::Clamp(int frame) const { return std::clamp(frame, sourceFirst_, sourceLast_); }

// An unknown mode leaves the warp null, while a missing camera leaves a warp that isn't
// initialised, so a caller has to check for both before asking for frames.
TimeWarpMade MakeTimeWarp(const MrvI& scene, const ZuveDarizParams& params) {
  TimeWarpMade made;
  switch (ZuveDarizTimeMode(params.timeMode)) {
    case ZuveDarizTimeMode::Same: made.warp = std::make_unique<VSTimeWarpSame>(); break;
    case ZuveDarizTimeMode::OneToOne: made.warp = std::make_unique<VSTimeWarp1to1>(); break;
    case ZuveDarizTimeMode::Scaled: made.warp = std::make_unique<VSTimeWarpScaled>(); break;
    case ZuveDarizTimeMode::Absolute: made.warp = std::make_unique<VSTimeWarpAbs>(); break;
    case ZuveDarizTimeMode::Relative: made.warp = std::make_unique<VSTimeWarpRel>(); break;
    case ZuveDarizTimeMode::Distance: made.warp = std::make_unique<VSTimeWarpDistance>(); break;
    case ZuveDarizTimeMode::SameDirection: made.warp = std::make_unique<VSTimeWarpSameDirection>(); break;
    case ZuveDarizTimeMode::DisjointLeading:
    case ZuveDarizTimeMode::DisjointFollowing: made.warp = MakeDisjointWarp(); break;
    default: made.problem = "Unknown ZuveDariz source mode " + std::to_string(params.timeMode) + "."; return made;
  }
  made.initialised = made.warp->Init(scene, params);
  if (!made.initialised) made.problem = "The ZuveDariz source or viewing camera doesn't exist.";
  return made;
}

double DirectionCost(const Transform& source, double sourceFov, double sourceAspect, const Transform& view,
                     double viewFov, double viewAspect) {
  const Transform m = Transform::Invert(view) * source;
  const double ts = std::tan(sourceFov / 2), tv = std::tan(viewFov / 2);
  // There are five rows to either side of the middle and columns in proportion: an aspect of 1.78
  // gives 9, a grid of 19 by 11 rays.
  int columns = Nearest(5 * sourceAspect);
  if (columns < 5) columns = 4;
  double cost = 0;
  for (int r = -5; r <= 5; ++r) {
    for (int c = -columns; c <= columns; ++c) {
      const Vector ray = Normalized(Vector(double(c) / columns * ts, -(r / 5.0) * ts / sourceAspect, -1));
      const Vector p = TransformPoint(ray, m);
      if (p.z < 0) {
        // Dividing by the view's half width and half height puts its edges at 1, and the signs
        // vanish in the squares. With a field of view of 90 degrees, p = (-0.5, 0, -1) gives x =
        // 0.5 and adds 0.25.
        const double x = p.x / p.z / tv, y = p.y / p.z * viewAspect / tv;
        cost += x * x + y * y;
      } else {
        // A point behind the view has no image position; the large flat cost makes source frames
        // that look the other way lose.
        cost += 1e6;
      }
    }
  }
  return cost;
}
