/*
 * Carries an object's geometric constraints through a solve, one trace for each constraint that is
 * enabled and of a known kind. Settings are read from the phase and scene into a setup, a maker
 * turns that into a trace, and child indices become pointers once the whole list stands. During
 * the solve, UpdateActive settles whether a trace takes part, AssignUnknowns gives it columns of
 * the step vector, and ApplyUpdate adds its part of each step to geom. Afterwards the result is
 * moved into the output frame and written back through the phase.
 */
#include "engine/constraints/cns_trace.h"

#include "engine/constraints/cns_edit.h"
#include "engine/constraints/cns_kinds.h"

#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "engine/bundle/crank_model.h"
#include "engine/bundle/crank_object.h"
#include "engine/bundle/frame_camera.h"
#include "engine/phases/constraint_results.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"

namespace {

// A triple that doesn't fit in the step gives zero, so ApplyUpdate can read three triples whatever
// the type. With nine columns and first unknown 6, the first triple is columns 6 to 8 and the
// other two come out zero.
Vector StepAt(std::span<const double> step, int first) {
  if (first < 0 || first + 3 > std::ssize(step)) return {};
  return {step[first], step[first + 1], step[first + 2]};
}

// The rotation of the angles, then the small turn d: each axis e becomes e R(d), which is e + d x e to first order.
Vector TurnAngles(const Vector& angles, const Vector& d) {
  // Rotations are composed because Euler angles do not add; both poses have a zero position, so
  // the product is a pure turn.
  const Transform turned = PoseFromAngles({}, d) * PoseFromAngles({}, angles);
  return AnglesFromRotation(turned);
}

}  // namespace

// Sums are kept per list position, not per tracker, so a tracker listed twice gets the full mean
// at both positions. Vertex and triangle links count alike: one at (0, 0, 0) and one at (2, 0, 0)
// give (1, 0, 0).
std::vector<std::optional<Vector>> GatherMeshLinks(const MrvI& scene, int mesh, const std::vector<int>& trackers) {
  const std::span<const Vector> vertices = Db(scene).List<Vector>(MESH, mesh, MESH_VTX);
  std::vector<Vector> sum(trackers.size());
  std::vector<int> count(trackers.size(), 0);
  const auto add = [&](int tracker, const Vector& place) {
    for (size_t i = 0; i < trackers.size(); ++i) {
      if (trackers[i] >= 0 && trackers[i] == tracker) {
        sum[i] += place;
        ++count[i];
      }
    }
  };
  const auto valid = [&](int v) { return v >= 0 && v < std::ssize(vertices); };
  for (const VertexTrackerLink& link : Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK)) {
    if (valid(link.vertex)) add(link.tracker, vertices[link.vertex]);
  }
  for (const TripleLink& link : Db(scene).List<TripleLink>(MESH, mesh, MESH_TRILINK)) {
    // One bad corner drops the whole link, uncounted; a sum over the remaining corners would lack
    // part of its weight and pull the mean off the triangle.
    if (!valid(link.vertex[0]) || !valid(link.vertex[1]) || !valid(link.vertex[2])) continue;
    add(link.tracker, vertices[link.vertex[0]] * double(link.weight[0]) +
                          vertices[link.vertex[1]] * double(link.weight[1]) +
                          vertices[link.vertex[2]] * double(link.weight[2]));
  }
  std::vector<std::optional<Vector>> links(trackers.size());
  // A position without links stays empty, which keeps it distinct from a real place at the origin
  // and avoids dividing by zero.
  for (size_t i = 0; i < trackers.size(); ++i) {
    if (count[i] > 0) links[i] = sum[i] * (1.0 / count[i]);
  }
  return links;
}

CnsTraceSetup ReadTraceSetup(Phase& phase, CrankObject& object, int constraint) {
  MrvI& scene = phase.Scene();
  CnsTraceSetup setup;
  setup.object = &object;
  setup.constraint = constraint;
  setup.name = Db(scene).GetS(ADVCNS, constraint, ADVCNS_NAME);
  setup.kind = Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND);
  setup.frozen = phase.GetCnsFreeze(constraint) != 0;
  setup.weight = phase.GetCnsWeight(constraint) * phase.GetObjWeight(object.object) * phase.GetGeoCnsWeight();
  for (int k = 0; k < 4; ++k) {
    setup.args[k] = phase.GetCnsValue(constraint, k);
    setup.geom[k] = phase.GetCnsResultVec(constraint, k);
  }
  setup.options = phase.GetCnsMode(constraint);
  setup.previouslySolved = phase.GetCnsResultInt(constraint);
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  // An unmatched tracker is still pushed, as -1, so that list positions stay in step with the mesh
  // links and far codes.
  for (int i = 0; i < n; ++i) setup.trackers.push_back(AdvCns(scene).ConstraintTracker(constraint, i));
  const int children = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  for (int j = 0; j < children; ++j) setup.children.push_back(AdvCns(scene).ConstraintChild(constraint, j));
  if (const int mesh = AdvCns(scene).ConstraintMesh(constraint); mesh >= 0)
    setup.meshLinks = GatherMeshLinks(scene, mesh, setup.trackers);
  return setup;
}

