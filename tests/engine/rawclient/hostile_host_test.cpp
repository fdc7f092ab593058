// A frame host that breaks the protocol ends its own connection: the requests that wait fail with the reason, which
// reaches the shot, and nothing it sent is used to size a read or address memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/os/local_socket.h"
#include "engine/formats/media_report.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_readers.h"
#include "engine/rawclient/frame_host_reader.h"
#include "support/libs/bin_folder.h"

using namespace framewire;

namespace {

/// Plays a host in this process: answers Configure, ShareMemory and Open properly, and frame requests as `frame`
/// (or Open as `open`, when set) says.
class FakeHost {
 public:
  using Reply = std::function<std::string(const RequestHeader& request)>;

  FakeHost(Reply frame, Reply open = {}, bool impostor = false)
      : frame_(std::move(frame)), open_(std::move(open)), impostor_(impostor) {}
  ~FakeHost() {
    if (thread_.joinable()) thread_.join();
  }

  int Launch(int port, const std::string& identifier) {
    thread_ = std::thread([this, port, identifier] { Serve(port, impostor_ ? std::string("0badf00d") : identifier); });
    return int(getpid());
  }

  void WaitConnected() { connected_.get_future().wait(); }
  /// The clips that Close requests named, in order.
  std::vector<int> Closed() {
    std::lock_guard hold(closedLock_);
    return closed_;
  }
  /// The host hangs up right after its first frame reply (or its `frames`-th frame request), whole or cut short.
  void HangUpAfterFrame(int frames = 1) { hangUpAfterFrames_ = frames; }

  static std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }
  static std::string Text(const std::string& text) {
    const int32_t length = int32_t(text.size() + 1);
    return Bytes(&length, 4) + text + '\0';
  }

 private:
  void Serve(int port, const std::string& identifier) {
    const int socket = ConnectToLoopback(port);
    if (socket < 0) return connected_.set_value();
    WireStream stream(socket);
    stream.QueueText(identifier);
    stream.Flush();
    connected_.set_value();
    for (RequestHeader request; stream.Read(&request, sizeof request);) {
      ReplyHeader header;
      header.command = request.command;
      header.slot = request.slot;
      std::string reply;
      if (request.command == kConfigure || request.command == kShareMemory || request.command == kOpen) {
        if (!stream.ReadText()) break;
        if (request.command == kOpen && open_) {
          reply = open_(request);
        } else if (request.command == kOpen) {
          header.clip = 1, header.width = 64, header.height = 64;
          const OpenRecord record{5, 1, 24};
          reply = Bytes(&header, sizeof header) + Bytes(&record, sizeof record);
        } else {
          reply = Bytes(&header, sizeof header);
        }
      } else if (request.command == kGetFrame) {
        FrameRequestParams params;
        if (!stream.Read(&params, sizeof params)) break;
        reply = frame_(request);
        if (hangUpAfterFrames_ && ++framesAsked_ == hangUpAfterFrames_) {
          SendAll(socket, reply);
          break;
        }
      } else if (request.command == kClose) {
        // The one clip this host opens is 1; any other is unknown to it, as the real host says.
        {
          std::lock_guard hold(closedLock_);
          closed_.push_back(request.clip);
        }
        const std::string text = request.clip == 1 ? std::string() : std::string("no such clip") + '\0';
        header.clip = -1;
        header.textLength = int32_t(text.size());
        reply = Bytes(&header, sizeof header) + text;
      } else if (request.command == kFreeRemBlocks) {
        std::vector<int32_t> blocks(static_cast<size_t>(std::max(request.argument, 0)));
        if (!stream.Read(blocks.data(), blocks.size() * 4)) break;
        continue;
      } else {
        continue;
      }
      if (!SendAll(socket, reply)) break;
    }
    CloseSocket(socket);
  }

  Reply frame_, open_;
  bool impostor_;
  int hangUpAfterFrames_ = 0, framesAsked_ = 0;
  std::mutex closedLock_;
  std::vector<int> closed_;
  std::promise<void> connected_;
  std::thread thread_;
};

FrameHostOptions Played(FakeHost& host, char type = kReaderTestHost) {
  FrameHostOptions options;
  options.type = type;
  options.program = "played by the test";
  options.slots = 6;
  options.blockSize = 64 << 10;
  options.blockCount = 16;
  options.connectTimeoutMs = 20000;
  options.launch = [&host](int port, const std::string& identifier) { return host.Launch(port, identifier); };
  return options;
}

