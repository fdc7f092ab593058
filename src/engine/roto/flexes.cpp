/*
 * Creates, copies, deletes and measures flexes, and rewrites their solved points at even spacing
 * along the curve. Code that needs a flex's shape starts from FlexPoints, which picks the solved
 * list or the seed list; the spline builders fit a curve through those points, and the arc-length
 * table turns a fraction of that curve's length back into its parameter. Both resampling functions
 * read through the table and store into FLEX_WAY, so resampling an unsolved flex makes it count as
 * solved. Curves refer to their flex by index, so deleting one must also renumber the owners of
 * the others.
 */
#include "engine/roto/flexes.h"

#include <algorithm>
#include <cmath>

#include "core/base/unique_id.h"
#include "core/math/spline.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/roto/item_names.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"

Vector FlexPointSpline::At(double u) const {
  if (points.empty()) return {};
  return CubicSplineEval3(index.data(), points.data(), second.data(), int(points.size()), u);
}

namespace {

// Each interval of the arc-length table is measured by this many chords.
constexpr int kChordsPerInterval = 24;
constexpr int kFewestIntervals = 1000;

// The points come back as a copy, so a caller can rewrite the list while still working from them.
// A missing list and an empty one both give an empty vector.
std::vector<Vector> ReadPoints(const MrvI& scene, int flex, int attribute) {
  if (Db(scene).CountOrZero(FLEX, flex, attribute) == 0) return {};
  const auto list = Db(scene).List<Vector>(FLEX, flex, attribute);
  return {list.begin(), list.end()};
}

// The list is created if absent and emptied before the puts, so that a result shorter than the
// last leaves no old points beyond its end.
void WriteSolvedPoints(MrvI& scene, int flex, const std::vector<Vector>& points) {
  Scene& db = Db(scene);
  if (!db.Has(FLEX, flex, FLEX_WAY)) db.NewList(Vector{}, FLEX, flex, FLEX_WAY);
  db.Clear(FLEX, flex, FLEX_WAY);
  for (size_t i = 0; i < points.size(); ++i) db.Put(points[i], FLEX, flex, FLEX_WAY, int(i));
}

}  // namespace

// Walks the parameter from 0 to 1 in m equal intervals, adding up chords, then fits the parameter
// as a function of the normalised length. The old table is cleared first, so a table can be built
// again for another flex.
double ArcLengthTable::Build(const MrvI& scene, int flex) {
  spline = NewFlexLocalSpline(scene, flex);
  s.clear();
  u.clear();
  second.clear();
  length = 0;
  const int n = int(spline.points.size());
  if (n < 2) return 0;
  // With 32 points, 24 * 32 = 768 is below the floor and 1000 intervals are used; from 42 points,
  // 24 * 42 = 1008, the number grows with the points.
  const int m = kChordsPerInterval * n > kFewestIntervals ? kChordsPerInterval * n : kFewestIntervals;
  s.assign(m + 1, 0.0);
  u.assign(m + 1, 0.0);
  // Carried from one interval into the next, so that the chords form one unbroken chain and no
  // stretch is skipped or counted twice.
  Vector previous = spline.At(0);
  for (int i = 1; i <= m; ++i) {
    const double u0 = double(i - 1) / m, u1 = double(i) / m;
    double piece = 0;
    for (int k = 1; k <= kChordsPerInterval; ++k) {
      const Vector next = spline.At(u0 + k * (u1 - u0) / kChordsPerInterval);
      piece += Distance(next, previous);
      previous = next;
    }
    u[i] = u1;
    s[i] = s[i - 1] + piece;
  }
  // Taken before the division below, which turns the last entry into 1. When all points coincide
  // the length is 0 and the fractions are left undivided.
  length = s[m];
  if (length > 0) {
    for (double& value : s) value /= length;
  }
  // A zero-length piece repeats a fraction; the fit needs them strictly increasing, so such entries are dropped.
  std::vector<double> fs, fu;
  // The first of several equal fractions is kept: s of 0, 0, 0.5, 1 at u of 0, 1/3, 2/3, 1 becomes
  // 0, 0.5, 1 at 0, 2/3, 1.
  for (int i = 0; i <= m; ++i) {
    if (fs.empty() || s[i] > fs.back()) {
      fs.push_back(s[i]);
      fu.push_back(u[i]);
    }
  }
  s = std::move(fs);
  u = std::move(fu);
  second.assign(s.size(), 0.0);
  if (s.size() > 2) SplineSecondDerivatives(s.data(), u.data(), int(s.size()), second.data());
  return length;
}

// Needs Build first; a table left empty because the flex had fewer than two points answers 0.
double ArcLengthTable::ParameterAt(double fraction) const {
  if (s.empty()) return 0;
  return CubicSplineEval(s.data(), u.data(), second.data(), int(s.size()), fraction);
}

int FlexCount(const MrvI& scene) { return Db(scene).CountOrZero(FLEX); }

