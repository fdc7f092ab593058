// The library's one use of the build date, kept apart so that only this file changes from day to day.
#include "tevra/base/logger.h"

namespace Dlm {

const char* tevraBuildDate() { return __DATE__; }

}  // namespace Dlm
