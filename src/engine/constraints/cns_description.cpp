#include "engine/constraints/cns_description.h"

#include <cmath>

#include "core/base/strings.h"
#include "core/math/handed.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

constexpr unsigned kAnyChild = ~0u;
constexpr unsigned Types(std::initializer_list<int> types) {
  unsigned bits = 0;
  for (const int t : types) bits |= 1u << t;
  return bits;
}
constexpr unsigned kLinesPlanesPoints = Types({RESTY_LINE, RESTY_PLANE, RESTY_POINT, RESTY_SPACING});
constexpr unsigned kDirections = Types({RESTY_LINE, RESTY_PLANE, RESTY_SPACING});

constexpr int kMany = kCnsUnlimited;

// The kind table; its order is the kind menu's.
constexpr CnsKindFacts kBox{"Box", "Trackers at the 8 corners of a box", 8, 8, 0, 0, 0, RESTY_BOX, kAnyChild, true};
constexpr CnsKindFacts kCircle{"Circle", "Trackers on a circle", 3, kMany, 0, 0, 0, RESTY_CYLINDER, kAnyChild, true};
constexpr CnsKindFacts kCylinder{
    "Cylinder", "Trackers on the surface of a cylinder", 6, kMany, 0, 0, 0, RESTY_CYLINDER, kAnyChild, true};
constexpr CnsKindFacts kDistanceRatio{"DistanceRatio",
                                      "The distance between two trackers is a multiple of another's",
                                      4,
                                      4,
                                      0,
                                      0,
                                      0,
                                      RESTY_SOLVED,
                                      kAnyChild,
                                      true};
constexpr CnsKindFacts kEvenlySpaced{
    "EvenlySpaced", "Trackers evenly spaced along a line", 2, kMany, 0, 0, 0, RESTY_SPACING, kAnyChild, true};
constexpr CnsKindFacts kFarEvenlySpaced{
    "FarEvenlySpaced", "Far trackers evenly spaced along a line", 4, kMany, 0, 0, 1, RESTY_FARSPACING, kAnyChild, true};
constexpr CnsKindFacts kFarStraighten{
    "FarStraighten", "Far trackers along a straight line", 2, kMany, 0, 0, 1, RESTY_FARPLANE, kAnyChild, false};
constexpr CnsKindFacts kFlattenPlane{
    "FlattenPlane", "Trackers on a flat plane", 3, kMany, 0, 0, 0, RESTY_PLANE, kAnyChild, false};
constexpr CnsKindFacts kIntersectsAtPoint{"IntersectsAtPoint",
                                          "Lines, planes and points that meet at one point",
                                          0,
                                          0,
                                          1,
                                          kMany,
                                          -2,
                                          RESTY_POINT,
                                          kLinesPlanesPoints,
                                          true};
constexpr CnsKindFacts kMeshLinked{
    "MeshLinked", "Trackers on the vertices of a mesh", 3, kMany, 0, 0, 0, RESTY_BOX, kAnyChild, true};
constexpr CnsKindFacts kParallel{
    "Parallel", "Lines or planes that are parallel", 0, 0, 2, kMany, -2, RESTY_SOLVED, kDirections, false};
constexpr CnsKindFacts kPerpendicular{
    "Perpendicular", "Lines or planes that are perpendicular", 0, 0, 2, kMany, -2, RESTY_SOLVED, kDirections, false};
constexpr CnsKindFacts kRectangular{
    "Rectangular", "Trackers at the 4 corners of a rectangle", 4, 4, 0, 0, 0, RESTY_BOX, kAnyChild, true};
constexpr CnsKindFacts kSameSpacing{"SameSpacing",
                                    "Evenly-spaced constraints with the same spacing",
                                    0,
                                    0,
                                    2,
                                    kMany,
                                    -2,
                                    RESTY_SOLVED,
                                    Types({RESTY_SPACING}),
                                    false};
constexpr CnsKindFacts kSimple34{"Simple 3-4 Trackers",
                                 "Right angles or parallel lines among 3 or 4 trackers",
                                 3,
                                 4,
                                 0,
                                 0,
                                 0,
                                 RESTY_SOLVED,
                                 kAnyChild,
                                 true};
constexpr CnsKindFacts kStraighten{
    "Straighten", "Trackers along a straight line", 2, kMany, 0, 0, 0, RESTY_LINE, kAnyChild, false};

