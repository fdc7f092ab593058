// A one-connection-at-a-time HTTP server on the loopback address, for tests that check what a request sends.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

class LocalServer {
 public:
  LocalServer() {
    setenv("no_proxy", "127.0.0.1", 1);
    sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}, {}};
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    url = base + "/page";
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

  /// The server's scheme, host and port, and a page on it.
  std::string base, url;

 private:
  int listener_ = socket(AF_INET, SOCK_STREAM, 0);
};
