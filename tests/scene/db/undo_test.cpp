#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/refused_action.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "scene/db/node.h"
#include "scene/db/scene.h"
#include "scene/db/undo_history.h"
#include "support/core/scoped_pref.h"
#include "support/scene/broken_rule.h"
#include "support/scene/scene_snapshot.h"

namespace {

class UndoTest : public testing::Test {
 protected:
  UndoTest() {
    const Scene::Unrecorded unrecorded(scene);
    scene.NewNodeTab(SCENE);
    scene.NewNodeTab(SHOT);
    scene.Put(0, SCENE, 0);
  }
  ~UndoTest() override { GetUndoHooks() = {}; }

  void Set(int value, const std::string& name) {
    scene.Begin();
    scene.Put(value, SCENE, 0);
    scene.Accept(name);
  }
  int Value() const { return scene.Get<int>(SCENE, 0); }
  std::string Top() const {
    std::string name;
    scene.UndoName(name);
    return name;
  }

  Scene scene;
};

TEST_F(UndoTest, ContinuedAndMergedStepsUndoAtOnce) {
  Set(1, "Nudge");
  scene.Continue("Nudge");
  scene.Put(2, SCENE, 0);
  scene.Accept("Nudge");
  scene.Begin();
  scene.Put(3, SCENE, 0);
  scene.AcceptMerged("Nudge");
  EXPECT_EQ(scene.UndoCount(), 1);
  EXPECT_EQ(scene.ChangeCount(), 1);
  scene.Undo(true);
  EXPECT_EQ(Value(), 0);
  EXPECT_EQ(scene.ChangeCount(), 0);
  scene.Redo();
  EXPECT_EQ(Value(), 3);
}

// A view's working records on the scene's nodes stay with the tree the scene shows through a whole-tree
// transaction, its cancel, its undo and its redo.
TEST_F(UndoTest, ScratchRecordsFollowTheTreeTheSceneShowsThroughAWholeTreeTransaction) {
  constexpr int kKind = 0x54737431;
  const auto value = [&] { return scene.GetScratchValue(kKind, Address(SCENE)); };
  scene.AddScratch(std::make_unique<NodeScratch>(kKind, 7), Address(SCENE));
  Set(1, "First");
  scene.MondoBegin();
  EXPECT_EQ(value(), 7);
  scene.Put(2, SCENE, 0);
  scene.MondoCancel();
  EXPECT_EQ(value(), 7);
  scene.MondoBegin();
  scene.Put(3, SCENE, 0);
  scene.MondoAccept("Whole");
  EXPECT_EQ(value(), 7);
  scene.Undo();
  EXPECT_EQ(Value(), 1);
  EXPECT_EQ(value(), 7);
  scene.Redo();
  EXPECT_EQ(Value(), 3);
  EXPECT_EQ(value(), 7);
  EXPECT_NE(scene.FindScratch(kKind, Address(SCENE)), nullptr);
}

// Each tracker keeps its own working records when a whole-tree step deletes, inserts or swaps trackers before it,
// through the step, its cancel, its undo and its redo. A record on a tracker that the step made comes back with the
// step; one on a tracker that the step deleted went with that tracker.
TEST_F(UndoTest, ScratchRecordsStayOnTheirOwnNodesWhenAWholeTreeStepMovesThem) {
  constexpr int kKind = 0x45497373;
  // Each tracker's name value, and its record's value (0 without one).
  using Held = std::vector<std::pair<int, int>>;
  const auto held = [&] {
    Held list;
    for (int i = 0; i < scene.CountOrZero(TRACKER); ++i)
      list.emplace_back(scene.Get<int>(TRACKER, i, 0), scene.GetScratchValue(kKind, Address(TRACKER, i)));
    return list;
  };
  const Held before{{100, 0}, {101, 11}, {102, 22}};
  const struct {
    const char* step;
    std::function<void()> change;
    Held after, restored;
  } kCases[] = {
      {"deletes the first", [&] { scene.Delete(1, TRACKER, 0); }, {{101, 11}, {102, 22}}, before},
      {"deletes the middle one, then swaps",
       [&] { scene.Delete(1, TRACKER, 1), scene.Swap(TRACKER, 0); },
       {{102, 22}, {100, 0}},
       {{100, 0}, {101, 0}, {102, 22}}},
      {"inserts one first",
       [&] {
         scene.Insert(1, TRACKER, 0);
         scene.NewNodeTab(TRACKER, 0);
         scene.Put(99, TRACKER, 0, 0);
         scene.SetScratchValue(kKind, 33, Address(TRACKER, 0));
       },
       {{99, 33}, {100, 0}, {101, 11}, {102, 22}},
       before},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step);
    const auto start = [&] {
      {
        const Scene::Unrecorded unrecorded(scene);
        scene.NewNodeTab(TRACKER);
        for (int i = 0; i < 3; ++i) scene.NewNodeTab(TRACKER, i), scene.Put(100 + i, TRACKER, i, 0);
      }
      scene.SetScratchValue(kKind, 11, Address(TRACKER, 1));
      scene.SetScratchValue(kKind, 22, Address(TRACKER, 2));
      scene.MondoBegin();
      c.change();
    };
    start();
    EXPECT_EQ(held(), c.after);
    scene.MondoCancel();
    EXPECT_EQ(held(), c.restored) << "cancelled";
    start();
    scene.MondoAccept("Whole");
    EXPECT_EQ(held(), c.after) << "accepted";
    scene.Undo();
    EXPECT_EQ(held(), c.restored) << "undone";
    scene.Redo();
    EXPECT_EQ(held(), c.after) << "redone";
    scene.Undo();
    EXPECT_EQ(held(), c.restored) << "undone again";
  }
}

