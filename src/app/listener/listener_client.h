// One connection to the command port: its argument stack, its replies, and its share of the main thread.
//
// A client sends its PIN on the first line, then a stream of tokens: numbers and quoted strings are pushed on the
// stack, and each word runs a command or pushes a named constant. Every input line gets one "\r\n" after the replies
// of its words.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/sync.h"
#include "core/platform/types.h"

class MrvI;
class TslInterp;
class TslPtr;

struct ListenerArg {
  enum Kind : int { kInt = 3, kDouble = 4, kString = 5, kWindow = -1, kMenu = -2 };
  int kind = kInt;
  int integer = 0;
  double real = 0;
  HWND window = nullptr;
  HMENU menu = nullptr;
  std::string text;
};

/// Event types that the command port reports to snooping clients.
enum ListenerEventType : int {
  kUIEventClose = -1,
  kUIEventStart = 1,
  kUIEventDone = 2,
  kUIEventDialogOpened = 4,
  kUIEventDialogClosed = 5,
  kUIEventSelectionChanged = 10,  ///< item 0, for the main window: a step changed what is selected
  kUIEventAssistantPlace = 15,
  kUIEventRunAssistantScript = 43,  ///< text: the path of an assistant script to run
};

struct ListenerEvent {
  int64_t value = 0;
  HWND window = nullptr;
  int type = 0;
  std::string text;
};

/// The transactions that a client opened, which its end must not leave open.
struct ListenerTransactions {
  bool scene = false, wholeTree = false, presets = false, preferences = false;
};

class ListenerClient {
 public:
  /// `peer` is the address the connection comes from; the client waits for its PIN among that address's others.
  ListenerClient(int socket, std::string pin, std::string peer = {});
  ListenerClient(const ListenerClient&) = delete;
  ~ListenerClient();

  /// The reader thread's whole work: the PIN, the commands, and the clean-up when the connection ends. A client that
  /// sends no PIN within ten seconds, or a line longer than 64 MiB, is let go; wrong PINs slow every next check.
  void ReaderThread();
  /// The connections that have not yet sent the PIN.
  static int PendingLogins();
  /// At most this many connections wait to log in, and at most the second number from one address, so that one
  /// address never holds every place; it is generous, since every local client may come from the same one.
  static constexpr int kMostPendingLogins = 32, kMostPendingLoginsOfAPeer = 24;
  /// Makes room for one more connection from `peer` to wait for its PIN: past either bound, the longest waiting of
  /// that address (or, for the first, of the address that holds the most) is let go. A client that sends its PIN at
  /// once therefore always gets in, however many others connect and say nothing. Any thread.
  static void MakeRoomToLogIn(const std::string& peer);

  // The argument stack; depth 1 is the top. It holds at most kMostStackItems items and kMostStackTextBytes of text;
  // a push beyond that is answered with a RAISE and dropped.
  static constexpr size_t kMostStackItems = 65536;
  static constexpr size_t kMostStackTextBytes = size_t{64} << 20;
  void PushInt(int value);
  void PushDouble(double value);
  void PushString(std::string_view text);
  void PushWindow(HWND window);
  void PushMenu(HMENU menu);
  /// These reply "BADARG " and give 0, "" or null when the item is missing or of another kind.
  int ArgInt(int depth);
  std::string ArgString(int depth);
  HWND ArgWindow(int depth);
  HMENU ArgMenu(int depth);
  double ArgDouble();
  /// Null when the stack is shallower.
  const ListenerArg* ArgAt(int depth) const;
  int Depth() const { return static_cast<int>(stack_.size()); }
  /// Drops up to `count` items.
  void Pop(int count);
  bool DuplicateTop();

  // Replies. A line's replies are gathered and sent together with its end, in one write: words sent one by one
  // would wait for the client's acknowledgements, some 40 ms a word.
  void ReplyInt(int value);
  void ReplyDouble(double value);
  void ReplyWord(std::string_view word);
  void ReplyString(std::string_view text);
  /// Tokens made elsewhere, sent as they are.
  void ReplyText(std::string_view tokens);
  /// A script value as typed tokens: its type word (unless `bare`), then its items.
  void ReplyValue(const TslPtr& value, bool bare);
  /// When the interpreter has gathered an error, replies "RAISE" and the error's text as a string and gives true;
  /// otherwise sends nothing and gives false.
  bool RaiseInterpError(TslInterp& interp);
  void EndReply();
  /// Sends what the line has replied so far: before a wait whose end the client can't foresee. A client that doesn't
  /// take all of it within kStalledReplyMilliseconds has stopped reading, and its session ends, which cancels what it
  /// left open.
  void FlushReply();
  static constexpr int kStalledReplyMilliseconds = 10000;
  /// Sleeps on the calling thread until the time is up or the client has hung up; false when it has.
  bool SleepWhileConnected(int milliseconds);

