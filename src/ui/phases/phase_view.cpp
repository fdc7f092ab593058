// The phase view's window, geometry, drawing and saved state. The mouse is in phase_view_mouse.cpp and the context
// menu in phase_view_menu.cpp.
#include "ui/phases/phase_view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_undo.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/scene_db.h"
#include "ui/phases/phase_pin_mark.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/menus/menu_item.h"
#include "widgets/paint/painter.h"

namespace {

constexpr char kPhaseViewClass[] = "PhaseView";
constexpr int kDockedInstance = 0, kFloatingInstance = 1;
// How near a pin or the resize corner a point must be, in client pixels along each axis.
constexpr int kPinReach = 7;

int Round(double v) { return int(std::lrint(v)); }

/// A straight line in the pen already chosen, whose width the painter's own lines would not keep.
void LineWithPen(Painter& painter, IPoint from, IPoint to) {
  MoveToEx(painter.dc, from.x, from.y);
  LineTo(painter.dc, to.x, to.y);
}

/// The band B of the root phase on its output side, in pixels.
int RootBand(double zoom) { return Round(zoom * 10 / 72); }

}  // namespace

PhaseView::PhaseView(MrvI& scene, HWND parent, const RECT& rect) : Widget(kPhaseViewClass, parent) {
  SetScene(&scene);
  InitSettings();
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  registered_ = VuCache::OpenView(edit, IDM_LAUNCH_PHASE, kDockedInstance, false, window);
  RestoreViewState(edit);
  SetGeometry({rect.right - rect.left, rect.bottom - rect.top}, {rect.left, rect.top});
}

PhaseView::PhaseView(MrvI& scene) : Widget(kPhaseViewClass, nullptr) {
  SetScene(&scene);
  InitSettings();
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  registered_ = VuCache::OpenView(edit, IDM_LAUNCH_PHASE, kFloatingInstance, true, window);
  const int unit = Unit();
  // Neither a stored placement nor the user's dragging of the frame makes it smaller than this.
  minSize = {20 * unit, 15 * unit};
  RECT display{};
  GetDisplayRectAtPoint({0, 0}, &display);
  const int width = 40 * unit, height = 30 * unit;
  MvRect placement{(display.left + display.right - width) / 2, (display.top + display.bottom - height) / 2, 0, 0};
  placement.right = placement.left + width, placement.bottom = placement.top + height;
  bool framed = false;
  if (const std::optional<MvRect> kept = edit.GetRect("placement"); kept && kept->left < kept->right) {
    placement = *kept;
    framed = true;
  }
  ChangeStyle(0, WS_MAXIMIZEBOX);
  SetTitle("Phase View"_tr);
  RECT frame{0, 0, 0, 0};
  if (framed) AdjustWindowRect(&frame, Style(), false);
  RestoreViewState(edit);
  SetGeometry({placement.Width() - (frame.right - frame.left), placement.Height() - (frame.bottom - frame.top)},
              {placement.left, placement.top});
}

PhaseView::~PhaseView() {
  SaveViewState();
  if (SceneClient::scene_ && window && !(Style() & WS_CHILD)) RemoveFloatingWindow(Scene(), window);
}

void PhaseView::InitSettings() {
  SetProperty("class", kPhaseViewClass);
  SetDescription("Phase View");
  vertical_ = PrefBool(Pref::phzvert);
  manhattan_ = PrefBool(Pref::manhattan);
  zoom_ = 72;
  pan_ = {0, 0};
  // Tooltips are answered point by point.
  SetToolTip("");
}

// The view state: the flow and wire style, the zoom per pixel of the smaller client dimension, and the graph point at
// the centre. A view in the default flow fills itself with the graph instead of taking the stored zoom and centre.

void PhaseView::RestoreViewState(const ViewStateEdit& edit) {
  // Without a stored flow the view's own decides, whether or not the cache has an entry for it.
  stored_.vertical = vertical_;
  if (!edit.Entry()) return;
  stored_.vertical = edit.GetInt("vertical", vertical_);
  if (edit.Find("manhattan", WFVT_dbl)) stored_.manhattan = edit.GetInt("manhattan");
  if (edit.Find("sidpi", WFVT_dbl)) stored_.sidpi = edit.GetDouble("sidpi");
  if (edit.Find("sicenter", WFVT_pnt)) stored_.centre = edit.GetPoint("sicenter");
}

