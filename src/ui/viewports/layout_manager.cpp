// The viewport layout manager and its panes editor. Every edit is a step of the preset history inside the dialog's
// span, so the dialog's own undo and redo step through them and Cancel takes them all back.
#include "ui/viewports/layout_manager.h"

#include <algorithm>
#include <cmath>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "scene/items/interface_state.h"
#include "ui/presets/preset_dialogs.h"
#include "ui/viewports/layout_record.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_area.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/lister.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"

namespace {

const TipTable kTexts{"Viewport Layout Manager",
                      "Add layout...",
                      "Load...",
                      "Save as...",
                      "Cancel",
                      "OK",
                      "Create a new layout (using the current layout as a template)",
                      "Load an entire set of layouts from a previously-saved collection. Completely replaces the "
                      "current collection.",
                      "Save these layouts as a preset collection.",
                      "Undo the previous preset operation. Does not affect the *Moravelle* undo status.",
                      "Redo the next preset operation. Does not affect the *Moravelle* undo status.",
                      "Set Layout Name",
                      "Rename...",
                      "Reset",
                      "Delete",
                      "Remove this pane",
                      "Split this pane horizontally (into new left and right panes)",
                      "Split this pane vertically (into new top and bottom panes)",
                      "Change the type of this pane",
                      "Split horizontal",
                      "Split vertical"};

// The English wording itself is the key, so a text changed in one of the calls below has to change
// in the table too.
std::string T(const char* english) { return kTexts.Lookup(english); }

constexpr char kLayoutsType[] = "Viewport Layouts";

/// Whether `preset` is `holder` or lies below it.
bool IsWithin(const WFPreset* preset, const WFPreset* holder) {
  // Climbs from the preset to its ancestors. A null preset is within nothing, which lets callers
  // pass a failed lookup straight in, and a null holder contains nothing.
  for (; preset; preset = preset->Parent())
    if (preset == holder) return true;
  return false;
}

// Names the changed preset by uid, since listeners look it up again instead of keeping a pointer.
// Uid 0 stands for no particular preset, and the panes editor then refreshes without checking
// where the change was.
void Commit(PresetTransaction& transaction, PresetChange kind, const WFPreset* preset, std::string_view name) {
  transaction.Commit({kind, preset ? preset->Uid() : 0, "ViewMgr", std::string(name)});
}

// Two arrowheads, one up and one down. PaintEvent puts them on the button that splits a pane into
// top and bottom.
class SplitHIcon : public WireframeIcon {
 public:
  SplitHIcon() : WireframeIcon(UiColor::NoteText, {{-4, -2, 0, -6}, {0, -6, 4, -2}, {-4, 2, 0, 6}, {0, 6, 4, 2}}) {}
};
// The same pair turned sideways, for the button that splits a pane into left and right.
class SplitVIcon : public WireframeIcon {
 public:
  SplitVIcon() : WireframeIcon(UiColor::NoteText, {{-2, -4, -6, 0}, {-6, 0, -2, 4}, {2, -4, 6, 0}, {6, 0, 2, 4}}) {}
};
class CloseIcon : public WireframeIcon {
 public:
  CloseIcon() : WireframeIcon(UiColor::NoteText, {{-3, -3, 3, 3}, {-3, 3, 3, -3}}) {}
};

}  // namespace

/// The pane-type menu's order: by display name in byte order, except that the program's own view keeps the place
/// among the S entries, before "Solve Out", where the menu has always listed it.
std::string_view PaneMenuKey(PaneKind kind) {
  const std::string_view name = DescribePaneKind(kind).displayName;
  return name == "VovedIzove" ? std::string_view("S") : name;
}

/// The chosen layout as a miniature of the view area: its gutters drag, and a hovered pane offers to split, to be
/// removed and another kind.
class LayoutPanesWidget : public Widget {
 public:
  // The order matters to PaintEvent, which treats kRemove to kSplitTopBottom as the range of
  // regions that get a frame when hovered.
  enum Region { kNoRegion = 0, kRemove = 1, kSplitLeftRight = 2, kSplitTopBottom = 3, kPaneType = 4 };

  explicit LayoutPanesWidget(Widget* parent) : Widget(parent) {
    SetToolTip("");
    for (int kind = 0; kind < kPaneKindCount; ++kind)
      if (kind < 1 || kind > 6) menuKinds_.push_back(PaneKind(kind));
    // Sorted once here, as the order depends on the kinds' names and not on the layout shown.
    std::sort(menuKinds_.begin(), menuKinds_.end(),
              [](PaneKind a, PaneKind b) { return PaneMenuKey(a) < PaneMenuKey(b); });
    // The editor learns of its own changes by this route as well: a command writes and commits,
    // and the notice makes Follow read the layout anew. Undo and redo by the dialog's buttons
    // arrive the same way.
    connection_ = Connect(&PresetStore(), &WFPresetStore::Modified, [this](const WFPresetStore::Modification& change) {
      if (change.uid != 0) {
        // Looked up apart from the shown layout: a notice about another holder leaves the editor as it is.
        ViewLayoutBuilder current;
        current.OpenCurrent();
        const WFPreset* preset = PresetStore().FindByUid(change.uid);
        if (!preset || !IsWithin(preset, current.layouts)) return;
      }
      Follow(uid_);
    });
  }

  // The preset store is shared and outlives this widget, and the connected function captures
  // `this`.
  ~LayoutPanesWidget() override { PresetStore().Disconnect(connection_); }

