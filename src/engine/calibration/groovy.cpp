/*
 * Measures how well a lens model explains a filmed grid whose trackers have known grid
 * coordinates. ReadTrackers must run before any fit, since it builds the per-tracker records,
 * counts the trackers on each frame and sizes the error buffer. For one frame, FitGrid turns
 * tracker positions into rays, solves linearly for the matrix that carries grid points to those
 * rays, and projects the points back through the model to get squared errors. Error, SetErrors and
 * FrameError combine such per-frame results into one figure for the shot, for each tracker or for
 * one frame.
 */
#include "engine/calibration/groovy.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "core/math/mat_view.h"
#include "core/math/matrix.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

Groovy::Groovy(MrvI& sceneIn, int objectIn) : MvLensSolver(sceneIn, objectIn) {
  // The end frame is included: a shot from 10 to 19 has 10 frames.
  if (shot >= 0) frameCount = std::max(0, Db(scene).Get<int>(SHOT, shot, SHOT_END) - shotStart + 1);
  frameTrackerCounts.assign(size_t(frameCount), 0);
  frameErrorSums.assign(size_t(frameCount), 0);
  framePointCounts.assign(size_t(frameCount), 0);
}

namespace {

// Adds the upper part onto the lower, halving the length each time, so that the total of n values takes log2(n)
// vectorised passes. The values are used up; the total is left in the first.
double HalvingSum(double* values, int count) {
  if (count <= 0) return 0;
  int half = 1;
  while (half * 2 < count) half *= 2;
  // For 5 values, the fifth is added to the first, then the upper two of four to the lower two,
  // then the second to the first.
  for (int n = count; n > 1; n = half, half /= 2) AddDoubles(values, values + half, n - half);
  return values[0];
}

// Reads a decimal number (sign and fraction allowed, leading blanks skipped) from the front of `text`, moving past it.
// Hexadecimal forms are not numbers here, so the "0x" of a column-0 name such as Grid0x-5 reads as 0 and the "x".
bool ReadDecimal(std::string_view& text, double& value) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed
  // beforehand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc()) return false;
  text.remove_prefix(size_t(end - text.data()));
  return true;
}

// The grid column and row of a name "Grid" column "x" row; text after the row is ignored.
bool ReadGridName(std::string_view name, double& column, double& row) {
  if (!name.starts_with("Grid")) return false;
  name.remove_prefix(4);
  if (!ReadDecimal(name, column) || !name.starts_with('x')) return false;
  name.remove_prefix(1);
  return ReadDecimal(name, row);
}

}  // namespace

// Lists every record, including those marked unusable.
void Groovy::UsedTrackers(std::vector<int>& list) const {
  list.clear();
  list.reserve(trackers.size());
  for (const GroovyTracker& r : trackers) list.push_back(r.tracker);
}

std::vector<int> Groovy::GetTrackers() const {
  std::vector<int> list;
  UsedTrackers(list);
  return list;
}

void Groovy::ReadTrackers() {
  trackers.clear();
  planar = true;
  std::fill(frameTrackerCounts.begin(), frameTrackerCounts.end(), 0);
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    GroovyTracker r;
    r.owner = this;
    r.tracker = tracker;
    r.name = Trackers(scene).GetTkName(tracker);
    r.frameCount = frameCount;
    // Only a tracker locked on all three axes takes its coordinates from its seed, and only this
    // way can a point leave the plane z = 0; any other needs a grid name.
    if ((Db(scene).GetOr(0, TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_XYZ) == TKLOCK_XYZ) {
      const Vector seed = Db(scene).GetOr(Vector{}, TRACKER, tracker, TRACKER_SEED);
      r.gridX = seed.x, r.gridY = seed.y, r.gridZ = seed.z;
    } else {
      double x = 0, y = 0;
      if (ReadGridName(r.name, x, y))
        r.gridX = x, r.gridY = y, r.gridZ = 0;
      else
        r.unusable = true;
    }
    if (r.gridZ != 0) planar = false;
    r.valid.assign(size_t(frameCount), 0);
    r.positions.assign(size_t(frameCount), {});
    bool any = false;
    for (int j = 0; j < frameCount; ++j) {
      MvPoint p;
      if (!(Trackers(scene).GetTkPos(tracker, shotStart + j, p) & TK_VALID)) continue;
      r.valid[size_t(j)] = 1;
      r.positions[size_t(j)] = p;
      // Unusable trackers are counted too, so reaching `mintrackers` does not guarantee a fit;
      // FitGrid checks its own number of equations.
      ++frameTrackerCounts[size_t(j)];
      any = true;
    }
    if (!any) r.unusable = true;
    trackers.push_back(std::move(r));
  }
  trackerCount = int(trackers.size());
  int last = -1;
  for (int j = 0; j < frameCount; ++j)
    if (frameTrackerCounts[size_t(j)] >= mintrackers) last = j;
  // Cuts only the tail. With a minimum of 8, counts of 9, 3, 8, 2 leave three frames, and the thin
  // second one is skipped later. If no frame qualifies the count is 0. The records keep their full
  // length.
  frameCount = last + 1;
  pointErrors.assign(trackers.size(), 0);
}

