// Phase records: creation, copies, deletion, selection, wiring and the walks over the graph of inputs.
#include "engine/phases/phase_records.h"

#include <algorithm>
#include <cmath>

#include "core/base/unique_id.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_factory.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"

namespace {

// The range is tested before the slot is probed, and the slot must really hold a record node. The
// public functions lean on this to accept an index such as -1.
bool Exists(const MrvI& scene, int phase) {
  return phase >= 0 && phase < Db(scene).CountOrZero(PHASE) && Db(scene).ProbeType(PHASE, phase) == DT_NOD;
}

Ruid InputId(const MrvI& scene, int phase, int n) { return Db(scene).GetOr(Ruid{0}, PHASE, phase, A_PHASE_INPUTS, n); }

// The flag is written only when it is set, so a phase that is not done causes no store.
void ClearDone(MrvI& scene, int phase) {
  if (Db(scene).GetOr(0, PHASE, phase, A_PHASE_DONE)) Db(scene).Put(0, PHASE, phase, A_PHASE_DONE);
}

// The tables a new record starts with, so that loading and storing find them in place.
constexpr std::pair<int, int> kResultTables[] = {
    {A_PHASE_UATTR, A_PHASE_UATTR},
    {A_PHASE_SHOT_RUID, A_PHASE_SHOT_BIASTIME},
    {A_PHASE_SHOT_STEREO0, A_PHASE_SHOT_STEREO0 + 5},
    {A_PHASE_OBJ_RUID, A_PHASE_OBJ_ANADIST},
    {A_PHASE_TK_RUID, A_PHASE_TK_ISZWT},
    {A_PHASE_CNS_RUID, A_PHASE_CNS_OWN_TEXT},
    {A_PHASE_OBJ_ADVPARM0, A_PHASE_PARAM0 - 1},
};

std::string NewPhaseName(const MrvI& scene) { return SceneWide(scene).NumberedName(PHASE, "Phase"); }

// Depth-first over the inputs; `marks` holds the phases on the present path.
bool CycleFrom(const MrvI& scene, int phase, std::vector<char>& marks) {
  // Coming back to a phase that is still on the present path means its inputs lead round to
  // itself.
  if (marks[phase]) return true;
  marks[phase] = 1;
  for (int n = 0; n < PhaseInputCount(scene, phase); ++n) {
    const int input = FindPhase(scene, InputId(scene, phase, n));
    if (input >= 0 && CycleFrom(scene, input, marks)) return true;
  }
  // The mark is taken off on the way back, so a shared input is not mistaken for a loop. If A
  // takes B and C, and both take D, then D is unmarked after B and can be entered again through C.
  marks[phase] = 0;
  return false;
}

bool DoneFrom(const MrvI& scene, int phase, int depth) {
  // A path without repeats cannot be longer than the number of phases, so a greater depth means a
  // loop, and the phases on it count as not done.
  if (depth > Db(scene).CountOrZero(PHASE)) return false;
  if (!Db(scene).GetOr(0, PHASE, phase, A_PHASE_DONE)) return false;
  for (int n = 0; n < PhaseInputCount(scene, phase); ++n) {
    const int input = FindPhase(scene, InputId(scene, phase, n));
    // A phase is done only if its own flag and those of all phases upstream are set. Inputs that
    // lead to no phase are passed over.
    if (input >= 0 && !DoneFrom(scene, input, depth + 1)) return false;
  }
  return true;
}

// The walk goes downstream, from a phase to those that take it as input. Links are stored only on
// the consumer's side, so each step scans the whole phase table. The root itself counts as feeding
// the root.
bool FeedsFrom(const MrvI& scene, int phase, Ruid root, int depth) {
  if (depth > Db(scene).CountOrZero(PHASE)) return false;
  const Ruid id = GetPhaseUniqueId(scene, phase);
  if (id != 0 && id == root) return true;
  for (int other = 0; other < Db(scene).CountOrZero(PHASE); ++other) {
    if (other == phase || !Exists(scene, other)) continue;
    for (int n = 0; n < PhaseInputCount(scene, other); ++n) {
      if (InputId(scene, other, n) != id) continue;
      if (FeedsFrom(scene, other, root, depth + 1)) return true;
      // One link to this consumer is enough; a second input from the same source would only repeat
      // the same walk.
      break;
    }
  }
  return false;
}

}  // namespace

