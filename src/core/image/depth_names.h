// The names that usage records and reports give image depth codes.
#pragma once

/// "8-bit int", "16-bit int", "16-bit float", "32-bit float", "obsolete 16-bit float" (100), "Any" (-1), else
/// "Unknown".
const char* DepthName(int depth);
