// The frame hosts as the main program meets them: started with a port and an identifier, spoken to over the stream,
// and ending, without a crash, when the other side breaks the protocol.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "core/base/frame_host_wire.h"
#include "core/base/shared_frame_memory.h"
#include "core/os/local_socket.h"
#include "core/os/shared_memory.h"
#include "programs/framehost/host_main.h"
#include "programs/framehost/test/pattern.h"
#include "programs/framehost/vendor_decoders.h"
#include "support/libs/bin_folder.h"
#include "support/libs/grey_dng.h"

extern char** environ;
using namespace framewire;

namespace {

/// The main program's side, by hand: listens, starts the host and reads what it says.
class Client {
 public:
  explicit Client(const std::string& program) {
    listener_ = ListenOnLoopback(0, 4);
    const std::string port = std::to_string(SocketPort(listener_));
    std::vector<std::string> arguments = {BinFolder() + "/" + program, "-l", port, "c0ffee11"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&child_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) child_ = 0;
    if (child_ && WaitForSocket(listener_, false, 60000) == 1) socket_ = AcceptConnection(listener_);
    stream_.SetSocket(socket_);
  }
  ~Client() {
    if (socket_ >= 0) CloseSocket(socket_);
    CloseSocket(listener_);
    Ended();
  }

  bool Connected() const { return socket_ >= 0; }
  std::string Hello() { return stream_.ReadText().value_or("(none)"); }
  void Send(RequestHeader header, const std::string& payload = {}) {
    stream_.Queue(&header, sizeof header);
    stream_.Queue(payload.data(), payload.size());
    stream_.Flush();
  }
  static std::string Text(const std::string& text) {
    const int32_t length = int32_t(text.size() + 1);
    return std::string(reinterpret_cast<const char*>(&length), 4) + text + '\0';
  }
  /// A reply's header and its text; the pixels, blocks and metadata between them are skipped.
  std::optional<std::pair<ReplyHeader, std::string>> Reply() {
    ReplyHeader header;
    if (!stream_.Read(&header, sizeof header)) return std::nullopt;
    std::vector<char> skip;
    if (header.command == kOpen)
      skip.resize(sizeof(OpenRecord));
    else if (header.blockCount > 0)
      skip.resize(size_t(header.blockCount) * 4);
    else if (header.width > 0 && header.height > 0)
      skip.resize(size_t(header.width) * size_t(header.height) *
                  size_t(WireBytesPerPixel(header.format) + ((header.format & kAlphaFlag) ? 1 : 0)));
    if (!skip.empty() && !stream_.Read(skip.data(), skip.size())) return std::nullopt;
    body = std::move(skip);
    for (int i = 0; i < header.metaCount * 2; ++i)
      if (!stream_.ReadText()) return std::nullopt;
    std::string text(size_t(header.textLength), '\0');
    if (!stream_.Read(text.data(), text.size())) return std::nullopt;
    if (!text.empty()) text.pop_back();
    return std::pair(header, text);
  }
  std::string TextOf(std::optional<std::pair<ReplyHeader, std::string>> reply) {
    return reply ? reply->second : "(no reply)";
  }
  /// The host's exit status once it has ended, -1 when it was killed.
  int Ended() {
    if (!child_) return -1;
    int status = 0;
    const pid_t child = std::exchange(child_, 0);
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<char> body;  // of the last reply: its open record, blocks or inline pixels

  void Close() {
    CloseSocket(socket_);
    socket_ = -1;
  }

 private:
  int listener_ = -1, socket_ = -1;
  pid_t child_ = 0;
  WireStream stream_;
};

}  // namespace

TEST(FrameHostCommandLine, TakesTheLastCompleteListenGroup) {
  struct Case {
    std::vector<std::string> arguments;
    int port;
    const char* identifier;
  };
  const Case cases[] = {
      {{}, 55500, "hearme"},
      {{"-l", "6000", "abc", "-l", "6001", "def"}, 6001, "def"},
      {{"-l", "6000"}, 55500, "hearme"},
      {{"-x", "-l", " +7000z", "id"}, 7000, "id"},
      {{"-l", "port", "id"}, 0, "id"},
  };
  for (const Case& c : cases) {
    const FrameHostCommandLine line = ParseFrameHostCommandLine(c.arguments);
    EXPECT_EQ(line.port, c.port);
    EXPECT_EQ(line.identifier, c.identifier);
  }
}

TEST(FrameHostSettings, KeepWhatTheLineLeavesOut) {
  ArriSettings arri;
  ParseArriSettings("9,4", arri);
  EXPECT_EQ(arri.gpuMode, 9);
  EXPECT_EQ(arri.decoderCount, 4);
  EXPECT_EQ(arri.cpuThreadCount, 0);
  RedSettings red;
  ParseRedSettings("2,3,1,0,0,5,1024,2048,2,\"/tmp/Red Cache\"", red);
  EXPECT_EQ(red.workerCount, 2);
  EXPECT_EQ(red.gpuApi, 3);
  EXPECT_EQ(red.concurrentFrameCount, 5);
  EXPECT_EQ(red.timecodeSelect, 2);
  EXPECT_EQ(red.cacheFolder, "/tmp/Red Cache");
  RedSettings empty;
  ParseRedSettings("", empty);
  EXPECT_EQ(empty.gpuApi, -1);
  EXPECT_EQ(empty.workerCount, 8);
  EXPECT_EQ(empty.cacheFolder, "");
  BrawSettings braw;
  ParseBrawSettings("9,4,1", braw);
  EXPECT_EQ(braw.pipelineMask, 9);
  EXPECT_EQ(braw.bufferCount, 4);
  EXPECT_EQ(braw.ignoreAspect, 1);
}

// Each vendor host connects back with its identifier, takes its settings, and says that its kit is absent; what
// needs the kit is refused in its words, at once.
TEST(VendorHosts, AnswerThatTheirKitIsNotInstalled) {
  struct Case {
    const char* program;
    const char* settings;
    const char* still;
  };
  const Case cases[] = {
      {"ArriFrameHost", "1,4,0", "Arri file doesn't exist"},
      {"RedFrameHost", "4,9,0,0,0,3,4096,4096,0,\"\"", "Reading still images not supported"},
      {"BrawFrameHost", "1,10,1", "Reading still images not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Client client(c.program);
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.Hello(), "c0ffee11");
    client.Send({kConfigure, 0, kNoClip, -1}, Client::Text(c.settings));
    EXPECT_EQ(client.TextOf(client.Reply()), "SDK not installed");
    client.Send({kOpen, 1, kNoClip, -1}, Client::Text(BinFolder() + "/" + c.program));
    const auto open = client.Reply();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->first.clip, -1);
    EXPECT_EQ(open->second, "SDK not installed");
    FrameRequestParams params;
    client.Send({kReadStill, 2, kNoClip, -1},
                std::string(reinterpret_cast<const char*>(&params), sizeof params) + Client::Text("/no/such.ari"));
    EXPECT_EQ(client.TextOf(client.Reply()), c.still);
    client.Close();
    EXPECT_EQ(client.Ended(), 0);
  }
}

