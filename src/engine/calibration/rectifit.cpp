#include "engine/calibration/rectifit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/progress.h"
#include "core/image/img_buffer.h"
#include "core/math/spline.h"
#include "engine/formats/movie_output.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr double kMargin = 1.25;  // grid cells past a line's ends over which it is still extrapolated
constexpr int kTile = 64;

void Appendf(std::string& text, const char* format, ...) MV_PRINTF(2, 3);
void Appendf(std::string& text, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  text += buffer;
}

// The line of `lines` with that key, made when missing; lines stay sorted by key.
GridLine& FindOrInsert(std::vector<GridLine>& lines, double key) {
  auto at = std::lower_bound(lines.begin(), lines.end(), key, [](const GridLine& l, double k) { return l.key < k; });
  if (at != lines.end() && at->key == key) return *at;
  GridLine line;
  line.key = key;
  return *lines.insert(at, std::move(line));
}

struct Evaluated {
  MvPoint value, slope;
};

Evaluated Evaluate(const GridLine& line, double t) {
  Evaluated e;
  const int n = line.Count();
  CubicSplineEvalSlope(line.keys.data(), line.xs.data(), line.x2.data(), n, &e.value.x, &e.slope.x, t);
  CubicSplineEvalSlope(line.keys.data(), line.ys.data(), line.y2.data(), n, &e.value.y, &e.slope.y, t);
  return e;
}

const char* YesNo(bool on) { return on ? "Y" : "N"; }

}  // namespace

void GridLine::Insert(double sampleKey, double x, double y) {
  const size_t at = size_t(std::upper_bound(keys.begin(), keys.end(), sampleKey) - keys.begin());
  keys.insert(keys.begin() + ptrdiff_t(at), sampleKey);
  xs.insert(xs.begin() + ptrdiff_t(at), x);
  ys.insert(ys.begin() + ptrdiff_t(at), y);
}

void GridLine::Fit() {
  x2.assign(keys.size(), 0);
  y2.assign(keys.size(), 0);
  if (keys.size() < 2) return;
  SplineSecondDerivatives(keys.data(), xs.data(), Count(), x2.data());
  SplineSecondDerivatives(keys.data(), ys.data(), Count(), y2.data());
}

RectiFit::RectiFit(MrvI& scene, int shotIn) : shot(shotIn), scene_(scene) {
  Scene& db = Db(scene);
  for (int i = 0; i < db.Count(OBJECT); ++i) {
    if (db.GetOr(-1, OBJECT, i, OBJ_SHOT) == shot && db.GetOr(-1, OBJECT, i, OBJ_PARENT) == i) {
      camera = i;
      break;
    }
  }
  // Values of the wrong type, as a damaged file may hold, are reported when the run starts.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  aspect = db.GetOr(kNaN, SHOT, shot, SHOT_ASPECT);
  plateWidth = db.GetOr(kNaN, SHOT, shot, SHOT_PLATEW);
  if (!(aspect > 0)) setupError = "The shot's image aspect is missing or not a number.";
  if (!std::isfinite(plateWidth)) setupError = "The shot's plate width is missing or not a number.";
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
  width = size.width;
  height = size.height;
  if (width <= 0 || height <= 0) setupError = "The shot has no image size.";
  if (setupError.empty()) pixelAspect = aspect * height / width;
  newPlateWidth = plateWidth;
  outWidth = width, outHeight = height, outAspect = aspect, outPixelAspect = pixelAspect;
}

