// Solver models with one geometric constraint of each kind, on trackers placed exactly on the constraint's shape.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/constraints/cns_description.h"
#include "engine/constraints/cns_trace.h"
#include "support/scene/synthetic_model.h"

namespace cns_scenes {

// Builds small solver models for tests: trackers at chosen points with constraints attached to
// them. All() pairs each kind's name with a lambda, and Build() makes the camera, runs that lambda
// on it, then resolves children. The lambdas work through AddConstraint, which makes its trackers
// through AddPoint and appends the new trace to the object's list. A relation names its children
// by their index in that list, so the children must be added first and the kind under test last.
constexpr int kFrames = 16;

// Both members only borrow: the traces belong to the camera's cnsTraces, so a Built is of no use
// once its model is gone.
struct Built {
  CrankObject* camera = nullptr;
  std::vector<CnsTrace*> traces;  ///< the last one is the kind under test; the others are its children
};

inline CrankTracker& AddPoint(CrankObject& object, const Vector& p, bool far = false) {
  CrankTracker& t = object.AddTracker();
  // Read after AddTracker, so the size less one is the new tracker's own index.
  t.tracker = static_cast<int>(object.trackers.size()) - 1;
  t.solved = true;
  t.far = far;
  // A far point keeps only its direction: with a world size of 10, {0, 3, 4} becomes {0, 6, 8}.
  t.pos = t.lockPos = far ? Normalized(p) * object.worldSize : p;
  for (int f = 0; f < object.nframe; ++f) t.obs[f].weight = 1;
  t.CountObservations();
  return t;
}

// Adds a constraint of `kind` on the points, as trackers of the object; children are constraint indices.
inline CnsTrace& AddConstraint(CrankObject& object, const std::string& kind, const std::vector<Vector>& points,
                               std::vector<int> children = {}, bool far = false,
                               const std::function<void(CnsTraceSetup&)>& adjust = {}) {
  CnsTraceSetup setup;
  setup.object = &object;
  // Taken before the push below, so it equals the slot the trace will occupy. Names count from
  // one: index 0 is "Constraint1".
  setup.constraint = static_cast<int>(object.cnsTraces.size());
  setup.name = "Constraint" + std::to_string(setup.constraint + 1);
  setup.kind = kind;
  setup.children = std::move(children);
  // Each point makes a new tracker, even where one already stands at that position. Relations pass
  // no points and get no trackers of their own.
  for (const Vector& p : points) setup.trackers.push_back(AddPoint(object, p, far).tracker);
  // Runs after the defaults are filled in and before the trace is made, so it can override any of
  // them.
  if (adjust) adjust(setup);
  auto trace = MakeCnsTrace(setup);
  // Bound before the move below, which empties the local pointer but leaves the trace itself where
  // it is.
  CnsTrace& added = *trace;
  object.cnsTraces.push_back(std::move(trace));
  return added;
}

inline std::vector<Vector> Transformed(const std::vector<Vector>& local, const Transform& pose) {
  std::vector<Vector> out;
  for (const Vector& p : local) out.push_back(TransformPoint(p, pose));
  return out;
}

// A pose that is not aligned with any axis.
inline Transform Tilted(const Vector& at) { return PoseFromAngles(at, {0.3, -0.5, 0.7}); }

// The points come in order and span count - 1 steps: from {-4, -2, 1} by {2, 1, 0.5}, five points
// end at {4, 2, 3}.
inline std::vector<Vector> OnLine(const Vector& from, const Vector& step, int count) {
  std::vector<Vector> points;
  for (int i = 0; i < count; ++i) points.push_back(from + step * i);
  return points;
}

// Points go round the z axis. The height cycles through three levels: height -2 with rise 2 gives
// z = -2, 0, 2, -2 and so on, while a rise of 0 keeps the circle flat.
inline std::vector<Vector> OnCircle(double radius, int count, double height = 0, double rise = 0) {
  std::vector<Vector> points;
  for (int i = 0; i < count; ++i) {
    const double a = 2 * 3.141592653589793 * i / count + 0.3;
    points.push_back({radius * std::cos(a), radius * std::sin(a), height + rise * (i % 3)});
  }
  return points;
}

// `far` here only decides how Build() moves the camera; the lambda must pass its own far flag to
// AddConstraint for the trackers to match.
struct Scenario {
  std::string kind;
  bool far = false;  ///< the camera pans on a tripod and the trackers are far
  std::function<void(CrankObject&)> build;
};

inline std::vector<Scenario> All() {
  const double kPi = 3.141592653589793;
  std::vector<Scenario> all;
  all.push_back({"Box", false, [](CrankObject& c) {
                   std::vector<Vector> corners;
                   // The base goes round first and the top follows in the same order, so corner i
                   // + 4 stands above corner i. Scaling gives a box of 6 by 4 by 3, from {-3, -2,
                   // 0} to {3, 2, 3} before the tilt.
                   for (const Vector& k : {Vector{-0.5, -0.5, 0},
                                           {0.5, -0.5, 0},
                                           {0.5, 0.5, 0},
                                           {-0.5, 0.5, 0},
                                           {-0.5, -0.5, 1},
                                           {0.5, -0.5, 1},
                                           {0.5, 0.5, 1},
                                           {-0.5, 0.5, 1}})
                     corners.push_back(ComponentProduct(k, {6, 4, 3}));
                   AddConstraint(c, "Box", Transformed(corners, Tilted({1, 0.5, -1})));
                 }});
  all.push_back({"Circle", false, [](CrankObject& c) {
                   AddConstraint(c, "Circle", Transformed(OnCircle(4, 8), Tilted({0.5, 1, 0})));
                 }});
  all.push_back({"Cylinder", false, [](CrankObject& c) {
                   AddConstraint(c, "Cylinder", Transformed(OnCircle(3, 10, -2, 2), Tilted({0, 0, 0})));
                 }});
  all.push_back({"DistanceRatio", false, [](CrankObject& c) {
                   AddConstraint(c, "DistanceRatio", {{-3, 0, 0}, {3, 1, 1}, {0, -2, 2}, {2, 2, 1}}, {}, false,
                                 [](CnsTraceSetup& s) {
                                   // The two vectors are the second point less the first and the
                                   // fourth less the third, so they must change with the points.
                                   // The ratio is sqrt(38) / sqrt(21), about 1.345.
                                   s.args[0] = Length(Vector{6, 1, 1}) / Length(Vector{2, 4, -1});
                                 });
                 }});
  all.push_back({"EvenlySpaced", false, [](CrankObject& c) {
                   AddConstraint(c, "EvenlySpaced", OnLine({-4, -2, 1}, {2, 1, 0.5}, 5));
                 }});
  all.push_back({"FarEvenlySpaced", true, [](CrankObject& c) {
                   AddConstraint(c, "FarEvenlySpaced", OnLine({-30, 60, 10}, {15, 5, 3}, 5), {}, true);
                 }});
  all.push_back({"FarStraighten", true, [](CrankObject& c) {
                   // A line and the origin span one plane, so the directions AddPoint keeps still
                   // share a plane through the origin.
                   AddConstraint(c, "FarStraighten", OnLine({-30, 60, 10}, {12, 4, 3}, 5), {}, true);
                 }});
  all.push_back({"FlattenPlane", false, [](CrankObject& c) {
                   std::vector<Vector> points;
                   // The sine scatters y while z stays 0, so the points are flat but not collinear
                   // until the pose tilts their plane.
                   for (int i = 0; i < 8; ++i) points.push_back({-5.0 + 1.5 * i, 3.0 * std::sin(i), 0});
                   AddConstraint(c, "FlattenPlane", Transformed(points, Tilted({0, 0, 1})));
                 }});
  all.push_back({"IntersectsAtPoint", false, [](CrankObject& c) {
                   AddConstraint(c, "Straighten", OnLine({-4, -3, 0}, {2, 1.5, 0.5}, 4));
                   AddConstraint(c, "Straighten", OnLine({3, -4, 1}, {-1, 2, 0.25}, 4));
                   AddConstraint(c, "IntersectsAtPoint", {}, {0, 1});
                 }});
  all.push_back({"MeshLinked", false, [](CrankObject& c) {
                   const std::vector<Vector> vertices = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 1}, {2, 3, 1}};
                   const Transform pose = Tilted({1, 1, 0});
                   std::vector<Vector> points;
                   for (const Vector& v : vertices) points.push_back(TransformPoint(v * 1.5, pose));
                   // The links hold the vertices unscaled and in tracker order, while the trackers
                   // sit at 1.5 times them, posed. Capturing by reference is fine because
                   // AddConstraint calls this before it returns.
                   AddConstraint(c, "MeshLinked", points, {}, false, [&](CnsTraceSetup& s) {
                     for (const Vector& v : vertices) s.meshLinks.push_back(v);
                   });
                 }});
  all.push_back({"Parallel", false, [](CrankObject& c) {
                   AddConstraint(c, "Straighten", OnLine({-4, -3, 0}, {2, 1, 0.5}, 4));
                   // The same step as the first line from another start makes the two parallel.
                   AddConstraint(c, "Straighten", OnLine({-3, 3, 2}, {2, 1, 0.5}, 4));
                   AddConstraint(c, "Parallel", {}, {0, 1});
                 }});
  all.push_back({"Perpendicular", false, [](CrankObject& c) {
                   AddConstraint(c, "Straighten", OnLine({-4, -3, 0}, {2, 1, 0.5}, 4));
                   AddConstraint(c, "FlattenPlane", {{-2, 2, 3}, {2, 2, 2}, {0, 5, 2.5}, {3, 6, 2}, {-3, 4, 3.5}});
                   AddConstraint(c, "Perpendicular", {}, {0, 1});
                 }});
  all.push_back({"Rectangular", false, [](CrankObject& c) {
                   std::vector<Vector> corners;
                   // The corners go round the outline, so neighbours in the list share a side; the
                   // sides are 8 and 5.
                   for (const Vector& k : {Vector{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}})
                     corners.push_back(ComponentProduct(k, {8, 5, 0}));
                   AddConstraint(c, "Rectangular", Transformed(corners, Tilted({0, 1, 0})));
                 }});
  all.push_back({"SameSpacing", false, [](CrankObject& c) {
                   AddConstraint(c, "EvenlySpaced", OnLine({-4, -3, 0}, {2, 0.5, 0.5}, 4));
                   AddConstraint(c, "EvenlySpaced", OnLine({-3, 3, 2}, {2, 0.5, 0.5}, 4));
                   AddConstraint(c, "SameSpacing", {}, {0, 1});
                 }});
  all.push_back({"Simple 3-4 Trackers", false, [](CrankObject& c) {
                   // A right angle at the second tracker, with legs of 4 and 3.
                   AddConstraint(c, "Simple 3-4 Trackers", {{4, 0, 0}, {0, 0, 0}, {0, 0, 3}}, {}, false,
                                 [](CnsTraceSetup& s) { s.options = 1; });
                 }});
  all.push_back({"Straighten", false, [](CrankObject& c) {
                   AddConstraint(c, "Straighten", OnLine({-5, -2, 1}, {2, 0.8, 0.4}, 6));
                 }});
  (void)kPi;
  return all;
}

/// A camera and the scenario's constraint; the trackers are seen from every frame.
inline Built Build(SyntheticModel& s, const Scenario& scenario) {
  CrankObject& camera = s.AddCamera(kFrames);
  if (scenario.far) {
    // One position for every frame leaves the camera no travel.
    for (int f = 0; f < camera.nframe; ++f) camera.pos[f] = {0, -20, 2};
  }
  scenario.build(camera);
  Built built{&camera, {}};
  for (const auto& t : camera.cnsTraces) built.traces.push_back(static_cast<CnsTrace*>(t.get()));
  // Resolved once the lambda has added everything, so each child index has a trace behind it.
  // Tests that call AddConstraint directly for a relation do this themselves before activating.
  for (CnsTrace* t : built.traces) t->ResolveChildren();
  return built;
}

}  // namespace cns_scenes
