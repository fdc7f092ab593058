/*
 * Shows a tree of nodes as the flat rows of a Lister. RebuildRows walks the roots depth first and
 * fills two lists in step: `items`, the copies that the base class paints and selects in, and
 * `rows`, the nodes behind them. Row numbers hold only until the next rebuild, so code that must
 * outlast one keeps the node instead. Refold carries the selection and the current node across a
 * rebuild, and both ToggleExpansion and RevealNode go through it. The base class reports rows, and
 * the handlers connected in the constructor turn them into nodes for the tree's own signals.
 */
#include "widgets/lists/tree_widget.h"

#include <algorithm>
#include <cmath>

#include "core/language/language.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"
#include "widgets/tooltip.h"

// Changes only the node. A tree that already shows it needs RebuildRows before the child appears.
TreeWidget::NodePtr TreeWidget::Node::AddChild(std::string label) {
  expandable = true;
  return children.emplace_back(std::make_shared<Node>(std::move(label)));
}

namespace {

// Made once, in the drop-down arrow's colour.
DownArrow& OpenGlyph() {
  static DownArrow glyph(UiColor::ComboDropArrow);
  return glyph;
}

RightArrow& ClosedGlyph() {
  static RightArrow glyph(UiColor::ComboDropArrow);
  return glyph;
}

// Texts keep their line breaks rather than end in an ellipsis.
constexpr UINT kNodeTextFormat = DT_VCENTER | DT_NOPREFIX;

}  // namespace

TreeWidget::TreeWidget(Widget* parent) : Lister(parent) {
  Connect(this, &Lister::RightClicked, this, &TreeWidget::OnRightClicked);
  Connect(this, &Lister::SelectionChanged, this, &TreeWidget::EmitSelected);
  Connect(this, &Lister::RequestDeletion, this, &TreeWidget::OnRequestDeletion);
  // With this connection the base class finds a listener for its double click and so does not send
  // the command instead.
  Connect(this, &Lister::DoubleClicked, this, &TreeWidget::OnDoubleClicked);
}

int64_t TreeWidget::AddListener(SignalKey signal, std::shared_ptr<iListener> listener) {
  if (signal == KeyOfSignal(&DragRequested)) {
    // The click then waits for the release, so pressing on one of several selected rows does not
    // reduce the selection before they can be dragged.
    selectOnPress = false;
    dragEnabled = true;
  }
  return Lister::AddListener(signal, std::move(listener));
}

void TreeWidget::OnDoubleClicked(int row) {
  if (HasNode(row)) EmitNode(&DoubleClicked, rows[row]);
}

// Selection flags are copied from the nodes, so flags changed only in `items` are lost unless
// Refold stores them first. The old offset goes through ScrollTo again because the number of rows
// may have changed.
void TreeWidget::RebuildRows() {
  items.clear();
  rows.clear();
  for (const NodePtr& root : roots) AddRows(root, 0);
  ScrollTo(offset.y);
}

void TreeWidget::AddRows(const NodePtr& node, int depth) {
  node->depth = depth;
  items.push_back(*node);
  rows.push_back(node);
  if (!node->tooltip.empty()) EnsureToolTipCallback(window);
  if (!node->expandable || !node->expanded) return;
  for (const NodePtr& child : node->children) AddRows(child, depth + 1);
  if (!node->children.empty()) return;
  // An open node without children folds up again, or with showEmpty gets a disabled placeholder
  // row. The placeholder is made anew in each rebuild and is not among the children, so it cannot
  // be found again afterwards.
  node->expanded = showEmpty;
  if (!showEmpty) return;
  const auto placeholder = std::make_shared<Node>("Empty"_tr);
  placeholder->enabled = placeholder->selectable = false;
  AddRows(placeholder, depth + 1);
}

// The base class selects in `items`, so the flags go back to the nodes before the lists are
// replaced. The current node is looked up again by identity, and `current` becomes -1 if it is no
// longer shown.
void TreeWidget::Refold() {
  const NodePtr currentNode = HasNode(current) ? rows[current] : nullptr;
  for (int row = 0; HasNode(row); ++row) rows[row]->selected = items[row].selected;
  RebuildRows();
  current = RowOfNode(currentNode);
}

int TreeWidget::RowOfNode(const NodePtr& node) const {
  const auto found = std::ranges::find(rows, node);
  return found == rows.end() ? -1 : int(found - rows.begin());
}

void TreeWidget::ForEachNode(const NodePtr& node, const std::function<void(const NodePtr&)>& visit) {
  visit(node);
  for (const NodePtr& child : node->children) ForEachNode(child, visit);
}

// Fills the path from the target back up to the given node, both included. If the target is not
// below the node, the path stays as it was.
bool TreeWidget::FindNodePath(const NodePtr& target, const NodePtr& node, Nodes& path) {
  const auto leadsThere = [&](const NodePtr& child) { return FindNodePath(target, child, path); };
  if (node != target && std::ranges::none_of(node->children, leadsThere)) return false;
  path.push_back(node);
  return true;
}

void TreeWidget::ToggleExpansion(int row) {
  if (!HasNode(row)) return;
  // Holds the node itself, because Refold replaces `rows`. `open` is kept too, since the rebuild
  // may fold an empty node again and the signal should still tell what was asked for.
  const NodePtr node = rows[row];
  const bool open = node->expanded = !node->expanded;
  if (IsKeyDown(VK_SHIFT)) ForEachNode(node, [open](const NodePtr& each) { each->expanded = open; });
  Refold();
  Emit(open ? &Expanded : &Collapsed, node);
}

