// The infinite grids' geometry: grid lines cut to a polygon of the plane, corner rays, clipping and on-screen steps.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "engine/raster/map3d_persp.h"
#include "offscreen_gl_target.h"
#include "ui/gl/grid_geometry.h"
#include "ui/gl/grid_lines.h"
#include "ui/gl/view_canvas.h"

namespace {

std::vector<GridPoint> Square(float half) { return {{-half, -half}, {half, -half}, {half, half}, {-half, half}}; }

TEST(GridLinesTest, ASquareGivesOneSegmentALineSortedByWeight) {
  GridLines lines;
  lines.Build(Square(5.25f), 1);
  // Eleven lines each way, -5 to 5: the two through 0 are axes, the rest minor.
  EXPECT_EQ(lines.minorCount(), 40);
  EXPECT_EQ(lines.majorCount(), 0);
  EXPECT_EQ(lines.axisCount(), 4);
  EXPECT_EQ(lines.axis[0], (GridPoint{0, -5.25f}));
  EXPECT_EQ(lines.axis[1], (GridPoint{0, 5.25f}));
  EXPECT_EQ(lines.axis[2], (GridPoint{-5.25f, 0}));
  EXPECT_EQ(lines.axis[3], (GridPoint{5.25f, 0}));
  EXPECT_EQ(lines.minor[0], (GridPoint{-5, -5.25f}));
  // At half the spacing, every tenth line (here at +-5) is major, also the negative ones.
  lines.Build(Square(5.25f), 0.5f);
  EXPECT_EQ(lines.axisCount(), 4);
  EXPECT_EQ(lines.majorCount(), 8);
  EXPECT_EQ(lines.minorCount(), 72);
  for (const GridPoint& p : lines.major) EXPECT_TRUE(std::abs(p.x) == 5 || std::abs(p.y) == 5);
}

// Far from the origin a float step of the spacing is lost in rounding; the lines still end, and no more of them are
// made than fit between the bounds.
TEST(GridLinesTest, AGridFarFromTheOriginEndsAndStaysWithinItsBounds) {
  const float x = 4e6f, y = 4e6f;
  const std::vector<GridPoint> square = {{x - 2, y - 2}, {x + 2, y - 2}, {x + 2, y + 2}, {x - 2, y + 2}};
  GridLines lines;
  lines.Build(square, 0.1f);
  const int vertices = lines.minorCount() + lines.majorCount() + lines.axisCount();
  EXPECT_GT(vertices, 0);
  EXPECT_LE(vertices, 2 * 2 * (4 / 0.1 + 2));
}

/// What OpenGL draws of the grid lines through an orthographic mapping of -10..10 onto a 100-pixel square, read back
/// by feedback: each segment's window ends and its colour, in the order drawn.
class GridLinesGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl_.Make(100, 100));
    glMatrixMode(GL_PROJECTION);
    glOrtho(-10, 10, -10, 10, -1, 1);
    glMatrixMode(GL_MODELVIEW);
  }

  struct Drawn {
    float x0, y0, x1, y1;
    Color color;
  };
  std::vector<Drawn> Draw(const GridLines& lines, const Color& minor, const Color& major, const Color& axis) {
    std::vector<GLfloat> feedback(1 << 16);
    glFeedbackBuffer(GLsizei(feedback.size()), GL_3D_COLOR, feedback.data());
    glRenderMode(GL_FEEDBACK);
    lines.Draw(minor, major, axis);
    const GLint size = glRenderMode(GL_RENDER);
    // A token, then each end's x, y, z and RGBA.
    std::vector<Drawn> drawn;
    for (GLint i = 0; i + 15 <= size; i += 15) {
      EXPECT_TRUE(feedback[i] == GL_LINE_TOKEN || feedback[i] == GL_LINE_RESET_TOKEN) << feedback[i];
      const GLfloat* a = &feedback[i + 1];
      drawn.push_back({a[0], a[1], a[7], a[8], {a[3], a[4], a[5], a[6]}});
    }
    return drawn;
  }

  OffscreenGLTarget gl_;
};

