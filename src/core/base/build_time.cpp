#include "core/base/build_time.h"

// The one place that knows when the program was built.
const char* BuildDateText() { return __DATE__; }

const char* BuildTimeText() { return __TIME__; }

const char* SourceRevisionText() { return MV_SOURCE_REVISION; }
