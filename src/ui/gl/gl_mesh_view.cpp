#define GL_GLEXT_PROTOTYPES
#include "ui/gl/gl_mesh_view.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/texture_picture.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "ui/gl/gl_mesh_buffers.h"
#include "ui/gl/mesh_texture.h"
#include "ui/gl/view_canvas.h"

namespace {

/// Points OpenGL's arrays at a cached mesh: into the view's buffer object for it where there is one, at the cache's
/// own arrays otherwise. Binds the positions at once; whatever is bound is let go, buffer and all, when it goes.
class MeshArrays {
 public:
  MeshArrays(GLEyeScope& eye, MrvI& scene, int mesh, GMCacheMesh& cached) : cached_(cached) {
    if (MeshBuffers* store = eye.Buffers()) GMCache::BindVBO(*store, scene, mesh, cached);
    GMCache::Bind(cached, GMC_BIND_VTX);
  }
  MeshArrays(const MeshArrays&) = delete;
  ~MeshArrays() { GMCache::Unbind(cached_, -1); }

  /// GMC_BIND bits; normals go with the positions.
  void Bind(int which) { GMCache::Bind(cached_, which & GMC_BIND_NRM ? which | GMC_BIND_VTX : which); }
  void Unbind(int which) { GMCache::Unbind(cached_, which); }

 private:
  GMCacheMesh& cached_;
};

/// Column-major, as OpenGL takes it, of a transform whose points are row vectors.
void LoadTransform(const Transform& xf) {
  const GLdouble m[16] = {xf.row[0].x, xf.row[0].y, xf.row[0].z, 0, xf.row[1].x, xf.row[1].y, xf.row[1].z, 0,
                          xf.row[2].x, xf.row[2].y, xf.row[2].z, 0, xf.t.x,      xf.t.y,      xf.t.z,      1};
  glLoadMatrixd(m);
}

}  // namespace

GLLamp EyeLamp() { return {{-0.4454354, 0.0890871, 0.8903673}, true, {1, 1, 1, 1}, true}; }