  /// Shows the layout with this uid of the current layouts, or none.
  void Follow(int64_t uid) {
    // Reopened on each call because a change to the presets may have replaced the objects that the
    // builder points to. The uid is what identifies the layout across such changes.
    builder_.OpenCurrent();
    builder_.layout = nullptr;
    // Kept even if no layout has this uid now, so a later notice can find the layout again once an
    // undo brings it back.
    uid_ = uid;
    if (builder_.layouts)
      for (int i = 0; i < builder_.layouts->ChildCount(); ++i)
        if (builder_.layouts->Child(i).Uid() == uid) builder_.layout = &builder_.layouts->Child(i);
    Invalidate();
  }
  int64_t FollowedUid() const { return uid_; }
  int PaneCount() const { return builder_.PaneCount(); }
  bool ReadPane(int index, LayoutPane& pane) const { return builder_.ReadPane(index, pane); }

  // A placement holds left, top, right and bottom as fractions of the widget. At 400 by 300 pixels
  // {0, 0, 0.5, 1} becomes {0, 0, 200, 300}. Panes that share an edge fraction round to the same
  // pixel, so no gap or overlap appears between them.
  MvRect PlainRect(const LayoutPane& pane) const {
    const IPoint size = Size();
    const Placement& p = pane.placement;
    return {int(std::nearbyint(p[0] * size.x)), int(std::nearbyint(p[1] * size.y)), int(std::nearbyint(p[2] * size.x)),
            int(std::nearbyint(p[3] * size.y))};
  }
  // Sides on the widget's border stay put and the others move in by 3 pixels. Two panes that meet
  // at x = 200 end at 197 and begin at 203, which leaves a gutter 6 pixels wide.
  MvRect InsetRect(const LayoutPane& pane) const {
    MvRect r = PlainRect(pane);
    const Placement& p = pane.placement;
    if (p[0] != 0) r.left += 3;
    if (p[1] != 0) r.top += 3;
    if (p[2] != 1) r.right -= 3;
    if (p[3] != 1) r.bottom -= 3;
    return r;
  }
  // Used for painting, hit testing and placing the menu, so the three agree. With a unit of 20 and
  // an inset pane of {0, 0, 200, 100}, the left-right button starts at x = 90, the top-bottom
  // button at y = 40, and the name's box spans 50 to 150.
  MvRect RegionRect(const LayoutPane& pane, int region) const {
    const MvRect r = InsetRect(pane);
    const int u = Unit();
    switch (region) {
      case kRemove: return {r.right - u, r.top, r.right, r.top + u};
      case kSplitLeftRight: return MvRect::FromSize(r.left + (r.Width() - u) / 2, r.top, u, u);
      case kSplitTopBottom: return MvRect::FromSize(r.left, r.top + (r.Height() - u) / 2, u, u);
      case kPaneType:
        return MvRect::FromSize((r.left + r.right) / 2 - 5 * u / 2, (r.top + r.bottom) / 2 - u / 2, 5 * u, u);
      default: return {};
    }
  }

  // Tests the plain rectangle, so a point in a gutter still belongs to the pane on its side.
  // Callers that care about gutters ask GutterAt first.
  int PaneAt(IPoint point) const {
    LayoutPane pane;
    for (int i = 0; i < PaneCount(); ++i)
      if (ReadPane(i, pane) && PlainRect(pane).Contains(point.x, point.y)) return i;
    return -1;
  }
  // Bit 1 is a gutter that moves left and right, bit 2 one that moves up and down, and 3 a
  // crossing of both. An edge at x = 200 is hit from 197 to 203. Edges on the widget's border
  // don't count, since they can't be dragged.
  int GutterAt(IPoint point) const {
    int bits = 0;
    LayoutPane pane;
    for (int i = 0; i < PaneCount(); ++i) {
      if (!ReadPane(i, pane)) continue;
      const MvRect r = PlainRect(pane);
      const Placement& p = pane.placement;
      if (point.y >= r.top && point.y < r.bottom &&
          ((p[0] != 0 && std::abs(point.x - r.left) < 4) || (p[2] != 1 && std::abs(point.x - r.right) < 4)))
        bits |= 1;
      if (point.x >= r.left && point.x < r.right &&
          ((p[1] != 0 && std::abs(point.y - r.top) < 4) || (p[3] != 1 && std::abs(point.y - r.bottom) < 4)))
        bits |= 2;
    }
    return bits;
  }
  int RegionAt(IPoint point) const {
    const int index = PaneAt(point);
    LayoutPane pane;
    if (index < 0 || !ReadPane(index, pane)) return kNoRegion;
    // The first match wins, which decides between buttons that overlap in a small pane: removal
    // goes before splitting, and the pane type comes last.
    for (const int region : {kRemove, kSplitLeftRight, kSplitTopBottom, kPaneType}) {
      // The last pane can't be removed, so its corner must not react either. RemovePane and
      // PaintEvent apply the same limit.
      if (region == kRemove && PaneCount() < 2) continue;
      if (RegionRect(pane, region).Contains(point.x, point.y)) return region;
    }
    return kNoRegion;
  }

