/*
 * Checks the per-type tables that describe lens parameters: which ones are static, their field
 * kinds and limits, and the page and row where a control sits. The queries take a lens type and,
 * where needed, a parameter index, and depend on no scene.
 */
#include "engine/lens/lens_param_fields.h"

#include <gtest/gtest.h>

namespace {

TEST(LensParamFields, StaticParametersAreTheCentresAndRotations) {
  // The expected indices must be in ascending order, because the loop collects them that way and
  // compares whole vectors. An extra static parameter fails just as a missing one does.
  const struct {
    int type;
    std::vector<int> statics;
  } cases[] = {{kLensAnamorphic6, {18, 19, 22}}, {kLensStdAnamorphic6, {18, 19, 22}},
               {kLensRadialSquash, {5, 6}},      {kLensMergedAnamorphic6, {9, 10, 13}},
               {kLensRadial4, {6, 7}},           {kLensFisheyeEquisolid, {6, 7}}};
  for (const auto& c : cases) {
    std::vector<int> found;
    for (int i = 0; i < LensParamCount(c.type); ++i) {
      if (IsStaticLensParam(c.type, i)) found.push_back(i);
    }
    EXPECT_EQ(found, c.statics) << c.type;
  }
  EXPECT_TRUE(IsStaticLensParam(kLensClassic, 0));
}

TEST(LensParamFields, FieldsAndPlacesFollowThePanels) {
  const LensParamField rot = LensParamFieldOf(kLensAnamorphic6, 22);
  EXPECT_EQ(rot.kind, LensFieldKind::Angle);
  EXPECT_DOUBLE_EQ(rot.maximum, 0.2617993877991494);
  EXPECT_DOUBLE_EQ(LensParamFieldOf(kLensMergedAnamorphic6, 11).initial, 1);
  EXPECT_DOUBLE_EQ(LensParamFieldOf(kLensRadialSquash, 4).minimum, 0.2);
  EXPECT_DOUBLE_EQ(LensParamFieldOf(kLensFisheyeStereographic, 5).maximum, 2);
  EXPECT_DOUBLE_EQ(LensParamFieldOf(kLensRadial4, 0).normalHigh, 0.5);
  EXPECT_EQ(LensParamPlaceOf(kLensAnamorphic6, 20).page, 2);
  EXPECT_EQ(LensParamPlaceOf(kLensAnamorphic6, 20).row, 2);
  EXPECT_EQ(RollingShutterRow(kLensRadialSquash), 7);
  EXPECT_EQ(RollingShutterRow(kLensFisheyeEquidistant), 8);
  // A type without such a control answers -1, so callers must test the row before using it.
  EXPECT_EQ(AnamorphicDistanceRow(kLensRadial4), -1);
  EXPECT_EQ(FisheyeControlsTitle(kLensFisheyeOrthographic), "Orthographic Fisheye Solver Controls");
  // A type that is no fisheye gets this fallback title, not an empty one.
  EXPECT_EQ(FisheyeControlsTitle(kLensRadial4), "Unknown Fisheye Solver Controls?");
}

}  // namespace