/// A 64 × 64 float frame reply with its fields changed by `edit`; a block list or inline pixels as the header says.
FakeHost::Reply Frame(std::function<void(ReplyHeader&)> edit, std::string tail = {}) {
  return [edit, tail](const RequestHeader& request) {
    ReplyHeader header;
    header.command = request.command;
    header.slot = request.slot;
    header.clip = request.clip;
    header.argument = request.argument;
    header.format = kRgbFloat;
    header.depth = kDepthFloat;
    header.width = 64;
    header.height = 64;
    header.blockCount = 1;
    edit(header);
    return FakeHost::Bytes(&header, sizeof header) + tail;
  };
}

std::string Int(int32_t value) { return FakeHost::Bytes(&value, 4); }

struct HostileCase {
  const char* name;
  FakeHost::Reply reply;
  const char* reason;  // part of the text that the failed read gives
};

class HostileHost : public ::testing::Test {
 protected:
  /// The texts logged while it lives.
  struct LogLines {
    LogLines() {
      SetStatusLineSink([this](const std::string& text) {
        std::lock_guard lock(mutex);
        lines.push_back(text);
      });
    }
    ~LogLines() { SetStatusLineSink(nullptr); }
    std::vector<std::string> Taken() {
      std::lock_guard lock(mutex);
      return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  void TearDown() override {
    SetFrameHostOptions(kReaderTestHost, std::nullopt);
    SetFrameHostOptions(kReaderBraw, std::nullopt);
  }
};

}  // namespace

TEST_F(HostileHost, AFrameReplyThatBreaksTheProtocolEndsTheConnectionWithItsReason) {
  const HostileCase cases[] = {
      {"a block index outside the pool", Frame([](ReplyHeader&) {}, Int(99999)), "the block index 99999"},
      {"a block index given twice",
       Frame(
           [](ReplyHeader& h) {
             h.height = 200;
             h.blockCount = 3;
           },
           Int(1) + Int(2) + Int(1)),
       "the block index 1"},
      {"a block count of 2^31", Frame([](ReplyHeader& h) { h.blockCount = int32_t(0x80000000u); }),
       "a block count of -2147483648"},
      {"more blocks than the frame takes", Frame([](ReplyHeader& h) { h.blockCount = 0x7FFFFFFF; }),
       "a block count of 2147483647"},
      {"a metadata count of 2^31 - 1",
       Frame([](ReplyHeader& h) { h.blockCount = 0, h.width = 0, h.height = 0, h.metaCount = 0x7FFFFFFF; }),
       "a metadata count of 2147483647"},
      {"a text of 10001 bytes", Frame([](ReplyHeader& h) { h.blockCount = 0, h.width = 0, h.textLength = 10001; }),
       "a text of 10001 bytes"},
      {"a metadata text of 10001 bytes",
       Frame([](ReplyHeader& h) { h.blockCount = 0, h.width = 0, h.metaCount = 1; }, Int(10001)),
       "metadata with a text of 10001 bytes"},
      {"slot 40", Frame([](ReplyHeader& h) { h.slot = 40; }), "slot 40"},
      {"a pixel format that is none", Frame([](ReplyHeader& h) { h.format = 9; }), "the pixel format 9"},
      {"an inline frame of 12 GiB", Frame([](ReplyHeader& h) { h.width = h.height = 32768, h.blockCount = 0; }),
       "an inline frame of"},
      {"a reserved reply code", Frame([](ReplyHeader& h) { h.command = 21; }), "the code 21"},
      {"a text without its NUL", Frame([](ReplyHeader& h) { h.blockCount = 0, h.width = 0, h.textLength = 3; }, "abc"),
       "without its closing NUL"},
  };
  for (const HostileCase& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    FakeHost host(hostile.reply);
    SetFrameHostOptions(kReaderTestHost, Played(host));
    {
      auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
      ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
      std::unique_ptr<AdvNetReader> reader = std::move(std::get<0>(opened));
      EXPECT_FALSE(reader->GetFrame(0, {}));
      EXPECT_NE(reader->LastError().find(hostile.reason), std::string::npos) << reader->LastError();
      EXPECT_NE(reader->LastError().find("broke the protocol"), std::string::npos) << reader->LastError();
      EXPECT_FALSE(reader->IsUpToDate());
      EXPECT_FALSE(reader->GetFrame(1, {}));  // the connection stays ended
    }
    SetFrameHostOptions(kReaderTestHost, std::nullopt);
  }
}

// Replies addressed to no slot (any negative slot, whatever their code) are read whole and dropped; the frame asked
// for still arrives.
TEST_F(HostileHost, RepliesToNoSlotAreReadAndDropped) {
  const auto stray = [](int32_t slot, int32_t command, const std::string& text) {
    ReplyHeader header;
    header.slot = slot;
    header.command = command;
    header.textLength = int32_t(text.size() + 1);
    return FakeHost::Bytes(&header, sizeof header) + text + '\0';
  };
  const std::string strays = stray(-1, 0, "unstored") + stray(-7, kGetFrame, "no such slot") + stray(-1, 21, "odd");
  FakeHost host([&](const RequestHeader& request) { return strays + Frame([](ReplyHeader&) {}, Int(0))(request); });
  host.HangUpAfterFrame();  // the frame's reply is in before the connection ends
  SetFrameHostOptions(kReaderTestHost, Played(host));
  {
    auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
    ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
    std::unique_ptr<AdvNetReader> reader = std::move(std::get<0>(opened));
    EXPECT_TRUE(reader->GetFrame(0, {})) << reader->LastError();
  }
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
}

// Slots are handed out from the top: the first claim gets the highest slot, and a released slot is the next taken.
TEST_F(HostileHost, SlotsAreClaimedFromTheHighest) {
  FakeHost host(Frame([](ReplyHeader&) {}, Int(0)));
  host.HangUpAfterFrame();
  SetFrameHostOptions(kReaderTestHost, Played(host));
  {
    auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
    ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
    auto driver = EnsureAdvDriver(kReaderTestHost);
    ASSERT_EQ(driver.index(), 0u);
    AdvNetDriver& pool = *std::get<0>(driver);
    const int first = pool.GetFreeSlot(1), second = pool.GetFreeSlot(1);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 4);
    pool.ReleaseSlot(second);
    EXPECT_EQ(pool.GetFreeSlot(1), 4);
    pool.ReleaseSlot(4);
    pool.ReleaseSlot(first);
    EXPECT_TRUE(std::get<0>(opened)->GetFrame(0, {})) << std::get<0>(opened)->LastError();
  }
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
}

