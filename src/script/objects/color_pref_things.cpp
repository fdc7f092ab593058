/*
 * Gives scripts the rows of the colour preference table, found by name or colour number, and lets
 * them change the current colour of each. A list lookup returns a thing that holds just the row
 * number, and the thing fetches the table again at each access. Names and defaults come from the
 * table, while the current colour is read and written through the preferences.
 */
#include "script/objects/color_pref_things.h"

#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "script/lang/interp.h"

namespace {

std::span<const ColorPrefEntry> Rows() { return ColorPrefTable(); }

}  // namespace

int MrvColorPrefListThing::ElementCount() { return int(Rows().size()); }

TslPtr MrvColorPrefListThing::LookupKey(std::string_view key, int atLine) {
  const std::span<const ColorPrefEntry> rows = Rows();
  for (size_t row = 0; row < rows.size(); ++row) {
    // The match is exact, including case; a name that no row has gives null without an error.
    if (key == rows[row].name) return new MrvColorPrefThing(interp, int(row), atLine);
  }
  return nullptr;
}

TslPtr MrvColorPrefListThing::FunEval(std::string_view name, const TslCall& call) {
  if (name != "ByKind" || !call.Matches("n")) return call.NoSuchMember();
  const std::span<const ColorPrefEntry> rows = Rows();
  for (size_t row = 0; row < rows.size(); ++row) {
    // A colour number need not equal its row number, so the rows are searched for it.
    if (int(rows[row].color) == call.Int(0)) return new MrvColorPrefThing(interp, int(row), call.line);
  }
  return nullptr;
}

TslPtr MrvColorPrefThing::GetAttribute(std::string_view name, int atLine) {
  const std::span<const ColorPrefEntry> rows = Rows();
  // The row number was fixed when the thing was made, so it is checked before it indexes the
  // table.
  if (first < 0 || first >= int(rows.size())) return interp.RunTimeError("object index out of range", atLine);
  const ColorPrefEntry& row = rows[first];
  const TslCall reply{interp, {}, atLine};
  if (name == "color") return reply.Result(double(PrefColor(row.color)));
  if (name == "kind") return reply.Result(int(row.color));
  if (name == "index") return reply.Result(first + 1);
  if (name == "description") return reply.Result(std::string(row.name));
  if (name == "default") return reply.Result(double(row.defaultColor));
  return Error("No such attribute");
}

bool MrvColorPrefThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!value) return false;
  const std::span<const ColorPrefEntry> rows = Rows();
  // "color" is the one attribute that can be written; the others are fixed by the table or by the
  // row's place.
  if (name != "color" || first < 0 || first >= int(rows.size())) {
    Error("No such attribute");
    return false;
  }
  const std::optional<double> color = NumberOf(value);
  if (!color) return false;
  SetPrefColor(rows[first].color, uint32_t(TslInteger(*color)), "Set colour preference");
  return true;
}
