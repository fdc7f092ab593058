// Artifacts fetched from a local HTTP store (and an rclone remote when the tool is installed), checked and installed.
#include "neural/kit/artifacts.h"
#include "libs/neural/kit/http_store.h"
#include "libs/neural/kit/kit_fixture.h"
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/entry.h"
#include "support/libs/scoped_env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using kit_fixture::readText;
using kit_fixture::writeText;
using model_store::HttpStore;
using model_store::writeZip;

std::string sha256Of(const std::filesystem::path& file) {
  std::string digest, reason;
  EXPECT_EQ(ArtifactIO::sha256File(file, nullptr, digest, reason), 0) << reason;
  return digest;
}

class Artifacts : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    store = root / "store";
    std::filesystem::create_directories(store);
  }
  void TearDown() override {
    mlShutdown();
    KitTest::TearDown();
  }
  /// A target whose one model needs `artifact` with `sha256`.
  void listModel(const std::string& artifact, const std::string& sha256) {
    auto entry = kit_fixture::modelEntry("test_none", artifact);
    entry["artifact"]["sha256"] = sha256;
    writeTarget("denoiser_config.json", {entry});
  }
  ML::Status fetch(test_host::Request& request) {
    request.mode = ML::Plugin::FETCH_ARTIFACTS;
    return mlMain(&host, &request);
  }
  std::filesystem::path installed() const { return cache / "2026-11-02_5853056_770_models"; }
  /// Why the archive is refused; expects it refused before anything is written.
  std::string refusal(const std::filesystem::path& archive) {
    const auto destination = root / "out";
    std::filesystem::create_directories(destination);
    std::string reason;
    EXPECT_EQ(ArtifactIO::extractZip(archive, destination, 1, nullptr, nullptr, reason), 2);
    EXPECT_TRUE(std::filesystem::is_empty(destination));
    return reason;
  }
  std::filesystem::path store;
};

const std::vector<std::pair<std::string, std::string>> kGoodArchive = {
    {"weights/net.pt", "torch weights"},
    {"weights/sub/extra.bin", "extra"},
    {"weights/weights.json", R"({"files": [{"path": "net.pt"}, {"path": "sub/extra.bin"}]})"}};

TEST_F(Artifacts, FetchesChecksAndInstallsFromAnHttpStore) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  writeZip(store / "weights.zip", kGoodArchive);
  listModel("weights.zip", sha256Of(store / "weights.zip"));
  const ScopedEnv storeUrl("QLN_MODEL_ARTIFACTS_URL", server.url().c_str());
  test_host::Request request;
  ASSERT_EQ(fetch(request), ML::OK) << request.error;
  EXPECT_EQ(readText(installed() / "net.pt"), "torch weights");
  EXPECT_EQ(readText(installed() / "sub/extra.bin"), "extra");
  EXPECT_TRUE(std::filesystem::is_regular_file(installed() / "weights.json"));
  EXPECT_FALSE(std::filesystem::exists(cache / "artifacts/weights.zip"));
  EXPECT_EQ(request.stages,
            (std::vector<ML::Plugin::PluginStage>{ML::Plugin::FETCHING_ARTIFACT, ML::Plugin::NORMAL,
                                                  ML::Plugin::INSTALLING_ARTIFACT, ML::Plugin::NORMAL}));
  EXPECT_FLOAT_EQ(request.progress, 1.0f);
  EXPECT_TRUE(host.logger.contains("Verified artifact: weights.zip"));
  // Installed once, found from then on.
  test_host::Request again;
  ASSERT_EQ(fetch(again), ML::OK);
  EXPECT_TRUE(again.stages.empty());
}

TEST_F(Artifacts, AWrongChecksumRemovesTheArchiveAndInstallsNothing) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  writeZip(store / "weights.zip", kGoodArchive);
  listModel("weights.zip", std::string(64, 'a'));
  const ScopedEnv storeUrl("QLN_MODEL_ARTIFACTS_URL", server.url().c_str());
  test_host::Request request;
  EXPECT_EQ(fetch(request), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("Artifact weights.zip is corrupted (sha256 " + sha256Of(store / "weights.zip")),
            std::string::npos)
      << request.error;
  EXPECT_FALSE(std::filesystem::exists(cache / "artifacts/weights.zip"));
  EXPECT_FALSE(std::filesystem::exists(installed() / "weights.json"));
  // The refused install, too, leaves the plug-in at its normal stage.
  EXPECT_EQ(request.stages,
            (std::vector<ML::Plugin::PluginStage>{ML::Plugin::FETCHING_ARTIFACT, ML::Plugin::NORMAL,
                                                  ML::Plugin::INSTALLING_ARTIFACT, ML::Plugin::NORMAL}));
}

