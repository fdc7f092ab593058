#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/base/unique_id.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/platform/windows/window_record.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/user_breadcrumbs.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_area.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "ui/window/start_screen.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_layout.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/widget.h"

namespace {

class MainWindowTest : public AppTest {};

bool Inside(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

RECT RectInMain(HWND main, HWND pane) {
  RECT rect{};
  GetWindowRect(pane, &rect);
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  ScreenToClient(main, &corners[0]);
  ScreenToClient(main, &corners[1]);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

TEST_F(MainWindowTest, PanesFillTheWindowWithoutOverlapping) {
  const MainWindowState& s = state();
  const HWND main = mainWindow();
  const RECT client = GetClientRect(main);
  const HWND panes[] = {s.topTabWindow,  s.toolbarDialog, s.supportDialog, s.selectorDialog,
                        s.playBarDialog, s.timeBarWindow, s.contentWindow, s.statusWindow};
  std::vector<RECT> rects;
  for (const HWND pane : panes) {
    ASSERT_TRUE(pane);
    EXPECT_TRUE(IsWindowVisible(pane));
    const RECT rect = RectInMain(main, pane);
    EXPECT_GT(rect.right - rect.left, 0);
    EXPECT_GT(rect.bottom - rect.top, 0);
    EXPECT_TRUE(Inside(client, rect)) << GetClassNameStr(pane);
    rects.push_back(rect);
  }
  for (size_t a = 0; a < rects.size(); ++a) {
    for (size_t b = a + 1; b < rects.size(); ++b) {
      const RECT& one = rects[a];
      const RECT& two = rects[b];
      const bool overlap = one.left < two.right && two.left < one.right && one.top < two.bottom && two.top < one.bottom;
      EXPECT_FALSE(overlap) << a << " and " << b;
    }
  }
  drive::Screenshot(nullptr, "main_window_empty");
  ShowWindow(main, SW_MAXIMIZE);
  drive::Settle();
  drive::Screenshot(nullptr, "main_window_maximized");
}

// A line logged on the main thread is on the status line at once; one from a worker comes with the next messages.
TEST_F(MainWindowTest, TheStatusLineShowsALogLineAtOnceOnTheMainThreadAndAWorkersLater) {
  const HWND status = state().statusWindow;
  ASSERT_TRUE(status);
  LogInfo("Solving at once");
  EXPECT_EQ(GetWindowText(status), "Solving at once");
  std::thread worker([] { LogInfo("Solved by a worker"); });
  worker.join();
  EXPECT_EQ(GetWindowText(status), "Solving at once");
  PumpMessages();
  EXPECT_EQ(GetWindowText(status), "Solved by a worker");
}

// Dragged by its bottom-right corner over a lone camera view, the window takes the height at which the view shows the
// shot's image aspect; by another edge, or over four views, it takes what the drag asks.
TEST_F(MainWindowTest, SizingByTheCornerKeepsTheCameraViewAtTheShotsAspect) {
  ShowWindow(mainWindow(), SW_SHOWNORMAL);
  SetShotLength(10);
  scene().Begin();
  scene().Put(2.0, SHOT, scene().ActiveShot(), SHOT_ASPECT);
  scene().Accept("Aspect");
  Send(IDK_LAYOUT_CAMERA);
  PaneArea* area = PaneArea::Of(scene());
  ASSERT_TRUE(area);
  ASSERT_EQ(area->Panes().size(), 1u);
  RECT frame{};
  GetWindowRect(mainWindow(), &frame);
  const auto drag = [&](int right, int bottom) {
    RECT dragged = frame;
    dragged.right = right, dragged.bottom = bottom;
    platform::FrameChangedByDesktop(mainWindow(), dragged);
    drive::Settle();
    RECT now{};
    GetWindowRect(mainWindow(), &now);
    return now;
  };
  for (const int width : {900, 1100}) {
    const RECT now = drag(frame.left + width, frame.bottom + 37);
    EXPECT_EQ(now.right - now.left, width);
    // The view fills the pane area below its top strip.
    const RECT view = RectInMain(mainWindow(), area->Panes()[0].window);
    EXPECT_NEAR(double(view.right - view.left) / (view.bottom - view.top), 2.0, 0.01) << width;
    frame = now;
  }
  drive::Screenshot(nullptr, "main_window_aspect_snap");
  // The bottom edge alone is not snapped.
  EXPECT_EQ(drag(frame.right, frame.bottom + 41).bottom, frame.bottom + 41);
  GetWindowRect(mainWindow(), &frame);
  Send(IDK_LAYOUT_QUAD);
  EXPECT_EQ(drag(frame.right + 30, frame.bottom + 23).bottom, frame.bottom + 23);
}

TEST_F(MainWindowTest, AnEmptySceneShowsTheStartScreen) {
  PaneArea* area = PaneArea::Of(scene());
  ASSERT_TRUE(area);
  ASSERT_EQ(area->Panes().size(), 1u);
  EXPECT_EQ(area->Panes()[0].kind, PaneKind::Splash);
}

WFPreset* SceneLayouts() {
  WFPresetStore& store = PresetStore();
  return store.FindChildOfType(store.Current(WFSRC_SCENE, true), "Viewport Layouts", "Viewport Layouts", true);
}

/// Changes the scene's layout list as one undo step.
void ChangeSceneLayouts(const char* undoName, const std::function<void(WFPreset&)>& change) {
  PresetTransaction transaction;
  WFPreset* list = SceneLayouts();
  ASSERT_TRUE(list);
  change(*list);
  transaction.Accept(undoName);
}

TEST_F(MainWindowTest, AnEmptyLayoutListIsResetToTheStartScreenAlone) {
  WFPresetStore& store = PresetStore();
  const auto layouts = SceneLayouts;
  ChangeSceneLayouts("Empty the layouts", [](WFPreset& list) {
    while (list.ChildCount() > 0) list.RemoveChild(0);
  });
  // Asked for the camera, a scene without layouts still shows the start screen.
  scene().current_view_name = "Camera";
  RebuildViewports(scene());
  drive::Settle();
  PaneArea* area = PaneArea::Of(scene());
  ASSERT_TRUE(area);
  ASSERT_EQ(area->Panes().size(), 1u);
  EXPECT_EQ(area->Panes()[0].kind, PaneKind::Splash);
  EXPECT_EQ(scene().current_view_name, "Splash");
  // One undo step repairs the list with the start screen's layout, and only that.
  EXPECT_EQ(store.UndoName(0), "Reset splash layout");
  EXPECT_EQ(store.UndoName(1), "Empty the layouts");
  const WFPreset* list = layouts();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->ChildCount(), 1);
  EXPECT_EQ(list->Child(0).Name(), "Splash");
  const auto& splash = list->Child(0).Values();
  ASSERT_EQ(splash.size(), 1u);
  EXPECT_EQ(splash[0].name, "splash");
  const std::vector<double> whole{0, 0, 1, 1, 0, 0, 1, 1};
  EXPECT_TRUE(std::ranges::equal(splash[0].Components(), whole));
}

// The factory layouts come with the factory preferences: the built-in "Current" preset holds them, so a new user's
// preferences and every new scene start with them.
TEST_F(MainWindowTest, NewScenesStartWithTheFactoryLayouts) {
  WFPresetStore& store = PresetStore();
  for (const int source : {WFSRC_BUILTIN, WFSRC_USER, WFSRC_SCENE}) {
    const WFPreset* list =
        store.FindChildOfType(store.Current(source, true), "Viewport Layouts", "Viewport Layouts", true);
    ASSERT_TRUE(list) << source;
    const int quad = list->FindChildByName("Quad");
    ASSERT_GE(quad, 0) << source;
    const auto& panes = list->Child(quad).Values();
    ASSERT_EQ(panes.size(), 4u);
    EXPECT_EQ(panes[1].name, "topold");
    const std::vector<double> topRight{.5, 0, 1, .5, .5, 0, 1, .5};
    EXPECT_TRUE(std::ranges::equal(panes[1].Components(), topRight));
    EXPECT_GE(list->FindChildByName("Camera"), 0);
  }
}

// A scene the user has cut down to a single layout keeps just that one.
TEST_F(MainWindowTest, ASingleLayoutListIsLeftAsItIs) {
  ChangeSceneLayouts("Keep only the camera", [](WFPreset& list) {
    while (list.ChildCount() > 1) list.RemoveChild(list.FindChildByName("Camera") == 0 ? 1 : 0);
  });
  ASSERT_EQ(SceneLayouts()->Child(0).Name(), "Camera");
  scene().current_view_name = "Camera";
  RebuildViewports(scene());
  drive::Settle();
  ASSERT_EQ(SceneLayouts()->ChildCount(), 1);
  EXPECT_EQ(PresetStore().UndoName(0), "Keep only the camera");
  PaneArea* area = PaneArea::Of(scene());
  ASSERT_TRUE(area);
  ASSERT_EQ(area->Panes().size(), 1u);
  EXPECT_EQ(area->Panes()[0].kind, PaneKind::Camera);
}

// A layout that holds no panes leaves the view area empty.
TEST_F(MainWindowTest, ALayoutWithoutPanesShowsAnEmptyViewArea) {
  ChangeSceneLayouts("Add an empty layout", [](WFPreset& list) { list.NewChild("Nothing", "ViewLayout"); });
  scene().current_view_name = "Nothing";
  RebuildViewports(scene());
  drive::Settle();
  drive::Screenshot(nullptr, "layout_without_panes");
  PaneArea* area = PaneArea::Of(scene());
  ASSERT_TRUE(area);
  EXPECT_TRUE(area->Panes().empty());
  EXPECT_EQ(GetWindow(area->window, GW_CHILD), nullptr);
  EXPECT_EQ(PresetStore().UndoName(0), "Add an empty layout");
}

}  // namespace

namespace {

// Looks at the modal panels of the Edit menu, then dismisses them.
TEST_F(MainWindowTest, PreferencesAndKeyboardPanelsOpenAndClose) {
  for (const auto& [command, name] : {std::pair{IDM_EDIT_PREFS, "preferences"},
                                      {IDM_EDIT_KEYMGR, "keyboard_manager"},
                                      {IDM_HELP_ABOUT, "about"},
                                      {IDM_EDIT_SETTINGS, "scene_settings"},
                                      {IDM_LAUNCH_CONFIGAI, "configure_ais"}}) {
    bool seen = false;
    drive::WhenModal([&seen, name = std::string(name)] {
      seen = true;
      drive::Screenshot(nullptr, name);
      drive::Key(VK_ESCAPE);
    });
    EXPECT_TRUE(IsCommandEnabled(scene(), command)) << name;
    Send(command);
    EXPECT_TRUE(drive::WaitUntil([&seen] { return seen; })) << name;
    EXPECT_TRUE(IsWindow(mainWindow()));
  }
}

}  // namespace

namespace {

// Looks at each menu of the bar as it opens: every item readable, none cut off.
TEST_F(MainWindowTest, MenusOpenWithTheirItems) {
  for (const char* menu : {"File", "Edit", "View", "Window", "Help"}) {
    bool seen = false;
    drive::WhenModal([&seen, name = std::string("menu_") + menu] {
      seen = true;
      drive::Screenshot(nullptr, name);
      drive::Key(VK_ESCAPE);
    });
    EXPECT_TRUE(drive::ChooseMenuItem(mainWindow(), {menu})) << menu;
    EXPECT_TRUE(drive::WaitUntil([&seen] { return seen; })) << menu;
  }
}

}  // namespace

namespace {

TEST_F(MainWindowTest, TheStartScreenListsRecentProjects) {
  const std::string present = folder.Path() + "/present.mvi", missing = folder.Path() + "/missing.mvi";
  { std::ofstream(present) << "not empty"; }
  AddToMRUPreset(PREF_MRU, missing);
  AddToMRUPreset(PREF_MRU, present);
  PaneArea* area = PaneArea::Of(scene());
  ASSERT_TRUE(area);
  area->Rebuild();
  auto* splash = Widget::Find<Splasher>(area->Panes().at(0).window);
  ASSERT_TRUE(splash);
  const auto& items = splash->Items();
  ASSERT_GE(items.size(), 5u);
  // The rows show what the check threads have found when the screen is laid out again: until then a project counts
  // as missing.
  EXPECT_TRUE(drive::WaitUntil([&] {
    splash->Layout();
    return bool(splash->Items().at(3).click);
  }));
  EXPECT_EQ(items[0].text, "New");
  EXPECT_EQ(items[3].text, present);
  EXPECT_TRUE(items[3].click);
  EXPECT_EQ(items[4].text, missing);
  EXPECT_TRUE(items[4].missing);
  EXPECT_FALSE(items[4].click);
  drive::Screenshot(nullptr, "start_screen_recent");
}

TEST_F(MainWindowTest, TheEditRoomDialogOpens) {
  bool seen = false;
  drive::WhenModal([&seen] {
    seen = true;
    drive::Screenshot(nullptr, "edit_room");
    drive::Key(VK_ESCAPE);
  });
  RoomManager(&scene()).DoTabCommand(IDM_TOPTAB_ADD, -1);
  EXPECT_TRUE(drive::WaitUntil([&seen] { return seen; }));
  EXPECT_EQ(RoomManager(&scene()).Count(), 13);  // cancelled: nothing added
}

}  // namespace

namespace {

TEST_F(MainWindowTest, TheLanguageDialogOpensAndCancelLeavesTheLanguage) {
  bool seen = false;
  LRESULT painted = 0, brush = 0;
  drive::WhenShown("Set Moravelle's Language for Tooltips and, optionally, other items", [&](HWND dialog) {
    seen = true;
    drive::Screenshot(nullptr, "language");
    // The dialog paints itself and its controls in the interface colours.
    painted = SendMessage(dialog, WM_PAINT, 0, 0);
    const HDC dc = GetDC(dialog);
    brush = SendMessage(dialog, WM_CTLCOLORSTATIC, WPARAM(dc), 0);
    ReleaseDC(dialog, dc);
    drive::Key(VK_ESCAPE);
  });
  PostMessage(mainWindow(), kMsgAskLanguage);
  EXPECT_TRUE(drive::WaitUntil([&] {
    return seen && !drive::FindTopLevel("Set Moravelle's Language for Tooltips and, optionally, other items");
  }));
  drive::Settle();
  EXPECT_EQ(PrefText(Pref::ttlanguage), "");
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(brush, LRESULT(GetPrefBrush(UiColor::UIBackground)));
}

TEST_F(MainWindowTest, TheLanguageDialogListsTheLanguagesByTheirEnglishNames) {
  struct ForgetLanguages {
    ForgetLanguages() { ClearLanguageFiles(); }
    ~ForgetLanguages() { ClearLanguageFiles(); }
  } const forget;
  ASSERT_TRUE(AddLanguageFile(folder.Write("German.csv", "0,0,\"header\"\n")));
  const ScopedPref language(Pref::ttlanguage, std::string());
  const ScopedPref menus(Pref::ttMenus, 0);
  std::vector<std::string> listed;
  std::string menusLabel;
  bool seen = false;
  drive::WhenShown("Set Moravelle's Language for Tooltips and, optionally, other items", [&](HWND dialog) {
    seen = true;
    Boxer* box = Boxer::Find(dialog, IDC_PREF_TTTLANGUAGE);
    ASSERT_TRUE(box);
    for (const MenuWidgetItem& item : box->items) listed.push_back(item.text);
    box->SetCurrentIndex(box->FindText("German"));
    drive::Settle();
    menusLabel = GetDlgItemStr(dialog, IDC_PREF_TTTDOMENUS);
    drive::Screenshot(dialog, "language_german");
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  std::vector<std::string> questions;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    questions.push_back(text);
    return "No";
  });
  PostMessage(mainWindow(), kMsgAskLanguage);
  ASSERT_TRUE(drive::WaitUntil([&] { return !questions.empty(); }));
  drive::Settle();
  ASSERT_TRUE(seen);
  EXPECT_EQ(listed, (std::vector<std::string>{"English", "German"}));
  EXPECT_EQ(menusLabel, "Menüs übersetzen.");
  EXPECT_EQ(PrefText(Pref::ttlanguage), "German");
  // The dialog was prepared as every dialog is: fonts, translation and fitting.
  EXPECT_TRUE(HasUserBreadcrumb("open_adjust", "IDD_ASKLANG"));
}

}  // namespace

namespace {

/// A view as the filter knows views: by its window class. It holds the mouse while a button is down, as views do.
struct ViewProbe : Widget {
  using Widget::Widget;
  void MousePressEvent(MouseEvent&) override {
    CaptureMouse();
    seen += "press ";
  }
  void MouseReleaseEvent(MouseEvent&) override {
    ReleaseMouse();
    seen += "release ";
  }
  void MouseMoveEvent(MouseEvent& event) override {
    if (event.button == MouseButton::Left) seen += "drag ";
  }
  std::string seen;
};

class MouseFilterTest : public AppTest {};

TEST_F(MouseFilterTest, ClickOnClickOffHoldsTheButtonInViewsFromOnePressToTheNext) {
  const HWND host = drive::MakeHost();
  auto* view = new ViewProbe("Viewport", host);
  auto* other = new ViewProbe("Editor", host);
  view->SetGeometry({100, 100}, {0, 0});
  other->SetGeometry({100, 100}, {150, 0});
  drive::Settle();
  const ScopedPref clickOn(Pref::clickon, 1);
  drive::Click(view->window, {20, 20});
  drive::MouseMove(view->window, {40, 30});
  drive::Click(view->window, {40, 30});
  EXPECT_EQ(view->seen, "press drag release ");
  // Windows that aren't views take their clicks as they come.
  drive::Click(other->window, {20, 20});
  EXPECT_EQ(other->seen, "press release ");
}

}  // namespace

namespace {

// A full-screen start opens over the work area; otherwise the window opens at 80, 80 in the preferred size, a size
// that the work area can't hold cut to it and kept inside.
TEST_F(MainWindowTest, TheWindowOpensAtEightyEightyInsideTheScreensWorkArea) {
  RECT area{};
  GetWorkAreaAtPoint({80, 80}, &area);
  ASSERT_GE(area.Width(), 1024);
  const auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  {
    fullScreenStart = true;
    Restart();
    fullScreenStart = false;
    EXPECT_TRUE(same(StartingFrame(), area));
    RECT opened{};
    GetWindowRect(mainWindow(), &opened);
    EXPECT_EQ(opened.Width(), area.Width());
    EXPECT_EQ(opened.Height(), area.Height());
  }
  const ScopedPref windowed(Pref::startFS, 0);
  {
    const ScopedPref wide(Pref::defwinw, 1048), tall(Pref::defwinh, 632);
    const RECT frame = StartingFrame();
    EXPECT_EQ(frame.left, 80);
    EXPECT_EQ(frame.top, 80);
    EXPECT_EQ(frame.Width(), 1048);
    EXPECT_EQ(frame.Height(), 632);
  }
  const ScopedPref wide(Pref::defwinw, 9000), tall(Pref::defwinh, 700);
  const RECT frame = StartingFrame();
  EXPECT_EQ(frame.Width(), area.Width());
  EXPECT_EQ(frame.Height(), 700);
  EXPECT_EQ(frame.top, 80);
  EXPECT_TRUE(Inside(area, frame));
}

}  // namespace

namespace {

// Opening a project saved under a clock hours ahead of this one tells the user, as the window takes up the scene.
TEST_F(MainWindowTest, ConfiguringTheWindowForAProjectFromAClockFarAheadWarns) {
  const Scene::Unrecorded unrecorded(scene());
  scene().Put<Ruid>(NewUniqueId() + 3 * 36'000'000'000, SCENE, SCENE_ID_CLOCK);
  std::string shown;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    shown = text;
    return "OK";
  });
  ConfigureUI(scene());
  EXPECT_NE(shown.find("Unsynchronized clocks"), std::string::npos) << shown;
  EXPECT_NE(shown.find("3.0 hours"), std::string::npos) << shown;
}

}  // namespace

