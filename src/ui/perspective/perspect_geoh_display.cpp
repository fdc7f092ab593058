// GeoH hierarchies in the perspective view: each object's bones, as wire shapes from its pivot to each GeoH child (a
// joint octahedron when it has none), and while the GeoH panel is open the vertices of a GeoH mesh coloured by the
// objects that own them, or by the selected object's weights alone.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_geoh.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/window/main_window.h"

namespace {

struct WireShape {
  std::span<const Vector> vertices;
  std::span<const std::array<int, 3>> faces;
};

constexpr Vector kJointVertices[] = {{0, 0, 0.5},  {0.5, 0, 0},  {0, 0.5, 0}, {-0.5, 0, 0},
                                     {0, -0.5, 0}, {0, 0, -0.5}, {0, 0, 0}};
constexpr std::array<int, 3> kJointFaces[] = {{0, 6, 1}, {0, 1, 2}, {0, 2, 6}, {1, 6, 2}, {0, 4, 6}, {0, 3, 4},
                                              {0, 6, 3}, {4, 3, 6}, {1, 6, 4}, {1, 4, 5}, {4, 6, 5}, {1, 5, 6},
                                              {6, 2, 3}, {6, 3, 5}, {6, 5, 2}, {3, 2, 5}};
// The bulge's size as the single-precision values they were first given as.
constexpr double kBulge = double(0.1f), kBulgeAt = double(0.3f);
constexpr Vector kBoneVertices[] = {
    {0, 0, 0}, {kBulge, 0, kBulgeAt}, {0, kBulge, kBulgeAt}, {-kBulge, 0, kBulgeAt}, {0, -kBulge, kBulgeAt}, {0, 0, 1}};
constexpr std::array<int, 3> kBoneFaces[] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1},
                                             {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4}};

/// Adds a shape's edges, each vertex placed at `origin` + its coordinates along the three axes.
void AddShape(std::vector<Vector>& lines, const WireShape& shape, const Vector& origin, const Vector& x,
              const Vector& y, const Vector& z) {
  const auto place = [&](int v) {
    const Vector& p = shape.vertices[v];
    return origin + x * p.x + y * p.y + z * p.z;
  };
  for (const std::array<int, 3>& face : shape.faces)
    for (int edge = 0; edge < 3; ++edge) {
      lines.push_back(place(face[edge]));
      lines.push_back(place(face[(edge + 1) % 3]));
    }
}

Vector NormalizedOrAsIs(const Vector& v) {
  const double length = Length(v);
  return length > 0 ? v / length : v;
}

bool HasGeoH(const MrvI& scene, int object) {
  return Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_GEOH ||
         !Objects(scene).GetGeoChildren(object).empty();
}

/// Where a bone starts: the GeoH pivot while pivots are edited, else the object's displayed transform.
Transform WorldFromBone(const MrvI& scene, int object, int frame) {
  if (UiState(scene).edit_pivots) return Objects(scene).GetGeoPivotW(object, frame);
  Transform worldFromBone;
  Objects(scene).GetObjDisplayTransform(object, frame, worldFromBone);
  return worldFromBone;
}

/// The object selected as a camera or as a moving object, or -1; `asCamera` tells which.
int SelectedCameraOrObject(MrvI& scene, bool& asCamera) {
  const ThingPtr selection = MakeSelectionThing(scene);
  asCamera = selection && selection->Kind() == THING_CAMERA;
  return selection && (asCamera || selection->Kind() == THING_OBJECT) ? selection->ObjectIndex() : -1;
}

/// The object selected as a moving object, or -1.
int SelectedObject(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  return selection && selection->Kind() == THING_OBJECT ? selection->ObjectIndex() : -1;
}

/// Whether a GeoH brush mode shows the weights itself.
bool BrushShowsWeights(const Perspect& view) {
  return view.InMode("GeoH Paint") || view.InMode("GeoH Airbrush") || view.InMode("GeoH Weight Blur");
}

