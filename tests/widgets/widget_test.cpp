#include <stdexcept>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/os/clock.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "support/core/scoped_pref.h"
#include "toolkit_fixture.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/cursors.h"
#include "widgets/drag.h"
#include "widgets/gl_widget.h"
#include "widgets/layout/containers.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/icon_shapes.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"
#include "widgets/tooltip_provider.h"
// The system's header comes last: it defines macros.
#include <GL/gl.h>

namespace {

using WidgetTest = ToolkitTest;
using LayoutTest = ToolkitTest;

Widget* Sized(Widget* parent, IPoint least) {
  auto* widget = parent->Add<Widget>();
  widget->minSize = least;
  return widget;
}

TEST_F(WidgetTest, ChildrenGoWithTheirParentAndAWidgetMayEndInItsOwnHandler) {
  auto* panel = At({0, 0, 200, 100}, host->Add<Widget>());
  const WidgetPtr button(At({0, 0, 80, 20}, panel->Add<PushButton>("Go")));
  const HWND window = button->window;
  int destroyed = 0, later = 0;
  Connect(button.get(), &Widget::Destroyed, [&] { ++destroyed; });
  button->OnClick([&] { delete panel; })->OnClick([&] { ++later; });
  drive::Click(window);
  EXPECT_FALSE(button);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(SendMessage(window, BM_CLICK), 0);
}

// A window made by plain code keeps its own procedure when a widget is bound to it, and frees that widget at its end.
std::vector<UINT> adoptedSeen;
LRESULT RecordAdopted(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 7 || message == WM_NCDESTROY) adoptedSeen.push_back(message);
  return message == WM_USER + 7 ? 42 : DefWindowProc(window, message, wParam, lParam);
}

TEST_F(WidgetTest, AWidgetAdoptedFromAPlainWindowGoesWithTheWindow) {
  adoptedSeen.clear();
  const HWND plain = drive::MakeHost(120, 80, RecordAdopted);
  Widget* adopted = Widget::FromWindow(plain);
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(Widget::FromWindow(plain), adopted);
  int destroyed = 0;
  Connect(adopted, &Widget::Destroyed, [&] { ++destroyed; });
  EXPECT_EQ(SendMessage(plain, WM_USER + 7), 42);
  DestroyWindow(plain);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(adoptedSeen, (std::vector<UINT>{WM_USER + 7, WM_NCDESTROY}));
  EXPECT_EQ(Widget::FromWindow(plain), nullptr);
  EXPECT_EQ(SendMessage(plain, WM_USER + 7), 0);

  // Deleting the widget first ends the window, once.
  const HWND other = drive::MakeHost(120, 80, RecordAdopted);
  delete Widget::FromWindow(other);
  EXPECT_FALSE(IsWindow(other));
}

// Tab goes to the next eligible sibling widget, round from the first; a sibling window without a widget ends a walk,
// and the focus stays where it is when no walk finds one.
TEST_F(WidgetTest, TabStopsAtASiblingWindowWithoutAWidget) {
  auto* panel = At({0, 0, 300, 40}, host->Add<Widget>());
  std::vector<Widget*> fields;
  const auto field = [&](int x) {
    auto* made = At({x, 0, x + 50, 20}, panel->Add<Editor>());
    made->tabStop = true;
    fields.push_back(made);
    return made;
  };
  Widget* first = field(0);
  CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 60, 0, 50, 20, panel->window);
  Widget* second = field(120);
  Widget* third = field(180);
  const struct {
    Widget* from;
    bool backwards;
    Widget* to;
  } kCases[] = {
      {first, false, first},   // the plain window ends the walk onward, and the walk round starts at itself
      {second, false, third},  // the next one
      {third, false, first},   // round from the first
      {second, true, third},   // back: the plain window ends the walk, the walk round starts at the last
      {first, true, third},    // back from the first goes round to the last
  };
  for (const auto& tab : kCases) {
    tab.from->SetFocus();
    drive::Settle();
    tab.from->FocusNextSibling(tab.backwards);
    drive::Settle();
    EXPECT_TRUE(tab.to->HasFocus()) << (tab.from == first ? 0 : tab.from == second ? 1 : 2) << tab.backwards;
  }
}

TEST_F(WidgetTest, AControlsTipGoesWithItThoughAWidgetStandsInFrontOfIt) {
  // A widget in front keeps WM_DESTROY to itself; the tip must still let go (the sanitizer build reports it if not).
  const HWND edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, host->window);
  SetWindowToolTip(edit, "Post-solving error", "");
  int destroyed = 0;
  Connect(new NativeWidget(WindowRef{edit}), &Widget::Destroyed, [&] { ++destroyed; });
  DestroyWindow(edit);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsWindow(edit));

  // A tip given after the widget stands in front of it, and stays in the chain when the widget is deleted first.
  const HWND field = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, host->window);
  auto* wrapper = new NativeWidget(WindowRef{field});
  SetWindowToolTip(field, "Post-solving error", "");
  SetWindowText(field, "0.42");
  delete wrapper;
  EXPECT_FALSE(IsWindow(field));
}

