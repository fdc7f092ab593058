// The lasso modes: "Lasso Trackers" selects the current object's trackers by their solved or seed positions (and in
// the tracker delete mode deletes them), "Lasso Meshes" whole meshes by their centres, "Lasso Vertices" the edit
// mesh's vertices and faces where they can be seen. Each move takes the previous move's selection back and selects
// again, so that the user sees the final result as the lasso grows; the whole lasso is one undo step. A plain press
// clears the selection first, Shift adds to it and Control removes from it.

#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "core/prefs/ui_colors.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/mesh/mesh_topology.h"
#include "engine/raster/frag_buffer.h"
#include "engine/raster/map3d.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect_geoh.h"
#include "ui/perspective/perspect_lasso_visibility.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_mode_tool.h"
#include "ui/perspective/perspect_modes.h"

namespace {

constexpr double kFloatMax = 3.4028234663852886e38;

bool Inside(const Perspect& view, const Lasso& lasso, const Vector& world) {
  const std::optional<MvPoint> at = view.ToWindow(world);
  return at && lasso.Contains(*at);
}

// The marks of the vertex lasso, one byte a vertex.
constexpr uint8_t kOutside = 0, kInside = 1, kOnFrontFace = 3, kSeamTwin = 99, kBackFacesOnly = 255;

/// Marks the edit mesh's vertices that are seen and lie inside the lasso's pixel polygon, each worker those of its own
/// range. The record and the marks are the caller's; the polygon is a copy, read by every worker.
class ParallelLassoVtxTask final : public ParallelTask {
 public:
  ParallelLassoVtxTask(const LassoVisibility& seen, const Lasso& polygon, std::span<uint8_t> marks)
      : seen_(seen), polygon_(polygon), marks_(marks) {}

  /// A vertex is tested at the pixel its visibility was read at, so one within half a pixel of an edge falls on the
  /// side its pixel does.
  void Run(int first, int count, int) override {
    for (int v = first; v < first + count; ++v)
      if (seen_.Seen(v) && polygon_.Contains(seen_.Pixel(v))) marks_[v] = kInside;
  }

  /// Over the n vertices, in chunks of at least 1024, about four a worker.
  void RunOver(int n) {
    const int threads = GetParallelThreadCount();
    RunParallel(*this, n, threads > 0 ? std::max(1024, n / (threads * 4)) : 0);
  }

 private:
  const LassoVisibility& seen_;
  const Lasso polygon_;
  std::span<uint8_t> marks_;
};

/// The lasso's shared part: the transaction, the selection mode and the drawn outline.
class PerspectLassoTool : public PerspectMode {
 public:
  using PerspectMode::PerspectMode;

  void Draw(const Perspect& view, ViewCanvas& canvas, bool holding) const override {
    if (holding) lasso_.Draw(canvas, view.smoothLineWidth);
  }

 protected:
  /// Opens the transaction; without Shift or Control `clear` empties the selection first.
  template <class Clear>
  void Open(Perspect& view, const ToolEvent& press, Clear clear) {
    lasso_.Clear();
    lasso_.rectangular = UiState(view.scene).rectangular_lasso != 0;
    Db(view.scene).Begin();
    if (!press.Shift() && !press.Control()) clear();
    selectOn = !press.Control();
    mark_ = Db(view.scene).SubStart();
  }
  /// Adds the point; true when the lasso now encloses an area and the previous move's selection was taken back.
  bool Grow(Perspect& view, const ToolEvent& move) {
    lasso_.Add(move.at);
    if (!lasso_.IsArea()) return false;
    Db(view.scene).SubCancel(mark_);
    return true;
  }
  /// At the release: the press drew a lasso rather than a click. Points that all lie on one line enclose nothing: a
  /// press held still, whose moves repeat its pixel, is a click however many moves came.
  bool Lassoed() const { return lasso_.IsArea() && !lasso_.IsFlat(); }
  /// A click of a GeoH lasso: a moving object under it is selected, nothing under it clears the tracker selection. The
  /// meshes' surfaces are not picked, so a click on the GeoH mesh itself counts as nothing.
  static void ClickGeoHObject(Perspect& view, const MvPoint& at) {
    MrvI& scene = view.scene;
    const PickHit hit = view.Pick(at, Perspect::PickScope::NoMeshSurfaces);
    if (hit.kind == PickClass::None) {
      Db(scene).Begin();
      Trackers(scene).ClearTkSelection();
      Db(scene).Accept("Clear selection");
    } else if (hit.kind == PickClass::Object && !Objects(scene).IsCamera(hit.item)) {
      SelectHit(view, hit, {PickClass::Object}, "Select different GeoH object");
    }
  }
  /// Opens a lasso over the vertices of a mesh that can be seen: Control takes away, anything else adds.
  void OpenOnMesh(Perspect& view, const ToolEvent& press, int mesh) {
    seen_ = std::make_unique<LassoVisibility>(view, mesh);
    lasso_.Clear();
    lasso_.rectangular = UiState(view.scene).rectangular_lasso != 0;
    SetMoved();
    Db(view.scene).Begin();
    selectOn = !press.Control();
    mark_ = Db(view.scene).SubStart();
  }
  void Abort(Perspect& view) override {
    lasso_.Clear();
    seen_.reset();
    Db(view.scene).Cancel();
  }