int FindPhase(const MrvI& scene, Ruid id) { return id == 0 ? -1 : SceneWide(scene).FindByUniqueId(PHASE, id); }

Ruid GetPhaseUniqueId(const MrvI& scene, int phase) {
  return Exists(scene, phase) ? Db(scene).GetOr(Ruid{0}, PHASE, phase, A_PHASE_RUID) : 0;
}
int GetPhaseKind(const MrvI& scene, int phase) {
  return Exists(scene, phase) ? Db(scene).GetOr(-1, PHASE, phase, A_PHASE_KIND) : -1;
}
std::string GetPhaseName(const MrvI& scene, int phase) {
  return Exists(scene, phase) ? Db(scene).GetS(PHASE, phase, A_PHASE_NAME) : "";
}
void SetPhaseName(MrvI& scene, int phase, std::string_view name) { Db(scene).PutS(name, PHASE, phase, A_PHASE_NAME); }
MvPoint GetPhasePosition(const MrvI& scene, int phase) { return Db(scene).GetOr(MvPoint{}, PHASE, phase, A_PHASE_POS); }
void SetPhasePosition(MrvI& scene, int phase, MvPoint position) { Db(scene).Put(position, PHASE, phase, A_PHASE_POS); }
MvPoint GetPhaseSize(const MrvI& scene, int phase) {
  // The fallback is the size that CreatePhase gives a new record.
  return Db(scene).GetOr(MvPoint{2, 1}, PHASE, phase, A_PHASE_SIZE);
}

int CreatePhase(MrvI& scene, int kind) {
  Scene& db = Db(scene);
  if (kind < 1 || kind > kPhaseKindCount) return -1;
  // The name is chosen before the new record joins the table, so the unfinished record plays no
  // part in the numbering.
  const std::string name = NewPhaseName(scene);
  // New records go at the end: the old count is the new index, and no existing phase changes its
  // number.
  const int phase = db.CountOrZero(PHASE);
  if (!db.Has(PHASE)) db.NewNodeTab(PHASE);
  db.NewNodeTab(PHASE, phase);
  db.Put(kind, PHASE, phase, A_PHASE_KIND);
  db.PutS(name, PHASE, phase, A_PHASE_NAME);
  db.Put(Ruid{NewUniqueId()}, PHASE, phase, A_PHASE_RUID);
  db.NewNodeTab(PHASE, phase, A_PHASE_INPUTS);
  db.Put(MvPoint{0, 0}, PHASE, phase, A_PHASE_POS);
  db.Put(MvPoint{2, 1}, PHASE, phase, A_PHASE_SIZE);
  db.Put(kPhaseDefaultColor, PHASE, phase, A_PHASE_COLOR);
  db.PutS("", PHASE, phase, A_PHASE_NOTE);
  db.Put(0, PHASE, phase, A_PHASE_DONE);
  db.Put(Ruid{0}, PHASE, phase, A_PHASE_OBJECT);
  db.NewList(Ruid{0}, PHASE, phase, A_PHASE_TKSEL);
  db.NewList(Ruid{0}, PHASE, phase, A_PHASE_TKSEL + 1);
  for (const auto& [first, last] : kResultTables) {
    for (int attribute = first; attribute <= last; ++attribute) db.NewNodeTab(PHASE, phase, attribute);
  }
  // The phase object is made only once the common attributes are in place, so SetDefaults works on
  // a complete record. If the factory has nothing for this kind, the record is taken out again;
  // being the last, it shifts no other index.
  const std::unique_ptr<Phase> made = MakePhase(kind, scene, phase);
  if (!made) {
    db.Delete(1, PHASE, phase);
    return -1;
  }
  made->SetDefaults();
  return phase;
}

// Each call makes a new object that the caller owns; the lasting data is in the scene's record.
std::unique_ptr<Phase> GetPhase(MrvI& scene, int phase) {
  if (!Exists(scene, phase)) return nullptr;
  return MakePhase(GetPhaseKind(scene, phase), scene, phase);
}

