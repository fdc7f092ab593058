/*
 * Creates and copies trackers, and keeps three derived things in step with them: each object's
 * tracker list, the per-tracker cache and the selection list. The scene's attributes are the
 * source: TRACKER_OBJ says which object a tracker belongs to, and TRACKER_ISSEL whether it is
 * selected. The selection list is made lazily. Code that changes a flag raises the selection
 * serial, marks the list stale and adds an undo record, and the next SelectedTrackers call reads
 * the flags again under selectionMutex_. The order of picking is kept apart from that list, as
 * unique ids, because an index can come to mean another tracker.
 */
#include <algorithm>
#include <cfloat>
#include <unordered_map>
#include "core/base/undo_record.h"
#include "core/base/unique_id.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_db.h"

/// Makes the tracker selection list again once the flags are back: the flags themselves come back with the scene's own
/// records of them. The selection has changed again, so the next accepted step reports it.
class ReloadSelectionUndo final : public IUndo {
 public:
  // Undo and redo do the same work, because the list is derived from whichever flags are in force
  // at that moment, so no old list has to be stored.
  explicit ReloadSelectionUndo(TrackerAccess& trackers) : trackers_(trackers) {}
  void Undo() override { Restored(); }
  void Redo() override { Restored(); }
  std::string Description() const override { return "ReloadSelectionUndo"; }
  int64_t MemoryUse() const override { return 16; }

 private:
  void Restored() {
    BumpSelectionSerial();
    // SelectedTrackers tests and clears this mark under the same mutex, so it must be set under it
    // too.
    const std::lock_guard lock(trackers_.selectionMutex_);
    trackers_.selectionDirty_ = true;
  }
  TrackerAccess& trackers_;
};

