// The camera view's scene items: sampling the image under a point, moving objects' icons and solid meshes.

#include "cam_view_window_fixture.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/constraints/cns_draw.h"
#include "engine/roto/curves.h"
#include "engine/roto/flexes.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/script_graphics.h"
#include "ui/gl/gl_palette.h"
#include "ui/gl/mesh_drawing.h"

namespace {

/// A float colour image whose pixel (x, y) has every channel `value(x, y)`.
ImgPtr FloatImage(int width, int height, const std::function<float(int, int)>& value) {
  ImgPtr image = ImgBuffer::Create(width, height, kDepthFloat);
  std::vector<float> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[size_t(x) * 3] = row[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 2] = value(x, y);
    image->PutRowFloat(0, y, width, row.data());
  }
  return image;
}

TEST(SampleImageAt, AveragesACosineWeightedWindowClippedByTheImage) {
  // Black, with everything from column 8 and row 8 on white: a corner sample sees only the black 8 by 8 pixels.
  const ImgPtr image = FloatImage(20, 20, [](int x, int y) { return x >= 8 || y >= 8 ? 1.f : 0.f; });
  const auto corner = SampleImageAt(*image, -1, -1);
  ASSERT_TRUE(corner);
  EXPECT_EQ((*corner)[1], 0);
  // In the middle both halves count, the nearer pixels more.
  const auto middle = SampleImageAt(*image, -0.2, -0.2);
  ASSERT_TRUE(middle);
  EXPECT_GT((*middle)[1], 0.3);
  EXPECT_LT((*middle)[1], 0.99);

  // At the corner, u = v = -1 is half a pixel left of and above pixel 0's centre: the half rounds up to pixel 0, whose
  // window holds columns and rows 0 to 7 (eight of each), so a white column or row 7 counts and an 8 does not.
  for (const int white : {7, 8}) {
    const ImgPtr column = FloatImage(20, 20, [&](int x, int) { return x == white ? 1.f : 0.f; });
    const ImgPtr row = FloatImage(20, 20, [&](int, int y) { return y == white ? 1.f : 0.f; });
    const auto left = SampleImageAt(*column, -1, -1), top = SampleImageAt(*row, -1, -1);
    ASSERT_TRUE(left && top);
    EXPECT_EQ((*left)[0] > 0, white == 7) << white;
    EXPECT_EQ((*top)[0] > 0, white == 7) << white;
  }

  // The mean is of the floats themselves: nothing is cut to bytes, nor clipped at 1. Over a window of 0.3337 and 2.5
  // halves (columns 0 to 7 at the corner, symmetric weights) the mean is their midpoint.
  const ImgPtr bright = FloatImage(8, 1, [](int x, int) { return x < 4 ? 0.3337f : 2.5f; });
  const auto mean = SampleImageAt(*bright, -1, 0);
  ASSERT_TRUE(mean);
  EXPECT_NEAR((*mean)[2], (0.3337 + 2.5) / 2, 1e-6);

  ImgPtr one = ImgBuffer::Create(1, 1, kDepthFloat);
  const float pixel[3] = {1.f, 0.4f, 0.2f};  // red, green, blue
  one->PutRowFloat(0, 0, 1, pixel);
  const auto single = SampleImageAt(*one, 0.1, 0.1);
  ASSERT_TRUE(single);
  EXPECT_FLOAT_EQ(float((*single)[0]), 1);
  EXPECT_FLOAT_EQ(float((*single)[2]), 0.2f);
  EXPECT_FALSE(SampleImageAt(*one, 40, 40));
}

/// Inside an open transaction: the camera held still and a new moving object 10 ahead of it, shown in the mark
/// colour with icons of size 2. The object's placement.
Transform ObjectAhead(MrvI& scene, int camera, int frame) {
  Transform still;
  scene.SetObjTransform(camera, frame, {still}, PATH_SOLVED);
  const int object = scene.NewObject();
  Transform ahead;
  ahead.t = Vector(0, 0, -10);
  scene.SetObjTransform(object, frame, {ahead}, PATH_SOLVED);
  scene.Put(2.0, SCENE, SCENE_POBJSIZ);
  scene.Put(int(kMarkColor), OBJECT, object, OBJ_COLOR);
  scene.Put(1, OBJECT, object, OBJ_SHOW);
  return ahead;
}

