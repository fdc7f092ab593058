// The time bar's context menu. Most of its items are commands of the main window, the same that keys can be given
// ("TimeBar/" and the label); the items that need the clicked frame act through the time bar itself.

#include <algorithm>
#include <cmath>
#include <deque>

#include "core/language/language.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_bar.h"

namespace {

// Builds the right-click menu and defines the commands behind most of its items. The table's row
// order is shared: Records makes one translatable record per row, and Label finds a row here and
// reads the record at the same index. BarCommands pairs each id with an action and, where one is
// needed, an enabling test. ClickedFrameActions then assembles the menu: command items send
// WM_COMMAND to the main window, while items made for the click keep the frame computed when the
// menu was built and act directly. Both kinds work on the playback range in UiState, the saved
// ranges attached to the scene and the zoom in WindowState.
constexpr std::pair<int, const char*> kLabels[] = {
    {IDM_TBAR_GOTOCLICK, "Set current frame to click"},
    {IDM_VIEW_REWIND, "Rewind"},
    {IDM_VIEW_TOEND, "To end"},
    {IDM_TBAR_STARTSHOTATCURR, "Set shot start at current"},
    {IDM_TBAR_ENDSHOTATCURRENT, "Set shot end at current"},
    {IDM_TBAR_STARTPBCURR, "Set playback start at current"},
    {IDM_TBAR_ENDPBCURR, "Set playback end at current"},
    {IDM_TBAR_STARTSHOTATCLICK, "Set shot start at click"},
    {IDM_TBAR_ENDSHOTATCLICK, "Set shot end at click"},
    {IDM_TBAR_SETSHOTPLAYBACK, "Set shot range to playback"},
    {IDM_TBAR_WHOLESHOT, "Set shot to full length"},
    {IDM_TBAR_GOTOBEG, "Go to solver Begin"},
    {IDM_TBAR_GOTOEND, "Go to solver End"},
    {IDM_TBAR_SETBEGCURR, "Set solver Begin at current"},
    {IDM_TBAR_SETENDCURR, "Set solver End at current"},
    {IDM_VIEW_TBCACHE, "Background is cache status"},
    {IDM_VIEW_TBTKCOUNT, "Background is tracker count"},
    {IDM_VIEW_RESETTIME, "Show entire shot"},
    {IDM_TBAR_PBENTIRE, "Reset playback to entire shot"},
    {IDM_TBAR_SAVE1, "Save playback as #1"},
    {IDM_TBAR_SAVE2, "Save playback as #2"},
    {IDM_TBAR_SAVE3, "Save playback as #3"},
    {IDM_TBAR_SAVE4, "Save playback as #4"},
    {IDM_TBAR_PBPRIOR, "Restore playback to previous"},
    {IDM_TBAR_RESTORE1, "Restore playback to #1"},
    {IDM_TBAR_RESTORE2, "Restore playback to #2"},
    {IDM_TBAR_RESTORE3, "Restore playback to #3"},
    {IDM_TBAR_RESTORE4, "Restore playback to #4"},
    {IDM_TBAR_SETPBVIS, "Set playback range to visible"},
    {IDM_TBAR_ZOOM2PLAY, "Zoom to playback range"},
    {IDM_TBAR_STARTPBCLICK, "Set playback start at click"},
    {IDM_TBAR_ENDPBCLICK, "Set playback end at click"},
    {IDM_TBAR_GOTOPBSTART, "Go to playback start"},
    {IDM_TBAR_GOTOPBEND, "Go to playback end"},
};

/// The labels' records for translators and for the interface language, beside kLabels.
const std::deque<TipRecord>& Records() {
  // Built once, on the first call, and kept until the program ends. A deque constructs each record
  // in place and does not move the earlier ones as it grows.
  static const std::deque<TipRecord> records = [] {
    std::deque<TipRecord> made;
    for (const auto& [id, label] : kLabels) made.emplace_back(label, label);
    return made;
  }();
  return records;
}

// A linear search whose row number serves both tables. An id without a row gives an empty text.
std::string Label(int id) {
  for (size_t row = 0; row < std::size(kLabels); ++row)
    if (kLabels[row].first == id) return Records()[row].Get().translated;
  return {};
}

// The index in these two arrays is also the slot in SavedPlaybackRanges, and BarCommands uses one
// index for both, so they must keep the same order: index 2 is "#3" in each.
constexpr int kSaveIds[] = {IDM_TBAR_SAVE1, IDM_TBAR_SAVE2, IDM_TBAR_SAVE3, IDM_TBAR_SAVE4};
constexpr int kRestoreIds[] = {IDM_TBAR_RESTORE1, IDM_TBAR_RESTORE2, IDM_TBAR_RESTORE3, IDM_TBAR_RESTORE4};

// The active shot can be negative or past the last shot, so both ends are tested before its index
// is used.
bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}
// Without a shot both edges are 0. That still gives callers an ordered pair, which std::clamp
// needs.
int ShotStart(MrvI& scene) { return HasShot(scene) ? Shots(scene).GetShotStart(Focus(scene).ActiveShot()) : 0; }
int ShotEnd(MrvI& scene) { return HasShot(scene) ? Shots(scene).GetShotEnd(Focus(scene).ActiveShot()) : 0; }
/// The last frame that the shot's footage has; a field-rate shot has two frames for each of the footage's.
int ShotLastFrame(MrvI& scene) {
  if (!HasShot(scene)) return 0;
  const int shot = Focus(scene).ActiveShot();
  const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
  const int count = Db(scene).Get<int>(SHOT, shot, SHOT_FRAMECNT);
  // 100 footage frames give 199 as the last frame when the interlace value is 1 or 2, and 99
  // otherwise. Footage without frames gives 0 rather than -1.
  return std::max(0, (interlace == 1 || interlace == 2 ? 2 * count : count) - 1);
}