// The answers of the server itself, whatever the decoder: unknown clips, unassigned and reserved codes.
TEST(FrameHostServer, AnswersUnknownClipsAndSkipsUnassignedCodes) {
  // Without a display the host's failed check has nobody to ask: it says so and carries on.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Client client("framehost");
  ASSERT_TRUE(client.Connected());
  client.Hello();
  client.Send({kConfigure, 3, kNoClip, -1}, Client::Text(""));
  EXPECT_EQ(client.TextOf(client.Reply()), "");
  // Blocks returned without a pool are read and dropped.
  client.Send({kFreeRemBlocks, -1, kNoClip, 300}, std::string(1200, '\x07'));
  client.Send({15, 0, 0, 0});
  client.Send({1, 0, 0, 0});  // reserved: a failed check of the host, which carries on
  FrameRequestParams params;
  client.Send({kGetFrame, 4, 77, 12}, std::string(reinterpret_cast<const char*>(&params), sizeof params));
  const auto frame = client.Reply();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->first.clip, 0);
  EXPECT_EQ(frame->first.argument, 12);
  EXPECT_EQ(frame->first.format, -1);
  EXPECT_EQ(frame->first.textLength, 13);
  EXPECT_EQ(frame->second, "no such clip");
  client.Send({kClose, 5, 77, -1});
  const auto close = client.Reply();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->first.clip, -1);
  EXPECT_EQ(close->second, "no such clip");
  client.Send({kStop, -1, 0, 0});
  EXPECT_FALSE(client.Reply());
  EXPECT_EQ(client.Ended(), 0);
}

