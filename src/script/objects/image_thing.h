// An image that a script holds: a shot's frame, for instance.
#pragma once

#include <memory>

#include "script/lang/value.h"

class ImgBuffer;

class MrvImageThing : public TslRef {
 public:
  /// A read-only image is shared with others, as a shot's cached frame is; any other is the script's to change.
  MrvImageThing(TslInterp& interp, std::shared_ptr<const ImgBuffer> image, int line = 0, bool readOnly = false)
      : TslRef(interp, line), image(std::move(image)), readOnly(readOnly) {}
  const char* TypeName() const override { return "MrvImage"; }
  TslPtr Clone() override { return new MrvImageThing(interp, image, line, readOnly); }
  double Compare(TslRef& other) override;
  /// "MrvImage " and the image's address.
  std::string Description() override;
  MV_TSL_OWN_MEMBERS;

  /// Null for a value that holds no image.
  const std::shared_ptr<const ImgBuffer> image;
  const bool readOnly;
};