  Lasso lasso_;
  bool selectOn = true;
  int mark_ = -1;
  std::unique_ptr<LassoVisibility> seen_;
};

class SelectPMode final : public PerspectLassoTool {
 public:
  SelectPMode() : PerspectLassoTool("Lasso Trackers") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    Open(view, press, [&] { Trackers(view.scene).ClearTkSelection(); });
    Windows(view.scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    if (!Grow(view, move)) return ModeRedraw::All;
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    for (const int tracker : Trackers(scene).ObjTrackers(Focus(scene).ActiveObject())) {
      if (!Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN)) continue;
      if (const std::optional<Vector> solved = Trackers(scene).GetTkSolvedWorld(tracker, frame))
        if (Inside(view, lasso_, *solved)) Trackers(scene).SetTkSelected(tracker, selectOn);
      const bool lockedSeed = (Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & 7) == 7 &&
                              Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK) < 0;
      if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED) || lockedSeed)
        if (Inside(view, lasso_, Trackers(scene).GetTkSeedWorld(tracker, frame)))
          Trackers(scene).SetTkSelected(tracker, selectOn);
    }
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    std::string_view name = lasso_.points.empty() ? "Clear Selection" : "Lasso Selection";
    if (UiState(scene).delete_trk_mode) {
      DeleteTrackers(scene, Trackers(scene).SelectedTrackers());
      name = "Delete lassoed trackers";
    }
    Db(scene).Accept(name);
    lasso_.Clear();
    return AfterRelease::BackToPress;
  }
};

class SelectMeshMode final : public PerspectLassoTool {
 public:
  SelectMeshMode() : PerspectLassoTool("Lasso Meshes") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    Open(view, press, [&] {
      Trackers(view.scene).ClearTkSelection();
      for (int mesh = 0; mesh < Db(view.scene).Count(MESH); ++mesh) SelectMesh(Db(view.scene), mesh, false);
    });
    Windows(view.scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    if (!Grow(view, move)) return ModeRedraw::All;
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
      if (!Db(scene).Get<int>(MESH, mesh, MESH_SHOW)) continue;
      const Vector low = Db(scene).Get<Vector>(MESH, mesh, MESH_BBLO),
                   high = Db(scene).Get<Vector>(MESH, mesh, MESH_BBHI);
      if (low.x > high.x || low.y > high.y || low.z > high.z || low.x >= kFloatMax) continue;
      const Vector scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE), centre = (low + high) / 2;
      const Vector world = TransformPoint({centre.x * scale.x, centre.y * scale.y, centre.z * scale.z},
                                          GetMeshTransform(scene, mesh, frame));
      if (Inside(view, lasso_, world)) SelectMesh(Db(scene), mesh, selectOn);
    }
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    Db(view.scene).Accept(lasso_.points.empty() ? "Clear Selection" : "Lasso Selection");
    lasso_.Clear();
    return AfterRelease::BackToPress;
  }
};

class LassoMshPMode final : public PerspectLassoTool {
 public:
  LassoMshPMode() : PerspectLassoTool("Lasso Vertices") {}

