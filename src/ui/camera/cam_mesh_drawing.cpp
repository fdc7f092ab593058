// The camera view's lights, meshes and moving objects' icons: what of the scene's geometry is drawn over the
// picture, in which order, and the icons' hit test.
#include "ui/camera/cam_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/blips/blip_filters.h"
#include "engine/autotrack/edges/edge_detector.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/autotrack/tools/solved_views.h"
#include "engine/frames/frame_bitmaps.h"
#include "engine/frames/matte_services.h"
#include "engine/mesh/mesh_access.h"
#include "engine/raster/map3d.h"
#include "engine/roto/roto_masks.h"
#include "engine/tracking/track_guess.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_color_modes.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/light_drawing.h"
#include "ui/gl/mesh_drawing.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/wire_models.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/window/main_window.h"

namespace {

/// `MESH_SHOW`: 1 shows a mesh in every view; 2 only in the 3-D views, so the camera view leaves it out.
constexpr int kShownEverywhere = 1;

Map3DCamView MapOf(const CamView& view) {
  const MvPoint size = view.ImageSize();
  return Map3DCamView(view.scene, view.objectIndex, {view.panX, view.panY}, size, {view.scaleX, view.scaleY});
}

/// The figures of a moving object; none for a camera. The icon's size is the scene's perspective object size or, while
/// that is 0, the relative object size times the world size of the view's camera.
std::vector<PlacedWireModel> ObjectIconFigures(const CamView& view, int object) {
  MrvI& scene = view.scene;
  if (object < 0 || object >= Db(scene).Count(OBJECT) || Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object)
    return {};
  double size = Db(scene).Get<double>(SCENE, SCENE_POBJSIZ);
  if (size == 0) {
    const int camera = Db(scene).Get<int>(OBJECT, view.objectIndex, OBJ_PARENT);
    const int host = camera >= 0 && camera < Db(scene).Count(OBJECT) ? camera : view.objectIndex;
    size = PrefDouble(Pref::relObjsiz) * Db(scene).Get<double>(OBJECT, host, OBJ_WLDSZ);
  }
  return ObjectWireModels(scene, object, view.Frame(), size);
}

}  // namespace

void DrawCamLights(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return;
  Map3DCamView map = MapOf(view);
  map.Setup();
  for (int light = 0; light < Db(scene).Count(LITE); ++light) DrawLight(canvas, scene, light, view.Frame(), map);
}

void DrawCamMeshes(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return;
  const MvPoint size = view.ImageSize();
  Map3DCamView map(scene, view.objectIndex, {view.panX, view.panY}, size, {view.scaleX, view.scaleY});
  const int flags = UiState(scene).view_flags, frame = view.Frame();
  // Anti-aliased wireframes have a width of their own; the caller sets the overlays' width again after them.
  if (view.lineWidth != 0) canvas.SetLineWidth(PrefDouble(Pref::aawirewidth));
  bool iconsDrawn = false;
  if ((flags & VIEW_MESHES) && Db(scene).Count(MESH) > 0) {
    MeshDrawOptions options;
    options.display = MeshDisplayOf(flags);
    options.outlined = flags & VIEW_OUTLINED;
    options.software = UiState(scene).softwareMeshRender;
    // Toon outlines stand out: one more than the anti-aliasing width, or "thicker" without anti-aliasing.
    options.toonWidth = CamThickWidth(PrefInt(Pref::thicker));
    options.cameraView = true;
    options.gl = CamMeshDepthRange(view);
    options.gl.outlined = options.outlined;
    if (options.display == MeshDisplay::Solid && !options.software) {
      // Painted without a depth buffer, the unselected meshes and then the selected ones, each farthest first, so
      // that a far mesh does not cover a near one of its kind.
      options.order = SolidMeshOrder(view, canvas.IsOpenGL());
    } else {
      // Wireframes and cartoons painted on a device context put the selected meshes last, so that they lie on top;
      // OpenGL draws them by index, a selected mesh in its place. The software renderer's solid meshes go by index, as
      // its depth buffer orders them.
      options.order = ShownMeshes(view, !canvas.IsOpenGL() && options.display != MeshDisplay::Solid);
    }
    // With the software renderer the moving objects' icons go into its buffer, over the meshes.
    if (Db(scene).Count(OBJECT) > 1) {
      options.beforeBlit = [&](FragBuffer& buffer) {
        map.Setup();
        for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
          if (Db(scene).Get<int>(OBJECT, object, OBJ_SHOW)) DrawObjectIconsSoft(view, object, map, buffer);
        buffer.Render();
        iconsDrawn = true;
      };
    }
    // An empty order would take every mesh.
    if (!options.order.empty()) DrawMeshes(canvas, scene, frame, map, options);
  }
  map.Setup();
  if ((flags & VIEW_MESHES) && Db(scene).Count(OBJECT) > 1 && !iconsDrawn)
    for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
      if (!Db(scene).Get<int>(OBJECT, object, OBJ_SHOW)) continue;
      canvas.IsOpenGL() ? DrawObjectIconsGL(canvas, view, object, map) : DrawObjectIcons(canvas, view, object, map);
    }
}

