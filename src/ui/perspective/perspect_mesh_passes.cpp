// The perspective view's meshes: which are drawn, in which order and by which pass, the passes as the view's display
// asks for them, the textures the view keeps of its meshes, and which item the view then shows handles for.

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/texture_picture.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "ui/gl/gl_mesh_buffers.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/gl/mesh_drawing.h"
#include "ui/gl/mesh_texture.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

namespace {

/// How a mesh takes a texture: none, from a camera's footage, or its own picture.
enum class TextureSource { None, Shot, Own };

TextureSource TextureSourceOf(const MrvI& scene, int mesh) {
  if (HasTexture(Db(scene), mesh)) return TextureSource::Own;
  return Db(scene).Get<int>(MESH, mesh, MESH_TXOBJ) >= 0 ? TextureSource::Shot : TextureSource::None;
}

/// The scene's state that a kept texture was made from; -1 while a transaction holds its edits back, when nothing is
/// kept.
int64_t TextureSerial(const MrvI& scene) { return Db(scene).IsHolding() ? -1 : Db(scene).EditSerial(); }

bool ShowsTextureAlpha(const MrvI& scene) { return UiState(scene).view_flags & VIEW_TEXTURE_ALPHA; }

}  // namespace

GLMeshStyle MeshStyleOf(const Perspect& view, double scale) {
  // "Anti-alias perspective view" gives the wires a width of their own, smoothed unless the line width is 0. Every
  // width and point size is in logical pixels, so as wide on a display of double density as the view's other lines.
  GLMeshStyle style{.display = PerspectMeshDisplay(view),
                    .outlined = view.display.outlineSolid,
                    .lineWidth = float(scale),
                    .wireWidth = view.wireLineWidth,
                    .smooth = view.smoothLineWidth != 0};
  style.occluded = style.display == MeshDisplay::Wire && view.display.occludedWireframes;
  style.lit = view.display.litWireframes;
  return style;
}

namespace {

/// A texture made for one draw only, released after it.
class DrawTexture {
 public:
  DrawTexture() = default;
  DrawTexture(const DrawTexture&) = delete;
  ~DrawTexture() { ReleaseMeshTexture(record); }
  std::unique_ptr<MeshTexture> record;
};

}  // namespace

void Perspect::MakeMeshTexture(MeshTexture& record, int mesh) const {
  UploadMeshPicture(record, GetShownTexturePicture(scene, mesh));
}

void Perspect::MakeShotTexture(MeshTexture& record, int mesh, int frame) const {
  const ShotTexture footage = FetchShotTexture(scene, mesh, frame);
  // A fixed frame serves every frame; the others show the drawn one.
  record.frame = Db(scene).Get<int>(MESH, mesh, MESH_TXFRM) >= 0 ? -1 : frame;
  record.blend = footage.blend ? 1 : 0;
  record.projector = footage.projected ? frame : -1;
  record.projection = {};
  if (footage.projected) {
    // Rows 0, 1 and 3 give s, t and q; row 2 is the depth row of a perspective between the view's clip distances,
    // over the camera's depth -q.
    const double n = Eye().nearClip, f = std::max(Eye().farClip, n * 2);
    const double a = -(f + n) / (f - n), b = -2 * f * n / (f - n);
    for (int column = 0; column < 4; ++column) {
      record.projection[4 * column + 0] = float(footage.planes[0][column]);
      record.projection[4 * column + 1] = float(footage.planes[1][column]);
      record.projection[4 * column + 2] = float(-a * footage.planes[2][column] + (column == 3 ? b : 0));
      record.projection[4 * column + 3] = float(footage.planes[2][column]);
    }
  }
  UploadShotPicture(record, footage);
}

void Perspect::DrawMeshEdges(int frame, int mesh, bool cull, const Vector& eyeInMesh) {
  DrawMeshEdgesGL(scene, mesh, frame, cull, eyeInMesh);
}