constexpr std::string_view kTrackersHelp = "The trackers to be constrained.";
constexpr std::string_view kChildrenHelp = "The constraints whose results are to be related.";

void AppendMessage(std::string& messages, const char* format, auto... args) {
  messages += StringPrintf(format, args...);
}

std::string CnsName(const MrvI& scene, int constraint) { return scene.GetS(ADVCNS, constraint, ADVCNS_NAME); }

class PlainDesc : public AdvCnsDescription {
 public:
  using AdvCnsDescription::AdvCnsDescription;
};

class BoxCnsDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class CircleCnsDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class CylinderCnsDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class DistanceRatioDesc final : public PlainDesc {
 public:
  using PlainDesc::PlainDesc;
  bool HasDefaults() const override { return true; }
  void InitNew(MrvI& scene, int constraint) const override { scene.Put(1.0, ADVCNS, constraint, ADVCNS_ARG); }
};
class EvenlySpacedDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};

// A tracker without 2-D keys stands for a missing member of the sequence.
bool IsPlaceholder(const MrvI& scene, int tracker) {
  return tracker < 0 || scene.CountOrZero(TRACKER, tracker, TRACKER_KEY) == 0;
}

class FarSpaceDesc final : public PlainDesc {
 public:
  using PlainDesc::PlainDesc;
  bool Check(Phase& phase, int constraint, std::string& messages) const override {
    if (!AdvCnsDescription::Check(phase, constraint, messages)) return false;
    MrvI& scene = phase.Scene();
    const int n = scene.CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
    int placeholders = 0;
    for (int i = 0; i < n; ++i) {
      if (!IsPlaceholder(scene, scene.ConstraintTracker(constraint, i))) continue;
      if (i == 0 || i == n - 1) {
        AppendMessage(messages, "%s: No placeholders allowed at either end of the sequence. ",
                      CnsName(scene, constraint).c_str());
        return false;
      }
      ++placeholders;
    }
    if (n - placeholders > 3) return true;
    AppendMessage(messages, "%s: Must be at least 4 non-placeholder trackers. ", CnsName(scene, constraint).c_str());
    return false;
  }
};
class FarStraightenDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class FlattenPlaneDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};

class IntersectsPtDesc final : public PlainDesc {
 public:
  using PlainDesc::PlainDesc;
  bool Check(Phase& phase, int constraint, std::string& messages) const override {
    MrvI& scene = phase.Scene();
    const std::string name = CnsName(scene, constraint);
    if (scene.CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS) > 0) {
      AppendMessage(messages, "%s: Should not be any trackers on this constraint. ", name.c_str());
      return false;
    }
    int lines = 0, planes = 0, points = 0;
    const int count = scene.CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
    for (int j = 0; j < count; ++j) {
      const int child = scene.ConstraintChild(constraint, j);
      const AdvCnsDescription* kind =
          child < 0 ? nullptr : FindAdvCnsDescription(scene.GetS(ADVCNS, child, ADVCNS_KIND));
      const int type = kind ? kind->ResultType() : -1;
      if (type == RESTY_LINE || type == RESTY_SPACING) {
        ++lines;
      } else if (type == RESTY_PLANE) {
        ++planes;
      } else if (type == RESTY_POINT) {
        ++points;
      } else {
        AppendMessage(messages, "%s: Child constraint %s has the wrong type. ", name.c_str(),
                      child < 0 ? "?" : CnsName(scene, child).c_str());
        return false;
      }
    }
    if (IntersectionIsFixed(lines, planes, points)) return true;
    AppendMessage(messages, "%s: %s", name.c_str(),
                  "Child constraints' geometry insufficient to specify a point, need at least 1 point, 2 lines, 1 "
                  "line and 1 plane, or three planes. ");
    return false;
  }
};
class MeshCnsDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class ParallelLinesDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class PerpendicularLinesDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class RectangularDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class SameSpacingDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};
class Simple34Desc final : public PlainDesc {
 public:
  using PlainDesc::PlainDesc;
  bool HasDefaults() const override { return true; }
  void InitNew(MrvI& scene, int constraint) const override { scene.Put(1, ADVCNS, constraint, ADVCNS_OPTIONS); }
};
class StraightenDesc final : public PlainDesc {
  using PlainDesc::PlainDesc;
};