  void RemovePane(int index) {
    if (!builder_.layout || PaneCount() < 2) return;
    PresetTransaction transaction;
    // The other panes keep their placements: the freed area stays empty until an edge next to it
    // is dragged over it.
    builder_.layout->DeleteValue(index);
    Commit(transaction, PresetChange::ValuesChanged, builder_.layout, "Delete pane");
  }
  void SplitPane(int index, bool topBottom) {
    LayoutPane pane;
    if (!builder_.layout || !ReadPane(index, pane)) return;
    PresetTransaction transaction;
    // The new pane starts as a copy and so takes over the old one's other settings.
    LayoutPane added = pane;
    // A reference into `pane`, so the new pane's placement has to be built before the edge of the
    // old one moves. Split top from bottom, {0, 0, 1, 1} leaves {0, 0, 1, 0.5} and adds {0, 0.5,
    // 1, 1}.
    Placement& p = pane.placement;
    if (topBottom) {
      const double mid = (p[1] + p[3]) * 0.5;
      added.placement = {p[0], mid, p[2], p[3]};
      p[3] = mid;
    } else {
      const double mid = (p[0] + p[2]) * 0.5;
      added.placement = {mid, p[1], p[2], p[3]};
      p[2] = mid;
    }
    builder_.WritePane(index, pane);
    // A kind allowed once per layout can't be doubled by a split, so the new half becomes a front
    // viewport instead.
    if (DescribePaneKind(pane.kind).oncePerLayout) added.kind = PaneKind::ViewportFront;
    builder_.AddViewport(added);
    // The pane under the pointer has changed, so the hover is dropped until the next mouse move
    // finds it again.
    drag_ = 0, hoverPane_ = -1;
    Commit(transaction, PresetChange::ValuesChanged, builder_.layout,
           topBottom ? "Horizontal split" : "Vertical split");
  }
  void SetPaneKind(int index, PaneKind kind) {
    LayoutPane pane;
    // Reads the pane afresh, because the menu calls this some time after it was built. Choosing
    // the kind the pane already has adds no step to the history.
    if (!ReadPane(index, pane) || pane.kind == kind) return;
    PresetTransaction transaction;
    pane.kind = kind;
    builder_.WritePane(index, pane);
    Commit(transaction, PresetChange::ValuesChanged, builder_.layout, "Set pane type");
  }
  void ShowPaneTypeMenu(int index) {
    LayoutPane pane;
    if (!ReadPane(index, pane)) return;
    MenuItems items;
    for (const PaneKind kind : menuKinds_) {
      // The pane's own kind stays enabled; choosing it changes nothing.
      const bool taken = kind != pane.kind && builder_.HasViewportOfKind(kind);
      items.push_back(MenuItem(DescribePaneKind(kind).displayName, [this, index, kind] { SetPaneKind(index, kind); })
                          .Checked(kind == pane.kind)
                          .Enabled(!(taken && DescribePaneKind(kind).oncePerLayout)));
    }
    ContextMenu().SetItems(items);
    // Centred under the pane's name, at least five units wide, a unit below the name's top and above the work area's
    // end.
    const MvRect r = RegionRect(pane, kPaneType);
    const IPoint topLeft = ToScreen({r.left, r.top}), bottomRight = ToScreen({r.right, r.bottom});
    const int u = Unit();
    ContextMenu().ShowFitted({{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}, 5 * u, u, u});
    // Takes the button highlight away while the menu is up. The pane itself stays hovered.
    hoverRegion_ = kNoRegion;
    Invalidate();
  }

  // The position isn't needed, since MouseMoveEvent keeps the hovered region up to date.
  WidgetToolTip GetToolTip(IPoint) override {
    switch (hoverRegion_) {
      case kRemove: return {T("Remove this pane")};
      case kSplitLeftRight: return {T("Split this pane horizontally (into new left and right panes)")};
      case kSplitTopBottom: return {T("Split this pane vertically (into new top and bottom panes)")};
      case kPaneType: return {T("Change the type of this pane")};
      default: return {};
    }
  }
  CursorShape CursorAt() override {
    // During a drag the pressed gutter decides the cursor, even when the pointer has run ahead of
    // the edge.
    switch (drag_ ? drag_ : GutterAt(PointerPos())) {
      case 1: return CursorShape::SizeWE;
      case 2: return CursorShape::SizeNS;
      case 3: return CursorShape::Move;
      default: return CursorShape::Default;
    }
  }

  void PaintEvent() override {
    Painter painter(this);
    const Color text = ThemeColor(UiColor::UIText), ground = GetBackgroundColor();
    // The background preference counts as opaque in the mean.
    const Color frame{(text.r + ground.r) / 2, (text.g + ground.g) / 2, (text.b + ground.b) / 2, (ground.a + 1) / 2};
    // The gutters aren't drawn as lines: the whole widget gets the frame colour, and the inset
    // panes painted over it leave the gutters showing.
    if (frame.r != 0 || frame.g != 0 || frame.b != 0) painter.Fill(ClientRect(), frame);
    const int u = Unit(), s = 2 * u / 3;
    static SplitHIcon splitH;
    static SplitVIcon splitV;
    static CloseIcon close;
    static DownArrow menuArrow(UiColor::NoteText);
    LayoutPane pane;
    for (int i = 0; i < PaneCount(); ++i) {
      if (!ReadPane(i, pane)) continue;
      const MvRect r = InsetRect(pane);
      const bool hovered = i == hoverPane_;
      const float g = hovered ? 220 / 255.0f : 210 / 255.0f;
      painter.Fill(r, Color{g, g, g, 1});
      if (hovered) {
        // The split to come shows as a dotted line: every other pixel.
        if (hoverRegion_ == kSplitLeftRight)
          for (int x = (r.left + r.right) / 2, y = r.top + u; y < r.bottom; y += 2)
            painter.Line({x, y}, {x, y + 1}, frame);
        if (hoverRegion_ == kSplitTopBottom)
          for (int x = r.left + u, y = (r.top + r.bottom) / 2; x < r.right; x += 2)
            painter.Line({x, y}, {x + 1, y}, frame);
        if (hoverRegion_ >= kRemove && hoverRegion_ <= kSplitTopBottom)
          painter.Frame(RegionRect(pane, hoverRegion_), frame);
        // The icons take two thirds of a unit, centred in their button: with a unit of 20 they are
        // 13 wide and start 3 pixels in.
        const auto centred = [s](const MvRect& square) {
          return MvRect::FromSize(square.left + (square.Width() - s) / 2, square.top + (square.Height() - s) / 2, s, s);
        };
        splitV.Draw(painter, centred(RegionRect(pane, kSplitLeftRight)));
        splitH.Draw(painter, centred(RegionRect(pane, kSplitTopBottom)));
        if (PaneCount() > 1) close.Draw(painter, RegionRect(pane, kRemove));
      }
      const bool faded = hovered && (hoverRegion_ == kSplitLeftRight || hoverRegion_ == kSplitTopBottom);
      const MvRect label = RegionRect(pane, kPaneType);
      const std::string_view name = DescribePaneKind(pane.kind).displayName;
      painter.Text(label, name, faded ? frame : Color{0, 0, 0, 1}, kTextCenter);
      if (hovered && hoverRegion_ == kPaneType) {
        // The pane-type menu's arrow, just right of the centred name.
        const int right = label.left + (label.Width() + painter.TextSize(name).x) / 2 + u / 6;
        menuArrow.Draw(painter, MvRect::FromSize(right, label.top + (label.Height() - s) / 2, s, s));
      }
    }
  }

