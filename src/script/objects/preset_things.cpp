/*
 * Gives scripts read and write access to stored presets and their values. Handles carry a preset's
 * ID, so each operation first looks the preset up again, then works on what it found or reports
 * that it is gone. Reads pass values through PresetValueToTessel; assignments go back through
 * TesselToPresetValue and are stored inside a PresetEdit that has to be accepted. Scripts count
 * children and values from 1, the store from 0, and the list methods shift between the two. A
 * separate lookup finds or creates the preset that belongs to the running script.
 */
#include "script/objects/preset_things.h"

#include <cinttypes>
#include <cstdio>

#include "core/base/paths.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/preset_edit.h"

namespace {

constexpr char kDeleted[] = "Attempting access to deleted preset";
// Used by assignments by position or by key, which look the preset up silently and then report
// this instead of kDeleted.
constexpr char kDeletedAssign[] = "Attempting assignment to deleted preset";
constexpr char kLocked[] = "Attempting to change an isLocked preset";

// Wraps the numbers one by one in their order; an empty span gives a list without elements.
TslPtr NumberList(TslInterp& interp, std::span<const double> numbers, int line) {
  std::vector<TslPtr> elements;
  for (double number : numbers) elements.push_back(NewDoubleThing(interp, number, line));
  return NewListFromChildren(interp, elements, line);
}

// The null value still carries the name, so storing it replaces the value of that name instead of
// losing track of it.
WFValue NullValue(std::string_view name) { return WFValue::InitFromText(name, "", WFVT_null); }

// Converts a script list of plain numbers. With a type name the length must equal that type's
// component count; without one the length alone picks the type, so four numbers become WFVT_rect
// and five are an error. Each failure reports first and then, through the comma operator, returns
// a null value under the same name.
WFValue ListToPresetValue(TslInterp& interp, std::string_view name, TslRef& list, std::string_view typeName, int line) {
  const int count = list.ElementCount();
  WFValueType type = WFVT_missing;
  if (!typeName.empty()) {
    type = WFValueTypeFromName(typeName);
    if (count != WFComponentCount(type))
      return interp.RunTimeError("Wrong list length for the given type.", line), NullValue(name);
  } else {
    // Only these lengths name a type by themselves. An empty list without a type name therefore
    // ends in the default case and is reported.
    switch (count) {
      case 2: type = WFVT_pnt; break;
      case 3: type = WFVT_vec; break;
      case 4: type = WFVT_rect; break;
      case 8: type = WFVT_octet; break;
      case 12: type = WFVT_xform; break;
      default: return interp.RunTimeError("Wrong list length for the given type.", line), NullValue(name);
    }
  }
  std::vector<double> numbers;
  // Script lists count from 1, so the last element is at count itself. One element that isn't a
  // number rejects the whole list, and nothing collected so far is used.
  for (int i = 1; i <= count; ++i) {
    const TslPtr element = list.Element(i, line);
    if (!element.Is(KIND_NUMBER)) return interp.RunTimeError("List must contain only numbers", line), NullValue(name);
    numbers.push_back(element->ToDouble());
  }
  // A type that holds no numbers passes only with an empty list, and keeps an empty value of its type.
  if (numbers.empty()) return WFValue::InitFromText(name, "", type);
  return WFValue::FromComponents(name, type, numbers);
}

}  // namespace

// Remembers an export file that a script chose. It acts only on a non-empty string value with one
// of the two names, in a preset whose parent has the type "Exporters"; the preset's own type plays
// no part. Callers run it before they move the value into the preset, because afterwards the value
// can no longer be read.
void NoteScriptPresetValue(const WFPreset& preset, const WFValue& value) {
  if (value.Type() != WFVT_str || (value.name != "Tagged Export File" && value.name != "Export File Name")) return;
  if (!preset.Parent() || preset.Parent()->Type() != "Exporters") return;
  if (const std::optional<std::string> file = value.AsText(); file && !file->empty()) RememberChosenExportFile(*file);
}

// Conversions ---------------------------------------------------------------------------------------------------------

