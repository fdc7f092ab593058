/*
 * Checks that a 16-byte label, looked up under its kind, gives its name or primaries, that an
 * unknown label gives no value, and that a sample rate turns into an exact duration.
 */
#include "programs/framehost/arri_labels.h"

#include <gtest/gtest.h>

TEST(ArriLabels, LooksLabelsUpWhole) {
  EXPECT_EQ(ArriLabelValue(ArriLabelKind::ColorimetricDataSet, {6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 2, 10, 0, 0}),
            "a4_rev_a_fsnd_etbcc");
  EXPECT_EQ(ArriLabelValue(ArriLabelKind::PictureEssenceCoding, {6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 2, 1, 2, 1, 1, 3}),
            "arriraw_uncompressed_13bit");
  EXPECT_EQ(
      ArriLabelValue(ArriLabelKind::ColorFilterArrayLayout, {6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 1, 1, 4, 0, 0}),
      "rggb");
  EXPECT_EQ(ArriLabelValue(ArriLabelKind::ImageProcessingModel, {6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 1, 3, 0, 0}),
            "gen3");
  // BT.2020's transfer label gives bt1886, as BT.709's does.
  EXPECT_EQ(ArriLabelValue(ArriLabelKind::TransferCurve, {6, 14, 43, 52, 4, 1, 1, 14, 4, 1, 1, 1, 1, 9, 0, 0}),
            "bt1886");
  // Differs from the gen3 label only in its fourteenth byte, 4 instead of 3: a near match gives
  // nothing.
  EXPECT_FALSE(
      ArriLabelValue(ArriLabelKind::ImageProcessingModel, {6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 1, 4, 0, 0}));
  EXPECT_FALSE(ArriLabelValue(ArriLabelKind::ColorFilterArrayLayout, {}));
  const auto p3d60 = ArriPrimariesOf({6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 1, 1, 3, 9, 0, 0});
  ASSERT_TRUE(p3d60);
  EXPECT_EQ(p3d60->colorPrimaries, "p3");
  EXPECT_EQ(p3d60->whitePoint, "d60");
}

TEST(ArriLabels, SampleDurationIsExact) {
  // The duration is the rate turned over and reduced: 50/2 gives 2/50, so 1/25.
  EXPECT_EQ(SampleDuration(24000, 1001), (Rational{1001, 24000}));
  EXPECT_EQ(SampleDuration(50, 2), (Rational{1, 25}));
}
