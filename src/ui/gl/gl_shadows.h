// The OpenGL side of the perspective view's shadows. A mesh that catches shadows gets a shadow map per light: the
// catcher and the meshes that cast are drawn from the light as grey levels into a framebuffer of their own, read back
// as bytes and projected onto the catcher as an alpha texture in the scene's shadow colour. Without catchers, casting
// meshes are flattened onto the ground plane z = 0. Main thread, with the view's context current.
//
// Matrices are 4 x 4 floats, column-major as OpenGL takes them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/math/color.h"
#include "core/math/transform.h"
#include "core/math/vector.h"
#include "engine/mesh/mesh_cache.h"

class GLEyeScope;

using GLMatrix = std::array<float, 16>;

/// Column-major, of a transform whose points are row vectors.
GLMatrix ToGLMatrix(const Transform& transform);
/// a x b, as OpenGL multiplies them.
GLMatrix MultiplyGL(const GLMatrix& a, const GLMatrix& b);

/// A mesh as the shadow pass draws it.
struct ShadowMesh {
  std::span<const Vector3f> positions;
  MeshIndices triangles;
  Transform worldFromMesh;
  /// How dark the shadow it casts is, 0 to 1.
  float level = 1;
  /// Both faces are drawn; otherwise back faces are culled.
  bool backFaces = false;
};

/// The framebuffer that shadow maps are drawn into: an RGBA8 colour and a 32-bit depth renderbuffer, square.
class ShadowMapTarget {
 public:
  ShadowMapTarget() = default;
  ShadowMapTarget(const ShadowMapTarget&) = delete;
  ~ShadowMapTarget();

  bool Exists() const { return framebuffer_ != 0; }
  int Size() const { return size_; }

  /// Makes the framebuffer at `size` unless it exists; an incomplete one is released at once.
  friend void StartShadowOGL(ShadowMapTarget& target, int size);
  /// Releases the framebuffer and its renderbuffers.
  friend void EndShadowOGL(ShadowMapTarget& target);
  /// Binds it, remembering the framebuffer bound before, and clears it to black with the depth test on.
  void Bind();
  /// Binds the framebuffer that was bound before.
  void Unbind();
  /// The red channel of the map, size x size bytes, rows from the bottom.
  void Read(std::vector<uint8_t>& map) const;

 private:
  unsigned framebuffer_ = 0, colour_ = 0, depth_ = 0;
  int size_ = 0;
  int saved_ = -1;
};
void StartShadowOGL(ShadowMapTarget& target, int size);
void EndShadowOGL(ShadowMapTarget& target);

/// A view's shadow framebuffer and the memory its maps are read back into, kept between frames while the map size
/// stays. It lives with the other OpenGL objects of one context (MeshBuffers::shadowMaps) and goes with them.
struct ShadowMaps {
  ShadowMapTarget target;
  std::vector<uint8_t> map;
  int size = 0;  ///< of the map memory, pixels square
};
/// `wanted`, or OpenGL's largest texture size when that is smaller.
int LargestShadowMap(int wanted);

/// Draws one mesh into the bound shadow map as the light sees it, in grey `grey`: the catcher itself in 0, so that it
/// never shadows itself, and a caster in its level.
void CastShadowMap(const ShadowMapTarget& target, const GLMatrix& modelView, const GLMatrix& projection,
                   const ShadowMesh& mesh, float grey);
/// Lays a map over its catcher: `textureMatrix` takes the catcher's own coordinates to the map's, and each texel's
/// grey becomes the alpha of `color`.
void DrawCaughtShadow(GLEyeScope& eye, const ShadowMesh& catcher, const GLMatrix& textureMatrix,
                      std::span<const uint8_t> map, int size, const Color& color);
/// A caster flattened onto the ground by `flatten` (world to world), in `color` with its alpha.
void DrawGroundShadow(GLEyeScope& eye, const ShadowMesh& caster, const GLMatrix& flatten, const Color& color);
