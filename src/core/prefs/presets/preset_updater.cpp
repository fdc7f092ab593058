#include "core/prefs/preset_updater.h"

#include <algorithm>
#include <regex>

#include "core/base/log.h"
#include "core/prefs/preset_store.h"

namespace {

// The name that existing instructions use for this line of the program, on every system.
constexpr char kPlatform[] = "macOS";

/// The whole match and then the groups; empty when nothing matched.
using Groups = std::vector<std::string>;

Groups Match(const std::string& text, const std::regex& pattern) {
  // The matcher recurses once for each character.
  constexpr size_t kLongestText = 8192;
  std::smatch match;
  if (text.size() > kLongestText || !std::regex_match(text, match, pattern)) return {};
  return {match.begin(), match.end()};
}

std::string ExpandGroups(std::string text, const Groups& groups) {
  for (size_t n = 1; n <= groups.size(); ++n)
    ReplaceAll(text, "$" + std::to_string(n), n < groups.size() ? groups[n] : "");
  ReplaceAll(text, "$0", groups.empty() ? "" : groups[0]);
  return text;
}

/// The children or the values of a preset, so that one operation serves both.
struct Items {
  WFPreset& preset;
  bool values;

  int Count() const { return values ? preset.ValueCount() : preset.ChildCount(); }
  std::string Name(int i) const { return values ? preset.Value(i).name : preset.Child(i).Name(); }
  void InsertCopy(int at, const Items& from, int i) const {
    if (values) return preset.InsertValue(at, from.preset.Value(i));
    preset.AddChild(from.preset.Child(i).Clone(), at);
  }
  void Remove(int at, int count) const {
    for (; count > 0 && at < Count(); --count) values ? preset.DeleteValue(at) : preset.RemoveChild(at);
  }
  bool AnyNameMatches(const std::regex& pattern) const {
    for (int i = 0; i < Count(); ++i) {
      if (!Match(Name(i), pattern).empty()) return true;
    }
    return false;
  }
};

/// Tells the selection how to go on after an operation.
struct Answer {
  enum Kind { Done, StopList, Remove, Inserted } kind = Done;
  int count = 0;
};

/// One instruction at work.
class Step {
 public:
  Step(WFPreset& root, WFPreset& instruction, int position, const char* sourceName)
      : root_(root), instruction_(instruction), position_(position), sourceName_(sourceName) {}

  /// Returns the number of operations carried out.
  int Run() {
    try {
      if (const auto path = Text("global_literal")) {
        WFPreset* target = FindPresetByPath(root_, *path);
        if (target)
          RemoveIfAsked(*target, ApplyTo(*target));
        else
          Report(StringPrintf("Couldn't find literal preset (/%s)%s", sourceName_, path->c_str()));
      } else if (const auto pattern = Text("global_pattern")) {
        RemoveIfAsked(root_, Walk(root_, "", std::regex(*pattern)));
      } else {
        Report("No target specified");
      }
    } catch (const std::regex_error& problem) {
      Report(std::string("Invalid pattern: ") + problem.what());
    }
    return count_;
  }

 private:
  enum class Needs { Target, Selection };
  struct Operation {
    const char* name;
    Answer (Step::*run)(Items items, int index);
    bool onValues;
    Needs needs;
    const char* withoutSelection = nullptr;  // What a step without a selection is told, where it has its own words.
  };
  static const Operation kOperations[];
  static const Operation* FindOperation(std::string_view name);

  std::optional<std::string> Text(std::string_view parameter) const { return instruction_.GetStringValue(parameter); }
  int ArgumentCount() const { return instruction_.GetIntValue("argument_count").value_or(1); }

  Answer Report(const std::string& message) const {
    LogQuietf("Updater step %d (%s): %s", position_, instruction_.Name().c_str(), message.c_str());
    return {};
  }

  Answer Counted(Answer answer = {}) {
    ++count_;
    return answer;
  }

  void RemoveIfAsked(WFPreset& target, Answer answer) const {
    if (answer.kind != Answer::Remove) return;
    // Removing a source would renumber all the others.
    if (!target.Parent() || target.Parent()->IsRoot())
      Report("Preset has no parent?");
    else
      target.Parent()->RemoveChild(target.IndexInParent());
  }

