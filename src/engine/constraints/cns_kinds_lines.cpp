// Kinds whose result is a plane, a line or a spacing of points, and those that relate two distances or two segments.
#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "engine/constraints/cns_kind_tools.h"
#include "engine/constraints/cns_kinds.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/project/project_hooks.h"

using namespace cns;

namespace {

constexpr const char* kNoTrackers = "No usable trackers to measure the fit.";

// The root mean square of a sum of squares; not a number when nothing was summed.
double RootMean(double sumSquares, int count) {
  return count == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(sumSquares / count);
}

// Plane n.P = d: n = geom[0], (d, 0, 0) = geom[1].
class FlattenPlaneTrace final : public CnsTrace {
 public:
  using CnsTrace::CnsTrace;
  int MinValidTrackers() const override { return 3; }
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 6; }
  int SolvedType() const override { return RESTY_PLANE; }

  bool InitialFit(bool) override {
    const std::vector<Vector> points = Positions(ValidTrackers());
    if (points.size() < 3) return false;
    const auto normal = SpreadDirection(points, true);
    if (!normal) {
      return false;
    }
    geom[0] = *normal;
    geom[1] = {Dot(*normal, Mean(points)), 0, 0};
    return true;
  }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize(), w = PerTrackerWeight();
    const CnsUnknown normal = UnitDirectionUnknown(Slot(*this, 0), geom[0]);
    const CnsUnknown offset{Slot(*this, 1)};
    for (const CrankTracker* t : ValidTrackers()) {
      const Scaled p = ScaledTracker(*t, s);
      CnsEqn eqn(rows, w);
      eqn.AddDot(p.p, p.unknown, geom[0], normal);
      eqn.AddDot({1, 0, 0}, {}, geom[1] * (1 / s), offset, -1);
      eqn.Commit();
    }
    if (frozen) return;
    KeepUnitLength(rows, weight, normal.column, geom[0]);
    PinUnusedColumns(rows, offset, geom[1] * (1 / s));
  }

  std::string ErrorText() const override {
    double sum = 0;
    int count = 0;
    for (const CrankTracker* t : ValidTrackers()) {
      const double d = Dot(geom[0], t->pos) - geom[1].x;
      sum += d * d;
      ++count;
    }
    return Wcu("%lg %s", RootMean(sum, count));
  }
};

