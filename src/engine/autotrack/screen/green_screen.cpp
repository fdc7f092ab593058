/*
 * Separates the pixels of a coloured backing screen from the rest, and uses the result to filter
 * blips, draw overlays and write alpha. The shot's settings link the parts: the estimating and
 * picking functions store hue, luma and chroma there, and a GreenScreenKey turns them into channel
 * weights when it is built. A key therefore doesn't follow later changes to the settings, and each
 * operation builds a new one. Its range must match the depth of the pixels tested, 8 or 16 bits.
 * Whole images are keyed by row tasks that share one key read-only and write separate rows.
 */
#include "engine/autotrack/screen/green_screen.h"

#include <algorithm>
#include <numbers>

#include "core/base/config.h"
#include "core/base/parallel.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/matte_services.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr int kRowsPerChunk = 16;
constexpr int kBlockColumns = 48, kBlockBands = 32;
// Degrees to either side of the peak hue.
constexpr double kSelectedHueRange = 14;

/// Luma and the two chroma axes of a colour whose channels are 0 to 1.
struct KeyColor {
  // The weights of each chroma axis add up to zero, so any grey has x = y = 0. Pure green gives x
  // = y = -2/3, a hue of -135 degrees and a chroma of 0.94; pure blue gives x = -1/3, y = 1, about
  // 108 degrees and 1.05. Chroma can thus exceed 1.
  double luma, x, y;
  explicit KeyColor(double r, double g, double b)
      : luma((r + 2 * g + b) / 4), x(r - 2 * g / 3 - b / 3), y(b - 2 * g / 3 - r / 3) {}
  double Chroma() const { return std::sqrt(x * x + y * y); }
  double HueDegrees() const { return std::atan2(y, x) / kRadiansPerDegree; }
};

// In the default rounding mode a half goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
int RoundEven(double value) { return int(std::nearbyint(value)); }

/// The checkerboard tint over the keyed pixels, or the matte, of 8-bit rows (blue, green, red).
class GreenScreenOverlayTask final : public ParallelTask {
 public:
  /// `opacity` is 0 .. 256; the checker's colours come from the preferences, scaled by it.
  GreenScreenOverlayTask(const MrvI& scene, int shot, bool matte, const RGBImage& image, const GreenScreenKey& key,
                         EasyDIB& target, int opacity);

  void Run(int first, int count, int) override {
    for (int row = first; row < first + count; ++row) RunRow(image.Row(row), target.Row(row), width, row);
  }

  // The task only refers to the image, key and target, so they must outlive the run.
  const RGBImage& image;
  const GreenScreenKey& key;
  EasyDIB& target;
  bool matte;
  int width, height;
  uint32_t colors[2]{};
  int keep = 0, square = 16;  ///< 256 less the overlay's opacity; the checker's cell in pixels.
  int rowShift = 0;           ///< 1 where anamorphic rows count twice.

 private:
  void RunRow(const uint8_t* source, uint8_t* out, int width, int row) const {
    for (int k = 0; k < width; ++k, source += 3, out += 3) {
      const uint8_t b = source[0], g = source[1], r = source[2];
      if (!key.IsKeyed(r, g, b)) {
        if (!matte)
          std::copy_n(source, 3, out);
        else
          std::fill_n(out, 3, uint8_t(0));
        continue;
      }
      if (matte) {
        std::fill_n(out, 3, uint8_t(255));
        continue;
      }
      // Tests a single bit, so `square` must be a power of two. With 16 and no row shift, column
      // 20 of row 0 has the bit set and takes the second colour; in row 16 the two bits cancel and
      // it takes the first.
      const uint32_t color = colors[(((row >> rowShift) ^ k) & square) != 0];
      const int shade[3] = {int(color >> 16 & 255), int(color >> 8 & 255), int(color & 255)};
      // The shade is already scaled by the opacity, so the sum stays within a byte. At opacity 64,
      // `keep` is 192: a source of 200 gives 150, a full shade gives 63, together 213.
      for (int c = 0; c < 3; ++c) out[c] = uint8_t(keep ? ((source[c] * keep) >> 8) + shade[c] : shade[c]);
    }
  }
};

