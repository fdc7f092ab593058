#include "engine/roto/roto_masks.h"

#include <gtest/gtest.h>

#include "core/image/img_buffer.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/open_shot.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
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

// Where no layer is, the shot's alpha levels decide: with three levels each owns a band of width 0.5 about its value.
TEST(RotoOwnership, AlphaLevelsDecideWhereNoLayerIs) {
  LoadShippedConfig();
  MrvI scene;
  NewScene(scene);
  TempFolder folder;
  // Columns: alpha 0 on the left third, 128 in the middle, 255 on the right.
  constexpr int kW = 60, kH = 30;
  for (const char* name : {"alpha.0000.png", "alpha.0001.png"}) {
    const ImgPtr image = ImgBuffer::Create(kW, kH, kDepth8);
    image->AllocateAlpha();
    std::vector<uint8_t> grey(size_t(3) * kW, 100), alpha(kW);
    for (int x = 0; x < kW; ++x) alpha[x] = x < kW / 3 ? 0 : x < 2 * kW / 3 ? 128 : 255;
    for (int y = 0; y < kH; ++y) {
      image->PutRow8(0, y, kW, grey.data());
      image->WriteAlphaSpan(0, y, kW, alpha.data());
    }
    ASSERT_TRUE(SaveImageFile(folder.File(name), *image));
  }
  ASSERT_TRUE(OpenShot(scene, 0, folder.File("alpha.0000.png")));
  const double aspect = scene.GetShotAspect(0);
  scene.Begin();
  const int object = scene.NewObject();
  // The camera's full-frame layer stands aside; a layer of the object's over the top half starts on frame 1.
  scene.Put(1, SPLINE, scene.Get<int>(SHOT, 0, SHOT_SPLINES, 0), SPLINE_IGNORE);
  const int top = NewSpline(scene, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {-aspect, -1}, .p1 = {aspect, 0}});
  SetSplineObject(scene, top, object);
  SetSplineEnable(scene, top, 0, false);
  SetSplineEnable(scene, top, 1, true);
  scene.Put(3, SHOT, 0, SHOT_ALFLEV);
  scene.Put(0.0, OBJECT, 0, OBJ_ALFVAL);
  scene.Put(0.5, OBJECT, object, OBJ_ALFVAL);
  scene.Accept("Alpha");

  const double left = -2.0 / 3 * aspect, middle = 0, right = 2.0 / 3 * aspect, upper = -0.5, lower = 0.5;
  const RotoStack first(scene, 0, 0);
  EXPECT_FALSE(first.OwnerAt(middle, upper).has_value());
  EXPECT_TRUE(first.BelongsTo(0, left, upper));
  EXPECT_FALSE(first.BelongsTo(object, left, upper));
  EXPECT_TRUE(first.BelongsTo(object, middle, upper));
  EXPECT_FALSE(first.BelongsTo(0, middle, lower));
  EXPECT_FALSE(first.BelongsTo(0, right, lower));  // 1 lies past every band
  EXPECT_FALSE(first.BelongsTo(object, right, lower));

  // On frame 1 the object's layer owns the top half whatever the alpha says.
  const RotoStack second(scene, 0, 1);
  EXPECT_TRUE(second.BelongsTo(object, left, upper));
  EXPECT_FALSE(second.BelongsTo(0, left, upper));
  EXPECT_TRUE(second.BelongsTo(0, left, lower));

  scene.Begin();
  scene.Put(1, SHOT, 0, SHOT_ALFLEV);
  scene.Accept("Alpha");
  const RotoStack flat(scene, 0, 0);
  EXPECT_FALSE(flat.BelongsTo(0, left, upper));
  EXPECT_FALSE(flat.BelongsTo(object, middle, upper));
}

}  // namespace
