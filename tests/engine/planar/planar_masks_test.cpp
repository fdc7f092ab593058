// In-plane mask shapes, their rasterising, and the masks that planars in front and roto splines make.
#include "engine/planar/planar_masks.h"

#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_run.h"
#include "engine/planar/planar_warp.h"
#include "engine/roto/roto_layers.h"
#include "engine/roto/splines.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

class PlanarMasks : public SceneTest {
 protected:
  PlanarMasks() {
    SetShotLength(0, 10);
    tracker = NewPlanar({-0.5, -0.5}, {0.5, 0.5});
  }

  /// Keyed and tracked at frame 0 over the box.
  int NewPlanar(const MvPoint& low, const MvPoint& high) {
    const int t = scene.NewTracker(0);
    scene.Put(TKTYPE_PLANAR, TRACKER, t, TRACKER_TYPE);
    scene.SetTkEnabled(t, 0, true);
    for (int corner = 0; corner < 4; ++corner)
      SetCornerKey(scene, corner, t, 0, {corner % 2 ? high.x : low.x, corner / 2 ? high.y : low.y});
    RunPlanarAtFrame(scene, t, 0, nullptr);
    return t;
  }

  /// A shape of `count` points with its first point's flags; the others are corners.
  int AddShape(int t, int count, int firstFlags) {
    const int first = MaskPointCount(scene, t);
    for (int i = 0; i < count; ++i) {
      SetMaskPoint(scene, t, first + i, {double(first + i), 0});
      SetMaskPointFlags(scene, t, first + i, i == 0 ? firstFlags : PLANAR_MASK_CORNER);
    }
    return first;
  }
  /// The x of each point, which AddShape makes its original index.
  std::vector<int> Order(int t) {
    std::vector<int> order;
    for (int i = 0; i < MaskPointCount(scene, t); ++i) order.push_back(int(GetMaskPoint(scene, t, i).x));
    return order;
  }

  void AddSquareShape(int t, const MvPoint& low, const MvPoint& high, int firstFlags) {
    const int first = MaskPointCount(scene, t);
    const MvPoint corners[4] = {low, {high.x, low.y}, high, {low.x, high.y}};
    for (int i = 0; i < 4; ++i) {
      SetMaskPoint(scene, t, first + i, corners[i]);
      SetMaskPointFlags(scene, t, first + i, PLANAR_MASK_CORNER | (i == 0 ? firstFlags : 0));
    }
  }

  int NewPlanarUnkeyed() {
    const int t = scene.NewTracker(0);
    scene.Put(TKTYPE_PLANAR, TRACKER, t, TRACKER_TYPE);
    return t;
  }

  int tracker = -1;
};

constexpr int kStart = PLANAR_MASK_START | PLANAR_MASK_CORNER;

