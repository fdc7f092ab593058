// The YAML subset that scripts read and write, to and from the JSON tree: block and flow collections and plain and
// quoted scalars, but no comments, block scalars, anchors or tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

/// An array with one entry for each document. On failure answers nothing and assigns `error` "at YAML line N: ...".
std::optional<WFJObject> YamlDecode(std::string_view text, std::string* error = nullptr);
/// An unreadable file answers nothing and leaves `error` alone.
std::optional<WFJObject> YamlReadFile(const std::string& path, std::string* error = nullptr);

/// An array is written as one document for each entry, anything else as a single document.
std::string YamlEncode(const WFJObject& value);
bool YamlWriteFile(const WFJObject& value, const std::string& path);

bool YamlIsNumber(std::string_view text);

// The writer, for values of any source.

enum class YamlKind { Null, Number, Boolean, Text, List, Unwritable };

/// "%.0f" for a whole number, else "%.10g".
void YamlAppendNumber(double number, std::string& out);
/// Plain when the text reads back as itself, otherwise double-quoted with escapes.
void YamlAppendText(std::string_view text, std::string& out);
/// A mapping key; an entry without a name is written as "index" and its number, counted from 1.
void YamlAppendKey(std::string_view key, int number, std::string& out);

/// Appends a value in block style. `Node` is a view of a value that answers Kind(), Number(), Boolean(), Text(),
/// Count(), Keyed() (a mapping rather than a sequence), Name(i) (empty when the entry has none) and Item(i) (the
/// entry's view); Unwritable() is told of a value of no YAML kind, for which nothing is written, and Stopped() ends
/// the writing of every list once it answers true.
template <class Node>
void YamlWriteNode(const Node& value, std::string& out, int depth) {
  switch (value.Kind()) {
    case YamlKind::Null: out += "null"; return;
    case YamlKind::Number: YamlAppendNumber(value.Number(), out); return;
    case YamlKind::Boolean: out += value.Boolean() ? "true" : "false"; return;
    case YamlKind::Text: YamlAppendText(value.Text(), out); return;
    case YamlKind::Unwritable: value.Unwritable(); return;
    case YamlKind::List: break;
  }
  const bool keyed = value.Keyed();
  if (value.Count() == 0) out += keyed ? "{}" : "[]";
  for (int i = 0; i < value.Count() && !value.Stopped(); ++i) {
    const Node item = value.Item(i);
    out.append(i > 0 ? "\n" : "").append(2 * depth, ' ');
    if (keyed) YamlAppendKey(value.Name(i), i + 1, out);
    out += keyed ? ": " : "- ";
    // A list value starts on the next line, unless it is empty: "{}" or "[]" on a line of its own would keep the
    // column of its key or dash, and the next entry there would then not be read.
    if (item.Kind() == YamlKind::List && item.Count() > 0) out += '\n';
    YamlWriteNode(item, out, depth + 1);
  }
}

/// A list without names is one document for each entry, each followed by "\n---\n"; anything else is one document,
/// without a separator or a final line feed.
template <class Node>
std::string YamlEncodeNode(const Node& value) {
  std::string out;
  if (value.Kind() != YamlKind::List || value.Keyed()) {
    YamlWriteNode(value, out, 0);
    return out;
  }
  for (int i = 0; i < value.Count() && !value.Stopped(); ++i) {
    YamlWriteNode(value.Item(i), out, 0);
    out += "\n---\n";
  }
  return out;
}
