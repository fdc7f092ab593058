/*
 * Updates a preset tree by following instructions that are themselves presets. Run works on a
 * clone of the instructions, and RunAll lets through those whose version, source and platform fit.
 * RunInstruction finds the targets, by one literal path or by matching a pattern against each path
 * in the tree, and ApplyTo checks the conditions and picks children or values of the target.
 * RunStep then looks up the operation by the instruction's name. An operation's answer, with the
 * count it leaves in its index argument, tells the calling loop what to remove or skip, while the
 * groups of the latest matches stay in globalMatch and localMatch for expanding arguments.
 */
#include "core/prefs/preset_updater.h"

#include <algorithm>
#include <atomic>
#include <regex>

#include "core/base/log.h"
#include "core/prefs/preset_store.h"

namespace {

// The name that existing instructions use for this line of the program, on every system.
constexpr char kPlatform[] = "macOS";

// What an operation tells the selection that called it.
constexpr int kDone = 0, kStopList = 1, kStopWalk = 2, kRemove = 3, kInserted = 4;

// Gives the matched groups, with the whole text as group 0. A match has at least that group, even
// for an empty text, so callers may take an empty result to mean no match. A text longer than the
// limit counts as not matching.
WFUpdater::Match MatchWhole(const std::string& text, const std::regex& pattern) {
  // The matcher recurses once for each character.
  constexpr size_t kLongestText = 8192;
  std::smatch match;
  if (text.size() > kLongestText || !std::regex_match(text, match, pattern)) return {};
  return {match.begin(), match.end()};
}

// An instruction without the parameter, or with an empty one, admits every name. Otherwise the
// name is looked for anywhere in the text, so the list needs no particular separator.
bool Admits(const WFPreset& instruction, std::string_view parameter, std::string_view name) {
  const std::string list = instruction.GetStringValue(parameter).value_or("");
  return list.empty() || list.find(name) != std::string::npos;
}

}  // namespace

/// The children or the values of a preset, so that one operation serves both.
struct WFUpdater::Items {
  // A view that owns nothing: whatever is done through it changes this preset itself.
  WFPreset& preset;
  bool values;

  int Count() const { return values ? preset.ValueCount() : preset.ChildCount(); }
  std::string Name(int i) const { return values ? preset.Value(i).name : preset.Child(i).Name(); }
  // A child is cloned before it is added, so the source keeps its own; a value is handed over as
  // it stands.
  void InsertCopy(int at, const Items& from, int i) const {
    if (values) return preset.InsertValue(at, from.preset.Value(i));
    preset.AddChild(from.preset.Child(i).Clone(), at);
  }
  // Removes at the same position each time, because the later items move down into it. The count
  // may reach past the end: with five items, removing ten from position 3 takes away two and
  // stops.
  void Remove(int at, int count) const {
    for (; count > 0 && at < Count(); --count) values ? preset.DeleteValue(at) : preset.RemoveChild(at);
  }
  bool AnyNameMatches(const std::regex& pattern) const {
    for (int i = 0; i < Count(); ++i) {
      if (!MatchWhole(Name(i), pattern).empty()) return true;
    }
    return false;
  }
};

struct WFUpdater::Pattern {
  std::regex compiled;
};

// One row of the table that RunStep searches. The index given to run has two uses: on entry it is
// the position of the selected item, or -1 without a selection, and on return it may hold how many
// items were inserted or are to be removed.
struct WFUpdater::Operation {
  const char* name;
  int (WFUpdater::*run)(const WFPreset& instruction, WFPreset& preset, int& index);
  bool onValues;
  bool needsSelection;
  const char* withoutSelection = nullptr;  // What a step without a selection is told, where it has its own words.
};

