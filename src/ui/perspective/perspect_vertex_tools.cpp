// The modes that edit and make geometry on the view's grid: "Move Vertices" selects an edit-mesh vertex by clicking it
// and moves the selected vertices in the grid's plane (with Shift along its normal); "Add vertices" adds one vertex to
// the edit mesh at each press, on the grid or lifted off it with Shift, and with Control closes a triangle with the two
// before it; "Create mesh object" runs the creation tool (ui/gl/object_creator.h) for the chosen kind.

#include <cmath>

#include "core/platform/input.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/gl/object_creator.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_mode_tool.h"

namespace {

/// What the creation tool asks of a perspective view: points on its grid under the cursor.
class CreaCreator final : public OCreator {
 public:
  explicit CreaCreator(const Perspect& view) : view_(view) {}

  std::optional<Transform> GridPlacementAt(const MvPoint& at) const override {
    const std::optional<Vector> point = view_.GridPointAt(at);
    if (!point) return std::nullopt;
    Transform worldFromGrid = GridPlacement(view_);
    worldFromGrid.t = *point;
    return worldFromGrid;
  }
  double PixelsPerUnit(const MvPoint& at) const override {
    const PerspEye& eye = view_.Eye();
    if (eye.orthographic) return eye.width / eye.orthoWidth;
    const std::optional<Vector> point = view_.GridPointAt(at);
    if (!point) return 0;
    const double distance = Length(*point - eye.worldFromEye.t);
    return distance > 0 ? eye.width / (2 * distance * std::tan(eye.fieldOfView / 2)) : 0;
  }
  HWND Window() const override { return view_.window; }

 private:
  const Perspect& view_;
};

class MoveVerticesTool final : public PerspectModeTool {
 public:
  MoveVerticesTool() : PerspectModeTool("Move Vertices") {}

 protected:
  bool Accepts(const Perspect& view, const ToolEvent&) const override {
    return SceneWide(view.scene).GetMeshEdit() >= 0;
  }
  bool Down(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    mesh_ = SceneWide(scene).GetMeshEdit();
    last_ = press.at;
    Db(scene).Begin();
    if (const int vertex = view.NearestMeshVertex(press.at, mesh_); vertex >= 0) {
      if (!press.Shift() && !press.Control()) {
        ClearVtxSelect(Db(scene), mesh_);
        ClearFaceSelect(Db(scene), mesh_);
      }
      SetVtxSelect(Db(scene), mesh_, vertex, !press.Control());
    }
    mark_ = Db(scene).SubStart();
    SetMoved();
    Windows(scene).RedrawAll();
    return true;
  }
  ModeRedraw Move(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    // The whole motion since the press, applied again to the vertices as they were.
    const MvPoint d = move.at - last_;
    AddWrapJump(view, move.at, last_);
    Db(scene).SubCancel(mark_);
    const double s = 0.0005 * (move.Control() ? 0.04 : 0.4) * view.worldSize;
    const Transform grid = GridPlacement(view);
    const Vector delta = move.Shift() ? grid.row[2] * (-d.y * s) : grid.row[0] * (d.x * s) + grid.row[1] * (-d.y * s);
    const int frame = view.Frame();
    const std::vector<int> selected(SelectedVertices(Db(scene), mesh_).begin(),
                                    SelectedVertices(Db(scene), mesh_).end());
    for (const int vertex : selected)
      SetVertexWorld(scene, mesh_, vertex, GetVertexWorld(scene, mesh_, vertex, frame) + delta, frame);
    ComputeVtxBounds(Db(scene), mesh_);
    view.DropMeshCache(mesh_);
    return ModeRedraw::All;
  }
  void Up(Perspect& view, const ToolEvent&) override { Db(view.scene).Accept("Move/Select Vertex"); }
  void Abort(Perspect& view) override {
    Db(view.scene).Cancel();
    view.DropMeshCache(mesh_);
  }

 private:
  int mesh_ = -1, mark_ = -1;
  MvPoint last_{};
};

class AddVerticesTool final : public PerspectModeTool {
 public:
  AddVerticesTool() : PerspectModeTool("Add vertices") {}

