// Which object each part of a frame belongs to, and pictures of that. SetRotoAlpha is in
// engine/frames/matte_services.h.
#pragma once

#include <optional>

#include "core/math/color.h"
#include "engine/roto/roto_layers.h"

/// The layers of a shot that take part on one frame. Positions are in the coordinates of splines.h.
class RotoStack {
 public:
  RotoStack(const MrvI& scene, int shot, int frame);

  /// The object of the topmost layer there, -1 for garbage; nothing where no layer is.
  std::optional<int> OwnerAt(double x, double y) const;
  /// By the layers or, where there is none, by the levels of the shot's alpha.
  bool BelongsTo(int object, double x, double y) const;

 private:
  const MrvI& scene_;
  double aspect_;
  std::vector<std::pair<std::unique_ptr<scene::IRotoLayer>, int>> layers_;  // With their objects, topmost first.
  std::shared_ptr<const ImgBuffer> image_;                                  // Only where the alpha has levels.
};

/// RotoAccess::PointBelongsToObject: the stack of the object's shot at the frame, asked at (x times the aspect, y).
bool PointBelongsToObject(const MrvI& scene, int object, int frame, double x, double y);

/// Renders 255 inside any of the closed polygons and 0 elsewhere: as the image's grey pixels, or into its alpha plane.
/// A `gate` has a byte for each pixel, top row first, and keeps the result 0 where it is 0.
void SimpleSetRotoAlpha(std::span<const std::vector<MvPoint>> polygons, ImgBuffer& image, bool intoPixels,
                        const uint8_t* gate, double aspect);

/// The pattern that marks what is masked out of a picture.
class CheckerPaint {
 public:
  /// The opacity runs from 0 to 256.
  CheckerPaint(PackedColor first, PackedColor second, int opacity, int width, int height, double aspect);
  void Paint(int x, int y, uint8_t* blueGreenRed) const;

 private:
  uint8_t colors_[2][3];
  int keep_, square_, rowShift_;
};

/// Restricts the buffer's alpha plane to a closed polygon (normalised -1 .. 1 across the buffer, first point
/// repeated last): a byte becomes 255 where the pixel's centre lies inside by the non-zero winding rule and the byte
/// was not 0, else 0. A buffer without a plane is given one, read as all 255 before.
void RenderPolygonAlpha(std::span<const MvPoint> polygon, ImgBuffer& buffer);

/// Checkers what doesn't belong to the object or, given a `learnedMatte`, what is bright in that. The bitmap is painted
/// in place: its rows run bottom-up, padded to four bytes, with 3 or 4 bytes a pixel that begin blue, green, red. A
/// height that isn't positive is a fatal check.
void DrawRotoOverlay(const MrvI& scene, int object, int frame, int opacity, int width, int height, int bytesPerPixel,
                     uint8_t* bits, const ImgBuffer* learnedMatte = nullptr);
/// The first of the graphics that scripts placed over the camera view that is a valid learned matte of that size.
const ImgBuffer* FindLearnedMatte(std::span<const std::shared_ptr<const ImgBuffer>> graphics, int width, int height);
