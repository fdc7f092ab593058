// What the orthographic viewports draw: grid and world axes, meshes, lights, extra points, the solved points of every
// tracker at the current frame, constraints, and each camera's solved path with its figure at the current frame. One
// drawing routine serves OpenGL and the device context, through the view's canvas.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_family.h"
#include "engine/mesh/mesh_access.h"
#include "engine/planar/planar_pose.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/constraint_drawing.h"
#include "ui/gl/flex_drawing.h"
#include "ui/gl/light_drawing.h"
#include "ui/gl/mesh_drawing.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/wire_models.h"
#include "ui/viewports/viewport.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/viewports/viewport_internal.h"
#include "ui/window/main_window.h"

using namespace viewport_internal;

namespace {

constexpr int kMarkRadius = 4;
// A bit of the view flags: keys are marked on solved paths too, not only on seed paths.
constexpr int kViewKeysOnSolvedPaths = 0x20000;

bool IsCamera(MrvI& scene, int object) { return Objects(scene).GetObjCamera(object) == object; }

/// One drawing of a viewport: the scene and the view's mapping as they are while it paints.
class ViewportPainter {
 public:
  ViewportPainter(MrvI& scene, const ViewportMapping& mapping) : scene_(scene), mapping_(mapping) {}

  // Rounded as picking rounds, so that a mark is clicked where it is drawn.
  IPoint ToPixel(const Vector& world) const { return WorldToScreen(mapping_, world); }

  void DrawGrid(ViewCanvas& canvas) {
    const double spacing = GridSpacing(mapping_.pixelsPerUnit);
    for (const auto& [step, color] :
         {std::pair{spacing, UiColor::View3DGridLines}, {spacing * 10, UiColor::View3DMajorGridLines}}) {
      const MvPoint low = mapping_.FromWindow(0, mapping_.height), high = mapping_.FromWindow(mapping_.width, 0);
      if ((high.x - low.x) / step > mapping_.width || (high.y - low.y) / step > mapping_.height) continue;
      canvas.SetColor(color);
      for (double a = std::ceil(low.x / step) * step; a <= high.x; a += step) {
        const int x = int(std::lrint(mapping_.width / 2 + (a - mapping_.centerAcross) * mapping_.pixelsPerUnit));
        canvas.Line(IPoint{x, 0}, IPoint{x, mapping_.height});
      }
      for (double u = std::ceil(low.y / step) * step; u <= high.y; u += step) {
        const int y = int(std::lrint(mapping_.height / 2 - (u - mapping_.centerUp) * mapping_.pixelsPerUnit));
        canvas.Line(IPoint{0, y}, IPoint{mapping_.width, y});
      }
    }
    const IPoint origin = ToPixel({});
    canvas.SetColor(UiColor::View3D3DAxes);
    canvas.Line(IPoint{origin.x, 0}, IPoint{origin.x, mapping_.height});
    canvas.Line(IPoint{0, origin.y}, IPoint{mapping_.width, origin.y});
  }

  void DrawMeshesAndLights(ViewCanvas& canvas) {
    Map3DVpt map = ViewportMap(mapping_);
    map.Setup();
    const int frame = Focus(scene_).CurrentFrame();
    MeshDrawOptions options;
    options.viewport = true;
    options.software = UiState(scene_).softwareMeshRender;
    // Every mesh shown anywhere, the selected ones last so that they lie on top.
    for (const bool selected : {false, true})
      for (int mesh = 0; mesh < Db(scene_).Count(MESH); ++mesh)
        if (Db(scene_).Get<int>(MESH, mesh, MESH_SHOW) && IsMeshSelected(Db(scene_), mesh) == selected)
          options.order.push_back(mesh);
    if (!options.order.empty()) DrawMeshes(canvas, scene_, frame, map, options);
    DrawMeshPivots(canvas, frame);
    map.Setup();
    for (int light = 0; light < Db(scene_).Count(LITE); ++light) DrawLight(canvas, scene_, light, frame, map);
    // The camera view's flex drawing, which like the camera view's own shows flexes only while they are switched on.
    if (UiState(scene_).view_flags & VIEW_FLEXES)
      DrawFlexCurves(canvas, scene_, map, frame, [](const MvPoint& p) {
        return MvPoint{std::round(p.x), std::round(p.y)};
      });
  }

  /// A square on each shown mesh's pivot while pivots are edited, and on the selected mesh's while the tool turns or
  /// scales about it.
  void DrawMeshPivots(ViewCanvas& canvas, int frame) {
    for (int mesh = 0; mesh < Db(scene_).Count(MESH); ++mesh)
      if (Db(scene_).GetOr(0, MESH, mesh, MESH_SHOW))
        DrawPivotSquare(canvas, THING_MESH, mesh, GetMeshTransform(scene_, mesh, frame).t);
  }