GLEyeScope::GLEyeScope(ViewCanvas& canvas, const PerspEye& eye, bool clearDepth)
    : canvas_(canvas), cameraFromWorld_(Transform::Invert(eye.worldFromEye)) {
  canvas.Flush();
  // The same mapping as Map3DPersp: the pinhole (or parallel) projection, then the 2-D zoom and pan.
  const double aspect = double(eye.width) / std::max(eye.height, 1) * eye.pixelAspect;
  const double z = eye.zoom, ox = eye.offset.x, oy = eye.offset.y;
  const double n = eye.DepthNear(), f = eye.DepthFar();
  GLdouble p[16] = {};
  if (eye.orthographic) {
    const double s = 2 / eye.orthoWidth;
    // A generous depth range: an orthographic view sees all along its axis.
    const double range = eye.OrthoDepthRange();
    p[0] = z * s, p[5] = z * s * aspect, p[10] = -1 / range, p[12] = -z * ox, p[13] = -z * oy, p[15] = 1;
  } else {
    const double focal = eye.Focal();
    p[0] = z * focal, p[5] = z * focal * aspect;
    // x_ndc = zoom·(focal·x / -z − ox) with w = −z, as Map3DPersp maps it.
    p[8] = z * ox, p[9] = z * oy;
    p[10] = -(f + n) / (f - n), p[11] = -1, p[14] = -2 * f * n / (f - n);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(p);
  glMatrixMode(GL_MODELVIEW);
  LoadTransform(cameraFromWorld_);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  if (clearDepth) glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
  Light({}, Color{0.25f, 0.25f, 0.25f, 1});
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

void GLEyeScope::Light(std::span<const GLLamp> lamps, const Color& ambient, bool darkWithoutLamps) {
  // Without lamps, one over the eye's shoulder, fixed to the eye.
  static const GLLamp kEyeLamp = EyeLamp();
  if (lamps.empty() && !darkWithoutLamps) lamps = {&kEyeLamp, 1};
  GLint available = 8;
  glGetIntegerv(GL_MAX_LIGHTS, &available);
  glMatrixMode(GL_MODELVIEW);
  int used = 0;
  for (const GLLamp& lamp : lamps) {
    if (used >= available) break;
    if (lamp.sceneLight >= available) continue;
    glPushMatrix();
    if (lamp.fromEye) glLoadIdentity();
    const GLenum light = GL_LIGHT0 + used++;
    const GLfloat position[4] = {float(lamp.place.x), float(lamp.place.y), float(lamp.place.z),
                                 lamp.directional ? 0.0f : 1.0f};
    const GLfloat diffuse[4] = {lamp.color.r, lamp.color.g, lamp.color.b, 1}, dark[4] = {0, 0, 0, 1};
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_AMBIENT, dark);
    glEnable(light);
    glPopMatrix();
  }
  lights_ = used;
  for (int light = used; light < available; ++light) glDisable(GL_LIGHT0 + light);
  const GLfloat model[4] = {ambient.r, ambient.g, ambient.b, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
  // "Enable two-sided lighting": faces seen from behind are lit on their own side.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, PrefBool(Pref::enableTwoSided) ? GL_TRUE : GL_FALSE);
}

GLEyeScope::~GLEyeScope() {
  glDisable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  for (int light = 0; light < lights_; ++light) glDisable(GL_LIGHT0 + light);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DEPTH_TEST);
  canvas_.Restore();
}

void GLEyeScope::Place(const Transform& worldFromModel) {
  glMatrixMode(GL_MODELVIEW);
  LoadTransform(cameraFromWorld_ * worldFromModel);
}

void GLEyeScope::PassInFrontOnly() { glDepthFunc(GL_LESS); }

std::vector<VertexRun> VertexRuns(size_t count, const std::function<bool(size_t)>& take, size_t most) {
  std::vector<VertexRun> runs;
  for (size_t v = 0; v < count; ++v) {
    if (!take(v)) continue;
    if (runs.empty() || runs.back().first + runs.back().count != v || runs.back().count == most) runs.push_back({v, 0});
    ++runs.back().count;
  }
  return runs;
}

namespace {

/// While it lives, the mesh is drawn with the view's texture for it: the mesh's own picture, or a camera's footage
/// laid on by the mesh's texture coordinates or projected onto it. How it blends is the pass's (StartMeshBlending).
/// Nothing without a texture that holds an image, or without texture coordinates to lay it on by.
class MeshTextureScope {
 public:
  MeshTextureScope(const MeshTexture* record, GMCacheMesh& cached, MeshArrays& arrays, GLint filter,
                   GLint environment) {
    if (!record || !record->HasImage()) return;
    const bool projected = record->projector >= 0;
    if (!projected && cached.TexCos().size() != size_t(cached.VertexCount())) return;
    active_ = true;
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(record->matrix.data());
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(GL_TEXTURE_2D, record->name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, environment);
    if (projected) {
      // Front projection: the camera's image placed on the mesh by planes over its own coordinates, rows 0, 1 and 3
      // of the record's projection.
      const GLenum coordinates[] = {GL_S, GL_T, GL_Q};
      const GLenum generators[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_Q};
      constexpr int kRows[] = {0, 1, 3};
      for (int i = 0; i < 3; ++i) {
        const GLfloat plane[4] = {record->projection[kRows[i]], record->projection[4 + kRows[i]],
                                  record->projection[8 + kRows[i]], record->projection[12 + kRows[i]]};
        glTexGeni(coordinates[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(coordinates[i], GL_OBJECT_PLANE, plane);
        glEnable(generators[i]);
      }
    } else {
      arrays.Bind(GMC_BIND_TEX);
      arrays_ = &arrays;
    }
  }
  MeshTextureScope(const MeshTextureScope&) = delete;
  ~MeshTextureScope() {
    if (!active_) return;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    for (const GLenum generator : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_Q}) glDisable(generator);
    if (arrays_) arrays_->Unbind(GMC_BIND_TEX);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  bool Active() const { return active_; }

 private:
  bool active_ = false;
  MeshArrays* arrays_ = nullptr;
};

/// Blending as the solid and the edit passes set it: a mesh with its own picture, or with footage that blends, is
/// blended over what lies behind and still writes depth; otherwise a see-through mesh blends and hides nothing drawn
/// after it. Answers whether the mesh counts as opaque. The pass ends with depth writes on and blending off.
bool StartMeshBlending(bool textureBlends, float opacity) {
  if (textureBlends || opacity < 1) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  if (!textureBlends && opacity < 1) glDepthMask(GL_FALSE);
  return !textureBlends && opacity >= 1;
}

/// Whether the mesh's texture blends: its own picture, or a texture record made to blend.
bool TextureBlends(const Scene& db, int mesh, const MeshTexture* texture) {
  return HasTexture(db, mesh) || (texture && texture->blend);
}

/// The flagged edges of the faces that `drawn` picks, two vertex indices an edge; an edge shared by two such faces
/// comes twice. Edges to vertices outside the list are left out.
template <class Drawn>
std::vector<uint32_t> DrawnEdges(std::span<const Face> faces, size_t vertexCount, Drawn drawn) {
  std::vector<uint32_t> edges;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (!drawn(i)) continue;
    for (int k = 0; k < 3; ++k) {
      const int from = faces[i].v[k], to = faces[i].v[(k + 1) % 3];
      if ((faces[i].flags >> k & 1) && from >= 0 && to >= 0 && size_t(from) < vertexCount && size_t(to) < vertexCount)
        edges.insert(edges.end(), {uint32_t(from), uint32_t(to)});
    }
  }
  return edges;
}

/// A solid mesh that shows its vertices: a round dot at each, of the scene's small vertex size, in the mesh's vertex
/// colours unless it is selected, else in its drawing colour; at most 500000 a call.
void DrawVertexDots(const MrvI& scene, int mesh, GMCacheMesh& cached, bool selected, const Color& color,
                    float lineWidth) {
  const size_t count = size_t(cached.VertexCount());
  double size = Db(scene).Get<double>(SCENE, SCENE_SMALLVTXSIZ);
  if (size == 0) size = 1;
  glPointSize(float(size * lineWidth));
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const float opacity = float(std::clamp(Db(scene).Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0));
  const std::span<const int> colours = cached.Colors();
  if (!selected && colours.size() == count) {
    GMCache::Bind(cached, GMC_BIND_CLR);
  } else {
    glColor4f(color.r, color.g, color.b, opacity);
  }
  constexpr size_t kMostPoints = 500000;
  for (size_t first = 0; first < count; first += kMostPoints)
    glDrawArrays(GL_POINTS, GLint(first), GLsizei(std::min(kMostPoints, count - first)));
  GMCache::Unbind(cached, GMC_BIND_CLR);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_BLEND);
  glPointSize(1);
}

/// The wires of a mesh without normals of its own, lit face by face: each drawn face's flagged edges after its face
/// normal. Culled, only the faces turned to the eye are drawn. With two-sided lighting a face turned away is lit from
/// its other side.
void DrawFaceLitEdges(GMCacheMesh& cached, std::span<const Face> faces, bool cull, bool twoSided,
                      const Vector& eyeInMesh) {
  const size_t vertexCount = size_t(cached.VertexCount());
  const std::span<const Vector3f> normals = cached.FaceNormals();
  const std::span<const uint32_t> facing =
      cull || twoSided ? cached.CheckFacing(eyeInMesh) : std::span<const uint32_t>();
  for (size_t i = 0; i < faces.size() && i < normals.size(); ++i) {
    const bool turnedTo = (cull || twoSided) && FaceIsFacing(facing, i);
    if (cull && !turnedTo) continue;
    const Vector3f n = twoSided && !turnedTo ? Vector3f{-normals[i].x, -normals[i].y, -normals[i].z} : normals[i];
    const std::vector<uint32_t> lines = DrawnEdges(faces.subspan(i, 1), vertexCount, [](size_t) { return true; });
    if (lines.empty()) continue;
    glNormal3f(n.x, n.y, n.z);
    glDrawElements(GL_LINES, GLsizei(lines.size()), GL_UNSIGNED_INT, lines.data());
  }
}

/// Draws faces one by one, each lit by its own normal; `faceNormals` is one a face in `triangles`' order. Given
/// facing bits, only the faces turned to the eye.
void DrawFlatTriangles(const MeshIndices& triangles, std::span<const Vector3f> faceNormals,
                       std::optional<std::span<const uint32_t>> facing) {
  glBegin(GL_TRIANGLES);
  for (size_t face = 0; face < faceNormals.size() && 3 * face + 2 < triangles.size(); ++face) {
    if (facing && !FaceIsFacing(*facing, face)) continue;
    glNormal3f(faceNormals[face].x, faceNormals[face].y, faceNormals[face].z);
    for (int corner = 0; corner < 3; ++corner) glArrayElement(GLint(triangles[3 * face + corner]));
  }
  glEnd();
}

/// What each pass over one mesh starts from: its cached arrays at the frame, the model-view matrix placing it, where
/// the eye stands in its own scaled coordinates, and its colours.
struct MeshPass {
  GMCacheMesh* cached = nullptr;
  size_t vertexCount = 0;
  Vector eyeInMesh;
  bool selected = false;
  /// Its own colour at the frame, and the one it is drawn in (the selection colour while it is selected).
  Color own, color;
};

/// Nothing for a mesh without vertices at the frame.
std::optional<MeshPass> StartMeshPass(GLEyeScope& eye, MrvI& scene, int mesh, int frame) {
  MeshPass pass;
  pass.cached = GMCache::GetMesh(scene, mesh, frame);
  if (!pass.cached) return std::nullopt;
  pass.vertexCount = size_t(pass.cached->VertexCount());
  if (pass.vertexCount == 0) return std::nullopt;
  const Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
  eye.Place(worldFromMesh);
  pass.eyeInMesh = TransformPoint(eye.EyePosition(), Transform::Invert(worldFromMesh));
  pass.selected = DrawnAsSelected(scene, mesh);
  pass.own = Color::FromPacked(GetMeshDrawColor(scene, mesh, frame));
  pass.color = pass.selected ? Color::FromPacked(PrefColor(UiColor::SelectedMesh)) : pass.own;
  return pass;
}

}  // namespace

void DrawMeshEdgesGL(MrvI& scene, int mesh, int frame, bool cull, const Vector& eyeInMesh) {
  GMCacheMesh* cached = GMCache::GetMesh(scene, mesh, frame);
  if (!cached) return;
  const size_t vertexCount = size_t(cached->VertexCount());
  if (vertexCount == 0) return;
  // Culled, only the edges of the faces turned to the eye; an edge that two of them share comes twice.
  if (cull) {
    const std::span<const uint32_t> facing = cached->CheckFacing(eyeInMesh);
    const std::vector<uint32_t> facingEdges = DrawnEdges(Db(scene).List<Face>(MESH, mesh, MESH_FACE), vertexCount,
                                                         [&](size_t i) { return FaceIsFacing(facing, i); });
    if (!facingEdges.empty())
      glDrawRangeElements(GL_LINES, 0, GLuint(vertexCount - 1), GLsizei(facingEdges.size()), GL_UNSIGNED_INT,
                          facingEdges.data());
    return;
  }
  // Unculled, every face's edges as the cache lists them, in its index width: an edge that two faces share is drawn
  // twice, so under blending it shows denser than a border edge.
  const MeshIndices edges = cached->GetEdges();
  if (!edges.empty())
    glDrawRangeElements(GL_LINES, 0, GLuint(vertexCount - 1), GLsizei(edges.size()), GLIndexType(edges), edges.data());
}

void DrawMeshSolidGL(GLEyeScope& eye, MrvI& scene, int mesh, int frame, const GLMeshStyle& style,
                     const MeshTexture* texture, bool depthOnly, const MeshEdgeDrawer& edges) {
  Scene& db = Db(scene);
  const std::optional<MeshPass> pass = StartMeshPass(eye, scene, mesh, frame);
  if (!pass) return;
  GMCacheMesh* cached = pass->cached;
  const size_t vertexCount = pass->vertexCount;
  const Vector eyeInMesh = pass->eyeInMesh;
  const bool selected = pass->selected;
  const Color own = pass->own, color = pass->color;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  MeshArrays arrays(eye, scene, mesh, *cached);
  const bool culled = !db.Get<bool>(MESH, mesh, MESH_BACKF);
  const float opacity = float(std::clamp(db.Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0));
  {
    const MeshIndices triangles = cached->GetTriangles();
    // A mesh without normals of its own is shaded flat, face by face; one with them, smoothly.
    const bool flat = db.CountOrZero(MESH, mesh, MESH_NORMAL) == 0;
    const std::span<const Vector3f> normals = flat ? cached->FaceNormals() : cached->Normals();
    if (!flat && normals.size() == vertexCount) arrays.Bind(GMC_BIND_VTX | GMC_BIND_NRM);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    if (culled) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glFrontFace(db.Get<bool>(MESH, mesh, MESH_NORI) ? GL_CW : GL_CCW);
    }
    glColor4f(color.r, color.g, color.b, opacity);
    StartMeshBlending(TextureBlends(db, mesh, texture), opacity);
    if (depthOnly) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // The selection tints the texture; see-through and lit textures take the shading; the rest show as they are.
    const bool lit = db.Get<int>(MESH, mesh, MESH_TXTR_LIT) != 0;
    const MeshTextureScope textured(depthOnly ? nullptr : texture, *cached, arrays, GL_NEAREST,
                                    selected             ? GL_BLEND
                                    : opacity < 1 || lit ? GL_MODULATE
                                                         : GL_REPLACE);
    if (textured.Active()) {
      // A texture is shaded by the material as it stands, not by the drawing colour.
      glDisable(GL_COLOR_MATERIAL);
      if (selected)
        glColor4f(color.r, color.g, color.b, opacity);
      else
        glColor4f(1, 1, 1, opacity);
    }
    // Vertex colours colour the faces (through the colour material).
    const bool vertexColours = !depthOnly && cached->Colors().size() == vertexCount;
    if (vertexColours) arrays.Bind(GMC_BIND_CLR);
    if (flat) {
      // Culled, the faces turned away are left out by the same test that leaves out their outline.
      DrawFlatTriangles(triangles, normals, culled ? std::optional(cached->CheckFacing(eyeInMesh)) : std::nullopt);
    } else {
      glDrawRangeElements(GL_TRIANGLES, 0, GLuint(vertexCount - 1), GLsizei(triangles.size()), GLIndexType(triangles),
                          triangles.data());
    }
    if (vertexColours) {
      arrays.Unbind(GMC_BIND_CLR);
      glColor4f(color.r, color.g, color.b, opacity);
    }
    if (textured.Active()) glEnable(GL_COLOR_MATERIAL);
    if (depthOnly) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_LIGHTING);
    arrays.Unbind(GMC_BIND_NRM);
  }
  if (!depthOnly && style.outlined) {
    // The outline is twice the view's width, in the mesh's own colour even while it is selected, and passes where it
    // lies on its faces; a one-sided solid's leaves out the edges of the faces turned away, as its surface does.
    glLineWidth(2 * style.lineWidth);
    glColor4f(own.r, own.g, own.b, opacity < 1 ? opacity : 1.0f);
    glDepthFunc(GL_LEQUAL);
    edges(culled, eyeInMesh);
    // Faces drawn after it pass only in front of what is already there: of two coplanar faces the first stays.
    glDepthFunc(GL_LESS);
    glLineWidth(style.lineWidth);
  }
  if (!depthOnly && db.Get<int>(MESH, mesh, MESH_SHOW_VERTICES))
    DrawVertexDots(scene, mesh, *cached, selected, color, style.lineWidth);
  // The pass's blending holds through the outline and the dots.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glPopClientAttrib();
}