// The precondition of SolverBegin, SolverEnd and SetSolverEdge, which use the object's index
// without a test of their own.
bool HasWorkingObject(MrvI& scene) {
  const int object = Focus(scene).GetWorkingObject();
  return object >= 0 && object < Db(scene).Count(OBJECT);
}
int SolverBegin(MrvI& scene) { return Db(scene).Get<int>(OBJECT, Focus(scene).GetWorkingObject(), OBJ_STARTF); }
int SolverEnd(MrvI& scene) { return Db(scene).Get<int>(OBJECT, Focus(scene).GetWorkingObject(), OBJ_ENDF); }

SavedPlaybackRanges& Saved(MrvI& scene) { return Attached<SavedPlaybackRanges>(scene); }

/// A current frame outside the playback range moves to the end that playback starts from.
void KeepFrameInPlayback(MrvI& scene) {
  InterfaceState& uiState = UiState(scene);
  const int frame = Focus(scene).CurrentFrame();
  // Both ends count as inside. For a range of 10 to 50 and frame 60, a rate of 0 or more goes to
  // 10 and a negative rate goes to 50.
  if (frame < uiState.playStart || frame > uiState.playEnd)
    Focus(scene).SetFrame(uiState.pbrate >= 0 ? uiState.playStart : uiState.playEnd);
}

/// Sets the playback range, clipped to the shot. A range that lies wholly outside the shot gives the whole shot.
void SetPlayback(MrvI& scene, int start, int end) {
  const int first = ShotStart(scene), last = ShotEnd(scene);
  start = std::max(first, start), end = std::min(last, end);
  // For a shot of 0 to 99, a request for -20 to 150 becomes 0 to 99. A request for 120 to 150 is
  // clipped to 120 and 99, which is out of order, and so falls back to the whole shot. A request
  // that was reversed from the start ends here too.
  if (start > end) start = first, end = last;
  UiState(scene).playStart = start, UiState(scene).playEnd = end;
}

// Copies the live range into the "previous" slot. It has to run before the new range is written,
// or the old one is lost.
void RememberPlayback(MrvI& scene) {
  SavedPlaybackRanges& saved = Saved(scene);
  saved.savedPlayStart[SavedPlaybackRanges::kPrevious] = UiState(scene).playStart;
  saved.savedPlayEnd[SavedPlaybackRanges::kPrevious] = UiState(scene).playEnd;
}

