// What the orthographic viewports draw: grid and world axes, meshes, lights, extra points, the solved points of every
// tracker at the current frame, constraints, and each camera's solved path with its figure at the current frame. One
// drawing routine serves OpenGL and the device context, through the view's canvas.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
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

bool IsCamera(MrvI& scene, int object) { return Objects(scene).GetObjCamera(object) == object; }

/// One drawing of a viewport: the scene and the view's mapping as they are while it paints. The device-context
/// picture and the OpenGL one differ in a few marks (`deviceContext_`): the order of the mesh pivots, the width of
/// extra points and of other objects' trackers, which trackers are left out or named, the planar rectangle beside
/// the solved mark, the pivot squares' colours and where a moving object stands while pivots are edited.
class ViewportPainter {
 public:
  ViewportPainter(MrvI& scene, const ViewportMapping& mapping, double smoothWidth, bool deviceContext)
      : scene_(scene), mapping_(mapping), smoothWidth_(smoothWidth), deviceContext_(deviceContext) {}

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
    // The axes are the grid's own zero lines in the view's coordinates, which in object coordinates are not where
    // the world origin's image falls.
    const int axisX = int(std::lrint(mapping_.width / 2 + (0 - mapping_.centerAcross) * mapping_.pixelsPerUnit));
    const int axisY = int(std::lrint(mapping_.height / 2 - (0 - mapping_.centerUp) * mapping_.pixelsPerUnit));
    canvas.SetColor(UiColor::View3D3DAxes);
    canvas.Line(IPoint{axisX, 0}, IPoint{axisX, mapping_.height});
    canvas.Line(IPoint{0, axisY}, IPoint{mapping_.width, axisY});
  }

  /// "Anti-alias 3D viewports" smooths the meshes, lights, flexes, constraints, objects and the lasso at the
  /// anti-aliasing width; 0 while it is off.
  void Smooth(ViewCanvas& canvas, bool on) const {
    if (smoothWidth_ == 0) return;
    canvas.SetSmooth(on);
    canvas.SetLineWidth(on ? smoothWidth_ : 1);
  }

  /// Every shown mesh, each followed by its pivot square, with anti-aliasing at the wireframes' own width. With
  /// OpenGL they come in index order; on a device context the unselected ones come first and the selected ones last
  /// so that they lie on top, and the squares after every mesh, so that no wireframe covers another mesh's square.
  /// The software renderer takes them all into one buffer, blitted once. Then the lights and the flexes.
  void DrawMeshesAndLights(ViewCanvas& canvas) {
    Map3DVpt map = ViewportMap(mapping_);
    map.Setup();
    const int frame = Focus(scene_).CurrentFrame();
    MeshDrawOptions options;
    options.viewport = true;
    options.software = UiState(scene_).softwareMeshRender;
    std::vector<int> order;
    for (int mesh = 0; mesh < Db(scene_).Count(MESH); ++mesh)
      if (Db(scene_).Get<int>(MESH, mesh, MESH_SHOW)) order.push_back(mesh);
    if (deviceContext_)
      std::ranges::stable_partition(order, [&](int mesh) { return !IsMeshSelected(Db(scene_), mesh); });
    const auto draw = [&](std::vector<int> meshes) {
      Smooth(canvas, true);
      if (smoothWidth_ != 0) canvas.SetLineWidth(PrefDouble(Pref::aawirewidth));
      options.order = std::move(meshes);
      DrawMeshes(canvas, scene_, frame, map, options);
      Smooth(canvas, false);
      map.Setup();
    };
    if (options.software) draw(order);
    for (const int mesh : order) {
      if (!options.software) draw({mesh});
      if (!deviceContext_) DrawPivotSquare(canvas, THING_MESH, mesh, GetMeshTransform(scene_, mesh, frame).t);
    }
    if (deviceContext_)
      for (int mesh = 0; mesh < Db(scene_).Count(MESH); ++mesh)
        if (Db(scene_).Get<int>(MESH, mesh, MESH_SHOW))
          DrawPivotSquare(canvas, THING_MESH, mesh, GetMeshTransform(scene_, mesh, frame).t);
    map.Setup();
    Smooth(canvas, true);
    for (int light = 0; light < Db(scene_).Count(LITE); ++light) DrawLight(canvas, scene_, light, frame, map);
    // The camera view's flex drawing, which like the camera view's own shows flexes only while they are switched on.
    if (UiState(scene_).view_flags & VIEW_FLEXES)
      DrawFlexCurves(canvas, scene_, map, frame, [](const MvPoint& p) {
        return MvPoint{std::round(p.x), std::round(p.y)};
      });
    Smooth(canvas, false);
  }

  /// The square on a mesh's, camera's or moving object's pivot, when it shows one: rotating and scaling show a
  /// camera's always and the locked selection's; while pivots are edited every mesh shows its own. With OpenGL the
  /// selection's is left out while a manipulator handle is held, and every square is in the pivot colour; on a device
  /// context the squares are those that clicks find (the selection's left out while a create tool is armed), only the
  /// selection's in the pivot colour, any other in the item's own colour.
  void DrawPivotSquare(ViewCanvas& canvas, int thingKind, int index, const Vector& pivot) {
    const bool mesh = thingKind == THING_MESH;
    const ThingPtr selection = MakeSelectionThing(scene_);
    const bool isSelection = selection && selection->Kind() == thingKind &&
                             (mesh ? selection->MeshIndex() : selection->ObjectIndex()) == index;
    const bool camera = thingKind == THING_CAMERA;
    if (!(deviceContext_ ? PivotSquareApplies(scene_, mesh, camera, isSelection)
                         : PivotSquareDrawnGL(scene_, mesh, camera, isSelection)))
      return;
    if (isSelection || !deviceContext_)
      canvas.SetColor(UiColor::View3DPivotPoint);
    else if (mesh)
      canvas.SetColor(PackedColor(Db(scene_).GetOr(0, MESH, index, MESH_COLOR)) & 0xFFFFFF);
    else
      canvas.SetColor(PackedColor(Db(scene_).Get<int>(OBJECT, index, OBJ_COLOR)) & 0xFFFFFF);
    const IPoint p = ToPixel(pivot);
    canvas.Box(p - IPoint{4, 4}, p + IPoint{4, 4});
  }

  /// Each shown extra point as an X, in the selection colour while it is the selection; on a device context its lines
  /// have the tracker line width.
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
      canvas.SetLineWidth(deviceContext_ ? std::max(TrackerLineWidth(canvas), 1) : 1);
      canvas.Line(p + IPoint{-4, -4}, p + IPoint{4, 4});
      canvas.Line(p + IPoint{-4, 4}, p + IPoint{4, -4});
    }
    canvas.SetLineWidth(1);
  }

  /// The tracker line width, 0 for one pixel; a view drawn at double resolution takes the fine line width instead.
  static int TrackerLineWidth(const ViewCanvas& canvas) {
    return PrefInt(canvas.Scale() > 1 ? Pref::fineLineWidth : Pref::thicker);
  }

  void DrawConstraintShapes(ViewCanvas& canvas) {
    Map3DVpt map = ViewportMap(mapping_);
    map.Setup();
    DrawViewportConstraints(canvas, scene_, {map, Focus(scene_).CurrentFrame()});
  }

  /// "Show Names in Viewports" names every tracker drawn on a device context; with OpenGL, those that the label flags
  /// name: all, the selected ones, or those not made from a detected feature.
  bool Named(int tracker, bool selected) const {
    const int flags = UiState(scene_).taffy_flags;
    if (!(flags & TAFFY_LABELS)) return false;
    if (deviceContext_) return true;
    return (flags & TAFFY_ALL_NAMES) || ((flags & TAFFY_SELECTED_NAMES) && selected) ||
           ((flags & TAFFY_SUPERVISED_NAMES) && Db(scene_).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0);
  }

  /// A tracker is drawn unless hidden, or another object's while only this object's are shown; on a device context
  /// also not while only selected trackers are shown and it is not selected.
  bool ShowsTracker(int tracker) const {
    if (!Db(scene_).Get<int>(TRACKER, tracker, TRACKER_SHOWN)) return false;
    if (deviceContext_ && (UiState(scene_).taffy_flags & TAFFY_ONLY_SELECTED) &&
        !Trackers(scene_).IsTkSelected(tracker))
      return false;
    return !(UiState(scene_).view_flags & VIEW_ONLY_THIS_OBJECT) ||
           Trackers(scene_).GetTkObject(tracker) == Focus(scene_).ActiveObject();
  }

  /// One tracker at the frame: a 3-D planar tracker's rectangle, its solved point as an X (or a dot) with a line to
  /// its link target, its name when asked, and for the active object's trackers the seed as a +. A selected tracker
  /// (by its own selection mark, of whatever object) is drawn in the selection's colours. On a device context the
  /// rectangle takes the place of the solved mark.
  void DrawViewportTracker(ViewCanvas& canvas, int tracker, int frame) {
    if (!ShowsTracker(tracker)) return;
    const int active = Focus(scene_).ActiveObject();
    const bool isSelected = Trackers(scene_).IsTkSelected(tracker);
    const bool own = Trackers(scene_).GetTkObject(tracker) == active;
    const Color color = ViewportTrackerColor(scene_, tracker, isSelected, own, true);
    const Color nameColor = ViewportTrackerColor(scene_, tracker, isSelected, own, false);
    // With OpenGL only the active object's trackers are drawn at the tracker line width, and every solved dot grows
    // with it; on a device context only another object's plain tracker is thin (a selected or flashing one is not),
    // and a dot is as wide as the tracker's lines.
    const int thick = TrackerLineWidth(canvas);
    const MainWindowState& state = WindowState(scene_);
    const bool flashing =
        state.flashState >= 0 && std::ranges::find(state.flashTrackers, tracker) != state.flashTrackers.end();
    const int width = (deviceContext_ ? own || isSelected || flashing : own) ? thick : 0;
    canvas.SetLineWidth(std::max(width, 1));
    const bool points = UiState(scene_).view_flags & VIEW_POINTS;
    // The name's anchor: its top lies 2 pixels below it.
    std::optional<IPoint> anchor;
    bool rectangle = false;
    // A 3-D planar tracker with a pose shows its plane's rectangle, its name in the rectangle's middle unless the
    // solved point takes it.
    if (points && Trackers(scene_).IsPlanar3D(tracker) &&
        Db(scene_).Get<int>(TRACKER, tracker, TRACKER_TYPE) == TKTYPE_PLANAR)
      if (const auto pose = GetPlanarPose(scene_, tracker, frame, PlanarPoseFrame::World)) {
        const double w = pose->width / 2, h = pose->height / 2;
        IPoint corners[4];
        int k = 0;
        for (const auto& [x, y] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
          corners[k++] = ToPixel(TransformPoint({x, y, 0}, pose->transform));
        canvas.SetColor(color);
        for (k = 0; k < 4; ++k) canvas.Line(corners[k], corners[(k + 1) % 4]);
        anchor = IPoint{(corners[1].x + corners[3].x) / 2, (corners[1].y + corners[3].y) / 2};
        rectangle = true;
      }
    if (const auto solved = points && !(deviceContext_ && rectangle) ? Trackers(scene_).GetTkSolvedWorld(tracker, frame)
                                                                     : std::nullopt) {
      const IPoint p = ToPixel(*solved);
      canvas.SetColor(color);
      if (UiState(scene_).taffy_flags & TAFFY_SOLVED_DOTS) {
        canvas.RoundDot(p, deviceContext_ ? std::max(width, 1) : thick ? 3 : 1);
        anchor = p;
      } else {
        canvas.Cross(p, kMarkRadius);
        anchor = p + IPoint{0, kMarkRadius};
      }
      // The link to a solved target goes over the mark.
      if (const int target = Db(scene_).Get<int>(TRACKER, tracker, TRACKER_LINK);
          target >= 0 && target < Db(scene_).Count(TRACKER) && Db(scene_).Get<int>(TRACKER, target, TRACKER_ISSOLVED))
        if (const auto linked = Trackers(scene_).GetTkSolvedWorld(target, frame)) {
          const IPoint q = ToPixel(*linked);
          if (std::hypot(q.x - p.x, q.y - p.y) > 1) {
            canvas.SetColor(UiColor::TrackerLinkedTargetTracker);
            canvas.Line(p, q);
          }
        }
    }
    const bool seeded = Db(scene_).Get<int>(TRACKER, tracker, TRACKER_ISSEED) ||
                        (Db(scene_).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_XYZ);
    if ((UiState(scene_).view_flags & VIEW_SEEDS) && own && seeded) {
      canvas.SetColor(isSelected ? UiColor::View3DSelectedTrackers : UiColor::View3DSeeds);
      canvas.Plus(ToPixel(Trackers(scene_).GetTkSeedWorld(tracker, frame)), kMarkRadius);
    }
    if (anchor && Named(tracker, isSelected)) {
      canvas.SetColor(nameColor);
      canvas.Text(MvPoint{double(anchor->x), anchor->y + 2 + std::round(canvas.TextBaseline())},
                  Db(scene_).GetS(TRACKER, tracker, TRACKER_NAME), kAnchorCenter | kAnchorBaseline);
    }
  }

  /// The trackers at the current frame: those of the other objects in index order, then the active object's
  /// unselected ones in the order of its list, then its selected ones in the same order, so that the selection ends
  /// on top.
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
    // The ring is a filled band from radius 17.5 to 22.5, five pixels whatever the line width, in 30 steps of 12°.
    canvas.SetLineWidth(smoothWidth_ != 0 ? smoothWidth_ + 4 : 5);
    for (const int tracker : state.flashTrackers)
      if (tracker >= 0 && tracker < Db(scene_).Count(TRACKER))
        if (const auto world = Trackers(scene_).GetTkSolvedWorld(tracker, Focus(scene_).CurrentFrame())) {
          const IPoint pixel = ToPixel(*world);
          const MvPoint centre{double(pixel.x), double(pixel.y)};
          const auto at = [&](int step, double radius) {
            const double angle = step * 12 * kPi / 180;
            return centre + MvPoint{radius * std::cos(angle), radius * std::sin(angle)};
          };
          for (int step = 0; step < 30; ++step) {
            const std::array<MvPoint, 4> band{at(step, 17.5), at(step, 22.5), at(step + 1, 22.5), at(step + 1, 17.5)};
            canvas.FillConvex(band);
          }
        }
    canvas.SetLineWidth(1);
  }

  /// The path display's choice: none, all, the selected object's, or its and its GeoH descendants'.
  bool ShowsPath(int object, int selected) const {
    const int mode = UiState(scene_).show_path;
    if (mode == 0) return false;
    if (mode == 1) return true;
    return object == selected || (mode == 3 && selected >= 0 && GeoHDescends(scene_, object, selected));
  }

  /// While keys are shown, a small X at each key of a path that was not solved (or of any path, when the view flags
  /// mark the keys of solved paths too).
  void DrawPathKeys(ViewCanvas& canvas, int object) {
    if (!UiState(scene_).show_seed_keys) return;
    if (!(UiState(scene_).view_flags & VIEW_SOLVED_PATH_KEYS) &&
        Db(scene_).CountOrZero(OBJECT, object, OBJ_PATHHIST) > 0)
      return;
    const int shot = Objects(scene_).GetObjShot(object);
    if (shot < 0 || shot >= Db(scene_).Count(SHOT)) return;
    canvas.SetColor(UiColor::PerspKeysOnPath);
    for (int frame = Shots(scene_).GetShotStart(shot); frame <= Shots(scene_).GetShotEnd(shot); ++frame) {
      Transform worldFromObject;
      if (Objects(scene_).GetObjDisplayTransform(object, frame, worldFromObject) != KEY_KEYED) continue;
      const IPoint p = ToPixel(worldFromObject.t);
      // Three pixels across each way: the canvas's lines include both ends.
      canvas.Line(p + IPoint{-1, -1}, p + IPoint{1, 1});
      canvas.Line(p + IPoint{1, -1}, p + IPoint{-1, 1});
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
      // An object whose GeoH solve is previewed live, itself or through an ancestor, shows no path. A frame without a
      // displayed placement has no position, and breaks the path.
      const bool path = ShowsPath(object, selected) && !Db(scene_).Get<bool>(OBJECT, object, OBJ_GEO_LIVE_SOLVE) &&
                        !Objects(scene_).HasLivePreviewAncestor(object);
      if (path)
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
      if (path) DrawPathKeys(canvas, object);
      // Drawn wherever picking finds it, also at a frame where nothing places it.
      DrawObjectIcon(canvas, map, object, object == selected);
    }
  }

  /// A camera's or moving object's figure, its size a fixed share of the view's width; bones lead to GeoH children.
  /// On a device context the figure stands where picking finds it, at the GeoH pivot while pivots are edited.
  void DrawObjectIcon(ViewCanvas& canvas, const Map3D& map, int object, bool selected) {
    const int frame = Focus(scene_).CurrentFrame();
    const bool camera = IsCamera(scene_, object);
    const double size = ViewportIconSize(scene_, mapping_, object);
    if (selected)
      canvas.SetColor(UiColor::View3DSelectedCamObj);
    else
      canvas.SetColor(PackedColor(Db(scene_).Get<int>(OBJECT, object, OBJ_COLOR)) & 0xFFFFFF);
    for (const PlacedWireModel& figure :
         ObjectWireModels(scene_, object, frame, size, deviceContext_ && UiState(scene_).edit_pivots))
      DrawWireModel(canvas, figure, map);
    // The pivot that rotating and scaling turn about: with OpenGL on the displayed placement the icon stands at, on a
    // device context where picking finds it, as the icon.
    Vector pivot = ShownObjectPosition(scene_, object, frame);
    if (!deviceContext_) {
      Transform worldFromObject;
      Objects(scene_).GetObjDisplayTransform(object, frame, worldFromObject);
      pivot = worldFromObject.t;
    }
    DrawPivotSquare(canvas, camera ? THING_CAMERA : THING_OBJECT, object, pivot);
  }

 private:
  MrvI& scene_;
  const ViewportMapping& mapping_;
  double smoothWidth_;
  bool deviceContext_;
};

}  // namespace

double ViewportSmoothWidth() { return PrefBool(Pref::aa3dview) ? PrefDouble(Pref::aalinewidth) : 0; }

void DrawViewportScene(ViewCanvas& canvas, MrvI& scene, const ViewportMapping& mapping) {
  ViewportPainter painter(scene, mapping, canvas.IsOpenGL() ? ViewportSmoothWidth() : 0, !canvas.IsOpenGL());
  painter.DrawGrid(canvas);
  painter.DrawMeshesAndLights(canvas);
  painter.DrawExtraPoints(canvas);
  painter.DrawTrackers(canvas);
  painter.DrawFlashRings(canvas);
  painter.Smooth(canvas, true);
  painter.DrawConstraintShapes(canvas);
  painter.DrawCameras(canvas);
}

void DrawViewportLasso(ViewCanvas& canvas, const std::vector<MvPoint>& lasso) {
  for (const LassoDash& dash : LassoDashes(lasso)) {
    canvas.SetColor(dash.white ? Color{1, 1, 1} : Color{0, 0, 0});
    canvas.Line(dash.from, dash.to);
  }
}
