// The OpenGL camera view's tooltips.
#pragma once

#include "ui/gl/ogl_tip.h"

class CamView;

/// Asks the camera view for its tip.
class CamGLttipHolder final : public GLViewTipHolder {
 public:
  CamGLttipHolder(CamView& view, const GLFont* font, IPoint clientSize);
};
