#include "engine/roto/roto_masks.h"
#include "engine/roto/roto_layers.h"

#include <gtest/gtest.h>

#include "core/base/parallel.h"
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

  // The scene asks with x across the image's width, as y is across its height.
  struct Case {
    int object, frame;
    double x, y;
    bool belongs;
  };
  for (const Case& c :
       {Case{0, 0, -2.0 / 3, upper, true}, Case{object, 0, -2.0 / 3, upper, false}, Case{object, 0, 0, upper, true},
        Case{object, 1, -2.0 / 3, upper, true}, Case{0, 1, -2.0 / 3, upper, false}, Case{0, 1, -2.0 / 3, lower, true},
        Case{object + 1, 0, 0, upper, false}, Case{-1, 0, 0, upper, false}}) {
    EXPECT_EQ(scene.PointBelongsToObject(c.object, c.frame, c.x, c.y), c.belongs)
        << c.object << " at frame " << c.frame << ", " << c.x << ", " << c.y;
  }

  scene.Begin();
  scene.Put(1, SHOT, 0, SHOT_ALFLEV);
  scene.Accept("Alpha");
  const RotoStack flat(scene, 0, 0);
  EXPECT_FALSE(flat.BelongsTo(0, left, upper));
  EXPECT_FALSE(flat.BelongsTo(object, middle, upper));
}

// A garbage layer (object -1) over the left half, on top of the camera's full frame and the object's right half:
// garbage's matte is 0 in its layer and 255 elsewhere; the camera loses the left half to it.
TEST_F(RotoMasks, GarbageLayersWinWhereTheyLieOnTop) {
  const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
  const auto alphaAt = [&](int x) { return image->AlphaData()[kHeight / 2 * kWidth + x]; };
  SetRotoAlpha(scene, 0, -1, 0, *image, false);
  EXPECT_EQ(alphaAt(10), 255);
  EXPECT_EQ(alphaAt(kWidth - 10), 255);
  AddRightHalf();
  scene.Begin();
  const int garbage = NewSpline(scene, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {-aspect, -1}, .p1 = {0, 1}});
  SetSplineObject(scene, garbage, -1);
  scene.Accept("Garbage");
  SetRotoAlpha(scene, 0, -1, 0, *image, false);
  EXPECT_EQ(alphaAt(10), 0);
  EXPECT_EQ(alphaAt(kWidth - 10), 255);
  SetRotoAlpha(scene, 0, 0, 0, *image, false);
  EXPECT_EQ(alphaAt(10), 0);
  EXPECT_EQ(alphaAt(kWidth - 10), 0);
  SetRotoAlpha(scene, 0, object, 0, *image, false);
  EXPECT_EQ(alphaAt(kWidth - 10), 255);
}

// The last point of a polygon is not joined to its first: an open square leaves its left side out, so the whole band
// of rows that its right side crosses counts as inside left of that side.
TEST(SimpleRotoAlpha, FillsClosedPolygonsOnlyWhereTheGateIsOpen) {
  constexpr int kW = 20, kH = 10;
  const std::vector<MvPoint> closed = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}};
  const std::vector<MvPoint> open(closed.begin(), closed.end() - 1);
  const auto rowAcross = [&](std::span<const std::vector<MvPoint>> polygons, const uint8_t* gate) {
    const ImgPtr image = ImgBuffer::Create(kW, kH, kDepth8);
    SimpleSetRotoAlpha(polygons, *image, false, gate, 1);
    const uint8_t* alpha = image->AlphaData() + kH / 2 * kW;
    return std::vector<int>(alpha, alpha + kW);
  };
  // Pixel centres -0.95, -0.85, ... across: the square holds columns 5 to 14.
  std::vector<int> square(kW, 0);
  std::fill(square.begin() + 5, square.begin() + 15, 255);
  EXPECT_EQ(rowAcross(std::span(&closed, 1), nullptr), square);
  std::vector<int> band(kW, 0);
  std::fill(band.begin(), band.begin() + 15, 255);
  EXPECT_EQ(rowAcross(std::span(&open, 1), nullptr), band);
  const std::vector<uint8_t> shut(kW * kH, 0);
  EXPECT_EQ(rowAcross(std::span(&closed, 1), shut.data()), std::vector<int>(kW, 0));

  // Into the pixels of a colour image: grey, each mask byte three times.
  const ImgPtr colour = ImgBuffer::Create(kW, kH, kDepth8);
  SimpleSetRotoAlpha(std::span(&closed, 1), *colour, true, nullptr, 1);
  uint8_t row[3 * kW];
  colour->GetRow8(0, kH / 2, kW, row);
  EXPECT_EQ((std::array<int, 6>{row[0], row[1], row[2], row[30], row[31], row[32]}),
            (std::array<int, 6>{0, 0, 0, 255, 255, 255}));
}