// Without a dialog, the tips go to the controls of the current primary control panel.
TEST_F(WidgetTest, DialogTipsWithoutADialogGoToThePrimaryPanel) {
  static const ControlTipTable kTips("tips of the primary panel", {{7, "Solves the shot"}, {0, nullptr}});
  const HWND control =
      CreateWindowEx(0, "BUTTON", "Go", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, host->window, HMENU(INT_PTR(7)));
  const auto saved = std::exchange(TheToolkitHost().primaryPanelWindow, [this] { return host->window; });
  SetDialogToolTips(kTips, nullptr);
  EXPECT_EQ(AttachedToolTip(control).text, "Solves the shot");
  TheToolkitHost().primaryPanelWindow = saved;
}

/// The tooltip pop-up that is up, or null.
HWND ShownTooltip() {
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
    if (IsWindowVisible(window) && Widget::Find<TooltipWidget>(window)) return window;
  return nullptr;
}

// A tip asked for on request keeps no text or detail of its own, even when given a detail.
TEST_F(WidgetTest, ATipAskedForOnRequestKeepsNoDetailOfItsOwn) {
  const HWND control = CreateWindowEx(0, "BUTTON", "Go", WS_CHILD | WS_VISIBLE, 10, 10, 120, 40, host->window);
  SetWindowToolTip(control, kToolTipCallback, "A detail");
  EXPECT_EQ(AttachedToolTip(control).text, "");
  EXPECT_EQ(AttachedToolTip(control).detail, "");
  SetWindowToolTip(control, "Tip", "A detail");
  EXPECT_EQ(AttachedToolTip(control).detail, "A detail");
  DestroyWindow(control);
}

// A view's tip shows once the pointer rests. A press or a release takes it away, a double click doesn't; a tip
// destroyed from elsewhere while it shows stays gone until the pointer moves on.
TEST_F(WidgetTest, AViewsTipGoesWithAPressAndStaysGoneOnceDestroyedFromElsewhere) {
  struct Tips : TTipBase {
    bool TipAt(HWND, IPoint, std::string& text) override {
      text = "Here";
      return true;
    }
    int TipDelay() const override { return 20; }
  };
  struct View : Widget {
    using Widget::Widget;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      tips.HandleMessage(window, message, wParam, lParam);
      return Widget::WindowProc(message, wParam, lParam);
    }
    Tips tips;
  };
  auto* view = At({10, 10, 110, 60}, host->Add<View>());
  const TTipBase& tips = view->tips;
  const auto restAt = [&](IPoint at) {
    const IPoint screen = view->ToScreen(at);
    SetCursorPos(screen.x, screen.y);
    SendMessage(view->window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    return drive::WaitUntil([&] { return tips.ShownTip() != nullptr; }, 3000);
  };
  ASSERT_TRUE(restAt({50, 25}));
  for (const UINT doubleClick : {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK}) {
    SendMessage(view->window, doubleClick, 0, MAKELPARAM(50, 25));
    EXPECT_TRUE(tips.ShownTip()) << doubleClick;
  }
  for (const UINT button : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP}) {
    SendMessage(view->window, button, 0, MAKELPARAM(50, 25));
    EXPECT_EQ(tips.TipState(), TTipBase::State::Idle) << button;
    EXPECT_FALSE(tips.ShownTip());
    ASSERT_TRUE(restAt({50, 25}));
  }
  DestroyWindow(tips.ShownTip()->window);
  drive::WaitUntil([&] { return tips.ShownTip() != nullptr; }, 300);
  EXPECT_FALSE(tips.ShownTip());
  EXPECT_EQ(tips.TipState(), TTipBase::State::Showing);
  EXPECT_TRUE(restAt({60, 25}));
  view->tips.HideTip();
}