 protected:
  bool Accepts(const Perspect& view, const ToolEvent&) const override {
    return SceneWide(view.scene).GetMeshEdit() >= 0;
  }
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    editMesh = SceneWide(view.scene).GetMeshEdit();
    visibility_ = std::make_unique<LassoVisibility>(view, editMesh);
    SetMoved();
    Open(view, press, [&] { ClearSelection(view); });
    Windows(view.scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    if (!Grow(view, move) || lasso_.points.size() <= 2) return ModeRedraw::All;
    MrvI& scene = view.scene;
    const ProjectedMesh& edit = *visibility_->edit;
    const size_t n = edit.screen.size();
    std::vector<uint8_t> marks(n, kOutside);
    ParallelLassoVtxTask(*visibility_, lasso_, marks).RunOver(int(n));
    const auto positive = [](uint8_t mark) { return mark != kOutside && mark != kBackFacesOnly; };
    const bool twoSided = Db(scene).Get<int>(MESH, editMesh, MESH_BACKF) != 0;
    for (size_t face = 0; face < edit.faces.size(); ++face) {
      if (!FaceWithin(edit.faces[face], n)) continue;
      const auto& corners = edit.faces[face].v;
      if (twoSided || edit.FacesEye(int(face))) {
        if (marks[corners[0]] && marks[corners[1]] && marks[corners[2]])
          SetFaceSelect(Db(scene), editMesh, int(face), selectOn);
        if (!twoSided)
          for (const int v : corners)
            if (marks[v]) marks[v] = kOnFrontFace;
      } else {
        // Seen only on faces turned away so far; a front face later in the list still counts it.
        for (const int v : corners)
          if (marks[v] == kInside) marks[v] = kBackFacesOnly;
      }
    }
    const std::span<const int> twins = RepeatedVertexLoops(Db(scene), editMesh);
    if (twins.size() == n)
      for (size_t v = 0; v < n; ++v) {
        if (!positive(marks[v]) || marks[v] == kSeamTwin) continue;
        for (int twin = twins[v]; twin >= 0 && twin != int(v); twin = twins[twin]) marks[twin] = kSeamTwin;
      }
    for (size_t v = 0; v < n; ++v)
      if (positive(marks[v])) SetVtxSelect(Db(scene), editMesh, int(v), selectOn);
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent& release) override {
    MrvI& scene = view.scene;
    if (!Lassoed()) {
      const int vertex = view.NearestMeshVertex(start_, editMesh);
      if (vertex >= 0 && visibility_->Seen(vertex)) {
        Reopen(view, release);
        SetVtxSelect(Db(scene), editMesh, vertex, selectOn);
        Db(scene).Accept(selectOn ? "Mesh vertex select" : "Mesh vertex deselect");
        return Finish();
      }
      const PickHit hit = view.Pick(start_);
      if (hit.kind == PickClass::Mesh && hit.item == editMesh && hit.part >= 0) {
        Reopen(view, release);
        SetFaceSelect(Db(scene), editMesh, hit.part, selectOn);
        if (selectOn)
          for (const int v : Db(scene).Get<Face>(MESH, editMesh, MESH_FACE, hit.part).v)
            SetVtxSelect(Db(scene), editMesh, v, true);
        Db(scene).Accept(selectOn ? "Mesh face select" : "Mesh face deselect");
        return Finish();
      }
    }
    Db(scene).Accept(Lassoed() ? "Lasso Mesh Selection" : "Clear Mesh Selection");
    return Finish();
  }
  void Abort(Perspect& view) override {
    PerspectLassoTool::Abort(view);
    visibility_.reset();
  }

 private:
  void ClearSelection(Perspect& view) {
    ClearVtxSelect(Db(view.scene), editMesh);
    ClearFaceSelect(Db(view.scene), editMesh);
  }
  /// A click: the lasso's step is taken back and the click is a step of its own.
  void Reopen(Perspect& view, const ToolEvent& release) {
    Db(view.scene).Cancel();
    Db(view.scene).Begin();
    if (!release.Shift() && !release.Control()) ClearSelection(view);
    selectOn = !release.Control();
  }
  AfterRelease Finish() {
    lasso_.Clear();
    visibility_.reset();
    return AfterRelease::BackToPress;
  }

  int editMesh = -1;  ///< the scene's edit mesh at the press
  std::unique_ptr<LassoVisibility> visibility_;
};