TslPtr PresetValueToTessel(TslInterp& interp, const WFValue* value, int line) {
  // GetValue's result can be passed straight in: a name without a value arrives as a null pointer
  // and reads as null in the script.
  if (!value) return nullptr;
  switch (value->Type()) {
    case WFVT_missing:
    case WFVT_null: return nullptr;
    case WFVT_dbl: return NewDoubleThing(interp, value->AsDouble().value_or(0), line);
    case WFVT_str: return NewStringThing(interp, value->AsText().value_or(""), line);
    case WFVT_rgb: return NewDoubleThing(interp, value->AsColor().value_or(0), line);
    case WFVT_json: return NewStringThing(interp, value->AsText(WFVT_json).value_or(""), line);
    // Handed over as text because a double holds whole numbers exactly only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    case WFVT_i64: return NewStringThing(interp, std::to_string(value->AsInt64().value_or(0)), line);
    case WFVT_pnt: return NewPointThing(interp, value->AsPoint().value_or(MvPoint{}), line);
    case WFVT_vec: return NewVectorThing(interp, value->AsVector().value_or(Vector{}), line);
    // These two have no script type of their own here, so they become plain number lists. Assigned
    // back without a type name, their lengths of 4 and 8 select the same types again.
    case WFVT_rect:
    case WFVT_octet: return NumberList(interp, value->Components(), line);
    case WFVT_xform: return NewTransformThing(interp, value->AsTransform().value_or(Transform{}), line);
    case WFVT_hwnd: {
      // Large enough for any 64-bit value: "0x", 16 hex digits and the terminator take 19
      // characters. A value of 255 gives "0xff".
      char text[32];
      std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value->AsWindow().value_or(0)));
      return NewStringThing(interp, text, line);
    }
  }
  return interp.RunTimeError("Unknown type WF_to_Tessel", line);
}

// The script value's kind decides the conversion. A type name matters for strings, numbers and
// lists only; transforms, vectors and points ignore it. Null and statement values become a null
// value without an error.
WFValue TesselToPresetValue(TslInterp& interp, std::string_view name, const TslPtr& value, std::string_view typeName,
                            int line) {
  if (!value) return NullValue(name);
  switch (value->ValueKind()) {
    case KIND_STATEMENT: return NullValue(name);
    case KIND_STRING: {
      // A string is the one kind that can be turned into any named type, since its text is parsed
      // as that type; without a type name it stays a string.
      const WFValueType type = typeName.empty() ? WFVT_str : WFValueTypeFromName(typeName);
      return WFValue::InitFromText(name, value->ToString(), type);
    }
    case KIND_NUMBER:
      // A number fits only the types "dbl" and "rgb". Any other type name is reported and yields
      // null rather than a number under the wrong type.
      if (!typeName.empty() && typeName != "dbl" && typeName != "rgb") {
        interp.RunTimeError("Unusable Tessel type for double preset value", line);
        return NullValue(name);
      }
      return WFValue::Number(name, value->ToDouble());
    case KIND_LIST: return ListToPresetValue(interp, name, *value, typeName, line);
    case KIND_TRANSFORM: return WFValue::Xform(name, AsTransform(value).value_or(Transform{}));
    case KIND_VECTOR: return WFValue::Vec(name, AsVector(value).value_or(Vector{}));
    case KIND_POINT: return WFValue::Point(name, AsPoint(value).value_or(MvPoint{}));
    default: interp.RunTimeError("Unusable type for a preset value", line); return NullValue(name);
  }
}

TslPtr NewPresetHandle(TslInterp& interp, const WFPreset* preset, int line) {
  if (!preset) return nullptr;
  return new WFPresetThing(interp, preset->Uid(), line);
}

// Finds the preset that holds a script's settings. For the scene source, a stored preset named by
// presetUid wins while it still exists; if it is gone, the search goes on as if none had been set.
// Otherwise the path is source, "Current" preset, script category, script name. Without `create` a
// level that is absent ends in null.
WFPreset* TslInterp::FindDialogPreset(int bucket, bool create) {
  WFPresetStore& store = PresetStore();
  if (bucket == WFSRC_SCENE && presetUid) {
    if (WFPreset* preset = store.FindByUid(presetUid)) return preset;
  }
  // The lookups below start at the source's own preset, so an unknown bucket has to stop here.
  if (!store.Source(bucket)) return nullptr;
  // Only a call that makes the script's node makes the levels above it: nothing else makes them, and the first values
  // a script keeps would otherwise have nowhere to go. A find-only call changes nothing.
  WFPreset* current = store.FindChild(store.Source(bucket), kCurrentPresetName, kCompletePresetType, !create);
  // A script without a category has no place in the tree: category stays null and is passed on as
  // the parent of the last lookup.
  WFPreset* category =
      scriptCategory.empty() ? nullptr : store.FindChildOfType(current, scriptCategory, scriptCategory, !create);
  return store.FindChildOfType(category, scriptName, scriptName, !create);
}

