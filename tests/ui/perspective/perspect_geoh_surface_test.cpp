// GeoH meshes drawn in their weight colours while the GeoH panel is open: the wire edges and solid faces shaded
// between the colours of their corners, in the depth of the other meshes.

#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include <array>
#include "core/image/img_buffer.h"
#include "core/math/color.h"
#include "core/math/handed.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/formats/image_file.h"
#include "engine/mesh/mesh_access.h"
#include "perspect_modes_fixture.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/scene.h"
#include "support/core/test_folders.h"
#include "support/windows/floating_perspective.h"
#include "ui/gl/view_canvas.h"
#include "ui/mesh/geoh_panel.h"
#include "ui/perspective/perspect.h"

namespace {

/// Counts the lines and filled triangles drawn on it, by the colour of their first point, and their points by colour.
/// It stands for an OpenGL canvas, or for a device context that is never drawn into directly.
class ColourCounter final : public ViewCanvas {
 public:
  explicit ColourCounter(IPoint size, bool deviceContext = false) : ViewCanvas(size, 1), dc_(deviceContext) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  HDC DC() const override { return dc_ ? reinterpret_cast<HDC>(1) : nullptr; }
  std::map<PackedColor, int> lines, fills, lineEnds, corners;
  /// Lines and triangles whose points are not all of one colour.
  int shadedLines = 0, shadedFills = 0;
  std::set<float> fillAlphas;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) override {
    const size_t per = batch == Batch::Lines ? 2 : 3;
    for (size_t i = 0; i + per <= colors.size(); i += per) {
      ++(batch == Batch::Lines ? lines : fills)[colors[i].Packed()];
      bool shaded = false;
      for (size_t k = 0; k < per; ++k) {
        ++(batch == Batch::Lines ? lineEnds : corners)[colors[i + k].Packed()];
        shaded |= colors[i + k].Packed() != colors[i].Packed();
      }
      if (shaded) ++(batch == Batch::Lines ? shadedLines : shadedFills);
    }
    if (batch != Batch::Lines)
      for (const Color& color : colors) fillAlphas.insert(color.a);
    (void)points;
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}

 private:
  bool dc_;
};

