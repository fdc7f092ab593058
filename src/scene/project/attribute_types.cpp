// Damaged projects: a value whose type no reader expects is put back to a new item's default before anything reads it.

#include <memory>

#include "core/base/log.h"
#include "scene/db/node.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "scene/project/upgrade.h"

namespace {

// Types whose values have no fixed length.
bool HasAnyLength(DataType type) {
  switch (type) {
    case DT_STR:
    case DT_LAY:
    case DT_CHAR:
    case DT_KEYSEL:
    case DT_INTARR:
    case DT_TEXTURE:
    case DT_ALPHAS: return true;
    default: return false;
  }
}

bool SameShape(const NodeHdr& stored, const NodeHdr& fresh) {
  if (stored.Type() != fresh.Type()) return false;
  if (fresh.Type() == DT_NOD) return true;
  if (fresh.Type() == DT_LIS) {
    const auto& a = static_cast<const ListHdr&>(stored);
    const auto& b = static_cast<const ListHdr&>(fresh);
    return a.Elem_Type() == b.Elem_Type() && a.Elem_Len() == b.Elem_Len();
  }
  return HasAnyLength(fresh.Type()) ||
         static_cast<const Datum&>(stored).Elem_Len() == static_cast<const Datum&>(fresh).Elem_Len();
}

// Compares the slots that both tables have, below tables that both have; an empty slot on either side is left.
int MendTable(NodeTab& stored, const NodeTab& fresh, int depth) {
  constexpr int kDeepest = 4;
  int mended = 0;
  const int count = std::min(stored.Count(), fresh.Count());
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<NodeHdr>& slot = stored.slots[i];
    const NodeHdr* model = fresh.slots[i].get();
    if (!slot || !model) continue;
    if (!SameShape(*slot, *model)) {
      slot = model->Clone();
      ++mended;
    } else if (model->Type() == DT_NOD && depth < kDeepest) {
      mended += MendTable(static_cast<NodeTab&>(*slot), static_cast<const NodeTab&>(*model), depth + 1);
    }
  }
  return mended;
}

NodeTab* TableAt(NodeTab& root, int kind) {
  NodeHdr* node = kind < root.Count() ? root.slots[kind].get() : nullptr;
  return node && node->Type() == DT_NOD ? static_cast<NodeTab*>(node) : nullptr;
}

// A preset holds its own fields first and, from PREPSET_FIRST_SHOT_SETTING on, the shot's settings at the shot's
// places: its model is a fresh shot with the first places given to the preset's fields.
void AddPrepSetModel(MrvI& fresh) {
  const NodeHdr* shot = fresh.Lookup(SHOT, 0);
  if (!shot || shot->Type() != DT_NOD) return;
  fresh.NewNodeTab(PREPSET);
  fresh.PutNode(shot->Clone(), Address(PREPSET, 0));
  auto& slots = static_cast<NodeTab*>(fresh.Lookup(PREPSET, 0))->slots;
  for (size_t i = 0; i < std::min<size_t>(slots.size(), PREPSET_FIRST_SHOT_SETTING); ++i) slots[i].reset();
  for (const int field : {PREPSET_SHOT, PREPSET_ACTIVE, PREPSET_AFFECTS, PREPSET_KIND, PREPSET_SELECTED})
    fresh.Put(0, PREPSET, 0, field);
  for (const int field : {PREPSET_NAME, PREPSET_DESCRIPTION}) fresh.PutS("", PREPSET, 0, field);
  fresh.Put(Ruid(), PREPSET, 0, PREPSET_RUID);
}

// A new scene with an item of every class that has attributes of its own, as this version makes them.
std::unique_ptr<NodeTab> FreshItems() {
  MrvI fresh(true);
  NewScene(fresh);
  const Scene::Unrecorded unrecorded(fresh);
  fresh.NewTracker(0);
  fresh.NewLight();
  for (const SceneClass kind : {MESH, EXTRA, FLEX, CURVE, NOTE, ADVCNS}) fresh.NewNodeTab(kind, 0);
  // The classes without a making function of their own are the upgrade's to fill; a mesh without a host first.
  fresh.Put(-1, MESH, 0, MESH_PARENT);
  try {
    const Scene::Distrust distrust;
    UpgradeItems(fresh, kSceneVersionNumber);
  } catch (const std::exception& error) {
    LogInfof("Only cameras, shots, trackers and lights have their stored types checked: %s", error.what());
    for (const SceneClass kind : {MESH, EXTRA, FLEX, CURVE, NOTE, ADVCNS}) fresh.NewNodeTab(kind);
  }
  AddPrepSetModel(fresh);
  return fresh.ReplaceRoot(nullptr);
}

const NodeTab& Fresh() {
  static const std::unique_ptr<NodeTab> items = FreshItems();
  return *items;
}

}  // namespace

int MendMistypedValues(Scene& scene) {
  const NodeTab& fresh = Fresh();
  NodeTab& root = scene.Root();
  int mended = 0;
  for (int kind = 0; kind < kSceneClassCount; ++kind) {
    NodeTab *items = TableAt(root, kind), *model = TableAt(const_cast<NodeTab&>(fresh), kind);
    if (!items || !model) continue;
    if (kind == SCENE) {
      mended += MendTable(*items, *model, 1);
      continue;
    }
    const NodeHdr* first = model->Count() > 0 ? model->slots[0].get() : nullptr;
    if (!first || first->Type() != DT_NOD) continue;
    for (auto& item : items->slots) {
      if (!item) continue;
      if (item->Type() != DT_NOD) {
        item = first->Clone();
        ++mended;
      } else {
        mended += MendTable(static_cast<NodeTab&>(*item), static_cast<const NodeTab&>(*first), 1);
      }
    }
  }
  if (mended > 0) LogInfof("%d stored values had the wrong type and were given their defaults", mended);
  return mended;
}

int DropFacesOutsideVertices(Scene& scene) {
  int dropped = 0;
  for (int mesh = 0; mesh < scene.CountOrZero(MESH); ++mesh) {
    const std::span<const Face> faces = scene.List<Face>(MESH, mesh, MESH_FACE);
    const auto vertices = uint32_t(scene.CountOrZero(MESH, mesh, MESH_VTX));
    std::vector<Face> kept;
    for (const Face& face : faces)
      if (uint32_t(face.v[0]) < vertices && uint32_t(face.v[1]) < vertices && uint32_t(face.v[2]) < vertices)
        kept.push_back(face);
    if (kept.size() == faces.size()) continue;
    dropped += int(faces.size() - kept.size());
    scene.PutList(kept, MESH, mesh, MESH_FACE);
    for (const int selection : {MESH_SELFACE, MESH_FACEFLG}) scene.Clear(MESH, mesh, selection);
  }
  if (dropped > 0) LogInfof("%d mesh faces named vertices their meshes don't have and were dropped", dropped);
  return dropped;
}
