/*
 * Keeps trees of named presets for scripts, each node with an ordered run of name/value pairs and
 * an ordered run of child presets, and turns such trees into JSON text and back. Script calls
 * arrive in FunEval, while attribute, key and element access go to the same two list objects that
 * a preset hands out, so a change made by one route shows through the others. Values and their
 * names sit in two parallel vectors, which must grow, shrink and reorder together. Scripts count
 * positions from 1 and the vectors from 0. Copying a preset or a list goes through one per-thread
 * stack, so that self-references end.
 */
#include "script/objects/mock_presets.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/base/json.h"
#include "core/prefs/wf_preset.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"

namespace {

// The cast to unsigned long long makes the argument fit "%llx" whatever the pointer width. The
// longest text, "0x" with 16 digits and the terminator, takes 19 of the 32 bytes.
std::string Address(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  return text;
}

// Orders things by address alone: two presets with equal names and values still differ, and 0
// comes back only for one and the same object.
double ByIdentity(const void* a, const void* b) { return a < b ? -1 : a > b ? 1 : 0; }

// Null for an empty value and for a value of another type. Code that walks a child list
// dereferences the result unchecked, so whatever adds to such a list must add a real preset.
MockPresetThing* AsPreset(const TslPtr& value) { return value ? dynamic_cast<MockPresetThing*>(value.Get()) : nullptr; }

bool IsString(const TslPtr& value) { return value.Is(KIND_STRING); }
bool IsNumber(const TslPtr& value) { return value.Is(KIND_NUMBER); }

/// Whether `inside` is `preset` or lies below it; guards against making a tree its own descendant.
// The presets and lists being copied on this thread. A copy that meets one of them again, through a value that
// holds its own preset or list, takes it by reference: copying it once more would never end.
std::vector<const TslRef*>& BeingCopied() {
  // One stack for each thread, so copies running on different threads don't take each other's
  // presets for their own.
  thread_local std::vector<const TslRef*> copying;
  return copying;
}

bool IsBeingCopied(const TslRef* thing) {
  const std::vector<const TslRef*>& copying = BeingCopied();
  return std::find(copying.begin(), copying.end(), thing) != copying.end();
}

// Removes the last entry, not a named one, so guards must end in the reverse order of their
// making, as locals of nested calls do. A copied guard would pop an entry belonging to an outer
// copy, hence the deleted copy operations.
struct CopyGuard {
  explicit CopyGuard(const TslRef* thing) { BeingCopied().push_back(thing); }
  ~CopyGuard() { BeingCopied().pop_back(); }
  CopyGuard(const CopyGuard&) = delete;
  CopyGuard& operator=(const CopyGuard&) = delete;
};

bool Contains(MockPresetThing& preset, const MockPresetThing* inside, int depth = 0) {
  if (&preset == inside) return true;
  // Beyond 1000 levels the answer is yes without looking further, which makes the caller refuse
  // the preset instead of recursing on.
  if (depth > 1000) return true;
  for (const TslPtr& child : preset.Children().presets)
    if (Contains(*AsPreset(child), inside, depth + 1)) return true;
  return false;
}

// Searches depth first, using `names` as the trail. On success it holds the escaped names from
// `from` down to `to`, both included; on failure the entry pushed here is popped again, so the
// caller's trail is as before. If the preset hangs in several places, the first in child order
// wins.
bool PathFrom(MockPresetThing& from, const MockPresetThing* to, std::vector<std::string>& names) {
  names.push_back(EscapePresetName(from.name));
  if (&from == to) return true;
  for (const TslPtr& child : from.Children().presets)
    if (PathFrom(*AsPreset(child), to, names)) return true;
  names.pop_back();
  return false;
}

// JSON.

std::optional<WFJObject> ValueToJson(const TslPtr& value) {
  // An empty value is not an unsupported one: it gets a default node, while std::nullopt is kept
  // for types that can't be written.
  if (!value) return WFJObject();
  const std::string type = value->TypeName();
  if (type == "Double") return WFJObject::Number(value->ToDouble());
  if (type == "String") return WFJObject::String(value->ToString());
  // Everything but numbers and strings is wrapped with its type name, which ValueFromJson needs to
  // tell the arrays apart. The point (3, 4) becomes the value [3, 4] with the type "Point".
  WFJObject typed = WFJObject::Assoc();
  WFJObject numbers = WFJObject::Array();
  if (type == "List") {
    // Element counts from 1. Elements that are neither numbers nor strings add nothing, so the
    // array can be shorter than the list.
    for (int index = 1; index <= value->ElementCount(); ++index) {
      const TslPtr element = value->Element(index, 0);
      if (element && std::string(element->TypeName()) == "Double")
        numbers.AppendNumber(element->ToDouble());
      else if (element && std::string(element->TypeName()) == "String")
        numbers.AppendString(element->ToString());
    }
  } else if (const auto point = type == "Point" ? AsPoint(value) : std::nullopt) {
    numbers.AppendNumber(point->x), numbers.AppendNumber(point->y);
  } else if (const auto vector = type == "Vector" ? AsVector(value) : std::nullopt) {
    numbers.AppendNumber(vector->x), numbers.AppendNumber(vector->y), numbers.AppendNumber(vector->z);
  } else if (const auto transform = type == "Transform" ? AsTransform(value) : std::nullopt) {
    // Twelve numbers, row after row: row 2, axis 1 lands at 2 * 3 + 1 = 7, where ValueFromJson
    // picks it up again as v[7].
    for (int row = 0; row < 4; ++row)
      for (int axis = 0; axis < 3; ++axis) numbers.AppendNumber((*transform)[row][axis]);
  } else {
    // Also reached when the type name matched but the conversion gave nothing, since each branch
    // above tests both.
    return std::nullopt;
  }
  typed.AddNode("value", std::move(numbers));
  typed.AddString("type", type);
  return typed;
}

// Recurses into the children with no depth limit of its own, so it relies on the tree having no
// cycle, which makeChild in FunEval guards. Empty "values" and "children" are left out, and
// ReadNode accepts their absence.
WFJObject PresetToJson(MockPresetThing& preset) {
  WFJObject node = WFJObject::Assoc();
  node.AddString("name", preset.name);
  const MockValueListThing& values = preset.Values();
  if (!values.items.empty()) {
    WFJObject written = WFJObject::Assoc();
    for (size_t index = 0; index < values.items.size(); ++index) {
      std::optional<WFJObject> value = ValueToJson(values.items[index]);
      if (!value) {
        preset.interp.RunTimeError("unsupported type for MockPreset.ToJSON()", preset.line);
        // The first unsupported value ends this preset's values. Those before it are still
        // written, and so are the children.
        break;
      }
      written.AddNode(values.names[index], std::move(*value));
    }
    node.AddNode("values", std::move(written));
  }
  if (!preset.Children().presets.empty()) {
    WFJObject children = WFJObject::Array();
    for (const TslPtr& child : preset.Children().presets) children.AppendNode(PresetToJson(*AsPreset(child)));
    node.AddNode("children", std::move(children));
  }
  return node;
}

/// The first `count` numbers of an array, or nothing when it has fewer or holds anything else there.
std::optional<std::vector<double>> Numbers(const WFJObject* array, size_t count) {
  // Only too few items fail; surplus ones are ignored. With a count of 2, [1, 2, 3] gives 1 and 2,
  // while [1] gives nothing.
  if (!array || array->Type() != WFJ_array || array->Items().size() < count) return std::nullopt;
  std::vector<double> numbers;
  for (size_t index = 0; index < count; ++index) {
    if (array->Items()[index].Type() != WFJ_dbl) return std::nullopt;
    numbers.push_back(array->Items()[index].AsNumber());
  }
  return numbers;
}

// Bare numbers and strings are read directly, anything else as a type/value pair. Null means that
// there is no value to store, and not each such case adds to `errors`: a pair typed "Null" or a
// value that doesn't fit its type gives null silently.
TslPtr ValueFromJson(TslInterp& interp, const WFJObject& node, std::string& errors, int line) {
  switch (node.Type()) {
    case WFJ_dbl: return NewDoubleThing(interp, node.AsNumber(), line);
    case WFJ_str: return NewStringThing(interp, node.AsString(), line);
    case WFJ_assoc: break;
    default: errors += "Expected type/value list as a value"; return nullptr;
  }
  const WFJObject* value = node.Find("value");
  if (!value) return nullptr;
  const WFJObject* type = node.Find("type", WFJ_str);
  if (!type) {
    errors += "Expected type/value list as a value";
    return nullptr;
  }
  const std::string& kind = type->AsString();
  if (kind == "Null") return nullptr;
  if (kind == "Double") return value->Type() == WFJ_dbl ? NewDoubleThing(interp, value->AsNumber(), line) : nullptr;
  if (kind == "String") return value->Type() == WFJ_str ? NewStringThing(interp, value->AsString(), line) : nullptr;
  if (kind == "List") {
    if (value->Type() != WFJ_array) return nullptr;
    std::vector<TslPtr> elements;
    // An element of the wrong kind is reported and skipped and the rest is kept: [1, [2], "a"]
    // gives a list of 1 and "a".
    for (const WFJObject& element : value->Items()) {
      if (element.Type() == WFJ_dbl)
        elements.push_back(NewDoubleThing(interp, element.AsNumber(), line));
      else if (element.Type() == WFJ_str)
        elements.push_back(NewStringThing(interp, element.AsString(), line));
      else
        errors += "Non-number in number array.\n";
    }
    return NewListFromChildren(interp, elements, line);
  }
  if (kind == "Point") {
    const auto n = Numbers(value, 2);
    return n ? NewPointThing(interp, {(*n)[0], (*n)[1]}, line) : nullptr;
  }
  if (kind == "Vector") {
    const auto n = Numbers(value, 3);
    return n ? NewVectorThing(interp, {(*n)[0], (*n)[1], (*n)[2]}, line) : nullptr;
  }
  if (kind == "Transform") {
    const auto n = Numbers(value, 12);
    if (!n) return nullptr;
    const auto& v = *n;
    return NewTransformThing(
        interp, Transform::FromRows({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, {v[9], v[10], v[11]}),
        line);
  }
  errors += "Unexpected type in JSON to MockPreset";
  return nullptr;
}

// Replaces the name but appends values and children to what the preset already holds, so only a
// fresh preset ends up with just the contents of the JSON. A node without a string "name" leaves
// the preset as it was.
void ReadNode(MockPresetThing& preset, const WFJObject& node, std::string& errors, int depth) {
  const WFJObject* name = node.Find("name", WFJ_str);
  if (node.Type() != WFJ_assoc || !name) {
    errors += "Not a mock preset file (no name).";
    return;
  }
  preset.name = name->AsString();
  if (const WFJObject* values = node.Find("values", WFJ_assoc)) {
    for (int index = 0; index < values->Count(); ++index) {
      const WFJObject& value = values->Items()[size_t(index)];
      if (value.Type() == WFJ_null) continue;
      TslPtr read = ValueFromJson(preset.interp, value, errors, preset.line);
      // Name and value are added together or not at all, which keeps the two vectors in step when
      // a value can't be read.
      if (read) {
        preset.Values().items.push_back(read);
        preset.Values().names.push_back(values->Keys()[size_t(index)]);
      }
    }
  }
  // The root has depth 0. A node at depth 1001 still gets its name and values, but its children
  // are not read, which bounds the recursion on deeply nested input.
  if (depth > 1000) return;
  if (const WFJObject* children = node.Find("children", WFJ_array)) {
    for (const WFJObject& element : children->Items()) {
      auto* child = new MockPresetThing(preset.interp, "", preset.line);
      // The child joins the list before it is read, so the list already holds it during the
      // recursion. If its node proves malformed it stays there with an empty name, and its
      // siblings are still read.
      preset.Children().presets.push_back(child);
      ReadNode(*child, element, errors, depth + 1);
    }
  }
}

}  // namespace

std::string MockPresetThing::Description() { return "MockPreset " + Address(this); }
std::string MockPresetListThing::Description() { return "MockPresetList " + Address(this); }
std::string MockValueListThing::Description() { return "MockValueList " + Address(this); }

// The member name plays no part. No argument makes a nameless preset and a single string names it;
// other arguments give null.
TslPtr MakeMockPresetThing::FunEval(std::string_view, const TslCall& call) {
  if (call.Count() == 0) return new MockPresetThing(interp, "", call.line);
  if (call.Count() == 1 && IsString(call[0])) return new MockPresetThing(interp, call.Text(0), call.line);
  return nullptr;
}

MockPresetThing::MockPresetThing(TslInterp& owner, std::string presetName, int atLine)
    : TslRef(owner, atLine),
      name(std::move(presetName)),
      children(new MockPresetListThing(owner, atLine)),
      values(new MockValueListThing(owner, atLine)) {}

// These casts are unchecked: `children` and `values` must go on pointing at the list types that
// the constructor gave them.
MockPresetListThing& MockPresetThing::Children() const { return static_cast<MockPresetListThing&>(*children); }
MockValueListThing& MockPresetThing::Values() const { return static_cast<MockValueListThing&>(*values); }

double MakeMockPresetThing::Compare(TslRef& other) { return ByIdentity(this, &other); }

double MockPresetThing::Compare(TslRef& other) { return ByIdentity(this, &other); }

// The three fixed names win over stored values, so a value called "nm" is read through Value("nm")
// or the value list instead. The lists are handed out themselves, not as copies, and an unknown
// name gives null.
TslPtr MockPresetThing::GetAttribute(std::string_view attribute, int atLine) {
  if (attribute == "child") return children;
  if (attribute == "value") return values;
  if (attribute == "nm") return NewStringThing(interp, name, atLine);
  const int found = Values().Find(attribute);
  return found < 0 ? nullptr : Values().items[size_t(found)];
}

bool MockPresetThing::SetAttribute(std::string_view attribute, const TslPtr& value, TslRef&) {
  if (attribute == "nm" && value) {
    name = value->ToString();
    return true;
  }
  // Assigning to a name not yet present adds a value, so scripts can create values by plain
  // assignment.
  Values().Set(attribute, value);
  return true;
}

// Copies the whole subtree. Meeting this preset again while it is being copied returns the
// original, so a value that refers back to its own preset refers, in the copy, to the original
// preset and not to the copy.
TslPtr MockPresetThing::Duplicate() {
  if (IsBeingCopied(this)) return this;
  const CopyGuard guard(this);
  // The values are cloned one by one below, not through the list's own Clone, so the list has to
  // be marked here. Otherwise a value holding this list would start another copy of it.
  const CopyGuard valuesGuard(values.Get());
  auto* copy = new MockPresetThing(interp, name, line);
  const MockValueListThing& own = Values();
  for (size_t index = 0; index < own.items.size(); ++index) {
    // Empty values are kept as empty entries so that every later value keeps its position and its
    // name.
    copy->Values().items.push_back(own.items[index] ? own.items[index]->Clone() : nullptr);
    copy->Values().names.push_back(own.names[index]);
  }
  for (const TslPtr& child : Children().presets) copy->Children().presets.push_back(AsPreset(child)->Duplicate());
  return copy;
}

// Tests the members by argument count: first those taking none, then those with a single argument,
// then the longer ones. A known name with arguments that no branch accepts falls through to
// NoSuchMember at the end.
TslPtr MockPresetThing::FunEval(std::string_view member, const TslCall& call) {
  MockPresetListThing& kids = Children();
  MockValueListThing& list = Values();
  const int count = call.Count();
  const auto childIndex = [&](const MockPresetThing* preset) {
    // Searches from the end, because the same preset may be added more than once. With the
    // children a, b, a the answer for a is 2, so ChildIndexOf gives 3 and RemoveChild takes out
    // the last one.
    for (int index = int(kids.presets.size()) - 1; index >= 0; --index)
      if (kids.presets[size_t(index)].Get() == preset) return index;
    return -1;
  };
  // A given preset is added by reference, so one preset can hang under several parents and a
  // change shows in all of them. Any other value is turned into text that names a new preset. Null
  // means refusal: the given preset is this one, contains it, or is too deep to check. The
  // argument must not be empty, as it is dereferenced.
  const auto makeChild = [&](const TslPtr& given) -> TslPtr {
    if (MockPresetThing* preset = AsPreset(given)) {
      if (Contains(*preset, this)) return nullptr;
      return given;
    }
    return new MockPresetThing(interp, given->ToString(), call.line);
  };
  // Takes a script position, so subtract 1 only after this check has passed.
  const auto valueIndex = [&](int at) { return at >= 1 && at <= int(list.items.size()); };

  if (member == "NChild") return call.Result(double(kids.presets.size()));
  if (member == "NValue") return call.Result(double(list.items.size()));
  if (member == "DeleteAllValues" && count == 0) {
    list.items.clear();
    list.names.clear();
    return nullptr;
  }
  if (member == "RemoveAllChildren" && count == 0) {
    kids.presets.clear();
    return nullptr;
  }
  if (member == "Duplicate" && count == 0) return Duplicate();
  if (member == "ToJSON" && count == 0) return call.Result(MockPresetToJson(*this));
  if (count == 1 && call.Has(0)) {
    const TslPtr& argument = call[0];
    if (member == "ChildIndexByName" && IsString(argument)) {
      for (size_t index = 0; index < kids.presets.size(); ++index)
        if (AsPreset(kids.presets[index])->name == call.Text(0)) return call.Result(double(index + 1));
      return call.Result(0.0);
    }
    if (member == "ChildByName" && IsString(argument)) return kids.Find(call.Text(0));
    // A preset that isn't a child gives -1 + 1 = 0, the same "not found" answer as
    // ChildIndexByName and ValueIndex.
    if (member == "ChildIndexOf" && AsPreset(argument)) return call.Result(double(childIndex(AsPreset(argument)) + 1));
    if (member == "FindByPathName") {
      MockPresetThing* at = this;
      // Starts among the children, so this preset's own name is not part of the path. Each step
      // takes the first child of that name and never goes back: of two children called "a", only
      // the first one's branch is searched.
      for (const std::string& part : SplitPresetPath(call.Text(0))) {
        at = at->Children().Find(part);
        if (!at) return nullptr;
      }
      return at;
    }
    if (member == "PathNameRelativeTo" && AsPreset(argument)) {
      std::vector<std::string> names;
      // The search runs from the argument down to this preset. For c inside b inside a,
      // c.PathNameRelativeTo(a) gives "a/b/c"; when the argument isn't above this preset, the text
      // is empty.
      if (!PathFrom(*AsPreset(argument), this, names)) return call.Result(std::string());
      std::string path;
      for (size_t k = 0; k < names.size(); ++k) path += (k ? "/" : "") + names[k];
      return call.Result(path);
    }
    if (member == "ValueIndex" && IsString(argument)) return call.Result(double(list.Find(call.Text(0)) + 1));
    if (member == "ValueName" && IsNumber(argument)) {
      if (!valueIndex(call.Int(0))) return call.Error("Name index out of range");
      return call.Result(list.names[size_t(call.Int(0) - 1)]);
    }
    if (member == "Value") {
      // The argument's type decides: the number 2 means the second value, the string "2" a value
      // of that name.
      if (IsNumber(argument)) {
        if (!valueIndex(call.Int(0))) return call.Error("Value index out of range");
        return list.items[size_t(call.Int(0) - 1)];
      }
      if (IsString(argument)) {
        const int found = list.Find(call.Text(0));
        if (found < 0) return call.Error("Value name not found");
        return list.items[size_t(found)];
      }
      return nullptr;
    }
    if (member == "DeleteValue") {
      int at = -1;
      if (IsNumber(argument)) {
        if (!valueIndex(call.Int(0))) return call.Error("invalid delete-value index");
        at = call.Int(0) - 1;
      } else if (IsString(argument)) {
        at = list.Find(call.Text(0));
        if (at < 0) return call.Error("invalid delete-value name");
      } else {
        return call.Error("Need index value or name string");
      }
      // Both vectors lose the same index; erasing from just one would give every later value its
      // neighbour's name.
      list.items.erase(list.items.begin() + at);
      list.names.erase(list.names.begin() + at);
      return nullptr;
    }
    if (member == "AddChild") {
      TslPtr child = makeChild(argument);
      if (!child) return call.Error("a preset can't be put inside itself");
      kids.presets.push_back(child);
      return child;
    }
    if (member == "RemoveChild") {
      if (!AsPreset(argument)) return call.Error("Argument must be a preset");
      const int at = childIndex(AsPreset(argument));
      if (at < 0) return call.Error("attempt to remove preset from non-parent");
      kids.presets.erase(kids.presets.begin() + at);
      return nullptr;
    }
    if (member == "RemoveChildByIndex" && IsNumber(argument)) {
      const int at = call.Int(0);
      if (at < 1 || at > int(kids.presets.size())) return call.Error("index to remove preset out of range");
      kids.presets.erase(kids.presets.begin() + (at - 1));
      return nullptr;
    }
    if (member == "FromJSON") {
      std::string errors;
      ReadMockPreset(*this, call.Text(0), errors);
      return nullptr;
    }
  }
  if (member == "FindNamedOrCreate" && (count == 1 || (count == 2 && call.Has(1))) && call.Has(0)) {
    if (MockPresetThing* found = kids.Find(call.Text(0))) return found;
    // A nonzero second argument asks for a lookup only, so a missing child gives null and nothing
    // is created.
    if (count == 2 && call.Int(1) != 0) return nullptr;
    TslPtr made = new MockPresetThing(interp, call.Text(0), call.line);
    kids.presets.push_back(made);
    return made;
  }
  if (member == "AddValue" && count >= 2 && call.Has(0) && call.Has(1)) {
    // Doesn't look for an existing entry, so names can repeat. Lookups by name then find the first
    // one, while SetValue with a name replaces instead of adding.
    list.names.push_back(call.Text(0));
    list.items.push_back(call[1]);
    return nullptr;
  }
  if (member == "AddValueBeforeIndex" && count == 3 && IsNumber(call[0]) && call.Has(1) && call.Has(2)) {
    const int at = call.Int(0);
    // The position must hold a value already, so this can't append or fill an empty list; AddValue
    // does that.
    if (!valueIndex(at)) return call.Error("invalid add-value index");
    list.names.insert(list.names.begin() + (at - 1), call.Text(1));
    list.items.insert(list.items.begin() + (at - 1), call[2]);
    return nullptr;
  }
  if (member == "SetValue" && count == 2 && call.Has(0)) {
    if (IsNumber(call[0])) {
      if (!valueIndex(call.Int(0))) return call.Error("invalid set-value index");
      list.items[size_t(call.Int(0) - 1)] = call[1];
    } else if (IsString(call[0])) {
      list.Set(call.Text(0), call[1]);
    } else {
      return call.Error("Need index value or name string");
    }
    return nullptr;
  }
  if (member == "ReplaceNameValue" && count == 3 && IsNumber(call[0]) && call.Has(1)) {
    if (!valueIndex(call.Int(0))) return call.Error("invalid set-value index");
    list.names[size_t(call.Int(0) - 1)] = call.Text(1);
    list.items[size_t(call.Int(0) - 1)] = call[2];
    return nullptr;
  }
  if (member == "AddChildBeforeIndex" && count == 2 && IsNumber(call[0]) && call.Has(1)) {
    const int at = call.Int(0);
    // One past the end is allowed here and appends: with 3 children, positions 1 to 4 are valid,
    // and an empty list accepts 1.
    if (at < 1 || at > int(kids.presets.size()) + 1) return call.Error("index to add preset out of range");
    TslPtr child = makeChild(call[1]);
    if (!child) return call.Error("a preset can't be put inside itself");
    kids.presets.insert(kids.presets.begin() + (at - 1), child);
    return child;
  }
  return call.NoSuchMember();
}

// The lists.

double MockPresetListThing::Compare(TslRef& other) { return ByIdentity(this, &other); }

// The first child of that name wins. The bare pointer is good only as long as something, such as
// this list, holds the preset.
MockPresetThing* MockPresetListThing::Find(std::string_view name) const {
  for (const TslPtr& preset : presets)
    if (AsPreset(preset)->name == name) return AsPreset(preset);
  return nullptr;
}

TslPtr MockPresetListThing::Element(int index, int atLine) {
  if (index < 1 || index > int(presets.size())) return interp.RunTimeError("child preset index out of range", atLine);
  return presets[size_t(index - 1)];
}

TslPtr MockPresetListThing::LookupKey(std::string_view key, int) { return Find(key); }
TslPtr MockPresetListThing::GetAttribute(std::string_view name, int) { return Find(name); }

TslPtr MockPresetListThing::Clone() {
  // Marks the list while its presets are cloned, so a value deep inside that refers to this list
  // gets the original back and the recursion ends.
  if (IsBeingCopied(this)) return this;
  const CopyGuard guard(this);
  auto* copy = new MockPresetListThing(interp, line);
  for (const TslPtr& preset : presets) copy->presets.push_back(preset->Clone());
  return copy;
}

double MockValueListThing::Compare(TslRef& other) { return ByIdentity(this, &other); }

// Compares exactly, case included, and gives the 0-based index of the first match or -1; callers
// add 1 for scripts.
int MockValueListThing::Find(std::string_view name) const {
  for (size_t index = 0; index < names.size(); ++index)
    if (names[index] == name) return int(index);
  return -1;
}

// Replaces the first entry of that name in place, keeping its position, or appends a new one.
// Setting an empty value doesn't delete: the name stays, with null as its value.
void MockValueListThing::Set(std::string_view name, const TslPtr& value) {
  if (const int found = Find(name); found >= 0) {
    items[size_t(found)] = value;
  } else {
    names.emplace_back(name);
    items.push_back(value);
  }
}

TslPtr MockValueListThing::Element(int index, int atLine) {
  if (index < 1 || index > int(items.size())) return interp.RunTimeError("child preset index out of range", atLine);
  return items[size_t(index - 1)];
}

// Replaces existing entries only and never grows the list. An index outside 1 to the size is
// reported, changes nothing and still answers true.
bool MockValueListThing::SetElement(int index, const TslPtr& value, TslRef&) {
  if (index < 1 || index > int(items.size())) {
    interp.RunTimeError("value index out of range", line);
    return true;
  }
  items[size_t(index - 1)] = value;
  return true;
}

// Null stands both for a missing name and for a stored empty value; Find tells the two apart.
TslPtr MockValueListThing::LookupKey(std::string_view key, int) {
  const int found = Find(key);
  return found < 0 ? nullptr : items[size_t(found)];
}

bool MockValueListThing::SetKey(std::string_view key, const TslPtr& value, TslRef&) {
  Set(key, value);
  return true;
}

// Attributes and keys are the same here, with no reserved names, so "nm", "child" and "value"
// reach ordinary values, unlike on the preset itself.
TslPtr MockValueListThing::GetAttribute(std::string_view name, int line) { return LookupKey(name, line); }

bool MockValueListThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) {
  return SetKey(name, value, owner);
}

TslPtr MockValueListThing::Clone() {
  if (IsBeingCopied(this)) return this;
  const CopyGuard guard(this);
  auto* copy = new MockValueListThing(interp, line);
  // Names are copied in one go and values one at a time, with null entries kept, so both vectors
  // end up equally long.
  copy->names = names;
  for (const TslPtr& item : items) copy->items.push_back(item ? item->Clone() : nullptr);
  return copy;
}

std::string MockPresetToJson(MockPresetThing& preset) {
  std::string text;
  WFJSONwrite(PresetToJson(preset), text);
  return text + "\n";
}

// Messages are appended to `errors`, so one string can collect several reads. Text that doesn't
// parse leaves the preset untouched, but a problem found further down, in ReadNode, is only noted:
// whatever could be read stays in the preset.
void ReadMockPreset(MockPresetThing& preset, std::string_view json, std::string& errors) {
  std::string error;
  const std::optional<WFJObject> root = WFJSONread(json, &error);
  if (!root) {
    errors += error;
    return;
  }
  ReadNode(preset, *root, errors, 0);
}