// The order in which the program keeps them.
const WFUpdater::Operation WFUpdater::kOperations[] = {
    {"WFOP_RenamePreset", &WFUpdater::WFOP_RenamePreset, false, false},
    {"WFOP_ChangePresetType", &WFUpdater::WFOP_ChangePresetType, false, false},
    {"WFOP_InsertPresetsBefore", &WFUpdater::WFOP_InsertPresetsBefore, false, true},
    {"WFOP_InsertPresetsAfter", &WFUpdater::WFOP_InsertPresetsAfter, false, true},
    {"WFOP_ReplacePresets", &WFUpdater::WFOP_ReplacePresets, false, true},
    {"WFOP_AppendPresets", &WFUpdater::WFOP_AppendPresets, false, false},
    {"WFOP_DeletePresets", &WFUpdater::WFOP_DeletePresets, false, false},
    {"WFOP_SetDescription", &WFUpdater::WFOP_SetDescription, false, false},
    {"WFOP_CopyPreset", &WFUpdater::WFOP_CopyPreset, false, true, "No child named for CopyPreset"},
    {"WFOP_MovePreset", &WFUpdater::WFOP_MovePreset, false, true, "No child named for MovePreset"},
    {"WFOP_RenameValue", &WFUpdater::WFOP_RenameValue, true, true},
    {"WFOP_SetTooltip", &WFUpdater::WFOP_SetTooltip, true, true},
    {"WFOP_InsertValuesBefore", &WFUpdater::WFOP_InsertValuesBefore, true, true},
    {"WFOP_InsertValuesAfter", &WFUpdater::WFOP_InsertValuesAfter, true, true},
    {"WFOP_ReplaceValues", &WFUpdater::WFOP_ReplaceValues, true, true},
    {"WFOP_AppendValues", &WFUpdater::WFOP_AppendValues, true, false},
    {"WFOP_DeleteValue", &WFUpdater::WFOP_DeleteValue, true, false},
    {"WFOP_ModifyValues", &WFUpdater::WFOP_ModifyValues, true, true},
    {"WFOP_ModifyStrValues", &WFUpdater::WFOP_ModifyStrValues, true, true},
    {"WFOP_CopyValue", &WFUpdater::WFOP_CopyValue, true, true, "No value named for CopyValue"},
    {"WFOP_MoveValue", &WFUpdater::WFOP_MoveValue, true, true, "No value named for MoveValue"},
};

// The last matching child of the built-in source is taken. Null when that source or such a child
// doesn't exist, which Run turns into -1.
const WFPreset* FindUpdateInstructions() {
  const WFPreset* builtIn = PresetStore().Source(WFSRC_BUILTIN);
  const int index = builtIn ? builtIn->FindLastChildOfType(kUpdateInstructions) : -1;
  return index < 0 ? nullptr : &builtIn->Child(index);
}

WFUpdater::WFUpdater(WFPreset& root, int source, const WFPreset& instructions, double version)
    : instructions(instructions),
      root(root),
      version(version),
      sourceIndex(source),
      sourceName(WFSourceName(source)),
      platform(kPlatform) {}

// Defined here, where Pattern is complete, since destroying the compiled pattern that
// globalPattern owns needs the full type.
WFUpdater::~WFUpdater() = default;

// Answers -1 when there are no instructions at all, which differs from 0, when there were some but
// no operation counted itself.
int WFUpdater::Run(WFPreset& root, int source, const WFPreset* instructions, double version) {
  if (!instructions) instructions = FindUpdateInstructions();
  if (!instructions) return -1;
  // A script may keep its instructions inside the very tree that they edit.
  const WFPresetPtr copy = instructions->Clone();
  // The updater is a temporary, so the copy outlives it and its instructions stay valid for the
  // whole run.
  return WFUpdater(root, source, *copy, version).RunAll();
}

WFPreset* WFUpdater::FindLiteral(WFPreset& root, std::string_view path) { return FindPresetByPath(root, path); }

// Goes one number past the last group, so that a reference just beyond it disappears instead of
// staying in the text. With the groups "a/b" and "b", the text "x$1$2" becomes "xb". Without a
// match there are no numbers to go through: only "$0" is erased, and "$1" stays as written.
std::string WFUpdater::ExpandGroups(std::string text, const Match& match) {
  for (size_t n = 1; n <= match.size(); ++n)
    ReplaceAll(text, "$" + std::to_string(n), n < match.size() ? match[n] : "");
  ReplaceAll(text, "$0", match.empty() ? "" : match[0]);
  return text;
}

