// A scene's life, its transactions and its history.

#include "scene/db/scene.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "core/base/refused_action.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/db/node.h"
#include "scene/db/open_edit.h"
#include "scene/db/scene_check.h"
#include "scene/db/undo_history.h"

using Holding = UndoHistory::Holding;

namespace {

std::atomic<uint64_t> selectionSerial = 0;
std::atomic<uint64_t> reportedSelectionSerial = 0;

// Calls visit(node) for the tree's root and every table and list below it.
template <class Visit>
void ForEachHolder(NodeHdr& root, const Visit& visit) {
  if (root.IsDatum()) return;
  visit(root);
  if (root.Type() != DT_NOD) return;
  for (const auto& node : static_cast<NodeTab&>(root).slots)
    if (node) ForEachHolder(*node, visit);
}

// Hands the scratch records of the tree `from` to the same nodes in the tree `to`, its twin (NodeHdr::Twin) after
// whatever a whole-tree transaction has inserted, deleted or moved since. Working data that views keep on the scene's
// nodes (a tile view's expanded and strobing frames, say) so stays with the tree the scene shows; records are moved,
// never copied. A record stays where it is when its node has no twin in `to` (a node the transaction made, or one it
// deleted), so that it comes back with its tree, and so does a cache computed from its node's values.
void MoveScratch(NodeTab& from, NodeTab& to) {
  std::unordered_map<uint64_t, ScratchChain*> moving;
  ForEachHolder(from, [&](NodeHdr& node) {
    ScratchChain& chain = *node.Scratch();
    if (std::ranges::any_of(chain, [](const auto& record) { return !record->DerivedFromValues(); }))
      moving.emplace(node.Identity(), &chain);
  });
  if (moving.empty()) return;
  ForEachHolder(to, [&](NodeHdr& node) {
    const auto found = moving.find(node.Identity());
    if (found == moving.end()) return;
    ScratchChain& source = *found->second;
    ScratchChain& target = *node.Scratch();
    for (auto& record : source) {
      if (record->DerivedFromValues()) continue;
      std::erase_if(target, [&](const auto& held) { return held->kind == record->kind; });
      target.push_back(std::move(record));
    }
    std::erase(source, nullptr);
    moving.erase(found);
  });
}

// The record of a whole-tree transaction: it holds whichever tree is not the scene's, the older one while the change
// stands and the newer one while it is undone.
class Mondo final : public IUndo {
 public:
  /// Holds a copy of the tree as the newer one, which the first Redo puts in the scene's place.
  explicit Mondo(std::unique_ptr<NodeTab>& root) : root_(root), nv_(static_cast<NodeTab*>(root->Twin().release())) {}
  ~Mondo() override { Check(!nv_ || !ov_, "!nv || !ov"); }

  void Undo() override {
    Check(!nv_, "!nv");
    MoveScratch(*root_, *ov_);
    nv_ = std::move(root_);
    root_ = std::move(ov_);
  }
  void Redo() override {
    Check(!ov_, "!ov");
    MoveScratch(*root_, *nv_);
    ov_ = std::move(root_);
    root_ = std::move(nv_);
  }
  std::string Description() const override { return "Mondo change"; }
  int64_t MemoryUse() const override { return 32 + (ov_ ? ov_->MemoryUse() : 0) + (nv_ ? nv_->MemoryUse() : 0); }

 private:
  // Undoing or redoing the record twice in a row would lose a tree.
  static void Check(bool holds, const char* what) {
    if (!holds) AssertFailed(what);
  }

