// The session with the main program: the command link and its lock state, the snoop link, the command line being
// built and the reply being read, and the bookkeeping of an open transaction (operation names, shots to re-validate,
// script frames). Every host verb goes through it; all of it runs on the engine thread, except the snoop link
// pointer, which the snoop thread sets and clears under the snoop lock.
//
// A command line is built and sent as a whole (see LumessaLink::SendRaw); nothing ends it until a reader needs the
// reply (or `Flush` or `Post` is called), so the replies of chained words arrive together in one line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "programs/lumessa/engine/atoms.h"
#include "programs/lumessa/link/lumessa_link.h"

namespace lumessa {

class RCLWorld;
class Rule;
struct RuleValue;

/// What the assistant holds of the main program.
enum LockState : int32_t {
  kUnlocked = 0,
  kLocked = 1,             // LOCK (or a granted SOFTLOCK) was sent
  kTransactionOpen = 2,    // locked, and BEGIN was sent
  kTransactionReload = 3,  // as open; RELOADALL is sent when it ends
  kPendingBegin = 4,       // locked, and BEGINP was sent
};

/// Where the listener is: the port and PIN of the command line or of a program the assistant started itself.
struct ListenerAddress {
  int port = 0;
  std::string pin;
};
/// The process-wide listener address (set at start-up and by the launch verb).
ListenerAddress& HostAddress();
/// The lock that guards the snoop link pointers of every session.
std::recursive_mutex& SnoopLock();

class LumessaSession {
 public:
  explicit LumessaSession(RCLWorld& world) : world(world) {}
  virtual ~LumessaSession();
  LumessaSession(const LumessaSession&) = delete;

  // Connecting and the link.
  /// Opens the command link to `HostAddress()` with retries (eleven attempts, 3.75 s of waiting in all) and starts
  /// the snoop thread. 1 connected, 0 not.
  int Connect();
  /// 1 while the command link is open; a closed link is dropped (state unlocked).
  int CheckLink();
  /// True when there is a link that an error has closed: the caller drops it.
  bool LinkBroken() const { return link && !link->IsOpen(); }
  /// Closes and forgets the command link and the lock state.
  void DropLink();
  /// Makes an opened link the session's command link.
  void AdoptLink(std::unique_ptr<LumessaLink> opened);
  /// Whether an open command link exists, for other threads (the windows) to ask: false from the moment the link
  /// closes, although only the engine thread drops it, at its next use of the link.
  bool Linked() const { return linked_; }

  // Lock and transactions. Each answers the lock state afterwards.
  int SoftLock();
  int BeginPending();
  int AcceptPending();
  int AcceptOperations();
  int Cancel();
  virtual int Unlock();
  /// The named steps: lock, begin, reloading begin, unlock. Nothing happens without an open link.
  void LockStep();
  void BeginStep();
  void ReloadingBeginStep();
  void UnlockStep();
  /// The lock step; false without an open link (kept for the engine's own callers).
  virtual bool Lock();

  // Sending. Every sender clears the reply-read flag; nothing is sent without an open link.
  void SendWord(std::string_view word);
  void SendString(std::string_view text);
  void SendInt(int32_t value);
  void SendLongInt(int64_t value);
  void SendDouble(double value);

  // Reading the reply of the current command line (sent and read first when needed).
  /// Ends the line and reads its reply; the number of values (0 without a link).
  virtual int Flush();
  /// Ends the line and sends it without reading its reply, which the next exchange collects and drops; afterwards
  /// there is nothing to read.
  void Post();
  int PeekType();
  void SkipValue();
  int32_t NextInt();
  int64_t NextLongInt();
  double NextDouble();
  std::string NextString();
  /// The values of the reply not read yet.
  int Remaining();

  // Script frames of attribute reads, writes and calls.
  void PushFrame(int32_t frame);
  void PopFrame();
  int32_t CurrentFrame();

  // Shot validation of an open transaction.
  int32_t ShotOfObject(RuleAtom* object);
  void Prevalidate(RuleAtom* object);
  void ValidateIfPending(RuleAtom* object);