namespace {

// Limits both the picks that are recorded and the selection that is sorted by them: 16 selected
// trackers come back in picking order, 17 in list order.
constexpr size_t kSelectionOrderLimit = 16;

constexpr std::pair<int, int> kIntDefaults[] = {{TRACKER_BWD, 0},
                                                {TRACKER_ISSEL, 0},
                                                {TRACKER_DONE, 0},
                                                {TRACKER_AUTOKEY, 0},
                                                {TRACKER_ISSEED, 0},
                                                {TRACKER_AXLOCK, 0},
                                                {TRACKER_ISSOLVED, TKSOLVE_NONE},
                                                {TRACKER_WANTFAR, 0},
                                                {TRACKER_LINK, -1},
                                                {TRACKER_BLIP, -1},
                                                {TRACKER_BLFRM, -1},
                                                {TRACKER_MIX, 0},
                                                {TRACKER_EXPORTABLE, 1},
                                                {TRACKER_COLOR, kDefaultItemColor},
                                                {TRACKER_SHOWN, 1},
                                                {TRACKER_POLAR, 0},
                                                {TRACKER_GOTFAR, 0},
                                                {TRACKER_ISZWT, 0},
                                                {TRACKER_ALTCOLOR, kDefaultItemColor},
                                                {TRACKER_CLIFFHANGER, 0},
                                                {TRACKER_AUTO_PIX_PERCENT, 1},
                                                {TRACKER_DRIFT_REDUCTION, 5}};
// The second type is double so that a literal such as 1 reaches Put as a double; TRACKER_DIST, for
// one, is read back as a double.
constexpr std::pair<int, double> kDoubleDefaults[] = {
    {TRACKER_GAIN, 1},           {TRACKER_BRITE, 0},           {TRACKER_ERR, 0},
    {TRACKER_DIST, 0},           {TRACKER_NN_MIN_CONTRAST, 0}, {TRACKER_PIX_PERCENT, 90},
    {TRACKER_SMOOTHING_LEVEL, 0}};
// Holds preference ids rather than values, so each new tracker takes the preference as it stands
// when the tracker is made.
constexpr std::pair<int, PrefId> kDoublePrefs[] = {{TRACKER_NN_MIN_AMPLITUDE, Pref::nnSupvMinAmplitude},
                                                   {TRACKER_NN_SEARCH_FRACTION, Pref::nnSupvSearchFraction},
                                                   {TRACKER_NN_SPOT_REDUCTION, Pref::nnSupvSpotReduction}};
constexpr std::pair<int, int> kPlanarInts[] = {
    {TRACKER_PLANAR_MOTION, PLANAR_3D}, {TRACKER_CHANNEL, 0},         {TRACKER_PLANAR_DETAIL, 0},
    {TRACKER_PLANAR_LIGHTING, 0},       {TRACKER_PLANAR_REFFRAME, 0}, {TRACKER_PLANAR_ALPHA, 0},
    {TRACKER_PLANAR_GRID_U, 4},         {TRACKER_PLANAR_GRID_V, 4},   {TRACKER_PLANAR_AUTOMASK, 0}};
constexpr std::pair<int, double> kPlanarDoubles[] = {{TRACKER_PLANAR_ROT_RANGE, 0.04363323129985824},
                                                     {TRACKER_PLANAR_SCALE_RANGE, 0.015},
                                                     {TRACKER_PLANAR_ASPECT_RANGE, 0.015},
                                                     {TRACKER_PLANAR_AUTOMASK_DIFF, 0.12},
                                                     {TRACKER_PLANAR_AUTOMASK_COVER, 0.5},
                                                     {TRACKER_PLANAR_AUTOMASK_SPREAD, 0.02},
                                                     {TRACKER_PLANAR_SIZE, 0}};

void CreateLists(MrvI& scene, const Address& tracker) {
  for (const int list : {TRACKER_ENA, TRACKER_HASOFF, TRACKER_HANDANIM}) scene.NewList(kNoEnableKey, tracker, list);
  scene.NewList(TrackerKey{-1}, tracker, TRACKER_KEY);
  scene.NewList(TrackerHist(), tracker, TRACKER_HIST);
  scene.NewList(IndividKey(), tracker, TRACKER_INDPATH);
  scene.NewNodeTab(tracker, TRACKER_UATTR);
  scene.Track(tracker, TRACKER_SIZE).Create({0.02, 0.01125, 0});
  scene.Track(tracker, TRACKER_XSRCH).Create({0.015, 0.02, 0});
  scene.Track(tracker, TRACKER_OFFSET).Create(0);
  scene.Track(tracker, TRACKER_CROSSHAIR).Create(PrefDouble(Pref::crossHairWid));
  // The crosshair's height lives under the attribute number directly after its width, so the two
  // numbers must stay adjacent.
  scene.Track(tracker, TRACKER_CROSSHAIR + 1).Create({0, PrefDouble(Pref::crossHairHei), 0});
  scene.Track(tracker, TRACKER_WEIGHT).Create(1);
  scene.Track(tracker, TRACKER_WEIGHT).SetKey(0, 1);
  scene.CreateIllumination({tracker, TRACKER_ILLUM});
  // Must stay an array: sizeof then gives the size of all nine doubles, where a pointer would give
  // only its own.
  constexpr double kNoHomography[9] = {0, 0, 0, 0, 0, 0, 0, 0, DBL_MAX};
  scene.NewListRaw(DT_DBL, kNoHomography, sizeof kNoHomography, {tracker, TRACKER_HOMOGRAPHY});
}

// A suffix ending in 1 asks for a numbered name at once; without the 1, the bare name is used if
// it is free. A suffix already on the source is replaced, not doubled: "Tracker5_copy2" with
// "_copy" is cut to "Tracker5", becomes "Tracker5_copy" again, and FirstFreeName then picks the
// number.
std::string CloneName(const MrvI& scene, std::string base, std::string_view suffix) {
  int number = suffix.ends_with('1');
  suffix.remove_suffix(number);
  // For a name made only of digits the search gives npos, and adding 1 wraps it to 0, so the whole
  // name counts as its number.
  const size_t digitsAt = base.find_last_not_of("0123456789") + 1;
  // Every string ends with an empty suffix, so without the first test an empty suffix would strip
  // the number from "Tracker12".
  if (!suffix.empty() && std::string_view(base).substr(0, digitsAt).ends_with(suffix)) {
    if (digitsAt < base.size()) number = 1;
    base.resize(digitsAt - suffix.size());
  }
  base += suffix;
  return number == 0 && scene.FindByName(TRACKER, base) < 0 ? base : scene.FirstFreeName(TRACKER, base);
}

}  // namespace

