// place-check PROJECT [origin=T axis=T plane=T]: how a solved project's ground lies, as AUTO left it, after auto-place
// again and after the three-point set-up in four click orders, each on the project as AUTO left it and solved again in
// Refine mode. The ground is the plane most of camera 0's solved trackers lie on as the project stands; for each step
// the line gives the angle between it and the XY plane, whether +Z points from it toward the camera, the camera's
// least height above it, and the distance between two of the picks, which shows the scale; each set-up adds where its
// picks were solved, the solve's error and its field of view. Without picks given, three trackers of that plane far
// apart.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/base/config.h"
#include "core/base/parallel.h"
#include "engine/phases/phase.h"
#include "engine/solve/auto_place.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/ground_check.h"
#include "support/scene/shipped_config.h"

namespace {

void Report(MrvI& scene, const std::vector<int>& ground, int a, int b, const std::string& after) {
  const GroundLie lie = MeasureGround(scene, ground);
  std::printf("%-28s ground %6.2f degrees from XY, %s, camera at least %8.3f above it, picks %8.3f apart\n",
              after.c_str(), lie.degrees, lie.upright ? "+Z toward the camera" : "+Z away from the camera",
              lie.lowestCamera, Distance(scene.GetTkSolved(a), scene.GetTkSolved(b)));
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2) throw std::invalid_argument("usage: place-check PROJECT [origin=T axis=T plane=T]");
  LoadShippedConfig();
  const ParallelServer server(4);
  const auto open = [&] {
    auto loaded = std::make_unique<MrvI>();
    if (!LoadProject(*loaded, argv[1])) throw std::runtime_error(std::string("can't open ") + argv[1]);
    return loaded;
  };
  std::unique_ptr<MrvI> project = open();
  MrvI& scene = *project;
  int picks[3] = {-1, -1, -1};
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    for (const auto& [name, slot] : {std::pair{"origin=", 0}, std::pair{"axis=", 1}, std::pair{"plane=", 2}})
      if (argument.starts_with(name)) picks[slot] = std::atoi(argument.c_str() + std::string(name).size());
  }
  PassThruPhase phase(scene);
  const std::optional<GroundPlane> plane = FindGroundPlane(phase, 0);
  if (!plane) throw std::runtime_error("no plane among the solved trackers");
  std::vector<int> ground;
  for (const int t : scene.ObjTrackers(0)) {
    if (scene.GetTkSolveStatus(t) == TKSOLVE_STATIC &&
        std::abs(Dot(plane->normal, scene.GetTkSolved(t)) - plane->offset) <= 2 * plane->tolerance)
      ground.push_back(t);
  }
  std::printf("%zu of %zu trackers on the ground\n", ground.size(), scene.ObjTrackers(0).size());
  if (ground.size() < 3) throw std::runtime_error("too few trackers on the ground");
  int a = picks[0] >= 0 ? picks[0] : ground[0], b = picks[1] >= 0 ? picks[1] : a, c = picks[2] >= 0 ? picks[2] : a;
  const auto at = [&](int t) { return scene.GetTkSolved(t); };
  if (picks[1] < 0)
    for (const int t : ground)
      if (Distance(at(t), at(a)) > Distance(at(b), at(a))) b = t;
  const auto across = [&](int t) { return Length(Cross(at(b) - at(a), at(t) - at(a))); };
  if (picks[2] < 0)
    for (const int t : ground)
      if (across(t) > across(c)) c = t;
  for (const int t : {a, b, c}) {
    const Vector p = at(t);
    std::printf("pick %d at (%.3f, %.3f, %.3f), %.3f from the ground (tolerance %.3f)\n", t, p.x, p.y, p.z,
                Dot(plane->normal, p) - plane->offset, plane->tolerance);
  }
  Report(scene, ground, a, b, "after AUTO");
  std::printf("  error %.3f hpix, field of view %.2f degrees\n", scene.Get<double>(OBJECT, 0, OBJ_SCNERR),
              scene.GetObjSolvedFOV(0, 0) * 180 / kPi);

  scene.Begin();
  int camera = 0;
  const int placed = AutoPlace(scene, camera, {}, false);
  scene.Accept("Place");
  Report(scene, ground, a, b, placed ? "after Place" : "Place refused");

  struct Order {
    int origin, axis, plane;
    bool alongX;
  };
  for (const Order& o : {Order{a, b, c, true}, Order{b, c, a, true}, Order{c, a, b, false}, Order{a, c, b, false}}) {
    // Each order starts from the project as AUTO left it, as a user's first set-up would.
    std::unique_ptr<MrvI> fresh = open();
    PassThruPhase freshPhase(*fresh);
    const std::string warning = ThreePointWarning(freshPhase, 0, o.origin, o.axis, o.plane);
    fresh->Begin();
    const bool solved = SolveWithThreePoints(*fresh, o.origin, o.axis, o.plane, o.alongX);
    fresh->Accept("Three points");
    Report(*fresh, ground, a, b,
           "three-point " + std::to_string(o.origin) + (o.alongX ? " X " : " Y ") + std::to_string(o.axis) + " " +
               std::to_string(o.plane) + (solved ? "" : " (not solved)"));
    if (!warning.empty()) std::printf("  warned: %s\n", warning.c_str());
    for (const int t : {o.origin, o.axis, o.plane}) {
      const Vector p = fresh->GetTkSolved(t);
      std::printf("  pick %d solved at (%.3f, %.3f, %.3f)\n", t, p.x, p.y, p.z);
    }
    std::printf("  error %.3f hpix, field of view %.2f degrees\n", fresh->Get<double>(OBJECT, 0, OBJ_SCNERR),
                fresh->GetObjSolvedFOV(0, 0) * 180 / kPi);
  }
} catch (const std::exception& error) {
  std::fprintf(stderr, "place-check: %s\n", error.what());
  return 1;
}
