// A viewport's wireframe on a device context: the thinnest pen for the edges, and dots as pens draw them.
#include "ui/gl/mesh_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "support/scene/test_scene.h"
#include "ui/gl/gl_mesh_view.h"

namespace {

/// Keeps the width of every filled square drawn, which is how a dot is drawn.
class DotRecorder final : public ViewCanvas {
 public:
  DotRecorder() : ViewCanvas({100, 80}, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<double> dotWidths;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color>) override {
    if (batch != Batch::Triangles) return;
    // A square is two triangles from one corner.
    for (size_t i = 0; i + 6 <= points.size(); i += 6) {
      double low = points[i].x, high = points[i].x;
      for (size_t j = i; j < i + 6; ++j) low = std::min(low, points[j].x), high = std::max(high, points[j].x);
      dotWidths.push_back(high - low);
    }
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

/// Keeps the corners of every filled triangle drawn, dots included.
class FillRecorder final : public ViewCanvas {
 public:
  FillRecorder() : ViewCanvas({100, 80}, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<MvPoint> corners;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color>) override {
    if (batch == Batch::Triangles) corners.insert(corners.end(), points.begin(), points.end());
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

/// Counts the lines and the filled triangles drawn, and the smooth points asked for.
class ShapeCounter final : public ViewCanvas {
 public:
  ShapeCounter() : ViewCanvas({100, 80}, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  int lines = 0, triangles = 0, points = 0;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> drawn, std::span<const Color>) override {
    (batch == Batch::Lines ? lines : triangles) += int(drawn.size() / (batch == Batch::Lines ? 2 : 3));
  }
  bool DrawSmoothPoint(const MvPoint&, double, const Color&) override {
    ++points;
    return true;
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

class ViewportWireTest : public SceneTest {};

// Through OpenGL a cartoon wireframe is the outline alone, for a mesh that shows its vertices too: a flat square of
// two triangles keeps its four sides, not the diagonal, and no dots.
TEST_F(ViewportWireTest, ThroughOpenGLACartoonMeshShowingItsVerticesIsItsOutlineAlone) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{-2, -2, -10}, {2, -2, -10}, {2, 2, -10}, {-2, 2, -10}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}, {kAllEdges, {0, 2, 3}}}, MESH, mesh, MESH_FACE);
  scene.Put(true, MESH, mesh, MESH_BACKF);
  scene.Put(1, MESH, mesh, MESH_SHOW);
  Map3DVpt viewport({}, {0, 0}, 10, {100, 80});
  for (const int dots : {0, 1}) {
    scene.Put(dots, MESH, mesh, MESH_SHOW_VERTICES);
    ShapeCounter canvas;
    DrawMeshes(canvas, scene, 0, viewport, {.display = MeshDisplay::Toon});
    canvas.Flush();
    EXPECT_EQ(canvas.lines, 4) << dots;
    EXPECT_EQ(canvas.triangles + canvas.points, 0) << dots;
  }
}

TEST_F(ViewportWireTest, DotsArePensOneWiderThanTheWholeSizeAndTheSelectedOnesThanTheRoundedBigSize) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}}, MESH, mesh, MESH_FACE);
  scene.Put(true, MESH, mesh, MESH_BACKF);
  scene.Put(1, MESH, mesh, MESH_SHOW_VERTICES);
  scene.Put(2.6, SCENE, SCENE_SMALLVTXSIZ);
  scene.Put(4.5, SCENE, SCENE_BIGVTXSIZ);
  scene.SetMeshEdit(mesh);
  SetVtxSelect(scene, mesh, 2, true);
  Map3DVpt viewport({}, {0, 0}, 10, {100, 80});

  DotRecorder canvas;
  canvas.SetLineWidth(4);
  DrawMeshVptGDIWire(scene, mesh, 0, canvas, viewport);
  canvas.Flush();
  EXPECT_LE(canvas.LineWidth(), 1);
  // Three vertex dots of floor(2.6) + 1, then the selected vertex's of round(4.5) + 1.
  EXPECT_EQ(canvas.dotWidths, (std::vector<double>{3, 3, 3, 6}));

  // Sizes of 0 stand for 1 and 5.
  scene.Put(0.0, SCENE, SCENE_SMALLVTXSIZ);
  scene.Put(0.0, SCENE, SCENE_BIGVTXSIZ);
  canvas.dotWidths.clear();
  DrawMeshVptGDIWire(scene, mesh, 0, canvas, viewport);
  canvas.Flush();
  EXPECT_EQ(canvas.dotWidths, (std::vector<double>{2, 2, 2, 6}));
}

// Painted without OpenGL, a solid mesh's faces and vertex dots lie between whole pixels, as a device context draws
// them, wherever its vertices project.
TEST_F(ViewportWireTest, PaintedSolidFacesAndDotsLieOnWholePixels) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{-2.03, -2.07, 0}, {2.01, -2.04, 0}, {0.06, 2.02, 0}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}}, MESH, mesh, MESH_FACE);
  scene.Put(true, MESH, mesh, MESH_BACKF);
  scene.Put(1, MESH, mesh, MESH_SHOW_VERTICES);
  scene.Put(1.0, SCENE, SCENE_SMALLVTXSIZ);
  Map3DVpt viewport({}, {0, 0}, 10, {100, 80});

  FillRecorder canvas;
  DrawMeshGDISolid(scene, mesh, 0, canvas, viewport, false);
  canvas.Flush();
  // The vertices project to (29.7, 60.7), (70.1, 60.4) and (50.6, 19.8), whose whole pixels are (30, 61), (70, 60)
  // and (51, 20). The face is filled between their centres; each dot is a square of 2 from its pixel on.
  const std::vector<MvPoint> pixels{{30, 61}, {70, 60}, {51, 20}};
  ASSERT_EQ(canvas.corners.size(), 3u + 3 * 6);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(canvas.corners[k], (pixels[k] + MvPoint{0.5, 0.5})) << k;
  for (int k = 0; k < 3; ++k) {
    const auto first = canvas.corners.begin() + 3 + 6 * k;
    const auto [left, right] = std::minmax_element(first, first + 6, [](auto a, auto b) { return a.x < b.x; });
    const auto [top, bottom] = std::minmax_element(first, first + 6, [](auto a, auto b) { return a.y < b.y; });
    EXPECT_EQ((MvPoint{left->x, top->y}), pixels[k]) << k;
    EXPECT_EQ((MvPoint{right->x, bottom->y}), (pixels[k] + MvPoint{2, 2})) << k;
  }
}

// Vertex dots go to OpenGL as runs of consecutive indices, at most 500000 a call.
TEST(VertexRunsTest, RunsAreTheLongestStretchesCutAtTheLimit) {
  const auto all = [](size_t) { return true; };
  EXPECT_EQ(VertexRuns(700000, all), (std::vector<VertexRun>{{0, 500000}, {500000, 200000}}));
  EXPECT_EQ(VertexRuns(0, all), std::vector<VertexRun>{});
  // 0 1 _ 3 _ _ 6 7 8, cut at 2.
  const auto some = [](size_t v) { return v != 2 && v != 4 && v != 5; };
  EXPECT_EQ(VertexRuns(9, some, 2), (std::vector<VertexRun>{{0, 2}, {3, 1}, {6, 2}, {8, 1}}));
}

}  // namespace
