// The solver output pane: the scene's solver log, one line per row, scrolled by the wheel and by dragging. The log is
// written by the solve thread, so the view reads it only while no solve runs; during a solve the solver dialog shows
// the lines as they come, and the view catches up when the dialog sends it "End".

#include "ui/solver/solver_output_view.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/preset_undo.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_client.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/solver/panel_support.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_scrub.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/scroll.h"
#include "widgets/cursors.h"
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

// A press that no drag follows, a pan, or a scrub of the current frame (Control with the middle button).
enum class OutputDrag { None, Pan, Scrub };

// Wheel travel short of a notch carries over to the next turn, whichever view it lands on.
int wheelRemainder = 0;

// Set while a view's constructor makes its window, whose creation parameter is then the view and not a scene.
thread_local bool viewMakesItsWindow = false;

/// The window class, noting that the window about to be made is a view's own.
const char* ViewMadeClass() {
  viewMakesItsWindow = true;
  return "SolverOut";
}

class SolverOutputView : public Widget, public RScroll, public TimeScrub, public SceneClient {
 public:
  /// A pane when `parent` is given, otherwise a floating window that `owner` owns.
  SolverOutputView(MrvI& scene, HWND parent, HWND owner = nullptr)
      : Widget(ViewMadeClass(), parent, 0, owner), RScroll(this) {
    viewMakesItsWindow = false;
    SetScene(&scene);
    Views().push_back(window);
    Reload();
  }
  /// Over a window made by its class, keeping that window's place.
  SolverOutputView(WindowRef ref, MrvI& scene) : Widget(ref), RScroll(this) {
    SetScene(&scene);
    Views().push_back(window);
    Reload();
  }
  ~SolverOutputView() override { std::erase(Views(), window); }

  IPoint Pan() const { return pan_; }

  void PaintEvent() override {
    // While a background job writes the scene the view shows the lines it read before rather than read it.
    if (!WindowState(ShownScene()).sceneBusy) Reload();
    const IPoint size = Size();
    Painter painter(this);
    // A black interface background leaves the area as the window system cleared it.
    if (PrefColor(UiColor::UIBackground) & 0xFFFFFF) painter.Fill({0, 0, size.x, size.y}, UiColor::UIBackground);
    if (lines_.empty()) {
      PaintNotSolved(painter, size);
    } else {
      // A pan kept from a wider window could leave every line out of sight.
      if (-pan_.x > size.x + 4) pan_.x = 0;
      const int height = LineHeight();
      int y = pan_.y;
      for (size_t i = 0; i < lines_.size() && y < size.y; ++i, y += height)
        if (y + height > 0)
          painter.Text({pan_.x, y, std::max(size.x, pan_.x + painter.TextSize(lines_[i]).x), y + height}, lines_[i],
                       UiColor::UIText, DT_SINGLELINE | DT_NOPREFIX);
    }
    RScroll::Paint(painter);
  }

  void MouseWheelEvent(WheelEvent& event) override {
    SetFocus();
    const int total = wheelRemainder + event.delta;
    wheelRemainder = total % kWheelStep;
    pan_.y = std::min(0, pan_.y + total / kWheelStep * LineHeight());
    Windows(ShownScene()).RedrawAll();
    event.accepted = true;
  }
  void MousePressEvent(MouseEvent& event) override {
    if ((!event.Left() && !event.Middle()) || drag_ != OutputDrag::None) return;
    if (event.Middle() && event.Control()) {
      BeginScrub(ShownScene(), window, WorkingObject(ShownScene()), event.Shift() ? MK_SHIFT : 0, event.pos);
      drag_ = OutputDrag::Scrub;
    } else {
      dragOrigin_ = event.pos;
      panAtPress_ = pan_;
      GrabMouse(CursorShape::Move);
      drag_ = OutputDrag::Pan;
    }
    event.accepted = true;
  }
  void MouseMoveEvent(MouseEvent& event) override {
    if (const HWND focus = GetFocus(); focus && focus != window) {
      const std::string name = GetClassNameStr(focus);
      if (strcasecmp(name.c_str(), "REdit") != 0 && strcasecmp(name.c_str(), "EDIT") != 0) SetFocus();
    }
    if (drag_ == OutputDrag::Scrub) {
      ScrubTo(event.Shift() ? MK_SHIFT : 0, event.pos);
    } else if (drag_ == OutputDrag::Pan) {
      pan_ = {std::min(0, panAtPress_.x + event.pos.x - dragOrigin_.x),
              std::min(0, panAtPress_.y + event.pos.y - dragOrigin_.y)};
      Windows(ShownScene()).RedrawAll();
      dragOrigin_ = dragOrigin_ + WrapCursorAtScreenEdge(window, event.pos);
    }
  }
  void MouseReleaseEvent(MouseEvent& event) override {
    if (event.Right()) return CancelDrag();
    if (!event.Left() && !event.Middle()) return;
    const OutputDrag was = std::exchange(drag_, OutputDrag::None);
    if (was == OutputDrag::Scrub) EndScrub();
    if (was == OutputDrag::Pan) ReleaseMouse();
  }
  void KeyPressEvent(KeyEvent& event) override {
    // Escape lets go of the drag where it stands, as a release would.
    if (event.key == VK_ESCAPE && HasCapture() && drag_ != OutputDrag::None) {
      const OutputDrag was = std::exchange(drag_, OutputDrag::None);
      if (was == OutputDrag::Scrub) EndScrub();
      ReleaseMouse();
      event.accepted = true;
    }
  }
  void FocusOutEvent() override { CancelDrag(); }
  CursorShape CursorAt() override { return drag_ == OutputDrag::Pan ? CursorShape::Move : CursorShape::Default; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (HandleScrollMessage(message, wParam, lParam)) return 0;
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
    if (drag_ != OutputDrag::None) return;
    ShowActions(event.pos);
    event.accepted = true;
  }

