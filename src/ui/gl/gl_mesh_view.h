// Meshes drawn by OpenGL itself through a 3-D eye, with depth: the fast way of the perspective view's canvas when it
// draws with OpenGL. The arrays come from the mesh cache and go to OpenGL as they are.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/math/color.h"
#include "core/math/ipoint.h"
#include "core/platform/batch_drawing.h"
#include "engine/raster/map3d_persp.h"
#include "engine/raster/mesh_render.h"
#include "ui/gl/view_canvas.h"

class MrvI;
class ViewCanvas;
struct MeshBuffers;
struct MeshTexture;

/// A lamp of the scene as OpenGL lights with it: a position (or for a directional lamp the direction it shines from)
/// in the world, and its colour.
struct GLLamp {
  Vector place;
  bool directional = false;
  Color color{1, 1, 1, 1};
  /// Fixed to the eye rather than placed in the world: the lamp of a scene without shown lights.
  bool fromEye = false;
  /// The scene light it stands for, -1 for none. Only the scene's first GL_MAX_LIGHTS lights shine, the hidden ones
  /// among them included, so that hiding a light never lets a later one in.
  int sceneLight = -1;
};

/// The lamp over the eye's shoulder, fixed to the eye, that lights a scene without lights of its own.
GLLamp EyeLamp();

/// While it lives, OpenGL projects through the eye with a depth buffer; the canvas gets its own state back after.
/// Without `clearDepth` what is drawn lies among what an earlier scope of the same eye drew.
class GLEyeScope {
 public:
  GLEyeScope(ViewCanvas& canvas, const PerspEye& eye, bool clearDepth = true);
  GLEyeScope(const GLEyeScope&) = delete;
  ~GLEyeScope();

  /// The lamps that light solid meshes (no more than OpenGL has), and the light that falls on everything. Without
  /// lamps one over the eye's shoulder lights them, unless `darkWithoutLamps`: then only the ambient light does.
  void Light(std::span<const GLLamp> lamps, const Color& ambient, bool darkWithoutLamps = false);
  /// Where the eye stands in the world.
  Vector EyePosition() const { return Transform::Invert(cameraFromWorld_).t; }
  /// Makes `worldFromModel` the transform of what is drawn next.
  void Place(const Transform& worldFromModel);
  /// What is drawn next passes the depth test only in front of what is already there, as the mesh passes start;
  /// the scope starts out passing at equal depth too.
  void PassInFrontOnly();
  /// The vertex buffers of the context drawn into; null when meshes go to OpenGL from memory.
  MeshBuffers* Buffers() const { return canvas_.MeshBufferStore(); }
  /// Device pixels for each of the canvas's logical pixels.
  double Scale() const { return canvas_.Scale(); }

 private:
  ViewCanvas& canvas_;
  Transform cameraFromWorld_;
  int lights_ = 0;
};

struct GLMeshStyle {
  MeshDisplay display = MeshDisplay::Wire;
  /// Solid faces also show their edges.
  bool outlined = false;
  /// The view's base line width, which outlines (twice it) and vertex dots are sized by.
  float lineWidth = 1;
  /// The width of wires and of a toon drawing's lines, in base widths.
  float wireWidth = 1;
  /// Wires are anti-aliased.
  bool smooth = false;
  /// Wires are hidden behind nearer faces (laid down first by a depth-only solid pass), one pixel wider.
  bool occluded = false;
  /// Wires are lit by the scene's lamps through the mesh's normals.
  bool lit = false;
};

/// A camera's footage on a screen in front of it: a grid of `columns` by `rows` cells at `distance` along its view,
/// across its field of view, each grid point moved to where the lens takes it undistorted (`undistort`, on normalised
/// image coordinates -1..1, y down; null for a lens without distortion). The picture is stretched over the grid.
/// A 360-degree shot is shown on a sphere of radius `distance` around the camera instead, of 4 x `rows` bands and
/// 6 x `columns` segments. A picture with alpha is blended over what lies behind.
struct GLScreen {
  Transform worldFromCamera;
  double fieldOfView = 1, aspect = 1, distance = 1;
  int columns = 1, rows = 1;
  std::function<MvPoint(const MvPoint&)> undistort;
  bool sphere = false;
  /// The screen is drawn among the see-through items, after the opaque scene.
  bool hasAlpha = false;
  /// The picture carries alpha: it is kept in an RGBA texture and blended over what lies behind.
  bool textureHasAlpha = false;
  /// A backdrop hides nothing that is drawn after it.
  bool writesDepth = true;
};
void DrawProjectionScreenGL(GLEyeScope& eye, const GLScreen& screen, const PixelView& picture);
/// The size of the texture that holds a picture: its own, within `maxSize` a side, or without non-power-of-two
/// textures each side rounded up to a power of two of at least 16.
IPoint ScreenTextureSize(int width, int height, bool npotTextures, int maxSize);

