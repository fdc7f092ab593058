// The graph editor's icon sheets, drawn here at twice their density with a single-density copy beside them: list and
// row icons in 16-pixel cells, toolbox and toolbar icons in 32-pixel cells, time-bar icons in 48-pixel cells, and the
// two end caps of the list's scroll bar. Each icon is drawn about its cell's middle, which is where it is placed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/prefs/prefs.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/sprite_tint.h"
#include "ui/graph/gredit.h"

namespace {

struct Ink {
  float r, g, b, a = 1;
};

constexpr Ink kBlack{0, 0, 0}, kWhite{0.95f, 0.95f, 0.95f}, kGrey{0.62f, 0.62f, 0.62f}, kDim{0.42f, 0.42f, 0.42f},
    kGreen{0.3f, 0.85f, 0.3f}, kRed{0.9f, 0.22f, 0.18f}, kOrange{1, 0.68f, 0.2f}, kYellow{1, 0.85f, 0.3f},
    kBlue{0.45f, 0.7f, 1}, kFace{0.3f, 0.3f, 0.31f}, kFaceDown{0.5f, 0.56f, 0.72f};

/// RGBA pixels, top row first, drawn in logical units of `cell` with `density` pixels to a unit.
class Sheet {
 public:
  Sheet(int columns, int rows, int cell, int density)
      : columns_(columns),
        cell_(cell),
        density_(density),
        w_(columns * cell * density),
        h_(rows * cell * density),
        rgba_(size_t(w_) * h_ * 4, 0.f) {}

  /// Where the following shapes go: the cell of this index, with (0, 0) at its middle.
  void Cell(int index) {
    ox_ = (index % columns_) * cell_ + cell_ / 2.0;
    oy_ = (index / columns_) * cell_ + cell_ / 2.0;
  }

  /// Fills whatever `inside` holds (cell units about the middle), smoothed by 4 × 4 samples a pixel.
  void Paint(const std::function<bool(double, double)>& inside, double x0, double y0, double x1, double y1, Ink ink) {
    const int px0 = std::max(0, int(std::floor((ox_ + x0) * density_))),
              px1 = std::min(w_, int(std::ceil((ox_ + x1) * density_))),
              py0 = std::max(0, int(std::floor((oy_ + y0) * density_))),
              py1 = std::min(h_, int(std::ceil((oy_ + y1) * density_)));
    for (int py = py0; py < py1; ++py)
      for (int px = px0; px < px1; ++px) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            hits += inside((px + (sx + 0.5) / 4) / density_ - ox_, (py + (sy + 0.5) / 4) / density_ - oy_);
        if (hits) Blend(px, py, ink, hits / 16.f);
      }
  }
  void Rect(double x0, double y0, double x1, double y1, Ink ink) {
    Paint([&](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, x0, y0, x1, y1, ink);
  }
  void Disc(double cx, double cy, double r, Ink ink) {
    Paint([&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, cx - r, cy - r,
          cx + r, cy + r, ink);
  }
  void Ring(double cx, double cy, double r, double width, Ink ink) {
    Paint(
        [&](double x, double y) {
          const double d = std::hypot(x - cx, y - cy);
          return d <= r && d >= r - width;
        },
        cx - r, cy - r, cx + r, cy + r, ink);
  }
  /// A stroke of `width` between two points, with round ends.
  void Line(double ax, double ay, double bx, double by, double width, Ink ink) {
    const double dx = bx - ax, dy = by - ay, len2 = std::max(dx * dx + dy * dy, 1e-12), r = width / 2;
    Paint(
        [&](double x, double y) {
          const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0);
          return std::hypot(x - ax - t * dx, y - ay - t * dy) <= r;
        },
        std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r, ink);
  }
  void Polygon(const std::vector<std::pair<double, double>>& p, Ink ink) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& [x, y] : p) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    Paint(
        [&](double x, double y) {
          bool in = false;
          for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            if ((p[i].second > y) != (p[j].second > y) &&
                x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) + p[i].first)
              in = !in;
          return in;
        },
        x0, y0, x1, y1, ink);
  }
  void Outline(const std::vector<std::pair<double, double>>& p, double width, Ink ink) {
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
      Line(p[j].first, p[j].second, p[i].first, p[i].second, width, ink);
  }

  /// The pixels as bytes, and the same picture at half the size.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(rgba_.size());
    for (size_t i = 0; i < out.size(); i += 4) {
      const float a = rgba_[i + 3];
      for (int c = 0; c < 3; ++c) out[i + c] = uint8_t(std::lround(a > 0 ? rgba_[i + c] / a * 255 : 0));
      out[i + 3] = uint8_t(std::lround(a * 255));
    }
    return out;
  }
  std::vector<uint8_t> HalfBytes() const {
    const int w = w_ / 2, h = h_ / 2;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          const float* p = &rgba_[(size_t(2 * y + k / 2) * w_ + 2 * x + k % 2) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
        uint8_t* to = &out[(size_t(y) * w + x) * 4];
        for (int c = 0; c < 3; ++c) to[c] = uint8_t(std::lround(sum[3] > 0 ? sum[c] / sum[3] * 255 : 0));
        to[3] = uint8_t(std::lround(sum[3] / 4 * 255));
      }
    return out;
  }
  IPoint Size() const { return {w_, h_}; }

 private:
  /// Premultiplied "over".
  void Blend(int px, int py, Ink ink, float coverage) {
    float* p = &rgba_[(size_t(py) * w_ + px) * 4];
    const float a = ink.a * coverage;
    p[0] = ink.r * a + p[0] * (1 - a), p[1] = ink.g * a + p[1] * (1 - a), p[2] = ink.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
  }

  int columns_, cell_, density_, w_, h_;
  double ox_ = 0, oy_ = 0;
  std::vector<float> rgba_;
};

