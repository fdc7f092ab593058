/*
 * Turns known correspondences between grid nodes and points of a distorted image into a pair of
 * float maps: for each output pixel its place in the source, and for each source pixel its place
 * in the output. Run drives it in a fixed order: options, points, optional fits, output layout,
 * plate width, then the two maps. Nodes are held as spline curves along grid columns and rows; a
 * fractional grid position is mapped by crossing a temporary column with a temporary row, and the
 * opposite direction inverts that by iteration. Image points use half the image height as their
 * unit, so x runs over plus or minus the aspect and y over plus or minus 1. The map tasks run on
 * several threads, share the fitted lines read-only and keep their scratch data in per-thread
 * workers.
 */
#include "engine/calibration/rectifit.h"

#include <algorithm>
#include <atomic>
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
#include "core/os/clock.h"
#include "engine/formats/movie_output.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Edge of a redistort tile in pixels. It sizes the workers' row buffers and also sets how many
// pixels share one starting guess.
constexpr int kTile = 64;

// One call adds at most 511 characters; vsnprintf cuts off the rest. File paths are therefore
// joined to the report with += instead.
void Appendf(std::string& text, const char* format, ...) MV_PRINTF(2, 3);
void Appendf(std::string& text, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  text += buffer;
}

// A point on a grid line's curve and its derivative by the position along the line, so the slope
// is in image units per grid cell.
struct Evaluated {
  MvPoint value, slope;
};

// x and y are two separate splines over the same positions. Fit must have run since the last
// inserted sample, because the second derivatives are read with the same count as the samples.
Evaluated Evaluate(const GridLine& line, double t) {
  Evaluated e;
  const int n = line.Count();
  CubicSplineEvalSlope(line.positions.data(), line.xs.data(), line.xSecondDerivs.data(), n, &e.value.x, &e.slope.x, t);
  CubicSplineEvalSlope(line.positions.data(), line.ys.data(), line.ySecondDerivs.data(), n, &e.value.y, &e.slope.y, t);
  return e;
}

const char* YesNo(bool on) { return on ? "Y" : "N"; }

// The ordering for lower_bound, which only works while a set's lines stay sorted by key.
bool KeyBelow(const GridLine& line, double key) { return line.key < key; }

}  // namespace

// Keeps positions strictly ascending and the three arrays parallel: adding 1 to positions 0 and 2
// gives 0, 1, 2. The second derivatives are out of date until the next Fit.
void GridLine::InsertSample(double sampleKey, double x, double y) {
  const size_t at = size_t(std::lower_bound(positions.begin(), positions.end(), sampleKey) - positions.begin());
  // Two points at one node (two trackers of one name, or of names such as Grid1x2 and Grid1x2b) would give the
  // splines an interval of no width: the later point stands, as it does in the node index.
  if (at < positions.size() && positions[at] == sampleKey) {
    xs[at] = x;
    ys[at] = y;
    return;
  }
  // The place is an index rather than an iterator, so it holds for all three arrays although each
  // insertion may move the storage.
  positions.insert(positions.begin() + ptrdiff_t(at), sampleKey);
  xs.insert(xs.begin() + ptrdiff_t(at), x);
  ys.insert(ys.begin() + ptrdiff_t(at), y);
}

// The derivative arrays always get the samples' length. A line with fewer than two samples has no
// interval to fit and keeps zeros.
void GridLine::Fit() {
  xSecondDerivs.assign(positions.size(), 0);
  ySecondDerivs.assign(positions.size(), 0);
  if (positions.size() < 2) return;
  SplineSecondDerivatives(positions.data(), xs.data(), Count(), xSecondDerivs.data());
  SplineSecondDerivatives(positions.data(), ys.data(), Count(), ySecondDerivs.data());
}

// Builds the line at a possibly fractional coordinate t by evaluating the crossing lines there.
// For a column at X = 2.5, each usable row is evaluated at 2.5 and gives one sample, placed at
// that row's Y. The margin lets a row that ends slightly short of t still take part. The result is
// the number of samples, and callers need at least two.
int GridLine::Interpolate(bool buildColumn, const GridLineSet& crossing, const std::function<bool(int, int)>& hasNode,
                          double t, double margin) {
  // The probe's lines are rebuilt for one pixel after another; clearing keeps the vectors' storage
  // for the next use.
  positions.clear(), xs.clear(), ys.clear();
  key = t;
  const int f = int(std::floor(t)), e = int(std::ceil(t));
  for (const GridLine& line : crossing.lines) {
    if (line.Count() == 0 || t < line.positions.front() - margin || t > line.positions.back() + margin) continue;
    const int k = int(line.key);
    // A crossing line may span t and still have a hole there. One with nodes at 0 and 5 only is
    // left out for t = 2.5, since neither node 2 nor node 3 exists, so the spline doesn't bridge
    // wide gaps. For a whole t both candidates are the same node.
    const bool near = buildColumn ? hasNode(f, k) || hasNode(e, k) : hasNode(k, f) || hasNode(k, e);
    if (!near) continue;
    const Evaluated at = Evaluate(line, t);
    // The crossing set is sorted by key, so appending leaves the positions ascending as the spline
    // needs.
    positions.push_back(line.key);
    xs.push_back(at.value.x);
    ys.push_back(at.value.y);
  }
  Fit();
  return Count();
}

// Compares keys exactly, so callers pass rounded values. The returned reference holds only until
// another line is inserted in the same set.
GridLine& GridLineSet::FindOrInsert(double key) {
  const auto at = std::lower_bound(lines.begin(), lines.end(), key, KeyBelow);
  if (at != lines.end() && at->key == key) return *at;
  GridLine line;
  line.key = key;
  return *lines.insert(at, std::move(line));
}

