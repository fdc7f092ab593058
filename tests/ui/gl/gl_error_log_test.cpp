#include "ui/gl/gl_error_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The file is the process's, kept from its first error on: the case writes in a run of its own, so that no error of
// an earlier case (or an earlier run of this one) has opened it in another user folder.
TEST_F(GLErrorLogTest, ErrorsGoToTheFileBesideTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        LogGLError(1281, "on glTexImage2D()");
        LogGLError(1282, "at view.cpp:3");
        std::ifstream file(ApplicationFolder() + "/openglog.txt");
        std::stringstream text;
        text << file.rdbuf();
        const bool written = text.str() ==
                             "*** OpenGL error 1281 on glTexImage2D(): invalid value\n"
                             "*** OpenGL error 1282 at view.cpp:3: invalid operation\n";
        if (!written) std::fprintf(stderr, "openglog.txt holds \"%s\"", text.str().c_str());
        std::_Exit(written ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The file is tried once a run: when it can't be made, later errors go to the log alone, even once it could be.
TEST_F(GLErrorLogTest, AFileThatCannotBeMadeIsNotTriedAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string missing = folder.File("missing"), present = folder.Path();
  EXPECT_EXIT(
      {
        setenv("MORAVELLE_USER_FOLDER", missing.c_str(), 1);
        LogGLError(1280, "at a.cpp:1");
        setenv("MORAVELLE_USER_FOLDER", present.c_str(), 1);
        LogGLError(1281, "at a.cpp:2");
        std::_Exit(std::filesystem::exists(present + "/openglog.txt") ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  // Here, in a run of its own, the first error makes the file and the next goes into it as well.
  EXPECT_EXIT(
      {
        setenv("MORAVELLE_USER_FOLDER", present.c_str(), 1);
        LogGLError(1280, "at a.cpp:1");
        setenv("MORAVELLE_USER_FOLDER", missing.c_str(), 1);
        LogGLError(1281, "at a.cpp:2");
        std::ifstream file(present + "/openglog.txt");
        std::stringstream text;
        text << file.rdbuf();
        std::_Exit(text.str() ==
                           "*** OpenGL error 1280 at a.cpp:1: invalid enumerant\n"
                           "*** OpenGL error 1281 at a.cpp:2: invalid value\n"
                       ? 0
                       : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