  std::unique_ptr<NodeTab>& root_;
  std::unique_ptr<NodeTab> ov_, nv_;
};

int Size(const UndoRecordList& list) { return static_cast<int>(list.size()); }

std::string Place(const char* operation, std::source_location where) {
  const std::string_view file = where.file_name();
  return std::string(operation) + "() at " + std::string(file.substr(file.rfind('/') + 1)) +
         "::" + std::to_string(where.line());
}

std::string SpanState(const UndoHistory& history) {
  return StringPrintf("depth %d dlgstart %d undoable count %d", static_cast<int>(history.dlgStack.size()),
                      history.dlgstart, Size(history.undoStack));
}

void CheckIdle(const UndoHistory& history) { SceneCheck(history.holding == Holding::None, "!holding"); }

// A client's transaction is open between its words, and nothing the user does in between may nest in it, close it,
// roll it back or undo beneath it: the user's action stops there.
bool InClientTurn(const UndoHistory& history) { return history.clientTurnThread.load() == std::this_thread::get_id(); }

// The dialog spans open when this thread's separate action began, or -1 outside one (another thread's separate action
// is not this thread's).
int SeparateActionSpans(const UndoHistory& history) {
  return history.separateActionThread.load() == std::this_thread::get_id() ? history.separateActionSpans : -1;
}

void RefuseWhileClientHolds(const UndoHistory& history) {
  if (!history.clientHolds || InClientTurn(history)) return;
  throw RefusedAction(
      "A command port client's transaction is open, so the scene can't be changed now. Try again once the client has "
      "accepted or cancelled its changes."_tr);
}

void NoteOpener(UndoHistory& history) {
  const bool clientTurn = InClientTurn(history);
  if (clientTurn) history.clientHolds = true;
  if (history.holding == Holding::None) history.userHolds = !clientTurn && SeparateActionSpans(history) < 0;
}

// The user's transaction is open between the user's events (a drag, say), and an action that runs in between (a
// client's word, another command) may not nest in it or undo beneath it: the action stops there.
void RefuseWithinTheUsersTransaction(const UndoHistory& history) {
  if (SeparateActionSpans(history) < 0 || InClientTurn(history) || !history.userHolds ||
      history.holding == Holding::None)
    return;
  throw RefusedAction(
      "The scene is being changed in the window (a drag or an edit is open), so it can't be changed otherwise now. "
      "Try again once that change is done."_tr);
}

void NoteDialog(const UndoHistory& history, const char* operation, std::source_location where) {
  AddCrashBreadcrumb(Place(operation, where) + StringPrintf(": holding %d ", static_cast<int>(history.holding.load())) +
                     SpanState(history));
}

// A span ends outside any transaction, and only where one is open.
void CheckSpanEnds(const UndoHistory& history, const char* what) {
  SceneCheck(history.holding == Holding::None && history.dlgstart >= 0 && !history.dlgStack.empty(), what);
}

// The steps that the open dialog span lets go.
int ReachableSteps(const UndoHistory& history) { return Size(history.undoStack) - std::max(history.dlgstart, 0); }

// The newest step, when it may be reopened or joined under this name. One with undone steps beyond it may not: a
// branch would keep those for a state that the step no longer leads to.
IUndo* ReopenableStep(UndoHistory& history, std::string_view name) {
  if (ReachableSteps(history) <= 0 || !history.redoList.empty()) return nullptr;
  IUndo* step = history.undoStack.back().get();
  return step->Description() == name ? step : nullptr;
}

// Empties the redo list, into a branch when branching undo is on.
void CutRedo(UndoHistory& history) {
  if (history.redoList.empty()) return;
  if (PrefBool(Pref::undoBranching)) {
    const auto isPoint = [](const auto& step) { return dynamic_cast<BranchPoint*>(step.get()) != nullptr; };
    if (ReachableSteps(history) <= 0 || !isPoint(history.undoStack.back())) {
      if (isPoint(history.redoList.front())) {
        history.undoStack.push_back(std::move(history.redoList.front()));
        history.redoList.erase(history.redoList.begin());
      } else {
        history.undoStack.push_back(std::make_unique<BranchPoint>(history));
      }
    }
    static_cast<BranchPoint&>(*history.undoStack.back()).KeepRedoList();
  }
  history.redoList.clear();
}

// The newest steps stay up to the memory budget, and older ones while they add up to less than the allowance.
int StepsOverBudget(const UndoRecordList& steps) {
  constexpr int64_t kMegabyte = 1 << 20;
  int64_t budget = PrefInt(Pref::undoMemory) * kMegabyte;
  int64_t allowance = PrefInt(Pref::undoOverage) * kMegabyte;
  int count = Size(steps);
  while (count > 0 && budget >= 0) budget -= steps[--count]->MemoryUse();
  for (; count > 0; --count) {
    allowance -= steps[count - 1]->MemoryUse();
    if (allowance <= 0) break;
  }
  return count;
}

void TrimUndo(UndoHistory& history) {
  if (history.dlgstart >= 0) return;
  UndoRecordList& steps = history.undoStack;
  const auto dropOldest = [&](int count) { steps.erase(steps.begin(), steps.begin() + std::max(count, 0)); };
  dropOldest(Size(steps) - std::max(PrefInt(Pref::undoLimit), 0));
  dropOldest(std::min(StepsOverBudget(steps), Size(steps) - PrefInt(Pref::undoMinimum)));
}

void EndTransaction(UndoHistory& history) {
  history.holding = Holding::None;
  history.clientHolds = false;
  history.userHolds = false;
  history.openEdit = nullptr;
  history.continuing = false;
  history.substarts.clear();
  history.nestedStart = -1;
}

void RollBackTo(UndoHistory& history, int count) {
  while (Size(history.pending) > count) {
    const std::unique_ptr<IUndo> record = std::move(history.pending.back());
    history.pending.pop_back();
    record->Undo();
  }
}

bool InNested(const UndoHistory& history) { return history.nestedStart >= 0; }

// A transaction inside the open whole-tree one records its changes, which the whole-tree transaction's own do not.
void BeginNested(UndoHistory& history) {
  SceneCheck(!InNested(history), "!holding");
  history.nestedStart = Size(history.pending);
  --history.mondoDepth;
}

// The whole-tree transaction goes on; after an accept its snapshot holds the changes, so their records go.
void EndNested(UndoHistory& history, bool accepted) {
  const int start = history.nestedStart;
  if (accepted)
    history.pending.erase(history.pending.begin() + start, history.pending.end());
  else
    RollBackTo(history, start);
  std::erase_if(history.substarts, [start](int mark) { return mark > start; });
  history.nestedStart = -1;
  ++history.mondoDepth;
}

// A reopened step grows in place: nesting it would deepen with every repeat of a held key. A reopened pair of merged
// steps is held by the new one.
std::unique_ptr<IUndo> MakeStep(UndoHistory& history, std::string_view name) {
  UndoRecordList& pending = history.pending;
  auto* reopened = history.continuing ? dynamic_cast<AcceptUnit*>(pending.front().get()) : nullptr;
  if (!reopened || reopened->Description() != name) return std::make_unique<AcceptUnit>(name, pending);
  std::unique_ptr<IUndo> step = std::move(pending.front());
  pending.erase(pending.begin());
  reopened->Extend(pending);
  return step;
}

// Returns false when the transaction was empty. A merged step is paired with the step below it when that one has the
// same name.
bool Commit(UndoHistory& history, std::string_view name, bool merge) {
  if (history.pending.empty()) {
    EndTransaction(history);
    return false;
  }
  CutRedo(history);
  // Decided once the redo list is gone: with branching undo the step below is then the fork that keeps it.
  const bool joins = merge && ReopenableStep(history, name);
  std::unique_ptr<IUndo> step = MakeStep(history, name);
  const bool changes = step->ChangesDocument();
  if (joins) {
    std::unique_ptr<IUndo> older = std::move(history.undoStack.back());
    history.undoStack.back() = std::make_unique<CarCdrUndo>(std::move(older), std::move(step));
    // The earlier step may have been saved since.
    if (changes) history.changeCount = std::max(history.changeCount, 1);
  } else {
    history.undoStack.push_back(std::move(step));
    if (changes) ++history.changeCount;
  }
  ++history.editSerial;
  EndTransaction(history);
  TrimUndo(history);
  return true;
}

void ReportSelection() {
  const uint64_t serial = selectionSerial;
  if (reportedSelectionSerial.exchange(serial) == serial) return;
  if (const auto& report = GetUndoHooks().selectionChanged) report();
}

// Closes the innermost dialog span and returns the steps made in it.
UndoRecordList CloseSpan(UndoHistory& history) {
  const auto first = history.undoStack.begin() + history.dlgstart;
  UndoRecordList steps(std::make_move_iterator(first), std::make_move_iterator(history.undoStack.end()));
  history.undoStack.erase(first, history.undoStack.end());
  history.redoList.clear();
  history.mondoDepth = history.dlgStack.back().mondoDepth;
  history.dlgstart = history.dlgStack.back().dlgstart;
  history.dlgStack.pop_back();
  return steps;
}

}  // namespace