void RestorePlayback(MrvI& scene, int slot) {
  const SavedPlaybackRanges& saved = Saved(scene);
  // Taken out as plain numbers first, because RememberPlayback below writes to the same object.
  const int start = saved.savedPlayStart[size_t(slot)], end = saved.savedPlayEnd[size_t(slot)];
  // Going back to the previous range does not store the range it replaces, so doing it twice gives
  // the same range again instead of swapping two.
  if (slot != SavedPlaybackRanges::kPrevious) RememberPlayback(scene);
  // The saved numbers are clipped to the shot as it is now, so the result can be shorter than what
  // was saved. The frame is checked afterwards because that test reads the new range.
  SetPlayback(scene, start, end);
  KeepFrameInPlayback(scene);
}

/// One shot edge as one undo step.
void SetShotEdge(MrvI& scene, const char* name, bool start, int frame) {
  // The shot index is used as it is; the enabling tests of the items that come here ask for
  // HasShot.
  const int shot = Focus(scene).ActiveShot();
  SceneTransaction transaction(Db(scene));
  if (start)
    Shots(scene).SetShotStart(shot, frame);
  else
    Shots(scene).SetShotEnd(shot, frame);
  transaction.Accept(name);
}

void SetShotRange(MrvI& scene, const char* name, int start, int end) {
  const int shot = Focus(scene).ActiveShot();
  // Both edges are written inside one transaction, so a single undo takes back the pair.
  SceneTransaction transaction(Db(scene));
  Shots(scene).SetShotStart(shot, start);
  Shots(scene).SetShotEnd(shot, end);
  transaction.Accept(name);
}

/// The solver's begin or end frame of the working object, chosen by hand from now on.
void SetSolverEdge(MrvI& scene, const char* name, int frameAttribute, int automaticAttribute) {
  const int object = Focus(scene).GetWorkingObject();
  SceneTransaction transaction(Db(scene));
  Db(scene).Put(Focus(scene).CurrentFrame(), OBJECT, object, frameAttribute);
  // Clearing the automatic flag belongs to the same undo step as the frame. The bar's painting
  // reads this flag too: it picks the mark's colour by it.
  Db(scene).Put(0, OBJECT, object, automaticAttribute);
  transaction.Accept(name);
}

// Falls back to the content window when there is no bar, so a zoom can still be worked out. With
// neither window the width is 0, which ZoomTimeBarToPlayback takes as a reason to leave the zoom
// alone.
int TimeBarWidth(MrvI& scene) {
  const MainWindowState& state = WindowState(scene);
  const HWND window = state.timeBarWindow ? state.timeBarWindow : state.contentWindow;
  if (!window) return 0;
  const RECT client = GetClientRect(window);
  return client.right - client.left;
}

// Turns the bar's left and right edges back into frames, the inverse of frame * scale + offset.
// With an offset of -100, 10 pixels per frame and a width of 500, the edges give frames 10 and 60.
void SetPlaybackToVisible(MrvI& scene) {
  const MainWindowState& state = WindowState(scene);
  const auto frameAt = [&state](int x) {
    return int(std::floor((x - state.timeBarOffset) / state.timeBarPixelsPerFrame));
  };
  RememberPlayback(scene);
  SetPlayback(scene, frameAt(0), frameAt(TimeBarWidth(scene)));
  // Clipping to the shot can leave fewer frames than were visible, so the zoom is fitted again to
  // what remains.
  ZoomTimeBarToPlayback(scene);
}

// A command without an enabling test of its own.
Command Always(int id, std::function<void(MrvI&)> run) { return {id, std::move(run)}; }