TEST_F(CamViewTest, AMovingObjectIsAWireIconThatAClickOnItsEdgesHitsThroughAConstraint) {
  // Measured on sharp lines.
  const ScopedPref sharp(Pref::aacamvu, 0);
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(3);
  scene().view_flags &= ~VIEW_IMAGE;
  scene().view_flags |= VIEW_MESHES;
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  const Transform ahead = ObjectAhead(scene(), camera, frame);
  const int object = scene().Count(OBJECT) - 1;
  scene().Accept("Object");
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_object_icon");
  ASSERT_EQ(scene().Get<int>(OBJECT, object, OBJ_PARENT), camera);

  Map3DCamView map(scene(), camera, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const MvPoint center = map.Project(ahead.t).position, tip = map.Project(Vector(1, 0, -10)).position;
  ASSERT_GT(tip.x - center.x, 5);
  // The spoke along x, half-way to the tip, is drawn and hit; a point well off the figure is neither.
  const MvPoint onEdge{(center.x + tip.x) / 2, center.y}, off{center.x, center.y - 3 * (tip.x - center.x)};
  const MarkSearch marks{view.hwnd};
  EXPECT_TRUE(marks.RowNear(int(onEdge.x), onEdge.y, 1)) << onEdge.x << ", " << onEdge.y;
  EXPECT_FALSE(marks.Found(Floor(off)));
  EXPECT_TRUE(HitTestObjectIcons(view, object, onEdge));
  EXPECT_FALSE(HitTestObjectIcons(view, object, off));
  // A camera has no icon.
  EXPECT_FALSE(HitTestObjectIcons(view, camera, center));

  // A solved line along the x spoke, between two solved trackers 3 to either side. Over the icon and along the rest of
  // the line the pointer's tip names the constraint, but the view's pick doesn't take constraints: a click on the
  // icon still selects the object, and on the line away from it there is nothing to pick.
  scene().Begin();
  const int line = scene().NewConstraint(camera);
  scene().PutS("Straighten", ADVCNS, line, ADVCNS_KIND);
  for (const double x : {-3.0, 3.0}) {
    const int tracker = scene().NewTracker(camera);
    scene().SetTkSolved(tracker, ahead.t + Vector(x, 0, 0), TKSOLVE_STATIC);
    scene().InsertTracker(line, scene().GetTkUid(tracker), -1);
  }
  scene().Put(int(RESTY_LINE), ADVCNS, line, ADVCNS_ISSOLVED);
  scene().Put(Vector(1, 0, 0), ADVCNS, line, ADVCNS_RESULT);
  scene().Put(ahead.t, ADVCNS, line, ADVCNS_RESULT + 1);
  scene().Put(1, ADVCNS, line, ADVCNS_SHOW);
  scene().Accept("Line");
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_constraint_over_icon");
  const MvPoint onLineOnly = map.Project(ahead.t + Vector(-1.5, 0, 0)).position;
  for (const MvPoint& at : {onEdge, onLineOnly}) {
    std::string tip;
    ASSERT_TRUE(view.TipAt(at, tip)) << at.x << ", " << at.y;
    EXPECT_EQ(tip, ConstraintTip(scene(), line));
  }
  const ThingPtr picked = ThingAt(view, onEdge);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->Kind(), THING_OBJECT);
  EXPECT_EQ(picked->Index(), object);
  EXPECT_FALSE(ThingAt(view, onLineOnly));

  // A click on the icon selects the object.
  drive::Click(view.hwnd, Floor(onEdge));
  const ThingPtr selected = MakeSelectionThing(scene());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->Kind(), THING_OBJECT);
  EXPECT_EQ(selected->ObjectIndex(), object);
}

// With the software renderer a moving object's icon is drawn in its buffer: a mesh in front of the object hides the
// icon, one behind it doesn't.
TEST_F(CamViewTest, WithSoftwareRenderingAMovingObjectsIconLiesOverTheMeshes) {
  const ScopedPref sharp(Pref::aacamvu, 0);
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(3);
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  const Transform ahead = ObjectAhead(scene(), camera, frame);
  const int wall = NewShapeMesh(scene(), MeshKind::Box);
  SetMeshScale(scene(), wall, {20, 20, 1});
  scene().Put(int(0x808080), MESH, wall, MESH_COLOR);
  scene().Accept("Object and wall");
  scene().softwareMeshRender = true;
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_OUTLINED)) | VIEW_MESHES | VIEW_SOLID;
  Map3DCamView map(scene(), camera, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const MvPoint center = map.Project(ahead.t).position, tip = map.Project(Vector(1, 0, -10)).position;
  const MvPoint onEdge{(center.x + tip.x) / 2, center.y};
  bool seen[2] = {};
  for (const double z : {-5.0, -20.0}) {
    scene().Begin();
    Transform placement;
    placement.t = {0, 0, z};
    SetMeshTransform(scene(), wall, frame, placement);
    scene().Accept("Wall");
    Repaint(view);
    drive::Screenshot(mainWindow(), z > -10 ? "camera_view_icon_behind_mesh" : "camera_view_icon_before_mesh");
    seen[z < -10] = MarkSearch{view.hwnd}.RowNear(int(onEdge.x), onEdge.y, 1).has_value();
  }
  scene().softwareMeshRender = false;
  // Flat lines in the renderer's buffer, in front of every mesh, as the icons are in the other ways of drawing.
  EXPECT_TRUE(seen[0]) << "a wall in front";
  EXPECT_TRUE(seen[1]) << "a wall behind";
}