namespace {

// A floating window of the main window's that notes the full-screen setting as it goes.
int g_startFSWhenFloatingClosed = -1;
LRESULT NotingFloatingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) g_startFSWhenFloatingClosed = PrefInt(Pref::startFS);
  return DefWindowProc(window, message, wParam, lParam);
}

struct EventRecord {
  HWND window;
  int type;
};

class RecordedEvents {
 public:
  RecordedEvents() : saved_(TheToolkitHost().uiEvent) {
    TheToolkitHost().uiEvent = [this](int, HWND window, UIEventType type, const std::string&) {
      events.push_back({window, int(type)});
    };
  }
  ~RecordedEvents() { TheToolkitHost().uiEvent = saved_; }
  bool Has(int type) const {
    return std::ranges::any_of(events, [type](const EventRecord& event) { return event.type == type; });
  }
  std::vector<EventRecord> events;

 private:
  decltype(ToolkitHost::uiEvent) saved_;
};

// Minimising the main window hides its floating windows and restoring it shows them again, each told to the command
// port's listeners (8 and 12).
TEST_F(MainWindowTest, FloatingWindowsGoAndComeBackWithTheMainWindow) {
  const HWND floating = drive::MakeHost(200, 150);
  state().floatingWindows.push_back(floating);
  RecordedEvents recorded;
  ShowWindow(mainWindow(), SW_MINIMIZE);
  drive::Settle();
  EXPECT_TRUE(IsIconic(mainWindow()));
  EXPECT_FALSE(IsWindowVisible(floating));
  EXPECT_TRUE(recorded.Has(8));
  drive::Screenshot(nullptr, "main_window_minimised");
  EXPECT_FALSE(recorded.Has(12));
  ShowWindow(mainWindow(), SW_RESTORE);
  drive::Settle();
  EXPECT_FALSE(IsIconic(mainWindow()));
  EXPECT_TRUE(IsWindowVisible(floating));
  EXPECT_TRUE(recorded.Has(12));
  drive::Screenshot(nullptr, "main_window_restored_with_floating");
  std::erase(state().floatingWindows, floating);
  DestroyWindow(floating);
}