// The new tracker starts with TRACKER_ISSEL at 0, so the selection list lacks nothing and isn't
// marked stale here, unlike in CloneTracker.
int TrackerAccess::NewTracker(int object) {
  MrvI& scene = self();
  const int tracker = scene.AppendItem(TRACKER);
  const Address at{TRACKER, tracker};
  // The number comes from a stored counter, not from the tracker count, so deleting a tracker
  // doesn't make the next name repeat an earlier one. The tracker at index 0 starts the numbering
  // again: it becomes Tracker1 and stores 2 for the next.
  const int number = tracker == 0 ? 1 : scene.Get<int>(SCENE, SCENE_NEXT_TRACKER);
  scene.Put(number + 1, SCENE, SCENE_NEXT_TRACKER);
  SetTkName(tracker, "Tracker" + std::to_string(number));
  CreateLists(scene, at);
  for (const auto& [attribute, value] : kIntDefaults) scene.Put(value, at, attribute);
  for (const auto& [attribute, value] : kDoubleDefaults) scene.Put(value, at, attribute);
  for (const auto& [attribute, pref] : kDoublePrefs) scene.Put(PrefDouble(pref), at, attribute);
  scene.Put(PrefInt(Pref::defaultTrackerType), at, TRACKER_TYPE);
  scene.PutS(PrefText(Pref::nnSupvModel), at, TRACKER_NN_MODEL);
  scene.Put(Vector(), at, TRACKER_SEED);
  scene.Put(Vector(), at, TRACKER_SOLVE);
  scene.Put(object, at, TRACKER_OBJ);
  InitPlanarTracker(tracker);
  // The object's list and TRACKER_OBJ are two sides of one relation and must agree;
  // RebuildObjTrackerLists remakes the list from the attribute.
  scene.Append(tracker, OBJECT, object, OBJ_TRACKERS);
  tkCache_.resize(tracker + 1);
  return tracker;
}

// Reads the tracker's unique id for its last step, so the id must be in place before this is
// called.
void TrackerAccess::InitPlanarTracker(int tracker) {
  MrvI& scene = self();
  const Address at{TRACKER, tracker};
  for (const auto& [attribute, value] : kPlanarInts) scene.Put(value, at, attribute);
  for (const auto& [attribute, value] : kPlanarDoubles) scene.Put(value, at, attribute);
  // Each corner uses its own attribute, numbered from the first, so the four numbers of each group
  // must be consecutive.
  for (int corner = 0; corner < 4; ++corner) {
    scene.Track(at, TRACKER_PLANAR_CORNER_KEYS + corner).Create(0);
    scene.Track(at, TRACKER_PLANAR_SEARCH_KEYS + corner).Create(0);
    scene.NewList(Vector(), at, TRACKER_PLANAR_CORNERS + corner);
  }
  scene.Put(MvPoint{0.5, 0.5}, at, TRACKER_PLANAR_REFPOINT);
  scene.NewList(MvPoint(), at, TRACKER_PLANAR_MASK_POINTS);
  scene.NewList('\0', at, TRACKER_PLANAR_MASK_FLAGS);
  // The tracker's own id is its first layer value, so two new trackers don't share one.
  // CloneTracker sets it again for the same reason.
  scene.Put(GetTkUid(tracker), at, TRACKER_PLANAR_LAYER);
}