// A shared-memory object shorter than it is said to be is refused before it is mapped; frames then come inline.
TEST(FrameHostServer, RefusesAShortSharedMemoryObject) {
  SharedMemoryObject shortObject;
  const std::string name = SharedFrameMemoryName(0x5407);
  ASSERT_TRUE(shortObject.Create(name, 4096));
  Client client("framehost");
  ASSERT_TRUE(client.Connected());
  client.Hello();
  client.Send({kConfigure, 0, kNoClip, -1}, Client::Text("1"));
  client.Reply();
  client.Send({kShareMemory, 1, 1 << 20, 8}, Client::Text(name));
  EXPECT_EQ(client.TextOf(client.Reply()), "Couldn't open shared memory area");
  client.Send({kOpen, 2, kNoClip, -1}, Client::Text("pattern:32x4:1"));
  const auto open = client.Reply();
  ASSERT_TRUE(open);
  FrameRequestParams params;
  client.Send({kGetFrame, 3, open->first.clip, 0}, std::string(reinterpret_cast<const char*>(&params), sizeof params));
  const auto frame = client.Reply();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->first.blockCount, 0);
  EXPECT_EQ(frame->first.width, 32);
  client.Close();
  EXPECT_EQ(client.Ended(), 0);
}

namespace {

/// Opens a pattern clip on a configured host and asks for its first frame; answers the reply.
std::optional<std::pair<ReplyHeader, std::string>> AskForFrame(Client& client, int clip) {
  FrameRequestParams params;
  client.Send({kGetFrame, 3, clip, 0}, std::string(reinterpret_cast<const char*>(&params), sizeof params));
  return client.Reply();
}

/// Gives the blocks of the last reply back to the host.
void ReturnBlocks(Client& client) {
  if (client.body.empty()) return;
  client.Send({kFreeRemBlocks, -1, kNoClip, int32_t(client.body.size() / 4)},
              std::string(client.body.begin(), client.body.end()));
}

}  // namespace

// The client's pool is the client's to break: a pool command that can't be opened lets the earlier pool go, so the
// frames after it travel inline, and an object shrunk under the host fails the frame's blocks, not the host.
TEST(FrameHostServer, APoolRefusedOrShrunkAfterItOpenedLeavesTheHostServing) {
  SharedFrameMemory pool(1 << 16, 8);
  ASSERT_TRUE(pool.Create(SharedFrameMemoryName(0x5420)));
  Client client("framehost");
  ASSERT_TRUE(client.Connected());
  client.Hello();
  client.Send({kConfigure, 0, kNoClip, -1}, Client::Text("1"));
  client.Reply();
  client.Send({kShareMemory, 1, 1 << 16, 8}, Client::Text(pool.Name()));
  ASSERT_EQ(client.TextOf(client.Reply()), "");
  client.Send({kOpen, 2, kNoClip, -1}, Client::Text("pattern:32x4:1"));
  const auto open = client.Reply();
  ASSERT_TRUE(open);
  const int clip = open->first.clip;
  auto frame = AskForFrame(client, clip);
  ASSERT_TRUE(frame);
  EXPECT_GT(frame->first.blockCount, 0);
  ReturnBlocks(client);

  client.Send({kShareMemory, 1, 1 << 16, 8}, Client::Text(SharedFrameMemoryName(0x5421)));
  EXPECT_EQ(client.TextOf(client.Reply()), "Couldn't open shared memory area");
  frame = AskForFrame(client, clip);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->first.blockCount, 0) << "a frame went out through the pool the client was told failed";
  EXPECT_EQ(frame->first.width, 32);
  EXPECT_FALSE(client.body.empty()) << "no inline pixels";
  for (int size : {0, -1}) {
    client.Send({kShareMemory, 1, 1 << 16, 8}, Client::Text(pool.Name()));
    ASSERT_EQ(client.TextOf(client.Reply()), "");
    client.Send({kShareMemory, 1, size, 8}, Client::Text(pool.Name()));
    EXPECT_EQ(client.TextOf(client.Reply()), "Couldn't open shared memory area");
    frame = AskForFrame(client, clip);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->first.blockCount, 0) << size;
  }
  client.Send({kShareMemory, 1, 1 << 16, 8}, Client::Text(pool.Name()));
  ASSERT_EQ(client.TextOf(client.Reply()), "");

  const int object = shm_open(pool.Name().c_str(), O_RDWR, 0);
  ASSERT_GE(object, 0);
  ASSERT_EQ(ftruncate(object, 0), 0);
  close(object);
  frame = AskForFrame(client, clip);
  ASSERT_TRUE(frame) << "the host ended";
  EXPECT_EQ(frame->first.width, 32);
  client.Send({kStop, -1, 0, 0});
  EXPECT_FALSE(client.Reply());
  EXPECT_EQ(client.Ended(), 0);
}

