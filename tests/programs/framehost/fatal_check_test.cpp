#include "programs/framehost/fatal_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <fstream>

#include "core/os/assertion.h"
#include "core/os/check_build_date.h"

// The check's text names the source below the product folder, with the source's date and the build's.
TEST(FatalCheck, TextNamesTheSourceBelowTheProductFolderWithItsDates) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string product = testing::TempDir() + "/fatal_check_product/";
  mkdir(product.c_str(), 0700);
  mkdir((product + "programs").c_str(), 0700);
  const std::string source = product + "programs/server.cpp";
  std::ofstream(source) << "int x;\n";
  const utimbuf stamp{86400 * 365 + 3723, 86400 * 365 + 3723};  // 1 January 1971, 01:02:03
  ASSERT_EQ(utime(source.c_str(), &stamp), 0);
  SetCheckBuildDate("Jan  1 2027 09:00:00");
  EXPECT_EQ(FailedCheckText("!\"known command\"", source.c_str(), 117, product),
            "!\"known command\" \rFile programs/server.cpp Line 117 \rModified Fri Jan  1 01:02:03 1971 Compiled Jan  "
            "1 2027 09:00:00");
  // A source that is not at hand has no date; one outside the folder keeps its whole path.
  EXPECT_EQ(FailedCheckText("a", "/nowhere/b.cpp", 3, product),
            "a \rFile /nowhere/b.cpp Line 3 \rModified  Compiled Jan  1 2027 09:00:00");
  SetCheckBuildDate("");
  EXPECT_EQ(ImminentCrashMessage("x \rFile y"),
            "Sorry, imminent crash detected:\rx \rFile y\r\rOK to halt? CANCEL to continue.");
}

TEST(FatalCheck, ProductFolderHoldsTheSources) {
  const std::string_view folder = ProductSourceFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(std::string_view(__FILE__).substr(0, folder.size()), folder);
  EXPECT_EQ(std::string_view(__FILE__).substr(folder.size()), "tests/programs/framehost/fatal_check_test.cpp");
}

// Without a display there is nobody to ask: the host says what failed and goes on.
TEST(FatalCheck, GoesOnWithoutADisplay) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  testing::internal::CaptureStderr();
  ImminentCrash("!\"known command\"", __FILE__, __LINE__);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Moravelle: Imminent Crash: Sorry, imminent crash detected:\r!\"known command\" \rFile "
                      "tests/programs/framehost/fatal_check_test.cpp Line "),
            said.npos)
      << said;
  EXPECT_NE(said.find("\r\rOK to halt? CANCEL to continue."), said.npos);
}
