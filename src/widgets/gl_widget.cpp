/*
 * Hosts an OpenGL view in a widget and keeps its projection matched to the window's device pixels.
 * The first resize creates the context, and each resize refreshes the view, the cached size and,
 * if there is something to draw on, the projection. Painting relies on that state: it makes the
 * context current, draws and swaps, or falls back to the plain widget while there is no valid
 * context or the host reports a busy scene.
 */
#include "widgets/gl_widget.h"

#include <GL/gl.h>

#include <algorithm>
#include <source_location>
#include <string>

#include "core/base/log.h"
#include "core/platform/gl_view.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/toolkit_host.h"

namespace {

class OpenGLContext : public GLWidget::IGLContext {
 public:
  explicit OpenGLContext(HWND window) : view_(CreateGLView({}, window)), window_(window) {}
  ~OpenGLContext() override {
    // The drawable is detached and no view is left current before the view is destroyed.
    if (!view_) return;
    MakeGLViewCurrent(view_);
    SetGLViewDrawable(view_, nullptr);
    MakeGLViewCurrent(nullptr);
    DestroyGLView(view_);
  }

  bool IsValid() const override { return view_; }
  void MakeCurrent() override { MakeGLViewCurrent(view_); }
  void SwapBuffers() override { FlushGLView(view_); }
  void UpdateSize() override {
    if (view_) FitGLViewToClient(view_);
  }
  IPoint BackingSize() const override {
    IPoint size;
    GetGLViewBackingSize(window_, &size.x, &size.y);
    return size;
  }

 private:
  GLView* view_;
  HWND window_;
};

}  // namespace

void GLWidget::ResizeEvent(SizeEvent&) {
  if (!context) context = std::make_unique<OpenGLContext>(window);
  context->UpdateSize();
  backingSize = context->BackingSize();
  // Leaving here keeps the previous scale factors and spares the next line a division by zero.
  if (!context->IsValid() || backingSize.x <= 0 || backingSize.y <= 0) return;
  // The longer sides are compared: 800 by 600 points on 1600 by 1200 pixels give 0.5.
  pointsPerPixel = float(std::max(Width(), Height())) / std::max(backingSize.x, backingSize.y);
  scaledPointsPerPixel = pointsPerPixel * scale;
  context->MakeCurrent();
  glViewport(0, 0, backingSize.x, backingSize.y);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, backingSize.x, backingSize.y - 1, -1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void GLWidget::MoveEvent() {
  if (context) context->UpdateSize();
}

void GLWidget::PaintEvent() {
  const auto& busy = TheToolkitHost().sceneBusy;
  if (!context || !context->IsValid() || (busy && busy())) return Widget::PaintEvent();
  context->MakeCurrent();
  PaintGL();
  context->SwapBuffers();
  // With the preference off, OpenGL is not asked and the frame counts as free of errors.
  const GLenum error = PrefBool(Pref::shoglerr) ? glGetError() : GL_NO_ERROR;
  if (error == GL_NO_ERROR) return;
  const std::source_location place = std::source_location::current();
  const std::string where = "at " + std::string(place.file_name()) + " line " + std::to_string(place.line());
  if (const auto& report = TheToolkitHost().glError) return report(error, where);
  LogErrorf("OpenGL error %u %s", unsigned(error), where.c_str());
}
