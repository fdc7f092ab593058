#include "core/prefs/preset_undo.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

#include "core/base/refused_action.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

/// The fatal checks of the preset history are reported under the names its fields have in crash reports.
void Check(bool condition, std::string_view text, std::source_location where = std::source_location::current()) {
  if (!condition) AssertFailed(text, where);
}

std::string ClientHoldsText() {
  return "A command port client's transaction is open, so the preferences can't be changed now. Try again once the "
         "client has accepted or cancelled its changes."_tr;
}

/// The innermost client script that this thread runs.
thread_local WFPUndoBase::ClientScript* clientScript = nullptr;

}  // namespace

WFPUndoBase::ClientScript::ClientScript(WFPUndoBase& base)
    : base_(base),
      outer_(std::exchange(clientScript, this)),
      // Spans open on the thread that serves the windows, which may read without the lock what only it changes. On
      // any other thread a span seen open under the lock was opened elsewhere.
      spanBefore_(std::this_thread::get_id() != base.waitless_.load() || base.InDialog()) {}

WFPUndoBase::ClientScript::~ClientScript() { clientScript = outer_; }

void WFPUndoBase::KeepClientScriptOutOfDialog() {
  ClientScript* script = clientScript;
  const size_t kept = reopened_ ? 1 : 0;
  if (!script || &script->base_ != this || !script->spanBefore_ || !InDialog() || pending_.size() <= kept) return;
  RevertPendingTo(kept);
  Settled();
  script->takenBack_ = true;
}

void WFPUndoBase::RefuseWhileClientHoldsHere() const {
  // Only the thread that serves the windows runs the user's work; a reader's own words are its client's.
  if (clientHolds_.load() && IsHeldByThisThread() && std::this_thread::get_id() == waitless_.load() &&
      clientWords_.load() == 0)
    throw RefusedAction(ClientHoldsText());
}

void WFPUndoBase::Lock() {
  if (IsHeldByThisThread() || std::this_thread::get_id() != waitless_.load()) return lock_.lock();
  // The client's lines come when the client sends them: the window stops for none of them. The flag is set once the
  // client has the lock, so it is looked at again while the lock is out of reach.
  // A plain try and a short pause rather than a timed lock: the timed lock's clock wait is one the thread checker
  // doesn't see taken, so it would take every unlock after it for a stray one.
  constexpr auto kLookAgain = std::chrono::milliseconds(2);
  while (!lock_.try_lock()) {
    if (clientHolds_.load()) throw RefusedAction(ClientHoldsText());
    std::this_thread::sleep_for(kLookAgain);
  }
}

void WFPUndoBase::Begin(std::source_location where) {
  RefuseWhileClientHoldsHere();
  AddCrashBreadcrumb("Begin() at ", where);
  if (IsHeldByThisThread()) AssertFailed("!holding", where);
  Lock();
  holder_ = std::this_thread::get_id();
  Began();
}

bool WFPUndoBase::BeginForClient(std::source_location where) {
  Begin(where);
  // Looked at with the lock held, which a span takes to open: none can open between the look and the begin.
  if (InDialog()) {
    Release();
    return false;
  }
  clientHolds_ = true;
  return true;
}

void WFPUndoBase::ContinueForClient(std::string_view name, std::source_location where) {
  Continue(name, where);
  clientHolds_ = true;
}

void WFPUndoBase::Continue(std::string_view name, std::source_location where) {
  AddCrashBreadcrumb("Continue: " + std::string(name));
  Begin(where);
  if (undoStack_.empty() || UndoCount() <= dlgstart_ || undoStack_.back()->Description() != name) return;
  pending_.push_back(std::move(undoStack_.back()));
  undoStack_.pop_back();
  reopened_ = true;
}

void WFPUndoBase::AddUndo(std::unique_ptr<IUndo> record) {
  if (suppressCount_ > 0) return;
  Check(IsHolding(), "holding");
  pending_.push_back(std::move(record));
}

void WFPUndoBase::SubStart() {
  Check(IsHolding(), "holding");
  substart_ = int(pending_.size());
}

void WFPUndoBase::SubCancel() {
  Check(substart_ >= 0, "substart >= 0");
  RevertPendingTo(substart_);
  Settled();
}

void WFPUndoBase::RevertPendingTo(size_t count) {
  for (; pending_.size() > count; pending_.pop_back()) pending_.back()->Undo();
}

void WFPUndoBase::Release() {
  substart_ = -1;
  reopened_ = false;
  clientHolds_ = false;
  holder_ = std::thread::id();
  lock_.unlock();
}

void WFPUndoBase::Accept(std::string_view name) {
  AddCrashBreadcrumb("Accept: " + std::string(name));
  Check(IsHeldByThisThread(), "holding == 1");
  KeepClientScriptOutOfDialog();
  if (pending_.empty()) return Release();

  if (UndoCount() < dlgstart_) {
    const auto cutOff = redoList_.begin() + std::min(dlgstart_ - UndoCount(), RedoCount());
    dialogStash_.insert(dialogStash_.begin(), std::move_iterator(redoList_.begin()), std::move_iterator(cutOff));
    dlgstart_ = UndoCount();
  }
  if (reopened_ && pending_.front()->Description() == name) {
    // Extending the step keeps a long drag from nesting one step inside the next.
    undoStack_.push_back(std::move(pending_.front()));
    pending_.erase(pending_.begin());
    static_cast<AcceptUnit&>(*undoStack_.back()).Extend(pending_);
  } else {
    undoStack_.push_back(std::make_unique<AcceptUnit>(name, pending_));
  }
  redoList_.clear();
  Settled();
  Trim();
  Release();
}