int WFUpdater::RunAll() {
  for (const auto& instruction : instructions.Children()) {
    // Skipped instructions are counted too, so the number in a report is the instruction's place
    // in the list.
    ++position;
    current = nullptr;
    // The bound is inclusive: with 5 here, a tree of version 5 or lower is changed and one of
    // version 5.1 is not. An instruction whose number isn't below kPresetVersion is skipped.
    const auto before = instruction->GetDoubleValue("versionsBefore");
    if (!before) {
      Report("Upgrade instruction with no version");
    } else if (version <= *before && *before < kPresetVersion && Admits(*instruction, "sources", sourceName) &&
               Admits(*instruction, "platforms", platform)) {
      RunInstruction(*instruction);
    }
  }
  current = nullptr;
  return count;
}

void WFUpdater::RunInstruction(const WFPreset& instruction) {
  current = &instruction;
  // Groups of the previous instruction must not reach this one. For a literal target globalMatch
  // stays empty, which Transfer takes as a sign to leave its destination path unexpanded.
  globalMatch.clear();
  localMatch.clear();
  // Patterns are compiled all along the way, in conditions, selections and operands too. A bad one
  // ends this instruction but not the run, and edits already made by the instruction stay.
  try {
    if (const auto literal = instruction.GetStringValue("global_literal")) {
      if (WFPreset* target = FindLiteral(root, *literal)) {
        RemoveIfAsked(*target, ApplyTo(*target));
      } else {
        Report(StringPrintf("Couldn't find literal preset (/%s)%s", sourceName, literal->c_str()));
      }
    } else if (const auto pattern = instruction.GetStringValue("global_pattern")) {
      globalPattern = std::make_unique<Pattern>(Pattern{std::regex(*pattern)});
      // A bad pattern met during an earlier walk leaves Walk without its pop_back calls, so names
      // may still be in the path.
      path.clear();
      // Walk's loop removes children from their parents, but the root of the walk has no such loop
      // above it, so its answer is dealt with here.
      RemoveIfAsked(root, Walk(root));
    } else {
      Report("No target specified");
    }
  } catch (const std::regex_error& problem) {
    Report(std::string("Invalid pattern: ") + problem.what());
  }
  globalPattern.reset();
  globalMatch.clear();
}

namespace {
// Atomic, so that it can be set on one thread while an updater reports on another.
std::atomic<WFUpdaterReport> installedReport = nullptr;
}  // namespace

// Null brings back the messages in the log.
void SetUpdaterReport(WFUpdaterReport report) { installedReport = report; }

// Answers kDone, so that an operation can report and return in one statement; the run then goes
// on. The installed function gets a null instruction for a complaint made before one is current,
// such as a missing version.
int WFUpdater::Report(const std::string& message) const {
  // Loaded once, so that the pointer tested is the one called, even if it is replaced meanwhile.
  if (const WFUpdaterReport report = installedReport.load()) {
    report(current, message);
    return kDone;
  }
  if (current)
    LogQuietf("Updater step %d (%s): %s", position, current->Name().c_str(), message.c_str());
  else
    LogQuietf("Updater: %s", message.c_str());
  return kDone;
}

void WFUpdater::RemoveIfAsked(WFPreset& target, int answer) {
  if (answer != kRemove) return;
  // Removing a source would renumber all the others.
  if (!target.Parent() || target.Parent()->IsRoot())
    Report("Preset has no parent?");
  else
    target.Parent()->RemoveChild(target.IndexInParent());
}

// Children before their parent.
int WFUpdater::Walk(WFPreset& preset) {
  // The position moves on only when the child stays; after a removal the next child has moved into
  // it.
  for (int i = 0; i < preset.ChildCount();) {
    WFPreset& kid = preset.Child(i);
    // Taken before the child is worked on, so the path holds the name it had then, even if a step
    // renames it.
    path.push_back(EscapePresetName(kid.Name()));
    const int answer = Walk(kid);
    path.pop_back();
    if (answer == kStopWalk) return kStopWalk;
    if (answer == kStopList) break;
    if (answer == kRemove)
      preset.RemoveChild(i);
    else
      ++i;
  }
  // The root adds no name of its own: a preset B in A below it is matched as "A/B", and the root
  // as an empty text. As the match is whole, the pattern "A" doesn't reach "A/B".
  std::string joined;
  for (const std::string& name : path) joined += (joined.empty() ? "" : "/") + name;
  // Set after the loop, because the walks of the children overwrite it, and the operation on this
  // preset expands its arguments with these groups.
  globalMatch = MatchWhole(joined, globalPattern->compiled);
  return globalMatch.empty() ? kDone : ApplyTo(preset);
}