// As Matrix::SvdNullVector: the smallest singular value below 1e30, the first of equal ones winning.
bool Groovy::NullVector(int rows, int unknowns) {
  decomposed_.Resize(rows, unknowns);
  // The decomposition works on a copy, so the equations in `design_` are preserved.
  std::copy_n(design_.Data(), size_t(rows) * size_t(unknowns), decomposed_.Data());
  v_.Resize(unknowns, unknowns);
  singular_.Resize(unknowns, 1);
  solution_.Resize(unknowns, 1);
  // The solution's room is the decomposition's scratch until it is filled.
  if (SvdDecompose(decomposed_.Data(), v_.Data(), rows, unknowns, singular_.Data(), solution_.Data()) != kSvdSuccess)
    return false;
  int best = 0;
  double smallest = 1e30;
  for (int k = 0; k < unknowns; ++k)
    if (singular_[size_t(k)] < smallest) best = k, smallest = singular_[size_t(k)];
  // NaN never compares as smaller, so if no value was picked, `best` is still 0 and this test
  // rejects a first value that is not finite.
  if (!std::isfinite(singular_[size_t(best)])) return false;
  for (int i = 0; i < unknowns; ++i) solution_[size_t(i)] = v_(i, best);
  return true;
}

// Returns the sum of squared errors at frame `j` and adds the number of points to `count`. When no
// fit is possible it returns 0 and leaves `count` alone, which lets callers tell that from a
// perfect fit.
double Groovy::FitGrid(int j, double& count, bool depth) {
  if (trackers.empty() || !model) return 0;
  const int unknowns = depth ? 12 : 9;
  design_.Resize(2 * int(trackers.size()), unknowns);
  int n = 0;
  for (const GroovyTracker& r : trackers) {
    if (r.unusable || !r.valid[size_t(j)]) continue;
    const Vector ray = ImageToRay(r.positions[size_t(j)]);
    if (ray.z == 0) continue;
    // The mapped point q must be parallel to the ray, so q.x + h * q.z = 0 and q.y + g * q.z = 0;
    // each tracker thus gives two rows that are linear in the matrix entries.
    const double h = -ray.x / ray.z, g = -ray.y / ray.z, X = r.gridX, Y = r.gridY, Z = r.gridZ;
    double *first = design_.Row(n++), *second = design_.Row(n++);
    if (!depth) {
      std::ranges::copy(std::initializer_list<double>{X, Y, 1, 0, 0, 0, h * X, h * Y, h}, first);
      std::ranges::copy(std::initializer_list<double>{0, 0, 0, X, Y, 1, g * X, g * Y, g}, second);
    } else {
      std::ranges::copy(std::initializer_list<double>{X, Y, Z, 1, 0, 0, 0, 0, h * X, h * Y, h * Z, h}, first);
      std::ranges::copy(std::initializer_list<double>{0, 0, 0, 0, X, Y, Z, 1, g * X, g * Y, g * Z, g}, second);
    }
  }
  // The flat case needs five trackers (10 rows for 9 unknowns), the one with depth six.
  if (n < unknowns || !NullVector(n, unknowns)) return 0;
  double* m = solution_.Data();
  // A null vector is known only up to its sign. The last entry is the z of the grid origin's ray,
  // and making it non-positive settles which way the rays point.
  if (m[unknowns - 1] > 0)
    for (int k = 0; k < unknowns; ++k) m[k] = -m[k];
  int measured = 0;
  for (GroovyTracker& r : trackers) {
    if (r.unusable || !r.valid[size_t(j)]) continue;
    const double X = r.gridX, Y = r.gridY, Z = r.gridZ;
    Vector q = !depth ? Vector{m[0] * X + m[1] * Y + m[2], m[3] * X + m[4] * Y + m[5], m[6] * X + m[7] * Y + m[8]}
                      : Vector{m[0] * X + m[1] * Y + m[2] * Z + m[3], m[4] * X + m[5] * Y + m[6] * Z + m[7],
                               m[8] * X + m[9] * Y + m[10] * Z + m[11]};
    q = Normalized(q);
    const MvPoint p = FromLens(model->RayToImage(nullptr, q)), &o = r.positions[size_t(j)];
    // Scaling the y difference puts both axes in the same unit, half the image width.
    const double e2 = (p.x - o.x) * (p.x - o.x) + (p.y - o.y) * (p.y - o.y) * invAspect * invAspect;
    // Kept on the tracker as well, because HalvingSum uses up `pointErrors`.
    r.lastError = e2;
    pointErrors[size_t(measured++)] = e2;
  }
  count += measured;
  return HalvingSum(pointErrors.data(), measured);
}