void DrawMeshWireGL(GLEyeScope& eye, MrvI& scene, int mesh, int frame, const GLMeshStyle& style,
                    const MeshEdgeDrawer& edges) {
  Scene& db = Db(scene);
  const std::optional<MeshPass> pass = StartMeshPass(eye, scene, mesh, frame);
  if (!pass) return;
  const Color& color = pass->color;
  const float opacity = float(std::clamp(db.Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0));
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  MeshArrays arrays(eye, scene, mesh, *pass->cached);
  // Occluded wires are one pixel wider and pass where they lie on the faces laid down before them.
  glLineWidth((style.wireWidth + (style.occluded ? 1.0f : 0.0f)) * style.lineWidth);
  glColor4f(color.r, color.g, color.b, opacity);
  if (opacity < 1) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }
  GLint depthFunction = GL_LESS;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  if (style.occluded) glDepthFunc(GL_LEQUAL);
  // Lit wires take the mesh's own normals; a mesh without them is lit face by face.
  const bool storedNormals = db.CountOrZero(MESH, mesh, MESH_NORMAL) > 0;
  const bool normalArray = style.lit && storedNormals && pass->cached->Normals().size() == pass->vertexCount;
  if (normalArray) arrays.Bind(GMC_BIND_VTX | GMC_BIND_NRM);
  if (style.lit) {
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
  }
  if (style.smooth) {
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  const bool cull = !db.Get<bool>(MESH, mesh, MESH_BACKF);
  if (style.lit && !storedNormals)
    DrawFaceLitEdges(*pass->cached, db.List<Face>(MESH, mesh, MESH_FACE), cull, PrefBool(Pref::enableTwoSided),
                     pass->eyeInMesh);
  else
    edges(cull, pass->eyeInMesh);
  if (style.smooth) glDisable(GL_LINE_SMOOTH);
  if (style.lit) glDisable(GL_LIGHTING);
  if (normalArray) arrays.Unbind(GMC_BIND_NRM);
  glDepthFunc(GLenum(depthFunction));
  glLineWidth(style.lineWidth);
  if (db.Get<int>(MESH, mesh, MESH_SHOW_VERTICES))
    DrawVertexDots(scene, mesh, *pass->cached, pass->selected, color, style.lineWidth);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glPopClientAttrib();
}

