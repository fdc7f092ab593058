// A damaged script gives an error, never a crash, whatever it does to the scene objects.
#include <gtest/gtest.h>

#include <random>

#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

// Reaches most kinds of scene object, with loops that always end.
constexpr char kScript[] = R"(axisMode = 1
for (c in Cam)
  printf("%s %g %g\n", c.nm, c.fov, c.trans.x)
  for (t in c.trk)
    frame = 3
    p = c.LensRemove([t.uv, Point(2, 2), null])
    printf("%s %d %g %g %s\n", t.nm, t.valid, t.u, t.wvec.z, typeof(p[1]))
    t.isSel = 1
  end
  c.shot.nm; c.shot.width; c.mode = "Tripod"
end
m = new Mesh
m.SetVtx(1, Vector(1, 2, 3)) m.SetVtx(2, Vector(0, 1, 0)) m.SetVtx(3, Vector(0, 0, 1)) m.SetFace(1, Vector(1, 2, 3))
for (v in m.vtx) v.x end
l = new Lite
l.nm = "Sun" l.kind = "directional" Lite["Sun"].color
Pref.pythonExec; Obj[1].trk[1].nm; Scene.exportFile
Trk.AddAttr("score", 1) Trk[1].score = 2 Trk[1].score
delete Trk[1]
)";

class DamagedScripts : public SceneTest {
 protected:
  // The script reads Trk[1] and sets frame to 3, so it needs trackers with positions over that
  // frame.
  DamagedScripts() {
    SetShotLength(0, 10);
    for (int i = 0; i < 3; ++i) AddTracker(0, {0.1 * i, -0.2}, 0, 9);
  }
};

TEST_F(DamagedScripts, GiveAnErrorAndNeverCrash) {
  // The fixed seed and the direct use of the generator's numbers give the same damage on each run,
  // so a failing trial can be repeated.
  std::mt19937 random(7);
  const std::string original = kScript;
  const char replacements[] = "()[]{}.,;\"=+-*/#@!$ 0a";
  SceneInterp clean(&scene);
  const std::string output = RunTessel(clean, original);
  // The undamaged script must run through first: if it stopped early, its damaged copies would
  // hardly reach the scene objects. "rror" matches both Error and error.
  EXPECT_EQ(output.find("rror"), std::string::npos) << output;
  EXPECT_NE(output.find("Tracker"), std::string::npos) << output;
  // No output is compared here; getting through all trials is the test. The scene isn't reset, so
  // later scripts also meet what earlier ones left behind.
  for (int trial = 0; trial < 300; ++trial) {
    std::string damaged = original;
    const int changes = 1 + trial % 3;
    for (int i = 0; i < changes; ++i) {
      const size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0: damaged.erase(at, 1 + random() % 4); break;
        // The -1 leaves out the terminating null of the replacement characters.
        case 1: damaged[at] = replacements[random() % (sizeof replacements - 1)]; break;
        default: damaged.resize(at); break;
      }
    }
    SceneInterp interp(&scene);
    RunTessel(interp, damaged);
    // Deleting in a script only marks an item, so the removal itself is exercised here, after the
    // script has ended.
    ApplyDeferredDeletes(interp);
  }
}

}  // namespace