// A control's tip shows once the pointer rests on it. A key press takes it away, and it comes back only three seconds
// later; a move of 5 pixels takes it away too. A held button starts no tip; Shift held when hovering begins shows the
// detail text.
TEST_F(WidgetTest, AControlsTipShowsWhenThePointerRestsAndKeepsAwayAWhileAfterItWasTakenAway) {
  const HWND control = CreateWindowEx(0, "BUTTON", "Go", WS_CHILD | WS_VISIBLE, 10, 10, 120, 40, host->window);
  SetWindowToolTip(control, "Tip", "The detail text, which is much longer than the tip");
  const auto moveTo = [&](POINT at, WPARAM keys = 0) {
    POINT screen = at;
    ClientToScreen(control, &screen);
    SetCursorPos(screen.x, screen.y);
    SendMessage(control, WM_MOUSEMOVE, keys, MAKELPARAM(at.x, at.y));
  };
  const auto width = [](HWND tip) {
    RECT box;
    GetWindowRect(tip, &box);
    return box.right - box.left;
  };
  const POINT centre{60, 20};
  moveTo(centre);
  ASSERT_TRUE(drive::WaitUntil([] { return ShownTooltip() != nullptr; }, 3000));
  const int plainWidth = width(ShownTooltip());
  // 4 pixels keep it.
  moveTo({centre.x + 4, centre.y + 4});
  drive::Settle();
  EXPECT_TRUE(ShownTooltip());

  SendMessage(control, WM_KEYDOWN, 'A', 0);
  drive::Settle();
  EXPECT_FALSE(ShownTooltip());
  moveTo({centre.x + 1, centre.y});
  Stopwatch since;
  since.Restart();
  ASSERT_TRUE(drive::WaitUntil([] { return ShownTooltip() != nullptr; }, 6000));
  EXPECT_GE(since.Elapsed(), 2.4);
  // 5 pixels down take it away, and start hovering anew.
  moveTo({centre.x + 1, centre.y + 5});
  drive::Settle();
  EXPECT_FALSE(ShownTooltip());

  // Leaving the control ends the pause; a button held over it starts nothing.
  // The held button is only in the message: the pointer stays outside, or the display's own report of the move,
  // which comes later and without the button, would start a tip.
  moveTo({-20, -20});
  SendMessage(control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
  drive::WaitUntil([] { return false; }, 1200);
  EXPECT_FALSE(ShownTooltip());
  moveTo({-20, -20});
  moveTo(centre, MK_SHIFT);
  ASSERT_TRUE(drive::WaitUntil([] { return ShownTooltip() != nullptr; }, 3000));
  EXPECT_GT(width(ShownTooltip()), plainWidth);
  DestroyWindow(control);
  EXPECT_FALSE(ShownTooltip());
}

TEST_F(WidgetTest, MouseButtonsWheelAndContextClicks) {
  struct Probe : Widget {
    using Widget::Widget;
    void MousePressEvent(MouseEvent& event) override { seen.push_back(int(event.button)); }
    void MouseWheelEvent(WheelEvent& event) override { seen.push_back(event.delta); }
    void ContextMenuEvent(ShowMenuEvent& event) override { seen.push_back(event.pos.x); }
    Ints seen;
  };
  auto* probe = At({0, 0, 200, 100}, host->Add<Probe>());
  const ScopedPref reverse(Pref::reverseWheel, 1);
  drive::Click(probe->window, {50, 50}, drive::Button::Middle);
  drive::Wheel(probe->window, {50, 50}, 2);
  drive::Drag(probe->window, {20, 20}, {60, 20}, drive::Button::Right);
  drive::Click(probe->window, {77, 50}, drive::Button::Right);
  EXPECT_EQ(probe->seen, (Ints{2, -120, 3, 3, 77}));
}

// For mice without a middle button every widget, not only the views, takes Alt and the left button for the middle
// one and Alt and the right button for the left; the release follows its press.
TEST_F(WidgetTest, WithoutAMiddleButtonAltClicksBecomeMiddleAndLeftInAnyWidget) {
  struct Probe : Widget {
    using Widget::Widget;
    void MousePressEvent(MouseEvent& event) override { seen.push_back(int(event.button)); }
    void MouseReleaseEvent(MouseEvent& event) override { seen.push_back(-int(event.button)); }
    Ints seen;
  };
  auto* probe = At({0, 0, 200, 100}, host->Add<Probe>());
  struct Case {
    bool noMiddle;
    drive::Button button;
    int modifiers;
    Ints seen;
  };
  const Case cases[] = {
      {true, drive::Button::Left, drive::kAlt, {2, -2}},
      {true, drive::Button::Right, drive::kAlt, {1, -1}},
      {true, drive::Button::Left, 0, {1, -1}},
      {true, drive::Button::Right, 0, {3, -3}},
      {false, drive::Button::Left, drive::kAlt, {1, -1}},
  };
  for (const Case& c : cases) {
    const ScopedPref noMiddle(Pref::nomiddle, c.noMiddle);
    probe->seen.clear();
    drive::Click(probe->window, {50, 50}, c.button, c.modifiers);
    EXPECT_EQ(probe->seen, c.seen) << c.noMiddle << " " << int(c.button) << " " << c.modifiers;
  }
}

TEST_F(WidgetTest, ContextMenuRunsTheChosenAction) {
  struct WithMenu : Widget {
    using Widget::Widget;
    void ContextMenuEvent(ShowMenuEvent& event) override { ShowActions(event.pos); }
    MenuItems GetActions(IPoint) override {
      return {{"Top", [this] { chosen = 1; }}, {}, {"More", MenuItems{{"Deep", [this] { chosen = 2; }}}}};
    }
    int chosen = 0;
  };
  auto* widget = At({0, 0, 200, 100}, host->Add<WithMenu>());
  drive::WhenModal([] { EXPECT_TRUE(drive::ChooseMenuItem(nullptr, {"More", "Deep"})); });
  drive::Click(widget->window, {50, 50}, drive::Button::Right);
  EXPECT_EQ(widget->chosen, 2);
}

TEST_F(WidgetTest, TimerTicksUntilDestroyed) {
  int ticks = 0, others = 0;
  auto timer = std::make_unique<Timer>(nullptr, [&] { ++ticks; });
  Timer other(host->window, [&] { ++others; });
  timer->Start(1);
  ASSERT_TRUE(drive::WaitUntil([&] { return ticks >= 2; }));
  timer.reset();
  ticks = 0;
  other.Start(5);
  ASSERT_TRUE(drive::WaitUntil([&] { return others >= 2; }));
  EXPECT_EQ(ticks, 0);

  // A timer of a window that is gone cannot run, and says so.
  const HWND gone = CreateWindowEx(0, "Widget", "", WS_CHILD, 0, 0, 5, 5, host->window);
  DestroyWindow(gone);
  Timer orphan(gone, [] {});
  orphan.Start(5);
  EXPECT_FALSE(orphan.IsRunning());

  // Without an owner a timer runs on the main window once there is one, and goes with that window's timers.
  const HWND main = CreateWindowEx(0, "Widget", "", WS_CHILD, 0, 0, 5, 5, host->window);
  const HWND before = AppMainWindow();
  SetAppMainWindow(main);
  Timer onMain(nullptr, [&] { ++ticks; });
  onMain.Start(1);
  SetAppMainWindow(before);
  ASSERT_TRUE(drive::WaitUntil([&] { return ticks >= 2; }));
  KillAllTimers(main);
  drive::Settle();
  ticks = 0;
  drive::WaitUntil([] { return false; }, 50);
  EXPECT_EQ(ticks, 0);
  DestroyWindow(main);
}

TEST_F(WidgetTest, DragFindsTheNearestAncestorThatAcceptsDrops) {
  struct Target : Widget {
    using Widget::Widget;
    void DragEnterEvent(DragEvent&) override { log += "enter "; }
    void DropEvent(DragEvent& event) override { log += "drop " + std::to_string(event.mouse.pos.x); }
    std::string log;
  };
  auto* target = At({200, 0, 400, 100}, host->Add<Target>());
  Widget* inner = At({50, 10, 150, 90}, target->Add<Widget>());
  target->acceptsDrops = true;
  drive::MouseDown(host->window, {20, 200});
  Timer user(host->window, [&] {
    user.Stop();
    drive::MouseMove(inner->window, {10, 10});
    drive::MouseUp(inner->window, {10, 10});
  });
  user.Start(1);
  Drag(host, nullptr).Exec();
  EXPECT_EQ(target->log, "enter drop 60");
}

TEST_F(WidgetTest, OpenGLWidgetPresentsItsFrame) {
  struct Green : GLWidget {
    using GLWidget::GLWidget;
    void PaintGL() override {
      glClearColor(0, 1, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
  };
  auto* view = At({10, 10, 110, 110}, host->Add<Green>());
  EXPECT_EQ(drive::PixelAt(view->window, {50, 50}), RGB(0, 255, 0));
}

// With "Show and log OpenGL errors" on, an error left by a widget's OpenGL paint goes to the program's reporter, with
// the place in the source where it was found; with it off nothing is asked.
TEST_F(WidgetTest, AnOpenGLWidgetsPaintErrorGoesToTheReporter) {
  struct Faulty : GLWidget {
    using GLWidget::GLWidget;
    void PaintGL() override { glEnable(0xFFFF); }  // no such capability: GL_INVALID_ENUM
  };
  std::vector<std::pair<unsigned, std::string>> reports;
  TheToolkitHost().glError = [&](unsigned code, const std::string& where) { reports.emplace_back(code, where); };
  for (const int check : {0, 1}) {
    const ScopedPref errors(Pref::shoglerr, check);
    auto* view = At({10, 10, 60, 60}, host->Add<Faulty>());
    drive::PixelAt(view->window, {5, 5});
    delete view;
  }
  TheToolkitHost().glError = {};
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, unsigned(GL_INVALID_ENUM));
  EXPECT_TRUE(reports[0].second.starts_with("at ") &&
              reports[0].second.find("gl_widget.cpp line ") != std::string::npos)
      << reports[0].second;
}

TEST_F(WidgetTest, TooltipStaysOnTheDisplayAndGoesWithItsOwner) {
  const MvRect display{0, 0, 1000, 800};
  EXPECT_EQ(PlaceTooltip({100, 20}, {10, 10}, display, 1), (IPoint{20, 20}));
  EXPECT_EQ(PlaceTooltip({100, 20}, {900, 700}, display, 1), (IPoint{795, 675}));
  EXPECT_EQ(PlaceTooltip({100, 600}, {10, 300}, display, 1).y, 1);
  Widget* owner = host->Add<Widget>();
  std::string words;
  while (words.size() < 300) words += "tracker ";
  const WidgetPtr tip(new TooltipWidget(owner->window, words));
  drive::Settle();
  drive::Screenshot(tip->window, "tooltip");
  EXPECT_EQ(tip->Width(), 410);
  EXPECT_GT(tip->Height(), 40);
  delete owner;
  EXPECT_TRUE(drive::WaitUntil([&] { return !tip; }));
}

// A colour reaches the device with each component times 255 truncated: 1 gives 255, 0.999 gives 254.
TEST_F(WidgetTest, PaintedColoursAreTruncatedToBytes) {
  struct Swatches : Widget {
    using Widget::Widget;
    void PaintEvent() override {
      Painter painter(this);
      painter.Fill({0, 0, 10, 10}, Color{1, 0.999f, 0.5f, 1});
      painter.Fill({10, 0, 20, 10}, Color{0.2f, 0.0039f, 0.7f, 1});
    }
  };
  auto* swatches = At({0, 0, 20, 10}, host->Add<Swatches>());
  EXPECT_EQ(drive::PixelAt(swatches->window, {5, 5}) & 0xFFFFFF, COLORREF(RGB(255, 254, 127)));
  EXPECT_EQ(drive::PixelAt(swatches->window, {15, 5}) & 0xFFFFFF, COLORREF(RGB(51, 0, 178)));
}

// A button face's rows mix the bytes of the middle and edge colours, rounded to the nearest: ten rows with the middle
// at row 5 give rows 1 and 9 (each 0.8 of the way to its edge, so 0.64 of the colour) 64.64 of the edges' 101, so 65.
TEST_F(WidgetTest, AButtonGradientsRowsAreRoundedToTheNearestByte) {
  const ScopedPref gradients(Pref::btn_gradient, 1);
  struct Face : Widget {
    using Widget::Widget;
    void PaintEvent() override {
      Painter painter(this);
      const Color hundredAndOne{0.3965f, 0.3965f, 0.3965f, 1};  // 101.1 of 255
      PaintButtonGradient(painter, {0, 0, 10, 10}, hundredAndOne, Color{0, 0, 0, 1}, hundredAndOne, 0.5);
    }
  };
  auto* face = At({0, 0, 10, 10}, host->Add<Face>());
  const struct { int row, level; } rows[] = {{0, 101}, {1, 65}, {4, 4}, {5, 0}, {9, 65}};
  for (const auto& row : rows)
    EXPECT_EQ(drive::PixelAt(face->window, {5, row.row}) & 0xFF, COLORREF(row.level)) << "row " << row.row;
}

// A widget whose background is black leaves its area as its parent painted it; any other colour fills it.
TEST_F(WidgetTest, ABlackBackgroundIsLeftUnpainted) {
  struct Red : Widget {
    using Widget::Widget;
    void PaintEvent() override { Painter(this).Fill({0, 0, Width(), Height()}, Color{1, 0, 0, 1}); }
  };
  auto* red = At({0, 0, 60, 20}, host->Add<Red>());
  auto* black = red->Add<Widget>();
  black->SetGeometry({20, 20}, {0, 0});
  black->SetBackgroundColor(Color{0, 0, 0, 1});
  black->SetVisible(true);
  auto* nearlyBlack = red->Add<Widget>();
  nearlyBlack->SetGeometry({20, 20}, {20, 0});
  nearlyBlack->SetBackgroundColor(Color{0, 0, 4 / 255.0f, 1});
  nearlyBlack->SetVisible(true);
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(black->window, {10, 10}) & 0xFFFFFF, COLORREF(RGB(255, 0, 0)));
  EXPECT_EQ(drive::PixelAt(nearlyBlack->window, {10, 10}) & 0xFFFFFF, COLORREF(RGB(0, 0, 4)));
}

// A widget that has painted paints again once it is resized or moved: the size event asks for it, not the move.
TEST_F(WidgetTest, AResizedOrMovedWidgetShowsItsNewPlace) {
  struct Plain : Widget {
    using Widget::Widget;
    void PaintEvent() override { Painter(this).Fill({0, 0, Width(), Height()}, Color{0, 0, 1, 1}); }
  };
  auto* plain = At({0, 0, 10, 10}, host->Add<Plain>());
  ASSERT_EQ(drive::PixelAt(host->window, {5, 5}) & 0xFFFFFF, COLORREF(RGB(0, 0, 255)));
  plain->Resize({40, 10});
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(host->window, {35, 5}) & 0xFFFFFF, COLORREF(RGB(0, 0, 255)));
  plain->SetGeometry(Widget::kKeep, {100, 50});
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(host->window, {135, 55}) & 0xFFFFFF, COLORREF(RGB(0, 0, 255)));
}