void DrawEditMeshGL(GLEyeScope& eye, MrvI& scene, int mesh, int frame, const GLMeshStyle& style,
                    const Vector& eyeInWorld, const MeshTexture* texture, const MeshEdgeDrawer& edges) {
  Scene& db = Db(scene);
  GMCacheMesh* cached = GMCache::GetMesh(scene, mesh, frame);
  if (!cached) return;
  const size_t vertexCount = size_t(cached->VertexCount());
  if (vertexCount == 0) return;
  const Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
  eye.Place(worldFromMesh);
  const Color selected = Color::FromPacked(PrefColor(UiColor::SelectedMesh));
  const Color own = Color::FromPacked(GetMeshDrawColor(scene, mesh, frame));
  const std::span<const Face> faces = db.List<Face>(MESH, mesh, MESH_FACE);
  const std::span<const int> vertexFlags = db.List<int>(MESH, mesh, MESH_VTXFLG);
  const std::span<const int> faceFlags = db.List<int>(MESH, mesh, MESH_FACEFLG);
  const bool backFaces = db.Get<bool>(MESH, mesh, MESH_BACKF);
  const std::span<const uint32_t> facing =
      cached->CheckFacing(TransformPoint(eyeInWorld, Transform::Invert(worldFromMesh)));
  // 0 unseen, 1 on a face that is drawn, 255 only on faces turned away.
  std::vector<uint8_t> marks(vertexCount, backFaces ? 1 : 0);
  std::vector<uint32_t> plain, chosen, plainFaces, chosenFaces;
  for (size_t i = 0; i < faces.size(); ++i) {
    const bool isSelected = i < faceFlags.size() && faceFlags[i];
    const bool drawn = backFaces || isSelected || FaceIsFacing(facing, i);
    for (const int v : faces[i].v) {
      if (v < 0 || size_t(v) >= vertexCount) continue;
      if (drawn)
        marks[v] = 1;
      else if (marks[v] == 0)
        marks[v] = 255;
    }
    const auto inside = [&](int v) { return v >= 0 && size_t(v) < vertexCount; };
    if (!drawn || !inside(faces[i].v[0]) || !inside(faces[i].v[1]) || !inside(faces[i].v[2])) continue;
    std::vector<uint32_t>& list = isSelected ? chosen : plain;
    list.insert(list.end(), {uint32_t(faces[i].v[0]), uint32_t(faces[i].v[1]), uint32_t(faces[i].v[2])});
    (isSelected ? chosenFaces : plainFaces).push_back(uint32_t(i));
  }
  const bool allVertices = db.Get<int>(MESH, mesh, MESH_SHOW_VERTICES);
  const bool hideSelection = UiState(scene).view_flags & VIEW_HIDE_MESH_SELECTION;
  const float opacity = float(std::clamp(db.Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0));
  const std::span<const int> colours = cached->Colors();
  const bool coloured = colours.size() == vertexCount;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  MeshArrays arrays(eye, scene, mesh, *cached);
  const auto bindColours = [&] { arrays.Bind(GMC_BIND_CLR); };
  const auto setColour = [&](const Color& c) { glColor4f(c.r, c.g, c.b, opacity); };
  const bool solid = style.display == MeshDisplay::Solid;
  // Only a solid edit mesh shows a texture, and so only it blends by one.
  const bool opaque = StartMeshBlending(solid && TextureBlends(db, mesh, texture), opacity);
  {
    // Solid faces are lit face by face and may show a texture; wire faces are their triangles' outlines, unlit.
    std::optional<MeshTextureScope> textureScope;
    if (solid) {
      glEnable(GL_LIGHTING);
      glEnable(GL_COLOR_MATERIAL);
      textureScope.emplace(texture, *cached, arrays, GL_LINEAR,
                           !hideSelection ? GL_BLEND
                           : opacity < 1  ? GL_MODULATE
                                          : GL_REPLACE);
    }
    const bool textured = textureScope && textureScope->Active();
    // Unless back faces are shown, a selected face turned away is culled as well; the outlines are lines, never
    // culled.
    if (!backFaces) {
      glEnable(GL_CULL_FACE);
      glCullFace(db.Get<bool>(MESH, mesh, MESH_NORI) ? GL_FRONT : GL_BACK);
    }
    const std::span<const Vector3f> faceNormals = cached->FaceNormals();
    const auto drawFaces = [&](const std::vector<uint32_t>& list, const std::vector<uint32_t>& which) {
      if (solid) glBegin(GL_TRIANGLES);
      for (size_t k = 0; k < which.size(); ++k) {
        const Vector3f n = which[k] < faceNormals.size() ? faceNormals[which[k]] : Vector3f{0, 0, 1};
        if (!solid) glBegin(GL_LINE_LOOP);
        glNormal3f(n.x, n.y, n.z);
        for (int corner = 0; corner < 3; ++corner) glArrayElement(GLint(list[3 * k + corner]));
        if (!solid) glEnd();
      }
      if (solid) glEnd();
    };
    if (!plain.empty()) {
      // See-through, white under the texture while the selection is hidden, else its colour; opaque, its vertex
      // colours when it has them.
      if (opacity < 1 && hideSelection)
        glColor4f(1, 1, 1, opacity);
      else if (opacity >= 1 && coloured)
        bindColours();
      else
        setColour(own);
      drawFaces(plain, plainFaces);
      arrays.Unbind(GMC_BIND_CLR);
    }
    if (!chosen.empty()) {
      GLint depthFunction = GL_LESS;
      glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
      glDepthFunc(GL_LEQUAL);
      if (textured && hideSelection) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
      setColour(selected);
      drawFaces(chosen, chosenFaces);
      glDepthFunc(GLenum(depthFunction));
    }
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_LIGHTING);
  }
  // A solid's outline: the edges of the faces drawn, in the mesh's colour at twice the line width.
  if (solid && style.outlined) {
    const Vector eyeInMesh = TransformPoint(eyeInWorld, Transform::Invert(worldFromMesh));
    GLint depthFunction = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    glDepthFunc(GL_LEQUAL);
    glLineWidth(2 * style.lineWidth);
    setColour(own);
    edges(!backFaces, eyeInMesh);
    glLineWidth(style.lineWidth);
    glDepthFunc(GLenum(depthFunction));
  }
  double size = db.Get<double>(SCENE, SCENE_BIGVTXSIZ);
  if (size == 0) size = 5;
  glPointSize(float(size * style.lineWidth));
  // Runs of consecutive vertices, unselected ones and then selected ones. A selected vertex stays in sight even when
  // only faces turned away use it.
  const std::vector<VertexRun> dots[2] = {
      VertexRuns(
          vertexCount,
          [&](size_t v) { return !(v < vertexFlags.size() && vertexFlags[v]) && (allVertices || marks[v] != 255); }),
      VertexRuns(std::min(vertexCount, vertexFlags.size()), [&](size_t v) { return vertexFlags[v] != 0; })};
  // Round dots, blended at their edges also over an opaque mesh, and passing where they lie on its faces and wires.
  if (opaque) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glEnable(GL_POINT_SMOOTH);
  glDepthFunc(GL_LEQUAL);
  for (int group = 0; group < 2; ++group) {
    if (dots[group].empty()) continue;
    if (group == 0 && coloured)
      bindColours();
    else
      setColour(group ? selected : own);
    for (const VertexRun& run : dots[group]) glDrawArrays(GL_POINTS, GLint(run.first), GLsizei(run.count));
    arrays.Unbind(GMC_BIND_CLR);
  }
  glDepthFunc(GL_LESS);
  glDisable(GL_POINT_SMOOTH);
  glPointSize(1);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glPopClientAttrib();
}

