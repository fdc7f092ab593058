// Finding a Python of version 3.10 or later: candidates are found by their names, and each is run once to say its
// version.
#pragma once

#include <string>
#include <string_view>

enum class PythonFound { None, Configured, Other };

/// `path` holds the setting, a path or a command's name. For Other it is replaced by the interpreter found.
PythonFound FindPythonExecutables(std::string& path, bool checkOnly = false);

/// The setting without surrounding white space and without a pair of double quotes around the whole.
std::string CleanPythonSetting(std::string_view setting);

/// An executable named python, python3 or python3.N that, run, says it is Python 3.10 or later (a version manager's
/// launcher script counts by the interpreter it starts). Waits at most a few seconds for the answer.
bool IsUsablePython(const std::string& path);

/// Ignores case, and compares runs of digits as numbers.
bool NaturalLess(std::string_view a, std::string_view b);