int DuplicatePhase(MrvI& scene, int phase) {
  Scene& db = Db(scene);
  const std::string name = NewPhaseName(scene);
  const int copy = db.CountOrZero(PHASE);
  // The copy keeps the wiring of its inputs and its done flag. Only its name and unique id are
  // replaced, so links, root and selection, which go by id, still mean the original.
  db.CopyNodes(1, db, {PHASE, copy}, {PHASE, phase});
  db.PutS(name, PHASE, copy, A_PHASE_NAME);
  db.Put(Ruid{NewUniqueId()}, PHASE, copy, A_PHASE_RUID);
  return copy;
}

void DeletePhase(MrvI& scene, int phase) {
  Scene& db = Db(scene);
  if (!Exists(scene, phase)) return;
  // The id is read and the references to it are cleared while the record still exists, since
  // SetPhaseSelected looks the id up by index.
  const Ruid id = GetPhaseUniqueId(scene, phase);
  if (db.GetOr(Ruid{0}, SCENE, SCENE_ROOTPHASE) == id) db.Put(Ruid{0}, SCENE, SCENE_ROOTPHASE);
  SetPhaseSelected(scene, phase, false);
  for (int other = 0; other < db.CountOrZero(PHASE); ++other) {
    if (other == phase || !Exists(scene, other)) continue;
    // The loop does not stop at the first match, because a phase may take the same source in
    // several inputs.
    for (int n = 0; n < PhaseInputCount(scene, other); ++n) {
      if (InputId(scene, other, n) != id) continue;
      ClearDone(scene, other);
      // The input is set to 0 and not removed, so the others keep their numbers: deleting phase 9
      // turns inputs 4, 9, 6 into 4, 0, 6.
      db.Put(Ruid{0}, PHASE, other, A_PHASE_INPUTS, n);
    }
  }
  // The later phases move down one index, so indices held from before the call must be looked up
  // again; stored links are ids and still hold.
  db.Delete(1, PHASE, phase);
}

void SetPhaseDone(MrvI& scene, int phase, bool done) {
  if ((Db(scene).GetOr(0, PHASE, phase, A_PHASE_DONE) != 0) != done)
    Db(scene).Put(done ? 1 : 0, PHASE, phase, A_PHASE_DONE);
}

bool IsPhaseDone(const MrvI& scene, int phase) { return Exists(scene, phase) && DoneFrom(scene, phase, 0); }

int GetRootPhase(const MrvI& scene) { return FindPhase(scene, Db(scene).GetOr(Ruid{0}, SCENE, SCENE_ROOTPHASE)); }

// An index without a phase gives id 0, so passing -1 clears the root.
void SetRootPhase(MrvI& scene, int phase) { Db(scene).Put(GetPhaseUniqueId(scene, phase), SCENE, SCENE_ROOTPHASE); }

bool FeedsRootPhase(const MrvI& scene, int phase) {
  const Ruid root = Db(scene).GetOr(Ruid{0}, SCENE, SCENE_ROOTPHASE);
  return Exists(scene, phase) && root != 0 && FeedsFrom(scene, phase, root, 0);
}

namespace {

std::vector<Ruid> Selection(const MrvI& scene) {
  std::vector<Ruid> ids;
  for (int n = 0; n < Db(scene).CountOrZero(SCENE, SCENE_PHASESEL); ++n)
    ids.push_back(Db(scene).GetOr(Ruid{0}, SCENE, SCENE_PHASESEL, n));
  return ids;
}

}  // namespace

void SetPhaseSelected(MrvI& scene, int phase, bool on) {
  Scene& db = Db(scene);
  const Ruid id = GetPhaseUniqueId(scene, phase);
  // A phase without an id cannot be selected, as the selection is a list of ids.
  if (id == 0) return;
  const std::vector<Ruid> ids = Selection(scene);
  // The selection is kept ascending and without duplicates; IsPhaseSelected needs that order for
  // its binary search.
  const auto place = std::ranges::lower_bound(ids, id);
  const bool present = place != ids.end() && *place == id;
  if (present == on) return;
  if (db.ProbeType(SCENE, SCENE_PHASESEL) != DT_NOD) db.NewNodeTab(SCENE, SCENE_PHASESEL);
  const int at = int(place - ids.begin());
  if (on) {
    // Insert opens a slot at the sorted place and moves the later ids up; Put then fills it.
    db.Insert(1, SCENE, SCENE_PHASESEL, at);
    db.Put(id, SCENE, SCENE_PHASESEL, at);
  } else {
    db.Delete(1, SCENE, SCENE_PHASESEL, at);
  }
}