/// The object's vertices and weights, when its tables fit the mesh and the weight list, if any, matches the vertex
/// list (a damaged file's tables are passed over).
bool OwnedVertices(const MrvI& scene, int object, int mesh, std::span<const int>& vertices,
                   std::span<const float>& weights) {
  if (GetGeoConfirmMesh(scene, object) != mesh) return false;
  vertices = Db(scene).List<int>(OBJECT, object, OBJ_GEO_VERTICES);
  weights = Db(scene).List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
  return weights.empty() || weights.size() == vertices.size();
}

/// Adds the colours of the object, and of its GeoH descendants on the same mesh, to the mesh's vertex colours: the
/// selected object's in the selection colour, the others' in their own, blended by their weights.
void ColorGeoHVertices(MrvI& scene, int mesh, int object, std::vector<Color>& colours, int selected) {
  std::span<const int> vertices;
  std::span<const float> weights;
  if (OwnedVertices(scene, object, mesh, vertices, weights)) {
    const Color own =
        Color::FromPacked(object == selected ? PrefColor(UiColor::SelectedMesh)
                                             : PackedColor(Db(scene).Get<int>(OBJECT, object, OBJ_COLOR)));
    for (size_t i = 0; i < vertices.size(); ++i) {
      const int v = vertices[i];
      if (v < 0 || v >= int(colours.size())) continue;
      if (weights.empty() || weights[i] == 1.0f) {
        colours[v] = own;
      } else {
        const float w = weights[i];
        // Owners whose weights add up past 1 leave a channel at full strength when drawn, not wrapped round to dark.
        colours[v] = {colours[v].r + w * own.r, colours[v].g + w * own.g, colours[v].b + w * own.b, 1};
      }
    }
  }
  for (const int child : Objects(scene).GetGeoChildren(object)) {
    int holder = child;
    if (Db(scene).Get<int>(OBJECT, child, OBJ_SOLVEMD) == SOLVEMD_GEOH && GetGeoMesh(scene, holder) == mesh)
      ColorGeoHVertices(scene, mesh, child, colours, selected);
  }
}

}  // namespace

bool GeoHPanelOpen(const MrvI& scene) { return WindowState(const_cast<MrvI&>(scene)).geohPanel != nullptr; }

Color GeoHWeightSpectrum(double w) {
  // Blue at 0, through cyan and green to yellow near 0.75 and red at 1.
  if (w >= 1) return {1, 0, 0, 1};
  if (w >= 0.75) return {0.8f, float(0.7 * (1 - 4 * (w - 0.75))), 0, 1};
  if (w >= 0.5) return {float(0.8 * 4 * (w - 0.5)), 0.7f, 0, 1};
  if (w >= 0.25) return {0, 0.7f, float(0.8 * (1 - 4 * (w - 0.25))), 1};
  return {0, float(0.7 * 4 * w), 0.8f, 1};
}

std::vector<Color> GeoHVertexColours(MrvI& scene, int mesh, int host, int isolated, bool isolateLayer,
                                     bool isolateRgb) {
  const int count = Db(scene).CountOrZero(MESH, mesh, MESH_VTX);
  if (isolated >= 0 && isolateLayer) {
    std::vector<Color> colours(count, isolateRgb ? Color{0, 0, 0.5f, 1} : Color{0, 0, 0, 1});
    std::span<const int> vertices;
    std::span<const float> weights;
    if (!OwnedVertices(scene, isolated, mesh, vertices, weights)) return colours;
    for (size_t i = 0; i < vertices.size(); ++i) {
      const int v = vertices[i];
      if (v < 0 || v >= count) continue;
      if (weights.empty())
        colours[v] = isolateRgb ? Color{1, colours[v].g, 0, 1} : Color{1, 1, 1, 1};
      else if (isolateRgb)
        colours[v] = GeoHWeightSpectrum(weights[i]);
      else
        colours[v] = {weights[i], weights[i], weights[i], 1};
    }
    return colours;
  }
  std::vector<Color> colours(count, Color{0, 0, 0, 1});
  if (host >= 0) {
    ColorGeoHVertices(scene, mesh, host, colours, isolated);
    // The vertices that are not tracked are darker.
    for (const int v : Db(scene).List<int>(OBJECT, host, OBJ_GEO_DONT_TRACK))
      if (v >= 0 && v < count) colours[v] = {colours[v].r * 0.35f, colours[v].g * 0.35f, colours[v].b * 0.35f, 1};
  }
  return colours;
}