void Perspect::DrawMeshSolid(GLEyeScope& eye, int frame, int mesh, bool depthOnly) {
  const int selected = DrawnAsSelected(scene, mesh) ? 1 : 0;
  const int64_t serial = TextureSerial(scene);
  const bool showAlpha = ShowsTextureAlpha(scene);
  // The view's kept texture of the mesh, while it still shows what this draw would make; a view that draws meshes
  // from memory keeps none.
  DrawTexture once;
  MeshBuffers* store = eye.Buffers();
  if (store && store->meshTextures.size() != size_t(Db(scene).Count(MESH))) {
    for (size_t slot = size_t(Db(scene).Count(MESH)); slot < store->meshTextures.size(); ++slot)
      ReleaseMeshTexture(store->meshTextures[slot]);
    store->meshTextures.resize(size_t(Db(scene).Count(MESH)));
  }
  std::unique_ptr<MeshTexture>& slot = store ? store->meshTextures[size_t(mesh)] : once.record;
  // A mesh that shows no texture keeps none, whatever an earlier mesh of its number left.
  const TextureSource source = TextureSourceOf(scene, mesh);
  if (slot && (source == TextureSource::None || !slot->ReusableFor(selected, frame, serial, showAlpha)))
    ReleaseMeshTexture(slot);
  if (!slot && source != TextureSource::None) {
    slot = std::make_unique<MeshTexture>();
    slot->selected = selected;
    slot->sceneSerial = serial;
    slot->showAlpha = showAlpha;
    if (source == TextureSource::Own)
      MakeMeshTexture(*slot, mesh);
    else
      MakeShotTexture(*slot, mesh, frame);
  }
  DrawMeshSolidGL(eye, scene, mesh, frame, MeshStyleOf(*this, eye.Scale()), slot.get(), depthOnly,
                  [&](bool cull, const Vector& eyeInMesh) { DrawMeshEdges(frame, mesh, cull, eyeInMesh); });
}

void Perspect::DrawEditMesh(GLEyeScope& eye, int frame, int mesh) {
  // The edited mesh's texture is made for each draw and serves no other pass.
  if (MeshBuffers* store = eye.Buffers(); store && size_t(mesh) < store->meshTextures.size())
    ReleaseMeshTexture(store->meshTextures[size_t(mesh)]);
  DrawTexture texture;
  const TextureSource source = display.solid ? TextureSourceOf(scene, mesh) : TextureSource::None;
  if (source != TextureSource::None) {
    texture.record = std::make_unique<MeshTexture>();
    texture.record->selected = 2;
    if (source == TextureSource::Own)
      MakeMeshTexture(*texture.record, mesh);
    else
      MakeShotTexture(*texture.record, mesh, frame);
  }
  DrawEditMeshGL(eye, scene, mesh, frame, MeshStyleOf(*this, eye.Scale()), Eye().worldFromEye.t, texture.record.get(),
                 [&](bool cull, const Vector& eyeInMesh) { DrawMeshEdges(frame, mesh, cull, eyeInMesh); });
}

void Perspect::DrawMeshWire(GLEyeScope& eye, int frame, int mesh) {
  DrawMeshWireGL(eye, scene, mesh, frame, MeshStyleOf(*this, eye.Scale()),
                 [&](bool cull, const Vector& eyeInMesh) { DrawMeshEdges(frame, mesh, cull, eyeInMesh); });
}

void Perspect::DrawMeshToon(GLEyeScope& eye, Map3D& map, int frame, int mesh) {
  DrawMeshToonGL(eye, scene, mesh, frame, map, MeshStyleOf(*this, eye.Scale()));
}

ThingPtr Perspect::HandlesThing() const {
  ThingPtr handles;
  if (!Db(scene).List<int>(SCENE, SCENE_SELMESH).empty() && !previewMovie && display.handles != ManipulatorMode::None) {
    // The last selected mesh that is shown at all: one shown only in its own object's views keeps its handles in a
    // view locked to another object.
    for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh)
      if (Db(scene).Get<int>(MESH, mesh, MESH_SHOW) != 0 && IsMeshSelected(Db(scene), mesh))
        handles = MakeThing(scene, THING_MESH, mesh);
    return handles;
  }
  return MakeSelectionThing(scene);
}

std::vector<int> Perspect::HandleMeshes() const {
  std::vector<int> meshes;
  if (Db(scene).List<int>(SCENE, SCENE_SELMESH).empty() || previewMovie || display.handles == ManipulatorMode::None)
    return meshes;
  const ThingPtr own = HandlesThing();
  const int kept = own ? own->MeshIndex() : -1;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh)
    if (IsMeshSelected(Db(scene), mesh) && (MeshShownIn(*this, mesh) || mesh == kept)) meshes.push_back(mesh);
  return meshes;
}