TEST_F(CamViewTest, SolidMeshesDrawTheOpaqueOnesFirstThenTheTransparentOnesFarthestFirst) {
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(3);
  scene().view_flags &= ~VIEW_IMAGE;
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  Transform still;
  scene().SetObjTransform(camera, frame, {still}, PATH_SOLVED);
  // By index: a near transparent box, an opaque one off to the side, a far transparent one behind the first.
  const auto box = [&](const Vector& at, double opacity, PackedColor color) {
    const int mesh = NewShapeMesh(scene(), MeshKind::Box);
    Transform placement;
    placement.t = at;
    SetMeshTransform(scene(), mesh, frame, placement);
    scene().Put(opacity, MESH, mesh, MESH_OPACITY);
    scene().Put(int(color), MESH, mesh, MESH_COLOR);
    return mesh;
  };
  const int nearBox = box({0, 0, -6}, 0.5, 0x0000FF), opaque = box({3, 0, -8}, 1.0, 0x00FF00),
            farBox = box({0, 0, -12}, 0.7, 0xFF0000);
  // A mesh shown only in the 3-D views stays out of the camera view.
  scene().Put(2, MESH, box({0, 0, -9}, 1.0, 0xFFFFFF), MESH_SHOW);
  scene().Accept("Boxes");
  EXPECT_EQ(SolidMeshOrder(view), (std::vector<int>{opaque, farBox, nearBox}));
  EXPECT_EQ(SolidMeshOrder(view, false), (std::vector<int>{farBox, opaque, nearBox}));
  scene().Begin();
  SelectMesh(scene(), nearBox);
  scene().Accept("Select");
  // Wires, cartoons and the software renderer's solid meshes are drawn by index, a selected mesh in its place.
  EXPECT_EQ(ShownMeshes(view), (std::vector<int>{nearBox, opaque, farBox}));
  scene().Begin();
  SelectMesh(scene(), nearBox, false);
  scene().Accept("Deselect");
  // Painted, a selected mesh comes after the unselected ones, whatever its distance; the depth buffer needs no such
  // order.
  scene().Begin();
  SelectMesh(scene(), farBox);
  scene().Accept("Select");
  EXPECT_EQ(SolidMeshOrder(view, false), (std::vector<int>{opaque, nearBox, farBox}));
  EXPECT_EQ(SolidMeshOrder(view), (std::vector<int>{opaque, farBox, nearBox}));
  scene().Begin();
  SelectMesh(scene(), farBox, false);
  scene().Accept("Deselect");
  for (const auto& [a, b, expected] : {std::tuple{1.0, 2.0, 1}, {2.0, 1.0, -1}, {1.5, 1.5, 0}})
    EXPECT_EQ(CompareMeshDistance({0, a}, {1, b}), expected) << a << " against " << b;
  // Faces are painted far to near: the deeper one sorts first.
  for (const auto& [a, b, expected] : {std::tuple{2.0, 1.0, -1}, {1.0, 2.0, 1}, {1.5, 1.5, 0}})
    EXPECT_EQ(CompareFaceDepth({a, 0}, {b, 1}), expected) << a << " against " << b;

  // Painted solid without a depth buffer, the near box covers the far one where they overlap, whether it is
  // transparent or opaque. Without outlines, whose edges may pass through the pixel looked at.
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_OUTLINED)) | VIEW_MESHES | VIEW_SOLID;
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_solid_meshes");
  const MvPoint middle = WindowPointOf(view, {0, 0, -6});
  const COLORREF pixel = drive::PixelAt(view.hwnd, Floor(middle));
  // The near box's shade: its own colour's channel outweighs the far box's.
  const bool nearIsRed = Color::FromPacked(0x0000FF).r > Color::FromPacked(0x0000FF).b;
  EXPECT_GT(nearIsRed ? GetRValue(pixel) : GetBValue(pixel), nearIsRed ? GetBValue(pixel) : GetRValue(pixel))
      << std::hex << pixel;
  // Painted on a device context, every face is filled with its full shade, whatever the mesh's opacity.
  scene().Begin();
  scene().Put(1.0, MESH, nearBox, MESH_OPACITY);
  scene().Accept("Opacity");
  Repaint(view);
  EXPECT_EQ(drive::PixelAt(view.hwnd, Floor(middle)), pixel);
}

/// The camera held still, a red box of half opacity 6 ahead of it and an opaque green one 12 ahead, in that order.
std::vector<int> TwoBoxesAhead(MrvI& scene, int camera, int frame) {
  scene.Begin();
  Transform still;
  scene.SetObjTransform(camera, frame, {still}, PATH_SOLVED);
  std::vector<int> boxes;
  for (const auto& [z, opacity, color] : {std::tuple{-6.0, 0.5, PackedColor(0x0000FF)}, {-12.0, 1.0, 0x00FF00}}) {
    const int mesh = NewShapeMesh(scene, MeshKind::Box);
    Transform placement;
    placement.t = {0, 0, z};
    SetMeshTransform(scene, mesh, frame, placement);
    scene.Put(opacity, MESH, mesh, MESH_OPACITY);
    scene.Put(int(color), MESH, mesh, MESH_COLOR);
    boxes.push_back(mesh);
  }
  scene.Accept("Boxes");
  return boxes;
}

// OpenGL drawing takes the colours of the last set-up of an OpenGL view: a colour changed since shows after the next.
TEST_F(CamViewTest, WithOpenGLAChangedColourShowsOnceAViewIsNextSetUp) {
  CamView& view = OpenShotInView(true, 320, 180, 4);
  ASSERT_TRUE(view.DrawsWithOpenGL());
  scene().view_flags &= ~VIEW_IMAGE;
  const COLORREF before = PrefColor(UiColor::CamVuCameraViewBackground);
  constexpr COLORREF kChanged = 0x00336699;
  ASSERT_NE(before, kChanged);
  Repaint(view);
  const POINT corner{2, 2};
  EXPECT_EQ(drive::PixelAt(view.hwnd, corner), before);
  SetPrefColor(UiColor::CamVuCameraViewBackground, kChanged);
  Repaint(view);
  EXPECT_EQ(drive::PixelAt(view.hwnd, corner), before);
  RebuildGLPalette();  // what every OpenGL view's set-up does first
  Repaint(view);
  EXPECT_EQ(drive::PixelAt(view.hwnd, corner), kChanged);
  SetPrefColor(UiColor::CamVuCameraViewBackground, before);
  RebuildGLPalette();
}