GLCamMeshStyle CamMeshDepthRange(const CamView& view) {
  const MrvI& scene = view.scene;
  // The far distance is the camera's, as the near one is, also while a moving object is active.
  const double worldSize = Db(scene).Get<double>(OBJECT, Objects(scene).GetObjCamera(view.objectIndex), OBJ_WLDSZ);
  GLCamMeshStyle style;
  style.nearDepth = view.NearClip();
  style.farDepth = Db(scene).Get<double>(SCENE, SCENE_PFAR);
  if (style.farDepth == 0) style.farDepth = PrefDouble(Pref::relFarClip) * worldSize;
  return style;
}

int CompareMeshDistance(const MeshDistance& a, const MeshDistance& b) {
  return a.distance < b.distance ? 1 : a.distance > b.distance ? -1 : 0;
}

std::vector<int> ShownMeshes(const CamView& view, bool selectedLast) {
  MrvI& scene = view.scene;
  std::vector<int> shown;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh)
    if (Db(scene).Get<int>(MESH, mesh, MESH_SHOW) == kShownEverywhere) shown.push_back(mesh);
  if (selectedLast) std::ranges::stable_partition(shown, [&](int mesh) { return !IsMeshSelected(Db(scene), mesh); });
  return shown;
}

std::vector<int> SolidMeshOrder(const CamView& view, bool depthBuffered) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  Transform camera;
  Objects(scene).GetObjDisplayTransform(view.objectIndex, frame, camera);
  std::vector<int> order;
  // Sorted by distance: the unselected meshes, then (painted, so that they lie on top) the selected ones.
  std::vector<MeshDistance> sorted[2];
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    if (Db(scene).Get<int>(MESH, mesh, MESH_SHOW) != kShownEverywhere) continue;
    if (depthBuffered && Db(scene).Get<double>(MESH, mesh, MESH_OPACITY) == 1.0)
      order.push_back(mesh);
    else
      sorted[!depthBuffered && IsMeshSelected(Db(scene), mesh)].push_back(
          {mesh, Distance(GetMeshTransform(scene, mesh, frame).t, camera.t)});
  }
  for (std::vector<MeshDistance>& group : sorted) {
    std::ranges::stable_sort(
        group, [](const MeshDistance& a, const MeshDistance& b) { return CompareMeshDistance(a, b) < 0; });
    for (const MeshDistance& entry : group) order.push_back(entry.mesh);
  }
  return order;
}

namespace {

/// The selection colour for the selected object, else its own without alpha.
PackedColor IconColor(const CamView& view, int object) {
  const ThingPtr selected = MakeSelectionThing(view.scene);
  if (selected && selected->ObjectIndex() == object) return PrefColor(UiColor::View3DSelectedCamObj);
  return PackedColor(Db(view.scene).Get<int>(OBJECT, object, OBJ_COLOR)) & 0xFFFFFF;
}

}  // namespace

void DrawObjectIcons(ViewCanvas& canvas, const CamView& view, int object, const Map3D& map) {
  const std::vector<PlacedWireModel> figures = ObjectIconFigures(view, object);
  if (figures.empty()) return;
  canvas.SetColor(IconColor(view, object));
  for (const PlacedWireModel& figure : figures) DrawWireModel(canvas, figure, map);
}

void DrawObjectIconsGL(ViewCanvas& canvas, const CamView& view, int object, const Map3D& map) {
  std::vector<int32_t> points;
  std::vector<uint32_t> indices;
  for (const PlacedWireModel& figure : ObjectIconFigures(view, object)) AddWireModelLines(figure, map, points, indices);
  DrawIndexedLinesGL(canvas, points, indices, IconColor(view, object));
}

void DrawObjectIconsSoft(const CamView& view, int object, const Map3D& map, FragBuffer& buffer) {
  const std::vector<PlacedWireModel> figures = ObjectIconFigures(view, object);
  if (figures.empty()) return;
  const uint32_t color = (IconColor(view, object) & 0xFFFFFF) | kOpaqueBits;
  for (const PlacedWireModel& figure : figures) RenderWireModel(buffer, figure, map, color);
}

bool HitTestObjectIcons(const CamView& view, int object, const MvPoint& click) {
  Map3DCamView map = MapOf(view);
  map.Setup();
  const IPoint at{int(std::lround(click.x)), int(std::lround(click.y))};
  for (const PlacedWireModel& figure : ObjectIconFigures(view, object))
    if (HitTestWireModel(figure, map, at)) return true;
  return false;
}