bool WFUpdater::MeetsConditions(const WFPreset& target) const {
  // All conditions must hold, and an instruction without any is met. Its values that aren't
  // conditions, such as the target and the arguments, count as met.
  return std::ranges::all_of(current->Values(), [&](const WFValue& condition) {
    const std::string& name = condition.name;
    // Compiled only when a condition asks for it, since the other values needn't be patterns and
    // could throw.
    const auto pattern = [&] { return std::regex(condition.AsText().value_or("")); };
    if (name == "is_type") return !MatchWhole(target.Type(), pattern()).empty();
    const bool onValues = name == "has_value" || name == "no_value";
    if (!onValues && name != "has_child" && name != "no_child") return true;
    // One comparison serves both senses: "has" wants some name to match and "no" wants none. The
    // cast is there for the type of Items; this only reads.
    return Items{const_cast<WFPreset&>(target), onValues}.AnyNameMatches(pattern()) == name.starts_with("has");
  });
}

// Children are tried before values, and an instruction that selects children never gets to its
// value selection. Once a selection was made the answer is kDone, as RunOn has already removed
// what was to go. A kRemove that gets out of here therefore means the target itself, as when
// DeletePresets has no selection.
int WFUpdater::ApplyTo(WFPreset& target) {
  if (!MeetsConditions(target)) return kDone;
  if (Select(target, false) || Select(target, true)) return kDone;
  // Together with the index of -1 this makes RunStep refuse the operations that need a selected
  // item.
  selection = Selection::Target;
  int index = -1;
  return RunStep(*current, target, index);
}

// False when the instruction makes no selection among these items.
bool WFUpdater::Select(WFPreset& target, bool values) {
  const Items items{target, values};
  // Makes the parameter names for both kinds, such as "child_index" and "value_index". If several
  // are given, the index comes first, then the literal name, the child type and the pattern.
  const std::string noun = values ? "value" : "child";
  const char* owner = target.Name().c_str();
  // Asks whether the parameter is there in any type. One that isn't an integer becomes -1 and is
  // reported as out of range, rather than being passed over.
  if (current->GetValue(noun + "_index")) {
    const int index = current->GetIntValue(noun + "_index").value_or(-1);
    int affected = 0;
    if (index >= 0 && index < items.Count())
      RunOn(target, values, index, affected);
    else
      Report(StringPrintf("Literal index %d out of range for %s %s", index, noun.c_str(), owner));
  } else if (const auto name = current->GetStringValue(noun + "_literal")) {
    const int index = values ? target.FindValue(*name) : target.FindChildByName(*name);
    int affected = 0;
    if (index >= 0)
      RunOn(target, values, index, affected);
    else
      Report(StringPrintf("Couldn't find %s named %s", noun.c_str(), owner));
  } else if (const auto type = values ? std::nullopt : current->GetStringValue("child_type")) {
    RunOnEach(target, values, [&](int i) { return target.Child(i).Type() == *type; });
  } else if (const auto pattern = current->GetStringValue(noun + "_pattern")) {
    const std::regex compiled(*pattern);
    // Testing an item also stores its groups in localMatch, where the operation that runs on it
    // right afterwards finds them.
    RunOnEach(target, values, [&](int i) { return !(localMatch = MatchWhole(items.Name(i), compiled)).empty(); });
  } else {
    // A selection of the wrong type selects nothing; it must not widen the operation to the whole target.
    return current->GetValue(noun + "_literal") || current->GetValue(noun + "_pattern") ||
           (!values && current->GetValue("child_type"));
  }
  return true;
}

// Passes the position in through items and gets a count back in it, which holds for removals and
// insertions and is otherwise set to 0. DeleteValue at position 2 with an argument_count of 3 sets
// 3 and answers kRemove, and the values 2 to 4 are then removed here.
int WFUpdater::RunOn(WFPreset& target, bool values, int index, int& items) {
  selection = values ? Selection::Values : Selection::Children;
  items = index;
  const int answer = RunStep(*current, target, items);
  if (answer != kRemove && answer != kInserted) items = 0;
  if (answer == kRemove) Items{target, values}.Remove(index, items);
  return answer;
}

