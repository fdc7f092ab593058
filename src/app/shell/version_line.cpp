/*
 * Puts the release, version and build time into one line, whose "compiled " WriteMachineInfo
 * searches for.
 */
#include "app/shell/version_line.h"

#include "core/base/build_time.h"
#include "core/base/strings.h"
#include "core/base/version.h"

std::string VersionLine() {
  return StringPrintf("Moravelle %s aka %d (%s), compiled %s %s.\n", kReleaseName, kVersionNumber, kVersionText,
                      BuildDateText(), BuildTimeText());
}