// A widget keeps at most 63 characters of its window's class name, from a template or read later.
TEST_F(WidgetTest, AWindowClassNameIsCutTo63Characters) {
  const std::string name = "Widget" + std::string(70, 'x');
  ASSERT_TRUE(RegisterWidgetClass(name.c_str(), Widget::HandleMessage<Widget>));
  const HWND window = CreateWindowEx(0, name, {}, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host->window);
  Widget* widget = Widget::Find(window);
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->GetClassName(), name.substr(0, 63));
  widget->SetProperty("class", "");
  EXPECT_EQ(widget->GetClassName(), name.substr(0, 63));
}

TEST_F(WidgetTest, GlyphsRenderOnlyWhenSizeOrColourChange) {
  RightArrow arrow(UiColor::ComboDropArrow);
  EXPECT_TRUE(arrow.Render(16, 16));
  EXPECT_FALSE(arrow.Render(16, 16));
  const auto pixels = arrow.Rasterize(1);
  EXPECT_GT(pixels[(5 * 16 + 7) * 4 + 3], 200);
  EXPECT_EQ(pixels[(8 * 16 + 4) * 4 + 3], 0);
  EXPECT_TRUE(arrow.Render(32, 32));
}

// A glyph that names colour preferences is drawn in them, follows a change of one, and leaves its own colours aside.
TEST_F(WidgetTest, AGlyphNamingPreferencesTakesTheirColours) {
  struct Disc : Dingbat {
    int HitTest(double x, double y) const override { return x * x + y * y <= 16 ? 0 : -1; }
    std::vector<UiColor> GetColor() const override { return {UiColor::ComboDropArrow}; }
    std::vector<Color> Colors() const override { return {Color::FromPacked(PackColor(1, 2, 3))}; }
  } disc;
  const std::uint32_t usual = PrefColor(UiColor::ComboDropArrow);
  SetPrefColor(UiColor::ComboDropArrow, PackColor(200, 40, 10));
  EXPECT_TRUE(disc.Render(16, 16));
  const auto centre = [&] {
    const std::vector<uint8_t> pixels = disc.Rasterize(1);
    const size_t at = size_t(8 * 16 + 8) * 4;
    return PackColor(pixels[at], pixels[at + 1], pixels[at + 2]);
  };
  EXPECT_EQ(centre(), PackColor(200, 40, 10));
  EXPECT_FALSE(disc.Render(16, 16));
  SetPrefColor(UiColor::ComboDropArrow, PackColor(10, 90, 250));
  EXPECT_TRUE(disc.Render(16, 16)) << "a changed preference draws the glyph again";
  EXPECT_EQ(centre(), PackColor(10, 90, 250));
  SetPrefColor(UiColor::ComboDropArrow, usual);
}

