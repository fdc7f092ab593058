// What a media reader tells of trouble reaches the user as a message box, also when it reads on a worker thread.
#include <gtest/gtest.h>

#include <thread>

#include "core/base/files.h"
#include "engine/color/color_map.h"
#include "support/app/app_test.h"

namespace {

class MediaMessagesTest : public AppTest {};

TEST_F(MediaMessagesTest, AReadersErrorIsShownInABox) {
  const std::string path = folder.File("broken.cube");
  ASSERT_TRUE(WriteWholeFile(path, "LUT_3D_SIZE 2\n0 0 0\nnot a number\n"));
  std::vector<std::string> shown;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    shown.push_back(text);
    return std::string("OK");
  });
  std::thread reader([&] { EXPECT_FALSE(ReadColorMapFile(path, false)); });
  reader.join();
  EXPECT_TRUE(drive::WaitUntil([&] { return !shown.empty(); })) << "no box";
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Error in colormap information file '" + path + "' line 3");
}

}  // namespace
