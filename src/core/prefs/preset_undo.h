#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/undo_record.h"

/// The undo history of the presets, separate from the scene's. A transaction holds a lock from Begin to Accept or
/// Cancel, which must come on the same thread; another thread's Begin waits.
class WFPUndoBase {
 public:
  void Begin(std::source_location where = std::source_location::current());
  /// Begin for a command port client, whose transaction stays open from one of its lines to the next (BEGINP to
  /// ACCEPTP or CANCELP). Until it closes, the thread named by RefuseWaitsOn doesn't wait for the lock: whatever there
  /// would begin, continue, undo, redo or open or close a dialog span throws RefusedAction with the reason, so that the
  /// window goes on and the user is told, and the client's open change stays as it is. Refused, with nothing held,
  /// while a dialog span is open, whose cancel would take back what the client accepts within it. Whether it began.
  [[nodiscard]] bool BeginForClient(std::source_location where = std::source_location::current());
  /// Opened on the thread that serves the windows (WFPBEGIN to WFPACCEPT1 or WFPCANCEL), a client's transaction is held
  /// there between the client's lines: outside a ClientWord, whatever there would begin, continue, join it, undo, redo
  /// or open or close a dialog span throws RefusedAction with the reason.
  void ContinueForClient(std::string_view name, std::source_location where = std::source_location::current());
  /// While one lives, a command port client's word runs on this thread, and may work within a client's transaction.
  class ClientWord {
   public:
    explicit ClientWord(WFPUndoBase& base) : base_(base) { ++base_.clientWords_; }
    ClientWord(const ClientWord&) = delete;
    ~ClientWord() { --base_.clientWords_; }

   private:
    WFPUndoBase& base_;
  };
  /// While one lives, this thread runs a command port client's script (a script object's word, a script file). What
  /// the script changes of the presets while a dialog span is open, one that was open before the script began, is
  /// taken back at its accept, with the lock held, which the span takes to open: the span's Cancel would take it back
  /// and its OK would keep it among the dialog's own changes. The dialog's own controls, which a client may click, are
  /// not held to it, nor is a span that the script opened itself.
  class ClientScript {
   public:
    explicit ClientScript(WFPUndoBase& base);
    ClientScript(const ClientScript&) = delete;
    ~ClientScript();
    /// Whether a change of the script's was taken back.
    bool TakenBack() const { return takenBack_; }

   private:
    friend class WFPUndoBase;
    WFPUndoBase& base_;
    ClientScript* outer_;
    bool spanBefore_;  // a span open now was open before the script began
    bool takenBack_ = false;
  };
  /// Throws RefusedAction with the reason where the thread that serves the windows holds a client's transaction and
  /// runs outside a ClientWord: work there that would join it is the user's.
  void RefuseWhileClientHoldsHere() const;
  /// Names the thread that must never wait for a client's open transaction: the one that serves the windows.
  void RefuseWaitsOn(std::thread::id thread) { waitless_ = thread; }
  /// Whether the open transaction is a command port client's.
  bool ClientHolds() const { return clientHolds_.load(); }
  /// Reopens the last step when it has this name, or else begins a new one.
  void Continue(std::string_view name, std::source_location where = std::source_location::current());
  virtual void Accept(std::string_view name);
  void Cancel();
  /// Marks the place to which SubCancel takes the open transaction back.
  void SubStart();
  void SubCancel();
  void AddUndo(std::unique_ptr<IUndo> record);

  /// Whether any thread, or the calling one, has a transaction open.
  bool IsHolding() const { return holder_.load() != std::thread::id(); }
  bool IsHeldByThisThread() const { return holder_.load() == std::this_thread::get_id(); }
  bool CanEdit() const { return suppressCount_ > 0 || IsHolding(); }

  // A dialog span groups transactions so that they can be cancelled together. Spans don't nest.
  void DialogStart();
  /// Keeps the span's steps as they are.
  virtual void DialogEnd(std::string_view name, std::string_view label = {});
  /// Returns to the state at the span's start, whatever was done or undone since.
  /// Undoes the span's steps; the crash breadcrumbs name `where`.
  void DialogCancel(std::source_location where = std::source_location::current());
  bool InDialog() const { return dlgstart_ >= 0; }

  virtual void Undo();
  virtual void Redo();
  void FlushUndo();
  int UndoCount() const { return int(undoStack_.size()); }
  int RedoCount() const { return int(redoList_.size()); }
  /// 0 is the step that would be undone, or redone, next.
  std::optional<std::string> UndoName(int depth = 0) const;
  std::optional<std::string> RedoName(int index = 0) const;

  /// While one lives, edits need no transaction and leave no history. The history must not refer to what they remove.
  class Suppress {
   public:
    explicit Suppress(WFPUndoBase& base) : base_(base) { ++base_.suppressCount_; }
    Suppress(const Suppress&) = delete;
    ~Suppress() { --base_.suppressCount_; }

   private:
    WFPUndoBase& base_;
  };

 protected:
  ~WFPUndoBase() = default;
  /// Called with the lock held once the presets have reached a new state.
  virtual void Settled() = 0;
  /// Called with the lock held once a transaction has begun (or continued), before anything in it is changed.
  virtual void Began() {}
  /// Takes back what the open transaction changed since it began, keeping a step that Continue reopened as it was.
  void TakeBackSinceBegin() { RevertPendingTo(reopened_ ? 1 : 0); }
  /// Whether the undos and redos now taken are a dialog span's cancel.
  bool CancellingDialog() const { return cancellingDialog_; }

 private:
  void RevertPendingTo(size_t count);
  /// Takes back what the open transaction changed when this thread's client script may not change the presets now.
  void KeepClientScriptOutOfDialog();
  /// Takes the lock, or throws RefusedAction where a client's transaction holds it and this thread may not wait.
  void Lock();
  void Trim();
  void Release();

  std::recursive_timed_mutex lock_;
  std::atomic<std::thread::id> holder_;
  std::atomic<bool> clientHolds_ = false;
  std::atomic<std::thread::id> waitless_;
  std::atomic<int> clientWords_ = 0;
  UndoRecordList undoStack_, pending_, redoList_;
  UndoRecordList dialogStash_;  // steps from before the span that were undone and then cut off by a new one
  bool reopened_ = false;       // pending_ starts with the step that Continue took back
  bool cancellingDialog_ = false;
  int suppressCount_ = 0;
  int substart_ = -1;
  int dlgstart_ = -1;
};
