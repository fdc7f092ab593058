/*
 * Works out the check or grey state of tracker menu items from the selected trackers, and carries
 * out the commands that change them. Reading starts at TrackerItemState, which gets most answers
 * from CommonTrackerValue; that folds one property over the selection through the reader found in
 * the Properties table. Writing starts at RunTrackerItem, which finds the command in the same item
 * tables and makes the change through EditSelected, so that one command is one undo step. The
 * tables tie the two sides together: a row added for a command also changes what IsOwnTrackerItem
 * claims.
 */
#include "ui/camera/cam_tracker_menu.h"

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/ml/model_availability.h"
#include "engine/ml/nn_models.h"
#include "engine/tracking/track_step.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"

namespace {

/// A property of the selected trackers, as the tracker panel control `key` shows it. Locked trackers count only where
/// `countsLocked`: a locked tracker neither tracks nor takes keys, so those properties say nothing about it.
struct TrackerProperty {
  int key;
  bool countsLocked;
  // Must not return -1 or -2 for a real value, since CommonTrackerValue uses those for "differ"
  // and "nothing to show".
  std::function<int(const MrvI&, int tracker, int frame)> read;
};

int Attribute(const MrvI& scene, int tracker, int attribute) { return Db(scene).Get<int>(TRACKER, tracker, attribute); }

// Built on the first call and then shared. Rows are found by key, so their order is free; only the
// enabled, keyed and hand-animated readers depend on the frame.
const std::vector<TrackerProperty>& Properties() {
  static const std::vector<TrackerProperty> properties = {
      {IDC_TRK_ENA, false, [](const MrvI& s, int t, int f) { return int(Trackers(s).TkEnabled(t, f)); }},
      {IDC_TRK_BWD, false, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_BWD); }},
      {IDC_MAKEKEY, false, [](const MrvI& s, int t, int f) { return int(Trackers(s).TkIsKeyed(t, f)); }},
      {IDC_TRK_TYPE, false, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_TYPE); }},
      {IDC_TRK_CLIFF, false, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_CLIFFHANGER); }},
      {IDC_TRK_HANDANIM, false, [](const MrvI& s, int t, int f) { return int(Trackers(s).TkHandAnimated(t, f)); }},
      {IDC_TRK_DONE, true, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_DONE); }},
      {IDC_S3D_SEED, true, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_ISSEED); }},
      {IDC_S3D_LOCK, true, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_AXLOCK) & TKLOCK_ANY; }},
      {IDC_S3D_FAR, true, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_WANTFAR); }},
      {IDC_S3D_EXPORTABLE, true, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_EXPORTABLE); }},
      {IDC_TRK_ZWT, true, [](const MrvI& s, int t, int) { return Attribute(s, t, TRACKER_ISZWT); }},
      {IDC_S3D_PEG, true,
       [](const MrvI& s, int t, int) { return int((Attribute(s, t, TRACKER_AXLOCK) & TKLOCK_PEGGED) != 0); }},
  };
  return properties;
}

/// Menu items that show a property of the selected trackers, checked by its common value.
constexpr std::array<std::pair<int, int>, 11> kPropertyItems = {{
    {IDM_TRK_ENABLE, IDC_TRK_ENA},
    {IDM_TRK_DONE, IDC_TRK_DONE},
    {IDM_TRK_KEYED, IDC_MAKEKEY},
    {IDM_TRK_BACKWARDS, IDC_TRK_BWD},
    {IDM_TRK_ZWT, IDC_TRK_ZWT},
    {IDM_TRK_SEED, IDC_S3D_SEED},
    {IDM_TRK_PEGGED, IDC_S3D_PEG},
    {IDM_TRK_ISFAR, IDC_S3D_FAR},
    {IDM_TRK_EXPORTABLE, IDC_S3D_EXPORTABLE},
    {IDM_TRK_CLIFF, IDC_TRK_CLIFF},
    {IDM_TRK_HANDANIM, IDC_TRK_HANDANIM},
}};

/// The tracker type items, by type value.
constexpr std::array<int, 7> kTypeItems = {IDM_TRK_T_MATCH,  IDM_TRK_T_BLACK,  IDM_TRK_T_WHITE, IDM_TRK_T_SYMM,
                                           IDM_TRK_T_PLANAR, IDM_TRK_T_NEURAL, IDM_TRK_T_TEVRA};

