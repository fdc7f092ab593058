// Interface images with alpha, at normal and double pixel density.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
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
  /// No pixels until SetImage gives them.
  AlphaBitmap() = default;
  /// RGBA, top row first. `pixels2x` is empty or twice the size each way.
  AlphaBitmap(IPoint size, std::vector<uint8_t> pixels, std::vector<uint8_t> pixels2x = {});
  AlphaBitmap(const AlphaBitmap&) = delete;
  ~AlphaBitmap();

  /// The normal-density pixels from an in-memory BMP file: its 14-byte file header, its 40-byte information header,
  /// then the rows from the bottom up. 24-bit pixels take `alpha`; 32-bit ones keep their own. Colour stays straight.
  /// Other depths stop the program. Data too short for its header leaves the image without pixels.
  void SetImage(std::span<const uint8_t> bmp, int alpha);
  /// The double-density pixels from a second such file, exactly twice the size each way (or the program stops).
  /// Given after the image has been drawn, they stay unused.
  void SetImage2x(std::span<const uint8_t> bmp, int alpha);
  /// The normal-density pixels of the interface icon `name` (its file in the resources' icons folder, without the
  /// extension), colour multiplied by alpha. False when there is no such icon. The image must have no pixels waiting.
  bool LoadFile(const std::string& name);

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
  /// An image of its own from an in-memory BMP file (AlphaBitmap::SetImage), opaque where the file has no alpha.
  explicit Bitmap(std::span<const uint8_t> bmp);
  /// An image of its own from an interface icon file (AlphaBitmap::LoadFile); empty when there is none.
  explicit Bitmap(const std::string& iconName);

  explicit operator bool() const { return bool(bitmap); }

  std::shared_ptr<AlphaBitmap> bitmap;
  MvRect area;  ///< within `bitmap`
};

/// A named icon (icon_table.cpp), cached; a name the table lacks is the icon file of that name, as it is. Empty for an
/// unknown name.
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
