// Finding a Python of version 3.10 or later, by names and file headers alone: nothing is run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class PythonFound { None, Configured, Other };

/// `path` holds the setting, a path or a command's name. For Other it is replaced by the interpreter found.
PythonFound FindPythonExecutables(std::string& path, bool checkOnly = false);

/// The setting without surrounding white space and without a pair of double quotes around the whole.
std::string CleanPythonSetting(std::string_view setting);

/// An executable image named python, python3 or python3.N whose version, from its canonical file name, its path's
/// components, the lib folder beside it or the name it was given, is 3.10 or later. Wrapper scripts that merely
/// forward to an interpreter, such as a version manager's launcher, don't count. Nothing is run.
bool IsUsablePython(const std::string& path);

/// The files named like an interpreter anywhere below `root` (ten folders deep at most, past package and cache
/// folders), in natural order.
std::vector<std::string> InterpretersBelow(const std::string& root);

/// Ignores case, and compares runs of digits as numbers.
bool NaturalLess(std::string_view a, std::string_view b);