TEST_F(Artifacts, AnEmptyChecksumIsRefused) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  writeZip(store / "weights.zip", kGoodArchive);
  listModel("weights.zip", "");
  const ScopedEnv storeUrl("QLN_MODEL_ARTIFACTS_URL", server.url().c_str());
  test_host::Request request;
  EXPECT_EQ(fetch(request), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("refusing to install it unchecked"), std::string::npos) << request.error;
  EXPECT_FALSE(std::filesystem::exists(installed() / "net.pt"));
}

// The marker is installed over an older one; the install's check of its list reports the file that is missing.
TEST_F(Artifacts, AnArtifactMissingAFileItsMarkerListsIsReportedIncomplete) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  writeZip(store / "weights.zip",
           {{"weights/net.pt", "w"}, {"weights/weights.json", R"({"files": [{"path": "net.pt"}, {"path": "gone"}]})"}});
  listModel("weights.zip", sha256Of(store / "weights.zip"));
  const ScopedEnv storeUrl("QLN_MODEL_ARTIFACTS_URL", server.url().c_str());
  test_host::Request request;
  EXPECT_EQ(fetch(request), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("Artifact weights.zip is incomplete after extracting it: "), std::string::npos)
      << request.error;
  EXPECT_NE(request.error.find("gone"), std::string::npos) << request.error;
  EXPECT_TRUE(std::filesystem::exists(installed() / "weights.json"));
}

/// Answers one request with a body of `length` bytes that trickles, a byte every 20 ms.
class TricklingServer {
 public:
  explicit TricklingServer(size_t length) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, length] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      if (recv(client, request, sizeof request, 0) <= 0) return void(close(client));
      const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
      send(client, head.data(), head.size(), MSG_NOSIGNAL);
      for (size_t i = 0; i < length && !stop_; ++i) {
        if (send(client, "x", 1, MSG_NOSIGNAL) <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      close(client);
    });
  }
  ~TricklingServer() {
    stop_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR), close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url() const { return base() + "/slow.zip"; }

 private:
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST_F(Artifacts, ACancelledDownloadLeavesNoPartialFile) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  TricklingServer slow(100);
  const auto folder = root / "fetched";
  std::filesystem::create_directories(folder);
  try {
    ArtifactUtils::fetchArtifactHttp(folder, "big.zip", slow.base(), nullptr, [] { return true; });
    FAIL();
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::CANCEL);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::string reason;
  EXPECT_EQ(ArtifactIO::downloadFile(server.url() + "/absent.zip", folder / "a", nullptr, nullptr, reason), 2);
  EXPECT_EQ(reason, "HTTP 404");
}

// A fetch clears the partial files of its artifact that an ended process left behind, and no other file.
TEST_F(Artifacts, AFetchRemovesPartialFilesOfEndedProcesses) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  writeText(store / "big.zip", "x");
  const auto folder = root / "fetched";
  std::filesystem::create_directories(folder);
  // The id of a process that has ended: a child that was waited for.
  pid_t ended = 0;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  ASSERT_EQ(posix_spawn(&ended, "/bin/true", nullptr, nullptr, argv, environ), 0);
  waitpid(ended, nullptr, 0);
  const std::string left = "big.zip.part-" + std::to_string(ended) + "-1",
                    running = "big.zip.part-" + std::to_string(getpid()) + "-7",
                    other = "small.zip.part-" + std::to_string(ended) + "-1";
  for (const std::string& name : {left, running, other}) writeText(folder / name, "partial");
  ArtifactUtils::fetchArtifactHttp(folder, "big.zip", server.url(), nullptr, nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder / left));
  EXPECT_TRUE(std::filesystem::exists(folder / running));
  EXPECT_TRUE(std::filesystem::exists(folder / other));
  EXPECT_EQ(readText(folder / "big.zip"), "x");
}

