// The one reporter of OpenGL errors. Views check for an error after their OpenGL work, when the "shoglerr"
// preference ("Show and log OpenGL errors") is on, and report it here: to "openglog.txt" in the application folder,
// which is opened on the first error and kept open (never tried again once opening it failed), and to the log.
// Main thread only.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

/// The message of an error: "*** OpenGL error %d %s: %s", with the code, `where` and the error's text ("???" for a code
/// without one).
std::string GLErrorMessage(unsigned code, std::string_view where);
/// Writes the message to "openglog.txt" and logs it.
void LogGLError(unsigned code, std::string_view where);
/// When "shoglerr" is on, fetches one OpenGL error and reports it. `call` names the call that was checked, when the
/// check follows a particular one ("StartShadowOGL"); the report also says where the check stands in the source.
/// Returns the error, 0 for none.
unsigned CheckGLError(std::string_view call = {}, std::source_location place = std::source_location::current());
/// As CheckGLError after no particular call, with the place written as "at <source path> line <n>".
unsigned CheckGLErrorAtSourceLine(std::source_location place = std::source_location::current());