// The object's trackers must already be built, and must outlive the trace, which only borrows
// pointers to them. Each position gets an entry in both trackerRecs and farCodes, null for a
// tracker not found, so one index serves both.
CnsTrace::CnsTrace(const CnsTraceSetup& setup)
    : cnsIndex(setup.constraint),
      name(setup.name),
      kindName(setup.kind),
      objRec(setup.object),
      childIndices(setup.children),
      frozen(setup.frozen),
      weight(setup.weight),
      args(setup.args),
      geom(setup.geom),
      savedGeom(setup.geom),
      previouslySolved(setup.previouslySolved),
      options(setup.options) {
  const AdvCnsDescription* kind = FindAdvCnsDescription(kindName);
  resty = kind ? kind->ResultType() : -1;
  const int n = static_cast<int>(setup.trackers.size());
  for (int i = 0; i < n; ++i) {
    const int t = setup.trackers[i];
    CrankTracker* record = nullptr;
    for (const auto& candidate : objRec->trackers) {
      if (t >= 0 && candidate->tracker == t) {
        record = candidate.get();
        break;
      }
    }
    trackerRecs.push_back(record);
    farCodes.push_back(kind ? kind->ShouldBeFar(i, n) : -1);
    // A far tracker is only a direction, which one frame can give; a near one needs two for its
    // depth. This count uses frames alone, before anything is solved, unlike ValidTrackers.
    if (record && record->validCount >= (record->far ? 1 : 2)) ++usableTrackerCount;
  }
}

double CnsTrace::WorldSize() const { return objRec->worldSize; }

// A child without a trace, such as a disabled one, is left out, so childTraces can be shorter than
// the constraint's list and its positions need not match. Clearing the indices makes a second call
// add nothing.
void CnsTrace::ResolveChildren() {
  for (const int child : childIndices) {
    for (const auto& trace : objRec->cnsTraces) {
      auto* other = static_cast<CnsTrace*>(trace.get());
      if (other->cnsIndex == child) {
        childTraces.push_back(other);
        break;
      }
    }
  }
  childIndices.clear();
}

std::vector<const CrankTracker*> CnsTrace::ValidTrackers() const {
  std::vector<const CrankTracker*> valid;
  for (size_t i = 0; i < trackerRecs.size(); ++i) {
    if (IsUsableAt(i)) valid.push_back(trackerRecs[i]);
  }
  return valid;
}

bool CnsTrace::IsUsableAt(size_t position) const {
  if (position >= trackerRecs.size()) return false;
  const CrankTracker* t = trackerRecs[position];
  if (!t || !t->solved || t->dropped) return false;
  const int code = farCodes[position];
  // Code -1 accepts either sort, 1 only far trackers and 0 only near ones; a solved near tracker
  // at a position with code 1 is therefore not usable.
  return code == -1 || (code == 1 && t->far) || (code == 0 && !t->far);
}

namespace {

// How firmly a tracker's observations hold its position: the sum of its squared weighted image derivatives by the
// position (per worldSize) over the frames that count: the trace of the normal matrix of its observations alone, three
// times the mean firmness over directions.
double ObservationStiffness(const CrankTracker& tracker) {
  const CrankObject* object = tracker.owner;
  if (!object) return 0;
  double sum = 0;
  ObservationSlopes partials;
  for (int f = 0; f < object->nframe && f < std::ssize(tracker.obs); ++f) {
    if (!tracker.CountsAt(f) || f >= std::ssize(object->camValid) || !object->camValid[f]) continue;
    const FrameCamera camera(*object, f);
    camera.Linearise(tracker, partials);
    const double weight = tracker.obs[f].weight * object->obsWeight, wx = weight * camera.RowScale();
    // With weight 2, row scale 1 and a derivative of (3, 4), this adds 4 * 9 + 4 * 16 = 100.
    for (const MvPoint& by : partials.byTracker) sum += wx * wx * by.x * by.x + weight * weight * by.y * by.y;
  }
  return std::isfinite(sum) ? sum : 0;
}

}  // namespace