TEST_F(Artifacts, ADownloadThatCannotBeMovedIntoPlaceIsRemovedWithTheFileSystemsError) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  writeText(store / "big.zip", std::string(1 << 16, 'x'));
  const auto folder = root / "fetched";
  // A folder holding a file stands where the archive goes.
  std::filesystem::create_directories(folder / "big.zip");
  writeText(folder / "big.zip/in-the-way", "x");
  try {
    ArtifactUtils::fetchArtifactHttp(folder, "big.zip", server.url(), nullptr, nullptr);
    FAIL();
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.path2(), folder / "big.zip");
    EXPECT_TRUE(error.code()) << error.what();
  }
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u) << "the partial download is gone";
}

TEST_F(Artifacts, AFailedFetchPutsThePluginStageBackToNormal) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  listModel("absent.zip", std::string(64, 'a'));
  const ScopedEnv storeUrl("QLN_MODEL_ARTIFACTS_URL", server.url().c_str());
  test_host::Request request;
  EXPECT_EQ(fetch(request), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("Failed to fetch artifact: absent.zip (HTTP 404)"), std::string::npos) << request.error;
  EXPECT_EQ(request.stages, (std::vector<ML::Plugin::PluginStage>{ML::Plugin::FETCHING_ARTIFACT, ML::Plugin::NORMAL}));
}

TEST_F(Artifacts, ADamagedEntryInTheZipDirectoryRefusesTheWholeArchive) {
  writeZip(root / "damaged.zip", {{"top/a.txt", "a"}, {"top/b.txt", "b"}});
  std::string bytes = readText(root / "damaged.zip");
  // The second central directory record loses its signature.
  const auto first = bytes.find("PK\x01\x02");
  const auto second = bytes.find("PK\x01\x02", first + 4);
  ASSERT_NE(second, std::string::npos);
  bytes[second + 2] = 'X';
  writeText(root / "damaged.zip", bytes);
  EXPECT_EQ(refusal(root / "damaged.zip"), "could not read zip entry: bad zip file");
}

// What the unzip library says of an archive it can't open, or of an entry whose data don't match its checksum.
TEST_F(Artifacts, ZipFailuresGiveTheLibrarysReason) {
  writeText(root / "text.zip", "not an archive at all");
  EXPECT_EQ(refusal(root / "text.zip"), "could not open zip: not a zip archive");
  writeZip(root / "crc.zip", {{"top/a.txt", "some words to check"}});
  std::string bytes = readText(root / "crc.zip");
  // The entry's CRC-32, in its local header and in the central directory alike.
  const auto local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  bytes[local + 14] = char(bytes[local + 14] ^ 0xff);
  bytes[central + 16] = char(bytes[central + 16] ^ 0xff);
  writeText(root / "crc.zip", bytes);
  std::string reason;
  EXPECT_EQ(ArtifactIO::extractZip(root / "crc.zip", root / "crc", 1, nullptr, nullptr, reason), 2);
  EXPECT_EQ(reason, "could not extract top/a.txt: crc error");
}

// Entries flagged as encrypted, as patch data or as strongly encrypted can't be extracted.
TEST_F(Artifacts, EncryptedAndPatchEntriesAreUnsupported) {
  for (const int flag : {0x01, 0x20, 0x40}) {
    writeZip(root / "flagged.zip", {{"top/a.txt", "a"}});
    std::string bytes = readText(root / "flagged.zip");
    const auto local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    bytes[local + 6] = char(bytes[local + 6] | flag);
    bytes[central + 8] = char(bytes[central + 8] | flag);
    writeText(root / "flagged.zip", bytes);
    EXPECT_EQ(refusal(root / "flagged.zip"), "unsupported zip entry (encrypted or unknown compression): top/a.txt")
        << flag;
  }
}

// The first piece extracted already asks whether to cancel, after the question before each entry.
TEST_F(Artifacts, TheFirstExtractedPieceAsksAboutACancel) {
  writeZip(root / "one.zip", {{"top/a.txt", "some words"}});
  int asked = 0;
  std::string reason;
  EXPECT_EQ(ArtifactIO::extractZip(
                root / "one.zip", root / "one", 1, nullptr, [&] { return ++asked == 2; }, reason),
            1);
  EXPECT_EQ(asked, 2);
}

