// Brings presets of older versions up to date by following instructions that are themselves presets.
//
// An instruction's name is its operation ("RenamePreset", "ModifyValues" ...) and its values are its parameters:
// "versionsBefore" (required), "sources" and "platforms" say when it applies; "global_literal" or "global_pattern"
// names its targets; "is_type", "has_child", "no_child", "has_value" and "no_value" filter them; and "child_..." or
// "value_..." ("index", "literal", "type", "pattern") select items inside each. Its children, or the values of its
// first child, are what it inserts.
#pragma once

class WFPreset;

/// The name and type of the built-in preset that holds the instructions.
inline constexpr char kUpdateInstructions[] = "Update Instructions";

/// Null when the built-in source has none.
const WFPreset* FindUpdateInstructions();

struct WFUpdater {
  /// Applies `instructions` (null for the built-in ones) to data of `version` from source number `source`. Returns
  /// the number of operations carried out, or -1 without instructions. Problems are logged and skipped.
  static int Run(WFPreset& root, int source, const WFPreset* instructions, double version);
};