const BoxCnsDesc box{kBox};
const CircleCnsDesc circle{kCircle};
const CylinderCnsDesc cylinder{kCylinder};
const DistanceRatioDesc distanceRatio{kDistanceRatio};
const EvenlySpacedDesc evenlySpaced{kEvenlySpaced};
const FarSpaceDesc farSpace{kFarEvenlySpaced};
const FarStraightenDesc farStraighten{kFarStraighten};
const FlattenPlaneDesc flattenPlane{kFlattenPlane};
const IntersectsPtDesc intersectsPt{kIntersectsAtPoint};
const MeshCnsDesc meshLinked{kMeshLinked};
const ParallelLinesDesc parallel{kParallel};
const PerpendicularLinesDesc perpendicular{kPerpendicular};
const RectangularDesc rectangular{kRectangular};
const SameSpacingDesc sameSpacing{kSameSpacing};
const Simple34Desc simple34{kSimple34};
const StraightenDesc straighten{kStraighten};

const AdvCnsDescription* const kAll[] = {
    &box,          &circle,     &cylinder, &distanceRatio, &evenlySpaced, &farSpace,    &farStraighten, &flattenPlane,
    &intersectsPt, &meshLinked, &parallel, &perpendicular, &rectangular,  &sameSpacing, &simple34,      &straighten};

bool TrackerCountFails(const AdvCnsDescription& kind, const std::string& name, int n, std::string& messages) {
  const int lo = kind.MinTrackers(), hi = kind.MaxTrackers();
  if (n >= lo && n <= hi) return false;
  if (hi >= kCnsUnlimited) {
    AppendMessage(messages, "%s: Should be %d or more trackers. ", name.c_str(), lo);
  } else if (hi == 0) {
    AppendMessage(messages, "%s: Should not be any trackers on this constraint. ", name.c_str());
  } else if (lo == hi) {
    AppendMessage(messages, "%s: Should be exactly %d trackers. ", name.c_str(), lo);
  } else {
    AppendMessage(messages, "%s: Should be %d to %d trackers. ", name.c_str(), lo, hi);
  }
  return true;
}

bool ChildCountFails(const AdvCnsDescription& kind, const std::string& name, int c, std::string& messages) {
  const int lo = kind.MinChildren(), hi = kind.MaxChildren();
  if (c >= lo && c <= hi) return false;
  if (hi >= kCnsUnlimited) {
    AppendMessage(messages, "%s: Should be %d or more child constraints. ", name.c_str(), lo);
  } else if (hi == 0) {
    AppendMessage(messages, "%s: Should not be any child constraints. ", name.c_str());
  } else if (lo == hi) {
    AppendMessage(messages, "%s: Should be exactly %d child constraints. ", name.c_str(), lo);
  } else {
    AppendMessage(messages, "%s: Should be %d to %d child constraints. ", name.c_str(), lo, hi);
  }
  return true;
}

// Positions and directions as the user sees them under the scene's axis setting.
Vector ToAxisConvention(const Vector& v, int axes) {
  if (axes == 1) return {v.x, v.z, -v.y};
  if (axes == 2) return {v.x, v.z, v.y};
  return v;
}

}  // namespace

bool IntersectionIsFixed(int lines, int planes, int points) {
  return lines >= 2 || points >= 1 || (lines == 1 && planes >= 1) || planes >= 3;
}

void AdvCnsDescription::InitNew(MrvI&, int) const {}

void AdvCnsDescription::TrackerHelp(std::string& out) const {
  out = facts_.maxTrackers > 0 ? std::string(kTrackersHelp) : std::string();
}

void AdvCnsDescription::ChildHelp(std::string& out) const {
  out = facts_.maxChildren > 0 ? std::string(kChildrenHelp) : std::string();
}

int AdvCnsDescription::ShouldBeFar(int, int) const { return facts_.farCode; }

bool AdvCnsDescription::AcceptsChildType(int type, int, int) const {
  return type >= 0 && type < 32 && (facts_.childTypes >> type & 1u) != 0;
}

void AdvCnsDescription::TrackerInfo(MrvI&, int, int, std::string&) const {}
void AdvCnsDescription::ChildInfo(MrvI&, int, int, std::string&) const {}

bool AdvCnsDescription::CreateHelperPhase(MrvI& scene, int constraint, std::string& messages) const {
  LeafPhase phase(scene);
  return Check(phase, constraint, messages);
}

