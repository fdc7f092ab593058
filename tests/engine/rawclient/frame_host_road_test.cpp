// The whole road of a camera raw frame: the test host started beside the program, its start identifier checked,
// frames decoded on its workers and handed over in shared memory.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/image/half.h"
#include "core/os/shared_memory.h"
#include "engine/formats/image_file.h"
#include "engine/rawclient/frame_host_reader.h"
#include "support/libs/bin_folder.h"

namespace {

// The test host's pattern: every sample a function of frame, position and channel (0 red, 1 green, 2 blue).
uint32_t Code(int frame, int x, int y, int channel) {
  return uint32_t(x * 7 + y * 13 + frame * 101 + channel * 1009) & 0xFFFF;
}

FrameHostOptions TestHost(int blockSize, int blockCount, int slots = 8) {
  FrameHostOptions options;
  options.type = kReaderTestHost;
  options.program = BinFolder() + "/framehost";
  options.settings = "4";
  options.slots = slots;
  options.blockSize = blockSize;
  options.blockCount = blockCount;
  options.connectTimeoutMs = 20000;  // generous: the machine may be loaded
  return options;
}

std::unique_ptr<AdvNetReader> OpenPattern(const std::string& name) {
  auto reader = CreateAdvNetReader(kReaderTestHost, name);
  if (auto* error = std::get_if<std::string>(&reader)) ADD_FAILURE() << *error;
  return reader.index() == 0 ? std::move(std::get<0>(reader)) : nullptr;
}

/// The first sample that differs from the pattern, as text; empty when all agree.
std::string FloatMismatch(const ImgBuffer& image, int frame) {
  std::vector<float> row(size_t(image.Width()) * 3);
  for (int y = 0; y < image.Height(); ++y) {
    image.GetRowFloat(0, y, image.Width(), row.data());
    for (int x = 0; x < image.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const float want = float(Code(frame, x, y, c)) / 65536;
        if (std::memcmp(&row[size_t(x) * 3 + size_t(c)], &want, 4) != 0)
          return "frame " + std::to_string(frame) + " at " + std::to_string(x) + "," + std::to_string(y);
      }
  }
  return {};
}

class FrameHostRoad : public ::testing::Test {
 protected:
  void TearDown() override { SetFrameHostOptions(kReaderTestHost, std::nullopt); }
};

}  // namespace

// A hundred 4096 × 2160 float frames, four readers at a time, through a pool that holds only two of them: every frame
// arrives bit for bit, so every block went back, and the pool's name is gone once the driver is.
TEST_F(FrameHostRoad, DeliversLargeFloatFramesBitIdenticalThroughSharedMemory) {
  SetFrameHostOptions(kReaderTestHost, TestHost(4 << 20, 54));
  std::unique_ptr<AdvNetReader> reader = OpenPattern("pattern:4096x2160:100");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Width(), 4096);
  EXPECT_EQ(reader->FrameCount(), 100);
  auto driver = std::get<0>(EnsureAdvDriver(kReaderTestHost));
  ASSERT_TRUE(driver->Pool());
  const std::string poolName = driver->Pool()->Name();
  const int host = driver->HostProcessId();
  EXPECT_GT(host, 0);
  EXPECT_TRUE(SharedMemoryExists(poolName));

  FetchOptions options;
  options.depth = kDepthFloat;
  std::atomic<int> next{0};
  std::vector<std::string> failures(4);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int frame; (frame = next++) < 100;) {
        ImgPtr image = reader->GetFrame(frame, options);
        if (!image)
          failures[size_t(t)] = "no frame " + std::to_string(frame) + ": " + reader->LastError();
        else if (image->Depth() != kDepthFloat || image->SourceDepth() != kDepthFloat)
          failures[size_t(t)] = "depth";
        else if (std::string bad = FloatMismatch(*image, frame); !bad.empty())
          failures[size_t(t)] = bad;
        else if (image->FindMeta("frame") != std::to_string(frame))
          failures[size_t(t)] = "metadata";
        if (!failures[size_t(t)].empty()) return;
      }
    });
  for (std::thread& thread : readers) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  reader.reset();
  driver.reset();
  SetFrameHostOptions(kReaderTestHost, std::nullopt);  // lets go of the last reference: the driver ends
  EXPECT_FALSE(SharedMemoryExists(poolName));
}

