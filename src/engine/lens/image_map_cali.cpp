// A lens given as an image: each pixel of the map holds, in channels 0 and 1, where that undistorted position lies
// in the distorted image (0 to 1 across, 1 to 0 down).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/image/img_buffer.h"
#include "engine/formats/image_file.h"
#include "engine/lens/cali_map.h"

namespace {

// Three float channels a pixel, and the alpha plane when the file had one.
struct MapImage {
  // Zero sizes mark an image that was not read. alphaMode stays -1 until then, and becomes 1 with
  // an alpha plane or 0 without.
  int width = 0, height = 0, alphaMode = -1;
  std::vector<float> rgb;
  std::vector<uint8_t> alpha;

  // The sizes are set only once the file has proved readable, so after a failure Present stays
  // false.
  bool Read(const std::string& path) {
    FetchOptions options;
    options.wantAlpha = 1;
    options.depth = kDepthFloat;
    const ImgPtr image = ReadImageFile(path, options);
    if (!image || image->Width() <= 0 || image->Height() <= 0) return false;
    width = image->Width();
    height = image->Height();
    rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) image->GetRowFloat(0, y, width, &rgb[size_t(y) * width * 3]);
    alphaMode = image->AlphaKind() == kAlphaPresent ? 1 : 0;
    if (alphaMode == 1) {
      alpha.resize(size_t(width) * height);
      for (int y = 0; y < height; ++y) image->ReadAlphaSpan(0, y, width, &alpha[size_t(y) * width]);
    }
    return true;
  }
  bool Present() const { return width > 0 && height > 0; }
  const float* Pixel(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
  // Without alpha the third channel acts as the mask, and a value above 0.5 marks a pixel that
  // holds no position. Search asks this, Sample doesn't.
  bool Usable(int x, int y) const {
    if (alphaMode == 1) return alpha[size_t(y) * width + x] >= 128;
    return Pixel(x, y)[2] <= 0.5f;
  }

  // Bilinear look-up of the stored position, as a point from -1 to 1.
  MvPoint Sample(const MvPoint& point) const {
    // Splits a pixel position into a cell and the fraction toward the next one, held at the
    // borders. In a row of 100 pixels -0.5 gives cell 0 with fraction 0, and 99.5 gives cell 98
    // with fraction 1, which is pixel 99.
    const auto place = [](double p, int size, int& cell, double& fraction) {
      const double c = std::floor(p);
      if (c < 0 || size < 2) {
        cell = 0;
        fraction = 0;
      } else if (c >= size - 1) {
        cell = size - 2;
        fraction = 1;
      } else {
        cell = static_cast<int>(c);
        fraction = p - c;
      }
    };
    int cx, cy;
    double fx, fy;
    // The half pixel is there because values belong to pixel centres: in a width of 100, x = 0
    // falls at 49.5, midway between pixels 49 and 50.
    place((point.x + 1) * 0.5 * width - 0.5, width, cx, fx);
    place((point.y + 1) * 0.5 * height - 0.5, height, cy, fy);
    // Only matters for an image one pixel wide or high, where the neighbour would lie outside.
    const int cx1 = std::min(cx + 1, width - 1), cy1 = std::min(cy + 1, height - 1);
    const auto lerp = [&](int channel) {
      const double top = Pixel(cx, cy)[channel] * (1 - fx) + Pixel(cx1, cy)[channel] * fx;
      const double bottom = Pixel(cx, cy1)[channel] * (1 - fx) + Pixel(cx1, cy1)[channel] * fx;
      return top * (1 - fy) + bottom * fy;
    };
    return {2 * lerp(0) - 1, 1 - 2 * lerp(1)};
  }
};

class ImageMapCali final : public CaliMap {
 public:
  ImageMapCali(const std::string& file, const std::string& redistortSuffix) {
    path = file;
    map_.Read(file);
    // The second image is optional. When it can't be read, Undistort falls back to searching the
    // first one.
    if (map_.Present()) redistort_.Read(RedistortPath(file, redistortSuffix));
  }
  bool IsValid() const override { return map_.Present(); }
  bool NeedsWholeSource() const override { return true; }
  bool IsImageMap() const override { return true; }

  // Without a map the point comes back unchanged and the flag is left as it is.
  MvPoint Distort(const MvPoint& point, double, bool* ok) const override {
    if (!map_.Present()) return point;
    if (ok) *ok = true;
    return map_.Sample(point);
  }
  MvPoint Undistort(const MvPoint& point, double, bool* ok) const override {
    if (redistort_.Present()) {
      if (ok) *ok = true;
      return redistort_.Sample(point);
    }
    if (!map_.Present()) {
      if (ok) *ok = false;
      return point;
    }
    return Search(point, ok);
  }