/// The image with its alpha from the key: 0 where keyed, else 255.
class MatteScreenOverlayTask final : public ParallelTask {
 public:
  MatteScreenOverlayTask(const RGBImage& image, EasyDIB32& target, const GreenScreenKey& key)
      : image_(image), target_(target), key_(key) {}

  void Run(int first, int count, int) override {
    for (int y = first; y < first + count; ++y) {
      const uint8_t* pixel = image_.Row(y);
      uint8_t* target = target_.Row(y);
      for (int x = 0; x < image_.width; ++x, pixel += 3, target += 4) {
        // The source is blue, green, red; the target takes red first, so the outer channels swap.
        target[0] = pixel[2], target[1] = pixel[1], target[2] = pixel[0];
        target[3] = key_.IsKeyed(pixel[2], pixel[1], pixel[0]) ? 0 : 255;
      }
    }
  }

 private:
  const RGBImage& image_;
  EasyDIB32& target_;
  const GreenScreenKey& key_;
};

/// Keys the object's image into an alpha, combined with the alpha already there or not, stored as the target's alpha
/// or as its grey pixels. Each worker has a 16-bit row and an alpha row of its own.
class SetGrnScrnAlphaTask final : public ParallelTask {
 public:
  // Only the area common to image and target is keyed, so neither is read or written past its edge
  // when their sizes differ.
  SetGrnScrnAlphaTask(MrvI& scene, int object, const ImgBuffer& image, ImgBuffer& target, bool combine, bool intoPixels)
      : scene_(scene),
        object_(object),
        shot_(Db(scene).Get<int>(OBJECT, object, OBJ_SHOT)),
        image_(image),
        target_(target),
        combine_(combine),
        intoPixels_(intoPixels),
        key_(scene, shot_, GreenScreenKey::kRange16),
        width_(std::min(image.Width(), target.Width())),
        height_(std::min(image.Height(), target.Height())),
        pixels_(size_t(ParallelSlotCount()), std::vector<uint16_t>(size_t(width_) * 4)),
        alphas_(size_t(ParallelSlotCount()), std::vector<uint8_t>(size_t(width_))) {}

  int Height() const { return height_; }

  void Run(int first, int count, int worker) override {
    // The buffers are picked by worker, not by row, so rows done at the same time don't overwrite
    // each other's scratch data.
    std::vector<uint16_t>& row = pixels_[size_t(worker)];
    std::vector<uint8_t>& alpha = alphas_[size_t(worker)];
    for (int y = first; y < first + count; ++y) {
      image_.GetRow16(0, y, width_, row.data());
      if (combine_)
        target_.ReadAlphaSpan(0, y, width_, alpha.data());
      else
        std::ranges::fill(alpha, uint8_t(255));
      for (int x = 0; x < width_; ++x) {
        // Keying only ever lowers alpha to 0. When combining, pixels that aren't keyed keep the
        // target's alpha, so earlier mattes survive.
        if (key_.IsKeyed(row[4 * x], row[4 * x + 1], row[4 * x + 2])) alpha[x] = 0;
      }
      if (!intoPixels_) {
        target_.WriteAlphaSpan(0, y, width_, alpha.data());
        continue;
      }
      // Multiplying by 257 spreads a byte over the full 16 bits: 255 becomes 65535. The row buffer
      // is reused for output, and its fourth lane stays as GetRow16 left it.
      for (int x = 0; x < width_; ++x) std::fill_n(&row[4 * x], 3, uint16_t(alpha[x] * 257));
      target_.PutRow16(0, y, width_, row.data());
    }
  }

