/*
 * Rendering works backwards: for each sample in a pixel, GridAt undoes the lens to find grid
 * coordinates, and DarkAt decides whether the target is dark there. GridNodePixel goes the other
 * way, from a node through the lens to a pixel, and VisibleGridNodes filters its results. The two
 * directions must stay exact inverses, or the true positions no longer match the picture.
 */
#include "support/core/grid_renderer.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace synth {
namespace {

// Maps a radius through the lens polynomial. Which side is ideal and which is seen depends on
// GridLens::inverse, so callers choose between this and Undistort.
double Distort(const GridLens& lens, double r) { return r * (1 + lens.k2 * r * r + lens.k3 * r * r * r); }

// The ideal radius that is seen at `seen`, by Newton's method from the seen radius.
double Undistort(const GridLens& lens, double seen) {
  double r = seen;
  for (int i = 0; i < 50; ++i) {
    const double f = Distort(lens, r) - seen;
    // The derivative of r + k2 r^3 + k3 r^4. With k2 = 0.1, k3 = 0 and seen = 1.1, the first step
    // goes from 1.1 to about 1.002, on the way to 1.
    const double slope = 1 + 3 * lens.k2 * r * r + 4 * lens.k3 * r * r * r;
    // Where the slope isn't positive the polynomial has stopped rising and a Newton step would
    // lead away, so the current r is kept.
    if (slope <= 0) break;
    const double step = f / slope;
    r -= step;
    if (std::abs(step) < 1e-15) break;
  }
  return r;
}

struct Frame {
  int width, height;
  double aspect;
};

// Grid coordinates of a pixel position.
void GridAt(const GridTarget& target, const GridLens& lens, const Frame& f, double px, double py, double& gi,
            double& gj) {
  // In an image of 200 by 100, px = 150 gives (1.5 - 1) * 2 = 1 before the centre is taken off.
  const double x = (px * 2 / f.width - 1) * f.aspect - lens.centreX, y = py * 2 / f.height - 1 - lens.centreY;
  const double seen = std::hypot(x, y);
  // The lens is radial, so one factor scales both axes; at the centre itself it is 1, which avoids
  // 0 / 0.
  const double scale = seen > 0 ? (lens.inverse ? Distort(lens, seen) : Undistort(lens, seen)) / seen : 1;
  gi = (x * scale - target.originX) / target.spacing;
  gj = (y * scale - target.originY) / target.spacing;
}

bool DarkAt(const GridTarget& target, double gi, double gj) {
  if (target.checkerboard) {
    const double a = std::floor(gi), b = std::floor(gj);
    // Square a lies between nodes a and a + 1. With halfColumns = 7 the squares run from -8 to 7,
    // so even the outermost nodes have squares on all sides.
    if (a < -target.halfColumns - 1 || a > target.halfColumns || b < -target.halfRows - 1 || b > target.halfRows)
      return false;
    // The remainder of a negative odd sum is -1, so comparing with 0 works on both sides of the
    // origin.
    return (long(a) + long(b)) % 2 == 0;
  }
  // Only the nearest node is tested, so a dot is whole only while dotRadius is at most 0.5.
  const double i = std::rint(gi), j = std::rint(gj);
  if (std::abs(i) > target.halfColumns || std::abs(j) > target.halfRows) return false;
  return std::hypot(gi - i, gj - j) < target.dotRadius;
}

}  // namespace

std::vector<uint8_t> RenderGrid(const GridTarget& target, const GridLens& lens, int width, int height) {
  const Frame f{width, height, double(width) / height};
  std::vector<uint8_t> pixels(size_t(width) * height);
  // Samples of a low-discrepancy sequence, so that no edge position is favoured and nothing is exactly symmetric.
  constexpr int kSamples = 48;
  constexpr double kAlpha1 = 0.7548776662466927, kAlpha2 = 0.5698402909980532;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int dark = 0;
      for (int s = 0; s < kSamples; ++s) {
        double gi, gj, unused;
        // modf keeps the fraction, so samples stay within the pixel: the first is at its centre,
        // the second near (0.255, 0.070). Pixel (0, 0) thus covers 0 to 1, the same convention as
        // GridNodePixel.
        GridAt(target, lens, f, x + std::modf(0.5 + kAlpha1 * s, &unused), y + std::modf(0.5 + kAlpha2 * s, &unused),
               gi, gj);
        dark += DarkAt(target, gi, gj);
      }
      const double t = double(dark) / kSamples;
      // With 24 of 48 samples dark and the default greys, 220 + 0.5 * (30 - 220) gives 125.
      pixels[size_t(y) * width + x] = uint8_t(std::lrint(target.light + t * (target.dark - target.light)));
    }
  }
  return pixels;
}

Pixel GridNodePixel(const GridTarget& target, const GridLens& lens, int width, int height, int i, int j) {
  const double ix = target.originX + i * target.spacing, iy = target.originY + j * target.spacing;
  // The opposite choice to GridAt's, since this goes from ideal to seen.
  const double r = std::hypot(ix, iy), scale = r > 0 ? (lens.inverse ? Undistort(lens, r) : Distort(lens, r)) / r : 1;
  const double x = lens.centreX + ix * scale, y = lens.centreY + iy * scale, aspect = double(width) / height;
  return {(x / aspect + 1) / 2 * width, (y + 1) / 2 * height};
}

std::vector<std::pair<int, int>> VisibleGridNodes(const GridTarget& target, const GridLens& lens, int width, int height,
                                                  double margin) {
  // Leaves out the outermost ring of a checkerboard's nodes: the default target offers 13 by 7
  // candidates, against 15 by 9 for dots.
  const int inset = target.checkerboard ? 1 : 0;
  std::vector<std::pair<int, int>> nodes;
  for (int j = -target.halfRows + inset; j <= target.halfRows - inset; ++j) {
    for (int i = -target.halfColumns + inset; i <= target.halfColumns - inset; ++i) {
      const Pixel p = GridNodePixel(target, lens, width, height, i, j);
      // The margin is measured from the node itself, not from the edge of its dot.
      if (p.x >= margin && p.y >= margin && p.x <= width - margin && p.y <= height - margin) nodes.emplace_back(i, j);
    }
  }
  return nodes;
}

std::string WriteGridSequence(const GridTarget& target, const GridLens& lens, int width, int height, int frames,
                              const std::string& folder) {
  // Rendered once, because every frame holds the same pixels.
  const std::vector<uint8_t> pixels = RenderGrid(target, lens, width, height);
  for (int frame = 0; frame < frames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/grid.%04d.png", frame);
    png_image image{.version = PNG_IMAGE_VERSION,
                    .width = png_uint_32(width),
                    .height = png_uint_32(height),
                    .format = PNG_FORMAT_GRAY,
                    .flags = PNG_IMAGE_FLAG_FAST};
    if (!png_image_write_to_file(&image, (folder + name).c_str(), 0, pixels.data(), 0, nullptr))
      throw std::runtime_error("Cannot write " + folder + name);
  }
  return folder + "/grid.0000.png";
}

}  // namespace synth