// A host that hangs up inside a reply, or before a request has its reply, fails the waiting request with what
// happened, in the receiver's own words, and every later request at once.
TEST_F(HostileHost, AHostThatHangsUpFailsTheWaitingRequestWithWhatHappened) {
  const HostileCase cases[] = {
      {"inside a frame reply, its pixels unsent", Frame([](ReplyHeader& h) { h.blockCount = 0, h.format = kRgbFloat; }),
       "AdvRdr Recv failure"},
      {"before the frame reply", [](const RequestHeader&) { return std::string(); }, "Receiver thread exited"},
  };
  for (const HostileCase& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    FakeHost host(hostile.reply);
    host.HangUpAfterFrame();
    SetFrameHostOptions(kReaderTestHost, Played(host));
    {
      auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
      ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
      std::unique_ptr<AdvNetReader> reader = std::move(std::get<0>(opened));
      EXPECT_FALSE(reader->GetFrame(0, {}));
      EXPECT_NE(reader->LastError().find(hostile.reason), std::string::npos) << reader->LastError();
      EXPECT_FALSE(reader->GetFrame(1, {}));
    }
    SetFrameHostOptions(kReaderTestHost, std::nullopt);
  }
}

// Of two requests waiting when the host hangs up inside the reply to one of them, that one learns that its reply
// was cut and the other that the receiver has ended.
TEST_F(HostileHost, TheRequestWhoseReplyWasCutIsToldApartFromTheOthers) {
  std::atomic<int> asked{0}, cutFrame{-1};
  FakeHost host([&](const RequestHeader& request) {
    if (asked++ == 0) return std::string();  // the first request asked waits on
    cutFrame = request.argument;
    return Frame([](ReplyHeader& h) { h.blockCount = 0; })(request);
  });
  host.HangUpAfterFrame(2);
  SetFrameHostOptions(kReaderTestHost, Played(host));
  {
    std::unique_ptr<AdvNetReader> readers[2];
    for (auto& reader : readers) {
      auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
      ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
      reader = std::move(std::get<0>(opened));
    }
    auto first = std::async(std::launch::async, [&] { return bool(readers[0]->GetFrame(0, {})); });
    auto second = std::async(std::launch::async, [&] { return bool(readers[1]->GetFrame(1, {})); });
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    ASSERT_TRUE(cutFrame == 0 || cutFrame == 1);
    EXPECT_EQ(readers[cutFrame]->LastError(), "AdvRdr Recv failure");
    EXPECT_EQ(readers[1 - cutFrame]->LastError(), "Receiver thread exited");
  }
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
}

