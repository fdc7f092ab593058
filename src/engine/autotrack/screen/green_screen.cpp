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
constexpr double kSelectedHueRange = 14;

/// Luma and the two chroma axes of a colour whose channels are 0 to 1.
struct KeyColor {
  double luma, x, y;
  explicit KeyColor(double r, double g, double b)
      : luma((r + 2 * g + b) / 4), x(r - 2 * g / 3 - b / 3), y(b - 2 * g / 3 - r / 3) {}
  double Chroma() const { return std::sqrt(x * x + y * y); }
  double HueDegrees() const { return std::atan2(y, x) / kRadiansPerDegree; }
};

int RoundEven(double value) { return int(std::nearbyint(value)); }

/// The checkerboard tint, or the matte, of one row of 8-bit pixels (blue, green, red).
struct OverlayRow {
  const GreenScreenKey& key;
  bool matte;
  uint32_t colors[2];
  int keep, square;
  int rowShift;

  void Run(const uint8_t* source, uint8_t* out, int width, int row) const {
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
      const uint32_t color = colors[(((row >> rowShift) ^ k) & square) != 0];
      const int shade[3] = {int(color >> 16 & 255), int(color >> 8 & 255), int(color & 255)};
      for (int c = 0; c < 3; ++c) out[c] = uint8_t(keep ? ((source[c] * keep) >> 8) + shade[c] : shade[c]);
    }
  }
};

void ForRows(int height, auto&& body) {
  ParallelForRanges(
      height,
      [&](int first, int count, int) {
        for (int row = first; row < first + count; ++row) body(row);
      },
      kRowsPerChunk);
}

double PixelAspect(const MrvI& scene, int shot, int width, int height) {
  return width > 0 ? height * Db(scene).Get<double>(SHOT, shot, SHOT_ASPECT) / width : 1;
}

}  // namespace

GreenScreenKey::GreenScreenKey(const MrvI& scene, int shot, int range) {
  const Scene& db = Db(scene);
  const float s = 1.0f / float(range);
  const double hue = db.Get<double>(SHOT, shot, SHOT_SCNHUE) * kRadiansPerDegree;
  const double tolerance = db.Get<double>(SHOT, shot, SHOT_SCNHUETOL) * kRadiansPerDegree;
  const float c = float(std::cos(hue)), n = float(std::sin(hue));
  luma_ = {0.25f * s, 0.5f * s, 0.25f * s};
  along_ = {s * c - s / 3 * n, -(2 * s / 3) * (n + c), s * n - s / 3 * c};
  across_ = {-(s / 3) * c - s * n, (2 * s / 3) * (n - c), s * c + s / 3 * n};
  minLuma_ = float(db.Get<double>(SHOT, shot, SHOT_SCNLUMA));
  minChroma_ = float(db.Get<double>(SHOT, shot, SHOT_SCNCHROMA));
  maxAcross_ = float(std::sin(tolerance));

  const double d = (minLuma_ + 1) / 2.0, e = (minChroma_ + 1) / 2.0;
  const double red = d + 0.75 * e * std::cos(hue), blue = d + 0.75 * e * std::sin(hue);
  const double green = (4 * d - red - blue) / 2;
  const auto byte = [](double value) { return int(std::clamp(std::lrint(value * 255), 0L, 255L)); };
  displayColor_ = PackColor(byte(red), byte(green), byte(blue));
}

GreenScreenCoverageResult GreenScreenCoverage(const GreenScreenKey& key, double halfWidth, double halfHeight,
                                              double fraction, const MvPoint& point, const ShotRegion16& image) {
  const double px = (point.x + 1) * 0.5 * image.width - 0.5, py = (point.y + 1) * 0.5 * image.height - 0.5;
  const auto span = [](double centre, double half, int size) {
    const int last = RoundEven(centre + half);
    return std::pair{std::max(RoundEven(centre - half), 0), last >= size ? size : last + 1};
  };
  const auto [x0, x1] = span(px, halfWidth, image.width);
  const auto [y0, y1] = span(py, halfHeight, image.height);
  if (x0 >= x1 || y0 >= y1) return {false, 0};
  int keyed = 0;
  for (int y = y0; y < y1; ++y) {
    const uint16_t* pixel = image.Row(y) + size_t(x0) * ShotRegion16::kLanes;
    for (int x = x0; x < x1; ++x, pixel += ShotRegion16::kLanes) keyed += key.IsKeyed(pixel[0], pixel[1], pixel[2]);
  }
  return {keyed >= double(x1 - x0) * (y1 - y0) * fraction, keyed};
}

