/*
 * Turns a parsed YAML tree into script values and lets the YAML writer walk script values through
 * ValueNode. Reading ends in FromTree, which recurses to fill lists, after ToScript has sorted out
 * failures. Writing wraps the root value at depth 0; each item's node is one level deeper and
 * shares one record of the report line and the stop.
 */
#include "script/lang/yaml_values.h"

#include <memory>

#include "core/base/files.h"
#include "core/base/yaml.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"

namespace {

constexpr int kDeepest = 500;

TslPtr FromTree(TslInterp& interp, const WFJObject& node, int line) {
  switch (node.Type()) {
    case WFJ_null: return nullptr;
    case WFJ_dbl: return NewDoubleThing(interp, node.AsNumber(), line);
    case WFJ_bool: return NewBooleanThing(interp, node.AsBool(), line);
    case WFJ_str: return NewStringThing(interp, node.AsString(), line);
    case WFJ_array:
    case WFJ_assoc: break;
  }
  auto* list = new ListThing(interp, line);
  // A new object has a count of zero. Holding it while it is filled keeps a passing reference from
  // deleting it.
  const TslPtr held = list;
  for (int i = 0; i < node.Count(); ++i) {
    std::optional<std::string> name;
    if (node.Type() == WFJ_assoc) name = node.Keys()[size_t(i)];
    list->AddNamed(std::move(name), FromTree(interp, node.Items()[size_t(i)], line));
  }
  return held;
}

// An empty result with an empty error text gives null silently; only a failure with a message is
// reported.
TslPtr ToScript(TslInterp& interp, const std::optional<WFJObject>& documents, const std::string& error, int line) {
  if (!documents) {
    if (!error.empty()) interp.RunTimeError(error, line);
    return nullptr;
  }
  return FromTree(interp, *documents, line);
}

/// A script value as the YAML writer sees it. A mutable list can hold itself, so the writing stops, after one
/// report, where the nesting passes kDeepest.
struct ValueNode {
  // Shared by all nodes of one writing, so a stop set deep in the tree is seen at every level.
  struct Writing {
    int line;
    bool stopped = false;
  };

  const TslPtr& value;
  int depth;
  std::shared_ptr<Writing> writing;

  const KeyedList* List() const { return value.As<KeyedList>(); }
  std::string_view Type() const { return value ? value->TypeName() : ""; }

  YamlKind Kind() const {
    if (!value) return YamlKind::Null;
    if (Type() == "Double") return YamlKind::Number;
    if (Type() == "Boolean") return YamlKind::Boolean;
    if (Type() == "String") return YamlKind::Text;
    // A list at depth 500 is still written, one at 501 is not. Plain values are decided above, so
    // they are written at 501 too.
    return List() && depth <= kDeepest ? YamlKind::List : YamlKind::Unwritable;
  }
  double Number() const { return value->ToDouble(); }
  bool Boolean() const { return value->ToDouble() != 0; }
  std::string Text() const { return value->ToString(); }
  int Count() const { return List()->Count(); }
  // An empty dictionary has no names to count, so its flag is what marks it as keyed.
  bool Keyed() const {
    const auto* mutableList = value.As<MutableList>();
    return List()->NameCount() > 0 || (mutableList && mutableList->isDictionary);
  }
  std::string Name(int i) const { return List()->NameAt(i).value_or(""); }
  ValueNode Item(int i) const { return {List()->Item(i), depth + 1, writing}; }
  // Needs a value that is not null, which holds when Kind gave Unwritable. An unknown type does
  // not set stopped, so each such value gets its own report.
  void Unwritable() const {
    if (!List()) {
      value->interp.RunTimeError("Unknown object type in YAMLwrite, must be List, String, Double, or null",
                                 writing->line);
    } else if (!writing->stopped) {
      value->interp.RunTimeError("YAML nested too deeply", writing->line);
      writing->stopped = true;
    }
  }
  bool Stopped() const { return writing->stopped; }
};

}  // namespace

TslPtr YamlDecodeValue(TslInterp& interp, std::string_view text, int line) {
  std::string error;
  const std::optional<WFJObject> documents = YamlDecode(text, &error);
  return ToScript(interp, documents, error, line);
}

TslPtr YamlReadValueFile(TslInterp& interp, const std::string& path, int line) {
  std::string error;
  const std::optional<WFJObject> documents = YamlReadFile(path, &error);
  return ToScript(interp, documents, error, line);
}

std::string YamlEncodeValue(const TslPtr& value, int line) {
  return YamlEncodeNode(ValueNode{value, 0, std::make_shared<ValueNode::Writing>(ValueNode::Writing{line})});
}

// The result tells only about the file: a value that was reported as unwritable does not make it
// false.
bool YamlWriteValueFile(const TslPtr& value, const std::string& path, int line) {
  return WriteWholeFile(path, YamlEncodeValue(value, line));
}