TEST_F(PerspectModesTest, AGeoHMeshIsDrawnInItsOwnersColoursWhileThePanelIsOpen) {
  const auto view = MakeView();
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  const int vertices = scene().CountOrZero(MESH, plane, MESH_VTX);
  scene().Begin();
  const int child = scene().NewGeoHObject(0, 0, root, plane, false);
  const PackedColor red = PackColor(255, 0, 0), blue = PackColor(0, 0, 255);
  scene().Put(int(red), OBJECT, root, OBJ_COLOR);
  scene().Put(int(blue), OBJECT, child, OBJ_COLOR);
  for (const int each : {root, child}) scene().SetGeoConfirmMesh(each, plane);
  // The root owns every vertex but the centre one, which the child owns.
  std::vector<int> all;
  for (int v = 0; v < vertices; ++v)
    if (v != vertices / 2) all.push_back(v);
  scene().PutList(all, OBJECT, root, OBJ_GEO_VERTICES);
  scene().PutList(std::vector<int>{vertices / 2}, OBJECT, child, OBJ_GEO_VERTICES);
  SelectThing(scene(), nullptr);
  scene().Accept("Weights");
  view->SetupView(view->Frame());

  ColourCounter closed({400, 300});
  DrawGeoHWeights(closed, *view, view->Frame());
  closed.Flush();
  EXPECT_TRUE(closed.lines.empty());

  // The room's panel slots say nothing: the open panel does.
  scene().primaryPanel = PANEL_GEOH;
  ColourCounter slotOnly({400, 300});
  DrawGeoHWeights(slotOnly, *view, view->Frame());
  slotOnly.Flush();
  EXPECT_TRUE(slotOnly.lines.empty());
  OpenPanel(PANEL_GEOH);
  view->display.solid = false;
  ColourCounter wire({400, 300});
  DrawGeoHWeights(wire, *view, view->Frame());
  wire.Flush();
  // The centre's edges shade from blue at the centre to red: six edges of a triangulated grid, or up to eight; no
  // other edge shades.
  EXPECT_GE(wire.lineEnds[blue], 4);
  EXPECT_LE(wire.lineEnds[blue], 8);
  EXPECT_EQ(wire.shadedLines, wire.lineEnds[blue]);
  EXPECT_GT(wire.lines[red], 100);
  // Only the dots are filled: a square each.
  EXPECT_EQ(wire.fills[blue], 2);
  // A mesh of no opacity at all draws them fully transparent.
  const double opacity = scene().Get<double>(MESH, plane, MESH_OPACITY);
  for (const double none : {0.0, -0.5}) {
    scene().Begin();
    scene().Put(none, MESH, plane, MESH_OPACITY);
    scene().Accept("Opacity");
    ColourCounter clear({400, 300});
    DrawGeoHWeights(clear, *view, view->Frame());
    clear.Flush();
    EXPECT_EQ(clear.fills[blue], 2);
    EXPECT_EQ(clear.fillAlphas, std::set<float>{0.0f});
  }
  scene().Begin();
  scene().Put(opacity, MESH, plane, MESH_OPACITY);
  scene().Accept("Opacity");

  view->display.solid = true;
  view->display.outlineSolid = false;
  ColourCounter solid({400, 300});
  DrawGeoHWeights(solid, *view, view->Frame());
  solid.Flush();
  // Each face about the centre has one blue corner, and shades from it (the dot's two triangles are blue through).
  // Lit by the view's lamp, each face keeps its corners' hues, darker as it turns from the light.
  int blueCorners = 0, redCorners = 0;
  bool shaded = false;
  for (const auto& [packed, count] : solid.corners) {
    const Color c = Color::FromPacked(packed);
    if (c.b > c.r) blueCorners += count;
    if (c.r > c.b) redCorners += count, shaded |= packed != red;
  }
  EXPECT_GE(solid.shadedFills, 4);
  EXPECT_LE(solid.shadedFills, 8);
  EXPECT_EQ(blueCorners, solid.shadedFills + 2 * 3);
  EXPECT_GT(redCorners, 100);
  EXPECT_TRUE(shaded) << "no face was lit";
  // Outlined, the edges go over the surface in the mesh's colour.
  const PackedColor meshColour = GetMeshDrawColor(scene(), plane, view->Frame());
  EXPECT_EQ(solid.lines[meshColour], 0);
  view->display.outlineSolid = true;
  ColourCounter outlined({400, 300});
  DrawGeoHWeights(outlined, *view, view->Frame());
  outlined.Flush();
  EXPECT_GT(outlined.lines[meshColour], 100);
}

// Without OpenGL too, a GeoH mesh is drawn in its owners' colours instead of its own, and the other meshes as ever.
TEST_F(PerspectModesTest, WithoutOpenGLAGeoHMeshIsDrawnOnlyInItsOwnersColours) {
  const auto view = MakeView();
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  const PackedColor red = PackColor(255, 0, 0), grey = PackColor(128, 128, 128), green = PackColor(0, 255, 0);
  scene().Begin();
  const int other = FacingPlane();
  scene().Put(int(grey), MESH, plane, MESH_COLOR);
  scene().Put(int(green), MESH, other, MESH_COLOR);
  scene().Put(int(red), OBJECT, root, OBJ_COLOR);
  scene().SetGeoConfirmMesh(root, plane);
  std::vector<int> all(size_t(scene().CountOrZero(MESH, plane, MESH_VTX)));
  std::iota(all.begin(), all.end(), 0);
  scene().PutList(all, OBJECT, root, OBJ_GEO_VERTICES);
  SelectThing(scene(), nullptr);
  scene().Accept("Weights");
  OpenPanel(PANEL_GEOH);
  view->display.solid = false;
  view->SetupView(view->Frame());
  ASSERT_EQ(GetMeshDrawColor(scene(), plane, view->Frame()), grey);

  ColourCounter drawn({400, 300}, true);
  ThingPtr handles;
  view->DrawMeshes(drawn, *view->MakeMap(), view->Frame(), handles);
  drawn.Flush();
  EXPECT_GT(drawn.lines[red], 100);
  EXPECT_GT(drawn.lines[green], 100);
  EXPECT_EQ(drawn.lines[grey], 0);
}

