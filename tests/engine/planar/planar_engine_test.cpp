#include "engine/planar/planar_engine.h"

#include <gtest/gtest.h>

#include "core/image/img_buffer.h"
#include "engine/planar/planar_keys.h"
#include "engine/tracking/tracking_services.h"
#include "kyrrel/image/image.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

TEST(PlanarEngineImages, AnEightBitFrameIsWrappedWithoutCopying) {
  ImgPtr frame = ImgBuffer::Create(40, 30, kDepth8);
  const KyrImagePtr image = ImgBufferAsKyrImage(*frame);
  ASSERT_TRUE(image);
  EXPECT_EQ(kyr_image_get_pixptr(image.get(), 0, 0),
            frame->RowData(0) < frame->RowData(29) ? frame->RowData(0) : frame->RowData(29));
  EXPECT_FALSE(ImgBufferAlphaAsKyrImage(*frame));
  EXPECT_FALSE(ImgBufferAsKyrImage(*ImgBuffer::Create(40, 30, kDepthFloat)));
}

using PlanarEngine = SceneTest;

TEST_F(PlanarEngine, WithoutTheEngineAnEngineKindTrackerIsNotTracked) {
  SetShotLength(0, 10);
  const int tracker = scene.NewTracker(0);
  scene.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkEnabled(tracker, 1, true);
  for (int corner = 0; corner < 4; ++corner)
    SetCornerKey(scene, corner, tracker, 0, {corner % 2 ? 0.1 : -0.1, corner / 2 ? 0.1 : -0.1});
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 1);
  std::string why;
  EXPECT_FALSE(RunPlanarTevra(scene, {tracker, 1, 0, {}}, why));
  EXPECT_EQ(why, "not available");
}

}  // namespace