// Visits only the items that were there at the start, so that appending to the list cannot go on for ever.
template <typename Selects>
void WFUpdater::RunOnEach(WFPreset& target, bool values, const Selects& selects) {
  const Items items{target, values};
  // left counts the original items still to be visited, while i is the position in the list as it
  // is now.
  for (int i = 0, left = items.Count(); left > 0 && i < items.Count();) {
    int affected = 0;
    const int answer = selects(i) ? RunOn(target, values, i, affected) : kDone;
    // The operation has rearranged this very list, so i and left no longer describe it.
    if (answer == kStopList || answer == kStopWalk) return;
    // A removal of nothing, as with an argument_count of 0, must take the other branch: here
    // neither i nor left would change and the loop would never end.
    if (answer == kRemove && affected > 0) {
      left -= affected;
    } else {
      // Steps over the selected item and what was inserted beside it. Two presets inserted at item
      // 0, before or after it, put the next original item at 3 in either case.
      i += 1 + (answer == kInserted ? affected : 0);
      --left;
    }
  }
}

// The instruction's name chooses the operation: "RenameValue" runs WFOP_RenameValue. One without a
// name does nothing and isn't reported.
int WFUpdater::RunStep(const WFPreset& instruction, WFPreset& preset, int& index) {
  const std::string& name = instruction.Name();
  if (name.empty()) return kDone;
  const std::string wanted = "WFOP_" + name;
  // The string_view makes this compare the text; two plain char pointers would be compared by
  // address.
  const Operation* operation = std::ranges::find(kOperations, std::string_view(wanted), &Operation::name);
  if (operation == std::end(kOperations))
    return Report(StringPrintf("Couldn't find operation %s for step %s\n", name.c_str(), name.c_str()));
  const Selection needed = operation->onValues ? Selection::Values : Selection::Children;
  // Operations use the index without checking it, so this test keeps -1, or the position of a
  // child, from reaching one that works on values.
  if (operation->needsSelection && (index < 0 || selection != needed)) {
    if (operation->withoutSelection) return Report(operation->withoutSelection);
    return Report(
        StringPrintf("Step %s names no %s to work on", name.c_str(), operation->onValues ? "value" : "child"));
  }
  return (this->*operation->run)(instruction, preset, index);
}

// ---- The operations' common parts ----

std::string* WFUpdater::Argument(const WFPreset& instruction, const Match& match, std::string& text) const {
  // Fills text and returns its address, or null after a report when there is no argument. A
  // literal is used as written, even if it contains "$1"; only the pattern form has its groups
  // filled in.
  if (const auto literal = instruction.GetStringValue("argument_literal")) return &(text = *literal);
  if (const auto pattern = instruction.GetStringValue("argument_pattern"))
    return &(text = ExpandGroups(*pattern, match));
  Report("No preset argument");
  return nullptr;
}

int WFUpdater::ArgumentCount(const WFPreset& instruction) const {
  return instruction.GetIntValue("argument_count").value_or(1);
}

// The presets or values that the instruction brings with it: its children, or the values of its first child.
WFUpdater::Items WFUpdater::Material(const WFPreset& instruction, bool values) const {
  // Stands in for a missing first child, so that there is a preset to refer to. All calls share
  // it, so it must stay empty.
  static WFPreset nothing;
  // The cast is for the type of Items; callers only read the material.
  WFPreset& own = const_cast<WFPreset&>(instruction);
  if (!values) return {own, false};
  return {own.ChildCount() > 0 ? own.Child(0) : nothing, true};
}

int WFUpdater::SetPresetText(const WFPreset& instruction, WFPreset& preset, void (WFPreset::*set)(std::string_view)) {
  std::string text;
  // Presets are renamed with the groups of the target's path, whereas SetValueText uses those of
  // the selected value's name.
  if (Argument(instruction, globalMatch, text)) (preset.*set)(text);
  ++count;
  return kDone;
}

// With the value_pattern "old(.*)" and the argument_pattern "new$1", the value "oldSize" has
// "Size" as group 1 and becomes "newSize". The value keeps its position, so the selection can go
// on behind it.
int WFUpdater::SetValueText(const WFPreset& instruction, WFPreset& preset, int index, bool tooltip) {
  std::string text;
  if (Argument(instruction, localMatch, text)) {
    if (tooltip) {
      preset.SetValueTooltip(index, text);
    } else {
      WFValue value = preset.Value(index);
      value.name = text;
      preset.ReplaceValue(index, std::move(value));
    }
  }
  ++count;
  return kDone;
}