/// "Lightsaber deletion": every face with a vertex inside the lasso, through the whole mesh, goes; the vertices left
/// without faces go at the release. Shift only selects the mesh under the press.
class LightsaberLassoPMode final : public PerspectLassoTool {
 public:
  LightsaberLassoPMode() : PerspectLassoTool("Lightsaber deletion") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    if (press.Shift()) {
      const PickHit hit = view.Pick(press.at);
      const bool onMesh = hit.kind == PickClass::Mesh || hit.kind == PickClass::Vertex;
      SelectHit(view, hit, {PickClass::Mesh, PickClass::Vertex}, onMesh ? "Select mesh" : "Clear selection");
      return false;
    }
    // The edited mesh, else the one mesh selected, whatever else the selection holds.
    mesh_ = SceneWide(scene).GetMeshEdit();
    if (mesh_ < 0 || mesh_ >= Db(scene).Count(MESH)) mesh_ = OnlySelectedMesh(scene);
    if (mesh_ < 0) return false;
    const std::unique_ptr<Map3D> map = view.MakeMap();
    projected_ = std::make_unique<ProjectedMesh>(scene, mesh_, view.Frame(), *map);
    SetMoved();
    lasso_.Clear();
    lasso_.rectangular = UiState(scene).rectangular_lasso != 0;
    Db(scene).Begin();
    ClearVtxSelect(Db(scene), mesh_);
    ClearFaceSelect(Db(scene), mesh_);
    mark_ = Db(scene).SubStart();
    Windows(scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    if (!Grow(view, move)) return ModeRedraw::All;
    MrvI& scene = view.scene;
    const auto inside = [&](int v) {
      return projected_->visible[v] && lasso_.Contains({projected_->screen[v].x, projected_->screen[v].y});
    };
    std::vector<Face> kept;
    // A face naming a vertex the mesh lacks (a damaged file, a script) has no place on screen: it is kept.
    const size_t vertices = projected_->visible.size();
    for (const Face& face : Db(scene).List<Face>(MESH, mesh_, MESH_FACE))
      if (!FaceWithin(face, vertices) || (!inside(face.v[0]) && !inside(face.v[1]) && !inside(face.v[2])))
        kept.push_back(face);
    Db(scene).PutList(kept, MESH, mesh_, MESH_FACE);
    view.DropMeshCache(mesh_);
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    if (!Lassoed()) {
      Db(scene).Cancel();
    } else {
      DeleteUnusedVertices(Db(scene), mesh_);
      ComputeVtxBounds(Db(scene), mesh_);
      ComputeTexCoBounds(Db(scene), mesh_);
      Db(scene).Accept("Lightsaber deletion");
    }
    view.DropMeshCache(mesh_);
    lasso_.Clear();
    projected_.reset();
    return AfterRelease::BackToPress;
  }
  void Abort(Perspect& view) override {
    PerspectLassoTool::Abort(view);
    projected_.reset();
    if (mesh_ >= 0 && mesh_ < Db(view.scene).Count(MESH)) view.DropMeshCache(mesh_);
  }

 private:
  int mesh_ = -1;
  std::unique_ptr<ProjectedMesh> projected_;
};

