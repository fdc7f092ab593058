#pragma once

#include <string>
#include <vector>

#include "script/lang/interp.h"

/// Runs a script silently and gives what it wrote, followed by its error text if it failed.
std::string RunTessel(TslInterp& interp, const std::string& script, const std::string& path = "test.tsl");

/// The lines that `TslRef::Dump` prints for a value or node, from `depth`.
std::vector<std::string> DumpLines(TslRef& value, int depth = 0);