// Settings sent again while frames decode leave every request answered, and the clips open before go on.
TEST(FrameHostServer, SettingsSentAgainWhileFramesDecodeDropNoRequest) {
  Client client("framehost");
  ASSERT_TRUE(client.Connected());
  client.Hello();
  client.Send({kConfigure, 0, kNoClip, -1}, Client::Text("2"));
  client.Reply();
  client.Send({kOpen, 2, kNoClip, -1}, Client::Text("pattern:64x48:40"));
  const auto open = client.Reply();
  ASSERT_TRUE(open);
  FrameRequestParams params;
  for (int frame = 0; frame < 30; ++frame)
    client.Send({kGetFrame, 3, open->first.clip, frame},
                std::string(reinterpret_cast<const char*>(&params), sizeof params));
  client.Send({kConfigure, 0, kNoClip, -1}, Client::Text("3"));
  client.Send({kGetFrame, 3, open->first.clip, 30}, std::string(reinterpret_cast<const char*>(&params), sizeof params));
  int frames = 0, settings = 0;
  for (int reply = 0; reply < 32; ++reply) {
    const auto answer = client.Reply();
    ASSERT_TRUE(answer) << "after " << reply << " replies";
    frames += answer->first.command == kGetFrame && answer->first.width == 64;
    settings += answer->first.command == kConfigure;
  }
  EXPECT_EQ(frames, 31);
  EXPECT_EQ(settings, 1);
  client.Send({kStop, -1, 0, 0});
  EXPECT_FALSE(client.Reply());
  EXPECT_EQ(client.Ended(), 0);
}