std::unique_ptr<GLIconSheet> Loaded(const Sheet& sheet, int cell) {
  auto icons = std::make_unique<GLIconSheet>();
  icons->Load(sheet.Bytes(), sheet.Size(), {2 * cell, 2 * cell}, sheet.HalfBytes());
  return icons;
}

using Points = std::vector<std::pair<double, double>>;

// List and row icons: 16 units a cell.

void DrawToggleBox(Sheet& s, int state, Ink ink) {
  s.Outline({{-4.5, -4.5}, {4.5, -4.5}, {4.5, 4.5}, {-4.5, 4.5}}, 1.2, ink);
  if (state == 1) s.Rect(-3, -3, 3, 3, ink);
  if (state == -1) s.Polygon({{-3, 3}, {3, -3}, {3, 3}}, ink);
}

void DrawPadlock(Sheet& s, bool locked, Ink ink) {
  s.Rect(-4, -1, 4, 5, ink);
  if (locked) {
    s.Line(-2.5, -1, -2.5, -3.5, 1.4, ink), s.Line(2.5, -1, 2.5, -3.5, 1.4, ink);
    s.Line(-2.5, -3.5, 2.5, -3.5, 1.4, ink);
  } else {
    s.Line(2.5, -1, 2.5, -3.5, 1.4, ink), s.Line(-2.5, -5, 2.5, -3.5, 1.4, ink);
  }
}

Points GlyphShape(int direction, double rx, double ry) {
  if (direction == 1) return {{-rx, -ry}, {rx, 0}, {-rx, ry}};
  if (direction == 2) return {{rx, -ry}, {-rx, 0}, {rx, ry}};
  return {{0, -ry}, {rx, 0}, {0, ry}, {-rx, 0}};
}

