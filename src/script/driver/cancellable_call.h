#pragma once

#include "script/lang/value.h"

/// Runs the function that the first argument names, with the others, on a worker thread behind a progress dialog.
/// Meanwhile the global `Cancellable` reports progress and tells of the Stop button.
TslPtr RunCancellableCall(const TslCall& call);