WFPreset* TaskPreset(TslInterp& interp, int source, bool findOnly) {
  // Asked by a script at any time: the levels it lacks are made in a transaction of its own when none is open. The
  // levels above the script's own node ("Current" and the script kind's node) are made whatever the flag; only the
  // script's own node waits for a call that may create it.
  PresetEdit edit;
  WFPreset* task = nullptr;
  if (!findOnly) {
    task = interp.FindDialogPreset(source, true);
  } else if (source == WFSRC_SCENE && interp.presetUid && PresetStore().FindByUid(interp.presetUid)) {
    // While the stored preset exists, FindDialogPreset returns it at once and never gets to
    // "Current", so this branch creates no levels. Testing it here keeps the branch below from
    // making levels that this run doesn't use.
    task = interp.FindDialogPreset(source, false);
  } else if (WFPresetStore& store = PresetStore(); store.Source(source)) {
    // The last argument means find only: false makes "Current" and the category where they are
    // missing, and true on the script's own node leaves that one alone.
    WFPreset* current = store.FindChild(store.Source(source), kCurrentPresetName, kCompletePresetType, false);
    WFPreset* category = interp.scriptCategory.empty()
                             ? nullptr
                             : store.FindChildOfType(current, interp.scriptCategory, interp.scriptCategory, false);
    task = store.FindChildOfType(category, interp.scriptName, interp.scriptName, true);
  }
  edit.Accept();
  return task;
}

// Handles -------------------------------------------------------------------------------------------------------------

double WFPresetRefThing::Compare(TslRef& other) {
  // The cast is to the shared base, so a preset handle and a list handle with the same ID compare
  // as 0. Other IDs give their difference, 12 against 10 giving 2, and a value that isn't a preset
  // handle gives 1.
  const auto* handle = dynamic_cast<WFPresetRefThing*>(&other);
  return handle ? double(uid - handle->uid) : 1;
}

WFPreset* WFPresetRefThing::Preset(bool report) const {
  // The pointer is meant for the current access only. Callers must test it even with `report` set,
  // because reporting the error doesn't replace the null result.
  WFPreset* preset = PresetStore().FindByUid(uid);
  if (!preset && report) interp.RunTimeError(kDeleted, 0);
  return preset;
}

namespace {

using PresetAttribute = TslPtr (*)(TslInterp&, WFPreset&, int line);

TslPtr Number(TslInterp& interp, double number, int line) { return NewDoubleThing(interp, number, line); }
TslPtr Text(TslInterp& interp, std::string text, int line) { return NewStringThing(interp, std::move(text), line); }

// Pairs a name that scripts read on a preset handle with its getter. The lambdas capture nothing,
// so they convert to plain function pointers and the table can be constexpr.
struct HandleAttribute {
  std::string_view name;
  PresetAttribute get;
};

// These names are looked up before the preset's values, so a value called "nm" can't be read on
// the handle itself; it is still reached through "value", which goes to the value list. Yes or no
// answers are given as 1 or 0, and IDs as text so that no digits are lost.
constexpr HandleAttribute kHandleAttributes[] = {
    {"child", [](TslInterp& in, WFPreset& p, int l) -> TslPtr { return new WFPresetListThing(in, p.Uid(), l); }},
    {"value", [](TslInterp& in, WFPreset& p, int l) -> TslPtr { return new WFValueListThing(in, p.Uid(), l); }},
    {"parent", [](TslInterp& in, WFPreset& p, int l) { return NewPresetHandle(in, p.Parent(), l); }},
    {"isLocked", [](TslInterp& in, WFPreset& p, int l) { return Number(in, p.IsLocked(), l); }},
    {"isRoot", [](TslInterp& in, WFPreset& p, int l) { return Number(in, p.IsRoot(), l); }},
    {"isSource", [](TslInterp& in, WFPreset& p, int l) { return Number(in, p.Parent() && p.Parent()->IsRoot(), l); }},
    {"isLink", [](TslInterp& in, WFPreset& p, int l) { return Number(in, p.IsLink(), l); }},
    {"uniqueID", [](TslInterp& in, WFPreset& p, int l) { return Text(in, std::to_string(p.Uid()), l); }},
    {"nm", [](TslInterp& in, WFPreset& p, int l) { return Text(in, p.Name(), l); }},
    {"fullPathName", [](TslInterp& in, WFPreset& p, int l) { return Text(in, p.GetPath(), l); }},
    {"presetType", [](TslInterp& in, WFPreset& p, int l) { return Text(in, p.Type(), l); }},
    {"source",
     [](TslInterp& in, WFPreset& p, int l) {
       // A negative source index is looked up as 0, and a source that isn't found gives an empty
       // name.
       const WFPreset* source = PresetStore().Source(std::max(p.SourceIndex(), 0));
       return Text(in, source ? source->Name() : "", l);
     }},
    {"description", [](TslInterp& in, WFPreset& p, int l) { return Text(in, p.Description(), l); }},
    {"link",
     [](TslInterp& in, WFPreset& p, int l) { return NewPresetHandle(in, p.IsLink() ? p.ResolveLink() : nullptr, l); }},
    {"linkID", [](TslInterp& in, WFPreset& p, int l) { return Text(in, std::to_string(p.Link().linkID), l); }},
    {"linkPathName", [](TslInterp& in, WFPreset& p, int l) { return Text(in, p.Link().linkPathName, l); }},
    {"linkPresetType", [](TslInterp& in, WFPreset& p, int l) { return Text(in, p.Link().linkPresetType, l); }},
};

/// Replaces the first value of that name, or appends one.
void StoreValue(WFPreset& preset, WFValue value) {
  PresetEdit edit;
  NoteScriptPresetValue(preset, value);
  preset.SetValue(std::move(value));
  edit.Accept();
}

}  // namespace

