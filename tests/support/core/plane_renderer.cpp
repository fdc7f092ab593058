/*
 * ProjectRectangle turns a tilted, shifted rectangle into four image corners, which a PlaneFrame
 * carries to RenderPlane. RenderPlane inverts the homography of those corners and looks up each
 * sample's place on the plane, so there are no holes however the plane is stretched.
 * WritePlaneSequence renders and saves one picture per frame. Corners are stored row by row
 * throughout: top left, top right, bottom left, bottom right.
 */
#include "support/core/plane_renderer.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace synth {
namespace {

/// Solves the homography from the unit square to the corners (pixel positions), row-major.
std::array<double, 9> SquareHomography(const std::array<Pixel, 4>& c) {
  // The standard square-to-quad form, corner order (0,0), (1,0), (1,1), (0,1).
  const double x0 = c[0].x, y0 = c[0].y, x1 = c[1].x, y1 = c[1].y, x2 = c[3].x, y2 = c[3].y, x3 = c[2].x, y3 = c[2].y;
  // The formula goes round the quad while the array goes row by row, hence c[3] before c[2] above.
  // Both sums are 0 for a parallelogram, which makes g and h 0 and the mapping affine.
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  // Zero when the last three corners lie on one line, so the corners must form a real
  // quadrilateral.
  const double den = dx1 * dy2 - dx2 * dy1;
  const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
  return {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
}

// The transposed cofactors over the determinant; A, B and C serve both. The matrix must not be
// singular.
std::array<double, 9> Inverse(const std::array<double, 9>& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  return {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
          B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
          C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
}

/// Smooth texture with features of about a twentieth of the plane, in three colours.
void PlaneTexture(double u, double v, double* rgb) {
  const double pi = 3.141592653589793;
  const double a = std::sin(2 * pi * (7.3 * u + 1.1 * v)) + std::cos(2 * pi * (2.7 * u - 6.1 * v));
  const double b = std::sin(2 * pi * (11.2 * u * u + 4.0 * v)) * std::cos(2 * pi * 5.3 * v);
  const double c = std::cos(2 * pi * (3.1 * u + 9.7 * v * v));
  // As a stays within 2 of zero and b and c within 1, red spans 18 to 238, green 0 to 240 and blue
  // 45 to 175: nothing clips until lighting is added.
  rgb[0] = 128 + 45 * a + 20 * c;
  rgb[1] = 120 + 40 * b + 25 * a;
  rgb[2] = 110 + 50 * c - 15 * b;
}

// Depends on the pixel position alone, so it stays still while the plane moves from frame to
// frame.
void Background(double x, double y, double* rgb) {
  const double k = 0.045;
  rgb[0] = 70 + 25 * std::sin(k * x * 1.3) * std::cos(k * y);
  rgb[1] = 90 + 25 * std::cos(k * (x + y));
  rgb[2] = 80 + 25 * std::sin(k * (x - 2 * y));
}

}  // namespace

std::vector<uint8_t> RenderPlane(const PlaneFrame& frame, int width, int height) {
  const std::array<double, 9> toPlane = Inverse(SquareHomography(frame.corners));
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      double sum[3] = {0, 0, 0};
      for (int sy = 0; sy < 2; ++sy) {
        for (int sx = 0; sx < 2; ++sx) {
          // Pixel centres lie at half-integer positions.
          const double x = px + (sx + 0.5) / 2, y = py + (sy + 0.5) / 2;
          double rgb[3];
          // The perspective divisor. Where it is 0, u and v become infinite or NaN, the range test
          // fails and the sample falls to the background.
          const double w = toPlane[6] * x + toPlane[7] * y + toPlane[8];
          const double u = (toPlane[0] * x + toPlane[1] * y + toPlane[2]) / w;
          const double v = (toPlane[3] * x + toPlane[4] * y + toPlane[5]) / w;
          if (u >= 0 && u <= 1 && v >= 0 && v <= 1)
            PlaneTexture(u, v, rgb);
          else
            Background(x, y, rgb);
          // Tested after the plane and background so that it covers both; its centre and radius
          // are in pixels.
          if (frame.occluder &&
              std::hypot(x - frame.occluderCentre.x, y - frame.occluderCentre.y) < frame.occluderRadius)
            rgb[0] = 20, rgb[1] = 230, rgb[2] = 30;
          // Lighting is added to every sample, occluder and background included.
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c] + frame.lighting;
        }
      }
      // Averages the four samples and clamps, as lighting may leave the byte range: a red of 238
      // with lighting 30 gives 268, stored as 255.
      for (int c = 0; c < 3; ++c)
        out[(static_cast<size_t>(py) * width + px) * 3 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(sum[c] / 4), 0L, 255L));
    }
  }
  return out;
}

// Focal length is in pixels and angles in radians. With focal 1000, size 2, distance 10, a 640 by
// 480 image and no rotation or shift, the first corner is (-1, -0.75) on the plane and lands at
// (220, 165).
std::array<Pixel, 4> ProjectRectangle(double focal, int width, int height, double size, double distance, double tilt,
                                      double pan, double dx, double dy) {
  std::array<Pixel, 4> corners;
  for (int i = 0; i < 4; ++i) {
    // Plane point (u, v) runs right and down; camera y points down.
    const double lx = ((i & 1) ? 0.5 : -0.5) * size, ly = ((i & 2) ? 0.5 : -0.5) * size * 0.75;
    // Tilt about x, then pan about y.
    const double y1 = ly * std::cos(tilt), z1 = ly * std::sin(tilt);
    // A positive tilt moves the bottom edge away, and a positive pan brings the right edge nearer.
    // The shift comes after both, so it follows the camera's axes.
    const double x2 = lx * std::cos(pan) + z1 * std::sin(pan), z2 = -lx * std::sin(pan) + z1 * std::cos(pan);
    const double X = x2 + dx, Y = y1 + dy, Z = z2 + distance;
    // Z must stay positive for each corner; one behind the camera would be projected mirrored.
    corners[i] = {width / 2.0 + focal * X / Z, height / 2.0 + focal * Y / Z};
  }
  return corners;
}

std::string WritePlaneSequence(const std::vector<PlaneFrame>& frames, int width, int height,
                               const std::string& folder) {
  for (size_t frame = 0; frame < frames.size(); ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame.%04zu.png", frame);
    png_image image{.version = PNG_IMAGE_VERSION,
                    .width = png_uint_32(width),
                    .height = png_uint_32(height),
                    .format = PNG_FORMAT_RGB,
                    .flags = PNG_IMAGE_FLAG_FAST};
    const std::vector<uint8_t> pixels = RenderPlane(frames[frame], width, height);
    if (!png_image_write_to_file(&image, (folder + name).c_str(), 0, pixels.data(), 0, nullptr))
      throw std::runtime_error("Cannot write " + folder + name);
  }
  // Returned even for an empty list, when no file has been written.
  return folder + "/frame.0000.png";
}

}  // namespace synth
