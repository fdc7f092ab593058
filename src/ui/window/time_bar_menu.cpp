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
#include "scene/items/mrvi.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_bar.h"

namespace {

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
  static const std::deque<TipRecord> records = [] {
    std::deque<TipRecord> made;
    for (const auto& [id, label] : kLabels) made.emplace_back(label, label);
    return made;
  }();
  return records;
}

std::string Label(int id) {
  for (size_t row = 0; row < std::size(kLabels); ++row)
    if (kLabels[row].first == id) return Records()[row].Get().translated;
  return {};
}

constexpr int kSaveIds[] = {IDM_TBAR_SAVE1, IDM_TBAR_SAVE2, IDM_TBAR_SAVE3, IDM_TBAR_SAVE4};
constexpr int kRestoreIds[] = {IDM_TBAR_RESTORE1, IDM_TBAR_RESTORE2, IDM_TBAR_RESTORE3, IDM_TBAR_RESTORE4};

bool HasShot(MrvI& scene) { return scene.ActiveShot() >= 0 && scene.ActiveShot() < scene.Count(SHOT); }
int ShotStart(MrvI& scene) { return HasShot(scene) ? scene.GetShotStart(scene.ActiveShot()) : 0; }
int ShotEnd(MrvI& scene) { return HasShot(scene) ? scene.GetShotEnd(scene.ActiveShot()) : 0; }
/// The last frame that the shot's footage has.
int ShotLastFrame(MrvI& scene) {
  return HasShot(scene) ? std::max(0, scene.Get<int>(SHOT, scene.ActiveShot(), SHOT_FRAMECNT) - 1) : 0;
}

bool HasWorkingObject(MrvI& scene) {
  const int object = scene.GetWorkingObject();
  return object >= 0 && object < scene.Count(OBJECT);
}
int SolverBegin(MrvI& scene) { return scene.Get<int>(OBJECT, scene.GetWorkingObject(), OBJ_STARTF); }
int SolverEnd(MrvI& scene) { return scene.Get<int>(OBJECT, scene.GetWorkingObject(), OBJ_ENDF); }

SavedPlaybackRanges& Saved(MrvI& scene) { return scene.Attached<SavedPlaybackRanges>(); }

/// A current frame outside the playback range moves to the end that playback starts from.
void KeepFrameInPlayback(MrvI& scene) {
  const int frame = scene.CurrentFrame();
  if (frame < scene.playStart || frame > scene.playEnd)
    scene.SetFrame(scene.pbrate >= 0 ? scene.playStart : scene.playEnd);
}

/// Sets the playback range, clipped to the shot. A range that lies wholly outside the shot gives the whole shot.
void SetPlayback(MrvI& scene, int start, int end) {
  const int first = ShotStart(scene), last = ShotEnd(scene);
  start = std::max(first, start), end = std::min(last, end);
  if (start > end) start = first, end = last;
  scene.playStart = start, scene.playEnd = end;
}

void RememberPlayback(MrvI& scene) {
  SavedPlaybackRanges& saved = Saved(scene);
  saved.starts[SavedPlaybackRanges::kPrevious] = scene.playStart;
  saved.ends[SavedPlaybackRanges::kPrevious] = scene.playEnd;
}

void RestorePlayback(MrvI& scene, int slot) {
  const SavedPlaybackRanges& saved = Saved(scene);
  const int start = saved.starts[size_t(slot)], end = saved.ends[size_t(slot)];
  if (slot != SavedPlaybackRanges::kPrevious) RememberPlayback(scene);
  SetPlayback(scene, start, end);
  KeepFrameInPlayback(scene);
}

/// One shot edge as one undo step.
void SetShotEdge(MrvI& scene, const char* name, bool start, int frame) {
  const int shot = scene.ActiveShot();
  SceneTransaction transaction(scene);
  if (start)
    scene.SetShotStart(shot, frame);
  else
    scene.SetShotEnd(shot, frame);
  transaction.Accept(name);
}

void SetShotRange(MrvI& scene, const char* name, int start, int end) {
  const int shot = scene.ActiveShot();
  SceneTransaction transaction(scene);
  scene.SetShotStart(shot, start);
  scene.SetShotEnd(shot, end);
  transaction.Accept(name);
  KeepFrameInPlayback(scene);
}

