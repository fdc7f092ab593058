/*
 * Turns a named drawing into an image once and shares it for the rest of the run. The name is
 * looked up first; the cache is then searched by drawing and size under a lock, and a miss is
 * rendered there.
 */
#include "widgets/paint/interface_icons.h"

#include <map>
#include <mutex>

#include "core/image/img_buffer.h"
#include "core/math/color.h"
#include "widgets/paint/icon_shapes.h"

namespace {

ImgPtr Render(const IconShape& shape, int size) {
  constexpr int kEightBit = 0;
  const std::vector<uint8_t> rgba = RasterizeIcon(shape, size, PackColor(230, 232, 236));
  ImgPtr image = ImgBuffer::Create(size, size, kEightBit);
  image->AllocateAlpha();
  const uint8_t* pixel = rgba.data();
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x, pixel += 4) {
      // The rasterizer gives red first, the image takes blue first.
      const uint8_t blueFirst[] = {pixel[2], pixel[1], pixel[0]};
      image->PutRow8(x, y, 1, blueFirst);
      image->WriteAlphaSpan(x, y, 1, pixel + 3);
    }
  }
  return image;
}

}  // namespace

std::shared_ptr<const ImgBuffer> LoadInterfaceIcon(std::string_view name, int size) {
  static std::mutex mutex;
  static std::map<std::pair<const IconShape*, int>, ImgPtr> cache;
  const IconShape* shape = FindIconShape(name);
  if (!shape || size <= 0) return nullptr;
  const std::lock_guard lock(mutex);
  ImgPtr& image = cache[{shape, size}];
  if (!image) image = Render(*shape, size);
  return image;
}
