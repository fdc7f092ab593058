/*
 * Builds a script's dialog from its member calls, fills its items with values, shows it as a modal
 * window or a detached panel, and keeps the answers as presets. FunEval takes the calls: creating
 * ones append to `items`, and Show and Detach start with PrepareValues, which puts defaults and
 * then saved values into items the script has not set. An accepted Show saves the values under
 * Key, where a later LoadValues looks for them. Cancelling or failing reaches the run through
 * interp.flowState and interp.errorCount. Control ids follow from an item's index, so item order
 * ties the script's side to the window.
 */
#include "script/objects/dialog_object.h"

#include <chrono>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/controls.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/scene_windows.h"
#include "scene/items/script_graphics.h"
#include "scene/project/path_tokens.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/image_thing.h"
#include "script/objects/scene_interp.h"
#include "script/objects/scene_thing.h"
#include "script/objects/script_camera.h"
#include "script/objects/wrapper.h"
#include "widgets/controls/push_button.h"

namespace {

using Item = ScriptDialogItem;
using UsageProperties = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// Walks from the user's presets through "Most Recently Used" and the script's category to the node
// of the script. Gives null for a script without a category, which callers must expect.
WFPreset* ScriptRecentValues(TslInterp& interp, bool forWriting) {
  WFPresetStore& store = PresetStore();
  if (interp.scriptCategory.empty()) return nullptr;
  // A read may make the upper two levels, never the script's own node.
  WFPreset* recent = store.FindChildOfType(store.Source(WFSRC_USER), "Most Recently Used", "MostRecentlyUsed");
  WFPreset* category = store.FindChildOfType(recent, interp.scriptCategory, interp.scriptCategory);
  return store.FindChildOfType(category, interp.scriptName, interp.scriptName, !forWriting);
}

namespace {

/// A node's last dialog preset of that key.
const WFPreset* LastDialogValues(const WFPreset* node, std::string_view key) {
  // A null node gives null, so LoadValues can pass in a lookup's result untested and go on to its
  // next source.
  if (!node) return nullptr;
  const int found = node->FindLastChildOfType(key);
  return found < 0 ? nullptr : &node->Child(found);
}

// Separators pass this test too, so LoadValues excludes them itself.
bool KeepsText(const ScriptDialogItem& item) { return !item.HoldsNumber() && item.kind != ScriptDialogItem::kButton; }

struct Creator {
  std::string_view name;
  Item::Kind kind;
  /// Arguments after the name and the label: how many, and what they fill.
  int fewest, most;
};

// The counts leave out the name and the label: "Int" with 3 takes five arguments in all, and
// "Check" with 1 to 2 takes three or four.
constexpr Creator kCreators[] = {
    {"OpenFile", Item::kOpenFile, 1, 1},
    {"SaveFile", Item::kSaveFile, 1, 1},
    {"Path", Item::kPath, 0, 1},
    {"String", Item::kString, 1, 1},
    {"Int", Item::kInt, 3, 3},
    {"Float", Item::kFloat, 3, 3},
    {"Check", Item::kCheck, 1, 2},
    {"StartRadio", Item::kStartRadio, 0, 0},
    {"Radio", Item::kRadio, 1, 2},
    {"Button", Item::kButton, 1, 1},
    {"Info", Item::kInfo, 1, 1},
    {"Choice", Item::kChoice, 1, 1},
    {"EditableChoice", Item::kEditableChoice, 1, 1},
};

/// A usage record of a dialog being shown, bypassed or detached, with the values it gives the script.
void RecordDialogEvent(const DialogObjectThing& dialog, const char* type, const char* visibility) {
  // The application may install no usage recorder; then nothing is gathered.
  const auto& write = SceneAppCalls().usageRecord;
  if (!write) return;
  UsageProperties properties{{"idnm", dialog.id}, {"visibility", visibility}};
  if (!dialog.title.empty()) properties.emplace_back("wantTitle", dialog.title);
  for (const ScriptDialogItem& item : dialog.items) {
    if (item.name.empty()) continue;
    // Values go in under "u_" and the item's name, so an item "Size" at 2.5 is recorded as u_Size
    // with 2.5. Of the items that hold text only kChoice is recorded; typed strings and file paths
    // stay out.
    if (item.kind == Item::kInt || item.kind == Item::kFloat || item.kind == Item::kCheck || item.kind == Item::kRadio)
      properties.emplace_back("u_" + item.name, StringPrintf("%.10g", item.number));
    if (item.kind == Item::kChoice) properties.emplace_back("u_" + item.name, item.text);
  }
  write("Event", properties, type);
}

/// A member call that doesn't fit: a usage record tells which, so that scripts that misuse dialogs come to light.
std::nullptr_t BadCall(const DialogObjectThing& dialog, std::string_view name, const TslCall& call) {
  // Reports through call.Error whether or not a recorder is installed, and returns null so that
  // FunEval can pass the result on as its answer.
  if (const auto& write = SceneAppCalls().usageRecord) {
    UsageProperties properties;
    if (!dialog.title.empty()) properties.emplace_back("wantTitle", dialog.title);
    properties.emplace_back("call_line", std::to_string(call.line));
    properties.emplace_back("function_name", std::string(name));
    properties.emplace_back("arg_count", std::to_string(call.Count()));
    // Arguments are recorded by type name and not by value.
    for (int i = 0; i < call.Count(); ++i)
      properties.emplace_back("arg" + std::to_string(i), call.Has(i) ? call[i]->TypeName() : "(null)");
    write("Event", properties, "BadDlgMemberCall");
  }
  return call.Error("Bad Dialog member function call");
}

/// The calls that edit the camera view's script graphics. Except in AddGroup, a name ending in '*' stands for the
/// owner's groups that begin with the rest (for AddGroupLine the first of them).
struct GroupCall {
  std::string_view name;
  // The exact number of arguments. FunEval checks it before it calls `handle`, so the handlers
  // read their arguments without counting them.
  int arguments;
  TslPtr (*handle)(ScriptGraphics& graphics, const std::string& owner, const TslCall& call);
};

// Goes through uint32_t so that a colour with its top bit set, which a script holds as a negative
// integer, keeps its bits: -1 becomes 0xFFFFFFFF.
PackedColor ColorArgument(const TslCall& call, int i) { return PackedColor(uint32_t(call.Int(i))); }

constexpr GroupCall kGroupCalls[] = {
    {"AddGroupLine", 3,
     [](ScriptGraphics& graphics, const std::string& owner, const TslCall& call) -> TslPtr {
       graphics.AddGroupLine(owner, call.Text(0), call.PointAt(1), call.PointAt(2));
       return nullptr;
     }},
    {"AddGroup", 2,
     [](ScriptGraphics& graphics, const std::string& owner, const TslCall& call) -> TslPtr {
       graphics.AddGroup(owner, call.Text(0), ColorArgument(call, 1));
       return nullptr;
     }},
    {"SetGroupColor", 2,
     [](ScriptGraphics& graphics, const std::string& owner, const TslCall& call) -> TslPtr {
       graphics.SetGroupColor(owner, call.Text(0), ColorArgument(call, 1));
       return nullptr;
     }},
    {"SetGroupOverlayMask", 2,
     [](ScriptGraphics& graphics, const std::string& owner, const TslCall& call) -> TslPtr {
       const auto* image = call.Has(1) ? call[1].As<MrvImageThing>() : nullptr;
       // A null argument is allowed and passes a null mask on; a value of another type also gives
       // a null `image`, so it has to be told apart here.
       if (call.Has(1) && !image) return call.Error("SetGroupOverlayMask needs an image or null");
       graphics.SetGroupOverlayMask(owner, call.Text(0), image ? image->image : nullptr);
       return nullptr;
     }},
    {"ClearGroup", 1,
     [](ScriptGraphics& graphics, const std::string& owner, const TslCall& call) -> TslPtr {
       graphics.ClearGroup(owner, call.Text(0));
       return nullptr;
     }},
    {"RemoveGroup", 1,
     [](ScriptGraphics& graphics, const std::string& owner, const TslCall& call) -> TslPtr {
       graphics.RemoveGroup(owner, call.Text(0));
       return nullptr;
     }},
    {"DoesGroupExist", 1,
     [](ScriptGraphics& graphics, const std::string& owner, const TslCall& call) -> TslPtr {
       // FindGroup answers with an index, negative when there is no such group, so index 0 counts
       // as found.
       return call.Result(graphics.FindGroup(owner, call.Text(0)) >= 0 ? 1 : 0);
     }},
};

/// Makes the item of a creating call; false when the arguments don't fit.
bool Create(DialogObjectThing& dialog, const Creator& creator, const TslCall& call) {
  // Arguments beyond the name and the label. A call with none at all gives -2, which is below
  // every `fewest` and is refused.
  const int extra = call.Count() - 2;
  if (extra < creator.fewest || extra > creator.most || !call.Has(0) || !call.Has(1)) return false;
  Item item{.kind = creator.kind, .name = call.Text(0), .label = call.Text(1)};
  switch (creator.kind) {
    case Item::kOpenFile:
    case Item::kSaveFile: {
      item.extensions = call.Text(2);
      // Drops one leading dot, so ".png" and "png" both give "png".
      if (item.extensions.starts_with('.')) item.extensions.erase(0, 1);
      break;
    }
    case Item::kInt:
    case Item::kFloat:
      // The script's order is minimum, default, maximum: the numbers 1, 5, 10 give a range of 1 to
      // 10 that starts at 5.
      item.minimum = call.Number(2), item.defaultNumber = call.Number(3), item.maximum = call.Number(4);
      break;
    case Item::kCheck:
    // Any number but 0 turns the default on, and it is stored as exactly 0 or 1.
    case Item::kRadio: item.minimum = 0, item.maximum = 1, item.defaultNumber = call.Number(2) != 0; break;
    default:
      // The remaining kinds take their third argument as default text. "Path" may leave it out and
      // "StartRadio" has none.
      if (extra > 0) item.defaultText = call.Text(2);
  }
  // A button calls the script function of its own name until SetFunction names another.
  if (creator.kind == Item::kButton) item.function = item.name;
  // A check or radio item has a function only if the optional fourth argument names one.
  if ((creator.kind == Item::kCheck || creator.kind == Item::kRadio) && extra == 2) item.function = call.Text(3);
  // Appending may move the items in memory, so a pointer from Find must not be kept across a
  // creating call. Names are not compared, and Find gives the first of two equal ones.
  dialog.items.push_back(std::move(item));
  return true;
}

}  // namespace

TslPtr NewDialogThing::FunEval(std::string_view, const TslCall& call) {
  // Needs an id that isn't empty, as preset keys and tooltip keys are built from it. A call that
  // doesn't fit gives null without an error.
  if (call.Count() < 1 || call.Count() > 2 || !call.Has(0) || call.Text(0).empty()) return nullptr;
  return new DialogObjectThing(interp, call.Text(0), call.Text(1), call.line);
}

// The copy has the same id, an empty title, the reset flag and the items' values, ranges and
// choices. Functions, tooltips, pairing and setByScript are not carried over, so PrepareValues on
// the copy may refill values that the script set on the original.
TslPtr DialogObjectThing::Clone() {
  auto* copy = new DialogObjectThing(interp, id, std::string(), line);
  copy->reset = reset;
  for (const Item& item : items) {
    Item& made = copy->items.emplace_back(Item{.kind = item.kind, .name = item.name, .label = item.label});
    made.text = item.text, made.defaultText = item.defaultText, made.extensions = item.extensions;
    made.choiceLabels = item.choiceLabels, made.choiceValues = item.choiceValues;
    made.number = item.number, made.minimum = item.minimum, made.defaultNumber = item.defaultNumber;
    made.maximum = item.maximum;
    // The copy gets its own tag list, so the two dialogs don't share one.
    if (item.tagList) made.tagList = item.tagList->Clone();
  }
  return copy;
}

// The pointer leads into `items`. Callers subtract items.data() from it to get the item's index,
// and so its control.
ScriptDialogItem* DialogObjectThing::Find(std::string_view name) {
  for (Item& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

// Serves as the preset type when saving and when loading, so both sides must build it here. Script
// "Bake" with id "opts" gives "Bake.opts".
std::string DialogObjectThing::Key() const { return interp.scriptName + "." + id; }

std::string DialogObjectThing::ExpandTags(const ScriptDialogItem& item, std::string path) const {
  // A tag whose text holds itself would grow without end; the depth is far beyond any sensible nesting.
  for (int round = 0; round < 32; ++round) {
    // Each round expands the scene's path tokens first and the item's own tags after them, so a
    // token inside a tag's text is resolved in the next round. Without a scene only the item's
    // tags apply.
    std::string expanded = interp.scene ? ExpandPathTokens(*interp.scene, path, -1) : path;
    if (const auto* tags = item.tagList.As<KeyedList>()) {
      for (int i = 0; i < tags->Count(); ++i) {
        const std::optional<std::string>& name = tags->NameAt(i);
        // An empty name would match at every position, so it is skipped along with unnamed and
        // null entries.
        if (!name || name->empty() || !tags->Item(i)) continue;
        const std::string text = tags->Item(i)->ToString();
        // The search goes on behind the inserted text. A tag "A" with the text "AA" thus grows
        // once per round at each place where it stood, and this loop still ends.
        for (size_t at = expanded.find(*name); at != std::string::npos; at = expanded.find(*name, at + text.size()))
          expanded.replace(at, name->size(), text);
      }
    }
    // A round that changes nothing means that no tag or token is left to expand.
    if (expanded == path) break;
    path = std::move(expanded);
  }
  return path;
}

// A title set by the script is used as it stands. Otherwise the name of the scene's preset, or
// else of the script, is taken, with " Settings" added unless the run has scriptKind 2 or the
// dialog is detached.
std::string DialogObjectThing::Caption() const {
  if (!title.empty()) return title;
  const WFPreset* settings = interp.FindDialogPreset(WFSRC_SCENE, false);
  const std::string name = settings ? settings->Name() : interp.scriptName;
  const SceneInterp* run = AsSceneInterp(interp);
  return (run && run->scriptKind == 2) || detached ? name : name + " Settings";
}

std::string DialogObjectThing::PresetName() const {
  std::string name = title.empty() ? interp.scriptName : title;
  // A tool file whose header line gives no title, run as a file, has no script name; with an untitled dialog both are
  // empty. That is the script's doing and must not end the program, so the preset is named after the dialog id.
  if (name.empty()) name = id;
  const SceneInterp* run = AsSceneInterp(interp);
  // Here the suffix goes on a title as well, unlike in Caption: the title "Export" gives "Export
  // Settings" for a modal dialog outside scriptKind 2.
  return (run && run->scriptKind == 2) || detached ? name : name + " Settings";
}

// Defaults go in first so that an item without a saved value still has one. Values the script
// assigned are kept, and after Reset the saved ones are not read.
void DialogObjectThing::PrepareValues() {
  for (Item& item : items) {
    if (item.setByScript) continue;
    item.number = item.defaultNumber;
    item.text = item.defaultText;
  }
  if (!reset) LoadValues();
}

void DialogObjectThing::LoadValues(const WFPreset* from) {
  // The first source that has a preset for this dialog is used alone: the given node or the
  // scene's, then the recent values, then the legacy state. An item missing from it keeps its
  // default and is not looked up in the next source.
  const WFPreset* saved = LastDialogValues(from ? from : interp.FindDialogPreset(WFSRC_SCENE, false), Key());
  if (!saved) saved = LastDialogValues(ScriptRecentValues(interp, false), Key());
  if (!saved) return LoadLegacyValues();
  for (Item& item : items) {
    const WFValue* value = item.setByScript ? nullptr : saved->GetValue(item.name);
    if (!value) continue;
    if (item.HoldsNumber() && item.kind != Item::kSeparator) {
      // A saved value counts only if its stored type fits the item. If an item held text when it
      // was saved and holds a number now, the old value is passed over and the default stays.
      if (std::optional<double> number = value->Type() == WFVT_dbl ? value->AsDouble() : std::nullopt)
        item.number = *number;
    } else if (KeepsText(item) && item.kind != Item::kSeparator) {
      if (std::optional<std::string> text = value->Type() == WFVT_str ? value->AsText() : std::nullopt)
        item.text = *text;
    }
  }
}

void DialogObjectThing::LoadLegacyValues() {
  const auto& windowState = SceneScriptFolderHooks().dialogWindowState;
  const WFPreset* entry = windowState && interp.scene ? windowState(*interp.scene, id) : nullptr;
  if (!entry) return;
  for (Item& item : items) {
    if (item.setByScript) continue;
    // Older versions named each value after the dialog and the item, without spaces.
    std::string name = "tsl." + id + "." + item.name;
    // A dialog "My Dlg" with an item "Out File" is looked up as "tsl.MyDlg.OutFile".
    std::erase(name, ' ');
    const WFValue* value = entry->GetValue(name);
    if (!value) continue;
    // Here the stored type, not the item's kind, decides which field is filled.
    if (const std::optional<double> number = value->Type() == WFVT_dbl ? value->AsDouble() : std::nullopt) {
      item.number = *number;
    } else if (const std::optional<std::string> text = value->Type() == WFVT_str ? value->AsText() : std::nullopt) {
      item.text = *text;
    }
  }
}

// The two places are saved independently, so a locked preset in one doesn't keep the values out of
// the other.
void DialogObjectThing::SaveAttributes() const {
  SaveValues(kSettingsPlace);
  SaveValues(kRecentPlace);
}

// Returns the new preset, or null when nothing was saved: outside a transaction, without a node
// for the place, or when the node or the old preset is locked.
WFPreset* DialogObjectThing::SaveValues(int place) const {
  // Presets change only inside the preset transaction of a run.
  if (!PresetStore().IsHeldByThisThread()) return nullptr;
  WFPreset* node = place == kSettingsPlace ? interp.FindDialogPreset(WFSRC_SCENE, true)
                   : place == kRecentPlace ? ScriptRecentValues(interp, true)
                                           : nullptr;
  if (!node || node->IsLocked()) return nullptr;
  const std::string key = Key();
  if (const int old = node->FindLastChildOfType(key); old >= 0) {
    // Tested before anything is removed, so a locked preset stays as it is and no second one is
    // put beside it.
    if (node->Child(old).IsLocked()) return nullptr;
    // The dialog's former preset is replaced as a whole, so values of items it no longer has
    // disappear. Pointers to the old child end here.
    node->RemoveChild(old);
  }
  WFPreset& saved = node->NewChild(PresetName(), key);
  for (const Item& item : items) {
    // These two hold no answer. Hidden items are saved like the others.
    if (item.kind == Item::kButton || item.kind == Item::kSeparator) continue;
    if (item.HoldsNumber()) {
      saved.SetDoubleValue(item.name, item.number, item.tooltip);
    } else {
      saved.SetStringValue(item.name, item.text, item.tooltip);
    }
  }
  return &saved;
}

// Gives 1 when the dialog has no precheck and -1 when the function is undefined or returns
// nothing; otherwise the function's own answer as an integer. Show treats any negative answer as a
// failure.
int DialogObjectThing::RunPrecheck() {
  if (precheckFunction.empty()) return 1;
  TslRef& function = interp.GetGlobal(precheckFunction);
  if (!function.Resolve()) {
    interp.RunTimeError("Precheck function is undefined");
    return -1;
  }
  const TslPtr answer = function.FunEval(precheckFunction, {interp, {}, line});
  // The function may have changed the scene, so the caches are refreshed before its answer is
  // looked at, even if there is none.
  if (interp.scene) RefreshAfterDialogCall(*interp.scene);
  if (!answer) {
    interp.RunTimeError("Precheck function returned nothing");
    return -1;
  }
  return TslInteger(answer->ToDouble());
}

// Returns 1 when the script may go on with the item values, whether or not a window appeared, and
// 0 when the dialog was cancelled or its precheck failed.
int DialogObjectThing::Show() {
  // Each showing answers for itself: one cancelled before says nothing of this one.
  wasCancelled = false;
  PrepareValues();
  SceneInterp* run = AsSceneInterp(interp);
  // A repeated run goes ahead on the stored settings without a window, unless the script called
  // Reset or Always.
  bool again = run && run->runMode == ExportMode::Again && !reset && !alwaysShow;
  // A precheck decides whether the stored settings will do for a repeated run.
  if (again && !precheckFunction.empty()) {
    const int verdict = RunPrecheck();
    // Returns before any window is opened, so wasCancelled stays false although the answer is 0.
    if (verdict < 0) return 0;
    if (verdict > 0) {
      SaveAttributes();
    } else {
      // An answer of 0 rejects the stored settings. The whole run goes back to normal mode, so the
      // dialogs after this one are shown too.
      run->runMode = ExportMode::Normal;
      again = false;
    }
  }
  // With noDialogs the script gets the values that PrepareValues left in the items, and they are
  // not saved here.
  if (again || interp.noDialogs) {
    RecordDialogEvent(*this, "TslDialogShow", "bypassed");
    if (run && run->runMode == ExportMode::Configure) interp.flowState = FLOW_EXIT;
    return 1;
  }
  if (!RunScriptDialogWindow(*this)) {
    wasCancelled = true;
    // A cancelled main dialog gives up the run's output. A secondary one leaves it alone, as the
    // script goes on after it.
    if (!secondary) interp.DiscardOutputFiles();
    if (run && run->runMode == ExportMode::Configure) interp.flowState = FLOW_EXIT;
    return 0;
  }
  SaveAttributes();
  RecordDialogEvent(*this, "TslDialogShow", "shown");
  // A run that only configures its settings ends with the dialog.
  if (run && run->runMode == ExportMode::Configure) interp.flowState = FLOW_EXIT;
  return 1;
}

// Returns 1 when the panel was opened and 0 when there is one already or it could not be made. The
// script itself doesn't see this answer.
int DialogObjectThing::Detach(std::optional<double> keepRunning) {
  // One panel a dialog: a second would share the dialog and its interpreter, which the first deletes when it closes.
  if (detached) return 0;
  PrepareValues();
  RecordDialogEvent(*this, "TslDialogDetach", "detached");
  // A panel keeps no run waiting, so it opens even in a run that may show no dialogs.
  if (!OpenDetachedScriptPanel(*this)) {
    // Counts as at least one error, and keeps a higher count that the run already has.
    interp.errorCount = std::max(interp.errorCount, 1);
    return 0;
  }
  // Without being asked to go on, the function that opened the panel ends there, as at a return.
  if (!(keepRunning && TslInteger(*keepRunning) >= 1) && interp.flowState == FLOW_NORMAL)
    interp.flowState = FLOW_RETURN;
  return 1;
}

TslPtr DialogObjectThing::GetAttribute(std::string_view name, int atLine) {
  const TslCall reply{interp, {}, atLine};
  // Comes before the items, so an item named "WasCancelled" can't be read by its name.
  if (name == "WasCancelled") return reply.Result(wasCancelled);
  // A button has no value: it is reported, and a later item of the same name may still give one.
  const auto named = [&](const Item& item) { return item.name == name; };
  auto at = std::ranges::find_if(items, named);
  // A name that no item has reads as null and stops nothing.
  if (at == items.end()) return nullptr;
  while (at != items.end() && at->kind == Item::kButton) {
    reply.Error("Can't get value from this item");
    at = std::find_if(at + 1, items.end(), named);
  }
  if (at == items.end()) return nullptr;
  // A radio group reads as the name of its chosen button. The group runs to the next StartRadio or
  // the end of the items, and other kinds in between are skipped. With "a" at 0 and "b" at 1 the
  // answer is "b"; with none chosen it is an empty text.
  if (at->kind == Item::kStartRadio) {
    for (auto radio = at + 1; radio != items.end() && radio->kind != Item::kStartRadio; ++radio) {
      if (radio->kind == Item::kRadio && radio->number != 0) return reply.Result(radio->name);
    }
    return reply.Result(std::string());
  }
  return at->HoldsNumber() ? reply.Result(at->number) : reply.Result(at->text);
}

// The value is converted to what the item holds, a number or a text, whatever its own type. Null
// and unknown names are errors and return false.
bool DialogObjectThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!value) {
    Error("Can not set attribute to null");
    return false;
  }
  Item* item = Find(name);
  if (!item) {
    Error("Can not set attribute");
    return false;
  }
  if (item->HoldsNumber()) {
    item->number = value->ToDouble();
  } else {
    item->text = value->ToString();
  }
  // From here on PrepareValues and the loading methods leave the item alone, so a value assigned
  // before Show is the one the dialog opens with.
  item->setByScript = true;
  // Only this item's control: the others may hold typed values not read yet, as during a pick.
  WriteControls(int(item - items.data()));
  return true;
}

// Tries the names in turn. Many branches test the argument count together with the name, so a
// known name with a wrong count falls through to BadCall at the end.
TslPtr DialogObjectThing::FunEval(std::string_view name, const TslCall& call) {
  for (const Creator& creator : kCreators) {
    if (creator.name == name) return Create(*this, creator, call) ? nullptr : BadCall(*this, name, call);
  }
  if ((name == "Hidden" || name == "Separator") && call.Count() == 2 && call.Has(0) && call.Has(1)) {
    Item item{.kind = name == "Hidden" ? Item::kHidden : Item::kSeparator, .name = call.Text(0), .label = call.Text(1)};
    // The second argument fills the label, the default text and the default number alike, since
    // these kinds don't say which type the script means.
    item.defaultText = call.Text(1);
    item.defaultNumber = call.Number(1);
    items.push_back(std::move(item));
    return nullptr;
  }
  if (name == "AddChoice" && (call.Count() == 2 || call.Count() == 3)) {
    Item* item = Find(call.Text(0));
    if (!item) return BadCall(*this, name, call);
    // Values and labels are parallel lists matched by position, so each call adds to both. With
    // two arguments the value is its own label.
    item->choiceValues.push_back(call.Text(1));
    item->choiceLabels.push_back(call.Count() == 3 ? call.Text(2) : call.Text(1));
    WriteControls(int(item - items.data()));
    return nullptr;
  }
  if (name == "ResetChoices" && call.Count() == 1) {
    Item* item = Find(call.Text(0));
    if (!item) return BadCall(*this, name, call);
    item->choiceValues.clear(), item->choiceLabels.clear();
    WriteControls(int(item - items.data()));
    return nullptr;
  }
  if (name == "ChoiceText" && call.Count() == 1) {
    Item* item = Find(call.Text(0));
    if (!item) return BadCall(*this, name, call);
    // Turns the stored value into its label by position. A text that is not among the values, such
    // as one typed into an editable choice, gives an empty text.
    const auto value = std::ranges::find(item->choiceValues, item->text);
    return call.Result(value == item->choiceValues.end() ? std::string()
                                                         : item->choiceLabels[value - item->choiceValues.begin()]);
  }
  if (name == "HasAttribute" && call.Count() == 1) return call.Result(Find(call.Text(0)) != nullptr);
  if ((name == "SetToolTip" || name == "SetTooltip" || name == "SetTTip" || name == "SetTip") && call.Count() == 2) {
    if (call.Text(0).empty() || call.Text(1).empty()) return BadCall(*this, name, call);
    // An open window refuses tooltips, so they have to be set first.
    if (window) return interp.RunTimeError("Tooltips must be set *before* the dialog is shown");
    Item* item = Find(call.Text(0));
    if (!item) return interp.RunTimeError("no attribute by this name for tooltip");
    // The first text is the one listed for translators.
    if (item->tooltip.empty()) TesselArgs().Add(TipKey(*item), call.Text(1));
    item->tooltip = call.Text(1);
    return nullptr;
  }
  if (name == "SetFunction" && call.Count() == 2) {
    if (call.Text(0).empty() || call.Text(1).empty()) return BadCall(*this, name, call);
    Item* item = Find(call.Text(0));
    if (!item) return interp.RunTimeError("no attribute by this name for function");
    item->function = call.Text(1);
    return nullptr;
  }
  if (name == "SetPrecheck" && call.Count() == 1) return precheckFunction = call.Text(0), nullptr;
  if (name == "SetLoadPresetCheck" && call.Count() == 1) return loadPresetCheckFunction = call.Text(0), nullptr;
  if (name == "SetPaired" && call.Count() == 2) {
    Item* item = Find(call.Text(0));
    if (!item) return BadCall(*this, name, call);
    item->paired = call.Int(1) != 0;
    return nullptr;
  }
  if (name == "BrowseTags" && call.Count() == 2) {
    if (!call.Has(1) || std::string_view(call[1]->TypeName()) != "List") return BadCall(*this, name, call);
    // Unlike SetPaired, an unknown item name is passed over without an error.
    if (Item* item = Find(call.Text(0))) item->tagList = call[1];
    return nullptr;
  }
  // A modal dialog's controls exist only while Show runs, so outside it these find no window; a detached panel's
  // stay while it is open.
  const auto control = [&](const Item* item, int first = kFirstItemControl) {
    // An item's controls are numbered from a base plus its index, with separate bases for the
    // control, its browse button and its label. While a window is open the order of the items must
    // therefore stay as it is.
    return window && item ? GetDlgItem(window, first + int(item - items.data())) : nullptr;
  };
  if (name == "IsChecked" && call.Count() == 1) {
    Item* item = Find(call.Text(0));
    if (item && item->kind == Item::kButton) {
      if (!window) return call.Error("Must Show() or Detach() before checking.");
      const PushButton* button = control(item) ? PushButton::Find(control(item)) : nullptr;
      return call.Result(button && button->checked != 0 ? 1 : 0);
    }
    if (!item || (item->kind != Item::kCheck && item->kind != Item::kRadio)) return nullptr;
    // Reads the control and not the item's stored number, so without a window the answer is 0 even
    // if the item's value is 1.
    return call.Result(control(item) && IsDlgButtonChecked(window, GetDlgCtrlID(control(item))) ? 1 : 0);
  }
  if (name == "SetChecked" && call.Count() == 2) {
    Item* item = Find(call.Text(0));
    if (!item) return call.Error("No button for SetChecked");
    // Only a button reports the missing window. For a check or radio item the call then does
    // nothing.
    if (item->kind == Item::kButton && !window) return call.Error("Must Show() or Detach() before checking.");
    if ((item->kind == Item::kCheck || item->kind == Item::kRadio) && control(item))
      CheckDlgButton(window, GetDlgCtrlID(control(item)), call.Int(1) != 0);
    // A push button shows itself held down while latched.
    if (PushButton* button = item->kind == Item::kButton && control(item) ? PushButton::Find(control(item)) : nullptr)
      button->SetChecked(call.Int(1));
    return nullptr;
  }
  if (name == "Enable" && call.Count() == 2) {
    Item* item = Find(call.Text(0));
    if (!item) return call.Error("No control to Enable or disable.");
    if (!window) return call.Error("Must Show() or Detach() before enable.");
    // Not every item has all three parts; the missing ones come back null and are skipped.
    for (const HWND part : {control(item), control(item, kFirstBrowseControl), control(item, kFirstLabelControl)})
      if (part) EnableWindow(part, call.Int(1) != 0);
    return nullptr;
  }
  if (name == "IsEnabled" && call.Count() == 1) {
    Item* item = Find(call.Text(0));
    if (!item) return nullptr;
    if (!window) {
      call.Error("Must Show() or Detach() before checking enable.");
      return call.Result(0);
    }
    return call.Result(control(item) && IsWindowEnabled(control(item)) ? 1 : 0);
  }
  if (name == "Close" && call.Count() == 0) {
    // Posted and not sent, so the script call returns before the window handles it. A modal dialog
    // gets the command of its OK button, a panel the ordinary close message.
    if (window) PostMessage(window, detached ? WM_CLOSE : WM_COMMAND, detached ? 0 : IDOK);
    return nullptr;
  }
  if (name == "Show") {
    const auto opened = std::chrono::steady_clock::now();
    const int shown = Show();
    // Measures the whole of Show, precheck and loading of values included, and not just the time
    // the window is open.
    interp.secondsInDialogs += std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    // After a secondary dialog the script runs on and can ask WasCancelled itself.
    if (shown == 0 && !secondary) {
      // A cancelled dialog ends the run, which then counts as aborted.
      interp.errorCount = std::max(interp.errorCount, 1);
      interp.flowState = FLOW_EXIT;
    }
    return nullptr;
  }
  if (name == "Reset") {
    // Before the window exists this only sets the flag that makes PrepareValues skip the saved
    // values and Show open a window on a repeated run. With a window open, the defaults go into
    // every item at once, including those the script set, and are written to the controls.
    if (!window) return reset = true, nullptr;
    for (Item& item : items) {
      item.number = item.defaultNumber;
      item.text = item.defaultText;
    }
    WriteControls();
    return nullptr;
  }
  if (name == "Always") return alwaysShow = true, nullptr;
  if (name == "IsSecondaryDialog" && call.Count() == 0) return secondary = true, nullptr;
  // Fills the items as Show would, but opens nothing, so a script can read the saved values
  // without a dialog.
  if (name == "LoadSaved" && call.Count() == 0) return PrepareValues(), nullptr;
  if (name == "SaveAttributes" && call.Count() == 0) return SaveAttributes(), nullptr;
  if (name == "HidePresetButtons" && call.Count() == 0) return hidePresetButtons = true, nullptr;
  if (name == "PresetName" && call.Count() == 0) return call.Result(PresetName());
  // The panel keeps the interpreter after the run, which only a tool's run can hand over.
  // A script's Detach answers null; the method's own answer tells its C++ callers whether it made the panel.
  if (name == "Detach" && call.Count() <= 1 && interp.mayOutliveRun)
    return Detach(call.Count() == 1 ? std::optional(call.Number(0)) : std::nullopt), nullptr;
  // Only an open detached panel picks in the camera view.
  if (name == "PickPoint" || name == "PickRectangle" || name == "PickGraphic" || name == "PickCancel") {
    if (!detached || !window) return call.Error("Dialog must be detached and open to pick");
    if (name == "PickCancel")
      return call.Count() == 0 ? (ScriptCamPick(*this, ScriptPickKind::Cancel), nullptr) : BadCall(*this, name, call);
    if (call.Count() != 2) return BadCall(*this, name, call);
    const ScriptPickKind kind = name == "PickPoint"       ? ScriptPickKind::Point
                                : name == "PickRectangle" ? ScriptPickKind::Rectangle
                                                          : ScriptPickKind::Graphic;
    ScriptCamPick(*this, kind, call.Text(0), call.Text(1));
    return nullptr;
  }
  if (name == "SetGraphicsOwner" && call.Count() == 1) {
    // An empty name is ignored and the owner set before stays.
    if (!call.Text(0).empty()) interp.graphicsOwner = call.Text(0);
    return nullptr;
  }
  if (const auto group = std::ranges::find(kGroupCalls, name, &GroupCall::name); group != std::end(kGroupCalls)) {
    if (call.Count() != group->arguments) return BadCall(*this, name, call);
    // The graphics are attached to the scene, so without one there is nothing to edit. This stands
    // before the dereference below.
    if (!interp.scene) return call.Error("No scene for camera-view graphics");
    return group->handle(Attached<ScriptGraphics>(*interp.scene), GraphicsOwner(), call);
  }
  return BadCall(*this, name, call);
}

std::string DialogObjectThing::GraphicsOwner() const {
  // Until a script sets an owner, its groups are kept under the script's name, so all dialogs of
  // that script share them.
  return interp.graphicsOwner.empty() ? interp.scriptName : interp.graphicsOwner;
}

std::string DialogObjectThing::TipKey(const ScriptDialogItem& item) const {
  // Joins the script's file name without its extension, the dialog id and the item name:
  // "bake.tsl", "opts" and "size" give "bake::opts::size".
  return SplitPathAtLastDot(FileNameOf(interp.ScriptPath())).name + "::" + id + "::" + item.name;
}

void RefreshAfterDialogCall(MrvI& scene, bool redraw) {
  // The caches go first, since a redraw before that would still paint from the old ones. Without
  // `redraw` the windows are left as they are, while the title is updated either way if a hook is
  // installed.
  Windows(scene).FlushGLCaches();
  if (redraw) Windows(scene).RedrawAll();
  if (const auto& title = SceneScriptFolderHooks().updateTitle) title(scene);
}