  /// The square on a mesh's, camera's or moving object's pivot, when it shows one: rotating and scaling show a
  /// camera's always and the selection's while it is locked and no create tool is armed; while pivots are edited
  /// every mesh shows its own. The selection's is in the pivot colour, any other in the item's own colour.
  void DrawPivotSquare(ViewCanvas& canvas, int thingKind, int index, const Vector& pivot) {
    const bool mesh = thingKind == THING_MESH;
    const ThingPtr selection = MakeSelectionThing(scene_);
    const bool isSelection = selection && selection->Kind() == thingKind &&
                             (mesh ? selection->MeshIndex() : selection->ObjectIndex()) == index;
    if (!PivotSquareApplies(scene_, mesh, thingKind == THING_CAMERA, isSelection)) return;
    canvas.SetLineWidth(1);
    if (isSelection)
      canvas.SetColor(UiColor::View3DPivotPoint);
    else if (mesh)
      canvas.SetColor(PackedColor(Db(scene_).GetOr(0, MESH, index, MESH_COLOR)) & 0xFFFFFF);
    else
      canvas.SetColor(PackedColor(Db(scene_).Get<int>(OBJECT, index, OBJ_COLOR)) & 0xFFFFFF);
    const IPoint p = ToPixel(pivot);
    canvas.Box(p - IPoint{4, 4}, p + IPoint{4, 4});
  }

  /// Each shown extra point as an X, in the selection colour while it is the selection.
  void DrawExtraPoints(ViewCanvas& canvas) {
    const ThingPtr selection = MakeSelectionThing(scene_);
    for (int extra = 0; extra < Db(scene_).CountOrZero(EXTRA); ++extra) {
      if (!Db(scene_).Get<int>(EXTRA, extra, EXTRA_SHOW)) continue;
      const bool selected = selection && selection->Kind() == THING_EXTRA && selection->Index() == extra;
      if (selected)
        canvas.SetColor(UiColor::SelectedMesh);
      else
        canvas.SetColor(PackedColor(Db(scene_).Get<int>(EXTRA, extra, EXTRA_COLOR)));
      const IPoint p = ToPixel(Db(scene_).Get<Vector>(EXTRA, extra, EXTRA_POS));
      canvas.SetLineWidth(std::max(PrefInt(Pref::thicker), 1));
      canvas.Line(p + IPoint{-4, -4}, p + IPoint{4, 4});
      canvas.Line(p + IPoint{-4, 4}, p + IPoint{4, -4});
    }
    canvas.SetLineWidth(1);
  }

  void DrawConstraintShapes(ViewCanvas& canvas) {
    Map3DVpt map = ViewportMap(mapping_);
    map.Setup();
    DrawViewportConstraints(canvas, scene_, {map, Focus(scene_).CurrentFrame()});
  }

  /// "Show Names in Viewports" names every tracker drawn here.
  bool Named() const { return UiState(scene_).taffy_flags & TAFFY_LABELS; }

