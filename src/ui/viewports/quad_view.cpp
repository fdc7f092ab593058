/*
 * Runs the view area's mouse and key controls and keeps the panes on screen in step with the
 * layouts stored in the scene's presets. A press goes through HitTest, which decides between a
 * gutter drag, the chooser menu and the maximize toggle. Changes to a layout are written through
 * ViewLayoutBuilder within a preset transaction, with undo records that rebuild the pane windows
 * when history is replayed. A drag holds its transaction open from press to release, or until a
 * loss of focus abandons it. The current layout is found by the name in the UI state, so renaming
 * or copying a layout has to update that name too.
 */
#include "ui/viewports/quad_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/project/project_hooks.h"
#include "ui/viewports/layout_record.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/rooms.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/painter.h"

namespace {

constexpr int kMinimumPane = 16;  // pixels
constexpr int kMostPanesSearched = 127;
constexpr std::string_view kCustomPrefix = "Custom";

/// Rebuilds the pane windows on undo and redo of a layout change, which alters the layouts under them.
bool replaying = false;

class WFPUndoViewportLayout final : public IUndo {
 public:
  static void Record() { PresetStore().AddUndo(std::make_unique<WFPUndoViewportLayout>()); }

  void Undo() override { Rebuild(); }
  void Redo() override { Rebuild(); }
  std::string Description() const override { return "ViewportLayout"; }
  int64_t MemoryUse() const override { return 8; }

 private:
  static void Rebuild() {
    // The earlier value is kept and put back by the destructor, so a nested rebuild doesn't clear
    // the flag for the outer one, and leaving by an exception resets it as well.
    const bool outer = std::exchange(replaying, true);
    struct Restore {
      bool outer;
      ~Restore() { replaying = outer; }
    } restore{outer};
    if (MrvI* scene = AppScene()) {
      UpdateToolbar(*scene, true);
      RebuildViewports(*scene);
    }
  }
};

/// One layout change as a preset step that rebuilds the panes when undone or redone.
template <typename Change>
void ChangeLayouts(std::string_view name, Change change) {
  PresetTransaction transaction;
  // There is a record on both sides of the change because history runs backwards on undo. This
  // first record is undone last, when the old layouts are back, and the second is redone last,
  // when the new ones are. With just one of them, one direction would rebuild the panes from the
  // layouts as they were before the replay.
  WFPUndoViewportLayout::Record();
  change();
  WFPUndoViewportLayout::Record();
  transaction.Accept(name);
}

// False both when the scene has no layouts and when none bears the current view's name. In either
// case the builder has no layout chosen.
bool ChooseCurrent(ViewLayoutBuilder& builder, const MrvI& scene) {
  builder.OpenCurrent();
  return builder.ChooseLayout(UiState(scene).current_view_name);
}

LayoutPane ToLayoutPane(const PaneArea::Pane& pane) { return {pane.kind, pane.fractions, pane.home}; }

// These texts are for the chooser menu alone. ToggleMaximized looks layouts up by the plain
// display name, so a text changed here doesn't affect which layout a pane maximizes into.
std::string ChooserText(PaneKind kind) {
  switch (kind) {
    case PaneKind::TilesOther: return "VovedIzove (Other)";
    case PaneKind::TilesLeft: return "VovedIzove (Left)";
    case PaneKind::TilesRight: return "VovedIzove (Right)";
    default: return DescribePaneKind(kind).displayName;
  }
}

/// Moves an edge that lies within reach of the grabbed coordinate to the pointer. The direction becomes +1 when the
/// pane grows, -1 when it shrinks; `outward` is -1 for a left or top edge and +1 for a right or bottom one.
void MoveEdge(LONG& edge, int grabbed, int to, int reach, int outward, int& direction) {
  // Example: a left edge at 100 with outward -1 that moves to 90 gives (90 - 100) * -1 = 10, so
  // the direction is +1 and the pane grows. An edge out of reach leaves the direction as it was,
  // which is why callers start it at 0.
  if (std::abs(edge - grabbed) > reach) return;
  direction = to == edge ? 0 : (to - edge) * outward > 0 ? 1 : -1;
  edge = to;
}

int Nearest(float value) { return int(std::nearbyint(value)); }

/// Draws the two pane buttons: the chooser, a small downward triangle, and maximize/restore, a box.
void PaintButton(Painter& painter, const MvRect& cell, bool chooser) {
  painter.Fill(cell, UiColor::UIBackground);
  const int cx = (cell.left + cell.right) / 2, h = cell.bottom - cell.top;
  if (chooser) {
    // With a height of 6 the rows reach 5, 4, 3, 2 and 1 pixels to either side of the centre,
    // which makes a triangle pointing down.
    for (int row = 0; row < h - 1; ++row)
      painter.Line({cx - (h - 1 - row), cell.top + row}, {cx + (h - 1 - row), cell.top + row}, UiColor::UIText);
  } else {
    painter.Frame({cx - h, cell.top, cx + h, cell.bottom}, UiColor::UIText);
  }
}

}  // namespace