const GridLine* GridLineSet::Find(double key) const {
  const auto at = std::lower_bound(lines.begin(), lines.end(), key, KeyBelow);
  return at != lines.end() && at->key == key ? &*at : nullptr;
}

namespace {

/// Seconds per tick of the performance counter, filled by the first fitter; every filler stores the same value.
std::atomic<double> secondsPerTick = 0;
// Set after the value, so a thread that sees the flag also sees the number. It is set even when
// the counter's frequency can't be had; the value then stays 0 and reported times read 0.0.
std::atomic<bool> secondsPerTickFilled = false;

}  // namespace

// The camera is the first object of the shot that is its own parent. Problems found here are only
// stored in setupError, where a later one replaces an earlier one, and Run refuses to start while
// it is set. The output starts out with the source's size and aspects.
RectiFit::RectiFit(MrvI& scene, int shotIn) : shot(shotIn), scene_(scene) {
  if (!secondsPerTickFilled) {
    int64_t ticksPerSecond = 0;
    if (QueryPerformanceFrequency(&ticksPerSecond) && ticksPerSecond > 0) secondsPerTick = 1.0 / double(ticksPerSecond);
    secondsPerTickFilled = true;
  }
  Scene& db = Db(scene);
  for (int i = 0; i < db.Count(OBJECT); ++i) {
    if (db.GetOr(-1, OBJECT, i, OBJ_SHOT) == shot && db.GetOr(-1, OBJECT, i, OBJ_PARENT) == i) {
      camera = i;
      break;
    }
  }
  // Values of the wrong type, as a damaged file may hold, are reported when the run starts.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // NaN as the fallback makes a value that can't be read fail the checks below instead of passing
  // as a plausible number.
  srcAspect = db.GetOr(kNaN, SHOT, shot, SHOT_ASPECT);
  srcPlateWidth = db.GetOr(kNaN, SHOT, shot, SHOT_PLATEW);
  // Written as a negation so that NaN fails too, along with zero and negative values.
  if (!(srcAspect > 0)) setupError = "The shot's image aspect is missing or not a number.";
  if (!std::isfinite(srcPlateWidth)) setupError = "The shot's plate width is missing or not a number.";
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
  srcWidth = size.width;
  srcHeight = size.height;
  if (srcWidth <= 0 || srcHeight <= 0) setupError = "The shot has no image size.";
  if (setupError.empty()) {
    // Width to height of one pixel: a 1440x1080 image of aspect 1.7778 has pixels of 1.3333. The
    // divisions are reached only once the aspect and the size are known to be positive.
    srcPixelAspect = srcAspect * srcHeight / srcWidth;
    invAspect = 1 / srcAspect;
  }
  outPlateWidth = srcPlateWidth;
  outWidth = srcWidth, outHeight = srcHeight, outAspect = srcAspect, outPixelAspect = srcPixelAspect;
}

// Options are single letters. An argument stands before its letter, between '$' and ';', and stays
// in force until the next '$': "$5;b" sets the border to 0.05, and "$5;bp" also sets the padding
// to 5. An argument without ';' takes the rest of the text. Options read before a bad character
// keep their effect.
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
      // Counted rather than switched on: any nonzero count writes alpha, and a count of exactly 2
      // also makes the map writers fill unmapped pixels with 0 instead of 1.
      case 'A': ++writeAlpha; break;
      case 'c': clampOutOfRange = true; break;
      case 'C': compression = argument; break;
      case 'x':
        // Both numbers must be there and positive; otherwise the override is dropped, which
        // PlanOutput recognises by a width that isn't positive.
        if (std::sscanf(a, "%d %d", &fixedSize.x, &fixedSize.y) != 2 || fixedSize.x <= 0 || fixedSize.y <= 0)
          fixedSize = {};
        break;
      case 'f': fitEnables = std::atoi(a); break;
      case 'G': {
        int g[4];
        // The two middle numbers change places when stored: "1 8 2 6" becomes {1, 2, 8, 6}. With
        // fewer than four numbers the limits are left alone.
        if (std::sscanf(a, "%d%d%d%d", &g[0], &g[1], &g[2], &g[3]) == 4) gridLimits = {g[0], g[2], g[1], g[3]};
        break;
      }
      case 'F': dataFile = argument; break;
      case 'r':
        // One number means a single frame: "12" becomes 12 to 12. Only text without a leading
        // number is an error.
        if (std::sscanf(a, "%d%d", &frameRange.x, &frameRange.y) != 2) {
          if (std::sscanf(a, "%d", &frameRange.x) != 1) {
            message = "Bad RectiFit frame range";
            return false;
          }
          frameRange.y = frameRange.x;
        }
        break;
      case 'g': fileGridSize = std::atoi(a); break;
      case 'w': weighting = std::atoi(a); break;
      case 'W': weightOffset = std::atof(a); break;
      case 'T': correctTilt = true; break;
      case 'S': gridSpacing = std::atof(a); break;
      case 'D': gridDistance = std::atof(a); break;
      default: message = "Bad character in argument string"; return false;
    }
  }
  return true;
}

// Collects the shown trackers of the camera whose names give a node and that have a valid position
// on the current frame. The points are appended, gridPoints[k] belonging to imagePoints[k], and
// the index is built at the end. Returns the total number of points.
int RectiFit::ReadGridTrackers() {
  if (camera < 0) return 0;
  for (const int tracker : Trackers(scene_).ObjTrackers(camera)) {
    if (Db(scene_).GetOr(0, TRACKER, tracker, TRACKER_SHOWN) == 0) continue;
    int i = 0, j = 0;
    if (std::sscanf(Trackers(scene_).GetTkName(tracker).c_str(), "Grid%dx%d", &i, &j) != 2) continue;
    // A frame before the shot's first (a script's frame can lie there) has no valid positions.
    const std::optional<MvPoint> uv = Trackers(scene_).GetTkValidUV(tracker, frame);
    if (!uv) continue;
    gridPoints.push_back({double(i), double(j)});
    // x is scaled by the aspect so that both axes use the same unit and distances are meaningful:
    // at aspect 1.5, a position of 0.5 is stored as 0.75.
    imagePoints.push_back({uv->x * srcAspect, uv->y});
  }
  if (!gridPoints.empty()) BuildGridIndex();
  return int(gridPoints.size());
}