// With OpenGL a smooth vertex is a round point and a corner a square, and every point lies over every square: a corner
// moved onto a smooth vertex after it in the list leaves the smooth vertex's point showing.
TEST_F(CamViewTest, WithOpenGLRotoHandlesDrawEveryRoundPointOverEverySquare) {
  CamView& view = OpenShotInView(true);
  ASSERT_TRUE(view.DrawsWithOpenGL());
  const ScopedPref size(Pref::handleSize, 3);
  for (const UiColor color : {UiColor::SplinePointSelected, UiColor::SplinePtKeySelected})
    SetPrefColor(color, 0xFF00FF);
  for (const UiColor color : {UiColor::SplinePoint, UiColor::SplinePointKeyed}) SetPrefColor(color, 0x00FFFF);
  RebuildGLPalette();
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int spline = NewSpline(scene(), 0, {SplineCreateRequest::Rectangle, {-0.5, -0.5}, {0.5, 0.5}});
  SetSplineCorner(scene(), spline, kFirstOutlineVertex, false);
  SetSplineVertex(scene(), spline, kFirstOutlineVertex + 1, frame,
                  GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame, true), true, true);
  SetVertexSelected(scene(), spline, kFirstOutlineVertex, true);
  SetCurrentSpline(scene(), spline);
  scene().Accept("Handles");
  scene().view_flags = (scene().view_flags | VIEW_SPLINES) & ~(VIEW_IMAGE | VIEW_ONLY_SELECTED_SPLINES);
  scene().primaryPanel = PANEL_ROTO;
  ASSERT_EQ(view.objectIndex, Focus(scene()).ActiveObject());
  Repaint(view);
  drive::Screenshot(view.hwnd, "camera_view_roto_handles");
  const MvPoint uv = GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame);
  const MvPoint p = CanvasPixel(view.ToWindow({uv.x / GetSplineAspect(scene(), spline), uv.y}));
  const POINT at = Floor(p);
  // The point, 6 pixels across, over the square of half-size 3 drawn at the same place.
  EXPECT_EQ(drive::PixelAt(view.hwnd, at), 0xFF00FFu);
  // The square's corner lies outside the round point.
  EXPECT_EQ(drive::PixelAt(view.hwnd, {at.x - 3, at.y - 3}), 0x00FFFFu);
}

TEST_F(CamViewTest, WithOpenGLATransparentSolidMeshShowsTheOpaqueOneBehindIt) {
  CamView& view = OpenShotInView(true, 480, 270, 4);
  ASSERT_TRUE(view.DrawsWithOpenGL());
  view.ZoomPreset(3);
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  // By index the transparent one comes first; the opaque one behind it is drawn anyway.
  TwoBoxesAhead(scene(), camera, frame);
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_OUTLINED)) | VIEW_MESHES | VIEW_SOLID;
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_transparent_mesh_gl");
  // Beside the middle, off the edges between faces.
  const MvPoint middle = WindowPointOf(view, {0, 0, -6}) + MvPoint{5.5, 3.5};
  const COLORREF pixel = drive::PixelAt(view.hwnd, Floor(middle));
  EXPECT_GT(GetRValue(pixel), 60) << std::hex << pixel;
  EXPECT_GT(GetGValue(pixel), 60) << std::hex << pixel;
}

}  // namespace

namespace {

// The OpenGL view draws each mesh itself, with depth, and the moving objects' icons as lines of their own.
TEST_F(CamViewTest, WithOpenGLMeshesHideByDepthAndWiresAndIconsLieOnTheirPixels) {
  const ScopedPref sharp(Pref::aacamvu, 0);
  CamView& view = OpenShotInView(true, 480, 270, 4);
  ASSERT_TRUE(view.DrawsWithOpenGL());
  view.ZoomPreset(3);
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  const Transform ahead = ObjectAhead(scene(), camera, frame);
  const int plane = NewShapeMesh(scene(), MeshKind::Plane);
  SetMeshScale(scene(), plane, {4, 4, 1});
  Transform aside;
  aside.t = {3, 0, -5};
  SetMeshTransform(scene(), plane, frame, aside);
  scene().Put(int(kMarkColor), MESH, plane, MESH_COLOR);
  scene().Accept("Object and plane");
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_OUTLINED | VIEW_SOLID)) | VIEW_MESHES;
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_wire_gl");
  Map3DCamView map(scene(), camera, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const MarkSearch marks{view.hwnd};
  // The plane's middle lies on two of its grid lines; the icon's spoke along x half-way to its tip.
  const MvPoint middle = map.Project(aside.t).position;
  EXPECT_TRUE(marks.ColumnNear(middle.x, int(std::floor(middle.y + 5)), 1)) << middle.x << ", " << middle.y;
  const MvPoint center = map.Project(ahead.t).position, tip = map.Project(Vector(1, 0, -10)).position;
  const MvPoint onEdge{(center.x + tip.x) / 2, center.y};
  EXPECT_TRUE(marks.RowNear(int(onEdge.x), onEdge.y, 1)) << onEdge.x << ", " << onEdge.y;

  // Solid: the near box drawn first still hides the far one drawn after it.
  const std::vector<int> boxes = TwoBoxesAhead(scene(), camera, frame);
  scene().Begin();
  scene().Put(1.0, MESH, boxes[0], MESH_OPACITY);
  scene().Put(0, MESH, plane, MESH_SHOW);
  scene().Accept("Opaque");
  scene().view_flags |= VIEW_SOLID;
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_solid_gl");
  const COLORREF pixel = drive::PixelAt(view.hwnd, Floor(WindowPointOf(view, {0, 0, -6}) + MvPoint{5.5, 3.5}));
  EXPECT_GT(GetRValue(pixel), 60) << std::hex << pixel;
  EXPECT_LT(GetGValue(pixel), 30) << std::hex << pixel;
}