// The actions use the active shot or the working object without checking, so each relies on its
// enabling test for that. Most tests also compare with the present value, which disables a command
// that would change nothing.
std::vector<Command> BarCommands() {
  std::vector<Command> commands{
      {IDM_TBAR_STARTSHOTATCURR,
       [](MrvI& scene) {
         // Keeps the playback start from lying before the new shot start: with the current frame
         // at 20, a start of 5 becomes 20 and a start of 30 stays. This is interface state,
         // written outside the undo step.
         UiState(scene).playStart = std::max(UiState(scene).playStart, Focus(scene).CurrentFrame());
         SetShotEdge(scene, "Set shot start at current", true, Focus(scene).CurrentFrame());
       },
       // A start past the end would leave the shot without frames.
       [](MrvI& scene) {
         return HasShot(scene) && ShotStart(scene) != Focus(scene).CurrentFrame() &&
                Focus(scene).CurrentFrame() <= ShotEnd(scene);
       }},
      {IDM_TBAR_ENDSHOTATCURRENT,
       [](MrvI& scene) {
         // The mirror of the start: with the current frame at 60, a playback end of 80 becomes 60
         // and an end of 40 stays.
         UiState(scene).playEnd = std::min(UiState(scene).playEnd, Focus(scene).CurrentFrame());
         SetShotEdge(scene, "Set shot end at current", false, Focus(scene).CurrentFrame());
       },
       [](MrvI& scene) {
         return HasShot(scene) && ShotEnd(scene) != Focus(scene).CurrentFrame() &&
                Focus(scene).CurrentFrame() >= ShotStart(scene);
       }},
      {IDM_TBAR_STARTPBCURR,
       [](MrvI& scene) {
         InterfaceState& ui = UiState(scene);
         ui.playStart = Focus(scene).CurrentFrame();
         // A start beyond the old end takes the end along, so the range stays in order: 10 to 40
         // with the current frame at 60 becomes 60 to 60.
         ui.playEnd = std::max(ui.playEnd, ui.playStart);
       },
       [](MrvI& scene) { return UiState(scene).playStart != Focus(scene).CurrentFrame(); }},
      {IDM_TBAR_ENDPBCURR,
       [](MrvI& scene) {
         InterfaceState& ui = UiState(scene);
         ui.playEnd = Focus(scene).CurrentFrame();
         // Likewise the other way: 30 to 80 with the current frame at 12 becomes 12 to 12.
         ui.playStart = std::min(ui.playStart, ui.playEnd);
       },
       [](MrvI& scene) { return UiState(scene).playEnd != Focus(scene).CurrentFrame(); }},
      {IDM_TBAR_SETSHOTPLAYBACK,
       [](MrvI& scene) {
         SetShotRange(scene, "Set shot range to playback", UiState(scene).playStart, UiState(scene).playEnd);
         // The shot has just taken the playback range's edges, so bringing the frame into that
         // range also brings it into the shot.
         KeepFrameInPlayback(scene);
       },
       [](MrvI& scene) { return HasShot(scene) && UiState(scene).playStart <= UiState(scene).playEnd; }},
      {IDM_TBAR_WHOLESHOT, [](MrvI& scene) { SetShotRange(scene, "Set shot to full length", 0, ShotLastFrame(scene)); },
       [](MrvI& scene) { return HasShot(scene); }},
      {IDM_TBAR_GOTOBEG, [](MrvI& scene) { Focus(scene).SetFrame(SolverBegin(scene)); },
       [](MrvI& scene) { return HasWorkingObject(scene) && SolverBegin(scene) != Focus(scene).CurrentFrame(); }},
      {IDM_TBAR_GOTOEND, [](MrvI& scene) { Focus(scene).SetFrame(SolverEnd(scene)); },
       [](MrvI& scene) { return HasWorkingObject(scene) && SolverEnd(scene) != Focus(scene).CurrentFrame(); }},
      {IDM_TBAR_SETBEGCURR,
       [](MrvI& scene) { SetSolverEdge(scene, "Set solver Begin frame at current", OBJ_STARTF, OBJ_AUTOBEG); },
       [](MrvI& scene) { return HasWorkingObject(scene) && SolverBegin(scene) != Focus(scene).CurrentFrame(); }},
      {IDM_TBAR_SETENDCURR,
       [](MrvI& scene) { SetSolverEdge(scene, "Set solver End frame at current", OBJ_ENDF, OBJ_AUTOEND); },
       [](MrvI& scene) { return HasWorkingObject(scene) && SolverEnd(scene) != Focus(scene).CurrentFrame(); }},
      {IDM_TBAR_PBENTIRE,
       [](MrvI& scene) {
         // The previous range is not remembered here, so "Restore playback to previous" still
         // returns to the range stored last.
         UiState(scene).playStart = ShotStart(scene);
         UiState(scene).playEnd = ShotEnd(scene);
       },
       [](MrvI& scene) {
         return UiState(scene).playStart != ShotStart(scene) || UiState(scene).playEnd != ShotEnd(scene);
       }},
      Always(IDM_TBAR_PBPRIOR, [](MrvI& scene) { RestorePlayback(scene, SavedPlaybackRanges::kPrevious); }),
      Always(IDM_TBAR_SETPBVIS, SetPlaybackToVisible),
      {IDM_TBAR_GOTOPBSTART, [](MrvI& scene) { Focus(scene).SetFrame(UiState(scene).playStart); },
       [](MrvI& scene) { return UiState(scene).playStart != Focus(scene).CurrentFrame(); }},
      {IDM_TBAR_GOTOPBEND, [](MrvI& scene) { Focus(scene).SetFrame(UiState(scene).playEnd); },
       [](MrvI& scene) { return UiState(scene).playEnd != Focus(scene).CurrentFrame(); }},
  };
  for (int slot = 0; slot < 4; ++slot) {
    // The slot is captured by value, since the command runs long after the loop variable is gone.
    commands.push_back(Always(kSaveIds[slot], [slot](MrvI& scene) {
      RecordUsage("SaveTBarRange" + std::to_string(slot + 1));
      SavedPlaybackRanges& saved = Saved(scene);
      // Saving writes the live range to the "previous" slot as well, so restoring the previous
      // range right after a save gives the range just saved.
      for (const int kept : {slot, SavedPlaybackRanges::kPrevious}) {
        saved.savedPlayStart[size_t(kept)] = UiState(scene).playStart;
        saved.savedPlayEnd[size_t(kept)] = UiState(scene).playEnd;
      }
    }));
    commands.push_back(Always(kRestoreIds[slot], [slot](MrvI& scene) { RestorePlayback(scene, slot); }));
  }
  return commands;
}

}  // namespace