// Reads lines of a frame number and two points, the first stored as the grid point and the second
// as the image point, both with x scaled by the aspect. Lines without five numbers are skipped.
// Unlike ReadGridTrackers it builds no index, so the grid lines and gridRange are not touched. A
// file that can't be opened gives 0.
int RectiFit::ReadPointFile() {
  FILE* in = std::fopen(dataFile.c_str(), "r");
  if (!in) return 0;
  char piece[256];
  while (std::fgets(piece, sizeof piece, in)) {
    int at = 0;
    double x1, y1, x2, y2;
    if (std::sscanf(piece, "%d %lg %lg %lg %lg", &at, &x1, &y1, &x2, &y2) != 5) continue;
    // A range whose end lies before its start filters nothing.
    if (frameRange.y >= frameRange.x && (at < frameRange.x || at > frameRange.y)) continue;
    gridPoints.push_back({x1 * srcAspect, y1});
    imagePoints.push_back({x2 * srcAspect, y2});
  }
  std::fclose(in);
  return int(gridPoints.size());
}

// These go together: the index holds positions in gridPoints, so leaving it behind would point at
// entries that are gone.
void RectiFit::ClearGrid() {
  gridPoints.clear();
  imagePoints.clear();
  columnLines.lines.clear();
  rowLines.lines.clear();
  pointIndex.clear();
  occupancy.clear();
  gridRange = kEmptyGridRange;
}

// Rebuilds everything derived from the points. Each point is entered twice, in its column at
// position Y and in its row at position X. The lines are fitted only after the last insertion,
// since an insertion makes a fit stale.
void RectiFit::BuildGridIndex() {
  columnLines.lines.clear();
  rowLines.lines.clear();
  gridRange = kEmptyGridRange;
  for (size_t k = 0; k < gridPoints.size(); ++k) {
    // Rounding makes the keys of one column or row exactly equal, as the lookup by equality needs.
    const double X = std::rint(gridPoints[k].x), Y = std::rint(gridPoints[k].y);
    columnLines.FindOrInsert(X).InsertSample(Y, imagePoints[k].x, imagePoints[k].y);
    rowLines.FindOrInsert(Y).InsertSample(X, imagePoints[k].x, imagePoints[k].y);
    // The range only ever widens here, which is why it was reset above; otherwise a rebuild would
    // keep the extent of earlier points.
    gridRange = {std::min(gridRange[0], int(X)), std::min(gridRange[1], int(Y)), std::max(gridRange[2], int(X)),
                 std::max(gridRange[3], int(Y))};
  }
  for (GridLine& line : columnLines.lines) line.Fit();
  for (GridLine& line : rowLines.lines) line.Fit();
  pointIndex.clear();
  occupancy.clear();
  if (gridPoints.empty()) return;
  // The range includes both ends: X from -2 to 3 is 6 columns.
  const int columns = gridRange[2] - gridRange[0] + 1, rows = gridRange[3] - gridRange[1] + 1;
  pointIndexStride_ = columns;
  pointIndex.assign(size_t(columns) * size_t(rows), -1);
  // One bit a node, rounded up to whole bytes per row: 9 columns take 2 bytes.
  occupancyStride_ = (columns + 7) / 8;
  occupancy.assign(size_t(occupancyStride_) * size_t(rows), 0);
  for (size_t k = 0; k < gridPoints.size(); ++k) {
    const int x = int(std::rint(gridPoints[k].x)) - gridRange[0], y = int(std::rint(gridPoints[k].y)) - gridRange[1];
    pointIndex[size_t(y) * size_t(columns) + size_t(x)] = int(k);
    // Column offset 10 is bit 2 of byte 1. HasNode must unpack it in the same way.
    occupancy[size_t(y) * size_t(occupancyStride_) + size_t(x / 8)] |= uint8_t(1 << (x % 8));
  }
}

// The point's index in gridPoints, or -1 both outside the range and at a hole inside it.
int RectiFit::NodeIndex(int X, int Y) const {
  if (pointIndex.empty() || X < gridRange[0] || X > gridRange[2] || Y < gridRange[1] || Y > gridRange[3]) return -1;
  return pointIndex[size_t(Y - gridRange[1]) * size_t(pointIndexStride_) + size_t(X - gridRange[0])];
}
bool RectiFit::HasNode(int X, int Y) const {
  if (occupancy.empty() || X < gridRange[0] || X > gridRange[2] || Y < gridRange[1] || Y > gridRange[3]) return false;
  const int x = X - gridRange[0];
  // The shift binds tighter than the mask, so the wanted bit is moved down to bit 0 first and then
  // isolated.
  return occupancy[size_t(Y - gridRange[1]) * size_t(occupancyStride_) + size_t(x / 8)] >> (x % 8) & 1;
}