// 16 pixels wide, a stroke is one pixel thick about its centre line: a pixel beside the shaft holds half of it.
TEST(Glyphs, NavigationArrowsHaveAShaftBehindTheirTip) {
  struct Case {
    std::unique_ptr<Dingbat> arrow;
    int shaftRow, shaftColumn, behindRow, behindColumn;
  };
  Case cases[] = {{std::make_unique<NavLeftArrow>(), 7, 10, 7, 14},
                  {std::make_unique<NavRightArrow>(), 7, 5, 7, 1},
                  {std::make_unique<NavUpArrow>(), 10, 7, 14, 7}};
  for (const Case& c : cases) {
    c.arrow->Render(16, 16);
    const std::vector<uint8_t> pixels = c.arrow->Rasterize(1);
    EXPECT_EQ(pixels[size_t(c.shaftRow * 16 + c.shaftColumn) * 4 + 3], 128) << c.shaftRow << "," << c.shaftColumn;
    EXPECT_EQ(pixels[size_t(c.behindRow * 16 + c.behindColumn) * 4 + 3], 0) << c.behindRow << "," << c.behindColumn;
  }
}

TEST(Icons, EachHasItsOwnNameAndPicture) {
  std::set<std::vector<uint8_t>> pictures;
  for (const IconShape& shape : AllIconShapes()) {
    const auto pixels = RasterizeIcon(shape, 16, 0xFFFFFF);
    int cover = 0;
    for (size_t i = 3; i < pixels.size(); i += 4) cover += pixels[i];
    EXPECT_EQ(FindIconShape(shape.name), &shape) << shape.name;
    EXPECT_GT(cover, 8 * 255) << shape.name;
    EXPECT_TRUE(pictures.insert(pixels).second) << shape.name;
  }
}