  /// Children before their parent.
  Answer Walk(WFPreset& preset, const std::string& path, const std::regex& pattern) {
    for (int i = 0; i < preset.ChildCount();) {
      WFPreset& kid = preset.Child(i);
      const Answer answer = Walk(kid, path + (&preset == &root_ ? "" : "/") + EscapePresetName(kid.Name()), pattern);
      if (answer.kind == Answer::StopList) break;
      if (answer.kind == Answer::Remove)
        preset.RemoveChild(i);
      else
        ++i;
    }
    globalMatch_ = Match(path, pattern);
    return globalMatch_.empty() ? Answer{} : ApplyTo(preset);
  }

  bool MeetsConditions(WFPreset& target) const {
    return std::ranges::all_of(instruction_.Values(), [&](const WFValue& condition) {
      const std::string& name = condition.name;
      const auto pattern = [&] { return std::regex(condition.AsText().value_or("")); };
      if (name == "is_type") return !Match(target.Type(), pattern()).empty();
      const bool onValues = name == "has_value" || name == "no_value";
      if (!onValues && name != "has_child" && name != "no_child") return true;
      return Items{target, onValues}.AnyNameMatches(pattern()) == name.starts_with("has");
    });
  }

  Answer ApplyTo(WFPreset& target) {
    if (!MeetsConditions(target)) return {};
    if (Select({target, false}, "child") || Select({target, true}, "value")) return {};
    return RunStep({target, false}, -1);
  }

  /// False when the instruction makes no selection among these items.
  bool Select(Items items, const std::string& noun) {
    const char* owner = items.preset.Name().c_str();
    if (instruction_.GetValue(noun + "_index")) {
      const int index = instruction_.GetIntValue(noun + "_index").value_or(-1);
      if (index >= 0 && index < items.Count())
        RunOn(items, index);
      else
        Report(StringPrintf("Literal index %d out of range for %s %s", index, noun.c_str(), owner));
    } else if (const auto name = Text(noun + "_literal")) {
      const int index = items.values ? items.preset.FindValue(*name) : items.preset.FindChildByName(*name);
      if (index >= 0)
        RunOn(items, index);
      else
        Report(StringPrintf("Couldn't find %s named %s", noun.c_str(), owner));
    } else if (const auto type = items.values ? std::nullopt : Text("child_type")) {
      RunOnEach(items, [&](int i) { return items.preset.Child(i).Type() == *type; });
    } else if (const auto pattern = Text(noun + "_pattern")) {
      const std::regex compiled(*pattern);
      RunOnEach(items, [&](int i) { return !(localMatch_ = Match(items.Name(i), compiled)).empty(); });
    } else {
      // A selection of the wrong type selects nothing; it must not widen the operation to the whole target.
      return instruction_.GetValue(noun + "_literal") || instruction_.GetValue(noun + "_pattern") ||
             (!items.values && instruction_.GetValue("child_type"));
    }
    return true;
  }

  Answer RunOn(Items items, int index) {
    const Answer answer = RunStep(items, index);
    if (answer.kind == Answer::Remove) items.Remove(index, answer.count);
    return answer;
  }

  /// Visits only the items that were there at the start, so that appending to the list cannot go on for ever.
  template <typename Selects>
  void RunOnEach(Items items, const Selects& selects) {
    for (int i = 0, left = items.Count(); left > 0 && i < items.Count();) {
      const Answer answer = selects(i) ? RunOn(items, i) : Answer{};
      if (answer.kind == Answer::StopList) return;
      if (answer.kind == Answer::Remove && answer.count > 0) {
        left -= answer.count;
      } else {
        i += 1 + (answer.kind == Answer::Inserted ? answer.count : 0);
        --left;
      }
    }
  }

