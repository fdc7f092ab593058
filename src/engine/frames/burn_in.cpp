#include "engine/frames/burn_in.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/base/parallel.h"
#include "engine/formats/reader.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/shot_access.h"

namespace {

// Glyphs are drawn as strokes on a grid of 4 by 8 units inside their cell: seven segments for the digits, and dots,
// bars and brackets for the rest. Each stroke is a segment from (x0, y0) to (x1, y1).
struct Stroke {
  float x0, y0, x1, y1;
};

std::vector<Stroke> StrokesOf(char c) {
  // Segment ends: a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle.
  static const Stroke a{1, 1, 3, 1}, b{3, 1, 3, 4}, cc{3, 4, 3, 7}, d{1, 7, 3, 7}, e{1, 4, 1, 7}, f{1, 1, 1, 4},
      g{1, 4, 3, 4};
  switch (c) {
    case '0': return {a, b, cc, d, e, f};
    case '1': return {b, cc};
    case '2': return {a, b, g, e, d};
    case '3': return {a, b, g, cc, d};
    case '4': return {f, g, b, cc};
    case '5': return {a, f, g, cc, d};
    case '6': return {a, f, g, e, cc, d};
    case '7': return {a, b, cc};
    case '8': return {a, b, cc, d, e, f, g};
    case '9': return {a, b, cc, d, f, g};
    case '.': return {{2, 7, 2, 7}};
    case ':': return {{2, 2.5f, 2, 2.5f}, {2, 6, 2, 6}};
    case ';': return {{2, 2.5f, 2, 2.5f}, {2, 6, 1.6f, 7.2f}};
    case '+': return {{1, 4, 3, 4}, {2, 3, 2, 5}};
    case '-': return {{1, 4, 3, 4}};
    // The plate's ends: heavy bars that the label's strokes read against.
    case '{': return {{3, 0.5f, 3, 7.5f}, {3.6f, 0.5f, 3.6f, 7.5f}};
    case '}': return {{0.4f, 0.5f, 0.4f, 7.5f}, {1, 0.5f, 1, 7.5f}};
    default: return {};
  }
}

double DistanceToStroke(double x, double y, const Stroke& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, length = dx * dx + dy * dy;
  const double t = length > 0 ? std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / length, 0.0, 1.0) : 0;
  return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

/// A sheet for each cell size, made once.
ImgPtr SheetFor(IPoint cell) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, ImgPtr> sheets;
  const std::lock_guard lock(mutex);
  ImgPtr& sheet = sheets[{cell.x, cell.y}];
  if (!sheet) sheet = MakeBurnInSheet(cell);
  return sheet;
}

}  // namespace

std::string BurnInLabel(MrvI& scene, int shot, int frame) {
  std::string text;
  const int kind = UiState(scene).burnin_mode;
  if (kind == BURNIN_TIMECODE || kind == BURNIN_TIMESTAMP) {
    ShotCache* cache = FindShotCache(scene, shot);
    if (!cache) return {};
    const ImgPtr image = cache->GetImage(frame);
    if (kind == BURNIN_TIMECODE) {
      text = image->FindMeta("timecode");
    } else {
      text = image->FindMeta("timestamp");
      if (text.empty()) {
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.6f+", frame / Shots(scene).GetShotRate(shot));
        text = seconds;
      }
    }
  } else if (kind == BURNIN_FRAME_NUMBER) {
    const ShotCache* cache = FindShotCache(scene, shot);
    const int first = cache && cache->GetReader() ? cache->GetReader()->FirstFrameNumber() : 0;
    text = std::to_string(frame + first * Shots(scene).GetShotFieldFactor(shot));
  }
  if (text.empty()) text = std::to_string(frame + Shots(scene).GetFrameUIOffset(shot));
  return "{" + text + "}";
}

IPoint BurnInOrigin(IPoint targetSize, IPoint cellSize, int length) {
  const int height = cellSize.y;
  return {int(std::lround((2 - length) * cellSize.x + targetSize.x - height / 2.0 - 2 * height)),
          int(std::lround(targetSize.y - 2.0 * height))};
}