TEST_F(LayoutTest, RelativeItemsStretchUntilTheyMeetTheOppositeSide) {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Stretch;
  RelativeLayout* layout = InstallRelativeLayout(host);
  Widget *ok = Sized(host, {60, 20}), *cancel = Sized(host, {70, 20}), *side = Sized(host, {50, 0});
  Widget *list = Sized(host, {0, 20}), *half = Sized(host, {0, 20});
  layout->Append(ok, BottomRight);
  layout->Add(cancel, RelativeLayout::Side::LeftOf);
  layout->Append(half, Top, {Horizontal, 0.5f});
  layout->Append(side, TopRight, Vertical);
  layout->AddRelativeTo(list, RelativeLayout::Side::Below, RelativeLayout::Align::Left, -1, half, Both);
  host->Resize({500, 400});
  EXPECT_EQ(ok->Bounds(), (MvRect{430, 370, 490, 390}));
  EXPECT_EQ(cancel->Bounds(), (MvRect{350, 370, 420, 390}));
  EXPECT_EQ(half->Bounds(), (MvRect{130, 10, 370, 30}));
  EXPECT_EQ(side->Bounds(), (MvRect{440, 10, 490, 360}));
  EXPECT_EQ(list->Bounds(), (MvRect{130, 40, 430, 360}));
}

