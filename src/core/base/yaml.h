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
