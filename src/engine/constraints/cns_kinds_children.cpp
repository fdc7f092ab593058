// Kinds that relate the results of child constraints: parallel and perpendicular directions, equal spacings, and
// one point where lines, planes and points meet. They take their children's unknowns as their own.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/math/matrix.h"
#include "engine/constraints/cns_draw.h"
#include "engine/constraints/cns_kind_tools.h"
#include "engine/constraints/cns_kinds.h"
#include "engine/constraints/cns_readouts.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

using namespace cns;

void CnsTrace::AxisAndJacobian(int* column, Vector* e, Matrix3* J, int axis) const {
  if (HasPose()) {
    *column = Slot(*this, 1);
    *e = PoseFromAngles({}, geom[1]).row[std::clamp(axis, 0, 2)];
    // Each axis turns as e + d x e.
    *J = Matrix3::Skew(*e) * -1;
    return;
  }
  *column = Slot(*this, 0);
  const Vector d = geom[0];
  if (resty == RESTY_SPACING) {
    const double l = Length(d);
    *e = l > 0 ? d * (1 / l) : d;
    *J = NormalizeJacobian(d) * WorldSize();
    return;
  }
  *e = d;
  *J = Matrix3::Identity() - Matrix3::FromColumns(d * d.x, d * d.y, d * d.z);
}

namespace {

constexpr double kDegrees = 57.29577951308232;

// A child's direction, and how it moves with the child's columns: de = J dcolumns.
struct ChildAxis {
  int column = -1;
  Vector e;
  Matrix3 J;
};

ChildAxis AxisOf(const CnsTrace& child) {
  ChildAxis axis;
  child.AxisAndJacobian(&axis.column, &axis.e, &axis.J);
  return axis;
}

std::vector<const CnsTrace*> ActiveChildren(const CnsTrace& trace) {
  std::vector<const CnsTrace*> active;
  for (const CnsTrace* child : trace.childTraces) {
    if (child->active) active.push_back(child);
  }
  return active;
}

double AngleBetween(const Vector& a, const Vector& b) { return std::atan2(Length(Cross(a, b)), Dot(a, b)); }

bool IsPlane(const CnsTrace& child) { return child.resty == RESTY_PLANE; }

// Every later active child against the first: parallel or perpendicular.
class AxisRelationTrace : public CnsTrace {
 public:
  AxisRelationTrace(const CnsTraceSetup& setup, bool perpendicular) : CnsTrace(setup), perpendicular_(perpendicular) {}
  int MinValidTrackers() const override { return 0; }
  int MinActiveChildren() const override { return 2; }
  int UnknownCount() const override { return 0; }
  int SolvedType() const override { return RESTY_SOLVED; }
  // The perpendicular kind has nothing to relate the others to while its first child is out.
  bool InitialFit(bool) override {
    return !perpendicular_ || (!childTraces.empty() && childTraces[0] && childTraces[0]->active);
  }

  void AddEquations(ConstraintRows& rows) override {
    const std::vector<const CnsTrace*> children = Compared();
    if (children.size() < 2) return;
    // The weight is shared among all the resolved children, active or not.
    const size_t resolved =
        std::max<size_t>(2, std::ranges::count_if(childTraces, [](const CnsTrace* c) { return c; }));
    const double w = weight / static_cast<double>(resolved - 1);
    for (size_t j = 1; j < children.size(); ++j) {
      if (cns_readout::RelatedByDot(perpendicular_, IsPlane(*children[0]) == IsPlane(*children[j]))) {
        CnsEqn eqn(rows, w);
        eqn.AddAxisDot(*children[0], *children[j], 1);
        eqn.Commit();
      } else {
        CnsEqn3 eqn(rows, w);
        eqn.AddAxisSum(*children[0], *children[j], 1, 1);
        eqn.Commit();
      }
    }
  }

  std::string ErrorText() const override {
    const std::vector<const CnsTrace*> children = Compared();
    // A perpendicular constraint whose first child is out has nothing to say.
    if (perpendicular_ && children.empty()) return "";
    double sum = 0;
    int count = 0;
    for (size_t j = 1; j < children.size(); ++j) {
      const double angle = cns_readout::DirectionError(AngleBetween(AxisOf(*children[0]).e, AxisOf(*children[j]).e),
                                                       perpendicular_, IsPlane(*children[0]) == IsPlane(*children[j]));
      sum += angle * angle;
      ++count;
    }
    // Nothing compared reads as an undefined angle.
    const double rms = count == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(sum / count) * kDegrees;
    return StringPrintf("%.3lf %s", rms, "degrees");
  }

 private:
  // The reference first, then the children compared with it: for parallel lines the first active child is the
  // reference; for perpendicular ones the first child is, and nothing is compared while it is out.
  std::vector<const CnsTrace*> Compared() const {
    if (perpendicular_ && (childTraces.empty() || !childTraces[0] || !childTraces[0]->active)) return {};
    return ActiveChildren(*this);
  }

