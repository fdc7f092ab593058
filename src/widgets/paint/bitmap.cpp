/*
 * Turns image sources into platform bitmaps. Pixels come from an ImgBuffer, an in-memory BMP or a
 * rasterized icon shape, and wait in an AlphaBitmap as RGBA, top row first, until Realize hands
 * them to the platform and drops them. Bitmap shares such an image and adds the area to draw,
 * while IconBitmap keeps finished icons in a cache. Normal-density pixels have to be set before
 * double-density ones, which are checked against their size.
 */
#include "widgets/paint/bitmap.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/base/log.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "widgets/paint/icon_shapes.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr size_t kPixelBytes = 4;

// Swaps rows in place from the outside in. With three rows of 8 bytes, rows 0 and 2 change places;
// then top + row = 16 is no longer below bottom = 16, and the middle row stays.
void FlipRows(std::vector<uint8_t>& pixels, int width) {
  const size_t row = width * kPixelBytes;
  for (size_t top = 0, bottom = pixels.size(); top + row < bottom; top += row, bottom -= row)
    std::swap_ranges(&pixels[top], &pixels[top] + row, &pixels[bottom - row]);
}

/// RGBA, top row first; colour multiplied by alpha (c × a >> 8) when `premultiply`.
std::vector<uint8_t> ImagePixels(const ImgBuffer& image, bool premultiply) {
  const int width = image.Width(), height = image.Height();
  std::vector<uint8_t> pixels, bgr(size_t(width) * 3), alpha(size_t(width), 255);
  pixels.reserve(size_t(width) * size_t(height) * kPixelBytes);
  for (int y = 0; y < height; ++y) {
    image.GetRow8(0, y, width, bgr.data());
    // Without an alpha channel the row keeps its initial 255, so the image is opaque.
    if (image.HasAlpha()) image.ReadAlphaSpan(0, y, width, alpha.data());
    for (size_t x = 0; x < size_t(width); ++x) {
      const int a = alpha[x];
      // The shift divides by 256, so 255 at full alpha becomes 65025 >> 8 = 254.
      const auto colour = [&](size_t channel) { return premultiply ? uint8_t(bgr[channel] * a >> 8) : bgr[channel]; };
      pixels.insert(pixels.end(), {colour(3 * x + 2), colour(3 * x + 1), colour(3 * x), uint8_t(a)});
    }
  }
  return pixels;
}

std::shared_ptr<AlphaBitmap> ConvertImage(const ImgBuffer& image) {
  if (image.Width() <= 0 || image.Height() <= 0) return nullptr;
  return std::make_shared<AlphaBitmap>(IPoint{image.Width(), image.Height()}, ImagePixels(image, false));
}

// The highest byte goes in first, so the bytes 10 02 in hexadecimal give 0x0210 = 528. The caller
// checks the length.
uint32_t ReadLE(std::span<const uint8_t> bytes, size_t offset, int size) {
  uint32_t value = 0;
  for (int index = size - 1; index >= 0; --index) value = value << 8 | bytes[offset + size_t(index)];
  return value;
}

/// What the information header of an in-memory BMP file gives.
struct BmpLayout {
  static constexpr size_t kFileHeaderBytes = 14, kInfoHeaderBytes = 40;
  int width = 0, height = 0, bicnt = 0;
};

// Data too short for both headers gives zeros, for which ConvertBmpPixels returns no pixels. It
// does the same for a negative height, BMP's sign of rows stored from the top.
BmpLayout ReadBmpLayout(std::span<const uint8_t> bmp) {
  BmpLayout layout;
  if (bmp.size() < BmpLayout::kFileHeaderBytes + BmpLayout::kInfoHeaderBytes) return layout;
  constexpr size_t info = BmpLayout::kFileHeaderBytes;
  layout.width = int(ReadLE(bmp, info + 4, 4));
  layout.height = int(ReadLE(bmp, info + 8, 4));
  layout.bicnt = int(ReadLE(bmp, info + 14, 2));
  return layout;
}