// The new flex goes in at the current count, so existing indices, and the curves that hold them,
// stay valid.
int NewFlex(MrvI& scene) {
  Scene& db = Db(scene);
  const int flex = FlexCount(scene);
  const std::string name = FirstFreeName(scene, FLEX, FLEX_NAME, "Flex");
  const Address at{FLEX, flex};
  db.NewNodeTab(at);
  db.PutS(name, at, FLEX_NAME);
  db.Put(1, at, FLEX_SHOW);
  // -1 means no carrying object; GetFlexTransform then gives the identity.
  db.Put(-1, at, FLEX_OBJ);
  db.NewList(Vector{}, at, FLEX_SEED);
  // Left empty, which is what makes the flex count as unsolved and FlexPoints fall back to the
  // seeds.
  db.NewList(Vector{}, at, FLEX_WAY);
  db.Put(1.0, at, FLEX_STIFFNESS);
  db.Put(1.0, at, FLEX_STRETCH);
  db.Put(1.0, at, FLEX_ENDISHNESS);
  db.Put(Vector{}, at, FLEX_START);
  db.Put(1, at, FLEX_START_MODE);
  db.Put(Vector{}, at, FLEX_END);
  db.Put(1, at, FLEX_END_MODE);
  db.Put(32, at, FLEX_POINT_COUNT);
  db.Put(0.0, at, FLEX_ERR);
  db.Put(0, at, FLEX_HAS_START);
  db.Put(0, at, FLEX_HAS_END);
  db.Put(Ruid{NewUniqueId()}, at, FLEX_RUID);
  db.Put(kDefaultFlexColor, at, FLEX_COLOR);
  db.Put(1, at, FLEX_EXPORTABLE);
  db.Put(0, at, FLEX_LOCK);
  return flex;
}

void SetFlexName(MrvI& scene, int flex, std::string_view name) { Db(scene).PutS(name, FLEX, flex, FLEX_NAME); }

bool FlexNameUsed(const MrvI& scene, std::string_view name) { return NameUsedExactly(scene, FLEX, FLEX_NAME, name); }

int CloneFlex(MrvI& scene, int flex) {
  Scene& db = Db(scene);
  const int copy = FlexCount(scene);
  const std::string name = CopyName(db.GetS(FLEX, flex, FLEX_NAME),
                                    [&](const std::string& candidate) { return FlexNameUsed(scene, candidate); });
  // The whole node is copied first, and the id and name are put afterwards; the other way round
  // the copy would overwrite them with the source's.
  db.CopyNodes(1, db, {FLEX, copy}, {FLEX, flex});
  db.Put(Ruid{NewUniqueId()}, FLEX, copy, FLEX_RUID);
  db.PutS(name, FLEX, copy, FLEX_NAME);
  return copy;
}

void DeleteFlex(MrvI& scene, int flex) {
  Scene& db = Db(scene);
  db.Delete(1, FLEX, flex);
  // The index advances only when the curve stays, since a deletion brings the next curve into the
  // same slot. Deleting flex 1 from curves owned by 0, 1, 2 removes the second, then finds the
  // third at index 1 and changes its owner from 2 to 1.
  for (int curve = 0; curve < db.CountOrZero(CURVE);) {
    const int owner = db.Get<int>(CURVE, curve, CURVE_FLEX);
    if (owner == flex) {
      db.Delete(1, CURVE, curve);
      // CURVEKEY runs parallel to CURVE by index, so both lose the same entry or later curves
      // would pair with the wrong keys.
      db.Delete(1, CURVEKEY, curve);
      continue;
    }
    if (owner > flex) db.Put(owner - 1, CURVE, curve, CURVE_FLEX);
    ++curve;
  }
}

bool IsFlexLocked(const MrvI& scene, int flex) { return Db(scene).GetOr(0, FLEX, flex, FLEX_LOCK) != 0; }

// A negative index is turned away before the lock is asked about. On a solved flex the seed is
// stored, but FlexPoints goes on returning the solved points.
bool SetFlexSeedPoint(MrvI& scene, int flex, int index, const Vector& point) {
  if (index < 0 || Windows(scene).RefusesEdit({FLEX, flex, FLEX_LOCK})) return false;
  if (!Db(scene).Has(FLEX, flex, FLEX_SEED)) Db(scene).NewList(Vector{}, FLEX, flex, FLEX_SEED);
  Db(scene).Put(point, FLEX, flex, FLEX_SEED, index);
  return true;
}

bool FlexIsSolved(const MrvI& scene, int flex) { return Db(scene).CountOrZero(FLEX, flex, FLEX_WAY) > 0; }

std::vector<Vector> FlexPoints(const MrvI& scene, int flex) {
  return ReadPoints(scene, flex, FlexIsSolved(scene, flex) ? FLEX_WAY : FLEX_SEED);
}

