// Transform parts as scripts read them: a prefix to strip, and the script's axes on request.
#include <gtest/gtest.h>

#include <string>

#include "core/math/euler.h"
#include "script/objects/axis_values.h"
#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class AxisValuesTest : public SceneTest {};

// A null result becomes -999, a number no case expects, so a missing attribute fails its
// comparison instead of being dereferenced.
double Number(const TslPtr& value) { return value ? value->ToDouble() : -999; }

TEST_F(AxisValuesTest, ATransformsPartsComeAfterTheirPrefixAndInTheAxesAsked) {
  SceneInterp interp(&scene);
  RunTessel(interp, "axisMode = 1");
  Transform xf = AnglesToTransform({0.3, 0.2, 0.1}, RotationOrder::XYZ);
  xf.t = {1, 2, 3};
  // Three names that are no attribute: one without the prefix, one with an unknown part after it,
  // and the prefix alone.
  EXPECT_FALSE(GetTransformAttribute(interp, xf, "x", 0, "w", 0));
  EXPECT_FALSE(GetTransformAttribute(interp, xf, "wnothing", 0, "w", 0));
  EXPECT_FALSE(IsTransformAttribute(interp, "w", "w", 0));
  EXPECT_EQ(Number(GetTransformAttribute(interp, xf, "wy", 0, "w", 0)), 2);
  // The last argument matches kTransformOneSided: true is the conversion read with that flag,
  // false the one read without it.
  const Transform placed = TransformToScriptAxes(xf, AxisMode::YUp, true);
  const Transform conjugated = TransformToScriptAxes(xf, AxisMode::YUp, false);
  // Every element, by its name: row A, B, C, then the translation P.
  int differing = 0;
  for (int row = 0; row < 4; ++row) {
    for (int axis = 0; axis < 3; ++axis) {
      // Row 1 with axis 2 gives "bz", and row 3 gives the translation names "px" to "pz".
      const std::string name = std::string(1, "abcp"[row]) + "xyz"[axis];
      const double one = placed[row][axis], both = conjugated[row][axis];
      differing += one != both;
      EXPECT_EQ(Number(GetTransformAttribute(interp, xf, name, kTransformToScriptAxes | kTransformOneSided, "", 0)),
                one)
          << name;
      EXPECT_EQ(Number(GetTransformAttribute(interp, xf, name, kTransformToScriptAxes, "", 0)), both) << name;
    }
  }
  // At least one element must differ between the two conversions, or the loop would pass even if
  // the one-sided flag were ignored.
  EXPECT_GT(differing, 0);
  // With no flags the element comes in the scene's own axes although the script's mode is 1:
  // "zupay" is the prefix "zup" and then "ay", row A's y.
  EXPECT_EQ(Number(GetTransformAttribute(interp, xf, "zupay", 0, "zup", 0)), xf[0].y);
}

TEST_F(AxisValuesTest, AVectorsPartsAreInTheAxesAndSignsAsked) {
  SceneInterp interp(&scene);
  RunTessel(interp, "axisMode = 1");
  const Vector v{1, -2, 3};
  // In the script's axes (1, 3, 2) under mode 1.
  const struct {
    std::string_view name;
    int flags;
    double value;
  } cases[] = {{"sx", 0, 1},
               {"sy", 0, -2},
               {"sz", kVectorAbsolute, 3},
               {"sy", kVectorAbsolute, 2},
               {"sy", kVectorToScriptAxes, 3},
               {"sz", kVectorToScriptAxes, 2}};
  // Mode 1 keeps x, takes y from the scene's z and z from its negated y, so (1, -2, 3) reads as
  // (1, 3, 2). Without the axes flag "sy" is still -2.
  for (const auto& c : cases) EXPECT_EQ(Number(GetVectorAttribute(interp, v, c.name, c.flags, "s", 0)), c.value);
  EXPECT_FALSE(GetVectorAttribute(interp, v, "x", 0, "s", 0));
  EXPECT_FALSE(GetVectorAttribute(interp, v, "sw", 0, "s", 0));
  EXPECT_EQ(AsVector(GetVectorAttribute(interp, v, "vec", kVectorToScriptAxes, "", 0)), (Vector{1, 3, 2}));

  Vector back{-1, 3, 2};
  ASSERT_TRUE(VectorFromScriptAxes(interp, back, kVectorAbsolute, 0));
  // The way back gives (-1, -2, 3), and the absolute flag then drops the signs.
  EXPECT_EQ(back, (Vector{1, 2, 3}));
  back = {1, 3, -2};
  ASSERT_TRUE(VectorFromScriptAxes(interp, back, 0, 0));
  EXPECT_EQ(back, (Vector{1, 2, 3}));
  // 7 is no axis mode, so a conversion in either direction fails instead of returning unconverted
  // numbers.
  RunTessel(interp, "axisMode = 7");
  EXPECT_FALSE(VectorFromScriptAxes(interp, back, 0, 0));
  EXPECT_FALSE(GetVectorAttribute(interp, v, "vec", kVectorToScriptAxes, "", 0));
}

}  // namespace