QuadView::QuadView(MrvI& scene, HWND parent, const RECT& rect) : PaneArea(scene, parent, rect) { RenewButtonSize(); }

LRESULT QuadView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_VIEWREORIENT && message != kMsgFlushGL) return PaneArea::WindowProc(message, wParam, lParam);
  for (const Pane& pane : panes_)
    if (pane.window) SendMessage(pane.window, message, wParam, lParam);
  return 1;
}

void QuadView::RenewButtonSize() {
  buttonWidth_ = Scaled(18);
  buttonHeight_ = Scaled(6);
}

// A single pane has the button only while the layout that ToggleMaximized switched to is still the
// current one. Once another layout is chosen by other means, the names differ and the button goes,
// although the return layout is still remembered.
bool QuadView::ShowsMaximizeButton() const {
  if (panes_.size() > 1) return true;
  return panes_.size() == 1 && !returnLayout_.empty() && UiState(ShownScene()).current_view_name == maximizedLayout_;
}

int QuadView::HitTest(IPoint p) const {
  if (panes_.empty()) return kElsewhere;
  const int w = buttonWidth_, h = buttonHeight_, t = buttonHeight_;
  const bool maximize = ShowsMaximizeButton();
  for (const Pane& pane : panes_) {
    const RECT& in = pane.inner;
    // The buttons sit in a band directly above the pane's inner rectangle. The rectangles here
    // must match those drawn in PaintEvent, or clicks would miss what is shown.
    const bool inBand = in.top - h <= p.y && p.y < in.top;
    // Tested before the chooser, so the maximize button wins where the two overlap in a pane
    // narrower than both.
    if (maximize && in.right - w <= p.x && p.x < in.right && inBand) return kMaximize;
    if (in.left <= p.x && p.x < in.left + w && inBand) return kChooser;
  }
  int flags = 0;
  for (const Pane& pane : panes_) {
    const auto& [x0, y0, x1, y1] = pane.fractions;
    const RECT& out = pane.pixels;
    // Edges at fraction 0 or 1 lie on the border of the view area and can't be dragged. Bit 1
    // stands for a vertical gutter and bit 2 for a horizontal one, gathered over all panes, so a
    // point near a crossing gets 3 and drags both ways.
    if ((x0 != 0 && std::abs(out.left - p.x) <= t) || (x1 != 1 && std::abs(out.right - p.x) <= t)) flags |= 1;
    if ((y0 != 0 && std::abs(out.top - p.y) <= t) || (y1 != 1 && std::abs(out.bottom - p.y) <= t)) flags |= 2;
  }
  return flags == 3 ? kBothGutters : flags == 1 ? kVerticalGutter : flags == 2 ? kHorizontalGutter : kElsewhere;
}

int QuadView::PaneAt(IPoint p) const {
  if (panes_.size() > kMostPanesSearched) return -1;
  for (int index = 0; index < int(panes_.size()); ++index) {
    const RECT& in = panes_[size_t(index)].inner;
    // The button band above the inner rectangle counts as part of the pane, so a hit on a button
    // finds its pane. Right and bottom bounds are excluded.
    if (in.left <= p.x && p.x < in.right && in.top - buttonHeight_ <= p.y && p.y < in.bottom) return index;
  }
  return -1;
}

