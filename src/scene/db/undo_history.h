#pragma once

// A scene's undo history, for the undo menus and the branch dialog. Everything else goes through Scene.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/undo_record.h"

class Scene;
class OpenEdit;

struct UndoHistory {
  enum class Holding { None, Ordinary, WholeTree };
  struct DialogSpan {
    int mondoDepth;
    int dlgstart;
  };

  UndoRecordList undoStack;  ///< Oldest first.
  UndoRecordList pending;    ///< The records of the open transaction, oldest first.
  UndoRecordList redoList;   ///< The next to redo first.
  std::string branchName;    ///< The name of the redo path being followed; may be empty.
  /// Written by the thread that holds the transaction; read by any, such as the main thread's idle work while a
  /// worker solves.
  std::atomic<Holding> holding{Holding::None};
  int changeCount = 0;
  int editSerial = 0;
  int mondoDepth = 0;          ///< Records are dropped while this is above 0.
  int viewStateDepth = 0;      ///< Records are marked as view state while this is above 0 (Scene::ViewState).
  std::vector<int> substarts;  ///< Counts of `pending`.
  bool continuing = false;     ///< The first pending record is a reopened step.
  /// The size of `pending` when a transaction began inside the open whole-tree one, or -1. The changes of such a
  /// transaction join the whole-tree step; they are recorded only so that it can be cancelled alone.
  int nestedStart = -1;
  /// The open transaction is a command port client's (Scene::ClientTurn). Read by any thread that begins one.
  std::atomic<bool> clientHolds{false};
  /// The thread within a Scene::ClientTurn, or none: a client's turn is the main thread's, and a worker's own
  /// transactions (a solve's) are never taken for the client's.
  std::atomic<std::thread::id> clientTurnThread{};
  /// The open transaction was opened by the user's own work in the window, outside any Scene::SeparateAction.
  std::atomic<bool> userHolds{false};
  /// Within a Scene::SeparateAction, the number of dialog spans that were open when it began; -1 outside one. Only
  /// the thread in `separateActionThread` reads or writes it.
  int separateActionSpans = -1;
  std::atomic<std::thread::id> separateActionThread{};
  int dlgstart = -1;  ///< The size of `undoStack` when the innermost dialog span began.
  std::vector<DialogSpan> dlgStack;
  bool toLeaf = false;  ///< Branch points keep to the current path without asking.
  /// The edit that holds the open transaction between the user's events (open_edit.h), or null.
  OpenEdit* openEdit = nullptr;

  /// Held across each write and its record, so that the records of parallel workers are in the order of the changes.
  std::mutex writeMutex;
  /// The thread that is handing a change record over, while it does (RecordHandOver).
  std::atomic<std::thread::id> trap_put_recurse{};

  /// Moves the first step of `redoList` onto `undoStack` and redoes it.
  void RedoNext();
};

/// One change and its record being handed to the open transaction, under the write lock. A second hand-over from the
/// same thread before this one ends (say from an allocation failure handler) is a fatal error, where it would wait on
/// itself for ever; another thread's waits its turn.
class RecordHandOver {
 public:
  explicit RecordHandOver(UndoHistory& history);
  ~RecordHandOver();
  RecordHandOver(const RecordHandOver&) = delete;
  RecordHandOver& operator=(const RecordHandOver&) = delete;

 private:
  UndoHistory& history_;
  std::unique_lock<std::mutex> lock_;
};

/// A path of undone steps that was set aside.
struct UndoBranch {
  UndoRecordList steps;
  std::string label;
};

/// The label, or else a name made from the first step.
std::string BranchDisplayName(const UndoRecordList& steps, const std::string& label);
/// The first and last few steps with their sizes, one a line.
std::string BranchListing(const UndoRecordList& steps);

/// A fork in the history: with branching undo on, a change made after some undos keeps the undone steps here.
class BranchPoint final : public IUndo {
 public:
  struct Choice {
    /// An index into Entries(): a stored branch, then "Redo current"; anything else leaves the path undone.
    int entry = -1;
    bool toLeaf = false;  ///< Don't ask again at the forks along the chosen path.
  };

  explicit BranchPoint(UndoHistory& history);

  void Undo() override;
  /// Asks which path to follow, and redoes it to its end.
  void Redo() override;
  std::string Description() const override;
  int64_t MemoryUse() const override;

  int BranchCount() const { return static_cast<int>(branches_.size()); }
  /// The lines of the branch dialog: the stored branches, "Redo current: ..." and "Leave undone: ...".
  std::vector<std::string> Entries() const;
  std::string EntryTooltip(int entry) const;
  /// The text with which renaming an entry starts, and the renaming.
  std::string EntryName(int entry) const;
  void RenameEntry(int entry, const std::string& name);
  void DeleteBranch(int index);
  void DeleteAllBranches() { branches_.clear(); }

  /// Sets the history's redo list aside as a branch.
  void KeepRedoList();

 private:
  UndoHistory& history_;
  std::vector<UndoBranch> branches_;
  std::string undoName_;  // The path on which the point lies.
  std::string redoName_;  // The path that lies beyond it.
};

/// The interface's part in undo; either may be empty.
struct UndoHooks {
  /// Shows "Select Branch to Redo". Without it, redo stops at the fork and keeps the current path.
  std::function<BranchPoint::Choice(BranchPoint& point, bool toLeaf)> chooseBranch;
  /// A transaction that changed the selection was accepted.
  std::function<void()> selectionChanged;
  /// Files a crash report at once for a misuse that the program goes on from: its exception type and its text.
  /// Without it only the breadcrumb tells of it.
  std::function<void(std::string_view type, std::string_view text)> reportEvent;
};
UndoHooks& GetUndoHooks();

/// The undo menu's steps. When they end on a fork, the fork is redone, which asks for a branch.
void UndoSteps(Scene& scene, int steps);
/// The redo menu's steps, which follow the current path at every fork.
void RedoSteps(Scene& scene, int steps);
