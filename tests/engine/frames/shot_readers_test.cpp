// Which reader a shot's file gets, and what is said when none can read it.
#include "engine/frames/shot_readers.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "core/prefs/ids/footage_pref_ids.h"
#include "engine/frames/open_shot.h"
#include "support/core/media_tools.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"

namespace {

TEST(ShotReaders, AMotionJpegStreamOpensAsAMovie) {
  const TempFolder folder;
  RunTool(folder.Path(),
          "ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=24 -frames:v 12 -c:v mjpeg -f mjpeg "
          "camera.mjpeg");
  for (const char* name : {"camera.mjpeg", "CAMERA.MJPG"}) {
    SCOPED_TRACE(name);
    // The tool wrote the lower-case name, so it must come first in the list; the second pass
    // renames that same file and shows that the extension's case doesn't matter.
    if (std::string(name) != "camera.mjpeg") {
      ASSERT_EQ(std::rename(folder.File("camera.mjpeg").c_str(), folder.File(name).c_str()), 0);
    }
    const ReaderPtr reader = MakeShotReader(folder.File(name));
    ASSERT_NE(reader->FormatCode(), kReaderNoFile);
    EXPECT_EQ(reader->FrameCount(), 12);
    EXPECT_TRUE(reader->GetFrame(11, {}));
  }
}

TEST(ShotReaders, FootageThatDoesNotOpenSaysWhy) {
  const TempFolder folder;
  folder.Write("empty.mp4", "");
  folder.Write("damaged.mp4", std::string(4096, 'x'));
  folder.Write("notes.xyz", "words");
  // A single x is no PNG, so the advice to open an image in the folder can't depend on decoding
  // one.
  folder.Write("frames/a.png", "x");
  folder.Write("nothing/readme.txt", "x");
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder.File("missing.mp4"), "there is no such file"},
      {folder.File("frames"), "it is a folder: open one of the images in it"},
      {folder.Path() + "/nothing", "it is a folder, and holds no images or movies"},
      {folder.File("empty.mp4"), "the file is empty"},
      {folder.File("damaged.mp4"), "the movie can't be decoded"},
      {folder.File("notes.xyz"), ".xyz is not a kind of image this program reads"},
  };
  for (const auto& c : cases)
    EXPECT_NE(WhyShotUnopened(c.path).find(c.reason), std::string::npos) << WhyShotUnopened(c.path);
  // Root reads files whatever their mode, so the check would fail there. The same file was refused
  // above for its extension; without read permission that reason must come first, hence the match
  // at position 0.
  if (geteuid() != 0) {
    chmod(folder.File("notes.xyz").c_str(), 0);
    EXPECT_EQ(WhyShotUnopened(folder.File("notes.xyz")).rfind("the file can't be read", 0), 0u);
  }
}

TEST(ShotReaders, NamesWithoutFootageGetTheirStandInsFromTheName) {
  const TempFolder folder;
  const struct {
    std::string path;
    char kind;
    int width, height, frames;
    // A negative third value in the name is a pixel aspect, worked into the image's: 640 * 1.5 /
    // 480 = 2.0. A positive one is the image aspect itself, so 1.5 stays 1.5. A rate of -1 means
    // the row doesn't check it.
    double aspect, rate;
  } cases[] = {
      {"", kReaderNoFile, 1920, 1080, 10, 1920.0 / 1080, -1},
      {folder.File("empty_shot_640_480_-1.5_100_25"), kReaderEmptyShot, 640, 480, 100, 2.0, 25},
      {folder.File("empty_shot_1920_1080_1.77778_100_24"), kReaderEmptyShot, 1920, 1080, 100, 1.77778, 24},
      // Text after the fifth value is not read.
      {folder.File("empty_shot_640_480_1.5_100_25.mov"), kReaderEmptyShot, 640, 480, 100, 1.5, 25},
      // Four values, the prefix in capitals, or a size or length no footage has, is a name like any other: no such
      // file.
      {folder.File("empty_shot_0_480_1.5_100_25"), kReaderNoFile, 1920, 1080, 10, 1920.0 / 1080, -1},
      {folder.File("empty_shot_640_70000_1.5_100_25"), kReaderNoFile, 1920, 1080, 10, 1920.0 / 1080, -1},
      {folder.File("empty_shot_640_480_1.5_0_25"), kReaderNoFile, 1920, 1080, 10, 1920.0 / 1080, -1},
      {folder.File("empty_shot_640_480_1.333_100"), kReaderNoFile, 1920, 1080, 10, 1920.0 / 1080, -1},
      {folder.File("EMPTY_SHOT_640_480_1_100_25"), kReaderNoFile, 1920, 1080, 10, 1920.0 / 1080, -1},
      {folder.File("missing.MOV"), kReaderNoFile, 1920, 1080, 10, 1920.0 / 1080, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ReaderPtr reader = MakeShotReader(c.path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->FormatCode(), c.kind);
    EXPECT_EQ(reader->Width(), c.width);
    EXPECT_EQ(reader->Height(), c.height);
    EXPECT_EQ(reader->FrameCount(), c.frames);
    EXPECT_DOUBLE_EQ(reader->ImageAspect(), c.aspect);
    // The rate without a file comes from a preference that this test doesn't set, so those rows
    // leave it out; the next test sets it.
    if (c.rate > 0) {
      EXPECT_DOUBLE_EQ(reader->FrameRate(), c.rate);
    }
    // A stand-in keeps the name, so that a later reopen asks about the same file.
    EXPECT_EQ(reader->FileName(), c.path);
    const ImgPtr frame = reader->GetFrame(3, {});
    ASSERT_TRUE(frame);
  }
}

// A shot without a file name runs at the default frame rate, however its reader is asked for.
TEST(ShotReaders, AShotWithoutAFileRunsAtTheDefaultFrameRate) {
  const ScopedPref rate(Pref::defaultFPS, 30.0);
  std::string none;
  // Both readers are made before the first pass of the loop, while the preference already holds
  // 30.
  for (const ReaderPtr& reader : {MakeShotReader(none), OpenReaderByName(none)}) {
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->FormatCode(), kReaderNoFile);
    EXPECT_DOUBLE_EQ(reader->FrameRate(), 30.0);
  }
}

}  // namespace