/// The solver's begin or end frame of the working object, chosen by hand from now on.
void SetSolverEdge(MrvI& scene, const char* name, int frameAttribute, int automaticAttribute) {
  const int object = scene.GetWorkingObject();
  SceneTransaction transaction(scene);
  scene.Put(scene.CurrentFrame(), OBJECT, object, frameAttribute);
  scene.Put(0, OBJECT, object, automaticAttribute);
  transaction.Accept(name);
}

int TimeBarWidth(MrvI& scene) {
  const MainWindowState& state = WindowState(scene);
  const HWND window = state.timeBarWindow ? state.timeBarWindow : state.contentWindow;
  if (!window) return 0;
  const RECT client = GetClientRect(window);
  return client.right - client.left;
}

void SetPlaybackToVisible(MrvI& scene) {
  const MainWindowState& state = WindowState(scene);
  const auto frameAt = [&state](int x) {
    return int(std::floor((x - state.timeBarOffset) / state.timeBarPixelsPerFrame));
  };
  RememberPlayback(scene);
  SetPlayback(scene, frameAt(0), frameAt(TimeBarWidth(scene)));
  ZoomTimeBarToPlayback(scene);
}

Command Always(int id, std::function<void(MrvI&)> run) { return {id, std::move(run)}; }

std::vector<Command> BarCommands() {
  std::vector<Command> commands{
      {IDM_TBAR_STARTSHOTATCURR,
       [](MrvI& scene) {
         scene.playStart = std::max(scene.playStart, scene.CurrentFrame());
         SetShotEdge(scene, "Set shot start at current", true, scene.CurrentFrame());
       },
       // A start past the end would leave the shot without frames.
       [](MrvI& scene) {
         return HasShot(scene) && ShotStart(scene) != scene.CurrentFrame() && scene.CurrentFrame() <= ShotEnd(scene);
       }},
      {IDM_TBAR_ENDSHOTATCURRENT,
       [](MrvI& scene) {
         scene.playEnd = std::min(scene.playEnd, scene.CurrentFrame());
         SetShotEdge(scene, "Set shot end at current", false, scene.CurrentFrame());
       },
       [](MrvI& scene) {
         return HasShot(scene) && ShotEnd(scene) != scene.CurrentFrame() && scene.CurrentFrame() >= ShotStart(scene);
       }},
      {IDM_TBAR_STARTPBCURR,
       [](MrvI& scene) {
         scene.playStart = scene.CurrentFrame();
         scene.playEnd = std::max(scene.playEnd, scene.playStart);
       },
       [](MrvI& scene) { return scene.playStart != scene.CurrentFrame(); }},
      {IDM_TBAR_ENDPBCURR,
       [](MrvI& scene) {
         scene.playEnd = scene.CurrentFrame();
         scene.playStart = std::min(scene.playStart, scene.playEnd);
       },
       [](MrvI& scene) { return scene.playEnd != scene.CurrentFrame(); }},
      {IDM_TBAR_SETSHOTPLAYBACK,
       [](MrvI& scene) { SetShotRange(scene, "Set shot range to playback", scene.playStart, scene.playEnd); },
       [](MrvI& scene) { return HasShot(scene) && scene.playStart <= scene.playEnd; }},
      {IDM_TBAR_WHOLESHOT, [](MrvI& scene) { SetShotRange(scene, "Set shot to full length", 0, ShotLastFrame(scene)); },
       [](MrvI& scene) { return HasShot(scene); }},
      {IDM_TBAR_GOTOBEG, [](MrvI& scene) { scene.SetFrame(SolverBegin(scene)); },
       [](MrvI& scene) { return HasWorkingObject(scene) && SolverBegin(scene) != scene.CurrentFrame(); }},
      {IDM_TBAR_GOTOEND, [](MrvI& scene) { scene.SetFrame(SolverEnd(scene)); },
       [](MrvI& scene) { return HasWorkingObject(scene) && SolverEnd(scene) != scene.CurrentFrame(); }},
      {IDM_TBAR_SETBEGCURR,
       [](MrvI& scene) { SetSolverEdge(scene, "Set solver Begin frame at current", OBJ_STARTF, OBJ_AUTOBEG); },
       [](MrvI& scene) { return HasWorkingObject(scene) && SolverBegin(scene) != scene.CurrentFrame(); }},
      {IDM_TBAR_SETENDCURR,
       [](MrvI& scene) { SetSolverEdge(scene, "Set solver End frame at current", OBJ_ENDF, OBJ_AUTOEND); },
       [](MrvI& scene) { return HasWorkingObject(scene) && SolverEnd(scene) != scene.CurrentFrame(); }},
      {IDM_TBAR_PBENTIRE,
       [](MrvI& scene) {
         scene.playStart = ShotStart(scene);
         scene.playEnd = ShotEnd(scene);
       },
       [](MrvI& scene) { return scene.playStart != ShotStart(scene) || scene.playEnd != ShotEnd(scene); }},
      Always(IDM_TBAR_PBPRIOR, [](MrvI& scene) { RestorePlayback(scene, SavedPlaybackRanges::kPrevious); }),
      Always(IDM_TBAR_SETPBVIS, SetPlaybackToVisible),
      {IDM_TBAR_GOTOPBSTART, [](MrvI& scene) { scene.SetFrame(scene.playStart); },
       [](MrvI& scene) { return scene.playStart != scene.CurrentFrame(); }},
      {IDM_TBAR_GOTOPBEND, [](MrvI& scene) { scene.SetFrame(scene.playEnd); },
       [](MrvI& scene) { return scene.playEnd != scene.CurrentFrame(); }},
  };
  for (int slot = 0; slot < 4; ++slot) {
    commands.push_back(Always(kSaveIds[slot], [slot](MrvI& scene) {
      RecordUsage("SaveTBarRange" + std::to_string(slot + 1));
      SavedPlaybackRanges& saved = Saved(scene);
      for (const int kept : {slot, SavedPlaybackRanges::kPrevious}) {
        saved.starts[size_t(kept)] = scene.playStart;
        saved.ends[size_t(kept)] = scene.playEnd;
      }
    }));
    commands.push_back(Always(kRestoreIds[slot], [slot](MrvI& scene) { RestorePlayback(scene, slot); }));
  }
  return commands;
}

}  // namespace

