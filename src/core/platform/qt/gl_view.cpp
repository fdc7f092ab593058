// OpenGL views draw into a framebuffer object whose picture the window then paints. Unlike a
// QOpenGLWidget, such a view has its context before the window is shown, and leaves the rest of the
// top-level window on the plain raster path.
#include "core/platform/gl_view.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QThread>

#include "core/platform/application.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

// Each context the program makes carries a serial number of its own (CurrentGLContextSerial).
constexpr char kSerialProperty[] = "moravelleContextSerial";

}  // namespace

// A context together with the hidden surface it is made current on, so that it can be used with no
// window at all. Create must succeed before MakeCurrent is of use.
struct GLContext {
  bool Create(int alphaBits = 8, bool doubleBuffered = true, int depthBits = -1) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setAlphaBufferSize(alphaBits);
    // The default of -1 leaves the depth size to Qt, while 0 would be passed on as a request.
    if (depthBits >= 0) format.setDepthBufferSize(depthBits);
    format.setSwapBehavior(doubleBuffered ? QSurfaceFormat::DoubleBuffer : QSurfaceFormat::SingleBuffer);
    surface.setFormat(format);
    surface.create();
    context.setFormat(format);
    // Counted up before use, so the first context gets 1 and 0 stays free to mean that there is
    // none.
    static std::uint64_t serials = 0;
    context.setProperty(kSerialProperty, QVariant::fromValue(quint64(++serials)));
    return surface.isValid() && context.create();
  }
  bool MakeCurrent() { return QOpenGLContext::currentContext() == &context || context.makeCurrent(&surface); }

  // Declared before the context, so it is destroyed after it and outlives every use the context
  // makes of it.
  QOffscreenSurface surface;
  QOpenGLContext context;
};

struct GLView {
  HWND window = nullptr;
  int samples = 0;
  bool depth = true;
  GLContext gl;
  // Declared after gl, so both go before the context they belong to. The second exists only with
  // multisampling.
  std::unique_ptr<QOpenGLFramebufferObject> target, resolved;
  QImage picture;
  // True until the first flush, and again whenever the picture may no longer match what the window
  // should show.
  bool stale = true;
  bool overlaid = false;  ///< The window paints more than the picture.
  bool detached = false;  ///< The context no longer draws into the window.
};

namespace {

// The views alive now. Most public functions look a pointer up here before following it, which
// makes null or an already destroyed view harmless to them.
std::set<GLView*> views;

// The client area in device pixels: 400 by 300 at a scale of 2 gives 800 by 600.
QSize BackingSize(HWND window) { return ToQt(GetClientRect(window)).size() * GetWindowBackingScale(window); }

// Makes the view's context current and its framebuffer the drawing target, building a new one when
// the window's pixel size has changed. The old contents are lost then. A detached view still gets
// its context, but no framebuffer.
void Bind(GLView& view) {
  if (!view.gl.MakeCurrent() || view.detached) return;
  // A window with an empty client area still gets a framebuffer of one pixel, as OpenGL refuses
  // one without any.
  const QSize size = BackingSize(view.window).expandedTo({1, 1});
  if (!view.target || view.target->size() != size) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(view.depth ? QOpenGLFramebufferObject::CombinedDepthStencil
                                    : QOpenGLFramebufferObject::NoAttachment);
    format.setSamples(view.samples);
    // Only the first framebuffer sets the viewport, as OpenGL does when a context first meets a
    // window. After a resize the viewport is the drawing code's own to change.
    const bool first = !view.target;
    view.target = std::make_unique<QOpenGLFramebufferObject>(size, format);
    view.resolved = view.samples > 0 ? std::make_unique<QOpenGLFramebufferObject>(size) : nullptr;
    if (first) glViewport(0, 0, size.width(), size.height());
  }
  view.target->bind();
}

