// What the kinds' traces share: their unknowns in the solve's scaled units, the rows that hold the columns a kind
// leaves free, and the fits behind their starting values.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/crank_object.h"
#include "engine/constraints/cns_equations.h"
#include "engine/constraints/cns_trace.h"

namespace cns {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// A tracker's position divided by the world size, with its columns in the same unit.
struct Scaled {
  Vector p;
  CnsUnknown unknown;
};
inline Scaled ScaledTracker(const CrankTracker& t, double worldSize) {
  CnsUnknown u = TrackerUnknown(t);
  u.unit /= worldSize;
  return {t.pos * (1 / worldSize), u};
}

/// The trace's own three columns of a slot (0 to 2); -1 when it has none.
inline int Slot(const CnsTrace& trace, int slot) { return trace.firstUnknown < 0 ? -1 : trace.firstUnknown + 3 * slot; }

/// |v|^2 - 1 at the constraint's weight, for a direction kept at unit length. Each step renormalises the direction, so
/// its slopes by the direction's full length only steer the step along it, which the other rows leave free.
inline void KeepUnitLength(ConstraintRows& rows, double weight, int column, const Vector& v) {
  CnsEqn unit(rows, weight);
  unit.SetUnitLength(v, CnsUnknown{column});
  unit.CommitSteering();
}

/// Rows that keep the second and third of a slot's values at zero, for a kind that uses only the first of them.
inline void PinUnusedColumns(ConstraintRows& rows, CnsUnknown slot, const Vector& value) {
  for (int k = 1; k < 3; ++k) {
    CnsEqn pin(rows, 1);
    Vector slope;
    slope[k] = 1;
    pin.AddTerm(value[k], slot, slope);
    pin.Commit();
  }
}

inline std::vector<Vector> Positions(const std::vector<const CrankTracker*>& trackers) {
  std::vector<Vector> points;
  for (const CrankTracker* t : trackers) points.push_back(t->pos);
  return points;
}

inline Vector Mean(const std::vector<Vector>& points) {
  Vector sum;
  for (const Vector& p : points) sum += p;
  return points.empty() ? sum : sum * (1.0 / static_cast<double>(points.size()));
}

/// The unit direction of least spread about the mean (`least`), or of most; none when the decomposition fails or the
/// points are not finite.
std::optional<Vector> SpreadDirection(const std::vector<Vector>& points, bool least);

inline bool AllFinite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline std::string Wcu(const char* format, double value) { return StringPrintf(format, value, "wcu"); }

/// A fit that failed for a reason the user should read; empty when it did not fail that way.
struct FitFailure {
  std::string message;
};

}  // namespace cns