// The first error of a driver is also a usage record; its block size is the one asked of the pool, also when the pool
// could not be made.
TEST_F(HostileHost, TheFirstErrorRecordsTheBlockSizeAskedOfThePool) {
  std::vector<MediaUsageProperties> records;
  SetMediaListeners({.recordUsage = [&](const std::string& event, const MediaUsageProperties& properties) {
    if (event == "AdvRdrError") records.push_back(properties);
  }});
  FakeHost host(Frame([](ReplyHeader&) {}));
  FrameHostOptions options = Played(host);
  options.blockSize = 1 << 30;
  options.blockCount = 1 << 20;  // a petabyte: no pool of that size can be mapped
  SetFrameHostOptions(kReaderTestHost, options);
  auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
  EXPECT_EQ(opened.index(), 1u);
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
  SetMediaListeners({});
  ASSERT_EQ(records.size(), 1u);
  const MediaUsageProperties expected = {{"ReaderType", "T"},
                                         {"Error", records[0][1].second},
                                         {"Slots", "6"},
                                         {"Blocksize", std::to_string(1 << 30)},
                                         {"NBlock", "-1"}};
  EXPECT_EQ(records[0], expected);
  EXPECT_TRUE(
      records[0][1].second == "Couldn't open shared memory: Couldn't CreateShared: Failed to map shared memory" ||
      records[0][1].second == "Couldn't open shared memory: Couldn't CreateShared: Failed to open shared memory")
      << records[0][1].second;
}

// A frame that the host refuses is no read error of the file: its text goes to the shot alone.
TEST_F(HostileHost, AFrameTheHostRefusesIsNotLoggedAsAReadError) {
  FakeHost host([](const RequestHeader& request) {
    ReplyHeader header;
    header.command = request.command;
    header.slot = request.slot;
    header.clip = request.clip;
    header.textLength = 12;
    return FakeHost::Bytes(&header, sizeof header) + std::string("no frame 7") + '\0' + '\0';
  });
  host.HangUpAfterFrame();
  SetFrameHostOptions(kReaderTestHost, Played(host));
  {
    auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
    ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
    NoteReadError("earlier", "an earlier failure");
    const std::string before = LastMediaError();
    EXPECT_FALSE(std::get<0>(opened)->GetFrame(7, {}));
    EXPECT_EQ(std::get<0>(opened)->LastError(), "no frame 7");
    EXPECT_EQ(LastMediaError(), before);
  }
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
}

// Opening a camera raw movie whose host breaks the protocol at the open: the shot's error is the opener's, the log
// says why.
TEST_F(HostileHost, TheShotSaysWhyItsHostFailed) {
  std::string path = (std::filesystem::temp_directory_path() / "hostile_XXXXXX.braw").string();
  const int file = mkstemps(path.data(), 5);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "raw", 3), 3);
  close(file);
  FakeHost host(Frame([](ReplyHeader&) {}), Frame([](ReplyHeader& h) { h.slot = 40; }));
  SetFrameHostOptions(kReaderBraw, Played(host, kReaderBraw));
  InstallFrameHostReaders();
  LogLines log;
  EXPECT_EQ(MakeShotReader(path)->FormatCode(), kReaderNoFile);
  const std::string why = WhyShotUnopened(path);
  EXPECT_TRUE(why.ends_with(": AdvNetOpen: reader failed to open file")) << why;
  const std::vector<std::string> lines = log.Taken();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.starts_with("the frame host broke the protocol") && line.find("slot 40") != std::string::npos;
  })) << ::testing::PrintToString(lines);
  unlink(path.c_str());
  SetFrameHostOptions(kReaderBraw, std::nullopt);
}

// Whoever connects first without the start identifier is refused; the host that was started still gets in.
TEST_F(HostileHost, RefusesAnImpostorThatConnectsFirst) {
  FakeHost impostor(Frame([](ReplyHeader&) {}), {}, true);
  FrameHostOptions options;
  options.type = kReaderTestHost;
  options.program = BinFolder() + "/framehost";
  options.settings = "2";
  options.blockSize = 1 << 20;
  options.blockCount = 4;
  options.connectTimeoutMs = 20000;
  std::optional<ChildProcess> real;
  options.launch = [&](int port, const std::string& identifier) {
    impostor.Launch(port, identifier);
    impostor.WaitConnected();  // the impostor is first: the host is started only once it has connected
    real = ChildProcess::Start({options.program, "-l", std::to_string(port), identifier});
    return real ? real->Id() : 0;
  };
  SetFrameHostOptions(kReaderTestHost, options);
  auto opened = CreateAdvNetReader(kReaderTestHost, "pattern:8x8:1");
  ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
  EXPECT_TRUE(std::get<0>(opened)->GetFrame(0, {}));
  opened = std::string();
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
}