TEST_F(PerspectModesTest, AMeshIsDrawnAsAGeoHMeshOnlyWhileItsHierarchyDrivesIt) {
  const auto view = MakeView();
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  scene().Begin();
  // The root is an ordinary moving object; its one GeoH child bends a mesh of its own, not the root's.
  scene().Put(SOLVEMD_AUTOMATIC, OBJECT, root, OBJ_SOLVEMD);
  const int other = FacingPlane();
  const int child = scene().NewGeoHObject(0, 0, root, other, false);
  scene().SetMeshObject(other, child);
  scene().SetGeoConfirmMesh(root, plane);
  ASSERT_TRUE(SetGeoVertices(scene(), root, plane, std::vector<uint8_t>(scene().Count(MESH, plane, MESH_VTX), 1)));
  SelectThing(scene(), nullptr);
  scene().Accept("Hierarchy");
  OpenPanel(PANEL_GEOH);
  view->SetupView(view->Frame());
  const auto drawn = [&] {
    ColourCounter canvas({400, 300});
    DrawGeoHWeights(canvas, *view, view->Frame());
    canvas.Flush();
    int count = 0;
    for (const auto* drawnIn : {&canvas.lines, &canvas.fills})
      for (const auto& [colour, times] : *drawnIn) count += times;
    return count;
  };
  EXPECT_EQ(drawn(), 0);
  scene().Begin();
  scene().Put(SOLVEMD_GEOH, OBJECT, root, OBJ_SOLVEMD);
  scene().Accept("GeoH");
  EXPECT_GT(drawn(), 0);
}

}  // namespace

namespace {

/// The lines drawn in one colour, as pairs of window points.
class LineRecorder final : public ViewCanvas {
 public:
  LineRecorder(IPoint size, PackedColor wanted) : ViewCanvas(size, 1), wanted_(wanted) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<std::pair<MvPoint, MvPoint>> lines;
  std::vector<double> widths;  // one a line

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) override {
    if (batch != Batch::Lines) return;
    for (size_t i = 0; i + 1 < points.size(); i += 2)
      if (colors[i].Packed() == wanted_) lines.push_back({points[i], points[i + 1]}), widths.push_back(LineWidth());
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}

 private:
  PackedColor wanted_;
};

/// The lines a 400 by 300 view draws in the colour of the brush outlines.
size_t BrushColourLines(Perspect& view) {
  LineRecorder canvas({400, 300}, PrefColor(UiColor::View3DSelectedTrackers));
  view.Render(canvas);
  canvas.Flush();
  return canvas.lines.size();
}