// Each storage depth through blocks and inline, with and without alpha: what the host decodes is what the image
// holds, and the reply's depth decides the image's.
TEST_F(FrameHostRoad, ConvertsEveryWireFormatIntoTheImage) {
  for (const bool pool : {true, false}) {
    SetFrameHostOptions(kReaderTestHost, pool ? TestHost(64 << 10, 32) : TestHost(0, 0));
    std::unique_ptr<AdvNetReader> reader = OpenPattern("pattern:70x9:3:alpha");
    ASSERT_TRUE(reader);
    for (const int depth : {kDepth8, kDepth16, kDepthHalf, kDepthFloat}) {
      SCOPED_TRACE(testing::Message() << "pool " << pool << " depth " << depth);
      FetchOptions options;
      options.depth = depth;
      options.wantAlpha = 1;
      options.rangeAdjust = 2;
      ImgPtr image = reader->GetFrame(2, options);
      ASSERT_TRUE(image) << reader->LastError();
      EXPECT_EQ(image->Depth(), depth);
      EXPECT_EQ(image->Frame(), 2);
      ASSERT_TRUE(image->HasAlpha());
      EXPECT_EQ(image->AlphaData()[5 * 70 + 3], uint8_t(3 + 15 + 2));
      EXPECT_EQ(image->FindMeta("pattern"), "test host");
      EXPECT_TRUE(image->HasMeta("empty"));
      if (depth >= kDepthHalf) {
        EXPECT_FLOAT_EQ(image->FloatScale(), 2);  // 2 stops: white at 2^(2/2)
      }
      std::vector<float> row(70 * 3);
      image->GetRowFloat(0, 4, 70, row.data());
      for (const int x : {0, 33, 69}) {
        const uint32_t code = Code(2, x, 4, 1);
        const float want = depth == kDepth8      ? float(code >> 8) / 255
                           : depth == kDepth16   ? float(code) / 65535
                           : depth == kDepthHalf ? float(code >> 6) / 1024
                                                 : float(code) / 65536;
        EXPECT_NEAR(row[size_t(x) * 3 + 1], want, 1e-6) << x;
      }
    }
  }
}

// Asking for a frame that the clip lacks, or of a clip that was never opened, fails that request only.
TEST_F(FrameHostRoad, RefusesUnknownClipsAndFrames) {
  SetFrameHostOptions(kReaderTestHost, TestHost(1 << 20, 8));
  auto missing = CreateAdvNetReader(kReaderTestHost, "not a pattern");
  ASSERT_EQ(missing.index(), 1u);
  EXPECT_EQ(std::get<1>(missing), "AdvNetOpen: reader failed to open file");  // the host's words go to the log
  std::unique_ptr<AdvNetReader> reader = OpenPattern("pattern:16x16:2");
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->GetFrame(2, {}));
  EXPECT_EQ(reader->LastError(), "invalid frame number");
  EXPECT_TRUE(reader->GetFrame(1, {}));
}

// A still is decoded on the host's receive thread; with too few free blocks it comes inline instead of waiting for
// blocks that only that thread could take back.
TEST_F(FrameHostRoad, ReadsStillsOnTheReceiveThread) {
  SetFrameHostOptions(kReaderTestHost, TestHost(1 << 20, 2));
  auto driver = std::get<0>(EnsureAdvDriver(kReaderTestHost));
  std::string message;
  FetchOptions options;
  options.depth = kDepthFloat;
  ImgPtr still = driver->ReadStill("pattern:512x512:1", options, message);  // 3 MB: more than the pool
  ASSERT_TRUE(still) << message;
  EXPECT_EQ(FloatMismatch(*still, 0), "");
  EXPECT_EQ(still->SourceDepth(), kDepthFloat);
}

// Once the frame hosts are installed, an ".ari" still is read through the ARRI host; a still the host can't read is
// none, with the host's reason logged.
TEST_F(FrameHostRoad, ReadsAriStillsThroughTheArriHost) {
  FrameHostOptions options = TestHost(1 << 20, 16);
  options.type = kReaderArri;
  SetFrameHostOptions(kReaderArri, options);
  InstallFrameHostReaders();
  FetchOptions fetch;
  fetch.depth = kDepthFloat;
  const ImgPtr still = ReadImageFile("pattern:64x32:1", fetch, ".ari");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->Width(), 64);
  EXPECT_EQ(FloatMismatch(*still, 0), "");
  EXPECT_FALSE(ReadImageFile("/nonexistent/still.ari", fetch));
  SetFrameHostOptions(kReaderArri, std::nullopt);
  SetRawStillReader(nullptr);
}

// A host that dies while frames are read: waiting readers get no image, the reader is no longer up to date, and the
// next use starts a new host.
TEST_F(FrameHostRoad, ReplacesAHostThatDied) {
  SetFrameHostOptions(kReaderTestHost, TestHost(1 << 20, 16));
  std::unique_ptr<AdvNetReader> reader = OpenPattern("pattern:64x64:5");
  ASSERT_TRUE(reader);
  auto driver = std::get<0>(EnsureAdvDriver(kReaderTestHost));
  ASSERT_EQ(kill(driver->HostProcessId(), SIGKILL), 0);
  while (!driver->IsDead()) std::this_thread::yield();
  EXPECT_FALSE(reader->GetFrame(0, {}));
  EXPECT_FALSE(reader->IsUpToDate());
  driver.reset();
  std::unique_ptr<AdvNetReader> again = OpenPattern("pattern:64x64:5");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->GetFrame(4, {}));
}

// The hosts of the camera raw formats start, connect back and say that their kit is absent, at once.
TEST_F(FrameHostRoad, VendorHostsSayThatTheirKitIsNotInstalled) {
  for (const char type : {kReaderArri, kReaderBraw, kReaderRed}) {
    FrameHostOptions options = FrameHostOptionsFor(type);
    options.program = BinFolder() + "/" + FrameHostProgram(type);
    options.connectTimeoutMs = 20000;
    SetFrameHostOptions(type, options);
    auto reader = CreateAdvNetReader(type, "/tmp/clip");
    ASSERT_EQ(reader.index(), 1u);
    EXPECT_EQ(std::get<1>(reader), "Failed to configure driver [SDK not installed]");
    SetFrameHostOptions(type, std::nullopt);
  }
}
