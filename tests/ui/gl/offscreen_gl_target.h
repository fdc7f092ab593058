// An offscreen OpenGL target for tests that read back what OpenGL was given.
#pragma once

#include <GL/gl.h>

#include "core/platform/application.h"
#include "core/platform/gl_view.h"

/// While it lives, a current offscreen target of its own, its viewport the whole target and both matrices the
/// identity.
class OffscreenGLTarget {
 public:
  OffscreenGLTarget() = default;
  OffscreenGLTarget(const OffscreenGLTarget&) = delete;
  ~OffscreenGLTarget() {
    if (target_) DestroyGLOffscreen(target_);
  }

  /// False when no target can be had.
  bool Make(int width, int height) {
    if (InitApplication() != 0) return false;
    target_ = CreateGLOffscreen(width, height);
    if (!target_ || !MakeGLOffscreenCurrent(target_)) return false;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
  }

 private:
  GLOffscreen* target_ = nullptr;
};