// Placing beside a widget the layout doesn't hold, or beside nothing, stops with the broken rule's own text.
TEST_F(LayoutTest, RelativeItemsNeedASiblingTheLayoutHolds) {
  RelativeLayout* layout = InstallRelativeLayout(host);
  Widget *stranger = Sized(host, {20, 20}), *item = Sized(host, {20, 20});
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  for (Widget* sibling : {static_cast<Widget*>(nullptr), stranger}) {
    try {
      layout->AddRelativeTo(item, RelativeLayout::Side::Below, RelativeLayout::Align::Left, -1, sibling);
      ADD_FAILURE() << "placed beside nothing";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("siblingInfo.Valid()"), std::string::npos) << error.what();
    }
    if (!sibling) layout->Append(Sized(host, {10, 10}), RelativeLayout::Position::TopLeft);
  }
  SetAssertHandler(previous);
}

TEST_F(LayoutTest, GridSharesSpareRoomByStretchAndAlignsInCells) {
  GridLayout* grid = InstallGridLayout(host);
  Widget *icon = Sized(host, {16, 16}), *tall = Sized(host, {50, 40}), *wide = Sized(host, {200, 20});
  grid->AddWidget(icon, 0, 0, 1, 1, GridLayout::AlignLeft | GridLayout::AlignVCenter);
  grid->AddWidget(tall, 0, 1);
  grid->AddRow({wide}, 1);
  grid->SetColumnStretch(1, 1);
  EXPECT_EQ(grid->SizeHint(), (IPoint{220, 90}));
  EXPECT_EQ(icon->Bounds(), (MvRect{10, 22, 26, 38}));
  EXPECT_EQ(tall->Bounds(), (MvRect{36, 10, 390, 50}));
  EXPECT_EQ(wide->Bounds(), (MvRect{10, 60, 390, 290}));
}

// A missing widget, or a place or span out of bounds, stops with the broken rule's own text.
TEST_F(LayoutTest, GridRefusesItemsOutsideItsBounds) {
  GridLayout* grid = InstallGridLayout(host);
  Widget* cell = Sized(host, {16, 16});
  constexpr char kBounds[] = "(row >= 0) && (column >= 0) && (rowSpan > 0) && (columnSpan > 0)";
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { grid->AddWidget(nullptr, 0, 0); }, "(widget != nullptr) || (mLayout != nullptr)"},
      {[&] { grid->AddLayout(nullptr, 0, 0); }, "(widget != nullptr) || (mLayout != nullptr)"},
      {[&] { grid->AddWidget(cell, -1, 0); }, kBounds},
      {[&] { grid->AddWidget(cell, 0, -1); }, kBounds},
      {[&] { grid->AddWidget(cell, 0, 0, 0, 1); }, kBounds},
      {[&] { grid->AddWidget(cell, 0, 0, 1, 0); }, kBounds},
      {[&] { grid->AddWidget(cell, 0, 0, 1, -1); }, kBounds},
      {[&] { grid->AddGrid(0, 0, 1, -1); }, kBounds}};
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  for (const auto& [add, rule] : cases) {
    try {
      add();
      ADD_FAILURE() << rule;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(rule), std::string::npos) << error.what();
    }
  }
  SetAssertHandler(previous);
  grid->AddWidget(cell, 0, 0);
  EXPECT_EQ(cell->Bounds().left, 10);
}

TEST_F(LayoutTest, GridWithoutStretchSpreadsEvenlyAndSpansShareTheirExcess) {
  GridLayout* grid = InstallGridLayout(host);
  Widget *a = Sized(host, {10, 10}), *b = Sized(host, {10, 10}), *c = Sized(host, {11, 10});
  grid->AddRow({a, b, c});
  // 400 - 2 x 10 margin - 2 x 10 spacing = 360; 329 spare, 109 each and the last two pixels to the last columns.
  EXPECT_EQ(
      (std::vector<int>{a->Bounds().left, a->Width(), b->Bounds().left, b->Width(), c->Bounds().left, c->Width()}),
      (std::vector<int>{10, 119, 139, 120, 269, 121}));

  // A grid inside another widget has no margins.
  auto* inner = At({0, 0, 130, 100}, host->Add<Widget>());
  GridLayout* spanned = InstallGridLayout(inner);
  Widget *wide = Sized(inner, {100, 10}), *narrow = Sized(inner, {10, 10}), *other = Sized(inner, {10, 10});
  spanned->AddWidget(narrow, 0, 0);
  spanned->AddWidget(other, 0, 1);
  spanned->AddWidget(wide, 1, 0, 1, 2);
  spanned->SetColumnStretch(1, 1);
  // The 80 pixels the span lacks, and the 20 spare, go to the stretching column only.
  EXPECT_EQ(spanned->SizeHint(), (IPoint{100, 30}));
  EXPECT_EQ((std::vector<int>{narrow->Width(), other->Bounds().left, other->Width(), wide->Width()}),
            (std::vector<int>{10, 20, 110, 130}));
  // Rows 2 to 4 are empty, each followed by one spacing.
  spanned->AddWidget(Sized(inner, {10, 10}), 5, 0);
  EXPECT_EQ(spanned->SizeHint().y, 3 * 10 + 5 * 10);
}