// Line through geom[1] along the unit geom[0]; one tracker ties the point along the line.
class StraightenTrace final : public CnsTrace {
 public:
  using CnsTrace::CnsTrace;
  int MinValidTrackers() const override { return 2; }
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 6; }
  int SolvedType() const override { return RESTY_LINE; }

  bool InitialFit(bool) override {
    zeroPtIdx = -1;
    const std::vector<Vector> points = Positions(ValidTrackers());
    if (points.size() < 2) return false;
    std::optional<Vector> direction;
    if (points.size() == 2) {
      const Vector d = points[1] - points[0];
      if (Length(d) > 0) direction = d * (1 / Length(d));
    } else {
      direction = SpreadDirection(points, false);
    }
    if (!direction) {
      return false;
    }
    geom[0] = *direction;
    // The point of the line nearest the origin.
    const Vector c = Mean(points);
    geom[1] = c - geom[0] * Dot(c, geom[0]);
    return true;
  }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize(), w = PerTrackerWeight();
    const std::vector<const CrankTracker*> valid = ValidTrackers();
    ChooseZeroPoint(valid);
    const CnsUnknown direction = UnitDirectionUnknown(Slot(*this, 0), geom[0]);
    const CnsUnknown point{Slot(*this, 1)};
    const Vector x = geom[1] * (1 / s);
    for (const CrankTracker* t : valid) {
      const Scaled p = ScaledTracker(*t, s);
      CnsEqn3 eqn(rows, w);
      eqn.AddLineOffset(p.p, p.unknown, geom[0], direction, x, point);
      eqn.Commit();
    }
    if (frozen) return;
    KeepUnitLength(rows, weight, direction.column, geom[0]);
    if (zeroPtIdx >= 0 && trackerRecs[zeroPtIdx]) {
      const Scaled z = ScaledTracker(*trackerRecs[zeroPtIdx], s);
      CnsEqn tie(rows, 1);
      tie.AddOffsetDot(z.p, z.unknown, x, point, geom[0], direction);
      tie.Commit();
    }
  }

  std::string ErrorText() const override {
    double sum = 0;
    int count = 0;
    for (const CrankTracker* t : ValidTrackers()) {
      const Vector d = t->pos - geom[1];
      sum += Dot(d, d) - Dot(d, geom[0]) * Dot(d, geom[0]);
      ++count;
    }
    // Without a usable tracker the fit is not a number.
    return Wcu("%lg %s", RootMean(std::max(0.0, sum), count));
  }

  void SaveGeometry() override {
    CnsTrace::SaveGeometry();
    savedZeroPtIdx = zeroPtIdx;
    savedZeroValidCount = zeroValidCount;
  }
  void RestoreGeometry() override {
    CnsTrace::RestoreGeometry();
    zeroPtIdx = savedZeroPtIdx;
    zeroValidCount = savedZeroValidCount;
  }

 private:
  // The usable tracker nearest the trackers' mean, chosen again when the number of valid trackers changes.
  void ChooseZeroPoint(const std::vector<const CrankTracker*>& valid) {
    if (zeroValidCount == validTrackerCount && zeroPtIdx >= 0) return;
    const std::vector<Vector> positions = Positions(valid);
    // An active line has two usable trackers; when fewer are found anyway, that is recorded for analysis.
    if (positions.size() < 2) ReportZeroPointFailure(static_cast<int>(positions.size()));
    zeroValidCount = validTrackerCount;
    zeroPtIdx = -1;
    const Vector c = Mean(positions);
    double best = 1e30;
    for (size_t i = 0; i < trackerRecs.size(); ++i) {
      const CrankTracker* t = trackerRecs[i];
      if (!t || std::ranges::find(valid, t) == valid.end()) continue;
      const double d = Length(t->pos - c);
      if (d < best) {
        best = d;
        zeroPtIdx = static_cast<int>(i);
      }
    }
    // The point slides along the line to the foot of the chosen tracker, which the tie then holds it at.
    if (zeroPtIdx >= 0) geom[1] += geom[0] * Dot(trackerRecs[zeroPtIdx]->pos - geom[1], geom[0]);
  }

  void ReportZeroPointFailure(int usable) const {
    if (const auto& write = GetProjectHooks().writeUsageRecord) {
      const auto number = [](int value) { return std::to_string(value); };
      write("StraightenZPfail", {{"ntrk", number(static_cast<int>(trackerRecs.size()))},
                                 {"vc", number(usable)},
                                 {"active", number(active ? 1 : 0)},
                                 {"usableTrackerCount", number(usableTrackerCount)},
                                 {"validTrackerCount", number(validTrackerCount)},
                                 {"previouslySolved", number(previouslySolved)},
                                 {"zeroPtIdx", number(zeroPtIdx)},
                                 {"zeroValidCount", number(zeroValidCount)},
                                 {"save_zeroPtIdx", number(savedZeroPtIdx)},
                                 {"save_zeroValidCount", number(savedZeroValidCount)}});
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }

  int zeroPtIdx = -1, zeroValidCount = -1, savedZeroPtIdx = -1, savedZeroValidCount = -1;
};

// Far trackers whose directions lie in one plane through the camera: n = geom[0].
class FarStraightenTrace final : public CnsTrace {
 public:
  using CnsTrace::CnsTrace;
  int MinValidTrackers() const override { return 2; }
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 3; }
  int SolvedType() const override { return RESTY_FARPLANE; }

  bool InitialFit(bool) override {
    std::vector<Vector> directions;
    for (const CrankTracker* t : ValidTrackers()) directions.push_back(t->pos * (1 / Length(t->pos)));
    if (directions.size() < 2) return false;
    if (directions.size() == 2) {
      const Vector n = Cross(directions[0], directions[1]);
      if (!(Length(n) > 0)) return false;
      geom[0] = n * (1 / Length(n));
      return true;
    }
    // Through the origin: the direction of least spread of the directions themselves, not about their mean.
    const auto normal = SpreadDirection(WithMirror(directions), true);
    if (!normal) {
      return false;
    }
    geom[0] = *normal;
    return true;
  }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize(), w = PerTrackerWeight();
    const CnsUnknown normal = UnitDirectionUnknown(Slot(*this, 0), geom[0]);
    for (const CrankTracker* t : ValidTrackers()) {
      const Scaled p = ScaledTracker(*t, s);
      CnsEqn eqn(rows, w);
      eqn.AddDot(p.p, p.unknown, geom[0], normal);
      eqn.Commit();
    }
    if (!frozen) KeepUnitLength(rows, weight, normal.column, geom[0]);
  }

  std::string ErrorText() const override {
    double sum = 0;
    int count = 0;
    // The angle whose tangent is the root mean square of the directions' sines against the plane.
    for (const CrankTracker* t : ValidTrackers()) {
      const double sine = Dot(geom[0], t->pos) / Length(t->pos);
      sum += sine * sine;
      ++count;
    }
    return StringPrintf("%.4lf %s", std::atan(RootMean(sum, count)) * 57.29577951308232, "deg");
  }

 private:
  // Each direction and its opposite have the origin as their mean, so the spread about the mean is about the origin.
  static std::vector<Vector> WithMirror(const std::vector<Vector>& directions) {
    std::vector<Vector> both(directions);
    for (const Vector& d : directions) both.push_back(-d);
    return both;
  }
};