void FilterByGreenScreen(MrvI& scene, int shot, int frame, std::vector<Blip>& blips, int first,
                         std::span<int> histogram, int shift) {
  const GreenScreenKey key(scene, shot, GreenScreenKey::kRange16);
  const ShotCache& cache = GetShotCache(scene, shot);
  const ShotImageSize size = cache.GetImageSize();
  const double halfWidth = Db(scene).Get<double>(SHOT, shot, SHOT_SCNRAD);
  const double halfHeight = halfWidth * PixelAspect(scene, shot, size.width, size.height);
  const double fraction = Db(scene).Get<double>(SHOT, shot, SHOT_SCNCOV) * 0.01;
  ShotRegion16 image;
  cache.GetRGB16Image(frame, std::nullopt, image);
  first = std::clamp(first, 0, int(blips.size()));
  size_t kept = first;
  for (size_t i = first; i < blips.size(); ++i) {
    if (GreenScreenCoverage(key, halfWidth, halfHeight, fraction, {blips[i].u, blips[i].v}, image).covered) {
      blips[kept++] = blips[i];
    } else if (!histogram.empty()) {
      --histogram[std::min(size_t(blips[i].amplitude >> shift), histogram.size() - 1)];
    }
  }
  blips.resize(kept);
}

void EstimateGreenScreenKey(MrvI& scene, int shot, int frame) {
  ShotRegion16 image;
  GetShotCache(scene, shot).GetRGB16Image(frame, std::nullopt, image);
  struct Block {
    double red = 0, green = 0, blue = 0;
    int count = 0;
  };
  std::vector<Block> blocks(kBlockColumns * kBlockBands);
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
    const double n = std::max(block.count, 1) * double(GreenScreenKey::kRange16);
    colors.emplace_back(block.red / n, block.green / n, block.blue / n);
    if (block.count) block.red /= block.count, block.green /= block.count, block.blue /= block.count;
  }

  // Hues of ever less saturated blocks go into the histogram until half of the blocks are in.
  static constexpr double kBump[9] = {0.2, 0.55, 0.8, 0.95, 1, 0.95, 0.8, 0.55, 0.2};
  std::vector<double> histogram(360, 0);
  for (int step = 0; 0.9 - 0.005 * step >= 0.05; ++step) {
    const double least = 0.9 - 0.005 * step;
    int added = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Block& block = blocks[i];
      if (block.red >= block.green && block.red >= block.blue) continue;
      if (colors[i].x * colors[i].x + colors[i].y * colors[i].y <= least * least) continue;
      const int hue = int(std::lrint(colors[i].HueDegrees()));
      for (int j = 0; j < 9; ++j) histogram[(hue + j - 4 + 720) % 360] += kBump[j];
      ++added;
    }
    if (added >= int(blocks.size()) / 2) break;
  }
  int peak = int(std::ranges::max_element(histogram) - histogram.begin());
  if (peak > 180) peak -= 360;

  double red = 0, green = 0, blue = 0;
  int selected = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const int hue = int(std::lrint(colors[i].HueDegrees()));
    const int difference = ((hue - peak) % 360 + 540) % 360 - 180;
    if (std::abs(difference) > kSelectedHueRange) continue;
    red += blocks[i].red, green += blocks[i].green, blue += blocks[i].blue;
    ++selected;
  }
  const double n = std::max(selected, 1) * double(GreenScreenKey::kRange16);
  const KeyColor mean(red / n, green / n, blue / n);
  Db(scene).Put(double(peak), SHOT, shot, SHOT_SCNHUE);
  Db(scene).Put(mean.luma / 2, SHOT, shot, SHOT_SCNLUMA);
  Db(scene).Put(mean.Chroma() / 2, SHOT, shot, SHOT_SCNCHROMA);
}

void SetGreenScreenKeyFromColor(MrvI& scene, int shot, PackedColor color) {
  const KeyColor key(PackedRed(color) / 255.0, PackedGreen(color) / 255.0, PackedBlue(color) / 255.0);
  const auto margin = [](double t) { return std::min(1.0, 2 * t - 1 >= 0 ? 2 * t - 1 : t / 2); };
  Db(scene).Put(key.HueDegrees(), SHOT, shot, SHOT_SCNHUE);
  Db(scene).Put(margin(key.luma), SHOT, shot, SHOT_SCNLUMA);
  Db(scene).Put(margin(key.Chroma()), SHOT, shot, SHOT_SCNCHROMA);
}