CursorShape QuadView::CursorOfHit(int hit) {
  switch (hit) {
    case kMaximize: return CursorShape::PaneDrag;
    case kChooser: return CursorShape::ItemDrag;
    case kBothGutters: return CursorShape::Move;
    case kVerticalGutter: return CursorShape::SizeWE;
    case kHorizontalGutter: return CursorShape::SizeNS;
    default: return CursorShape::Arrow;
  }
}

CursorShape QuadView::CursorAt() {
  POINT screen{};
  GetCursorPos(&screen);
  return CursorOfHit(HitTest(FromScreen({int(screen.x), int(screen.y)})));
}

void QuadView::ResizeEvent(SizeEvent& event) {
  // Renewed before the base class handles the resize, so painting or hit testing that it sets off
  // already uses the new sizes.
  RenewButtonSize();
  PaneArea::ResizeEvent(event);
}

void QuadView::PaintEvent() {
  Painter painter(this);
  const uint32_t gutter = PrefColor(UiColor::ViewportGutters);  // 0x00BBGGRR
  // The mask drops the unused top byte. A black gutter colour skips the fill.
  if (gutter & 0xFFFFFF) painter.Fill(ClientRect(), Color::FromPacked(gutter));
  const bool maximize = ShowsMaximizeButton();
  for (const Pane& pane : panes_) {
    const RECT& in = pane.inner;
    PaintButton(painter, {in.left, in.top - buttonHeight_, in.left + buttonWidth_, in.top}, true);
    if (maximize) PaintButton(painter, {in.right - buttonWidth_, in.top - buttonHeight_, in.right, in.top}, false);
  }
  // The panes are not invalidated from here: each one that this paint uncovers paints itself after it, and a pane
  // that doesn't fill its background repaints the area beneath it, so invalidating the panes would repaint the view
  // area again and again while the program is idle.
}

// Starts what HitTest finds under the pointer. A right click during a drag is ignored, since
// restoring the home placements would open a change of its own inside the drag's transaction.
void QuadView::MousePressEvent(MouseEvent& event) {
  if (event.Right()) {
    if (!dragging_) RestoreHomePlacements();
    return;
  }
  if (!event.Left()) return;
  SetFocus();
  const int hit = HitTest(event.pos);
  if (hit == kBothGutters || hit == kVerticalGutter || hit == kHorizontalGutter) {
    dragging_ = true;
    last_ = event.pos;
    GrabMouse(CursorOfHit(hit));
    // Within a transaction that this thread holds already (a client's WFPBEGIN), the drag joins it.
    joined_ = PresetStore().IsHeldByThisThread();
    if (!joined_) PresetStore().Begin();
    // This is the first half of a pair whose second half is recorded in MouseReleaseEvent, so the
    // whole drag undoes as one step.
    WFPUndoViewportLayout::Record();
    // Marks the point that DragStep goes back to before it saves. It comes after the record, so
    // that the record isn't dropped with the first step.
    PresetStore().SubStart();
  } else if (hit == kChooser || hit == kMaximize) {
    const int pane = PaneAt(event.pos);
    if (pane < 0) return;
    if (hit == kChooser) {
      ShowPaneChooserMenu(pane);
    } else {
      ToggleMaximized(pane);
    }
  }
}

void QuadView::MouseMoveEvent(MouseEvent& event) {
  if (!event.Left()) return;
  event.accepted = true;
  // A move to the same spot is skipped, as it would save and redraw for nothing.
  if (dragging_ && !(event.pos == last_)) DragStep(event.pos, event.modifiers);
}

// Moves the grabbed edges to the point. A plain drag moves every pane along the gutter; with a modifier only the
// panes that touch the grabbed spot. A step that would shrink a pane below the minimum, or overlap two, is refused.
UINT QuadView::RedrawFlagsAfterDrag(bool painted, const Widget* parent) {
  const bool notYet = !painted && parent && !parent->painted;
  return RDW_INVALIDATE | RDW_ALLCHILDREN | (notYet ? 0 : RDW_UPDATENOW);
}

