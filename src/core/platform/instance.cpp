/*
 * Holds one handle for the whole process in a file-local variable, unlocked.
 */
#include "core/platform/instance.h"

namespace {

HINSTANCE storedInstance = nullptr;

}  // namespace

HINSTANCE AppInstance() { return storedInstance; }

void SetAppInstance(HINSTANCE instance) { storedInstance = instance; }
