// The last two steps of a ZuveDariz frame: softening the matte's edges, and compositing over the background.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "core/base/parallel.h"
#include "core/os/assertion.h"
#include "engine/frames/shot_cache.h"
#include "engine/reproject/matte_adjuster.h"
#include "engine/reproject/vedge_cache.h"
#include "engine/reproject/zuvedarizer.h"

namespace {

// Compositing over the background, row by row in spans of 64 pixels. An alpha byte a weighs the foreground by
// e = a + (a >> 7) out of 256 in the integer kinds, so that 255 keeps it exactly and 0 gives the background exactly.
constexpr int kSpan = 64;
// Very nearly 1/255, to bring an alpha byte to the range 0 to 1.
constexpr float kByteScale = 0.003921569f;

// Blends a range of rows into the output in place, using the output's own alpha as the weight.
// Sample chooses the row accessors and Channels the spacing of the pixels in a span. Both images
// must have the same size, since the background's width drives the loop.
template <typename Sample, int Channels>
class CompositeRows final : public ParallelTask {
 public:
  CompositeRows(const ImgBuffer& background, ImgBuffer& output)
      : background_(background), output_(output), width_(background.Width()) {}

  void Run(int first, int count, int) override {
    Sample fg[kSpan * Channels], bg[kSpan * Channels];
    uint8_t alpha[kSpan];
    for (int y = first; y < first + count; ++y) {
      for (int x = 0; x < width_; x += kSpan) {
        // The last span is cut to what is left: a width of 150 gives 64, 64 and 22.
        const int n = std::min(kSpan, width_ - x);
        Read(background_, x, y, n, bg);
        Read(output_, x, y, n, fg);
        output_.ReadAlphaSpan(x, y, n, alpha);
        for (int i = 0; i < n; ++i) {
          // Only three samples are blended; in the 16-bit kind the fourth goes back as it was read
          // from the output.
          for (int c = 0; c < 3; ++c)
            fg[i * Channels + c] = Blend(fg[i * Channels + c], bg[i * Channels + c], alpha[i]);
          // The matte has now been used up, so the pixel becomes fully opaque.
          alpha[i] = 255;
        }
        Write(x, y, n, fg);
        output_.WriteAlphaSpan(x, y, n, alpha);
      }
    }
  }

 private:
  static Sample Blend(Sample fg, Sample bg, uint8_t a) {
    if constexpr (std::is_same_v<Sample, float>) {
      return bg + (fg - bg) * float(a) * kByteScale;
    } else {
      // For a = 128, e is 129: a foreground of 200 over 100 gives (129 * 200 + 127 * 100) >> 8 =
      // 150. Even with 16-bit samples the sum stays below 2^24, so int holds it.
      const int e = a + (a >> 7);
      return Sample((e * fg + (256 - e) * bg) >> 8);
    }
  }
  static void Read(const ImgBuffer& image, int x, int y, int n, Sample* out) {
    if constexpr (std::is_same_v<Sample, float>)
      image.GetRowFloat(x, y, n, out);
    else if constexpr (sizeof(Sample) == 2)
      image.GetRow16(x, y, n, out);
    else
      image.GetRow8(x, y, n, out);
  }
  void Write(int x, int y, int n, const Sample* in) {
    if constexpr (std::is_same_v<Sample, float>)
      output_.PutRowFloat(x, y, n, in);
    else if constexpr (sizeof(Sample) == 2)
      output_.PutRow16(x, y, n, in);
    else
      output_.PutRow8(x, y, n, in);
  }

  const ImgBuffer& background_;
  ImgBuffer& output_;
  const int width_;
};

/// The tasks of the three pixel kinds: float and half-float rows as floats, 16-bit rows of four samples, 8-bit rows.
using VSCompBkgFlt = CompositeRows<float, 3>;
using VSCompBkg16 = CompositeRows<uint16_t, 4>;
using VSCompBkg8 = CompositeRows<uint8_t, 3>;

}  // namespace

// Must run before RunTiles. The sum of `pullIn` and `pushOut` must be above zero, as it is divided
// by here, and the edges must lie inside the image, as they index its alpha plane unchecked.
void VSMatteAdjuster::Init(ImgPtr snapshot, ImgBuffer& output, std::span<const std::pair<int, int>> edges,
                           double pullIn, double pushOut) {
  snapshot_ = std::move(snapshot);
  output_ = &output;
  width_ = output.Width(), height_ = output.Height();
  pullIn_ = pullIn, pushOut_ = pushOut, span_ = pullIn + pushOut, perSpan_ = 1 / span_;
  const uint8_t* alpha = snapshot_->AlphaData();
  std::vector<MvPoint> kept;
  for (const auto& [x, y] : edges) {
    // Uncovered edge pixels are dropped, because AdjustPixel takes its colour and coverage from
    // the nearest point.
    if (alpha[size_t(y) * size_t(width_) + size_t(x)] != 0) kept.push_back({double(x), double(y)});
  }
  // The longer of the two reaches, so that one search serves pixels on either side of the edge.
  radius_ = std::max(pullIn, pushOut);
  index_ = std::make_unique<VEdgeCache>();
  index_->Build(kept, radius_);
  // Build made its own copy in the same order, so an index from Nearest is good for points_ as
  // well.
  points_ = std::move(kept);
  // Rounded up, so that a partial tile at the right or bottom is counted.
  tilesAcross_ = (width_ + kTile - 1) / kTile, tilesDown_ = (height_ + kTile - 1) / kTile;
  tileCount_ = tilesAcross_ * tilesDown_;
}

