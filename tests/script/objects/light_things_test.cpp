/*
 * Checks a light's script attributes against the values the scene stores. Scripts run through Run,
 * and results are read either from the printed text or straight from the scene, so reads and
 * writes are tested separately. The fixture's one light, at index 0 in the scene and Lite[1] in
 * scripts, is the subject throughout. Steps within a test build on each other, since the scene
 * outlives each script.
 */
#include <gtest/gtest.h>

#include "scene/items/attributes/light.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/key_track.h"
#include "scene/items/things/thing_kind.h"
#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class LightThingsTest : public SceneTest {
 protected:
  LightThingsTest() {
    SetShotLength(0, 10);
    Run("l = new Lite l.nm = \"Key\"");
    // Put directly, so the position is in the scene's own axes whatever axisMode a script later
    // sets.
    scene.Put(Vector(1, 2, 3), LITE, 0, LITE_POS);
  }

  std::string Run(const std::string& script) {
    // A new interpreter for each script: variables such as l are gone by the next Run, which must
    // fetch Lite[1] again.
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
};

TEST_F(LightThingsTest, PlacementReadsInTheScriptsAxesAndIsTheIdentityBeforeTheFirstFrame) {
  const struct {
    const char* script;
    const char* output;
  } cases[] = {
      {"frame = 0 axisMode = 1 l.x \" \" l.y \" \" l.z \" \" l.zupz", "1 3 -2 3"},
      {"frame = 0 axisMode = 0 l.z \" \" l.zupz", "3 3"},
      {"frame = -1 l.x \" \" l.y \" \" l.z", "0 0 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(std::string("l = Lite[1] ") + c.script), c.output) << c.script;
  // With axisMode 1 a script's y is the stored z and its z the stored y negated, so writing z = -5
  // stores y = 5.
  Run("axisMode = 1 Lite[1].vec = Vector(4, 6, -5)");
  EXPECT_EQ(scene.Get<Vector>(LITE, 0, LITE_POS).y, 5);
  // The stored position has no attribute of its own: "vec" writes it and the transform attributes read it.
  EXPECT_EQ(Run("typeof(Lite[1].pos)"), "null");
}

TEST_F(LightThingsTest, KindColourAndIllumination) {
  const struct {
    const char* assign;
    const char* kind;
  } kinds[] = {{"\"Dir\"", "directional"}, {"\"omni\"", "omni"}, {"\"d\"", "directional"}, {"\"\"", "omni"}};
  for (const auto& k : kinds) EXPECT_EQ(Run(std::string("l = Lite[1] l.kind = ") + k.assign + " l.kind"), k.kind);
  scene.Put(int(0xFF112233), LITE, 0, LITE_COLOR);
  // Red is the low byte: 1.5 is clamped to 0xFF, -0.2 to 0, green keeps 0x22 and the top byte is
  // cleared, giving 0x0022FF.
  Run("l = Lite[1] l.red = 1.5 l.blue = -0.2");
  EXPECT_EQ(scene.Get<int>(LITE, 0, LITE_COLOR), 0x22FF);
  // Without keys the illumination is the light's colour: green is 0x22 / 255 = 0.1333.
  EXPECT_EQ(Run("l = Lite[1] l.isIlluminated \" \" l.illumColor \" \" l.illumination.y"),
            "0 " + std::to_string(0x22FF) + " 0.1333333333");
  EXPECT_EQ(Run("frame = 2 l = Lite[1] l.illumColor = 255 l.isIlluminated \" \" l.illumColor \" \" l.illumination.x"),
            "1 255 1");
  // Removing the key at frame 2 leaves the interpolation below with just its own two keys.
  EXPECT_EQ(Run("l = Lite[1] l.ClearIllumination() l.isIlluminated"), "0");
  // Keys go at the script's frame as it stands, before the first frame too: halfway from a key at -3 to one at 5, the
  // red level is midway between 0.2 and 1.
  Run("l = Lite[1] frame = -3 l.illumination = Vector(0.2, 0.4, 0.6) frame = 5 l.illumColor = 255");
  EXPECT_EQ(TrackAt(scene, LITE, 0, LITE_ILLUM).Keys().front().frame, -3);
  EXPECT_EQ(Run("frame = 1 Lite[1].illumination.x \" \" Lite[1].illumination.y"), "0.6 0.2");
  // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, packed with red lowest.
  EXPECT_EQ(Run("frame = -3 Lite[1].illumColor"), std::to_string(51 | 102 << 8 | 153 << 16));
  Run("Lite[1].ClearIllumination()");
  EXPECT_NE(Run("Lite.ClearIllumination()").find("Call, but not a function"), std::string::npos);
  EXPECT_EQ(Run("Lite.AddAttr(\"rank\", 3) Lite[1].rank"), "3");
}

TEST_F(LightThingsTest, IlluminationShotSelectionAndIndex) {
  // The trailing 1 is the result of the name comparison, printed straight after the type.
  EXPECT_EQ(Run("l = Lite[1] l.illumShot = Shot[1] typeof(l.illumShot) l.illumCam.nm == Cam[1].nm"), "MrvShot1");
  EXPECT_EQ(Run("l = Lite[1] l.illumCam = Cam[1] typeof(l.illumShot) l.illumCam.nm == Cam[1].nm"), "MrvShot1");
  // Each name takes only its own kind: anything else, the other kind too, clears the shot.
  for (const char* given : {"l.illumShot = 3", "l.illumShot = Cam[1]", "l.illumCam = Shot[1]"}) {
    // The shot is set first, so that null shows the assignment cleared it.
    EXPECT_EQ(
        Run(std::string("l = Lite[1] l.illumShot = Shot[1] ") + given + " typeof(l.illumShot) typeof(l.illumCam)"),
        "nullnull")
        << given;
  }
  EXPECT_EQ(Run("l = Lite[1] l.isSelected \" \" l.indexInLite"), "0 1");
  Run("Lite[1].isSelected = 1");
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELECTEDKIND), THING_LIGHT);
  EXPECT_EQ(Run("Lite[1].isSelected"), "1");
  Run("Lite[1].isSelected = 0");
  EXPECT_EQ(Run("Lite[1].isSelected"), "0");
}

}  // namespace
