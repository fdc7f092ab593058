// Bitmaps and the blits that draw them.
#include <cstring>
#include <memory>

#include "core/platform/qt/drawing.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

// QImage leaves new memory unset, so it is filled with transparent black. A size of zero or less
// gives a null image.
QImage ClearImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(0);
  return image;
}

// Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
size_t RowBytes(int width, int depth) { return (size_t(width) * depth + 31) / 32 * 4; }

RGBQUAD SourcePixel(const BYTE* row, int x, int depth, const RGBQUAD* table) {
  if (depth == 24) return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  // The leftmost pixel sits in the highest bits. At depth 4, x = 3 starts at bit 12, so byte 1 is
  // shifted by 0 and its low half is the index.
  const int top = (1 << depth) - 1, index = row[x * depth / 8] >> (8 - depth - x * depth % 8) & top;
  // Spreads the index over the full range: 5 of 15 at depth 4 gives grey 85.
  const BYTE grey = BYTE(index * 255 / top);
  // One-bit rows come out black and white even when a table is given. Otherwise the table needs an
  // entry for each index the rows use.
  return table && depth > 1 ? table[index] : RGBQUAD{grey, grey, grey};
}

/// Draws part of a picture whose first row is its bottom.
void PaintBottomUp(const Canvas& canvas, const QRect& target, const QImage& image, const QRect& source) {
  // Source rows count from the picture's bottom, so source y 0 ends up lowest in the target. The
  // flipped transform stays on the canvas, so anything drawn on it later would be flipped too.
  canvas->translate(target.x(), target.y() + target.height());
  canvas->scale(1, -1);
  canvas->drawImage(QRectF(0, 0, target.width(), target.height()), image, source);
}

}  // namespace

// The store is 32-bit RGBA with its bottom row first, whatever the arguments; depth and the sign
// of the height only tell how incoming rows are to be read.
platform::MacBitmap::MacBitmap(int width, int height, int depth)
    : store(ClearImage(width, std::abs(height))), depth(depth), topDown(height < 0) {}

// A null buffer asks for the size needed. The answer describes the store, so it says 32 bits even
// for a bitmap made with another depth, and its pointer leads into the store itself.
int platform::MacBitmap::GetObject(int size, void* buffer) const {
  if (buffer && size != sizeof(BITMAP)) return 0;
  if (buffer)
    *static_cast<BITMAP*>(buffer) = {
        0, store.width(), store.height(), store.width() * 4, 1, 32, const_cast<uchar*>(store.constBits())};
  return sizeof(BITMAP);
}

// Null rows or a depth that the conversion doesn't take leave the bitmap transparent.
HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* rows) {
  const HBITMAP bitmap = new platform::MacBitmap(width, height, int(bitsPerPixel));
  ConvertToBitmapPixels(bitmap, rows, nullptr);
  return bitmap;
}

// The context is merely checked for null; the bitmap has 32 bits a pixel whatever the context is.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  return dc && width > 0 && height > 0 ? CreateBitmap(width, height, 1, 32, nullptr) : nullptr;
}

void ConvertToBitmapPixels(HBITMAP handle, const void* rows, const RGBQUAD* colorTable) {
  auto* bitmap = ObjectAs<platform::MacBitmap>(handle);
  if (!bitmap || !rows) return;
  const int width = bitmap->store.width(), height = bitmap->store.height(), depth = bitmap->depth;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return;
  for (int y = 0; y < height; ++y) {
    // Top-down rows are read from the last to the first: at height 3, store row 0 takes source row
    // 2.
    const BYTE* source =
        static_cast<const BYTE*>(rows) + RowBytes(width, depth) * (bitmap->topDown ? height - 1 - y : y);
    BYTE* target = bitmap->store.scanLine(y);
    // Copied unchanged, alpha included, so 32-bit rows must already be in the store's RGBA order.
    if (depth == 32) {
      std::memcpy(target, source, size_t(width) * 4);
      continue;
    }
    for (int x = 0; x < width; ++x, target += 4) {
      const RGBQUAD pixel = SourcePixel(source, x, depth, colorTable);
      target[0] = pixel.rgbRed, target[1] = pixel.rgbGreen, target[2] = pixel.rgbBlue, target[3] = 255;
    }
  }
}

// `pixels` must hold the doubled picture in the store's layout, bottom row first: 1600 bytes for a
// 10 by 10 bitmap. Null gives a transparent picture, which AlphaBlend still takes as present.
bool SetBitmapHiResBits(HBITMAP handle, const void* pixels) {
  auto* bitmap = ObjectAs<platform::MacBitmap>(handle);
  if (!bitmap || bitmap->store.isNull()) return false;
  bitmap->hiResStore = ClearImage(2 * bitmap->store.width(), 2 * bitmap->store.height());
  if (pixels) std::memcpy(bitmap->hiResStore.bits(), pixels, bitmap->hiResStore.sizeInBytes());
  return true;
}