  Answer RunStep(Items selection, int index) {
    const char* name = instruction_.Name().c_str();
    if (!*name) return {};
    const Operation* operation = FindOperation(name);
    if (!operation) return Report(StringPrintf("Couldn't find operation %s for step %s", name, name));
    if (operation->needs == Needs::Selection && (index < 0 || selection.values != operation->onValues)) {
      if (operation->withoutSelection) return Report(operation->withoutSelection);
      return Report(StringPrintf("Step %s names no %s to work on", name, operation->onValues ? "value" : "child"));
    }
    return (this->*operation->run)({selection.preset, operation->onValues}, index);
  }

  std::optional<std::string> Argument(const Groups& groups) const {
    if (auto literal = Text("argument_literal")) return literal;
    if (const auto pattern = Text("argument_pattern")) return ExpandGroups(*pattern, groups);
    Report("No preset argument");
    return std::nullopt;
  }

  /// The presets or values that the instruction brings with it.
  Items Material(bool values) {
    if (!values) return {instruction_, false};
    return {instruction_.ChildCount() > 0 ? instruction_.Child(0) : nothing_, true};
  }

  template <void (WFPreset::*kSet)(std::string_view)>
  Answer SetPresetText(Items items, int) {
    if (const auto text = Argument(globalMatch_)) (items.preset.*kSet)(*text);
    return Counted();
  }

  template <std::string WFValue::*kField>
  Answer SetValueText(Items items, int index) {
    if (const auto text = Argument(localMatch_)) {
      WFValue value = items.preset.Value(index);
      value.*kField = *text;
      items.preset.ReplaceValue(index, std::move(value));
    }
    return Counted();
  }

  Answer InsertBefore(Items items, int index) {
    const Items material = Material(items.values);
    for (int i = 0; i < material.Count(); ++i) items.InsertCopy(index + i, material, i);
    return Counted({Answer::Inserted, material.Count()});
  }

  Answer InsertAfter(Items items, int index) { return InsertBefore(items, index + 1); }

  Answer Append(Items items, int) {
    InsertBefore(items, items.Count());
    return {};
  }

  /// Copies that reach past the end of the list are appended.
  Answer Replace(Items items, int index) {
    items.Remove(index, Material(items.values).Count());
    InsertBefore(items, index);
    return {};
  }

  Answer Delete(Items, int) { return Counted({Answer::Remove, ArgumentCount()}); }

  template <bool kMove>
  Answer Transfer(Items items, int index) {
    auto path = Text("global_destination");
    if (!path) return Report("No destination given");
    if (!globalMatch_.empty()) path = ExpandGroups(*path, globalMatch_);
    WFPreset* found = FindPresetByPath(root_, *path);
    if (!found) return Report("No destination " + *path);

    const Items destination{*found, items.values};
    const int count = std::clamp(ArgumentCount(), 0, items.Count() - index);
    for (int i = 0; i < count; ++i) destination.InsertCopy(destination.Count(), items, index + i);
    if (found != &items.preset) return Counted(kMove ? Answer{Answer::Remove, count} : Answer{});
    if (kMove) items.Remove(index, count);
    return Counted({Answer::StopList});
  }

  /// Replaces the selected value by what `rewrite` makes of the first pair of operands that it accepts.
  template <typename Rewrite>
  Answer Modify(Items items, int index, const Rewrite& rewrite) {
    const std::vector<WFValue>& operands = Material(true).preset.Values();
    if (operands.size() % 2) return Report(instruction_.Name() + " should have an even number of arguments");
    const WFValue& selected = items.preset.Value(index);
    for (size_t i = 0; i < operands.size(); i += 2) {
      std::optional<WFValue> replacement = rewrite(selected, operands[i], operands[i + 1]);
      if (!replacement) continue;
      replacement->name = selected.name;
      items.preset.ReplaceValue(index, std::move(*replacement));
      return Counted();
    }
    return {};
  }

  Answer ModifyValues(Items items, int index) {
    return Modify(items, index, [](const WFValue& value, const WFValue& from, const WFValue& to) {
      return value.SameContent(from) ? std::optional(to) : std::nullopt;
    });
  }