void RegisterTimeBarCommands() {
  // Builds the label records at registration instead of at the first menu.
  Records();
  RegisterCommands(BarCommands());
}

void ZoomTimeBarToPlayback(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  const int width = TimeBarWidth(scene);
  if (width > 0) {
    // Both ends are shown, hence the added 1. For frames 50 to 149 in 1000 pixels the scale is 10
    // and the offset -500, so frame 50 begins at pixel 0 and frame 149 ends at the right edge. The
    // lower limit of 1 keeps the divisor positive.
    state.timeBarPixelsPerFrame = double(width) / std::max(1, UiState(scene).playEnd - UiState(scene).playStart + 1);
    // A half pixel goes to the even one, as the offset taken from the view state does.
    state.timeBarOffset = int(std::nearbyint(-UiState(scene).playStart * state.timeBarPixelsPerFrame));
  }
  // Done even when the width is 0 and the zoom was left as it was.
  KeepFrameInPlayback(scene);
}

MenuItem TimeBar::MakeMenuItem(int id, bool enabled) {
  // The main window is looked up when the item is chosen, not when it is made. The scene is held
  // by reference and must outlive the item.
  MrvI& scene = ShownScene();
  return MenuItem(
      Label(id), [&scene, id] { SendMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(id)); }, id, enabled);
}

MenuItems TimeBar::MakeMenuItemList(std::initializer_list<int> ids) {
  MenuItems items;
  // Used for the save and restore commands, which have no enabling test to ask.
  for (const int id : ids) items.push_back(MakeMenuItem(id, true));
  return items;
}

namespace {

// Without a shot the clamped click is frame 0, so the shot test is what disables the item then.
bool HasShotAndFrameIsNot(MrvI& scene, int frame) { return HasShot(scene) && frame != Focus(scene).CurrentFrame(); }

}  // namespace

