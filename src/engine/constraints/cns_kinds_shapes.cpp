// Kinds whose result is a posed shape (result types 7 and 8): box, rectangle, circle and cylinder. The pose is
// position geom[0] and angles geom[1]; its rows are the shape's local axes.
#include <algorithm>
#include <limits>

#include "core/math/matrix.h"
#include "engine/constraints/cns_kind_tools.h"
#include "engine/constraints/cns_kinds.h"
#include "engine/constraints/cylinder_search.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"

using namespace cns;

namespace {

// Without a usable tracker the mean is of nothing: not a number.
std::string RmsText(double sumSquares, int count) {
  return Wcu("%.4lg %s", count == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(sumSquares / count));
}

// The nearest rotation to the rows of `a`, by its decomposition a = U D V'; none when that fails.
std::optional<Transform> NearestRotation(const Vector& x, const Vector& y, const Vector& z) {
  Matrix a{{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}};
  Matrix u, d, v;
  if (a.SvdFactor(u, d, v) != kSvdSuccess) return std::nullopt;
  Matrix m;
  m.Product(u, v.Transposed());
  Transform r;
  for (int i = 0; i < 3; ++i) r.row[i] = {m(i, 0), m(i, 1), m(i, 2)};
  if (r.Determinant() < 0) return std::nullopt;
  return r;
}

// Corners by list position, as fractions of the size: a box's bottom face is z = 0 and its top z = 1.
constexpr Vector kCorners[8] = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0},
                                {-0.5, -0.5, 1}, {0.5, -0.5, 1}, {0.5, 0.5, 1}, {-0.5, 0.5, 1}};

// Shared by the box and the rectangle: every usable tracker sits on its corner.
class CornerTrace : public CnsTrace {
 public:
  using CnsTrace::CnsTrace;
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 9; }
  int SolvedType() const override { return RESTY_BOX; }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize(), w = PerTrackerWeight();
    const Transform pose = PoseFromAngles(geom[0] * (1 / s), geom[1]);
    const CnsUnknown move{Slot(*this, 0)}, turn{Slot(*this, 1)}, size{Slot(*this, 2)};
    ForEachValidCorner([&](const CrankTracker& t, const Vector& corner) {
      const Scaled p = ScaledTracker(t, s);
      CnsEqn3 eqn(rows, w);
      eqn.AddBoxCorner(p.p, p.unknown, corner, pose, move, turn, geom[2] * (1 / s), size);
      eqn.Commit();
    });
    if (!frozen && IsFlat()) {
      // A rectangle has no height.
      CnsEqn pin(rows, 1);
      pin.AddTerm(geom[2].z / s, size, {0, 0, 1});
      pin.Commit();
    }
  }

  std::string ErrorText() const override {
    double sum = 0;
    int count = 0;
    const Transform pose = PoseFromAngles(geom[0], geom[1]);
    ForEachValidCorner([&](const CrankTracker& t, const Vector& corner) {
      const Vector d = TransformPoint({corner.x * geom[2].x, corner.y * geom[2].y, corner.z * geom[2].z}, pose) - t.pos;
      sum += Dot(d, d);
      ++count;
    });
    return RmsText(sum, count);
  }

 protected:
  virtual bool IsFlat() const = 0;

  template <class Visit>
  void ForEachValidCorner(Visit visit) const {
    const std::vector<const CrankTracker*> valid = ValidTrackers();
    for (size_t i = 0; i < trackerRecs.size() && i < 8; ++i) {
      if (trackerRecs[i] && std::ranges::find(valid, trackerRecs[i]) != valid.end())
        visit(*trackerRecs[i], kCorners[i]);
    }
  }

  const CrankTracker* Usable(int i) const { return IsUsableAt(size_t(i)) ? trackerRecs[size_t(i)] : nullptr; }
};

class BoxCnsTrace final : public CornerTrace {
 public:
  using CornerTrace::CornerTrace;
  int MinValidTrackers() const override { return 4; }

