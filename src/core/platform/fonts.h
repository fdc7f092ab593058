// The typefaces that this platform offers its interface.
#pragma once

#include <string>

/// The family of the platform's own interface font, which the preferences start with. Without a running
/// application, a family that the platform's font matching always resolves.
std::string InterfaceFontFamily();