// A floating window that carries a widget is known by the widget's class name, which may differ from its window's.
TEST_F(MainWindowTest, FloatingWidgetWindowsAreFoundAndClosedByTheirWidgetsClassName) {
  const HWND plain = drive::MakeHost(200, 150), widget = drive::MakeHost(200, 150);
  Widget::FromWindow(widget)->SetProperty("class", "HierView");
  state().floatingWindows.insert(state().floatingWindows.end(), {plain, widget});
  EXPECT_TRUE(HasWindowOfClass(scene(), "TestHost"));
  EXPECT_TRUE(HasWindowOfClass(scene(), "HierView"));
  EXPECT_FALSE(HasWindowOfClass(scene(), "HierVie"));
  EXPECT_TRUE(CloseWindowOfClass(scene(), "HierView"));
  drive::Settle();
  EXPECT_FALSE(IsWindow(widget));
  EXPECT_TRUE(IsWindow(plain));
  EXPECT_FALSE(CloseWindowOfClass(scene(), "HierView"));
  EXPECT_TRUE(CloseWindowOfClass(scene(), "TestHost"));
  drive::Settle();
  EXPECT_FALSE(IsWindow(plain));
  for (const HWND window : {plain, widget}) {
    std::erase(state().floatingWindows, window);
    if (IsWindow(window)) DestroyWindow(window);
  }
}