TEST_F(PerspectModesTest, AGeoHCamerasAxesShowWhenItIsSelectedAndKeepTheirSizeOnTheScreen) {
  const auto view = MakeView();
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  // A camera solved as a GeoH object (a file may say so), standing where the moving object is.
  const int camera = scene().GetObjCamera(object);
  scene().Begin();
  scene().Put(SOLVEMD_GEOH, OBJECT, camera, OBJ_SOLVEMD);
  Transform placement;
  scene().GetObjDisplayTransform(object, view->Frame(), placement);
  scene().SetObjTransform(camera, view->Frame(), {placement}, PATH_DISPLAYED);
  scene().Accept("Rig");
  const auto longestRed = [&] {
    view->SetupView(view->Frame());
    LineRecorder canvas({400, 300}, PackColor(255, 0, 0));
    DrawGeoHBones(canvas, *view, *view->MakeMap(), view->Frame());
    canvas.Flush();
    double longest = 0;
    for (const auto& [a, b] : canvas.lines) longest = std::max(longest, Length(b - a));
    return longest;
  };
  const auto select = [&](int kind, int which) {
    scene().Begin();
    SelectThing(scene(), MakeThing(scene(), kind, which).get());
    scene().Accept("Select");
  };
  // A moving object's own axes are the manipulator's: selected as one, the GeoH object shows none.
  select(THING_OBJECT, object);
  EXPECT_EQ(longestRed(), 0);
  EXPECT_TRUE(GeoHTripodLines(*view, view->Frame()).empty()) << "nothing to pick either";

  select(THING_CAMERA, camera);
  ASSERT_EQ(MakeSelectionThing(scene())->Kind(), THING_CAMERA);
  // The pick pass takes the three axes, through the camera's position.
  const std::vector<Vector> axes = GeoHTripodLines(*view, view->Frame());
  ASSERT_EQ(axes.size(), 6u);
  for (size_t i = 0; i < axes.size(); i += 2) EXPECT_LT(Length((axes[i] + axes[i + 1]) / 2 - placement.t), 1e-9);
  // Across the view, a twentieth of its width (with the half-pixel caps), near or far.
  const double near = longestRed();
  EXPECT_NEAR(near, 400 / 20.0 + 1, 1.5);
  view->viewTransform.t = view->viewTransform.t + view->viewTransform.row[2] * view->worldSize;
  EXPECT_NEAR(longestRed(), near, 1);
  // A project's axis setting outside 0 to 2 draws the tripod as for Z up, and stops nothing.
  scene().Begin();
  scene().Put(7, SCENE, SCENE_AXES);
  scene().Accept("Axes");
  EXPECT_NEAR(longestRed(), near, 1);
}

// A camera solved as a GeoH object (a file may say so) has its bones drawn, but not from inside it in a view through
// it, and there none of its lines picks it, turned as the view may be when it keeps only the camera's position.
TEST_F(PerspectModesTest, AGeoHCameraIsNeitherDrawnNorPickedInAViewThroughIt) {
  const auto view = MakeView();
  int plane = -1;
  const int camera = scene().GetObjCamera(GeoHOnFacingPlane(plane));
  scene().Begin();
  scene().Put(SOLVEMD_GEOH, OBJECT, camera, OBJ_SOLVEMD);
  // Joints large enough to reach past the near plane about the camera.
  scene().Put(view->worldSize * 0.5, SCENE, SCENE_POBJSIZ);
  SelectThing(scene(), MakeThing(scene(), THING_CAMERA, camera).get());
  scene().Accept("Rig");
  const auto cameraLines = [&] {
    view->SetupView(view->Frame());
    LineRecorder canvas({400, 300}, PrefColor(UiColor::View3DSelectedCamObj));
    DrawGeoHBones(canvas, *view, *view->MakeMap(), view->Frame());
    canvas.Flush();
    return canvas.lines.size();
  };
  EXPECT_GT(cameraLines(), 0u);
  view->LockView(camera);
  ASSERT_EQ(view->LockedCamera(), camera);
  EXPECT_EQ(cameraLines(), 0u);

  view->display.lockPositionOnly = true;
  view->display.handles = ManipulatorMode::None;
  view->viewTransform = HandedToTransform(true, view->viewTransform.t, {30, 20, 0});
  view->SetupView(view->Frame());
  EXPECT_EQ(cameraLines(), 0u);
  int picked = 0;
  for (int y = 2; y < 300; y += 4)
    for (int x = 2; x < 400; x += 4) {
      const PickHit hit = view->Pick({double(x), double(y)});
      picked += hit.kind == PickClass::Object && hit.item == camera;
    }
  EXPECT_EQ(picked, 0);
}

// The weight brushes' outline shows while a stroke is held and, outside one, after a wheel change, until the view's
// outline goes; a finished or cancelled stroke leaves none.
TEST_F(PerspectModesTest, TheWeightBrushOutlineShowsOnlyDuringAStrokeOrAfterTheWheel) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  int plane = -1;
  GeoHOnFacingPlane(plane);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const auto outlineLines = [&] { return BrushColourLines(*view); };
  // The selected object's own drawing shares the colour.
  const size_t others = outlineLines();
  for (const int mode : {IDM_PERSP_JEOPAINTLASSOMD, IDM_PERSP_JEOAIRBRUSHMD, IDM_PERSP_JEOWEIBLURMD}) {
    SCOPED_TRACE(mode);
    view->OnCommand(mode);
    EXPECT_EQ(outlineLines(), others);
    view->OnMouseWheel(120, c, false);
    EXPECT_EQ(outlineLines(), others + 36);
    Press(*view, c);
    MoveTo(*view, c + MvPoint{2, 0});
    EXPECT_EQ(outlineLines(), others + 36);
    Release(*view, c + MvPoint{2, 0});
    EXPECT_EQ(outlineLines(), others);
    scene().Undo();
  }
}

