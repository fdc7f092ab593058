/*
 * Takes OpenGL's pending error, words it and sends it to a text file and to the log. Both checks
 * stop before glGetError while the preference is off; otherwise they fetch one error, write down
 * the place and hand both to LogGLError, which has GLErrorMessage build the line. The open file is
 * kept in a static inside LogGLError.
 */
#include "ui/gl/gl_error_log.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstring>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

// Both members at their defaults mean that opening has not been tried; `failed` keeps a null
// `file` from being tried again.
struct GLErrorFile {
  std::FILE* file = nullptr;
  bool failed = false;
};

}  // namespace

std::string GLErrorMessage(unsigned code, std::string_view where) {
  const auto* text = reinterpret_cast<const char*>(gluErrorString(code));
  char message[512];
  // The precision is needed because a string_view need not end in a null; a message over 511
  // characters is cut.
  std::snprintf(message, sizeof message, "*** OpenGL error %d %.*s: %s", int(code), int(where.size()), where.data(),
                text && *text ? text : "???");
  return message;
}

void LogGLError(unsigned code, std::string_view where) {
  // One file for the process, opened on the first error and kept open; once it can't be made, the log alone hears of
  // errors.
  static GLErrorFile log;
  if (!log.file && !log.failed) {
    log.file = std::fopen((ApplicationFolder() + "/openglog.txt").c_str(), "w");
    // Unbuffered, so that each line reaches the file even if the program dies right after.
    if (log.file)
      std::setvbuf(log.file, nullptr, _IONBF, 0);
    else
      log.failed = true;
  }
  const std::string message = GLErrorMessage(code, where);
  if (log.file) std::fprintf(log.file, "%s\n", message.c_str());
  LogInfo(message);
}

unsigned CheckGLError(std::string_view call, std::source_location place) {
  if (!PrefBool(Pref::shoglerr)) return 0;
  // Fetching clears the flag it returns, so a later check does not report it again.
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return 0;
  const char* file = place.file_name();
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  char where[320];
  if (call.empty())
    std::snprintf(where, sizeof where, "at %s:%u", file, unsigned(place.line()));
  else
    // A call named with its arguments, such as "GrittyDraw(1, frm)", keeps them.
    std::snprintf(where, sizeof where, "on %.*s%s at %s:%u", int(call.size()), call.data(),
                  call.ends_with(')') ? "" : "()", file, unsigned(place.line()));
  LogGLError(error, where);
  return error;
}

unsigned CheckGLErrorAtSourceLine(std::source_location place) {
  if (!PrefBool(Pref::shoglerr)) return 0;
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return 0;
  char where[1024];
  std::snprintf(where, sizeof where, "at %s line %u", place.file_name(), unsigned(place.line()));
  LogGLError(error, where);
  return error;
}
