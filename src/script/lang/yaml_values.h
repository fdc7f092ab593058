// Script values as YAML. Lists, texts, numbers, Booleans and null go straight between the script's values and the
// YAML reader and writer, so numbers keep every digit.
#pragma once

#include <string>
#include <string_view>

#include "script/lang/value.h"

/// A list with one entry for each document; null after a reported error.
TslPtr YamlDecodeValue(TslInterp& interp, std::string_view text, int line);
/// Null, without a report, when the file can't be read.
TslPtr YamlReadValueFile(TslInterp& interp, const std::string& path, int line);

/// A value of another kind is reported, nothing is written for it, and the rest is written.
std::string YamlEncodeValue(const TslPtr& value, int line);
/// False when the file can't be written.
bool YamlWriteValueFile(const TslPtr& value, const std::string& path, int line);
