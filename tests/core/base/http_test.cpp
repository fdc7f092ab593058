#include "core/base/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "support/core/test_folders.h"

namespace {

class LocalServer {
 public:
  LocalServer() {
    setenv("no_proxy", "127.0.0.1", 1);
    sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}, {}};
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/page";
  }
  ~LocalServer() { close(listener_); }

  int Accept() const { return accept(listener_, nullptr, nullptr); }

  /// Reads one request up to `ending`, sends `reply` and yields the request.
  std::future<std::string> Answer(std::string reply, std::string ending = "\r\n\r\n") const {
    return std::async(std::launch::async, [=, this] {
      const int client = Accept();
      std::string request;
      for (char c; !request.ends_with(ending) && read(client, &c, 1) == 1;) request += c;
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(client);
      return request;
    });
  }

  std::string url;

 private:
  int listener_ = socket(AF_INET, SOCK_STREAM, 0);
};

}  // namespace

TEST(Http, PostsAndDownloads) {
  const LocalServer server;
  const std::string hello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  auto request = server.Answer(hello, "a=1");
  EXPECT_EQ(NetworkRequest(server.url, "a=1"), "hello");
  const std::string sent = request.get();
  EXPECT_TRUE(sent.starts_with("POST /page "));
  EXPECT_NE(sent.find("MoravelleUpdate/1.0"), sent.npos);

  const TempFolder folder;
  request = server.Answer(hello);
  EXPECT_TRUE(NetworkRequest(server.url, std::nullopt, folder.File("saved")));
  request = server.Answer("HTTP/1.1 429 Slow\r\nRetry-After: 9\r\nContent-Length: 2\r\n\r\nno");
  HttpRequest refused({.url = server.url, .targetFile = folder.File("saved")}, [](auto&) { ADD_FAILURE(); });
  EXPECT_EQ(refused.Wait().error, "HTTP status 429 (retry after 9s)");
  EXPECT_EQ(folder.Read("saved"), "hello");
  EXPECT_FALSE(NetworkRequest("file://" + folder.File("saved")));
}

TEST(Http, DestructionEndsARequestThatIsNeverAnswered) {
  const LocalServer server;
  auto request = std::make_unique<HttpRequest>(HttpOptions{.url = server.url, .timeoutMs = 0});
  const int client = server.Accept();
  EXPECT_FALSE(request->Finished());
  request.reset();
  close(client);
}
