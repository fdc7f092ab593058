/*
 * Renders shadows with fixed-function OpenGL in two ways. For a caught shadow the order is
 * StartShadowOGL, Bind, a CastShadowMap for each mesh, Read, Unbind and then DrawCaughtShadow,
 * which uploads the bytes as a texture for one draw. DrawGroundShadow needs no map and draws the
 * caster straight into the view. Both ways share DrawTriangles, and each puts back the attributes
 * it pushes.
 */
#define GL_GLEXT_PROTOTYPES
#include "ui/gl/gl_shadows.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "ui/gl/gl_error_log.h"
#include "ui/gl/gl_mesh_buffers.h"
#include "ui/gl/gl_mesh_view.h"

GLMatrix ToGLMatrix(const Transform& xf) {
  // Each transform row is written as an OpenGL column, so a column vector (x, y, z, 1) comes out
  // as x * row[0] + y * row[1] + z * row[2] + t. The translation lands in elements 12 to 14.
  return {float(xf.row[0].x), float(xf.row[0].y), float(xf.row[0].z), 0,
          float(xf.row[1].x), float(xf.row[1].y), float(xf.row[1].z), 0,
          float(xf.row[2].x), float(xf.row[2].y), float(xf.row[2].z), 0,
          float(xf.t.x),      float(xf.t.y),      float(xf.t.z),      1};
}

GLMatrix MultiplyGL(const GLMatrix& a, const GLMatrix& b) {
  GLMatrix product{};
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      // Element (row, k) of a column-major matrix is at k * 4 + row. The sum runs in double and is
      // rounded to float once.
      for (int k = 0; k < 4; ++k) sum += double(a[k * 4 + row]) * b[column * 4 + k];
      product[column * 4 + row] = float(sum);
    }
  return product;
}

namespace {

GLint Binding() {
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  return bound;
}

void DrawTriangles(const ShadowMesh& mesh) {
  // Without positions the last index, size() - 1, would wrap round to a huge number.
  if (mesh.positions.empty() || mesh.triangles.empty()) return;
  if (!mesh.backFaces) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
  }
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  // The pointer is an address in memory only while no buffer is bound to GL_ARRAY_BUFFER; the
  // index pointer likewise needs GL_ELEMENT_ARRAY_BUFFER unbound.
  glVertexPointer(3, GL_FLOAT, sizeof(Vector3f), mesh.positions.data());
  glDrawRangeElements(GL_TRIANGLES, 0, GLuint(mesh.positions.size() - 1), GLsizei(mesh.triangles.size()),
                      GLIndexType(mesh.triangles), mesh.triangles.data());
  glPopClientAttrib();
  // Culling ends up off whatever it was on entry; the callers' pushed GL_ENABLE_BIT brings the
  // earlier setting back.
  glDisable(GL_CULL_FACE);
}

}  // namespace

int LargestShadowMap(int wanted) {
  // Starts at the wanted size, so a query that writes nothing leaves that size standing.
  GLint largest = wanted;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  return std::min(wanted, int(largest));
}

ShadowMapTarget::~ShadowMapTarget() { EndShadowOGL(*this); }

void StartShadowOGL(ShadowMapTarget& target, int size) {
  // An existing framebuffer keeps its size even when another is asked for; a new size takes
  // EndShadowOGL first.
  if (target.framebuffer_ || size < 1) return;
  const GLint previous = Binding();
  target.size_ = size;
  glGenFramebuffers(1, &target.framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer_);
  glGenRenderbuffers(1, &target.colour_);
  glBindRenderbuffer(GL_RENDERBUFFER, target.colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size, size);
  glGenRenderbuffers(1, &target.depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, target.depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, size, size);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.colour_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depth_);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Comes before the release of an incomplete target: EndShadowOGL would otherwise find the target
  // itself bound and go back to framebuffer 0 instead of the caller's.
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  // The next pass tries again.
  if (!complete) EndShadowOGL(target);
}

void EndShadowOGL(ShadowMapTarget& target) {
  if (!target.framebuffer_) return;
  const GLint previous = Binding();
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer_);
  for (const auto& [attachment, buffer] :
       {std::pair{GL_COLOR_ATTACHMENT0, &target.colour_}, std::pair{GL_DEPTH_ATTACHMENT, &target.depth_}}) {
    if (!*buffer) continue;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, buffer);
    *buffer = 0;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous == GLint(target.framebuffer_) ? 0 : previous));
  glDeleteFramebuffers(1, &target.framebuffer_);
  target.framebuffer_ = 0;
  target.size_ = 0;
}