void BumpSelectionSerial() { ++selectionSerial; }
uint64_t SelectionSerial() { return selectionSerial; }

Scene::Scene() : root_(std::make_unique<NodeTab>()), history_(std::make_unique<UndoHistory>()) {}
Scene::~Scene() = default;

std::unique_ptr<NodeTab> Scene::ReplaceRoot(std::unique_ptr<NodeTab> root) {
  FlushUndo();
  history_->branchName.clear();
  ++history_->editSerial;
  return std::exchange(root_, root ? std::move(root) : std::make_unique<NodeTab>());
}

void Scene::ClearRoot() { ReplaceRoot(nullptr); }

Scene::ViewState::ViewState(Scene& scene) : scene_(scene) { ++scene.history_->viewStateDepth; }
Scene::ViewState::~ViewState() { --scene_.history_->viewStateDepth; }

Scene::Unrecorded::Unrecorded(Scene& scene) : scene_(scene) { ++scene.history_->mondoDepth; }
Scene::Unrecorded::~Unrecorded() { --scene_.history_->mondoDepth; }

bool Scene::IsHolding() const { return history_->holding != Holding::None; }
bool Scene::IsMondoHolding() const { return history_->holding == Holding::WholeTree; }
bool Scene::InDialog() const { return history_->dlgstart >= 0; }
int Scene::ChangeCount() const { return history_->changeCount; }
void Scene::SetChangeCount(int count) { history_->changeCount = count; }
int Scene::EditSerial() const { return history_->editSerial; }
int Scene::UndoCount() const { return ReachableSteps(*history_); }
int Scene::RedoCount() const { return Size(history_->redoList); }