// Copies the framebuffer into the picture. The view's context must be current and its target made.
// The caller's scissor and pixel store settings are put back, and the target is bound again so
// that drawing can go on.
void ReadPicture(GLView& view) {
  glPushAttrib(GL_SCISSOR_BIT);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // The scissor test would clip the blit below and leave old pixels in the resolved copy.
  glDisable(GL_SCISSOR_TEST);
  for (const GLenum setting : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS}) glPixelStorei(setting, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Multisampled pixels cannot be read directly, so they are first resolved into the plain
  // framebuffer.
  if (view.resolved) QOpenGLFramebufferObject::blitFramebuffer(view.resolved.get(), view.target.get());
  (view.resolved ? view.resolved : view.target)->bind();
  const int width = view.target->width(), height = view.target->height();
  if (view.picture.size() != view.target->size()) view.picture = QImage(width, height, QImage::Format_RGB32);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, view.picture.bits());
  view.target->bind();
  glPopClientAttrib();
  glPopAttrib();

  constexpr QRgb kOpaque = 0xFF000000;
  // OpenGL gives the bottom row first and QImage wants the top one, so rows are swapped in pairs.
  // Rounding up takes in the middle row of an odd height: with 5 rows, y runs from 0 to 2 and row
  // 2 is swapped with itself. That keeps its place but still makes it opaque, as Format_RGB32
  // expects.
  for (int y = 0; y < (height + 1) / 2; ++y) {
    auto* upper = reinterpret_cast<QRgb*>(view.picture.scanLine(y));
    auto* lower = reinterpret_cast<QRgb*>(view.picture.scanLine(height - 1 - y));
    for (int x = 0; x < width; ++x) upper[x] = std::exchange(lower[x], upper[x] | kOpaque) | kOpaque;
  }
}

void PaintPicture(const GLView& view, QPainter& painter) {
  // The picture is in device pixels and the rectangle in window units, so at a scale of 2 an 800
  // by 600 picture fills 400 by 300 units without losing detail.
  painter.drawImage(ToQt(GetClientRect(view.window)), view.picture);
}

}  // namespace

void platform::InvalidateGLViews(const MacWindow& window) {
  for (GLView* view : views) {
    // A view already stale is passed over and asks for no further repaint here.
    if (view->stale || !IsWithin(window.handle, view->window)) continue;
    view->stale = true;
    NativeOf(view->window)->view->update();
  }
}

// Counts only drawing over an up-to-date picture. Nothing clears the flag, so from then on
// PaintUnchangedGLView declines for the rest of the view's life.
void platform::NoteDrawingOverGLView(GLView* view) { view->overlaid |= !view->stale; }

// Repaints from the last picture where that still holds. False means that nothing was painted and
// the view has to draw itself again; a changed window size is enough for that.
bool platform::PaintUnchangedGLView(GLView* view, QPainter& painter) {
  const bool good = !view->stale && !view->overlaid && view->picture.size() == BackingSize(view->window);
  if (good) {
    PaintPicture(*view, painter);
  } else {
    view->stale = true;
  }
  return good;
}

GLView* CreateGLView(const GLFormat& format, HWND window) {
  NativeWindow* native = NativeOf(window);
  if (!native) return nullptr;
  // A window has one view at most. The old one goes first, so a failure below leaves the window
  // with none.
  DestroyGLView(native->glView);
  auto view = std::make_unique<GLView>();
  view->window = window;
  view->samples = format.samples;
  view->depth = format.depthBits > 0;
  if (!view->gl.Create(format.alphaBits, format.doubleBuffered)) return nullptr;
  // The picture covers the whole client area, so Qt need not erase the background first.
  native->view->setAttribute(Qt::WA_OpaquePaintEvent);
  native->view->update();
  views.insert(view.get());
  // The window keeps a plain pointer; DestroyGLView is what frees the view.
  return native->glView = view.release();
}