bool AdvCnsDescription::Check(Phase& phase, int constraint, std::string& messages) const {
  MrvI& scene = phase.Scene();
  const std::string name = CnsName(scene, constraint);
  const int n = scene.CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  if (TrackerCountFails(*this, name, n, messages)) return false;
  for (int i = 0; i < n; ++i) {
    const int t = scene.ConstraintTracker(constraint, i);
    if (t < 0) {
      AppendMessage(messages, "%s: Tracker %d of the list no longer exists. ", name.c_str(), i + 1);
      return false;
    }
    const std::string tracker = scene.GetS(TRACKER, t, TRACKER_NAME);
    if (phase.IsTkZWT(t)) {
      AppendMessage(messages, "%s: %s is a zero-weighted tracker (ZWT), change or remove it. ", name.c_str(),
                    tracker.c_str());
      return false;
    }
    const int code = ShouldBeFar(i, n);
    if (code == -2) {
      AppendMessage(messages, "%s: undefined ShouldBeFar code. ", name.c_str());
      return false;
    }
    const bool far = phase.GetTkSolvedStatus(t) > 0 ? phase.GetTkGotFar(t) != 0 : phase.GetTkWantFar(t) != 0;
    if (far && code == 0) {
      AppendMessage(messages, "%s: Non-far trackers required, but %s is Far. ", name.c_str(), tracker.c_str());
      return false;
    }
    if (!far && code == 1) {
      AppendMessage(messages, "%s: Far trackers expected, but %s is not Far. ", name.c_str(), tracker.c_str());
      return false;
    }
    if (phase.GetTkAxisLockBit4(t) && phase.GetSceneConstrain() && (phase.GetTkAxisLock(t) & 7) != 7) {
      AppendMessage(messages, "%s: Only some axes of %s are pegged. Peg all or none for constraints. ", name.c_str(),
                    tracker.c_str());
      return false;
    }
  }
  const int c = scene.CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  if (ChildCountFails(*this, name, c, messages)) return false;
  for (int j = 0; j < c; ++j) {
    const int y = scene.ConstraintChild(constraint, j);
    if (y < 0) {
      AppendMessage(messages, "%s: Child constraint %d of the list no longer exists. ", name.c_str(), j + 1);
      return false;
    }
    const std::string child = CnsName(scene, y);
    const AdvCnsDescription* kind = FindAdvCnsDescription(scene.GetS(ADVCNS, y, ADVCNS_KIND));
    const int type = kind ? kind->ResultType() : -1;
    if (type == -1) {
      AppendMessage(messages, "%s: Child constraint %s has missing return value type function. ", name.c_str(),
                    child.c_str());
      return false;
    }
    if (!AcceptsChildType(type, j, c)) {
      AppendMessage(messages, "%s: Child constraint %s has the wrong type. ", name.c_str(), child.c_str());
      return false;
    }
  }
  return true;
}