// The smudge and relax circle shows during a stroke; between strokes only a wheel turn shows it, for a moment.
TEST_F(PerspectModesTest, TheMeshBrushCircleShowsOnlyDuringAStrokeOrAfterTheWheel) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  SelectedFacingPlane();
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const auto circleLines = [&] { return BrushColourLines(*view); };
  const size_t others = circleLines();
  for (const int mode : {IDM_PERSP_SMUDGEMD, IDM_PERSP_RELAXMD}) {
    SCOPED_TRACE(mode);
    view->OnCommand(mode);
    view->tools.Move(*view, {ToolButton::Left, c, 0});
    EXPECT_EQ(circleLines(), others);
    Press(*view, c);
    EXPECT_GT(circleLines(), others);
    Release(*view, c);
    EXPECT_EQ(circleLines(), others);
    scene().Undo();
    view->OnMouseWheel(120, c, false);
    EXPECT_GT(circleLines(), others);
    view->brushOutline.reset();
  }
}

TEST_F(PerspectModesTest, TheSelectedGeoHObjectsBonesTakeTheSelectionColour) {
  const auto view = MakeView();
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  scene().Begin();
  const int child = scene().NewGeoHObject(0, 0, root, plane, false);
  scene().SetGeoPivot(child, Transform::Translation({10, 0, 0}));
  SelectThing(scene(), MakeThing(scene(), THING_OBJECT, root).get());
  scene().Accept("Rig");
  view->SetupView(view->Frame());
  const auto selectedLines = [&] {
    LineRecorder canvas({400, 300}, PrefColor(UiColor::View3DSelectedCamObj));
    DrawGeoHBones(canvas, *view, *view->MakeMap(), view->Frame());
    canvas.Flush();
    return canvas.lines.size();
  };
  EXPECT_GT(selectedLines(), 0u);
  // The bones are drawn at the width the view set for them, its anti-aliased width among the paths and flexes.
  LineRecorder wide({400, 300}, PrefColor(UiColor::View3DSelectedCamObj));
  wide.SetLineWidth(3);
  DrawGeoHBones(wide, *view, *view->MakeMap(), view->Frame());
  wide.Flush();
  ASSERT_FALSE(wide.widths.empty());
  for (const double width : wide.widths) EXPECT_EQ(width, 3);
  EXPECT_EQ(wide.LineWidth(), 3);
  scene().Begin();
  SelectThing(scene(), nullptr);
  scene().Accept("None");
  EXPECT_EQ(selectedLines(), 0u);
}

}  // namespace