void ShadowMapTarget::Bind() {
  // There is room for one saved binding, so a second Bind before Unbind would lose the caller's
  // framebuffer.
  saved_ = Binding();
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glClearColor(0, 0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // With lighting, blending and texturing off, the grey given to CastShadowMap is what lands in
  // the map, and where casters overlap the one nearest the light counts instead of their sum.
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  CheckGLError("BindShadowOGL");
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ShadowMapTarget::Unbind() {
  // Framebuffer 0 is a valid binding to return to, so -1 marks that no Bind is pending; popping
  // then would underflow the matrix and attribute stacks.
  if (saved_ < 0) return;
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(saved_));
  saved_ = -1;
  CheckGLError("UnbindShadowOGL");
}

// Reads whichever framebuffer is bound, so it belongs between Bind and Unbind.
void ShadowMapTarget::Read(std::vector<uint8_t>& map) const {
  map.resize(size_t(size_) * size_);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // Rows must be packed tightly: at the default alignment of 4, a map 6 pixels wide would take 8
  // bytes a row and overrun its 36 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, size_, size_, GL_RED, GL_UNSIGNED_BYTE, map.data());
  glPopClientAttrib();
}

void CastShadowMap(const ShadowMapTarget& target, const GLMatrix& modelView, const GLMatrix& projection,
                   const ShadowMesh& mesh, float grey) {
  glViewport(0, 0, target.Size(), target.Size());
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection.data());
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelView.data());
  // A grey of 0.6 is stored as 0.6 * 255 = 153, which DrawCaughtShadow later blends as 60% shadow
  // colour.
  glColor4f(grey, grey, grey, 1);
  DrawTriangles(mesh);
  CheckGLError("CastShadowMap");
}

void DrawCaughtShadow(GLEyeScope& eye, const ShadowMesh& catcher, const GLMatrix& textureMatrix,
                      std::span<const uint8_t> map, int size, const Color& color) {
  // A map shorter than size x size would make the texture upload read past its end.
  if (size < 1 || map.size() < size_t(size) * size) return;
  eye.Place(catcher.worldFromMesh);
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT |
               GL_TRANSFORM_BIT);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_TEXTURE_2D);
  // For an alpha-only texture GL_REPLACE keeps the drawn colour and takes the alpha from the
  // texel, so color.a plays no part.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  // The texture has a single level; the default minifying filter expects mipmaps and would leave
  // it incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Each texel's grey is how dark the shadow is there: the alpha over the shadow colour.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, size, size, 0, GL_ALPHA, GL_UNSIGNED_BYTE, map.data());
  glPopClientAttrib();
  // The texture coordinates are the rows of the texture matrix applied to the catcher's own coordinates.
  const GLenum coordinates[] = {GL_S, GL_T, GL_Q};
  const GLenum generators[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_Q};
  // Row 2, the depth, is left out because a 2D texture lookup uses only s / q and t / q. For t the
  // plane is elements 1, 5, 9 and 13 of the matrix.
  const int rows[] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    const GLfloat plane[4] = {textureMatrix[rows[i]], textureMatrix[4 + rows[i]], textureMatrix[8 + rows[i]],
                              textureMatrix[12 + rows[i]]};
    glTexGeni(coordinates[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(coordinates[i], GL_OBJECT_PLANE, plane);
    glEnable(generators[i]);
  }
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glColor4f(color.r, color.g, color.b, 1);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // The catcher's faces are drawn a second time at their own depth; the offset pulls them slightly
  // towards the eye so that they win over the first drawing.
  glPolygonOffset(-1, -1);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  DrawTriangles(catcher);
  // The attribute stack doesn't hold matrices, so the texture matrix is popped by itself, in its
  // own matrix mode.
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &texture);
}

void DrawGroundShadow(GLEyeScope& eye, const ShadowMesh& caster, const GLMatrix& flatten, const Color& color) {
  eye.Place({});
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
  // Each product goes on the right, so a vertex passes through worldFromMesh first, is flattened
  // in world coordinates next and meets the eye's transform last.
  glMultMatrixf(flatten.data());
  glMultMatrixf(ToGLMatrix(caster.worldFromMesh).data());
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glColor4f(color.r, color.g, color.b, color.a);
  // On the ground at z = 0, drawn a little in front of a floor there, as a caught shadow is: the flattened faces are
  // not the floor's, so at the same depth half their pixels would fall behind it. Where they overlap, each darkens
  // the ground again.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1, -1);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  DrawTriangles(caster);
  glPopAttrib();
}