  // A corner that was never tracked takes its place on the solved box.
  void StoreOwnResults(Phase& phase, const Transform& output) override {
    const Transform pose = PoseFromAngles(geom[0], geom[1]);
    for (size_t i = 0; i < trackerRecs.size() && i < 8; ++i) {
      if (!IsPlaceholder(i, 1)) continue;
      const Vector& k = kCorners[i];
      const Vector corner = TransformPoint({k.x * geom[2].x, k.y * geom[2].y, k.z * geom[2].z}, pose);
      Db(phase.Scene()).Put(1, TRACKER, trackerRecs[i]->tracker, TRACKER_DONE);
      phase.SetTkSolvePos(trackerRecs[i]->tracker, TransformPoint(corner, output), 1);
    }
  }

  bool InitialFit(bool) override {
    static constexpr int kEdges[3][4][2] = {
        {{0, 1}, {3, 2}, {4, 5}, {7, 6}}, {{0, 3}, {1, 2}, {4, 7}, {5, 6}}, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}};
    Vector direction[3], middle[3];
    double length[3] = {0, 0, 0};
    for (int f = 0; f < 3; ++f) {
      Vector dirSum, midSum;
      double lengthSum = 0;
      int count = 0;
      for (const auto& edge : kEdges[f]) {
        const CrankTracker *a = Usable(edge[0]), *b = Usable(edge[1]);
        if (!a || !b) continue;
        const double l = Length(b->pos - a->pos);
        if (l == 0) continue;
        dirSum += (b->pos - a->pos) * (1 / l);
        lengthSum += l;
        midSum += (a->pos + b->pos) * 0.5;
        ++count;
      }
      if (count == 0) return false;
      direction[f] = Length(dirSum) > 0 ? dirSum * (1 / Length(dirSum)) : dirSum;
      length[f] = lengthSum / count;
      middle[f] = midSum * (1.0 / count);
    }
    if (Dot(direction[2], Cross(direction[0], direction[1])) < 0) direction[2] = -direction[2];
    Matrix a{{direction[0].x, direction[0].y, direction[0].z},
             {direction[1].x, direction[1].y, direction[1].z},
             {direction[2].x, direction[2].y, direction[2].z}};
    Matrix rhs{{Dot(direction[0], middle[0])}, {Dot(direction[1], middle[1])}, {Dot(direction[2], middle[2])}};
    Matrix centre;
    const auto rotation = NearestRotation(direction[0], direction[1], direction[2]);
    if (a.SvdSolve(centre, rhs, nullptr, -1e-6) != 0 || !rotation) {
      return false;
    }
    const Vector c{centre[0], centre[1], centre[2]};
    geom[0] = c - rotation->row[2] * (length[2] / 2);
    geom[1] = AnglesFromRotation(*rotation);
    geom[2] = {length[0], length[1], length[2]};
    if (!AllFinite(geom[0]) || !AllFinite(geom[1]) || !AllFinite(geom[2])) {
      return false;
    }
    return true;
  }

 protected:
  bool IsFlat() const override { return false; }
};

class RectangularTrace final : public CornerTrace {
 public:
  using CornerTrace::CornerTrace;
  int MinValidTrackers() const override { return 4; }

  bool InitialFit(bool) override {
    std::vector<Vector> p;
    for (int i = 0; i < 4; ++i) {
      if (const CrankTracker* t = Usable(i)) p.push_back(t->pos);
    }
    if (p.size() != 4) return false;
    auto normal = SpreadDirection(p, true);
    if (!normal) {
      return false;
    }
    // The width direction as the two sides give it. Trackers listed across the rectangle can cancel it: it stays
    // zero, and the angles then come from the normal alone.
    const Vector sides = (p[1] - p[0]) + (p[2] - p[3]);
    const Vector u = Length(sides) > 0 ? sides * (1 / Length(sides)) : Vector{};
    const Vector across = (p[3] - p[0]) + (p[2] - p[1]);
    if (Dot(Cross(*normal, u), across) < 0) normal = -*normal;
    // The angles read the normal and the width direction as they stand; the rotation they make is orthonormal.
    const Transform frame = Transform::FromRows(u, Cross(*normal, u), *normal);
    geom[0] = Mean(p);
    geom[1] = AnglesFromRotation(frame);
    geom[2] = {(Length(p[1] - p[0]) + Length(p[2] - p[3])) / 2, (Length(p[2] - p[1]) + Length(p[3] - p[0])) / 2, 0};
    return true;
  }

