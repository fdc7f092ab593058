// The member functions of a preset handle. Reading members work on locked presets too; every other call, even one
// that fits no member, first meets the lock.
#include <cmath>

#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/preset_updater.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/objects/preset_edit.h"
#include "script/objects/preset_things.h"

namespace {

// What a window does with its entry in the view states of the store: write its state there, or restore it.
constexpr UINT kSaveViewStateMessage = 0xF1B;
constexpr UINT kRestoreViewStateMessage = 0xF1C;

// One row of a member table. A handler is a plain function pointer, so it can capture nothing and
// takes what it needs from the preset and the call. It runs once FindMember has matched the
// signature, which is why handlers read call[0] without counting the arguments.
struct Member {
  std::string_view name;
  /// As for TslCall::Matches.
  std::string_view signature;
  TslPtr (*run)(WFPreset& preset, const TslCall& call);
  /// The first argument must be a preset handle, not just any object.
  bool takesPresetHandle = false;
};

TslPtr Handle(const TslCall& call, const WFPreset* preset) { return NewPresetHandle(call.interp, preset, call.line); }

/// The preset of a handle argument; null, after the report, when it is no handle or its preset is gone.
WFPreset* PresetArgument(const TslCall& call, int i, std::string_view goneMessage) {
  // The handle carries a uid, not a pointer, so the preset is looked up afresh and one deleted
  // since then shows up as null here. Callers stop on null without a second report.
  const auto* handle = call[i].As<WFPresetThing>();
  if (!handle) return call.Error("Argument must be a preset");
  WFPreset* preset = PresetStore().FindByUid(handle->uid);
  if (!preset) call.Error(goneMessage);
  return preset;
}

/// A value by position (from 1) or by name: its index, -1 when absent or out of range, or nothing for another kind.
std::optional<int> ValueAt(const WFPreset& preset, const TslPtr& which) {
  if (which.Is(KIND_NUMBER)) {
    // Script positions start at 1 and the store's at 0: with three values, 1 gives 0 and 3 gives
    // 2, while 0 and 4 give -1.
    const int position = TslInteger(which->ToDouble());
    return position >= 1 && position <= preset.ValueCount() ? position - 1 : -1;
  }
  if (which.Is(KIND_STRING)) return preset.FindValue(which->ToString());
  return std::nullopt;
}

/// Reads a value by position or name, with the errors of ValueString, ValueType and ValueDescription.
const WFValue* NamedOrNumbered(const WFPreset& preset, const TslCall& call) {
  const std::optional<int> index = ValueAt(preset, call[0]);
  if (!index) return nullptr;
  if (*index < 0) return call.Error(call[0].Is(KIND_NUMBER) ? "Value index out of range" : "Value name not found");
  return &preset.Value(*index);
}

CloneMode CloneType(const TslCall& call, int i) {
  if (!call.Has(i)) return CloneMode::Deep;
  const std::string type = call.Text(i);
  if (type == "shallow") return CloneMode::NoChildren;
  if (type == "deep") return CloneMode::Deep;
  if (type == "self") return CloneMode::FollowLinks;
  call.Error("clone type must be shallow/deep/self");
  return CloneMode::Deep;
}

/// The child position of the BeforeIndex members: 0 or less appends.
int InsertPosition(const WFPreset& preset, const TslCall& call, int i) {
  const int position = call.Int(i);
  // A position past the end appends as well: with four children, 1 gives 0 and 4 gives 3, while 0,
  // -2 and 5 give -1.
  return position <= 0 || position > preset.ChildCount() ? -1 : position - 1;
}

// `from` is where the preset stands among the arguments, with the optional clone type right after
// it: Duplicate passes 0, and DuplicateBeforeIndex passes 1 because its index comes first.
TslPtr Duplicate(WFPreset& preset, const TslCall& call, int from, int position) {
  WFPreset* original = PresetArgument(call, from, "attempt to clone deleted preset");
  if (!original) return nullptr;
  const CloneMode mode = CloneType(call, from + 1);
  PresetEdit edit;
  // The clone is finished before AddChild runs, so a preset can be duplicated into itself without
  // the copy taking in the new child.
  WFPreset& copy = preset.AddChild(original->Clone(mode), position);
  edit.Accept();
  return Handle(call, &copy);
}

// Moves by copying: a deep clone goes in under the new parent and the old preset is taken out, so
// the handle returned is for the copy.
TslPtr Transfer(WFPreset& preset, const TslCall& call, int from, int position) {
  WFPreset* moving = PresetArgument(call, from, "attempt to adopt deleted preset");
  if (!moving) return nullptr;
  // A preset can't move into itself or below itself, and the master root and sources stay where they are.
  for (const WFPreset* above = &preset; above; above = above->Parent()) {
    // The walk starts at the target itself, so a transfer into itself is refused as well as one
    // into a descendant. Without this, removing `moving` would take the target out of the tree
    // with it.
    if (above == moving) return call.Error("attempt to adopt deleted preset");
  }
  // A source's top preset hangs from the master root, whose children everything else finds by their number.
  if (!moving->Parent() || !moving->Parent()->Parent()) return call.Error("attempt to adopt deleted preset");
  PresetEdit edit;
  // The clone and the parent pointer are both taken first, because `moving` must not be touched
  // once RemoveChild has run.
  WFPresetPtr copy = moving->Clone(CloneMode::Deep);
  WFPreset* parent = moving->Parent();
  parent->RemoveChild(moving->IndexInParent());
  // `position` was worked out before the removal, and when both parents are the same preset there
  // is now one child fewer, so it is checked against the present count.
  if (position > preset.ChildCount()) position = -1;
  WFPreset& moved = preset.AddChild(std::move(copy), position);
  edit.Accept();
  return Handle(call, &moved);
}

void SendWindowState(const WFPreset& preset, UINT message) {
  const WFValue* value = preset.GetValue("HWND");
  if (!value || value->Type() != WFVT_hwnd) return;
  const HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(value->AsWindow().value_or(0)));
  // A stored handle can outlive its window, hence IsWindow. SendMessage returns when the window
  // has handled the message, so the script waits for it.
  if (window && IsWindow(window)) SendMessage(window, message, 0, 0);
}