 protected:
  bool Accepts(const Perspect& view, const ToolEvent&) const override {
    return SceneWide(view.scene).GetMeshEdit() >= 0;
  }
  bool Down(Perspect& view, const ToolEvent& press) override {
    mesh_ = SceneWide(view.scene).GetMeshEdit();
    last_ = press.at;
    heightY_ = press.at.y;
    height_ = 0;
    Db(view.scene).Begin();
    SetMoved();
    Move(view, press);
    Windows(view.scene).RedrawAll();
    return true;
  }
  ModeRedraw Move(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const CreaCreator creator(view);
    MvPoint pixel = move.at;
    if (move.Shift()) {
      // The vertex stays over its pixel and rises by the upward travel.
      pixel = last_;
      const double perUnit = creator.PixelsPerUnit(pixel);
      if (perUnit > 0) height_ -= (move.at.y - heightY_) / perUnit;
    } else {
      last_ = move.at;
      AddWrapJump(view, move.at, last_);
      height_ = 0;
    }
    heightY_ = move.at.y;
    Db(scene).Cancel();
    Db(scene).Begin();
    const std::optional<Vector> onGrid = creator.GridPointAt(pixel);
    if (!onGrid) return ModeRedraw::All;
    const int frame = view.Frame();
    const Vector normal = GridPlacement(view).row[2];
    const Vector world = *onGrid + normal * height_;
    const int n = Db(scene).CountOrZero(MESH, mesh_, MESH_VTX);
    const Transform placed = GetScaledMeshTransform(scene, mesh_, frame);
    Db(scene).Put(TransformPoint(world, Transform::Invert(placed)), MESH, mesh_, MESH_VTX, n);
    if (Db(scene).CountOrZero(MESH, mesh_, MESH_NORMAL) > 0)
      Db(scene).Put(Normalized(TransformDirection(normal, Transform::Invert(placed))), MESH, mesh_, MESH_NORMAL, n);
    if (Db(scene).CountOrZero(MESH, mesh_, MESH_TEXC) > 0) Db(scene).Put(MvPoint{0, 0}, MESH, mesh_, MESH_TEXC, n);
    if (Db(scene).CountOrZero(MESH, mesh_, MESH_VTXCOLOR) > 0)
      Db(scene).Put(int(0xff0080ff), MESH, mesh_, MESH_VTXCOLOR, n);
    if (move.Control() && n > 1) {
      Face face{7, {n - 2, n - 1, n}};
      // Turned to face the eye.
      const Vector a = GetVertexWorld(scene, mesh_, n - 2, frame), b = GetVertexWorld(scene, mesh_, n - 1, frame);
      const Vector faceNormal = Cross(b - a, world - a), centre = (a + b + world) / 3;
      if (Dot(view.Eye().worldFromEye.t - centre, faceNormal) < 0) std::swap(face.v[1], face.v[2]);
      Db(scene).Append(face, MESH, mesh_, MESH_FACE);
    }
    ComputeVtxBounds(Db(scene), mesh_);
    view.DropMeshCache(mesh_);
    return ModeRedraw::All;
  }
  void Up(Perspect& view, const ToolEvent&) override { Db(view.scene).Accept("Add Mesh Vertices"); }
  void Abort(Perspect& view) override {
    Db(view.scene).Cancel();
    view.DropMeshCache(mesh_);
  }

 private:
  int mesh_ = -1;
  MvPoint last_{};
  double heightY_ = 0, height_ = 0;
};

/// The creation tool's presses. An object that needs further presses keeps the tool going between them: the moves in
/// between shape the next stage, and Escape takes the whole object back.
class CreateObjectTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && view.InMode("Create mesh object") &&
           UiState(view.scene).create_type >= 0;
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    if (!CreateToolPending(view.scene) && !CreateItemAt(view.scene, CreaCreator(view), press.at))
      return ToolPress::Done;
    view.drag = PerspectDrag::Mode;
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    DragCreatedItem(view.scene, CreaCreator(view), move.keys, move.at);
    Windows(view.scene).RedrawAll();
  }
  void Release(Perspect& view, const ToolEvent& release) override {
    view.drag = PerspectDrag::None;
    FinishCreateStage(view.scene, CreaCreator(view), release.keys, release.at);
    Windows(view.scene).RedrawAll();
  }
  void Cancel(Perspect& view) override {
    view.drag = PerspectDrag::None;
    CancelCreate(view.scene);
  }
  bool Hover(Perspect& view, const ToolEvent& move) override {
    if (!view.InMode("Create mesh object") || !CreateToolPending(view.scene)) return false;
    DragCreatedItem(view.scene, CreaCreator(view), move.keys, move.at);
    Windows(view.scene).RedrawAll();
    return true;
  }
  bool Key(Perspect& view, int key) override {
    if (key != VK_ESCAPE || !CreateToolPending(view.scene)) return false;
    CancelCreate(view.scene);
    return true;
  }
};

}  // namespace

std::unique_ptr<PerspectTool> MakeMoveVerticesTool() { return std::make_unique<MoveVerticesTool>(); }
std::unique_ptr<PerspectTool> MakeAddVerticesTool() { return std::make_unique<AddVerticesTool>(); }
std::unique_ptr<PerspectTool> MakeCreateObjectTool() { return std::make_unique<CreateObjectTool>(); }