  // The corners' RMS distance, then how far the four trackers are from a rectangle of their own: the RMS cosine of
  // the corner angles in degrees, and in percent how much longer one diagonal is and one side than its opposite.
  std::string ErrorText() const override {
    Vector p[4];
    for (int i = 0; i < 4; ++i) {
      const CrankTracker* t = Usable(i);
      if (!t) return CornerTrace::ErrorText();
      p[i] = t->pos;
    }
    double sum = 0;
    const Transform pose = PoseFromAngles(geom[0], geom[1]);
    for (int i = 0; i < 4; ++i) {
      const Vector corner = kCorners[i];
      const Vector d = TransformPoint({corner.x * geom[2].x, corner.y * geom[2].y, 0}, pose) - p[i];
      sum += Dot(d, d);
    }
    double cosines = 0;
    for (int k = 0; k < 4; ++k) {
      const Vector a = p[(k + 3) % 4] - p[k], b = p[(k + 1) % 4] - p[k];
      if (Length(a) > 0 && Length(b) > 0) cosines += std::pow(Dot(a, b) / (Length(a) * Length(b)), 2);
    }
    const auto atLeastOne = [](double q) { return q < 1 ? 1 / q : q; };
    const double diagonal = (Length(p[2] - p[0]) / Length(p[3] - p[1]) - 1) * 100;
    const double trapezoid = (std::max(atLeastOne(Length(p[1] - p[0]) / Length(p[3] - p[2])),
                                       atLeastOne(Length(p[3] - p[0]) / Length(p[2] - p[1]))) -
                              1) *
                             100;
    return StringPrintf("%s: %.4lg wcu. (%.4lf deg; %s: %.3lf%%, %s: %.3lf%%)", "RMS", std::sqrt(sum / 4),
                        std::sqrt(cosines / 4) * 57.29577951308232, "Diag", diagonal, "Trap", trapezoid);
  }

 protected:
  bool IsFlat() const override { return true; }
};

