#pragma once

// A scene's undo history, for the undo menus and the branch dialog. Everything else goes through Scene.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/undo_record.h"

class Scene;
class OpenEdit;

struct UndoHistory {
  enum class Holding { None, Ordinary, WholeTree };
  struct DialogSpan {
    int unrecordedDepth;
    int dialogStart;
  };

  UndoList undoStack;      ///< Oldest first.
  UndoList pending;        ///< The records of the open transaction, oldest first.
  UndoList redoList;       ///< The next to redo first.
  std::string branchName;  ///< The name of the redo path being followed; may be empty.
  /// Written by the thread that holds the transaction; read by any, such as the main thread's idle work while a
  /// worker solves.
  std::atomic<Holding> holding{Holding::None};
  int changeCount = 0;
  int editSerial = 0;
  int unrecordedDepth = 0;     ///< Records are dropped while this is above 0.
  std::vector<int> subStarts;  ///< Counts of `pending`.
  bool continuing = false;     ///< The first pending record is a reopened step.
  int dialogStart = -1;        ///< The size of `undoStack` when the innermost dialog span began.
  std::vector<DialogSpan> enclosingSpans;
  bool toLeaf = false;  ///< Branch points keep to the current path without asking.
  /// The edit that holds the open transaction between the user's events (open_edit.h), or null.
  OpenEdit* openEdit = nullptr;

  /// Held across each write and its record, so that the records of parallel workers are in the order of the changes.
  std::mutex writeMutex;

  /// Moves the first step of `redoList` onto `undoStack` and redoes it.
  void RedoNext();
};

/// A path of undone steps that was set aside.
struct UndoBranch {
  UndoList steps;
  std::string label;
};

/// The label, or else a name made from the first step.
std::string BranchDisplayName(const UndoList& steps, const std::string& label);
/// The first and last few steps with their sizes, one a line.
std::string BranchListing(const UndoList& steps);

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
};
UndoHooks& GetUndoHooks();

/// The undo menu's steps. When they end on a fork, the fork is redone, which asks for a branch.
void UndoSteps(Scene& scene, int steps);
/// The redo menu's steps, which follow the current path at every fork.
void RedoSteps(Scene& scene, int steps);