TslPtr WFPresetThing::GetAttribute(std::string_view name, int atLine) {
  // "isValid" is the question whether the preset still exists, so a missing one must not raise an
  // error there; every other name reports it.
  WFPreset* preset = Preset(name != "isValid");
  if (name == "isValid") return NewDoubleThing(interp, preset != nullptr, atLine);
  if (!preset) return nullptr;
  for (const HandleAttribute& entry : kHandleAttributes) {
    if (entry.name == name) return entry.get(interp, *preset, atLine);
  }
  // A name that is neither in the table nor among the values reads as null without an error.
  return PresetValueToTessel(interp, preset->GetValue(name), atLine);
}

// A refusal is reported here, so the assignment counts as handled.
bool WFPresetThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  WFPreset* preset = Preset();
  if (!preset) return true;
  // Presets may be changed only where MayEditPresetsHere allows it, so this is tested before an
  // edit is opened.
  if (!MayEditPresetsHere()) return interp.RunTimeError(kPresetsOffMainThread, 0), true;
  PresetEdit edit;
  // Handled ahead of the lock test, since otherwise a locked preset could never be unlocked. The
  // number is rounded first: 0 unlocks, anything else locks.
  if (name == "isLocked" && value) {
    preset->SetLocked(RoundPresetNumber(value->ToDouble()) != 0);
    return edit.Accept(), true;
  }
  // Leaves without accepting the edit; nothing has been changed by then.
  if (preset->IsLocked()) return interp.RunTimeError(kLocked, 0), true;
  const auto* target = value.As<WFPresetThing>();
  if (value && name == "nm") {
    preset->SetName(value->ToString());
  } else if (value && name == "presetType") {
    preset->SetType(value->ToString());
  } else if (value && name == "description") {
    preset->SetDescription(value->ToString());
  } else if (name == "link" && target) {
    // The target is looked up by its ID again, as the handle holds no pointer; if it has been
    // deleted, SetLink receives null.
    preset->SetLink(PresetStore().FindByUid(target->uid));
  } else {
    // Every name not handled above becomes an ordinary value. A null assigned to such a name, or
    // even to "nm", arrives here too and is stored as a null value.
    WFValue converted = TesselToPresetValue(interp, name, value, {});
    NoteScriptPresetValue(*preset, converted);
    preset->SetValue(std::move(converted));
  }
  edit.Accept();
  return true;
}

// Child list ----------------------------------------------------------------------------------------------------------

namespace {
const WFPreset* ChildNamed(const WFPreset& preset, std::string_view name) {
  // Turns the negative index for "not found" into a null pointer, which NewPresetHandle in turn
  // makes a script null.
  const int found = preset.FindChildByName(name);
  return found < 0 ? nullptr : &preset.Child(found);
}
}  // namespace

