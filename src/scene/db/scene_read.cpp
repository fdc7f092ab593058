#include <algorithm>
#include <stdexcept>

#include "core/os/assertion.h"
#include "scene/db/node.h"
#include "scene/db/scene.h"
#include "scene/db/scene_check.h"

namespace {

// Lowered by each Scene::Distrust. It starts at 1 and not 0 also for the linker's sake: mold can misplace a program's
// thread-local segment when all of it is zeros, and the program then fails to load.
thread_local int trust = 1;

// How far an address leads through the tables.
struct Reached {
  NodeHdr* node;  // Null when a slot is empty or past its table's end.
  int level;      // The first index not used.
  bool pastEnd;
};

inline Reached Walk(NodeTab& root, const Address& at) {
  NodeHdr* node = &root;
  int level = 0;
  while (node && node->Type() == DT_NOD && at[level] != -1) {
    const auto& slots = static_cast<NodeTab*>(node)->slots;
    const size_t index = static_cast<unsigned>(at[level++]);
    if (index >= slots.size()) return {nullptr, level, true};
    node = slots[index].get();
  }
  return {node, level, false};
}

bool Holds(const ListHdr& list, DataType type, int length) {
  return list.Elem_Type() == type && list.Elem_Len() == length;
}

/// Whether a value may be read as `type`: DT_NUL agrees with every type.
bool Agrees(const Datum& datum, DataType type) {
  return datum.Type() == type || datum.Type() == DT_NUL || type == DT_NUL;
}

int EntryCount(const NodeHdr* node) {
  if (!node || node->IsDatum()) return 0;
  return node->Type() == DT_NOD ? static_cast<const NodeTab*>(node)->Count()
                                : static_cast<const ListHdr*>(node)->Count();
}

/// As Scene::ElemLen, but 0 wherever the address leads to no value or list.
int ElemLenOrZero(NodeTab& root, const Address& at) {
  const auto [node, level, pastEnd] = Walk(root, at);
  if (!node || node->Type() == DT_NOD) return 0;
  if (node->Type() == DT_LIS) return static_cast<const ListHdr*>(node)->Elem_Len();
  return at[level] == -1 ? static_cast<const Datum*>(node)->Elem_Len() : 0;
}

ScratchChain& ChainOf(NodeTab& root, const Address& at) {
  NodeHdr& node = ScratchHolder(root, at);
  SceneCheck(node.Scratch(), "scratch records need a table or list", at);  // a value has no chain
  return *node.Scratch();
}

}  // namespace

ListHdr& ListToUse(NodeTab& root, const Address& at) {
  NodeHdr* np = &root;
  for (int level = 0; at[level] != -1; ++level) {
    SceneCheck(np && np->Type() == DT_NOD, "np->Type() == DT_NOD", at);
    const auto& slots = static_cast<NodeTab*>(np)->slots;
    const int idx = at[level], cnt = static_cast<int>(slots.size());
    SceneCheck((unsigned int)idx < (unsigned int)cnt, "(unsigned int)idx < (unsigned int)cnt", at);
    np = slots[idx].get();
  }
  SceneCheck(np && np->Type() == DT_LIS, "0", at);
  return *static_cast<ListHdr*>(np);
}

NodeHdr& ScratchHolder(NodeTab& root, const Address& at) {
  NodeHdr* np = &root;
  for (int level = 0; at[level] != -1; ++level) {
    SceneCheck(np && np->Type() == DT_NOD, "np && np->Type() == DT_NOD", at);
    const auto& slots = static_cast<NodeTab*>(np)->slots;
    const int idx = at[level], cnt = static_cast<int>(slots.size());
    SceneCheck((unsigned int)idx < (unsigned int)cnt, "(unsigned int)idx < (unsigned int)cnt", at);
    np = slots[idx].get();
  }
  SceneCheck(np, "np", at);
  return *np;
}

Scene::Distrust::Distrust() { --trust; }
Scene::Distrust::~Distrust() { ++trust; }

void SceneCheckFailed(const char* what, const Address& at, std::string_view detail) {
  std::string place;
  for (int level = 0; at[level] != -1; ++level) place += (level ? ", " : " at ") + std::to_string(at[level]);
  const std::string described = detail.empty() ? std::string() : ": " + std::string(detail);
  if (trust < 1) throw std::runtime_error(what + described + place);
  // The check's own text stands alone in the report; the crash report's breadcrumbs tell what and where.
  if (!detail.empty() || !place.empty())
    AddCrashBreadcrumb((detail.empty() ? std::string("scene address") : std::string(detail)) + place, true);
  AssertFailed(what);
}

NodeHdr* Scene::Find(const Address& at) const {
  const Reached reached = Walk(*root_, at);
  return at[reached.level] == -1 ? reached.node : nullptr;
}

const void* Scene::FindValueBytes(DataType type, int length, const Address& at) const {
  const auto [node, level, pastEnd] = Walk(*root_, at);
  if (!node || node->Type() == DT_NOD) return nullptr;
  if (node->Type() == DT_LIS) {
    const auto& list = *static_cast<const ListHdr*>(node);
    const int index = at[level];
    if (index < 0 || at[level + 1] != -1 || !Holds(list, type, length)) return nullptr;
    return index < list.Count() ? list.Elem(index) : list.Default().data();
  }
  const auto& datum = *static_cast<const Datum*>(node);
  return Agrees(datum, type) && at[level] == -1 && datum.Elem_Len() == length ? datum.Data() : nullptr;
}

