// Script values as JSON. Points, vectors and transforms are written as arrays of numbers, and come back as lists.
#pragma once

#include "script/lang/value.h"

/// Replaces `text` with the value's indented JSON and a line feed. 1, or -1 after a report when it, or a value inside
/// it, has no JSON form: such a value is written as nothing, and everything else still is.
/// An unnamed entry of a keyed list is written under "element" and its number from 1.
int JSONwriteText(const TslPtr& value, int line, std::string& text);
/// Likewise to a file, with one more line feed at its end; 0 when that can't be written.
int JSONwriteFile(const TslPtr& value, const std::string& path, int line);

/// The first value in a text, made of mutable lists and dictionaries when asked. Errors are reported: a faulty element
/// reads as null in its list, and a list whose own commas, colons, names or end are wrong reads as null.
TslPtr JSONparse(TslInterp& interp, bool makeMutable, std::string_view text, int line);
/// Null, without a report, when the file can't be read.
TslPtr JSONreadFile(TslInterp& interp, bool makeMutable, const std::string& path, int line);