std::vector<Vector> GeoHBoneLines(const Perspect& view, int object, int frame) {
  MrvI& scene = view.scene;
  std::vector<Vector> lines;
  // A camera heading a hierarchy is neither drawn nor picked from inside when the view looks through it.
  if (!view.display.bones || !Db(scene).Get<int>(OBJECT, object, OBJ_SHOW) || !HasGeoH(scene, object) ||
      object == view.LockedCamera())
    return lines;
  double size = Db(scene).Get<double>(SCENE, SCENE_POBJSIZ);
  if (size == 0) size = PrefDouble(Pref::relObjsiz) * view.worldSize;
  const Transform worldFromBone = WorldFromBone(scene, object, frame);
  const Vector& p = worldFromBone.t;
  const std::vector<int> children = Objects(scene).GetGeoChildren(object);
  double h = size;
  if (!children.empty()) {
    if (const int parent = Objects(scene).GetGeoParent(object); parent < 0) {
      double mean = 0;
      for (const int child : children) mean += Distance(WorldFromBone(scene, child, frame).t, p);
      if (mean > 0) h = mean / double(children.size());
    } else {
      h = 0.2 * Distance(WorldFromBone(scene, parent, frame).t, p);
    }
  }
  const WireShape joint{kJointVertices, kJointFaces}, bone{kBoneVertices, kBoneFaces};
  const Vector r0 = worldFromBone.row[0], r1 = worldFromBone.row[1], r2 = worldFromBone.row[2];
  if (children.empty()) AddShape(lines, joint, p, r0 * h, r1 * h, r2 * h);
  for (const int child : children) {
    const Vector d = WorldFromBone(scene, child, frame).t - p;
    const double length = Length(d);
    if (length == 0) {
      AddShape(lines, joint, p, r0 * h, r1 * h, r2 * h);
      continue;
    }
    const Vector z = d / length;
    const Vector x = NormalizedOrAsIs(Cross(z, std::abs(Dot(r1, z)) > std::abs(Dot(r0, z)) ? r0 : r1));
    const Vector y = NormalizedOrAsIs(Cross(z, x));
    AddShape(lines, bone, p, x * length, y * length, z * length);
  }
  return lines;
}

std::array<Vector, 3> GeoHTripodAxes(const Perspect& view, const Transform& worldFromBone) {
  const PerspEye& eye = view.Eye();
  const double halfWidth = eye.orthographic
                               ? eye.orthoWidth / 2
                               : Distance(eye.worldFromEye.t, worldFromBone.t) * std::tan(eye.fieldOfView / 2);
  const double s = 0.05 * halfWidth / std::max(eye.zoom, 1e-9);
  const int c = AxisModeOf(view.scene);
  const double u = c == 0 ? 1 : 0, v = c == 0 ? 0 : c == 1 ? -1 : 1, w = c == 0 ? 0 : 1;
  const Vector local[3] = {{s, 0, 0}, {0, s * u, s * w}, {0, s * v, s * u}};
  std::array<Vector, 3> axes;
  for (int k = 0; k < 3; ++k) axes[k] = TransformDirection(local[k], worldFromBone);
  return axes;
}

std::vector<Vector> GeoHTripodLines(const Perspect& view, int frame) {
  MrvI& scene = view.scene;
  bool asCamera = false;
  const int object = SelectedCameraOrObject(scene, asCamera);
  std::vector<Vector> lines;
  if (!asCamera || object < 0 || GeoHBoneLines(view, object, frame).empty()) return lines;
  const Transform worldFromBone = WorldFromBone(scene, object, frame);
  for (const Vector& a : GeoHTripodAxes(view, worldFromBone))
    lines.insert(lines.end(), {worldFromBone.t - a, worldFromBone.t + a});
  return lines;
}

