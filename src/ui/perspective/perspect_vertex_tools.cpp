// The modes that edit and make geometry on the view's grid: "Move Vertices" (MoveMshPMode) selects an edit-mesh vertex
// by clicking it and moves the selected vertices in the grid's plane (with Shift along its normal); "Add vertices" adds
// one vertex to the edit mesh at each press, on the grid or lifted off it with Shift, and with Control closes a
// triangle with the two before it (AddVertPMode); "Create mesh object" (CreatePMode) runs the creation tool
// (ui/gl/object_creator.h) for the chosen kind.

#include <cmath>
#include <utility>

#include "core/platform/input.h"
#include "core/platform/window.h"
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

/// A mode that edits the scene's edit mesh in one transaction from the press, which the release keeps under the
/// mode's undo name and an abort takes back.
class EditMeshMode : public PerspectMode {
 public:
  EditMeshMode(std::string_view mode, const char* undoName) : PerspectMode(mode), undoName_(undoName) {}

 protected:
  bool Accepts(const Perspect& view, const ToolEvent&) const override {
    return SceneWide(view.scene).GetMeshEdit() >= 0;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    Db(view.scene).Accept(undoName_);
    return AfterRelease::BackToPress;
  }
  void Abort(Perspect& view) override {
    Db(view.scene).Cancel();
    view.DropMeshCache(editMesh);
  }

  /// The edit mesh at the press.
  int editMesh = -1;

 private:
  const char* undoName_;
};

class MoveMshPMode final : public EditMeshMode {
 public:
  MoveMshPMode() : EditMeshMode("Move Vertices", "Move/Select Vertex") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    editMesh = SceneWide(scene).GetMeshEdit();
    last_ = press.at;
    Db(scene).Begin();
    if (const int vertex = view.NearestMeshVertex(press.at, editMesh); vertex >= 0) {
      if (!press.Shift() && !press.Control()) {
        ClearVtxSelect(Db(scene), editMesh);
        ClearFaceSelect(Db(scene), editMesh);
      }
      // Control takes the vertex out of the selection.
      selectOn = press.Control() ? 0 : 1;
      SetVtxSelect(Db(scene), editMesh, vertex, selectOn != 0);
    }
    mark_ = Db(scene).SubStart();
    SetMoved();
    Windows(scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    // The whole motion since the press, applied again to the vertices as they were.
    const MvPoint d = move.at - last_;
    AddWrapJump(view, move.at, last_);
    Db(scene).SubCancel(mark_);
    const double s = 0.0005 * (move.Control() ? 0.04 : 0.4) * view.worldSize;
    const Transform grid = GridPlacement(view);
    const Vector delta = move.Shift() ? grid.row[2] * (-d.y * s) : grid.row[0] * (d.x * s) + grid.row[1] * (-d.y * s);
    const int frame = view.Frame();
    const std::vector<int> selected(SelectedVertices(Db(scene), editMesh).begin(),
                                    SelectedVertices(Db(scene), editMesh).end());
    for (const int vertex : selected)
      SetVertexWorld(scene, editMesh, vertex, GetVertexWorld(scene, editMesh, vertex, frame) + delta, frame);
    ComputeVtxBounds(Db(scene), editMesh);
    view.DropMeshCache(editMesh);
    return ModeRedraw::All;
  }

 private:
  /// Whether the press selected its vertex (1) or took it out (0).
  int selectOn = 1;
  int mark_ = -1;
  MvPoint last_{};
};

