#include "engine/roto/roto_masks.h"

#include <algorithm>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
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

/// Writes a matte row by row: into the image's grey pixels, as grey RGB pixels of its own copy, or into its alpha
/// plane. `Matte::IsSet(column, row, x, y)` says where the matte is 255. Each worker assembles its rows in buffers of
/// its own, chosen by its worker number.
template <class Matte>
class MatteRowTask : public ParallelTask {
 public:
  MatteRowTask(ImgBuffer& image, bool intoPixels, double aspect)
      : image_(image),
        width_(image.Width()),
        height_(image.Height()),
        aspect_(aspect),
        intoPixels_(intoPixels),
        lanes_(intoPixels && !image.IsMono() ? 3 : 1),
        rows_(size_t(ParallelSlotCount()) * lanes_ * width_) {
    if (intoPixels) image.MakeOwnCopy();
  }

  void Run(int first, int count, int worker) override {
    uint8_t* mask = rows_.data() + size_t(worker) * lanes_ * width_;
    const Matte& matte = static_cast<const Matte&>(*this);
    for (int row = first; row < first + count; ++row) {
      const double y = PixelCentre(row, height_);
      for (int column = 0; column < width_; ++column) {
        const bool set = matte.IsSet(column, row, PixelCentre(column, width_) * aspect_, y);
        std::fill_n(mask + size_t(lanes_) * column, lanes_, set ? 255 : 0);
      }
      if (!intoPixels_)
        image_.WriteAlphaSpan(0, row, width_, mask);
      else if (!image_.PutMonoRow8(0, row, width_, mask))
        image_.PutRow8(0, row, width_, mask);
    }
  }

  /// Over every row, in chunks of 16, while the caller waits.
  void RunOverRows() { RunParallel(*this, height_, kRowChunk); }

 protected:
  ImgBuffer& image_;
  const int width_, height_;

 private:
  const double aspect_;
  const bool intoPixels_;
  const int lanes_;
  std::vector<uint8_t> rows_;
};

/// The matte of one object by the shot's roto layers: 255 where the image belongs to it. For an object below 0 (the
/// garbage splines' -1) the other way round.
class SetRotoAlphaTask final : public MatteRowTask<SetRotoAlphaTask> {
 public:
  SetRotoAlphaTask(const MrvI& scene, int shot, int object, int frame, ImgBuffer& image, bool intoPixels)
      : MatteRowTask(image, intoPixels, Shots(scene).GetShotAspect(shot)),
        stack_(scene, shot, frame),
        object_(object) {}

  bool IsSet(int, int, double x, double y) const { return stack_.BelongsTo(object_, x, y) != (object_ < 0); }

 private:
  const RotoStack stack_;
  const int object_;
};

/// 255 inside any of the polygons where the gate lets it through.
class SimpleSetRotoAlphaTask final : public MatteRowTask<SimpleSetRotoAlphaTask> {
 public:
  SimpleSetRotoAlphaTask(std::span<const std::vector<MvPoint>> polygons, ImgBuffer& image, bool intoPixels,
                         const uint8_t* gate, double aspect)
      : MatteRowTask(image, intoPixels, aspect), polygons_(polygons.begin(), polygons.end()), gate_(gate) {}

  bool IsSet(int column, int row, double x, double y) const {
    if (gate_ && !gate_[size_t(row) * width_ + column]) return false;
    for (const std::vector<MvPoint>& polygon : polygons_)
      if (PolygonWinding(polygon, x, y) != 0) return true;
    return false;
  }

 private:
  const std::vector<std::vector<MvPoint>> polygons_;
  const uint8_t* gate_;
};