bool RectiFit::ParseOptions(const std::string& text, std::string& message) {
  std::string argument;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$') {
      argument.clear();
      for (++i; i < text.size() && text[i] != ';'; ++i) argument += text[i];
      continue;
    }
    const char* a = argument.c_str();
    switch (c) {
      case 'o': onePass = true; break;
      case 's': maintainSharpness = true; break;
      case 'm': multipleOf16 = true; break;
      case 'b': border = std::atof(a) * 0.01; break;
      case 'p': padding = std::atoi(a); break;
      case 'q': squarePixels = true; break;
      case 'a': sameAspect = true; break;
      case 'A': ++writeAlpha; break;
      case 'c': clip = true; break;
      case 'C': compression = argument; break;
      case 'x':
        if (std::sscanf(a, "%d %d", &fixedSize.x, &fixedSize.y) != 2 || fixedSize.x <= 0 || fixedSize.y <= 0)
          fixedSize = {};
        break;
      case 'f': fitFlags = std::atoi(a); break;
      case 'G': {
        int g[4];
        if (std::sscanf(a, "%d%d%d%d", &g[0], &g[1], &g[2], &g[3]) == 4) std::copy(g, g + 4, gridLimits);
        break;
      }
      case 'F': pointFile = argument; break;
      case 'r':
        if (std::sscanf(a, "%d%d", &frameRange.x, &frameRange.y) != 2) {
          if (std::sscanf(a, "%d", &frameRange.x) != 1) {
            message = "Bad RectiFit frame range";
            return false;
          }
          frameRange.y = frameRange.x;
        }
        break;
      case 'g': syntheticLines = std::atoi(a); break;
      case 'w': weighting = std::atoi(a); break;
      case 'W': baseWeight = std::atof(a); break;
      case 'T': correctTilt = true; break;
      case 'S': gridSpacing = std::atof(a); break;
      case 'D': gridDistance = std::atof(a); break;
      default: message = "Bad character in argument string"; return false;
    }
  }
  return true;
}

int RectiFit::ReadGridTrackers() {
  if (camera < 0) return 0;
  for (const int tracker : Trackers(scene_).ObjTrackers(camera)) {
    if (Db(scene_).GetOr(0, TRACKER, tracker, TRACKER_SHOWN) == 0) continue;
    int i = 0, j = 0;
    if (std::sscanf(Trackers(scene_).GetTkName(tracker).c_str(), "Grid%dx%d", &i, &j) != 2) continue;
    MvPoint uv;
    if (!(Trackers(scene_).GetTkPos(tracker, frame, uv) & TK_VALID)) continue;
    gridPoints.push_back({double(i), double(j)});
    imagePoints.push_back({uv.x * aspect, uv.y});
  }
  if (!gridPoints.empty()) BuildGridIndex();
  return int(gridPoints.size());
}

int RectiFit::ReadPointFile() {
  FILE* in = std::fopen(pointFile.c_str(), "r");
  if (!in) return 0;
  char piece[256];
  while (std::fgets(piece, sizeof piece, in)) {
    int at = 0;
    double x1, y1, x2, y2;
    if (std::sscanf(piece, "%d %lg %lg %lg %lg", &at, &x1, &y1, &x2, &y2) != 5) continue;
    if (frameRange.y >= frameRange.x && (at < frameRange.x || at > frameRange.y)) continue;
    gridPoints.push_back({x1 * aspect, y1});
    imagePoints.push_back({x2 * aspect, y2});
  }
  std::fclose(in);
  return int(gridPoints.size());
}

void RectiFit::ClearGrid() {
  gridPoints.clear();
  imagePoints.clear();
  columns.clear();
  rows.clear();
  nodes_.clear();
  lowest = {1 << 30, 1 << 30};
  highest = {-(1 << 30), -(1 << 30)};
}

void RectiFit::BuildGridIndex() {
  columns.clear();
  rows.clear();
  lowest = {1 << 30, 1 << 30};
  highest = {-(1 << 30), -(1 << 30)};
  for (size_t k = 0; k < gridPoints.size(); ++k) {
    const double X = std::rint(gridPoints[k].x), Y = std::rint(gridPoints[k].y);
    FindOrInsert(columns, X).Insert(Y, imagePoints[k].x, imagePoints[k].y);
    FindOrInsert(rows, Y).Insert(X, imagePoints[k].x, imagePoints[k].y);
    lowest = {std::min(lowest.x, int(X)), std::min(lowest.y, int(Y))};
    highest = {std::max(highest.x, int(X)), std::max(highest.y, int(Y))};
  }
  for (GridLine& line : columns) line.Fit();
  for (GridLine& line : rows) line.Fit();
  nodes_.clear();
  if (gridPoints.empty()) return;
  nodeStride_ = highest.x - lowest.x + 1;
  nodes_.assign(size_t(nodeStride_) * size_t(highest.y - lowest.y + 1), -1);
  for (size_t k = 0; k < gridPoints.size(); ++k) {
    const int X = int(std::rint(gridPoints[k].x)), Y = int(std::rint(gridPoints[k].y));
    nodes_[size_t(Y - lowest.y) * size_t(nodeStride_) + size_t(X - lowest.x)] = int(k);
  }
}