void DestroyGLView(GLView* view) {
  if (!views.erase(view)) return;
  if (NativeWindow* native = NativeOf(view->window)) {
    native->glView = nullptr;
    native->view->setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
  // The framebuffers are freed by the delete, which needs their context current.
  view->gl.MakeCurrent();
  delete view;
}

void MakeGLViewCurrent(GLView* view) {
  if (views.contains(view)) {
    Bind(*view);
  } else {
    MakeGLContextCurrent(nullptr);
  }
}

// Ends a frame: takes the picture, then paints it at once if the window has a painter, else asks
// for a repaint that can use it. Does nothing before the first MakeGLViewCurrent or once detached,
// as there is no target.
void FlushGLView(GLView* view) {
  if (!views.contains(view) || !view->target || !view->gl.MakeCurrent()) return;
  ReadPicture(*view);
  view->stale = false;
  const NativeWindow* native = NativeOf(view->window);
  native->painter ? PaintPicture(*view, *native->painter) : native->view->update();
}

// Acts only on a null window, which detaches the view for good.
void SetGLViewDrawable(GLView* view, HWND window) {
  if (window || !views.contains(view)) return;
  // The framebuffers go with the current context restored; the context itself lives on.
  QOpenGLContext* const current = QOpenGLContext::currentContext();
  // Kept with the context, as Qt needs both to make it current again.
  QSurface* const surface = current ? current->surface() : nullptr;
  if (view->gl.MakeCurrent()) view->target.reset(), view->resolved.reset();
  view->detached = true;
  if (current && current != &view->gl.context) {
    current->makeCurrent(surface);
  } else if (!current) {
    // No context was current before, so none is left so. If it was the view's own, it stays
    // current.
    view->gl.context.doneCurrent();
  }
}

// Resizes only while the view's context is current; otherwise the next MakeGLViewCurrent does it.
void FitGLViewToClient(GLView* view) {
  if (views.contains(view) && QOpenGLContext::currentContext() == &view->gl.context) Bind(*view);
}

void GetGLViewBackingSize(HWND window, int* width, int* height) {
  const QSize size = NativeOf(window) && NativeOf(window)->glView ? BackingSize(window) : QSize(0, 0);
  *width = size.width();
  *height = size.height();
}

// Gives 0 before the first bind and after detaching. The number can change when a resize replaces
// the framebuffer.
unsigned GetGLViewFramebuffer(GLView* view) {
  return views.contains(view) && view->target ? view->target->handle() : 0;
}

GLContext* CreateGLContext(const GLFormat&) {
  if (!IsApplicationInitialised()) return nullptr;
  std::unique_ptr<GLContext> context;
  // The surface and context are made on the main thread whichever thread asks, and the result is
  // ready when this call returns.
  CallOnMainThread([&] {
    context = std::make_unique<GLContext>();
    if (!context->Create()) context.reset();
  });
  return context.release();
}

void MakeGLContextCurrent(GLContext* context) {
  if (context) {
    context->MakeCurrent();
  } else if (QOpenGLContext* current = QOpenGLContext::currentContext()) {
    current->doneCurrent();
  }
}

void DestroyGLContext(GLContext* context) {
  if (!context || !IsApplicationInitialised()) return;
  // A context is current per thread, so it is released on this one before the main thread deletes
  // it.
  if (QOpenGLContext::currentContext() == &context->context) context->context.doneCurrent();
  OnMainThread() ? delete context : PostToMainThread([context] { delete context; });
}

// Runs the body with the context already current on this thread, or with the global share context
// if there is none. False means that the body did not run.
bool RunWithShareGLContext(const std::function<void()>& body) {
  QOpenGLContext* const share = IsApplicationInitialised() ? QOpenGLContext::globalShareContext() : nullptr;
  if (!share || !share->isValid() || share->thread() != QThread::currentThread()) return false;
  QOpenGLContext* const remembered = QOpenGLContext::currentContext();
  QSurface* const rememberedSurface = remembered ? remembered->surface() : nullptr;
  QOffscreenSurface surface;
  if (!remembered) {
    surface.setFormat(share->format());
    surface.create();
    if (!surface.isValid() || !share->makeCurrent(&surface)) return false;
  }
  body();
  // The body may have left another context current. It is released before the temporary surface
  // goes.
  if (QOpenGLContext* const current = QOpenGLContext::currentContext()) current->doneCurrent();
  surface.destroy();
  if (remembered) remembered->makeCurrent(rememberedSurface);
  return true;
}

// Also gives 0 for a context made elsewhere, such as Qt's share context, which carries no serial.
std::uint64_t CurrentGLContextSerial() {
  const QOpenGLContext* const current = QOpenGLContext::currentContext();
  return current ? current->property(kSerialProperty).toULongLong() : 0;
}

struct GLOffscreen {
  GLContext gl;
  std::unique_ptr<QOpenGLFramebufferObject> target;
  GLuint depth = 0;  ///< The depth renderbuffer attached to the target.

  /// Attaches a depth renderbuffer of the target's size: 32-bit where the driver can complete the framebuffer with
  /// one, else the deepest it takes. False when the framebuffer is incomplete with each.
  bool AttachDepth() {
    QOpenGLFunctions& gl = *QOpenGLContext::currentContext()->functions();
    // Attaching below acts on whichever framebuffer is bound.
    if (!target->bind()) return false;
    gl.glGenRenderbuffers(1, &depth);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depth);
    for (const GLenum internal :
         {GLenum(GL_DEPTH_COMPONENT32), GLenum(GL_DEPTH_COMPONENT24), GLenum(GL_DEPTH_COMPONENT)}) {
      // Clears errors left from earlier calls, so that the check after the allocation reports only
      // its own.
      while (glGetError() != GL_NO_ERROR) {
      }
      gl.glRenderbufferStorage(GL_RENDERBUFFER, internal, target->width(), target->height());
      if (glGetError() != GL_NO_ERROR) continue;
      gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
      if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
        return true;
      }
    }
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return false;
  }
};

