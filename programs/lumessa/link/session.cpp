#include "programs/lumessa/link/session.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/base/strings.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/link/snoop.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

// Connecting: five retries 250 ms apart, then five 500 ms apart; eleven attempts in all.
constexpr int kConnectRetries = 10;
int RetryWaitMs(int retry) { return retry <= 5 ? 250 : 500; }

// SOFTLOCK is asked twice, this far apart, before the assistant gives up on a main program held by another client.
constexpr int kSoftLockRetryMs = 50;

}  // namespace

ListenerAddress& HostAddress() {
  static ListenerAddress address;
  return address;
}

std::recursive_mutex& SnoopLock() {
  static std::recursive_mutex lock;
  return lock;
}

LumessaSession::~LumessaSession() {
  {
    std::unique_lock guard(SnoopLock());
    snoopEnding = 1;
    if (snoopLink) {
      snoopLink->owner = nullptr;
      // Ends the snoop thread's wait; the thread frees its link itself.
      snoopLink->ShutDown();
      snoopLink = nullptr;
    }
    // A thread may still be connecting, with no link to shut down yet: the ending flag ends its wait within a slice.
    snoopThreadEnded.wait(guard, [this] { return snoopThreads == 0; });
  }
  DropLink();
}

// Connecting and the link.

int LumessaSession::Connect() {
  const ListenerAddress address = HostAddress();
  for (int retry = 0;; ++retry) {
    auto attempt = std::make_unique<LumessaLink>();
    attempt->SetCancelFlag(linkCancel);
    attempt->SetHaltFlag(&world.haltRequested);
    if (LumessaConnect(*attempt, address.port, address.pin)) {
      AdoptLink(std::move(attempt));
      break;
    }
    attempt->Close();
    if (retry == kConnectRetries || (linkCancel && linkCancel->load())) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(RetryWaitMs(retry + 1)));
    if (world.debugLevel) ConsolePrintf("Moravelle connection retry %d\n", retry + 1);
  }
  lockState = kUnlocked;
  replyRead = 0;
  StartSnoopThread(*this);
  return 1;
}

void LumessaSession::AdoptLink(std::unique_ptr<LumessaLink> opened) {
  link = std::move(opened);
  linked_ = link && link->IsOpen();
  if (link) link->SetOpenFlag(&linked_);
}

int LumessaSession::CheckLink() {
  if (!link) return 0;
  if (link->IsOpen()) return 1;
  DropLink();
  return 0;
}

void LumessaSession::DropLink() {
  if (link) link->Close();
  linked_ = false;
  link.reset();
  lockState = kUnlocked;
  replyRead = 0;
}

// Sending.

void LumessaSession::SendWord(std::string_view word) {
  replyRead = 0;
  if (Open()) link->SendWord(word);
}

void LumessaSession::SendString(std::string_view text) {
  replyRead = 0;
  if (Open()) link->SendString(text);
}

void LumessaSession::SendInt(int32_t value) {
  replyRead = 0;
  if (Open()) link->SendRaw(StringPrintf("%d ", value));
}

void LumessaSession::SendLongInt(int64_t value) { SendString(std::to_string(value)); }

void LumessaSession::SendDouble(double value) {
  replyRead = 0;
  if (Open()) link->SendRaw(StringPrintf("%.15le ", value));
}

// Reading.

int LumessaSession::Flush() {
  if (!link) return 0;
  link->ClearReplies();
  const int count = link->Exchange();
  replyPosition = 0;
  replyRead = 1;
  return count;
}

void LumessaSession::Post() {
  if (!link) return;
  link->ClearReplies();
  link->Post();
  replyPosition = 0;
  replyRead = 1;
}

bool LumessaSession::ReplayReadAhead(RuleAtom* object, std::string_view attribute) {
  if (!readAhead || !object || !Open() || link->HasPending()) return false;
  if (readAhead->attribute != attribute || readAhead->frame != CurrentFrame()) return false;
  const auto found = readAhead->replies.find(object->integer);
  if (found == readAhead->replies.end()) return false;
  link->replies = found->second;
  replyPosition = 0;
  replyRead = 1;
  return true;
}

