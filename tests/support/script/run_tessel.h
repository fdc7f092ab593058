#pragma once

#include <string>

#include "script/lang/interp.h"

/// Runs a script silently and gives what it wrote, followed by its error text if it failed.
std::string RunTessel(TslInterp& interp, const std::string& script, const std::string& path = "test.tsl");
