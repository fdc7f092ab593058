#include "engine/autotrack/tags/april_tags.h"

#include <apriltag/apriltag.h>
#include <apriltag/tag36h11.h>
#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kCell = 12;

/// Tag 7 of tag36h11 drawn with square cells of 12 pixels, its top-left corner at (left, top), on white.
ImgPtr DrawTag(int left, int top) {
  apriltag_family_t* family = tag36h11_create();
  image_u8_t* tag = apriltag_to_image(family, 7);
  std::vector<uint8_t> row(kWidth * 3);
  ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int cx = (x - left) / kCell, cy = (y - top) / kCell;
      const bool inside = x >= left && y >= top && cx < tag->width && cy < tag->height;
      std::fill_n(&row[3 * x], 3, inside ? tag->buf[cy * tag->stride + cx] : uint8_t(255));
    }
    image->PutRow8(0, y, kWidth, row.data());
  }
  free(tag->buf);  // the library's own image, whose destroy function it keeps to itself
  free(tag);
  tag36h11_destroy(family);
  return image;
}

TEST(AprilTags, AreFoundWithTheirCornersAndPose) {
  AprilDetector detector(3);
  EXPECT_EQ(detector.FamilyName(), "tag36h11");
  EXPECT_EQ(detector.TotalWidth(), 10);
  EXPECT_EQ(detector.WidthAtBorder(), 8);
  const ImgPtr image = DrawTag(100, 60);
  std::vector<AprilTagResult> tags = detector.Analyze(*image);
  ASSERT_EQ(tags.size(), 1u);
  AprilTagResult& tag = tags[0];
  EXPECT_EQ(tag.id, 7);
  EXPECT_EQ(tag.correctedBits, 0);
  EXPECT_GT(tag.quality, 0.1);
  // The black border spans cells 1 to 9 of the 10: 96 pixels from (112, 72).
  EXPECT_NEAR(tag.center.x, 160, 1);
  EXPECT_NEAR(tag.center.y, 120, 1);
  EXPECT_NEAR(tag.Map({0, 0}).x, tag.center.x, 1e-6);
  for (const MvPoint& corner : tag.corners) {
    EXPECT_NEAR(std::abs(corner.x - 160), 48, 1.5);
    EXPECT_NEAR(std::abs(corner.y - 120), 48, 1.5);
  }
  // Seen face on from the optical axis: straight ahead, as far as a 96-pixel tag of side 2 lies at this focal length.
  tag.fov = 2 * std::atan(0.5);
  tag.tagSize = 2;
  const Transform pose = tag.Pose();
  const double focal = kWidth / 2.0 / 0.5;
  EXPECT_NEAR(std::abs(pose.t.z), focal * 2 / 96, 0.1);
  EXPECT_NEAR(pose.t.x, 0, 0.05);
  EXPECT_NEAR(pose.t.y, 0, 0.05);

  // Made grey on the workers, the image gives the same detection.
  const ParallelServer server{3};
  const std::vector<AprilTagResult> shared = detector.Analyze(*image);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].id, 7);
  EXPECT_EQ(shared[0].center.x, tags[0].center.x);
  EXPECT_EQ(shared[0].center.y, tags[0].center.y);
}

TEST(AprilTags, UnknownFamiliesMeanStandard41AndBlankImagesHaveNone) {
  AprilDetector detector(9);
  EXPECT_EQ(detector.Family(), 9);
  EXPECT_EQ(detector.FamilyName(), "tagStandard41h12");
  EXPECT_TRUE(detector.Analyze(*DrawTag(kWidth, kHeight)).empty());
  EXPECT_TRUE(AprilDetector(3).Analyze(*ImgBuffer::Create(0, 0, kDepth8)).empty());
}

}  // namespace