bool LumessaSession::EnsureReply() {
  if (!link) return false;
  if (!replyRead) Flush();
  return true;
}

const ReplyValue* LumessaSession::Current() {
  if (!EnsureReply()) return nullptr;
  if (replyPosition < 0 || replyPosition >= int(link->replies.size())) return nullptr;
  return &link->replies[size_t(replyPosition)];
}

int LumessaSession::PeekType() {
  const ReplyValue* value = Current();
  return value ? int(value->kind) : 0;
}

void LumessaSession::SkipValue() {
  EnsureReply();
  ++replyPosition;
}

int LumessaSession::Remaining() {
  if (!EnsureReply()) return 0;
  return std::max(0, int(link->replies.size()) - replyPosition);
}

int32_t LumessaSession::NextInt() {
  const ReplyValue* value = Current();
  if (!value) return 0;
  ++replyPosition;
  return value->kind == ReplyValue::kInteger ? value->integer : 0;
}

int64_t LumessaSession::NextLongInt() {
  const ReplyValue* value = Current();
  if (!value) return 0;
  ++replyPosition;
  return value->kind == ReplyValue::kString ? std::strtoll(value->text.c_str(), nullptr, 10) : 0;
}

double LumessaSession::NextDouble() {
  const ReplyValue* value = Current();
  if (!value) return 0;
  ++replyPosition;
  return value->kind == ReplyValue::kNumber ? value->number : 0;
}

std::string LumessaSession::NextString() {
  const ReplyValue* value = Current();
  if (!value) return {};
  ++replyPosition;
  return value->kind == ReplyValue::kString ? value->text : std::string();
}

// Lock and transactions.

int LumessaSession::SoftLock() {
  if (!link) return lockState;
  if (!CheckLink()) return 0;
  if (lockState == kPendingBegin) AcceptPending();
  if (lockState != kUnlocked) return lockState;
  SendWord("SOFTLOCK");
  if (NextInt() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSoftLockRetryMs));
    SendWord("SOFTLOCK");
    if (NextInt() == 0) return lockState;
  }
  lockState = kLocked;
  return 1;
}

int LumessaSession::BeginPending() {
  if (!link) return lockState;
  if (!CheckLink()) return 0;
  if (lockState == kTransactionOpen || lockState == kTransactionReload) AcceptOperations();
  if (lockState == kPendingBegin) return kPendingBegin;
  if (lockState == kUnlocked) {
    SendWord("LOCK");
    lockState = kLocked;
  }
  SendWord("BEGINP");
  lockState = kPendingBegin;
  return kPendingBegin;
}

int LumessaSession::AcceptPending() {
  if (lockState != kPendingBegin) return lockState;
  SendWord("ACCEPTP");
  SendWord("REDRAW");
  Flush();
  lockState = kLocked;
  return 1;
}

std::string LumessaSession::UndoName() const {
  if (operations.size() == 1) return "Lumessa: " + operations.front();
  return "Lumessa: " + std::to_string(operations.size()) + " operations";
}

int LumessaSession::AcceptOperations() {
  if (lockState != kTransactionOpen && lockState != kTransactionReload) return lockState;
  // The validation words of one object travel in the line of the next object's question, or of the accept.
  for (const AtomRef& object : validations) {
    const int32_t shot = ShotOfObject(object.get());
    if (shot >= 0) {
      SendInt(shot);
      SendWord("POSTVALIDATE1");
      SendInt(shot);
      SendWord("VALIDATE1");
    }
  }
  validations.clear();
  SendString(UndoName());
  SendWord("ACCEPT1");
  if (lockState == kTransactionReload) SendWord("RELOADALL");
  SendWord("REDRAW");
  Flush();
  lockState = kLocked;
  operations.clear();
  return 1;
}

int LumessaSession::Cancel() {
  if (lockState != kTransactionOpen && lockState != kTransactionReload) return lockState;
  validations.clear();
  SendWord("CANCEL");
  if (lockState == kTransactionReload) SendWord("RELOADALL");
  SendWord("REDRAW");
  Flush();
  operations.clear();
  lockState = kLocked;
  return 1;
}