// Without addToObject the copy still carries the source's TRACKER_OBJ, but it is not put in that
// object's list; the caller has to do that, or call RebuildObjTrackerLists.
int TrackerAccess::CloneTracker(int source, std::string_view suffix, bool addToObject) {
  MrvI& scene = self();
  const std::string name = CloneName(scene, GetTkName(source), suffix);
  // The count is the index just past the last tracker, so the copy lands at the end and no
  // existing index moves.
  const int copy = scene.Count(TRACKER);
  scene.CopyNodes(1, scene, {TRACKER, copy}, {TRACKER, source});
  // The copied nodes bring the source's id with them. Lookups by id, the cache and the picking
  // order all need one id for one tracker, so the copy gets its own.
  const Ruid id = NewUniqueId();
  scene.Put(id, TRACKER, copy, TRACKER_RUID);
  scene.Put(id, TRACKER, copy, TRACKER_PLANAR_LAYER);
  SetTkName(copy, name);
  tkCache_.resize(copy + 1);
  // The copy keeps the source's selection, so the selection list must take it in before the step is accepted.
  if (addToObject) {
    scene.Append(copy, OBJECT, GetTkObject(copy), OBJ_TRACKERS);
    NoteSelectionListStale();
  }
  return copy;
}

std::string TrackerAccess::GetTkName(int tracker) const { return self().GetS(TRACKER, tracker, TRACKER_NAME); }
void TrackerAccess::SetTkName(int tracker, std::string_view text) { self().PutS(text, TRACKER, tracker, TRACKER_NAME); }
Ruid TrackerAccess::GetTkUid(int tracker) const { return self().Get<Ruid>(TRACKER, tracker, TRACKER_RUID); }
int TrackerAccess::GetTkObject(int tracker) const { return self().Get<int>(TRACKER, tracker, TRACKER_OBJ); }
int TrackerAccess::GetTkType(int tracker) const { return self().Get<int>(TRACKER, tracker, TRACKER_TYPE); }
bool TrackerAccess::IsTkDone(int tracker) const { return self().Get<bool>(TRACKER, tracker, TRACKER_DONE); }
bool TrackerAccess::IsTkBackward(int tracker) const { return self().Get<bool>(TRACKER, tracker, TRACKER_BWD); }
bool TrackerAccess::IsTkZWT(int tracker) const { return self().Get<bool>(TRACKER, tracker, TRACKER_ISZWT); }
bool TrackerAccess::IsTkSelected(int tracker) const { return self().Get<bool>(TRACKER, tracker, TRACKER_ISSEL); }
int TrackerAccess::GetTkShot(int tracker) const { return self().GetObjShot(GetTkObject(tracker)); }
int TrackerAccess::FindTkByUid(Ruid id) const { return self().FindByUniqueId(TRACKER, id); }
int TrackerAccess::ObjTrackerCount(int object) const { return self().Count(OBJECT, object, OBJ_TRACKERS); }
int TrackerAccess::ObjTracker(int object, int position) const {
  return self().Get<int>(OBJECT, object, OBJ_TRACKERS, position);
}

// Returns a copy, so a caller can change the object's list while it walks the result.
std::vector<int> TrackerAccess::ObjTrackers(int object) const {
  const auto trackers = self().List<int>(OBJECT, object, OBJ_TRACKERS);
  return {trackers.begin(), trackers.end()};
}

// Makes the lists in tracker index order: trackers 0, 1 and 2 on objects 0, 1 and 0 give {0, 2}
// and {1}. A list that holds the same trackers in another order therefore counts as different and
// is written again.
void TrackerAccess::RebuildObjTrackerLists() {
  MrvI& scene = self();
  NoteSelectionListStale();
  std::vector<std::vector<int>> lists(scene.Count(OBJECT));
  // at() throws if a tracker names an object that doesn't exist; a negative index turns into a
  // huge one and throws as well.
  for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker) lists.at(GetTkObject(tracker)).push_back(tracker);
  for (int object = 0; object < std::ssize(lists); ++object) {
    if (lists[object] != ObjTrackers(object)) scene.PutList(lists[object], OBJECT, object, OBJ_TRACKERS);
  }
}

// The reference lasts only until the cache vector is resized or replaced, so don't hold it across
// NewTracker, CloneTracker or UpdateTkCache.
TkCacheEntry& TrackerAccess::TkCache(int tracker) {
  if (tracker >= std::ssize(tkCache_)) UpdateTkCache();
  TkCacheEntry& entry = tkCache_[tracker];
  // Slots go by index, and after a deletion an index can belong to another tracker. A differing id
  // empties the slot, so old data is never handed out for the wrong tracker.
  if (const Ruid id = GetTkUid(tracker); entry.id != id) entry = {id};
  return entry;
}