namespace {

/// GeoH meshes in a floating perspective window, with the GeoH panel open.
class GeoHWindowTest : public PerspectModesTest {
 protected:
  /// A 640 by 400 window showing solid meshes; null when there is none.
  HWND OpenSolidGeoHView() {
    OpenPanel(PANEL_GEOH);
    Send(IDM_LAUNCH_PERSP);
    const HWND window = PlaceFloatingPerspective(640, 400);
    if (window) Perspect::Of(window)->display.solid = true;
    return window;
  }
};

TEST_F(GeoHWindowTest, InTheWindowTheGeoHMeshShowsItsOwnersColoursOnItsSurface) {
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  const int vertices = scene().CountOrZero(MESH, plane, MESH_VTX);
  scene().Begin();
  const int child = scene().NewGeoHObject(0, 0, root, plane, false);
  scene().Put(int(PackColor(255, 0, 0)), OBJECT, root, OBJ_COLOR);
  scene().Put(int(PackColor(0, 0, 255)), OBJECT, child, OBJ_COLOR);
  for (const int each : {root, child}) scene().SetGeoConfirmMesh(each, plane);
  // The child owns the right half wholly, the root the left; the middle column is shared half and half.
  std::vector<int> left, right;
  std::vector<float> leftWeights, rightWeights;
  for (int v = 0; v < vertices; ++v) {
    const double x = GetVertexWorld(scene(), plane, v, 0).x;
    if (x <= 0) left.push_back(v), leftWeights.push_back(x == 0 ? 0.5f : 1);
    if (x >= 0) right.push_back(v), rightWeights.push_back(x == 0 ? 0.5f : 1);
  }
  scene().PutList(left, OBJECT, root, OBJ_GEO_VERTICES);
  scene().PutList(leftWeights, OBJECT, root, OBJ_GEO_WEIGHTS);
  scene().PutList(right, OBJECT, child, OBJ_GEO_VERTICES);
  scene().PutList(rightWeights, OBJECT, child, OBJ_GEO_WEIGHTS);
  SelectThing(scene(), nullptr);
  scene().Accept("Weights");
  const HWND window = OpenSolidGeoHView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  scene().RedrawAll();
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(window, "perspect_geoh_surface");
  // Left of the plane's centre it is red, right of it blue.
  const MvPoint centre = *view.ToWindow(GetMeshTransform(scene(), plane, 0).t);
  const std::string path = folder.File("surface.png");
  ASSERT_TRUE(drive::SaveScreenshot(window, path));
  const ImgPtr image = ReadImageFile(path);
  ASSERT_TRUE(image);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT frame{};
  GetWindowRect(window, &frame);
  const int dx = image->Width() == 640 ? 0 : origin.x - frame.left,
            dy = image->Width() == 640 ? 0 : origin.y - frame.top;
  const auto at = [&](double x, double y) {
    uint8_t rgb[3];
    image->GetRow8(int(x) + dx, int(y) + dy, 1, rgb);
    return std::array<int, 3>{rgb[2], rgb[1], rgb[0]};
  };
  const auto redLeft = at(centre.x - 60, centre.y + 7), blueRight = at(centre.x + 60, centre.y + 7);
  EXPECT_GT(redLeft[0], 150) << redLeft[0] << "," << redLeft[1] << "," << redLeft[2];
  EXPECT_LT(redLeft[2], 80);
  EXPECT_GT(blueRight[2], 150) << blueRight[0] << "," << blueRight[1] << "," << blueRight[2];
  EXPECT_LT(blueRight[0], 80);
}

}  // namespace

namespace {

// A GeoH mesh is drawn in its place among the opaque meshes, so that the lights drawn after the meshes lie over it.
TEST_F(PerspectModesTest, AGeoHMeshLiesUnderALightDrawnOverTheMeshes) {
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  const PackedColor red = PackColor(255, 0, 0);
  scene().Begin();
  scene().Put(int(red), OBJECT, root, OBJ_COLOR);
  scene().SetGeoConfirmMesh(root, plane);
  std::vector<int> all(size_t(scene().CountOrZero(MESH, plane, MESH_VTX)));
  for (size_t v = 0; v < all.size(); ++v) all[v] = int(v);
  scene().PutList(all, OBJECT, root, OBJ_GEO_VERTICES);
  const int light = scene().NewLight();
  scene().Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
  scene().Put(Vector(0, 0, 0), LITE, light, LITE_POS);
  scene().Put(4.0, SCENE, SCENE_PLITSIZ);
  SelectThing(scene(), nullptr);
  scene().Accept("Weights and light");
  OpenPanel(PANEL_GEOH);
  Send(IDM_LAUNCH_PERSP);
  const HWND window = PlaceFloatingPerspective(960, 600);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.solid = true;
  scene().RedrawAll();
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(window, "perspect_geoh_under_light");
  const std::optional<MvPoint> at = view.ToWindow({0, 0, 0});
  ASSERT_TRUE(at);
  // The mesh's middle column of edges runs up through the light's disc, above the root's own figure in its middle.
  const int x = int(std::lround(at->x)), y = int(std::lround(at->y));
  const COLORREF disc = PrefColor(UiColor::CamVuRay) & 0xFFFFFF;
  std::vector<POINT> column;
  for (int dy = 25; dy <= 40; ++dy) column.push_back({x, y - dy});
  for (const COLORREF pixel : drive::PixelsAt(window, column)) EXPECT_EQ(pixel, disc) << std::hex << pixel;
}

}  // namespace

