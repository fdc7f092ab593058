// The helpers that the perspective view's scene draw and its pick pass share: each one either draws into the view's
// pass (a canvas seen through a map) or, in pick mode, hands the same geometry to the software picker from the view's
// scratch arrays. Drawing and picking therefore always agree on where a thing lies.

#include <algorithm>
#include <cmath>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/raster/map3d.h"
#include "engine/raster/persp_hit.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/solid_icons.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_toolbars.h"

namespace {

const Perspect* g_mouseView = nullptr;

/// The scratch arrays keep this many spare entries past a run handed to the picker.
constexpr size_t kScratchSpare = 64;

/// How near the eye a drawn quad's corners may come, as the other marks of the view are cut.
double NearDepthOf(const Perspect& view) { return view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1; }

/// The icon's size: the scene's camera or object size, else that preference's fraction of the world size.
double IconSize(const Perspect& view, int object) {
  MrvI& scene = view.scene;
  if (Objects(scene).IsCamera(object)) return SceneWide(scene).CameraMarkSize(view.worldSize);
  const double size = Db(scene).Get<double>(SCENE, SCENE_POBJSIZ);
  return size != 0 ? size : PrefDouble(Pref::relObjsiz) * view.worldSize;
}

/// Triangles on a canvas without depth: the farthest first, each shaded by how squarely it faces the eye.
void FillShadedTriangles(ViewCanvas& canvas, const Map3D& map, const Transform& worldFromEye,
                         std::span<const Vector> corners, std::span<const Vector> normals, const Color& color) {
  struct Shown {
    double depth;
    MvPoint at[3];
    float light;
  };
  std::vector<Shown> shown;
  for (size_t i = 0; i + 2 < corners.size() && i / 3 < normals.size(); i += 3) {
    Shown triangle{0, {}, 0};
    bool ahead = true;
    for (int k = 0; k < 3; ++k) {
      const Projected p = map.Project(corners[i + k]);
      ahead = ahead && p.inFront;
      triangle.at[k] = p.position;
      triangle.depth += p.depth / 3;
    }
    if (!ahead) continue;
    triangle.light = float(0.35 + 0.65 * std::abs(Dot(normals[i / 3], worldFromEye.row[2])));
    shown.push_back(triangle);
  }
  std::ranges::sort(shown, [](const Shown& a, const Shown& b) { return a.depth > b.depth; });
  for (const Shown& triangle : shown) {
    canvas.SetColor(Color{color.r * triangle.light, color.g * triangle.light, color.b * triangle.light, color.a});
    canvas.FillTriangle(triangle.at[0], triangle.at[1], triangle.at[2]);
  }
}

}  // namespace

const Perspect* Perspect::MouseView() { return g_mouseView; }
void Perspect::SetMouseView(const Perspect* view) { g_mouseView = view; }

bool ShowsManipulatorOf(const Perspect& view, const Thing* thing) {
  MrvI& scene = view.scene;
  if (!thing || view.InMode("Place on mesh")) return false;
  if (thing->Kind() == THING_MESH) {
    const int mesh = thing->MeshIndex();
    if (mesh < 0 || mesh >= Db(scene).Count(MESH) || Db(scene).Get<int>(MESH, mesh, MESH_LOCK)) return false;
  }
  // Click-centred turning and scaling act about the point pressed: only the view under the mouse shows its handles.
  const ManipulatorMode handles = view.display.handles;
  if (UiState(scene).click_centered_rotation &&
      (handles == ManipulatorMode::Rotation || handles == ManipulatorMode::Scale))
    return Perspect::MouseView() == &view;
  return true;
}