 private:
  // A dot before the last slash belongs to a directory. With the suffix "_r", "maps/a.exr" becomes
  // "maps/a_r.exr", but "v1.2/a" becomes "v1.2/a_r".
  static std::string RedistortPath(const std::string& file, const std::string& suffix) {
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + suffix;
    return file.substr(0, dot) + suffix + file.substr(dot);
  }

  // Walks the map toward the pixel whose stored position is nearest the point, with halving steps, then places the
  // answer between pixels by a parabola through the neighbours.
  MvPoint Search(const MvPoint& point, bool* ok) const {
    const int w = map_.width, h = map_.height;
    // Brings the point into the stored units, with the vertical flipped as in Sample: y = -1, the
    // top, becomes 1.
    const double tu = (point.x + 1) / 2, tv = 1 - (point.y + 1) / 2;
    const auto distance = [&](int x, int y) {
      const float* p = map_.Pixel(x, y);
      return (p[0] - tu) * (p[0] - tu) + (p[1] - tv) * (p[1] - tv);
    };
    const auto fits = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && map_.Usable(x, y); };
    const auto fail = [&] {
      if (ok) *ok = false;
      return MvPoint{};
    };
    // The walk starts from the middle, so a map whose middle pixel is masked fails at once.
    int cx = w / 2, cy = h / 2;
    if (!fits(cx, cy)) return fail();
    double current = distance(cx, cy);
    // A map narrower than 8 pixels starts with single steps, so that the walk always ends.
    int hx = std::max(w >> 3, 1), hy = hx;
    // Each round tries one step along each axis, turning a step around when it leads away.
    // `current` is always the distance at (cx, cy), and only a strict decrease moves them, so the
    // walk can't circle.
    for (int moves = 0;;) {
      bool blocked = false;
      double dx = 0, dy = 0;
      if (!fits(cx + hx, cy)) {
        blocked = true;
      } else if ((dx = distance(cx + hx, cy)) > current) {
        hx = -hx;
        if (!fits(cx + hx, cy))
          blocked = true;
        else
          dx = distance(cx + hx, cy);
      }
      // When either axis is blocked neither moves in this round, and the steps are halved instead.
      if (!blocked) {
        if (!fits(cx, cy + hy)) {
          blocked = true;
        } else if ((dy = distance(cx, cy + hy)) > current) {
          hy = -hy;
          if (!fits(cx, cy + hy))
            blocked = true;
          else
            dy = distance(cx, cy + hy);
        }
      }
      if (!blocked && std::min(dx, dy) < current) {
        if (dx < dy) {
          cx += hx;
          current = dx;
        } else {
          cy += hy;
          current = dy;
        }
        if (++moves >= 2000) return fail();
        continue;
      }
      if (std::abs(hx) <= 1) break;
      hx >>= 1;
      hy >>= 1;
      if (hx == 0) hx = hx < 0 ? -1 : 1;
      // Shifting rounds negative steps away from zero, so the two can differ: -3 goes to -2 and
      // -1, while 3 goes to 1 and 0. A zero step would stop the walk along y.
      if (hy == 0) hy = 1;
    }
    // A neighbour outside the map or masked counts as equally near, so no unusable position enters
    // the parabola.
    const auto around = [&](int x, int y) { return fits(x, y) ? distance(x, y) : current; };
    // Gives the lowest point of the parabola through three distances, in pixels from the middle
    // one. With 0.04 before, 0.01 at the pixel and 0.02 after, the bend is 0.04 and the offset
    // 0.25, toward the nearer neighbour. A flat row gives 0.
    const auto offset = [&](double before, double after) {
      const double bend = before + after - 2 * current;
      return std::clamp(bend != 0 ? 0.5 * (before - after) / bend : 0.0, -1.0, 1.0);
    };
    const double ox = offset(around(cx - 1, cy), around(cx + 1, cy));
    const double oy = offset(around(cx, cy - 1), around(cx, cy + 1));
    if (ok) *ok = true;
    // The reverse of the pixel placing in Sample: cell 49 with offset 0.5 in a width of 100 gives
    // 0.
    return {2 * (cx + ox + 0.5) / w - 1, 2 * (cy + oy + 0.5) / h - 1};
  }

  MapImage map_, redistort_;
};

}  // namespace

std::shared_ptr<CaliMap> MakeImageMapCali(const std::string& path, const std::string& redistortSuffix) {
  return std::make_shared<ImageMapCali>(path, redistortSuffix);
}