int RectiFit::NodeIndex(int X, int Y) const {
  if (nodes_.empty() || X < lowest.x || X > highest.x || Y < lowest.y || Y > highest.y) return -1;
  return nodes_[size_t(Y - lowest.y) * size_t(nodeStride_) + size_t(X - lowest.x)];
}
bool RectiFit::HasNode(int X, int Y) const { return NodeIndex(X, Y) >= 0; }

namespace {

// The column at fractional X = t from the rows (or the row at Y = t from the columns).
int Interpolate(GridLine& target, const std::vector<GridLine>& crossing, double t, bool buildColumn,
                const std::function<bool(int, int)>& hasNode) {
  target.keys.clear(), target.xs.clear(), target.ys.clear();
  target.key = t;
  const int f = int(std::floor(t)), e = int(std::ceil(t));
  for (const GridLine& line : crossing) {
    if (line.Count() == 0 || t < line.keys.front() - kMargin || t > line.keys.back() + kMargin) continue;
    const int k = int(line.key);
    const bool near = buildColumn ? hasNode(f, k) || hasNode(e, k) : hasNode(k, f) || hasNode(k, e);
    if (!near) continue;
    const Evaluated at = Evaluate(line, t);
    target.keys.push_back(line.key);
    target.xs.push_back(at.value.x);
    target.ys.push_back(at.value.y);
  }
  target.Fit();
  return target.Count();
}

}  // namespace

bool RectiFit::GridToImage(GridProbe& probe, double X0, double Y0, MvPoint* pixel, MvPoint* point, MvPoint* dX,
                           MvPoint* dY, bool* inRange) const {
  const auto hasNode = [this](int X, int Y) { return HasNode(X, Y); };
  if (Interpolate(probe.column, rows, X0, true, hasNode) < 2) return false;
  if (Interpolate(probe.row, columns, Y0, false, hasNode) < 2) return false;
  double Y = Y0, X = X0;
  Evaluated c = Evaluate(probe.column, Y), r = Evaluate(probe.row, X);
  double d = std::hypot(c.value.x - r.value.x, c.value.y - r.value.y);
  double triedX = X, triedY = Y;
  for (int accepted = 0; d >= 1e-8 && accepted < 10;) {
    // Kc(Y) + Kc'(Y) dY = Kr(X) + Kr'(X) dX, for (dY, dX).
    const double a = c.slope.x, b = -r.slope.x, cc = c.slope.y, dd = -r.slope.y;
    const double ex = r.value.x - c.value.x, ey = r.value.y - c.value.y, det = a * dd - b * cc;
    if (det == 0) break;
    const double stepY = (ex * dd - b * ey) / det, stepX = (a * ey - cc * ex) / det;
    triedY = Y + stepY, triedX = X + stepX;
    const Evaluated c2 = Evaluate(probe.column, triedY), r2 = Evaluate(probe.row, triedX);
    const double d2 = std::hypot(c2.value.x - r2.value.x, c2.value.y - r2.value.y);
    if (d2 >= d) break;
    Y = triedY, X = triedX, c = c2, r = r2, d = d2;
    ++accepted;
  }
  const MvPoint image{(c.value.x + r.value.x) / 2, (c.value.y + r.value.y) / 2};
  if (pixel) *pixel = {(image.x / aspect + 1) / 2 * width, (image.y + 1) / 2 * height};
  if (point) *point = image;
  if (dX) *dX = r.slope;
  if (dY) *dY = c.slope;
  if (inRange) {
    const GridLine &kc = probe.column, &kr = probe.row;
    *inRange = triedY >= kc.keys.front() - kMargin && triedY <= kc.keys.back() + kMargin &&
               triedX >= kr.keys.front() - kMargin && triedX <= kr.keys.back() + kMargin;
  }
  return true;
}

std::optional<MvPoint> RectiFit::ImageToGrid(GridProbe& probe, MvPoint g, MvPoint target) const {
  for (int step = 0; step < 20; ++step) {
    MvPoint p, dX, dY;
    if (!GridToImage(probe, g.x, g.y, nullptr, &p, &dX, &dY)) return std::nullopt;
    const double ex = target.x - p.x, ey = target.y - p.y;
    if (ex * ex + ey * ey < 1e-16) break;
    const double det = dX.x * dY.y - dY.x * dX.y;
    if (det == 0) break;
    g = {g.x + (ex * dY.y - dY.x * ey) / det, g.y + (dX.x * ey - ex * dX.y) / det};
  }
  return g;
}

