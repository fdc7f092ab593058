// The solver output pane: the scene's solver log, one line per row, scrolled by the wheel and by dragging. The log is
// written by the solve thread, so the view reads it only while no solve runs; during a solve the solver dialog shows
// the lines as they come, and the view catches up when the dialog sends it "End".

#include "ui/solver/solver_output_view.h"

#include <algorithm>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/paint/painter.h"
#include "widgets/widget.h"

namespace {

constexpr const char* kNotSolved = "You haven't solved the scene yet";
constexpr int kWheelStep = 120;

std::vector<HWND>& Views() {
  static std::vector<HWND> views;
  return views;
}

/// Newlines end lines; a text that ends with one gets no empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class SolverOutputView : public Widget {
 public:
  /// A pane when `parent` is given, otherwise a floating window that `owner` owns.
  SolverOutputView(MrvI& scene, HWND parent, HWND owner = nullptr)
      : Widget("SolverOut", parent, 0, owner), scene_(scene) {
    Views().push_back(window);
    Reload();
  }
  ~SolverOutputView() override { std::erase(Views(), window); }

  void PaintEvent() override {
    if (!SolveState(scene_).solving) Reload();
    const IPoint size = Size();
    Painter painter(this);
    painter.Fill({0, 0, size.x, size.y}, UiColor::UIBackground);
    if (lines_.empty()) {
      painter.Text({0, 0, size.x, size.y}, kNotSolved, UiColor::UIText, kTextCenter);
      return;
    }
    const int height = LineHeight();
    int y = panY_;
    for (size_t i = 0; i < lines_.size() && y < size.y; ++i, y += height)
      if (y + height > 0) painter.Text({4, y, size.x, y + height}, lines_[i], UiColor::UIText);
  }

  void MouseWheelEvent(WheelEvent& event) override {
    wheelRest_ += event.delta;
    ScrollBy(wheelRest_ / kWheelStep * LineHeight());
    wheelRest_ %= kWheelStep;
  }
  void MousePressEvent(MouseEvent& event) override {
    if (!event.Left() && !event.Middle()) return;
    dragging_ = true;
    dragFrom_ = event.pos.y;
    SetCapture(window);
  }
  void MouseMoveEvent(MouseEvent& event) override {
    if (!dragging_) return;
    ScrollBy(event.pos.y - dragFrom_);
    dragFrom_ = event.pos.y;
  }
  void MouseReleaseEvent(MouseEvent&) override {
    if (dragging_) ReleaseCapture();
    dragging_ = false;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      switch (LOWORD(wParam)) {
        case IDM_SOLVIEW_HOME: GoHome(); return 0;
        case IDM_SOLVIEW_END:
          Reload();
          GoEnd();
          return 0;
        case IDM_SOLVIEW_COPY: CopyAll(); return 0;
        default: break;
      }
    }
    return Widget::WindowProc(message, wParam, lParam);
  }

  void ContextMenuEvent(ShowMenuEvent& event) override {
    if (dragging_) return;
    ShowActions(event.pos);
    event.accepted = true;
  }

  MenuItems GetActions(IPoint) override {
    const bool hasLines = !lines_.empty();
    MenuItems items{
        MenuItem(
            Translate("Home"), [this] { GoHome(); }, IDM_SOLVIEW_HOME, hasLines && panY_ != 0),
        MenuItem(
            Translate("End"), [this] { GoEnd(); }, IDM_SOLVIEW_END, Size().y < panY_ + TextHeight()),
        MenuItem(
            Translate("Copy all"), [this] { CopyAll(); }, IDM_SOLVIEW_COPY, hasLines),
    };
    for (MenuItem& item : items) item.shortcut = GetShortcutKey(item.id, kKeysSolverOut);
    return items;
  }

  const std::vector<std::string>& Lines() const { return lines_; }

 protected:
  int LineHeight() const { return Unit() * 4 / 5; }
  void Reload() {
    if (!SolveState(scene_).solving) lines_ = SplitLines(scene_.GetS(SCENE, SCENE_SOLVER_OUTPUT));
  }
  int TextHeight() const { return int(lines_.size()) * LineHeight(); }
  void GoHome() {
    panY_ = 0;
    Invalidate();
  }
  /// The last line at the bottom, or the first at the top when all fit.
  void GoEnd() {
    panY_ = std::min(0, Size().y - TextHeight());
    Invalidate();
  }
  void CopyAll() {
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    SetClipboardData(text);
  }
  /// Positive moves the text down, toward its top.
  void ScrollBy(int pixels) {
    const int lowest = std::min(0, Size().y - TextHeight());
    panY_ = std::clamp(panY_ + pixels, lowest, 0);
    Invalidate();
  }

  MrvI& scene_;

 private:
  std::vector<std::string> lines_;
  int panY_ = 0;  ///< the text's top, in pixels from the window's top: 0 or negative
  int wheelRest_ = 0;
  bool dragging_ = false;
  int dragFrom_ = 0;
};

