// Images lie below the preferences, so the colour of empty ones is handed down to them.
#include "core/image/placeholder_buffers.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"

namespace {

const bool kInstalled = [] {
  EmptyImgBuffer::SetThemeColorSource([] { return PrefColor(UiColor::EmptyImages); });
  return true;
}();

}  // namespace
