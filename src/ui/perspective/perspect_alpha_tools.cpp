// Alpha painting onto the texture of the one selected mesh: "Paint Alpha" draws a freehand stroke that follows the
// mouse over the surface (its second variant a closed loop), "Pen Alpha" adds one point to a pen stroke at each click,
// dragged into place before the release (zigzag or smooth strokes). Strokes are kept in texture coordinates with the
// brush's size, density and sharpness; while a stroke is drawn only it is painted for display, and the release
// recomputes the texture's alpha in full. Each stroke, and each pen click, is one undo step.

#include <cstdint>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/texture/texture_alpha.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "ui/perspective/perspect_mode_tool.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/window/view_state.h"

AlphaBrush& Alpha() {
  static AlphaBrush brush;
  return brush;
}

namespace {

// The brush is kept with each project from program start on.
const bool alphaBrushKept = [] {
  KeepWithProject("g.spn_size", Alpha().size);
  KeepWithProject("g.spn_density", Alpha().density);
  KeepWithProject("g.spn_sharp", Alpha().sharpness);
  return true;
}();

}  // namespace

namespace {

constexpr const char* kBrokenStrokeText =
    "The last alpha stroke of this mesh doesn't end at its last stroke point, so the pen can't go on with it. Choose "
    "the pen again to start a new stroke.";

/// Whether the next click of the pen of a stroke kind (smooth 0, zigzag 1) starts a new stroke: set by that pen's
/// command, cleared by the stroke it starts. The pens are shared by every view.
int& NewPenStroke(int strokeKind) {
  static int fresh[2] = {1, 1};
  return fresh[strokeKind == kPenZigzag ? 1 : 0];
}

int OneSelectedMesh(const MrvI& scene) {
  return Db(scene).CountOrZero(SCENE, SCENE_SELMESH) == 1 ? Db(scene).Get<int>(SCENE, SCENE_SELMESH, 0) : -1;
}

/// The texture point of the mesh under a window point, with the marker there; nothing when the ray misses.
std::optional<MvPoint> MeshUVAtPixel(Perspect& view, int mesh, const MvPoint& at) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  Vector origin, direction;
  view.RayAtPixel(at, origin, direction);
  const std::optional<MeshFacetHit> hit = IntersectMesh(scene, mesh, frame, -1, origin, direction);
  if (!hit || hit->distance <= 0 || Db(scene).CountOrZero(MESH, mesh, MESH_TEXC) == 0) return std::nullopt;
  const Face face = Db(scene).Get<Face>(MESH, mesh, MESH_FACE, hit->facet);
  const Vector point = origin + direction * hit->distance;
  std::array<Vector, 3> corners;
  for (int i = 0; i < 3; ++i) corners[i] = GetVertexWorld(scene, mesh, face.v[i], frame);
  Vector weights;
  if (!ComputeMixingCoefficients(corners, point, weights)) return std::nullopt;
  const double w[3] = {weights.x, weights.y, weights.z};
  MvPoint uv{};
  for (int i = 0; i < 3; ++i) uv = uv + Db(scene).Get<MvPoint>(MESH, mesh, MESH_TEXC, face.v[i]) * w[i];
  view.placementMarker = {true, point, hit->normal};
  return uv;
}

void NewStroke(MrvI& scene, int mesh, int kind) {
  Alpha().editLastStroke = true;
  StrokeHeader header;
  header.density = float(Alpha().density);
  header.size = float(Alpha().size);
  header.sharpness = float(Alpha().sharpness);
  header.start = Db(scene).CountOrZero(MESH, mesh, MESH_STROKEPOS);
  header.keyType = kind;
  Db(scene).Append(header, MESH, mesh, MESH_STROKEHDR);
}

/// What both alpha tools share: the stroke's mesh, the mark before the display update, and the ending.
class AlphaTool : public PerspectMode {
 public:
  using PerspectMode::PerspectMode;