IPoint ScreenTextureSize(int width, int height, bool npotTextures, int maxSize) {
  const auto side = [&](int size) {
    size = std::min(size, maxSize);
    if (npotTextures) return size;
    int power = 16;
    while (power < size) power *= 2;
    return power;
  };
  return {side(width), side(height)};
}

namespace {

/// The screen's grid in the camera's frame, and where each point lies on the picture (rows of the picture from the
/// bottom).
void ScreenGrid(const GLScreen& screen, std::vector<Vector3f>& corners, std::vector<std::array<float, 2>>& textures,
                int& n, int& m) {
  if (screen.sphere) {
    // Latitude from the top down, longitude from behind on the left round to behind on the right.
    n = 6 * screen.columns, m = 4 * screen.rows;
    const double r = screen.distance;
    for (int i = 0; i <= m && n >= 1 && m >= 1; ++i)
      for (int j = 0; j <= n; ++j) {
        const double latitude = (double(i) / m - 0.5) * M_PI, longitude = (double(j) / n - 0.5) * 2 * M_PI;
        corners.push_back(ToVector3f({r * std::cos(latitude) * std::sin(longitude), -r * std::sin(latitude),
                                      -r * std::cos(latitude) * std::cos(longitude)}));
        textures.push_back({float(j) / n, 1 - float(i) / m});
      }
    return;
  }
  n = screen.columns, m = screen.rows;
  const double t = std::tan(screen.fieldOfView / 2), d = screen.distance;
  for (int i = 0; i <= m && n >= 1 && m >= 1; ++i)
    for (int j = 0; j <= n; ++j) {
      MvPoint uv{(double(j) / n - 0.5) * 2, (double(i) / m - 0.5) * 2};
      if (screen.undistort) uv = screen.undistort(uv);
      corners.push_back(ToVector3f({uv.x * t * d, -uv.y * t * d / screen.aspect, -d}));
      textures.push_back({float(j) / n, 1 - float(i) / m});
    }
}

}  // namespace