/// The axis-lock items that name a whole code, and the three that each name one locked axis.
constexpr std::array<std::pair<int, int>, 7> kLockCodeItems = {{
    {IDM_S3D_PT_UNCONSTRAINED, 0},
    {IDM_S3D_PT_ORIGIN, 15},
    {IDM_S3D_PT_ALLLOCKED, 7},
    {IDM_S3D_PT_FLOOR, 12},
    {IDM_S3D_PT_LRAXIS, 14},
    {IDM_S3D_PT_FBAXIS, 13},
    {IDM_S3D_PT_VERTAXIS, 11},
}};
constexpr std::array<std::pair<int, int>, 3> kLockAxisItems = {{
    {IDM_S3D_PT_XLOCKED, TKLOCK_X},
    {IDM_S3D_PT_YLOCKED, TKLOCK_Y},
    {IDM_S3D_PT_ZLOCKED, TKLOCK_Z},
}};

/// The flag attributes that the menu turns on for all, or off when all have it.
struct FlagItem {
  // `id` is the menu command, `key` the Properties row that tells whether the flag is on now.
  int id, key;
  const char* undoName;
};
// A new row also needs its own case in RunTrackerItem's switch, which picks the attribute to
// write; without one the command would make an undo step that changes nothing.
constexpr FlagItem kFlagItems[] = {
    {IDM_TRK_SEED, IDC_S3D_SEED, "Seed tracker"},      {IDM_TRK_PEGGED, IDC_S3D_PEG, "Pegged tracker"},
    {IDM_TRK_ISFAR, IDC_S3D_FAR, "Far horizon point"}, {IDM_TRK_EXPORTABLE, IDC_S3D_EXPORTABLE, "Exportable"},
    {IDM_TRK_CLIFF, IDC_TRK_CLIFF, "Cliffhanger"},
};

/// The type that a type command sets. The neural tracker needs its model, which isn't installed.
constexpr std::array<std::pair<int, int>, 6> kTypeCommands = {{
    {IDM_TRK_T_MATCH, TKTYPE_MATCH},
    {IDM_TRK_T_BLACK, TKTYPE_BLACK_SPOT},
    {IDM_TRK_T_WHITE, TKTYPE_WHITE_SPOT},
    {IDM_TRK_T_SYMM, TKTYPE_SYMMETRIC},
    {IDM_TRK_T_PLANAR, TKTYPE_PLANAR},
    {IDM_TRK_T_TEVRA, TKTYPE_TEVRA},
}};

// Locked here means the tracker's done flag, which has nothing to do with the axis locks below.
bool IsLocked(const MrvI& scene, int tracker) { return Attribute(scene, tracker, TRACKER_DONE) != 0; }

/// Every selected tracker, changed inside one undo step.
void EditSelected(CamView& view, const char* undoName, const std::function<void(int tracker)>& edit) {
  MrvI& scene = view.scene;
  Db(scene).Begin();
  // With nothing selected the loop does nothing, but the step is still opened and accepted.
  for (const int tracker : Trackers(scene).SelectedTrackers()) edit(tracker);
  Db(scene).Accept(undoName);
  // One redraw for the whole edit, after the step is closed.
  Windows(scene).RedrawAll();
}

int AxisLockCode(const MrvI& scene, int tracker) { return Attribute(scene, tracker, TRACKER_AXLOCK) & TKLOCK_ANY; }

// Replaces only the bits under TKLOCK_ANY and keeps the rest of the attribute. `code` is not
// masked, so it must lie within TKLOCK_ANY itself.
void SetAxisLockCode(MrvI& scene, int tracker, int code) {
  Db(scene).Put((Attribute(scene, tracker, TRACKER_AXLOCK) & ~TKLOCK_ANY) | code, TRACKER, tracker, TRACKER_AXLOCK);
}

}  // namespace

