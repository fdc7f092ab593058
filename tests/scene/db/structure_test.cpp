// Changing the shape of the scene's tree: inserting, deleting and swapping entries, slots far past the end, list
// defaults, and the records that undo each step.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "scene/db/node.h"
#include "scene/db/scene.h"
#include "scene/db/undo_history.h"

namespace {

constexpr int kTable = 0, kList = 1;

class SceneStructure : public testing::Test {
 protected:
  SceneStructure() {
    scene.Begin();
    scene.NewNodeTab(SCENE);
    scene.NewNodeTab(SCENE, kTable);
    for (int i = 0; i < 5; ++i) scene.Put(i, SCENE, kTable, i);
    scene.NewList(0.0, SCENE, kList);
    scene.Accept("Set up");
    scene.Begin();
  }

  std::vector<const NodeHdr*> Slots() const {
    const auto& table = static_cast<const NodeTab&>(*scene.Lookup(SCENE, kTable));
    std::vector<const NodeHdr*> slots;
    for (const auto& slot : table.slots) slots.push_back(slot.get());
    return slots;
  }

  /// The description and memory figure of the open transaction's newest record.
  std::pair<std::string, int64_t> Newest() const {
    const IUndo& record = *scene.History().pending.back();
    return {record.Description(), record.MemoryUse()};
  }

  /// The text of the failed check that `write` runs into.
  std::string Refusal(const auto& write) {
    const Scene::Distrust distrust;
    try {
      write();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "";
  }

  Scene scene;
};

TEST_F(SceneStructure, InsertingAndDeletingTableSlotsUndoToTheSameNodes) {
  const std::vector<const NodeHdr*> before = Slots();
  scene.Insert(3, SCENE, kTable, 2);
  EXPECT_EQ(Newest(), (std::pair<std::string, int64_t>{"Insert into Node Tab", 32}));
  std::vector<const NodeHdr*> inserted = Slots();
  ASSERT_EQ(inserted.size(), 8u);
  EXPECT_EQ(inserted[5], before[2]);
  EXPECT_EQ(inserted[2], nullptr);
  scene.Accept("Insert");
  scene.Undo();
  EXPECT_EQ(Slots(), before);
  scene.Redo();
  EXPECT_EQ(Slots(), inserted);

  // Ten from position 3 of 5 take the two there are; undo puts the same node objects back.
  scene.Undo();
  scene.Begin();
  scene.Delete(10, SCENE, kTable, 3);
  EXPECT_EQ(Newest().first, "Delete from Node Tab");
  EXPECT_EQ(Slots().size(), 3u);
  scene.Accept("Delete");
  scene.Undo();
  EXPECT_EQ(Slots(), before);

  // A slot far past the end grows the table to hold it, every slot before it empty.
  scene.Begin();
  scene.NewNodeTab(SCENE, 40);
  EXPECT_EQ(scene.Count(SCENE), 41);
  EXPECT_EQ(scene.ProbeType(SCENE, 39), DT_NUL);
  scene.Cancel();
  EXPECT_EQ(scene.Count(SCENE), 2);
}

// Inserting or deleting nothing changes nothing, so a transaction that does only that leaves no step to undo and
// nothing unsaved.
TEST_F(SceneStructure, InsertingOrDeletingNothingMakesNoStep) {
  scene.Cancel();
  scene.SetChangeCount(0);
  const int steps = scene.UndoCount();
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { scene.Delete(2, SCENE, kTable, 5); }, [&] { scene.Delete(0, SCENE, kTable, 1); },
           [&] { scene.Insert(0, SCENE, kTable, 1); }, [&] { scene.Insert(0, SCENE, kList, 0); },
           [&] { scene.Delete(0, SCENE, kList, 0); }}) {
    scene.Begin();
    change();
    EXPECT_TRUE(scene.History().pending.empty());
    scene.Accept("Nothing");
    EXPECT_EQ(scene.UndoCount(), steps);
    EXPECT_EQ(scene.ChangeCount(), 0);
  }
  EXPECT_EQ(Slots().size(), 5u);
  scene.Begin();
}

TEST_F(SceneStructure, ListDeletesSaveTheirBytesAndDefaultsChangeOnlyWhatComesLater) {
  scene.PutList(std::vector<double>{1, 2, 3, 4, 5}, SCENE, kList);
  scene.Accept("Values");
  scene.Begin();
  const size_t records = scene.History().pending.size();
  scene.Delete(3, SCENE, kList, 5);  // at the count: nothing, and no record
  EXPECT_EQ(scene.History().pending.size(), records);
  scene.Delete(4, SCENE, kList, 1);
  EXPECT_EQ(Newest(), (std::pair<std::string, int64_t>{"Delete from List", 4 * 8 + 40}));
  scene.SetListDefault(7.0, SCENE, kList);
  EXPECT_EQ(Newest(), (std::pair<std::string, int64_t>{"List Default Change", 2 * 8 + 40}));
  EXPECT_EQ(scene.Get<double>(SCENE, kList, 0), 1);
  EXPECT_EQ(scene.Get<double>(SCENE, kList, 3), 7);
  scene.Insert(1, SCENE, kList, 1);
  EXPECT_EQ(Newest(), (std::pair<std::string, int64_t>{"Insert into List", 32}));
  EXPECT_EQ(scene.Get<double>(SCENE, kList, 1), 7);
  scene.Swap(SCENE, kList, 0);
  EXPECT_EQ(Newest(), (std::pair<std::string, int64_t>{"Swap in List", 24}));
  scene.Swap(SCENE, kTable, 0);
  EXPECT_EQ(Newest(), (std::pair<std::string, int64_t>{"Swap in Node Tab", 24}));
  scene.Cancel();
  const auto values = scene.List<double>(SCENE, kList);
  EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(scene.Get<int>(SCENE, kTable, 0), 0);
}

TEST_F(SceneStructure, MisusedAddressesStopWithTheirChecksText) {
  scene.Put(1, SCENE, 5);  // a value where a container would be
  const struct {
    std::function<void()> write;
    const char* text;
  } cases[] = {
      {[&] { scene.Insert(1, Address(-1)); }, "a0 != -1"},
      {[&] { scene.NewNodeTab(-1); }, "a0 != -1"},
      {[&] { scene.NewNodeTab(SCENE, 5, 0); }, "np && np->Type() == DT_NOD"},
      {[&] { scene.Insert(1, SCENE, 3, 0); }, "np"},
      {[&] { scene.Insert(1, SCENE, 5, 0); }, "np->Type() == DT_NOD"},
      {[&] { scene.Insert(1, SCENE, kList, 0, 0); }, "a1 != -1 && a2 == -1"},
      {[&] { scene.Delete(1, SCENE, 9, 0); }, "(unsigned int)idx < (unsigned int)cnt"},
      {[&] { scene.Delete(1, SCENE, kList, 1); }, "num >= 0"},
      {[&] { scene.Swap(SCENE, kTable, 4); }, "idx+1 < nt->Count()"},
      {[&] { scene.Swap(SCENE, kList, 0); }, "idx+1 < lh->Count()"},
      {[&] { scene.SetListDefault(1.0, SCENE, kTable); }, "0"},
      {[&] { scene.SetListDefault(1, SCENE, kList); }, "lh->Elem_Type() == ty && lh->Elem_Len() == len"},
  };
  for (const auto& c : cases) {
    const std::string refusal = Refusal(c.write);
    EXPECT_EQ(refusal.substr(0, refusal.find(" at ")), c.text);
  }
}

}  // namespace
