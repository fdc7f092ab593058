// Interface images with alpha, at normal and double pixel density.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/math/color.h"
#include "core/math/ipoint.h"
#include "core/math/rect.h"
#include "core/platform/types.h"

class ImgBuffer;
class Painter;

class AlphaBitmap {
 public:
  /// RGBA, top row first. `pixels2x` is empty or twice the size each way.
  AlphaBitmap(IPoint size, std::vector<uint8_t> pixels, std::vector<uint8_t> pixels2x = {});
  AlphaBitmap(const AlphaBitmap&) = delete;
  ~AlphaBitmap();

  IPoint Size() const { return size_; }
  /// The platform's bitmap, made at the first call.
  HBITMAP Realize();

 private:
  IPoint size_;
  std::vector<uint8_t> pending1x_, pending2x_;
  HBITMAP native_ = nullptr;
};

/// An image or one cell of a strip of images. Cheap to copy; an empty one draws nothing.
class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(std::shared_ptr<AlphaBitmap> image);
  Bitmap(std::shared_ptr<AlphaBitmap> strip, int cell, int cellWidth);
  explicit Bitmap(const ImgBuffer& image);

  explicit operator bool() const { return bool(bitmap); }

  std::shared_ptr<AlphaBitmap> bitmap;
  MvRect area;  ///< within `bitmap`
};

/// A named icon (icon_table.cpp), cached. Empty for an unknown name.
Bitmap IconBitmap(std::string_view name, int size, Color ink, float opacity = 1);

/// Draws the icon of a list or tree row.
class IIconRenderer {
 public:
  virtual ~IIconRenderer() = default;
  virtual void Draw(Painter& painter, const MvRect& rect) = 0;
};

class BitmapIconRenderer : public IIconRenderer {
 public:
  explicit BitmapIconRenderer(Bitmap image) : image_(std::move(image)) {}
  void Draw(Painter& painter, const MvRect& rect) override;

 private:
  Bitmap image_;
};

/// A named icon for a row, in the text colour unless another is given.
std::shared_ptr<IIconRenderer> RowIcon(std::string_view name, Color ink = Color::Unset());