// Closing with the close box: the floating windows go before the full-screen setting is kept; with an assistant
// connected the listeners hear that the program quits, then a last event with no window.
TEST_F(MainWindowTest, ClosingEndsTheFloatingWindowsFirstAndTellsTheAssistants) {
  SetPref(Pref::startFS, 1);
  ASSERT_FALSE(IsZoomed(mainWindow()));
  const HWND floating = drive::MakeHost(200, 150, NotingFloatingProc);
  state().floatingWindows.push_back(floating);
  g_startFSWhenFloatingClosed = -1;
  const auto savedCount = WindowHooks().countAssistants;
  WindowHooks().countAssistants = [] { return 1; };
  RecordedEvents recorded;
  const HWND main = mainWindow();
  drive::CloseWindow(main);
  drive::Settle();
  WindowHooks().countAssistants = savedCount;
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(floating));
  EXPECT_EQ(g_startFSWhenFloatingClosed, 1) << "the floating window went before the setting was kept";
  EXPECT_EQ(PrefInt(Pref::startFS), 0);
  const auto quitting = std::ranges::find_if(recorded.events, [](const EventRecord& e) { return e.type == 9; });
  ASSERT_NE(quitting, recorded.events.end());
  EXPECT_EQ(quitting->window, main);
  ASSERT_NE(quitting + 1, recorded.events.end());
  EXPECT_EQ((quitting + 1)->type, -1);
  EXPECT_EQ((quitting + 1)->window, nullptr);
}