/// Writes a value by position or name, keeping the type of one it replaces unless a type is given.
TslPtr SetValue(WFPreset& preset, const TslCall& call) {
  // An unknown name adds a value and a known one is replaced, so setting by name works either way.
  // A position must already hold a value, and an argument that is neither number nor text is an
  // error.
  const std::optional<int> index = ValueAt(preset, call[0]);
  if (!index) return call.Error("Need index value or name string");
  const std::string typeName = call.Has(2) ? call.Text(2) : "";
  PresetEdit edit;
  if (*index < 0) {
    if (call[0].Is(KIND_NUMBER)) return call.Error("invalid set-value index");
    WFValue value = TesselToPresetValue(call.interp, call.Text(0), call[1], {}, call.line);
    NoteScriptPresetValue(preset, value);
    preset.AddValue(std::move(value));
  } else {
    // `old` refers into the preset, so its name and type are used in building the new value before
    // ReplaceValue overwrites it. The name comes from `old` because the script may have given a
    // position.
    const WFValue& old = preset.Value(*index);
    const std::string type = typeName.empty() ? WFValueTypeName(old.Type()) : typeName;
    WFValue value = TesselToPresetValue(call.interp, old.name, call[1], type, call.line);
    NoteScriptPresetValue(preset, value);
    preset.ReplaceValue(*index, std::move(value));
  }
  edit.Accept();
  return nullptr;
}