GLOffscreen* CreateGLOffscreen(int width, int height) {
  if (!IsApplicationInitialised() || !OnMainThread() || width < 1 || height < 1) return nullptr;
  auto offscreen = std::make_unique<GLOffscreen>();
  if (!offscreen->gl.Create(8, true, 32) || !offscreen->gl.MakeCurrent()) return nullptr;
  QOpenGLFramebufferObjectFormat format;
  // Qt adds no depth of its own, as AttachDepth supplies it.
  format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
  format.setInternalTextureFormat(GL_RGBA8);
  offscreen->target = std::make_unique<QOpenGLFramebufferObject>(QSize(width, height), format);
  if (!offscreen->target->isValid() || !offscreen->AttachDepth()) {
    // The depth renderbuffer is a bare OpenGL name that no destructor frees, so a half-made target
    // goes through the full clean-up.
    DestroyGLOffscreen(offscreen.release());
    return nullptr;
  }
  return offscreen.release();
}

void DestroyGLOffscreen(GLOffscreen* target) {
  if (!target) return;
  target->gl.MakeCurrent();
  if (target->depth) QOpenGLContext::currentContext()->functions()->glDeleteRenderbuffers(1, &target->depth);
  target->target.reset();
  target->gl.context.doneCurrent();
  delete target;
}

bool MakeGLOffscreenCurrent(GLOffscreen* target) {
  if (!target || !target->gl.MakeCurrent() || !target->target->bind()) return false;
  glViewport(0, 0, target->target->width(), target->target->height());
  return true;
}

// Writes four bytes per pixel, bottom row first, so 100 by 50 needs room for 20000 bytes. If the
// target cannot be made current the buffer is left untouched; otherwise the target stays current
// afterwards.
void ReadGLOffscreen(GLOffscreen* target, unsigned char* pixels) {
  if (!MakeGLOffscreenCurrent(target)) return;
  glFinish();
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  for (const GLenum setting : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS}) glPixelStorei(setting, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, target->target->width(), target->target->height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glPopClientAttrib();
}
