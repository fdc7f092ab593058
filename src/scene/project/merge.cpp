/*
 * Joins one scene's items onto the end of another's, class by class as one table lists them. The
 * source is prepared first: phase results are cleared, ids renewed and index references shifted to
 * where the items will land, so the copied references already point to the right items. All
 * classes are then appended, and only after that is each one sorted by unique id, with references
 * and the selection renumbered to match. Merging from a file loads it into a scratch scene and
 * runs these steps in one transaction.
 */
#include "scene/project/merge.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/base/strings.h"
#include "core/base/unique_id.h"
#include "core/os/assertion.h"
#include "scene/db/node.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/item_references.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing_kind.h"
#include "scene/project/project.h"

namespace {

constexpr int kNone = -1;

struct MergedClass {
  SceneClass kind;
  int idAttribute;
  int nameAttribute = kNone;  // Set where names must differ.
  int companion = kNone;      // The class that holds one entry for each item of this one.
};

// A class that is neither listed here nor the companion of a listed one isn't copied. PREPSET and
// NOTE set no name attribute, so their items get no name check.
constexpr MergedClass kClasses[] = {
    {SHOT, SHOT_RUID, kNone, BLIP},      {TRACKER, TRACKER_RUID, TRACKER_NAME},
    {OBJECT, OBJ_RUID, OBJ_NAME},        {MESH, MESH_RUID, MESH_NAME},
    {EXTRA, EXTRA_RUID, EXTRA_NAME},     {LITE, LITE_RUID, LITE_NAME},
    {SPLINE, SPLINE_UID, kNone, SPLINK}, {PREPSET, PREPSET_RUID},
    {FLEX, FLEX_RUID, FLEX_NAME},        {CURVE, CURVE_RUID, CURVE_NAME, CURVEKEY},
    {PHASE, A_PHASE_RUID, A_PHASE_NAME}, {NOTE, NOTE_RUID},
    {ADVCNS, ADVCNS_RUID, ADVCNS_NAME},
};

using IdMap = std::unordered_map<Ruid, Ruid>;

void ReplaceId(std::byte* stored, const IdMap& newIds) {
  Ruid id = 0;
  std::memcpy(&id, stored, sizeof id);
  if (const auto found = newIds.find(id); found != newIds.end()) std::memcpy(stored, &found->second, sizeof id);
}

// A blip starts with its tracker's id.
bool StartsWithId(DataType type, int length) { return (type == DT_RUID || type == DT_BLIP) && length >= 8; }

// Each stored id is looked up once, so a new id can't be replaced again. An empty slot arrives as
// null: both dynamic casts then give null, and the test of `datum` ends the walk.
void ReplaceIds(NodeHdr* node, const IdMap& newIds) {
  if (auto* table = dynamic_cast<NodeTab*>(node)) {
    for (const auto& child : table->slots) ReplaceIds(child.get(), newIds);
  } else if (auto* list = dynamic_cast<ListHdr*>(node)) {
    if (!StartsWithId(list->Elem_Type(), list->Elem_Len())) return;
    for (int i = 0; i < list->Count(); ++i) ReplaceId(list->Elem(i), newIds);
  } else if (auto* datum = static_cast<Datum*>(node); datum && StartsWithId(datum->Type(), datum->Elem_Len())) {
    ReplaceId(datum->Data(), newIds);
  }
}

// One scene class's unique ids: the attribute that holds them and, once collected, each item's id and index.
struct UniqueIdClass {
  int kind = 0;
  int idAttribute = 0;
  int itemCount = 0;
  std::vector<Ruid> ids;
  std::vector<int> indices;
};

// A slot per scene class; classes whose items carry no unique id have none.
using UniqueIdTable = std::array<std::optional<UniqueIdClass>, kSceneClassCount>;

// The merged classes with their id attributes and empty lists.
UniqueIdTable MakeUniqueIdTable() {
  UniqueIdTable table;
  for (const MergedClass& merged : kClasses) table[merged.kind] = UniqueIdClass{merged.kind, merged.idAttribute};
  return table;
}

void CollectIds(const Scene& scene, UniqueIdClass& entry) {
  entry.itemCount = scene.Count(SceneClass(entry.kind));
  for (int item = 0; item < entry.itemCount; ++item) {
    // An item without the attribute is recorded with 0, which keeps `ids` and `indices` in step
    // with the items.
    entry.ids.push_back(scene.GetOr<Ruid>(0, SceneClass(entry.kind), item, entry.idAttribute));
    entry.indices.push_back(item);
  }
}

// Every item of the merged scene gets a fresh id, and every reference to an old one follows it; items that shared an
// id still get one each.
void RenewIds(Scene& source) {
  UniqueIdTable table = MakeUniqueIdTable();
  IdMap newIds;
  std::vector<std::pair<Address, Ruid>> ownIds;
  for (std::optional<UniqueIdClass>& entry : table) {
    if (!entry) continue;
    CollectIds(source, *entry);
    for (int k = 0; k < entry->itemCount; ++k) {
      // The binding refers to the element just added, so it must be used before the next
      // emplace_back, which may move the elements.
      const auto& [at, id] =
          ownIds.emplace_back(Address(SceneClass(entry->kind), entry->indices[k], entry->idAttribute), NewUniqueId());
      // An item without an id gets one, but 0 stays out of the map, or every stored 0 would be
      // rewritten too. Where items share an id, emplace keeps the first pair, so references go to
      // the first of them.
      if (entry->ids[k] > 0) newIds.emplace(entry->ids[k], id);
    }
  }
  // The walk also rewrites the items' own id attributes, and gives two items that shared an id the
  // same new one. The loop after it must therefore come second, to put each item's own id in
  // place.
  ReplaceIds(&source.Root(), newIds);
  for (const auto& [at, id] : ownIds) source.Put(id, at);
}

void ClearPhaseResults(Scene& scene, int phase) {
  scene.Put(0, PHASE, phase, A_PHASE_DONE);
  // This relies on the order in which the attributes are numbered; A_PHASE_PARAM0 itself is no
  // longer cleared.
  for (int result = A_PHASE_SHOT_RUID; result < A_PHASE_PARAM0; ++result) scene.Clear(PHASE, phase, result);
}

// "Light09" becomes "Light10", and "Cam" becomes "Cam1".
void IncreaseTrailingNumber(std::string& name) {
  // Trailing nines turn to zeros and the carry goes to the digit before them. Without such a digit
  // a 1 goes in front of the zeros: "Cam99" becomes "Cam00", then "Cam100".
  size_t end = name.size();
  while (end > 0 && name[end - 1] == '9') name[--end] = '0';
  if (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '8') {
    ++name[end - 1];
  } else {
    name.insert(end, 1, '1');
  }
}

void MakeNamesUnique(Scene& scene, const MergedClass& merged, int first) {
  std::unordered_set<std::string> taken;
  for (int item = 0; item < scene.Count(merged.kind); ++item) {
    const Address at(merged.kind, item, merged.nameAttribute);
    std::string name = scene.GetS(at);
    // The insert has to run before the test of `first`, since it also records the destination's
    // names. Those items keep their names, even where they repeat each other.
    if (name.empty() || taken.insert(ToLower(name)).second || item < first) continue;
    // Each candidate is entered as it is tested, so no later item can take it. With "Cam1" and
    // "cam2" taken, an added "cam1" tries "cam2" and settles on "cam3".
    do {
      IncreaseTrailingNumber(name);
    } while (!taken.insert(ToLower(name)).second);
    scene.PutS(name, at);
  }
}

void NumberNotes(Scene& scene, int first) {
  int number = scene.Get<int>(SCENE, SCENE_NEXT_NOTE);
  // With the next number at 5, two added notes become 5 and 6, and 7 is stored.
  for (int note = first; note < scene.Count(NOTE); ++note) scene.Put(number++, NOTE, note, NOTE_NUMBER);
  scene.Put(number, SCENE, SCENE_NEXT_NOTE);
}

void AppendItems(Scene& destination, const Scene& source, const MergedClass& merged, bool makeTrackerNamesUnique) {
  const int first = destination.Count(merged.kind), count = source.Count(merged.kind);
  destination.CopyNodes(count, source, {merged.kind, first}, {merged.kind, 0});
  if (merged.companion != kNone) {
    destination.CopyNodes(count, source, {merged.companion, first}, {merged.companion, 0});
  }
  if (merged.nameAttribute != kNone && (merged.kind != TRACKER || makeTrackerNamesUnique)) {
    MakeNamesUnique(destination, merged, first);
  }
  if (merged.kind == NOTE) NumberNotes(destination, first);
}

// The single selected item keeps its selection through a reordering: its index follows the item.
void FollowSelection(Scene& scene, int kind, const std::vector<int>& newIndex) {
  const int selectedKind = scene.Get<int>(SCENE, SCENE_SELECTEDKIND);
  if (SceneClassOfThing(selectedKind) != kind) return;
  const int index = scene.Get<int>(SCENE, SCENE_SELECTEDTHING);
  const auto moved = [&](int item) { return item >= 0 && item < std::ssize(newIndex) ? newIndex[item] : item; };
  int followed = moved(index);
  // These kinds pack an item and a part into one number, so the item alone is unpacked, moved and
  // packed again.
  if (selectedKind == THING_LIGHT || selectedKind == THING_FLEX || selectedKind == THING_CURVE) {
    followed = PackThingIndex(moved(PackedItem(index)), PackedPart(index));
  } else if (selectedKind == THING_CHECKLINE) {
    followed = PackChecklineIndex(moved(ChecklineObject(index)), ChecklineLine(index), ChecklinePart(index));
  }
  if (followed != index) scene.Put(followed, SCENE, SCENE_SELECTEDTHING);
}

// Fresh ids sort last, unless the destination was made under a later clock.
void SortByUniqueId(Scene& scene, const MergedClass& merged) {
  // A companion class holds one entry for each item, so the two are swapped together.
  if (merged.companion != kNone) {
    const auto GetCount = [&](int kind) { return scene.Count(SceneClass(kind)); };
    const int a0 = merged.kind, a0s = merged.companion;
    MV_ASSERT(GetCount(a0) == GetCount(a0s));
  }
  const auto idOf = [&](int item) { return scene.Get<Ruid>(merged.kind, item, merged.idAttribute); };
  std::vector<int> oldIndex(scene.Count(merged.kind));
  std::iota(oldIndex.begin(), oldIndex.end(), 0);
  // An insertion sort by swaps of neighbours: ids already in order cost one comparison each, and
  // equal ids never pass each other.
  for (int item = 1; item < std::ssize(oldIndex); ++item) {
    for (int at = item - 1; at >= 0 && idOf(at + 1) < idOf(at); --at) {
      scene.Swap(merged.kind, at);
      if (merged.companion != kNone) scene.Swap(merged.companion, at);
      std::swap(oldIndex[at], oldIndex[at + 1]);
    }
  }
  if (std::ranges::is_sorted(oldIndex)) return;
  std::vector<int> newIndex(oldIndex.size());
  // Turns "which old item is here" into "where did the old item go". Ids 5, 9, 3 are sorted with
  // `oldIndex` ending as {2, 0, 1}, which gives `newIndex` {1, 2, 0}.
  for (int item = 0; item < std::ssize(oldIndex); ++item) newIndex[oldIndex[item]] = item;
  RenumberReferences(scene, merged.kind, newIndex);
  FollowSelection(scene, merged.kind, newIndex);
}

// Each table holds names at its even indices, with their values after them.
void MergeUserAttributes(Scene& destination, const Scene& source) {
  for (int index = 0; index < source.CountOrZero(SCENE, SCENE_UATTR); ++index) {
    const Address table(SCENE, SCENE_UATTR, index);
    if (source.ProbeType(table) != DT_NOD) continue;
    if (destination.ProbeType(table) != DT_NOD) destination.NewNodeTab(table);
    std::unordered_set<std::string> names;
    // The destination's names go in first, so on a clash its value stays and the source's pair is
    // dropped. Unlike item names, these are compared with their case.
    for (int i = 0; i < destination.Count(table); i += 2) names.insert(destination.GetS(table, i));
    for (int i = 0; i + 1 < source.Count(table); i += 2) {
      if (!names.insert(source.GetS(table, i)).second) continue;
      destination.CopyNodes(2, source, {table, destination.Count(table)}, {table, i});
    }
  }
}

}  // namespace