bool RectiFit::PlanOutput(std::string& message) {
  if (!(lowest.x < highest.x && lowest.y < highest.y)) {
    message = "No grid of trackers?";
    return false;
  }
  Appendf(report, "Source image %dx%d, aspect %.3f, pixel aspect %.3f\n", width, height, aspect, pixelAspect);
  Appendf(report, "Grid ranges X %d..%d, Y %d..%d (all inclusive)\n", lowest.x, highest.x, lowest.y, highest.y);
  loX = lowest.x - 1, loY = lowest.y - 1, hiX = highest.x + 1, hiY = highest.y + 1;
  GridProbe probe;
  if (const auto centre = ImageToGrid(probe, {0, 0}, {0, 0})) {
    const double hx = std::max(centre->x - loX, hiX - centre->x), hy = std::max(centre->y - loY, hiY - centre->y);
    loX = centre->x - hx, hiX = centre->x + hx, loY = centre->y - hy, hiY = centre->y + hy;
    Appendf(report, "Re-centering grid to X=%g..%g, Y=%g..%g\n", loX, hiX, loY, hiY);
  } else {
    report += "Couldn't convert distorted image center to grid coords?\n";
  }

  const double q = squarePixels ? 1 : pixelAspect;
  if (onePass) {
    if (fixedSize.x <= 0) {
      message = "You must set a Fixed Size Override for this option.";
      return false;
    }
    outWidth = fixedSize.x, outHeight = fixedSize.y;
    liveX0 = 0, liveY0 = 0, liveX1 = outWidth, liveY1 = outHeight;
    const double A = q * outWidth / outHeight;
    // The runs of nodes of each row, cut where a column doesn't reach the row.
    const int rowsCount = highest.y - lowest.y + 1;
    std::vector<int> first(size_t(rowsCount), highest.x + 1), last(size_t(rowsCount), lowest.x - 1);
    std::vector<int> top(size_t(highest.x - lowest.x + 1), highest.y + 1), bottom(top.size(), lowest.y - 1);
    for (int Y = lowest.y; Y <= highest.y; ++Y)
      for (int X = lowest.x; X <= highest.x; ++X)
        if (HasNode(X, Y)) {
          first[size_t(Y - lowest.y)] = std::min(first[size_t(Y - lowest.y)], X);
          last[size_t(Y - lowest.y)] = std::max(last[size_t(Y - lowest.y)], X);
          top[size_t(X - lowest.x)] = std::min(top[size_t(X - lowest.x)], Y);
          bottom[size_t(X - lowest.x)] = std::max(bottom[size_t(X - lowest.x)], Y);
        }
    for (int Y = lowest.y; Y <= highest.y; ++Y) {
      int& end = last[size_t(Y - lowest.y)];
      for (int X = first[size_t(Y - lowest.y)]; X <= end; ++X) {
        if (Y < top[size_t(X - lowest.x)] || Y > bottom[size_t(X - lowest.x)]) {
          end = X - 1;
          break;
        }
      }
    }
    const double cx = (loX + hiX) / 2, cy = (loY + hiY) / 2;
    std::optional<std::array<double, 4>> accepted;
    std::array<int, 4> hull{1, 1, 0, 0};
    for (double s = 0.01; s < rowsCount; s += 0.01) {
      const std::array<double, 4> rect{cx - s * A, cy - s, cx + s * A, cy + s};
      const std::array<int, 4> h{int(std::floor(rect[0])), int(std::floor(rect[1])), int(std::ceil(rect[2])),
                                 int(std::ceil(rect[3]))};
      if (accepted && h == hull) continue;
      if (h[0] > h[2] || h[1] > h[3] || h[0] < lowest.x || h[2] > highest.x || h[1] < lowest.y || h[3] > highest.y)
        break;
      bool fits = true;
      for (int Y = h[1]; Y <= h[3] && fits; ++Y)
        fits = first[size_t(Y - lowest.y)] <= h[0] && last[size_t(Y - lowest.y)] >= h[2];
      if (!fits) break;
      accepted = rect;
      hull = h;
    }
    if (!accepted) return false;
    loX = (*accepted)[0], loY = (*accepted)[1], hiX = (*accepted)[2], hiY = (*accepted)[3];
    Appendf(report, "Using Grid: %g x %g, aspect %g\n", hiX - loX, hiY - loY, (hiX - loX) / (hiY - loY));
  } else if (fixedSize.x > 0) {
    outWidth = fixedSize.x, outHeight = fixedSize.y;
    const int p = padding;
    liveX0 = p, liveY0 = p, liveX1 = outWidth - p, liveY1 = outHeight - p;
    const double u = (hiX - loX) / ((hiY - loY) * q);
    const int lw = outWidth - 2 * p, lh = outHeight - 2 * p;
    if (u >= double(lw) / lh) {
      const int live = int(std::rint(lw / u)), extra = lh - live;
      liveY0 = p + extra / 2;
      liveY1 = liveY0 + live;
    } else {
      const int live = int(std::rint(u * lh)), extra = lw - live;
      liveX0 = p + extra / 2;
      liveX1 = liveX0 + live;
    }
  } else {
    int liveWidth, liveHeight;
    if (maintainSharpness) {
      double sum = 0;
      int count = 0;
      for (int X = -2; X <= 1; ++X)
        for (int Y = -2; Y <= 1; ++Y) {
          const int k = NodeIndex(X, Y);
          if (k < 0) continue;
          for (const int n : {NodeIndex(X + 1, Y), NodeIndex(X, Y + 1)}) {
            if (n < 0) continue;
            sum += std::hypot(imagePoints[size_t(k)].x - imagePoints[size_t(n)].x,
                              imagePoints[size_t(k)].y - imagePoints[size_t(n)].y);
            ++count;
          }
        }
      double v = count > 0 ? sum / count / 2 * height : 0;
      if (pixelAspect < 1) v /= pixelAspect;
      v = std::rint(v);
      liveWidth = int(std::rint((hiX - loX) * v * (1 + border)));
      liveHeight = int(std::rint((hiY - loY) * v * (1 + border)));
    } else {
      if (pixelAspect >= 1) {
        liveWidth = int(std::rint(pixelAspect * width * (1 + border)));
        liveHeight = int(std::rint((1 + border) * height));
      } else {
        liveWidth = int(std::rint((1 + border) * width));
        liveHeight = int(std::rint((1 + border) * height / pixelAspect));
      }
      const double v = double(liveWidth) / liveHeight, u = (hiX - loX) / (hiY - loY);
      if (v >= u)
        liveWidth = int(std::rint(u * liveHeight));
      else
        liveHeight = int(std::rint(liveWidth / u));
    }
    const int p = padding;
    outWidth = liveWidth + 2 * p, outHeight = liveHeight + 2 * p;
    liveX0 = p, liveY0 = p, liveX1 = p + liveWidth, liveY1 = p + liveHeight;
    if (sameAspect) {
      const double current = double(outWidth) / outHeight;
      if (aspect > current) {
        const int added = int(std::rint(aspect * outHeight - outWidth));
        outWidth += added, liveX0 += added / 2, liveX1 += added / 2;
      } else {
        const int added = int(std::rint(outWidth / aspect - outHeight));
        outHeight += added, liveY0 += added / 2, liveY1 += added / 2;
      }
    }
    if (!squarePixels && std::abs(pixelAspect - 1) > 1e-6) {
      if (pixelAspect >= 1) {
        const int live = liveX1 - liveX0;
        liveX0 = int(std::rint(liveX0 / pixelAspect));
        liveX1 = liveX0 + int(std::rint(live / pixelAspect));
        outWidth = int(std::rint(outWidth / pixelAspect));
      } else {
        const int live = liveY1 - liveY0;
        liveY0 = int(std::rint(liveY0 * pixelAspect));
        liveY1 = liveY0 + int(std::rint(live * pixelAspect));
        outHeight = int(std::rint(outHeight * pixelAspect));
      }
    }
    if (multipleOf16) {
      const int e = ((-outWidth) % 16 + 16) % 16;
      const int addedRows = int(std::rint(double(e) * outHeight / outWidth));
      outWidth += e, liveX0 += e / 2, liveX1 += e / 2;
      outHeight += addedRows, liveY0 += addedRows / 2, liveY1 += addedRows / 2;
    }
  }
  outPixelAspect = q;
  outAspect = q * outWidth / outHeight;
  Appendf(report, "Output: %dx%d, live X [%d,%d) Y [%d,%d) aspect %.3f pixel aspect %.3f\n", outWidth, outHeight,
          liveX0, liveX1, liveY0, liveY1, outAspect, outPixelAspect);
  if (liveX1 <= liveX0 || liveY1 <= liveY0 || hiX <= loX || hiY <= loY) {
    message = "The output has no room for the grid.";
    return false;
  }
  mx = (liveX1 - liveX0) / (hiX - loX), my = (liveY1 - liveY0) / (hiY - loY);
  bx = liveX0 - mx * loX, by = liveY0 - my * loY;
  return true;
}