double CnsTrace::PerTrackerWeight() const {
  if (usableTrackerCount <= 0) return 0;
  if (trackerWeight < 0) {
    double sum = 0;
    const std::vector<const CrankTracker*> trackers = ValidTrackers();
    for (const CrankTracker* t : trackers) sum += ObservationStiffness(*t);
    // Each stiffness sums three directions, hence the 3. Stiffnesses of 200 and 400 give 600 / 6 =
    // 100, and since they are squares the root is taken: a trace of weight 0.5 gets 0.5 * 10 = 5
    // per tracker.
    const double mean = trackers.empty() ? 0 : sum / (3 * double(trackers.size()));
    // Without observations to balance, the trace's weight shared among its trackers.
    trackerWeight = mean > 0 ? weight * std::sqrt(mean) : weight / usableTrackerCount;
  }
  return trackerWeight;
}

// Returns whether the active state changed, not the state itself. An active trace is only switched
// off for too few trackers or children; its fit is not tried again. Children are counted by their
// state at this moment, so the result depends on whether they were updated before their parent.
bool CnsTrace::UpdateActive(bool refine) {
  validTrackerCount = static_cast<int>(ValidTrackers().size());
  activeChildCount = 0;
  for (const CnsTrace* child : childTraces) activeChildCount += child->active ? 1 : 0;
  const bool isShort = validTrackerCount < MinValidTrackers() || activeChildCount < MinActiveChildren();
  if (active) {
    if (!isShort) return false;
    active = false;
    return true;
  }
  if (isShort || !CanActivate(refine)) return false;
  active = true;
  // Drops the cached measure, so the next use weighs the trackers and cameras as they stand now.
  trackerWeight = -1;
  return true;
}

bool CnsTrace::CanActivate(bool refine) {
  // When refining, a stored result of the same type is already in geom from the constructor and
  // serves as the start without a new fit.
  if (refine && previouslySolved == resty) return true;
  return InitialFit(refine);
}

// Returns the number of columns taken. A frozen or inactive trace gets -1 as its first column,
// which makes ApplyUpdate leave it alone; a trace that changes state keeps its old column until
// this runs again.
int CnsTrace::AssignUnknowns(int firstColumn) {
  const int m = UnknownCount();
  if (active && !frozen && m > 0) {
    firstUnknown = firstColumn;
    return m;
  }
  firstUnknown = -1;
  return 0;
}

void CnsTrace::ApplyUpdate(std::span<const double> step) {
  if (frozen) return;
  // The type comes from the kind's descriptor, never from the scene: any other is a kind built wrong.
  if (resty < RESTY_NONE || resty > RESTY_FARSPACING) AssertFailed("!\"Implemented\"");
  if (firstUnknown < 0) return;
  const Vector d0 = StepAt(step, firstUnknown), d1 = StepAt(step, firstUnknown + 3),
               d2 = StepAt(step, firstUnknown + 6);
  const double w = WorldSize();
  switch (resty) {
    case RESTY_LINE:
    case RESTY_PLANE:
      // Adding a step lengthens the direction, so it is made unit again: (0, 0, 1) plus (0.1, 0,
      // 0) becomes about (0.0995, 0, 0.995). Positions are scaled back to scene units: with a
      // world size of 200, a step of 0.01 moves the point by 2.
      geom[0] = Normalized(geom[0] + d0);
      geom[1] += d1 * w;
      break;
    case RESTY_FARPLANE: geom[0] = Normalized(geom[0] + d0); break;
    case RESTY_POINT: geom[0] += d0 * w; break;
    case RESTY_SPACING:
      geom[0] += d0 * w;
      geom[1] += d1 * w;
      break;
    case RESTY_BOX:
    case RESTY_CYLINDER:
      geom[0] += d0 * w;
      // The middle triple is a small turn, not a length, so it is not scaled by the world size.
      geom[1] = TurnAngles(geom[1], d1);
      geom[2] += d2 * w;
      break;
    case RESTY_FARSPACING:
      geom[0] = Normalized(geom[0] + d0);
      geom[1] = Normalized(geom[1] + d1);
      geom[2] += d2;
      break;
    default: break;
  }
}

void CnsTrace::TransformGeometry(const Transform& m, double scale) {
  // As in ApplyUpdate: the type comes from the kind's descriptor, so any other is a kind built wrong. The shared move
  // also serves results whose type is read from the scene, and lets those pass.
  if (resty < RESTY_NONE || resty > RESTY_FARSPACING) AssertFailed("!\"Implemented\"");
  MoveConstraintResult(resty, geom, m, scale);
}