HWND CreateSolverOutputPane(const PaneRequest& request) {
  auto* view = new SolverOutputView(request.scene, request.parent);
  const RECT& r = request.rect;
  view->SetGeometry({r.right - r.left, r.bottom - r.top}, {r.left, r.top});
  ShowWindow(view->window, SW_SHOW);
  return view->window;
}

// A floating window's size when no placement was kept, in pixels.
constexpr int kFloatingWidth = 400, kFloatingHeight = 600;

std::vector<HWND>& FloatingViews() {
  static std::vector<HWND> views;
  return views;
}

/// A solver output view in a window of its own, owned by the main window. It opens where the last one was closed, or
/// else ten units in and five down.
class FloatingSolverOutputView : public SolverOutputView {
 public:
  explicit FloatingSolverOutputView(MrvI& scene) : SolverOutputView(scene, nullptr, MainWindowOf(scene)) {
    const int unit = Unit();
    SetWindowText(window, Translate("Solver Output"));
    SetWindowMinSize(window, 10 * unit, 10 * unit);
    SetGeometry({kFloatingWidth, kFloatingHeight}, {10 * unit, 5 * unit});
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_LAUNCH_SOLVEROUT, 1, true, window);
    edit.RestorePlacement(window);
    RaiseFloatingWindow(scene, window);
    FloatingViews().push_back(window);
    ShowWindow(window, SW_SHOW);
  }
  ~FloatingSolverOutputView() override {
    std::erase(FloatingViews(), window);
    RemoveFloatingWindow(scene_, window);
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SAVEVIEWSTATE) {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, window);
      return 1;
    }
    if (message == WM_DESTROY) VuCache::CloseView(window);
    return SolverOutputView::WindowProc(message, wParam, lParam);
  }
};

/// Opens one more floating window; with "Only one floating (other)" set, a second launch closes the open ones.
void LaunchFloatingSolverOutput(MrvI& scene) {
  if (PrefBool(Pref::only1Misc) && !FloatingViews().empty()) {
    while (!FloatingViews().empty()) {
      const HWND first = FloatingViews().front();
      DestroyWindowSafely(first);
      std::erase(FloatingViews(), first);
    }
    return;
  }
  new FloatingSolverOutputView(scene);
}

void RegisterSolverOutputView() {
  RegisterPaneView({PaneKind::SolverOutput}, CreateSolverOutputPane);
  RegisterCommands(
      {{IDM_LAUNCH_SOLVEROUT, LaunchFloatingSolverOutput, {}, [](MrvI&) { return !FloatingViews().empty(); }}});
}
const Feature kSolverOutputFeature(RegisterSolverOutputView);

}  // namespace

std::vector<HWND> SolverOutputViews() {
  std::erase_if(Views(), [](HWND view) { return !IsWindow(view); });
  return Views();
}

std::vector<std::string> SolverOutputLines(HWND view) {
  auto* output = Widget::Find<SolverOutputView>(view);
  return output ? output->Lines() : std::vector<std::string>{};
}

std::vector<HWND> FloatingSolverOutputViews() {
  std::erase_if(FloatingViews(), [](HWND view) { return !IsWindow(view); });
  return FloatingViews();
}

void ScrollSolverViewsToEnd() {
  for (const HWND view : SolverOutputViews()) SendMessage(view, WM_COMMAND, IDM_SOLVIEW_END);
}
