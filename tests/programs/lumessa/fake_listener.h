// A command listener of the test's own, for the link's tests.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "core/base/assistant_proof.h"
#include "core/os/local_socket.h"

namespace lumessa {

/// Accepts one connection and runs the handler on it.
class FakeListener {
 public:
  explicit FakeListener(std::function<void(int socket)> handler) {
    listener_ = ListenOnLoopback(0, 1);
    port_ = SocketPort(listener_);
    thread_ = std::thread([this, handler] {
      const int socket = AcceptConnection(listener_);
      if (socket >= 0) {
        handler(socket);
        CloseSocket(socket);
      }
    });
  }
  ~FakeListener() {
    ShutDownSocket(listener_);
    thread_.join();
    CloseSocket(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1, port_ = 0;
  std::thread thread_;
};

/// One line from the socket, without its newline; "" when it closes first.
inline std::string ReadLine(int socket) {
  std::string line;
  char c;
  while (ReceiveBytes(socket, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

inline std::string Unquoted(const std::string& word) {
  const size_t open = word.find('"'), close = word.find('"', open + 1);
  return word.substr(open + 1, close - open - 1);
}

/// Answers the PIN line, the version query and the proof as the program does.
inline void AnswerHandshake(int socket) {
  ReadLine(socket);
  ReadLine(socket);
  SendAll(socket, "\"2027.1\" \r\n");
  ReadLine(socket);
  const uint64_t challenge = 9876543210123456789ull;
  SendAll(socket, "\"" + std::to_string(challenge) + "\" \r\n");
  const std::string response = ReadLine(socket);
  SendAll(socket, response.find(AssistantAnswer(challenge)) != std::string::npos ? "\r\n" : "BADCMD \r\n");
}

}  // namespace lumessa