// The move works on geom in place, so geom is saved and put back around it. This overwrites
// savedGeom, and a geometry saved earlier can no longer be restored.
std::array<Vector, 4> CnsTrace::OutputGeometry(const Transform& output) {
  SaveGeometry();
  TransformGeometry(output, 1.0);
  const std::array<Vector, 4> result = geom;
  RestoreGeometry();
  return result;
}

void CnsTrace::StoreResults(Phase& phase, const Transform& output) {
  const std::array<Vector, 4> result = OutputGeometry(output);
  // The vectors are written even for an inactive trace; the type of 0 is what marks them as not in
  // force.
  phase.SetCnsResultInt(cnsIndex, active ? SolvedType() : 0);
  for (int k = 0; k < 4; ++k) phase.SetCnsResultVec(cnsIndex, k, result[k]);
  // A constraint that took no part and was never solved has only zeros for its shape: it places nothing by them.
  if (active || previouslySolved == resty) StoreOwnResults(phase, output);
}

bool CnsTrace::IsPlaceholder(size_t position, int mostFrames) const {
  const CrankTracker* t = position < trackerRecs.size() ? trackerRecs[position] : nullptr;
  return t && !t->solved && t->validCount <= mostFrames;
}

void BuildObjectCnsTraces(CrankObject& object, Phase& phase) {
  MrvI& scene = phase.Scene();
  if (phase.GetGeoCnsEnable() == 0 || !(phase.GetGeoCnsWeight() > 0)) return;
  const int count = AdvCns(scene).ObjConstraintCount(object.object);
  for (int i = 0; i < count; ++i) {
    const int x = AdvCns(scene).ObjConstraint(object.object, i);
    // A weight of 0 is let through here, though the overall weight must be above 0. The negated
    // comparisons also turn away NaN.
    if (x < 0 || phase.GetCnsEnable(x) == 0 || !(phase.GetCnsWeight(x) >= 0)) continue;
    if (auto trace = MakeCnsTrace(ReadTraceSetup(phase, object, x))) object.cnsTraces.push_back(std::move(trace));
  }
  // Runs as a second pass because a child may stand later in the list than its parent.
  for (const auto& trace : object.cnsTraces) static_cast<CnsTrace&>(*trace).ResolveChildren();
}

bool CheckObjectConstraints(CrankModel& model, int object, std::string& messages) {
  bool valid = true;
  for (const auto& trace : model.obj[object]->cnsTraces) {
    const auto& cns = static_cast<const CnsTrace&>(*trace);
    const AdvCnsDescription* kind = FindAdvCnsDescription(cns.kindName);
    // Goes on after a failure so that the messages of all failing constraints are gathered.
    if (kind && !kind->Check(*model.phase, cns.cnsIndex, messages)) valid = false;
  }
  return valid;
}

void StoreObjectConstraintResults(CrankObject& object, Phase& phase, const Transform& output) {
  MrvI& scene = phase.Scene();
  for (const auto& trace : object.cnsTraces) {
    auto& cns = static_cast<CnsTrace&>(*trace);
    cns.StoreResults(phase, output);
    // Comes after StoreResults because a kind may remeasure its geometry there, and the mesh must
    // match the stored result.
    if (cns.active) UpdateGeneratedMesh(scene, cns.cnsIndex, cns.OutputGeometry(output));
  }
}

void WriteCnsStatus(const CrankObject& object, Phase& phase, bool solved) {
  MrvI& scene = phase.Scene();
  for (const auto& trace : object.cnsTraces) {
    const auto& cns = static_cast<const CnsTrace&>(*trace);
    phase.SetCnsResultText(cns.cnsIndex, solved ? cns.ErrorText() : std::string());
  }
  const int count = AdvCns(scene).ObjConstraintCount(object.object);
  for (int i = 0; i < count; ++i) {
    const int x = AdvCns(scene).ObjConstraint(object.object, i);
    // These constraints have no trace, so the loop above misses them and an old text would remain.
    // The test mirrors the one in BuildObjectCnsTraces and must change with it.
    if (x >= 0 && (phase.GetCnsEnable(x) == 0 || !(phase.GetCnsWeight(x) >= 0))) phase.SetCnsResultText(x, "");
  }
}

std::unique_ptr<CnsTrace> MakeCnsTrace(const CnsTraceSetup& setup) {
  // The first maker to return a trace wins; the caller skips a null result.
  for (auto make : {MakeLineKindTrace, MakeShapeKindTrace, MakeChildKindTrace}) {
    if (auto trace = make(setup)) return trace;
  }
  return nullptr;
}