 private:
  // Members are initialised in this order: the key needs the shot, and the buffers need the width.
  // Moving a declaration can make one read an unset value.
  MrvI& scene_;
  int object_, shot_;
  const ImgBuffer& image_;
  ImgBuffer& target_;
  bool combine_, intoPixels_;
  GreenScreenKey key_;
  int width_, height_;
  std::vector<std::vector<uint16_t>> pixels_;
  std::vector<std::vector<uint8_t>> alphas_;
};

/// On the parallel server in chunks of 16 rows, or inline without one.
void RunRows(ParallelTask& task, int height) { RunParallel(task, height, kRowsPerChunk); }

// The width of a pixel over its height. An image of 1828 by 1556 shown at 2.35 gives about 2; a
// width of zero gives 1 instead of a division by zero.
double PixelAspect(const MrvI& scene, int shot, int width, int height) {
  return width > 0 ? height * Db(scene).Get<double>(SHOT, shot, SHOT_ASPECT) / width : 1;
}

GreenScreenOverlayTask::GreenScreenOverlayTask(const MrvI& scene, int shot, bool matte, const RGBImage& image,
                                               const GreenScreenKey& key, EasyDIB& target, int opacity)
    : image(image), key(key), target(target), matte(matte), width(image.width), height(image.height) {
  const WFPrefs prefs;
  colors[0] = prefs.GetColor(UiColor::PlanarCheckerboard1);
  colors[1] = prefs.GetColor(UiColor::PlanarCheckerboard2);
  keep = 256 - opacity;
  if (opacity != 256) {
    for (uint32_t& color : colors) {
      uint32_t scaled = 0;
      // Scales the three colour bytes separately so that none carries into the next, and drops the
      // top byte. At opacity 128, 255 becomes 127.
      for (int shift = 0; shift < 24; shift += 8) scaled |= (((color >> shift & 255) * opacity) >> 8) << shift;
      color = scaled;
    }
  }
  // Cells grow with the image so that the pattern stays visible on large frames. Each size is a
  // power of two, as RunRow's bit test requires.
  square = width >= 8192 ? 64 : width >= 3840 ? 32 : 16;
  // Where pixels are about twice as wide as high, a cell spans twice as many rows as columns and
  // still looks square.
  rowShift = PixelAspect(scene, shot, width, height) >= 1.7;
}

}  // namespace

GreenScreenKey::GreenScreenKey(const MrvI& scene, int shot, int range) {
  const Scene& db = Db(scene);
  // Folding the range into the weights lets raw channel values be tested without a division for
  // each pixel.
  const float s = 1.0f / float(range);
  const double hue = db.Get<double>(SHOT, shot, SHOT_SCNHUE) * kRadiansPerDegree;
  const double tolerance = db.Get<double>(SHOT, shot, SHOT_SCNHUETOL) * kRadiansPerDegree;
  const float c = float(std::cos(hue)), n = float(std::sin(hue));
  luma_ = {0.25f * s, 0.5f * s, 0.25f * s};
  // These are KeyColor's chroma axes turned by the key hue. `along_` measures chroma in the
  // direction of that hue, `across_` the part at right angles to it, which is zero for a colour of
  // exactly the key hue.
  along_ = {s * c - s / 3 * n, -(2 * s / 3) * (n + c), s * n - s / 3 * c};
  across_ = {-(s / 3) * c - s * n, (2 * s / 3) * (n - c), s * c + s / 3 * n};
  minLuma_ = float(db.Get<double>(SHOT, shot, SHOT_SCNLUMA));
  minChroma_ = float(db.Get<double>(SHOT, shot, SHOT_SCNCHROMA));
  // The across part over the chroma is the sine of a colour's angle from the key hue, so the
  // tolerance is kept as a sine: 30 degrees becomes 0.5.
  maxAcross_ = float(std::sin(tolerance));

  // The display colour lies midway between the least accepted luma and chroma and 1. The factor
  // 0.75 undoes the 4/3 that the chroma axes yield once green is solved from the luma, so before
  // clamping the colour has exactly luma `d`, chroma `e` and the key hue.
  const double d = (minLuma_ + 1) / 2.0, e = (minChroma_ + 1) / 2.0;
  const double red = d + 0.75 * e * std::cos(hue), blue = d + 0.75 * e * std::sin(hue);
  const double green = (4 * d - red - blue) / 2;
  const auto byte = [](double value) { return int(std::clamp(std::lrint(value * 255), 0L, 255L)); };
  displayColor_ = PackColor(byte(red), byte(green), byte(blue));
}