// Builds the column at X0 and the row at Y0 and finds where the two curves cross. The column at Y0
// and the row at X0 are interpolated from different nodes and needn't meet exactly, so both
// parameters are adjusted by Newton's method. The probe is overwritten, so threads must not share
// one. False means that either line had fewer than two samples; the outputs are then unset.
bool RectiFit::GridToImage(GridProbe& probe, double X0, double Y0, MvPoint* pixel, MvPoint* point, MvPoint* dX,
                           MvPoint* dY, bool* inRange) const {
  const auto hasNode = [this](int X, int Y) { return HasNode(X, Y); };
  if (probe.column.Interpolate(true, rowLines, hasNode, X0, lineMargin) < 2) return false;
  if (probe.row.Interpolate(false, columnLines, hasNode, Y0, lineMargin) < 2) return false;
  double Y = Y0, X = X0;
  Evaluated c = Evaluate(probe.column, Y), r = Evaluate(probe.row, X);
  double d = std::hypot(c.value.x - r.value.x, c.value.y - r.value.y);
  double triedX = X, triedY = Y;
  // Ends when the gap is below 1e-8, after ten accepted steps, when the curves run parallel, or at
  // the first step that doesn't narrow the gap. A rejected step is not kept, so the result is no
  // worse than the start.
  for (int accepted = 0; d >= 1e-8 && accepted < 10;) {
    // Kc(Y) + Kc'(Y) dY = Kr(X) + Kr'(X) dX, for (dY, dX).
    const double a = c.slope.x, b = -r.slope.x, cc = c.slope.y, dd = -r.slope.y;
    // Cramer's rule. With a column slope of (0, 1), a row slope of (1, 0) and a gap of (0.1, 0.2),
    // det is 1, stepY is 0.2 and stepX is -0.1: the column point moves down by 0.2 and the row
    // point left by 0.1, and they meet.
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
  // Whatever gap remains is split evenly between the two curves.
  const MvPoint image{(c.value.x + r.value.x) / 2, (c.value.y + r.value.y) / 2};
  // Continuous pixels with their edges on whole numbers: x of minus the aspect gives 0, the image
  // centre srcWidth / 2, and plus the aspect srcWidth.
  if (pixel) *pixel = {(image.x * invAspect + 1) / 2 * srcWidth, (image.y + 1) / 2 * srcHeight};
  if (point) *point = image;
  // The row is followed along X and the column along Y, so their slopes serve ImageToGrid as the
  // two columns of its Jacobian.
  if (dX) *dX = r.slope;
  if (dY) *dY = c.slope;
  if (inRange) {
    // Judged by the last parameters tried, including a rejected step, so a search that ran off the
    // end of a line counts as out of range even if the point it kept lies inside.
    const GridLine &kc = probe.column, &kr = probe.row;
    *inRange = triedY >= kc.positions.front() - lineMargin && triedY <= kc.positions.back() + lineMargin &&
               triedX >= kr.positions.front() - lineMargin && triedX <= kr.positions.back() + lineMargin;
  }
  return true;
}

// Inverts GridToImage by Newton's method from the guess g. After 20 steps, or when the Jacobian is
// singular, the current estimate is returned without a sign that it hasn't converged; only a
// failed GridToImage gives nothing. The guess should therefore lie near the answer.
std::optional<MvPoint> RectiFit::ImageToGrid(GridProbe& probe, MvPoint g, MvPoint target, bool* inRange) const {
  for (int step = 0; step < 20; ++step) {
    MvPoint p, dX, dY;
    if (!GridToImage(probe, g.x, g.y, nullptr, &p, &dX, &dY, inRange)) return std::nullopt;
    const double ex = target.x - p.x, ey = target.y - p.y;
    // The squared distance is compared, so this is the same 1e-8 tolerance that GridToImage uses.
    if (ex * ex + ey * ey < 1e-16) break;
    const double det = dX.x * dY.y - dY.x * dX.y;
    if (det == 0) break;
    // The inverse of the 2x2 Jacobian applied to the error. With dX = (0.1, 0), dY = (0, 0.2) and
    // an error of (0.05, 0.05), det is 0.02 and g moves by (0.5, 0.25).
    g = {g.x + (ex * dY.y - dY.x * ey) / det, g.y + (dX.x * ey - ex * dX.y) / det};
  }
  return g;
}

// Chooses the output size, the grid window (a rectangle in grid units) and the live area (the
// half-open pixel rectangle the window fills), then derives the linear mapping between them. It
// needs at least two columns and two rows of range. UpdatePlateWidth and both map writers depend
// on its results.
bool RectiFit::PlanOutput(std::string& message) {
  if (!(gridRange[0] < gridRange[2] && gridRange[1] < gridRange[3])) {
    message = "No grid of trackers?";
    return false;
  }
  Appendf(report, "Source image %dx%d, aspect %.3f, pixel aspect %.3f\n", srcWidth, srcHeight, srcAspect,
          srcPixelAspect);
  Appendf(report, "Grid ranges X %d..%d, Y %d..%d (all inclusive)\n", gridRange[0], gridRange[2], gridRange[1],
          gridRange[3]);
  // The window starts one cell beyond the outermost nodes on each side.
  gridWindow[0] = gridRange[0] - 1, gridWindow[1] = gridRange[1] - 1, gridWindow[2] = gridRange[2] + 1,
  gridWindow[3] = gridRange[3] + 1;
  GridProbe probe;
  if (const auto centre = ImageToGrid(probe, {0, 0}, {0, 0})) {
    // The larger reach on each axis is used on both sides, so the window becomes symmetric about
    // the image centre and still covers what it did. From -1 to 11 with the centre at 4, the reach
    // is 7 and the window becomes -3 to 11.
    const double hx = std::max(centre->x - gridWindow[0], gridWindow[2] - centre->x),
                 hy = std::max(centre->y - gridWindow[1], gridWindow[3] - centre->y);
    gridWindow[0] = centre->x - hx, gridWindow[2] = centre->x + hx, gridWindow[1] = centre->y - hy,
    gridWindow[3] = centre->y + hy;
    Appendf(report, "Re-centering grid to X=%g..%g, Y=%g..%g\n", gridWindow[0], gridWindow[2], gridWindow[1],
            gridWindow[3]);
  } else {
    report += "Couldn't convert distorted image center to grid coords?\n";
  }

  const double q = squarePixels ? 1 : srcPixelAspect;
  // One pass fills the whole fixed-size output, so here the window is fitted to the output: a
  // rectangle of its aspect grows from the window's centre while nodes cover it.
  if (onePass) {
    if (fixedSize.x <= 0) {
      message = "You must set a Fixed Size Override for this option.";
      return false;
    }
    outWidth = fixedSize.x, outHeight = fixedSize.y;
    liveArea[0] = 0, liveArea[1] = 0, liveArea[2] = outWidth, liveArea[3] = outHeight;
    const double A = q * outWidth / outHeight;
    // The runs of nodes of each row, cut where a column doesn't reach the row.
    const int rowsCount = gridRange[3] - gridRange[1] + 1;
    // Starting past the far ends leaves a row without nodes with first beyond last, an empty run
    // that can't pass the coverage test.
    std::vector<int> first(size_t(rowsCount), gridRange[2] + 1), last(size_t(rowsCount), gridRange[0] - 1);
    std::vector<int> top(size_t(gridRange[2] - gridRange[0] + 1), gridRange[3] + 1),
        bottom(top.size(), gridRange[1] - 1);
    for (int Y = gridRange[1]; Y <= gridRange[3]; ++Y)
      for (int X = gridRange[0]; X <= gridRange[2]; ++X)
        if (HasNode(X, Y)) {
          first[size_t(Y - gridRange[1])] = std::min(first[size_t(Y - gridRange[1])], X);
          last[size_t(Y - gridRange[1])] = std::max(last[size_t(Y - gridRange[1])], X);
          top[size_t(X - gridRange[0])] = std::min(top[size_t(X - gridRange[0])], Y);
          bottom[size_t(X - gridRange[0])] = std::max(bottom[size_t(X - gridRange[0])], Y);
        }
    for (int Y = gridRange[1]; Y <= gridRange[3]; ++Y) {
      // A reference, so the shortened end is what the coverage test below reads.
      int& end = last[size_t(Y - gridRange[1])];
      for (int X = first[size_t(Y - gridRange[1])]; X <= end; ++X) {
        if (Y < top[size_t(X - gridRange[0])] || Y > bottom[size_t(X - gridRange[0])]) {
          end = X - 1;
          break;
        }
      }
    }
    const double cx = (gridWindow[0] + gridWindow[2]) / 2, cy = (gridWindow[1] + gridWindow[3]) / 2;
    std::optional<std::array<double, 4>> accepted;
    std::array<int, 4> hull{1, 1, 0, 0};
    for (double s = 0.01; s < rowsCount; s += 0.01) {
      const std::array<double, 4> rect{cx - s * A, cy - s, cx + s * A, cy + s};
      // The rectangle rounded outwards to whole nodes, since the cells it cuts need nodes at their
      // corners: X from -0.9 to 0.9 needs the nodes -1 to 1.
      const std::array<int, 4> h{int(std::floor(rect[0])), int(std::floor(rect[1])), int(std::ceil(rect[2])),
                                 int(std::ceil(rect[3]))};
      if (accepted && h == hull) continue;
      if (h[0] > h[2] || h[1] > h[3] || h[0] < gridRange[0] || h[2] > gridRange[2] || h[1] < gridRange[1] ||
          h[3] > gridRange[3])
        break;
      bool fits = true;
      for (int Y = h[1]; Y <= h[3] && fits; ++Y)
        fits = first[size_t(Y - gridRange[1])] <= h[0] && last[size_t(Y - gridRange[1])] >= h[2];
      if (!fits) break;
      accepted = rect;
      hull = h;
    }
    if (!accepted) return false;
    gridWindow[0] = (*accepted)[0], gridWindow[1] = (*accepted)[1], gridWindow[2] = (*accepted)[2],
    gridWindow[3] = (*accepted)[3];
    Appendf(report, "Using Grid: %g x %g, aspect %g\n", gridWindow[2] - gridWindow[0], gridWindow[3] - gridWindow[1],
            (gridWindow[2] - gridWindow[0]) / (gridWindow[3] - gridWindow[1]));
  } else if (fixedSize.x > 0) {
    outWidth = fixedSize.x, outHeight = fixedSize.y;
    const int p = padding;
    liveArea[0] = p, liveArea[1] = p, liveArea[2] = outWidth - p, liveArea[3] = outHeight - p;
    // The window's shape in output pixels. The live area takes this shape inside the padding and
    // is centred on the axis with room to spare: for 1920x1080 without padding and a shape of 2,
    // it is 960 high and covers rows 60 to 1020.
    const double u = (gridWindow[2] - gridWindow[0]) / ((gridWindow[3] - gridWindow[1]) * q);
    const int lw = outWidth - 2 * p, lh = outHeight - 2 * p;
    if (u >= double(lw) / lh) {
      const int live = int(std::rint(lw / u)), extra = lh - live;
      liveArea[1] = p + extra / 2;
      liveArea[3] = liveArea[1] + live;
    } else {
      const int live = int(std::rint(u * lh)), extra = lw - live;
      liveArea[0] = p + extra / 2;
      liveArea[2] = liveArea[0] + live;
    }
  } else {
    int liveWidth, liveHeight;
    if (maintainSharpness) {
      // Averages the spacing of neighbouring nodes around the grid's origin, to give the output
      // about as many pixels per cell as the source has there.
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
      // The image is 2 units high, hence the halving: a mean spacing of 0.2 in a source 1000
      // pixels high is 100 pixels a cell. Without neighbouring nodes v is 0 and the live area
      // comes out empty.
      double v = count > 0 ? sum / count / 2 * srcHeight : 0;
      if (srcPixelAspect < 1) v /= srcPixelAspect;
      v = std::rint(v);
      liveWidth = int(std::rint((gridWindow[2] - gridWindow[0]) * v * (1 + border)));
      liveHeight = int(std::rint((gridWindow[3] - gridWindow[1]) * v * (1 + border)));
    } else {
      // Sizes are worked out in square pixels first. The source is brought to them by stretching
      // one axis and never by shrinking: at pixel aspect 2 the width doubles, at 0.5 the height
      // does.
      if (srcPixelAspect >= 1) {
        liveWidth = int(std::rint(srcPixelAspect * srcWidth * (1 + border)));
        liveHeight = int(std::rint((1 + border) * srcHeight));
      } else {
        liveWidth = int(std::rint((1 + border) * srcWidth));
        liveHeight = int(std::rint((1 + border) * srcHeight / srcPixelAspect));
      }
      const double v = double(liveWidth) / liveHeight,
                   u = (gridWindow[2] - gridWindow[0]) / (gridWindow[3] - gridWindow[1]);
      // One side is cut down to the window's proportions: 1920x1080 with u = 1.5 becomes
      // 1620x1080.
      if (v >= u)
        liveWidth = int(std::rint(u * liveHeight));
      else
        liveHeight = int(std::rint(liveWidth / u));
    }
    const int p = padding;
    outWidth = liveWidth + 2 * p, outHeight = liveHeight + 2 * p;
    liveArea[0] = p, liveArea[1] = p, liveArea[2] = p + liveWidth, liveArea[3] = p + liveHeight;
    // The source's aspect is reached by adding empty columns or rows around the live area, not by
    // scaling it. 1620x1080 at aspect 1.7778 gains 300 columns, and the live area moves right by
    // 150.
    if (sameAspect) {
      const double current = double(outWidth) / outHeight;
      if (srcAspect > current) {
        const int added = int(std::rint(srcAspect * outHeight - outWidth));
        outWidth += added, liveArea[0] += added / 2, liveArea[2] += added / 2;
      } else {
        const int added = int(std::rint(outWidth / srcAspect - outHeight));
        outHeight += added, liveArea[1] += added / 2, liveArea[3] += added / 2;
      }
    }
    // Goes back from square pixels to the source's by shrinking the axis that was stretched. This
    // follows the aspect step, which compares sizes as square pixels.
    if (!squarePixels && std::abs(srcPixelAspect - 1) > 1e-6) {
      if (srcPixelAspect >= 1) {
        // The length is taken before the start is rescaled, or it would mix old and new units.
        const int live = liveArea[2] - liveArea[0];
        liveArea[0] = int(std::rint(liveArea[0] / srcPixelAspect));
        liveArea[2] = liveArea[0] + int(std::rint(live / srcPixelAspect));
        outWidth = int(std::rint(outWidth / srcPixelAspect));
      } else {
        const int live = liveArea[3] - liveArea[1];
        liveArea[1] = int(std::rint(liveArea[1] * srcPixelAspect));
        liveArea[3] = liveArea[1] + int(std::rint(live * srcPixelAspect));
        outHeight = int(std::rint(outHeight * srcPixelAspect));
      }
    }
    if (multipleOf16) {
      // The remainder of a negative number is negative in C++, hence the second one: 1910 gives
      // -6, then 10, and the width becomes 1920. A width of 1920 gives 0. Rows are added in
      // proportion, 5 for a height of 1000.
      const int e = ((-outWidth) % 16 + 16) % 16;
      const int addedRows = int(std::rint(double(e) * outHeight / outWidth));
      outWidth += e, liveArea[0] += e / 2, liveArea[2] += e / 2;
      outHeight += addedRows, liveArea[1] += addedRows / 2, liveArea[3] += addedRows / 2;
    }
  }
  outPixelAspect = q;
  outAspect = q * outWidth / outHeight;
  Appendf(report, "Output: %dx%d, live X [%d,%d) Y [%d,%d) aspect %.3f pixel aspect %.3f\n", outWidth, outHeight,
          liveArea[0], liveArea[2], liveArea[1], liveArea[3], outAspect, outPixelAspect);
  // Also guards the divisions below, which need a window and a live area that aren't empty.
  if (liveArea[2] <= liveArea[0] || liveArea[3] <= liveArea[1] || gridWindow[2] <= gridWindow[0] ||
      gridWindow[3] <= gridWindow[1]) {
    message = "The output has no room for the grid.";
    return false;
  }
  // With live columns 100 to 1100 and a window from -5 to 5, the scale is 100 and the offset 600,
  // so grid 0 falls on pixel 600. The inverse has scale 0.01 and offset -6.
  gridToPixelScale[0] = (liveArea[2] - liveArea[0]) / (gridWindow[2] - gridWindow[0]),
  gridToPixelScale[1] = (liveArea[3] - liveArea[1]) / (gridWindow[3] - gridWindow[1]);
  gridToPixelOffset[0] = liveArea[0] - gridToPixelScale[0] * gridWindow[0],
  gridToPixelOffset[1] = liveArea[1] - gridToPixelScale[1] * gridWindow[1];
  for (int k = 0; k < 2; ++k) {
    pixelToGridScale[k] = 1 / gridToPixelScale[k];
    pixelToGridOffset[k] = -gridToPixelOffset[k] * pixelToGridScale[k];
  }
  return true;
}

// Scales the plate width by the growth in pixels and by the source pixels per output pixel along a
// horizontal span. For 36 mm, a width going from 2000 to 3000, and 1500 source pixels shown across
// 2000, it is 36 x 1.5 x 0.75 = 40.5 mm. When the span can't be measured, 999.0 is stored and the
// run goes on.
void RectiFit::UpdatePlateWidth() {
  GridProbe probe;
  double sourceSpan = 0, outputSpan = 0;
  if (onePass) {
    outputSpan = outWidth;
    MvPoint left, right;
    // Measures between the output's left and right edges at mid-height, mapped through the grid
    // into source pixels.
    const double y = outHeight / 2.0 * pixelToGridScale[1] + pixelToGridOffset[1];
    if (!GridToImage(probe, outWidth * pixelToGridScale[0] + pixelToGridOffset[0], y, &right) ||
        !GridToImage(probe, pixelToGridOffset[0], y, &left)) {
      outPlateWidth = 999.0;
      return;
    }
    sourceSpan = right.x - left.x;
  } else {
    // Measures between the first and last nodes of the row at Y = 0, whose image positions are
    // known directly.
    const GridLine* row = rowLines.Find(0);
    if (!row || row->Count() == 0) {
      outPlateWidth = 999.0;
      return;
    }
    const double first = std::rint(row->positions.front()), last = std::rint(row->positions.back());
    outputSpan = gridToPixelScale[0] * (last - first);
    const auto px = [&](double x) { return (x * invAspect + 1) / 2 * srcWidth - 0.5; };
    sourceSpan = px(row->xs.back()) - px(row->xs.front());
  }
  outPlateWidth = srcPlateWidth * (double(outWidth) / srcWidth) * (sourceSpan / outputSpan);
  Appendf(report, "Plate width changes from %.3lf mm to %.3lf mm (%.2lf%%)\n", srcPlateWidth, outPlateWidth,
          outPlateWidth * 100 / srcPlateWidth);
}

namespace {

// The map's pixel for a target position (continuous pixels of a w x h target).
void PutTarget(float* rgb, uint8_t* alpha, MvPoint target, bool inRange, int w, int h, bool clip) {
  double blue;
  // Clamping keeps the coordinates within the target, and blue then reports only grid range.
  // Without it, positions past an edge are written as they are, and blue also marks those.
  if (clip) {
    target.x = std::clamp(target.x, 0.0, double(w));
    target.y = std::clamp(target.y, 0.0, double(h));
    blue = inRange ? 0.0 : 1.0;
  } else {
    const bool outside = target.x < 0 || target.x >= w || target.y < 0 || target.y >= h;
    blue = outside || !inRange ? 1.0 : 0.0;
  }
  // Fractions of the target, with green counted up from the bottom: (480, 270) in 1920x1080 is
  // stored as (0.25, 0.75).
  rgb[0] = float(target.x / w);
  rgb[1] = float(1 - target.y / h);
  rgb[2] = float(blue);
  *alpha = inRange ? 255 : 0;
}

}  // namespace

// Called before each map. The total is at least 1 because StepProgress divides by it.
void RectiFit::StartProgress(int total) {
  std::lock_guard lock(progressLock);
  progressDone = 0;
  progressTotal = std::max(total, 1);
  progressNext = 0;
}

// Called from the worker threads. The count and the threshold change together under the lock, so
// only the thread that reaches a threshold reports it.
void RectiFit::StepProgress(int kind) {
  if (!progress_) return;
  int percent, count;
  {
    std::lock_guard lock(progressLock);
    count = ++progressDone;
    percent = int(int64_t(count) * 100 / progressTotal);
    if (percent < progressNext) return;
    // Moves to the next even percentage: at 7 with a threshold of 6, the next report comes at 8.
    // This keeps reports far rarer than finished items.
    progressNext = std::max(progressNext + 2, percent + 2 - percent % 2);
    if (percent == 0) return;
  }
  const bool undistort = kind == 1;
  // The two maps share one bar: the first fills 0 to 50 percent, the second 50 to 100.
  progress_->SetFraction((undistort ? percent / 2 : 50 + percent / 2) / 100.0);
  char text[64];
  std::snprintf(text, sizeof text, "%s: %d/%d", undistort ? "Undistort map" : "Redistort map", count, progressTotal);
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
  // One worker for each parallel slot, so that Run needs no lock for its scratch data. The buffers
  // take outWidth, so PlanOutput must have run before.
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
      // The row is refilled because pixels that can't be mapped are skipped below; they would
      // otherwise show the values of the row computed before.
      std::ranges::fill(worker.rgb, fill_);
      std::ranges::fill(worker.alpha, uint8_t(0));
      for (int j = 0; j < fit_.outWidth; ++j) {
        MvPoint pixel;
        bool inRange = false;
        // Half a pixel is added to sample at the pixel's centre, before the plan's linear mapping
        // takes it to grid coordinates.
        if (!fit_.GridToImage(worker.probe, (j + 0.5) * fit_.pixelToGridScale[0] + fit_.pixelToGridOffset[0],
                              (i + 0.5) * fit_.pixelToGridScale[1] + fit_.pixelToGridOffset[1], &pixel, nullptr,
                              nullptr, nullptr, &inRange))
          continue;
        PutTarget(&worker.rgb[size_t(3 * j)], &worker.alpha[size_t(j)], pixel, inRange, fit_.srcWidth, fit_.srcHeight,
                  fit_.clampOutOfRange);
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
        across_((fit.srcWidth - 1) / kTile + 1),
        down_((fit.srcHeight - 1) / kTile + 1),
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
  // Tiles are numbered row by row: with 30 across, tile 31 starts at pixel (64, 64). Tiles at the
  // right and bottom edges may be smaller.
  void RunTile(RectifyWorker& worker, int n) {
    const int width = fit_.srcWidth, height = fit_.srcHeight;
    const double aspect = fit_.srcAspect;
    const int x0 = (n % across_) * kTile, y0 = (n / across_) * kTile;
    const int tw = std::min(kTile, width - x0), th = std::min(kTile, height - y0);
    // In the units of imagePoints, x times the aspect, so that the distances below can be
    // compared.
    const MvPoint centre{((x0 + tw / 2 + 0.5) * 2 / width - 1) * aspect, (y0 + th / 2 + 0.5) * 2 / height - 1};
    size_t nearest = 0;
    double best = 1e300;
    for (size_t k = 0; k < fit_.imagePoints.size(); ++k) {
      const double d = std::pow(fit_.imagePoints[k].x - centre.x, 2) + std::pow(fit_.imagePoints[k].y - centre.y, 2);
      if (d < best) best = d, nearest = k;
    }
    // Run has made sure that there are points. Each pixel of the tile starts from this node and
    // not from its neighbour's result, so one failed search can't mislead the next.
    const MvPoint start = fit_.gridPoints[nearest];
    for (int y = y0; y < y0 + th; ++y) {
      std::fill_n(worker.rgb.begin(), 3 * tw, fill_);
      std::fill_n(worker.alpha.begin(), tw, uint8_t(0));
      for (int x = x0; x < x0 + tw; ++x) {
        const MvPoint target{((x + 0.5) * 2 / width - 1) * aspect, (y + 0.5) * 2 / height - 1};
        // The flag is that of the last evaluation: after a 20th step the final point is one step past it.
        bool inRange = false;
        const std::optional<MvPoint> g = fit_.ImageToGrid(worker.probe, start, target, &inRange);
        if (!g) continue;
        // The grid position found is taken to output pixels, and so judged against the output's
        // size, not the source's.
        PutTarget(&worker.rgb[size_t(3 * (x - x0))], &worker.alpha[size_t(x - x0)],
                  {fit_.gridToPixelScale[0] * g->x + fit_.gridToPixelOffset[0],
                   fit_.gridToPixelScale[1] * g->y + fit_.gridToPixelOffset[1]},
                  inRange, fit_.outWidth, fit_.outHeight, fit_.clampOutOfRange);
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

// The map has the output's size and holds source positions, so it carries the output's pixel
// aspect.
bool RectiFit::WriteUndistortMap(const std::string& path) {
  ImgPtr map = ImgBuffer::Create(outWidth, outHeight, kDepthFloat);
  if (writeAlpha) map->AllocateAlpha();
  RectifyUnMapTask task(*this, *map, writeAlpha == 2 ? 0.0f : 1.0f);
  StartProgress(outHeight);
  RunParallel(task, outHeight, 4);
  // Checked before saving, because a cancelled task leaves rows unfilled.
  if (Cancelled()) return false;
  if (progress_) progress_->SetStage("Writing undistort map");
  return SaveImageFile(path, *map, compression, outPixelAspect);
}

// The counterpart of the undistort map: the source's size and pixel aspect, holding output
// positions.
bool RectiFit::WriteRedistortMap(const std::string& path) {
  ImgPtr map = ImgBuffer::Create(srcWidth, srcHeight, kDepthFloat);
  if (writeAlpha) map->AllocateAlpha();
  RectifyReMapTask task(*this, *map, writeAlpha == 2 ? 0.0f : 1.0f);
  StartProgress(task.TileCount());
  RunParallel(task, task.TileCount(), 1);
  if (Cancelled()) return false;
  if (progress_) progress_->SetStage("Writing redistort map");
  return SaveImageFile(path, *map, compression, srcPixelAspect);
}

void RectiFit::AppendSettingsReport(std::string& message, double seconds) const {
  Appendf(message, "Rectify Grid (%.1f secs):    %s-Pass\n", seconds, onePass ? "One" : "Two");
  Appendf(message, "Maintain sharpness: %s    ", YesNo(maintainSharpness));
  Appendf(message, "Square pixels: %s    ", YesNo(squarePixels));
  // The parser stored the percentage as a fraction; this turns it back.
  Appendf(message, "Border: %g\n", border * 100);
  Appendf(message, "Padding: %d    ", padding);
  Appendf(message, "Same aspect: %s    ", YesNo(sameAspect));
  Appendf(message, "Multiple of 16: %s\n", YesNo(multipleOf16));
  // The letter is reversed: clamping on means that no out-of-range values are written.
  Appendf(message, "Out of range: %s    ", clampOutOfRange ? "N" : "Y");
  Appendf(message, "Write alpha: %s    ", YesNo(writeAlpha != 0));
  Appendf(message, "Compression: %s\n", compression.c_str());
  message += report;
}

// Options come first since they choose the source of the points, the layout needs the points, and
// the maps need the layout. The outcome is marked ok only after both maps are written; if the
// second fails, the first stays on disk.
RectifyOutcome RectiFit::Run(int frameIn, const std::string& undistortPath, const std::string& redistortPath,
                             const std::string& options, Progress& progress) {
  RectifyOutcome outcome;
  frame = frameIn;
  if (!setupError.empty()) {
    outcome.message = setupError;
    return outcome;
  }
  if (!ParseOptions(options, outcome.message)) return outcome;
  QueryPerformanceCounter(&startTicks);
  if (!dataFile.empty())
    ReadPointFile();
  else
    ReadGridTrackers();
  if (fitEnables & 1) FitPolynomial();
  // Tested after the optional fit, and before anything that relies on having points. At least four
  // are needed.
  if (gridPoints.size() <= 3) {
    outcome.message = "Too few trackers to calibrate.";
    return outcome;
  }
  if (correctTilt) CorrectTilt();
  if (!PlanOutput(outcome.message)) return outcome;
  UpdatePlateWidth();
  progress_ = &progress;
  // The progress object belongs to the caller, so the pointer to it is cleared on every way out
  // from here on.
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
  outcome.plateWidth = outPlateWidth;
  // Starting from startTicks makes the elapsed time zero if the counter can't be read.
  int64_t now = startTicks;
  QueryPerformanceCounter(&now);
  AppendSettingsReport(outcome.message, double(now - startTicks) * secondsPerTick);
  if ((fitEnables & 1) && dataFile.empty()) LogLinearMapping();
  LogQuietText(outcome.message);
  return outcome;
}
