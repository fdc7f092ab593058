// An image that a script holds: a shot's frame, for instance.
#pragma once

#include <memory>

#include "script/lang/value.h"

class ImgBuffer;

class MrvImageThing : public TslRef {
 public:
  MrvImageThing(TslInterp& interp, std::shared_ptr<const ImgBuffer> image, int line = 0)
      : TslRef(interp, line), image(std::move(image)) {}
  const char* TypeName() const override { return "MrvImage"; }
  TslPtr Clone() override { return new MrvImageThing(interp, image, line); }
  double Compare(TslRef& other) override;
  TslPtr GetAttribute(std::string_view name, int line) override;

  /// Null for a value that holds no image.
  const std::shared_ptr<const ImgBuffer> image;
};
