// Brings presets of older versions up to date by following instructions that are themselves presets.
//
// An instruction's name is its operation ("RenamePreset", "ModifyValues" ...) and its values are its parameters:
// "versionsBefore" (required), "sources" and "platforms" say when it applies; "global_literal" or "global_pattern"
// names its targets; "is_type", "has_child", "no_child", "has_value" and "no_value" filter them; and "child_..." or
// "value_..." ("index", "literal", "type", "pattern") select items inside each. Its children, or the values of its
// first child, are what it inserts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class WFPreset;

/// The name and type of the built-in preset that holds the instructions.
inline constexpr char kUpdateInstructions[] = "Update Instructions";

/// Null when the built-in source has none.
const WFPreset* FindUpdateInstructions();

/// Where the updater's problems go: `step` is the instruction at work, null outside one. The default writes
/// "Updater step %d (%s): %s" or "Updater: %s" to the log.
using WFUpdaterReport = void (*)(const WFPreset* step, const std::string& message);
/// A null report restores the log.
void SetUpdaterReport(WFUpdaterReport report);

/// The interpreter of the instructions, made for one run over one tree of presets.
class WFUpdater {
 public:
  /// The whole match, then its groups; empty when nothing matched.
  using Match = std::vector<std::string>;

  /// Applies `instructions` (null for the built-in ones) to data of `version` from source number `source`. Returns
  /// the number of operations carried out, or -1 without instructions. Problems are logged and skipped.
  static int Run(WFPreset& root, int source, const WFPreset* instructions, double version);
  /// The preset that a literal path names from `root` (a leading "/" changes nothing); null when a name is missing.
  static WFPreset* FindLiteral(WFPreset& root, std::string_view path);
  /// `text` with "$1", "$2" ... replaced by the match's groups, then "$0" by the whole match.
  static std::string ExpandGroups(std::string text, const Match& match);

  WFUpdater(const WFUpdater&) = delete;
  ~WFUpdater();

 private:
  struct Items;
  struct Operation;
  struct Pattern;
  /// What the current instruction selected inside its target.
  enum class Selection { Target, Children, Values };

  WFUpdater(WFPreset& root, int source, const WFPreset& instructions, double version);
  int RunAll();
  void RunInstruction(const WFPreset& instruction);

  /// To the installed report: "Updater step %d (%s): %s" for the current instruction, "Updater: %s" outside one.
  int Report(const std::string& message) const;
  void RemoveIfAsked(WFPreset& target, int answer);
  int Walk(WFPreset& preset);
  bool MeetsConditions(const WFPreset& target) const;
  int ApplyTo(WFPreset& target);
  bool Select(WFPreset& target, bool values);
  /// Runs the step on the item at `index`, removing what it asks to; `items` gets the count it answered.
  int RunOn(WFPreset& target, bool values, int index, int& items);
  template <typename Selects>
  void RunOnEach(WFPreset& target, bool values, const Selects& selects);
  /// The operation "WFOP_" + the instruction's name on `preset`, or on its child or value at `index` (-1 for the
  /// preset itself). Returns its answer; a count goes back through `index`.
  int RunStep(const WFPreset& instruction, WFPreset& preset, int& index);

  // The operations' common parts.
  std::string* Argument(const WFPreset& instruction, const Match& match, std::string& text) const;
  int ArgumentCount(const WFPreset& instruction) const;
  Items Material(const WFPreset& instruction, bool values) const;
  int SetPresetText(const WFPreset& instruction, WFPreset& preset, void (WFPreset::*set)(std::string_view));
  /// The name of the value at `index`, or its tooltip.
  int SetValueText(const WFPreset& instruction, WFPreset& preset, int index, bool tooltip);
  int Insert(const WFPreset& instruction, WFPreset& preset, bool values, int at, int& index);
  int Replace(const WFPreset& instruction, WFPreset& preset, bool values, int index);
  int Transfer(const WFPreset& instruction, WFPreset& preset, bool values, bool move, int& index);
  int Delete(const WFPreset& instruction, int& index);

  // The operations, one an instruction name.
  int WFOP_RenamePreset(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_ChangePresetType(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_InsertPresetsBefore(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_InsertPresetsAfter(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_ReplacePresets(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_AppendPresets(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_DeletePresets(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_SetDescription(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_CopyPreset(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_MovePreset(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_RenameValue(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_SetTooltip(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_InsertValuesBefore(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_InsertValuesAfter(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_ReplaceValues(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_AppendValues(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_DeleteValue(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_ModifyValues(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_ModifyStrValues(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_CopyValue(const WFPreset& instruction, WFPreset& preset, int& index);
  int WFOP_MoveValue(const WFPreset& instruction, WFPreset& preset, int& index);

  static const Operation kOperations[];

  const WFPreset& instructions;
  WFPreset& root;
  double version;
  int sourceIndex;
  const char* sourceName;
  const char* platform;
  int count = 0;
  /// Present only while a "global_pattern" instruction runs.
  std::unique_ptr<Pattern> globalPattern;
  Match globalMatch;
  /// The names from the root's child down to the preset being visited.
  std::vector<std::string> path;
  Match localMatch;
  // The instruction at work, counted from 1, and what it selected.
  const WFPreset* current = nullptr;
  int position = 0;
  Selection selection = Selection::Target;
};