// These run before the lock test in FunEval, so a member that could change a locked preset doesn't
// belong here. The two finding members fit because they just search when the preset is locked.
const Member kReadingMembers[] = {
    {"ChildIndexByName", "s", [](WFPreset& p, const TslCall& c) { return c.Result(p.FindChildByName(c.Text(0)) + 1); }},
    {"ChildByName", "s",
     [](WFPreset& p, const TslCall& c) {
       const int found = p.FindChildByName(c.Text(0));
       return Handle(c, found < 0 ? nullptr : &p.Child(found));
     }},
    {"ChildIndexByType", "s",
     [](WFPreset& p, const TslCall& c) { return c.Result(p.FindLastChildOfType(c.Text(0)) + 1); }},
    {"ChildByType", "s",
     [](WFPreset& p, const TslCall& c) {
       const int found = p.FindLastChildOfType(c.Text(0));
       return Handle(c, found < 0 ? nullptr : &p.Child(found));
     }},
    {"ChildByIndex", "n",
     [](WFPreset& p, const TslCall& c) {
       const int position = c.Int(0);
       return Handle(c, position >= 1 && position <= p.ChildCount() ? &p.Child(position - 1) : nullptr);
     }},
    {"ChildIndexOf", "o",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       // Not tested for null: takesPresetHandle made FindMember check the type already. Dropping
       // that flag from the row would let another object reach the dereference below.
       const auto* handle = c[0].As<WFPresetThing>();
       const WFPreset* child = PresetStore().FindByUid(handle->uid);
       // 0 stands both for a preset that has gone and for one that hangs under a different parent;
       // the first child gives 1.
       return c.Result(child && child->Parent() == &p ? child->IndexInParent() + 1 : 0);
     },
     true},
    {"FindByPathName", "a", [](WFPreset& p, const TslCall& c) { return Handle(c, FindPresetByPath(p, c.Text(0))); }},
    {"PathNameRelativeTo", "o",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const auto* handle = c[0].As<WFPresetThing>();
       const WFPreset* ancestor = PresetStore().FindByUid(handle->uid);
       std::vector<const WFPreset*> chain;
       const WFPreset* at = &p;
       // Collects presets upwards and stops short of the ancestor: for C in A/B/C, asked relative
       // to A, the chain is C, B, and reading it backwards gives B/C.
       for (; at && at != ancestor; at = at->Parent()) chain.push_back(at);
       std::string path;
       // The path stays empty when the other preset isn't above this one, as the walk then ran off
       // the top. It does so too when that preset has gone: both pointers are null then, hence the
       // second test.
       if (at && ancestor) {
         for (auto it = chain.rbegin(); it != chain.rend(); ++it)
           path += (path.empty() ? "" : "/") + EscapePresetName((*it)->Name());
       }
       return c.Result(path);
     },
     true},
    {"IsMatchToLinkFrom", "o",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const auto* handle = c[0].As<WFPresetThing>();
       switch (p.LinkMatch(PresetStore().FindByUid(handle->uid))) {
         case LinkMatchKind::Strong: return c.Result(2);
         case LinkMatchKind::Weak: return c.Result(1);
         case LinkMatchKind::None: break;
       }
       return c.Result(0);
     },
     true},
    {"ValueIndex", "s", [](WFPreset& p, const TslCall& c) { return c.Result(p.FindValue(c.Text(0)) + 1); }},
    {"ValueName", "n",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const int position = c.Int(0);
       if (position < 1 || position > p.ValueCount()) return c.Error("Name index out of range");
       return c.Result(p.Value(position - 1).name);
     }},
    {"Value", "a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const std::optional<int> index = ValueAt(p, c[0]);
       if (!index) return nullptr;
       // An unknown name quietly gives nothing, so a script can use Value to ask whether a name is
       // there; a position out of range is an error. ValueString, ValueType and ValueDescription
       // report both.
       if (*index < 0) return c[0].Is(KIND_NUMBER) ? c.Error("Value index out of range") : nullptr;
       return PresetValueToTessel(c.interp, &p.Value(*index), c.line);
     }},
    {"ValueString", "a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const WFValue* value = NamedOrNumbered(p, c);
       return value ? c.Result(value->FormatText(value->Type())) : nullptr;
     }},
    {"ValueType", "a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const WFValue* value = NamedOrNumbered(p, c);
       return value ? c.Result(std::string(WFValueTypeName(value->Type()))) : nullptr;
     }},
    {"ValueDescription", "a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const WFValue* value = NamedOrNumbered(p, c);
       return value ? c.Result(value->tooltip) : nullptr;
     }},
    {"SaveToFile", "a|n",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       if (!MayWriteFile(c.interp, c.Text(0))) return nullptr;
       std::string error;
       const int64_t uid[] = {p.Uid()};
       // A negative SourceIndex is turned into source 0. What goes wrong in the writing comes back
       // to the script as the returned text, not as a run-time error.
       PresetStore().WritePresetFile(PresetLinkMode::Export, std::max(p.SourceIndex(), 0), c.Text(0), uid, error,
                                     c.Has(1) && c.Number(1) != 0);
       return c.Result(error);
     }},
    {"SaveToString", "|a",
     [](WFPreset& p, const TslCall& c) {
       const int64_t uid[] = {p.Uid()};
       return c.Result(PresetStore().WritePresetsText(PresetLinkMode::Export, std::max(p.SourceIndex(), 0), uid));
     }},
    {"FindOrCreate", "aa|n",
     [](WFPreset& p, const TslCall& c) {
       // A locked preset forces a plain search whatever the third argument says. On an unlocked
       // one, a third argument other than 0 does the same, and a search that finds nothing hands
       // null to Handle.
       const bool findOnly = p.IsLocked() || (c.Has(2) && c.Number(2) != 0);
       PresetEdit edit;
       WFPreset* found = PresetStore().FindChildOfType(&p, c.Text(0), c.Text(1), findOnly);
       edit.Accept();
       return Handle(c, found);
     }},
    {"FindNamedOrCreate", "aa|a",
     [](WFPreset& p, const TslCall& c) {
       const bool findOnly = p.IsLocked() || (c.Has(2) && c.Number(2) != 0);
       PresetEdit edit;
       WFPreset* found = PresetStore().FindChild(&p, c.Text(0), c.Text(1), findOnly);
       edit.Accept();
       return Handle(c, found);
     }},
};