void RectiFit::UpdatePlateWidth() {
  GridProbe probe;
  double sourceSpan = 0, outputSpan = 0;
  if (onePass) {
    outputSpan = outWidth;
    MvPoint left, right;
    const double y = (outHeight / 2.0 - by) / my;
    if (!GridToImage(probe, (outWidth - bx) / mx, y, &right) || !GridToImage(probe, (0 - bx) / mx, y, &left)) {
      newPlateWidth = 999.0;
      return;
    }
    sourceSpan = right.x - left.x;
  } else {
    const auto row = std::find_if(rows.begin(), rows.end(), [](const GridLine& l) { return l.key == 0; });
    if (row == rows.end() || row->Count() == 0) {
      newPlateWidth = 999.0;
      return;
    }
    const double first = std::rint(row->keys.front()), last = std::rint(row->keys.back());
    outputSpan = mx * (last - first);
    const auto px = [&](double x) { return (x / aspect + 1) / 2 * width - 0.5; };
    sourceSpan = px(row->xs.back()) - px(row->xs.front());
  }
  newPlateWidth = plateWidth * (double(outWidth) / width) * (sourceSpan / outputSpan);
  Appendf(report, "Plate width changes from %.3lf mm to %.3lf mm (%.2lf%%)\n", plateWidth, newPlateWidth,
          newPlateWidth * 100 / plateWidth);
}

