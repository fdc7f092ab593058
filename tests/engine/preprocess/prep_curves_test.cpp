/*
 * Checks the shot's grading curves and the settings kept beside them, first as stored scene items
 * and then through the pixels that PreprocessImage returns. Each fixture test starts from freshly
 * reset curves on shot 0, edits them by curve, point and frame, and reads them back. The pixel
 * tests tell a graded frame from an untouched one by whether the returned pointer differs from the
 * input.
 */
#include <gtest/gtest.h>

#include "engine/preprocess/prep_pipeline.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/project/shot_curves.h"
#include "support/scene/test_scene.h"

namespace {

class ColourCurves : public SceneTest {
 protected:
  // A reset leaves two end points on a curve, so inserting at index 1 puts the new point between
  // them.
  void SetUp() override { ResetShotCurves(Db(scene), Address(SHOT, 0)); }
};

TEST_F(ColourCurves, ResetCurvesAreTheIdentityAndAnEditedOneIsNot) {
  for (int curve = 0; curve < 5; ++curve) EXPECT_TRUE(IsShotCurveAtDefaults(scene, 0, curve)) << curve;
  InsertCurvePoint(scene, 0, 0, 1);
  SetCurvePointKey(scene, 0, 0, 1, 0, {0.5, 0.7});
  EXPECT_EQ(CountShotCurveItems(scene, 0, 0), 3);
  EXPECT_FALSE(IsShotCurveAtDefaults(scene, 0, 0));
  EXPECT_TRUE(IsShotCurveKeyedAt(scene, 0, -1, 0));
  EXPECT_FALSE(IsShotCurveKeyedAt(scene, 0, -1, 5));
  CopyShotCurve(scene, 0, 0, 2);
  EXPECT_EQ(CountShotCurveItems(scene, 0, 2), 3);
  // Deleting the point also takes its key at frame 0 out of play, so the curve counts as default
  // again.
  DeleteCurvePoint(scene, 0, 0, 1);
  EXPECT_TRUE(IsShotCurveAtDefaults(scene, 0, 0));
}

// Created curves are empty until reset; a reset gives each curve its identity points and corner flags.
TEST_F(ColourCurves, CreatedCurvesAreEmptyAndAResetGivesTheIdentityPoints) {
  const Address item(SHOT, 0);
  CreateShotCurves(Db(scene), item);
  for (int curve = 0; curve < 5; ++curve) EXPECT_EQ(CountShotCurveItems(scene, 0, curve), 0) << curve;
  EXPECT_EQ(scene.Count(item, SHOT_PREKURVERANGE), 0);
  ResetShotCurves(Db(scene), item);
  EXPECT_EQ(GetShotCurveRange(scene, 0), (std::array<double, 4>{0, 0, 1, 1}));
  // Curve 4 starts flat at 1 with both ends marked as corners, while curve 0 starts as the
  // diagonal with none.
  EXPECT_EQ(GetCurvePoints(scene, 0, 4, 0), (std::vector<MvPoint>{{0, 1}, {1, 1}}));
  EXPECT_EQ(GetCurvePoints(scene, 0, 0, 0), (std::vector<MvPoint>{{0, 0}, {1, 1}}));
  EXPECT_EQ(GetCurveCorner(scene, 0, 4, 0) + GetCurveCorner(scene, 0, 4, 1), 2);
  EXPECT_EQ(GetCurveCorner(scene, 0, 0, 0) + GetCurveCorner(scene, 0, 0, 1), 0);
  SetShotCurveEnables(scene, 0, 0x11);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_PREKURVEENA), 0x11);
}