// The meshes' depth range is the camera's, also while a moving object of another size is the active one.
TEST_F(CamViewTest, TheMeshDepthRangeIsTheCamerasWhileAMovingObjectIsActive) {
  CamView& view = OpenShotInView(false, 160, 90, 2);
  const int camera = view.objectIndex;
  scene().Begin();
  const int moving = scene().NewObject();
  scene().Put(10.0, OBJECT, camera, OBJ_WLDSZ);
  scene().Put(500.0, OBJECT, moving, OBJ_WLDSZ);
  scene().Put(0.0, SCENE, SCENE_PFAR);
  scene().Accept("A moving object");
  scene().SetActiveObject(moving, true);
  view.ChooseObject();
  ASSERT_EQ(view.objectIndex, moving);
  EXPECT_DOUBLE_EQ(CamMeshDepthRange(view).farDepth, PrefDouble(Pref::relFarClip) * 10);
}

// Of two wire or cartoon meshes in the same place, the one on top: painted on a device context (with or without the
// software renderer) the selected one, whichever comes first by index; drawn by OpenGL the later one by index, selected
// or not.
class CamViewMeshOrderTest : public CamViewTest, public testing::WithParamInterface<bool> {};

TEST_P(CamViewMeshOrderTest, SelectedWiresLieOnTopOnADeviceContextAndGoByIndexInOpenGL) {
  const bool openGL = GetParam();
  const ScopedPref sharp(Pref::aacamvu, 0);
  CamView& view = OpenShotInView(openGL, 480, 270, 4);
  view.ZoomPreset(3);
  SetViewColor(UiColor::SelectedMesh, kMarkColor);
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  Transform still;
  scene().SetObjTransform(camera, frame, {still}, PATH_SOLVED);
  std::vector<int> boxes;
  for (int i = 0; i < 2; ++i) {
    const int mesh = NewShapeMesh(scene(), MeshKind::Box);
    Transform placement;
    placement.t = {0, 0, -8};
    SetMeshTransform(scene(), mesh, frame, placement);
    scene().Put(0x00FF00, MESH, mesh, MESH_COLOR);
    boxes.push_back(mesh);
  }
  scene().Accept("Boxes");
  const MvPoint middle = WindowPointOf(view, {0, 0, -8});
  std::vector<POINT> around;
  for (int dy = -60; dy <= 60; ++dy)
    for (int dx = -60; dx <= 60; ++dx) around.push_back({int(middle.x) + dx, int(middle.y) + dy});
  struct Mode {
    int toon;
    bool software;
  };
  for (const int selected : {0, 1}) {
    scene().Begin();
    SelectMesh(scene(), boxes[1 - selected], false);
    SelectMesh(scene(), boxes[selected]);
    scene().Accept("Select");
    const bool selectedOnTop = !openGL || selected == 1;
    for (const Mode mode : {Mode{0, false}, Mode{VIEW_TOON, false}, Mode{0, true}}) {
      if (openGL && mode.software) continue;
      scene().softwareMeshRender = mode.software;
      scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_SOLID | VIEW_TOON)) | VIEW_MESHES | mode.toon;
      Repaint(view);
      if (mode.toon == 0 && !mode.software)
        drive::Screenshot(mainWindow(),
                          std::string(openGL ? "camera_view_gl_wire_selected_" : "camera_view_dc_wire_selected_") +
                              (selected == 1 ? "last" : "first"));
      const std::vector<COLORREF> pixels = drive::PixelsAt(view.hwnd, around);
      const auto marked = std::ranges::count(pixels, kMarkColor),
                 green = std::ranges::count(pixels, COLORREF(0x0000FF00));
      const std::string what =
          std::to_string(selected) + " " + std::to_string(mode.toon) + " " + std::to_string(mode.software);
      EXPECT_GT(selectedOnTop ? marked : green, 20) << what;
      EXPECT_EQ(selectedOnTop ? green : marked, 0) << what;
    }
  }
  scene().softwareMeshRender = false;
}

INSTANTIATE_TEST_SUITE_P(Canvases, CamViewMeshOrderTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "OpenGL" : "DeviceContext"; });

// The software renderer draws every shown mesh opaque, by index, its depth buffer ordering them: a mesh of half
// opacity in front hides the opaque one behind it, as it doesn't with the OpenGL drawer.
TEST_F(CamViewTest, WithSoftwareRenderingATransparentSolidMeshHidesTheOneBehindIt) {
  CamView& view = OpenShotInView(true, 480, 270, 4);
  view.ZoomPreset(3);
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  const std::vector<int> boxes = TwoBoxesAhead(scene(), camera, frame);
  scene().Begin();
  scene().Put(2, MESH, NewShapeMesh(scene(), MeshKind::Box), MESH_SHOW);
  scene().Accept("A box for the 3-D views only");
  EXPECT_EQ(ShownMeshes(view), boxes);
  scene().softwareMeshRender = true;
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_OUTLINED)) | VIEW_MESHES | VIEW_SOLID;
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_transparent_mesh_software");
  const MvPoint middle = WindowPointOf(view, {0, 0, -6}) + MvPoint{5.5, 3.5};
  const COLORREF pixel = drive::PixelAt(view.hwnd, Floor(middle));
  scene().softwareMeshRender = false;
  EXPECT_GT(GetRValue(pixel), 60) << std::hex << pixel;
  EXPECT_LT(GetGValue(pixel), 30) << std::hex << pixel;
}

/// A dashed check line from (-0.2, 0.5) to (0.2, 0.5), shown alone in the lens panel's camera view.
void ShowOneCheckLine(MrvI& scene, const CamView& view) {
  scene.Begin();
  scene.AddCheckLine(view.objectIndex);
  scene.Accept("Check line");
  scene.view_flags &= ~(VIEW_IMAGE | VIEW_LENS_GRID | VIEW_TRACKERS);
  scene.primaryPanel = PANEL_LENS;
}