TEST_F(Artifacts, TwoFetchesOfOneArtifactAtOnceEachBringItWhole) {
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  std::string body(8 << 20, ' ');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7919) % 26);
  writeText(store / "big.zip", body);
  const auto folder = root / "fetched";
  std::filesystem::create_directories(folder);
  std::atomic<int> ready{0}, failures{0};
  std::mutex reasonsMutex;
  std::string reasons;
  auto fetchOnce = [&] {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    try {
      ArtifactUtils::fetchArtifactHttp(folder, "big.zip", server.url(), nullptr, nullptr);
    } catch (const std::exception& error) {
      ++failures;
      const std::lock_guard lock(reasonsMutex);
      reasons += error.what() + std::string("\n");
    }
  };
  std::thread first(fetchOnce), second(fetchOnce);
  first.join();
  second.join();
  EXPECT_EQ(failures, 0) << reasons;
  EXPECT_TRUE(readText(folder / "big.zip") == body);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);
}

/// Answers one request on a port of `host` (the loopback address unless named) with a body of no stated length that
/// goes on until the client stops reading, or until `limit` bytes; counts what it sent.
class EndlessServer {
 public:
  explicit EndlessServer(size_t limit, in_addr_t host = INADDR_LOOPBACK) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, limit] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      if (recv(client, request, sizeof request, 0) <= 0) return void(close(client));
      const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n";
      send(client, head.data(), head.size(), MSG_NOSIGNAL);
      const std::string chunk(1 << 16, 'z');
      while (sent < limit && send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) sent += chunk.size();
      close(client);
    });
  }
  ~EndlessServer() {
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR), close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + "/big.zip";
  }
  std::atomic<size_t> sent = 0;

 private:
  int listener_ = -1, port_ = 0;
  std::thread thread_;
};

// A download replaces its destination only once the whole body has come: one that fails or is cancelled after the
// store has begun to answer leaves a file that stood there as it was, and no file of its own beside it.
TEST_F(Artifacts, AFailedDownloadLeavesTheFileAtItsDestination) {
  const auto folder = root / "kept";
  std::filesystem::create_directories(folder);
  const auto destination = folder / "big.zip";
  const auto onlyTheOldFile = [&] {
    EXPECT_TRUE(readText(destination) == "old");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);
  };
  writeText(destination, "old");
  std::string reason;
  {
    SCOPED_TRACE("cancelled in the body");
    TricklingServer server(100);
    std::atomic<int> asked = 0;
    EXPECT_EQ(ArtifactIO::downloadFile(
                  server.url(), destination, nullptr, [&] { return ++asked >= 3; }, reason),
              1);
    onlyTheOldFile();
  }
  {
    SCOPED_TRACE("ended at its overall limit");
    TricklingServer server(500);
    EXPECT_EQ(ArtifactIO::downloadFile(server.url(), destination, nullptr, nullptr, reason, std::chrono::seconds(1)),
              2);
    onlyTheOldFile();
  }
  // A whole body replaces the old file.
  EndlessServer server(1);
  ASSERT_EQ(ArtifactIO::downloadFile(server.url(), destination, nullptr, nullptr, reason), 0) << reason;
  EXPECT_EQ(std::filesystem::file_size(destination), size_t(1) << 16);
}