void DrawProjectionScreenGL(GLEyeScope& eye, const GLScreen& screen, const PixelView& picture) {
  if (!picture.pixels || picture.width < 1 || picture.height < 1) return;
  std::vector<Vector3f> corners;
  std::vector<std::array<float, 2>> textures;
  int n = 0, m = 0;
  ScreenGrid(screen, corners, textures, n, m);
  if (n < 1 || m < 1) return;
  std::vector<uint32_t> triangles;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const uint32_t a = i * (n + 1) + j, b = a + 1, c = a + (n + 1), e = c + 1;
      triangles.insert(triangles.end(), {a, b, e, a, e, c});
    }
  eye.Place(screen.worldFromCamera);
  constexpr GLenum kFormats[] = {GL_RGB, GL_BGR, GL_RGBA, GL_BGRA, GL_RGBA};
  GLint maxSize = 2048;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  static const bool npot = HasNpotTextures();
  const int width = std::min(picture.width, int(maxSize)), height = std::min(picture.height, int(maxSize));
  const IPoint size = ScreenTextureSize(width, height, npot, maxSize);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT);
  glBindTexture(GL_TEXTURE_2D, texture);
  for (const GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
    glTexParameteri(GL_TEXTURE_2D, filter, GL_LINEAR);
  for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
    glTexParameteri(GL_TEXTURE_2D, wrap, GL_CLAMP_TO_EDGE);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT | GL_CLIENT_VERTEX_ARRAY_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, picture.rowBytes % 4 ? 1 : 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.rowBytes / picture.PixelBytes());
  // A picture of another size than its texture lies in the texture's lower left corner.
  glTexImage2D(GL_TEXTURE_2D, 0, screen.textureHasAlpha ? GL_RGBA8 : GL_RGB8, size.x, size.y, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, kFormats[int(picture.order)], GL_UNSIGNED_BYTE,
                  picture.pixels);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glScalef(float(width) / size.x, float(height) / size.y, 1);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  if (screen.textureHasAlpha) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);
  glDepthMask(screen.writesDepth ? GL_TRUE : GL_FALSE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(Vector3f), corners.data());
  glTexCoordPointer(2, GL_FLOAT, 0, textures.data());
  glDrawElements(GL_TRIANGLES, GLsizei(triangles.size()), GL_UNSIGNED_INT, triangles.data());
  glDepthMask(GL_TRUE);
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopClientAttrib();
  glPopAttrib();
  glDeleteTextures(1, &texture);
}

