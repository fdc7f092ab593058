// The parameters of a phase record. Parameter n is phase attribute A_PHASE_PARAM0 + n: an integer, a double, a text,
// an item's unique id, or a track of keys when it is animated.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/base/strings.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_named_tables.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

// No range check is made here, so n must not be negative: n = -1 would address the attribute just
// before the parameters.
Address ParamAddress(int number, int n) { return Address(PHASE, number, A_PHASE_PARAM0 + n); }

// A parameter takes the form it is written in: a script or a damaged file may have left another there.
void MakeRoomFor(MrvI& scene, const Address& at, DataType type) {
  // An empty slot or one of the right type is left alone; a slot of another type is emptied first.
  // Writing a plain number over an animated parameter therefore drops its whole track of keys.
  const DataType stored = Db(scene).ProbeType(at);
  if (stored != DT_NUL && stored != type) Db(scene).EmptySlot(at);
}

}  // namespace

int Phase::GetObject() const {
  const Ruid id = Db(Scene()).GetOr<Ruid>(0, PHASE, number_, A_PHASE_OBJECT);
  // Id 0 stands for no object and is answered with -1 without a search.
  return id ? SceneWide(Scene()).FindByUniqueId(OBJECT, id) : -1;
}
void Phase::SetObject(int obj) {
  Db(Scene()).Put(obj >= 0 ? Objects(Scene()).GetObjUniqueId(obj) : Ruid{0}, PHASE, number_, A_PHASE_OBJECT);
}

// The slots before A_PHASE_PARAM0 belong to the rest of the record and are taken off. A record
// with A_PHASE_PARAM0 + 3 slots has 3 parameters; a shorter or absent one gives 0, not a negative
// count.
int Phase::ParamCount() const { return std::max(Db(Scene()).CountOrZero(PHASE, number_) - A_PHASE_PARAM0, 0); }

// Rows are matched by their attribute and not by position, so a table may leave numbers out. The
// result points into the caller's rows and is valid only as long as they are.
const PhaseParamDesc* FindParamRow(std::span<const PhaseParamDesc> rows, int n) {
  const auto found = std::ranges::find(rows, A_PHASE_PARAM0 + n, &PhaseParamDesc::attribute);
  return found == rows.end() ? nullptr : &*found;
}

const PhaseParamDesc* Phase::ParamDescriptor(int n, int axisMode) const {
  return FindParamRow(ParamTable(axisMode), n);
}

std::string Phase::ParamName(int n, int axisMode) const {
  const PhaseParamDesc* descriptor = ParamDescriptor(n, axisMode);
  // Without a row, or with an empty key in it, parameter 3 is called "Param3".
  return descriptor && !descriptor->key.empty() ? std::string(descriptor->key) : StringPrintf("Param%d", n);
}

int Phase::ParamSign(int n, int axisMode) const {
  const PhaseParamDesc* descriptor = ParamDescriptor(n, axisMode);
  if (!descriptor) return 1;
  // Only the number spinners carry a sign; a button's or a choice's range text means something else.
  const PhaseControl control = descriptor->control;
  if (control != PhaseControl::FloatSpinner && control != PhaseControl::DistanceSpinner &&
      control != PhaseControl::AngleSpinner)
    return 1;
  // The fourth number of "minimum maximum step sign".
  const std::string range(descriptor->range);
  // Each strtod call starts where the last one ended. For "0 100 1 -1" the fourth pass reads -1
  // and the sign is -1; for "0 100 1" the fourth pass finds no number, so end stays at the start
  // and the sign is 1.
  const char* at = range.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    const double value = std::strtod(at, &end);
    if (end == at) return 1;
    if (i == 3) return value < 0 ? -1 : 1;
    at = end;
  }
  return 1;
}

void Phase::DeleteParam(int n) {
  // The later parameters move down one number.
  if (n >= 0 && n < ParamCount()) Db(Scene()).Delete(1, ParamAddress(number_, n));
}