 protected:
  /// Drops the display update, recomputes the alpha in full and keeps the stroke as a step.
  void Finish(Perspect& view, std::string_view undoName) {
    MrvI& scene = view.scene;
    UpdateTextureAlpha(scene, mesh_);
    view.placementMarker.active = false;
    Db(scene).Accept(undoName);
    Windows(scene).FlushGLCaches();
  }
  void Abort(Perspect& view) override {
    view.placementMarker.active = false;
    Db(view.scene).Cancel();
    Windows(view.scene).FlushGLCaches();
  }
  // The stroke is drawn where the cursor is.
  bool HideCursorOnDrag() const override { return false; }

  int mesh_ = -1, mark_ = -1;
};

/// "Paint Alpha": a freehand stroke under the mouse; with `loop` 1 a closed loop.
class PaintPMode final : public AlphaTool {
 public:
  explicit PaintPMode(int variant) : AlphaTool("Paint Alpha", variant), loop(variant == kPaintLoop ? 1 : 0) {}

 protected:
  bool Accepts(const Perspect& view, const ToolEvent&) const override { return OneSelectedMesh(view.scene) >= 0; }
  bool MouseDown(Perspect& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    mesh_ = OneSelectedMesh(scene);
    Db(scene).Begin();
    NewStroke(scene, mesh_, kPenZigzag);
    mark_ = Db(scene).SubStart();
    Windows(scene).FlushGLCaches();
    Windows(scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const std::optional<MvPoint> uv = MeshUVAtPixel(view, mesh_, move.at);
    if (!uv) return ModeRedraw::None;
    // The previous move's display update goes; the points stay.
    Db(scene).SubCancel(mark_);
    const int stroke = Db(scene).Count(MESH, mesh_, MESH_STROKEHDR) - 1;
    const StrokeHeader header = Db(scene).Get<StrokeHeader>(MESH, mesh_, MESH_STROKEHDR, stroke);
    if (loop == 0 || header.count < 2) {
      AddStrokePoint(Db(scene), mesh_, *uv);
    } else {
      // A loop stays closed: the newest point takes the closing point's place, which follows it again.
      Db(scene).Put(*uv, MESH, mesh_, MESH_STROKEPOS, header.start + header.count - 1);
      AddStrokePoint(Db(scene), mesh_, Db(scene).Get<MvPoint>(MESH, mesh_, MESH_STROKEPOS, header.start));
    }
    mark_ = Db(scene).SubStart();
    PaintLastTextureStroke(scene, mesh_);
    Windows(scene).FlushGLCaches();
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    Db(view.scene).SubCancel(mark_);
    Finish(view, "Alpha paint stroke");
    return AfterRelease::Stays;
  }

 private:
  int loop;
};

/// "Pen Alpha": each click adds one point to a pen stroke of `strokeKind` (zigzag 1, smooth 0), dragged into place
/// before the release.
class PenPMode final : public AlphaTool {
 public:
  explicit PenPMode(int kind) : AlphaTool("Pen Alpha", kind), newStroke(NewPenStroke(kind)), strokeKind(kind) {}