// Handlers here rely on FunEval having passed the lock and thread tests and don't repeat them.
const Member kChangingMembers[] = {
    {"AddChild", "aa",
     [](WFPreset& p, const TslCall& c) {
       PresetEdit edit;
       WFPreset& child = p.NewChild(c.Text(0), c.Text(1));
       edit.Accept();
       return Handle(c, &child);
     }},
    {"AddChildBeforeIndex", "aaa",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       // The row's signature is loose so that arguments in the wrong order get this message
       // instead of falling through to NoSuchMember.
       if (!c.Matches("nss")) return c.Error("Args must go index/name/type");
       PresetEdit edit;
       WFPreset& child = p.AddChild(std::make_unique<WFPreset>(c.Text(1), c.Text(2)), InsertPosition(p, c, 0));
       edit.Accept();
       return Handle(c, &child);
     }},
    {"Duplicate", "a|a", [](WFPreset& p, const TslCall& c) { return Duplicate(p, c, 0, -1); }},
    {"DuplicateBeforeIndex", "aa|a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       if (!c[0].Is(KIND_NUMBER)) return c.Error("Args must go index/preset(/clonetype)");
       return Duplicate(p, c, 1, InsertPosition(p, c, 0));
     }},
    {"Transfer", "a", [](WFPreset& p, const TslCall& c) { return Transfer(p, c, 0, -1); }},
    {"TransferBeforeIndex", "aa",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       if (!c[0].Is(KIND_NUMBER)) return c.Error("Args must go index/preset");
       return Transfer(p, c, 1, InsertPosition(p, c, 0));
     }},
    {"RemoveChild", "a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       WFPreset* child = PresetArgument(c, 0, "attempt to adopt deleted preset");
       if (!child) return nullptr;
       // IndexInParent counts within the child's own parent, so without this test that index would
       // be used on this preset and remove an unrelated child.
       if (child->Parent() != &p) return c.Error("attempt to remove preset from non-parent");
       PresetEdit edit;
       p.RemoveChild(child->IndexInParent());
       edit.Accept();
       return nullptr;
     }},
    {"RemoveChildByIndex", "a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const int position = c.Int(0);
       if (position < 1 || position > p.ChildCount()) return c.Error("index to remove preset out of range");
       PresetEdit edit;
       p.RemoveChild(position - 1);
       edit.Accept();
       return nullptr;
     }},
    {"RemoveAllChildren", "",
     [](WFPreset& p, const TslCall&) -> TslPtr {
       PresetEdit edit;
       // Goes from the last child down so that the remaining indexes don't shift. Counting up over
       // A, B, C would remove A at 0, then C at 1, and stop with B left.
       for (int i = p.ChildCount() - 1; i >= 0; --i) p.RemoveChild(i);
       edit.Accept();
       return nullptr;
     }},
    {"MoveChild", "aa",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const int from = TslTruncate(c.Number(0)), to = TslTruncate(c.Number(1));
       // Positions outside the children move nothing.
       if (from < 1 || from > p.ChildCount() || to < 1 || to > p.ChildCount()) return nullptr;
       PresetEdit edit;
       p.MoveChild(from - 1, to - 1);
       edit.Accept();
       return nullptr;
     }},
    {"DeleteValue", "?",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const std::optional<int> index = ValueAt(p, c[0]);
       if (!index) return c.Error("Need index value or name string");
       // Deleting a name that isn't there does nothing, so a script needn't look first; a bad
       // position is an error.
       if (*index < 0) return c[0].Is(KIND_NUMBER) ? c.Error("invalid delete-value index") : nullptr;
       PresetEdit edit;
       p.DeleteValue(*index);
       edit.Accept();
       return nullptr;
     }},
    {"DeleteAllValues", "",
     [](WFPreset& p, const TslCall&) -> TslPtr {
       PresetEdit edit;
       for (int i = p.ValueCount() - 1; i >= 0; --i) p.DeleteValue(i);
       edit.Accept();
       return nullptr;
     }},
    {"AddValue", "aa|a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       WFValue value = TesselToPresetValue(c.interp, c.Text(0), c[1], c.Text(2), c.line);
       PresetEdit edit;
       NoteScriptPresetValue(p, value);
       p.AddValue(std::move(value));
       edit.Accept();
       return nullptr;
     }},
    {"AddValueBeforeIndex", "aaa|a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const int position = c.Int(0);
       // The position must hold a value already: with two values, 1 and 2 are taken and 3 is
       // refused, and an empty preset refuses every position, so appending is left to AddValue.
       if (position < 1 || position > p.ValueCount()) return c.Error("invalid add-value index");
       WFValue value = TesselToPresetValue(c.interp, c.Text(1), c[2], c.Text(3), c.line);
       PresetEdit edit;
       NoteScriptPresetValue(p, value);
       p.InsertValue(position - 1, std::move(value));
       edit.Accept();
       return nullptr;
     }},
    {"SetValue", "aa|a", SetValue},
    {"ReplaceNameValue", "aaa|a",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const int position = c.Int(0);
       if (position < 1 || position > p.ValueCount()) return c.Error("invalid set-value index");
       const std::string type = c.Has(3) ? c.Text(3) : WFValueTypeName(p.Value(position - 1).Type());
       WFValue value = TesselToPresetValue(c.interp, c.Text(1), c[2], type, c.line);
       PresetEdit edit;
       NoteScriptPresetValue(p, value);
       p.ReplaceValue(position - 1, std::move(value));
       edit.Accept();
       return nullptr;
     }},
    {"SetValueDescription", "aa",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const std::optional<int> index = ValueAt(p, c[0]);
       if (!index) return c.Error("Need index value or name string");
       if (*index < 0)
         return c.Error(c[0].Is(KIND_NUMBER) ? "invalid set-value-description index"
                                             : "invalid set-value-description name");
       // Works on a whole copy and swaps it in, so the name, type and content stay as they were.
       // It isn't noted as a script's value, since nothing but the description differs.
       WFValue value = p.Value(*index);
       value.tooltip = c.Text(1);
       PresetEdit edit;
       p.ReplaceValue(*index, std::move(value));
       edit.Accept();
       return nullptr;
     }},
    {"UpdateEngine", "???",
     [](WFPreset& p, const TslCall& c) -> TslPtr {
       const int source = c.Has(0) ? WFSourceFromName(c.Text(0)) : p.SourceIndex();
       const WFPreset* instructions = nullptr;
       if (c.Has(1)) {
         if (const auto* handle = c[1].As<WFPresetThing>()) {
           // Null when that preset has gone, which Run then sees just as if no instructions were
           // given.
           instructions = PresetStore().FindByUid(handle->uid);
         } else {
           c.Error("Update 2nd arg s.b. a preset");
         }
       }
       const double version = c.Has(2) ? c.Number(2) : kPresetVersion;
       PresetEdit edit;
       const int applied = WFUpdater::Run(p, source, instructions, version);
       edit.Accept();
       return c.Result(applied);
     }},
};