int CommonTrackerValue(MrvI& scene, int object, int key, int frame) {
  // Comes before the key is looked up, so a wrong key goes unnoticed while another object is
  // active.
  if (object != Focus(scene).ActiveObject()) return -2;
  const auto& properties = Properties();
  const auto property = std::ranges::find(properties, key, &TrackerProperty::key);
  // Every caller passes a key of the table: another one is the view's own fault.
  if (property == properties.end()) AssertFailed("0");
  // -2 also marks that no tracker has counted yet. Values 1, 1 give 1; 1, 0 give -1 at the second
  // tracker; a selection whose trackers are all skipped leaves -2.
  int value = -2;
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    if (!property->countsLocked && IsLocked(scene, tracker)) continue;
    const int own = property->read(scene, tracker, frame);
    if (value == -2)
      value = own;
    else if (own != value)
      return -1;
  }
  return value;
}

std::vector<int> AxisLockItems() {
  std::vector<int> items;
  for (const auto& [item, code] : kLockCodeItems) items.push_back(item);
  for (const auto& [item, bit] : kLockAxisItems) items.push_back(item);
  return items;
}

std::optional<int> TrackerItemState(const CamView& view, int id) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  const bool shown = view.ShowsActiveObject();
  const auto common = [&](int key) { return shown ? CommonTrackerValue(scene, view.objectIndex, key, frame) : -2; };
  for (const auto& [item, key] : kPropertyItems)
    if (item == id) return common(key);
  switch (id) {
    case IDM_TRK_UNKEY: {
      const int keyed = common(IDC_MAKEKEY);
      // The inverse of "keyed": 1 becomes 0 and 0 becomes 1. Negative results pass unchanged, as 1
      // - (-1) would be 2 and show a mixed selection as checked.
      return keyed < 0 ? keyed : 1 - keyed;
    }
    // These are actions, so they are never checked: a mixed selection (-1) gives 0 like any other,
    // and only -2 greys them.
    case IDM_TRK_TRUNCATE:
    case IDM_TRK_EXACTLY:
    case IDM_TRK_FINALIZE: return common(IDC_MAKEKEY) == -2 ? -2 : 0;
    case IDM_TRACK_COMBINE: return shown && Trackers(scene).SelectedTrackers().size() >= 2 ? 0 : -2;
    case IDM_TRK_DELETE: return shown && !Trackers(scene).SelectedTrackers().empty() ? 0 : -2;
    default: break;
  }
  // The item's position in kTypeItems is compared with the type value, so the table must stay in
  // value order. Common type 2 checks the third item; mixed types give -1, which matches no
  // position and leaves all seven unchecked.
  if (const auto type = std::ranges::find(kTypeItems, id); type != kTypeItems.end()) {
    const int value = common(IDC_TRK_TYPE);
    return value == -2 ? -2 : int(value == type - kTypeItems.begin());
  }
  const bool isCodeItem = std::ranges::find(kLockCodeItems, id, &std::pair<int, int>::first) != kLockCodeItems.end();
  const bool isAxisItem = std::ranges::find(kLockAxisItems, id, &std::pair<int, int>::first) != kLockAxisItems.end();
  // Decided before the selection is looked at, so that a foreign item gets no answer rather than a
  // grey one.
  if (!isCodeItem && !isAxisItem) return std::nullopt;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (!shown || selected.empty()) return -2;
  // Holds the shared code until a tracker differs; once reset it stays empty, and the items are
  // enabled but unchecked.
  std::optional<int> code = AxisLockCode(scene, selected.front());
  for (const int tracker : selected)
    if (code && AxisLockCode(scene, tracker) != *code) code.reset();
  if (!code) return 0;
  // A whole-code item needs an exact match: code 15 checks the item for 15, not the one for 7,
  // though it contains those bits.
  for (const auto& [item, value] : kLockCodeItems)
    if (item == id) return int(*code == value);
  // An axis item looks at its own bit alone, so several can be checked at once.
  for (const auto& [item, bit] : kLockAxisItems)
    if (item == id) return int((*code & bit) != 0);
  return 0;
}

bool IsOwnTrackerItem(int id) {
  const auto has = [id](const auto& table) {
    return std::ranges::find(table, id, &std::ranges::range_value_t<decltype(table)>::first) != std::end(table);
  };
  // The neural type is named by hand because it has no row in kTypeCommands; RunTrackerItem
  // handles it in a branch of its own.
  return id == IDM_TRK_T_NEURAL || std::ranges::find(kFlagItems, id, &FlagItem::id) != std::end(kFlagItems) ||
         has(kTypeCommands) || has(kLockCodeItems) || has(kLockAxisItems);
}