// The track starts with one constant value, keyed at frame 0. SetParamKey relies on this to keep
// the old value when a constant turns into a track.
void Phase::MakeParamAnimated(int n, double value) {
  GenKeyTrack track(Db(Scene()), ParamAddress(number_, n));
  track.Create(value);
  track.SetKey(0, value);
}

// The stored type is the only mark of animation; there is no separate flag to keep in step.
bool Phase::IsParamAnimated(int n) const { return Db(Scene()).ProbeType(ParamAddress(number_, n)) == DT_LIS; }

void Phase::ScaleParamKeys(int n, double factor) {
  if (IsParamAnimated(n)) GenKeyTrack(Db(Scene()), ParamAddress(number_, n)).ScaleKeys(factor);
}

// The stored type decides the reading: an animated parameter gives its value at frame 0, and a
// text, an id or an empty slot gives 0.
double Phase::GetParamDouble(int n) const {
  const Address at = ParamAddress(number_, n);
  switch (Db(Scene()).ProbeType(at)) {
    case DT_DBL: return Db(Scene()).Get<double>(at);
    case DT_INT: return Db(Scene()).Get<int>(at);
    case DT_LIS: return GenKeyTrack(Db(Scene()), at).Get(0);
    default: return 0;
  }
}

int Phase::GetParamInt(int n) const {
  const Address at = ParamAddress(number_, n);
  // A value that is not stored as an integer goes through GetParamDouble and loses its fraction
  // towards zero: 2.9 gives 2 and -2.9 gives -2.
  return Db(Scene()).ProbeType(at) == DT_INT ? Db(Scene()).Get<int>(at) : static_cast<int>(GetParamDouble(n));
}

double Phase::GetParamAt(int n, int frame) const {
  return IsParamAnimated(n) ? GenKeyTrack(Db(Scene()), ParamAddress(number_, n)).Get(frame) : GetParamDouble(n);
}

bool Phase::ParamKeyAt(int n, int frame) const {
  return IsParamAnimated(n) && GenKeyTrack(Db(Scene()), ParamAddress(number_, n)).IsKeyed(frame);
}

std::string Phase::GetParamString(int n) const {
  const Address at = ParamAddress(number_, n);
  // A number is not turned into text here; whatever is not stored as text reads as an empty
  // string.
  return Db(Scene()).ProbeType(at) == DT_STR ? Db(Scene()).GetS(at) : std::string();
}

namespace {

// An id may also be stored as a plain integer, which is taken as the id itself and not as an
// item's index. An absent value gives 0, which the callers below turn into -1.
Ruid ParamId(const MrvI& scene, const Address& at) {
  switch (Db(scene).ProbeType(at)) {
    case DT_INT: return Db(scene).Get<int>(at);
    default: return Db(scene).GetOr<Ruid>(0, at);
  }
}

}  // namespace

int Phase::GetParamObject(int n) const {
  const Ruid id = ParamId(Scene(), ParamAddress(number_, n));
  return id ? SceneWide(Scene()).FindByUniqueId(OBJECT, id) : -1;
}
int Phase::GetParamTracker(int n) const {
  const Ruid id = ParamId(Scene(), ParamAddress(number_, n));
  return id ? Trackers(Scene()).FindTkByUid(id) : -1;
}
int Phase::GetParamMesh(int n) const {
  const Ruid id = ParamId(Scene(), ParamAddress(number_, n));
  return id ? SceneWide(Scene()).FindByUniqueId(MESH, id) : -1;
}

