/*
 * Converts a phase kind's parameter table into the rows from which a GuiArea builds its controls,
 * and handles the text fields of such areas. PhaseAreaRows does the conversion on the first
 * request for a table and afterwards returns the stored rows. The two text functions work on areas
 * whose controls already exist, and both take a control's id to be the area's idBase plus its row
 * index.
 */
#include "ui/phases/phase_area_rows.h"

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/platform/window.h"
#include "scene/db/address.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/scene_db.h"
#include "widgets/controls/editor.h"
#include "widgets/panels/gui_area.h"

namespace {

// Both radio controls come out as plain Radio here; PhaseAreaRows then decides which of them
// starts a group.
GuiKind KindOf(PhaseControl control) {
  switch (control) {
    case PhaseControl::MeshList: return GuiKind::Text;
    case PhaseControl::IntSpinner: return GuiKind::Integer;
    case PhaseControl::FloatSpinner: return GuiKind::Float;
    case PhaseControl::FrameSpinner: return GuiKind::Frame;
    case PhaseControl::DistanceSpinner: return GuiKind::Real;
    case PhaseControl::AngleSpinner: return GuiKind::Angle;
    case PhaseControl::CheckBox: return GuiKind::Check;
    case PhaseControl::Radio:
    case PhaseControl::RadioAlt: return GuiKind::Radio;
    case PhaseControl::Button: return GuiKind::Button;
    case PhaseControl::StaticText: return GuiKind::Label;
    case PhaseControl::Choice: return GuiKind::Choice;
    case PhaseControl::ObjectChooser: return GuiKind::SceneItem;
    // The text that names the trackers a kind's buttons stored; it is shown, not chosen.
    case PhaseControl::TrackerChooser: return GuiKind::ValueText;
    case PhaseControl::FileName: return GuiKind::FileName;
    default: return GuiKind::None;
  }
}

// Relies on the order of GuiKind: a kind placed between Integer and Angle would have its range
// rewritten as a spinner's.
bool IsSpinner(GuiKind kind) { return kind >= GuiKind::Integer && kind <= GuiKind::Angle; }

/// A spinner's "minimum maximum step sign" as the area's "minimum maximum step scale decimals": the sign in which
/// the value is shown is the area's scale.
std::string SpinnerParams(std::string_view range) {
  double minimum = 0, maximum = 0, step = 1, sign = 1;
  // Numbers absent from the range keep their defaults, so "0 10" becomes "0 10 1 1 3" and an empty
  // range "0 0 1 1 3".
  std::sscanf(std::string(range).c_str(), "%lg%lg%lg%lg", &minimum, &maximum, &step, &sign);
  char text[128];
  std::snprintf(text, sizeof text, "%.17g %.17g %.17g %g 3", minimum, maximum, step, sign < 0 ? -1.0 : 1.0);
  return text;
}

struct MadeRows {
  std::deque<std::string> texts;  ///< a deque keeps their addresses as it grows
  std::vector<GuiAreaItem> rows;
  // The pointer leads into the stored string, so a kept text must not be changed or removed
  // afterwards.
  const char* Keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

}  // namespace

std::span<const GuiAreaItem> PhaseAreaRows(std::span<const PhaseParamDesc> table) {
  // The key is the address of the table's first entry, so a table must stay in place and unchanged
  // while the program runs. Map nodes do not move, so spans returned earlier stay valid as tables
  // are added.
  static std::map<const PhaseParamDesc*, MadeRows> made;
  const auto [found, fresh] = made.try_emplace(table.data());
  MadeRows& rows = found->second;
  if (!fresh) return rows.rows;
  GuiKind previous = GuiKind::None;
  int previousAttribute = -1;
  for (const PhaseParamDesc& desc : table) {
    GuiKind kind = KindOf(desc.control);
    // A radio button after one of the same parameter joins its group.
    if (kind == GuiKind::Radio &&
        !((previous == GuiKind::FirstRadio || previous == GuiKind::Radio) && previousAttribute == desc.attribute))
      kind = GuiKind::FirstRadio;
    const std::string params = IsSpinner(kind) ? SpinnerParams(desc.range) : std::string(desc.range);
    GuiAreaItem item{
        .type = kind,
        .address = desc.attribute >= 0 ? GuiAddress(PHASE, kXtra0, desc.attribute) : GuiAddress(),
        .key = rows.Keep(std::string(desc.key)),
        .label = rows.Keep(std::string(desc.label.empty() ? desc.key : desc.label)),
        .params = rows.Keep(params),
        .defaultText = rows.Keep(std::string(desc.defaultText)),
        .tooltip = rows.Keep(std::string(desc.tooltip)),
        .group = rows.Keep(std::string(desc.group)),
    };
    rows.rows.push_back(item);
    // Any row between two radio buttons ends the group: radios of attributes 5, 5, 6 become
    // FirstRadio, Radio, FirstRadio.
    previous = kind, previousAttribute = desc.attribute;
  }
  return rows.rows;
}

void ReportTextsWhenTypingEnds(HWND dialog, std::span<GuiArea* const> areas) {
  for (GuiArea* area : areas) {
    for (size_t row = 0; row < area->controls.size(); ++row) {
      if (area->controls[row].item.type != GuiKind::Text) continue;
      Editor* field = Widget::Find<Editor>(area->controls[row].window);
      if (!field) continue;
      field->acceptMode = true;
      // The id is captured by value, because the loop's variables are gone when typing ends.
      Connect(field, &Editor::EditingFinished, [dialog, id = area->idBase + int(row)](const std::string&) {
        SendMessage(dialog, kMsgEditorChanged, WPARAM(id), 0);
      });
    }
  }
}

bool PhaseTextUnchanged(const MrvI& scene, std::span<GuiArea* const> areas, int phase, int id) {
  for (const GuiArea* area : areas) {
    for (size_t row = 0; row < area->controls.size(); ++row) {
      const GuiAreaControl& control = area->controls[row];
      if (area->idBase + int(row) != id || control.item.type != GuiKind::Text || !control.window) continue;
      // The row's address holds a placeholder for the record, so the phase comes from the caller
      // and only the attribute from the address.
      return phase < 0 || GetWindowText(control.window) == Db(scene).GetS(PHASE, phase, control.item.address.GSA2);
    }
  }
  // An id that belongs to no text row counts as changed, so the caller still passes it on to the
  // area.
  return false;
}
