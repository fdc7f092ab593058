#include "engine/roto/roto_masks.h"

#include <algorithm>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/prefs/prefs.h"
#include "engine/frames/matte_services.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

constexpr int kRowChunk = 16, kOpaque = 256;
constexpr double kAnamorphicPixelAspect = 1.7;

/// From -1 to 1.
double PixelCentre(int index, int size) { return (index + 0.5) * 2 / size - 1; }

/// `isSet(column, row, x, y)` says where the mask is 255.
template <class Test>
void RenderMask(ImgBuffer& image, bool intoPixels, double aspect, Test&& isSet) {
  const int width = image.Width(), height = image.Height();
  if (intoPixels) image.MakeOwnCopy();
  const int lanes = intoPixels && !image.IsMono() ? 3 : 1;
  const auto renderRows = [&](int first, int count, int) {
    std::vector<uint8_t> mask(size_t(lanes) * width);
    for (int row = first; row < first + count; ++row) {
      for (int column = 0; column < width; ++column) {
        const bool set = isSet(column, row, PixelCentre(column, width) * aspect, PixelCentre(row, height));
        std::fill_n(&mask[size_t(lanes) * column], lanes, set ? 255 : 0);
      }
      if (!intoPixels)
        image.WriteAlphaSpan(0, row, width, mask.data());
      else if (!image.PutMonoRow8(0, row, width, mask.data()))
        image.PutRow8(0, row, width, mask.data());
    }
  };
  ParallelForRanges(height, renderRows, kRowChunk);
}

}  // namespace

RotoStack::RotoStack(const MrvI& scene, int shot, int frame)
    : scene_(scene), aspect_(Shots(scene).GetShotAspect(shot)) {
  const Scene& db = Db(scene);
  for (const int spline : db.List<int>(SHOT, shot, SHOT_SPLINES)) {
    if (!db.Get<bool>(SPLINE, spline, SPLINE_IGNORE) && IsSplineEnabled(scene, spline, frame))
      layers_.emplace_back(scene::MakeRotoLayer(scene, spline, frame), db.Get<int>(SPLINE, spline, SPLINE_OBJ));
  }
  std::ranges::reverse(layers_);
  if (db.Get<int>(SHOT, shot, SHOT_ALFLEV) >= 2) image_ = Shots(scene).GetShotImage(shot, frame);
}

std::optional<int> RotoStack::OwnerAt(double x, double y) const {
  for (const auto& [layer, object] : layers_) {
    if (layer->IsInside(x, y)) return object;
  }
  return std::nullopt;
}

bool RotoStack::BelongsTo(int object, double x, double y) const {
  if (const auto owner = OwnerAt(x, y)) return *owner == object;
  if (!image_ || object < 0) return false;
  const int levels = Db(scene_).Get<int>(SHOT, Objects(scene_).GetObjShot(object), SHOT_ALFLEV);
  if (levels < 2) return true;
  const double alpha =
      image_->AlphaAt((x / aspect_ + 1) / 2 * image_->Width() - 0.5, (y + 1) / 2 * image_->Height() - 0.5);
  const double level = Db(scene_).Get<double>(OBJECT, object, OBJ_ALFVAL), reach = 0.5 / (levels - 1);
  return alpha >= level - reach && alpha < level + reach;
}

void SetRotoAlpha(MrvI& scene, int shot, int object, int frame, ImgBuffer& image, bool intoPixels) {
  const RotoStack stack(scene, shot, frame);
  if (!intoPixels) image.AllocateAlpha();
  RenderMask(image, intoPixels, Shots(scene).GetShotAspect(shot),
             [&](int, int, double x, double y) { return stack.BelongsTo(object, x, y) != (object < 0); });
}

void SimpleSetRotoAlpha(std::span<const std::vector<MvPoint>> polygons, ImgBuffer& image, bool intoPixels,
                        const uint8_t* gate, double aspect) {
  if (!intoPixels && !image.HasAlpha()) image.AllocateAlpha();
  RenderMask(image, intoPixels, aspect, [&](int column, int row, double x, double y) {
    return (!gate || gate[size_t(row) * image.Width() + column]) &&
           std::ranges::any_of(polygons, [&](const auto& polygon) { return PolygonWinding(polygon, x, y) != 0; });
  });
}

CheckerPaint::CheckerPaint(PackedColor first, PackedColor second, int opacity, int width, int height, double aspect)
    : keep_(kOpaque - std::clamp(opacity, 0, kOpaque)),
      square_(width < 3840   ? 16
              : width < 8192 ? 32
                             : 64),
      rowShift_(aspect * height / width >= kAnamorphicPixelAspect) {
  for (const bool isSecond : {false, true}) {
    const PackedColor color = isSecond ? second : first;
    const int channels[] = {PackedBlue(color), PackedGreen(color), PackedRed(color)};
    for (int i = 0; i < 3; ++i) colors_[isSecond][i] = static_cast<uint8_t>(channels[i] * (kOpaque - keep_) / kOpaque);
  }
}

void CheckerPaint::Paint(int x, int y, uint8_t* blueGreenRed) const {
  const uint8_t* color = colors_[((x ^ y >> rowShift_) & square_) != 0];
  for (int i = 0; i < 3; ++i) blueGreenRed[i] = static_cast<uint8_t>(blueGreenRed[i] * keep_ / kOpaque + color[i]);
}

void DrawRotoOverlay(const MrvI& scene, int object, int frame, int opacity, int width, int height, int bytesPerPixel,
                     uint8_t* bits, const ImgBuffer* learnedMatte) {
  const int shot = Objects(scene).GetObjShot(object), stride = (width * bytesPerPixel + 3) & ~3;
  const double aspect = Shots(scene).GetShotAspect(shot);
  const RotoStack stack(scene, shot, frame);
  const CheckerPaint checker(PrefColor(learnedMatte ? UiColor::MaskMLCheckerboard1 : UiColor::PlanarCheckerboard1),
                             PrefColor(learnedMatte ? UiColor::MaskMLCheckerboard2 : UiColor::PlanarCheckerboard2),
                             opacity, width, height, aspect);
  const auto paintRow = [&](int row) {
    std::vector<float> luma(learnedMatte ? width : 0);
    if (learnedMatte) learnedMatte->GetRowLuma(0, row, width, luma.data());
    uint8_t* pixel = bits + ptrdiff_t(height - 1 - row) * stride;
    for (int column = 0; column < width; ++column, pixel += bytesPerPixel) {
      if (learnedMatte ? luma[column] > 0.5f
                       : !stack.BelongsTo(object, PixelCentre(column, width) * aspect, PixelCentre(row, height)))
        checker.Paint(column, row, pixel);
    }
  };
  ParallelFor(height, paintRow, kRowChunk);
}

const ImgBuffer* FindLearnedMatte(std::span<const std::shared_ptr<ImgBuffer>> graphics, int width, int height) {
  for (const auto& image : graphics) {
    if (image && image->FindMeta("mlStatus") == "mlValid" && image->Width() == width && image->Height() == height)
      return image.get();
  }
  return nullptr;
}
