// The manipulator in the view's OpenGL pass: its lines and solids are depth-tested against what the pass has drawn and
// its cones and cubes shaded by the pass's lamps; or, in the view's pick pass, each handle handed to the view's pick
// test under its pick name.

#include <GL/gl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ui/gl/transform_manipulator.h"

namespace {

/// The depth weights of the pick test: lines win over the solids they lie on, the mesh's rectangle a little less so.
constexpr double kLineDepthWeight = 0.9999995, kSideDepthWeight = 0.999999, kSolidDepthWeight = 1.0;

/// The pick-name slot of a handle: the X, Y and Z handles (a plane square by its normal, every rectangle side with the
/// Y handles) and the outer circle.
int PickSlot(ManipulatorComponent component) {
  constexpr int kSlotOfKind[16] = {-1, 0, 1, 2, 2, 0, 1, 0, 1, 2, 0, 1, 2, 2, 0, 1};
  const int kind = int(component);
  if (kind >= 1 && kind <= 15) return kSlotOfKind[kind];
  if (kind >= 16 && kind <= 18) return 3;
  return 1;
}

}  // namespace

TransformManipulator::TransformManipulator(ManipulatorTriples* vertices, ManipulatorTriples* normals,
                                           ManipulatorPick pick, ManipulatorPixelOffset pixelOffset,
                                           ManipulatorPushTransform pushTransform, ManipulatorPopTransform popTransform,
                                           bool lit, const Transform* cameraTransform, int pickKind)
    : lit(lit),
      vertices_(vertices),
      normals_(normals),
      pick(std::move(pick)),
      pixelOffset(std::move(pixelOffset)),
      pushTransform(std::move(pushTransform)),
      popTransform(std::move(popTransform)),
      cameraTransform_(cameraTransform),
      pickKind_(pickKind) {}

void TransformManipulator::Draw(const ManipulatorDrawing& drawing) {
  const ManipulatorMode mode = drawing.mode;
  if (mode == ManipulatorMode::None) return;
  clickCentred = drawing.clickCentred && (mode == ManipulatorMode::Rotation || mode == ManipulatorMode::Scale);
  // A click anywhere starts a click-centred drag: no handle is there to pick.
  if (clickCentred && drawing.pickPass) return;
  frame_ = drawing.frame;
  objectTransform_ = drawing.objectTransform;
  if (!objectTransform_ || !cameraTransform_ || !vertices_ || !normals_)
    throw std::logic_error("The manipulator was drawn without its view.");
  HandlePass pass{drawing, pixelOffset, pushTransform, popTransform, [&](ManipulatorPiece&& piece) {
                    if (drawing.pickPass)
                      PickPiece(drawing, piece);
                    else
                      DrawPiece(drawing, piece);
                  }};
  pass.clickCentred = clickCentred;
  SetEye(pass, *cameraTransform_);
  if (drawing.pickPass) return DrawHandles(pass);

  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glLineWidth(float(std::max(1.0, drawing.lineWidth)));
  // Cones and cubes show their outside only; a mirrored frame turns their windings round.
  glCullFace(GL_BACK);
  glFrontFace(objectTransform_->Determinant() < 0 ? GL_CW : GL_CCW);
  glEnable(GL_CULL_FACE);
  // The squares are seen from both sides.
  pass.beforePlaneSquares = [] { glDisable(GL_CULL_FACE); };
  DrawHandles(pass);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glLineWidth(1);
  glPopClientAttrib();
}

void TransformManipulator::FillScratch(const ManipulatorPiece& piece) const {
  vertices_->clear();
  normals_->clear();
  vertices_->reserve(piece.points.size());
  normals_->reserve(piece.normals.size());
  for (const Vector& p : piece.points) vertices_->push_back({float(p.x), float(p.y), float(p.z)});
  for (const Vector& n : piece.normals) normals_->push_back({float(n.x), float(n.y), float(n.z)});
}

void TransformManipulator::DrawPiece(const ManipulatorDrawing& drawing, const ManipulatorPiece& piece) const {
  const double colour[4] = {piece.color.r, piece.color.g, piece.color.b, piece.color.a};
  glColor4dv(colour);
  if (piece.kind == ManipulatorPiece::Kind::Triangles) {
    FillScratch(piece);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices_->data());
    const bool shaded = piece.solid && lit && normals_->size() == vertices_->size();
    if (shaded) {
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, 0, normals_->data());
      glEnable(GL_LIGHTING);
      glEnable(GL_COLOR_MATERIAL);
    } else {
      glDisable(GL_LIGHTING);
    }
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices_->size()));
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    return;
  }
  if (piece.widthScale != 1) glLineWidth(float(std::max(1.0, drawing.lineWidth * piece.widthScale)));
  glBegin(piece.kind == ManipulatorPiece::Kind::LineStrip ? GL_LINE_STRIP : GL_LINES);
  for (const Vector& p : piece.points) {
    const double at[3] = {p.x, p.y, p.z};
    glVertex3dv(at);
  }
  glEnd();
  if (piece.widthScale != 1) glLineWidth(float(std::max(1.0, drawing.lineWidth)));
}

void TransformManipulator::PickPiece(const ManipulatorDrawing& drawing, const ManipulatorPiece& piece) const {
  // The back arcs of the rings are only drawn.
  if (piece.component == ManipulatorComponent::Null) return;
  FillScratch(piece);
  const int kind = int(piece.component);
  const bool solid = piece.kind == ManipulatorPiece::Kind::Triangles;
  const bool strip = piece.kind == ManipulatorPiece::Kind::LineStrip || piece.points.size() == 2;
  const int mode = solid ? GL_TRIANGLES : strip ? GL_LINE_STRIP : GL_LINES;
  const double weight = kind >= 19 && kind <= 22 ? kSideDepthWeight : solid ? kSolidDepthWeight : kLineDepthWeight;
  const int name = drawing.slotNames[PickSlot(piece.component)] + drawing.pickNameBase;
  pick(mode, 0, int(vertices_->size()), pickKind_, name, 0, piece.component, weight, nullptr);
}
