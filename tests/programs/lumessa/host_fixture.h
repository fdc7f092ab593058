// A command listener of the test's own that answers the handshake and then each command line from a script, and a
// world connected to it, for the tests of the host session and the host verbs.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "fake_listener.h"

namespace lumessa::testing {

/// Answers every line after the handshake with what `answer` makes of it (the "\r\n" is added); records the lines.
class ScriptedListener {
 public:
  using Answer = std::function<std::string(const std::string& line)>;
  /// An answer that ends the connection instead of replying, as a program that quits in the middle of a command.
  static constexpr const char* kHangUp = "\x04";
  explicit ScriptedListener(Answer answer)
      : listener_([this, answer](int socket) {
          connection_ = socket;
          AnswerHandshake(socket);
          for (;;) {
            const std::string line = ReadLine(socket);
            if (line.empty()) return;
            {
              std::lock_guard guard(lock_);
              lines_.push_back(line);
            }
            const std::string reply = answer(line);
            if (reply == kHangUp || !SendAll(socket, reply + "\r\n")) return;
          }
        }) {}
  /// Ends the connection, as a program that goes away does, so that the listener's thread can end.
  ~ScriptedListener() {
    if (connection_ >= 0) ShutDownSocket(connection_);
  }
  int port() const { return listener_.port(); }
  std::vector<std::string> Lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  std::atomic<int> connection_ = -1;
  FakeListener listener_;
};

/// A main program with one camera, "Camera01", of unique id 77, whose solve error is 0.25.
inline std::string AnswerOneCamera(const std::string& line) {
  std::string reply;
  if (line.find("\"Camera01\" \"CAM\" FINDIDXBYNAME2") != std::string::npos) reply += "0 ";
  if (line.find("\"uniqueID\" 0 \"OBJ\" GETTSLATTRvar") != std::string::npos) reply += "\"STR\" \"77\" ";
  if (line.find("\"isCamera\" 0 \"OBJ\" GETTSLATTRvar") != std::string::npos) reply += "\"DBL\" 1.0 ";
  if (line.find("\"rmserr\" \"77\" \"OBJ\" FINDTSLBYUID2 GETTSLATTRvar") != std::string::npos) reply += "\"DBL\" 0.25 ";
  if (line.find("DELETETSL2") != std::string::npos) reply += "1 ";
  return reply;
}

/// A world whose session is connected to a scripted listener (without the snoop link).
class HostTest : public EngineTest {
 protected:
  void Connect(ScriptedListener& listener) {
    world = Start();
    world->session->link = std::make_unique<LumessaLink>();
    ASSERT_EQ(LumessaConnect(*world->session->link, listener.port(), ""), 1);
  }
  std::unique_ptr<RCLWorld> world;
};

}  // namespace lumessa::testing