namespace {

// The map's pixel for a target position (continuous pixels of a w x h target).
void PutTarget(float* rgb, uint8_t* alpha, MvPoint target, bool inRange, int w, int h, bool clip) {
  double blue;
  if (clip) {
    target.x = std::clamp(target.x, 0.0, double(w));
    target.y = std::clamp(target.y, 0.0, double(h));
    blue = inRange ? 0.0 : 1.0;
  } else {
    const bool outside = target.x < 0 || target.x >= w || target.y < 0 || target.y >= h;
    blue = outside || !inRange ? 1.0 : 0.0;
  }
  rgb[0] = float(target.x / w);
  rgb[1] = float(1 - target.y / h);
  rgb[2] = float(blue);
  *alpha = inRange ? 255 : 0;
}

}  // namespace

void RectiFit::StartProgress(int total) {
  std::lock_guard lock(progressMutex_);
  progressCount_ = 0;
  progressTotal_ = std::max(total, 1);
  progressThreshold_ = 0;
}

void RectiFit::StepProgress(int kind) {
  if (!progress_) return;
  int percent, count;
  {
    std::lock_guard lock(progressMutex_);
    count = ++progressCount_;
    percent = int(int64_t(count) * 100 / progressTotal_);
    if (percent < progressThreshold_) return;
    progressThreshold_ = std::max(progressThreshold_ + 2, percent + 2 - percent % 2);
    if (percent == 0) return;
  }
  const bool undistort = kind == 1;
  progress_->SetFraction((undistort ? percent / 2 : 50 + percent / 2) / 100.0);
  char text[64];
  std::snprintf(text, sizeof text, "%s: %d/%d", undistort ? "Undistort map" : "Redistort map", count, progressTotal_);
  progress_->SetStage(text);
}

bool RectiFit::Cancelled() const { return progress_ && progress_->Cancelled(); }

/// What one worker of a map task evaluates with: its grid probe and a row of the map (three floats and an alpha byte a
/// pixel).
struct RectifyWorker {
  GridProbe probe;
  std::vector<float> rgb;
  std::vector<uint8_t> alpha;
};

