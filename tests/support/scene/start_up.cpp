// What the program makes early in start-up, before anything can ask for it, made likewise before a test program's
// first case.
#include "engine/color/color_map_manager.h"

namespace {

[[maybe_unused]] const bool kColorMapsMade = (ColorMapManager::Create(), true);

}  // namespace