namespace {

/// The tripod drawn: each axis at twice the line width in its colour (the second grey in an anaglyph eye, where green
/// would be lost), with short arms at its ends.
void DrawGeoHTripod(ViewCanvas& canvas, const Perspect& view, const Map3D& map, const Transform& worldFromBone,
                    double nearDepth) {
  const std::array<Vector, 3> axes = GeoHTripodAxes(view, worldFromBone);
  const bool anaglyph = view.eyePass != 0 && view.showStereo;
  const double width = canvas.LineWidth();
  const Color colours[3] = {
      {1, 0, 0, 1}, anaglyph ? Color{0.7f, 0.7f, 0.7f, 1} : Color{0, 1, 0, 1}, {0.2f, 0.2f, 1, 1}};
  const Vector& p = worldFromBone.t;
  for (int k = 0; k < 3; ++k) {
    const Vector& a = axes[k];
    const Vector& b = k == 0 ? axes[2] : axes[0];
    canvas.SetColor(colours[k]);
    canvas.SetLineWidth(2 * width);
    DrawWorldSegment(canvas, map, p - a, p + a, nearDepth);
    canvas.SetLineWidth(width);
    for (const double side : {0.1, -0.1}) {
      DrawWorldSegment(canvas, map, p + a * 0.9 + b * side, p + a, nearDepth);
      DrawWorldSegment(canvas, map, p - a * 1.1 + b * side, p - a, nearDepth);
    }
  }
}

}  // namespace

void DrawGeoHBones(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame) {
  MrvI& scene = view.scene;
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  bool asCamera = false;
  const int selected = SelectedCameraOrObject(scene, asCamera);
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    const std::vector<Vector> lines = GeoHBoneLines(view, object, frame);
    if (lines.empty()) continue;
    if (object == selected)
      canvas.SetColor(UiColor::View3DSelectedCamObj);
    else
      canvas.SetColor(PackedColor(Db(scene).Get<int>(OBJECT, object, OBJ_COLOR)));
    for (size_t i = 0; i + 1 < lines.size(); i += 2) DrawWorldSegment(canvas, map, lines[i], lines[i + 1], nearDepth);
    // The axes show only for an object selected as a camera: a moving object's own axes are the manipulator's.
    if (object == selected && asCamera)
      DrawGeoHTripod(canvas, view, map, WorldFromBone(scene, object, frame), nearDepth);
  }
}