  void MousePressEvent(MouseEvent& event) override {
    if (!event.Left()) return;
    press_ = event.pos;
    if (!HasFocus()) SetFocus();
    // Tested before the buttons, because the two overlap by a pixel: with an edge at 200 the
    // gutter reaches to 203, where the inset pane and its buttons begin. Such a press drags.
    if (const int gutter = GutterAt(event.pos)) {
      drag_ = gutter;
      hoverPane_ = -1, hoverRegion_ = kNoRegion;
      GrabMouse(gutter == 1 ? CursorShape::SizeWE : gutter == 2 ? CursorShape::SizeNS : CursorShape::Move);
      // Stays open over several mouse events, so the drag becomes one step of the history.
      // Releasing the button commits it and losing the focus cancels it.
      transaction_.emplace(std::source_location::current());
      // Marks the layout as it is at the press, to which each mouse move goes back before it
      // applies its own position.
      PresetStore().SubStart();
      return;
    }
    const int index = PaneAt(event.pos);
    if (index < 0) return;
    switch (RegionAt(event.pos)) {
      case kRemove: return RemovePane(index);
      case kSplitLeftRight: return SplitPane(index, false);
      case kSplitTopBottom: return SplitPane(index, true);
      case kPaneType:
        if (builder_.layout) ShowPaneTypeMenu(index);
        return;
      default: return;
    }
  }
  void MouseMoveEvent(MouseEvent& event) override {
    if (!drag_) {
      const bool onGutter = GutterAt(event.pos) != 0;
      const int pane = onGutter ? -1 : PaneAt(event.pos);
      const int region = pane >= 0 ? RegionAt(event.pos) : kNoRegion;
      // Repaints when the hover changes, not on each mouse move.
      if (pane != hoverPane_ || region != hoverRegion_) {
        hoverPane_ = pane, hoverRegion_ = region;
        Invalidate();
      }
      return;
    }
    if (event.pos == press_) return;
    // Takes back the previous move, so that DragGutter starts from the layout at the press. It
    // finds the edges to move by their distance from `press_`: after a move from 200 to 230 the
    // edge would no longer be found near the pressed point.
    PresetStore().SubCancel();
    PresetStore().SubStart();
    DragGutter(event);
    Invalidate();
  }
  void MouseReleaseEvent(MouseEvent& event) override {
    // A drag that FocusOutEvent has already ended leaves nothing to commit.
    if (!event.Left() || !drag_) return;
    // Cleared before the mouse is released, so an event caused by the release doesn't find a drag
    // still in progress.
    drag_ = 0;
    ReleaseMouse();
    if (transaction_) Commit(*transaction_, PresetChange::ValuesChanged, builder_.layout, "Drag gutter");
    transaction_.reset();
  }
  void MouseLeaveEvent() override {
    // While the pane-type menu is up its pane stays hovered.
    if (hoverPane_ >= 0 && !ContextMenu().IsShowing()) {
      hoverPane_ = -1;
      Invalidate();
    }
  }
  void FocusOutEvent() override {
    if (!drag_) return;
    drag_ = 0;
    ReleaseMouse();
    transaction_.reset();  // cancels, which takes the drag back
    Invalidate();
  }
  void ContextMenuEvent(ShowMenuEvent& event) override {
    const int index = PaneAt(event.pos);
    if (index < 0) return;
    ContextMenu().SetItems({MenuItem(T("Split horizontal"), [this, index] { SplitPane(index, true); }),
                            MenuItem(T("Split vertical"), [this, index] { SplitPane(index, false); }),
                            MenuItem(T("Delete"), [this, index] { RemovePane(index); }).Enabled(PaneCount() > 1)});
    ContextMenu().Show();
  }