void AdvCnsDescription::Summary(MrvI& scene, int constraint, std::string& out) const {
  out =
      StringPrintf("%s (%s)", CnsName(scene, constraint).c_str(), scene.GetS(ADVCNS, constraint, ADVCNS_KIND).c_str());
  const int nt = scene.CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  const int nc = scene.CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  if (nt && nc) {
    out += StringPrintf(" on %d trackers, %d child constraints. \r", nt, nc);
  } else if (nt) {
    out += StringPrintf(" on %d trackers. \r", nt);
  } else if (nc) {
    out += StringPrintf(" on %d child constraints. \r", nc);
  } else {
    out += "\r";
  }
  out +=
      StringPrintf("%s, %s, Weight: %g\r", scene.Get<int>(ADVCNS, constraint, ADVCNS_ENABLE) ? "Enabled" : "Disabled",
                   scene.Get<int>(ADVCNS, constraint, ADVCNS_FREEZE) ? "Frozen" : "Not frozen",
                   scene.Get<double>(ADVCNS, constraint, ADVCNS_WEIGHT));
  const int axes = scene.Get<int>(SCENE, SCENE_AXES);
  const Vector r1 = scene.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT);
  const Vector r2 = scene.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 1);
  const Vector r3 = scene.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 2);
  const Vector r4 = scene.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 3);
  const Vector a = ToAxisConvention(r1, axes), b = ToAxisConvention(r2, axes);
  // A pose is shown by its position and its angles in degrees.
  Vector p, q;
  const int solved = scene.Get<int>(ADVCNS, constraint, ADVCNS_ISSOLVED);
  if (solved == RESTY_BOX || solved == RESTY_CYLINDER) {
    Vector angles;
    HandedFromTransform(PoseFromAngles(r1, r2), false, &p, &angles, static_cast<AxisMode>(axes));
    angles = angles * 57.29577951308232;
    q = {angles.y, angles.x, angles.z};
  }
  switch (solved) {
    case 0: out += "Not solved."; break;
    case RESTY_SOLVED: out += "Solved."; break;
    case RESTY_LINE:
      out += StringPrintf("Infinite line, axis (%g, %g, %g)\rthrough (%lg, %lg, %lg).", a.x, a.y, a.z, b.x, b.y, b.z);
      break;
    case RESTY_PLANE:
      out += StringPrintf("Infinite plane, normal (%g, %g, %g)\rOffset %lg.", a.x, a.y, a.z, r2.x);
      break;
    case RESTY_FARPLANE: out += StringPrintf("Infinite Far plane, normal (%g, %g, %g).", a.x, a.y, a.z); break;
    case RESTY_POINT: out += StringPrintf("Point, position (%g,%g,%g).", a.x, a.y, a.z); break;
    case RESTY_SPACING:
      out += StringPrintf("Spacing, step by (%g, %g, %g)\rthrough (%lg, %lg, %lg).", a.x, a.y, a.z, b.x, b.y, b.z);
      break;
    case RESTY_BOX:
      if (r3.z != 0) {
        const Vector s = axes == 0 ? r3 : Vector{r3.x, r3.z, r3.y};
        out += StringPrintf("Box, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\rsize (%lg,%lg,%lg)", p.x, p.y, p.z,
                            q.x, q.y, q.z, s.x, s.y, s.z);
      } else if (r3.y != 0) {
        out += StringPrintf("Rectangle, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\rsize (%lg,%lg)", p.x, p.y, p.z,
                            q.x, q.y, q.z, r3.x, r3.y);
      } else {
        out += StringPrintf("Mesh, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\runiform size %lg", p.x, p.y, p.z,
                            q.x, q.y, q.z, r3.x);
      }
      break;
    case RESTY_CYLINDER:
      if (r4.x != 0 || r4.y != 0) {
        out += StringPrintf("Cylinder, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\rradius/height (%lg,%lg)", p.x,
                            p.y, p.z, q.x, q.y, q.z, r3.x, r4.y - r4.x);
      } else {
        out += StringPrintf("Circle, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\rradius %lg", p.x, p.y, p.z, q.x,
                            q.y, q.z, r3.x);
      }
      break;
    case RESTY_FARSPACING:
      out += StringPrintf("Far spacing, K %lg\rS (%g, %g, %g)\rR (%lg, %lg, %lg)", r3.x, a.x, a.y, a.z, b.x, b.y, b.z);
      break;
    default: out += "Unknown solve status?";
  }
  out += "\r";
  if (solved != 0) out += "Error: " + scene.GetS(ADVCNS, constraint, ADVCNS_ERROR);
}

std::span<const AdvCnsDescription* const> AllAdvCnsDescriptions() { return kAll; }

const AdvCnsDescription* FindAdvCnsDescription(std::string_view kind) {
  for (const AdvCnsDescription* d : kAll) {
    if (kind == d->Name()) return d;
  }
  return nullptr;
}

Vector ConstraintDirection(MrvI& scene, int constraint, int axis) {
  const AdvCnsDescription* kind = FindAdvCnsDescription(scene.GetS(ADVCNS, constraint, ADVCNS_KIND));
  if (!kind) return {};
  const int type = kind->ResultType();
  if (type == RESTY_BOX || type == RESTY_CYLINDER)
    return PoseFromAngles({}, scene.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 1)).row[axis];
  return scene.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT);
}

std::string AdvCnsAccess::ConstraintTrackerNote(int constraint, int tracker) const {
  MrvI& scene = self();
  const AdvCnsDescription* kind = FindAdvCnsDescription(scene.GetS(ADVCNS, constraint, ADVCNS_KIND));
  std::string text;
  if (kind) kind->TrackerInfo(scene, constraint, tracker, text);
  return text;
}