GreenScreenCoverageResult GreenScreenCoverage(const GreenScreenKey& key, double halfWidth, double halfHeight,
                                              double fraction, const MvPoint& point, const ShotRegion16& image) {
  // Maps -1 .. 1 to pixel centres: at a width of 1920, -1 is -0.5, the outer edge of the first
  // pixel, and 0 is 959.5.
  const double px = (point.x + 1) * 0.5 * image.width - 0.5, py = (point.y + 1) * 0.5 * image.height - 0.5;
  const auto span = [](double centre, double half, int size) {
    // The end is exclusive and clipped to the image. Centre 959.5 with half width 8 rounds to 952
    // and 968, so columns 952 up to but not including 969 are read, 17 in all.
    const int last = RoundEven(centre + half);
    return std::pair{std::max(RoundEven(centre - half), 0), last >= size ? size : last + 1};
  };
  const auto [x0, x1] = span(px, halfWidth, image.width);
  const auto [y0, y1] = span(py, halfHeight, image.height);
  // Without this, a window wholly outside the image would count as covered, since 0 keyed pixels
  // meet a threshold of 0.
  if (x0 >= x1 || y0 >= y1) return {false, 0};
  int keyed = 0;
  for (int y = y0; y < y1; ++y) {
    const uint16_t* pixel = image.Row(y) + size_t(x0) * ShotRegion16::kLanes;
    for (int x = x0; x < x1; ++x, pixel += ShotRegion16::kLanes) keyed += key.IsKeyed(pixel[0], pixel[1], pixel[2]);
  }
  // The threshold uses the clipped area, so a blip at the border is judged by its visible pixels
  // alone. At a fraction of 0.5, a window of 17 by 17 needs 145 of 289.
  return {keyed >= double(x1 - x0) * (y1 - y0) * fraction, keyed};
}

void FilterByGreenScreen(MrvI& scene, int shot, int frame, std::vector<Blip>& blips, int first,
                         std::span<int> histogram, int shift) {
  const GreenScreenKey key(scene, shot, GreenScreenKey::kRange16);
  const ShotCache& cache = GetShotCache(scene, shot);
  const ShotImageSize size = cache.GetImageSize();
  const double halfWidth = Db(scene).Get<double>(SHOT, shot, SHOT_SCNRAD);
  // The radius is in pixel columns; scaling by the pixel aspect makes the window equally high as
  // seen on screen.
  const double halfHeight = halfWidth * PixelAspect(scene, shot, size.width, size.height);
  const double fraction = Db(scene).Get<double>(SHOT, shot, SHOT_SCNCOV) * 0.01;
  ShotRegion16 image;
  cache.GetRGB16Image(frame, std::nullopt, image);
  // Blips before `first` are kept untested. The others are compacted in place, in their order.
  first = std::clamp(first, 0, int(blips.size()));
  size_t kept = first;
  for (size_t i = first; i < blips.size(); ++i) {
    if (GreenScreenCoverage(key, halfWidth, halfHeight, fraction, {blips[i].u, blips[i].v}, image).covered) {
      blips[kept++] = blips[i];
    } else if (!histogram.empty()) {
      // Takes the dropped blip out of the caller's amplitude counts. The shift and the overflow
      // into the last bin must match how the histogram was filled: amplitude 1000 with shift 4 is
      // bin 62.
      --histogram[std::min(size_t(blips[i].amplitude >> shift), histogram.size() - 1)];
    }
  }
  blips.resize(kept);
}

