// The offscreen target a preview renders into keeps a 32-bit depth buffer, so the depth channel it writes out
// holds the precision of a float read.
#include <gtest/gtest.h>

#include <cmath>

#include <GL/gl.h>

#include "core/platform/gl_view.h"
#include "support/windows/window_driver.h"

namespace {

using OffscreenDepth = WindowTest;

TEST_F(OffscreenDepth, TheTargetsDepthBufferHas32Bits) {
  GLOffscreen* target = CreateGLOffscreen(33, 17);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(MakeGLOffscreenCurrent(target));
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  EXPECT_EQ(bits, 32);
  // A depth cleared to a value between two 24-bit steps reads back nearer it than a 24-bit buffer could hold.
  const double between = (1677721.0 + 0.5) / 16777215.0;
  glClearDepth(between);
  glClear(GL_DEPTH_BUFFER_BIT);
  float depth = 0;
  glReadPixels(3, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_LT(std::abs(depth - between), 0.25 / 16777215.0) << depth;
  DestroyGLOffscreen(target);
}

}  // namespace