TEST_F(HostileHost, AnImpostorAloneIsNoHost) {
  FakeHost impostor(Frame([](ReplyHeader&) {}), {}, true);
  FrameHostOptions options = Played(impostor);
  // The impostor has connected and sent its identifier before the wait begins, so the short wait sees it however
  // slowly its thread starts.
  options.launch = [&impostor](int port, const std::string& identifier) {
    const int process = impostor.Launch(port, identifier);
    impostor.WaitConnected();
    return process;
  };
  options.connectTimeoutMs = 1500;
  SetFrameHostOptions(kReaderTestHost, options);
  auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
  ASSERT_EQ(opened.index(), 1u);
  // Each refusal is logged as it happens; the reader's error is the plain one.
  EXPECT_EQ(std::get<1>(opened), "Failed to open socket");
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
}

// A clip that the host won't open: the reader's failure is the one text, the host's words are logged.
TEST_F(HostileHost, AClipTheHostWontOpenFailsWithTheOpenersText) {
  FakeHost host(Frame([](ReplyHeader&) {}), [](const RequestHeader& request) {
    ReplyHeader header;
    header.command = request.command;
    header.slot = request.slot;
    header.textLength = 13;
    const OpenRecord record{0, 1, 24};
    return FakeHost::Bytes(&header, sizeof header) + FakeHost::Bytes(&record, sizeof record) +
           std::string("no such clip") + '\0';
  });
  SetFrameHostOptions(kReaderTestHost, Played(host));
  LogLines log;
  auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
  ASSERT_EQ(opened.index(), 1u);
  EXPECT_EQ(std::get<1>(opened), "AdvNetOpen: reader failed to open file");
  const std::vector<std::string> lines = log.Taken();
  EXPECT_EQ(std::ranges::count(lines, "no such clip"), 1) << "the Open's text, not the Close's answer";
  // The reader that didn't open still closes its clip on the host, by the id the host's answer gave it.
  EXPECT_EQ(host.Closed(), std::vector<int>{-1});
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
}

// A reply cut short is logged as an abnormal end of the receiver, in those words alone.
TEST_F(HostileHost, AReplyCutShortIsLoggedAsAnAbnormalReceiverExit) {
  FakeHost host(Frame([](ReplyHeader& h) { h.blockCount = 0; }));
  host.HangUpAfterFrame();
  SetFrameHostOptions(kReaderTestHost, Played(host));
  LogLines log;
  {
    auto opened = CreateAdvNetReader(kReaderTestHost, "any clip");
    ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
    auto driver = EnsureAdvDriver(kReaderTestHost);
    ASSERT_EQ(driver.index(), 0u);
    EXPECT_FALSE(std::get<0>(opened)->GetFrame(0, {}));
  }
  SetFrameHostOptions(kReaderTestHost, std::nullopt);
  const std::vector<std::string> lines = log.Taken();
  EXPECT_EQ(std::ranges::count(lines, "Abnormal receiver exit"), 1) << ::testing::PrintToString(lines);
}

// A driver that ends with a slot still out has lost track of a request: a consistency failure.
TEST_F(HostileHost, ADriverEndingWithASlotOutIsAConsistencyFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FakeHost host(Frame([](ReplyHeader&) {}));
        SetFrameHostOptions(kReaderTestHost, Played(host));
        auto driver = EnsureAdvDriver(kReaderTestHost);
        if (driver.index() != 0) std::abort();
        std::get<0>(driver)->GetFreeSlot(1);
        driver = std::string();
        SetFrameHostOptions(kReaderTestHost, std::nullopt);
      },
      "a frame-host slot was not released before its driver ended");
}

// Types without a host of their own are refused by name.
TEST(FrameHostTypes, ProResRawHasNoHostToStart) {
  auto driver = EnsureAdvDriver(kReaderProResRaw);
  ASSERT_EQ(driver.index(), 1u);
  EXPECT_EQ(std::get<1>(driver), "EnsureAdvDriver: Invalid reader type 80");
}