TEST_F(PlanarMasks, ShapesMoveUpAndDownThroughTheList) {
  AddShape(tracker, 3, kStart);
  AddShape(tracker, 3, kStart);
  AddShape(tracker, 3, kStart);
  EXPECT_EQ(MoveMaskShapeDown(scene, tracker, 3), 0);
  EXPECT_EQ(Order(tracker), (std::vector<int>{3, 4, 5, 0, 1, 2, 6, 7, 8}));
  EXPECT_EQ(MoveMaskShapeUp(scene, tracker, 0), 3);
  EXPECT_EQ(Order(tracker), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(MoveMaskShapeDown(scene, tracker, 6), 3);
  EXPECT_EQ(Order(tracker), (std::vector<int>{0, 1, 2, 6, 7, 8, 3, 4, 5}));
  // The last shape up and the first one down stay.
  EXPECT_EQ(MoveMaskShapeUp(scene, tracker, 6), 6);
  EXPECT_EQ(MoveMaskShapeDown(scene, tracker, 0), 0);
  EXPECT_EQ(Order(tracker), (std::vector<int>{0, 1, 2, 6, 7, 8, 3, 4, 5}));
  EXPECT_EQ(MaskShapeOfPoint(scene, tracker, 4), 1);
  EXPECT_EQ(MaskShapeOfPoint(scene, tracker, 99), 2);
}

TEST_F(PlanarMasks, DeletingAShapesFirstPointKeepsItsPolarity) {
  AddShape(tracker, 4, kStart | PLANAR_MASK_HOLE);
  DeleteMaskPoint(scene, tracker, 0);
  EXPECT_EQ(MaskPointCount(scene, tracker), 3);
  EXPECT_EQ(MaskShapeLength(scene, tracker, 0), 3);
  EXPECT_EQ(GetMaskPointFlags(scene, tracker, 0), kStart | PLANAR_MASK_HOLE);

  // A done tracker refuses.
  scene.Put(1, TRACKER, tracker, TRACKER_DONE);
  DeleteMaskShape(scene, tracker, 0);
  EXPECT_EQ(MaskPointCount(scene, tracker), 3);
}

TEST_F(PlanarMasks, TheEditedShapeBelongsToTheOneSelectedTracker) {
  const int other = NewPlanar({0.6, 0.6}, {0.8, 0.8});
  SetEditedMaskShape(scene, tracker, 4);
  int owner = 0;
  scene.SetTkSelected(tracker);
  EXPECT_EQ(GetEditedMaskShape(scene, owner), 4);
  EXPECT_EQ(owner, tracker);
  scene.SetTkSelected(other);
  EXPECT_EQ(GetEditedMaskShape(scene, owner), -1);
  EXPECT_EQ(owner, -1);
}

TEST(PlanarMaskRaster, CoverageIsClampedAtEachAddition) {
  const MvPoint square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const uint8_t corners[4] = {1, 1, 1, 1};
  PlanarImage mask(4, 4, 1);
  MaskBox box;
  RenderMaskShape(square, corners, MaskMode::Clear, mask, 1, &box);
  for (float v : mask.data) EXPECT_FLOAT_EQ(v, 1.f);
  EXPECT_EQ((std::array{box.x0, box.y0, box.x1, box.y1}), (std::array{0, 0, 3, 3}));
  RenderMaskShape(square, corners, MaskMode::Add, mask, 1, &box);
  RenderMaskShape(square, corners, MaskMode::Subtract, mask, 1, &box);
  for (float v : mask.data) EXPECT_FLOAT_EQ(v, 0.f);
  EXPECT_EQ(box.x1, 3);

  // Spans take in both end sub-samples: crossings at sub-columns 0 and 5 cover the left half of column 1.
  const MvPoint half[4] = {{0, 0}, {0.3125, 0}, {0.3125, 1}, {0, 1}};
  RenderMaskShape(half, corners, MaskMode::Clear, mask, 1, &box);
  EXPECT_FLOAT_EQ(mask.At(0, 0, 2), 1.f);
  EXPECT_FLOAT_EQ(mask.At(0, 1, 2), 0.5f);
  EXPECT_FLOAT_EQ(mask.At(0, 2, 2), 0.f);
}

TEST_F(PlanarMasks, InPlaneShapesMaskThePlane) {
  EXPECT_FALSE(InPlaneMaskImage(scene, tracker, 8, 8));
  AddSquareShape(tracker, {0, 0}, {0.5, 1}, PLANAR_MASK_START);
  auto mask = InPlaneMaskImage(scene, tracker, 8, 8);
  ASSERT_TRUE(mask);
  EXPECT_FLOAT_EQ(mask->At(0, 1, 4), 1.f);
  EXPECT_FLOAT_EQ(mask->At(0, 6, 4), 0.f);

  // A first shape that cuts a hole keeps the rest of the plane.
  scene.Clear(TRACKER, tracker, TRACKER_PLANAR_MASK_POINTS);
  scene.Clear(TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS);
  AddSquareShape(tracker, {0, 0}, {0.5, 1}, PLANAR_MASK_START | PLANAR_MASK_HOLE);
  mask = InPlaneMaskImage(scene, tracker, 8, 8);
  ASSERT_TRUE(mask);
  EXPECT_FLOAT_EQ(mask->At(0, 1, 4), 0.f);
  EXPECT_FLOAT_EQ(mask->At(0, 6, 4), 1.f);
}

TEST_F(PlanarMasks, APlanarInFrontHidesTheOnesBehindIt) {
  // Frame 40 x 40; the second planar covers the frame's right half and lies in front.
  const int front = NewPlanar({0, -1}, {1, 1});
  scene.Put(Ruid{5}, TRACKER, tracker, TRACKER_PLANAR_LAYER);
  scene.Put(Ruid{9}, TRACKER, front, TRACKER_PLANAR_LAYER);
  const FrameWindow window{0, 0, 40, 40, 40, 40};
  auto mask = FrontLayersMask(scene, tracker, 0, window);
  ASSERT_TRUE(mask);
  EXPECT_FLOAT_EQ(mask->At(0, 5, 20), 1.f);
  EXPECT_FLOAT_EQ(mask->At(0, 30, 20), 0.f);
  EXPECT_FALSE(FrontLayersMask(scene, front, 0, window));
  EXPECT_EQ(ListPlanarStack(scene, scene.GetTkObject(tracker)), (std::vector<int>{front, tracker}));

  // Its only shape, an inclusion, is all that hides.
  AddSquareShape(front, {0, 0}, {0.5, 1}, PLANAR_MASK_START);
  mask = FrontLayersMask(scene, tracker, 0, window);
  ASSERT_TRUE(mask);
  EXPECT_FLOAT_EQ(mask->At(0, 25, 20), 0.f);
  EXPECT_FLOAT_EQ(mask->At(0, 35, 20), 1.f);

  // Not tracked at the frame, it hides nothing.
  EXPECT_FALSE(FrontLayersMask(scene, tracker, 3, window));
}

TEST_F(PlanarMasks, CornerColumnsRoundTiesToEven) {
  // On a 64-pixel frame x = -1 is column -0.5 and x = -0.96875 column 0.5: both round to column 0, so the corners
  // span no column and the planar masks nothing.
  const FrameWindow window{0, 0, 64, 64, 64, 64};
  const int sliver = NewPlanar({-1, -0.5}, {-0.96875, 0.5});
  EXPECT_FALSE(LayerMaskImage(scene, sliver, 0, window));
  const int wider = NewPlanar({-1, -0.5}, {-0.9375, 0.5});
  EXPECT_TRUE(LayerMaskImage(scene, wider, 0, window));
}

// A 3-D planar with corners near its horizon (w near 0) reaches far beyond the int range of sub-samples. Both shapes
// reach past every side of the 40 x 40 window, so taking them out of an all-ones mask leaves nothing: one whose
// bottom-left corner lies 1e10 below (its closing edge runs up from there), one whose right side lies 1e9 to the
// right (its spans end past the last sub-column).
TEST(PlanarMaskRaster, CoordinatesBeyondTheIntRangeAreClampedFirst) {
  const MvPoint square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const uint8_t corners[4] = {1, 1, 1, 1};
  const FrameWindow window{0, 0, 40, 40, 40, 40};
  struct Case {
    const char* name;
    PlanarQuad quad;
  };
  const Case cases[] = {
      {"far below", {{Vector{-1.5, -1.5, 1}, Vector{1.5, -1.5, 1}, Vector{-1.5e-10, 1, 1e-10}, Vector{1.5, 1.5, 1}}}},
      {"far right", {{Vector{-1.5, -1.5, 1}, Vector{1, -1.5e-9, 1e-9}, Vector{-1.5, 1.5, 1}, Vector{1, 1.5e-9, 1e-9}}}},
  };
  for (const Case& c : cases) {
    PlanarImage mask(40, 40, 1);
    std::fill(mask.data.begin(), mask.data.end(), 1.f);
    RenderPlanarMaskShape(square, corners, MaskMode::Subtract, c.quad, true, 1, mask, window);
    for (const int y : {0, 20, 39})
      for (const int x : {0, 20, 39}) EXPECT_FLOAT_EQ(mask.At(0, x, y), 0.f) << c.name << " " << x << "," << y;
  }
}

TEST(PlanarMaskProduct, MasksOfDifferentSizesAreFatal) {
  PlanarImage empty;
  MultiplyMask(empty, PlanarImage(3, 2, 1));
  EXPECT_TRUE(empty.Empty());
  PlanarImage target(2, 2, 1);
  EXPECT_DEATH(MultiplyMask(target, PlanarImage(3, 2, 1)),
               "wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
}

TEST_F(PlanarMasks, AnEnabledRotoSplineOfTheShotIsTakenOut) {
  const FrameWindow window{0, 0, 40, 40, 40, 40};
  EXPECT_FALSE(SplineMaskImage(scene, 0, 0, window));
  const double aspect = scene.GetShotAspect(0);
  const int spline = NewSpline(scene, 0, {SplineCreateRequest::Rectangle, {-aspect, -1}, {0, 1}});
  auto mask = SplineMaskImage(scene, 0, 0, window);
  ASSERT_TRUE(mask);
  EXPECT_FLOAT_EQ(mask->At(0, 5, 20), 0.f);
  EXPECT_FLOAT_EQ(mask->At(0, 30, 20), 1.f);
  // One attached to an object is the object's, not the shot's.
  scene.Put(0, SPLINE, spline, SPLINE_OBJ);
  EXPECT_FALSE(SplineMaskImage(scene, 0, 0, window));
}

// An 8 x 6 frame whose alpha is 255 at even x + y, 0 at odd, and 51 in column 3; the window is columns 2 .. 5 and
// rows 1 .. 3.
TEST_F(PlanarMasks, TheFramesAlphaMasksThePlaneByTheTrackersMode) {
  const ImgPtr frame = ImgBuffer::Create(8, 6, kDepth8);
  const FrameWindow window{2, 1, 6, 4, 8, 6};
  const auto byteAt = [](int x, int y) -> uint8_t { return x == 3 ? 51 : (x + y) % 2 ? 0 : 255; };
  EXPECT_FALSE(ExtractAlphaImage(*frame, window, 1));
  frame->AllocateAlpha();
  for (int y = 0; y < 6; ++y) {
    uint8_t row[8];
    for (int x = 0; x < 8; ++x) row[x] = byteAt(x, y);
    frame->WriteAlphaSpan(0, y, 8, row);
  }
  const ParallelServer server(3);
  // No alpha mode, no mask; mode 2 inverts, any other mode is the plain alpha.
  EXPECT_FALSE(PlanarFrameMask(scene, tracker, 0, frame.get(), window));
  for (const int mode : {1, 2, 3}) {
    scene.Put(mode, TRACKER, tracker, TRACKER_PLANAR_ALPHA);
    const auto mask = PlanarFrameMask(scene, tracker, 0, frame.get(), window);
    ASSERT_TRUE(mask) << mode;
    ASSERT_EQ((std::array{mask->wid, mask->hei, mask->nchan}), (std::array{4, 3, 1}));
    EXPECT_EQ((std::array{mask->xoff, mask->yoff, mask->fwid, mask->fhei}), (std::array{2, 1, 8, 6}));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const int b = byteAt(x + 2, y + 1);
        EXPECT_EQ(mask->At(0, x, y), float(mode == 2 ? 255 - b : b) * (1.f / 255)) << mode << " " << x << "," << y;
      }
    EXPECT_EQ(mask->At(0, 0, 1), mode == 2 ? 0.f : 1.f);  // 255 is exactly 1
  }
}

// A 6 x 8 window from column 2 and row 2 of an 8 x 8 frame of image aspect 2, and a layer over spline x -0.1 .. 1.1
// and y from -0.2 down. Pixel j is tested at its left edge, x = (j + 2) / 2 - 2, so columns 2 .. 4 lie inside (a
// test at the centre would leave column 4 out, one without the aspect take column 5 in, one without the window's
// origin start at column 4); row i at y = (i + 2) / 4 - 1, so rows 2 on lie inside (at the centre row 1 would).
TEST(PlanarMaskRoto, ALayerTakesOutThePixelsWhoseTopLeftCornerItHolds) {
  const MvPoint points[4] = {{-0.1, -0.2}, {1.1, -0.2}, {1.1, 2}, {-0.1, 2}};
  const uint8_t corners[4] = {1, 1, 1, 1};
  const scene::Spline layer(points, corners);
  const FrameWindow window{2, 2, 8, 10, 8, 8};
  PlanarImage mask(6, 8, 1);
  std::fill(mask.data.begin(), mask.data.end(), 1.f);
  const ParallelServer server(3);
  SubtractRotoLayer(layer, mask, window, 2);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(mask.At(0, j, i), i >= 2 && j >= 2 && j <= 4 ? 0.f : 1.f) << j << "," << i;
}

// The shot's mattes are roto layers too: an inverted one without a matte image hides everything, a plain one nothing.
// Masks over a window say which window they cover.
TEST_F(PlanarMasks, MasksOverAFrameWindowCarryItsOriginAndTheFrameSize) {
  const FrameWindow window{8, 4, 32, 36, 40, 40};
  const int matte = NewSpline(scene, 0, {.kind = SplineCreateRequest::AlphaFile, .path = "missing.png"});
  ASSERT_EQ(scene.GetOr(0, SPLINE, matte, SPLINE_KIND), kAlphaFileSpline);
  for (const int invert : {0, 1}) {
    scene.Put(invert, SPLINE, matte, SPLINE_INVERT);
    const auto mask = SplineMaskImage(scene, 0, 0, window);
    ASSERT_TRUE(mask);
    EXPECT_EQ((std::array{mask->xoff, mask->yoff, mask->fwid, mask->fhei}), (std::array{8, 4, 40, 40}));
    for (const float v : mask->data) ASSERT_EQ(v, invert ? 0.f : 1.f) << invert;
  }
  const int front = NewPlanar({0, -1}, {1, 1});
  const auto layer = LayerMaskImage(scene, front, 0, window);
  ASSERT_TRUE(layer);
  EXPECT_EQ((std::array{layer->xoff, layer->yoff, layer->fwid, layer->fhei}), (std::array{8, 4, 40, 40}));
  EXPECT_FLOAT_EQ(layer->At(0, 5, 10), 1.f);   // frame column 13, left of the planar
  EXPECT_FLOAT_EQ(layer->At(0, 16, 10), 0.f);  // frame column 24
}

TEST_F(PlanarMasks, TheUnkeyedSearchRegionTakesInTheScaleRange) {
  // A 2-D plane of corners -0.5 .. 0.5 about its centre that may grow by 20%: the region reaches 0.6 out, plus half
  // the search size.
  scene.Put(PLANAR_SCALE, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  scene.Put(0.2, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
  const MvPoint half = scene.GetTkSearchSize(tracker, 1) / 2;
  const auto region = GetSearchCorners(scene, tracker, 1);
  ASSERT_TRUE(region);
  const MvPoint low{-0.6 - half.x, -0.6 - half.y}, high{0.6 + half.x, 0.6 + half.y};
  const MvPoint expected[4] = {low, {high.x, low.y}, {low.x, high.y}, high};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR((*region)[k].x, expected[k].x, 1e-9) << k;
    EXPECT_NEAR((*region)[k].y, expected[k].y, 1e-9) << k;
  }
}

TEST_F(PlanarMasks, AnEngineTrackersSearchRegionStandsAboutItsReferencePointAlsoWithItsThreeDModel) {
  // A trapezoid whose corners average to the origin and whose diagonals cross at (0, 0.125), the position tracked at
  // frame 0 and so the prediction at frame 1. The 2-D set-up grows the corners' offsets from their bilinear middle by
  // 20% and stands them at the prediction: 0.6 out each way about (0, 0.125). The 3-D set-up would grow them about
  // the centre of the plane the trapezoid shows; an engine tracker's 3-D model takes the 2-D set-up, which still
  // spans its scale range. The camera view's region is that box, and the window the engine's step cuts is it widened
  // for the engine's coarsest level: (1 << 3) + 2 pixels of the 1920 x 1080 frame, unsmoothed, 2 x 10 / 1920 and
  // 2 x 10 / 1080 in normalised units.
  const int t = scene.NewTracker(0);
  scene.Put(TKTYPE_PLANAR, TRACKER, t, TRACKER_TYPE);
  scene.SetTkEnabled(t, 0, true);
  const MvPoint corners[4] = {{-0.5, -0.5}, {0.5, -0.5}, {-0.3, 0.5}, {0.3, 0.5}};
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, t, 0, corners[corner]);
  RunPlanarAtFrame(scene, t, 0, nullptr);
  scene.Put(TKTYPE_TEVRA, TRACKER, t, TRACKER_TYPE);
  scene.Put(PLANAR_3D, TRACKER, t, TRACKER_PLANAR_MOTION);
  scene.Put(0.2, TRACKER, t, TRACKER_PLANAR_SCALE_RANGE);
  scene.Put(0.0, TRACKER, t, TRACKER_PLANAR_ROT_RANGE);
  scene.Put(0.0, TRACKER, t, TRACKER_SMOOTHING_LEVEL);
  const MvPoint half = scene.GetTkSearchSize(t, 1) / 2;
  const MvPoint low{-0.6 - half.x, 0.125 - 0.6 - half.y}, high{0.6 + half.x, 0.125 + 0.6 + half.y};
  const auto region = GetSearchCorners(scene, t, 1);
  ASSERT_TRUE(region);
  const MvPoint expected[4] = {low, {high.x, low.y}, {low.x, high.y}, high};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR((*region)[k].x, expected[k].x, 1e-9) << k;
    EXPECT_NEAR((*region)[k].y, expected[k].y, 1e-9) << k;
  }
  PlanarRunContext context;
  context.Init(scene, t);
  ASSERT_EQ(context.imwid, 1920);
  ASSERT_EQ(context.imhei, 1080);
  ASSERT_TRUE(SetUpPlanarEngineSearch(context, 1));
  EXPECT_NEAR(context.srchctr.x, 0, 1e-9);
  EXPECT_NEAR(context.srchctr.y, 0.125, 1e-9);
  const double dx = 20.0 / 1920, dy = 20.0 / 1080;
  const double box[4] = {low.x - dx, low.y - dy, high.x + dx, high.y + dy};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(context.srchbox[k], box[k], 1e-9) << k;
}

TEST_F(PlanarMasks, TheSearchRegionIsItsKeysOrThePredictedArea) {
  EXPECT_FALSE(GetSearchCorners(scene, NewPlanarUnkeyed(), 1));
  const auto predicted = GetSearchCorners(scene, tracker, 1);
  ASSERT_TRUE(predicted);
  const auto& c = *predicted;
  EXPECT_EQ(c[0].y, c[1].y);
  EXPECT_EQ(c[2].y, c[3].y);
  EXPECT_EQ(c[0].x, c[2].x);
  EXPECT_LT(c[0].x, -0.5);
  EXPECT_GT(c[3].y, 0.5);
  for (int k = 0; k < 4; ++k) SetSearchKey(scene, k, tracker, 1, {k % 2 ? 0.7 : -0.6, k / 2 ? 0.8 : -0.6});
  const auto keyed = GetSearchCorners(scene, tracker, 1);
  ASSERT_TRUE(keyed);
  EXPECT_EQ((*keyed)[3], (MvPoint{0.7, 0.8}));
}

}  // namespace
