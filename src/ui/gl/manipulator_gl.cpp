// The manipulator drawn by OpenGL in a 3-D pass: its lines and solids are depth-tested against what the pass has drawn,
// and its cones and cubes shaded by the pass's lamps.

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "ui/gl/gl_mesh_view.h"
#include "ui/gl/transform_manipulator.h"

void TransformManipulator::DrawGL(GLEyeScope& scope, const ManipulatorEye& eye, bool lit) const {
  const std::vector<ManipulatorPiece> pieces = Pieces(eye);
  if (pieces.empty()) return;
  // The pieces are in world coordinates.
  scope.Place(Transform{});
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  std::vector<float> vertices, normals;
  const auto floats = [](std::vector<float>& out, const std::vector<Vector>& points) {
    out.clear();
    for (const Vector& p : points) out.insert(out.end(), {float(p.x), float(p.y), float(p.z)});
  };
  for (const ManipulatorPiece& piece : pieces) {
    glColor4f(piece.color.r, piece.color.g, piece.color.b, piece.color.a);
    if (piece.kind == ManipulatorPiece::Kind::Triangles) {
      floats(vertices, piece.points);
      floats(normals, piece.normals);
      glEnableClientState(GL_VERTEX_ARRAY);
      glVertexPointer(3, GL_FLOAT, 0, vertices.data());
      const bool shaded = piece.solid && lit && normals.size() == vertices.size();
      if (shaded) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, normals.data());
        glEnable(GL_LIGHTING);
        glEnable(GL_COLOR_MATERIAL);
      }
      // Cones and cubes show their outside only; squares are seen from both sides.
      if (piece.solid) glEnable(GL_CULL_FACE);
      glDrawArrays(GL_TRIANGLES, 0, GLsizei(piece.points.size()));
      glDisable(GL_CULL_FACE);
      glDisable(GL_LIGHTING);
      glDisable(GL_COLOR_MATERIAL);
      glDisableClientState(GL_NORMAL_ARRAY);
      glDisableClientState(GL_VERTEX_ARRAY);
    } else {
      glLineWidth(float(std::max(1.0, eye.lineWidth * piece.widthScale)));
      glBegin(piece.kind == ManipulatorPiece::Kind::LineStrip ? GL_LINE_STRIP : GL_LINES);
      for (const Vector& p : piece.points) glVertex3d(p.x, p.y, p.z);
      glEnd();
    }
  }
  glLineWidth(1);
  glPopClientAttrib();
}
