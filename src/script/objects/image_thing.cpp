#include "script/objects/image_thing.h"

#include <functional>

#include "core/image/img_buffer.h"

double MrvImageThing::Compare(TslRef& other) {
  const ImgBuffer* a = image.get();
  const ImgBuffer* b = static_cast<MrvImageThing&>(other).image.get();
  return std::less<const ImgBuffer*>()(a, b) ? -1 : a == b ? 0 : 1;
}

TslPtr MrvImageThing::GetAttribute(std::string_view name, int atLine) {
  const TslCall reply{interp, {}, atLine};
  if (name == "width") return reply.Result(image ? image->Width() : 0);
  if (name == "height") return reply.Result(image ? image->Height() : 0);
  if (name == "valid") return reply.Result(image != nullptr);
  return TslRef::GetAttribute(name, atLine);
}