Scene::ClientTurn::ClientTurn(Scene& scene) : scene_(scene) {
  scene.history_->clientTurnThread = std::this_thread::get_id();
}
Scene::ClientTurn::~ClientTurn() { scene_.history_->clientTurnThread = std::thread::id{}; }
bool Scene::ClientHolds() const { return history_->clientHolds; }

Scene::SeparateAction::SeparateAction(Scene& scene) : scene_(scene), savedSpans_(SeparateActionSpans(*scene.history_)) {
  scene.history_->separateActionSpans = static_cast<int>(scene.history_->dlgStack.size());
  scene.history_->separateActionThread = std::this_thread::get_id();
}
Scene::SeparateAction::~SeparateAction() {
  scene_.history_->separateActionSpans = savedSpans_;
  if (savedSpans_ < 0) scene_.history_->separateActionThread = std::thread::id{};
}
bool Scene::UserHolds() const { return history_->userHolds && IsHolding(); }
void Scene::RefuseWhileUserHolds() const { ::RefuseWithinTheUsersTransaction(*history_); }
bool Scene::InDialogFromBefore() const {
  const int spans = static_cast<int>(history_->dlgStack.size());
  return spans > 0 && spans <= SeparateActionSpans(*history_);
}

void Scene::Begin(std::source_location where) {
  RefuseWhileClientHolds(*history_);
  AddCrashBreadcrumb(Place("Begin", where));
  CloseOpenEdit(*this);
  RefuseWithinTheUsersTransaction(*history_);
  NoteOpener(*history_);
  if (IsMondoHolding()) return BeginNested(*history_);
  CheckIdle(*history_);
  history_->holding = Holding::Ordinary;
}