// Points at O + t_i S, t_i the list position counted from the middle of the row: S = geom[0], O = geom[1].
class EvenlySpacedTrace final : public CnsTrace {
 public:
  using CnsTrace::CnsTrace;
  int MinValidTrackers() const override { return 2; }
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 6; }
  int SolvedType() const override { return RESTY_SPACING; }

  // The direction of largest spread, from the first usable tracker towards the last; the step is their distance over
  // the number of places between them, and the centre puts the usable trackers' mean on the line.
  bool InitialFit(bool) override {
    std::vector<Vector> points;
    std::vector<double> places;
    ForEachValid([&](const CrankTracker& t, double ti) {
      points.push_back(t.pos);
      places.push_back(ti);
    });
    const size_t m = points.size();
    if (m < 2) return false;
    const Vector centroid = Mean(points);
    double meanPlace = 0;
    for (const double t : places) meanPlace += t / double(m);
    const Vector span = points.back() - points.front();
    Vector direction;
    if (m == 2) {
      if (Length(span) > 0) direction = span * (1 / Length(span));
    } else if (const std::optional<Vector> spread = SpreadDirection(points, false)) {
      direction = Dot(*spread, span) < 0 ? *spread * -1 : *spread;
    } else {
      return false;
    }
    const double spacing = Length(span) / (places.back() - places.front());
    geom[0] = direction * spacing;
    geom[1] = centroid - geom[0] * meanPlace;
    if (!AllFinite(geom[0]) || !AllFinite(geom[1])) {
      return false;
    }
    return true;
  }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize(), w = PerTrackerWeight();
    const CnsUnknown step{Slot(*this, 0)}, centre{Slot(*this, 1)};
    ForEachValid([&](const CrankTracker& t, double ti) {
      const Scaled p = ScaledTracker(t, s);
      CnsEqn3 eqn(rows, w);
      eqn.AddPointMinusLine(p.p, p.unknown, geom[0] * (1 / s), step, geom[1] * (1 / s), ti, centre);
      eqn.Commit();
    });
  }

  std::string ErrorText() const override {
    double sum = 0;
    int count = 0;
    ForEachValid([&](const CrankTracker& t, double ti) {
      const Vector d = t.pos - (geom[1] + geom[0] * ti);
      sum += Dot(d, d);
      ++count;
    });
    return Wcu("%lg %s", RootMean(sum, count));
  }

  // A missing member of the row takes its place on the line, from the result as it stands: an inactive constraint
  // places them with the values it was built with.
  void StoreOwnResults(Phase& phase, const Transform& output) override {
    const double middle = (static_cast<double>(trackerRecs.size()) - 1) / 2;
    for (size_t i = 0; i < trackerRecs.size(); ++i) {
      if (!IsPlaceholder(i, 1)) continue;
      const Vector place = geom[1] + geom[0] * (static_cast<double>(i) - middle);
      Db(phase.Scene()).Put(1, TRACKER, trackerRecs[i]->tracker, TRACKER_DONE);
      phase.SetTkSolvePos(trackerRecs[i]->tracker, TransformPoint(place, output), 1);
    }
  }

 private:
  template <class Visit>
  void ForEachValid(Visit visit) const {
    const std::vector<const CrankTracker*> valid = ValidTrackers();
    const double middle = (static_cast<double>(trackerRecs.size()) - 1) / 2;
    for (size_t i = 0; i < trackerRecs.size(); ++i) {
      if (trackerRecs[i] && std::ranges::find(valid, trackerRecs[i]) != valid.end())
        visit(*trackerRecs[i], static_cast<double>(i) - middle);
    }
  }
};