// Moves each entry that holds data to its tracker's present index. If tracker 2 has been deleted,
// the entry from slot 3 goes to slot 2. Entries whose id is no longer found are dropped with the
// old vector.
void TrackerAccess::UpdateTkCache() {
  std::vector<TkCacheEntry> cache(self().CountOrZero(TRACKER));
  for (TkCacheEntry& entry : tkCache_) {
    if (const int tracker = entry.data ? FindTkByUid(entry.id) : -1; tracker >= 0) cache[tracker] = std::move(entry);
  }
  tkCache_ = std::move(cache);
  // Made again when next read: the objects' lists may be mended after the trackers.
  NoteSelectionListStale();
}

void TrackerAccess::ResetTkCache() {
  // Emptied first, so that UpdateTkCache finds nothing to carry over and leaves only blank slots.
  tkCache_.clear();
  selectionOrder_.clear();
  UpdateTkCache();
}

// Returns a copy made under the lock, so the result stays whole while another thread has the list
// made again.
std::vector<int> TrackerAccess::SelectedTrackers() const {
  const MrvI& scene = self();
  const std::lock_guard lock(selectionMutex_);
  // The mark alone isn't enough: a change of active object or an edit that raises the serial also
  // outdates the list without setting it.
  if (selectionDirty_ || selectionObject_ != scene.ActiveObject() || selectionSerial_ != scene.EditSerial())
    RebuildSelectionLocked();
  return selection_;
}

void TrackerAccess::RebuildTkSelection() const {
  const std::lock_guard lock(selectionMutex_);
  RebuildSelectionLocked();
}

// The caller must hold selectionMutex_. With no valid active object the list is left empty.
void TrackerAccess::RebuildSelectionLocked() const {
  const MrvI& scene = self();
  selectionObject_ = scene.ActiveObject();
  // Noted before the flags are read, so an edit that raises the serial meanwhile leaves the list
  // looking outdated, and the next reader makes it again.
  selectionSerial_ = scene.EditSerial();
  selection_.clear();
  if (selectionObject_ >= 0 && selectionObject_ < scene.CountOrZero(OBJECT))
    for (const int tracker : ObjTrackers(selectionObject_))
      if (IsTkSelected(tracker)) selection_.push_back(tracker);
  selectionDirty_ = false;
}

void TrackerAccess::NoteSelectionListStale() const {
  const std::lock_guard lock(selectionMutex_);
  selectionDirty_ = true;
}

void TrackerAccess::EndSingleSelection() {
  // A negative kind means that no single item is selected. Returning here writes nothing, which
  // the tests for a change in ClearTkSelection and InvertTkSelection count on.
  if (self().Get<int>(SCENE, SCENE_SELECTEDKIND) < 0) return;
  self().Put(-1, SCENE, SCENE_SELECTEDKIND);
  self().Put(-1, SCENE, SCENE_SELECTEDTHING);
  BumpSelectionSerial();
}

void TrackerAccess::SetTkSelected(int tracker, bool selected) {
  const Scene::ViewState selection(Db(self()));
  self().Put(selected, TRACKER, tracker, TRACKER_ISSEL);
  EndSingleSelection();
  NoteSelectionChanged();
  // Deselecting leaves the id in place: GetTkSelectionOrder starts from the trackers that are
  // selected now, so a leftover id has no effect beyond taking up one of the places.
  if (selected && selectionOrder_.size() < kSelectionOrderLimit) selectionOrder_.push_back(GetTkUid(tracker));
}

// Clearing or inverting a selection that holds nothing writes nothing, and then it is no change: the record that makes
// the list again would on its own turn the caller's transaction into an undo step that does nothing.