double Groovy::Error() {
  if (frameCount == 0) return 0;
  std::fill_n(frameErrorSums.begin(), frameCount, 0.0);
  std::fill_n(framePointCounts.begin(), frameCount, 0.0);
  for (int j = 0; j < frameCount; ++j) {
    if (frameTrackerCounts[size_t(j)] >= mintrackers)
      frameErrorSums[size_t(j)] = FitFrame(j, framePointCounts[size_t(j)]);
  }
  const double sum = HalvingSum(frameErrorSums.data(), frameCount);
  const double count = HalvingSum(framePointCounts.data(), frameCount);
  // The halved width turns the result into pixels: 0.001 at a width of 1920 is 0.96. The sums
  // above have used up the per-frame values.
  return count == 0 ? 0 : imageWidth / 2.0 * std::sqrt(sum / count);
}

// Fits every frame again, since `lastError` holds just one frame's value and has to be collected
// before the next fit. The stored errors are not converted to pixels, and a tracker without any
// counted frame keeps its old one.
void Groovy::SetErrors() {
  std::vector<double> sums(trackers.size(), 0), counts(trackers.size(), 0);
  for (int j = 0; j < frameCount; ++j) {
    if (frameTrackerCounts[size_t(j)] < mintrackers) continue;
    double count = 0;
    FitFrame(j, count);
    for (size_t k = 0; k < trackers.size(); ++k)
      if (!trackers[k].unusable && trackers[k].valid[size_t(j)]) sums[k] += trackers[k].lastError, counts[k] += 1;
  }
  for (size_t k = 0; k < trackers.size(); ++k)
    if (counts[k] != 0) Db(scene).Put(std::sqrt(sums[k] / counts[k]), TRACKER, trackers[k].tracker, TRACKER_ERR);
}

double Groovy::FrameError(int j) {
  // The records cover the frames as they were before the cut; mintrackers plays no part here.
  if (trackers.empty() || j < 0 || j >= trackers.front().frameCount) return 0;
  double count = 0;
  const double sum = FitFrame(j, count);
  return count == 0 ? 0 : std::sqrt(sum / count);
}

// The grid coordinates themselves become the solved positions; unusable trackers keep what they
// had.
void Groovy::SaveTrackers() {
  for (const GroovyTracker& r : trackers) {
    if (r.unusable) continue;
    Db(scene).Put(r.Grid(), TRACKER, r.tracker, TRACKER_SOLVE);
    Db(scene).Put(1, TRACKER, r.tracker, TRACKER_ISSOLVED);
    Db(scene).Put(0, TRACKER, r.tracker, TRACKER_WANTFAR);
    Db(scene).Put(0, TRACKER, r.tracker, TRACKER_GOTFAR);
  }
}

void Groovy::RemoveRolling(double amount) {
  // y runs over 2 from edge to edge, so with half of `amount` a row at y is taken k * y frames
  // away from the middle row.
  const float k = float(amount / 2);
  for (GroovyTracker& r : trackers) {
    // Velocities need the uncorrected neighbours, and the loop overwrites the positions, hence the
    // copy.
    const std::vector<MvPoint> before = r.positions;
    const int frames = int(before.size());
    for (int j = 0; j < frames; ++j) {
      if (!r.valid[size_t(j)]) continue;
      const float x = float(before[size_t(j)].x), y = float(before[size_t(j)].y);
      const bool back = j > 0 && r.valid[size_t(j - 1)], ahead = j + 1 < frames && r.valid[size_t(j + 1)];
      float vx = 0, vy = 0;
      // Below 0 the previous frame is preferred, otherwise the next, with the other as fallback. A
      // position with neither has zero velocity and stays in place.
      const bool useBack = y < 0 ? back : !ahead && back, useAhead = y < 0 ? !back && ahead : ahead;
      if (useBack) vx = x - float(before[size_t(j - 1)].x), vy = y - float(before[size_t(j - 1)].y);
      if (useAhead) vx = float(before[size_t(j + 1)].x) - x, vy = float(before[size_t(j + 1)].y) - y;
      // Two successive sightings are 1 + k * vy frames apart, not 1, so dividing by this gives the
      // motion per frame. With amount 0.5, y 0.8, vx 0.02 and vy 0, x moves by -0.004.
      const float d = 1 + k * vy;
      r.positions[size_t(j)] = {double(x - k * y * vx / d), double(y - k * y * vy / d)};
    }
  }
}