// With OpenGL every check line, a dashed one too, is two pixels wide while trackers are drawn thick without
// anti-aliasing, and a hairline while they are not.
TEST_F(CamViewTest, WithOpenGLEveryCheckLineIsDrawnThickWhileTrackersAre) {
  CamView& view = OpenShotInView(true);
  view.ZoomPreset(3);
  SetViewColor(UiColor::CamVuCheckline, kMarkColor);
  ShowOneCheckLine(scene(), view);
  const ScopedPref smooth(Pref::aacamvu, 0);
  const auto widest = [&] {
    Repaint(view);
    const MvPoint middle = CanvasPixel(view.ToWindow({0, 0.5}));
    int most = 0;
    for (int dx = -12; dx <= 12; ++dx) {
      int rows = 0;
      for (int dy = -4; dy <= 4; ++dy)
        rows += drive::PixelAt(view.hwnd, {int(middle.x) + dx, int(middle.y) + dy}) == kMarkColor;
      most = std::max(most, rows);
    }
    return most;
  };
  {
    const ScopedPref thick(Pref::thicker, 3);
    EXPECT_EQ(widest(), 2);
  }
  const ScopedPref thin(Pref::thicker, 0);
  EXPECT_EQ(widest(), 1);
}

// With OpenGL the check line's end boxes lie over the line: the centres of both ends, where the dashed line starts
// and ends, show the end points' colour.
TEST_F(CamViewTest, WithOpenGLACheckLinesEndBoxesLieOverIt) {
  constexpr COLORREF kEndColor = 0x0000FFFF;  // yellow
  CamView& view = OpenShotInView(true);
  view.ZoomPreset(3);
  SetViewColor(UiColor::CamVuCheckline, kMarkColor);
  SetViewColor(UiColor::CamVuChecklineEndpoint, kEndColor);
  ShowOneCheckLine(scene(), view);
  const ScopedPref smooth(Pref::aacamvu, 0), handle(Pref::handleSize, 3), thin(Pref::thicker, 0);
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_gl_check_line_ends_on_top");
  const auto at = [&](const MvPoint& uv) { return drive::PixelAt(view.hwnd, Floor(CanvasPixel(view.ToWindow(uv)))); };
  EXPECT_EQ(at({-0.2, 0.5}), kEndColor);
  EXPECT_EQ(at({0.2, 0.5}), kEndColor);
  int lineColoured = 0;
  for (int step = 1; step < 40; ++step) lineColoured += at({-0.2 + 0.01 * step, 0.5}) == kMarkColor;
  EXPECT_GT(lineColoured, 0) << "the line is drawn between its ends";
}

// Without anti-aliasing an own tracker's link line keeps the tracker's thick width; with it, a hairline.
TEST_F(CamViewTest, WithOpenGLAnOwnTrackersLinkLineIsThickWithoutAntiAliasing) {
  CamView& view = OpenShotInView(true);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS)) | VIEW_TRACKERS;
  SetViewColor(UiColor::TrackerLinkedTargetTracker, kMarkColor);
  const MvPoint from{-0.4, 0.3}, to{0.4, 0.3};
  const int linked = AddTracker(view, from), target = AddTracker(view, to);
  scene().Begin();
  scene().Put(target, TRACKER, linked, TRACKER_LINK);
  scene().ClearTkSelection();
  scene().Accept("Link");
  const auto widest = [&] {
    Repaint(view);
    const MvPoint middle = (view.ToWindow(from) + view.ToWindow(to)) / 2;
    int most = 0;
    for (int dx = -6; dx <= 6; ++dx) {
      int rows = 0;
      for (int dy = -6; dy <= 6; ++dy)
        rows += drive::PixelAt(view.hwnd, {int(middle.x) + dx, int(middle.y) + dy}) == kMarkColor;
      most = std::max(most, rows);
    }
    return most;
  };
  const ScopedPref aliased(Pref::aacamvu, 0);
  {
    const ScopedPref thick(Pref::thicker, 3);
    EXPECT_EQ(widest(), 3);
  }
  const ScopedPref thin(Pref::thicker, 0);
  EXPECT_EQ(widest(), 1);
}

TEST_F(CamViewTest, WithOpenGLTheRotoPanelShowsSmoothPointsRoundAndCornersSquare) {
  CamView& view = OpenShotInView(true);
  view.ZoomPreset(3);
  const ScopedPref size(Pref::handleSize, 4);
  SetViewColor(UiColor::SplinePoint, kMarkColor);
  SetViewColor(UiColor::SplinePointKeyed, kMarkColor);
  scene().Begin();
  const int box = NewSpline(scene(), view.shotIndex,
                            {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.8, -0.6}, .p1 = {-0.2, 0.2}});
  const int ring =
      NewSpline(scene(), view.shotIndex, {.kind = SplineCreateRequest::Circle, .p0 = {0.2, -0.4}, .p1 = {0.6, 0.2}});
  scene().Accept("Splines");
  scene().primaryPanel = PANEL_ROTO;
  scene().view_flags = (scene().view_flags | VIEW_SPLINES) & ~(VIEW_IMAGE | VIEW_ONLY_SELECTED_SPLINES);
  ASSERT_TRUE(view.ShowsActiveObject());
  Repaint(view);
  drive::Screenshot(view.hwnd, "camera_view_roto_points_gl");
  const int frame = scene().CurrentFrame();
  const auto pointAt = [&](int spline, int dx, int dy) {
    const MvPoint at = GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame);
    const MvPoint p = view.ToWindow({at.x / GetSplineAspect(scene(), spline), at.y});
    return drive::PixelAt(view.hwnd, {int(std::lround(p.x)) + dx, int(std::lround(p.y)) + dy});
  };
  // Both show the point's colour at their middle; only the corner's square reaches its diagonal.
  EXPECT_EQ(pointAt(box, 0, 0), kMarkColor);
  EXPECT_EQ(pointAt(ring, 0, 0), kMarkColor);
  EXPECT_EQ(pointAt(box, 3, 3), kMarkColor);
  EXPECT_NE(pointAt(ring, 3, 3), kMarkColor);
}