void Perspect::DrawManipulator(const Thing* thing) {
  // With meshes selected every one shown here has its handles; otherwise the selection has them.
  const std::vector<int> meshes = thing && thing->Kind() == THING_MESH ? HandleMeshes() : std::vector<int>{};
  if (meshes.empty() && !ShowsManipulatorOf(*this, thing)) return;
  const bool placed = PlaceManipulator();
  if (meshes.empty() && !placed) return;
  // The pick pass finds the handles through `HandleAt`, which asks the manipulator first.
  if (pass.Picking() || !pass.canvas) return;
  ViewCanvas& canvas = *pass.canvas;
  const auto draw = [&](TransformManipulator& drawn) {
    // In an eye of a stereo picture the handles are drawn faded.
    drawn.faded = eyePass != 0;
    if (canvas.IsOpenGL()) {
      // Over the whole scene, whatever lies in front of it, and shaded as the meshes are; a change of "litArrows"
      // shows at once.
      GLEyeScope scope(canvas, Eye(), true);
      scope.Light(SceneLamps(scene, Frame()), SceneAmbient(scene), true);
      drawn.lit = PrefBool(Pref::litArrows);
      const PerspectManipulatorHost::DrawScope drawing(manipulatorHost, scope);
      drawn.Draw(ManipulatorArgs(drawn, false));
    } else {
      drawn.Draw(canvas, ManipEye());
    }
  };
  if (meshes.empty()) return draw(manipulator);
  // The view's own manipulator stands on the mesh it was placed for, or whose handle is dragged; each other mesh's
  // handles are a copy of it placed at that mesh. Only the handles of the mesh under the pointer are highlighted.
  const int own = placed ? manipulator.meshIndex : -1;
  const ManipulatorComponent highlighted = manipulator.highlighted;
  for (const int mesh : meshes) {
    const ThingPtr shown = MakeThing(scene, THING_MESH, mesh);
    if (!ShowsManipulatorOf(*this, shown.get())) continue;
    const ManipulatorComponent lit = mesh == highlightedMesh ? highlighted : ManipulatorComponent::Null;
    if (mesh == own) {
      manipulator.highlighted = lit;
      draw(manipulator);
      manipulator.highlighted = highlighted;
      continue;
    }
    TransformManipulator other = manipulator;
    other.EndDrag();
    other.highlighted = lit;
    if (!PlaceManipulatorAt(other, shown.get())) continue;
    manipulatorEyeAt = other.Pivot().t;
    draw(other);
    manipulatorEyeAt.reset();
  }
}

void Perspect::DrawObjectIcon(int frame, int object) const {
  if (object < 0 || object >= Db(scene).Count(OBJECT)) return;
  const bool isCamera = Objects(scene).IsCamera(object);
  const double size = IconSize(*this, object);
  Transform displayed;
  Objects(scene).GetObjDisplayTransform(object, frame, displayed);
  // From inside the icon it would hide the whole view.
  if (size > Distance(Eye().worldFromEye.t, displayed.t)) return;
  const SolidIcon& icon = isCamera ? CameraSolidIcon() : ObjectSolidIcon();
  PushObjectMatrix(displayed);
  // A triangle list of the scaled icon, three vertices a face.
  ClearScratchArrays(3 * icon.faces.size());
  for (const std::array<int, 4>& face : icon.faces)
    for (int corner = 1; corner <= 3; ++corner) AppendScratchVertex(icon.vertices[face[corner]] * size, object);
  const int count = int(scratchVertices.size());
  if (pass.Picking()) {
    PickArrays(PrimMode::Triangles, 0, count, PickClass::Object, object, 1, 0, 0);
  } else if (pass.canvas && pass.map) {
    const ThingPtr selection = MakeSelectionThing(scene);
    const Color color = selection && selection->ObjectIndex() == object
                            ? Color::FromPacked(PrefColor(UiColor::View3DSelectedCamObj))
                            : Color::FromPacked(PackedColor(Db(scene).Get<int>(OBJECT, object, OBJ_COLOR)));
    std::vector<Vector> corners, normals;
    corners.reserve(size_t(count));
    for (const Vector3f& corner : scratchVertices)
      corners.push_back(TransformPoint(ToVector(corner), pass.worldFromModel));
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
      const Vector normal = Cross(corners[i + 1] - corners[i], corners[i + 2] - corners[i]);
      const double length = Length(normal);
      normals.push_back(length > 0 ? normal / length : Vector());
    }
    if (pass.canvas->IsOpenGL()) {
      GLEyeScope scope(*pass.canvas, Eye(), false);
      scope.Light(SceneLamps(scene, frame), SceneAmbient(scene), true);
      DrawLitTrianglesGL(scope, corners, normals, color);
    } else {
      FillShadedTriangles(*pass.canvas, *pass.map, Eye().worldFromEye, corners, normals, color);
    }
  }
  PopObjectMatrix();
}

void Perspect::DrawMeshLinks(int mesh, int frame) const {
  const PerspectLinkDots dots = LinkDotsOf(*this, mesh, frame);
  if (dots.points.empty()) return;
  ClearScratchArrays(dots.points.size());
  for (size_t i = 0; i < dots.points.size(); ++i) AppendScratchVertex(dots.points[i], dots.links[i]);
  if (pass.Picking()) {
    PickArrays(PrimMode::Points, 0, int(dots.points.size()), PickClass::Link, kPickItemFromIds, 1, mesh, 0);
    return;
  }
  if (!pass.canvas || !pass.map) return;
  // A lighter tint of the mesh's colour: each channel halved, and half of full added.
  const Color own = Color::FromPacked(PackedColor(Db(scene).Get<int>(MESH, mesh, MESH_COLOR)));
  pass.canvas->SetColor(Color{own.r * 0.5f + 0.5f, own.g * 0.5f + 0.5f, own.b * 0.5f + 0.5f, 1});
  // A view drawn at double resolution takes its thickness switch from the fine line width.
  const double dotSize = PrefInt(pass.canvas->Scale() > 1 ? Pref::fineLineWidth : Pref::thicker) != 0 ? 3 : 1;
  // Smooth round dots, blended with what lies under them except in a stereo eye pass, as the trackers' dots are.
  const bool blended = pass.canvas->Blending();
  if (eyePass != 0) pass.canvas->SetBlending(false);
  for (const Vector3f& point : scratchVertices)
    if (const Projected p = pass.map->Project(TransformPoint(ToVector(point), pass.worldFromModel)); p.inFront)
      pass.canvas->RoundDot(p.position, dotSize);
  pass.canvas->SetBlending(blended);
}