void Scene::Continue(std::string_view name, std::source_location where) {
  RefuseWhileClientHolds(*history_);
  AddCrashBreadcrumb("Continue: " + std::string(name));
  CloseOpenEdit(*this);
  RefuseWithinTheUsersTransaction(*history_);
  // The newest step is older than the whole-tree snapshot, so it can't be reopened inside it.
  if (IsMondoHolding()) return Begin(where);
  CheckIdle(*history_);
  UndoHistory& history = *history_;
  // Another step on top, or one from before the open dialog span, starts a step of its own.
  if (!ReopenableStep(history, name)) return Begin();
  NoteOpener(history);
  history.holding = Holding::Ordinary;
  history.pending.push_back(std::move(history.undoStack.back()));
  history.undoStack.pop_back();
  history.continuing = true;
  if (history.changeCount > 0 && history.pending.front()->ChangesDocument()) --history.changeCount;
}

void Scene::Accept(std::string_view name) {
  RefuseWhileClientHolds(*history_);
  AddCrashBreadcrumb("Accept: " + std::string(name));
  if (InNested(*history_)) return EndNested(*history_, true);
  SceneCheck(history_->holding == Holding::Ordinary, "holding == 1");
  if (Commit(*history_, name, false)) ReportSelection();
}

void Scene::AcceptMerged(std::string_view name) {
  RefuseWhileClientHolds(*history_);
  AddCrashBreadcrumb("Accept Merged: " + std::string(name));
  if (InNested(*history_)) return EndNested(*history_, true);
  SceneCheck(history_->holding == Holding::Ordinary, "holding");
  if (Commit(*history_, name, true)) ReportSelection();
}

void Scene::Cancel() {
  RefuseWhileClientHolds(*history_);
  AddCrashBreadcrumb("Canceled undo");
  if (InNested(*history_)) return EndNested(*history_, false);
  SceneCheck(history_->holding == Holding::Ordinary, "holding");
  // Cancelling takes a reopened step back with it, and that step may be in the saved file.
  if (history_->continuing && history_->pending.front()->ChangesDocument())
    history_->changeCount = std::max(history_->changeCount, 1);
  RollBackTo(*history_, 0);
  EndTransaction(*history_);
  reportedSelectionSerial = selectionSerial.load();
}

int Scene::SubStart() {
  RefuseWhileClientHolds(*history_);
  SceneCheck(IsHolding(), "holding");
  history_->substarts.push_back(Size(history_->pending));
  return static_cast<int>(history_->substarts.size()) - 1;
}

void Scene::SubCancel(int mark) {
  RefuseWhileClientHolds(*history_);
  const std::vector<int>& marks = history_->substarts;
  SceneCheck(!marks.empty(), "!substarts.empty()");
  RollBackTo(*history_, mark >= 0 && mark < std::ssize(marks) ? marks[mark] : marks.back());
}

void Scene::SubEnd(int mark) {
  RefuseWhileClientHolds(*history_);
  std::vector<int>& marks = history_->substarts;
  if (mark >= 0 && mark < std::ssize(marks)) marks.resize(size_t(mark));
}

void Scene::MondoBegin() {
  RefuseWhileClientHolds(*history_);
  AddCrashBreadcrumb("MondoBegin");
  CloseOpenEdit(*this);
  RefuseWithinTheUsersTransaction(*history_);
  CheckIdle(*history_);
  NoteOpener(*history_);
  // The scene goes on with the copy, because older records point into the original.
  history_->pending.push_back(std::make_unique<Mondo>(root_));
  history_->pending.back()->Redo();
  history_->holding = Holding::WholeTree;
  ++history_->mondoDepth;
}

void Scene::MondoAccept(std::string_view name) {
  RefuseWhileClientHolds(*history_);
  AddCrashBreadcrumb("MondoAccept: " + std::string(name));
  SceneCheck(IsMondoHolding(), "holding == 2");
  if (InNested(*history_)) EndNested(*history_, true);
  --history_->mondoDepth;
  Commit(*history_, name, false);
}

void Scene::MondoCancel() {
  RefuseWhileClientHolds(*history_);
  AddCrashBreadcrumb("MondoCancel");
  SceneCheck(IsMondoHolding(), "holding == 2");
  if (InNested(*history_)) EndNested(*history_, false);
  --history_->mondoDepth;
  RollBackTo(*history_, 0);
  EndTransaction(*history_);
}