ImgPtr MakeBurnInSheet(IPoint cell) {
  const int count = int(kBurnInGlyphs.size()), width = cell.x * count, height = cell.y;
  ImgPtr sheet = ImgBuffer::Create(width, height, kDepth8);
  sheet->AllocateAlpha();
  // A stroke is a tenth of the cell's width thick at the least, with an edge softened over one pixel.
  const double unitX = cell.x / 4.0, unitY = cell.y / 8.0, thickness = std::max(1.2, 0.45 * std::min(unitX, unitY));
  std::vector<uint8_t> grey(size_t(width) * 3), alpha(width);
  for (int y = 0; y < height; ++y) {
    for (int k = 0; k < count; ++k) {
      const std::vector<Stroke> strokes = StrokesOf(kBurnInGlyphs[k]);
      for (int i = 0; i < cell.x; ++i) {
        double nearest = 1e9;
        for (const Stroke& s : strokes)
          nearest =
              std::min(nearest, DistanceToStroke((i + 0.5) / unitX, (y + 0.5) / unitY, s) * std::min(unitX, unitY));
        const double cover = std::clamp(thickness - nearest + 0.5, 0.0, 1.0);
        // White glyphs on a dark plate that fades in around them, so the label reads on any picture.
        const double plate = kBurnInGlyphs[k] == ' ' ? 0.55 : std::clamp(0.55 + 0.45 * cover, 0.0, 1.0);
        const int x = k * cell.x + i;
        const uint8_t level = uint8_t(std::lround(255 * cover));
        grey[3 * x] = grey[3 * x + 1] = grey[3 * x + 2] = level;
        alpha[x] = uint8_t(std::lround(255 * plate));
      }
    }
    sheet->PutRow8(0, y, width, grey.data());
    sheet->WriteAlphaSpan(0, y, width, alpha.data());
  }
  return sheet;
}

namespace {

/// Blends the label into a frame row by row: the glyph sheet's cells over the source's pixels, by the sheet's alpha.
/// Each worker has its own row buffers.
class BurnImgTask final : public ParallelTask {
 public:
  BurnImgTask(const ImgBuffer& source, ImgBuffer& output, std::string_view label, const ImgBuffer& sheet, IPoint origin,
              IPoint cell)
      : source_(source),
        output_(output),
        label_(label),
        sheet_(sheet),
        origin_(origin),
        cell_(cell),
        width_(source.Width()),
        buffers_(size_t(ParallelSlotCount())) {}

  void Run(int first, int count, int thread) override {
    Buffers& buffers = buffers_[size_t(thread)];
    buffers.row.resize(size_t(width_) * 3);
    buffers.glyphs.resize(size_t(sheet_.Width()) * 3);
    buffers.alpha.resize(size_t(sheet_.Width()));
    for (int y = first; y < first + count; ++y) Row(y, buffers);
  }

 private:
  struct Buffers {
    std::vector<uint8_t> row, glyphs, alpha;
  };

  void Row(int y, Buffers& buffers) const {
    std::vector<uint8_t>& row = buffers.row;
    source_.GetRow8(0, y, width_, row.data());
    if (y >= origin_.y && y < origin_.y + cell_.y) {
      sheet_.GetRow8(0, y - origin_.y, sheet_.Width(), buffers.glyphs.data());
      sheet_.ReadAlphaSpan(0, y - origin_.y, sheet_.Width(), buffers.alpha.data());
      for (size_t j = 0; j < label_.size(); ++j) {
        const size_t k = kBurnInGlyphs.find(label_[j]);
        if (k == std::string_view::npos) continue;  // an unknown character leaves its cell as it is
        for (int i = 0; i < cell_.x; ++i) {
          const int x = origin_.x + int(j) * cell_.x + i, from = int(k) * cell_.x + i;
          if (x < 0 || x >= width_) continue;
          const uint32_t a = buffers.alpha[from] * 257u;
          for (int c = 0; c < 3; ++c) {
            const uint32_t t = buffers.glyphs[3 * from + c] * a + row[3 * x + c] * (65535u - a);
            row[3 * x + c] = uint8_t((t >> 16) + (t >> 23));
          }
        }
      }
    }
    output_.PutRow8(0, y, width_, row.data());
  }

  const ImgBuffer& source_;
  ImgBuffer& output_;
  const std::string_view label_;
  const ImgBuffer& sheet_;
  const IPoint origin_, cell_;
  const int width_;
  std::vector<Buffers> buffers_;
};

}  // namespace

ImgPtr BurnInFrame(MrvI& scene, int shot, int frame, ImgPtr image) {
  if (!image || !(UiState(scene).burnin_when & BURNIN_SAVE_SEQUENCE)) return image;
  const std::string label = BurnInLabel(scene, shot, frame);
  if (label.empty()) return image;
  const int width = image->Width(), height = image->Height();
  const ShotImageSize size =
      FindShotCache(scene, shot) ? GetShotCache(scene, shot).GetImageSize() : ShotImageSize{width, height};
  const double pixelAspect = size.width > 0 ? size.height * Shots(scene).GetShotAspect(shot) / size.width : 1;
  const bool large = width >= 3840, tall = pixelAspect >= 1.5;
  const IPoint cell{large ? 42 : 21, (large ? 64 : 32) * (tall ? 2 : 1)};
  const ImgPtr sheet = SheetFor(cell);
  const IPoint origin = BurnInOrigin({width, height}, cell, int(label.size()));

  ImgPtr result = ImgBuffer::Create(width, height, kDepth8);
  result->CopyMetaFrom(*image);
  result->SetFrame(image->Frame());
  BurnImgTask task(*image, *result, label, *sheet, origin, cell);
  RunParallel(task, height, 1);
  return result;
}