void Perspect::ClearScratchArrays(size_t room) const {
  scratchVertices.clear();
  scratchIds.clear();
  scratchVertices.reserve(room + kScratchSpare);
  scratchIds.reserve(room + kScratchSpare);
}

void Perspect::AppendScratchVertex(const Vector& point, int id) const {
  scratchVertices.push_back(ToVector3f(point));
  scratchIds.push_back(int32_t(id));
}

void Perspect::PickArrays(PrimMode mode, int first, int count, PickClass kind, int item, double scale, int part,
                          int extra) const {
  if (!pass.Picking() || !pass.map || first < 0 || count <= 0) return;
  const size_t end = std::min(scratchVertices.size(), size_t(first) + size_t(count));
  if (size_t(first) >= end) return;
  // The run and its spare entries, rounded up to whole blocks of them.
  scratchVertices.reserve((end + kScratchSpare - 1) / kScratchSpare * kScratchSpare);
  std::vector<Vector> world;
  world.reserve(end - size_t(first));
  for (size_t i = size_t(first); i < end; ++i)
    world.push_back(TransformPoint(ToVector(scratchVertices[i]), pass.worldFromModel));
  std::span<const int> ids;
  if (item == kPickItemFromIds && scratchIds.size() >= end)
    ids = std::span<const int>(scratchIds).subspan(size_t(first), end - size_t(first));
  PerspHitPrims(*pass.map, mode, world, PickPrimKind(kind), item, part, extra, scale, pass.tolerance, pass.at,
                *pass.hit, ids);
}

Vector Perspect::PixelToWorld(int x, int y) const {
  // Window points count down from the top with pixel centres at whole numbers.
  return TransformPoint(PixelToView({double(x), double(Eye().height - y)}, 4 * nearDistance), Eye().worldFromEye);
}

void Perspect::PushObjectMatrix(const Transform& worldFromModel) const {
  pass.savedWorldFromModel.push_back(pass.worldFromModel);
  pass.worldFromModel = pass.worldFromModel * worldFromModel;
}

void Perspect::PopObjectMatrix() const {
  if (pass.savedWorldFromModel.empty()) {
    pass.worldFromModel = {};
    return;
  }
  pass.worldFromModel = pass.savedWorldFromModel.back();
  pass.savedWorldFromModel.pop_back();
}

void Perspect::DrawOrientedQuad(const Vector& a, const Vector& b, int item, int part, double factor,
                                const Vector& centre) const {
  const Vector sum = (a + b) * factor, difference = (a - b) * factor;
  const Vector corners[4] = {centre + sum, centre + difference, centre - sum, centre - difference};
  if (pass.Picking()) {
    ClearScratchArrays(6);
    for (const Vector& corner : {corners[0], corners[1], corners[2], corners[2], corners[3], corners[0]})
      AppendScratchVertex(corner, item);
    PickArrays(PrimMode::Triangles, 0, 6, PickClass::Flex, item, 1, part, 0);
    return;
  }
  if (!pass.canvas || !pass.map) return;
  const double nearDepth = NearDepthOf(*this);
  MvPoint seen[4];
  for (int c = 0; c < 4; ++c) {
    const Projected p = pass.map->Project(TransformPoint(corners[c], pass.worldFromModel));
    if (!p.inFront || p.depth <= nearDepth) return;
    seen[c] = p.position;
  }
  pass.canvas->FillConvex(seen);
}

void Perspect::SetToolbarButtonChecked(bool checked, int id) {
  if (!toolbars) return;
  for (MovableToolbar& bar : toolbars->set.bars) {
    const auto button = std::ranges::find(bar.buttons, id, &MovableButton::id);
    if (button != bar.buttons.end()) button->checked = checked;
  }
}

PerspectPassScope::PerspectPassScope(const Perspect& view, ViewCanvas* canvas, const Map3D* map, PerspHit* hit,
                                     const MvPoint& at, double tolerance)
    : view_(view), saved_(std::move(view.pass)) {
  view.pass = {canvas, map, hit, at, tolerance, {}, {}};
}

PerspectPassScope::~PerspectPassScope() { view_.pass = std::move(saved_); }