void Scene::DialogStart(std::source_location where) {
  RefuseWhileClientHolds(*history_);
  CloseOpenEdit(*this);
  RefuseWithinTheUsersTransaction(*history_);
  UndoHistory& history = *history_;
  NoteDialog(history, "DlgStart", where);
  CheckIdle(history);
  CutRedo(history);
  history.dlgStack.push_back({history.mondoDepth, history.dlgstart});
  history.dlgstart = Size(history.undoStack);
  history.mondoDepth = 0;
}

void Scene::DialogAccept(std::string_view name, std::source_location where) {
  NoteDialog(*history_, "DlgAccept", where);
  CheckSpanEnds(*history_, "!holding && dlgstart >= 0");
  UndoRecordList steps = CloseSpan(*history_);
  if (steps.empty()) return;
  if (history_->mondoDepth > 0) {
    // The span's records go, and with them nodes at which older steps may point.
    if (!InDialog()) history_->undoStack.clear();
    return;
  }
  for (const auto& step : steps) {
    if (auto* point = dynamic_cast<BranchPoint*>(step.get())) point->DeleteAllBranches();
  }
  history_->undoStack.push_back(std::make_unique<AcceptUnit>(name, steps));
}

void Scene::DialogCancel(std::source_location where) {
  NoteDialog(*history_, "DlgCancel", where);
  CheckSpanEnds(*history_, "!holding && dlgstart >= 0 && duc >= 0");
  for (UndoRecordList steps = CloseSpan(*history_); !steps.empty(); steps.pop_back()) {
    steps.back()->Undo();
    ++history_->editSerial;
  }
}

void Scene::Undo(bool retract) {
  RefuseWhileClientHolds(*history_);
  CloseOpenEdit(*this);
  RefuseWithinTheUsersTransaction(*history_);
  UndoHistory& history = *history_;
  if (UndoCount() <= 0) return;
  history.redoList.insert(history.redoList.begin(), std::move(history.undoStack.back()));
  history.undoStack.pop_back();
  history.redoList.front()->Undo();
  if (history.redoList.front()->ChangesDocument()) history.changeCount += retract ? -1 : 1;
  ++history.editSerial;
}

void Scene::Redo() {
  RefuseWhileClientHolds(*history_);
  CloseOpenEdit(*this);
  RefuseWithinTheUsersTransaction(*history_);
  UndoHistory& history = *history_;
  if (history.redoList.empty()) return;
  history.RedoNext();
  if (history.undoStack.back()->ChangesDocument()) ++history.changeCount;
  ++history.editSerial;
}

bool Scene::UndoName(std::string& text, int depth) const {
  if (depth < 0 || depth >= UndoCount()) return false;
  text += DescribeWithSize(*history_->undoStack.rbegin()[depth]);
  return true;
}

bool Scene::RedoName(std::string& text, int depth) const {
  if (depth < 0 || depth >= RedoCount()) return false;
  text += DescribeWithSize(*history_->redoList[depth]);
  return true;
}

void Scene::FlushUndo() {
  CloseOpenEdit(*this);
  RefuseWithinTheUsersTransaction(*history_);
  UndoHistory& history = *history_;
  if (InDialog()) {
    const std::string text = "FlushUndo within Dialog: " + SpanState(history);
    AddCrashBreadcrumb("DlgStackError: " + text);
    if (const auto& report = GetUndoHooks().reportEvent) report("DlgStackError", text);
  }
  CheckIdle(history);
  if (InDialog()) {
    // The open spans go on, from the empty history.
    history.dlgstart = 0;
    for (auto& span : history.dlgStack) span.dlgstart = std::min(span.dlgstart, 0);
  }
  history.undoStack.clear();
  // With no transaction open, no record can be waiting for one.
  SceneCheck(history.pending.empty(), "pending.Count() == 0");
  history.redoList.clear();
}

bool Scene::DropOldestUndo() {
  if (InDialog() || history_->undoStack.empty()) return false;
  history_->undoStack.erase(history_->undoStack.begin());
  return true;
}