// The position comes by value and index by reference, so a caller may pass the same variable for
// both: at keeps the position while index is overwritten with the number inserted.
int WFUpdater::Insert(const WFPreset& instruction, WFPreset& preset, bool values, int at, int& index) {
  const Items items{preset, values}, material = Material(instruction, values);
  // Adding i keeps the copies in the order of the material.
  for (int i = 0; i < material.Count(); ++i) items.InsertCopy(at + i, material, i);
  ++count;
  index = material.Count();
  return kInserted;
}

// Copies that reach past the end of the list are appended.
int WFUpdater::Replace(const WFPreset& instruction, WFPreset& preset, bool values, int index) {
  const Items items{preset, values}, material = Material(instruction, values);
  // Takes away as many items as the instruction brings. With five items, position 3 and three
  // replacements, two are removed and three inserted, which leaves six.
  items.Remove(index, material.Count());
  for (int i = 0; i < material.Count(); ++i) items.InsertCopy(index + i, material, i);
  ++count;
  return kDone;
}

// Removes nothing itself: it announces the count, and RunOn deletes that many from the selected
// position.
int WFUpdater::Delete(const WFPreset& instruction, int& index) {
  ++count;
  index = ArgumentCount(instruction);
  return kRemove;
}

int WFUpdater::Transfer(const WFPreset& instruction, WFPreset& preset, bool values, bool move, int& index) {
  auto destinationPath = instruction.GetStringValue("global_destination");
  if (!destinationPath) return Report("No destination given");
  // Without a path pattern there are no groups, and expanding would erase a "$0" from the path.
  if (!globalMatch.empty()) destinationPath = ExpandGroups(*destinationPath, globalMatch);
  WFPreset* found = FindLiteral(root, *destinationPath);
  if (!found) return Report("No destination " + *destinationPath);

  const Items items{preset, values}, destination{*found, values};
  // The selection guarantees that first lies within the list, so the upper limit is at least 1, as
  // clamp requires a limit not below 0. From position 3 of five items, a count of 4 is cut to 2.
  const int first = index, copied = std::clamp(ArgumentCount(instruction), 0, items.Count() - first);
  // Each copy goes to the end as it is at that moment. If source and destination are the same list
  // it grows behind the items being copied, so first + i stays right.
  for (int i = 0; i < copied; ++i) destination.InsertCopy(destination.Count(), items, first + i);
  ++count;
  if (found != &preset) {
    // Leaves the removal to RunOn, which reads the count from here. For a plain copy RunOn sets it
    // back to 0.
    index = copied;
    return move ? kRemove : kDone;
  }
  // The list grew behind the selection.
  if (move) items.Remove(first, copied);
  // Ends the selection, or RunOnEach would go on with outdated positions. Moving the first of a,
  // b, c gives b, c, a, and further matches in that list are left alone.
  return kStopList;
}

// ---- The operations ----

