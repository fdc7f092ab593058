// What the first-run panel stores as the Python executable.
#include "ui/window/first_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/core/python_along_path.h"

namespace {

// The shipped setting is a bare name; the test machine has Python 3 along PATH, as the program's scripts need.
TEST(FirstRunTest, ThePythonSettingMayBeANameAlongPathOrAPath) {
  const PythonAlongPath python;
  EXPECT_TRUE(IsAcceptedPythonSetting(""));
  EXPECT_TRUE(IsAcceptedPythonSetting("python3"));
  EXPECT_FALSE(IsAcceptedPythonSetting("no-such-python-here"));
  EXPECT_FALSE(IsAcceptedPythonSetting("/no/such/folder/python3"));
  // A file that exists but is no Python.
  EXPECT_FALSE(IsAcceptedPythonSetting("/bin/sh"));
}

}  // namespace