  bool perpendicular_;
};

class ParallelLinesTrace final : public AxisRelationTrace {
 public:
  ParallelLinesTrace(const CnsTraceSetup& setup) : AxisRelationTrace(setup, false) {}
};
class PerpendicularLinesTrace final : public AxisRelationTrace {
 public:
  PerpendicularLinesTrace(const CnsTraceSetup& setup) : AxisRelationTrace(setup, true) {}
};

// Every later active spacing steps as the first, up to its sense.
class SameSpacingTrace final : public CnsTrace {
 public:
  using CnsTrace::CnsTrace;
  int MinValidTrackers() const override { return 0; }
  int MinActiveChildren() const override { return 2; }
  int UnknownCount() const override { return 0; }
  int SolvedType() const override { return RESTY_SOLVED; }
  bool InitialFit(bool) override { return Spacings().size() >= 2; }

  void AddEquations(ConstraintRows& rows) override {
    const std::vector<const CnsTrace*> children = Spacings();
    if (children.size() < 2) return;
    // The weight is shared among all the resolved children, active or not, as the ties to the first one.
    const size_t resolved =
        std::max<size_t>(2, std::ranges::count_if(childTraces, [](const CnsTrace* c) { return c; }));
    const double s = WorldSize(), w = weight / static_cast<double>(resolved - 1);
    const CnsTrace& first = *children[0];
    for (size_t j = 1; j < children.size(); ++j) {
      const CnsTrace& other = *children[j];
      const double sense = Dot(first.geom[0], other.geom[0]) < 0 ? -1 : 1;
      // The residual is in world units; a spacing column steps its vector by the world size, so each slope is
      // scaled by it.
      CnsEqn3 eqn(rows, w);
      eqn.AddPointPlusScaled(first.geom[0], {Slot(first, 0), s}, other.geom[0], {Slot(other, 0), s}, -sense);
      eqn.Commit();
    }
  }

  std::string ErrorText() const override {
    const std::vector<const CnsTrace*> children = Spacings();
    double sum = 0;
    int count = 0;
    for (size_t j = 1; j < children.size(); ++j) {
      const Vector a = children[0]->geom[0], b = children[j]->geom[0];
      const Vector d = a - b * (Dot(a, b) < 0 ? -1 : 1);
      sum += Dot(d, d);
      ++count;
    }
    // Without a pair to compare the mean is 0/0, and is shown as such.
    return Wcu("%.lg %s", count == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(sum / count));
  }

 private:
  std::vector<const CnsTrace*> Spacings() const {
    std::vector<const CnsTrace*> spacings;
    for (const CnsTrace* child : ActiveChildren(*this)) {
      if (child->resty == RESTY_SPACING) spacings.push_back(child);
    }
    return spacings;
  }
};

// One point, geom[0], on every active child: on its line, in its plane, at its point.
class IntersectsPtTrace final : public CnsTrace {
 public:
  using CnsTrace::CnsTrace;
  int MinValidTrackers() const override { return 0; }
  int MinActiveChildren() const override { return 1; }
  int UnknownCount() const override { return 3; }
  int SolvedType() const override { return RESTY_POINT; }

  // The point also becomes the named tracker's position, so that it can carry a mesh or be exported; the point of a
  // constraint that took no part is the one it had. Only a solve of the scene itself makes the tracker when it is
  // missing; a phase's output has no room for new ones.
  void StoreOwnResults(Phase& phase, const Transform& output) override {
    MrvI& scene = phase.Scene();
    const std::string name = Db(scene).GetS(ADVCNS, cnsIndex, ADVCNS_ARG_STRING);
    const int object = AdvCns(scene).ConstraintObject(cnsIndex);
    if (name.empty() || object < 0) return;
    int tracker = -1;
    for (const int t : Trackers(scene).ObjTrackers(object)) {
      if (Db(scene).GetS(TRACKER, t, TRACKER_NAME) == name) {
        tracker = t;
        break;
      }
    }
    if (tracker < 0) {
      if (!dynamic_cast<PassThruPhase*>(&phase)) return;
      tracker = Trackers(scene).NewTracker(object);
      Db(scene).PutS(name, TRACKER, tracker, TRACKER_NAME);
      const int colorAttribute = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
      Db(scene).Put(static_cast<int>(ConstraintDrawColor(scene, cnsIndex)), TRACKER, tracker, colorAttribute);
      Db(scene).Put(1, TRACKER, tracker, TRACKER_DONE);
      Trackers(scene).RebuildObjTrackerLists();
      Trackers(scene).UpdateTkCache();
    }
    phase.SetTkSolvePos(tracker, TransformPoint(geom[0], output), 1);
  }

  bool UpdateActive(bool refine) override {
    int lines = 0, planes = 0, points = 0;
    for (const CnsTrace* child : ActiveChildren(*this)) {
      lines += child->resty == RESTY_LINE || child->resty == RESTY_SPACING;
      planes += child->resty == RESTY_PLANE;
      points += child->resty == RESTY_POINT;
    }
    activeChildCount = lines + planes + points;
    const bool enough = IntersectionIsFixed(lines, planes, points);
    if (active == enough) return false;
    if (enough && !CanActivate(refine)) return false;
    active = enough;
    return true;
  }