 private:
  /// Moves every pane edge that lay on the pressed gutter to the mouse, from the layout as it was at the press.
  void DragGutter(const MouseEvent& event) {
    const IPoint size = Size();
    struct Moved {
      LayoutPane pane;
      MvRect rect;
      bool shrankX = false, shrankY = false;
    };
    std::vector<Moved> panes;
    for (int i = 0; i < PaneCount(); ++i) {
      Moved moved;
      // Gives up if a pane can't be read, since a position in `panes` must equal the pane's index
      // when it is written back below.
      if (!ReadPane(i, moved.pane)) return;
      moved.rect = PlainRect(moved.pane);
      panes.push_back(moved);
    }
    // Normally each edge in line with the press moves, also one further along the same line. With
    // Control or Shift just the panes within 3 pixels of the pressed point take part.
    const bool onlyTouching = event.Control() || event.Shift();
    for (Moved& m : panes) {
      const MvRect grown{m.rect.left - 3, m.rect.top - 3, m.rect.right + 3, m.rect.bottom + 3};
      if (onlyTouching && !grown.Contains(press_.x, press_.y)) continue;
      const Placement& p = m.pane.placement;
      if (p[0] != 0 && std::abs(press_.x - m.rect.left) <= 3) {
        // Notes whether the pane got smaller, as the minimum size applies to shrinking alone. A
        // pane that is already too small can therefore still be made larger.
        m.shrankX = event.pos.x > m.rect.left;
        m.rect.left = event.pos.x;
      }
      if (p[2] != 1 && std::abs(press_.x - m.rect.right) <= 3) {
        m.shrankX = event.pos.x < m.rect.right;
        m.rect.right = event.pos.x;
      }
      if (p[1] != 0 && std::abs(press_.y - m.rect.top) <= 3) {
        m.shrankY = event.pos.y > m.rect.top;
        m.rect.top = event.pos.y;
      }
      if (p[3] != 1 && std::abs(press_.y - m.rect.bottom) <= 3) {
        m.shrankY = event.pos.y < m.rect.bottom;
        m.rect.bottom = event.pos.y;
      }
    }
    // The minimum is a tenth of the widget, but not below 8 pixels: at 400 by 60 it is 40 wide and
    // 8 high. Control lowers it to 8 both ways.
    int minWidth = 8, minHeight = 8;
    if (!event.Control()) {
      minWidth = int(std::nearbyint(size.x * 0.1)), minHeight = int(std::nearbyint(size.y * 0.1));
      if (minWidth < 9) minWidth = 8;
      if (minHeight < 9) minHeight = 8;
    }
    // The check covers the whole move before a pane is written. A refused move leaves the layout
    // as it was at the press, because the caller has already taken the previous one back.
    for (size_t i = 0; i < panes.size(); ++i) {
      const Moved& m = panes[i];
      if ((m.shrankX && m.rect.Width() < minWidth) || (m.shrankY && m.rect.Height() < minHeight)) return;
      for (size_t j = i + 1; j < panes.size(); ++j) {
        const MvRect& a = m.rect;
        const MvRect& b = panes[j].rect;
        if (a.IsEmpty() || b.IsEmpty()) continue;
        // Panes that merely share an edge pass: one ending at 200 and one starting at 200 don't
        // overlap. Empty rectangles are left out above.
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) return;
      }
    }
    for (size_t i = 0; i < panes.size(); ++i) {
      LayoutPane pane = panes[i].pane;
      const MvRect& r = panes[i].rect;
      // Written back from pixels, so edges that met at a pixel get the same fraction again. Border
      // edges come out as exactly 0 and 1, which the tests for draggable edges rely on. A position
      // beyond the widget is cut off at its border.
      pane.placement = {std::max(0.0, double(r.left) / size.x), std::max(0.0, double(r.top) / size.y),
                        std::min(1.0, double(r.right) / size.x), std::min(1.0, double(r.bottom) / size.y)};
      builder_.WritePane(int(i), pane);
    }
  }

  // Points into the preset store and is renewed by Follow; `layout` is null while no layout is
  // shown.
  ViewLayoutBuilder builder_;
  int64_t uid_ = 0;
  std::vector<PaneKind> menuKinds_;
  // Where the button went down, in the widget's coordinates. It stays fixed during a drag, as the
  // edges to move are chosen by it.
  IPoint press_{};
  // `drag_` holds the GutterAt bits of the pressed gutter and is 0 outside a drag. `hoverPane_` is
  // -1 while no pane is hovered.
  int drag_ = 0, hoverPane_ = -1, hoverRegion_ = kNoRegion;
  // Holds a value during a gutter drag only; the other edits use a local transaction.
  std::optional<PresetTransaction> transaction_;
  int64_t connection_ = 0;
};

namespace {

class LayoutEditorDialog;
/// The open dialog, which the history's records of its selected layout reach.
LayoutEditorDialog* openDialog = nullptr;

/// The dialog's selected layout as it was before a step, so that undo and redo give the selection back too.
class StateChange final : public IUndo {
 public:
  explicit StateChange(std::string before) : before_(std::move(before)) {}
  void Undo() override;
  void Redo() override;
  std::string Description() const override { return "ViewMgr layout name"; }
  int64_t MemoryUse() const override { return int64_t(sizeof *this + before_.size() + after_.size()); }