// The raster operation is ignored.
bool BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD) {
  return AlphaBlend(dc, x, y, width, height, source, sourceX, sourceY, width, height);
}

bool AlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, BLENDFUNCTION blend) {
  const auto* bitmap = source ? ObjectAs<platform::MacBitmap>(source->bitmap) : nullptr;
  if (!dc || !bitmap) return false;
  const Canvas canvas(dc);
  if (!canvas) return true;
  // The double-size picture serves when the target spans more device pixels than the source has.
  // Width 16 on a context of scale 2 covers 32, so a 16-pixel source is read as 32 from the larger
  // picture and needs no smoothing.
  const int scale = !bitmap->hiResStore.isNull() && width * GetDCScale(dc) > sourceWidth ? 2 : 1;
  canvas->setOpacity(canvas->opacity() * blend.SourceConstantAlpha / 255);
  canvas->setRenderHint(QPainter::SmoothPixmapTransform, width * GetDCScale(dc) != sourceWidth * scale);
  PaintBottomUp(canvas, {x, y, width, height}, scale == 2 ? bitmap->hiResStore : bitmap->store,
                {sourceX * scale, sourceY * scale, sourceWidth * scale, sourceHeight * scale});
  return true;
}

namespace {

/// The bitmap that rows of other depths are converted into, kept while the size and depth stay.
struct MacDrawDib : MacObject {
  int Kind() const override { return kDrawDib; }
  int Close() override { return 1; }

  std::unique_ptr<platform::MacBitmap> cached;
  int width = 0, height = 0, depth = 0;
};

}  // namespace

HANDLE DrawDibOpen() {
  auto* drawDib = new MacDrawDib;
  drawDib->handleCount = 1;
  return new HandleRecord{drawDib};
}

// Answers 1 for a null handle too.
int DrawDibClose(HANDLE drawDib) {
  if (drawDib) CloseHandle(drawDib);
  return 1;
}

bool DrawDibDraw(HANDLE handle, HDC dc, int x, int y, int width, int height, const BITMAPINFOHEADER* header,
                 const void* rows, int sourceX, int sourceY, int sourceWidth, int sourceHeight) {
  // A handle to another kind of object casts to null and is refused below.
  auto* drawDib = handle && handle != INVALID_HANDLE_VALUE ? dynamic_cast<MacDrawDib*>(handle->object) : nullptr;
  if (!drawDib || !dc || !header || !rows) return false;
  const Canvas canvas(dc);
  if (!canvas) return true;
  const QRect target(x, y, width, height), source(sourceX, sourceY, sourceWidth, sourceHeight);
  // These two depths are drawn straight from the caller's rows, without the cached bitmap.
  if (header->biBitCount == kDibRgb24 || header->biBitCount == kDibBgrx32) {
    const bool packed = header->biBitCount == kDibRgb24;
    const QImage image(static_cast<const uchar*>(rows), header->biWidth, std::abs(header->biHeight),
                       qsizetype(RowBytes(header->biWidth, packed ? 24 : 32)),
                       packed ? QImage::Format_RGB888 : QImage::Format_RGB32);
    // Qt takes the unused byte for an alpha of 255, so it is dropped first.
    const QImage part = image.copy(source).convertToFormat(QImage::Format_RGB888);
    header->biHeight < 0 ? canvas->drawImage(target, part) : PaintBottomUp(canvas, target, part, part.rect());
    return true;
  }
  // A bitmap of another depth would read the rows wrongly, so the depth must match as well as the size.
  if (!drawDib->cached || drawDib->width != header->biWidth || drawDib->height != header->biHeight ||
      drawDib->depth != header->biBitCount) {
    // The height keeps its sign, here and in the comparison above, so a change from 50 to -50
    // rebuilds the bitmap with its row order reversed.
    drawDib->cached = std::make_unique<platform::MacBitmap>(header->biWidth, header->biHeight, header->biBitCount);
    drawDib->width = header->biWidth, drawDib->height = header->biHeight, drawDib->depth = header->biBitCount;
  }
  // Runs on every call, since the rows may have changed; the cache spares only the allocation. The
  // colour table is expected right behind the header and is read at depths 4 and 8 alone.
  ConvertToBitmapPixels(drawDib->cached.get(), rows, reinterpret_cast<const RGBQUAD*>(header + 1));
  PaintBottomUp(canvas, target, drawDib->cached->store, source);
  return true;
}