// What the client sends is checked before it sizes a read or touches the pool: each of these ends the connection,
// and the host ends with status 0.
TEST(FrameHostServer, EndsTheConnectionOnHostileRequests) {
  struct Case {
    const char* name;
    RequestHeader header;
    std::string payload;
  };
  const std::string index7 = std::string("\x07\0\0\0", 4);
  const Case cases[] = {
      {"a text of 10001 bytes", {kOpen, 0, kNoClip, -1}, std::string("\x11\x27\0\0", 4) + std::string(10001, 'a')},
      {"a text of 0 bytes", {kConfigure, 0, kNoClip, -1}, std::string(4, '\0')},
      {"a text without NUL", {kOpen, 0, kNoClip, -1}, std::string("\x02\0\0\0ab", 6)},
      {"a count of 2^31", {kFreeRemBlocks, -1, kNoClip, int32_t(0x80000000u)}, ""},
      {"more blocks than the pool", {kFreeRemBlocks, -1, kNoClip, 9}, ""},
      {"a block it did not hand out", {kFreeRemBlocks, -1, kNoClip, 1}, index7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedFrameMemory pool(1 << 16, 8);
    ASSERT_TRUE(pool.Create(SharedFrameMemoryName(0x5408 + uint64_t(&c - cases))));
    Client client("framehost");
    ASSERT_TRUE(client.Connected());
    client.Hello();
    client.Send({kShareMemory, 1, 1 << 16, 8}, Client::Text(pool.Name()));
    ASSERT_EQ(client.TextOf(client.Reply()), "");
    client.Send(c.header, c.payload);
    EXPECT_FALSE(client.Reply());
    EXPECT_EQ(client.Ended(), 0);
  }
}

// The test host serves a DNG file as a clip of one frame, decoded on its workers, and as a still.
TEST(TestHost, ServesDngFilesAsClipsAndStills) {
  const std::string path = testing::TempDir() + "/grey_0001.dng";
  {
    std::ofstream file(path, std::ios::binary);
    file << GreyDng(14027);
  }
  Client client("framehost");
  ASSERT_TRUE(client.Connected());
  client.Hello();
  client.Send({kConfigure, 0, kNoClip, -1}, Client::Text("2"));
  ASSERT_EQ(client.TextOf(client.Reply()), "");
  client.Send({kOpen, 1, kNoClip, -1}, Client::Text(path));
  const auto open = client.Reply();
  ASSERT_TRUE(open);
  ASSERT_EQ(open->second, "");
  EXPECT_EQ(open->first.width, 32);
  OpenRecord record;
  std::memcpy(&record, client.body.data(), sizeof record);
  EXPECT_EQ(record.frameCount, 1);
  FrameRequestParams params;
  params.depth = 3;
  const std::string request(reinterpret_cast<const char*>(&params), sizeof params);
  for (const bool still : {false, true}) {
    if (still)
      client.Send({kReadStill, 2, kNoClip, -1}, request + Client::Text(path));
    else
      client.Send({kGetFrame, 2, open->first.clip, 0}, request);
    const auto frame = client.Reply();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->second, "");
    EXPECT_EQ(frame->first.format, kBgr16);
    EXPECT_EQ(frame->first.depth, 3);
    ASSERT_EQ(client.body.size(), 32u * 32 * 6);
    uint16_t bgr[3];
    std::memcpy(bgr, client.body.data() + (16 * 32 + 16) * 6, 6);
    EXPECT_NEAR(bgr[1] / 65535.0, 0.5, 0.02);  // a fifth of the sensor's range is half-way grey in sRGB
    EXPECT_NEAR(bgr[0], bgr[2], 700);
  }
  client.Send({kGetFrame, 3, open->first.clip, 1}, request);
  EXPECT_EQ(client.TextOf(client.Reply()), "invalid frame number");
  client.Send({kOpen, 4, kNoClip, -1}, Client::Text(path + ".missing.dng"));
  const auto missing = client.Reply();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->first.clip, -1);
  EXPECT_FALSE(missing->second.empty());
}

// The ARRI host checks a still's header itself; developing it takes the kit.
TEST(VendorHosts, TheArriHostChecksAStillsHeader) {
  const std::string folder = testing::TempDir();
  const auto write = [&](const char* name, std::string bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    return folder + "/" + name;
  };
  std::string header(4096, '\0');
  header.replace(0, 4, "ARRI");
  const std::pair<std::string, const char*> cases[] = {
      {write("short.ari", header), "Failed to read file header."},
      {write("magic.ari", "ARRJ" + header.substr(4) + "raw"), "Missing magic number at start of header."},
      {write("good.ari", header + "raw"), "SDK not installed"},
  };
  Client client("ArriFrameHost");
  ASSERT_TRUE(client.Connected());
  client.Hello();
  FrameRequestParams params;
  for (const auto& [path, text] : cases) {
    client.Send({kReadStill, 2, kNoClip, -1},
                std::string(reinterpret_cast<const char*>(&params), sizeof params) + Client::Text(path));
    const auto reply = client.Reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->second, text);
    EXPECT_EQ(reply->first.metaCount, 0);  // a failed frame carries no metadata
  }
}