// Any attribute name is taken as a child's name, so an unknown one gives null and no error.
// LookupKey answers the same way for keys.
TslPtr WFPresetListThing::GetAttribute(std::string_view name, int atLine) {
  const WFPreset* preset = Preset();
  return preset ? NewPresetHandle(interp, ChildNamed(*preset, name), atLine) : nullptr;
}

int WFPresetListThing::ElementCount() {
  const WFPreset* preset = Preset();
  // A deleted preset is reported and then counts as empty, so a loop over the list ends at once.
  return preset ? preset->ChildCount() : 0;
}

TslPtr WFPresetListThing::Element(int index, int atLine) {
  const WFPreset* preset = Preset();
  if (!preset) return nullptr;
  // With three children, positions 1 to 3 are valid and map to Child(0) to Child(2); 0 and 4 are
  // reported.
  if (index < 1 || index > preset->ChildCount()) return interp.RunTimeError("child preset index out of range", atLine);
  return NewPresetHandle(interp, &preset->Child(index - 1), atLine);
}

TslPtr WFPresetListThing::LookupKey(std::string_view key, int atLine) {
  const WFPreset* preset = Preset();
  return preset ? NewPresetHandle(interp, ChildNamed(*preset, key), atLine) : nullptr;
}

// Value list ----------------------------------------------------------------------------------------------------------

TslPtr WFValueListThing::GetAttribute(std::string_view name, int atLine) {
  const WFPreset* preset = Preset();
  // Reads the stored values only. Names such as "nm" or "parent" have no special meaning here,
  // unlike on the preset handle.
  return preset ? PresetValueToTessel(interp, preset->GetValue(name), atLine) : nullptr;
}

bool WFValueListThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  WFPreset* preset = Preset();
  if (!preset) return true;
  if (!MayEditPresetsHere()) return interp.RunTimeError(kPresetsOffMainThread, 0), true;
  if (preset->IsLocked()) return interp.RunTimeError(kLocked, 0), true;
  // The script value is converted before StoreValue opens its edit. If the conversion reports an
  // error, the null value it returns is stored all the same.
  StoreValue(*preset, TesselToPresetValue(interp, name, value, {}));
  return true;
}

int WFValueListThing::ElementCount() {
  const WFPreset* preset = Preset();
  return preset ? preset->ValueCount() : 0;
}

TslPtr WFValueListThing::Element(int index, int atLine) {
  const WFPreset* preset = Preset();
  if (!preset) return nullptr;
  if (index < 1 || index > preset->ValueCount()) return interp.RunTimeError("child preset index out of range", atLine);
  return PresetValueToTessel(interp, &preset->Value(index - 1), atLine);
}

bool WFValueListThing::SetElement(int index, const TslPtr& value, TslRef&) {
  WFPreset* preset = Preset(false);
  // Looked up without a report, so that the script sees the message about assignment and not a
  // second one about access.
  if (!preset) return interp.RunTimeError(kDeletedAssign, 0), true;
  if (!MayEditPresetsHere()) return interp.RunTimeError(kPresetsOffMainThread, 0), true;
  if (index < 1 || index > preset->ValueCount()) return Error("value index out of range"), true;
  // Assignment by position changes the value but keeps its name. The name is copied because the
  // conversion needs it apart from the entry that is about to be replaced.
  const std::string name = preset->Value(index - 1).name;
  WFValue converted = TesselToPresetValue(interp, name, value, {});
  PresetEdit edit;
  // Has to come before the move in the next statement, which empties `converted`.
  NoteScriptPresetValue(*preset, converted);
  preset->ReplaceValue(index - 1, std::move(converted));
  edit.Accept();
  return true;
}

TslPtr WFValueListThing::LookupKey(std::string_view key, int atLine) {
  const WFPreset* preset = Preset();
  return preset ? PresetValueToTessel(interp, preset->GetValue(key), atLine) : nullptr;
}

bool WFValueListThing::SetKey(std::string_view key, const TslPtr& value, TslRef&) {
  WFPreset* preset = Preset(false);
  if (!preset) return interp.RunTimeError(kDeletedAssign, 0), true;
  if (!MayEditPresetsHere()) return interp.RunTimeError(kPresetsOffMainThread, 0), true;
  // Unlike assignment by position, a key that isn't there yet adds a new value.
  StoreValue(*preset, TesselToPresetValue(interp, key, value, {}));
  return true;
}