/// The undistort map, one output row an item: where in the source each output pixel samples.
class RectifyUnMapTask final : public ParallelTask {
 public:
  RectifyUnMapTask(RectiFit& fit, ImgBuffer& map, float fill)
      : fit_(fit), map_(map), fill_(fill), workers_(size_t(ParallelSlotCount())) {
    for (RectifyWorker& worker : workers_) {
      worker.rgb.resize(size_t(fit.outWidth) * 3);
      worker.alpha.resize(size_t(fit.outWidth));
    }
  }
  void Run(int first, int count, int thread) override {
    if (fit_.Cancelled() || count < 1) return;
    RectifyWorker& worker = workers_[size_t(thread)];
    for (int i = first; i < first + count; ++i) {
      std::ranges::fill(worker.rgb, fill_);
      std::ranges::fill(worker.alpha, uint8_t(0));
      for (int j = 0; j < fit_.outWidth; ++j) {
        MvPoint pixel;
        bool inRange = false;
        if (!fit_.GridToImage(worker.probe, (j + 0.5 - fit_.bx) / fit_.mx, (i + 0.5 - fit_.by) / fit_.my, &pixel,
                              nullptr, nullptr, nullptr, &inRange))
          continue;
        PutTarget(&worker.rgb[size_t(3 * j)], &worker.alpha[size_t(j)], pixel, inRange, fit_.width, fit_.height,
                  fit_.clip);
      }
      map_.PutRowFloat(0, i, fit_.outWidth, worker.rgb.data());
      if (fit_.writeAlpha) map_.WriteAlphaSpan(0, i, fit_.outWidth, worker.alpha.data());
      fit_.StepProgress(1);
    }
  }

 private:
  RectiFit& fit_;
  ImgBuffer& map_;
  float fill_;
  std::vector<RectifyWorker> workers_;
};

/// The redistort map, one 64 x 64 tile of the source an item (row by row): where in the output each source pixel
/// lies. One correspondence near the tile's centre starts the search of all its pixels.
class RectifyReMapTask final : public ParallelTask {
 public:
  RectifyReMapTask(RectiFit& fit, ImgBuffer& map, float fill)
      : fit_(fit),
        map_(map),
        fill_(fill),
        across_((fit.width - 1) / kTile + 1),
        down_((fit.height - 1) / kTile + 1),
        workers_(size_t(ParallelSlotCount())) {
    for (RectifyWorker& worker : workers_) {
      worker.rgb.resize(size_t(kTile) * 3);
      worker.alpha.resize(size_t(kTile));
    }
  }
  int TileCount() const { return across_ * down_; }
  void Run(int first, int count, int thread) override {
    RectifyWorker& worker = workers_[size_t(thread)];
    for (int n = first; n < first + count; ++n) {
      if (fit_.Cancelled()) return;
      RunTile(worker, n);
      fit_.StepProgress(2);
    }
  }

 private:
  void RunTile(RectifyWorker& worker, int n) {
    const int width = fit_.width, height = fit_.height;
    const double aspect = fit_.aspect;
    const int x0 = (n % across_) * kTile, y0 = (n / across_) * kTile;
    const int tw = std::min(kTile, width - x0), th = std::min(kTile, height - y0);
    const MvPoint centre{((x0 + tw / 2 + 0.5) * 2 / width - 1) * aspect, (y0 + th / 2 + 0.5) * 2 / height - 1};
    size_t nearest = 0;
    double best = 1e300;
    for (size_t k = 0; k < fit_.imagePoints.size(); ++k) {
      const double d = std::pow(fit_.imagePoints[k].x - centre.x, 2) + std::pow(fit_.imagePoints[k].y - centre.y, 2);
      if (d < best) best = d, nearest = k;
    }
    const MvPoint start = fit_.gridPoints[nearest];
    for (int y = y0; y < y0 + th; ++y) {
      std::fill_n(worker.rgb.begin(), 3 * tw, fill_);
      std::fill_n(worker.alpha.begin(), tw, uint8_t(0));
      for (int x = x0; x < x0 + tw; ++x) {
        const MvPoint target{((x + 0.5) * 2 / width - 1) * aspect, (y + 0.5) * 2 / height - 1};
        const std::optional<MvPoint> g = fit_.ImageToGrid(worker.probe, start, target);
        bool inRange = false;
        if (!g || !fit_.GridToImage(worker.probe, g->x, g->y, nullptr, nullptr, nullptr, nullptr, &inRange)) continue;
        PutTarget(&worker.rgb[size_t(3 * (x - x0))], &worker.alpha[size_t(x - x0)],
                  {fit_.mx * g->x + fit_.bx, fit_.my * g->y + fit_.by}, inRange, fit_.outWidth, fit_.outHeight,
                  fit_.clip);
      }
      map_.PutRowFloat(x0, y, tw, worker.rgb.data());
      if (fit_.writeAlpha) map_.WriteAlphaSpan(x0, y, tw, worker.alpha.data());
    }
  }