namespace {

/// Which rule of a read an address that gives no value breaks.
const char* ReadRuleBroken(NodeTab& root, int length, const Address& at) {
  const auto [node, level, pastEnd] = Walk(root, at);
  if (pastEnd) return "(unsigned int)idx < (unsigned int)cnt";
  if (!node) return "np";
  if (node->Type() == DT_NOD) return "0";  // the address ends, or runs out, at a table
  if (node->Type() == DT_LIS) return "a1 >= 0 && a2 == -1 && lh->Elem_Type() == ty && lh->Elem_Len() == len";
  if (at[level] != -1 || static_cast<const Datum*>(node)->Elem_Len() != length)
    return "a1 == -1 && dm->Elem_Len() == len";
  return "ty == dmt || ty == DT_NUL || dmt == DT_NUL";
}

}  // namespace

const void* Scene::ValueBytes(DataType type, int length, const Address& at) const {
  const void* bytes = FindValueBytes(type, length, at);
  if (!bytes) [[unlikely]] {
    const std::string detail = std::string("scene read of ") + DtTypeName(type) + " found " + DtTypeName(TypeAt(at));
    SceneCheckFailed(ReadRuleBroken(*root_, length, at), at, detail);
  }
  return bytes;
}

void Scene::GetRaw(DataType type, void* destination, int length, const Address& at) const {
  const void* bytes = ValueBytes(type, length, at);
  if (length > 0) std::memcpy(destination, bytes, length);
}

std::string_view Scene::TextAt(const Address& at) const {
  // Tables hold only the slots written so far, so a text never written may lie past its table's end; and a damaged
  // file may hold anything where a text belongs. Either reads as no text.
  const int length = ElemLenOrZero(*root_, at);
  if (length <= 0) return "";
  const auto* text = static_cast<const char*>(FindValueBytes(DT_STR, length, at));
  if (!text) return "";
  return {text, static_cast<size_t>(std::find(text, text + length - 1, '\0') - text)};
}

const void* Scene::DefaultBytes(DataType type, int length, const Address& at) const {
  const ListHdr& list = ListToUse(*root_, at);
  SceneCheck(Holds(list, type, length), "lh->Elem_Type() == ty && lh->Elem_Len() == len", at);
  return list.Default().data();
}

std::span<std::byte> Scene::ListBytes(DataType type, int length, const Address& at) const {
  // A list of other elements, or something else in its place, reads as absent.
  NodeHdr* node = Find(at);
  if (!node || node->Type() != DT_LIS) return {};
  auto& list = *static_cast<ListHdr*>(node);
  if (!Holds(list, type, length)) return {};
  return {list.Elem(0), list.Elem(list.Count())};
}

std::span<std::byte> Scene::DatumBytes(DataType type, const Address& at) const {
  // A value of another type, or something else in its place, reads as absent.
  NodeHdr* node = Find(at);
  if (!node || !node->IsDatum()) return {};
  auto& datum = *static_cast<Datum*>(node);
  if (!Agrees(datum, type)) return {};
  return {datum.Data(), static_cast<size_t>(datum.Elem_Len())};
}

int Scene::CountAt(const Address& at) const {
  const auto [node, level, pastEnd] = Walk(*root_, at);
  SceneCheck(!pastEnd, "(unsigned int)idx < (unsigned int)cnt", at);
  SceneCheck(!(node && node->IsDatum()), "np->Type() == DT_NOD", at);
  SceneCheck(at[level] == -1, "a1 == -1", at);
  return EntryCount(node);
}

int Scene::CountOrZeroAt(const Address& at) const { return EntryCount(Find(at)); }

int Scene::ElemLenAt(const Address& at) const {
  const auto [node, level, pastEnd] = Walk(*root_, at);
  SceneCheck(!pastEnd, "(unsigned int)idx < (unsigned int)cnt", at);
  if (node && node->Type() == DT_LIS) return static_cast<const ListHdr*>(node)->Elem_Len();
  // An empty slot or a datum ends the address; a table reached gives 0.
  SceneCheck(at[level] == -1, "a1 == -1", at);
  return node && node->IsDatum() ? static_cast<const Datum*>(node)->Elem_Len() : 0;
}

DataType Scene::TypeAt(const Address& at) const {
  const auto [node, level, pastEnd] = Walk(*root_, at);
  if (!node) return DT_NUL;
  if (at[level] == -1) return node->Type();
  return node->Type() == DT_LIS ? static_cast<const ListHdr*>(node)->Elem_Type() : DT_NUL;
}

NodeScratch* Scene::AddScratch(std::unique_ptr<NodeScratch> record, const Address& at) const {
  ScratchChain& chain = ChainOf(*root_, at);
  return record ? chain.insert(chain.begin(), std::move(record))->get() : nullptr;
}

NodeScratch* Scene::FindScratch(int kind, const Address& at) const {
  for (const auto& record : ChainOf(*root_, at)) {
    if (record->kind == kind) return record.get();
  }
  return nullptr;
}

std::span<const std::unique_ptr<NodeScratch>> Scene::FirstScratch(const Address& at) const {
  return ChainOf(*root_, at);
}

void Scene::RemoveScratch(const NodeScratch* record, const Address& at) const {
  std::erase_if(ChainOf(*root_, at), [&](const auto& held) { return held.get() == record; });
}

int Scene::GetScratchValue(int kind, const Address& at) const {
  const NodeScratch* record = FindScratch(kind, at);
  return record ? record->value : 0;
}

void Scene::SetScratchValue(int kind, int value, const Address& at) const {
  NodeScratch* record = FindScratch(kind, at);
  if (!record) record = AddScratch(std::make_unique<NodeScratch>(kind), at);
  record->value = value;
}