  /// Looks a word up and runs it where it must run.
  void RunWord(std::string_view word);
  /// Runs command `id` for the client on the calling thread. An id without a handler answers "BADCMD".
  static void RunCommand(ListenerClient& client, MrvI& scene, int id);
  /// Feeds received bytes through the tokenizer; false once the session must end. For the reader and for tests.
  bool Consume(std::string_view bytes);

  // The main-thread lock (LOCK, SOFTLOCK, UNLOCK).
  /// Asks the main thread once; true when it was granted.
  bool RequestLock();
  /// Hands the main thread back and waits until it has left the hand-over.
  void ReleaseLock();
  /// Whether a LOCK that was refused may ask again: not once the main window is gone (at quit, before the
  /// listeners stop), nor once the peer has hung up or the listener has shut the connection down, which also ends the
  /// session.
  bool MayWaitForLock();
  int lockDepth = 0;

  // Events for snooping clients.
  void QueueEvent(ListenerEvent event);
  /// Waits for the oldest event; none when the connection closed meanwhile.
  std::optional<ListenerEvent> WaitForEvent();

  ListenerTransactions transactions;
  int scriptFrame = -1, scriptRotationOrder = -1, scriptAxisMode = -1, scriptRecalc = 1;
  bool aiClient = false;
  /// Tells the client apart from every other of this run, from 1 on.
  const int identifier;
  /// Makes every later connection with this client's PIN an AI client too, refused while AIs may not connect: an AI
  /// that knows the PIN can't shed its limits by connecting again without SETMCP. Only an AI client that was let in
  /// marks its PIN. The PIN of the programs this program starts for its user (OwnProgramsPin) is never marked.
  void MarkPinAsAI();
  bool closing = false;
  /// Known to this client's reader thread only.
  std::string assistantAnswer;

  // The assistant's pairing. The reader thread writes it; the main thread and other clients' reader threads read it.
  struct AssistantPairing {
    int state = 0;  ///< 1 proved to be our assistant, -1 failed for good.
    uint64_t pairingId = 0;
  };
  AssistantPairing Pairing() const;
  void SetPairingId(uint64_t pairingId);
  void SetAssistantState(int state);

  /// Runs on the main thread for the lock request of `client`: serves its main-thread words until it lets go.
  static void ServeLockHolder(MrvI& scene, ListenerClient* client);
  static ListenerClient* LockHolder();

 private:
  enum class Phase { Pin, Commands };
  bool ConsumePinByte(char c);
  bool ConsumeCommandByte(char c);
  bool EndToken();
  void RunOnMainThread(int id);
  void EndSession();
  /// Leaves the connections that wait for a PIN, if it is still among them.
  void StopWaitingToLogIn();
  ListenerArg* CheckedArg(int depth, int kind);
  /// Pushes unless the stack is full, which is answered with a RAISE.
  void Push(ListenerArg arg);

  int socket_;
  std::string reply_;
  std::string pin_;
  bool ownProgram_ = false;  ///< logged in with OwnProgramsPin
  bool ending_ = false;      ///< cancelling what the client left open, after it has gone
  Phase phase_ = Phase::Pin;
  std::string pinLine_;
  size_t lineBytes_ = 0;
  std::string token_;
  bool inToken_ = false;
  char previous_ = 0;
  std::vector<ListenerArg> stack_;
  size_t stackTextBytes_ = 0;  ///< of the texts on the stack

  /// An auto-reset event: signalled when the main thread is done with what this client handed it.
  UniqueHandle wake_{CreateEvent(nullptr, false, false, nullptr)};
  int pendingCommand_ = 2;  ///< for the lock holder's main thread; 2, the id of UNLOCK, ends the hand-over

  mutable std::mutex pairingMutex_;
  AssistantPairing pairing_;

  std::mutex eventMutex_;
  std::condition_variable eventArrived_;
  std::deque<ListenerEvent> events_;
};

/// Appends the text as one quoted token and a space.
void QuoteListenerString(std::string& out, std::string_view text);

// The program's actions (the keyboard map's names), as the listener knows them.
/// The row of the action of this name in the name-sorted table (byte order), or -1.
int FindAction(std::string_view name);
/// The name of the action of a command id, or null.
const char* ActionNameById(int id);