namespace {

/// Which vertices of a GeoH mesh get a dot and a colour, and which faces are drawn: the faces turned to the eye (all
/// of them with back faces shown), their vertices, the vertices on no face, and the isolated object's own vertices and
/// faces; every vertex when the mesh shows them all.
struct GeoHVisibility {
  std::vector<uint8_t> shown, face;
};
GeoHVisibility GeoHMeshVisibility(const MrvI& scene, const ProjectedMesh& projected, int mesh, int isolated) {
  const size_t count = projected.screen.size();
  GeoHVisibility v{std::vector<uint8_t>(count, 1), projected.drawn};
  // A vertex on faces that are all turned away shows nothing; one on no face shows.
  std::vector<uint8_t> onFront(count, 0), onFace(count, 0);
  for (size_t f = 0; f < projected.faces.size(); ++f)
    for (const int corner : projected.faces[f].v) {
      if (corner < 0 || corner >= int(count)) continue;
      onFace[corner] = 1;
      if (v.face[f]) onFront[corner] = 1;
    }
  for (size_t i = 0; i < count; ++i) v.shown[i] = !onFace[i] || onFront[i];
  if (isolated >= 0) {
    for (const int vertex : Db(scene).List<int>(OBJECT, isolated, OBJ_GEO_VERTICES))
      if (vertex >= 0 && vertex < int(count)) v.shown[vertex] = 1;
    for (const int f : Db(scene).List<int>(OBJECT, isolated, OBJ_GEO_FACES)) {
      if (f < 0 || f >= int(v.face.size())) continue;
      v.face[f] = 1;
      for (const int corner : projected.faces[f].v)
        if (corner >= 0 && corner < int(count)) v.shown[corner] = 1;
    }
  }
  if (Db(scene).Get<int>(MESH, mesh, MESH_SHOW_VERTICES)) std::ranges::fill(v.shown, 1);
  return v;
}

/// How much light each face takes, as the factor of its vertices' colours: the shading of the view's solid meshes.
/// A face that the ordinary drawing would not draw (one of the isolated object's, turned away) keeps its colours.
std::vector<float> GeoHFaceLight(ProjectedMesh& projected) {
  projected.color = Color{1, 1, 1, 1}.Packed();
  const std::vector<std::array<float, 4>> lit = projected.ShadeFacesFloat();
  std::vector<float> light(projected.faces.size(), 1);
  for (size_t f = 0; f < light.size() && f < lit.size(); ++f)
    if (projected.drawn[f]) light[f] = lit[f][0];
  return light;
}

/// The drawn faces in the vertices' colours, shading between them: solid, farthest first, each face lit by `light`;
/// else their flagged edges. With OpenGL they lie in the depth of the meshes drawn through the view's eye.
void DrawGeoHSurface(ViewCanvas& canvas, const ProjectedMesh& projected, const GeoHVisibility& visibility,
                     std::span<const Color> colours, std::span<const std::optional<double>> depths, bool solid,
                     float alpha, std::span<const float> light = {}) {
  const auto corner = [&](int vertex, float factor = 1) {
    const Color& c = colours[vertex];
    return ViewCanvas::ShadedCorner{MvPoint{projected.screen[vertex].x, projected.screen[vertex].y},
                                    Color{c.r * factor, c.g * factor, c.b * factor, alpha}, depths[vertex]};
  };
  const auto usable = [&](const Face& face) {
    for (const int v : face.v)
      if (v < 0 || v >= int(colours.size()) || v >= int(projected.screen.size()) || !projected.visible[v]) return false;
    return true;
  };
  if (solid) {
    std::vector<int> order;
    for (size_t f = 0; f < projected.faces.size(); ++f)
      if (visibility.face[f] && usable(projected.faces[f])) order.push_back(int(f));
    const auto depth = [&](int f) {
      const Face& face = projected.faces[f];
      return projected.screen[face.v[0]].z + projected.screen[face.v[1]].z + projected.screen[face.v[2]].z;
    };
    std::ranges::sort(order, [&](int a, int b) { return depth(a) > depth(b); });
    for (const int f : order) {
      const Face& face = projected.faces[f];
      const float factor = size_t(f) < light.size() ? light[size_t(f)] : 1.0f;
      canvas.ShadedTriangle(corner(face.v[0], factor), corner(face.v[1], factor), corner(face.v[2], factor));
    }
    return;
  }
  for (size_t f = 0; f < projected.faces.size(); ++f) {
    const Face& face = projected.faces[f];
    if (!visibility.face[f] || !usable(face)) continue;
    for (int edge = 0; edge < 3; ++edge)
      if (face.flags & (1 << edge)) canvas.ShadedLine(corner(face.v[edge]), corner(face.v[(edge + 1) % 3]));
  }
}

/// The edges of the drawn faces over a solid surface, in the mesh's colour, twice as wide as the surface's lines.
void DrawGeoHOutline(ViewCanvas& canvas, const ProjectedMesh& projected, const GeoHVisibility& visibility,
                     std::span<const std::optional<double>> depths, PackedColor meshColour) {
  const auto at = [&](int vertex) { return MvPoint{projected.screen[vertex].x, projected.screen[vertex].y}; };
  const auto usable = [&](int vertex) {
    return vertex >= 0 && vertex < int(projected.screen.size()) && projected.visible[vertex];
  };
  canvas.SetColor(Color::FromPacked(meshColour));
  canvas.SetLineWidth(2);
  for (size_t f = 0; f < projected.faces.size(); ++f) {
    const Face& face = projected.faces[f];
    if (!visibility.face[f]) continue;
    for (int edge = 0; edge < 3; ++edge) {
      const int a = face.v[edge], b = face.v[(edge + 1) % 3];
      if (!(face.flags & (1 << edge)) || !usable(a) || !usable(b)) continue;
      if (depths[a] && depths[b])
        canvas.DepthLine(at(a), *depths[a], at(b), *depths[b]);
      else
        canvas.Line(at(a), at(b));
    }
  }
  canvas.SetLineWidth(1);
}

}  // namespace