class AddVertPMode final : public EditMeshMode {
 public:
  AddVertPMode() : EditMeshMode("Add vertices", "Add Mesh Vertices") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    editMesh = SceneWide(view.scene).GetMeshEdit();
    last_ = press.at;
    heightY = int(press.at.y);
    height = 0;
    Db(view.scene).Begin();
    SetMoved();
    MouseDrag(view, press);
    Windows(view.scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const CreaCreator creator(view);
    MvPoint pixel = move.at;
    if (move.Shift()) {
      // The vertex stays over its pixel and rises by the upward travel.
      pixel = last_;
      const double perUnit = creator.PixelsPerUnit(pixel);
      if (perUnit > 0) height -= (move.at.y - heightY) / perUnit;
    } else {
      // A wrap of the cursor moves the height's reference up or down only.
      MvPoint jumped = move.at;
      AddWrapJump(view, move.at, jumped);
      last_ = {move.at.x, jumped.y};
      height = 0;
    }
    heightY = int(move.at.y);
    Db(scene).Cancel();
    Db(scene).Begin();
    const std::optional<Vector> onGrid = creator.GridPointAt(pixel);
    if (!onGrid) {
      // Reopening the transaction took back the vertex of the last move: the drawing must not keep showing it.
      ComputeVtxBounds(Db(scene), editMesh);
      view.DropMeshCache(editMesh);
      return ModeRedraw::All;
    }
    const int frame = view.Frame();
    const Vector normal = GridPlacement(view).row[2];
    const Vector world = *onGrid + normal * height;
    const int n = Db(scene).CountOrZero(MESH, editMesh, MESH_VTX);
    const Transform placed = GetScaledMeshTransform(scene, editMesh, frame);
    Db(scene).Put(TransformPoint(world, Transform::Invert(placed)), MESH, editMesh, MESH_VTX, n);
    // The grid's normal in the mesh's own frame, scale and all: the drawing makes it of unit length with the rest.
    if (Db(scene).CountOrZero(MESH, editMesh, MESH_NORMAL) > 0)
      Db(scene).Put(TransformDirection(normal, Transform::Invert(placed)), MESH, editMesh, MESH_NORMAL, n);
    if (Db(scene).CountOrZero(MESH, editMesh, MESH_TEXC) > 0)
      Db(scene).Put(MvPoint{0, 0}, MESH, editMesh, MESH_TEXC, n);
    if (Db(scene).CountOrZero(MESH, editMesh, MESH_VTXCOLOR) > 0)
      Db(scene).Put(int(0xff0080ff), MESH, editMesh, MESH_VTXCOLOR, n);
    if (move.Control() && n > 1) {
      Face face{7, {n - 2, n - 1, n}};
      // Turned to face the eye.
      const Vector a = GetVertexWorld(scene, editMesh, n - 2, frame), b = GetVertexWorld(scene, editMesh, n - 1, frame);
      const Vector faceNormal = Cross(b - a, world - a), centre = (a + b + world) / 3;
      if (Dot(view.Eye().worldFromEye.t - centre, faceNormal) < 0) std::swap(face.v[1], face.v[2]);
      Db(scene).Append(face, MESH, editMesh, MESH_FACE);
    }
    ComputeVtxBounds(Db(scene), editMesh);
    view.DropMeshCache(editMesh);
    return ModeRedraw::All;
  }

 private:
  /// The mouse y of the previous move, and how far the new vertex stands off the grid (world units).
  int heightY = 0;
  double height = 0;
  MvPoint last_{};
};

/// The creation tool's presses. An object that needs further presses keeps the tool going between them:
/// the moves in between shape the next stage, and Escape takes the whole object back; the 3-D panel's Create button
/// let go meanwhile keeps the object as its last stage left it. The cursor is hidden while the button shapes it.
class CreatePMode final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && view.InMode("Create mesh object");
  }
  /// Without a kind chosen, or off the grid, the press does nothing.
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    if (!CreateToolPending(view.scene) &&
        (UiState(view.scene).create_type < 0 || !CreateItemAt(view.scene, CreaCreator(view), press.at)))
      return ToolPress::Done;
    view.drag = PerspectDrag::Mode;
    stagePress_ = press.at;
    if (view.window && !cursorHidden_) ShowCursor(false), cursorHidden_ = true;
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    DragCreatedItem(view.scene, CreaCreator(view), move.keys, move.at);
    Windows(view.scene).RedrawAll();
  }
  /// The release that completes the object puts the cursor back where its last stage's press was; a stage that
  /// leaves more to do shows it where the mouse was let go.
  void Release(Perspect& view, const ToolEvent& release) override {
    view.drag = PerspectDrag::None;
    if (FinishCreateStage(view.scene, CreaCreator(view), release.keys, release.at) && view.window) {
      POINT back{int(std::lround(stagePress_.x)), int(std::lround(stagePress_.y))};
      ClientToScreen(view.window, &back);
      SetCursorPos(back.x, back.y);
    }
    ShowCursorAgain();
    Windows(view.scene).RedrawAll();
  }
  void Cancel(Perspect& view) override {
    view.drag = PerspectDrag::None;
    ShowCursorAgain();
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

 private:
  void ShowCursorAgain() {
    if (cursorHidden_) ShowCursor(true), cursorHidden_ = false;
  }

  bool cursorHidden_ = false;
  /// The window point of the press that began the stage under way.
  MvPoint stagePress_{};
};

}  // namespace

std::unique_ptr<PerspectTool> MakeMoveVerticesTool() { return std::make_unique<MoveMshPMode>(); }
std::unique_ptr<PerspectTool> MakeAddVerticesTool() { return std::make_unique<AddVertPMode>(); }
std::unique_ptr<PerspectTool> MakeCreateObjectTool() { return std::make_unique<CreatePMode>(); }