 protected:
  bool Accepts(const Perspect& view, const ToolEvent& press) const override {
    const int mesh = OneSelectedMesh(view.scene);
    if (mesh < 0) return false;
    Vector origin, direction;
    view.RayAtPixel(press.at, origin, direction);
    const std::optional<MeshFacetHit> hit = IntersectMesh(view.scene, mesh, view.Frame(), -1, origin, direction);
    return hit && hit->distance > 0;
  }
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    mesh_ = OneSelectedMesh(scene);
    const std::optional<MvPoint> uv = MeshUVAtPixel(view, mesh_, press.at);
    if (!uv) return false;
    Db(scene).Begin();
    // The pen goes on with the last stroke while it is of this pen's kind.
    const int strokes = Db(scene).CountOrZero(MESH, mesh_, MESH_STROKEHDR);
    if (newStroke == 0 &&
        (strokes == 0 || Db(scene).Get<StrokeHeader>(MESH, mesh_, MESH_STROKEHDR, strokes - 1).keyType != strokeKind))
      newStroke = 1;
    // A project may hold a last stroke that doesn't end at the last stroke point; the pen can't go on with it.
    if (newStroke == 0) {
      const StrokeHeader last = Db(scene).Get<StrokeHeader>(MESH, mesh_, MESH_STROKEHDR, strokes - 1);
      if (last.start < 0 || last.count < 0 ||
          int64_t(last.start) + last.count != Db(scene).CountOrZero(MESH, mesh_, MESH_STROKEPOS)) {
        Db(scene).Cancel();
        Windows(scene).UserInterface().ShowMessage(kBrokenStrokeText, "Pen Alpha", app::kOk | app::kIconWarning);
        return false;
      }
    }
    if (newStroke == 1) {
      NewStroke(scene, mesh_, strokeKind);
      newStroke = 0;
    }
    mark_ = Db(scene).SubStart();
    AddStrokePoint(Db(scene), mesh_, *uv);
    PaintLastTextureStroke(scene, mesh_);
    Windows(scene).FlushGLCaches();
    Windows(scene).RedrawAll();
    SetMoved();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const std::optional<MvPoint> uv = MeshUVAtPixel(view, mesh_, move.at);
    if (!uv) return ModeRedraw::None;
    Db(scene).SubCancel(mark_);
    AddStrokePoint(Db(scene), mesh_, *uv);
    PaintLastTextureStroke(scene, mesh_);
    Windows(scene).FlushGLCaches();
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    const int points = Db(scene).CountOrZero(MESH, mesh_, MESH_STROKEPOS);
    const MvPoint last = Db(scene).Get<MvPoint>(MESH, mesh_, MESH_STROKEPOS, points - 1);
    Db(scene).SubCancel(mark_);
    AddStrokePoint(Db(scene), mesh_, last);
    Finish(view, "Alpha pen stroke");
    return AfterRelease::Stays;
  }

 private:
  int& newStroke;
  int strokeKind;
};

}  // namespace

std::unique_ptr<PerspectTool> MakePaintAlphaTool() { return std::make_unique<PaintPMode>(kPaintOpen); }
std::unique_ptr<PerspectTool> MakePaintLoopTool() { return std::make_unique<PaintPMode>(kPaintLoop); }
std::unique_ptr<PerspectTool> MakePenZigzagTool() { return std::make_unique<PenPMode>(kPenZigzag); }
std::unique_ptr<PerspectTool> MakePenSmoothTool() { return std::make_unique<PenPMode>(kPenSmooth); }

void StartNewPenStroke(int strokeKind) { NewPenStroke(strokeKind) = 1; }

int LastStrokeMesh(const MrvI& scene) {
  if (!Alpha().editLastStroke) return -1;
  const int mesh = OneSelectedMesh(scene);
  return mesh >= 0 && Db(scene).CountOrZero(MESH, mesh, MESH_STROKEHDR) > 0 ? mesh : -1;
}

void SetPaintDensity(Perspect& view, double density) {
  MrvI& scene = view.scene;
  const int mesh = LastStrokeMesh(scene);
  if (mesh < 0) {
    Alpha().density = density;
    return;
  }
  Db(scene).Begin();
  const int last = Db(scene).Count(MESH, mesh, MESH_STROKEHDR) - 1;
  StrokeHeader header = Db(scene).Get<StrokeHeader>(MESH, mesh, MESH_STROKEHDR, last);
  header.density = float(density);
  Db(scene).Put(header, MESH, mesh, MESH_STROKEHDR, last);
  UpdateTextureAlpha(scene, mesh);
  Db(scene).Accept("Set Density");
  Windows(scene).FlushGLCaches();
}