int LumessaSession::Unlock() {
  if (lockState == kTransactionOpen || lockState == kTransactionReload) AcceptOperations();
  if (lockState == kPendingBegin) AcceptPending();
  if (lockState != kLocked) return lockState;
  SendWord("UNLOCK");
  Flush();
  lockState = kUnlocked;
  return kUnlocked;
}

void LumessaSession::LockStep() {
  if (!Open()) return;
  if (lockState == kUnlocked) {
    SendWord("LOCK");
    lockState = kLocked;
  } else if (lockState == kPendingBegin) {
    AcceptPending();
  }
}

bool LumessaSession::Lock() {
  if (!Open()) return false;
  LockStep();
  return true;
}

void LumessaSession::BeginStep() {
  if (!Open()) return;
  switch (lockState) {
    case kUnlocked: SendWord("LOCK"); [[fallthrough]];
    case kLocked:
      SendWord("BEGIN");
      lockState = kTransactionOpen;
      break;
    case kPendingBegin:
      AcceptPending();
      SendWord("BEGIN");
      lockState = kTransactionOpen;
      break;
    default: break;
  }
}

void LumessaSession::ReloadingBeginStep() {
  if (!Open()) return;
  switch (lockState) {
    case kUnlocked: SendWord("LOCK"); [[fallthrough]];
    case kLocked:
      SendWord("BEGIN");
      lockState = kTransactionReload;
      break;
    case kTransactionOpen: lockState = kTransactionReload; break;
    case kPendingBegin:
      AcceptPending();
      SendWord("BEGIN");
      lockState = kTransactionReload;
      break;
    default: break;
  }
}

void LumessaSession::UnlockStep() {
  if (!Open()) return;
  if (lockState != kUnlocked) Unlock();
}

// Frames.

void LumessaSession::PushFrame(int32_t frame) {
  SendInt(frame);
  SendWord("SETTSLFRAME1");
  frames.push_back(frame);
}

void LumessaSession::PopFrame() {
  if (!frames.empty()) frames.pop_back();
  SendInt(frames.empty() ? -1 : frames.back());
  SendWord("SETTSLFRAME1");
}

int32_t LumessaSession::CurrentFrame() {
  if (!frames.empty()) return frames.back();
  if (!CheckLink()) return 0;
  LockStep();
  SendWord("FRAME");
  return NextInt();
}

// Shot validation.

int32_t LumessaSession::ShotOfObject(RuleAtom* object) {
  SendString("shot");
  SendLongInt(object ? object->integer : 0);
  SendString("OBJ");
  SendWord("FINDTSLBYUID2");
  SendWord("GETTSLATTRvar");
  NextString();
  if (!link) return -1;
  return NextInt();
}

void LumessaSession::Prevalidate(RuleAtom* object) {
  for (const AtomRef& listed : validations)
    if (listed.get() == object) return;
  const int32_t shot = ShotOfObject(object);
  if (shot >= 0) {
    SendInt(shot);
    SendWord("PREVALIDATE1");
  }
  validations.emplace_back(object);
}

void LumessaSession::ValidateIfPending(RuleAtom* object) {
  for (const AtomRef& listed : validations) {
    if (listed.get() != object) continue;
    const int32_t shot = ShotOfObject(object);
    if (shot >= 0) {
      SendInt(shot);
      SendWord("VALIDATE1");
    }
    return;
  }
}

void LumessaSession::SyncAxisMode() {
  if (!CheckLink()) return;
  LockStep();
  SendString("axisMode");
  SendString("SCENE");
  SendWord("GETTSLATTRvar");
  NextString();
  const int32_t mode = RoundToInt(NextDouble());
  if (mode != world.axisMode) {
    world.axisMode = mode;
    RefreshRuleContexts(world);
  }
}

int32_t LumessaSession::SetHostDirectory(std::string_view path) {
  if (!CheckLink()) return 0;
  UnlockStep();
  SendString(path);
  SendWord("SETCURDIR1");
  return NextInt();
}

}  // namespace lumessa