// A control point's keys: found, typed and deleted only at their own frames; only interior corners are doubled.
TEST_F(ColourCurves, PointKeysAndCornersActAtTheirOwnFramesAndPlaces) {
  SetCurvePointKey(scene, 0, 0, 1, 40, {1, 0.9});
  // The reset's own key at frame 0 is the other one counted.
  EXPECT_EQ(CountShotCurveItems(scene, 0, 0, 1), 2);
  EXPECT_EQ(FindCurveKey(scene, 0, 0, 1, 40), 1);
  EXPECT_EQ(FindCurveKey(scene, 0, 0, 1, 20), -1);
  // The key type, here 3, comes before the curve, point and frame.
  SetCurveKeyType(scene, 0, 3, 0, 1, 40);
  SetCurveKeyType(scene, 0, 5, 0, 1, 20);  // no key there: nothing
  EXPECT_EQ(GetCurveKeyType(scene, 0, 0, 1, 40), 3);
  EXPECT_EQ(GetCurveKeyType(scene, 0, 0, 1, 20), 0);
  EXPECT_EQ(GetCurveKeyType(scene, 0, 0, 1, 0), 1);
  EXPECT_EQ(GetCurvePoint(scene, 0, 0, 1, 40), (MvPoint{1, 0.9}));
  SetCurvePointKey(scene, 0, 0, 1, 60, {1, 0.8});
  EXPECT_EQ(DeleteCurvePointKeys(scene, 0, 0, 1, 40, 0), 1);
  EXPECT_EQ(DeleteCurvePointKeys(scene, 0, 0, 1, 50, 0), 0);
  // Keys at frames 0 and 60 remain by now; with 8 as the last argument both go, although the frame
  // given is 0.
  EXPECT_EQ(DeleteCurvePointKeys(scene, 0, 0, 1, 0, 8), 2);
  EXPECT_EQ(CountShotCurveItems(scene, 0, 0, 1), 0) << "no default key is left";

  const MvPoint points[] = {{0, 0}, {0.3, 0.2}, {0.7, 0.8}, {1, 1}};
  for (int i = 1; i <= 2; ++i) InsertCurvePoint(scene, 0, 1, i);
  SetCurveCorner(scene, 1, 0, 1, 0);
  SetCurveCorner(scene, 1, 0, 1, 1);
  SetCurveCorner(scene, 1, 0, 1, 3);
  // Points 0, 1 and 3 are corners, but 0 and 3 are ends, so only x = 0.3 appears twice. In the
  // two-point span below, point 1 is itself the end and stays single.
  const KurveKnots knots = ExpandCurveCorners(scene, 0, 1, points);
  EXPECT_EQ(knots.x, (std::vector<double>{0, 0.3, 0.3, 0.7, 1}));
  EXPECT_EQ(ExpandCurveCorners(scene, 0, 1, std::span(points, 2)).x, (std::vector<double>{0, 0.3}));
}

TEST_F(ColourCurves, TheLumaCurvePassesThroughItsPoints) {
  InsertCurvePoint(scene, 0, 0, 1);
  SetCurvePointKey(scene, 0, 0, 1, 0, {0.5, 0.7});
  scene.Put(1, SHOT, 0, SHOT_PREKURVEENA);
  scene.Put(kDepth16, SHOT, 0, SHOT_16BITOUT);
  ImgPtr grey = ImgBuffer::Create(4, 2, kDepth16);
  const uint16_t values[16] = {32768, 32768, 32768, 0, 32768, 32768, 32768, 0,
                               32768, 32768, 32768, 0, 32768, 32768, 32768, 0};
  grey->PutRow16(0, 0, 4, values);
  grey->PutRow16(0, 1, 4, values);
  const ImgPtr graded = PreprocessImage(scene, 0, 0, grey, false);
  ASSERT_NE(graded, grey);
  uint16_t out[4];
  graded->GetRow16(1, 1, 1, out);
  // The input sample 32768 / 65535 is about 0.5, where the curve was keyed to 0.7; the tolerance
  // is about 131 of the 65535 steps.
  EXPECT_NEAR(out[1] / 65535.0, 0.7, 0.002);
}

}  // namespace

namespace {

TEST_F(ColourCurves, AResetShotChangesNoPixel) {
  scene.SetShotExposureKey(0, 4, 2.0);
  scene.Put(0.1, SHOT, 0, SHOT_PREPADT);
  scene.Put(1, SHOT, 0, SHOT_PREKURVEENA);
  InsertCurvePoint(scene, 0, 0, 1);
  SetCurvePointKey(scene, 0, 0, 1, 0, {0.5, 0.7});
  ResetShotPreset(scene, 0);
  for (int frame : {0, 4, 9}) {
    ImgPtr image = ImgBuffer::Create(8, 4, kDepth8);
    // Equal pointers mean the input itself came back; frame 4 is where the exposure had been
    // keyed.
    EXPECT_EQ(PreprocessImage(scene, 0, frame, image, false), image) << frame;
  }
}

TEST_F(ColourCurves, TheLensTypeKeepsItsFamilysParameters) {
  SetShotLensType(scene, 0, 2);
  scene.SetShotAdvParmKey(0, 0, 0, 0.25);
  SetShotLensType(scene, 0, 6);  // the same family
  EXPECT_DOUBLE_EQ(scene.GetShotAdvParm(0, 0, 0), 0.25);
  SetShotLensType(scene, 0, 9);  // another family
  EXPECT_EQ(scene.GetShotLensType(0), 9);
  // Only the loss of the old 0.25 is required, not a particular new value.
  EXPECT_NE(scene.GetShotAdvParm(0, 0, 0), 0.25);
}

}  // namespace