// |AB| = r |CD|, r = args[0].
class DistanceRatioTrace final : public CnsTrace {
 public:
  DistanceRatioTrace(const CnsTraceSetup& setup) : CnsTrace(setup), ratio(args[0]) {}
  int MinValidTrackers() const override { return 4; }
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 0; }
  int SolvedType() const override { return RESTY_SOLVED; }

  bool InitialFit(bool) override {
    if (!AllValid()) return false;
    if (!(ratio > 0) || !std::isfinite(ratio)) {
      return false;
    }
    if (!(Length(trackerRecs[2]->pos - trackerRecs[3]->pos) > 0)) {
      return false;
    }
    return true;
  }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize();
    Scaled p[4];
    for (int k = 0; k < 4; ++k) p[k] = ScaledTracker(*trackerRecs[k], s);
    CnsEqn eqn(rows, weight);
    eqn.AddDistanceRatio(p[0].p, p[0].unknown, p[1].p, p[1].unknown, p[2].p, ratio, p[2].unknown, p[3].p, p[3].unknown);
    eqn.Commit();
  }

  std::string ErrorText() const override {
    // Without four usable trackers there is nothing to measure: the error is not a number.
    if (!AllValid()) return StringPrintf("%.3lf %s", std::numeric_limits<double>::quiet_NaN(), "percent");
    const double ab = Length(trackerRecs[0]->pos - trackerRecs[1]->pos);
    const double cd = Length(trackerRecs[2]->pos - trackerRecs[3]->pos);
    return StringPrintf("%.3lf %s", 100 * (ab / (cd * ratio) - 1), "percent");
  }

 private:
  bool AllValid() const { return trackerRecs.size() == 4 && validTrackerCount == 4; }

  double ratio;
};

// Segments T0-T1 and T2-T3 (T1-T2 with three trackers) parallel (options bit 0 clear) or perpendicular.
class Simple34Trace final : public CnsTrace {
 public:
  Simple34Trace(const CnsTraceSetup& setup) : CnsTrace(setup), perpendicular((setup.options & 1) != 0) {}
  int MinValidTrackers() const override { return 3; }
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 0; }
  int SolvedType() const override { return RESTY_SOLVED; }

  bool InitialFit(bool) override { return validTrackerCount == std::ssize(trackerRecs) && trackerRecs.size() >= 3; }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize();
    const bool three = trackerRecs.size() == 3;
    const Scaled a = ScaledTracker(*trackerRecs[0], s), b = ScaledTracker(*trackerRecs[1], s);
    const Scaled c = ScaledTracker(*trackerRecs[2], s), d = three ? b : ScaledTracker(*trackerRecs[3], s);
    if (perpendicular) {
      CnsEqn eqn(rows, weight);
      eqn.AddLineCosine(a.p, a.unknown, b.p, b.unknown, c.p, c.unknown, d.p, d.unknown);
      eqn.Commit();
      return;
    }
    CnsEqn3 eqn(rows, weight);
    eqn.AddParallelLines(a.p, a.unknown, b.p, b.unknown, c.p, c.unknown, d.p, d.unknown);
    eqn.Commit();
  }

  std::string ErrorText() const override {
    if (!InitialFitPossible()) return kNoTrackers;
    const bool three = trackerRecs.size() == 3;
    const Vector e1 = trackerRecs[1]->pos - trackerRecs[0]->pos;
    const Vector e2 = three ? trackerRecs[2]->pos - trackerRecs[1]->pos : trackerRecs[3]->pos - trackerRecs[2]->pos;
    const double cross = Length(Cross(e1, e2)), dot = Dot(e1, e2);
    const double theta = perpendicular ? std::atan2(cross, dot) - 1.5707963267948966 : std::atan2(cross, std::abs(dot));
    return StringPrintf("%.3lf %s", theta * 57.29577951308232, "degrees");
  }

 private:
  bool InitialFitPossible() const {
    return trackerRecs.size() >= 3 && std::ranges::none_of(trackerRecs, [](const auto* t) { return !t; });
  }

  bool perpendicular;
};