std::unique_ptr<GLIconSheet> MakeListIcons() {
  Sheet s(16, 4, 16, 2);
  s.Cell(0), s.Polygon({{-2.5, -4.5}, {3.5, 0}, {-2.5, 4.5}}, kGrey);  // collapsed
  s.Cell(1), s.Polygon({{-4.5, -2.5}, {4.5, -2.5}, {0, 3.5}}, kGrey);  // expanded
  s.Cell(2), DrawToggleBox(s, 1, kWhite);                              // drawn
  s.Cell(3), DrawToggleBox(s, 0, kDim);                                // not drawn
  s.Cell(4), s.Disc(0, 0, 3.8, kGreen);                                // enabled
  s.Cell(5), s.Disc(0, 0, 3.8, kRed);                                  // disabled
  s.Cell(6), s.Polygon({{-6, 0}, {-3, -3}, {3, -3}, {6, 0}, {3, 3}, {-3, 3}}, kWhite), s.Disc(0, 0, 2, kBlack);
  s.Cell(7), s.Line(-5.5, 0.5, 5.5, 0.5, 1.4, kDim), s.Line(-3.5, 0.5, -4.5, 3, 1, kDim),
      s.Line(3.5, 0.5, 4.5, 3, 1, kDim);  // hidden: a closed eye
  s.Cell(8), DrawPadlock(s, true, kWhite);
  s.Cell(9), DrawPadlock(s, false, kDim);
  s.Cell(10), DrawToggleBox(s, -1, kWhite);                                       // some drawn
  for (const auto& [cell, ink] : {std::pair{11, kGreen}, std::pair{12, kRed}}) {  // enable, locked
    s.Cell(cell), s.Rect(-3.5, -1, 3.5, 5, ink);
    s.Line(-2.2, -1, -2.2, -3.8, 1.2, kGrey), s.Line(2.2, -1, 2.2, -3.8, 1.2, kGrey),
        s.Line(-2.2, -3.8, 2.2, -3.8, 1.2, kGrey);
  }
  s.Cell(13), DrawToggleBox(s, 1, kBlue);   // included
  s.Cell(14), DrawToggleBox(s, -1, kBlue);  // some included
  s.Cell(15), DrawToggleBox(s, 0, kDim);    // none
  // Zoom (a double arrow up and down) and pan (a hand's four-way cross), drawn, dragging and not drawn.
  const auto zoom = [&](Ink ink) {
    s.Line(0, -5, 0, 5, 1.3, ink);
    s.Polygon({{-3, -2.5}, {0, -5.5}, {3, -2.5}}, ink), s.Polygon({{-3, 2.5}, {0, 5.5}, {3, 2.5}}, ink);
  };
  const auto pan = [&](Ink ink) {
    s.Line(-5, 0, 5, 0, 1.3, ink), s.Line(0, -5, 0, 5, 1.3, ink);
    s.Disc(0, 0, 1.8, ink);
  };
  s.Cell(16), zoom(kWhite);
  s.Cell(17), zoom(kYellow);
  s.Cell(18), pan(kWhite);
  s.Cell(19), pan(kYellow);
  s.Cell(20), zoom(kDim);
  s.Cell(21), pan(kDim);
  // Key glyphs: 32 + the row's direction (0 both ways, 1 forwards, 2 backwards), + 4 selected, + 8 partly selected;
  // 44 to 46 their outlines, laid over a run's ends; 51, 55 and 59 a run's connector, 16 units long.
  const Ink fills[3] = {kWhite, kRed, kOrange};
  for (int selection = 0; selection < 3; ++selection)
    for (int direction = 0; direction < 3; ++direction) {
      const Points shape = GlyphShape(direction, 5, 4.5);
      s.Cell(32 + 4 * selection + direction), s.Polygon(shape, fills[selection]), s.Outline(shape, 1, kBlack);
    }
  for (int direction = 0; direction < 3; ++direction)
    s.Cell(44 + direction), s.Outline(GlyphShape(direction, 5, 4.5), 1, kBlack);
  for (const auto& [cell, ink] : {std::pair{51, kWhite}, std::pair{55, kRed}, std::pair{59, kOrange}}) {
    s.Cell(cell), s.Rect(-8, -2.5, 8, 2.5, ink);
    s.Rect(-8, -3, 8, -2.2, kBlack), s.Rect(-8, 2.2, 8, 3, kBlack);
  }
  // The time scroller bracket's grip: a knob with three ridges, resting on the bracket's top edge.
  s.Cell(53), s.Rect(-4, -3, 5, 3, Ink{0.8f, 0.8f, 0.8f}), s.Outline({{-4, -3}, {5, -3}, {5, 3}, {-4, 3}}, 0.8, kBlack);
  for (const double x : {-2.0, 0.0, 2.0}) s.Rect(x, -1.5, x + 1, 1.5, Ink{0.1f, 0.1f, 0.1f});
  return Loaded(s, 16);
}