// Works on copies of the pane rectangles first and checks them all before it touches the panes or
// the presets. A refused step therefore changes nothing, and last_ stays at the last accepted
// point, so the next move still grabs the same edges.
bool QuadView::DragStep(IPoint to, int modifiers) {
  const IPoint size = Size();
  // The reach equals the tolerance HitTest uses, so an edge that answered the press is also one
  // that moves.
  const int t = buttonHeight_;
  const bool onlyTouching = modifiers != 0;
  std::vector<RECT> candidates;
  std::vector<int> dx(panes_.size()), dy(panes_.size());
  for (size_t index = 0; index < panes_.size(); ++index) {
    const Pane& pane = panes_[index];
    RECT c = pane.pixels;
    // With a modifier held, a pane joins in when its rectangle, widened by the reach, holds the
    // grabbed point. The other panes keep their edges, and the overlap check below refuses the
    // step if they are run into.
    const bool takesPart = !onlyTouching || (c.left - t <= last_.x && last_.x < c.right + t && c.top - t <= last_.y &&
                                             last_.y < c.bottom + t);
    if (takesPart) {
      const auto& [x0, y0, x1, y1] = pane.fractions;
      const int tx = to.x, ty = to.y, lx = last_.x, ly = last_.y;
      // Edges jump to the pointer itself instead of moving by the distance dragged. Grabbed at 400
      // with a reach of 6, a right edge at 398 and a left edge at 402 both land on 450 when the
      // pointer goes there, so neighbours end up meeting exactly.
      if (x0 != 0) MoveEdge(c.left, lx, tx, t, -1, dx[index]);
      if (x1 != 1) MoveEdge(c.right, lx, tx, t, +1, dx[index]);
      if (y0 != 0) MoveEdge(c.top, ly, ty, t, -1, dy[index]);
      if (y1 != 1) MoveEdge(c.bottom, ly, ty, t, +1, dy[index]);
    }
    candidates.push_back(c);
  }
  const bool control = modifiers & InputEvent::kControl;
  // The minimum is a tenth of the view area but not below 16 pixels: 1000 pixels give 100, while
  // 120 give 12 and so 16. Holding Control lowers it to 16 at once.
  const int minWidth = control ? kMinimumPane : std::max(kMinimumPane, Nearest(float(size.x) * 0.1f));
  const int minHeight = control ? kMinimumPane : std::max(kMinimumPane, Nearest(float(size.y) * 0.1f));
  for (size_t index = 0; index < candidates.size(); ++index) {
    const RECT& c = candidates[index];
    // Size counts against a pane only when the step shrinks it. One that is already too small, say
    // after the window was made smaller, can still be enlarged and doesn't block drags elsewhere.
    if ((c.right - c.left < minWidth && dx[index] < 0) || (c.bottom - c.top < minHeight && dy[index] < 0)) return false;
  }
  for (size_t a = 0; a < candidates.size(); ++a)
    for (size_t b = a + 1; b < candidates.size(); ++b) {
      const RECT &p = candidates[a], &q = candidates[b];
      const bool emptyP = p.left >= p.right || p.top >= p.bottom, emptyQ = q.left >= q.right || q.top >= q.bottom;
      if (emptyP || emptyQ) continue;
      // The comparison is strict, so panes that merely share an edge don't overlap: with one
      // ending at 450 and the next starting there, 450 < 450 fails.
      if (std::max(p.left, q.left) < std::min(p.right, q.right) &&
          std::max(p.top, q.top) < std::min(p.bottom, q.bottom))
        return false;
    }
  // At least 1, so that an empty view area doesn't divide by zero.
  const double width = std::max(size.x, 1), height = std::max(size.y, 1);
  for (size_t index = 0; index < panes_.size(); ++index) {
    const RECT& c = candidates[index];
    panes_[index].fractions = {c.left / width, c.top / height, c.right / width, c.bottom / height};
    panes_[index].pixels = c;
  }
  // Takes back what the previous step wrote since SubStart before this one is saved, so the
  // transaction ends up with the last placement and not a trail of them. The panes' fractions are
  // already updated, as SaveViewportLayout reads them from the view area.
  PresetStore().SubCancel();
  SaveViewportLayout(ShownScene(), -1);
  LayoutViewports(size.x, size.y);
  RedrawWindow(window, nullptr, nullptr, RedrawFlagsAfterDrag(painted, Widget::Find<Widget>(::GetParent(window))));
  // The grabbed edges now lie exactly here, which keeps them within reach of the next step.
  last_ = to;
  return true;
}