// The lists go to OpenGL as they are, minor, major, then axis lines, each in its colour, through the matrices the
// caller set, which stay as they were; the vertex array is switched off again after.
TEST_F(GridLinesGLTest, TheListsAreDrawnInTheirColoursThroughTheCallersMatrices) {
  GridLines lines;
  lines.Build(Square(5.25f), 0.5f);
  const Color minor{0.25f, 0.5f, 0.75f, 1}, major{0.5f, 0.25f, 0, 0.5f}, axis{1, 0, 0, 1};
  GLfloat before[16], after[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  const std::vector<Drawn> drawn = Draw(lines, minor, major, axis);
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  EXPECT_TRUE(std::equal(before, before + 16, after));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  ASSERT_EQ(drawn.size(), 42u);
  for (size_t i = 0; i < drawn.size(); ++i) {
    const Color& expected = i < 36 ? minor : i < 40 ? major : axis;
    EXPECT_EQ(drawn[i].color, expected) << i;
  }
  // A plane unit is 5 pixels, with the plane's origin at the window's (50, 50): the first minor line is x = -4.5
  // from y = -5.25 to 5.25, the first major line x = -5, the first axis x = 0.
  const auto expectSegment = [](const Drawn& d, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(d.x0, x0, 1e-3);
    EXPECT_NEAR(d.y0, y0, 1e-3);
    EXPECT_NEAR(d.x1, x1, 1e-3);
    EXPECT_NEAR(d.y1, y1, 1e-3);
  };
  expectSegment(drawn[0], 27.5f, 23.75f, 27.5f, 76.25f);
  expectSegment(drawn[36], 25, 23.75f, 25, 76.25f);
  expectSegment(drawn[40], 50, 23.75f, 50, 76.25f);
  expectSegment(drawn[41], 23.75f, 50, 76.25f, 50);

  // Through a frame the caller placed (the plane turned a quarter about its normal and moved): the axis lines turn.
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(1, 2, 0);
  glRotatef(90, 0, 0, 1);
  const std::vector<Drawn> placed = Draw(lines, minor, major, axis);
  ASSERT_EQ(placed.size(), 42u);
  // x = 0 from y = -5.25 to 5.25 becomes y = 2 from x = 1 + 5.25 to 1 - 5.25.
  expectSegment(placed[40], 81.25f, 60, 28.75f, 60);

  // Nothing to draw, nothing drawn, and the array state is left off.
  lines.Build(Square(5.25f), 0);
  EXPECT_TRUE(Draw(lines, minor, major, axis).empty());
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GridLinesTest, AConcavePolygonCutsALineIntoPiecesAndADegenerateOneGivesNone) {
  // A U: the line x = 0 runs through the bottom bar only; y = 3 crosses both arms.
  const std::vector<GridPoint> u{{-3.5f, -1.5f}, {3.5f, -1.5f}, {3.5f, 4.5f},  {1.5f, 4.5f},
                                 {1.5f, 0.5f},   {-1.5f, 0.5f}, {-1.5f, 4.5f}, {-3.5f, 4.5f}};
  GridLines lines;
  lines.Build(u, 1);
  std::vector<GridPoint> atThree;
  for (size_t i = 0; i < lines.minor.size(); i += 2)
    if (lines.minor[i].y == 3 && lines.minor[i + 1].y == 3)
      atThree.push_back(lines.minor[i]), atThree.push_back(lines.minor[i + 1]);
  ASSERT_EQ(atThree.size(), 4u);
  EXPECT_EQ(atThree[0].x, -3.5f);
  EXPECT_EQ(atThree[1].x, -1.5f);
  EXPECT_EQ(atThree[2].x, 1.5f);
  EXPECT_EQ(atThree[3].x, 3.5f);
  EXPECT_EQ(lines.axis[0], (GridPoint{0, -1.5f}));
  EXPECT_EQ(lines.axis[1], (GridPoint{0, 0.5f}));

  lines.Build(std::vector<GridPoint>{{0, 0}, {5, 5}}, 1);
  EXPECT_EQ(lines.minorCount() + lines.majorCount() + lines.axisCount(), 0);
  lines.Build(Square(5), 0);
  EXPECT_EQ(lines.minorCount() + lines.majorCount() + lines.axisCount(), 0);
}

TEST(GridGeometryTest, SegmentsAndLinesAreClippedWhereTheyMeet) {
  const auto point = SegmentIntersect2D({0, 0}, {2, 2}, {0, 2}, {2, 0});
  ASSERT_TRUE(point);
  EXPECT_FLOAT_EQ(point->x, 1);
  EXPECT_FLOAT_EQ(point->y, 1);
  EXPECT_FALSE(SegmentIntersect2D({0, 0}, {2, 0}, {0, 1}, {2, 1}));  // parallel
  EXPECT_FALSE(SegmentIntersect2D({0, 0}, {2, 0}, {1, 0}, {3, 0}));  // collinear overlap
  EXPECT_FALSE(SegmentIntersect2D({0, 0}, {1, 1}, {3, 0}, {2, 1}));  // apart

  std::vector<GridPoint> hits;
  EXPECT_FALSE(ClipLineToRect(0, 0, 1, {0, 0}, {4, 2}, &hits));
  EXPECT_TRUE(hits.empty());
  // y = 1 across the rectangle meets its left and right edges.
  EXPECT_TRUE(ClipLineToRect(0, 1, -1, {0, 0}, {4, 2}, &hits));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_FLOAT_EQ(hits[0].x, 0);
  EXPECT_FLOAT_EQ(hits[1].x, 4);
  EXPECT_FLOAT_EQ(hits[0].y, 1);
  // Through a corner, the two edges there both meet it.
  hits.clear();
  EXPECT_TRUE(ClipLineToRect(1, -1, 0, {0, 0}, {2, 4}, &hits));
  EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [](GridPoint p) { return p.x == 0 && p.y == 0; }), 2);
  EXPECT_FALSE(ClipLineToRect(0, 1, -9, {0, 0}, {4, 2}));
}