// Toolbox and toolbar icons: 32 units a cell. Cells 1 and 2 are the button's face, up and down; the others lie on it.

std::unique_ptr<GLIconSheet> MakeToolbarIcons() {
  Sheet s(8, 5, 32, 2);
  const Points face{{-14.5, -14.5}, {14.5, -14.5}, {14.5, 14.5}, {-14.5, 14.5}};
  s.Cell(1), s.Rect(-14.5, -14.5, 14.5, 14.5, kFace), s.Outline(face, 1, Ink{0.12f, 0.12f, 0.12f});
  s.Line(-13.5, -13.5, 13.5, -13.5, 1, Ink{0.45f, 0.45f, 0.45f});
  s.Cell(2), s.Rect(-14.5, -14.5, 14.5, 14.5, kFaceDown), s.Outline(face, 1, Ink{0.12f, 0.12f, 0.12f});
  s.Line(-13.5, 13.5, 13.5, 13.5, 1, Ink{0.7f, 0.75f, 0.85f});
  // The marks of a right-click alternative, in the corner: values, isolate, zoom.
  for (const int cell : {4, 5, 6}) s.Cell(cell), s.Polygon({{13, 7}, {13, 13}, {7, 13}}, kYellow);
  s.Cell(8), s.Polygon({{-5, -9}, {-5, 7}, {-1, 3}, {2, 10}, {4.5, 9}, {1.5, 2}, {7, 2}}, kWhite);  // select
  s.Cell(9), s.Line(0, -10, 0, 10, 1.6, kWhite), s.Polygon({{-4, -6}, {0, -11}, {4, -6}}, kWhite),
      s.Polygon({{-4, 6}, {0, 11}, {4, 6}}, kWhite), s.Polygon({{0, -3.5}, {3.5, 0}, {0, 3.5}, {-3.5, 0}}, kOrange);
  s.Cell(10), s.Line(-10, 0, 10, 0, 1.6, kWhite), s.Polygon({{-6, -4}, {-11, 0}, {-6, 4}}, kWhite),
      s.Polygon({{6, -4}, {11, 0}, {6, 4}}, kWhite), s.Polygon({{0, -3.5}, {3.5, 0}, {0, 3.5}, {-3.5, 0}}, kOrange);
  s.Cell(11), s.Polygon({{-2, -5}, {3, 0}, {-2, 5}, {-7, 0}}, kWhite), s.Line(6, -6, 6, 4, 2, kGreen),
      s.Line(1, -1, 11, -1, 2, kGreen);                                                             // add keys
  s.Cell(12), s.Line(-7, -7, 7, 7, 2.4, kRed), s.Line(-7, 7, 7, -7, 2.4, kRed);                     // delete
  s.Cell(13), s.Ring(0, 0, 8, 1.6, kWhite), s.Ring(0, 0, 4, 1.4, kWhite), s.Disc(0, 0, 1.5, kRed);  // isolate
  s.Cell(14), s.Ring(-2, -2, 7, 2, kWhite), s.Line(3, 3, 9, 9, 3, kWhite);                          // zoom
  // Sort: by time (a clock), by lifetime (bars), alphabetically, by error (a falling bar chart).
  s.Cell(16), s.Ring(0, 0, 9, 1.6, kWhite), s.Line(0, 0, 0, -6, 1.6, kWhite), s.Line(0, 0, 4, 2, 1.6, kWhite);
  s.Cell(37), s.Line(-9, -6, 3, -6, 2.4, kWhite), s.Line(-9, 0, 8, 0, 2.4, kWhite), s.Line(-9, 6, -2, 6, 2.4, kWhite);
  s.Cell(17), s.Polygon({{-10, 8}, {-6, -8}, {-2, 8}, {-4, 8}, {-6, 1}, {-8, 8}}, kWhite),
      s.Line(2, -7, 9, -7, 1.8, kWhite), s.Line(9, -7, 2, 7, 1.8, kWhite), s.Line(2, 7, 9, 7, 1.8, kWhite);
  s.Cell(18), s.Rect(-9, -8, -5, 8, kRed), s.Rect(-3, -3, 1, 8, kOrange), s.Rect(3, 2, 7, 8, kGreen);
  // The sort button's own face, up and down: rounder, so that it reads as a choice of order.
  s.Cell(19), s.Rect(-14.5, -14.5, 14.5, 14.5, Ink{0.27f, 0.3f, 0.34f}), s.Outline(face, 1, Ink{0.12f, 0.12f, 0.12f});
  s.Cell(20), s.Rect(-14.5, -14.5, 14.5, 14.5, kFaceDown), s.Outline(face, 1, Ink{0.12f, 0.12f, 0.12f});
  s.Cell(22), s.Line(-11, 4, -4, 4, 1.6, kWhite), s.Line(-4, 4, -1, -9, 1.6, kRed), s.Line(-1, -9, 2, 4, 1.6, kRed),
      s.Line(2, 4, 11, 4, 1.6, kWhite);                        // deglitch
  s.Cell(23), s.Polygon({{-6, 3}, {0, -4}, {6, 3}}, kWhite);   // toolbox folded: open it
  s.Cell(31), s.Polygon({{-6, -3}, {0, 4}, {6, -3}}, kWhite);  // toolbox open: fold it
  s.Cell(24), s.Rect(-10, -8, 10, -5, Ink{0.93f, 0.82f, 0.67f}), s.Rect(-10, -1.5, 10, 1.5, Ink{0.93f, 0.82f, 0.67f}),
      s.Rect(-10, 5, 10, 8, Ink{0.93f, 0.82f, 0.67f});
  for (const double y : {-6.5, 0.0, 6.5}) s.Polygon({{-3, y - 2.5}, {0, y}, {-3, y + 2.5}, {-6, y}}, kWhite);
  s.Cell(25);
  for (int i = 0; i < 20; ++i) {
    const double x0 = -10 + i, x1 = x0 + 1;
    s.Line(x0, -6 * std::sin(x0 / 10 * std::numbers::pi), x1, -6 * std::sin(x1 / 10 * std::numbers::pi), 1.8, kBlue);
  }
  s.Cell(26), s.Line(-10, -7, -10, 7, 1.6, kWhite), s.Line(10, -7, 10, 7, 1.6, kWhite),
      s.Line(-7, 0, 7, 0, 1.4, kWhite), s.Polygon({{-4, -3}, {-8, 0}, {-4, 3}}, kWhite),
      s.Polygon({{4, -3}, {8, 0}, {4, 3}}, kWhite);  // reset time
  // Squish the rows: with keys, without keys; 28 marks it on.
  for (const int cell : {27, 36}) {
    s.Cell(cell);
    for (const double y : {-6.0, -2.0, 2.0, 6.0}) s.Rect(-10, y - 1, 10, y + 1, Ink{0.93f, 0.82f, 0.67f});
    if (cell == 27)
      for (const double x : {-5.0, 1.0, 6.0}) s.Disc(x, -2, 1.6, kWhite);
    s.Polygon({{-3, -12}, {0, -9}, {3, -12}}, kWhite), s.Polygon({{-3, 12}, {0, 9}, {3, 12}}, kWhite);
  }
  s.Cell(28), s.Rect(-13, 10, -7, 13, kYellow);
  // The coloured background, off and on.
  s.Cell(29), s.Rect(-10, -8, -3, 8, Ink{0.75f, 0.75f, 1}), s.Rect(-3, -8, 4, 8, Ink{1, 1, 0.38f}),
      s.Rect(4, -8, 10, 8, Ink{0.65f, 0.75f, 0.59f});
  s.Cell(30), s.Outline({{-10, -8}, {10, -8}, {10, 8}, {-10, 8}}, 1.4, kGrey);
  // Show the selected nodes (an eye on a list), only selected trackers (a filter); 33 and 35 mark them on.
  s.Cell(32), s.Polygon({{-9, 0}, {-4, -5}, {4, -5}, {9, 0}, {4, 5}, {-4, 5}}, kWhite), s.Disc(0, 0, 2.5, kBlack);
  s.Cell(33), s.Disc(0, 0, 1.2, kYellow);
  s.Cell(34), s.Polygon({{-10, -8}, {10, -8}, {2, 1}, {2, 9}, {-2, 9}, {-2, 1}}, kWhite);
  s.Cell(35), s.Polygon({{-6, -6}, {6, -6}, {0.8, 0}, {-0.8, 0}}, kYellow);
  return Loaded(s, 32);
}

