#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "ui/presets/presets_folder_view.h"
#include "widgets/drag.h"
#include "widgets/paint/painter.h"

namespace {

bool IsProperAncestor(const WFPreset& ancestor, const WFPreset& preset) {
  for (const WFPreset* at = preset.Parent(); at; at = at->Parent())
    if (at == &ancestor) return true;
  return false;
}

Color Brighter(Color color, float by) {
  return {std::min(color.r + by, 1.0f), std::min(color.g + by, 1.0f), std::min(color.b + by, 1.0f), color.a};
}

Color DropColor() { return ThemeColor(UiColor::HierViewReparentOK).WithAlpha(1); }

}  // namespace

WFPreset* PresetOf(const TreeWidget::NodePtr& node) {
  const auto* preset = dynamic_cast<const PresetNode*>(node.get());
  return preset ? preset->preset : nullptr;
}

WorkflowPresetsTreeWidget::WorkflowPresetsTreeWidget(Widget* parent) : TreeWidget(parent) {
  multiSelection = true;
  dragEnabled = true;
  acceptsDrops = true;
  showEmpty = false;
}

WorkflowPresetsTreeWidget::DropMode WorkflowPresetsTreeWidget::DecideDrop(const WFPreset& onto,
                                                                          const std::vector<WFPreset*>& dragged,
                                                                          int offset, int rowHeight) {
  if (onto.IsLocked()) return DropNone;
  const int quarter = rowHeight / 4;
  const bool upper = offset<quarter, lower = offset> rowHeight - quarter;
  const auto anyDragged = [&](auto test) { return std::ranges::any_of(dragged, test); };
  if (upper || lower) {
    // Beside a library, or beside one of its own descendants, a preset can only go in.
    const bool ancestor = anyDragged([&](const WFPreset* preset) { return IsProperAncestor(*preset, onto); });
    if (!ancestor && !IsLibrary(onto)) return upper ? DropBefore : DropAfter;
  }
  const bool refused = anyDragged([&](const WFPreset* preset) {
    return IsProperAncestor(*preset, onto) || preset == &onto || preset->Parent() == &onto;
  });
  return refused ? DropNone : DropInto;
}

void WorkflowPresetsTreeWidget::StartDrag(const Nodes& nodes) {
  DragPayload payload;
  for (const NodePtr& node : nodes)
    if (WFPreset* preset = PresetOf(node)) payload.presets.push_back(preset);
  Drag(this, &payload).Exec();
}

void WorkflowPresetsTreeWidget::DragMoveEvent(DragEvent& event) {
  const auto* payload = dynamic_cast<const DragPayload*>(event.payload);
  if (!payload) return;
  const int height = Unit(), position = offset.y + event.mouse.pos.y;
  int row = position / height;
  DropMode mode = DropNone;
  if (position < 0 || row >= int(rows.size())) {
    row = -1;
  } else if (const WFPreset* onto = PresetOf(rows[size_t(row)])) {
    mode = DecideDrop(*onto, payload->presets, position - row * height, height);
  }
  if (row != dropRow || mode != dropMode) {
    dropRow = row;
    dropMode = mode;
    Invalidate();
  }
  event.accepted = mode != DropNone;
}

void WorkflowPresetsTreeWidget::DragLeaveEvent(DragEvent&) {
  if (dropRow < 0 || dropRow >= int(rows.size())) return;
  dropRow = -1;
  dropMode = DropNone;
  Invalidate();
}

void WorkflowPresetsTreeWidget::DropEvent(DragEvent& event) {
  const auto* payload = dynamic_cast<const DragPayload*>(event.payload);
  WFPreset* onto = dropRow >= 0 && dropRow < int(rows.size()) ? PresetOf(rows[size_t(dropRow)]) : nullptr;
  if (payload && onto && dropMode != DropNone) {
    WFPreset* parent = onto->Parent();
    int index = -1;
    if (dropMode == DropInto) {
      parent = onto;
    } else if (dropMode == DropAfter && rows[size_t(dropRow)]->expanded && rows[size_t(dropRow)]->expandable) {
      parent = onto;
      index = 0;
    } else {
      index = onto->IndexInParent() + (dropMode == DropAfter ? 1 : 0);
    }
    if (parent) Emit(&Drop, payload->presets, parent, index);
  }
  DragLeaveEvent(event);
}

Color WorkflowPresetsTreeWidget::ItemBackground(int row) const {
  const Color base = TreeWidget::ItemBackground(row);
  if (row != dropRow || items[size_t(row)].selected) return base;
  if (dropMode == DropNone) return Brighter(base, 10 / 255.0f);
  if (dropMode == DropInto) return base.Mixed(DropColor(), 0.2f);
  return base;
}

void WorkflowPresetsTreeWidget::PaintItem(Painter& painter, int row, const MvRect& rect) {
  TreeWidget::PaintItem(painter, row, rect);
  if (row != dropRow) return;
  const Color drop = DropColor();
  switch (dropMode) {
    case DropNone:
      if (!items[size_t(row)].selected) painter.Frame(rect, Brighter(ItemBackground(row), 20 / 255.0f));
      break;
    case DropBefore:
      if (drop.Packed() != 0) painter.Fill({rect.left, rect.top, rect.right, rect.top + 1}, drop);
      break;
    case DropAfter:
      if (drop.Packed() != 0) painter.Fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, drop);
      break;
    case DropInto: painter.Frame(rect, drop); break;
  }
}