/// RGBA, top row first, from the bottom-up rows of the file; empty when the file is shorter than its header says.
std::vector<uint8_t> ConvertBmpPixels(std::span<const uint8_t> bmp, const BmpLayout& layout, int alpha) {
  constexpr size_t first = BmpLayout::kFileHeaderBytes + BmpLayout::kInfoHeaderBytes;
  if (bmp.size() < first || layout.width <= 0 || layout.height <= 0) return {};
  const int bicnt = layout.bicnt;
  if (!(bicnt == 24 || bicnt == 32)) AssertFailed("bicnt == 24 || bicnt == 32");
  const size_t step = size_t(bicnt / 8), width = size_t(layout.width), height = size_t(layout.height);
  // 24-bit rows are padded to a multiple of 4 bytes.
  const size_t stride = bicnt == 24 ? (width * 3 + 3) & ~size_t(3) : width * 4;
  // Five 24-bit pixels take (15 + 3) & ~3 = 16 bytes, so three such rows need 48 after the
  // headers. Checking before the allocation keeps a huge size in a short file from claiming
  // memory.
  if ((bmp.size() - first) / stride < height) return {};
  std::vector<uint8_t> pixels(width * height * kPixelBytes);
  for (size_t row = 0; row < height; ++row) {
    const uint8_t* in = bmp.data() + first + (height - 1 - row) * stride;
    uint8_t* out = pixels.data() + row * width * kPixelBytes;
    for (size_t x = 0; x < width; ++x, in += step, out += kPixelBytes) {
      // Blue, green, red in the file.
      out[0] = in[2], out[1] = in[1], out[2] = in[0];
      out[3] = step == 4 ? in[3] : uint8_t(alpha);
    }
  }
  return pixels;
}