void QuadView::MouseReleaseEvent(MouseEvent& event) {
  if (!dragging_ || !event.Left()) return;
  // Recorded after the last step, so that a redo rebuilds the panes once the final placements are
  // in. It has to come before Accept, which closes the transaction.
  WFPUndoViewportLayout::Record();
  // A joined transaction is left open for whoever began it to finish.
  if (!joined_) PresetStore().Accept("Drag layout gutters");
  dragging_ = false;
  ReleaseMouse();
}

// Losing the focus abandons the drag. A transaction begun by the press is cancelled whole, but in
// a joined one only the part since SubStart is taken back, so its owner's other changes survive.
void QuadView::FocusOutEvent() {
  if (!dragging_) return;
  if (joined_) {
    PresetStore().SubCancel();
  } else {
    PresetStore().Cancel();
  }
  // Cleared before the rebuild, so a further focus change during it returns at the first line. The
  // rebuild is needed because the panes still hold the dragged placements while the stored layout
  // has gone back.
  dragging_ = false;
  RebuildViewports(ShownScene());
  ReleaseMouse();
}

void QuadView::RestoreHomePlacements() {
  ViewLayoutBuilder builder;
  if (!ChooseCurrent(builder, ShownScene())) return;
  std::vector<LayoutPane> panes(size_t(builder.PaneCount()));
  bool atHome = true;
  for (int index = 0; index < builder.PaneCount(); ++index) {
    builder.ReadPane(index, panes[size_t(index)]);
    atHome &= panes[size_t(index)].placement == panes[size_t(index)].home;
  }
  // Leaves before a transaction is opened, so a right click on panes already at home adds no step
  // to the history.
  if (atHome) return;
  ChangeLayouts("Restore pane placements", [&] {
    for (int index = 0; index < int(panes.size()); ++index) {
      panes[size_t(index)].placement = panes[size_t(index)].home;
      builder.WritePane(index, panes[size_t(index)]);
    }
  });
  // Runs after the change has been accepted, since undo and redo get their own rebuild from the
  // records.
  RebuildViewports(ShownScene());
}

void QuadView::ShowPaneChooserMenu(int pane) {
  if (pane < 0 || pane >= int(panes_.size())) return;
  const PaneKind present = panes_[size_t(pane)].kind;
  std::vector<std::pair<std::string, PaneKind>> kinds;
  for (int kind = 0; kind < kPaneKindCount; ++kind)
    if (kind == 0 || kind >= int(PaneKind::TrackerGraph))
      kinds.emplace_back(ChooserText(PaneKind(kind)), PaneKind(kind));
  // Sorted by the text shown, so the order of the menu doesn't follow the numbers of the kinds.
  // The kind travels with its text for that reason.
  std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  MenuItems items;
  MrvI* scene = scene_;
  for (const auto& [text, kind] : kinds)
    items.push_back(MenuItem(text, [scene, pane, kind = kind] {
                      ChangeLayouts("Set viewport pane type", [&] { SetPaneType(*scene, pane, kind); });
                    }).Checked(kind == present));
  PopupMenu menu(this, items);
  menu.Show();
}

int QuadView::TargetPane() const {
  POINT screen{};
  // When the pointer's position can't be had, or it is over no pane, the focus decides.
  if (GetCursorPos(&screen)) {
    const int under = PaneAt(FromScreen({int(screen.x), int(screen.y)}));
    if (under >= 0) return under;
  }
  const HWND focus = GetFocus();
  for (int index = 0; focus && index < int(panes_.size()); ++index) {
    const HWND pane = panes_[size_t(index)].window;
    // The focus may be on a control deep inside the pane, so descendants of the pane's window
    // count too.
    if (pane && (pane == focus || ::IsChild(pane, focus))) return index;
  }
  return -1;
}