int WFUpdater::WFOP_RenamePreset(const WFPreset& instruction, WFPreset& preset, int&) {
  return SetPresetText(instruction, preset, &WFPreset::SetName);
}
int WFUpdater::WFOP_ChangePresetType(const WFPreset& instruction, WFPreset& preset, int&) {
  return SetPresetText(instruction, preset, &WFPreset::SetType);
}
int WFUpdater::WFOP_InsertPresetsBefore(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Insert(instruction, preset, false, index, index);
}
int WFUpdater::WFOP_InsertPresetsAfter(const WFPreset& instruction, WFPreset& preset, int& index) {
  // One past the selected item, which may be the end of the list.
  return Insert(instruction, preset, false, index + 1, index);
}
int WFUpdater::WFOP_ReplacePresets(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Replace(instruction, preset, false, index);
}
int WFUpdater::WFOP_AppendPresets(const WFPreset& instruction, WFPreset& preset, int&) {
  // The count is dropped and the answer is kDone, because the copies are at the end and not beside
  // the selected item; RunOnEach would otherwise skip originals.
  int inserted = 0;
  Insert(instruction, preset, false, preset.ChildCount(), inserted);
  return kDone;
}
int WFUpdater::WFOP_DeletePresets(const WFPreset& instruction, WFPreset&, int& index) {
  return Delete(instruction, index);
}
int WFUpdater::WFOP_SetDescription(const WFPreset& instruction, WFPreset& preset, int&) {
  return SetPresetText(instruction, preset, &WFPreset::SetDescription);
}
int WFUpdater::WFOP_CopyPreset(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Transfer(instruction, preset, false, false, index);
}
int WFUpdater::WFOP_MovePreset(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Transfer(instruction, preset, false, true, index);
}
int WFUpdater::WFOP_RenameValue(const WFPreset& instruction, WFPreset& preset, int& index) {
  return SetValueText(instruction, preset, index, false);
}
int WFUpdater::WFOP_SetTooltip(const WFPreset& instruction, WFPreset& preset, int& index) {
  return SetValueText(instruction, preset, index, true);
}
int WFUpdater::WFOP_InsertValuesBefore(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Insert(instruction, preset, true, index, index);
}
int WFUpdater::WFOP_InsertValuesAfter(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Insert(instruction, preset, true, index + 1, index);
}
int WFUpdater::WFOP_ReplaceValues(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Replace(instruction, preset, true, index);
}
int WFUpdater::WFOP_AppendValues(const WFPreset& instruction, WFPreset& preset, int&) {
  // Dropped for the same reason as in WFOP_AppendPresets.
  int inserted = 0;
  Insert(instruction, preset, true, preset.ValueCount(), inserted);
  return kDone;
}
int WFUpdater::WFOP_DeleteValue(const WFPreset& instruction, WFPreset&, int& index) {
  return Delete(instruction, index);
}

// The selected value is replaced by the partner of the first "old" value of the same type and content.
int WFUpdater::WFOP_ModifyValues(const WFPreset& instruction, WFPreset& preset, int& index) {
  // The operands are pairs, an old value followed by its new one.
  const std::vector<WFValue>& operands = Material(instruction, true).preset.Values();
  if (operands.size() % 2) return Report("ModifyValues should have an even number of arguments");
  const WFValue& selected = preset.Value(index);
  for (size_t i = 0; i < operands.size(); i += 2) {
    if (!selected.SameContent(operands[i])) continue;
    WFValue replacement = operands[i + 1];
    // The names of the operands play no part: the value keeps its own.
    replacement.name = selected.name;
    preset.ReplaceValue(index, std::move(replacement));
    ++count;
    // Stops at the first match, so pairs don't chain: with 1 to 2 and 2 to 3, a selected 1 becomes
    // 2.
    return kDone;
  }
  return kDone;
}

// The selected text is rewritten by the replacement of the first pattern that matches it whole, with that match's
// groups.
int WFUpdater::WFOP_ModifyStrValues(const WFPreset& instruction, WFPreset& preset, int& index) {
  const std::vector<WFValue>& operands = Material(instruction, true).preset.Values();
  if (operands.size() % 2) return Report("ModifyStrValues should have an even number of arguments");
  const WFValue& selected = preset.Value(index);
  const auto text = selected.AsText();
  // A value without text is left as it is, with no report and no count.
  if (!text) return kDone;
  for (size_t i = 0; i < operands.size(); i += 2) {
    const auto pattern = operands[i].AsText(), replacement = operands[i + 1].AsText();
    // A pair with a part that isn't text is passed over, and the later pairs are still tried.
    if (!pattern || !replacement) continue;
    const Match groups = MatchWhole(*text, std::regex(*pattern));
    if (groups.empty()) continue;
    // With the pattern "img_(.*)" and the replacement "pic_$1", the text "img_7" becomes "pic_7".
    // The result is stored as a string under the old name.
    preset.ReplaceValue(index, WFValue::String(selected.name, ExpandGroups(*replacement, groups)));
    ++count;
    return kDone;
  }
  return kDone;
}

int WFUpdater::WFOP_CopyValue(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Transfer(instruction, preset, true, false, index);
}
int WFUpdater::WFOP_MoveValue(const WFPreset& instruction, WFPreset& preset, int& index) {
  return Transfer(instruction, preset, true, true, index);
}