  bool InitialFit(bool) override {
    // Least squares over the children: sum of A_c (X - Q_c) = 0, A_c projecting across a line, along a normal, or all.
    Matrix3 a;
    Vector b;
    for (const CnsTrace* child : ActiveChildren(*this)) {
      const auto [project, through] = Projection(*child);
      a = a + project;
      b += project * through;
    }
    // Least squares by singular values: children that leave a direction free (parallel lines) give the point of
    // least norm. The normal matrix's singular values are the squares of the stacked rows', hence 1e-12.
    Matrix normal(3, 3), rhs(3, 1), solution(3, 1);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) normal(i, j) = a.row[i][j];
      rhs(i, 0) = b[i];
    }
    if (normal.SvdSolve(solution, rhs, nullptr, -1e-12) < 0) return false;
    geom[0] = {solution(0, 0), solution(1, 0), solution(2, 0)};
    if (!AllFinite(geom[0])) {
      return false;
    }
    return true;
  }

  void AddEquations(ConstraintRows& rows) override {
    const std::vector<const CnsTrace*> children = ActiveChildren(*this);
    if (children.empty()) return;
    // The weight is shared among all the resolved children, active or not.
    const size_t resolved =
        std::max<size_t>(1, std::ranges::count_if(childTraces, [](const CnsTrace* c) { return c; }));
    const double s = WorldSize(), w = weight / static_cast<double>(resolved);
    const Vector x = geom[0] * (1 / s);
    const CnsUnknown own{Slot(*this, 0)};
    for (const CnsTrace* child : children) {
      switch (child->resty) {
        case RESTY_LINE: {
          CnsEqn3 eqn(rows, w);
          eqn.AddLineOffset(x, own, child->geom[0], UnitDirectionUnknown(Slot(*child, 0), child->geom[0]),
                            child->geom[1] * (1 / s), {Slot(*child, 1)});
          eqn.Commit();
          break;
        }
        case RESTY_SPACING: {
          // Across the step's direction, which moves with the step's columns through its normalisation.
          CnsEqn3 eqn(rows, w);
          eqn.AddLineOffsetFree(x, own, child->geom[0], {Slot(*child, 0), s}, child->geom[1] * (1 / s),
                                {Slot(*child, 1)});
          eqn.Commit();
          break;
        }
        case RESTY_PLANE: {
          CnsEqn eqn(rows, w);
          eqn.AddDot(x, own, child->geom[0], UnitDirectionUnknown(Slot(*child, 0), child->geom[0]));
          eqn.AddDot({1, 0, 0}, {}, child->geom[1] * (1 / s), {Slot(*child, 1)}, -1);
          eqn.Commit();
          break;
        }
        case RESTY_POINT: {
          CnsEqn3 eqn(rows, w);
          eqn.AddPointPlusScaled(x, own, child->geom[0] * (1 / s), {Slot(*child, 0)}, -1);
          eqn.Commit();
          break;
        }
        default: break;
      }
    }
  }

  std::string ErrorText() const override {
    // With no active child the mean is 0/0, not a number.
    const std::vector<const CnsTrace*> children = ActiveChildren(*this);
    const double s = WorldSize();
    double sum = 0;
    for (const CnsTrace* child : children) {
      const auto [project, through] = Projection(*child);
      const Vector d = project * ((geom[0] - through) * (1 / s));
      sum += Dot(d, d);
    }
    return Wcu("%.3lf %s", children.empty() ? std::numeric_limits<double>::quiet_NaN()
                                            : std::sqrt(sum / static_cast<double>(children.size())));
  }

 private:
  static std::pair<Matrix3, Vector> Projection(const CnsTrace& child) {
    auto outer = [](const Vector& n) { return Matrix3::FromColumns(n * n.x, n * n.y, n * n.z); };
    switch (child.resty) {
      case RESTY_LINE: return {Matrix3::Identity() - outer(child.geom[0]), child.geom[1]};
      case RESTY_SPACING: {
        const double l = Length(child.geom[0]);
        const Vector n = l > 0 ? child.geom[0] * (1 / l) : child.geom[0];
        return {Matrix3::Identity() - outer(n), child.geom[1]};
      }
      case RESTY_PLANE: return {outer(child.geom[0]), child.geom[0] * child.geom[1].x};
      case RESTY_POINT: return {Matrix3::Identity(), child.geom[0]};
      default: return {Matrix3{}, Vector{}};
    }
  }
};

}  // namespace

std::unique_ptr<CnsTrace> MakeChildKindTrace(const CnsTraceSetup& setup) {
  if (setup.kind == "Parallel") return std::make_unique<ParallelLinesTrace>(setup);
  if (setup.kind == "Perpendicular") return std::make_unique<PerpendicularLinesTrace>(setup);
  if (setup.kind == "SameSpacing") return std::make_unique<SameSpacingTrace>(setup);
  if (setup.kind == "IntersectsAtPoint") return std::make_unique<IntersectsPtTrace>(setup);
  return nullptr;
}