/// One GeoH mesh of the hierarchy rooted at `host`, at the frame: its surface and its vertices as dots, coloured by
/// their owners or by the isolated layer of the selected object.
void DrawGeoHMesh(ViewCanvas& canvas, const Perspect& view, int frame, int mesh, int host) {
  MrvI& scene = view.scene;
  const int selected = SelectedObject(scene);
  const double big = Db(scene).Get<double>(SCENE, SCENE_BIGVTXSIZ), dot = big > 0 ? big : 5;
  // The selected object of this hierarchy is the one whose layer can be isolated.
  int isolated = -1;
  if (int owner = selected; selected >= 0 && HasGeoH(scene, selected) && GetGeoMesh(scene, owner) == mesh &&
                            GetGeoConfirmMesh(scene, selected) == mesh)
    isolated = selected;
  const std::vector<Color> colours =
      GeoHVertexColours(scene, mesh, host, isolated, view.display.isolateLayer, view.display.isolateRgb);
  const std::unique_ptr<Map3D> map = view.MakeMap();
  ProjectedMesh projected(scene, mesh, frame, *map);
  const GeoHVisibility visibility = GeoHMeshVisibility(scene, projected, mesh, isolated);
  const double opacity = Db(scene).Get<double>(MESH, mesh, MESH_OPACITY);
  // Any opacity below 1 blends, none at all to nothing.
  const float alpha = opacity < 1 ? float(std::max(opacity, 0.0)) : 1.0f;
  const bool solid = view.display.solid;
  const std::vector<float> light = solid ? GeoHFaceLight(projected) : std::vector<float>();
  // Each vertex's depth as the eye's depth buffer holds it, so that the mesh hides and is hidden by the others.
  std::vector<std::optional<double>> depths(projected.screen.size());
  for (size_t v = 0; v < depths.size(); ++v) depths[v] = map->BufferDepth(Vector{0, 0, -projected.screen[v].z});
  canvas.SetLineWidth(1);
  DrawGeoHSurface(canvas, projected, visibility, colours, depths, solid, alpha, light);
  if (solid && view.display.outlineSolid)
    DrawGeoHOutline(canvas, projected, visibility, depths, GetMeshDrawColor(scene, mesh, frame));
  // The dots, the isolated object's last so that they lie on top.
  const std::vector<uint8_t> own = [&] {
    std::vector<uint8_t> mine(projected.screen.size(), 0);
    if (isolated >= 0)
      for (const int v : Db(scene).List<int>(OBJECT, isolated, OBJ_GEO_VERTICES))
        if (v >= 0 && v < int(mine.size())) mine[v] = 1;
    return mine;
  }();
  for (const bool isolatedPass : {false, true})
    for (size_t v = 0; v < projected.screen.size() && v < colours.size(); ++v) {
      if (!projected.visible[v] || !visibility.shown[v] || bool(own[v]) != isolatedPass) continue;
      canvas.SetColor(Color{colours[v].r, colours[v].g, colours[v].b, alpha});
      const MvPoint at{projected.screen[v].x, projected.screen[v].y};
      depths[v] ? canvas.DepthRoundDot(at, *depths[v], dot) : canvas.RoundDot(at, dot);
    }
}

std::vector<std::pair<int, int>> GeoHDrawnMeshes(const Perspect& view) {
  MrvI& scene = view.scene;
  std::vector<std::pair<int, int>> drawn;
  if (!GeoHPanelOpen(scene) || BrushShowsWeights(view)) return drawn;
  for (int host = 0; host < Db(scene).Count(OBJECT); ++host) {
    // Each hierarchy once, from its root; its mesh is drawn as a GeoH mesh when the hierarchy drives it.
    if (Objects(scene).GetGeoParent(host) >= 0 || !Db(scene).Get<int>(OBJECT, host, OBJ_SHOW)) continue;
    int holder = host;
    const int mesh = GetGeoMesh(scene, holder);
    if (!IsMeshGeoDriven(scene, mesh) || !MeshShownIn(view, mesh)) continue;
    drawn.emplace_back(mesh, host);
  }
  return drawn;
}

void DrawGeoHWeights(ViewCanvas& canvas, const Perspect& view, int frame) {
  for (const auto& [mesh, host] : GeoHDrawnMeshes(view)) DrawGeoHMesh(canvas, view, frame, mesh, host);
}