// A stack of pages paints no background of its own: where no page covers it, what lies behind shows.
TEST_F(LayoutTest, AStackPaintsNothingOfItsOwn) {
  auto* stack = At({0, 0, 100, 100}, host->Add<StackedWidget>());
  stack->SetBackgroundColor(Color{0, 0, 1, 1});
  stack->Invalidate();
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(host->window, {50, 50}), drive::PixelAt(host->window, {150, 150}));
}

TEST_F(LayoutTest, PagesFoldsAndGutters) {
  auto* stack = At({0, 0, 100, 100}, host->Add<StackedWidget>());
  Widget *first = stack->Add<Widget>(), *second = Sized(stack, {150, 0});
  stack->AddWidget(first);
  stack->AddWidget(second);
  EXPECT_FALSE(second->IsVisible());
  stack->SetCurrent(second);
  EXPECT_FALSE(first->IsVisible());
  EXPECT_EQ(second->Size(), (IPoint{150, 100}));
  // A page added twice, or a widget of another parent, is refused with the check's own text.
  const AssertHandler before = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  for (auto [page, check] :
       {std::pair{first, "GetIndex(widget) < 0"}, {host->Add<Widget>(), "widget->GetParent() == this"}}) {
    std::string report;
    try {
      stack->AddWidget(page);
    } catch (const std::runtime_error& error) {
      report = error.what();
    }
    EXPECT_EQ(report.rfind(check, 0), 0u) << report;
  }
  SetAssertHandler(before);

  auto* panel = At({200, 0, 400, 30}, host->Add<CollapsiblePanel>());
  panel->SetText("Options");
  panel->content->AddColumn({Sized(panel, {0, 50})});
  // Its holder must hear that it folded.
  std::string failure;
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  try {
    SendMessage(panel->window, WM_LBUTTONUP, 0, MAKELPARAM(50, 10));
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  SetAssertHandler(previous);
  EXPECT_NE(failure.find("HasListeners(Widget::Resized)"), std::string::npos) << failure;
  EXPECT_FALSE(panel->collapsed);
  int relayouts = 0;
  Connect(panel, &Widget::Resized, [&] { ++relayouts; });
  drive::Click(panel->window, {50, 29});
  EXPECT_EQ(panel->Height(), 30);
  drive::Click(panel->window, {90, 10});
  EXPECT_EQ(panel->Height(), 85);
  EXPECT_EQ(relayouts, 1);

  auto* gutter = At({0, 200, 400, 206}, host->Add<Gutter>());
  int y = 0, drags = 0;
  Connect(gutter, &Gutter::Dragging, [&](const Widget::MouseEvent& event) { y = event.pos.y; });
  Connect(gutter, &Gutter::Dragged, [&] { ++drags; });
  drive::Click(gutter->window);
  drive::Drag(gutter->window, {9, 3}, {9, 33});
  EXPECT_EQ(y, 33);
  EXPECT_EQ(drags, 1);
}

}  // namespace

TEST_F(WidgetTest, EveryShapeHasACursorAndTheTextShapeIsTheSystemsIBeam) {
  // The program draws its cursors; the system lends the arrow, the text cursor, the busy cursor and the refusal.
  for (int shape = int(CursorShape::Arrow); shape <= int(CursorShape::PaneDrag); ++shape)
    EXPECT_NE(Widget::CursorForShape(CursorShape(shape)), nullptr) << shape;
  EXPECT_EQ(Widget::CursorForShape(CursorShape::Text), LoadCursor(nullptr, IDC_IBEAM));
  EXPECT_EQ(LoadAppCursor(IDC_SIZEALL), LoadAppCursor(kCursorMove));
  EXPECT_NE(LoadAppCursor(IDC_SIZEWE), LoadAppCursor(IDC_SIZENS));
  EXPECT_EQ(LoadAppCursor(IDC_NO), LoadCursor(nullptr, IDC_NO));
}

TEST_F(WidgetTest, TheCursorTableAnswersByItsFirstRowAndItsAlternatesAreEmpty) {
  CreateAppCursors();
  const HCURSOR move = LoadAppCursor(kCursorMove);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(AppCursorTable().front().id, IDC_ARROW);
  EXPECT_EQ(LoadAppCursor(IDC_ARROW), LoadCursor(nullptr, IDC_ARROW));
  EXPECT_EQ(LoadAppCursor(kCursorMove, 1), nullptr);
  // An id outside the table is the system's, whatever the flag.
  EXPECT_EQ(LoadAppCursor(IDC_NO, 1), LoadCursor(nullptr, IDC_NO));
  AppCursorTable().push_back({kCursorMove, LoadCursor(nullptr, IDC_NO)});
  const HCURSOR afterSecondRow = LoadAppCursor(kCursorMove);
  AppCursorTable().pop_back();
  EXPECT_EQ(afterSecondRow, move);
}