// Far trackers seen along unit((1 - t) K S + t R), t = i / (n - 1): S = geom[0], R = geom[1], K = geom[2].x.
class FarSpaceTrace final : public CnsTrace {
 public:
  using CnsTrace::CnsTrace;
  int MinValidTrackers() const override { return 4; }
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 9; }
  int SolvedType() const override { return RESTY_FARSPACING; }

  bool InitialFit(bool) override {
    const int n = static_cast<int>(trackerRecs.size());
    if (n < 3 || !IsValid(0) || !IsValid(n - 1)) return false;
    const Vector S = Unit(trackerRecs[0]->pos), R = Unit(trackerRecs[n - 1]->pos);
    // Each interior direction U at t lies on (1 - t) K S + t R: K = t / (1 - t) |R x U| / |S x U|.
    double logSum = 0;
    int count = 0;
    for (int i = 1; i < n - 1; ++i) {
      if (!IsValid(i)) continue;
      const double t = static_cast<double>(i) / (n - 1);
      const Vector U = Unit(trackerRecs[i]->pos);
      const double k = t / (1 - t) * Length(Cross(R, U)) / Length(Cross(S, U));
      if (!std::isfinite(k) || !(k > 0)) {
        return false;
      }
      logSum += std::log(k);
      ++count;
    }
    if (count == 0) return false;
    const double K = std::exp(logSum / count);
    if (!std::isfinite(K) || !(K > 0)) {
      return false;
    }
    geom[0] = S;
    geom[1] = R;
    geom[2] = {K, 0, 0};
    return true;
  }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize(), w = PerTrackerWeight();
    const int n = static_cast<int>(trackerRecs.size());
    const CnsUnknown S = UnitDirectionUnknown(Slot(*this, 0), geom[0]);
    const CnsUnknown R = UnitDirectionUnknown(Slot(*this, 1), geom[1]);
    const CnsUnknown K{Slot(*this, 2)};
    const double k = geom[2].x;
    for (int i = 0; i < n; ++i) {
      if (!IsValid(i)) continue;
      const double t = static_cast<double>(i) / (n - 1);
      const Scaled p = ScaledTracker(*trackerRecs[i], s);
      CnsEqn3 eqn(rows, w);
      eqn.AddFarBlend(p.p, p.unknown, geom[0], S, geom[1], t, R, k, K);
      eqn.Commit();
    }
    if (frozen) return;
    KeepUnitLength(rows, weight, S.column, geom[0]);
    KeepUnitLength(rows, weight, R.column, geom[1]);
    PinUnusedColumns(rows, K, geom[2]);
  }

  std::string ErrorText() const override {
    const int n = static_cast<int>(trackerRecs.size());
    double sum = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
      if (!IsValid(i)) continue;
      const double t = static_cast<double>(i) / (n - 1);
      const Vector rule = Normalized(geom[0] * ((1 - t) * geom[2].x) + geom[1] * t);
      const Vector U = Unit(trackerRecs[i]->pos);
      sum += Dot(Cross(U, rule), Cross(U, rule));
      ++count;
    }
    return StringPrintf("%lg %s", std::atan(RootMean(sum, count)) * 57.29577951308232, "degrees");
  }

  // A member without a solve or a weighted frame looks along the rule: an interior placeholder, or an end tracker
  // that has keys but is not tracked on any frame when an earlier solve is refined. A far position is a direction of
  // the world size's length.
  void StoreOwnResults(Phase& phase, const Transform& output) override {
    const int n = static_cast<int>(trackerRecs.size());
    for (int i = 0; i < n; ++i) {
      if (!IsPlaceholder(i, 0)) continue;
      const double t = static_cast<double>(i) / (n - 1);
      const Vector rule = Normalized(geom[0] * ((1 - t) * geom[2].x) + geom[1] * t) * WorldSize();
      Db(phase.Scene()).Put(1, TRACKER, trackerRecs[i]->tracker, TRACKER_DONE);
      phase.SetTkSolvePos(trackerRecs[i]->tracker, TransformDirection(rule, output), 1);
    }
  }

 private:
  static Vector Unit(const Vector& v) { return Normalized(v); }
  bool IsValid(int i) const {
    if (!trackerRecs[i]) return false;
    const std::vector<const CrankTracker*> valid = ValidTrackers();
    return std::ranges::find(valid, trackerRecs[i]) != valid.end();
  }
};

}  // namespace

std::unique_ptr<CnsTrace> MakeLineKindTrace(const CnsTraceSetup& setup) {
  if (setup.kind == "FlattenPlane") return std::make_unique<FlattenPlaneTrace>(setup);
  if (setup.kind == "FarEvenlySpaced") return std::make_unique<FarSpaceTrace>(setup);
  if (setup.kind == "Straighten") return std::make_unique<StraightenTrace>(setup);
  if (setup.kind == "FarStraighten") return std::make_unique<FarStraightenTrace>(setup);
  if (setup.kind == "EvenlySpaced") return std::make_unique<EvenlySpacedTrace>(setup);
  if (setup.kind == "DistanceRatio") return std::make_unique<DistanceRatioTrace>(setup);
  if (setup.kind == "Simple 3-4 Trackers") return std::make_unique<Simple34Trace>(setup);
  return nullptr;
}