// A body that can't be moved into place (a folder holds the name) fails with the move's reason, and is removed.
TEST_F(Artifacts, ADownloadThatCannotBeMovedIntoPlaceFails) {
  const auto folder = root / "blocked";
  std::filesystem::create_directories(folder / "big.zip" / "inside");
  EndlessServer server(1);
  std::string reason;
  EXPECT_EQ(ArtifactIO::downloadFile(server.url(), folder / "big.zip", nullptr, nullptr, reason), 2);
  EXPECT_TRUE(reason.starts_with("could not move download into place: ")) << reason;
  EXPECT_GT(reason.size(), std::string("could not move download into place: ").size());
  EXPECT_TRUE(std::filesystem::is_directory(folder / "big.zip" / "inside"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);
}

// A redirect is followed and the status of the response it ends at is judged: the store answers a folder's name
// without its slash with 301 and a Location, then the folder's listing.
TEST_F(Artifacts, ADownloadFollowsARedirect) {
  std::filesystem::create_directories(store / "folder");
  HttpStore server(store);
  ASSERT_TRUE(server.running());
  std::string reason;
  EXPECT_EQ(ArtifactIO::downloadFile(server.url() + "/folder", root / "listing", nullptr, nullptr, reason), 0)
      << reason;
  EXPECT_NE(readText(root / "listing").find("folder/"), std::string::npos);
}

// Data that keep coming, too slowly to finish, end the transfer at its overall limit (a day; one second here).
TEST_F(Artifacts, ADownloadEndsAtItsOverallLimit) {
  TricklingServer server(500);
  std::string reason;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ArtifactIO::downloadFile(server.url(), root / "slow", nullptr, nullptr, reason, std::chrono::seconds(1)),
            2);
  EXPECT_EQ(reason, "the download took longer than 1 seconds");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A download tells its progress and asks about a cancel once a tenth of a second, not for every piece of data.
TEST_F(Artifacts, ADownloadPollsItsCallbacksAtMostEveryTenthOfASecond) {
  TricklingServer server(30);  // a byte every 20 ms
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> asked;
  std::vector<float> told;
  std::string reason;
  const auto start = Clock::now();
  ASSERT_EQ(ArtifactIO::downloadFile(
                server.url(), root / "slow", [&](float fraction) { told.push_back(fraction); },
                [&] {
                  asked.push_back(Clock::now());
                  return false;
                },
                reason),
            0)
      << reason;
  const auto took = Clock::now() - start;
  ASSERT_GE(asked.size(), 3u);
  EXPECT_LE(asked.size(), size_t(took / std::chrono::milliseconds(100)));
  EXPECT_GE(asked.front() - start, std::chrono::milliseconds(100));
  for (size_t i = 1; i < asked.size(); ++i) EXPECT_GE(asked[i] - asked[i - 1], std::chrono::milliseconds(95)) << i;
  // A report at each poll once the size is known, and the whole at the end.
  ASSERT_GE(told.size(), 2u);
  ASSERT_LE(told.size(), asked.size() + 1);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GT(told.front(), 0);
  EXPECT_EQ(told.back(), 1.0f);
}

/// A listener that accepts nothing. With `full` its queue holds one connection already, so that a further connect
/// is never answered.
class SilentListener {
 public:
  explicit SilentListener(bool full) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    if (!full) return;
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) port_ = 0;
  }
  ~SilentListener() {
    if (filler_ >= 0) close(filler_);
    if (listener_ >= 0) close(listener_);
  }
  std::string url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/a.zip";
  }
  bool listening() const { return port_ != 0; }

 private:
  int listener_ = -1, filler_ = -1, port_ = 0;
};

// A cancel is seen while the store has not answered yet: during a connect it never completes and during a TLS
// handshake it never replies to.
TEST_F(Artifacts, ACancelStopsADownloadBeforeTheStoreAnswers) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "connecting" : "in the handshake");
    const SilentListener listener(full);
    ASSERT_TRUE(listener.listening());
    std::atomic<int> asked = 0;
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ArtifactIO::downloadFile(
                  listener.url("https"), root / "never", nullptr, [&] { return ++asked >= 2; }, reason),
              1)
        << reason;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(std::filesystem::exists(root / "never"));
  }
}

// Plain http is taken from any host the setting names: every archive is held to its digest before it is used.
TEST_F(Artifacts, PlainHttpIsTakenFromAnyHost) {
  std::string own;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) == 0) {
    for (ifaddrs* entry = interfaces; entry && own.empty(); entry = entry->ifa_next) {
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
      const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
      if ((ntohl(address.s_addr) >> 24) == 127) continue;
      char text[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, &address, text, sizeof text)) own = text;
    }
    freeifaddrs(interfaces);
  }
  if (own.empty()) GTEST_SKIP() << "this machine has no address beside the loopback one";
  EndlessServer server(1, INADDR_ANY);
  std::string reason;
  EXPECT_EQ(ArtifactIO::downloadFile(server.url(own), root / "a", nullptr, nullptr, reason), 0) << reason;
  EXPECT_EQ(std::filesystem::file_size(root / "a"), size_t(1) << 16);
  EXPECT_EQ(ArtifactIO::downloadFile("ftp://127.0.0.1/a.zip", root / "b", nullptr, nullptr, reason), 2);
  EXPECT_EQ(reason, "invalid url: ftp://127.0.0.1/a.zip");
  EXPECT_FALSE(std::filesystem::exists(root / "b"));
}

