#include "app/shell/version_line.h"

#include "core/base/strings.h"
#include "core/base/version.h"

// The one place that knows when the program was built.
std::string VersionLine() {
  return StringPrintf("Moravelle %s aka %d (%s), compiled %s %s.\n", kReleaseName, kVersionNumber, kVersionText,
                      __DATE__, __TIME__);
}