class NamedIconRenderer : public IIconRenderer {
 public:
  NamedIconRenderer(std::string_view name, Color ink) : name_(name), ink_(ink) {}
  void Draw(Painter& painter, const MvRect& rect) override {
    // The ink is settled at each draw, so an unset one follows the theme. The size is rounded up
    // to a multiple of 4: rows 17 to 20 high ask for 20.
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
  // Realize passes bare pointers to the platform, so the byte counts have to match the size. Twice
  // the size each way makes four times the bytes.
  MV_ASSERT(pending1x_.size() == kPixelBytes * size.x * size.y);
  MV_ASSERT(pending2x_.empty() || pending2x_.size() == 4 * pending1x_.size());
}

void AlphaBitmap::SetImage(std::span<const uint8_t> bmp, int alpha) {
  const BmpLayout layout = ReadBmpLayout(bmp);
  pending1x_ = ConvertBmpPixels(bmp, layout, alpha);
  size_ = pending1x_.empty() ? IPoint{} : IPoint{layout.width, layout.height};
}

void AlphaBitmap::SetImage2x(std::span<const uint8_t> bmp, int alpha) {
  const BmpLayout layout = ReadBmpLayout(bmp);
  // A 16 × 16 image has 1024 bytes and needs 4096 here; 64 × 16 passes that count and is caught by
  // the width.
  const int64_t dlen = int64_t(size_.x) * size_.y * 4, x2dlen = int64_t(layout.width) * layout.height * 4;
  if (x2dlen != 4 * dlen) AssertFailed("x2dlen == 4*dlen");
  // The same pixel count in another shape would not be twice the size each way.
  if (layout.width != 2 * size_.x) AssertFailed("x2dlen == 4*dlen");
  pending2x_ = ConvertBmpPixels(bmp, layout, alpha);
}

bool AlphaBitmap::LoadFile(const std::string& name) {
  if (!pending1x_.empty()) AssertFailed("pend == nullptr");
  const auto& find = TheToolkitHost().findIcon;
  const std::shared_ptr<const ImgBuffer> image = find ? find(name) : nullptr;
  if (!image || image->Width() <= 0 || image->Height() <= 0) return false;
  pending1x_ = ImagePixels(*image, true);
  size_ = {image->Width(), image->Height()};
  return true;
}

AlphaBitmap::~AlphaBitmap() {
  if (native_) DeleteObject(native_);
}

HBITMAP AlphaBitmap::Realize() {
  // Nothing new is waiting: return the bitmap made earlier, or null when there is none.
  // Double-density pixels alone don't cause a rebuild.
  if (pending1x_.empty()) return native_;
  // Pixels set again after a draw replace the platform's bitmap.
  if (native_) DeleteObject(native_);
  FlipRows(pending1x_, size_.x);
  FlipRows(pending2x_, 2 * size_.x);
  native_ = CreateBitmap(size_.x, size_.y, 1, 32, pending1x_.data());
  if (!pending2x_.empty()) SetBitmapHiResBits(native_, pending2x_.data());
  // Fresh vectors release the memory, which clear would keep. An empty pending1x_ also tells the
  // next call that native_ is current.
  pending1x_ = std::vector<uint8_t>();
  pending2x_ = std::vector<uint8_t>();
  return native_;
}

Bitmap::Bitmap(std::shared_ptr<AlphaBitmap> image) : bitmap(std::move(image)) {
  if (bitmap) area = {0, 0, bitmap->Size().x, bitmap->Size().y};
}

// Cells and their width are 16-bit numbers, as the strips' tables store them; a cell with the sign bit set (-1 among
// them) names no cell.
Bitmap::Bitmap(std::shared_ptr<AlphaBitmap> strip, int cell, int cellWidth)
    : Bitmap(cell & 0x8000 ? nullptr : std::move(strip)) {
  // Cell 3 of width 16 covers x from 48 to 64 over the strip's full height, which the delegated
  // constructor left in area. The largest product, 32767 × 65535, still fits in an int.
  const int index = cell & 0x7FFF, width = cellWidth & 0xFFFF;
  if (bitmap) area = MvRect::FromSize(index * width, 0, width, area.bottom);
}

Bitmap::Bitmap(const ImgBuffer& image) : Bitmap(ConvertImage(image)) {}

Bitmap::Bitmap(std::span<const uint8_t> bmp) {
  auto image = std::make_shared<AlphaBitmap>();
  image->SetImage(bmp, 255);
  image->Realize();
  *this = Bitmap(std::move(image));
}

Bitmap::Bitmap(const std::string& iconName) {
  auto image = std::make_shared<AlphaBitmap>();
  if (!image->LoadFile(iconName)) return;
  image->Realize();
  *this = Bitmap(std::move(image));
}

Bitmap IconBitmap(std::string_view name, int size, Color ink, float opacity) {
  // Never freed: the platform's bitmaps must not be deleted after the display has closed.
  static auto& cache = *new std::map<std::tuple<std::string, int, PackedColor, float>, Bitmap>;
  if (size <= 0 || name.empty()) return {};
  // Ink and opacity are baked into the pixels, so they belong to the key. An unknown name leaves
  // an empty entry and is logged once for each key, not at each draw.
  const auto [entry, isNew] = cache.try_emplace({std::string(name), size, ink.Packed(), opacity});
  if (!isNew) return entry->second;
  if (const IconShape* shape = FindIconShape(name)) {
    entry->second =
        std::make_shared<AlphaBitmap>(IPoint{size, size}, RasterizeIcon(*shape, size, ink.Packed(), opacity),
                                      RasterizeIcon(*shape, 2 * size, ink.Packed(), opacity));
  } else if (!(entry->second = Bitmap(std::string(name)))) {
    LogError("There is no icon named " + std::string(name));
  }
  return entry->second;
}

void BitmapIconRenderer::Draw(Painter& painter, const MvRect& rect) { painter.DrawImage(image_, rect); }

std::shared_ptr<IIconRenderer> RowIcon(std::string_view name, Color ink) {
  return std::make_shared<NamedIconRenderer>(name, ink);
}