// A command port client's transaction stays open between the client's words. Whatever else would open, nest in or
// undo beneath it meanwhile is refused before it changes anything, so that the client's change is kept as it is;
// the client's own nested transaction still joins its whole-tree step.
TEST_F(UndoTest, NothingButTheClientOpensUndoesOrRedoesWhileItsTransactionIsOpen) {
  Set(1, "First");
  scene.Undo();
  Set(1, "First");
  const std::function<void()> kRefused[] = {[&] { scene.Begin(); },        [&] { scene.Continue("First"); },
                                            [&] { scene.MondoBegin(); },   [&] { scene.DialogStart(); },
                                            [&] { scene.Undo(); },         [&] { scene.Redo(); },
                                            [&] { scene.Accept("User"); }, [&] { scene.Cancel(); },
                                            [&] { scene.SubStart(); }};
  for (const bool wholeTree : {false, true}) {
    {
      const Scene::ClientTurn turn(scene);
      wholeTree ? scene.MondoBegin() : scene.Begin();
    }
    scene.Put(2, SCENE, 0);
    for (const auto& refused : kRefused) EXPECT_THROW(refused(), RefusedAction);
    EXPECT_TRUE(scene.ClientHolds());
    EXPECT_FALSE(scene.InDialog());
    EXPECT_EQ(Value(), 2);
    if (wholeTree) {
      const Scene::ClientTurn turn(scene);
      scene.Begin();
      scene.Put(3, SCENE, 0);
      scene.Accept("Inner");
    }
    {
      const Scene::ClientTurn turn(scene);
      wholeTree ? scene.MondoAccept("Client") : scene.Accept("Client");
    }
    EXPECT_FALSE(scene.ClientHolds());
    EXPECT_EQ(Top(), "Client");
    scene.Undo();
    EXPECT_EQ(Value(), 1);
    scene.Redo();
    EXPECT_EQ(Value(), wholeTree ? 3 : 2);
    Set(1, "First");
  }
}

// Inside a whole-tree transaction a plain one is part of it: its cancel takes back only its own changes, its accept
// joins the whole-tree step, and the whole-tree transaction stays open after either.
TEST_F(UndoTest, ATransactionInsideAWholeTreeOneJoinsItsStep) {
  Set(1, "First");
  scene.MondoBegin();
  scene.Put(2, SCENE, 0);
  scene.Begin();
  scene.SubStart();
  scene.Put(3, SCENE, 0);
  scene.Cancel();
  EXPECT_EQ(Value(), 2);
  EXPECT_TRUE(scene.IsMondoHolding());
  scene.Continue("First");
  scene.Put(4, SCENE, 0);
  scene.NewNodeTab(SCENE, 1);
  scene.Accept("Inner");
  EXPECT_TRUE(scene.IsMondoHolding());
  EXPECT_EQ(scene.UndoCount(), 1);
  scene.Put(5, SCENE, 0);
  scene.MondoAccept("Whole");
  EXPECT_FALSE(scene.IsHolding());
  EXPECT_EQ(scene.UndoCount(), 2);
  EXPECT_TRUE(Top().starts_with("Whole")) << Top();
  scene.Undo();
  EXPECT_EQ(Value(), 1);
  EXPECT_EQ(scene.Count(SCENE), 1);
  scene.Redo();
  EXPECT_EQ(Value(), 5);
  EXPECT_EQ(scene.Count(SCENE), 2);

  // Ending the whole-tree transaction ends one left open inside it.
  scene.MondoBegin();
  scene.Begin();
  scene.Put(6, SCENE, 0);
  scene.MondoCancel();
  EXPECT_FALSE(scene.IsHolding());
  EXPECT_EQ(Value(), 5);
  scene.MondoBegin();
  scene.Begin();
  scene.Put(7, SCENE, 0);
  scene.MondoAccept("Again");
  EXPECT_EQ(scene.UndoCount(), 3);
  scene.Undo();
  EXPECT_EQ(Value(), 5);
}

