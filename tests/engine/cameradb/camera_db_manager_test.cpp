// The registry of databases and the updater, with a user folder of the test's own and a dataset service on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/folders.h"
#include "core/os/local_socket.h"
#include "core/platform/application.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "engine/cameradb/camera_db.h"
#include "engine/cameradb/camera_db_updater.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/libs/scoped_env.h"

namespace {

// Builds a database of one camera with one mode. The arguments are pasted into the JSON unescaped,
// so a quote or backslash in one of them would spoil the text.
std::string Database(const std::string& source, const std::string& version, const std::string& model) {
  return R"({"sourceName": ")" + source + R"(", "version": ")" + version +
         R"(", "cameras": [{"manufacturer": "M", "model": ")" + model +
         R"(", "sensor": {"sizeMm": {"width": 36, "height": 24}, "sizePx": {"width": 6000, "height": 4000}},
         "modes": [{"name": "Full", "activeAreaPx": {"width": 6000, "height": 4000}}]}]})";
}

/// Answers each request with the reply that `answer` gives for its request line.
class DatasetServer {
 public:
  // Port 0 lets the system choose a free port, which is read back for Address(). The thread starts
  // last, once the listener, the reply function and the port are all set. It serves one connection
  // at a time, so `answer` runs on this thread and a call that blocks holds up later requests too.
  explicit DatasetServer(std::function<std::string(const std::string&)> answer)
      : listener_(ListenOnLoopback(0, 8)), answer_(std::move(answer)) {
    port_ = SocketPort(listener_);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = AcceptConnection(listener_);
        if (client < 0) return;
        std::string received;
        char buffer[4096];
        // A request may arrive in pieces, so reading goes on until the blank line that ends the
        // headers. If the peer closes or fails first, whatever came is still handed to `answer_`.
        while (received.find("\r\n\r\n") == std::string::npos) {
          const long count = ReceiveBytes(client, buffer, sizeof buffer);
          if (count <= 0) break;
          received.append(buffer, size_t(count));
        }
        // The destructor's own message ends the loop without an answer.
        if (received.starts_with("QUIT")) {
          CloseSocket(client);
          return;
        }
        SendAll(client, answer_(received));
        CloseSocket(client);
      }
    });
  }
  // The thread is normally blocked in accept, so a connection of our own wakes it. The join comes
  // before the listener closes and the members go, because the thread uses both the listener and
  // `answer_` until it returns.
  ~DatasetServer() {
    const int socket = ConnectToLoopback(port_);
    SendAll(socket, "QUIT\r\n\r\n");
    CloseSocket(socket);
    thread_.join();
    CloseSocket(listener_);
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_, port_ = 0;
  std::function<std::string(const std::string&)> answer_;
  std::thread thread_;
};

