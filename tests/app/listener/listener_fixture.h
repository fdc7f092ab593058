// The command port's tests' fixture: a client on a real socket, a guard for the system() setting, and the
// application that serves them.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

#include "app/listener/listener_server.h"
#include "core/os/local_socket.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "support/app/app_test.h"

/// One connection. Every wait is bounded, so that a hang fails the case instead of stopping the run.
class Client {
 public:
  explicit Client(bool logIn = true) : socket_(ConnectToLoopback(CommandListener::CurrentPort())) {
    timeval limit{20, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (logIn) SendAll(socket_, CommandListener::CurrentPin() + "\n");
  }
  ~Client() { CloseSocket(socket_); }

  /// Sends one line and answers its reply, without the line end; "<closed>" when the connection ended first.
  std::string Ask(std::string_view line) {
    SendAll(socket_, std::string(line) + "\n");
    return ReadReply();
  }
  std::string ReadReply() {
    while (pending_.find("\r\n") == std::string::npos) {
      char buffer[4096];
      const long received = ReceiveBytes(socket_, buffer, sizeof buffer);
      if (received <= 0) return "<closed>";
      pending_.append(buffer, size_t(received));
    }
    const size_t end = pending_.find("\r\n");
    std::string reply = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    ++RepliesRead();
    return reply;
  }
  /// The replies that all clients have read so far.
  static std::atomic<long>& RepliesRead() {
    static std::atomic<long> count = 0;
    return count;
  }
  bool Closed() {
    char byte;
    const long received = ReceiveBytes(socket_, &byte, 1);
    // A server that closes with our bytes unread resets the connection.
    return received == 0 || (received < 0 && errno == ECONNRESET);
  }
  int Socket() const { return socket_; }

 private:
  int socket_;
  std::string pending_;
};

/// Sets the signed setting for system() until the end of the scope.
class ScopedSystemSetting {
 public:
  explicit ScopedSystemSetting(int value) : old_(PrefInt(Pref::whatCanRunSystem)) { Set(value); }
  ~ScopedSystemSetting() { Set(old_); }

 private:
  static void Set(int value) {
    PresetTransaction transaction;
    Prefs().SetSecureInt(Pref::whatCanRunSystem, value, false);
    transaction.Accept("Set what can run system()");
  }
  int old_;
};

class ListenerTest : public AppTest {
 protected:
  /// Runs the client's part on a thread of its own while this, the main thread, serves the window.
  template <class Body>
  void AsClient(Body body) {
    std::atomic<bool> done = false;
    std::thread thread([&] {
      body();
      done = true;
    });
    // A body is bounded by its silence, not by its length: one that runs through hundreds of words on a loaded
    // machine still ends, and one that hangs fails once a minute has gone by without a reply.
    for (long replies = -1; !done && replies != Client::RepliesRead();) {
      replies = Client::RepliesRead();
      drive::WaitUntil([&] { return done || Client::RepliesRead() != replies; }, 60000);
    }
    EXPECT_TRUE(done.load());
    thread.join();
  }
};