/// A record that writes its name into a log when it is undone, redone or deleted.
class LoggedRecord final : public IUndo {
 public:
  LoggedRecord(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  ~LoggedRecord() override { log_.push_back("~" + name_); }
  void Undo() override { log_.push_back("undo " + name_); }
  void Redo() override { log_.push_back("redo " + name_); }
  std::string Description() const override { return name_; }
  int64_t MemoryUse() const override { return 10; }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(CarCdrUndoTest, ThePairUndoesTheNewerFirstAndIsNamedByIt) {
  std::vector<std::string> log;
  {
    CarCdrUndo pair(std::make_unique<LoggedRecord>("older", log), std::make_unique<LoggedRecord>("newer", log));
    EXPECT_EQ(pair.Description(), "newer");
    EXPECT_EQ(pair.MemoryUse(), 20);
    pair.Undo();
    pair.Redo();
  }
  EXPECT_EQ(log,
            (std::vector<std::string>{"undo newer", "undo older", "redo older", "redo newer", "~newer", "~older"}));
}

// Merged accepts under one name pair up, a third with the pair; another name stands apart and counts again.
TEST_F(UndoTest, MergedStepsPairUpUnderOneName) {
  std::vector<std::string> log;
  const auto merged = [&](const std::string& name, const std::string& record, int value) {
    scene.Begin();
    scene.Put(value, SCENE, 0);
    scene.AddUndo(std::make_unique<LoggedRecord>(record, log));
    scene.AcceptMerged(name);
  };
  merged("Drag", "a", 1);
  merged("Drag", "b", 2);
  merged("Drag", "c", 3);
  EXPECT_EQ(scene.UndoCount(), 1);
  EXPECT_EQ(scene.ChangeCount(), 1);
  ASSERT_TRUE(dynamic_cast<CarCdrUndo*>(scene.History().undoStack.back().get()));
  EXPECT_EQ(Top(), "Drag");
  // A continued command reopens the pair and holds it in its new step.
  scene.Continue("Drag");
  scene.Put(4, SCENE, 0);
  scene.Accept("Drag");
  EXPECT_EQ(scene.UndoCount(), 1);
  EXPECT_EQ(scene.ChangeCount(), 1);
  merged("Other", "d", 5);
  EXPECT_EQ(scene.UndoCount(), 2);
  EXPECT_EQ(scene.ChangeCount(), 2);
  scene.Undo();
  log.clear();
  scene.Undo();
  EXPECT_EQ(log, (std::vector<std::string>{"undo c", "undo b", "undo a"}));
  EXPECT_EQ(Value(), 0);
  scene.Redo();
  EXPECT_EQ(Value(), 4);
  scene.FlushUndo();  // while the log lives
}

// Without branching undo the undone steps are dropped first, and the merged step then pairs with the one below; with
// it, the fork that keeps them lies below and nothing pairs.
TEST_F(UndoTest, AMergedStepAfterAnUndoPairsOnlyWithoutBranching) {
  for (const int branching : {0, 1}) {
    const ScopedPref undoBranching(Pref::undoBranching, branching);
    scene.FlushUndo();
    Set(1, "Drag");
    Set(2, "Other");
    scene.Undo();
    scene.Begin();
    scene.Put(3, SCENE, 0);
    scene.AcceptMerged("Drag");
    EXPECT_EQ(scene.RedoCount(), 0) << branching;
    EXPECT_EQ(scene.UndoCount(), branching ? 3 : 1) << branching;
    EXPECT_EQ(dynamic_cast<CarCdrUndo*>(scene.History().undoStack.back().get()) != nullptr, !branching) << branching;
    EXPECT_EQ(Top(), "Drag");
  }
}

// Begin names its caller's file and line; a continued step names only itself unless it has to begin afresh.
TEST_F(UndoTest, TransactionsLeaveBreadcrumbsNamingWhereTheyBegan) {
  // The newest few: the report keeps only so many.
  const auto last = [](size_t count) {
    const std::vector<std::string> crumbs = CrashBreadcrumbs();
    return std::vector<std::string>(crumbs.end() - std::ptrdiff_t(std::min(count, crumbs.size())), crumbs.end());
  };
  const int line = __LINE__ + 1;
  scene.Begin();
  scene.Put(1, SCENE, 0);
  scene.Accept("Nudge");
  EXPECT_EQ(last(2), (std::vector<std::string>{"Begin() at undo_test.cpp::" + std::to_string(line), "Accept: Nudge"}));
  scene.Continue("Nudge");
  scene.Cancel();
  EXPECT_EQ(last(3), (std::vector<std::string>{"Accept: Nudge", "Continue: Nudge", "Canceled undo"}));
  scene.Continue("Other");
  scene.Cancel();
  const std::vector<std::string> crumbs = last(3);
  EXPECT_EQ(crumbs[0], "Continue: Other");
  EXPECT_TRUE(crumbs[1].starts_with("Begin() at scene.cpp::")) << crumbs[1];
  EXPECT_EQ(crumbs[2], "Canceled undo");
  // Each is filed in the crash report as a plain log line.
  const std::vector<CrashBreadcrumbRecord> records = CrashBreadcrumbRecords();
  for (auto record = records.end() - 3; record != records.end(); ++record)
    EXPECT_EQ(record->type + " " + record->category + " " + record->level, "default log info") << record->text;
}

TEST_F(UndoTest, MergingIntoASavedStepStillCountsAsUnsaved) {
  Set(1, "Edit");
  scene.SetChangeCount(0);
  scene.Begin();
  scene.Put(2, SCENE, 0);
  scene.AcceptMerged("Edit");
  EXPECT_NE(scene.ChangeCount(), 0);
}

TEST_F(UndoTest, DialogSpansGuardOlderStepsAndCollapse) {
  Set(1, "Edit");
  scene.DialogStart();
  scene.Undo();
  EXPECT_EQ(Value(), 1);
  scene.Continue("Edit");
  scene.Put(2, SCENE, 0);
  scene.AcceptMerged("Edit");
  // Taking the span's steps back is an edit, so views keyed on the serial drop what they showed of them.
  const int serial = scene.EditSerial(), changes = scene.ChangeCount();
  scene.DialogCancel();
  EXPECT_EQ(Value(), 1);
  EXPECT_GT(scene.EditSerial(), serial);
  EXPECT_EQ(scene.ChangeCount(), changes);

  scene.DialogStart();
  Set(2, "a");
  scene.DialogStart();
  Set(3, "b");
  scene.DialogAccept("Inner");
  scene.DialogAccept("Outer");
  EXPECT_EQ(Top(), "Outer");
  scene.Undo();
  EXPECT_EQ(Value(), 1);

  // Flushing inside a span is reported, and the span goes on from the empty history.
  std::vector<std::string> reports;
  GetUndoHooks().reportEvent = [&](std::string_view type, std::string_view text) {
    reports.push_back(std::string(type) + ": " + std::string(text));
  };
  scene.DialogStart();
  scene.FlushUndo();
  EXPECT_EQ(reports, std::vector<std::string>{"DlgStackError: FlushUndo within Dialog: depth 1 dlgstart 1 "
                                              "undoable count 1"});
  Set(4, "c");
  scene.DialogCancel();
  EXPECT_EQ(Value(), 1);
  EXPECT_FALSE(scene.InDialog());
  scene.FlushUndo();
  EXPECT_EQ(reports.size(), 1u);
}

// A span that ends inside a transaction or with none open, and a whole-tree step undone or redone twice in a row, stop
// at the check that names the broken rule.
TEST_F(UndoTest, MisplacedSpanEndsAndRepeatedWholeTreeStepsAreFatal) {
  {
    const Scene::Distrust distrust;
    EXPECT_EQ(BrokenRule([&] { scene.DialogAccept("Lone"); }), "!holding && dlgstart >= 0");
    EXPECT_EQ(BrokenRule([&] { scene.DialogCancel(); }), "!holding && dlgstart >= 0 && duc >= 0");
    scene.DialogStart();
    scene.Begin();
    EXPECT_EQ(BrokenRule([&] { scene.DialogStart(); }), "!holding");
    EXPECT_EQ(BrokenRule([&] { scene.DialogAccept("Inside"); }), "!holding && dlgstart >= 0");
    EXPECT_EQ(BrokenRule([&] { scene.DialogCancel(); }), "!holding && dlgstart >= 0 && duc >= 0");
    scene.Cancel();
    scene.DialogCancel();
    EXPECT_FALSE(scene.InDialog());
  }

  scene.MondoBegin();
  scene.Put(5, SCENE, 0);
  scene.MondoAccept("Whole");
  IUndo& step = *scene.History().undoStack.back();
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  const auto firstLine = [](const std::string& text) { return text.substr(0, text.find(" \r")); };
  step.Undo();
  EXPECT_EQ(firstLine(BrokenRule([&] { step.Undo(); })), "!nv");
  step.Redo();
  EXPECT_EQ(firstLine(BrokenRule([&] { step.Redo(); })), "!ov");
  SetAssertHandler(previous);
  EXPECT_EQ(Value(), 5);
}

TEST_F(UndoTest, HistoryIsTrimmedByCountAndByMemory) {
  const ScopedPref limit(Pref::undoLimit, 20), minimum(Pref::undoMinimum, 2), memory(Pref::undoMemory, 3),
      overage(Pref::undoOverage, 3);
  for (int i = 0; i < 30; ++i) Set(i, "Small");
  EXPECT_EQ(scene.UndoCount(), 20);
  for (int i = 0; i < 6; ++i) {
    scene.Begin();
    scene.PutRaw(DT_TEXTURE, nullptr, 2 << 20, {SCENE, 1});
    scene.Accept("Big");
  }
  // Two cross the budget, and one more fits the allowance.
  EXPECT_EQ(scene.UndoCount(), 3);
  EXPECT_EQ(Top(), "Big (2.0mb)");
}

TEST_F(UndoTest, ForksOfferTheirBranches) {
  const ScopedPref branching(Pref::undoBranching, 1);
  Set(1, "One");
  Set(2, "Two");
  UndoSteps(scene, 2);
  Set(3, "Three");
  std::vector<std::string> offered;
  GetUndoHooks().chooseBranch = [&](BranchPoint& point, bool) {
    offered = point.Entries();
    return BranchPoint::Choice{0};
  };
  UndoSteps(scene, 2);
  EXPECT_EQ(offered, (std::vector<std::string>{"One + 1 more", "Redo current: Three", "Leave undone: Three"}));
  EXPECT_EQ(Value(), 2);

  for (int i = 0; i < 3; ++i) scene.Undo();
  offered.clear();
  RedoSteps(scene, 3);
  EXPECT_TRUE(offered.empty());
  EXPECT_EQ(Value(), 2);
}

TEST_F(UndoTest, SelectionChangesAreReportedOnceAccepted) {
  Set(1, "Settle");
  int reports = 0;
  GetUndoHooks().selectionChanged = [&] { ++reports; };
  BumpSelectionSerial();
  Set(2, "Select");
  Set(3, "Other");
  EXPECT_EQ(reports, 1);
}

// Every transaction stamps a new number into the scene, which names the state that it reaches.
// A second hand-over of a change record from the thread that is handing one over is a fatal error, not a thread
// waiting on itself; another thread's hand-over waits until the first ends.
TEST(RecordHandOverTest, ReentryIsFatalAndOtherThreadsWaitTheirTurn) {
  UndoHistory history;
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::atomic<bool> otherDone = false;
  std::thread other;
  {
    const RecordHandOver first(history);
    try {
      const RecordHandOver again(history);
      ADD_FAILURE() << "handed over again";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("!trap_put_recurse"), std::string::npos) << error.what();
    }
    other = std::thread([&] {
      const RecordHandOver second(history);
      otherDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherDone);
  }
  other.join();
  EXPECT_TRUE(otherDone);
  SetAssertHandler(previous);
  // Once it ends, the thread hands over again as before.
  const RecordHandOver later(history);
}

class RandomEditTest : public UndoTest {
 protected:
  int Pick(int count) { return static_cast<int>(random() % count); }

  void EditTable(const Address& table) {
    const int count = scene.Count(table), at = Pick(count + 2);
    switch (Pick(8)) {
      case 0: return scene.Insert(Pick(3), table, std::min(at, count));
      case 1: return scene.Delete(1 + Pick(3), table, at);
      case 2: return at + 1 < count ? scene.Swap(table, at) : void();
      case 3: return table.Depth() < 3 ? scene.NewNodeTab(table, at) : scene.EmptySlot({table, at});
      case 4: return scene.NewList(Pick(100), table, at);
      default: break;
    }
    switch (scene.ProbeType(table, at)) {
      case DT_NOD: return EditTable({table, at});
      case DT_LIS: return EditList({table, at});
      default: return scene.PutS(std::string(Pick(20), 'x'), table, at);
    }
  }

  void EditList(const Address& list) {
    const int count = scene.Count(list), at = Pick(count + 1);
    switch (Pick(6)) {
      case 0: return scene.Insert(Pick(3), list, at);
      case 1: return scene.Delete(Pick(4), list, at);
      case 2: return at + 1 < count ? scene.Swap(list, at) : void();
      case 3: return scene.SetListDefault(Pick(100), list);
      case 4: return scene.PutRun(std::vector(Pick(4), Pick(100)), list, at + Pick(3));
      default: return scene.Put(Pick(100), list, at + Pick(3));
    }
  }

  void Edit() {
    scene.Put(++stamp, SCENE, 0);
    for (int i = Pick(8); i >= 0; --i) EditTable({SHOT});
  }

  void Transact() {
    const std::string name = Pick(2) ? "a" : "b";
    if (Pick(8) == 0) {
      scene.MondoBegin();
      Edit();
      if (Pick(2)) {
        const std::string before = Snapshot(scene);
        Pick(2) ? scene.Begin() : scene.Continue(name);
        Edit();
        if (Pick(3) == 0) {
          scene.Cancel();
          ASSERT_EQ(Snapshot(scene), before);
        } else if (Pick(4)) {
          scene.Accept(name);
        }  // else left open for the whole-tree accept or cancel to end
      }
      return Pick(3) ? scene.MondoAccept(name) : scene.MondoCancel();
    }
    Pick(4) ? scene.Begin() : scene.Continue(name);
    Edit();
    if (Pick(4) == 0) {
      const std::string marked = Snapshot(scene);
      scene.SubStart();
      Edit();
      scene.SubCancel();
      ASSERT_EQ(Snapshot(scene), marked);
    }
    Pick(5) == 0 ? scene.Cancel() : Pick(4) ? scene.Accept(name) : scene.AcceptMerged(name);
  }

  std::mt19937 random{5};
  int stamp = 0;
};

TEST_F(RandomEditTest, EveryStateComesBackAsItWas) {
  const ScopedPref branching(Pref::undoBranching, 1);
  int switches = 0, revisits = 0, openDialogs = 0;
  GetUndoHooks().chooseBranch = [&](BranchPoint& point, bool) {
    const int entry = Pick(point.BranchCount() + 2);
    switches += entry < point.BranchCount();
    return BranchPoint::Choice{entry, Pick(2) == 0};
  };
  std::map<int, std::string> states = {{0, Snapshot(scene)}};
  for (int step = 0; step < 20000; ++step) {
    const int action = Pick(40);
    if (action < 12) {
      Transact();
    } else if (action < 22) {
      scene.Undo();
    } else if (action < 32) {
      scene.Redo();
    } else if (action < 37) {
      Pick(2) ? UndoSteps(scene, Pick(5)) : RedoSteps(scene, Pick(5));
    } else if (action == 37) {
      scene.DialogStart();
      ++openDialogs;
    } else if (openDialogs > 0) {
      Pick(2) ? scene.DialogAccept("Dialog") : scene.DialogCancel();
      --openDialogs;
    }
    const std::string now = Snapshot(scene);
    const auto [known, isNew] = states.emplace(Value(), now);
    ASSERT_EQ(now, known->second) << "step " << step;
    revisits += !isNew;
  }
  EXPECT_GT(switches, 100);
  EXPECT_GT(revisits, 5000);
}

}  // namespace