/// A mesh's outline alone, as the cartoon wireframe shows it: its contours, sharp creases and open borders as `map`
/// sees them, drawn by OpenGL with depth; `map` is left set up for the mesh.
void DrawMeshToonGL(GLEyeScope& eye, MrvI& scene, int mesh, int frame, Map3D& map, const GLMeshStyle& style);

/// A mesh's texture taken from the footage of the camera that `MESH_TXOBJ` names, as its `MESH_TXFRM` code says: a
/// fixed frame (0 or more), or the drawn frame projected from the camera (-1), through the mesh's texture coordinates
/// (-2), keyed by the shot's green screen (-3), with the shot's alpha (-4) or its roto mask's (-5). R, G, B, A bytes,
/// rows from the bottom; empty when the mesh takes no texture from a shot or the frame can't be had.
struct ShotTexture {
  /// Only the block of the frame that the mesh uses: `width` x `height` pixels from (x0, y0) of the whole frame,
  /// `imageWidth` x `imageHeight`.
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  int imageWidth = 0, imageHeight = 0, x0 = 0, y0 = 0;
  /// The texture's alpha is blended over what lies behind.
  bool blend = false;
  /// A front projection: the planes that give s, t and q from the mesh's own coordinates; s / q and t / q run from 0
  /// to 1 across the camera's image, and q is the depth in front of the camera.
  bool projected = false;
  std::array<std::array<double, 4>, 3> planes{};
};
/// The block is the one that the mesh's texture coordinates reach (`MESH_UVLO` to `MESH_UVHI`), or for a front
/// projection the one that the mesh's vertices fall on in the camera's image.
ShotTexture FetchShotTexture(MrvI& scene, int mesh, int frame);

/// A block of a frame in pixels, rows from the bottom.
struct PixelBlock {
  int x0 = 0, y0 = 0, width = 0, height = 0;
};
/// The pixels of a `width` x `height` frame that image positions from `low` to `high` (0 to 1 across the frame, the
/// part outside it left out) touch; an empty block when the window lies off the frame.
PixelBlock FrameBlockOfWindow(MvPoint low, MvPoint high, int width, int height);

/// A run of consecutive vertex indices, drawn by one call.
struct VertexRun {
  size_t first = 0, count = 0;
  bool operator==(const VertexRun&) const = default;
};
/// The longest runs of indices below `count` that `take` holds for, cut into pieces of at most `most`.
std::vector<VertexRun> VertexRuns(size_t count, const std::function<bool(size_t)>& take, size_t most = 500000);

/// Draws the mesh's edges as lines from the vertex array bound now, under the model-view matrix set now: every
/// flagged edge once, or with `cull` only those of the faces turned to the eye (`eyeInMesh`, in the mesh's own scaled
/// coordinates).
void DrawMeshEdgesGL(MrvI& scene, int mesh, int frame, bool cull, const Vector& eyeInMesh);
/// How a pass has a mesh's edges drawn: (cull, eye in the mesh's coordinates), as `DrawMeshEdgesGL` takes them.
using MeshEdgeDrawer = std::function<void(bool cull, const Vector& eyeInMesh)>;
/// One shown mesh at the frame, solid: in its colour (the selection colour when selected), lit by the scene's lamps,
/// with the view's `texture` for it when that holds an image, then its outline by `edges` and its vertices as dots
/// when asked. `depthOnly` writes the faces' depth alone, for wires that nearer faces hide.
void DrawMeshSolidGL(GLEyeScope& eye, MrvI& scene, int mesh, int frame, const GLMeshStyle& style,
                     const MeshTexture* texture, bool depthOnly, const MeshEdgeDrawer& edges);
/// One shown mesh at the frame as its wireframe, drawn by `edges`, in its colour or the selection colour; lit through
/// its normals when the style asks; its vertices as dots when asked.
void DrawMeshWireGL(GLEyeScope& eye, MrvI& scene, int mesh, int frame, const GLMeshStyle& style,
                    const MeshEdgeDrawer& edges);
/// The mesh being edited: its faces in its colour and the selected faces in the selection colour over them, then every
/// vertex the user can reach as a dot, the selected ones in the selection colour. `eyeInWorld` decides which faces
/// turn away from the eye, whose vertices stay hidden unless the mesh shows its back faces or all its vertices.
/// A solid edit mesh shows the `texture` made for this draw; its outline is drawn by `edges`.
void DrawEditMeshGL(GLEyeScope& eye, MrvI& scene, int mesh, int frame, const GLMeshStyle& style,
                    const Vector& eyeInWorld, const MeshTexture* texture, const MeshEdgeDrawer& edges);