void TreeWidget::RevealNode(const NodePtr& node, bool select) {
  // Nodes already on show leave the expansion alone. Otherwise everything on the path is opened,
  // including the node itself if it can be. A node that is not in the tree gives an empty path and
  // still has no row afterwards.
  if (RowOfNode(node) < 0) {
    Nodes path;
    std::ranges::any_of(roots, [&](const NodePtr& root) { return FindNodePath(node, root, path); });
    for (const NodePtr& step : path) step->expanded = step->expandable;
    Refold();
  }
  const int row = RowOfNode(node);
  EnsureVisible(row);
  if (select && row >= 0) SelectSingle(row);
  Invalidate();
}

// Rows are in depth-first order, so the parent is the nearest row above with a smaller depth: for
// depths 0, 1, 2, 1 the parent of row 3 is row 0. Top-level and invalid rows give null.
TreeWidget::NodePtr TreeWidget::GetNodeParent(int row) const {
  for (int above = HasNode(row) ? row - 1 : -1; above >= 0; --above)
    if (rows[above]->depth < rows[row]->depth) return rows[above];
  return nullptr;
}

TreeWidget::Nodes TreeWidget::SelectedNodes() const {
  Nodes nodes;
  for (const int row : SelectedRows())
    if (HasNode(row)) nodes.push_back(rows[row]);
  return nodes;
}

// Only siblings can be selected together. Top-level rows match because both parents are null.
bool TreeWidget::AllowsMultiSelection(int row) const {
  return multiSelection && HasNode(row) && GetNodeParent(row) == GetNodeParent(current);
}

void TreeWidget::ItemClicked(int row, const MouseEvent& event) {
  if (!HasNode(row)) return Lister::ItemClicked(-1, event);
  const Node& node = *rows[row];
  // The expander's area takes in the indent: at depth 2 with 20-pixel units, everything left of 60
  // toggles. A heading that cannot be selected toggles across its whole width.
  if (HasExpander(node) && (!node.selectable || event.pos.x < (node.depth + 1) * Unit())) return ToggleExpansion(row);
  Lister::ItemClicked(node.selectable ? row : -1, event);
}

// A click on a selected row keeps the whole selection for the signal, while another row is first
// selected alone. That runs listeners which may destroy the tree, hence the guard.
void TreeWidget::OnRightClicked(int row) {
  if (!HasNode(row) || !HasListeners(&RightClicked)) return;
  const WidgetPtr alive(this);
  if (!items[row].selected) {
    SelectSingle(row);
    EmitSelected();
  }
  if (alive) EmitNodes(&RightClicked, SelectedNodes());
}

void TreeWidget::MouseMoveEvent(MouseEvent& event) {
  const IPoint travel = event.screenPos - event.pressScreenPos;
  // The row as of the press or the last small move, not the one now under the pointer. A drag
  // begins once the pointer is more than a quarter of a unit away, so beyond 5 pixels at a unit of
  // 20.
  const int row = hoverRow;
  if (!dragEnabled || !HasCapture() || !event.Left() || !HasNode(row) || std::hypot(travel.x, travel.y) <= Unit() / 4)
    return Lister::MouseMoveEvent(event);
  event.accepted = true;
  if (!items[row].selected) SelectSingle(row);
  // Without the capture, a later release is not taken for a click by the base class.
  ReleaseMouse();
  StartDrag(SelectedNodes());
}

void TreeWidget::KeyPressEvent(KeyEvent& event) {
  if (event.key != VK_SPACE && event.key != VK_RETURN) return Lister::KeyPressEvent(event);
  event.accepted = HasNode(current) && rows[current]->expandable;
  if (event.accepted) ToggleExpansion(current);
}

void TreeWidget::PaintItem(Painter& painter, int row, const MvRect& rect) {
  if (!HasNode(row)) return Lister::PaintItem(painter, row, rect);
  const Node& node = *rows[row];
  const Item& item = items[row];
  // A row 24 high gives a glyph of 16 with a pad of 4 on each side.
  const int height = rect.Height(), glyph = 2 * height / 3, pad = (height - glyph) / 2;
  // A current heading that cannot be selected is only outlined.
  if (node.expandable && !node.selectable && row == current) {
    painter.Fill(rect, GetBackgroundColor());
    painter.Frame(rect, ItemBackground(row));
  } else {
    painter.Fill(rect, ItemBackground(row));
  }
  // Indents and the expander column stay put while the texts scroll sideways.
  int x = rect.left + node.depth * height;
  // Only expandable nodes use up this column, so the content of a plain child starts one height
  // further in than its parent's expander, level with what follows that expander.
  if (node.expandable) {
    const MvRect glyphBox = MvRect::FromSize(x + pad, rect.top + pad, glyph, glyph);
    if (node.expanded) {
      OpenGlyph().Draw(painter, glyphBox);
    } else if (HasExpander(node)) {
      ClosedGlyph().Draw(painter, glyphBox);
    }
    x += height;
  }
  if (item.icon) {
    item.icon->Draw(painter, MvRect::FromSize(x + pad, rect.top + pad, glyph, glyph));
    x += height;
  }
  // Must come before TextSize below, as it also sets the font that the text is measured in.
  const Color ink = PrepareItemText(painter, row);
  painter.Text({x + pad, rect.top, rect.right, rect.bottom}, item.text, ink, kNodeTextFormat);
  if (item.detail.empty()) return;
  // The detail starts half a row height after the text: with height 24, pad 4 and a text 50 wide,
  // 66 to the right. It is skipped when no room is left.
  x += pad + painter.TextSize(item.text).x + height / 2;
  if (x < rect.right)
    painter.Text({x, rect.top, rect.right, rect.bottom}, item.detail, ink.Mixed(ItemBackground(row), 0.5f),
                 kNodeTextFormat);
}