namespace {

// The weights show while a GeoH panel is open wherever it stands, also when neither of the room's panel slots holds
// it, and stop when it closes.
TEST_F(PerspectModesTest, TheWeightsShowWhileAGeoHPanelIsOpenOutsideTheRoomsSlots) {
  const auto view = MakeView();
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  scene().Begin();
  scene().SetGeoConfirmMesh(root, plane);
  ASSERT_TRUE(SetGeoVertices(scene(), root, plane, std::vector<uint8_t>(scene().Count(MESH, plane, MESH_VTX), 1)));
  SelectThing(scene(), nullptr);
  scene().Accept("Weights");
  scene().primaryPanel = PANEL_SUMMARY;
  scene().secondaryPanel = PANEL_NONE;
  EXPECT_TRUE(GeoHDrawnMeshes(*view).empty());
  const HWND panel = CreateGeoHPanel(scene(), mainWindow());
  ASSERT_TRUE(panel);
  EXPECT_EQ(state().geohPanel, panel);
  EXPECT_EQ(GeoHDrawnMeshes(*view), (std::vector<std::pair<int, int>>{{plane, root}}));
  DestroyWindow(panel);
  EXPECT_EQ(state().geohPanel, nullptr);
  EXPECT_TRUE(GeoHDrawnMeshes(*view).empty());
}

// A GeoH mesh lies in the depth of the other meshes: a card in front of its left half hides that half, though the
// card, reaching far back, is drawn before it.
TEST_F(GeoHWindowTest, AGeoHMeshBehindAnotherMeshIsHidden) {
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  scene().Begin();
  scene().Put(int(PackColor(255, 0, 0)), OBJECT, root, OBJ_COLOR);
  scene().SetGeoConfirmMesh(root, plane);
  ASSERT_TRUE(SetGeoVertices(scene(), root, plane, std::vector<uint8_t>(scene().Count(MESH, plane, MESH_VTX), 1)));
  SelectThing(scene(), nullptr);
  scene().Accept("Weights");
  const HWND window = OpenSolidGeoHView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.SetupView(view.Frame());
  const double w = view.worldSize;
  // The card's own far corner puts the centre of its bounds well behind the plane.
  const int card = AddMesh({{-40, -w / 2, -40},
                            {0, -w / 2, -40},
                            {0, -w / 2, 40},
                            {-40, -w / 2, 40},
                            {-1, 6 * w, 0},
                            {-1.01, 6 * w, 0},
                            {-1, 6 * w, 0.01}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}, Face{kAllEdges, {4, 5, 6}}});
  const std::vector<int> order = PerspectMeshOrder(view, view.Frame());
  ASSERT_LT(std::ranges::find(order, card) - order.begin(), std::ranges::find(order, plane) - order.begin());
  scene().RedrawAll();
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(window, "perspect_geoh_behind_card");
  const MvPoint centre = *view.ToWindow(GetMeshTransform(scene(), plane, 0).t);
  const std::vector<COLORREF> pixels = drive::PixelsAt(
      window, {POINT{LONG(centre.x - 60), LONG(centre.y + 7)}, POINT{LONG(centre.x + 60), LONG(centre.y + 7)}});
  ASSERT_EQ(pixels.size(), 2u);
  const auto red = [](COLORREF c) {
    return int(GetRValue(c)) > 150 && int(GetBValue(c)) < 80 && int(GetGValue(c)) < 80;
  };
  EXPECT_FALSE(red(pixels[0])) << std::hex << pixels[0];
  EXPECT_TRUE(red(pixels[1])) << std::hex << pixels[1];
}

}  // namespace