 private:
  // `before_` is given when the step is recorded. `after_` stays empty until the first undo,
  // because the command picks its new selection after recording the step.
  std::string before_, after_;
};

// The commands change the presets and `selected_` inside a transaction and leave the list alone.
// Committing brings a notice to OnModified, and Refill then rebuilds the list and the panes editor
// from the store. Undo and redo use the same path, so the window follows the store whichever way
// it changes.
class LayoutEditorDialog : public ModalWindow {
 public:
  explicit LayoutEditorDialog(MrvI& scene) : scene_(scene), selected_(UiState(scene).current_view_name) {
    using enum RelativeLayout::Position;
    using enum RelativeLayout::Side;
    SetTitle(T("Viewport Layout Manager"));
    const int u = Unit();
    minSize = {30 * u, 20 * u};
    auto* add = Add<PushButton>(T("Add layout..."));
    add->SetFixedWidth(8 * u);
    add->SetToolTip(T("Create a new layout (using the current layout as a template)"));
    auto* load = Add<PushButton>(T("Load..."));
    load->SetToolTip(
        T("Load an entire set of layouts from a previously-saved collection. Completely replaces the "
          "current collection."));
    auto* save = Add<PushButton>(T("Save as..."));
    save->SetToolTip(T("Save these layouts as a preset collection."));
    auto* undo = Add<PushButton>();
    undo->SetIcon("undo");
    undo->SetFixedSize({u, u});
    undo->SetToolTip(T("Undo the previous preset operation. Does not affect the *Moravelle* undo status."));
    auto* redo = Add<PushButton>();
    redo->SetIcon("redo");
    redo->SetFixedSize({u, u});
    redo->SetToolTip(T("Redo the next preset operation. Does not affect the *Moravelle* undo status."));
    auto* separator = Add<Separator>();
    list_ = Add<Lister>();
    list_->SetFixedWidth(8 * u);
    panes_ = Add<LayoutPanesWidget>();
    auto* cancel = Add<PushButton>(T("Cancel"));
    auto* ok = Add<PushButton>(T("OK"));

    RelativeLayout* layout = InstallRelativeLayout(this);
    layout->Append(add, TopLeft);
    layout->Append(load, BottomLeft);
    layout->Add(save, RightOf);
    layout->Add(undo, RightOf);
    layout->Add(redo, RightOf);
    layout->AddRelativeTo(separator, Above, RelativeLayout::Align::Left, -1, load, RelativeLayout::Stretch::Horizontal);
    layout->AddRelativeTo(list_, Below, RelativeLayout::Align::Left, -1, add, RelativeLayout::Stretch::Vertical);
    layout->AddRelativeTo(panes_, RightOf, RelativeLayout::Align::Top, -1, list_, RelativeLayout::Stretch::Both);
    layout->Append(cancel, BottomRight);
    layout->Add(ok, LeftOf);

    const WFPUndoBase::Suppress quiet(PresetStore());
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_WINDOW_VUMGR, 0, true, window);
    const std::optional<MvRect> placement = edit.GetRect("placement");
    edit.Commit();
    // A stored placement without a positive width isn't used; the dialog then opens at its minimum
    // size in the middle of the display.
    if (placement && placement->left < placement->right) {
      SetGeometry({placement->Width(), placement->Height()}, {placement->left, placement->top});
    } else {
      Resize(minSize);
      CenterOnDisplay();
    }

    FillAtOpening();
    Connect(list_, &Lister::Clicked, [this](int row) { Select(row); });
    Connect(list_, &Lister::RequestDeletion, [this](int row) { Delete(row); });
    Connect(list_, &Lister::DoubleClicked, [this](int row) { Rename(row); });
    Connect(list_, &Lister::RightClicked, [this](int row) { ShowLayoutPopupMenu(row); });
    Connect(add, &PushButton::Clicked, [this] { AddLayout(); });
    Connect(load, &PushButton::Clicked, [this] { LoadSet(); });
    Connect(save, &PushButton::Clicked, [this] { SaveSet(); });
    Connect(undo, &PushButton::Clicked, [] {
      if (PresetStore().UndoCount()) PresetStore().Undo();
    });
    Connect(redo, &PushButton::Clicked, [] {
      if (PresetStore().RedoCount()) PresetStore().Redo();
    });
    Connect(ok, &PushButton::Clicked, [this] {
      // The chosen name reaches the scene here alone. After Cancel the scene still has the name it
      // had when the dialog opened.
      UiState(scene_).current_view_name = selected_;
      Accept();
    });
    Connect(cancel, &PushButton::Clicked, [this] { Close(); });
    connection_ = Connect(&PresetStore(), &WFPresetStore::Modified,
                          [this](const WFPresetStore::Modification& change) { OnModified(change); });
    // Opens the span of history that belongs to this dialog. The destructor closes it, by keeping
    // or taking back the changes made since.
    PresetStore().DialogStart();
    openDialog = this;
  }

  ~LayoutEditorDialog() override {
    // Cleared, along with the connection, before the span is closed. Cancelling undoes the
    // dialog's steps, and neither StateChange nor OnModified should reach a dialog that is being
    // destroyed.
    openDialog = nullptr;
    PresetStore().Disconnect(connection_);
    if (accepted)
      PresetStore().DialogEnd("Viewport layouts");
    else
      PresetStore().DialogCancel();
    // Marked closed only now: a cancel takes back every preset change since the dialog opened, and a project saved
    // with the dialog still marked open would launch it again while its views are being restored. The placement is
    // kept while the window is still there, for the next opening.
    if (window) VuCache::CloseViewWithValues(window, {});
  }