// Content-Length is counted from the body, and "Connection: close" agrees with the server, which
// closes the socket after each reply.
std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(CameraDBManager, LoadsTheUsersFilesInOrderAndTakesADownloadedUpdate) {
  TempFolder user;
  const ScopedEnv userFolder("MORAVELLE_USER_FOLDER", user.Path());
  ScopedPref allowed(Pref::checkUpdates, 2);
  // Declared before the server, whose thread writes to it through the captured reference, so that
  // it outlives that thread. The test reads it only after WaitForVersionCheck().
  std::string versionRequest;
  DatasetServer server([&](const std::string& request) {
    if (request.starts_with("GET /moravelle/v1/version")) {
      versionRequest = request;
      return Reply("200 OK", R"({"version": "2"})");
    }
    return Reply("200 OK", Database(scene::CameraDBManager::kInstalledSource, "2", "New"));
  });
  // The user folder, the preference and this address are all in place before Instance() is first
  // called below.
  scene::SetCameraDatasetAddressForTesting(server.Address());

  // The installed database is not beside the test, so the downloaded replacement stands in for it.
  user.Write("CameraDB/Updates/camera_db_zur_updated.json",
             Database(scene::CameraDBManager::kInstalledSource, "1", "Old"));
  // Both files name the source "Mine", so only one of them can be found under it. The broken
  // c.json sets the load error without stopping the others; the .bak file and the folder named
  // x.json are not read as databases. That leaves two: the installed one and "Mine".
  user.Write("CameraDB/a.json", Database("Mine", "", "A"));
  user.Write("CameraDB/b.JSON", Database("Mine", "", "B"));
  user.Write("CameraDB/c.json", "{ not json");
  user.Write("CameraDB/notes.json.bak", Database("Bak", "", "C"));
  user.Write("CameraDB/x.json/inside.json", Database("Folder", "", "D"));

  scene::CameraDBManager& manager = scene::CameraDBManager::Instance();
  ASSERT_EQ(manager.Databases().size(), 2u);
  EXPECT_TRUE(manager.LoadError());  // c.json
  const scene::CameraDB* mine = manager.FindDatabase("Mine");
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(mine->FindCamera("M", "A"), nullptr);  // a.json wins over b.JSON
  const scene::CameraDB* installed = manager.FindDatabase(scene::CameraDBManager::kInstalledSource);
  ASSERT_NE(installed, nullptr);
  ASSERT_TRUE(installed->updater);
  EXPECT_EQ(installed->infoLink, server.Address().substr(7) + "/about");

  // This reference is kept across the Reload() below, where its address shows that the updater was
  // not replaced.
  auto& updater = static_cast<scene::CameraDBUpdaterZEVedadev&>(*installed->updater);
  updater.WaitForVersionCheck();
  // The request carries the installed version, "1", in quotes as an entity tag, so the service can
  // reply 304 when nothing is newer.
  EXPECT_NE(versionRequest.find("If-None-Match: \"1\""), std::string::npos);
  // The system's own name for itself, such as "Debian GNU/Linux 12 (bookworm)".
  EXPECT_FALSE(GetOperatingSystemName().empty());
  EXPECT_NE(versionRequest.find("User-Agent: Moravelle/2026.12.6805 (" + GetOperatingSystemName() + ")\r\n"),
            std::string::npos)
      << versionRequest;
  EXPECT_TRUE(updater.IsUpdateAvailable());

  std::string message;
  ASSERT_TRUE(updater.Update(message)) << message;
  EXPECT_FALSE(updater.IsUpdateAvailable());
  // Update() stores the new database, and the reload brings version "2" into the registry. The
  // database is looked up afresh afterwards instead of through the earlier pointer.
  manager.Reload();
  installed = manager.FindDatabase(scene::CameraDBManager::kInstalledSource);
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->version, "2");
  EXPECT_NE(installed->FindCamera("M", "New"), nullptr);
  EXPECT_EQ(installed->updater.get(), &updater);  // one updater for the life of the program
  EXPECT_FALSE(updater.Update(message));
  EXPECT_EQ(message, "No update to the camera database is available.");

  {
    ScopedPref refused(Pref::checkUpdates, 0);
    // No update is pending here either, so this message shows that the preference is tested before
    // availability.
    EXPECT_FALSE(updater.Update(message));
    EXPECT_EQ(message, "Remote updating has been disallowed in the preferences (System/Check for updates?)");
  }
  scene::SetCameraDatasetAddressForTesting({});
  // After Shutdown() the database can still be found but no longer has an updater. It runs while
  // the server is still up.
  scene::CameraDBManager::Shutdown();
  EXPECT_FALSE(manager.FindDatabase(scene::CameraDBManager::kInstalledSource)->updater);
}

