// The update check against a server of the test's own on 127.0.0.1.
#include "ui/window/update_check.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/config.h"
#include "core/os/local_socket.h"
#include "core/platform/window.h"
#include "support/windows/window_driver.h"
#include "ui/window/first_run.h"
#include "ui/window/window_messages.h"

namespace {

/// Answers one request with `response` and remembers the request line.
class OneShotServer {
 public:
  // The socket listens before the thread starts, so the address can be used as soon as the
  // constructor returns. Port 0 leaves the choice of a free port to the system, and SocketPort
  // reads back which one it was.
  explicit OneShotServer(std::string response) : listener_(ListenOnLoopback(0, 4)) {
    port_ = SocketPort(listener_);
    thread_ = std::thread([this, response = std::move(response)] {
      const int client = AcceptConnection(listener_);
      // A failed accept ends the thread with the request left empty.
      if (client < 0) return;
      std::string received;
      char buffer[4096];
      // Reads until the blank line that ends the headers, which is the whole of a GET request. The
      // search covers all that has been received, because the marker may be split between two
      // reads.
      while (received.find("\r\n\r\n") == std::string::npos) {
        const long count = ReceiveBytes(client, buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, size_t(count));
      }
      // Stored before the reply goes out; other threads read it only after joining this one.
      request_ = received;
      SendAll(client, response);
      CloseSocket(client);
    });
  }
  // Joins unless Request() already has. The thread ends after one connection, so each server has
  // to be contacted once, and the listener is closed only when the thread no longer uses it.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    CloseSocket(listener_);
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/update.json"; }
  // Waits for the server thread, so the text is complete when it is returned. Call it after the
  // fetch and only once: a second join would throw.
  const std::string& Request() {
    thread_.join();
    return request_;
  }

 private:
  int listener_, port_ = 0;
  std::string request_;
  std::thread thread_;
};

// The length is counted from the body, so "gone" is announced as 4 bytes.
std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(UpdateCheckTest, ReadsTheServersInformationAndTellsANewerBuild) {
  struct Case {
    const char* body;
    int build;
    bool newer;
  };
  // The last row has no build number: the reply is still valid, the build reads as 0, and 0 is not
  // newer.
  const Case cases[] = {{R"({"latestBuild": 6810, "messagesTimestamp": 1767000000})", 6810, true},
                        {R"({"latestBuild": 6805})", 6805, false},
                        {R"({"messagesTimestamp": 5})", 0, false}};
  for (const Case& c : cases) {
    OneShotServer server(Reply("200 OK", c.body));
    const UpdateCheckResult result = FetchUpdateInfo(server.Address());
    // Stops before the missing information would be dereferenced, and prints the error instead.
    ASSERT_TRUE(result.info) << c.body << ": " << result.error;
    EXPECT_EQ(result.info->latestBuild, c.build);
    EXPECT_EQ(result.info->NewerBuild(), c.newer);
    const std::string& request = server.Request();
    EXPECT_TRUE(request.starts_with("GET /update.json ")) << request;
    EXPECT_NE(request.find("User-Agent: MoravelleUpdate/1.0"), std::string::npos) << request;
  }
}

TEST(UpdateCheckTest, EveryFailureHasItsMessage) {
  {
    OneShotServer server(Reply("404 Not Found", "gone"));
    EXPECT_EQ(FetchUpdateInfo(server.Address()).error,
              "The update server returned an error (HTTP status 404). Please try again later.");
  }
  // In turn: no JSON at all, JSON that isn't an object, a build given as a string, and a number
  // too large for a 32-bit integer. All four share one message.
  for (const char* body :
       {"<html>not json</html>", "[6810]", R"({"latestBuild": "6810"})", R"({"latestBuild": 99999999999})"}) {
    OneShotServer server(Reply("200 OK", body));
    const UpdateCheckResult result = FetchUpdateInfo(server.Address());
    EXPECT_FALSE(result.info) << body;
    EXPECT_EQ(result.error, "The update information is not valid.") << body;
  }
  {
    // A port that nobody listens on any more.
    const int listener = ListenOnLoopback(0, 1);
    // The port is read while the socket is still open; closing it then leaves an address that
    // refuses the connection.
    const int port = SocketPort(listener);
    CloseSocket(listener);
    EXPECT_EQ(FetchUpdateInfo("http://127.0.0.1:" + std::to_string(port) + "/").error,
              "The update information could not be fetched. Please check your internet connection and try again.");
  }
}

// Nothing is fetched without an address, nor from anything but the web.
// The update indicator's messages go to the window given, the test main window's as well as the support bar.
class UpdateIndicatorTest : public WindowTest {};

TEST_F(UpdateIndicatorTest, TheIndicatorMessagesGoToTheWindowGiven) {
  // Static because the window procedure below is a lambda without captures. It is cleared first,
  // since it outlives a single run of the test.
  static std::vector<UINT> received;
  received.clear();
  const HWND host = drive::MakeHost(200, 100, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == kMsgButtonLatch || message == kMsgButtonColor) received.push_back(message);
    return DefWindowProc(window, message, wParam, lParam);
  });
  // A checker of the test's own, because another test expects the shared instance to hold no
  // result.
  UpdateChecker checker;
  CheckForUpdates(checker, host, false);
  DestroyWindow(host);
  // Nothing is pumped between the check and the window's destruction, so both messages have to
  // arrive by then, the latch before the colour.
  EXPECT_EQ(received, (std::vector<UINT>{kMsgButtonLatch, kMsgButtonColor}));
}

// The support pages are the developer configuration's; a page it names none for opens nothing.
TEST(UpdateCheckTest, SupportPagesAreTheConfigurationsAddresses) {
  // The configuration is global, so it is copied here and put back at the end for the tests that
  // follow.
  const ConfigTable saved = GlobalConfig();
  GlobalConfig() = {};
  ParseConfigText(GlobalConfig(), "config 'glob'\nhome \"https://home.example/\"\nfrum \"https://forum.example/\"\n");
  EXPECT_EQ(SupportPageAddress(0), "https://home.example/");
  EXPECT_EQ(SupportPageAddress(3), "https://forum.example/");
  // Page 1 has no entry in the text above, and the indices 5 and -1 give an empty address in the
  // same way.
  EXPECT_EQ(SupportPageAddress(1), "");
  EXPECT_EQ(SupportPageAddress(5), "");
  EXPECT_EQ(SupportPageAddress(-1), "");
  GlobalConfig() = saved;
}

TEST(UpdateCheckTest, NoAddressOrAnotherSchemeFetchesNothing) {
  EXPECT_EQ(FetchUpdateInfo("").error, "No update address is set, so Moravelle does not look for updates.");
  // The last address has no scheme at all and gets the same message as a wrong one; only an empty
  // address has a message of its own.
  for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "127.0.0.1:80/update.json"})
    EXPECT_EQ(FetchUpdateInfo(address).error, "The update address must begin with http:// or https://.") << address;
  // The shipped configuration names no address, so the check at start-up and the menu fetch nothing.
  const UpdateCheckResult result = UpdateChecker::Instance().Refresh();
  EXPECT_FALSE(result.info);
  // A refresh that fetched nothing must leave no result behind either.
  EXPECT_FALSE(UpdateChecker::Instance().Last());
}

}  // namespace