void PhaseView::SaveViewState() {
  if (!registered_ || !window) return;
  const WFPUndoBase::Suppress quiet(PresetStore());
  const double smaller = std::max(std::min(client_.x, client_.y), 1);
  VuCache::CloseViewWithValues(
      window, {{"vertical", int(vertical_)},
               {"manhattan", int(manhattan_)},
               {"sidpi", zoom_ / smaller},
               {"sicenter", MvPoint{(client_.x / 2.0 - pan_.x) / zoom_, (client_.y / 2.0 - pan_.y) / zoom_}}});
  registered_ = false;
}

void PhaseView::ResizeEvent(SizeEvent& event) {
  if (!stateRestored_) {
    // The first size: the stored zoom and centre, or the whole graph.
    stateRestored_ = true;
    client_ = event.size;
    if (stored_.vertical == 0) {
      FillView();
    } else {
      if (stored_.manhattan) manhattan_ = *stored_.manhattan != 0;
      if (stored_.sidpi) zoom_ = *stored_.sidpi * std::min(client_.x, client_.y);
      if (stored_.centre)
        pan_ = {Round(client_.x / 2.0 - zoom_ * stored_.centre->x), Round(client_.y / 2.0 - zoom_ * stored_.centre->y)};
    }
  } else if (client_.x != 0) {
    // The graph point at the centre stays there, and the scale follows the smaller dimension.
    const double before = std::min(client_.x, client_.y), after = std::min(event.size.x, event.size.y);
    if (before > 0 && after > 0) {
      const double zoom = zoom_ / before * after;
      pan_ = {Round(event.size.x / 2.0 - (client_.x / 2.0 - pan_.x) / zoom_ * zoom),
              Round(event.size.y / 2.0 - (client_.y / 2.0 - pan_.y) / zoom_ * zoom)};
      zoom_ = zoom;
    }
  }
  client_ = event.size;
  Invalidate();
}

namespace {

// The graph point of a box's top-left corner: its stored centre less half its size.
MvPoint GraphTopLeft(const MrvI& scene, int phase) {
  const MvPoint centre = GetPhasePosition(scene, phase), size = GetPhaseSize(scene, phase);
  return {centre.x - size.x / 2, centre.y - size.y / 2};
}

}  // namespace

void PhaseView::FillView() {
  MrvI& scene = Scene();
  const int count = Db(scene).CountOrZero(PHASE);
  // Too small a view to hold a margin keeps the plain scale.
  if (!count || client_.x <= 36 || client_.y <= 36) {
    zoom_ = 72;
    pan_ = {0, 0};
    return;
  }
  double left = 1e30, top = 1e30, right = -1e30, bottom = -1e30;
  for (int phase = 0; phase < count; ++phase) {
    const MvPoint at = GraphTopLeft(scene, phase), size = GetPhaseSize(scene, phase);
    left = std::min(left, at.x), top = std::min(top, at.y);
    right = std::max(right, at.x + size.x), bottom = std::max(bottom, at.y + size.y);
  }
  const double width = std::max(right - left, 1e-9), height = std::max(bottom - top, 1e-9);
  zoom_ = std::min({(client_.x - 36) / width, (client_.y - 36) / height, 72.0});
  // The old pan goes inside the rounding, so that a centre that falls on a half pixel rounds as it always has.
  pan_ = {pan_.x + client_.x / 2 - Round((left + right) / 2 * zoom_ + pan_.x),
          pan_.y + client_.y / 2 - Round((top + bottom) / 2 * zoom_ + pan_.y)};
}

LRESULT PhaseView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgRefresh) {
    Invalidate();
    return 0;
  }
  if (message == WM_COMMAND && lParam == 0) {
    // A key of the view's context: the entry of that id as the keys see the menu; any other is the main window's.
    const MenuItems actions = GetActions({-1, -1});
    if (const MenuItem* found = FindMenuAction(actions, int(LOWORD(wParam))); found && found->action) {
      if (found->enabled) found->action();
      return 0;
    }
    if (MainWindowOf(Scene())) return SendMessage(MainWindowOf(Scene()), WM_COMMAND, wParam, lParam);
    return 0;
  }
  return Widget::WindowProc(message, wParam, lParam);
}

// Geometry. A phase's stored position is its box's centre.

MvPoint PhaseView::ToGraph(IPoint client) const { return {(client.x - pan_.x) / zoom_, (client.y - pan_.y) / zoom_}; }
IPoint PhaseView::ToClient(MvPoint graph) const {
  return {Round(graph.x * zoom_ + pan_.x), Round(graph.y * zoom_ + pan_.y)};
}