/// "GeoH Lasso to Do Not Track": the seen vertices inside the lasso join the do-not-track list of the host object of
/// the selected GeoH object's mesh (Control takes them out), and the hierarchy is tracked again at the frame.
class JeoSurfDNTLassoPMode final : public PerspectLassoTool {
 public:
  JeoSurfDNTLassoPMode() : PerspectLassoTool("GeoH Lasso to Do Not Track") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    if (SelectPressedObject(view, press.at)) return false;
    const ThingPtr selection = MakeSelectionThing(scene);
    if (!selection || selection->Kind() != THING_OBJECT) return false;
    int holder = selection->ObjectIndex();
    mesh_ = GetGeoMesh(scene, holder);
    if (mesh_ < 0) return false;
    object_ = Db(scene).Get<int>(MESH, mesh_, MESH_PARENT);
    if (object_ < 0 || object_ >= Db(scene).Count(OBJECT)) return false;
    OpenOnMesh(view, press, mesh_);
    Windows(scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    if (!Grow(view, move)) return ModeRedraw::All;
    view.DropMeshCache(mesh_);
    const int n = int(seen_->edit->screen.size());
    std::vector<char> listed(n, 0);
    for (const int v : Db(scene).List<int>(OBJECT, object_, OBJ_GEO_DONT_TRACK))
      if (v >= 0 && v < n) listed[v] = 1;
    const std::vector<int> marks = SurfaceLassoMarks(scene, *seen_, lasso_, mesh_, Brush().through);
    std::vector<int> list;
    for (int v = 0; v < n; ++v) {
      if (marks[v]) listed[v] = selectOn;
      if (listed[v]) list.push_back(v);
    }
    Db(scene).NewList(-1, OBJECT, object_, OBJ_GEO_DONT_TRACK);
    for (const int v : list) Db(scene).Append(v, OBJECT, object_, OBJ_GEO_DONT_TRACK);
    GeoHTrack(scene, object_, view.Frame(), -99, true);
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent& release) override {
    MrvI& scene = view.scene;
    if (Lassoed()) {
      GeoHTrack(scene, object_, view.Frame(), -99, true);
      Db(scene).Accept("Lasso Do Not Track verts to GeoHTrack object");
    } else {
      Db(scene).SubCancel(mark_);
      view.DropMeshCache(mesh_);
      Db(scene).Cancel();
      ClickGeoHObject(view, release.at);
    }
    Windows(scene).RedrawAll();
    lasso_.Clear();
    seen_.reset();
    return AfterRelease::BackToPress;
  }

 private:
  int mesh_ = -1, object_ = -1;
};