// Time-bar icons: 48 units a cell.

std::unique_ptr<GLIconSheet> MakeTimeBarIcons() {
  Sheet s(3, 2, 48, 2);
  const Ink outline{0, 0, 0};
  // The ruler's handle: a tab over the current frame that carries its number, pointing down at the groove.
  const Points tab{{-16, -8}, {16, -8}, {16, 7}, {3, 7}, {0, 11}, {-3, 7}, {-16, 7}};
  s.Cell(0), s.Polygon(tab, kYellow), s.Outline(tab, 1, outline);
  // The scroller's flag, beside the current frame line on its right: its number rides on it.
  const Points flag{{-23, -2}, {-20, -9}, {20, -9}, {20, 6}, {-20, 6}};
  s.Cell(1), s.Polygon(flag, kYellow), s.Outline(flag, 1, outline);
  // The time widget: the slider (a handle on a groove) and the scroller (a bracket round a range).
  s.Cell(2), s.Rect(-14, -0.7, 14, 0.7, kGrey), s.Polygon({{-4, -6}, {4, -6}, {4, 2}, {0, 6}, {-4, 2}}, kYellow);
  s.Cell(3), s.Outline({{-14, -5}, {14, -5}, {14, 5}, {-14, 5}}, 1, kGrey),
      s.Outline({{-5, -4}, {5, -4}, {5, 4}, {-5, 4}}, 2, kWhite);
  // The current frame lies off the canvas's left: an arrow from just inside the bar pointing out of it.
  const Points arrow{{3, 0}, {12, -7}, {12, -3}, {20, -3}, {20, 3}, {12, 3}, {12, 7}};
  s.Cell(5), s.Polygon(arrow, kYellow), s.Outline(arrow, 1, outline);
  return Loaded(s, 48);
}