class CamSplineHandleTest : public CamViewTest, public testing::WithParamInterface<bool> {};

// A corner's square reaches the handle size each way from its pixel with OpenGL, 8 pixels across for a size of 4; the
// painter's box takes one pixel more to the right and below.
TEST_P(CamSplineHandleTest, ACornersSquareReachesTheHandleSizeFromItsPixel) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  const ScopedPref size(Pref::handleSize, 4);
  SetViewColor(UiColor::SplinePoint, kMarkColor);
  SetViewColor(UiColor::SplinePointKeyed, kMarkColor);
  scene().Begin();
  const int box = NewSpline(scene(), view.shotIndex,
                            {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.8, -0.6}, .p1 = {-0.2, 0.2}});
  scene().Accept("Spline");
  scene().primaryPanel = PANEL_ROTO;
  scene().view_flags = (scene().view_flags | VIEW_SPLINES) & ~(VIEW_IMAGE | VIEW_ONLY_SELECTED_SPLINES);
  Repaint(view);
  drive::Screenshot(view.hwnd, std::string("camera_view_spline_corner_") + (GetParam() ? "gl" : "dc"));
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const MvPoint at = GetSplineVertex(scene(), box, kFirstOutlineVertex, scene().CurrentFrame());
  const MvPoint p = CanvasPixel(view.ToWindow({at.x / GetSplineAspect(scene(), box), at.y}));
  // Along the diagonal, away from the outline's two edges through the corner.
  const auto marked = [&](int d) { return drive::PixelAt(view.hwnd, {int(p.x) + d, int(p.y) + d}) == kMarkColor; };
  const int far = GetParam() ? 3 : 4;
  EXPECT_TRUE(marked(-4));
  EXPECT_FALSE(marked(-5));
  EXPECT_TRUE(marked(far));
  EXPECT_FALSE(marked(far + 1));
}