  RectiFit& fit_;
  ImgBuffer& map_;
  float fill_;
  int across_, down_;
  std::vector<RectifyWorker> workers_;
};

bool RectiFit::WriteUndistortMap(const std::string& path) {
  ImgPtr map = ImgBuffer::Create(outWidth, outHeight, kDepthFloat);
  if (writeAlpha) map->AllocateAlpha();
  RectifyUnMapTask task(*this, *map, writeAlpha == 2 ? 0.0f : 1.0f);
  StartProgress(outHeight);
  RunParallel(task, outHeight, 4);
  if (Cancelled()) return false;
  if (progress_) progress_->SetStage("Writing undistort map");
  return SaveImageFile(path, *map, compression, outPixelAspect);
}

bool RectiFit::WriteRedistortMap(const std::string& path) {
  ImgPtr map = ImgBuffer::Create(width, height, kDepthFloat);
  if (writeAlpha) map->AllocateAlpha();
  RectifyReMapTask task(*this, *map, writeAlpha == 2 ? 0.0f : 1.0f);
  StartProgress(task.TileCount());
  RunParallel(task, task.TileCount(), 1);
  if (Cancelled()) return false;
  if (progress_) progress_->SetStage("Writing redistort map");
  return SaveImageFile(path, *map, compression, pixelAspect);
}

void RectiFit::AppendSettingsReport(std::string& message, double seconds) const {
  Appendf(message, "Rectify Grid (%.1f secs):    %s-Pass\n", seconds, onePass ? "One" : "Two");
  Appendf(message, "Maintain sharpness: %s    ", YesNo(maintainSharpness));
  Appendf(message, "Square pixels: %s    ", YesNo(squarePixels));
  Appendf(message, "Border: %g\n", border * 100);
  Appendf(message, "Padding: %d    ", padding);
  Appendf(message, "Same aspect: %s    ", YesNo(sameAspect));
  Appendf(message, "Multiple of 16: %s\n", YesNo(multipleOf16));
  Appendf(message, "Out of range: %s    ", clip ? "N" : "Y");
  Appendf(message, "Write alpha: %s    ", YesNo(writeAlpha != 0));
  Appendf(message, "Compression: %s\n", compression.c_str());
  message += report;
}

RectifyOutcome RectiFit::Run(int frameIn, const std::string& undistortPath, const std::string& redistortPath,
                             const std::string& options, Progress& progress) {
  RectifyOutcome outcome;
  frame = frameIn;
  if (!setupError.empty()) {
    outcome.message = setupError;
    return outcome;
  }
  if (!ParseOptions(options, outcome.message)) return outcome;
  const auto start = std::chrono::steady_clock::now();
  if (!pointFile.empty())
    ReadPointFile();
  else
    ReadGridTrackers();
  if (fitFlags & 1) FitPolynomial();
  if (gridPoints.size() <= 3) {
    outcome.message = "Too few trackers to calibrate.";
    return outcome;
  }
  if (correctTilt) CorrectTilt();
  if (!PlanOutput(outcome.message)) return outcome;
  if ((fitFlags & 1) && pointFile.empty()) LogLinearMapping();
  UpdatePlateWidth();
  progress_ = &progress;
  struct Forget {
    Progress*& progress;
    ~Forget() { progress = nullptr; }
  } forget{progress_};
  // A cancelled run and a map that could not be written both fail, and the report names only what was written.
  if (!WriteUndistortMap(undistortPath)) {
    outcome.message = progress.Cancelled() ? "Cancelled." : "Couldn't write the undistort map to " + undistortPath;
    return outcome;
  }
  report += "Wrote undistort map to " + undistortPath + "\n";
  if (!WriteRedistortMap(redistortPath)) {
    outcome.message = progress.Cancelled() ? "Cancelled." : "Couldn't write the redistort map to " + redistortPath;
    return outcome;
  }
  report += "Wrote redistort map to " + redistortPath + "\n";
  outcome.ok = true;
  outcome.size = {outWidth, outHeight};
  outcome.plateWidth = newPlateWidth;
  AppendSettingsReport(outcome.message,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  LogQuietText(outcome.message);
  return outcome;
}