void MergeScene(MrvI& destination, MrvI& source, bool makeTrackerNamesUnique) {
  const Scene::Unrecorded unrecorded(source);
  source.SetObjKeyMode(destination.Get<int>(SCENE, SCENE_GEO_BACKWARD));
  for (int phase = 0; phase < source.Count(PHASE); ++phase) ClearPhaseResults(source, phase);
  RenewIds(source);
  for (const MergedClass& merged : kClasses) {
    // This must run before AppendItems raises the destination's counts. With 3 meshes there, the
    // source's meshes 0 and 1 are renumbered to 3 and 4.
    std::vector<int> newIndex(source.Count(merged.kind));
    std::iota(newIndex.begin(), newIndex.end(), destination.Count(merged.kind));
    RenumberReferences(source, merged.kind, newIndex);
  }

  for (const MergedClass& merged : kClasses) AppendItems(destination, source, merged, makeTrackerNamesUnique);
  // Sorting waits until every class is in: references that arrived after a class was renumbered
  // would keep its old indices.
  for (const MergedClass& merged : kClasses) SortByUniqueId(destination, merged);
  const Address nextTracker(SCENE, SCENE_NEXT_TRACKER);
  destination.Put(destination.Get<int>(nextTracker) + source.Get<int>(nextTracker), nextTracker);
  MergeUserAttributes(destination, source);
  destination.Clear(SCENE, SCENE_KEYSEL);
  destination.NotifySceneReplaced();
}

// The empty shared_ptr owns nothing, so the interface isn't deleted along with the scratch scene.
bool MergeProjectFile(MrvI& destination, const std::string& path, bool makeTrackerNamesUnique, bool quiet) {
  // The scratch scene asks through the destination's interface, which outlives it.
  MrvI source(true, {std::shared_ptr<void>(), &destination.UserInterface()});
  source.batch = destination.batch;
  source.recordErrors = destination.recordErrors;
  const bool loaded = LoadProject(source, path, kLoadFillOnly | (quiet ? kLoadQuietly : 0));
  // Handed over before the test below, so that the messages of a failed load aren't lost with the
  // scratch scene.
  destination.errorText += source.errorText;
  // A failure that the user was told of leaves an untitled scene.
  if (!loaded || !source.ProjectPath()) return false;
  // The transaction opens only once the load has succeeded, so a failed one leaves no undo step.
  destination.MondoBegin();
  MergeScene(destination, source, makeTrackerNamesUnique);
  destination.MondoAccept("File Merge");
  destination.SyncActiveObject();
  return true;
}