/// The end caps' sprite: two 12-unit discs side by side, white with the disc in the alpha, as a 32-bit bitmap file.
std::string CapSprite() {
  constexpr int kCell = 24, kWidth = 2 * kCell, kHeight = kCell;
  std::string file(54 + kWidth * kHeight * 4, '\0');
  const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B', file[1] = 'M';
  put32(2, uint32_t(file.size())), put32(10, 54), put32(14, 40), put32(18, kWidth), put32(22, kHeight);
  const uint16_t planes = 1, bits = 32;
  std::memcpy(&file[26], &planes, 2), std::memcpy(&file[28], &bits, 2);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int hits = 0;
      for (int s = 0; s < 16; ++s) {
        const double dx = x % kCell + (s % 4 + 0.5) / 4 - kCell / 2.0, dy = y + (s / 4 + 0.5) / 4 - kCell / 2.0;
        hits += dx * dx + dy * dy <= (kCell / 2.0) * (kCell / 2.0);
      }
      char* p = &file[54 + (size_t(y) * kWidth + x) * 4];
      p[0] = p[1] = p[2] = char(255), p[3] = char(hits * 255 / 16);
    }
  return file;
}

}  // namespace

void MakeCapIcons(Gredit& editor) {
  editor.capIcons.reset();
  if (editor.maxPointSize / 2 >= 10) return;
  editor.capIcons = std::make_unique<GLIconSheet>();
  editor.capIcons->LoadBmp(
      TintAlphaBitmap(CapSprite(), PrefColor(UiColor::RiderUdaScrollHilt), PrefColor(UiColor::RiderUdaScrollKnob)),
      {24, 24});
}

void Gredit::MakeIconSheets() {
  iconsA = MakeListIcons();
  iconsB = MakeToolbarIcons();
  iconsC = MakeTimeBarIcons();
  for (GLIconBar& bar : toolbars) bar.sheet = iconsB.get();
  BuildToolbars();
}

void Gredit::MakeGLResources() {
  // The font is the view's own, made with its OpenGL set-up.
  maxPointSize = LargestGLPointSize();
  MakeCapIcons(*this);
  MakeIconSheets();
}
