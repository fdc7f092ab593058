// AprilTag fiducials: a detector that scripts tune and run on images, and what it finds.
#pragma once

#include <memory>

#include "engine/autotrack/tags/april_tags.h"
#include "script/lang/value.h"

class MrvAprilDetThing : public TslRef {
 public:
  MrvAprilDetThing(TslInterp& interp, std::shared_ptr<AprilDetector> detector, int line = 0)
      : TslRef(interp, line), detector(std::move(detector)) {}
  const char* TypeName() const override { return "MrvAprilTagDetector"; }
  /// "MrvAprilDet" and the detector's address.
  std::string Description() override;
  TslPtr Clone() override { return new MrvAprilDetThing(interp, detector, line); }
  double Compare(TslRef& other) override;
  MV_TSL_OWN_MEMBERS;

  const std::shared_ptr<AprilDetector> detector;
};

/// One tag found in an image; positions are pixels.
class MrvAprilResThing : public TslRef {
 public:
  MrvAprilResThing(TslInterp& interp, std::shared_ptr<AprilTagResult> result, int line = 0)
      : TslRef(interp, line), result(std::move(result)) {}
  const char* TypeName() const override { return "MrvAprilTagResults"; }
  /// "MrvAprilRes" and the result's address.
  std::string Description() override;
  TslPtr Clone() override { return new MrvAprilResThing(interp, result, line); }
  double Compare(TslRef& other) override;
  MV_TSL_OWN_MEMBERS;

  const std::shared_ptr<AprilTagResult> result;
};