/// Checkers every pixel of a bottom-up bitmap that does not belong to the object: by a learned matte where one is
/// given, else by the roto layers and the shot's alpha levels. Each worker reads the matte's rows into its own buffer.
class RotoOverlayTask final : public ParallelTask {
 public:
  RotoOverlayTask(const MrvI& scene, int object, int frame, int opacity, int width, int height, int bytesPerPixel,
                  uint8_t* bits, const ImgBuffer* learnedMatte)
      : stack_(scene, Objects(scene).GetObjShot(object), frame),
        object_(object),
        width_(width),
        height_(height),
        bytesPerPixel_(bytesPerPixel),
        stride_((width * bytesPerPixel + 3) & ~3),
        aspect_(Shots(scene).GetShotAspect(Objects(scene).GetObjShot(object))),
        bits_(bits),
        learnedMatte_(learnedMatte),
        checker_(PrefColor(learnedMatte ? UiColor::MaskMLCheckerboard1 : UiColor::PlanarCheckerboard1),
                 PrefColor(learnedMatte ? UiColor::MaskMLCheckerboard2 : UiColor::PlanarCheckerboard2), opacity, width,
                 height, aspect_),
        luma_(learnedMatte ? size_t(ParallelSlotCount()) * width : 0) {}

  void Run(int first, int count, int worker) override {
    float* luma = learnedMatte_ ? luma_.data() + size_t(worker) * width_ : nullptr;
    for (int row = first; row < first + count; ++row) {
      if (learnedMatte_) learnedMatte_->GetRowLuma(0, row, width_, luma);
      uint8_t* pixel = bits_ + ptrdiff_t(height_ - 1 - row) * stride_;
      for (int column = 0; column < width_; ++column, pixel += bytesPerPixel_) {
        if (learnedMatte_
                ? luma[column] > 0.5f
                : !stack_.BelongsTo(object_, PixelCentre(column, width_) * aspect_, PixelCentre(row, height_)))
          checker_.Paint(column, row, pixel);
      }
    }
  }

 private:
  const RotoStack stack_;
  const int object_, width_, height_, bytesPerPixel_, stride_;
  const double aspect_;
  uint8_t* bits_;
  const ImgBuffer* learnedMatte_;
  const CheckerPaint checker_;
  std::vector<float> luma_;
};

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

bool PointBelongsToObject(const MrvI& scene, int object, int frame, double x, double y) {
  if (object < 0 || object >= Db(scene).CountOrZero(OBJECT)) return false;
  const int shot = Objects(scene).GetObjShot(object);
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return false;
  return RotoStack(scene, shot, frame).BelongsTo(object, x * Shots(scene).GetShotAspect(shot), y);
}

void SetRotoAlpha(MrvI& scene, int shot, int object, int frame, ImgBuffer& image, bool intoPixels) {
  if (!intoPixels) image.AllocateAlpha();
  SetRotoAlphaTask(scene, shot, object, frame, image, intoPixels).RunOverRows();
}

void SimpleSetRotoAlpha(std::span<const std::vector<MvPoint>> polygons, ImgBuffer& image, bool intoPixels,
                        const uint8_t* gate, double aspect) {
  if (!intoPixels && !image.HasAlpha()) image.AllocateAlpha();
  SimpleSetRotoAlphaTask(polygons, image, intoPixels, gate, aspect).RunOverRows();
}

void RenderPolygonAlpha(std::span<const MvPoint> polygon, ImgBuffer& buffer) {
  const int width = buffer.Width(), height = buffer.Height();
  if (width <= 0 || height <= 0) return;
  // The plane as it stands gates the polygon's matte. It may be read in place: each row is read whole before it is
  // written, and by its own worker only.
  const uint8_t* gate = buffer.AlphaData();
  std::vector<uint8_t> copy;
  if (!gate && buffer.HasAlpha()) {
    copy.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y) buffer.ReadAlphaSpan(0, y, width, copy.data() + size_t(y) * width);
    gate = copy.data();
  }
  const std::vector<MvPoint> polygons[] = {{polygon.begin(), polygon.end()}};
  SimpleSetRotoAlpha(polygons, buffer, false, gate, 1);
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
  // The rows run bottom-up, which a bitmap says with a positive height; the camera view never asks for an empty one.
  if (height <= 0) AssertFailed("h > 0");
  RotoOverlayTask task(scene, object, frame, opacity, width, height, bytesPerPixel, bits, learnedMatte);
  RunParallel(task, height, kRowChunk);
}

const ImgBuffer* FindLearnedMatte(std::span<const std::shared_ptr<const ImgBuffer>> graphics, int width, int height) {
  for (const auto& image : graphics) {
    if (image && image->FindMeta("mlStatus") == "mlValid" && image->Width() == width && image->Height() == height)
      return image.get();
  }
  return nullptr;
}
