// OpenGL surfaces: desktop OpenGL, compatibility profile, with alpha, depth and stencil buffers.
//
// A view's context is usable as soon as it is made, whether or not the window is showing. The
// window draws in WM_PAINT: MakeGLViewCurrent, OpenGL calls, FlushGLView. Device-context drawing
// after the flush, and child windows, lie on top of the picture.
#pragma once

#include <cstdint>
#include <functional>

#include "core/platform/types.h"

struct GLView;
struct GLContext;

/// What a view asks of its framebuffer.
struct GLFormat {
  int samples = 0;  ///< For multisampling.
  /// 0 for none; otherwise a depth (and stencil) buffer as deep as the platform gives.
  int depthBits = 24;
  int alphaBits = 8;
  /// The picture is presented only when it is whole.
  bool doubleBuffered = true;
};

/// Covers the window's client area and follows its size. Null when OpenGL is not available. It goes
/// with its window; a stale pointer is harmless.
GLView* CreateGLView(const GLFormat& format, HWND window);
void DestroyGLView(GLView* view);
/// Binds the context and the view's framebuffer; null releases the current context.
void MakeGLViewCurrent(GLView* view);
/// Presents what was drawn.
void FlushGLView(GLView* view);
void FitGLViewToClient(GLView* view);
/// A null window takes the window away from the view's context: it keeps its objects but draws nothing that the
/// window shows, as before the view goes. With a window nothing happens.
void SetGLViewDrawable(GLView* view, HWND window);
/// In device pixels; 0 x 0 without a view.
void GetGLViewBackingSize(HWND window, int* width, int* height);
/// A view draws into a framebuffer object: bind this one, never 0, to return to it.
unsigned GetGLViewFramebuffer(GLView* view);

/// A context without a surface, for drawing into framebuffer objects. Make it on the main thread;
/// it can then be current on any one thread at a time.
GLContext* CreateGLContext(const GLFormat& format = {});
void MakeGLContextCurrent(GLContext* context);
void DestroyGLContext(GLContext* context);

/// Runs `body` with an OpenGL context current on the calling thread: the one already current, else the application's
/// share context on a surface of its own; afterwards no context is current but the one that was before, on its
/// surface. Runs nothing and answers false without the application or its share context, or on a thread the share
/// context does not belong to.
bool RunWithShareGLContext(const std::function<void()>& body);
/// A number that names the current OpenGL context among all those the program makes, never given to another; 0 without
/// a current context or for one the program did not make. Objects made in a context are valid while it is current.
std::uint64_t CurrentGLContextSerial();

/// A context of its own with a framebuffer of colour (RGBA, 8 bits) and depth, for pictures drawn without a window.
/// Null when OpenGL is not available. Main thread.
struct GLOffscreen;
GLOffscreen* CreateGLOffscreen(int width, int height);
void DestroyGLOffscreen(GLOffscreen* target);
/// Binds its context and framebuffer, with the viewport over the whole of it.
bool MakeGLOffscreenCurrent(GLOffscreen* target);
/// What was drawn: width x height R, G, B, A bytes, rows from the bottom. `pixels` must hold them.
void ReadGLOffscreen(GLOffscreen* target, unsigned char* pixels);