  /// Brings the world's axis mode up to date; re-checks the rules' contexts when it changed.
  void SyncAxisMode();
  void RefreshAxisMode() { SyncAxisMode(); }
  /// Sets the main program's working folder; the reply (1 success, 0 failure or no link).
  int32_t SetHostDirectory(std::string_view path);
  /// Records the name of an edit of the open transaction.
  void AddOperation(std::string name) { operations.push_back(std::move(name)); }
  /// "Lumessa: " and the one operation, or the number of operations and " operations".
  std::string UndoName() const;

  // Host objects and windows (host_objects.cpp).
  /// Sends the object spec; 0 (nothing sent) when the atom's kind has no item type name.
  int SendObject(RuleAtom* object);
  /// The item type name that the rules give a kind, or nothing.
  std::optional<std::string> TslTypeOf(RuleAtom* kindAtom);
  /// The atom of the item at that index of the scene list of the kind's item type.
  RuleAtom* MakeObject(int32_t index, std::string kindName);
  /// 1 with the item's name, 0 when the reply is not a string.
  int GetObjectName(RuleAtom* object, std::string& name);
  /// The item's current index in its scene list, -1 when the main program has no such item.
  int32_t RetrieveObject(RuleAtom* object, std::string_view typeName);
  /// The attribute's script name, from the rule recorded for the object kind and metaattribute rule.
  std::optional<std::string> AttributeTslName(RuleAtom* objectKind, RuleAtom* metaRule);
  /// Sends a window argument (its handle digits, "0" for anything else) and CONVERT2WND1.
  void SendWindow(RuleAtom* value);
  RuleAtom* FindWindowByName(RuleAtom* parent, std::string_view text);
  RuleAtom* FindChildById(RuleAtom* parent, int32_t id);
  /// The top-level searches look in a popup over the main window first, then in the main window; null when none.
  RuleAtom* FindTopWindowByName(std::string_view text);
  RuleAtom* FindTopWindowById(int32_t id);
  /// The nearest sibling to the right of a label on the label's row; null when none.
  RuleAtom* FindLabelledControl(RuleAtom* label);
  /// The window atom of a handle text ("HWND0" when its value is 0).
  RuleAtom* WindowAtom(std::string_view digits);

  // Typed values (attribute_procs.cpp).
  /// Reads a typed value reply as a value of the expected type.
  std::unique_ptr<RuleValue> ReadTypedValue(RuleAtom* expectedType);
  /// Sends a value as a typed value; 0 when a host object's kind has no item type name.
  int SendTypedValue(RuleAtom* value, RuleAtom* expectedKind);

  // The read-ahead of one attribute of many objects, taken in one exchange (ReadAheadScope): the attribute getter
  // answers an object that it holds without asking again.
  struct AttributeReadAhead {
    std::string attribute;                                         // the script name
    int32_t frame = -1;                                            // the script frame it was read at
    std::unordered_map<int64_t, std::vector<ReplyValue>> replies;  // by unique id: the typed value's reply
  };
  std::optional<AttributeReadAhead> readAhead;
  /// Makes the read-ahead reply of the object's attribute the reply being read; false when none is held for it.
  bool ReplayReadAhead(RuleAtom* object, std::string_view attribute);

  RCLWorld& world;
  std::unique_ptr<LumessaLink> link;
  /// The event link, owned by the snoop thread; read and written under `SnoopLock()`.
  LumessaLink* snoopLink = nullptr;
  /// Handed to every link the session opens: its waits end when this is set.
  const std::atomic<int>* linkCancel = nullptr;
  /// Snoop threads started for this session and not ended yet, under `SnoopLock()`. The destructor waits for them, so
  /// that a thread still connecting never writes into a destroyed session.
  int snoopThreads = 0;
  std::condition_variable_any snoopThreadEnded;
  /// Set by the destructor: it ends the waits of the snoop threads' links, also of one still connecting.
  std::atomic<int> snoopEnding = 0;

 private:
  std::atomic<bool> linked_ = false;

 public:
  int32_t lockState = kUnlocked;
  int32_t replyPosition = 0;
  int32_t replyRead = 0;
  std::vector<std::string> operations;
  std::vector<int32_t> frames;
  std::vector<AtomRef> validations;

 private:
  bool Open() const { return link && link->IsOpen(); }
  /// Reads the reply when it has not been read yet; false without a link.
  bool EnsureReply();
  const ReplyValue* Current();
};

}  // namespace lumessa
