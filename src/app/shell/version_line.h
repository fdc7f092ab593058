#pragma once

#include <string>

/// "Moravelle 2027 aka 2612 (2026.12.6805), compiled Dec 28 2026 16:59:03.\n"
std::string VersionLine();