// Without an assistant connected nobody is told that the program quits.
TEST_F(MainWindowTest, ClosingWithoutAnAssistantTellsNobody) {
  const auto savedCount = WindowHooks().countAssistants;
  WindowHooks().countAssistants = [] { return 0; };
  RecordedEvents recorded;
  drive::CloseWindow(mainWindow());
  drive::Settle();
  WindowHooks().countAssistants = savedCount;
  EXPECT_FALSE(recorded.Has(9));
  EXPECT_FALSE(recorded.Has(-1));
}

}  // namespace

namespace {

// Preferences cancelled with Escape still leave the scene following the prefetch setting, and large room tabs go
// back to the strip's own height at its width.
TEST_F(MainWindowTest, PreferencesTakeUpThePrefetchSettingAndTheTabHeightEvenWhenCancelled) {
  const ScopedPref noPrefetch(Pref::prefetchEna, 0);
  UiState(scene()).view_flags |= VIEW_PREFETCH;
  state().largeTabs = true;
  RECT before{};
  GetWindowRect(state().topTabWindow, &before);
  SetWindowPos(state().topTabWindow, nullptr, 0, 0, before.right - before.left, 2 * TopTabber::BarHeight() + 5,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  drive::WhenModal([] { drive::Key(VK_ESCAPE); });
  Send(IDM_EDIT_PREFS);
  drive::Settle();
  EXPECT_EQ(UiState(scene()).view_flags & VIEW_PREFETCH, 0);
  EXPECT_FALSE(state().largeTabs);
  RECT after{};
  GetWindowRect(state().topTabWindow, &after);
  EXPECT_EQ(after.bottom - after.top, TopTabber::BarHeight());
  EXPECT_EQ(after.right - after.left, before.right - before.left);

  const ScopedPref prefetch(Pref::prefetchEna, 1);
  drive::WhenModal([] { drive::Key(VK_ESCAPE); });
  Send(IDM_EDIT_PREFS);
  drive::Settle();
  EXPECT_NE(UiState(scene()).view_flags & VIEW_PREFETCH, 0);
}

// Expand to Fit sets every camera view back to fitting the whole image (zoom mode 0).
TEST_F(MainWindowTest, ExpandToFitZoomsTheCameraViewsToFit) {
  std::vector<int> modes;
  const auto saved = WindowHooks().zoomCamViews;
  WindowHooks().zoomCamViews = [&](MrvI&, int mode) { modes.push_back(mode); };
  Send(IDM_VIEW_EXPAND);
  WindowHooks().zoomCamViews = saved;
  EXPECT_EQ(modes, std::vector<int>{0});
}

// The platform asks the window for its smallest size as the user drags its frame.
TEST_F(MainWindowTest, TheWindowGivesEightHundredBySixHundredAsItsSmallestSize) {
  MINMAXINFO limits{.ptMinTrackSize = {-1, -1}, .ptMaxTrackSize = {-1, -1}};
  EXPECT_EQ(SendMessage(mainWindow(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits)), 1);
  EXPECT_EQ(limits.ptMinTrackSize.x, 800);
  EXPECT_EQ(limits.ptMinTrackSize.y, 600);
  EXPECT_EQ(limits.ptMaxTrackSize.x, -1);
}

// The branching-undo question waits while a window holds the mouse, and comes once it is let go.
TEST_F(MainWindowTest, TheBranchingQuestionWaitsForTheEndOfADrag) {
  const ScopedPref notAsked(Pref::askAboutUndoBranching, 0), branching(Pref::undoBranching, 0);
  const HWND dragged = drive::MakeHost(120, 80);
  std::vector<std::string> told;
  {
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      told.push_back(text);
      return std::string("Yes");
    });
    SetCapture(dragged);
    SendMessage(mainWindow(), kMsgAskUndoBranching, 0, 0);
    drive::Settle();
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(PrefBool(Pref::askAboutUndoBranching));
    ReleaseCapture();
    SendMessage(mainWindow(), kMsgAskUndoBranching, 0, 0);
    drive::Settle();
  }
  DestroyWindow(dragged);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("Enable branching undo capability?", 0), 0u) << told[0];
  EXPECT_TRUE(PrefBool(Pref::undoBranching));
  EXPECT_TRUE(PrefBool(Pref::askAboutUndoBranching));
}

}  // namespace