TEST_F(Artifacts, ArchiveEntriesThatLeaveTheFolderRefuseTheWholeArchive) {
  writeZip(root / "evil.zip", {{"top/fine.txt", "fine"}, {"top/../../escape.txt", "evil"}});
  EXPECT_EQ(refusal(root / "evil.zip"), "unsafe path in archive: top/../../escape.txt");
  EXPECT_FALSE(std::filesystem::exists(root / "escape.txt"));

  struct Case {
    const char* name;
    bool safe;
    const char* relative;
  };
  for (const Case& c : {Case{"top/a/b.txt", true, "a/b.txt"}, Case{"top/./a//b", true, "a/b"}, Case{"top", true, ""},
                        Case{"/etc/passwd", false, ""}, Case{"\\x", false, ""}, Case{"c:/x", false, ""},
                        Case{"top\\..\\x", false, ""}, Case{"", false, ""}}) {
    std::string relative, error;
    EXPECT_EQ(ArtifactIO::entryRelativePath(c.name, 1, relative, error), c.safe) << c.name;
    if (c.safe) {
      EXPECT_EQ(relative, c.relative) << c.name;
    }
  }
  for (const char* name : {"a/b.zip", "..", "/abs.zip", "x\\y.zip", ""})
    EXPECT_FALSE(ArtifactUtils::isSafeArtifactName(name)) << name;
  EXPECT_TRUE(ArtifactUtils::isSafeArtifactName("weights-1.2.zip"));
}

TEST_F(Artifacts, AnUnsafeArtifactNameInAConfigurationIsRefused) {
  listModel("../outside.zip", "00");
  test_host::Request request;
  EXPECT_EQ(fetch(request), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("unsafe artifact name: ../outside.zip"), std::string::npos) << request.error;
}

TEST_F(Artifacts, FetchesFromAnRcloneRemote) {
  if (std::system("rclone version > /dev/null 2>&1") != 0) GTEST_SKIP() << "rclone is not installed";
  const auto remoteFolder = store / "Quillon/Engineering/BinaryArtifacts";
  std::filesystem::create_directories(remoteFolder);
  writeZip(remoteFolder / "weights.zip", kGoodArchive);
  listModel("weights.zip", sha256Of(remoteFolder / "weights.zip"));
  const ScopedEnv remoteType("RCLONE_CONFIG_TESTSTORE_TYPE", "alias");
  const ScopedEnv remoteRoot("RCLONE_CONFIG_TESTSTORE_REMOTE", store.c_str());
  const ScopedEnv rcloneConfig("RCLONE_CONFIG", (root / "rclone.conf").c_str());
  const ScopedEnv storeUrl("QLN_MODEL_ARTIFACTS_URL", "rclone://teststore");
  test_host::Request request;
  ASSERT_EQ(fetch(request), ML::OK) << request.error;
  EXPECT_EQ(readText(installed() / "net.pt"), "torch weights");
  EXPECT_TRUE(host.logger.contains("Artifact fetch strategy: rclone, remote=teststore"));
}

TEST_F(Artifacts, AnRcloneCopyIsOneRunOfTheToolWhoseExitCodeDecides) {
  // A stand-in for the tool, found through the search path, that notes its arguments one a line.
  const auto bin = root / "bin";
  std::filesystem::create_directories(bin);
  const auto tool = bin / "rclone";
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  const ScopedEnv searchPath("PATH", path.c_str());
  const auto folder = root / "fetched";
  std::filesystem::create_directories(folder);
  const auto noted = root / "arguments";
  const auto toolDoes = [&](const std::string& script) {
    writeText(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + noted.string() + "'\n" + script);
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  };
  // The copy lands straight in the artifacts folder, whatever its size: 9 GiB here, a sparse file.
  toolDoes("truncate -s 9G \"$3/big.zip\"\n");
  ArtifactUtils::fetchArtifactRclone(folder, "big.zip", "teststore");
  EXPECT_EQ(readText(noted), "copy\nteststore:Quillon/Engineering/BinaryArtifacts/big.zip\n" + folder.string() + "\n");
  EXPECT_EQ(std::filesystem::file_size(folder / "big.zip"), uint64_t(9) << 30);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove(folder / "big.zip");
  // A failing tool, and one ended by a signal, give their exit codes.
  for (const auto& [script, code] : {std::pair<const char*, const char*>{"exit 3\n", "3"}, {"kill -9 $$\n", "-1"}}) {
    toolDoes(script);
    try {
      ArtifactUtils::fetchArtifactRclone(folder, "big.zip", "teststore");
      ADD_FAILURE() << script;
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what())
                    .find(std::string("Failed to fetch artifact: big.zip (rclone exit code ") + code + ")"),
                std::string::npos)
          << error.what();
    }
  }
}

}  // namespace