// With several panes this switches to the layout named after the pane's kind; with one pane it
// goes back to the remembered layout. If the layout looked for doesn't exist, nothing happens.
void QuadView::ToggleMaximized(int pane) {
  ViewLayoutBuilder builder;
  builder.OpenCurrent();
  if (panes_.size() > 1) {
    std::string name = DescribePaneKind(panes_[size_t(pane)].kind).displayName;
    // The phase pane's layout may go by either name, and the second is tried only when the first
    // isn't there.
    if (builder.FindLayout(name) < 0 && name == "Phase View") name = "Phase Editor";
    if (builder.FindLayout(name) < 0) return;
    maximizedLayout_ = name;
    // Taken before ShowViewLayout, while the current name is still that of the layout to return
    // to.
    returnLayout_ = UiState(ShownScene()).current_view_name;
    ShowViewLayout(ShownScene(), name);
    UpdateToolbar(ShownScene(), false);
  } else if (!returnLayout_.empty() && builder.FindLayout(returnLayout_) >= 0) {
    maximizedLayout_.clear();
    ShowViewLayout(ShownScene(), returnLayout_);
    UpdateToolbar(ShownScene(), false);
  }
}

// Ends in one of three ways: a one-pane layout gives way to an existing one-pane layout of the
// wanted kind, a layout with the custom prefix is edited in place, and other layouts are copied
// first so that the original keeps its panes.
void SetPaneType(MrvI& scene, int pane, PaneKind kind) {
  InterfaceState& uiState = UiState(scene);
  PresetTransaction transaction;  // the chooser's, as a rule
  ViewLayoutBuilder builder;
  builder.OpenCurrent();
  if (!builder.layouts) return;
  if (builder.ChooseLayout(uiState.current_view_name) && builder.PaneCount() == 1) {
    for (const auto& layout : builder.layouts->Children()) {
      // The count is tested first, so an empty layout isn't asked for its first value.
      if (layout->ValueCount() != 1 || FindPaneKind(layout->Value(0).name).value_or(PaneKind::Camera) != kind) continue;
      ShowViewLayout(scene, layout->Name());
      UpdateToolbar(scene, false);
      return;
    }
  }
  if (!builder.ChooseLayout(uiState.current_view_name)) return;
  if (!builder.layout->Name().starts_with(kCustomPrefix)) {
    // The new number is one above the highest in use, and gaps aren't filled: with "Custom2" and
    // "Custom7" present the copy becomes "Custom8". A name without digits right after the prefix
    // leaves the number at 0, so the first copy is "Custom1".
    int highest = 0;
    for (const auto& layout : builder.layouts->Children()) {
      const std::string_view name = layout->Name();
      if (!name.starts_with(kCustomPrefix)) continue;
      int number = 0;
      std::from_chars(name.data() + kCustomPrefix.size(), name.data() + name.size(), number);
      highest = std::max(highest, number);
    }
    WFPreset& copy = builder.layouts->AddChild(builder.layout->Clone());
    copy.SetName(std::string(kCustomPrefix) + std::to_string(highest + 1));
    // From here the builder points at the copy, so the pane written below and the name stored as
    // current are the copy's.
    builder.layout = &copy;
  }
  if (LayoutPane changed; pane >= 0 && pane < builder.PaneCount()) {
    // Read first so that the pane keeps its current and home placements and changes just its kind.
    builder.ReadPane(pane, changed);
    changed.kind = kind;
    builder.WritePane(pane, changed);
  }
  // Set before the toolbar and the panes are renewed, since the current layout is looked up by
  // this name.
  uiState.current_view_name = builder.layout->Name();
  StoreLayoutInRoom(scene, uiState.current_view_name);
  transaction.Accept("Set viewport pane type");
  UpdateToolbar(scene, true);
  RebuildViewports(scene);
}