void WFPUndoBase::Cancel() {
  AddCrashBreadcrumb("Canceled wfpreset undo");
  Check(IsHeldByThisThread(), "holding");
  // A reopened step goes too, and the undone steps that built on it can no longer be redone.
  if (reopened_) redoList_.clear();
  RevertPendingTo(0);
  Settled();
  Release();
}

void WFPUndoBase::Trim() {
  if (InDialog()) return;
  const auto dropOldest = [this](int count) {
    undoStack_.erase(undoStack_.begin(), undoStack_.begin() + std::max(count, 0));
  };
  dropOldest(UndoCount() - std::max(PrefInt(Pref::undoLimit), 0));

  constexpr int64_t kMegabyte = 1 << 20;
  int index = UndoCount() - 1;
  for (int64_t budget = PrefInt(Pref::undoMemory) * kMegabyte; index >= 0; --index) {
    if ((budget -= undoStack_[index]->MemoryUse()) < 0) break;
  }
  --index;
  for (int64_t allowance = PrefInt(Pref::undoOverage) * kMegabyte; index >= 0; --index) {
    if ((allowance -= undoStack_[index]->MemoryUse()) <= 0) break;
  }
  dropOldest(std::min(index + 1, UndoCount() - std::max(PrefInt(Pref::undoMinimum), 0)));
}

void WFPUndoBase::DialogStart() {
  RefuseWhileClientHoldsHere();
  AddCrashBreadcrumb("WFPDlgStart");
  Check(!IsHeldByThisThread(), "!holding");
  Lock();
  const std::lock_guard guard(lock_, std::adopt_lock);
  dlgstart_ = UndoCount();
  dialogStash_.clear();
}

void WFPUndoBase::DialogEnd(std::string_view, std::string_view label) {
  RefuseWhileClientHoldsHere();
  Lock();
  const std::lock_guard guard(lock_, std::adopt_lock);
  AddCrashBreadcrumb(StringPrintf("WFP %s: holding %d dlgstart %d undoable count %d", std::string(label).c_str(),
                                  IsHolding(), dlgstart_, UndoCount()));
  // Only the first half of the check holds: making a new scene flushes the history, and an open span with it.
  Check(!IsHolding(), "!holding && dlgstart >= 0");
  dlgstart_ = -1;
  dialogStash_.clear();
}

void WFPUndoBase::DialogCancel(std::source_location where) {
  RefuseWhileClientHoldsHere();
  AddCrashBreadcrumb("WFPDlgCancel at ", where);
  Check(!IsHeldByThisThread(), "!holding");
  if (!InDialog()) return;
  // All of the span or none of it: a client doesn't take the lock half-way.
  Lock();
  const std::lock_guard guard(lock_, std::adopt_lock);
  cancellingDialog_ = true;
  while (UndoCount() > dlgstart_) Undo();
  if (!dialogStash_.empty()) {
    redoList_ = std::exchange(dialogStash_, {});
    dlgstart_ += RedoCount();
  }
  while (UndoCount() < dlgstart_ && !redoList_.empty()) Redo();
  cancellingDialog_ = false;
  // What the dialog did was cancelled: no Redo may bring it back.
  redoList_.clear();
  dlgstart_ = -1;
}

void WFPUndoBase::Undo() {
  RefuseWhileClientHoldsHere();
  Lock();
  const std::lock_guard guard(lock_, std::adopt_lock);
  Check(!IsHolding(), "!holding");
  if (undoStack_.empty()) return;
  redoList_.insert(redoList_.begin(), std::move(undoStack_.back()));
  undoStack_.pop_back();
  redoList_.front()->Undo();
  Settled();
}

void WFPUndoBase::Redo() {
  RefuseWhileClientHoldsHere();
  Lock();
  const std::lock_guard guard(lock_, std::adopt_lock);
  Check(!IsHolding(), "!holding");
  if (redoList_.empty()) return;
  undoStack_.push_back(std::move(redoList_.front()));
  redoList_.erase(redoList_.begin());
  undoStack_.back()->Redo();
  Settled();
}

void WFPUndoBase::FlushUndo() {
  RefuseWhileClientHoldsHere();
  Lock();
  const std::lock_guard guard(lock_, std::adopt_lock);
  Check(!IsHolding(), "!holding");
  undoStack_.clear();
  Check(pending_.empty(), "pending.Count() == 0");
  redoList_.clear();
  dialogStash_.clear();
  dlgstart_ = -1;
}

std::optional<std::string> WFPUndoBase::UndoName(int depth) const {
  if (depth < 0 || depth >= UndoCount()) return std::nullopt;
  return DescribeWithSize(*undoStack_[UndoCount() - 1 - depth]);
}

std::optional<std::string> WFPUndoBase::RedoName(int index) const {
  if (index < 0 || index >= RedoCount()) return std::nullopt;
  return DescribeWithSize(*redoList_[index]);
}