bool IsPhaseSelected(const MrvI& scene, int phase) {
  const Ruid id = GetPhaseUniqueId(scene, phase);
  return id != 0 && std::ranges::binary_search(Selection(scene), id);
}

int SelectedPhaseCount(const MrvI& scene) { return Db(scene).CountOrZero(SCENE, SCENE_PHASESEL); }

int GetSelectedPhase(const MrvI& scene, int n) {
  // Position n follows the order of ids, not of phase indices. An id that matches no phase gives
  // -1.
  return FindPhase(scene, Db(scene).GetOr(Ruid{0}, SCENE, SCENE_PHASESEL, n));
}

void ClearPhaseSelection(MrvI& scene) {
  const int count = Db(scene).CountOrZero(SCENE, SCENE_PHASESEL);
  if (count > 0) Db(scene).Delete(count, SCENE, SCENE_PHASESEL, 0);
}

int PhaseInputCount(const MrvI& scene, int phase) {
  // The type is probed first, so a phase with no input table counts as having no inputs.
  return Db(scene).ProbeType(PHASE, phase, A_PHASE_INPUTS) == DT_NOD ? Db(scene).Count(PHASE, phase, A_PHASE_INPUTS)
                                                                     : 0;
}

void ConnectPhaseInput(MrvI& scene, int phase, int n, Ruid source) {
  const int count = PhaseInputCount(scene, phase);
  // n may equal the count, which appends an input, but may not go beyond it, so no gaps arise:
  // with two inputs, n = 2 adds a third and n = 3 is ignored.
  if (!Exists(scene, phase) || n < 0 || n > count) return;
  // A result computed from the former input no longer holds. Clearing this one flag is enough for
  // the phases downstream too, since IsPhaseDone checks everything upstream.
  ClearDone(scene, phase);
  if (Db(scene).ProbeType(PHASE, phase, A_PHASE_INPUTS) != DT_NOD) Db(scene).NewNodeTab(PHASE, phase, A_PHASE_INPUTS);
  Db(scene).Put(source, PHASE, phase, A_PHASE_INPUTS, n);
}

void RemovePhaseInput(MrvI& scene, int phase, int n) {
  if (n < 0 || n >= PhaseInputCount(scene, phase)) return;
  ClearDone(scene, phase);
  // The later inputs move down one number here, unlike in DeletePhase, which leaves an empty input
  // behind.
  Db(scene).Delete(1, PHASE, phase, A_PHASE_INPUTS, n);
}

int GetInputPhaseIndex(const MrvI& scene, int phase, int n) {
  if (n < 0 || n >= PhaseInputCount(scene, phase)) return -1;
  return FindPhase(scene, InputId(scene, phase, n));
}

std::unique_ptr<Phase> MakeInputPhase(MrvI& scene, int phase, int n) {
  const int input = GetInputPhaseIndex(scene, phase, n);
  std::unique_ptr<Phase> made = input >= 0 ? GetPhase(scene, input) : nullptr;
  // The caller gets an object in every case: a leaf phase takes the place of an input that is
  // unconnected, out of range or cannot be made.
  if (!made) return std::make_unique<LeafPhase>(scene);
  return made;
}

bool HasPhaseCycle(const MrvI& scene) {
  const int count = Db(scene).CountOrZero(PHASE);
  std::vector<char> marks(count);
  // Each phase serves as a start, so loops in parts of the graph that do not reach the root are
  // found too. A phase wired to itself counts as a loop.
  for (int start = 0; start < count; ++start) {
    std::ranges::fill(marks, 0);
    if (Exists(scene, start) && CycleFrom(scene, start, marks)) return true;
  }
  return false;
}

