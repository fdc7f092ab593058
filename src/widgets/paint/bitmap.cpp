#include "widgets/paint/bitmap.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/base/log.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "widgets/paint/icon_shapes.h"
#include "widgets/paint/painter.h"

namespace {

constexpr size_t kPixelBytes = 4;

void FlipRows(std::vector<uint8_t>& pixels, int width) {
  const size_t row = width * kPixelBytes;
  for (size_t top = 0, bottom = pixels.size(); top + row < bottom; top += row, bottom -= row)
    std::swap_ranges(&pixels[top], &pixels[top] + row, &pixels[bottom - row]);
}

std::shared_ptr<AlphaBitmap> ConvertImage(const ImgBuffer& image) {
  const int width = image.Width(), height = image.Height();
  if (width <= 0 || height <= 0) return nullptr;
  std::vector<uint8_t> pixels, bgr(width * 3), alpha(width, 255);
  for (int y = 0; y < height; ++y) {
    image.GetRow8(0, y, width, bgr.data());
    if (image.HasAlpha()) image.ReadAlphaSpan(0, y, width, alpha.data());
    for (int x = 0; x < width; ++x) pixels.insert(pixels.end(), {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x], alpha[x]});
  }
  return std::make_shared<AlphaBitmap>(IPoint{width, height}, std::move(pixels));
}

class NamedIconRenderer : public IIconRenderer {
 public:
  NamedIconRenderer(std::string_view name, Color ink) : name_(name), ink_(ink) {}
  void Draw(Painter& painter, const MvRect& rect) override {
    painter.Icon(rect.Inflated(1, 1), name_, ink_.IsSet() ? ink_ : ThemeColor(UiColor::UIText),
                 (rect.Height() + 3) / 4 * 4);
  }

 private:
  std::string name_;
  Color ink_;
};

}  // namespace

AlphaBitmap::AlphaBitmap(IPoint size, std::vector<uint8_t> pixels, std::vector<uint8_t> pixels2x)
    : size_(size), pending1x_(std::move(pixels)), pending2x_(std::move(pixels2x)) {
  MV_ASSERT(pending1x_.size() == kPixelBytes * size.x * size.y);
  MV_ASSERT(pending2x_.empty() || pending2x_.size() == 4 * pending1x_.size());
}

AlphaBitmap::~AlphaBitmap() {
  if (native_) DeleteObject(native_);
}

HBITMAP AlphaBitmap::Realize() {
  if (pending1x_.empty()) return native_;
  FlipRows(pending1x_, size_.x);
  FlipRows(pending2x_, 2 * size_.x);
  native_ = CreateBitmap(size_.x, size_.y, 1, 32, pending1x_.data());
  if (!pending2x_.empty()) SetBitmapHiResBits(native_, pending2x_.data());
  pending1x_ = std::vector<uint8_t>();
  pending2x_ = std::vector<uint8_t>();
  return native_;
}

Bitmap::Bitmap(std::shared_ptr<AlphaBitmap> image) : bitmap(std::move(image)) {
  if (bitmap) area = {0, 0, bitmap->Size().x, bitmap->Size().y};
}

Bitmap::Bitmap(std::shared_ptr<AlphaBitmap> strip, int cell, int cellWidth) : Bitmap(cell < 0 ? nullptr : strip) {
  if (bitmap) area = MvRect::FromSize(cell * cellWidth, 0, cellWidth, area.bottom);
}

Bitmap::Bitmap(const ImgBuffer& image) : Bitmap(ConvertImage(image)) {}

Bitmap IconBitmap(std::string_view name, int size, Color ink, float opacity) {
  // Never freed: the platform's bitmaps must not be deleted after the display has closed.
  static auto& cache = *new std::map<std::tuple<std::string, int, PackedColor, float>, Bitmap>;
  if (size <= 0 || name.empty()) return {};
  const auto [entry, isNew] = cache.try_emplace({std::string(name), size, ink.Packed(), opacity});
  if (!isNew) return entry->second;
  if (const IconShape* shape = FindIconShape(name)) {
    entry->second =
        std::make_shared<AlphaBitmap>(IPoint{size, size}, RasterizeIcon(*shape, size, ink.Packed(), opacity),
                                      RasterizeIcon(*shape, 2 * size, ink.Packed(), opacity));
  } else {
    LogError("There is no icon named " + std::string(name));
  }
  return entry->second;
}

void BitmapIconRenderer::Draw(Painter& painter, const MvRect& rect) { painter.DrawImage(image_, rect); }

std::shared_ptr<IIconRenderer> RowIcon(std::string_view name, Color ink) {
  return std::make_shared<NamedIconRenderer>(name, ink);
}