void SaveViewportLayout(MrvI& scene, int pane) {
  ViewLayoutBuilder builder;
  const PaneArea* area = PaneArea::Of(scene);
  if (!area || !ChooseCurrent(builder, scene)) return;
  const auto& panes = area->Panes();
  if (pane < 0) {
    // The smaller of the stored and the shown count is kept, so the save doesn't add panes to the
    // layout: 4 stored and 3 shown leave 3. With none on either side the layout is left alone.
    const int count = std::min(builder.PaneCount(), int(panes.size()));
    if (count == 0) return;
    for (int index = builder.PaneCount() - 1; index >= 0; --index) builder.layout->DeleteValue(index);
    for (int index = 0; index < count; ++index) builder.AddViewport(ToLayoutPane(panes[size_t(index)]));
  } else if (pane < int(panes.size())) {
    const int count = builder.PaneCount();
    if (pane < count) {
      builder.WritePane(pane, ToLayoutPane(panes[size_t(pane)]));
    } else {
      // A pane goes over its own value or right after the last one.
      if (pane != count) AssertFailed("pno == n");
      builder.AddViewport(ToLayoutPane(panes[size_t(pane)]));
    }
  }
}

// Replaces whatever layouts the scene's presets hold. With no old layout names it returns before a
// transaction is opened.
bool ConvertOldSceneLayouts(MrvI& scene) {
  Scene& db = Db(scene);
  const int names = db.CountOrZero(SCENE, SCENE_LAYINFO);
  if (names == 0) return false;
  PresetTransaction transaction;
  WFPresetStore& store = PresetStore();
  ViewLayoutBuilder builder;
  builder.layouts = store.FindChildOfType(store.Current(WFSRC_SCENE), "Viewport Layouts", "Viewport Layouts");
  if (!builder.layouts) return false;
  while (builder.layouts->ChildCount() > 0) builder.layouts->RemoveChild(0);
  // The layouts are made first and in their stored order, because the pane entries below refer to
  // them by index.
  for (int index = 0; index < names; ++index)
    builder.NewLayout(db.GetS(SCENE, SCENE_LAYINFO, index, SCENE_LAYINFO_NAME));
  for (int entry = 0; entry < db.CountOrZero(SCENE, SCENE_PANEINFO); ++entry) {
    const int layout = db.Get<int>(SCENE, SCENE_PANEINFO, entry, SCENE_PANEINFO_LAY);
    // An entry that points to no layout is skipped.
    if (layout < 0 || layout >= builder.layouts->ChildCount()) continue;
    // The stored key must match exactly; anything else was a perspective pane.
    const std::string key = db.GetS(SCENE, SCENE_PANEINFO, entry, SCENE_PANEINFO_TYPE);
    const auto kind = FindPaneKind(key);
    double numbers[8];
    // The eight fields are read in sequence and stored in that order, so ReadPane takes the first
    // four as the placement and the last four as the home.
    for (int field = 0; field < 8; ++field)
      numbers[field] = db.Get<double>(SCENE, SCENE_PANEINFO, entry, SCENE_PANEINFO_ULFX + field);
    const bool exact = kind && key == DescribePaneKind(*kind).key;
    builder.layouts->Child(layout).AddValue(
        WFValue::FromComponents(exact ? key : "perspect", WFVT_octet, std::span<const double>(numbers)));
  }
  UiState(scene).current_view_name = db.GetS(SCENE, SCENE_LIVEVIEW);
  transaction.Accept("Convert old layouts");
  return true;
}