int FindOverlappingPhase(const MrvI& scene, MvPoint position, MvPoint size, int skip) {
  struct Box {
    double low[2], high[2];
  };
  auto boxOf = [](MvPoint p, MvPoint s) {
    Box box;
    const double ps[2] = {p.x, p.y}, ss[2] = {s.x, s.y};
    for (int axis = 0; axis < 2; ++axis) {
      // Taking the smaller and larger of both ends lets a size be negative: position 3 with size
      // -2 spans 1 to 3.
      box.low[axis] = std::min(ps[axis] + ss[axis], std::min(ps[axis], 1e30));
      box.high[axis] = std::max(ps[axis] + ss[axis], std::max(ps[axis], -1e30));
    }
    return box;
  };
  const Box wanted = boxOf(position, size);
  for (int axis = 0; axis < 2; ++axis) {
    // The negated comparison also catches NaN, for which >= is false, so an unusable position or
    // size meets nothing.
    if (!(wanted.high[axis] >= wanted.low[axis])) return -1;
  }
  for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) {
    if (phase == skip || !Exists(scene, phase)) continue;
    const Box other = boxOf(GetPhasePosition(scene, phase), GetPhaseSize(scene, phase));
    bool meets = true;
    for (int axis = 0; axis < 2; ++axis) {
      // Touching edges count as meeting: for 0 to 2 and 2 to 4, the larger low and the smaller
      // high are both 2.
      meets = meets && std::max(wanted.low[axis], other.low[axis]) <= std::min(wanted.high[axis], other.high[axis]);
    }
    if (meets) return phase;
  }
  return -1;
}

int TopParentObject(const MrvI& scene, int obj) {
  // The number of steps is limited so that a ring of parents cannot hold the walk forever; in that
  // case some object on the ring is returned. A negative obj comes back unchanged.
  for (int steps = 0, count = Db(scene).CountOrZero(OBJECT); obj >= 0 && steps <= count; ++steps) {
    // An object without a stored parent reads as its own parent, which ends the walk there.
    const int parent = Db(scene).GetOr(obj, OBJECT, obj, OBJ_PARENT);
    if (parent == obj || parent < 0 || parent >= count) return obj;
    obj = parent;
  }
  return obj;
}

namespace {

std::vector<PhaseKindEntry>& KindCatalogue() {
  static std::vector<PhaseKindEntry> catalogue;
  return catalogue;
}

}  // namespace

int CompareKindEntries(const PhaseKindEntry& a, const PhaseKindEntry& b) {
  // The category decides first, and the name only between entries of the same category.
  if (const int byCategory = a.category.compare(b.category)) return byCategory;
  return a.name.compare(b.name);
}

void BuildPhaseKindCatalogue() {
  std::vector<PhaseKindEntry>& entries = KindCatalogue();
  // Emptying the list first lets the catalogue be built again without double entries.
  entries.clear();
  entries.reserve(kPhaseKindCount + 1);
  // Kind 0 is tried as well, hence the one extra place reserved, although CreatePhase accepts
  // kinds only from 1. Kinds that yield no object or have an empty name are left out.
  for (int kind = 0; kind <= kPhaseKindCount; ++kind) {
    const std::unique_ptr<Phase> unbound = MakeUnboundPhase(kind);
    if (unbound && !unbound->KindName().empty()) entries.push_back({unbound->KindName(), unbound->Category(), kind});
  }
  std::ranges::sort(entries,
                    [](const PhaseKindEntry& a, const PhaseKindEntry& b) { return CompareKindEntries(a, b) < 0; });
}

// The list is empty until BuildPhaseKindCatalogue has run; a later build changes the same vector,
// so references into it do not outlast that.
const std::vector<PhaseKindEntry>& PhaseKindCatalogue() { return KindCatalogue(); }

int FindPhaseKind(std::string_view name) {
  // The catalogue is built on first need, so callers need not prepare it.
  if (PhaseKindCatalogue().empty()) BuildPhaseKindCatalogue();
  for (const PhaseKindEntry& entry : PhaseKindCatalogue()) {
    if (entry.name == name) return entry.kind;
  }
  // An unknown name gives 0, which CreatePhase refuses.
  return 0;
}
