/*
 * Draws icons from short text descriptions. RasterizeIcon splits a drawing at semicolons,
 * ParseLayer turns each piece into outlines on a 16-unit grid with y downward, and DistanceTo
 * tells how far a pixel's sample lies from them, which gives the pixel's cover. Layers are painted
 * in order on one canvas, so a later one can hide or erase what lies beneath. Curves and arcs
 * become short straight segments, so the distance test deals only with lines.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "widgets/paint/icon_shapes.h"

namespace {

constexpr float kGrid = 16;
constexpr float kStroke = 1.2f;
constexpr float kArrowLength = 2.8f;
constexpr int kCurveSteps = 12;

struct Vertex {
  float x, y;
};
using Outline = std::vector<Vertex>;

struct Layer {
  std::vector<Outline> outlines;
  float stroke = kStroke;
  float opacity = 1;
  uint32_t color = 0;
  bool fill = false;
  bool erase = false;
};

// One step for about 10 degrees: a full circle is 36 segments, its last point meeting the first.
// Angles grow clockwise on screen, because y runs downward.
void AddArc(Outline& outline, Vertex centre, Vertex radius, float fromDegrees, float toDegrees) {
  const int steps = std::max(2, int(std::abs(toDegrees - fromDegrees) / 10));
  for (int i = 0; i <= steps; ++i) {
    const float angle = std::lerp(fromDegrees, toDegrees, float(i) / steps) * std::numbers::pi_v<float> / 180;
    outline.push_back({centre.x + radius.x * std::cos(angle), centre.y + radius.y * std::sin(angle)});
  }
}

void AddCurve(Outline& outline, Vertex first, Vertex second, Vertex end) {
  // The curve starts at the outline's last point, so there has to be one. It is copied because
  // push_back can move the vertices.
  const Vertex start = outline.back();
  for (int i = 1; i <= kCurveSteps; ++i) {
    const float t = float(i) / kCurveSteps, s = 1 - t;
    const float a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    outline.push_back(
        {a * start.x + b * first.x + c * second.x + d * end.x, a * start.y + b * first.y + c * second.y + d * end.y});
  }
}

Outline ArrowHead(Vertex from, Vertex tip) {
  // The heading looks back from the tip. From (2, 8) to (10, 8) it is 180 degrees, and the barbs
  // end near (8, 10) and (8, 6).
  const float heading = std::atan2(from.y - tip.y, from.x - tip.x), spread = std::numbers::pi_v<float> / 4;
  const auto barb = [&](float angle) {
    return Vertex{tip.x + kArrowLength * std::cos(angle), tip.y + kArrowLength * std::sin(angle)};
  };
  return {barb(heading - spread), tip, barb(heading + spread)};
}

Layer ParseLayer(std::string_view text, uint32_t ink) {
  Layer layer{.color = ink};
  // Heads wait until the end, so that current() still means the shaft and drawing can go on from
  // its tip.
  std::vector<Outline> heads;
  auto& outlines = layer.outlines;
  const char *at = text.data(), *const end = at + text.size();
  const auto numberFollows = [&] {
    while (at < end && *at == ' ') ++at;
    return at < end && (*at == '-' || *at == '.' || (*at >= '0' && *at <= '9'));
  };
  const auto number = [&] {
    float value = 0;
    // Moving on by at least one character keeps a lone '-', which from_chars doesn't take, from
    // holding the loops for ever. A missing number reads as 0.
    if (numberFollows()) at = std::max(at + 1, std::from_chars(at, end, value).ptr);
    return value;
  };
  const auto vertex = [&] { return Vertex{number(), number()}; };
  const auto current = [&]() -> Outline& { return outlines.empty() ? outlines.emplace_back() : outlines.back(); };

  while (at < end) {
    switch (const char command = *at++) {
      // The lower-case letters set the whole layer, wherever they stand in it.
      case 'f': layer.fill = true; break;
      case 'e': layer.erase = true; break;
      case 'd': layer.opacity = 0.4f; break;
      case 't': layer.stroke = 0.8f; break;
      case 'w': layer.stroke = 2; break;
      case 'r': layer.color = 0x5C5CEC; break;
      case 'g': layer.color = 0x72CC66; break;
      case 'b': layer.color = 0xF5A35A; break;
      case 'y': layer.color = 0x48BCF2; break;
      case 'k': layer.color = 0x242424; break;
      // "M2 8H10>" makes the outline (2, 8), (10, 8) with a head at its end. H, V, Z and C need a
      // point to go on from, the arrow signs two.
      case 'M': outlines.emplace_back(); [[fallthrough]];
      case 'L':
        while (numberFollows()) current().push_back(vertex());
        break;
      case 'H': current().push_back({number(), current().back().y}); break;
      case 'V': current().push_back({current().back().x, number()}); break;
      case 'Z': current().push_back(Vertex(current().front())); break;
      case 'C':
        while (numberFollows()) {
          const Vertex first = vertex(), second = vertex();
          AddCurve(current(), first, second, vertex());
        }
        break;
      case 'A': {
        const Vertex centre = vertex();
        // Read into names first: function arguments have no fixed order of evaluation, so only the
        // last number is read in the call.
        const float radius = number(), from = number();
        AddArc(current(), centre, {radius, radius}, from, number());
        break;
      }
      case 'O':
      case 'E':
        while (numberFollows()) {
          const Vertex centre = vertex();
          const float radius = number();
          AddArc(outlines.emplace_back(), centre, {radius, command == 'E' ? number() : radius}, 0, 360);
        }
        break;
      case 'R':
        while (numberFollows()) {
          const Vertex a = vertex(), b = vertex();
          outlines.push_back({a, {b.x, a.y}, b, {a.x, b.y}, a});
        }
        break;
      case '>': heads.push_back(ArrowHead(current()[current().size() - 2], current().back())); break;
      case '<': heads.push_back(ArrowHead(current()[1], current()[0])); break;
      default: break;
    }
  }
  outlines.insert(outlines.end(), heads.begin(), heads.end());
  return layer;
}

/// Distance from a point to the layer's lines, in grid units; negative inside a filled shape.
float DistanceTo(const Layer& layer, Vertex p) {
  float nearest = std::numeric_limits<float>::max();
  for (const Outline& outline : layer.outlines) {
    bool inside = false;
    const size_t edges = outline.size() - (layer.fill || outline.empty() ? 0 : 1);  // a filled shape is closed
    for (size_t i = 0; i < edges; ++i) {
      const Vertex a = outline[i], b = outline[(i + 1) % outline.size()];
      const float dx = b.x - a.x, dy = b.y - a.y, px = p.x - a.x, py = p.y - a.y;
      // Clamping to the segment rounds the stroke's ends; the small floor prevents 0 / 0 when both
      // ends coincide.
      const float t = std::clamp((px * dx + py * dy) / std::max(dx * dx + dy * dy, 1e-9f), 0.f, 1.f);
      nearest = std::min(nearest, (px - t * dx) * (px - t * dx) + (py - t * dy) * (py - t * dy));
      // An edge crossed by a ray to the right flips inside. dy can't be 0 here, since the ends lie
      // on different sides.
      if ((a.y > p.y) != (b.y > p.y) && px < dx * py / dy) inside = !inside;
    }
    // Outlines are judged one by one, so a second one inside the first leaves no hole; an erasing
    // layer does that.
    if (inside && layer.fill) return -kGrid;
  }
  return std::sqrt(nearest);
}

}  // namespace

const IconShape* FindIconShape(std::string_view name) {
  const auto shapes = AllIconShapes();
  const auto found = std::ranges::find(shapes, name, &IconShape::name);
  return found == shapes.end() ? nullptr : &*found;
}

std::vector<uint8_t> RasterizeIcon(const IconShape& shape, int size, uint32_t ink, float opacity) {
  const float pixelsPerUnit = size / kGrid;
  // A stroke an odd number of pixels wide is sharp on pixel centres, an even one on pixel edges.
  const float sampleOffset = std::lround(kStroke * pixelsPerUnit) % 2 ? 1.f : 0.5f;
  std::vector<std::array<float, 4>> canvas(size_t(size) * size);
  for (std::string_view rest = shape.drawing; !rest.empty();) {
    const size_t length = std::min(rest.find(';'), rest.size());
    const Layer layer = ParseLayer(rest.substr(0, length), ink);
    rest.remove_prefix(std::min(length + 1, rest.size()));
    const float paint[] = {float(layer.color & 255), float(layer.color >> 8 & 255), float(layer.color >> 16 & 255),
                           255};
    for (int i = 0; i < size * size; ++i) {
      const Vertex p{(i % size + sampleOffset) / pixelsPerUnit, (i / size + sampleOffset) / pixelsPerUnit};
      const float depth = (layer.stroke / 2 - DistanceTo(layer, p)) * pixelsPerUnit;
      const float cover = std::clamp(depth + 0.5f, 0.f, 1.f) * layer.opacity;
      for (int c = 0; c < 4; ++c) canvas[i][c] += ((layer.erase ? 0 : paint[c]) - canvas[i][c]) * cover;
    }
  }
  std::vector<uint8_t> pixels;
  pixels.reserve(canvas.size() * 4);
  for (const auto& pixel : canvas) {
    // The canvas holds colour already multiplied by cover; dividing by alpha makes it straight
    // again. Red 236 at cover 0.4 is 94.4 with alpha 102, and 94.4 × 255 / 102 = 236. The floor
    // keeps empty pixels from dividing by 0.
    for (int c = 0; c < 3; ++c)
      pixels.push_back(uint8_t(std::min(pixel[c] * 255 / std::max(pixel[3], 1e-3f) + 0.5f, 255.f)));
    pixels.push_back(uint8_t(pixel[3] * opacity + 0.5f));
  }
  return pixels;
}