/// "GeoH Surface Lasso" and "GeoH Thru Lasso": the lassoed vertices of the selected GeoH object's mesh join the
/// object (Control takes them out); the surface lasso takes only the vertices seen on the surface, the through lasso
/// every vertex inside. The hierarchy is tracked again at the release. A click selects a moving object, or with
/// nothing under it clears the tracker selection.
class GeoHLassoTool : public PerspectLassoTool {
 public:
  explicit GeoHLassoTool(bool surface)
      : PerspectLassoTool(surface ? "GeoH Surface Lasso" : "GeoH Thru Lasso"), surface_(surface) {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const ThingPtr selection = MakeSelectionThing(scene);
    const int selected = selection && selection->Kind() == THING_OBJECT ? selection->ObjectIndex() : -1;
    if (press.Shift() && MakeGeoHFromHostlessMesh(view, press.at, selected)) return false;
    if (SelectPressedObject(view, press.at)) return false;
    if (selected < 0 || Objects(scene).IsCamera(selected)) return false;
    object_ = selected;
    int holder = object_;
    mesh_ = GetGeoMesh(scene, holder);
    if (mesh_ < 0) return false;
    OpenOnMesh(view, press, mesh_);
    // Shift gives the lassoed vertices to a new child of the selected object.
    newObject_ = press.Shift();
    if (newObject_) {
      object_ = Objects(scene).NewGeoHObject(Objects(scene).GetObjShot(object_), view.Frame(), object_, mesh_, true);
      selectOn = true;
      mark_ = Db(scene).SubStart();
      // One drag step at the press: the polygon begins at the press point and the child follows it at once.
      MouseDrag(view, press);
    }
    // The views show the press's state, a new child among it, before the first move.
    Windows(scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const bool area = Grow(view, move);
    // A new child follows the pointer from the press on, before the lasso encloses anything.
    if (!area && !newObject_) return ModeRedraw::All;
    if (!area) Db(scene).SubCancel(mark_);
    view.DropMeshCache(mesh_);
    const ProjectedMesh& mesh = *seen_->edit;
    const int n = int(mesh.screen.size());
    std::vector<int> marks(n, 0);
    if (area && surface_) {
      marks = SurfaceLassoMarks(scene, *seen_, lasso_, mesh_, Brush().through);
    } else if (area) {
      std::vector<uint8_t> inside(n, 0);
      ParallelJeoLassoVtxTask(*seen_, lasso_, inside, false).RunOverAll();
      marks.assign(inside.begin(), inside.end());
    }
    // What the object owns now, with the lassoed vertices added or taken out.
    std::vector<uint8_t> owned(n, 0);
    std::vector<float> weights;
    const std::span<const int> listed = Db(scene).List<int>(OBJECT, object_, OBJ_GEO_VERTICES);
    const std::span<const float> listedWeights = Db(scene).List<float>(OBJECT, object_, OBJ_GEO_WEIGHTS);
    const bool fits = GetGeoConfirmMesh(scene, object_) == mesh_;
    if (fits) {
      if (!listedWeights.empty() && listedWeights.size() == listed.size()) weights.assign(n, 0);
      for (size_t i = 0; i < listed.size(); ++i)
        if (listed[i] >= 0 && listed[i] < n) {
          owned[listed[i]] = 1;
          if (!weights.empty()) weights[listed[i]] = listedWeights[i];
        }
    }
    for (int v = 0; v < n; ++v)
      if (marks[v] > 0) {
        owned[v] = selectOn;
        if (!weights.empty()) weights[v] = selectOn ? 1.0f : 0.0f;
      }
    if (newObject_) PlaceLassoedChild(view, move.at, owned);
    if (!fits) {
      ClearGeoVertices(scene, object_);
      Objects(scene).SetGeoConfirmMesh(object_, mesh_);
    }
    // An additive-bones object takes its vertices with the weighted writer: the rest of the hierarchy gives way.
    if (Db(scene).Get<int>(OBJECT, object_, OBJ_GEO_FANCY_BONES) == 2)
      PaintGeoWeights(scene, object_, mesh_, owned, weights);
    else
      SetGeoVertices(scene, object_, mesh_, owned, weights);
    if (newObject_) GeoHTrack(scene, object_, view.Frame(), -99, true);
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent& release) override {
    MrvI& scene = view.scene;
    if (Lassoed()) {
      // A new child's pivot was placed by the last move; every lasso refreshes the remainder the hierarchy keeps.
      AssignRemainderVertices(scene, object_);
      GeoHTrack(scene, object_, view.Frame(), -99, true);
      Db(scene).Accept(
          newObject_ ? (surface_ ? "Lasso Surface to NEW GeoHTrack object" : "Lasso Thru to NEW GeoHTrack object")
                     : (surface_ ? "Lasso Surface verts to GeoHTrack object" : "Lasso Thru verts to GeoHTrack object"));
    } else if (newObject_) {
      // A Shift-click: an empty child with its pivot where the click meets the mesh, or nothing off the mesh.
      Db(scene).SubCancel(mark_);
      view.DropMeshCache(mesh_);
      if (PlaceEmptyChild(view, release.at)) {
        AssignRemainderVertices(scene, object_);
        GeoHTrack(scene, object_, view.Frame(), -99, true);
        Db(scene).Accept("Create new empty GeoHTrack object");
      } else {
        Db(scene).Cancel();
      }
    } else {
      Db(scene).Cancel();
      ClickGeoHObject(view, release.at);
    }
    lasso_.Clear();
    seen_.reset();
    return AfterRelease::BackToPress;
  }

 private:
  /// The new child's pivot where the click's ray meets the object's mesh: on the surface, turned as the surface, for
  /// the surface lasso; on the parent's (or mesh's) plane most across the ray for the through lasso.
  bool PlaceEmptyChild(Perspect& view, const MvPoint& at) {
    MrvI& scene = view.scene;
    const PickHit hit = view.Pick(at);
    if (hit.kind != PickClass::Mesh || hit.item != mesh_ || hit.part < 0) return false;
    const int frame = view.Frame();
    Vector origin, direction;
    view.RayAtPixel(at, origin, direction);
    Transform parent;
    const int p = Objects(scene).GetGeoParent(object_);
    if (p >= 0) Objects(scene).GetObjTransform(p, frame, parent);
    Transform pivot;
    if (surface_) {
      Vector normal;
      const Vector point = PointOnFacet(scene, mesh_, hit.part, frame, -1, origin, direction, false, &normal);
      pivot = SurfaceFrame(Length(normal) > 0 ? Normalized(normal) : -direction, GetMeshTransform(scene, mesh_, frame),
                           point);
    } else {
      pivot = OnAxisPlane(p >= 0 ? parent : GetMeshTransform(scene, mesh_, frame), origin, direction);
    }
    if (Db(scene).Get<int>(OBJECT, object_, OBJ_GEO_DONE))
      Windows(scene).WarnLocked();
    else
      Db(scene).Put(Transform::Invert(parent) * pivot, OBJECT, object_, OBJ_GEO_PIVOT);
    return true;
  }

  /// The pivot of a new child while it is lassoed, from the centre of the vertices it takes as the press saw them
  /// (posed by the hierarchy or a vertex cache at the frame), or from the pointer while it takes none: the surface
  /// lasso puts it where the line of sight through that centre meets the mesh, turned as the surface there; the through
  /// lasso at the centre itself, or where the pointer's ray meets the reference plane. Both are turned as the parent
  /// where no surface decides.
  void PlaceLassoedChild(Perspect& view, const MvPoint& pointer, std::span<const uint8_t> owned) {
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    Transform parent;
    const int p = Objects(scene).GetGeoParent(object_);
    if (p >= 0) Objects(scene).GetObjTransform(p, frame, parent);
    const std::vector<Vector3f>& inEye = seen_->depth.cam;
    Vector sum;
    int k = 0;
    for (size_t v = 0; v < owned.size() && v < inEye.size(); ++v)
      if (owned[v]) sum += ToVector(inEye[v]), ++k;
    const Transform& worldFromEye = view.Eye().worldFromEye;
    const std::optional<Vector> centre = k > 0 ? std::optional(sum / k) : std::nullopt;
    Vector origin, direction;
    if (centre && Length(*centre) > 0)
      origin = worldFromEye.t, direction = TransformDirection(*centre / Length(*centre), worldFromEye);
    else
      view.RayAtPixel(pointer, origin, direction);
    const std::optional<Vector> centreInWorld =
        centre ? std::optional(TransformPoint(*centre, worldFromEye)) : std::nullopt;
    Transform pivot = parent;
    if (surface_) {
      const std::optional<MeshFacetHit> hit = IntersectMesh(scene, mesh_, frame, -1, origin, direction);
      if (hit && hit->distance > 0)
        pivot = SurfaceFrame(hit->normal, GetMeshTransform(scene, mesh_, frame), origin + direction * hit->distance);
      else
        pivot.t = centreInWorld.value_or(TransformPoint({}, Transform::Invert(view.GetViewMatrices().viewFromWorld)));
    } else {
      const Transform reference = p >= 0 ? parent : GetMeshTransform(scene, mesh_, frame);
      pivot.t = centreInWorld.value_or(OnAxisPlane(reference, origin, direction).t);
    }
    if (Db(scene).Get<int>(OBJECT, object_, OBJ_GEO_DONE))
      Windows(scene).WarnLocked();
    else
      Db(scene).Put(Transform::Invert(parent) * pivot, OBJECT, object_, OBJ_GEO_PIVOT);
  }

  bool surface_, newObject_ = false;
  int object_ = -1, mesh_ = -1;
};

/// "GeoH Surface Lasso": only the vertices seen on the surface.
class JeoSurfLassoPMode final : public GeoHLassoTool {
 public:
  JeoSurfLassoPMode() : GeoHLassoTool(true) {}
};

/// "GeoH Thru Lasso": every vertex inside the lasso, through the mesh.
class JeoThruLassoPMode final : public GeoHLassoTool {
 public:
  JeoThruLassoPMode() : GeoHLassoTool(false) {}
};

}  // namespace

std::unique_ptr<PerspectTool> MakeGeoHSurfaceLassoTool() { return std::make_unique<JeoSurfLassoPMode>(); }
std::unique_ptr<PerspectTool> MakeGeoHThruLassoTool() { return std::make_unique<JeoThruLassoPMode>(); }
std::unique_ptr<PerspectTool> MakeLightsaberTool() { return std::make_unique<LightsaberLassoPMode>(); }
std::unique_ptr<PerspectTool> MakeDoNotTrackLassoTool() { return std::make_unique<JeoSurfDNTLassoPMode>(); }
std::unique_ptr<PerspectTool> MakeLassoTrackersTool() { return std::make_unique<SelectPMode>(); }
std::unique_ptr<PerspectTool> MakeLassoMeshesTool() { return std::make_unique<SelectMeshMode>(); }
std::unique_ptr<PerspectTool> MakeLassoVerticesTool() { return std::make_unique<LassoMshPMode>(); }