TEST(GridGeometryTest, ACrossingNearInfinityIsADirection) {
  CrossingLists lists;
  AddHomogCrossing(lists, 3, 4, 6, 2, 1e-6, 0.25);
  AddHomogCrossing(lists, 4, 3, 4, 1e-9, 1e-6, 0.5);
  AddHomogCrossing(lists, 5, 1e-8, 0, 0, 1e-6, 1);
  ASSERT_EQ(lists.crossings.size(), 3u);
  EXPECT_TRUE(lists.crossings[0].finite);
  EXPECT_EQ(lists.crossings[0].point, (MvPoint{2, 3}));
  EXPECT_EQ(lists.crossings[0].raw, (MvPoint{4, 6}));
  EXPECT_EQ(lists.crossings[0].edge, 3);
  EXPECT_FALSE(lists.crossings[1].finite);
  EXPECT_NEAR(lists.crossings[1].point.x, 0.6, 1e-12);
  EXPECT_NEAR(lists.crossings[1].raw.y, 0.8, 1e-12);
  EXPECT_EQ(lists.crossings[2].raw, (MvPoint{0, 0}));
}

/// An eye 10 units above the XY plane, looking straight down.
PerspEye EyeAbove(bool orthographic) {
  PerspEye eye;
  eye.worldFromEye = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10});
  eye.orthographic = orthographic;
  eye.orthoWidth = 100;
  eye.width = 1000, eye.height = 500;
  eye.fieldOfView = 2 * std::atan(0.5);
  return eye;
}

TEST(GridGeometryTest, TheCornerRaysMeetThePlaneUnlessTheyRunAlongIt) {
  const PerspEye eye = EyeAbove(true);
  ViewCorners corners = ViewCornersOnPlane(eye, {{0, 0, 0}, {0, 0, 1}}, false);
  ASSERT_EQ(corners.Count(), 4);
  // Through the centre of the corner pixel, half a pixel (0.05 units) in from the window's edge.
  EXPECT_NEAR(corners.topLeft->x, -49.95, 1e-9);
  EXPECT_NEAR(corners.topLeft->y, 24.95, 1e-9);
  EXPECT_NEAR(corners.bottomRight->z, 0, 1e-9);
  // A plane that contains the viewing direction is never met, even behind the eye.
  corners = ViewCornersOnPlane(eye, {{0, 0, 0}, {1, 0, 0}}, true);
  EXPECT_EQ(corners.Count(), 0);
  // A plane above the eye lies behind it.
  EXPECT_EQ(ViewCornersOnPlane(EyeAbove(false), {{0, 0, 20}, {0, 0, 1}}, false).Count(), 0);
  EXPECT_EQ(ViewCornersOnPlane(EyeAbove(false), {{0, 0, 20}, {0, 0, 1}}, true).Count(), 4);
}

TEST(GridGeometryTest, OnScreenStepsOfAUnitAndTheLinesTheyPutApart) {
  PerspEye eye = EyeAbove(true);
  // Orthographic, a unit across is 1000 / 100 pixels, whatever the depth; up the screen is down in pixels.
  EXPECT_EQ(PixelDisplacement(eye, {0, 0, -10}, {1, 0, 0}), (MvPoint{10, 0}));
  EXPECT_EQ(PixelDisplacement(eye, {0, 0, -50}, {0, 1, 0}), (MvPoint{0, -10}));
  eye.zoom = 2;
  EXPECT_EQ(PixelDisplacement(eye, {0, 0, -10}, {1, 0, 0}), (MvPoint{20, 0}));
  // A slanted family: the lines of x are as far apart as the step of y across them.
  const MvPoint apart = UnitLineSpacings({10, 0}, {10, 10});
  EXPECT_NEAR(apart.x, 10, 1e-12);
  EXPECT_NEAR(apart.y, 10 / std::sqrt(2.0), 1e-12);

  // In perspective at the screen's centre, 10 units below an eye whose half-width sees 5 units: 100 pixels a unit.
  const PerspEye perspective = EyeAbove(false);
  const PlaneDef floor{{0, 0, -10}, {0, 0, 1}};
  const MvPoint centre = GridLineSpacingAt(perspective, {1, 0, 0}, {0, 1, 0}, floor, {0, 0});
  EXPECT_NEAR(centre.x, 100, 1e-9);
  EXPECT_NEAR(centre.y, 100, 1e-9);
  // A plane the ray runs away from, above the horizon, has no spacing there.
  EXPECT_EQ(GridLineSpacingAt(perspective, {1, 0, 0}, {0, 1, 0}, {{0, 0, 10}, {0, 0, 1}}, {0, 0}), (MvPoint{}));
}

}  // namespace
