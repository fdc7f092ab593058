/*
 * Makes two extra points by script, places them through the scene records or by script, and checks
 * what scripts read back. Projection is tested against values worked out from the camera's field
 * of view, including frames before the shot begins. The remaining tests cover selection, the lock,
 * the script's axes and user attributes. Extra[1] is row 0 of the records and Extra[2] is row 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "scene/items/attributes/extra.h"
#include "scene/items/object_access.h"
#include "scene/items/shot_access.h"
#include "script/objects/axis_values.h"
#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class ExtraThingsTest : public SceneTest {
 protected:
  ExtraThingsTest() {
    SetShotLength(0, 10);
    Run("a = new Extra b = new Extra");
  }

  // Each call starts a new interpreter, so frame and axisMode must be set again in each script
  // that depends on them, while changes to the points stay in the scene.
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
  /// The camera sits where the test scene puts it; points are placed in its own frame.
  Vector InCameraFrame(const Vector& p) const { return TransformPoint(p, scene.GetObjTransformValue(0, 0)); }
};

TEST_F(ExtraThingsTest, APointProjectsThroughTheCameraAheadOrBehind) {
  // The camera looks along its negative z, so -10 lies ahead of it and the other point's +10
  // behind.
  scene.Put(InCameraFrame({1, 0, -10}), EXTRA, 0, EXTRA_POS);
  scene.Put(InCameraFrame({0, 0, 10}), EXTRA, 1, EXTRA_POS);
  // A point 1 to the side at distance 10 has the slope 0.1, scaled by the tangent of half the
  // field of view.
  const double u = 0.1 / std::tan(scene.GetObjFOV(0, 0) / 2);
  const std::string ahead = Run("frame = 0 p = Extra[1] p.inFront(Cam[1]) \" \" p.u(Cam[1]) \" \" p.pu(Cam[1])");
  // The text is "1 ", then u, then pu; stod stops at the space after u.
  const double shownU = std::stod(ahead.substr(2));
  EXPECT_EQ(ahead.substr(0, 2), "1 ");
  EXPECT_NEAR(shownU, u, 1e-6);
  // A point behind the camera gives 0 for v instead of a mirrored position.
  EXPECT_EQ(Run("frame = 0 p = Extra[2] p.inFront(Cam[1]) \" \" p.v(Cam[1])"), "0 0");
  // Before the first frame the position reads as the origin, but the point still projects.
  EXPECT_EQ(Run("frame = -1 p = Extra[1] p.x p.y p.z \" \" p.inFront"), "000 1");
  EXPECT_NE(Run("Extra[1].u(3)").find("Call, but not a function"), std::string::npos);
}

TEST_F(ExtraThingsTest, BeforeTheFirstFrameTheCameraIsReadAtThatFrame) {
  // An anamorphic camera keyed 10 units at frame -2 and 0 at frame 2 (5 at frame 0): a point 10 ahead and 1 up has
  // v = -focal * aspect / (10 + distance), -fa/20 at frame -2 where frame 0 would give -fa/15.
  Objects(scene).SetObjAnaDistKey(0, -2, 10);
  Objects(scene).SetObjAnaDistKey(0, 2, 0);
  scene.Put(InCameraFrame({0, 1, -10}), EXTRA, 0, EXTRA_POS);
  const double fa = Shots(scene).GetShotAspect(0) / std::tan(scene.GetObjFOV(0, 0) / 2);
  const auto shown = [&](const std::string& script) {
    const std::string text = Run(script);
    const double value = std::strtod(text.c_str(), nullptr);
    // strtod gives 0 for a text that is no number, such as an error report, so 0 counts as a
    // failure and the text is shown.
    return value != 0 ? value : (ADD_FAILURE() << script << ": " << text, 0.0);
  };
  for (const char* script : {"frame = -2 Extra[1].v(Cam[1])", "frame = -2 Extra[1].pv", "frame = -2.3 Extra[1].pv",
                             "frame = -2 p = Extra[1].uv p.v", "frame = -2 p = Extra[1].puv(Cam[1]) p.v"})
    EXPECT_NEAR(shown(script), -fa / 20, 1e-9) << script;
  // The key at frame 2 adds no distance, which leaves fa / 10.
  EXPECT_NEAR(shown("frame = 2 Extra[1].pv(Cam[1])"), -fa / 10, 1e-9);
  EXPECT_EQ(Run("frame = -2 Extra[1].inFront(Cam[1]) Extra[1].u"), "10");
}

TEST_F(ExtraThingsTest, SelectionLockAndAxes) {
  EXPECT_EQ(Run("Extra[2].isSelected = 1 Extra[1].isSelected Extra[2].isSelected"), "01");
  EXPECT_EQ(Run("Extra[1].isSelected = 0 Extra[2].isSelected = 0 Extra[2].isSelected"), "0");
  Run("axisMode = 1 Extra[1].vec = Vector(1, 2, 3)");
  // Under mode 1 the script's (1, 2, 3) is stored as (1, -3, 2), and reading it in the same mode
  // gives 1, 2, 3 again.
  EXPECT_EQ(scene.Get<Vector>(EXTRA, 0, EXTRA_POS).y, -3);
  EXPECT_EQ(Run("frame = 0 axisMode = 1 v = Extra[1].vec v.x v.y v.z"), "123");
  Run("p = Extra[1] p.lock = 1 p.vec = Vector(9, 9, 9)");
  // The locked point keeps its old position. x is the same in both sets of axes, so the check
  // doesn't depend on the mode.
  EXPECT_EQ(scene.Get<Vector>(EXTRA, 0, EXTRA_POS).x, 1);
}

TEST_F(ExtraThingsTest, AVecThatIsNotAVectorGoesToTheUserAttributes) {
  Run("Extra.AddAttr(\"vec\", 0) Extra[2].vec = 7");
  SceneInterp interp(&scene);
  // The value is read through a second interpreter, so it must have been stored in the scene and
  // not in the one that ran the script.
  const TslPtr own = GetUserAttribute(interp, EXTRA, 1, EXTRA_UATTR, "vec", 0);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->ToDouble(), 7);
  // The built-in position must stay untouched at its default, although the script wrote to the
  // same name.
  EXPECT_EQ(scene.Get<Vector>(EXTRA, 1, EXTRA_POS), Vector());
}

}  // namespace
