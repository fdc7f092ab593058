// How well a solved tracker's position is fixed by the cameras that see it: the point nearest all of its rays, and the
// spread of the rays about the solved position as three standard deviations along principal axes.
#pragma once

#include <vector>

#include "core/math/matrix.h"
#include "core/math/transform.h"

class MrvI;
class SolverLens;

/// The sums of one tracker's rays: info = sum of (I - d d'), rhs = sum of (I - d d') P, sumPMP = sum of P'(I - d d')P.
struct CovarySums {
  Vector solvedPos;
  Matrix info{3, 3}, rhs{3, 1};
  double sumPMP = 0, rays = 0;
};

/// A source of rays; the gathering and the statistics know nothing else of the scene.
class CovaryContext {
 public:
  virtual ~CovaryContext() = default;
  /// Prepares `n` frame slots, one for each thread that reads frames.
  virtual void MakeFrameSlots(int n) = 0;
  virtual int TrackerCount() const = 0;
  virtual Vector TrackerPosition(int k) const = 0;
  virtual int FirstFrame() const = 0;
  virtual int LastFrame() const = 0;
  /// Loads the slot for a frame; false when the frame gives no rays.
  virtual bool SetFrame(int slot, int frame) = 0;
  /// The camera position and unit world direction of tracker k at the slot's frame; false without a ray.
  virtual bool TrackerRay(int slot, int k, Vector& position, Vector& direction) = 0;

  std::vector<CovarySums> sums;        ///< by tracker, after CovaryCollect
  std::vector<CovarySums> threadSums;  ///< by worker, while one tracker's frames are spread
  int firstFrame = 0, lastFrame = -1;  ///< the frames gathered
};

/// One thread's view of a frame: the camera's pose, field of view and lens there.
struct CovaryFrameSlot;

/// The rays of one tracker of the scene, from its camera's solved path and lens.
class CovarySceneContext : public CovaryContext {
 public:
  CovarySceneContext(const MrvI& scene, int tracker);
  ~CovarySceneContext() override;

  void MakeFrameSlots(int n) override;
  int TrackerCount() const override { return 1; }
  Vector TrackerPosition(int k) const override;
  int FirstFrame() const override;
  int LastFrame() const override;
  bool SetFrame(int slot, int frame) override;
  bool TrackerRay(int slot, int k, Vector& position, Vector& direction) override;

 private:
  const MrvI& scene_;
  int tracker_, object_, camera_, shot_;
  double aspect_ = 1;
  bool vr360_ = false;
  std::vector<CovaryFrameSlot> slots_;
};

void CovaryAddRay(CovarySums& sums, const Vector& position, const Vector& direction);
/// Gathers every tracker's rays over the context's frames, spread over the parallel server.
void CovaryCollect(CovaryContext& context);

struct CovaryReport {
  Vector optimal;  ///< the point nearest all rays
  Vector offset;   ///< optimal - solved
  Vector stdDev;   ///< along the rows of `axes`, best determined first
  Transform axes;
};
/// False with fewer than two rays, or rays that do not fix all three coordinates.
bool CovaryResult(const CovaryContext& context, int k, CovaryReport& report);