  std::vector<std::string> Names() {
    builder_.OpenCurrent();
    std::vector<std::string> names;
    if (builder_.layouts)
      for (int i = 0; i < builder_.layouts->ChildCount(); ++i) names.push_back(builder_.layouts->Child(i).Name());
    // Sorted in byte order, so capitals come before small letters. The rows therefore don't follow
    // the order of the presets, and a row has to be turned into a name before a layout is looked
    // up.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Leaves `builder_` on the layout found as a side effect. The pointer is good until the presets
  // change, so callers fetch it anew after a change.
  WFPreset* Layout(const std::string& name) {
    builder_.OpenCurrent();
    return builder_.ChooseLayout(name) ? builder_.layout : nullptr;
  }
  /// The main window's layout stays the selection even where no layout has its name; the list then has no current
  /// row and the panes editor shows nothing.
  void FillAtOpening() {
    names_ = Names();
    const auto at = std::find(names_.begin(), names_.end(), selected_);
    list_->SetItems(names_);
    if (at == names_.end()) return;
    list_->SetCurrent(int(at - names_.begin()));
    if (const WFPreset* layout = Layout(selected_)) panes_->Follow(layout->Uid());
  }
  void Refill() {
    names_ = Names();
    // A selection whose layout is gone, after a deletion or a loaded set, falls back to the first
    // name.
    if (std::find(names_.begin(), names_.end(), selected_) == names_.end())
      selected_ = names_.empty() ? std::string() : names_.front();
    list_->SetItems(names_);
    const auto at = std::find(names_.begin(), names_.end(), selected_);
    list_->SetCurrent(at == names_.end() ? 0 : int(at - names_.begin()));
    const WFPreset* layout = Layout(selected_);
    // The same layout isn't followed again, because the panes editor refreshes itself through its
    // own connection. Uid 0 makes it show nothing.
    if (!layout || panes_->FollowedUid() != layout->Uid()) panes_->Follow(layout ? layout->Uid() : 0);
  }
  // A reference, so that StateChange can put a former selection back.
  std::string& Selected() { return selected_; }

 private:
  void OnModified(const WFPresetStore::Modification& change) {
    // Undo and redo refresh without a look at the uid, since the step may concern a layout that no
    // longer exists or has just come back. A mere change of pane values is ignored: it alters no
    // name, and the panes editor watches for it itself.
    const bool always = change.kind == PresetChange::Undone || change.kind == PresetChange::Redone;
    const bool structural = change.kind == PresetChange::Added || change.kind == PresetChange::Deleted ||
                            change.kind == PresetChange::Changed || change.kind == PresetChange::MetadataChanged;
    if (!always && !structural) return;
    if (!always) {
      builder_.OpenCurrent();
      if (!IsWithin(PresetStore().FindByUid(change.uid), builder_.layouts)) return;
    }
    Refill();
  }
  /// Each of the dialog's commands is a step of its own: none starts inside another's transaction.
  static void AssertNoTransaction() {
    if (PresetStore().IsHeldByThisThread()) AssertFailed("!holding");
  }
  void Select(int row) {
    // The row comes from the list control and may lie outside the names, as with a click below the
    // last row.
    if (row < 0 || row >= int(names_.size())) return;
    selected_ = names_[size_t(row)];
    if (const WFPreset* layout = Layout(selected_)) panes_->Follow(layout->Uid());
    list_->SetCurrent(row);
  }
  void AddLayout() {
    WFPreset* source = Layout(selected_);
    std::string name = selected_ + " Copy";
    if (!source || !PromptForText(name, T("Set Layout Name"))) return;
    // The transaction opens after the prompt is answered, so none is held while the user types,
    // and a cancelled prompt leaves no step behind.
    AssertNoTransaction();
    PresetTransaction transaction;
    builder_.OpenCurrent();
    builder_.ChooseLayout(selected_);
    // Recorded before `selected_` changes, so that undoing the step brings back the layout that
    // was selected.
    PresetStore().AddUndo(std::make_unique<StateChange>(selected_));
    // NewLayout moves `builder_` on to the new layout, so a copy has to remember the template
    // whose panes are copied.
    const ViewLayoutBuilder from = builder_;
    builder_.NewLayout(name);
    builder_.CopyViewports(from);
    WFPreset* added = builder_.layout;
    // Set before the commit, so the refill that follows selects the new layout.
    selected_ = name;
    Commit(transaction, PresetChange::Added, added, "Add layout");
  }
  void Rename(int row) {
    if (row < 0 || row >= int(names_.size())) return;
    const std::string old = names_[size_t(row)];
    std::string name = old;
    if (!PromptForText(name, T("Set Layout Name")) || name == old) return;
    WFPreset* layout = Layout(old);
    if (!layout) return;
    AssertNoTransaction();
    PresetTransaction transaction("Change layout name");
    PresetStore().AddUndo(std::make_unique<StateChange>(selected_));
    layout->SetName(name);
    // The renamed layout becomes the selection, whichever was selected before. Were the old name
    // still selected at the commit, Refill wouldn't find it and would jump to the first layout.
    selected_ = name;
    Commit(transaction, PresetChange::MetadataChanged, layout, "Change layout name");
  }
  void Delete(int row) {
    if (row < 0 || row >= int(names_.size())) return;
    WFPreset* layout = Layout(names_[size_t(row)]);
    if (!layout) return;
    AssertNoTransaction();
    PresetTransaction transaction;
    PresetStore().AddUndo(std::make_unique<StateChange>(selected_));
    // Fetched before the removal, as the layout's own pointer is no use afterwards. The commit
    // names the holder for the same reason: the deleted layout's uid could no longer be found, and
    // OnModified would ignore the notice.
    WFPreset* holder = layout->Parent();
    holder->RemoveChild(layout->IndexInParent());
    // The row above takes over: deleting row 2 of A, B, C selects B. For the first row the name is
    // cleared, and Refill then chooses the first of those left.
    selected_ = row > 0 ? names_[size_t(row) - 1] : std::string();
    Commit(transaction, PresetChange::Deleted, holder, "Delete layout");
  }
  // True as soon as one pane lies elsewhere than its `home` placement, so the menu offers Reset
  // just where it would change something.
  bool CanReset(const std::string& name) {
    builder_.OpenCurrent();
    if (!builder_.ChooseLayout(name)) return false;
    LayoutPane pane;
    for (int i = 0; i < builder_.PaneCount(); ++i)
      if (builder_.ReadPane(i, pane) && pane.placement != pane.home) return true;
    return false;
  }
  void Reset(const std::string& name) {
    builder_.OpenCurrent();
    if (!builder_.ChooseLayout(name)) return;
    AssertNoTransaction();
    PresetTransaction transaction;
    LayoutPane pane;
    // Only the placements go back: the kinds stay, and panes that were added aren't removed.
    for (int i = 0; i < builder_.PaneCount(); ++i)
      if (builder_.ReadPane(i, pane)) {
        pane.placement = pane.home;
        builder_.WritePane(i, pane);
      }
    Commit(transaction, PresetChange::ValuesChanged, builder_.layout, "Restore plane placements");
  }
  void ShowLayoutPopupMenu(int row) {
    if (row < 0 || row >= int(names_.size())) return;
    // Copied, because the menu's functions run after this method may have returned and hold the
    // name by value.
    const std::string name = names_[size_t(row)];
    ContextMenu().SetItems({MenuItem(T("Rename..."), [this, row] { Rename(row); }),
                            MenuItem(T("Reset"), [this, name] { Reset(name); }).Enabled(CanReset(name)),
                            MenuItem(T("Delete"), [this, row] { Delete(row); })});
    ContextMenu().Show();
  }
  void LoadSet() {
    builder_.OpenCurrent();
    WFPreset* holder = builder_.layouts;
    WFPreset* chosen = SelectSourcePreset(window, kLayoutsType, holder, nullptr);
    // Nothing chosen and cancelled are separate results; both end the command without a beep.
    if (!chosen || chosen == CancelledPreset()) return;
    // A set can't be loaded onto itself, and a locked holder can't be replaced.
    if (chosen == holder || !holder || holder->IsLocked()) {
      MessageBeep(0);
      return;
    }
    AssertNoTransaction();
    PresetTransaction transaction;
    builder_.ReplaceAll(*chosen);
    Commit(transaction, PresetChange::Changed, holder, "Load layout set from preset");
  }
  void SaveSet() {
    builder_.OpenCurrent();
    WFPreset* holder = builder_.layouts;
    if (!holder) return;
    AssertNoTransaction();
    // Opened before the destination is chosen, so whatever the selection changes in the store
    // belongs to this step. The early returns below drop the transaction without a commit, which
    // takes such changes back.
    PresetTransaction transaction;
    std::string name = holder->Name();
    WFPreset* destination = SelectSaveDestination(window, "CompletePreset", kLayoutsType, holder, nullptr, name);
    if (!destination || destination->IsLocked()) {
      MessageBeep(0);
      return;
    }
    const int index = destination->FindChildByName(holder->Name());
    // The target must match in type as well as in name; another kind of preset with the same name
    // isn't overwritten.
    WFPreset* target =
        index >= 0 && destination->Child(index).Type() == kLayoutsType ? &destination->Child(index) : nullptr;
    if (!target || target == holder || target->IsLocked()) {
      MessageBeep(0);
      return;
    }
    // A separate builder set directly on the target, so `builder_` stays with the current layouts.
    // Replacing fills the target with copies of the current set and leaves that set as it is.
    ViewLayoutBuilder copy{.source = target->SourceIndex(), .layouts = target};
    copy.ReplaceAll(*holder);
    Commit(transaction, PresetChange::Changed, target, "Save layout set as preset");
  }

  MrvI& scene_;
  // The layout by name, not by uid, since the scene stores a name as well. The name may match no
  // layout, as FillAtOpening allows.
  std::string selected_;
  // The names in the order of the list's rows. Rows are turned into names through it, so it must
  // be set together with the list's items.
  std::vector<std::string> names_;
  // Shared by the commands, each of which reopens it before use; nothing is carried in it from one
  // command to the next.
  ViewLayoutBuilder builder_;
  Lister* list_ = nullptr;
  LayoutPanesWidget* panes_ = nullptr;
  int64_t connection_ = 0;
};

void StateChange::Undo() {
  if (!openDialog) return;
  // Renaming A to B records A. Undo notes B and selects A, and redo selects B again. The new name
  // is taken here because it wasn't known when the step was recorded.
  after_ = openDialog->Selected();
  openDialog->Selected() = before_;
}

void StateChange::Redo() {
  if (openDialog) openDialog->Selected() = after_;
}

}  // namespace