bool SetUpGreenScreen(MrvI& scene) {
  Scene& db = Db(scene);
  const int shot = Focus(scene).ActiveShot(), object = Focus(scene).ActiveObject();
  if (shot < 0 || db.Get<bool>(SHOT, shot, SHOT_SCNENA)) return false;
  SceneTransaction transaction(db);
  db.Put(1, SHOT, shot, SHOT_SCNENA);
  const int greenScreenProfile = FourCC("ccf2");
  if (object >= 0 && db.Get<int>(OBJECT, object, OBJ_COCO) != greenScreenProfile) {
    db.Put(greenScreenProfile, OBJECT, object, OBJ_COCO);
    Objects(scene).SetObjCoarseCoefs(object);
  }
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
  const int opacity = std::clamp(int(std::lrint(UiState(scene).greenScreenOverlayAlpha * 256)), 0, 256);
  const WFPrefs prefs;
  OverlayRow row{
      key,           mask, {prefs.GetColor(UiColor::PlanarCheckerboard1), prefs.GetColor(UiColor::PlanarCheckerboard2)},
      256 - opacity, 16,   0};
  if (opacity != 256) {
    for (uint32_t& color : row.colors) {
      uint32_t scaled = 0;
      for (int shift = 0; shift < 24; shift += 8) scaled |= (((color >> shift & 255) * opacity) >> 8) << shift;
      color = scaled;
    }
  }
  row.square = source.width >= 8192 ? 64 : source.width >= 3840 ? 32 : 16;
  row.rowShift = PixelAspect(scene, shot, source.width, source.height) >= 1.7;
  ForRows(source.height, [&](int y) { row.Run(source.Row(y), out.Row(y), source.width, y); });
  return out;
}

EasyDIB32 RenderMatteOverlay(MrvI& scene, int shot, int frame) {
  const GreenScreenKey key(scene, shot, GreenScreenKey::kRange8);
  RGBImage source;
  GetShotCache(scene, shot).GetRGBImage(frame, std::nullopt, source);
  EasyDIB32 out;
  out.Create(source.width, source.height);
  ForRows(source.height, [&](int y) {
    const uint8_t* pixel = source.Row(y);
    uint8_t* target = out.Row(y);
    for (int x = 0; x < source.width; ++x, pixel += 3, target += 4) {
      target[0] = pixel[2], target[1] = pixel[1], target[2] = pixel[0];
      target[3] = key.IsKeyed(pixel[2], pixel[1], pixel[0]) ? 0 : 255;
    }
  });
  return out;
}

void SetGreenScreenAlpha(MrvI& scene, int object, const ImgBuffer& image, ImgBuffer& target, bool combine,
                         bool intoPixels) {
  const int shot = Db(scene).Get<int>(OBJECT, object, OBJ_SHOT);
  const GreenScreenKey key(scene, shot, GreenScreenKey::kRange16);
  const int width = std::min(image.Width(), target.Width()), height = std::min(image.Height(), target.Height());
  if (!intoPixels && !combine) target.AllocateAlpha();
  std::vector<std::vector<uint16_t>> pixels(ParallelSlotCount(), std::vector<uint16_t>(size_t(width) * 4));
  std::vector<std::vector<uint8_t>> alphas(ParallelSlotCount(), std::vector<uint8_t>(width));
  ParallelForRanges(
      height,
      [&](int first, int count, int worker) {
        std::vector<uint16_t>& row = pixels[worker];
        std::vector<uint8_t>& alpha = alphas[worker];
        for (int y = first; y < first + count; ++y) {
          image.GetRow16(0, y, width, row.data());
          if (combine)
            target.ReadAlphaSpan(0, y, width, alpha.data());
          else
            std::ranges::fill(alpha, uint8_t(255));
          for (int x = 0; x < width; ++x) {
            if (key.IsKeyed(row[4 * x], row[4 * x + 1], row[4 * x + 2])) alpha[x] = 0;
          }
          if (!intoPixels) {
            target.WriteAlphaSpan(0, y, width, alpha.data());
            continue;
          }
          for (int x = 0; x < width; ++x) std::fill_n(&row[4 * x], 3, uint16_t(alpha[x] * 257));
          target.PutRow16(0, y, width, row.data());
        }
      },
      kRowsPerChunk);
}