TEST(CameraDBUpdater, KeepsToTheVersionRuleAndReportsEachFailedDownload) {
  ScopedPref allowed(Pref::checkUpdates, 2);
  TempFolder user;
  const ScopedEnv userFolder("MORAVELLE_USER_FOLDER", user.Path());
  struct Case {
    std::string versionReply, datasetReply;
    bool available;
    std::string message;
  };
  // The first four replies offer nothing: the same version, an array for an object, an empty
  // version, and a 304. The other four offer version 2 and fail at the download: a 304, a version
  // that is a number instead of a string, a success status other than 200, and a server error.
  const Case cases[] = {
      {Reply("200 OK", R"({"version": "1"})"), "", false, "No update to the camera database is available."},
      {Reply("200 OK", R"([])"), "", false, "No update to the camera database is available."},
      {Reply("200 OK", R"({"version": ""})"), "", false, "No update to the camera database is available."},
      {Reply("304 Not Modified", ""), "", false, "No update to the camera database is available."},
      {Reply("200 OK", R"({"version": "2"})"), Reply("304 Not Modified", ""), true,
       "The installed camera database is already up to date."},
      {Reply("200 OK", R"({"version": "2"})"), Reply("200 OK", R"({"version": 2})"), true,
       "The downloaded camera database is not valid. Please try again later."},
      {Reply("200 OK", R"({"version": "2"})"), Reply("204 No Content", ""), true,
       "The camera database server returned an error (HTTP status 204). Please try again later."},
      {Reply("200 OK", R"({"version": "2"})"), Reply("500 Oops", ""), true,
       "The updated camera database could not be downloaded. Please check your internet connection and try again."},
  };
  scene::CameraDB installed;
  installed.sourceName = scene::CameraDBManager::kInstalledSource;
  installed.version = "1";
  // Each case has its own server and updater, while `installed` stays at version "1", so no case
  // depends on the one before. The updater is declared after the server and is therefore destroyed
  // first.
  for (const Case& c : cases) {
    DatasetServer server([&](const std::string& request) {
      return request.starts_with("GET /moravelle/v1/version") ? c.versionReply : c.datasetReply;
    });
    scene::SetCameraDatasetAddressForTesting(server.Address());
    scene::CameraDBUpdaterZEVedadev updater(installed);
    updater.WaitForVersionCheck();
    EXPECT_EQ(updater.IsUpdateAvailable(), c.available) << c.versionReply;
    std::string message;
    // Update() fails in every row, also where an update is available; only the message tells the
    // reasons apart.
    EXPECT_FALSE(updater.Update(message));
    EXPECT_EQ(message, c.message) << c.datasetReply;
  }
  scene::SetCameraDatasetAddressForTesting({});
}

// The browser's handler hands the news of an update to the main thread and waits for it there; the main thread may be
// downloading the update just then. The download must not wait for the handler, nor the handler for the download.
TEST(CameraDBUpdater, AnUpdateDownloadsWhileTheNewsOfItWaitsForTheMainThread) {
  ScopedPref allowed(Pref::checkUpdates, 2);
  TempFolder user;
  const ScopedEnv userFolder("MORAVELLE_USER_FOLDER", user.Path());
  std::promise<void> handlerInstalled;
  std::shared_future<void> installed = handlerInstalled.get_future().share();
  DatasetServer server([&](const std::string& request) {
    if (!request.starts_with("GET /moravelle/v1/version"))
      return Reply("200 OK", Database(scene::CameraDBManager::kInstalledSource, "2", "New"));
    // Holds back the version reply until the callback is set, since otherwise the check could
    // finish with nobody to notify. Dataset requests do not wait here.
    installed.wait();
    return Reply("200 OK", R"({"version": "2"})");
  });
  scene::SetCameraDatasetAddressForTesting(server.Address());
  scene::CameraDB database;
  database.sourceName = scene::CameraDBManager::kInstalledSource;
  database.version = "1";

  std::mutex mutex;
  std::condition_variable changed;
  bool notified = false, downloaded = false, handlerSawDownload = false;
  scene::CameraDBUpdaterZEVedadev updater(database);
  // Plays the browser's handler: it announces itself, then stays inside the callback until the
  // download is done. If Update() waited for the callback, `downloaded` would still be false after
  // ten seconds, and wait_for would return that false.
  updater.SetUpdateCallback([&](const scene::CameraDB*) {
    std::unique_lock lock(mutex);
    notified = true;
    changed.notify_all();
    handlerSawDownload = changed.wait_for(lock, std::chrono::seconds(10), [&] { return downloaded; });
  });
  handlerInstalled.set_value();
  {
    // The lock has a scope of its own, so the mutex is free again while Update() runs.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return notified; }));
  }
  std::string message;
  EXPECT_TRUE(updater.Update(message)) << message;
  {
    // Setting the flag under the mutex keeps the handler from missing the signal between testing
    // the flag and going to sleep.
    std::lock_guard lock(mutex);
    downloaded = true;
    changed.notify_all();
  }
  // `handlerSawDownload` is read without the lock, so the check is waited for first.
  updater.WaitForVersionCheck();
  EXPECT_TRUE(handlerSawDownload);
  scene::SetCameraDatasetAddressForTesting({});
}

}  // namespace
