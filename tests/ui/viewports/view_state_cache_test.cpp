/*
 * Checks the view-state cache, which keeps a preset entry for a window with its placement, its
 * open state and the window's own settings. The tests open host windows or feed in old text lines,
 * run a cache operation, then read the entries back as children of the cache's holder preset. The
 * fixture empties that holder and zeroes a shared save counter before each test, so child indexes
 * and counts can be compared with fixed numbers. Several tests also compare the latest undo name,
 * so helper transactions that change nothing must leave the undo history alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/scene.h"
#include "script/driver/run_script.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "ui/tracking/advanced_features.h"
#include "ui/window/file_commands.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"

namespace {

using namespace drive;

// Counts the WM_SAVEVIEWSTATE messages that reach CountingProc. It sits at file scope because a
// window procedure is a plain function with no fixture to hold state, so SetUp has to reset it for
// each test.
int savesAsked = 0;

// Stands in for a window with settings of its own. The count goes up before the edit is tried, so
// a save the cache refuses is still counted as asked for.
LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SAVEVIEWSTATE) {
    ++savesAsked;
    ViewStateEdit edit;
    if (VuCache::SaveViewState(edit, window)) edit.SetDouble("zoom", 2.5);
    return 1;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class ViewStateCacheTest : public AppTest {
 protected:
  // Fetches the holder inside a transaction, since the call may have to create it. When it already
  // exists the accepted transaction changes nothing, and the tests that look up an entry before
  // reading UndoName() rely on that leaving no undo step.
  WFPreset& Holder() {
    PresetTransaction transaction;
    WFPreset* holder = VuCache::Holder();
    transaction.Accept("Make holder");
    return *holder;
  }
  void Clear() {
    PresetTransaction transaction;
    VuCache::Holder()->RemoveAllChildren();
    transaction.Accept("Clear view state");
  }
  // Looks an entry up by display name and gives null when there is none. Instances of one window
  // kind share a name, so tests with several instances go by child index instead.
  WFPreset* Named(std::string_view name) {
    const int index = Holder().FindChildByName(name);
    return index < 0 ? nullptr : &Holder().Child(index);
  }
  // Whole numbers are stored as WFVT_dbl values, so that is the type checked here. A missing value
  // or one of another type gives nullopt, which makes a comparison with a number fail instead of
  // crash.
  static std::optional<int> Int(const WFPreset& entry, std::string_view name) {
    const WFValue* value = entry.GetValue(name);
    return value && value->Type() == WFVT_dbl ? value->AsInt() : std::nullopt;
  }
  // Gives null both when the HWND value is absent and when it is zero, so a null result means only
  // that no window is recorded.
  static HWND Window(const WFPreset& entry) {
    const WFValue* value = entry.GetValue("HWND");
    return value ? reinterpret_cast<HWND>(value->AsWindow().value_or(0)) : nullptr;
  }
  // Makes a host window and records it as opened. The edit is local, so it has ended by the time
  // the caller reads the entry or starts another operation.
  HWND Open(int menuId, int instance, bool floating, WNDPROC procedure = CountingProc) {
    const HWND window = MakeHost(300, 200, procedure);
    ViewStateEdit edit;
    EXPECT_TRUE(VuCache::OpenView(edit, menuId, instance, floating, window));
    return window;
  }
  // The base fixture is set up first because Clear() already works on presets. The counter is
  // zeroed last, so a save asked for during set-up is not counted.
  void SetUp() override {
    AppTest::SetUp();
    Clear();
    savesAsked = 0;
  }
  /// Gives the user's settings an entry for the main window marked 7, and returns its name (empty when none).
  std::string MarkAUserEntry() {
    {
      ViewStateEdit edit;
      VuCache::OpenView(edit, IDM_FILE_OPEN, 0, false, mainWindow());
    }
    VuCache::CopyToSource(WFSRC_USER, false);
    WFPreset& user = *VuCache::Holder(WFSRC_USER);
    if (user.ChildCount() == 0) return {};
    PresetTransaction transaction;
    user.Child(0).SetIntValue("marker", 7);
    transaction.Accept("Mark");
    return user.Child(0).Name();
  }
};

TEST_F(ViewStateCacheTest, EachWindowKindAndInstanceHasOneNamedEntry) {
  const HWND graph = Open(IDM_LAUNCH_GREDIT, 0, true);
  const WFPreset* entry = Named("Graph Editor");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Type(), "Viewport Setting");
  EXPECT_EQ(Int(*entry, "MenuID"), IDM_LAUNCH_GREDIT);
  EXPECT_EQ(Int(*entry, "InstanceNumber"), 0);
  // FloatingState takes three values in these tests: 2 for open and floating, 0 for docked, and 1
  // for a floating window that has been closed.
  EXPECT_EQ(Int(*entry, "FloatingState"), 2);
  EXPECT_EQ(Window(*entry), graph);

  // Opening it again, docked, reuses the entry.
  const HWND again = Open(IDM_LAUNCH_GREDIT, 0, false);
  EXPECT_EQ(Holder().ChildCount(), 1);
  EXPECT_EQ(Int(*entry, "FloatingState"), 0);
  EXPECT_EQ(Window(*entry), again);

  Open(IDM_LAUNCH_GREDIT, 1, true);
  // This id has no display name, so the entry is named after the number itself: MenuID41000.
  Open(41000, 0, false);
  {
    ViewStateEdit edit;
    EXPECT_TRUE(VuCache::OpenScriptView(edit, "Tidy Up", IDM_SCRIPT_RUNPYTHON, true, MakeHost()));
  }
  // The crash report names the script whose window opened, in a category that outlives the text it was made from.
  const std::vector<CrashBreadcrumbRecord> crumbs = CrashBreadcrumbRecords();
  EXPECT_TRUE(std::ranges::any_of(crumbs, [](const CrashBreadcrumbRecord& c) {
    return c.category == "opening_Tidy Up" && c.type == "user" && c.level == "info" && c.text.starts_with("IDM_");
  }));
  // Five opens give four entries: graph editor 0 (opened twice), graph editor 1, menu id 41000 and
  // the script. Children stand in the order they were first opened.
  ASSERT_EQ(Holder().ChildCount(), 4);
  EXPECT_EQ(Holder().Child(1).Name(), "Graph Editor");
  EXPECT_EQ(Int(Holder().Child(1), "InstanceNumber"), 1);
  EXPECT_EQ(Holder().Child(2).Name(), "MenuID41000");
  ASSERT_NE(Named("Script: Tidy Up"), nullptr);
  // A script's entry is told apart by its title, so it carries -1 in place of an instance number.
  EXPECT_EQ(Int(*Named("Script: Tidy Up"), "InstanceNumber"), -1);

  EXPECT_TRUE(VuCache::IsViewOpen(IDM_LAUNCH_GREDIT, 1));
  // The instance 7 passed here matches nothing stored, yet the view is found, because the title
  // decides for scripts.
  EXPECT_TRUE(VuCache::IsViewOpen(IDM_SCRIPT_RUNPYTHON, 7, "Tidy Up"));
  EXPECT_FALSE(VuCache::IsViewOpen(IDM_LAUNCH_GREDIT, 2));
  EXPECT_EQ(VuCache::InstanceOfWindow(again), 0);
  // The main window was never opened through the cache in this test, so it has no entry, and -1 is
  // the answer for an unknown window.
  EXPECT_EQ(VuCache::InstanceOfWindow(mainWindow()), -1);
  EXPECT_EQ(VuCache::FindEntryByMenuId(41000), &Holder().Child(2));
  // Each open was one undo step.
  EXPECT_EQ(PresetStore().UndoName(), "Opening window state");
}

TEST_F(ViewStateCacheTest, SavingKeepsThePlacementAndRewritesTheWindowsOwnSettings) {
  const HWND docked = Open(IDM_LAUNCH_GREDIT, 0, false);
  const HWND floating = Open(IDM_LAUNCH_PERSP, 0, true);
  // Both entries start with the same made-up placement and a leftover setting, so any difference
  // after the save comes from how docked and floating windows are treated.
  for (const HWND window : {docked, floating}) {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::UpdateViewState(edit, window));
    edit.SetRect("placement", {1, 2, 3, 4});
    edit.SetDouble("old_setting", 7);
  }
  // Moved after the placement was stored, so the live frame and the stored rectangle disagree and
  // the test can tell which one the save kept.
  MoveWindow(floating, 120, 90, 320, 240, false);
  VuCache::SaveAllWindowState();
  EXPECT_EQ(savesAsked, 2);
  EXPECT_EQ(PresetStore().UndoName(), "Save all window state");

  const WFPreset& dockedEntry = *Named("Graph Editor");
  // The save starts the window's own settings afresh: only what the window writes in answer to the
  // message, here zoom, remains.
  EXPECT_EQ(dockedEntry.GetValue("old_setting"), nullptr);
  // A docked window's frame is not measured, so the stored 1, 2, 3, 4 survives and no dpi is
  // added.
  EXPECT_EQ(dockedEntry.GetValue("placement")->AsRect(), (MvRect{1, 2, 3, 4}));
  EXPECT_EQ(dockedEntry.GetValue("dpi"), nullptr);
  EXPECT_DOUBLE_EQ(dockedEntry.GetValue("zoom")->AsDouble().value_or(0), 2.5);

  const WFPreset& floatingEntry = *Named("Perspective View");
  RECT frame{};
  GetWindowRect(floating, &frame);
  EXPECT_EQ(floatingEntry.GetValue("placement")->AsRect(), (MvRect{frame.left, frame.top, frame.right, frame.bottom}));
  RECT display{};
  // The expected monitor is the one under the centre of the frame. For a frame at 120,90 of 320 x
  // 240 that is the point 280,210.
  GetDisplayRectAtPoint({(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2}, &display);
  EXPECT_EQ(floatingEntry.GetValue("monitor")->AsRect(),
            (MvRect{display.left, display.top, display.right, display.bottom}));
  EXPECT_NE(floatingEntry.GetValue("usable"), nullptr);
  EXPECT_EQ(Int(floatingEntry, "dpi"), 96);
}

// The script's progress dialog, which the view-state cache knows only through the toolkit, records where it is when
// all window state is saved while it runs, and opens where it was closed.
TEST_F(ViewStateCacheTest, TheCancellableProgressDialogReopensWhereItWasClosed) {
  const TempFolder folder;
  const std::string script = folder.Write("long.tsl", R"(//TESSELT Long Run
function work() while (!Cancellable.pleaseCancel) ; end return 1 end
Scene.CancellableCall("work")
)");
  std::optional<MvRect> savedWhileOpen;
  // Runs the script once and returns the dialog's frame as it was just before cancelling. With a
  // point, the dialog is moved there and saved while open; without one it is only measured.
  const auto run = [&](std::optional<POINT> moveTo) {
    RECT seen{};
    drive::WhenModal([&] {
      const HWND dialog = drive::FindTopLevel("work");
      // If the modal window is not the expected dialog, Escape is sent to it and the frame stays
      // all zero, so the position checks fail.
      if (!dialog) return drive::Key(VK_ESCAPE);
      if (moveTo) {
        // SWP_NOSIZE makes the two zero sizes ignored, so only the position changes and the width
        // can be compared between runs.
        SetWindowPos(dialog, nullptr, moveTo->x, moveTo->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        VuCache::SaveAllWindowState();
        if (const WFPreset* entry = VuCache::FindEntryByMenuId(IDD_CANCELLABLE))
          if (const WFValue* placement = entry->GetValue("placement")) savedWhileOpen = placement->AsRect();
      }
      // The frame must be read before the cancel command, which closes the dialog.
      GetWindowRect(dialog, &seen);
      SendMessage(dialog, WM_COMMAND, IDCANCEL);
    });
    EXPECT_TRUE(RunTool(scene(), script, "Long Run", ""));
    return seen;
  };
  const RECT moved = run(POINT{123, 145});
  // Confirms that the move took effect. Otherwise the second run could match the first simply by
  // opening at the default position.
  ASSERT_EQ(moved.left, 123);
  ASSERT_EQ(moved.top, 145);
  EXPECT_EQ(savedWhileOpen, (MvRect{moved.left, moved.top, moved.right, moved.bottom}));
  // Nothing moves the dialog this time, so 123,145 can come only from the entry left by the first
  // run.
  const RECT reopened = run(std::nullopt);
  EXPECT_EQ(reopened.left, 123);
  EXPECT_EQ(reopened.top, 145);
  EXPECT_EQ(reopened.right - reopened.left, moved.right - moved.left);
  const WFPreset* entry = VuCache::FindEntryByMenuId(IDD_CANCELLABLE);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Name(), "Tessel Cancellable Progress");
}

TEST_F(ViewStateCacheTest, ClosingAFloatingWindowMarksItClosedOnce) {
  const HWND floating = Open(IDM_LAUNCH_HIERVIEW, 0, true);
  VuCache::CloseView(floating);
  // The crash report says where in the cache the closing step was opened.
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  // Searched from the newest crumb backwards, because opening the window and making the holder may
  // have left earlier Begin() crumbs.
  const auto begun = std::ranges::find_if(crumbs.rbegin(), crumbs.rend(), [](const std::string& crumb) {
    return crumb.find("Begin() at ") != std::string::npos;
  });
  ASSERT_NE(begun, crumbs.rend());
  EXPECT_NE(begun->find("src/ui/viewports/view_state_cache.cpp:"), std::string::npos) << *begun;

  const WFPreset& entry = *Named("Hierarchy View");
  EXPECT_EQ(Int(entry, "FloatingState"), 1);
  EXPECT_EQ(Window(entry), nullptr);
  EXPECT_EQ(savesAsked, 1);
  EXPECT_NE(entry.GetValue("zoom"), nullptr);
  EXPECT_EQ(PresetStore().UndoName(), "Closing");
  // The count is taken before the second close to show that closing an already closed window
  // neither asks it to save nor adds an undo step.
  const int steps = PresetStore().UndoCount();
  VuCache::CloseView(floating);
  EXPECT_EQ(savesAsked, 1);
  EXPECT_EQ(PresetStore().UndoCount(), steps);

  // With values of its own: a window that is already gone keeps its placement and gets the values.
  const HWND other = Open(IDM_LAUNCH_PHASE, 0, true);
  VuCache::CloseViewWithValues(other, {{"pane_split", 0.25}, {"mode", std::string("flow")}});
  const WFPreset& phase = *Named("Phase View");
  EXPECT_EQ(Int(phase, "FloatingState"), 1);
  EXPECT_DOUBLE_EQ(phase.GetValue("pane_split")->AsDouble().value_or(0), 0.25);
  EXPECT_EQ(phase.GetValue("mode")->AsText(), "flow");
}

// Each kind of value goes in with its own setter, after the window's placement is saved, and in the order given.
TEST_F(ViewStateCacheTest, ClosingWithValuesStoresEachKindAsItsType) {
  const HWND window = Open(IDM_LAUNCH_PHASE, 0, true);
  Transform turn;
  // Only two rows and the translation are set. The third row keeps its default, which shows up as
  // 0, 0, 1 in the twelve numbers expected for xf: three rows, then the translation.
  turn.row[0] = {0, -1, 0}, turn.row[1] = {1, 0, 0}, turn.t = {4, 5, 6};
  // The name dbl appears twice, 0.125 first and 0.5 last. Values are stored in order, so the later
  // one is what remains.
  VuCache::CloseViewWithValues(window, {{"i32", int32_t(-7)},
                                        {"i64", int64_t(1) << 40},
                                        {"dbl", 0.125},
                                        {"hwnd", mainWindow()},
                                        {"flt", 0.75f},
                                        {"pd", MvPoint{1.5, -2.25}},
                                        {"pf", ViewStateValue::PointF{0.5f, -0.25f}},
                                        {"pi", IPoint{3, -4}},
                                        {"rect", MvRect{1, 2, 30, 40}},
                                        {"text", std::string("flow")},
                                        {"vd", Vector{1, 2, 3}},
                                        {"vf", ViewStateValue::VectorF{0.5f, 1.5f, -2.5f}},
                                        {"xf", turn},
                                        {"dbl", 0.5}});
  const WFPreset& entry = *Named("Phase View");
  // Returned by typed() when a value is missing or of the wrong type, so the chained getters still
  // have an object to work on after the failure is recorded. It is static, so the returned pointer
  // stays valid.
  static const WFValue none;
  const auto typed = [&](std::string_view name, WFValueType type) {
    const WFValue* value = entry.GetValue(name);
    EXPECT_TRUE(value && value->Type() == type) << name;
    return value && value->Type() == type ? value : &none;
  };
  const auto numbers = [&](std::string_view name, WFValueType type) {
    const std::span<const double> components = typed(name, type)->Components();
    return std::vector<double>(components.begin(), components.end());
  };
  EXPECT_EQ(typed("i32", WFVT_dbl)->AsDouble(), -7.0);
  // 1 << 40 is 1099511627776, too large for 32 bits. It keeps a 64-bit type of its own, while the
  // int32_t above becomes a double.
  EXPECT_EQ(typed("i64", WFVT_i64)->AsInt64(), int64_t(1099511627776));
  EXPECT_EQ(typed("dbl", WFVT_dbl)->AsDouble(), 0.5);
  EXPECT_EQ(typed("hwnd", WFVT_hwnd)->AsWindow(), reinterpret_cast<int64_t>(mainWindow()));
  EXPECT_EQ(typed("flt", WFVT_dbl)->AsDouble(), 0.75);
  EXPECT_EQ(typed("pd", WFVT_pnt)->AsPoint(), (MvPoint{1.5, -2.25}));
  EXPECT_EQ(typed("pf", WFVT_pnt)->AsPoint(), (MvPoint{0.5, -0.25}));
  EXPECT_EQ(typed("pi", WFVT_pnt)->AsPoint(), (MvPoint{3, -4}));
  EXPECT_EQ(typed("rect", WFVT_rect)->AsRect(), (MvRect{1, 2, 30, 40}));
  EXPECT_EQ(typed("text", WFVT_str)->AsText(), "flow");
  EXPECT_EQ(numbers("vd", WFVT_vec), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(numbers("vf", WFVT_vec), (std::vector<double>{0.5, 1.5, -2.5}));
  EXPECT_EQ(numbers("xf", WFVT_xform), (std::vector<double>{0, -1, 0, 1, 0, 0, 0, 0, 1, 4, 5, 6}));
  // The window's own setting went with the save; its placement stayed.
  EXPECT_EQ(entry.GetValue("zoom"), nullptr);
  EXPECT_NE(entry.GetValue("placement"), nullptr);
  EXPECT_EQ(Window(entry), nullptr);
}

TEST_F(ViewStateCacheTest, ClosingAllFloatingWindowsSparesTheMainWindow) {
  const HWND floating = Open(IDM_LAUNCH_EAGLEI, 0, true);
  {
    ViewStateEdit edit;
    // The main window gets an entry too, so the cache has it on record and has to pass over it
    // when closing the rest.
    VuCache::OpenView(edit, IDM_FILE_OPEN, 0, false, mainWindow());
  }
  {
    // With the mode at 0 the call leaves the window open. The scope ends the override before the
    // mode 3 case begins.
    const ScopedPref never(Pref::vucacheMode, 0);
    VuCache::CloseAllFloatingWindows(scene());
    EXPECT_TRUE(IsWindow(floating));
  }
  const ScopedPref always(Pref::vucacheMode, 3);
  VuCache::CloseAllFloatingWindows(scene());
  EXPECT_FALSE(IsWindow(floating));
  EXPECT_TRUE(IsWindow(mainWindow()));
  EXPECT_EQ(Window(*Named("Main User Interface")), mainWindow());
  EXPECT_EQ(Window(*Named("VovedIzove View")), nullptr);
  EXPECT_EQ(PresetStore().UndoName(), "Close all floating windows");
}

// A new scene takes window settings as their mode says, as an opened project does: under "Never load" the user's
// saved settings are not applied. Only the preferences' reload takes the user's whatever the mode.
TEST_F(ViewStateCacheTest, ANewSceneTakesTheUsersWindowSettingsOnlyAsTheModeSays) {
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_FILE_OPEN, 0, false, mainWindow());
  }
  // Passing false copies whole entries; true would keep only their placements.
  VuCache::CopyToSource(WFSRC_USER, false);
  WFPreset& user = *VuCache::Holder(WFSRC_USER);
  ASSERT_GT(user.ChildCount(), 0);
  {
    PresetTransaction transaction;
    // The mark goes on the user's copy alone, so finding it in the scene later proves that the
    // entry was loaded from the user's settings.
    user.Child(0).SetIntValue("marker", 7);
    transaction.Accept("Mark");
  }
  const std::string name = user.Child(0).Name();
  const ScopedPref mode(Pref::vucacheMode, 0);
  ResetToEmptyScene(scene());
  const WFPreset* entry = Named(name);
  // Either outcome is accepted under mode 0: no entry at all, or one without the mark.
  EXPECT_FALSE(entry && entry->GetIntValue("marker") == 7) << "Never load";
  SetPref(Pref::vucacheMode, 1);
  ResetToEmptyScene(scene());
  entry = Named(name);
  ASSERT_TRUE(entry) << name;
  EXPECT_EQ(entry->GetIntValue("marker"), 7) << "From preferences only";
}

TEST_F(ViewStateCacheTest, OldLinesBecomeEntries) {
  // An old line is a menu id, an instance and a floating state, followed by groups of type letter,
  // name and value. The name under vuc_name is written as pairs of hex digits: 4869 is 48 for H
  // and 69 for i.
  VuCache::ReadOldString("40480 0 2 i foo 3 s vuc_name 4869 r placement 10,20,30,40 p badpoint 1,2,3 d zoom 1.5");
  VuCache::ReadOldString("40079 302 1 x grid 1,0,0,0,1,0,0,0,1,0,0,0 l id 1234567890123");
  VuCache::ReadOldString("40501 0 2 s vuc_name 5469647920557");
  ASSERT_EQ(Holder().ChildCount(), 3);
  const WFPreset& phase = Holder().Child(0);
  EXPECT_EQ(phase.Name(), "Phase View");
  EXPECT_EQ(Int(phase, "MenuID"), IDM_LAUNCH_PHASE);
  EXPECT_EQ(Int(phase, "InstanceNumber"), 0);
  EXPECT_EQ(Int(phase, "FloatingState"), 2);
  EXPECT_EQ(Int(phase, "foo"), 3);
  EXPECT_EQ(phase.GetValue("SecondaryName")->AsText(), "Hi");
  EXPECT_EQ(phase.GetValue("placement")->AsRect(), (MvRect{10, 20, 30, 40}));
  EXPECT_EQ(phase.GetValue("badpoint"), nullptr);  // three numbers for a point: dropped, the rest still read
  EXPECT_DOUBLE_EQ(phase.GetValue("zoom")->AsDouble().value_or(0), 1.5);

  const WFPreset& carrier = Holder().Child(1);
  EXPECT_EQ(carrier.Name(), "Content View");
  // For this window the second number is not an instance. 302 is turned into the two panel values,
  // and no InstanceNumber is stored.
  EXPECT_EQ(Int(carrier, "PrimaryPanel"), 2);
  EXPECT_EQ(Int(carrier, "SecondaryPanel"), 2);
  EXPECT_EQ(carrier.GetValue("InstanceNumber"), nullptr);
  EXPECT_EQ(carrier.GetValue("grid")->Type(), WFVT_xform);
  EXPECT_EQ(carrier.GetValue("id")->AsInt64(), 1234567890123);
  EXPECT_EQ(Holder().Child(2).Name(), "Script: Tidy U");  // an odd last digit is dropped

  // With this preference on, foo is dropped while the placement and the instance from the head of
  // the line are still kept.
  const ScopedPref placements(Pref::placementsOnly, 1);
  VuCache::ReadOldString("40268 1 0 i foo 3 r placement 1,2,3,4");
  const WFPreset& graph = Holder().Child(3);
  EXPECT_EQ(graph.GetValue("foo"), nullptr);
  EXPECT_NE(graph.GetValue("placement"), nullptr);
  EXPECT_EQ(Int(graph, "InstanceNumber"), 1);
}

TEST_F(ViewStateCacheTest, PlacementsAreScaledOntoThisMachinesDisplay) {
  RECT display{}, work{};
  GetDisplayRectAtPoint({10, 10}, &display);
  // The work area is looked up at the display's centre, as the display found at 10,10 may have a
  // taskbar or other reserved strip along an edge.
  GetWorkAreaAtPoint({(display.left + display.right) / 2, (display.top + display.bottom) / 2}, &work);
  const int ww = work.right - work.left, wh = work.bottom - work.top;
  // Recorded on two displays of 1000 x 800, side by side, which this machine doesn't have.
  VuCache::ReadOldString("40002 0 0 r monitor 5000,0,6000,800 r usable 5000,0,6000,800 r placement 5100,80,5600,880");
  VuCache::ReadOldString("40268 0 2 r monitor 6000,0,7000,800 r placement 6000,0,7000,790");
  VuCache::ReadOldString("40376 0 2 r placement 1,2,300,400");
  VuCache::AdjustPlacements();
  EXPECT_EQ(PresetStore().UndoName(), "Adjust Placements");

  const auto rect = [&](int index, const char* name) { return Holder().Child(index).GetValue(name)->AsRect(); };
  const MvRect d{display.left, display.top, display.right, display.bottom};
  // Fractions 0.1, 0.1, 0.6 and 1 (lowered from 1.1) of the usable area, into this work area.
  EXPECT_EQ(rect(0, "placement"),
            (MvRect{int(std::nearbyint(work.left + 0.1 * ww)), int(std::nearbyint(work.top + 0.1 * wh)),
                    int(std::nearbyint(work.left + 0.6 * ww)), work.bottom}));
  EXPECT_EQ(rect(0, "monitor"), d);
  // Nearly full-screen without a usable area: it fills the work area.
  EXPECT_EQ(rect(1, "placement"), (MvRect{work.left, work.top, work.right, work.bottom}));
  EXPECT_EQ(rect(1, "monitor"), d);
  // No monitor recorded: no placement.
  EXPECT_EQ(Holder().Child(2).GetValue("placement"), nullptr);
}

TEST_F(ViewStateCacheTest, FloatingPlacementsAreKeptOnScreen) {
  RECT work{};
  GetWorkAreaAtPoint({100, 100}, &work);
  // A stored placement and what opening the window floating should turn it into; nullopt means the
  // placement is removed. Windows off an edge are slid back at their own size: the one 50 past the
  // left edge moves right by 50 and stays 300 wide.
  struct Case {
    MvRect stored;
    std::optional<MvRect> fitted;
  } cases[] = {
      {{100, 100, 140, 300}, std::nullopt},                               // 40 wide: dropped
      {{100, 100, 100, 300}, MvRect{100, 100, 100, 300}},                 // 0 wide: left alone
      {{work.left - 50, work.top + 10, work.left + 250, work.top + 210},  // off the left edge
       MvRect{work.left, work.top + 10, work.left + 300, work.top + 210}},
      {{work.right - 100, work.bottom - 100, work.right + 100, work.bottom + 50},  // over the bottom right
       MvRect{work.right - 200, work.bottom - 150, work.right, work.bottom}},
  };
  for (const Case& c : cases) {
    // Each case uses the same window kind and instance, so the entry left by the previous case has
    // to go first.
    Clear();
    {
      ViewStateEdit edit;
      // The placement is stored through a docked open, and this edit ends before the floating open
      // below, which is the step that fits it to the screen.
      VuCache::OpenView(edit, IDM_LAUNCH_GREDIT, 0, false, nullptr);
      edit.SetRect("placement", c.stored);
    }
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_LAUNCH_GREDIT, 0, true, nullptr);
    EXPECT_EQ(edit.GetRect("placement"), c.fitted) << c.stored.left << "," << c.stored.top;
  }
}

TEST_F(ViewStateCacheTest, ScenesFromOtherMachinesTakeTheUsersEntries) {
  VuCache::ReadOldString("40268 0 0 d zoom 4", WFSRC_USER);
  VuCache::ReadOldString("40376 0 0 d zoom 9");
  scene().Begin();
  // Gives the scene a writer id other than this machine's, which makes it count as coming from
  // elsewhere when its entries are loaded.
  scene().Put<Ruid>(Ruid(12345), SCENE, SCENE_WRITER_ID);
  scene().Accept("Elsewhere");
  {
    const ScopedPref mine(Pref::vucacheMode, 2);
    VuCache::LoadForScene(scene(), false);
  }
  // Under mode 2 the user's entry replaces the scene's, so the graph editor is left and the 40376
  // entry is gone.
  ASSERT_EQ(Holder().ChildCount(), 1);
  EXPECT_EQ(Holder().Child(0).Name(), "Graph Editor");

  // The previous load removed this entry, so it is added again beside the graph editor. Mode 3
  // then keeps both of the scene's entries.
  VuCache::ReadOldString("40376 0 0 d zoom 9");
  {
    const ScopedPref always(Pref::vucacheMode, 3);
    VuCache::LoadForScene(scene(), false);
    EXPECT_EQ(Holder().ChildCount(), 2);
  }
  const ScopedPref never(Pref::vucacheMode, 0);
  VuCache::LoadForScene(scene(), false);
  EXPECT_EQ(Holder().ChildCount(), 0);

  // The scene's entries as preferences, placements only.
  VuCache::ReadOldString("40376 0 0 d zoom 9 r placement 1,2,300,400");
  VuCache::CopyToSource(WFSRC_USER, true);
  EXPECT_EQ(PresetStore().UndoName(), "Save placements to preferences");
  const WFPreset& user = *VuCache::Holder(WFSRC_USER);
  // The user's settings held the graph editor's entry until now. A count of one shows that the
  // copy replaces what was there and does not add to it.
  ASSERT_EQ(user.ChildCount(), 1);
  EXPECT_EQ(user.Child(0).GetValue("zoom"), nullptr);
  EXPECT_NE(user.Child(0).GetValue("placement"), nullptr);
}

// An older project's view-state lines replace the scene's entries when it is opened, and a scene made from the
// preferences reads none of them.
TEST_F(ViewStateCacheTest, AnOlderProjectsLinesAreReadUnlessTheSceneTakesThePreferences) {
  scene().Begin();
  scene().PutS("40268 0 0 d zoom 4", SCENE, SCENE_OLD_VIEW_SETTINGS, 0);
  scene().PutS("40376 0 0 d zoom 9", SCENE, SCENE_OLD_VIEW_SETTINGS, 1);
  scene().Accept("Old lines");
  const ScopedPref always(Pref::vucacheMode, 3);
  // An entry the scene already has before the load. The count of two afterwards shows that it was
  // replaced by the two old lines.
  VuCache::ReadOldString("40002 0 0 d zoom 1");
  VuCache::LoadOldSceneEntries(scene(), false);
  ASSERT_EQ(Holder().ChildCount(), 2);
  EXPECT_EQ(Holder().Child(0).Name(), "Graph Editor");
  // With true the scene takes the preferences, so the two entries just read are cleared and the
  // old lines, still in the scene, are not read again.
  VuCache::LoadOldSceneEntries(scene(), true);
  EXPECT_EQ(Holder().ChildCount(), 0);
}

TEST_F(ViewStateCacheTest, LaunchingReopensFloatingWindowsAndDropsLostScripts) {
  // Of two script bars, only "Kept" is still listed.
  auto& hook = WindowHooks().findScriptBarCommand;
  const auto saved = hook;
  std::vector<std::string> asked;
  hook = [&](MrvI&, const std::string& title) -> std::optional<int> {
    asked.push_back(title);
    return title == "Kept" ? std::optional(51200) : std::nullopt;
  };
  // Of the five lines, four have state 2 and are to be launched. The graph editor, 40268, has
  // state 1, so it is not opened but its entry stays.
  VuCache::ReadOldString("41000 0 2");
  VuCache::ReadOldString("40501 0 2 s vuc_name 4e6f205375636820536372697074");
  VuCache::ReadOldString("40319 0 2 s vuc_name 476f6e65");  // "Gone"
  VuCache::ReadOldString("40268 0 1");
  VuCache::ReadOldString("40319 0 2 s vuc_name 4b657074");  // "Kept"
  VuCache::LaunchFloatingWindows(scene());
  hook = saved;
  EXPECT_EQ(PresetStore().UndoName(), "Launch all floating windows");
  // The hook is asked only about script bars, in entry order. The 40501 script is looked up some
  // other way.
  EXPECT_EQ(asked, (std::vector<std::string>{"Gone", "Kept"}));
  // Two of the five entries are gone: the script bar the hook could not find and the script that
  // no longer exists.
  ASSERT_EQ(Holder().ChildCount(), 3);
  EXPECT_EQ(Holder().Child(0).Name(), "MenuID41000");
  EXPECT_EQ(Int(Holder().Child(0), "FloatingState"), 1);  // tried once, not again
  EXPECT_EQ(Holder().Child(1).Name(), "Graph Editor");
  EXPECT_EQ(Holder().Child(2).Name(), "Scriptbar: Kept");
}

// A saved advanced-features dialog that floated open is opened by the launch, and one the user already has open stays
// open (the launch does not toggle it shut).
TEST_F(ViewStateCacheTest, LaunchingOpensTheAdvancedFeaturesDialogAndLeavesAnOpenOneOpen) {
  // Starts from a closed dialog, so the handle found after the launch belongs to a dialog the
  // launch opened.
  CloseAdvancedFeatures();
  VuCache::ReadOldString("1238 0 2");
  VuCache::LaunchFloatingWindows(scene());
  const HWND opened = AdvancedFeaturesDialog();
  ASSERT_TRUE(opened);
  EXPECT_EQ(GetParent(opened), MainWindowOf(scene()));
  // Read again so that the entry asks for a floating launch once more while the dialog is already
  // open.
  VuCache::ReadOldString("1238 0 2");
  VuCache::LaunchFloatingWindows(scene());
  // The same handle shows that the dialog was neither shut nor replaced by a new one.
  EXPECT_EQ(AdvancedFeaturesDialog(), opened);
  CloseAdvancedFeatures();
  EXPECT_FALSE(AdvancedFeaturesDialog());
}

}  // namespace