INSTANTIATE_TEST_SUITE_P(Painters, CamSplineHandleTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Painter"; });

class CamCurveHandleTest : public CamViewTest, public testing::WithParamInterface<bool> {};

// The squares of a 2-D curve's control points (two pixels larger where keyed) and of a flex's anchors reach as far as
// a roto corner's: the handle size each way with OpenGL, and one pixel more to the right and below on the painter.
TEST_P(CamCurveHandleTest, ACurvesPointsAndAFlexsAnchorsReachTheHandleSizeFromTheirPixels) {
  CamView& view = OpenShotInView(GetParam());
  const ScopedPref size(Pref::handleSize, 4), sharp(Pref::aacamvu, 0);
  SetViewColor(UiColor::FlexCurvePoint, kMarkColor);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int curve = NewCurve(scene(), -1, scene().GetObjCamera(view.objectIndex));
  for (const MvPoint& at : {MvPoint{-0.5, -0.3}, MvPoint{0.5, -0.3}})
    SetCurvePointKey(scene(), curve, AddCurvePoint(scene(), curve), frame, at);
  const ThingPtr thing = MakeThing(scene(), THING_CURVE, PackThingIndex(curve));
  SelectThing(scene(), thing.get());
  const int flex = NewFlex(scene());
  const Vector seeds[] = {{-8, 0, 0}, {0, 0, 4}, {8, 0, 0}}, anchor{8, 0, -3};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SetFlexSeedPoint(scene(), flex, i, seeds[i]));
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  scene().Put(anchor, FLEX, flex, FLEX_END);
  scene().Put(1, FLEX, flex, FLEX_HAS_END);
  scene().Accept("Curve and flex");
  scene().view_flags = (scene().view_flags | VIEW_CURVES | VIEW_FLEXES) & ~(VIEW_IMAGE | VIEW_MESHES | VIEW_TRACKERS);
  Repaint(view);
  drive::Screenshot(view.hwnd, std::string("camera_view_curve_handles_") + (GetParam() ? "gl" : "dc"));
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");

  Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const Projected anchored = map.Project(anchor);
  ASSERT_TRUE(anchored.visible);
  const struct {
    MvPoint pixel;
    int reach;
  } handles[] = {{CanvasPixel(view.ToWindow(GetCurvePoint(scene(), curve, 0, frame))), 4 + 2},
                 {CanvasPixel(anchored.position), 4}};
  for (const auto& [p, reach] : handles) {
    SCOPED_TRACE(reach);
    // Along the diagonal, away from the lines through the point.
    const auto marked = [&](int d) { return drive::PixelAt(view.hwnd, {int(p.x) + d, int(p.y) + d}) == kMarkColor; };
    const int far = GetParam() ? reach - 1 : reach;
    EXPECT_TRUE(marked(-reach));
    EXPECT_FALSE(marked(-reach - 1));
    EXPECT_TRUE(marked(far));
    EXPECT_FALSE(marked(far + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Painters, CamCurveHandleTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Painter"; });

}  // namespace

namespace {

TEST_F(CamViewTest, TheRotoOverlayCheckersWhatLiesOutsideTheObjectAndARightClickTurnsItOff) {
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  SetViewColor(UiColor::PlanarCheckerboard1, kMarkColor);
  SetViewColor(UiColor::PlanarCheckerboard2, kMarkColor);
  scene().Begin();
  // A garbage matte over the left of the image: what it covers belongs to no object.
  NewSpline(scene(), view.shotIndex, {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.9, -0.8}, .p1 = {-0.2, 0.8}});
  scene().Accept("Garbage");
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~(VIEW_SPLINES | VIEW_TRACKERS);
  const auto colorAt = [&](const MvPoint& uv) {
    Repaint(view);
    return drive::PixelAt(view.hwnd, Floor(view.ToWindow(uv)));
  };
  const MvPoint covered{-0.5, 0}, open{0.5, 0};
  EXPECT_NE(colorAt(covered), kMarkColor);
  // Dragging the toolbar's RotoMask button turns the overlay on and sets its opacity, 0.002 a pixel.
  ASSERT_TRUE(view.toolbars);
  ASSERT_TRUE(view.toolbars->set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/camtool14.xml", "Cam"));
  view.toolbars->AttachDragModes();
  view.toolbars->set.Resize({view.clientWidth, view.clientHeight});
  Repaint(view);
  const MovableButton* button = nullptr;
  for (const MovableToolbar& bar : view.toolbars->set.bars)
    for (const MovableButton& b : bar.buttons)
      if (b.id == IDM_CAM_VIEWROTO && bar.visible) button = &b;
  ASSERT_TRUE(button);
  const POINT grip{button->rect.CenterX(), button->rect.CenterY()};
  view.rotoAlpha = 0.5;
  drive::Drag(view.hwnd, grip, {grip.x + 100, grip.y});
  EXPECT_EQ(view.rotoOverlay, 1);
  EXPECT_NEAR(view.rotoAlpha, 0.7, 1e-9);
  view.rotoAlpha = 1;
  EXPECT_EQ(colorAt(covered), kMarkColor);
  drive::Screenshot(view.hwnd, "camera_view_roto_overlay");
  EXPECT_NE(colorAt(open), kMarkColor);
  // A right click on the toolbar button (code 1) turns it off; a plain command leaves it.
  view.OnCommand(IDM_CAM_VIEWROTO, 0);
  EXPECT_EQ(view.rotoOverlay, 1);
  view.OnCommand(IDM_CAM_VIEWROTO, 1);
  EXPECT_EQ(view.rotoOverlay, 0);
  EXPECT_NE(colorAt(covered), kMarkColor);
}

// A learned matte that a script places over the view decides what the overlay checkers: what is bright in it, in the
// learned-matte colours. One not marked valid, or of another size, is passed over.
TEST_F(CamViewTest, TheRotoOverlayCheckersWhatIsBrightInAScriptsLearnedMatte) {
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  SetViewColor(UiColor::MaskMLCheckerboard1, kMarkColor);
  SetViewColor(UiColor::MaskMLCheckerboard2, kMarkColor);
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~(VIEW_SPLINES | VIEW_TRACKERS);
  view.rotoOverlay = 1;
  view.rotoAlpha = 1;
  const auto matte = [](int width, int height, const char* status) {
    const ImgPtr image = ImgBuffer::Create(width, height, kDepth8);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) std::fill_n(row.begin() + 3 * x, 3, x < width / 2 ? 255 : 0);
    for (int y = 0; y < height; ++y) image->PutRow8(0, y, width, row.data());
    image->SetMeta("mlStatus", status);
    return std::shared_ptr<const ImgBuffer>(image);
  };
  auto& graphics = scene().Attached<ScriptGraphics>();
  const auto colorsAt = [&](const std::shared_ptr<const ImgBuffer>& mask) {
    graphics.AddGroup("test", "matte", 0x00FF00);
    graphics.SetGroupOverlayMask("test", "matte", mask);
    Repaint(view);
    return std::pair{drive::PixelAt(view.hwnd, Floor(view.ToWindow({-0.5, 0}))),
                     drive::PixelAt(view.hwnd, Floor(view.ToWindow({0.5, 0})))};
  };
  const auto [bright, dark] = colorsAt(matte(320, 180, "mlValid"));
  drive::Screenshot(view.hwnd, "camera_view_learned_matte");
  EXPECT_EQ(bright, kMarkColor);
  EXPECT_NE(dark, kMarkColor);
  for (const auto& other : {matte(320, 180, "mlInvalid"), matte(160, 90, "mlValid")})
    EXPECT_NE(colorsAt(other).first, kMarkColor);
  graphics.RemoveGroup("test", "*");
}

// With the roto overlay on, the alpha channel shows the object's matte: black where a garbage matte takes the image
// from every object, white where the object has it.
TEST_F(CamViewTest, TheAlphaChannelUnderTheRotoOverlayShowsTheObjectsMatte) {
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  scene().Begin();
  NewSpline(scene(), view.shotIndex, {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.9, -0.8}, .p1 = {-0.2, 0.8}});
  scene().Accept("Garbage");
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~(VIEW_SPLINES | VIEW_TRACKERS);
  view.rotoOverlay = 1;
  view.channel = kChannelAlpha;
  const auto colorAt = [&](const MvPoint& uv) {
    Repaint(view);
    return drive::PixelAt(view.hwnd, Floor(view.ToWindow(uv)));
  };
  // The matte's rectangle spans u from about -0.5 to -0.1 of the 16:9 frame.
  for (const double u : {-0.45, -0.3, -0.15}) EXPECT_EQ(colorAt({u, 0}), RGB(0, 0, 0)) << u;
  for (const double u : {-0.8, 0.3, 0.9}) EXPECT_EQ(colorAt({u, 0}), RGB(255, 255, 255)) << u;
  drive::Screenshot(view.hwnd, "camera_view_roto_alpha");
}

}  // namespace
