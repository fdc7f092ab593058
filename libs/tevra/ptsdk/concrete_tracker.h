// The one tracker object behind the flat interface.
#pragma once

#include <memory>

#include "tevra/ptsdk/tracker.h"

namespace PTSDK {

class ConcreteTracker final : public Tracker, public TrackerPrivate {
 public:
  // Kernel sources and the product id come before the engine's devices and the log, which read the
  // settings.
  ConcreteTracker();
  ~ConcreteTracker() override;
  ConcreteTracker(const ConcreteTracker&) = delete;
  ConcreteTracker& operator=(const ConcreteTracker&) = delete;

  // Succeeds once: a later call, or one lacking either pool, returns false and keeps what is held.
  bool initialise(const TrackerPools& pools) override;
  double defaultPixelFraction(int area) const override;
  bool track(const Kyr_Image* fromImage, const Kyr_Image* fromMask, const Kyr_Image* toImage, const Kyr_Image* toMask,
             const PtsdkTrackParams& params, TrackerSupport& support, Kyr_Matrix33* motion,
             double* centreShift) override;
  bool decomposeMotion(const Kyr_Matrix33& motion, HomographyDecomposition& decomposition, double angle) const override;
  bool makeCamera(int width, int height, Kyr_Camera* camera) const override;
  // Changes the motions from min(first, last) + 1 to max(first, last). With first 2 and last 6,
  // motions 3 to 6 take the correction's fractional powers 0.25, 0.5, 0.75 and 1.
  bool adjustDrift(Kyr_Matrix33* motions, unsigned first, unsigned last, const Kyr_Matrix33* driftHomography) override;

  bool useDevice(PtsdkDeviceAddress address) override;
  void releaseDevice(PtsdkDeviceAddress address) override;

 private:
  bool trackOnCpu(const Kyr_Image* fromImage, const Kyr_Image* fromMask, const Kyr_Image* toImage,
                  const Kyr_Image* toMask, const PtsdkTrackParams& params, TrackerSupport& support,
                  const Kyr_Camera& camera, const Kyr_ImageWindow& window, Kyr_Matrix33* motion, double* centreShift);

  TrackerPools pools_;
  // Null means tracks run on the CPU; replaced only under the exclusive state lock.
  std::shared_ptr<GpuTracking> gpuTracker_;
};

}  // namespace PTSDK