bool RunTrackerItem(CamView& view, int id) {
  MrvI& scene = view.scene;
  Scene& db = Db(scene);
  const int frame = view.Frame();
  for (const FlagItem& item : kFlagItems) {
    if (item.id != id) continue;
    // Settled once before the edit, as the writes would change the answer midway. Flags 1 and 0
    // give -1, so all are turned on; the next run finds 1 and turns all off.
    const bool on = CommonTrackerValue(scene, view.objectIndex, item.key, frame) < 1;
    EditSelected(view, item.undoName, [&](int tracker) {
      switch (id) {
        case IDM_TRK_SEED: db.Put(int(on), TRACKER, tracker, TRACKER_ISSEED); break;
        case IDM_TRK_ISFAR: db.Put(int(on), TRACKER, tracker, TRACKER_WANTFAR); break;
        case IDM_TRK_EXPORTABLE: db.Put(int(on), TRACKER, tracker, TRACKER_EXPORTABLE); break;
        case IDM_TRK_PEGGED: {
          // Pegging shares the attribute with the axis locks, so only its bit is changed.
          const int locks = Attribute(scene, tracker, TRACKER_AXLOCK);
          db.Put(on ? locks | TKLOCK_PEGGED : locks & ~TKLOCK_PEGGED, TRACKER, tracker, TRACKER_AXLOCK);
          break;
        }
        case IDM_TRK_CLIFF:
          // A locked tracker is passed over with a warning, while the others still change.
          if (IsLocked(scene, tracker))
            Windows(scene).WarnLocked();
          else
            db.Put(int(on), TRACKER, tracker, TRACKER_CLIFFHANGER);
          break;
      }
    });
    return true;
  }
  if (id == IDM_TRK_T_NEURAL) {
    // The trackers take the first tracking model unless they name one.
    const std::string model = NNModelName(NNModelList(), 0, kNNTrackingModel);
    // Tested before EditSelected, so a missing model leaves no undo step. The command still counts
    // as handled.
    if (model.empty()) {
      ReportModelNotInstalled(scene, kNeuralTracking, {.user = true});
      return true;
    }
    EditSelected(view, "Tracker Type", [&](int tracker) {
      // Leaves only this tracker's turn; the loop goes on with the next.
      if (IsLocked(scene, tracker)) return Windows(scene).WarnLocked();
      db.Put(int(TKTYPE_NEURAL), TRACKER, tracker, TRACKER_TYPE);
      // Put before the run below, so that the tracker already has its type and model. A model it
      // names itself is kept.
      if (db.GetS(TRACKER, tracker, TRACKER_NN_MODEL).empty()) db.PutS(model, TRACKER, tracker, TRACKER_NN_MODEL);
      RunTrackerAtFrame(scene, tracker, frame);
    });
    return true;
  }
  for (const auto& [item, type] : kTypeCommands) {
    if (item != id) continue;
    // `type = type` gives the lambda a plain copy, since C++17 doesn't let a structured binding be
    // captured directly.
    EditSelected(view, "Tracker Type", [&, type = type](int tracker) {
      if (IsLocked(scene, tracker))
        Windows(scene).WarnLocked();
      else
        db.Put(type, TRACKER, tracker, TRACKER_TYPE);
      RunTrackerAtFrame(scene, tracker, frame);
    });
    return true;
  }
  for (const auto& [item, code] : kLockCodeItems) {
    if (item != id) continue;
    EditSelected(view, "Tracker Axis Locks", [&, code = code](int tracker) {
      // Each tracker goes by its own code, not the common one: the item for 12 clears a tracker at
      // 12 and sets one at 7 to 12.
      SetAxisLockCode(scene, tracker, AxisLockCode(scene, tracker) == code ? 0 : code);
    });
    return true;
  }
  for (const auto& [item, bit] : kLockAxisItems) {
    if (item != id) continue;
    // Flips the one axis in each tracker and keeps its other locks, so trackers that differ in
    // that axis still differ afterwards.
    EditSelected(view, "Tracker Axis Locks",
                 [&, bit = bit](int tracker) { SetAxisLockCode(scene, tracker, AxisLockCode(scene, tracker) ^ bit); });
    return true;
  }
  // No table had the id, so nothing was written and no undo step was opened.
  return false;
}
