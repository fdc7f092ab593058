#include "engine/roto/roto_masks.h"

#include <gtest/gtest.h>

#include "core/image/img_buffer.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/open_shot.h"
#include "engine/roto/splines.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 160, kHeight = 90;

class RotoMasks : public testing::Test {
 protected:
  RotoMasks() {
    LoadShippedConfig();
    NewScene(scene);
    EXPECT_TRUE(OpenShot(scene, 0,
                         synth::Shot({.width = kWidth, .height = kHeight, .frames = 2}).WriteSequence(folder.Path())));
    aspect = scene.GetShotAspect(0);
  }

  /// A rectangle over the right half of the image, given to a new moving object.
  int AddRightHalf() {
    scene.Begin();
    object = scene.NewObject();
    const int spline = NewSpline(scene, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {0, -1}, .p1 = {aspect, 1}});
    SetSplineObject(scene, spline, object);
    scene.Accept("Spline");
    return spline;
  }

  TempFolder folder;
  MrvI scene;
  double aspect = 1;
  int object = -1;
};

TEST_F(RotoMasks, TheTopmostLayerOwnsEachPlace) {
  EXPECT_TRUE(IsDefaultFullFrameRoto(scene, 0));
  EXPECT_EQ(RotoStack(scene, 0, 0).OwnerAt(-0.5 * aspect, 0), 0);
  AddRightHalf();
  EXPECT_FALSE(IsDefaultFullFrameRoto(scene, 0));
  const RotoStack stack(scene, 0, 1);
  EXPECT_EQ(stack.OwnerAt(-0.5 * aspect, 0.2), 0);
  EXPECT_EQ(stack.OwnerAt(0.5 * aspect, 0.2), object);
  EXPECT_TRUE(stack.BelongsTo(object, 0.5 * aspect, -0.2));
  EXPECT_FALSE(stack.BelongsTo(object, -0.5 * aspect, -0.2));
}

TEST_F(RotoMasks, AnObjectsMatteCoversItsLayerOnly) {
  AddRightHalf();
  const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
  SetRotoAlpha(scene, 0, object, 0, *image, false);
  ASSERT_TRUE(image->HasAlpha());
  const uint8_t* alpha = image->AlphaData();
  EXPECT_EQ(alpha[kHeight / 2 * kWidth + 10], 0);
  EXPECT_EQ(alpha[kHeight / 2 * kWidth + kWidth - 10], 255);

  // As grey pixels, for the camera: everything but the object's half.
  SetRotoAlpha(scene, 0, 0, 0, *image, true);
  uint8_t row[kWidth * 3];
  image->GetRow8(0, kHeight / 2, kWidth, row);
  EXPECT_EQ(row[3 * 10], 255);
  EXPECT_EQ(row[3 * (kWidth - 10)], 0);
}

}  // namespace