// Rows shared among workers, each writing into buffers of its own, give the matte of one.
TEST(SimpleRotoAlpha, WorkersGiveTheMatteOfOne) {
  constexpr int kW = 37, kH = 300;
  const std::vector<MvPoint> diamond = {{0, -0.9}, {0.8, 0}, {0, 0.9}, {-0.8, 0}, {0, -0.9}};
  const auto matte = [&] {
    const ImgPtr image = ImgBuffer::Create(kW, kH, kDepth8);
    SimpleSetRotoAlpha(std::span(&diamond, 1), *image, true, nullptr, 1);
    std::vector<uint8_t> pixels(size_t(3) * kW * kH);
    for (int y = 0; y < kH; ++y) image->GetRow8(0, y, kW, &pixels[size_t(3) * kW * y]);
    return pixels;
  };
  const std::vector<uint8_t> alone = matte();
  const ParallelServer server(4);
  EXPECT_EQ(matte(), alone);
  EXPECT_EQ(alone[size_t(3) * (kW * (kH / 2) + kW / 2)], 255);
}

// Checker colours 0xc0c0f0 and 0x8080e0 (0x00BBGGRR) over what is not the object's, in squares of 16 pixels; the
// bitmap's rows run bottom-up and its pixels start with blue.
TEST_F(RotoMasks, TheOverlayCheckersWhatIsNotTheObjects) {
  AddRightHalf();
  constexpr int kStride = (3 * kWidth + 3) & ~3;
  struct Case {
    int opacity;
    double shotAspect;  // 0: the shot's own
    int x, y;
    std::array<int, 3> blueGreenRed;
  };
  const Case cases[] = {
      {256, 0, 0, 0, {0xc0, 0xc0, 0xf0}},
      {256, 0, 16, 0, {0x80, 0x80, 0xe0}},
      {256, 0, 0, 16, {0x80, 0x80, 0xe0}},
      {128, 0, 0, 0, {50 + 0x60, 50 + 0x60, 50 + 0x78}},  // grey 100 kept at half
      {0, 0, 0, 0, {100, 100, 100}},
      {256, 0, kWidth - 10, 5, {100, 100, 100}},  // the object's own half
      {256, 3.6, 0, 16, {0xc0, 0xc0, 0xf0}},      // pixel aspect 2: squares 32 rows tall
      {256, 3.6, 0, 32, {0x80, 0x80, 0xe0}},
  };
  for (const Case& c : cases) {
    if (c.shotAspect != 0) {
      scene.Begin();
      scene.Put(c.shotAspect, SHOT, 0, SHOT_ASPECT);
      scene.Accept("Aspect");
    }
    std::vector<uint8_t> bits(size_t(kStride) * kHeight, 100);
    DrawRotoOverlay(scene, object, 0, c.opacity, kWidth, kHeight, 3, bits.data());
    const uint8_t* pixel = &bits[size_t(kHeight - 1 - c.y) * kStride + 3 * c.x];
    EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}), c.blueGreenRed)
        << c.opacity << " " << c.shotAspect << " at " << c.x << "," << c.y;
  }
  std::vector<uint8_t> bits(size_t(kStride), 100);
  EXPECT_DEATH(DrawRotoOverlay(scene, object, 0, 256, kWidth, 0, 3, bits.data()), "h > 0");
  EXPECT_DEATH(DrawRotoOverlay(scene, object, 0, 256, kWidth, -1, 3, bits.data()), "h > 0");
}

}  // namespace

// The polygon cuts a buffer's alpha plane to the pixels whose centres lie inside it; a byte that was 0 stays 0 and
// any other inside byte becomes 255. A buffer without a plane is treated as all 255.
TEST(RenderPolygonAlpha, KeepsOnlyTheInsideOfTheExistingAlpha) {
  // The left half of a 4 x 2 buffer: pixel centres at -0.75, -0.25, 0.25 and 0.75 across.
  const std::array<MvPoint, 5> left{MvPoint{-1.1, -1.1}, {-1.1, 1.1}, {0, 1.1}, {0, -1.1}, {-1.1, -1.1}};
  const ImgPtr buffer = ImgBuffer::CreateMono(4, 2, kDepth8);
  buffer->AllocateAlpha();
  const uint8_t rows[2][4] = {{7, 0, 0, 255}, {255, 255, 255, 255}};
  for (int y = 0; y < 2; ++y) buffer->WriteAlphaSpan(0, y, 4, rows[y]);
  RenderPolygonAlpha(left, *buffer);
  const uint8_t expected[2][4] = {{255, 0, 0, 0}, {255, 255, 0, 0}};
  for (int y = 0; y < 2; ++y) {
    uint8_t got[4];
    buffer->ReadAlphaSpan(0, y, 4, got);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(got[x], expected[y][x]) << x << " " << y;
  }
  const ImgPtr bare = ImgBuffer::CreateMono(4, 2, kDepth8);
  RenderPolygonAlpha(left, *bare);
  ASSERT_TRUE(bare->HasAlpha());
  uint8_t got[4];
  bare->ReadAlphaSpan(0, 1, 4, got);
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[1], 255);
  EXPECT_EQ(got[2], 0);
  EXPECT_EQ(got[3], 0);
}
