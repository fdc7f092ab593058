// "Assemble mesh": clicking solved trackers one after another builds a triangle mesh of them. Each clicked tracker
// becomes a vertex of the edit mesh (made on the first click, a tracker mesh) tied to the tracker by a vertex link;
// from the third click on, each click closes a triangle with the edge of the last one that faces the new point, wound
// towards the eye. A click on a vertex re-uses it; a click on a selected vertex deselects it. Each click is one step.

#include <cmath>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_grid_commands.h"

namespace {

/// A press is the whole click: it starts no drag, so nothing hides the cursor, and there is nothing to cancel.
class AssemblePMode final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && view.InMode("Assemble mesh");
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    MouseDown(view, view.Pick(press.at), press);
    Windows(view.scene).RedrawAll();
    return ToolPress::Done;
  }

 private:
  /// One click on `hit`, what lies under the press, as one undo step ("Assemble mesh" or "Deselect vertex"), or
  /// nothing; always 0, no drag.
  int MouseDown(Perspect& view, const PickHit& hit, const ToolEvent& press) {
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    Db(scene).Begin();
    if (!Trackers(scene).SelectedTrackers().empty()) Trackers(scene).ClearTkSelection();
    if (Db(scene).CountOrZero(SCENE, SCENE_SELMESH)) {
      Db(scene).Clear(SCENE, SCENE_SELMESH);
      BumpSelectionSerial();
    }
    int mesh = SceneWide(scene).GetMeshEdit();
    int vertex = mesh >= 0 ? view.NearestMeshVertex(press.at, mesh) : -1;
    bool added = false;
    if (vertex < 0) {
      // A tracker itself, not its seed.
      if (hit.kind != PickClass::Tracker || hit.item < 0 || hit.part == 1) {
        Db(scene).Cancel();
        return 0;
      }
      const int tracker = hit.item, shot = Trackers(scene).GetTkShot(tracker);
      // The tracker's first link in the mesh for its shot names its vertex.
      if (mesh >= 0)
        for (const VertexTrackerLink& link : Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK))
          if (link.shot == shot && link.tracker == tracker) {
            vertex = link.vertex;
            break;
          }
      // Only a solved tracker has a place to put a new vertex.
      const std::optional<Vector> position =
          vertex < 0 ? Trackers(scene).GetTkSolvedWorld(tracker, frame) : std::nullopt;
      if (vertex < 0 && !position) {
        Db(scene).Cancel();
        return 0;
      }
      if (mesh < 0) {
        mesh = NewTrackerMesh(scene);
      } else if (press.Control()) {
        ClearSelections(scene, mesh);
      }
      if (vertex < 0) {
        vertex = Db(scene).CountOrZero(MESH, mesh, MESH_VTX);
        SetVertexWorld(scene, mesh, vertex, *position, frame);
        ComputeVtxBounds(Db(scene), mesh);
        AddVLink(scene, mesh, vertex, tracker);
        if (Db(scene).CountOrZero(MESH, mesh, MESH_NORMAL) > 0)
          Db(scene).Put(Vector(1, 0, 0), MESH, mesh, MESH_NORMAL, vertex);
        if (Db(scene).CountOrZero(MESH, mesh, MESH_TEXC) > 0)
          Db(scene).Put(MvPoint{0, 0}, MESH, mesh, MESH_TEXC, vertex);
        if (Db(scene).CountOrZero(MESH, mesh, MESH_VTXCOLOR) > 0)
          Db(scene).Put(int(Trackers(scene).GetTkColor(tracker)), MESH, mesh, MESH_VTXCOLOR, vertex);
        added = true;
      }
    } else if (press.Control()) {
      ClearSelections(scene, mesh);
    }
    if (GetVtxSelect(Db(scene), mesh, vertex)) {
      SetVtxSelect(Db(scene), mesh, vertex, false);
      Db(scene).Accept("Deselect vertex");
      return 0;
    }
    std::vector<int> base(SelectedVertices(Db(scene), mesh).begin(), SelectedVertices(Db(scene), mesh).end());
    if (base.size() >= 4) {
      for (size_t i = 0; i + 3 < base.size(); ++i) SetVtxSelect(Db(scene), mesh, base[i], false);
      base.erase(base.begin(), base.end() - 3);
    }
    if (base.size() == 3) DropFarCorner(view, mesh, vertex, base);
    if (base.size() >= 2) AddFace(view, mesh, base[0], base[1], vertex, added);
    GMCache::DropMesh(Db(scene), mesh);
    SetVtxSelect(Db(scene), mesh, vertex, true);
    Db(scene).Accept("Assemble mesh");
    return 0;
  }

  static void ClearSelections(MrvI& scene, int mesh) {
    ClearVtxSelect(Db(scene), mesh);
    ClearFaceSelect(Db(scene), mesh);
  }

  /// Of the last triangle's corners, drops the one away from the edge that faces the new point: the edge, among those
  /// with the new point on the far side from the third corner, that the new point sees under the widest angle.
  static void DropFarCorner(Perspect& view, int mesh, int vertex, std::vector<int>& base) {
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    // In the eye's frame, over the distance ahead in a perspective view: the window's directions without its pixel
    // aspect, and with a point behind the eye turned as it lies.
    const Transform eyeFromWorld = Transform::Invert(view.Eye().worldFromEye);
    const bool orthographic = view.Eye().orthographic;
    const auto projected = [&](int v) {
      const Vector c = TransformPoint(GetVertexWorld(scene, mesh, v, frame), eyeFromWorld);
      const double q = orthographic ? 1 : std::abs(c.z);
      return q > 0 ? MvPoint{c.x / q, c.y / q} : MvPoint{};
    };
    const MvPoint p[3] = {projected(base[0]), projected(base[1]), projected(base[2])}, v = projected(vertex);
    const auto side = [](const MvPoint& a, const MvPoint& b, const MvPoint& q) {
      return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    };
    double best = 1.1;
    int drop = -1;
    for (int edge = 0; edge < 3; ++edge) {
      const MvPoint& a = p[edge];
      const MvPoint& b = p[(edge + 1) % 3];
      const MvPoint& third = p[(edge + 2) % 3];
      const double sv = side(a, b, v), st = side(a, b, third);
      if ((sv < 0 && st < 0) || (sv > 0 && st > 0)) continue;
      const MvPoint u = a - v, w = b - v;
      const double score = (u.x * w.x + u.y * w.y) / (std::hypot(u.x, u.y) * std::hypot(w.x, w.y));
      if (score < best) best = score, drop = (edge + 2) % 3;
    }
    if (drop < 0) {
      base.pop_back();
      return;
    }
    SetVtxSelect(Db(scene), mesh, base[drop], false);
    base.erase(base.begin() + drop);
  }

  static void AddFace(Perspect& view, int mesh, int a, int b, int vertex, bool added) {
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    const Vector p0 = GetVertexWorld(scene, mesh, a, frame), p1 = GetVertexWorld(scene, mesh, b, frame),
                 pn = GetVertexWorld(scene, mesh, vertex, frame);
    Vector n = Cross(p1 - p0, pn - p0);
    if (Length(n) > 0) n = n / Length(n);
    const bool away = Dot(n, view.Eye().worldFromEye.t - p0) < 0;
    Db(scene).Append(Face{7, {away ? b : a, away ? a : b, vertex}}, MESH, mesh, MESH_FACE);
    ClearFaceSelect(Db(scene), mesh);
    SetFaceSelect(Db(scene), mesh, Db(scene).Count(MESH, mesh, MESH_FACE) - 1, true);
    if (added && Db(scene).CountOrZero(MESH, mesh, MESH_NORMAL) > 0) Db(scene).Put(n, MESH, mesh, MESH_NORMAL, vertex);
  }
};

}  // namespace

std::unique_ptr<PerspectTool> MakeAssembleTool() { return std::make_unique<AssemblePMode>(); }