MenuItems TimeBar::MakeNavigateMenuItems(int clicked) {
  MrvI& scene = ShownScene();
  // For a shot of 10 to 90, a click at 120 gives 90. The value is fixed while the menu is built,
  // so moving the pointer to the item does not change it.
  const int inShot = std::clamp(clicked, ShotStart(scene), ShotEnd(scene));
  return {MenuItem(
      Label(IDM_TBAR_GOTOCLICK),
      [&scene, inShot] {
        Focus(scene).SetFrame(inShot);
        // This item does not pass through the main window's command, so it asks for the redraw
        // itself.
        Windows(scene).RedrawAll();
      },
      IDM_TBAR_GOTOCLICK, HasShotAndFrameIsNot(scene, inShot))};
}

MenuItems TimeBar::MakeSetShotMenuItems(int clicked) {
  MrvI& scene = ShownScene();
  const bool hasShot = HasShot(scene);
  // For a shot of 10 to 50 in 100 frames of footage, a click at 70 offers 50 as the new start and
  // 70 as the new end, and a click at -5 offers 0 and 10. The inner maximum below keeps the upper
  // limit from falling under the lower one, as std::clamp requires, when the start lies past the
  // footage.
  const int start = ShotStart(scene), end = ShotEnd(scene);
  // The clicked shot edge is clamped so that the shot keeps at least one frame.
  const int newStart = std::clamp(clicked, 0, end),
            newEnd = std::clamp(clicked, start, std::max(start, ShotLastFrame(scene)));
  return {MenuItem(
              Label(IDM_TBAR_STARTSHOTATCLICK),
              [&scene, newStart] {
                UiState(scene).playStart = std::max(newStart, UiState(scene).playStart);
                SetShotEdge(scene, "Set shot start to click", true, newStart);
                // The current frame moves only if the new start has left it outside the shot.
                if (Focus(scene).CurrentFrame() < newStart) Focus(scene).SetFrame(newStart);
                Windows(scene).RedrawAll();
              },
              IDM_TBAR_STARTSHOTATCLICK, hasShot && newStart != start),
          MenuItem(
              Label(IDM_TBAR_ENDSHOTATCLICK),
              [&scene, newEnd] {
                UiState(scene).playEnd = std::min(newEnd, UiState(scene).playEnd);
                SetShotEdge(scene, "Set shot end to click", false, newEnd);
                if (newEnd < Focus(scene).CurrentFrame()) Focus(scene).SetFrame(newEnd);
                Windows(scene).RedrawAll();
              },
              IDM_TBAR_ENDSHOTATCLICK, hasShot && newEnd != end)};
}

MenuItems TimeBar::MakeRangeMenuItems() {
  return {MenuItem(
      Label(IDM_TBAR_ZOOM2PLAY),
      [this] {
        ZoomTimeBarToPlayback(ShownScene());
        Windows(ShownScene()).RedrawAll();
      },
      IDM_TBAR_ZOOM2PLAY)};
}

MenuItems TimeBar::MakeSetPlaybackShotMenuItems(int clicked) {
  MrvI& scene = ShownScene();
  const int inShot = std::clamp(clicked, ShotStart(scene), ShotEnd(scene));
  return {MenuItem(
              Label(IDM_TBAR_STARTPBCLICK),
              [&scene, inShot] {
                UiState(scene).playStart = inShot;
                // The end follows a start set beyond it; the other item does the same for the
                // start, so the range stays in order.
                UiState(scene).playEnd = std::max(UiState(scene).playEnd, inShot);
                Windows(scene).RedrawAll();
              },
              IDM_TBAR_STARTPBCLICK, inShot != UiState(scene).playStart),
          MenuItem(
              Label(IDM_TBAR_ENDPBCLICK),
              [&scene, inShot] {
                UiState(scene).playEnd = inShot;
                UiState(scene).playStart = std::min(UiState(scene).playStart, inShot);
                Windows(scene).RedrawAll();
              },
              IDM_TBAR_ENDPBCLICK, inShot != UiState(scene).playEnd)};
}