// A circle about geom[0] in the plane of the pose's first two axes, radius geom[2].x; a cylinder about the third
// axis through geom[0], with (start, end) along it in geom[3] from the trackers after each step. The first usable
// tracker of the list is the shape's reference: it lies on the negative local x side, which gives the shape a definite
// zero angle about its axis, and an equation of the kind's own holds it there.
class RoundTrace : public CnsTrace {
 public:
  RoundTrace(const CnsTraceSetup& setup, bool cylinder) : CnsTrace(setup), cylinder_(cylinder) {}
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 9; }
  int SolvedType() const override { return RESTY_CYLINDER; }

  void AddEquations(ConstraintRows& rows) override {
    CheckReference();
    const double s = WorldSize(), w = PerTrackerWeight();
    const Transform pose = PoseFromAngles({}, geom[1]);
    const CnsUnknown move{Slot(*this, 0)}, turn{Slot(*this, 1)}, radius{Slot(*this, 2)};
    const Vector centre = geom[0] * (1 / s);
    for (const CrankTracker* t : ValidTrackers()) {
      const Scaled p = ScaledTracker(*t, s);
      CnsEqn3 eqn(rows, w);
      if (cylinder_)
        eqn.AddCylinderPoint(p.p, p.unknown, centre, move, pose, turn, geom[2].x / s, radius);
      else
        eqn.AddCirclePoint(p.p, p.unknown, centre, move, pose, turn, geom[2].x / s, radius);
      eqn.Commit();
    }
    if (frozen) return;
    AddReferenceEquation(rows, w, pose, move, turn);
    PinUnusedColumns(rows, radius, geom[2] * (1 / s));
  }

  void SaveGeometry() override {
    CnsTrace::SaveGeometry();
    savedReference_ = reference_;
  }
  void RestoreGeometry() override {
    CnsTrace::RestoreGeometry();
    reference_ = savedReference_;
  }

  void ApplyUpdate(std::span<const double> step) override {
    CnsTrace::ApplyUpdate(step);
    UpdateExtent();
  }

  std::string ErrorText() const override {
    double sum = 0;
    int count = 0;
    const Transform pose = PoseFromAngles({}, geom[1]);
    for (const CrankTracker* t : ValidTrackers()) {
      const Vector d = t->pos - geom[0];
      const double x = Dot(d, pose.row[0]), y = Dot(d, pose.row[1]), z = Dot(d, pose.row[2]);
      const double e = std::hypot(x, y) - geom[2].x;
      sum += e * e + (cylinder_ ? 0 : z * z);
      ++count;
    }
    return RmsText(sum, count);
  }

 protected:
  /// The list position of the first usable tracker; -1 when there is none.
  int FirstUsablePosition() const {
    for (size_t i = 0; i < trackerRecs.size(); ++i) {
      if (IsUsableAt(i)) return static_cast<int>(i);
    }
    return -1;
  }

  /// A cylinder's axial extent from the usable trackers; without one the extent it had stays.
  void UpdateExtent() {
    if (!cylinder_) {
      geom[3] = {};
      return;
    }
    const Transform pose = PoseFromAngles({}, geom[1]);
    double lo = 1e30, hi = -1e30;
    for (const CrankTracker* t : ValidTrackers()) {
      const double z = Dot(t->pos - geom[0], pose.row[2]);
      lo = std::min(lo, z);
      hi = std::max(hi, z);
    }
    if (lo <= hi) geom[3] = {lo, hi, 0};
  }

  /// The reference tracker's list position, -1 when none; set by the fit, moved by the equations.
  int reference_ = -1, savedReference_ = -1;

 private:
  /// When another tracker has become the first usable one, the shape is described from it: the frame turns about the
  /// axis to put it on the negative local x side, and a cylinder's axis point moves to its foot on the axis. A tracker
  /// on the axis gives no direction; the frame then keeps its turn.
  void CheckReference() {
    const int first = FirstUsablePosition();
    if (first < 0 || first == reference_) return;
    const Vector X = trackerRecs[size_t(first)]->pos, d = PoseFromAngles({}, geom[1]).row[2];
    if (cylinder_) geom[0] = geom[0] + d * Dot(X - geom[0], d);
    if (const std::optional<Vector> angles = CylinderFrameAngles(d, geom[0], X)) geom[1] = *angles;
    reference_ = first;
  }

  /// Holds the reference tracker on the local x-z half-plane: a circle's by its local y, a cylinder's also at axial
  /// coordinate 0.
  void AddReferenceEquation(ConstraintRows& rows, double w, const Transform& pose, CnsUnknown move, CnsUnknown turn) {
    if (reference_ < 0 || !trackerRecs[size_t(reference_)]) return;
    const double s = WorldSize();
    const Scaled p = ScaledTracker(*trackerRecs[size_t(reference_)], s);
    if (cylinder_) {
      CnsEqn3 eqn(rows, w);
      eqn.AddAxisLinePoint(p.p, p.unknown, move, pose, turn, geom[0] * (1 / s));
      eqn.Commit();
    } else {
      CnsEqn eqn(rows, w);
      eqn.AddPlaneHeight(p.p, p.unknown, move, pose, turn, geom[0] * (1 / s));
      eqn.Commit();
    }
  }

  bool cylinder_;
};

class CircleCnsTrace final : public RoundTrace {
 public:
  CircleCnsTrace(const CnsTraceSetup& setup) : RoundTrace(setup, false) {}
  int MinValidTrackers() const override { return 3; }

