// Script values as JSON. Points, vectors and transforms are written as arrays of numbers, and come back as lists.
#pragma once

#include "script/lang/value.h"

/// What a writer that converts through JSON calls itself in its report, and how it names unnamed entries of a
/// keyed list (a printf format given the entry's number from 1).
struct JsonWriteStyle {
  const char* writer = "JSONwrite";
  const char* unnamedKey = "element%d";
};

/// Replaces `text` with the value's indented JSON and a line feed. 1, or -1 after a report when its type has no JSON.
int JSONwriteText(const TslPtr& value, int line, std::string& text, const JsonWriteStyle& style = {});
/// Likewise to a file; 0 when that can't be written.
int JSONwriteFile(const TslPtr& value, const std::string& path, int line);

/// The first value in a text, made of mutable lists and dictionaries when asked. Errors are reported.
TslPtr JSONparse(TslInterp& interp, bool makeMutable, std::string_view text, int line);
/// Null, without a report, when the file can't be read.
TslPtr JSONreadFile(TslInterp& interp, bool makeMutable, const std::string& path, int line);