void EstimateGreenScreenKey(MrvI& scene, int shot, int frame) {
  // Averages the frame in blocks, finds their commonest hue that isn't mainly red, then averages
  // the blocks near it. Opens no transaction, so the caller must have one open.
  ShotRegion16 image;
  GetShotCache(scene, shot).GetRGB16Image(frame, std::nullopt, image);
  struct Block {
    double red = 0, green = 0, blue = 0;
    int count = 0;
  };
  std::vector<Block> blocks(kBlockColumns * kBlockBands);
  // Rounding up keeps every block index inside the grid. A width of 100 gives blocks of 3 pixels
  // and uses 34 of the 48 columns; the other blocks stay empty.
  const int blockWidth = (image.width + kBlockColumns - 1) / kBlockColumns;
  const int bandHeight = (image.height + kBlockBands - 1) / kBlockBands;
  for (int y = 0; y < image.height; ++y) {
    const uint16_t* pixel = image.Row(y);
    for (int x = 0; x < image.width; ++x, pixel += ShotRegion16::kLanes) {
      Block& block = blocks[size_t(y / bandHeight) * kBlockColumns + x / blockWidth];
      block.red += pixel[0], block.green += pixel[1], block.blue += pixel[2];
      ++block.count;
    }
  }
  std::vector<KeyColor> colors;
  for (Block& block : blocks) {
    // An empty block becomes black instead of dividing by zero.
    const double n = std::max(block.count, 1) * double(GreenScreenKey::kRange16);
    colors.emplace_back(block.red / n, block.green / n, block.blue / n);
    if (block.count) block.red /= block.count, block.green /= block.count, block.blue /= block.count;
  }

  // Hues of ever less saturated blocks go into the histogram until half of the blocks are in.
  static constexpr double kBump[9] = {0.2, 0.55, 0.8, 0.95, 1, 0.95, 0.8, 0.55, 0.2};
  std::vector<double> histogram(360, 0);
  // The histogram isn't cleared between steps, so a strongly coloured block is added again at each
  // lower threshold and weighs more than a pale one. `added` counts only the current step.
  for (int step = 0; 0.9 - 0.005 * step >= 0.05; ++step) {
    const double least = 0.9 - 0.005 * step;
    int added = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Block& block = blocks[i];
      // Leaves out blocks where red is the largest or ties for it, which includes neutral greys.
      if (block.red >= block.green && block.red >= block.blue) continue;
      if (colors[i].x * colors[i].x + colors[i].y * colors[i].y <= least * least) continue;
      const int hue = int(std::lrint(colors[i].HueDegrees()));
      // Spreads each hue over 9 degrees so that close hues reinforce one another. Adding 720 keeps
      // the index positive across the wrap: hue -180 with j = 0 lands in bin 176.
      for (int j = 0; j < 9; ++j) histogram[(hue + j - 4 + 720) % 360] += kBump[j];
      ++added;
    }
    if (added >= int(blocks.size()) / 2) break;
  }
  int peak = int(std::ranges::max_element(histogram) - histogram.begin());
  // Returns to the range of HueDegrees: bin 225 becomes -135. If no block was added, the peak is
  // 0.
  if (peak > 180) peak -= 360;

  double red = 0, green = 0, blue = 0;
  int selected = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const int hue = int(std::lrint(colors[i].HueDegrees()));
    // The shorter way round the circle, with its sign: hue 178 against peak -175 gives -7, not
    // 353.
    const int difference = ((hue - peak) % 360 + 540) % 360 - 180;
    if (std::abs(difference) > kSelectedHueRange) continue;
    red += blocks[i].red, green += blocks[i].green, blue += blocks[i].blue;
    ++selected;
  }
  const double n = std::max(selected, 1) * double(GreenScreenKey::kRange16);
  const KeyColor mean(red / n, green / n, blue / n);
  Db(scene).Put(double(peak), SHOT, shot, SHOT_SCNHUE);
  // Half the mean luma and chroma serve as the minimums, which leaves room for shadows and uneven
  // light. Tolerance and coverage aren't touched.
  Db(scene).Put(mean.luma / 2, SHOT, shot, SHOT_SCNLUMA);
  Db(scene).Put(mean.Chroma() / 2, SHOT, shot, SHOT_SCNCHROMA);
}