  // The normal is the points' direction of least spread. Every chord's perpendicular bisector passes through the
  // centre, so the centre in the plane is where the bisectors of consecutive chords (the loop closed) meet, in the
  // least-squares sense; points on one line make those rows singular and the fit fails. The in-plane axes are taken
  // from the reference's offset from the points' centroid.
  bool InitialFit(bool) override {
    reference_ = FirstUsablePosition();
    const std::vector<Vector> points = Positions(ValidTrackers());
    if (points.size() < 3) return false;
    const Vector mean = Mean(points);
    const auto normal = SpreadDirection(points, true);
    if (!normal) {
      return false;
    }
    const Vector by = Normalized(Cross(points[0] - mean, *normal)), bx = Cross(by, *normal);
    std::vector<MvPoint> flat;
    for (const Vector& p : points) flat.push_back({Dot(p - mean, bx), Dot(p - mean, by)});
    const int n = static_cast<int>(flat.size());
    Matrix bisectors(n, 2), rhs(n, 1);
    for (int i = 0; i < n; ++i) {
      const MvPoint a = flat[size_t(i)], b = flat[size_t((i + 1) % n)];
      const MvPoint d = Normalized(MvPoint{b.x - a.x, b.y - a.y}), h{(a.x + b.x) / 2, (a.y + b.y) / 2};
      bisectors(i, 0) = d.x, bisectors(i, 1) = d.y;
      rhs(i, 0) = d.x * h.x + d.y * h.y;
    }
    Matrix centre;
    if (bisectors.SvdSolve(centre, rhs, nullptr, -1e-6) != 0) {
      return false;
    }
    double radius = 0;
    for (const MvPoint& q : flat) radius += std::hypot(q.x - centre[0], q.y - centre[1]);
    geom[0] = mean + bx * centre[0] + by * centre[1];
    geom[1] = AnglesFromRotation(Transform::FromRows(bx, by, *normal));
    geom[2] = {radius / n, 0, 0};
    UpdateExtent();
    return true;
  }
};

// The first usable tracker of the list is the reference: it fixes the cylinder's zero angle about its axis (it lies on
// the negative local x side) and the axis point (its foot on the axis).
class CylinderCnsTrace final : public RoundTrace {
 public:
  CylinderCnsTrace(const CnsTraceSetup& setup) : RoundTrace(setup, true) {}
  int MinValidTrackers() const override { return 6; }

  bool InitialFit(bool) override {
    reference_ = FirstUsablePosition();
    const std::vector<Vector> points = Positions(ValidTrackers());
    if (reference_ < 0 || std::ssize(points) < MinValidTrackers()) return false;
    Search(points);
    UpdateExtent();
    return true;
  }

  /// The extent is measured from where the solve left the trackers, which its last step moved after the cylinder.
  void StoreResults(Phase& phase, const Transform& output) override {
    UpdateExtent();
    CnsTrace::StoreResults(phase, output);
  }

 private:
  /// The whole search; its best cylinder becomes the trace's.
  void Search(const std::vector<Vector>& points) {
    const CylinderEstimate found = SearchCylinder(points);
    geom[0] = found.point;
    geom[1] = found.angles;
    geom[2] = {found.radius, 0, 0};
  }
};

// The linked mesh's frame, uniformly scaled: position geom[0], angles geom[1], scale geom[2].x.
class MeshCnsTrace final : public CnsTrace {
 public:
  explicit MeshCnsTrace(const CnsTraceSetup& setup) : CnsTrace(setup), links_(GatherLinkPositions(setup)) {}
  int MinValidTrackers() const override { return 3; }
  int MinActiveChildren() const override { return 0; }
  int UnknownCount() const override { return 9; }
  int SolvedType() const override { return RESTY_BOX; }

  bool InitialFit(bool) override {
    std::vector<Vector> from, to;
    ForEachLinked([&](const CrankTracker& t, const Vector& link) {
      from.push_back(link);
      to.push_back(t.pos);
    });
    if (from.size() < 3) return false;
    const auto fit = HornSimilarityFit(from, to);
    if (!fit) {
      return false;
    }
    geom[0] = fit->first.t;
    geom[1] = AnglesFromRotation(fit->first);
    geom[2] = {fit->second, 0, 0};
    return true;
  }

  void AddEquations(ConstraintRows& rows) override {
    const double s = WorldSize(), w = PerTrackerWeight();
    const Transform pose = PoseFromAngles(geom[0] * (1 / s), geom[1]);
    const CnsUnknown move{Slot(*this, 0)}, turn{Slot(*this, 1)}, scale{Slot(*this, 2)};
    ForEachLinked([&](const CrankTracker& t, const Vector& link) {
      const Scaled p = ScaledTracker(t, s);
      CnsEqn3 eqn(rows, w);
      eqn.AddScaledLocalPoint(p.p, p.unknown, link, pose, move, turn, geom[2].x / s, scale);
      eqn.Commit();
    });
    if (frozen) return;
    PinUnusedColumns(rows, scale, geom[2] * (1 / s));
  }