void VSMatteAdjuster::RunTiles() {
  VSMatteAdjTiles tiles(*this);
  RunParallel(tiles, tileCount_, 1);
}

void VSMatteAdjuster::AdjustTile(int tile) {
  // Tiles are numbered row by row: with 5 across, tile 7 is column 2 of row 1. They do not
  // overlap, so each pixel is written by one tile.
  const int left = tile % tilesAcross_ * kTile, top = tile / tilesAcross_ * kTile;
  for (int y = top; y < std::min(top + kTile, height_); ++y)
    for (int x = left; x < std::min(left + kTile, width_); ++x) AdjustPixel(x, y);
}

// Turns the distance to the nearest edge pixel into a linear alpha ramp, pushOut wide outside the
// edge and pullIn wide inside. Reads come from the snapshot and writes go to the output; pixels
// beyond the ramp keep their values.
void VSMatteAdjuster::AdjustPixel(int x, int y) {
  const MvPoint at{double(x), double(y)};
  if (!index_->Contains(at)) return;
  // Goes in as the search limit and comes back as the squared distance to the point found.
  double squared = radius_ * radius_;
  const int nearest = index_->Nearest(at, squared);
  if (nearest < 0) return;
  const double d = std::sqrt(squared);
  const int ex = int(std::lround(points_[size_t(nearest)].x)), ey = int(std::lround(points_[size_t(nearest)].y));
  const uint8_t* alpha = snapshot_->AlphaData();
  const uint8_t edgeByte = alpha[size_t(ey) * size_t(width_) + size_t(ex)];
  // Init keeps only covered edge pixels.
  if (edgeByte == 0) AssertFailed("ealp != 0");
  const double edgeAlpha = edgeByte / 255.0;
  uint8_t value;
  if (alpha[size_t(y) * size_t(width_) + size_t(x)] != 0) {
    // With pullIn and pushOut both 2 and an edge byte of 255, a covered pixel at d = 1 has t = 1
    // and gets (1 + 2) / 4 * 255, rounded to 191. The edge pixel itself has t = 0 and gets 128.
    const double t = std::max(0.0, edgeAlpha + d - 1);
    if (t > pullIn_) return;
    value = uint8_t(std::clamp(std::nearbyint((t + pushOut_) * perSpan_ * 255), 0.0, 255.0));
  } else {
    // With the same reaches and an edge byte of 51, so 0.2, an uncovered pixel at d = 1 has t =
    // 1.2 and gets (2 - 1.2) / 4 * 255 = 51.
    const double t = edgeAlpha + d;
    if (t > pushOut_) return;
    // The pixel was uncovered and is now to show, so it takes the colour of the edge pixel along
    // with its new alpha.
    float rgb[3];
    snapshot_->GetRowFloat(ex, ey, 1, rgb);
    output_->PutRowFloat(x, y, 1, rgb);
    value = uint8_t(std::clamp(std::nearbyint((pushOut_ - t) * perSpan_ * 255), 0.0, 255.0));
  }
  output_->WriteAlphaSpan(x, y, 1, &value);
}

void VSMatteAdjuster::FreeIndex() { index_.reset(); }

void VSMatteAdjTiles::Run(int first, int count, int) {
  for (int tile = first; tile < first + count; ++tile) adjuster_.AdjustTile(tile);
}

void ZuveDarizer::AdjustMatte() {
  const double pullIn = params_.pullIn, pushOut = params_.pushOut;
  // Written as negations so that a NaN sum returns as well; Init would divide by it.
  if (!(pullIn + pushOut > 0) || !(std::max(pullIn, pushOut) > 0)) return;
  // A copy of the pixels and the alpha plane, so that the result does not depend on the order of the tiles.
  ImgPtr snapshot = output_->Clone();
  snapshot->MakeOwnCopy();
  snapshot->MakeAlphaOwnCopy();
  VSMatteAdjuster adjuster;
  adjuster.Init(std::move(snapshot), *output_, edges_, pullIn, pushOut);
  adjuster.RunTiles();
  adjuster.FreeIndex();
}

// Lays the output over the callback's image when one is set, else over the shot's own image at the
// same frame. It leaves the alpha at 255 throughout, so the matte has to be finished before this
// runs.
void ZuveDarizer::CompositeBackground() {
  const ImgPtr background =
      background_ ? background_(view_.frame) : GetShotCache(*scene_, view_.shot).GetImage(view_.frame);
  // Without a background of exactly the output's size the frame stays as it is, alpha included.
  if (!background || background->Width() != width_ || background->Height() != height_) return;
  // The output's depth decides the arithmetic, and the background is read in that same row format
  // whatever its own depth.
  const int depth = output_->Depth();
  if (depth == kDepthFloat || depth == kDepthHalf) {
    VSCompBkgFlt task(*background, *output_);
    RunParallel(task, height_, 1);
  } else if (depth == kDepth16) {
    VSCompBkg16 task(*background, *output_);
    RunParallel(task, height_, 1);
  } else {
    VSCompBkg8 task(*background, *output_);
    RunParallel(task, height_, 1);
  }
}
