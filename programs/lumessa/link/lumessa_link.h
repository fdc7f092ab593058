// The assistant's end of one connection to the main program's command listener: the PIN line, the version query and
// the proof that this is the program's own assistant; command words and string arguments; the reply read into typed
// values; and closing.
//
// Every send and receive has a time limit, and a receive also ends when the link's cancel flag is raised (so that a
// busy main program never freezes the assistant, and the assistant can always quit). A link that timed out is closed,
// like one whose peer went away.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumessa {

struct ReplyValue {
  enum Kind : int32_t { kInteger = 1, kNumber = 2, kString = 3, kWord = 4 };
  Kind kind = kInteger;
  int32_t integer = 0;
  double number = 0;
  std::string text;  // strings and words
};

struct LinkLimits {
  int connectMs = 5000;
  int sendMs = 10000;
  /// The whole reply. The words the assistant sends are answered at once (a solve is only requested, a click that
  /// starts long work is posted), so a main program that takes longer has stopped: the link is closed and the verb
  /// answers that the program is gone.
  int replyMs = 20000;
};

class LumessaLink {
 public:
  LumessaLink() = default;
  ~LumessaLink() { Close(); }
  LumessaLink(const LumessaLink&) = delete;

  void SendWord(std::string_view word);
  void SendString(std::string_view text);
  /// Ends the command line and reads the reply into `replies`; answers the number of values held.
  int Exchange();
  /// Ends the command line and writes it without waiting for its reply: the next exchange reads that reply first and
  /// drops it. For words whose reply nobody reads (a click, a close), so that they reach the main program at once.
  void Post();
  /// Lines written by `Post` whose replies have not been read yet.
  int Unread() const { return unread_; }
  void ClearReplies() { replies.clear(); }
  void Close();
  bool IsOpen() const { return open_; }
  /// Cleared, from whichever thread closes the link, the moment the link closes (a failure, a time limit, `Close`), so
  /// that other threads can tell an open link from a closed one without touching the link itself.
  void SetOpenFlag(std::atomic<bool>* flag) { openFlag_ = flag; }
  /// Whether words of a command line wait to be sent.
  bool HasPending() const { return !outgoing_.empty(); }
  /// Waits up to `timeoutMs` for the peer to close the connection, dropping what it sends meanwhile; true once the
  /// link is closed.
  bool WaitForClose(int timeoutMs);
  /// Adds raw bytes to the command line (the position report sends numbers this way). The line goes out whole when
  /// it is ended, or in large pieces while it grows; a failure closes the link.
  void SendRaw(std::string_view bytes);

  /// The receive and send waits end early when this is set (shutdown, or the user's halt).
  void SetCancelFlag(const std::atomic<int>* cancel) { cancel_ = cancel; }
  /// A second flag that ends the waits the same way: the user's halt, so that a main program that stopped answering
  /// never holds the engine.
  void SetHaltFlag(const std::atomic<int>* halt) { halt_ = halt; }
  /// Shuts the socket down in both directions from any thread: a wait on it ends, and the owner closes it later.
  void ShutDown();
  void SetLimits(const LinkLimits& limits) { limits_ = limits; }
  const LinkLimits& Limits() const { return limits_; }

  std::vector<ReplyValue> replies;
  void* owner = nullptr;  // the record that owns a snooping connection

 private:
  friend int LumessaConnect(LumessaLink& link, int port, std::string_view pin);
  void Tokenize(char c, bool* replyEnded);
  void Fail();
  /// Writes what the line holds so far.
  void Write();
  /// Reads reply lines until `lines` of them have ended; the values of all but the last are dropped.
  void ReadReplies(int lines);

  int socket_ = -1;
  std::string outgoing_;
  bool open_ = false;
  std::string token_;  // survives between exchanges
  int previous_ = -1;  // the character before the current one; -1 for none
  int unread_ = 0;     // posted lines whose replies are still to come
  LinkLimits limits_;
  const std::atomic<int>* cancel_ = nullptr;
  const std::atomic<int>* halt_ = nullptr;
  std::atomic<bool>* openFlag_ = nullptr;
  void MarkClosed();
  bool Cancelled() const { return (cancel_ && cancel_->load()) || (halt_ && halt_->load()); }
};

/// Opens the link to 127.0.0.1:port, sends the PIN line, asks the version and proves the assistant. 1 on success.
int LumessaConnect(LumessaLink& link, int port, std::string_view pin);

/// The first version text any link of this process received ("" before).
std::string MainVersionText();
/// Set when the third number of that version text ("%d.%d.%d", a missing one counts as 0) is 999 or less.
bool MainVersionFlag();
bool VersionFlagFor(const std::string& version);
/// This assistant's number for the listener; drawn at the first handshake.
int64_t InstanceNumber();

}  // namespace lumessa
