// Preferences by key. Numbers are shown in the units of the preferences panel: stored value times the row's scale.
#include "script/objects/pref_things.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/secure_prefs.h"
#include "scene/items/interface_state.h"
#include "script/lang/interp.h"

namespace {

std::span<const PrefTableRow> Rows() { return PrefTable(); }

enum class PrefValue { None, Number, Text };

PrefValue ValueType(const PrefTableRow& row) {
  if (row.number == Pref::none) return PrefValue::None;
  if (row.HoldsText()) return PrefValue::Text;
  switch (row.kind) {
    case PK_INT:
    case PK_REAL:
    case PK_ANGLE:
    case PK_CHECK:
    case PK_CHOICE: return PrefValue::Number;
    default: return PrefValue::None;
  }
}

double Scale(const PrefTableRow& row) {
  return row.kind == PK_INT || row.kind == PK_REAL || row.kind == PK_ANGLE ? row.Range().scale : 1;
}

TslPtr ReadValue(TslInterp& interp, const PrefTableRow& row, int line) {
  switch (ValueType(row)) {
    case PrefValue::Text: return NewStringThing(interp, PrefText(row.number), line);
    case PrefValue::Number: {
      const bool whole = row.kind == PK_INT || row.kind == PK_CHECK || row.kind == PK_CHOICE;
      const double stored = whole ? PrefInt(row.number) : PrefDouble(row.number);
      return NewDoubleThing(interp, stored * Scale(row), line);
    }
    default: return NewStringThing(interp, "", line);
  }
}

/// Whether a rounded number is one that a yes/no or a choice preference can hold; every number for other kinds.
bool IsValueOf(const PrefTableRow& row, double stored) {
  if (row.kind == PK_CHECK) return stored == 0 || stored == 1;
  if (row.kind != PK_CHOICE) return true;
  const std::vector<PrefChoice> choices = row.Choices();
  return std::ranges::any_of(choices, [&](const PrefChoice& choice) { return choice.value == stored; });
}

bool WriteValue(TslInterp& interp, const PrefTableRow& row, const TslPtr& value) {
  if (!value) return false;
  // A remote AI must not choose which programs this one starts; its client has no log to read, so it is told why.
  if (interp.scene && UiState(*interp.scene).aiRequest && NamesAProgram(row.number)) {
    LogError("Attempt to change a program's path from an MCP blocked.");
    interp.RunTimeError("MCPs may not change the programs that Moravelle starts.");
    return true;
  }
  // A Secure preference is changed only in its own dialog; the refusal is logged and the script goes on.
  if (std::string_view(row.group) == kSecurePrefGroup) {
    LogError("Attempt to change Secure preference via scripting blocked.");
    return true;
  }
  switch (ValueType(row)) {
    case PrefValue::Text: SetPref(row.number, value->ToString()); return true;
    case PrefValue::Number: {
      double stored = value->ToDouble() / Scale(row);
      if (row.kind == PK_INT || row.kind == PK_CHECK || row.kind == PK_CHOICE) stored = std::round(stored);
      // A yes/no or a choice is read as one of its values; any other number would be taken as one of them.
      if (!IsValueOf(row, stored)) {
        interp.RunTimeError("not one of the values of preference " + std::string(row.key ? row.key : row.label));
        return true;
      }
      SetPref(row.number, stored);
      return true;
    }
    default: return false;
  }
}

const PrefTableRow* FindByKey(std::string_view key) {
  for (const PrefTableRow& row : Rows()) {
    if (row.key && key == row.key && ValueType(row) != PrefValue::None) return &row;
  }
  return nullptr;
}

}  // namespace

int MrvPrefListThing::ElementCount() { return int(Rows().size()); }

TslPtr MrvPrefListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  return new MrvPrefThing(interp, index - 1, atLine);
}

TslPtr MrvPrefListThing::LookupKey(std::string_view key, int atLine) {
  const std::span<const PrefTableRow> rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].key && key == rows[i].key) return new MrvPrefThing(interp, int(i), atLine);
  }
  return nullptr;
}

TslPtr MrvPrefListThing::GetAttribute(std::string_view name, int atLine) {
  const PrefTableRow* row = FindByKey(name);
  return row ? ReadValue(interp, *row, atLine) : nullptr;
}

bool MrvPrefListThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!value) return false;
  if (const PrefTableRow* row = FindByKey(name)) WriteValue(interp, *row, value);
  return true;
}

TslPtr MrvPrefThing::GetAttribute(std::string_view name, int atLine) {
  const PrefTableRow& row = Rows()[first];
  const auto text = [&](const char* s) { return NewStringThing(interp, s ? s : "", atLine); };
  if (name == "value") return ReadValue(interp, row, atLine);
  if (name == "attr") return text(row.key);
  if (name == "name") return text(row.label);
  if (name == "description") return text(row.tooltip);
  if (name == "config") return text(row.config);
  if (name == "default") return text(row.defaultText);
  if (name == "group") return text(row.group);
  if (name == "kind") return NewDoubleThing(interp, row.kind, atLine);
  return interp.RunTimeError("No such attribute", atLine);
}

bool MrvPrefThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  const PrefTableRow& row = Rows()[first];
  if (name != "value" || !value || ValueType(row) == PrefValue::None) {
    interp.RunTimeError("No such attribute", line);
    return false;
  }
  return WriteValue(interp, row, value);
}