void RegisterTimeBarCommands() {
  Records();
  RegisterCommands(BarCommands());
}

void ZoomTimeBarToPlayback(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  const int width = TimeBarWidth(scene);
  if (width > 0) {
    state.timeBarPixelsPerFrame = double(width) / std::max(1, scene.playEnd - scene.playStart + 1);
    state.timeBarOffset = int(std::lround(-scene.playStart * state.timeBarPixelsPerFrame));
  }
  KeepFrameInPlayback(scene);
}

namespace {

/// An item that the main window carries out, enabled as its command is.
MenuItem CommandItem(MrvI& scene, int id) {
  MenuItem item(
      Label(id), [&scene, id] { SendMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(id)); }, id,
      IsCommandEnabled(scene, id));
  item.checked = IsCommandChecked(scene, id);
  return item;
}

MenuItems CommandItems(MrvI& scene, std::initializer_list<int> ids) {
  MenuItems items;
  for (const int id : ids) items.push_back(CommandItem(scene, id));
  return items;
}

}  // namespace

MenuItems TimeBar::ClickedFrameActions(int clicked) {
  MrvI& scene = scene_;
  const bool hasShot = HasShot(scene);
  const int start = ShotStart(scene), end = ShotEnd(scene);
  const int inShot = std::clamp(clicked, start, end);
  const auto redraw = [&scene] { scene.RedrawAll(); };
  MenuItems items;
  items.emplace_back(
      Label(IDM_TBAR_GOTOCLICK), [&scene, inShot, redraw] { scene.SetFrame(inShot), redraw(); }, IDM_TBAR_GOTOCLICK,
      hasShot && inShot != scene.CurrentFrame());
  // The main window's Rewind and To end stay enabled everywhere else; here they say whether they would move.
  MenuItems ends = CommandItems(scene, {IDM_VIEW_REWIND, IDM_VIEW_TOEND});
  ends[0].enabled = ends[0].enabled && hasShot && start != scene.CurrentFrame();
  ends[1].enabled = ends[1].enabled && hasShot && end != scene.CurrentFrame();
  AppendMenuSection(items, ends);
  AppendMenuSection(items, CommandItems(scene, {IDM_TBAR_STARTSHOTATCURR, IDM_TBAR_ENDSHOTATCURRENT,
                                                IDM_TBAR_STARTPBCURR, IDM_TBAR_ENDPBCURR}));
  // The clicked shot edge is clamped so that the shot keeps at least one frame.
  const int newStart = std::clamp(clicked, 0, end),
            newEnd = std::clamp(clicked, start, std::max(start, ShotLastFrame(scene)));
  MenuItems shotItems{
      MenuItem(
          Label(IDM_TBAR_STARTSHOTATCLICK),
          [&scene, newStart, redraw] {
            scene.playStart = std::max(newStart, scene.playStart);
            SetShotEdge(scene, "Set shot start to click", true, newStart);
            if (scene.CurrentFrame() < newStart) scene.SetFrame(newStart);
            redraw();
          },
          IDM_TBAR_STARTSHOTATCLICK, hasShot && newStart != start),
      MenuItem(
          Label(IDM_TBAR_ENDSHOTATCLICK),
          [&scene, newEnd, redraw] {
            scene.playEnd = std::min(newEnd, scene.playEnd);
            SetShotEdge(scene, "Set shot end to click", false, newEnd);
            if (newEnd < scene.CurrentFrame()) scene.SetFrame(newEnd);
            redraw();
          },
          IDM_TBAR_ENDSHOTATCLICK, hasShot && newEnd != end),
  };
  for (const int id : {IDM_TBAR_SETSHOTPLAYBACK, IDM_TBAR_WHOLESHOT}) shotItems.push_back(CommandItem(scene, id));
  AppendMenuSection(items, shotItems);
  AppendMenuSection(
      items, CommandItems(scene, {IDM_TBAR_GOTOBEG, IDM_TBAR_GOTOEND, IDM_TBAR_SETBEGCURR, IDM_TBAR_SETENDCURR}));
  AppendMenuSection(items, CommandItems(scene, {IDM_VIEW_TBCACHE, IDM_VIEW_TBTKCOUNT}));
  AppendMenuSection(items, CommandItems(scene, {IDM_VIEW_RESETTIME, IDM_TBAR_PBENTIRE}));
  AppendMenuSection(items, CommandItems(scene, {IDM_TBAR_SAVE1, IDM_TBAR_SAVE2, IDM_TBAR_SAVE3, IDM_TBAR_SAVE4}));
  AppendMenuSection(items, CommandItems(scene, {IDM_TBAR_PBPRIOR, IDM_TBAR_RESTORE1, IDM_TBAR_RESTORE2,
                                                IDM_TBAR_RESTORE3, IDM_TBAR_RESTORE4}));
  AppendMenuSection(items, MenuItems{CommandItem(scene, IDM_TBAR_SETPBVIS), MenuItem(
                                                                                Label(IDM_TBAR_ZOOM2PLAY),
                                                                                [this] {
                                                                                  ZoomTimeBarToPlayback(scene_);
                                                                                  scene_.RedrawAll();
                                                                                },
                                                                                IDM_TBAR_ZOOM2PLAY)});
  AppendMenuSection(items, MenuItems{MenuItem(
                                         Label(IDM_TBAR_STARTPBCLICK),
                                         [&scene, inShot, redraw] {
                                           scene.playStart = inShot;
                                           scene.playEnd = std::max(scene.playEnd, inShot);
                                           redraw();
                                         },
                                         IDM_TBAR_STARTPBCLICK, inShot != scene.playStart),
                                     MenuItem(
                                         Label(IDM_TBAR_ENDPBCLICK),
                                         [&scene, inShot, redraw] {
                                           scene.playEnd = inShot;
                                           scene.playStart = std::min(scene.playStart, inShot);
                                           redraw();
                                         },
                                         IDM_TBAR_ENDPBCLICK, inShot != scene.playEnd)});
  AppendMenuSection(items, CommandItems(scene, {IDM_TBAR_GOTOPBSTART, IDM_TBAR_GOTOPBEND}));
  return items;
}

MenuItems TimeBar::GetActions(IPoint point) { return ClickedFrameActions(FrameAt(point.x)); }

/// The names that keys know the menu's items by; "To end" is "To End" there.
std::vector<std::pair<int, std::string>> TimeBarKeyActions() {
  std::vector<std::pair<int, std::string>> actions;
  for (const auto& [id, label] : kLabels)
    actions.emplace_back(id, std::string("TimeBar/") + (id == IDM_VIEW_TOEND ? "To End" : label));
  return actions;
}