void Perspect::DrawMeshes(ViewCanvas& canvas, Map3D& map, int frame, ThingPtr& handles) {
  // Meshes are picked by their own hit tests, never drawn into a pick pass.
  const bool select_mode = pass.Picking();
  MV_ASSERT(!select_mode);
  if (UiState(scene).view_flags & VIEW_MESHES) {
    if (canvas.IsOpenGL()) {
      // OpenGL takes the cached arrays as they are and hides what lies behind with its depth buffer, which already
      // holds the projection screens that lie among the meshes.
      std::optional<GLEyeScope> eye;
      const auto openEye = [&] {
        eye.emplace(canvas, Eye(), false);
        eye->Light(SceneLamps(scene, frame), SceneAmbient(scene), true);
        // Of two coplanar faces the first drawn stays; the outlines and occluded wires pass at equal depth themselves.
        eye->PassInFrontOnly();
      };
      openEye();
      // Opaque meshes first, then the see-through ones laid over them; each group farthest first.
      const std::vector<int> order = PerspectMeshOrder(*this, frame);
      const size_t opaque =
          size_t(std::ranges::count_if(order, [&](int mesh) { return !SeeThroughMesh(*this, mesh); }));
      // A preview draws the edited mesh as any other.
      const int edited = previewMovie ? -1 : SceneWide(scene).GetMeshEdit();
      // Occluded wireframes: the opaque meshes' faces lay down the depth that hides the wires behind them.
      if (!display.solid && display.occludedWireframes)
        for (size_t i = 0; i < opaque; ++i)
          if (order[i] != edited) DrawMeshSolid(*eye, frame, order[i], true);
      // The meshes that the GeoH display shows as parts of their hierarchies are drawn by it, each in its place
      // among the opaque meshes, with the root object of its hierarchy.
      std::vector<int> geohHost(size_t(Db(scene).Count(MESH)), -1);
      if (!previewMovie)
        for (const auto& [mesh, host] : GeoHDrawnMeshes(*this))
          if (mesh >= 0 && size_t(mesh) < geohHost.size()) geohHost[size_t(mesh)] = host;
      for (size_t i = 0; i < order.size(); ++i) {
        const int mesh = order[i];
        if (mesh == edited) {
          DrawEditMesh(*eye, frame, mesh);
        } else if (i < opaque && geohHost[size_t(mesh)] >= 0) {
          // It is drawn in window pixels, outside the eye's projection, at the depths that projection gives.
          eye.reset();
          DrawGeoHMesh(canvas, *this, frame, mesh, geohHost[size_t(mesh)]);
          canvas.Flush();
          openEye();
        } else if (display.solid) {
          DrawMeshSolid(*eye, frame, mesh, false);
        } else if (display.toonWireframe) {
          DrawMeshToon(*eye, map, frame, mesh);
        } else {
          DrawMeshWire(*eye, frame, mesh);
        }
      }
    } else {
      MeshDrawOptions options;
      options.display = PerspectMeshDisplay(*this);
      options.outlined = display.outlineSolid;
      // The GeoH display draws its meshes itself, over the others.
      const auto geoh = previewMovie ? std::vector<std::pair<int, int>>() : GeoHDrawnMeshes(*this);
      for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh)
        if (std::ranges::find(geoh, mesh, &std::pair<int, int>::first) == geoh.end()) options.order.push_back(mesh);
      // An empty order would take every mesh; -1 names none.
      if (options.order.empty()) options.order.push_back(-1);
      ::DrawMeshes(canvas, scene, frame, map, options);
      for (const auto& [mesh, host] : geoh) DrawGeoHMesh(canvas, *this, frame, mesh, host);
    }
  }
  ThingPtr chosen = HandlesThing();
  // Selected meshes of which none is shown leave the handles as they were.
  if (chosen || Db(scene).List<int>(SCENE, SCENE_SELMESH).empty() || previewMovie ||
      display.handles == ManipulatorMode::None)
    handles = std::move(chosen);
}