  MenuItems GetActions(IPoint) override { return MakeContextMenuItems(); }

  /// Home, End and Copy all, each enabled when it would do something, with its keyboard shortcut.
  MenuItems MakeContextMenuItems() {
    const bool hasLines = !lines_.empty();
    MenuItems items{
        MenuItem(
            Translate("Home"), [this] { GoHome(); }, IDM_SOLVIEW_HOME, hasLines && pan_.y != 0),
        MenuItem(
            Translate("End"), [this] { GoEnd(); }, IDM_SOLVIEW_END, Size().y < pan_.y + TextHeight()),
        MenuItem(
            Translate("Copy all"), [this] { CopyAll(); }, IDM_SOLVIEW_COPY, hasLines),
    };
    for (MenuItem& item : items) item.shortcut = GetShortcutKey(item.id, kKeysSolverOut);
    return items;
  }

  const std::vector<std::string>& Lines() const { return lines_; }

  // The scroll bar moves the text up and down.
  int ScrollPos() const override { return -pan_.y; }
  int VisibleSize() const override { return Size().y; }
  int ContentSize() const override { return TextHeight(); }
  int LineStep() const override { return LineHeight(); }
  void SetScrollPos(int position) override { pan_.y = -position; }

 protected:
  // 16 pixels at scale 1.
  int LineHeight() const { return int(uint16_t(Unit())) * 4 / 5; }
  void Reload() { lines_ = SplitLines(SolveState(ShownScene()).OutputText()); }
  int TextHeight() const { return int(lines_.size()) * LineHeight(); }
  void GoHome() {
    pan_ = {0, 0};
    Windows(ShownScene()).RedrawAll();
  }
  /// The last line at the bottom, or the first at the top when all fit.
  void GoEnd() {
    pan_ = {0, std::min(0, Size().y - TextHeight())};
    Windows(ShownScene()).RedrawAll();
  }
  void CopyAll() { SetClipboardData(SolveState(ShownScene()).OutputText()); }

  /// The stored pan is in unscaled pixels.
  void ReadPan(const ViewStateEdit& edit) {
    if (!edit.Find("pan", WFVT_pnt)) return;
    const MvPoint stored = edit.GetPoint("pan");
    pan_ = {std::min(0, int(std::lround(stored.x) * scale + 0.5)),
            std::min(0, int(std::lround(stored.y) * scale + 0.5))};
  }
  ViewStateValue PanValue() const {
    return {"pan", MvPoint{double(int(pan_.x / scale + 0.5)), double(int(pan_.y / scale + 0.5))}};
  }

 private:
  /// The message stands one word to a line in the middle of the view.
  void PaintNotSolved(Painter& painter, IPoint size) {
    const std::string text = Translate(kNotSolved);
    int width = 0, height = 0;
    size_t start = 0;
    while (start < text.size()) {
      const size_t space = std::min(text.find(' ', start), text.size());
      const IPoint word = painter.TextSize(std::string_view(text).substr(start, space - start));
      width = std::max(width, word.x);
      height += word.y;
      start = space + 1;
    }
    const int left = (size.x - width) / 2, top = (size.y - height) / 2;
    painter.Text({left, top, left + width, top + height}, text, UiColor::UIText, kTextWrapped);
  }
  void CancelDrag() {
    const OutputDrag was = std::exchange(drag_, OutputDrag::None);
    if (was == OutputDrag::Scrub) CancelScrub();
    if (was == OutputDrag::Pan) {
      ReleaseMouse();
      pan_ = panAtPress_;
      Windows(ShownScene()).RedrawAll();
    }
  }

  std::vector<std::string> lines_;
  IPoint pan_{};  ///< the text's top-left corner from the window's, in pixels: 0 or negative
  IPoint panAtPress_{}, dragOrigin_{};
  OutputDrag drag_ = OutputDrag::None;
};