void TrackerAccess::ClearTkSelection() {
  const Scene::ViewState selection(Db(self()));
  MrvI& scene = self();
  const std::vector<int> selected = SelectedTrackers();
  // Worked out before anything is written, as the steps below remove what it looks at.
  const bool changes = !selected.empty() || scene.CountOrZero(SCENE, SCENE_SELMESH) > 0 ||
                       scene.Get<int>(SCENE, SCENE_SELECTEDKIND) >= 0;
  for (const int tracker : selected) scene.Put(false, TRACKER, tracker, TRACKER_ISSEL);
  scene.Clear(SCENE, SCENE_SELMESH);
  EndSingleSelection();
  if (changes) NoteSelectionChanged();
  selectionOrder_.clear();
}

void TrackerAccess::InvertTkSelection() {
  const Scene::ViewState selection(Db(self()));
  MrvI& scene = self();
  const std::vector<int> trackers = ObjTrackers(scene.ActiveObject());
  // Inverting writes every tracker of the active object, so a single tracker is already a change,
  // whether or not it was selected.
  const bool changes = !trackers.empty() || scene.Get<int>(SCENE, SCENE_SELECTEDKIND) >= 0;
  for (const int tracker : trackers) scene.Put(!IsTkSelected(tracker), TRACKER, tracker, TRACKER_ISSEL);
  EndSingleSelection();
  if (changes) NoteSelectionChanged();
  selectionOrder_.clear();
}

void TrackerAccess::SelectSingleItem(int thingKind, int item) {
  const Scene::ViewState selection(Db(self()));
  // Must come before the two writes: it ends by setting both attributes back to -1.
  ClearTkSelection();
  self().Put(thingKind, SCENE, SCENE_SELECTEDKIND);
  self().Put(item, SCENE, SCENE_SELECTEDTHING);
}

// Call it after the flags are written. If the list were marked stale first, a reader in between
// could make it from the old flags and clear the mark.
void TrackerAccess::NoteSelectionChanged() {
  BumpSelectionSerial();
  NoteSelectionListStale();
  // Dropped, with the change records, inside a whole-tree transaction.
  self().AddUndo(std::make_unique<ReloadSelectionUndo>(*this));
}

// Gives the selected trackers' ids, the most recently picked last. With picks A, B, A and a
// selection listed as A, B, C, the sort positions are 2, 1 and 3, so the result is B, A, C.
std::vector<Ruid> TrackerAccess::GetTkSelectionOrder() const {
  std::vector<Ruid> ids;
  for (const int tracker : SelectedTrackers()) ids.push_back(GetTkUid(tracker));
  if (ids.size() > kSelectionOrderLimit) return ids;
  // An id of 0 names no tracker, so an operation that goes by the order can't use it.
  std::erase(ids, Ruid{0});
  std::ranges::stable_sort(ids, {}, [&](Ruid id) {
    const auto latest = std::find(selectionOrder_.rbegin(), selectionOrder_.rend(), id);
    // A reverse iterator's base is one past its element, hence the - 1. An id that was never
    // recorded sorts after the others, and the stable sort keeps such ids in list order.
    return latest == selectionOrder_.rend() ? selectionOrder_.end() : latest.base() - 1;
  });
  return ids;
}

// With restore set, this doesn't select the stored trackers again. It carries the selection over
// to a newly active object by selecting the trackers linked to the stored ones there, and does
// nothing if the active object is still theirs.
void TrackerAccess::StoreTkSelection(std::vector<int>& stored, bool restore) {
  if (!restore) {
    stored = SelectedTrackers();
    return;
  }
  std::vector<int> before = stored;
  // Trackers may have been deleted since the list was stored, so indices past the end are dropped
  // before they are looked up.
  std::erase_if(before, [&](int tracker) { return tracker >= self().Count(TRACKER); });
  // Looking at the first tracker is enough, because SelectedTrackers takes its list from a single
  // object.
  if (before.empty() || GetTkObject(before[0]) == self().ActiveObject()) return;
  for (const int tracker : before) SetTkSelected(tracker, false);
  for (const int tracker : LinkedTrackers(before, self().ActiveObject())) SetTkSelected(tracker);
}