  Answer ModifyStrValues(Items items, int index) {
    return Modify(items, index,
                  [](const WFValue& value, const WFValue& from, const WFValue& to) -> std::optional<WFValue> {
                    const auto text = value.AsText(), pattern = from.AsText(), replacement = to.AsText();
                    if (!text || !pattern || !replacement) return std::nullopt;
                    const Groups groups = Match(*text, std::regex(*pattern));
                    if (groups.empty()) return std::nullopt;
                    return WFValue::String("", ExpandGroups(*replacement, groups));
                  });
  }

  WFPreset& root_;
  WFPreset& instruction_;
  int position_;
  const char* sourceName_;
  WFPreset nothing_;
  Groups globalMatch_, localMatch_;
  int count_ = 0;
};

const Step::Operation Step::kOperations[] = {
    {"RenamePreset", &Step::SetPresetText<&WFPreset::SetName>, false, Needs::Target},
    {"ChangePresetType", &Step::SetPresetText<&WFPreset::SetType>, false, Needs::Target},
    {"SetDescription", &Step::SetPresetText<&WFPreset::SetDescription>, false, Needs::Target},
    {"InsertPresetsBefore", &Step::InsertBefore, false, Needs::Selection},
    {"InsertPresetsAfter", &Step::InsertAfter, false, Needs::Selection},
    {"ReplacePresets", &Step::Replace, false, Needs::Selection},
    {"AppendPresets", &Step::Append, false, Needs::Target},
    {"DeletePresets", &Step::Delete, false, Needs::Target},
    {"CopyPreset", &Step::Transfer<false>, false, Needs::Selection, "No child named for CopyPreset"},
    {"MovePreset", &Step::Transfer<true>, false, Needs::Selection, "No child named for MovePreset"},
    {"RenameValue", &Step::SetValueText<&WFValue::name>, true, Needs::Selection},
    {"SetTooltip", &Step::SetValueText<&WFValue::tooltip>, true, Needs::Selection},
    {"InsertValuesBefore", &Step::InsertBefore, true, Needs::Selection},
    {"InsertValuesAfter", &Step::InsertAfter, true, Needs::Selection},
    {"ReplaceValues", &Step::Replace, true, Needs::Selection},
    {"AppendValues", &Step::Append, true, Needs::Target},
    {"DeleteValue", &Step::Delete, true, Needs::Target},
    {"ModifyValues", &Step::ModifyValues, true, Needs::Selection},
    {"ModifyStrValues", &Step::ModifyStrValues, true, Needs::Selection},
    {"CopyValue", &Step::Transfer<false>, true, Needs::Selection, "No value named for CopyValue"},
    {"MoveValue", &Step::Transfer<true>, true, Needs::Selection, "No value named for MoveValue"},
};

const Step::Operation* Step::FindOperation(std::string_view name) {
  const auto found = std::ranges::find(kOperations, name, &Operation::name);
  return found == std::end(kOperations) ? nullptr : found;
}

bool Admits(const WFPreset& instruction, std::string_view parameter, std::string_view name) {
  const std::string list = instruction.GetStringValue(parameter).value_or("");
  return list.empty() || list.find(name) != std::string::npos;
}

}  // namespace

const WFPreset* FindUpdateInstructions() {
  const WFPreset* builtIn = PresetStore().Source(WFSRC_BUILTIN);
  const int index = builtIn ? builtIn->FindLastChildOfType(kUpdateInstructions) : -1;
  return index < 0 ? nullptr : &builtIn->Child(index);
}

int WFUpdater::Run(WFPreset& root, int source, const WFPreset* instructions, double version) {
  if (!instructions) instructions = FindUpdateInstructions();
  if (!instructions) return -1;
  // A script may keep its instructions inside the very tree that they edit.
  const WFPresetPtr copy = instructions->Clone();
  int count = 0, position = 0;
  for (const auto& instruction : copy->Children()) {
    ++position;
    const auto before = instruction->GetDoubleValue("versionsBefore");
    if (!before) {
      LogQuietText("Updater: Upgrade instruction with no version");
    } else if (version <= *before && *before < kPresetVersion &&
               Admits(*instruction, "sources", WFSourceName(source)) && Admits(*instruction, "platforms", kPlatform)) {
      count += Step(root, *instruction, position, WFSourceName(source)).Run();
    }
  }
  return count;
}