  std::string ErrorText() const override {
    double sum = 0;
    int count = 0;
    const Transform pose = PoseFromAngles(geom[0], geom[1]);
    const double s = WorldSize();
    ForEachLinked([&](const CrankTracker& t, const Vector& link) {
      const Vector d = (t.pos - TransformPoint(link * geom[2].x, pose)) * (1 / s);
      sum += Dot(d, d);
      ++count;
    });
    return RmsText(sum, count);
  }

 private:
  template <class Visit>
  void ForEachLinked(Visit visit) const {
    const std::vector<const CrankTracker*> valid = ValidTrackers();
    for (size_t i = 0; i < trackerRecs.size(); ++i) {
      if (trackerRecs[i] && links_[i] && std::ranges::find(valid, trackerRecs[i]) != valid.end())
        visit(*trackerRecs[i], *links_[i]);
    }
  }

  // Each tracker's place on the mesh: the mean of its vertex and face links (GatherMeshLinks, read with the
  // constraint), none for a tracker without a link.
  std::vector<std::optional<Vector>> GatherLinkPositions(const CnsTraceSetup& setup) const {
    std::vector<std::optional<Vector>> links = setup.meshLinks;
    links.resize(trackerRecs.size());
    return links;
  }

  // The rotation, translation and uniform scale taking `from` onto `to` in the least-squares sense, in closed form
  // about the centroids; none when either set has no spread.
  static std::optional<std::pair<Transform, double>> HornSimilarityFit(const std::vector<Vector>& from,
                                                                       const std::vector<Vector>& to) {
    const Vector a = Mean(from), b = Mean(to);
    double spreadA = 0, spreadB = 0;
    Matrix cross(3, 3);
    for (size_t k = 0; k < from.size(); ++k) {
      const Vector p = from[k] - a, q = to[k] - b;
      spreadA += Dot(p, p);
      spreadB += Dot(q, q);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) cross(i, j) += p[i] * q[j];
      }
    }
    if (!(spreadA > 0) || !(spreadB > 0)) return std::nullopt;
    // Row vectors: q = p R, with R = U V' from the decomposition of sum p' q = U D V'.
    Matrix u, d, v;
    if (cross.SvdFactor(u, d, v) != kSvdSuccess) return std::nullopt;
    Matrix r;
    r.Product(u, v.Transposed());
    Transform rotation;
    for (int i = 0; i < 3; ++i) rotation.row[i] = {r(i, 0), r(i, 1), r(i, 2)};
    if (rotation.Determinant() < 0) {
      // Flip the axis of the smallest singular value.
      int smallest = 0;
      for (int k = 1; k < 3; ++k) {
        if (d[k] < d[smallest]) smallest = k;
      }
      for (int i = 0; i < 3; ++i) u(i, smallest) = -u(i, smallest);
      r.Product(u, v.Transposed());
      for (int i = 0; i < 3; ++i) rotation.row[i] = {r(i, 0), r(i, 1), r(i, 2)};
    }
    const double scale = std::sqrt(spreadB / spreadA);
    rotation.t = b - TransformDirection(a, rotation) * scale;
    return std::pair{rotation, scale};
  }

  std::vector<std::optional<Vector>> links_;
};

}  // namespace

std::unique_ptr<CnsTrace> MakeShapeKindTrace(const CnsTraceSetup& setup) {
  if (setup.kind == "Box") return std::make_unique<BoxCnsTrace>(setup);
  if (setup.kind == "Rectangular") return std::make_unique<RectangularTrace>(setup);
  if (setup.kind == "Circle") return std::make_unique<CircleCnsTrace>(setup);
  if (setup.kind == "MeshLinked") return std::make_unique<MeshCnsTrace>(setup);
  if (setup.kind == "Cylinder") return std::make_unique<CylinderCnsTrace>(setup);
  return nullptr;
}