// The plain mean of the points, not weighted by length, so a stretch where points crowd together
// pulls it closer.
Vector GetFlexCentroid(const MrvI& scene, int flex) {
  const std::vector<Vector> points = FlexPoints(scene, flex);
  Vector sum;
  for (const Vector& p : points) sum = sum + p;
  return points.empty() ? Vector{} : sum * (1.0 / double(points.size()));
}

double GetFlexError(const MrvI& scene, int flex) { return Db(scene).GetOr(0.0, FLEX, flex, FLEX_ERR); }

Transform GetFlexTransform(const MrvI& scene, int flex, int frame) {
  const Scene& db = Db(scene);
  const int object = db.GetOr(-1, FLEX, flex, FLEX_OBJ);
  if (object < 0) return {};
  const int shot = db.GetOr(-1, OBJECT, object, OBJ_SHOT);
  if (shot < 0) return {};
  const int interlace = db.GetOr(INTERLACE_NONE, SHOT, shot, SHOT_INTLC);
  int limit = db.GetOr(0, SHOT, shot, SHOT_FRAMECNT);
  // Frames of these shots are counted in fields: 100 stored frames give a limit of 200, so 199 is
  // still looked up and 200 gives the identity.
  if (interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD) limit *= 2;
  if (frame >= limit) return {};
  Transform worldFromObject;
  if (!Objects(scene).GetObjTransform(object, frame, worldFromObject)) return {};
  return worldFromObject;
}

int GetFlexNetColor(const MrvI& scene, int flex) {
  const int color = Db(scene).GetOr(kDefaultFlexColor, FLEX, flex, FLEX_COLOR);
  return color == kDefaultFlexColor ? int(PrefColor(UiColor::Flex3DCurve)) : color;
}

std::vector<int> FlexCurves(const MrvI& scene, int flex) {
  std::vector<int> curves;
  for (int curve = 0; curve < Db(scene).CountOrZero(CURVE); ++curve) {
    if (Db(scene).GetOr(-1, CURVE, curve, CURVE_FLEX) == flex) curves.push_back(curve);
  }
  return curves;
}

FlexSpline NewFlexLocalSpline(const MrvI& scene, int flex) {
  FlexSpline spline;
  spline.points = FlexPoints(scene, flex);
  spline.Build();
  return spline;
}

FlexSpline NewFlexSpline(const MrvI& scene, int flex, int frame) {
  FlexSpline spline;
  spline.points = FlexPoints(scene, flex);
  const Transform worldFromObject = GetFlexTransform(scene, flex, frame);
  // Moved before Build, so that the fit is made on world positions.
  for (Vector& p : spline.points) p = TransformPoint(p, worldFromObject);
  spline.Build();
  return spline;
}

FlexPointSpline NewFlexPointSpline(const MrvI& scene, int flex) {
  FlexPointSpline spline;
  spline.points = FlexPoints(scene, flex);
  const int n = int(spline.points.size());
  spline.index.resize(n);
  // Whole-number knots make u count points, not distance: 1.5 lies between points 1 and 2, but not
  // necessarily halfway by length.
  for (int i = 0; i < n; ++i) spline.index[i] = i;
  spline.second.assign(n, Vector{});
  if (n > 2) SplineSecondDerivatives(spline.index.data(), spline.points.data(), n, spline.second.data());
  return spline;
}

double FlexArcLength(const MrvI& scene, int flex) {
  ArcLengthTable table;
  return table.Build(scene, flex);
}

void EquiSpaceFlex(MrvI& scene, int flex, int n) {
  if (n < 2 || FlexPoints(scene, flex).size() < 2) return;
  ArcLengthTable table;
  table.Build(scene, flex);
  std::vector<Vector> points;
  // Dividing by n - 1 puts a point on both ends: n = 5 gives the fractions 0, 0.25, 0.5, 0.75 and
  // 1. The guard on n keeps the divisor from being 0.
  for (int i = 0; i < n; ++i) points.push_back(table.spline.At(table.ParameterAt(double(i) / (n - 1))));
  WriteSolvedPoints(scene, flex, points);
}

void EquiStepFlex(MrvI& scene, int flex, double step) {
  // Written as a negation so that a NaN step is refused along with zero and negative ones.
  if (!(step > 0) || FlexPoints(scene, flex).size() < 2) return;
  ArcLengthTable table;
  const double length = table.Build(scene, flex);
  if (!(length > 0)) return;
  const int k = int(std::floor(length / step));
  std::vector<Vector> points;
  for (int i = 0; i <= k; ++i) points.push_back(table.spline.At(table.ParameterAt(i * step / length)));
  const Vector end = table.spline.At(1.0);
  // A length of 10 with step 3 gives points at 0, 3, 6 and 9, and the remaining 1 earns a further
  // point at 10. With a length of 9.01 the remainder is under 0.03, so the point at 9 is moved to
  // the end and no sliver of a segment is left.
  if (length - k * step >= 0.01 * step)
    points.push_back(end);
  else
    points.back() = end;
  WriteSolvedPoints(scene, flex, points);
}
