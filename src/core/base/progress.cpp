/*
 * Logf formats its text and passes it to the virtual LogLine, so a derived class need only
 * override that.
 */
#include "core/base/progress.h"

void Progress::Logf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogLine(StringVPrintf(format, arguments));
  va_end(arguments);
}

Progress& NoProgress() {
  static Progress progress;
  return progress;
}