void Phase::SetParamInt(int n, int value) {
  MakeRoomFor(Scene(), ParamAddress(number_, n), DT_INT);
  Db(Scene()).Put(value, ParamAddress(number_, n));
}
void Phase::SetParamDouble(int n, double value) {
  MakeRoomFor(Scene(), ParamAddress(number_, n), DT_DBL);
  Db(Scene()).Put(value, ParamAddress(number_, n));
}
void Phase::SetParamKey(int n, int frame, double value) {
  // The old constant is read before the track takes its slot. With a constant 5, a key of 8 at
  // frame 30 leaves 5 at frame 0 and 8 at frame 30.
  if (!IsParamAnimated(n)) MakeParamAnimated(n, GetParamDouble(n));
  GenKeyTrack(Db(Scene()), ParamAddress(number_, n)).SetKey(frame, value);
}
void Phase::DeleteParamKeys(int n, int frame, int flags) {
  if (IsParamAnimated(n)) GenKeyTrack(Db(Scene()), ParamAddress(number_, n)).DeleteKeys(frame, flags, true);
}
void Phase::SetParamString(int n, std::string_view text) {
  MakeRoomFor(Scene(), ParamAddress(number_, n), DT_STR);
  Db(Scene()).PutS(text, ParamAddress(number_, n));
}
void Phase::SetParamObject(int n, int obj) {
  MakeRoomFor(Scene(), ParamAddress(number_, n), DT_RUID);
  // The unique id is stored in place of the index, so the reference does not hang on the object's
  // position. A negative index stores 0, which GetParamObject reads back as -1.
  Db(Scene()).Put(obj >= 0 ? Objects(Scene()).GetObjUniqueId(obj) : Ruid{0}, ParamAddress(number_, n));
}
void Phase::SetParamTracker(int n, int tk) {
  MakeRoomFor(Scene(), ParamAddress(number_, n), DT_RUID);
  Db(Scene()).Put(tk >= 0 ? Trackers(Scene()).GetTkUid(tk) : Ruid{0}, ParamAddress(number_, n));
}
void Phase::SetParamMesh(int n, int mesh) {
  MakeRoomFor(Scene(), ParamAddress(number_, n), DT_RUID);
  Db(Scene()).Put(mesh >= 0 ? Db(Scene()).Get<Ruid>(MESH, mesh, MESH_RUID) : Ruid{0}, ParamAddress(number_, n));
}

// The phase's own set of trackers: their unique ids, in ascending order.

int Phase::ParamTkSelCount() const {
  return static_cast<int>(Db(Scene()).List<Ruid>(PHASE, number_, A_PHASE_TKSEL).size());
}

int Phase::ParamTkSelAt(int i) const {
  const auto ids = Db(Scene()).List<Ruid>(PHASE, number_, A_PHASE_TKSEL);
  // Position i counts in order of unique id, not of tracker index.
  return i >= 0 && i < std::ssize(ids) ? Trackers(Scene()).FindTkByUid(ids[i]) : -1;
}

bool Phase::IsParamTkSelected(int tk) const {
  // The binary search depends on the ascending order that SetParamTkSelected keeps.
  return std::ranges::binary_search(Db(Scene()).List<Ruid>(PHASE, number_, A_PHASE_TKSEL),
                                    Trackers(Scene()).GetTkUid(tk));
}

void Phase::SetParamTkSelected(int tk, bool on) {
  const auto stored = Db(Scene()).List<Ruid>(PHASE, number_, A_PHASE_TKSEL);
  std::vector<Ruid> ids(stored.begin(), stored.end());
  const Ruid id = Trackers(Scene()).GetTkUid(tk);
  // One search gives both the membership test and the place that keeps the order. With ids 3, 7,
  // 9, adding 5 finds the place of 7 and makes 3, 5, 7, 9; adding 7 finds it present and changes
  // nothing.
  const auto place = std::ranges::lower_bound(ids, id);
  const bool present = place != ids.end() && *place == id;
  if (on == present) return;
  if (on) {
    ids.insert(place, id);
  } else {
    ids.erase(place);
  }
  // A record may lack the list, so it is created before the ids are written as a whole.
  if (!Db(Scene()).Has(PHASE, number_, A_PHASE_TKSEL)) Db(Scene()).NewList(Ruid{0}, PHASE, number_, A_PHASE_TKSEL);
  Db(Scene()).PutList(ids, PHASE, number_, A_PHASE_TKSEL);
}

void Phase::ClearParamTkSel() { Db(Scene()).Clear(PHASE, number_, A_PHASE_TKSEL); }