void SetGreenScreenKeyFromColor(MrvI& scene, int shot, PackedColor color) {
  const KeyColor key(PackedRed(color) / 255.0, PackedGreen(color) / 255.0, PackedBlue(color) / 255.0);
  // Inverts the midpoint of the key's display colour: 0.8 is stored as 0.6, whose midpoint with 1
  // is 0.8 again. Below 0.5 that would be negative, so half the value is used, 0.4 giving 0.2. The
  // cap matters for chroma, which can exceed 1.
  const auto margin = [](double t) { return std::min(1.0, 2 * t - 1 >= 0 ? 2 * t - 1 : t / 2); };
  Db(scene).Put(key.HueDegrees(), SHOT, shot, SHOT_SCNHUE);
  Db(scene).Put(margin(key.luma), SHOT, shot, SHOT_SCNLUMA);
  Db(scene).Put(margin(key.Chroma()), SHOT, shot, SHOT_SCNCHROMA);
}

bool SetUpGreenScreen(MrvI& scene) {
  Scene& db = Db(scene);
  const int shot = Focus(scene).ActiveShot(), object = Focus(scene).ActiveObject();
  // Returns before the transaction opens, so a shot already set up keeps its key and gains no
  // empty step.
  if (shot < 0 || db.Get<bool>(SHOT, shot, SHOT_SCNENA)) return false;
  SceneTransaction transaction(db);
  db.Put(1, SHOT, shot, SHOT_SCNENA);
  const int greenScreenProfile = FourCC("ccf2");
  // An object that already has the profile keeps its present coefficients.
  if (object >= 0 && db.Get<int>(OBJECT, object, OBJ_COCO) != greenScreenProfile) {
    db.Put(greenScreenProfile, OBJECT, object, OBJ_COCO);
    Objects(scene).SetObjCoarseCoefs(object);
  }
  // Runs inside the transaction, so the estimated key is undone together with the switch and the
  // profile.
  EstimateGreenScreenKey(scene, shot, Focus(scene).CurrentFrame());
  transaction.Accept("Setup for green-screen");
  return true;
}

EasyDIB RenderGreenScreenOverlay(MrvI& scene, int shot, int frame, bool mask) {
  const GreenScreenKey key(scene, shot, GreenScreenKey::kRange8);
  RGBImage source;
  GetShotCache(scene, shot).GetRGBImage(frame, std::nullopt, source);
  EasyDIB out;
  out.Create(source.width, source.height);
  // Uses 256 rather than 255 for full opacity, so blending can shift by 8 instead of dividing: 0.5
  // becomes 128.
  const int opacity = std::clamp(int(std::lrint(UiState(scene).greenScreenOverlayAlpha * 256)), 0, 256);
  GreenScreenOverlayTask task(scene, shot, mask, source, key, out, opacity);
  RunRows(task, source.height);
  return out;
}

EasyDIB32 RenderMatteOverlay(MrvI& scene, int shot, int frame) {
  const GreenScreenKey key(scene, shot, GreenScreenKey::kRange8);
  RGBImage source;
  GetShotCache(scene, shot).GetRGBImage(frame, std::nullopt, source);
  EasyDIB32 out;
  out.Create(source.width, source.height);
  MatteScreenOverlayTask task(source, out, key);
  RunRows(task, source.height);
  return out;
}

void SetGreenScreenAlpha(MrvI& scene, int object, const ImgBuffer& image, ImgBuffer& target, bool combine,
                         bool intoPixels) {
  // Alpha is allocated only when it will be written without being read first. When combining, the
  // alpha already there is the input; into pixels, none is written.
  if (!intoPixels && !combine) target.AllocateAlpha();
  SetGrnScrnAlphaTask task(scene, object, image, target, combine, intoPixels);
  RunRows(task, task.Height());
}