MenuItems TimeBar::ClickedFrameActions(int clicked) {
  MrvI& scene = ShownScene();
  const bool hasShot = HasShot(scene);
  // The main window's commands, each enabled as the command is.
  const auto commands = [&](std::initializer_list<int> ids) {
    MenuItems items;
    // The enabled state is that of the moment the menu is built.
    for (const int id : ids) items.push_back(MakeMenuItem(id, IsCommandEnabled(scene, id)));
    return items;
  };
  MenuItems items;
  MenuItems moves = MakeNavigateMenuItems(clicked);
  // The main window's Rewind and To end stay enabled everywhere else; here they say whether they would move.
  for (MenuItem& item : commands({IDM_VIEW_REWIND, IDM_VIEW_TOEND})) moves.push_back(std::move(item));
  // Index 0 is the single item from MakeNavigateMenuItems, so Rewind is 1 and To end is 2. Another
  // item added there would shift these indices.
  moves[1].enabled = moves[1].enabled && hasShot && ShotStart(scene) != Focus(scene).CurrentFrame();
  moves[2].enabled = moves[2].enabled && hasShot && ShotEnd(scene) != Focus(scene).CurrentFrame();
  AppendMenuSection(items, moves);
  AppendMenuSection(
      items, commands({IDM_TBAR_STARTSHOTATCURR, IDM_TBAR_ENDSHOTATCURRENT, IDM_TBAR_STARTPBCURR, IDM_TBAR_ENDPBCURR}));
  MenuItems shotItems = MakeSetShotMenuItems(clicked);
  for (MenuItem& item : commands({IDM_TBAR_SETSHOTPLAYBACK, IDM_TBAR_WHOLESHOT})) shotItems.push_back(std::move(item));
  AppendMenuSection(items, shotItems);
  AppendMenuSection(items, commands({IDM_TBAR_GOTOBEG, IDM_TBAR_GOTOEND, IDM_TBAR_SETBEGCURR, IDM_TBAR_SETENDCURR}));
  MenuItems background = commands({IDM_VIEW_TBCACHE, IDM_VIEW_TBTKCOUNT});
  // These two choose what the background shows, so they carry a check mark; the other items are
  // plain actions.
  for (MenuItem& item : background) item.checked = IsCommandChecked(scene, item.id);
  AppendMenuSection(items, background);
  AppendMenuSection(items, commands({IDM_VIEW_RESETTIME, IDM_TBAR_PBENTIRE}));
  AppendMenuSection(items, MakeMenuItemList({IDM_TBAR_SAVE1, IDM_TBAR_SAVE2, IDM_TBAR_SAVE3, IDM_TBAR_SAVE4}));
  AppendMenuSection(items, MakeMenuItemList({IDM_TBAR_PBPRIOR, IDM_TBAR_RESTORE1, IDM_TBAR_RESTORE2, IDM_TBAR_RESTORE3,
                                             IDM_TBAR_RESTORE4}));
  MenuItems range = commands({IDM_TBAR_SETPBVIS});
  for (MenuItem& item : MakeRangeMenuItems()) range.push_back(std::move(item));
  AppendMenuSection(items, range);
  AppendMenuSection(items, MakeSetPlaybackShotMenuItems(clicked));
  AppendMenuSection(items, commands({IDM_TBAR_GOTOPBSTART, IDM_TBAR_GOTOPBEND}));
  return items;
}

MenuItems TimeBar::GetActions(IPoint point) { return ClickedFrameActions(FrameAt(point.x)); }

/// The names that keys know the menu's items by; "To end" is "To End" there.
std::vector<std::pair<int, std::string>> TimeBarKeyActions() {
  std::vector<std::pair<int, std::string>> actions;
  // The English label is used, not the translated one, so a key's name does not depend on the
  // interface language.
  for (const auto& [id, label] : kLabels)
    actions.emplace_back(id, std::string("TimeBar/") + (id == IDM_VIEW_TOEND ? "To End" : label));
  return actions;
}