namespace {

/// The kinds a key can give a pane, in the order of their command ids from IDK_PANE_FIRST.
constexpr std::pair<PaneKind, const char*> kPaneActions[] = {
    {PaneKind::Camera, "Pane/Camera"},
    {PaneKind::ViewportTop, "Pane/Top"},
    {PaneKind::ViewportBottom, "Pane/Bottom"},
    {PaneKind::ViewportLeft, "Pane/Left"},
    {PaneKind::ViewportRight, "Pane/Right"},
    {PaneKind::ViewportFront, "Pane/Front"},
    {PaneKind::ViewportBack, "Pane/Back"},
    {PaneKind::GraphEditor, "Pane/Graph Editor"},
    {PaneKind::Tiles, "Pane/VovedIzove"},
    {PaneKind::AxisControl, "Pane/Axis Control"},
    {PaneKind::Perspective, "Pane/Perspective"},
    {PaneKind::Hierarchy, "Pane/Hierarchy View"},
    {PaneKind::Phases, "Pane/Phase View"},
    {PaneKind::SolverOutput, "Pane/Solve Out View"},
    {PaneKind::PerspectiveB, "Pane/Perspective B"},
    {PaneKind::PerspectiveC, "Pane/Perspective C"},
    {PaneKind::PerspectiveD, "Pane/Perspective D"},
    {PaneKind::CameraB, "Pane/Camera B"},
    {PaneKind::CameraLeft, "Pane/LCamera"},
    {PaneKind::CameraRight, "Pane/RCamera"},
    {PaneKind::TilesOther, "Pane/Other VovedIzove"},
    {PaneKind::TilesLeft, "Pane/LVovedIzove"},
    {PaneKind::TilesRight, "Pane/RVovedIzove"},
    {PaneKind::Splash, "Pane/Splash"},
};
// A row's position gives its command id, so the table needs exactly one row for each id in the
// range. A row inserted without widening the range stops the build here, but swapped rows would
// not be noticed.
static_assert(std::size(kPaneActions) == IDK_PANE_LAST - IDK_PANE_FIRST + 1);

QuadView* ViewArea(MrvI& scene) {
  PaneArea* area = PaneArea::Of(scene);
  return area ? Widget::Find<QuadView>(area->window) : nullptr;
}

void RegisterPaneActions() {
  std::vector<KeyAction> actions;
  for (int index = 0; index < int(std::size(kPaneActions)); ++index)
    actions.push_back({kPaneActions[index].second, IDK_PANE_FIRST + index, kKeysMain});
  SetViewKeyActions("Pane", std::move(actions));
  // One entry serves the whole range of ids, and the handler gets the offset from the first id,
  // which is the index into the table above.
  RegisterCommands({{.id = IDK_PANE_FIRST,
                     .run =
                         [](MrvI& scene, int index) {
                           QuadView* view = ViewArea(scene);
                           const int pane = view ? view->TargetPane() : -1;
                           // With neither the pointer nor the focus on a pane the key does
                           // nothing, and no undo step is made.
                           if (pane < 0 || index < 0 || index >= int(std::size(kPaneActions))) return;
                           const PaneKind kind = kPaneActions[index].first;
                           ChangeLayouts("Set viewport pane type", [&] { SetPaneType(scene, pane, kind); });
                         },
                     .enabled = [](MrvI& scene) { return ViewArea(scene) != nullptr; },
                     .count = int(std::size(kPaneActions))}});
}

// Hands back just the window handle. ViewArea gets the object again from that handle.
HWND CreateQuadView(MrvI& scene, HWND parent, const RECT& rect) {
  auto* view = new QuadView(scene, parent, rect);
  view->SetVisible(true);
  return view->window;
}

void RegisterQuadView() {
  WindowHooks().createPaneArea = CreateQuadView;
  RegisterPaneActions();
  // Older projects kept their layouts and window settings as scene attributes. They are converted as the project
  // is opened, which takes the project's own settings rather than the preferences.
  ProjectHooks& projects = GetProjectHooks();
  // The hook set earlier is copied into the capture before the assignment replaces it, so it still
  // runs, after the layouts and the view-state entries have been converted. Captured by reference
  // it would call itself without end.
  projects.importOldLayouts = [importRooms = projects.importOldLayouts](MrvI& scene) {
    ConvertOldSceneLayouts(scene);
    VuCache::LoadOldSceneEntries(scene, false);
    if (importRooms) importRooms(scene);
  };
}
// Registration hangs on this object alone, as nothing here calls RegisterQuadView directly.
const Feature kQuadViewFeature(RegisterQuadView);

}  // namespace

bool LayoutHistoryReplaying() { return replaying; }