MvRect PhaseView::BoxOf(int phase) const {
  const MvPoint at = GraphTopLeft(Scene(), phase), size = GetPhaseSize(Scene(), phase);
  const IPoint topLeft = ToClient(at), bottomRight = ToClient({at.x + size.x, at.y + size.y});
  return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

IPoint PhaseView::OutputPoint(int phase) const {
  const MvPoint at = GraphTopLeft(Scene(), phase), size = GetPhaseSize(Scene(), phase);
  return vertical_ ? ToClient({at.x + size.x / 2, at.y + size.y}) : ToClient({at.x + size.x, at.y + size.y / 2});
}

IPoint PhaseView::InputPinPos(int phase, int n) const {
  const MvPoint at = GraphTopLeft(Scene(), phase), size = GetPhaseSize(Scene(), phase);
  const double t = (n + 0.5) / std::max(PhaseInputCount(Scene(), phase), 1);
  return vertical_ ? ToClient({at.x + size.x * t, at.y}) : ToClient({at.x, at.y + size.y * t});
}

PhaseHitResult PhaseView::HitTestPhase(int phase, IPoint at) const {
  const auto near = [&](IPoint p) { return std::abs(at.x - p.x) <= kPinReach && std::abs(at.y - p.y) <= kPinReach; };
  if (near(OutputPoint(phase))) return {phase, PhaseHit::Output};
  for (int n = 0; n < PhaseInputCount(Scene(), phase); ++n) {
    if (near(InputPinPos(phase, n))) return {phase, PhaseHit::Input, n};
  }
  const MvRect box = BoxOf(phase);
  if (near({box.right, box.bottom})) return {phase, PhaseHit::Resize};
  const bool root = phase == GetRootPhase(Scene());
  const int tabRight = root && !vertical_ ? box.right - RootBand(zoom_) : box.right;
  const int reach = (IsPhaseSelected(Scene(), phase) ? 1 : 0) + PrefInt(Pref::phzwidrim) + 10;
  if (at.x <= tabRight && at.y >= box.top && std::max(at.y - box.top, tabRight - at.x) <= reach)
    return {phase, PhaseHit::RunTab};
  if (at.x >= box.left && at.x <= box.right && at.y >= box.top && at.y <= box.bottom) return {phase, PhaseHit::Body};
  return {};
}

// Selected phases lie on top, so they are tried first.
PhaseHitResult PhaseView::HitTest(IPoint at) const {
  const int count = Db(Scene()).CountOrZero(PHASE);
  for (const bool selected : {true, false}) {
    for (int phase = 0; phase < count; ++phase) {
      if (IsPhaseSelected(Scene(), phase) != selected) continue;
      if (const PhaseHitResult hit = HitTestPhase(phase, at); hit.what != PhaseHit::None) return hit;
    }
  }
  return {};
}

CursorShape PhaseView::CursorAt() {
  if (mode_ != Mode::Idle) return CursorShape::Default;
  const PhaseHitResult hit = HitTest(PointerPos());
  hot_ = hit.phase;
  switch (hit.what) {
    case PhaseHit::Body: return CursorShape::Move;
    case PhaseHit::Resize: return CursorShape::SizeNWSE;
    case PhaseHit::RunTab: return CursorShape::Up;
    case PhaseHit::Input:
    case PhaseHit::Output: return CursorShape::SplitCross;
    default: return CursorShape::Default;
  }
}

WidgetToolTip PhaseView::GetToolTip(IPoint at) {
  const PhaseHitResult hit = HitTest(at);
  if (hit.phase < 0) return {};
  const std::unique_ptr<Phase> made = GetPhase(Scene(), hit.phase);
  if (!made) return {};
  if (hit.what == PhaseHit::Input) return {made->InputName(hit.pin)};
  std::string text = made->Description();
  const std::string note = Db(Scene()).GetS(PHASE, hit.phase, A_PHASE_NOTE);
  if (!note.empty()) text += "\r\n" + note;
  return {text};
}

// Drawing.

void PhaseView::PaintEvent() {
  Painter painter(this);
  const IPoint size = Size();
  painter.Fill({0, 0, size.x, size.y}, UiColor::PhaseViewBackground);
  MrvI& scene = Scene();
  // While a background job writes the scene the view shows only its background rather than read it.
  if (WindowState(scene).sceneBusy) return;
  const int count = Db(scene).CountOrZero(PHASE);
  if (!count) {
    painter.Text({0, 0, size.x, size.y}, "You haven't created any phases yet. Right-click to add."_tr,
                 UiColor::ViewportLabels, kTextWrapped | DT_CENTER | DT_VCENTER);
    return;
  }
  const int wireWidth = Scaled(1);
  // Unselected phases first, so that the selected ones lie on top; each phase's wires before its box.
  for (const bool selected : {false, true}) {
    painter.SetPen({ThemeColor(UiColor::PhaseConnections), wireWidth});
    for (int phase = 0; phase < count; ++phase) {
      if (IsPhaseSelected(scene, phase) != selected) continue;
      for (int n = 0; n < PhaseInputCount(scene, phase); ++n) {
        if (const int source = GetInputPhaseIndex(scene, phase, n); source >= 0) DrawWire(painter, source, phase, n);
      }
    }
    for (int phase = 0; phase < count; ++phase) {
      if (IsPhaseSelected(scene, phase) == selected) DrawPhase(painter, phase);
    }
  }
  painter.SetPen({ThemeColor(UiColor::PhaseConnections), wireWidth});
  if (mode_ == Mode::ConnectFromInput && hot_ >= 0) LineWithPen(painter, InputPinPos(hot_, pin_), wireEnd_);
  if (mode_ == Mode::ConnectFromOutput && source_ >= 0) LineWithPen(painter, OutputPoint(source_), wireEnd_);
  DrawBand(painter);
}

void PhaseView::DrawPhase(Painter& painter, int phase) const {
  MrvI& scene = Scene();
  const bool selected = IsPhaseSelected(scene, phase), feeds = FeedsRootPhase(scene, phase);
  const bool done = IsPhaseDone(scene, phase), root = phase == GetRootPhase(scene);
  const int rimPref = PrefInt(Pref::phzwidrim);
  const MvRect box = BoxOf(phase);
  painter.Fill(box, !feeds ? UiColor::PhaseUnreachableBkg : done ? UiColor::PhaseNormalBkg : UiColor::PhaseUnRunBkg);

  const int rim = rimPref + (selected ? 3 : feeds && done ? 2 : 1);
  const int band = RootBand(zoom_);
  const int tabRight = root && !vertical_ ? box.right - band : box.right;
  const POINT tab[] = {{tabRight - rim - 8, box.top}, {tabRight, box.top}, {tabRight, box.top + rim + 8}};
  painter.SetBrush(done ? UiColor::PhaseRunTab : UiColor::PhaseUnRunTab);
  painter.SetPen({Color::FromPacked(0x000000), 1});
  Polygon(painter.dc, tab, 3);

  const Ink text = selected ? UiColor::PhaseSelectedTxt
                   : root   ? UiColor::PhaseRootTxt
                   : feeds  ? (done ? UiColor::PhaseNormalTxt : UiColor::PhaseDisabledTxt)
                            : UiColor::PhaseUnreachableTxt;
  const int half = (box.top + box.bottom) / 2;
  const std::unique_ptr<Phase> made = GetPhase(scene, phase);
  painter.Text({box.left, box.top, box.right, half}, GetPhaseName(scene, phase), text, kTextCenter);
  painter.Text({box.left, half, box.right, box.bottom}, made ? made->KindName() : "", text, kTextCenter);

  const int color = Db(scene).GetOr(kPhaseDefaultColor, PHASE, phase, A_PHASE_COLOR);
  const Ink rimInk = selected                      ? Ink(UiColor::PhaseSelectedRim)
                     : color == kPhaseDefaultColor ? Ink(UiColor::PhaseNormalRim)
                                                   : Ink(Color::FromPacked(PackedColor(color)));
  // Four bands straddle the edges, half the rim inside.
  const int in = rim / 2, out = rim - in;
  painter.Fill({box.left - out, box.top - out, box.right + out, box.top + in}, rimInk);
  painter.Fill({box.left - out, box.bottom - in, box.right + out, box.bottom + out}, rimInk);
  painter.Fill({box.left - out, box.top - out, box.left + in, box.bottom + out}, rimInk);
  painter.Fill({box.right - in, box.top - out, box.right + out, box.bottom + out}, rimInk);
  if (root) {
    painter.Fill(vertical_ ? MvRect{box.left, box.bottom - band, box.right, box.bottom}
                           : MvRect{box.right - band, box.top, box.right, box.bottom},
                 rimInk);
  }

  for (int n = 0; n < PhaseInputCount(scene, phase); ++n) DrawPinMark(painter, InputPinPos(phase, n), !feeds);
  DrawPinMark(painter, OutputPoint(phase), !feeds);
  if (!feeds) {
    // A cross over a phase whose result nothing uses.
    const int s = std::min(std::min(box.Width(), box.Height()) / 2, 10) - 4;
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    painter.SetPen({ThemeColor(UiColor::PhaseDisabledX), rimPref + 2});
    LineWithPen(painter, {cx - s, cy + s}, {cx + s, cy - s});
    LineWithPen(painter, {cx + s, cy + s}, {cx - s, cy - s});
  }
}

// A triangle centred on the pin, pointing along the flow.
void PhaseView::DrawPinMark(Painter& painter, IPoint at, bool unreachable) const {
  const int w = vertical_ ? 9 : 5, h = vertical_ ? 5 : 9;
  const int left = at.x - w / 2, top = at.y - h / 2;
  const int kind = (vertical_ ? PhaPinMark::kVertical : 0) | (unreachable ? PhaPinMark::kUnreachable : 0);
  PhaPinMark::OfKind(kind).Draw(painter, {left, top, left + w, top + h});
}

void PhaseView::DrawWire(Painter& painter, int source, int phase, int n) const {
  const IPoint o = OutputPoint(source), p = InputPinPos(phase, n);
  std::vector<POINT> route;
  if (!manhattan_) {
    route = {{o.x, o.y}, {p.x, p.y}};
  } else if (vertical_) {
    const int m = (o.y + p.y) >> 1, x = (o.x + p.x) >> 1;
    route = p.y - o.y > 27 ? std::vector<POINT>{{o.x, o.y}, {o.x, m}, {p.x, m}, {p.x, p.y}}
                           : std::vector<POINT>{{o.x, o.y},    {o.x, o.y + 14}, {x, o.y + 14},
                                                {x, p.y - 14}, {p.x, p.y - 14}, {p.x, p.y}};
  } else {
    const int m = (o.x + p.x) >> 1, y = (o.y + p.y) >> 1;
    route = p.x - o.x > 27 ? std::vector<POINT>{{o.x, o.y}, {m, o.y}, {m, p.y}, {p.x, p.y}}
                           : std::vector<POINT>{{o.x, o.y},    {o.x + 14, o.y}, {o.x + 14, y},
                                                {p.x - 14, y}, {p.x - 14, p.y}, {p.x, p.y}};
  }
  Polyline(painter.dc, route.data(), int(route.size()));
}

// The band's outline, closed, in alternating white and black dashes of 8 pixels carried round the corners.
void PhaseView::DrawBand(Painter& painter) const {
  if (band_.size() < 2) return;
  std::vector<MvPoint> outline = band_;
  outline.push_back(band_.front());
  const int width = Scaled(1);
  const PenSpec white{Color::FromPacked(0xFFFFFF), width}, black{Color::FromPacked(0x000000), width};
  bool light = true;
  double left = 8;  // of the present dash
  for (size_t i = 1; i < outline.size(); ++i) {
    MvPoint from = outline[i - 1];
    const MvPoint to = outline[i];
    double length = std::hypot(to.x - from.x, to.y - from.y);
    while (length > 0) {
      const double step = std::min(left, length);
      const MvPoint end{from.x + (to.x - from.x) * step / length, from.y + (to.y - from.y) * step / length};
      painter.SetPen(light ? white : black);
      MoveToEx(painter.dc, Round(from.x), Round(from.y));
      LineTo(painter.dc, Round(end.x), Round(end.y));
      from = end;
      length -= step;
      left -= step;
      if (left <= 0) {
        light = !light;
        left = 8;
      }
    }
  }
}

namespace {

HWND CreatePhasePane(const PaneRequest& request) {
  auto* view = new PhaseView(request.scene, request.parent, request.rect);
  ShowWindow(view->window, SW_SHOW);
  return view->window;
}

void RegisterPhaseView() {
  RegisterPaneView({PaneKind::Phases}, CreatePhasePane);
  RegisterFloatingView(IDM_LAUNCH_PHASE, kPhaseViewClass, LaunchPhaseView);
}
const Feature kPhaseViewFeature(RegisterPhaseView);

}  // namespace

HWND LaunchPhaseView(MrvI& scene) {
  auto* view = new PhaseView(scene);
  return view->window;
}