void DrawMeshToonGL(GLEyeScope& eye, MrvI& scene, int mesh, int frame, Map3D& map, const GLMeshStyle& style) {
  GMCacheMesh* cached = GMCache::GetMesh(scene, mesh, frame);
  if (!cached) return;
  const size_t vertexCount = size_t(cached->VertexCount());
  if (vertexCount == 0) return;
  // The outline is the one the view sees: contours and creases as this eye finds them.
  const ProjectedMesh seen(scene, mesh, frame, map);
  const std::vector<uint32_t> ends = seen.ComputeToonSegments();
  eye.Place(GetMeshTransform(scene, mesh, frame));
  const Color color = Color::FromPacked(seen.color);
  const float opacity = float(std::clamp(Db(scene).Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0));
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT | GL_POINT_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  if (opacity < 1) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }
  GMCache::Bind(*cached, GMC_BIND_VTX);
  glLineWidth((style.wireWidth + (style.occluded ? 1.0f : 0.0f)) * style.lineWidth);
  glColor4f(color.r, color.g, color.b, opacity);
  if (!ends.empty())
    glDrawRangeElements(GL_LINES, 0, GLuint(vertexCount - 1), GLsizei(ends.size()), GL_UNSIGNED_INT, ends.data());
  if (seen.ShowsVertices()) {
    // Every vertex as a dot, in its own colour when it has one and the mesh is not selected; the depth test hides
    // those behind.
    const std::span<const int> colors = seen.VertexColors();
    if (colors.size() == vertexCount) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(3, GL_UNSIGNED_BYTE, sizeof(int), colors.data());
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glPointSize(float(SceneWide(scene).SmallVertexSize() * style.lineWidth));
    // At most half a million points a call.
    constexpr size_t kBatch = 500000;
    for (size_t first = 0; first < vertexCount; first += kBatch)
      glDrawArrays(GL_POINTS, GLint(first), GLsizei(std::min(kBatch, vertexCount - first)));
  }
  GMCache::Unbind(*cached, GMC_BIND_VTX);
  glPopClientAttrib();
  glPopAttrib();
}