void RunViewportLayoutManager(MrvI& scene, HWND) {
  LogUsageEvent("LaunchViewManager");
  {
    // The inner block matters: the dialog's destructor keeps or takes back the preset changes, and
    // the code below must see the layouts as they are after that.
    LayoutEditorDialog dialog(scene);
    // The dialog is a local variable, so its window must not delete it on closing.
    dialog.deleteWithWindow = false;
    dialog.Exec();
  }
  ViewLayoutBuilder builder;
  builder.OpenCurrent();
  // The scene's layout may have been deleted, renamed or replaced in the dialog. The first layout
  // in the presets' own order then takes its place, so the view area isn't given a name that no
  // layout has.
  if (builder.layouts && builder.FindLayout(UiState(scene).current_view_name) < 0 && builder.layouts->ChildCount() > 0)
    UiState(scene).current_view_name = builder.layouts->Child(0).Name();
  // After OK the chosen layout, after Cancel the restored ones.
  if (PaneArea* area = PaneArea::Of(scene)) area->SetViewConfig(UiState(scene).current_view_name);
  UpdateToolbar(scene, true);
}

namespace {

void RegisterLayoutManager() {
  RegisterCommands({{IDM_WINDOW_VUMGR, [](MrvI& scene) { RunViewportLayoutManager(scene, MainWindowOf(scene)); }}});
}

}  // namespace

const Feature kLayoutManagerFeature(RegisterLayoutManager);