/// The pane keeps its pan from one run to the next; the floating window keeps its placement as well.
class DockedSolverOutputView : public SolverOutputView {
 public:
  DockedSolverOutputView(MrvI& scene, HWND parent) : SolverOutputView(scene, parent) { RestorePan(); }
  /// Made by the window class "SolverOut", over the scene its creation record carries.
  DockedSolverOutputView(WindowRef ref, MrvI& scene) : SolverOutputView(ref, scene) { RestorePan(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DESTROY && registered_) {
      const WFPUndoBase::Suppress quiet(PresetStore());
      VuCache::CloseViewWithValues(window, {PanValue()});
      registered_ = false;
    }
    return SolverOutputView::WindowProc(message, wParam, lParam);
  }

 private:
  void RestorePan() {
    const WFPUndoBase::Suppress quiet(PresetStore());
    ViewStateEdit edit;
    const bool topLevel = !(GetWindowLong(window, GWL_STYLE) & WS_CHILD);
    registered_ = VuCache::OpenView(edit, IDM_LAUNCH_SOLVEROUT, 0, topLevel, window);
    ReadPan(edit);
  }

  bool registered_ = false;
};

/// The window class's procedure: a window made by the class alone becomes a view of the scene its creation record
/// carries, or of the program's scene when it carries none; without a scene it is not made.
LRESULT SolverOutClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    if (!std::exchange(viewMakesItsWindow, false)) {
      MrvI* scene = create->lpCreateParams ? static_cast<MrvI*>(create->lpCreateParams) : AppScene();
      if (!scene) return -1;
      return (new DockedSolverOutputView({window, create->lpszName}, *scene))->ProcessMessage(message, wParam, lParam);
    }
  }
  // Every other creation is a widget's constructor at work, which binds the window itself.
  return Widget::HandleMessage<Widget>(window, message, wParam, lParam);
}

HWND CreateSolverOutputPane(const PaneRequest& request) {
  auto* view = new DockedSolverOutputView(request.scene, request.parent);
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

/// A solver output view in a window of its own, owned by the main window, at a place and with a client size in
/// pixels; the place (-1, -1) stands for ten units in and five down.
class FloatingSolverOutputView : public SolverOutputView {
 public:
  FloatingSolverOutputView(MrvI& scene, IPoint position, IPoint size)
      : SolverOutputView(scene, nullptr, MainWindowOf(scene)) {
    const int unit = Unit();
    if (position == IPoint{-1, -1}) position = {10 * unit, 5 * unit};
    SetWindowText(window, "Solver Output"_tr);
    SetWindowMinSize(window, 10 * unit, 10 * unit);
    if (const IPoint constrained = ConstrainSize(Size()); constrained != Size()) Resize(constrained);
    RECT frame{0, 0, size.x, size.y};
    AdjustWindowRect(&frame, DWORD(GetWindowLong(window, GWL_STYLE)), false);
    SetGeometry({frame.right - frame.left, frame.bottom - frame.top}, position);
    RaiseFloatingWindow(scene, window);
    FloatingViews().push_back(window);
    ShowWindow(window, SW_SHOW);
  }
  using SolverOutputView::ReadPan;
  ~FloatingSolverOutputView() override {
    std::erase(FloatingViews(), window);
    RemoveFloatingWindow(ShownScene(), window);
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SAVEVIEWSTATE) {
      ViewStateEdit edit;
      if (VuCache::SaveViewState(edit, window)) PanValue().WriteTo(edit);
      return 1;
    }
    if (message == WM_DESTROY) VuCache::CloseView(window);
    if (message == kMsgRefresh) {
      Repaint();
      return 0;
    }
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
  // Where the last one was closed, else 400 by 600 at the default place.
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDM_LAUNCH_SOLVEROUT, 1, true, nullptr);
  IPoint position{-1, -1}, size{kFloatingWidth, kFloatingHeight};
  if (const std::optional<MvRect> placement = edit.GetRect("placement")) {
    const int left = int(std::lround(placement->left)), top = int(std::lround(placement->top));
    const int right = int(std::lround(placement->right)), bottom = int(std::lround(placement->bottom));
    if (left < right) position = {left, top}, size = {right - left, bottom - top};
  }
  auto* view = new FloatingSolverOutputView(scene, position, size);
  edit.SetWindow("HWND", view->window);
  view->ReadPan(edit);
  edit.Commit();
}

void RegisterSolverOutputView() {
  RegisterSolverOutputClass();
  RegisterPaneView({PaneKind::SolverOutput}, CreateSolverOutputPane);
  RegisterCommands(
      {{IDM_LAUNCH_SOLVEROUT, LaunchFloatingSolverOutput, {}, [](MrvI&) { return !FloatingViews().empty(); }}});
}
const Feature kSolverOutputFeature(RegisterSolverOutputView);

}  // namespace

void RegisterSolverOutputClass() { RegisterWidgetClass("SolverOut", SolverOutClassProcedure); }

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

IPoint SolverOutputPan(HWND view) {
  auto* output = Widget::Find<SolverOutputView>(view);
  return output ? output->Pan() : IPoint{};
}