  /// One tracker at the frame: its solved point as an X (or a dot), or a 3-D planar tracker's rectangle, a line to its
  /// link target, its name when asked, and for the active object's trackers the seed as a +. A selected tracker (by
  /// its own selection mark, of whatever object) is drawn in the selection's colours.
  void DrawViewportTracker(ViewCanvas& canvas, int tracker, int frame) {
    const int active = Focus(scene_).ActiveObject();
    const bool isSelected = Trackers(scene_).IsTkSelected(tracker);
    if (!ViewportShowsTracker(scene_, tracker, isSelected)) return;
    const bool own = Trackers(scene_).GetTkObject(tracker) == active;
    const Color color = ViewportTrackerColor(scene_, tracker, isSelected, own, true);
    const Color nameColor = ViewportTrackerColor(scene_, tracker, isSelected, own, false);
    // Only another object's plain tracker is drawn thin; a flashing or selected one has the tracker line width.
    const MainWindowState& state = WindowState(scene_);
    const bool flashing =
        state.flashState >= 0 && std::ranges::find(state.flashTrackers, tracker) != state.flashTrackers.end();
    const int thick = PrefInt(Pref::thicker);
    canvas.SetLineWidth((own || isSelected || flashing) && thick ? thick : 1);
    const auto solved =
        (UiState(scene_).view_flags & VIEW_POINTS) ? Trackers(scene_).GetTkSolvedWorld(tracker, frame) : std::nullopt;
    // A 3-D planar tracker with a pose shows its plane's rectangle in place of the solved point's mark, and its
    // name in the rectangle's middle.
    std::optional<IPoint> planarMiddle;
    if ((UiState(scene_).view_flags & VIEW_POINTS) && Trackers(scene_).IsPlanar3D(tracker) &&
        Db(scene_).Get<int>(TRACKER, tracker, TRACKER_TYPE) == TKTYPE_PLANAR)
      if (const auto pose = GetPlanarPose(scene_, tracker, frame, PlanarPoseFrame::World)) {
        const double w = pose->width / 2, h = pose->height / 2;
        IPoint corners[4];
        int k = 0;
        for (const auto& [x, y] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
          corners[k++] = ToPixel(TransformPoint({x, y, 0}, pose->transform));
        canvas.SetColor(color);
        for (k = 0; k < 4; ++k) canvas.Line(corners[k], corners[(k + 1) % 4]);
        planarMiddle = IPoint{(corners[1].x + corners[3].x) / 2, (corners[1].y + corners[3].y) / 2};
      }
    if (planarMiddle) {
      if (Named()) {
        canvas.SetColor(nameColor);
        canvas.Text(IPoint{planarMiddle->x, planarMiddle->y + 2}, Db(scene_).GetS(TRACKER, tracker, TRACKER_NAME),
                    kAnchorCenter);
      }
    } else if (solved) {
      const IPoint p = ToPixel(*solved);
      canvas.SetColor(color);
      if (UiState(scene_).taffy_flags & TAFFY_SOLVED_DOTS) {
        canvas.Dot(p);
      } else {
        canvas.Cross(p, kMarkRadius);
      }
      // The link to the target goes over the mark.
      if (const int target = Trackers(scene_).GetTkLinkTarget(tracker);
          target >= 0 && target < Db(scene_).Count(TRACKER))
        if (const auto linked = Trackers(scene_).GetTkSolvedWorld(target, frame)) {
          const IPoint q = ToPixel(*linked);
          if (std::abs(q.x - p.x) > 1 || std::abs(q.y - p.y) > 1) {
            canvas.SetColor(UiColor::TrackerLinkedTargetTracker);
            canvas.Line(p, q);
          }
        }
      if (Named()) {
        canvas.SetColor(nameColor);
        canvas.Text(IPoint{p.x, p.y + kMarkRadius + 2}, Db(scene_).GetS(TRACKER, tracker, TRACKER_NAME), kAnchorCenter);
      }
    }
    const bool seeded = Db(scene_).Get<int>(TRACKER, tracker, TRACKER_ISSEED) ||
                        (Db(scene_).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY);
    if ((UiState(scene_).view_flags & VIEW_SEEDS) && own && seeded) {
      canvas.SetColor(isSelected ? UiColor::View3DSelectedTrackers : UiColor::View3DSeeds);
      canvas.Plus(ToPixel(Trackers(scene_).GetTkSeedWorld(tracker, frame)), kMarkRadius);
    }
  }

  /// The trackers at the current frame: those of the other objects in index order, then the active object's
  /// unselected ones in the order of its list, then the selected ones in the order they were selected, so that the
  /// selection ends on top.
  void DrawTrackers(ViewCanvas& canvas) {
    const int frame = Focus(scene_).CurrentFrame(), active = Focus(scene_).ActiveObject();
    std::vector<int> order;
    for (int tracker = 0; tracker < Db(scene_).Count(TRACKER); ++tracker)
      if (Trackers(scene_).GetTkObject(tracker) != active) order.push_back(tracker);
    if (active >= 0 && active < Db(scene_).Count(OBJECT))
      for (int at = 0; at < Trackers(scene_).ObjTrackerCount(active); ++at)
        if (const int tracker = Trackers(scene_).ObjTracker(active, at); !Trackers(scene_).IsTkSelected(tracker))
          order.push_back(tracker);
    for (const int tracker : Trackers(scene_).SelectedTrackers()) order.push_back(tracker);
    for (const int tracker : order) DrawViewportTracker(canvas, tracker, frame);
    canvas.SetLineWidth(1);
  }

  /// While trackers flash, a ring around each that has a solved point.
  void DrawFlashRings(ViewCanvas& canvas) {
    const MainWindowState& state = WindowState(scene_);
    if (state.flashState < 0) return;
    canvas.SetColor(UiColor::FlashOutline);
    canvas.SetLineWidth(5);
    for (const int tracker : state.flashTrackers)
      if (tracker >= 0 && tracker < Db(scene_).Count(TRACKER))
        if (const auto world = Trackers(scene_).GetTkSolvedWorld(tracker, Focus(scene_).CurrentFrame()))
          canvas.Circle(ToPixel(*world), 20);
    canvas.SetLineWidth(1);
  }

  /// The path display's choice: none, all, the selected object's, or its and its GeoH descendants'.
  bool ShowsPath(int object, int selected) const {
    const int mode = UiState(scene_).show_path;
    if (mode == 0) return false;
    if (mode == 1) return true;
    return object == selected || (mode == 3 && selected >= 0 && GeoHDescends(scene_, object, selected));
  }

  /// While keys are shown, a small X at each key of a path that was not solved (or of any path, with seed keys).
  void DrawPathKeys(ViewCanvas& canvas, int object) {
    if (!UiState(scene_).show_seed_keys) return;
    if (!(UiState(scene_).view_flags & kViewKeysOnSolvedPaths) &&
        Db(scene_).CountOrZero(OBJECT, object, OBJ_PATHHIST) > 0)
      return;
    const int shot = Objects(scene_).GetObjShot(object);
    if (shot < 0 || shot >= Db(scene_).Count(SHOT)) return;
    canvas.SetColor(UiColor::PerspKeysOnPath);
    for (int frame = Shots(scene_).GetShotStart(shot); frame <= Shots(scene_).GetShotEnd(shot); ++frame) {
      Transform worldFromObject;
      if (Objects(scene_).GetObjDisplayTransform(object, frame, worldFromObject) != KEY_KEYED) continue;
      const IPoint p = ToPixel(worldFromObject.t);
      // The strokes reach one pixel further right than left, as line ends are left out.
      canvas.Line(p + IPoint{-1, -1}, p + IPoint{2, 2});
      canvas.Line(p + IPoint{-1, 1}, p + IPoint{2, -2});
    }
  }

  void DrawCameras(ViewCanvas& canvas) {
    Map3DVpt map = ViewportMap(mapping_);
    map.Setup();
    const ThingPtr thing = MakeSelectionThing(scene_);
    const int selected =
        thing && (thing->Kind() == THING_CAMERA || thing->Kind() == THING_OBJECT) ? thing->ObjectIndex() : -1;
    for (int object = 0; object < Db(scene_).Count(OBJECT); ++object) {
      if (!Db(scene_).Get<int>(OBJECT, object, OBJ_SHOW)) continue;
      // A point and a flag rather than an optional, which g++ 12 at -O2 takes for uninitialised.
      IPoint previous{};
      bool joined = false;
      if (UiState(scene_).show_obj_color_path)
        canvas.SetColor(PackedColor(Db(scene_).Get<int>(OBJECT, object, OBJ_COLOR)));
      else
        canvas.SetColor(UiColor::PerspCameraObjectPaths);
      if (ShowsPath(object, selected))
        ForEachPathPoint(
            scene_, object,
            [&](int, bool solved, const Vector& position) {
              if (!solved) {
                joined = false;
                return;
              }
              const IPoint p = ToPixel(position);
              if (joined) canvas.Line(previous, p);
              previous = p;
              joined = true;
            },
            true);
      if (ShowsPath(object, selected)) DrawPathKeys(canvas, object);
      // Drawn wherever picking finds it, also at a frame where nothing places it.
      DrawObjectIcon(canvas, map, object, object == selected);
    }
  }

  /// A camera's or moving object's figure, its size a fixed share of the view's width; bones lead to GeoH children.
  void DrawObjectIcon(ViewCanvas& canvas, const Map3D& map, int object, bool selected) {
    const int frame = Focus(scene_).CurrentFrame();
    const bool camera = IsCamera(scene_, object);
    const double size = ViewportIconSize(scene_, mapping_, object);
    if (selected)
      canvas.SetColor(UiColor::View3DSelectedCamObj);
    else
      canvas.SetColor(PackedColor(Db(scene_).Get<int>(OBJECT, object, OBJ_COLOR)) & 0xFFFFFF);
    for (const PlacedWireModel& figure : ObjectWireModels(scene_, object, frame, size, UiState(scene_).edit_pivots))
      DrawWireModel(canvas, figure, map);
    // The pivot that rotating and scaling turn about.
    if (const std::optional<Vector> pivot = ShownObjectPosition(scene_, object, frame))
      DrawPivotSquare(canvas, camera ? THING_CAMERA : THING_OBJECT, object, *pivot);
  }

 private:
  MrvI& scene_;
  const ViewportMapping& mapping_;
};

}  // namespace

void DrawViewportScene(ViewCanvas& canvas, MrvI& scene, const ViewportMapping& mapping) {
  ViewportPainter painter(scene, mapping);
  painter.DrawGrid(canvas);
  painter.DrawMeshesAndLights(canvas);
  painter.DrawExtraPoints(canvas);
  painter.DrawTrackers(canvas);
  painter.DrawFlashRings(canvas);
  painter.DrawConstraintShapes(canvas);
  painter.DrawCameras(canvas);
}

void DrawViewportLasso(ViewCanvas& canvas, const std::vector<MvPoint>& lasso) {
  for (const LassoDash& dash : LassoDashes(lasso)) {
    canvas.SetColor(dash.white ? Color{1, 1, 1} : Color{0, 0, 0});
    canvas.Line(dash.from, dash.to);
  }
}
