#include "ui/gl/gl_error_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/base/folders.h"
#include "support/app/app_test.h"

namespace {

TEST(GLErrorLog, TheMessageNamesTheCodeThePlaceAndTheErrorsText) {
  EXPECT_EQ(GLErrorMessage(1280, "on StartShadowOGL() at gl_shadows.cpp:12"),
            "*** OpenGL error 1280 on StartShadowOGL() at gl_shadows.cpp:12: invalid enumerant");
  EXPECT_EQ(GLErrorMessage(77, "at x.cpp:1"), "*** OpenGL error 77 at x.cpp:1: ???");
}

class GLErrorLogTest : public AppTest {};

TEST_F(GLErrorLogTest, ErrorsGoToTheFileBesideTheLog) {
  LogGLError(1281, "on glTexImage2D()");
  LogGLError(1282, "at view.cpp:3");
  std::ifstream file(ApplicationFolder() + "/openglog.txt");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(),
            "*** OpenGL error 1281 on glTexImage2D(): invalid value\n"
            "*** OpenGL error 1282 at view.cpp:3: invalid operation\n");
}

}  // namespace