// Gives the first row whose name, signature and, where asked for, handle type fit. A misfit isn't
// reported: the search goes on, so one name may have several rows with different signatures.
const Member* FindMember(std::span<const Member> table, std::string_view name, const TslCall& call) {
  for (const Member& member : table) {
    if (member.name != name || !call.Matches(member.signature)) continue;
    if (!member.takesPresetHandle || call[0].As<WFPresetThing>()) return &member;
  }
  return nullptr;
}

}  // namespace

// The order of the tests decides what a script is told. A reading member called with arguments
// that don't fit falls through to the later tests: a locked preset then gives the lock error, and
// an unlocked one ends in NoSuchMember. NChild, NValue and the window restore answer before this,
// whatever arguments they get.
TslPtr WFPresetThing::FunEval(std::string_view name, const TslCall& call) {
  WFPreset* preset = Preset();
  if (!preset) return nullptr;
  if (name == "NChild") return call.Result(preset->ChildCount());
  if (name == "NValue") return call.Result(preset->ValueCount());
  if (name == "LoadWindowStateFromPreset") {
    SendWindowState(*preset, kRestoreViewStateMessage);
    return nullptr;
  }
  // Finding may create, which is a change.
  const bool finds = name == "FindOrCreate" || name == "FindNamedOrCreate";
  // Tested ahead of the reading table because both members open a PresetEdit even when they just
  // search, and a worker doing so while the run holds the store would wait for ever. The other
  // reading members open none and stay usable there.
  if (finds && !MayEditPresetsHere()) return call.Error(kPresetsOffMainThread);
  if (const Member* member = FindMember(kReadingMembers, name, call)) return member->run(*preset, call);
  if (preset->IsLocked()) return interp.RunTimeError("Attempting to change an isLocked preset", 0);
  if (!MayEditPresetsHere()) return call.Error(kPresetsOffMainThread);
  // Like the load, the save takes any arguments and ignores them.
  if (name == "SaveWindowStateToPreset") {
    SendWindowState(*preset, kSaveViewStateMessage);
    return nullptr;
  }
  if (const Member* member = FindMember(kChangingMembers, name, call)) return member->run(*preset, call);
  return call.NoSuchMember();
}
