/*
 * Lets an undo history fork: a BranchPoint is itself a record among the steps and stores the
 * undone paths that were set aside. Redoing it can ask, through the chooseBranch hook, which path
 * to follow, then swaps that path into redoList and replays it. Undoing or redoing the point also
 * switches branchName between the names on its two sides. Separately, RecordHandOver makes threads
 * take turns at handing over change records.
 */
#include "scene/db/undo_history.h"

#include <utility>

#include "core/base/strings.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/db/scene.h"
#include "scene/db/scene_check.h"

namespace {

std::string BranchSizeSuffix(int64_t size) {
  constexpr double kMegabyte = 1 << 20;
  const double megabytes = static_cast<double>(size) / kMegabyte;
  if (megabytes > 1000) return StringPrintf(" (%.1fGb)", megabytes / 1000);
  if (megabytes > 10) return StringPrintf(" (%.0fMb)", megabytes);
  return megabytes > 1 ? StringPrintf(" (%.1fMb)", megabytes) : "";
}

}  // namespace

UndoHooks& GetUndoHooks() {
  static UndoHooks hooks;
  return hooks;
}

RecordHandOver::RecordHandOver(UndoHistory& history) : history_(history) {
  SceneCheck(history.trap_put_recurse.load() != std::this_thread::get_id(), "!trap_put_recurse");
  lock_ = std::unique_lock(history.writeMutex);
  history.trap_put_recurse = std::this_thread::get_id();
}

// This body runs before lock_ is destroyed, so the id is cleared while the mutex is still held;
// cleared later, it could wipe out the id of the next thread.
RecordHandOver::~RecordHandOver() { history_.trap_put_recurse = std::thread::id(); }

void UndoHistory::RedoNext() {
  // The record leaves redoList before it is redone, because a BranchPoint's Redo swaps and replays
  // what the list then holds. The list must not be empty.
  IUndo& step = *undoStack.emplace_back(std::move(redoList.front()));
  redoList.erase(redoList.begin());
  step.Redo();
}

std::string BranchDisplayName(const UndoRecordList& steps, const std::string& label) {
  if (!label.empty()) return label;
  if (steps.empty()) return "(no undo items?)";
  const std::string first = steps.front()->Description();
  return steps.size() == 1 ? first : StringPrintf("%s + %d more", first.c_str(), static_cast<int>(steps.size()) - 1);
}

std::string BranchListing(const UndoRecordList& steps) {
  const int count = static_cast<int>(steps.size());
  const int head = PrefInt(Pref::branchDescHead), tail = PrefInt(Pref::branchDescTail);
  std::string text;
  for (int i = 0; i < count; ++i) {
    // With 10 steps, a head of 3 and a tail of 2, steps 0 to 2 and 8 to 9 are listed, and step 3
    // adds the single "..." line.
    if (i < head || i >= count - tail) {
      text += DescribeWithSize(*steps[i]) + "\r\n";
    } else if (i == head) {
      text += "...\r\n";
    }
  }
  if (!text.empty()) text.pop_back();
  return text;
}

BranchPoint::BranchPoint(UndoHistory& history) : history_(history), undoName_(history.branchName) {}

void BranchPoint::Undo() { history_.branchName = undoName_; }

void BranchPoint::Redo() {
  history_.branchName = redoName_;
  const auto& choose = GetUndoHooks().chooseBranch;
  if (branches_.empty() || history_.toLeaf || !choose) return;

  const Choice choice = choose(*this, PrefBool(Pref::branchToLeaf));
  // With two stored branches, 0 or 1 picks one of them, 2 keeps the current path, and 3 or -1
  // leaves it undone. The count is read after the dialog, which can delete branches.
  const bool follows = choice.entry >= 0 && choice.entry <= BranchCount();
  if (follows && choice.entry < BranchCount()) {
    UndoBranch chosen = std::move(branches_[choice.entry]);
    DeleteBranch(choice.entry);
    // The path given up becomes a branch under its own name, so the swap loses no steps.
    branches_.push_back({std::exchange(history_.redoList, std::move(chosen.steps)), history_.branchName});
    history_.branchName = chosen.label;
  }
  // Needed even when the path is left undone, since the dialog can rename it.
  redoName_ = history_.branchName;
  if (!follows) return;

  history_.toLeaf = choice.toLeaf;
  while (!history_.redoList.empty()) {
    const auto* fork = dynamic_cast<const BranchPoint*>(history_.redoList.front().get());
    // Worked out before RedoNext, which takes the fork off the list and may run its dialog.
    const bool asks = fork && fork->BranchCount() > 0 && !history_.toLeaf;
    history_.RedoNext();
    // A fork that asks has either redone its path to the end or been told to leave it undone.
    if (asks) break;
  }
  history_.toLeaf = false;
}

std::string BranchPoint::Description() const { return StringPrintf("(%d-way branch)", BranchCount() + 1); }

int64_t BranchPoint::MemoryUse() const {
  int64_t size = 0;
  for (const UndoBranch& branch : branches_) size += TotalMemoryUse(branch.steps);
  return size;
}

std::vector<std::string> BranchPoint::Entries() const {
  std::vector<std::string> entries;
  for (const UndoBranch& branch : branches_) {
    entries.push_back(BranchDisplayName(branch.steps, branch.label) + BranchSizeSuffix(TotalMemoryUse(branch.steps)));
  }
  const std::string current = BranchDisplayName(history_.redoList, history_.branchName);
  entries.push_back("Redo current: " + current);
  entries.push_back("Leave undone: " + current);
  return entries;
}

std::string BranchPoint::EntryTooltip(int entry) const {
  return BranchListing(entry < BranchCount() ? branches_.at(entry).steps : history_.redoList);
}

std::string BranchPoint::EntryName(int entry) const {
  return entry < BranchCount() ? Entries().at(entry) : history_.branchName;
}

void BranchPoint::RenameEntry(int entry, const std::string& name) {
  (entry < BranchCount() ? branches_.at(entry).label : history_.branchName) = name;
}

void BranchPoint::DeleteBranch(int index) { branches_.erase(branches_.begin() + index); }

void BranchPoint::KeepRedoList() {
  // A new point has no redoName_ yet, so its first branch is shown under a name made from its
  // steps.
  branches_.push_back({std::exchange(history_.redoList, {}), std::exchange(redoName_, {})});
  history_.branchName.clear();
}

void UndoSteps(Scene& scene, int steps) {
  for (int i = 0; i < steps; ++i) scene.Undo();
  const UndoRecordList& undone = scene.History().redoList;
  if (!undone.empty() && dynamic_cast<const BranchPoint*>(undone.front().get())) scene.Redo();
}

void RedoSteps(Scene& scene, int steps) {
  // With toLeaf set, BranchPoint::Redo returns before both its dialog and the line that clears the
  // flag, so the setting lasts through the loop.
  const bool wasToLeaf = std::exchange(scene.History().toLeaf, true);
  for (int i = 0; i < steps; ++i) scene.Redo();
  scene.History().toLeaf = wasToLeaf;
}
