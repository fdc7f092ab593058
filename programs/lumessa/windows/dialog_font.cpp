#include "programs/lumessa/windows/dialog_font.h"

#include <cmath>
#include <cstring>

#include "core/platform/gdi.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"

namespace lumessa {

PreferenceFont DialogFont{Pref::fontname, Pref::fontsize, 0};
PreferenceFont DialogBoldFont{Pref::fontname, Pref::fontsize, PreferenceFont::kBold};

// The factory "UI font name" is this platform's interface family rather than empty, so with factory preferences the
// dialogs show that family at the preference's size in place of the stock GUI font: the assistant shows the main
// program's typeface, which is what the stock font stands for.
HFONT PreferenceFont::Get(PreferenceFont& spec) {
  if (spec.font && spec.tried) return spec.font;
  spec.tried = 1;
  const std::string face = PrefText(spec.namePref);
  if (!face.empty()) {
    int size = int(std::lround(PrefInt(spec.sizePref) * spec.multiplier));
    if (size == 0) size = 14;
    LOGFONT description{};
    description.lfHeight = size;
    description.lfWeight = spec.flags & kBold ? FW_BOLD : FW_NORMAL;
    description.lfItalic = spec.flags & kItalic ? 1 : 0;
    std::strncpy(description.lfFaceName, face.c_str(), sizeof description.lfFaceName - 1);
    if (const HFONT font = CreateFontIndirect(&description)) {
      spec.font = font;
      spec.faceName = face;
      spec.size = size;
      return font;
    }
  }
  spec.font = GetStockObject(DEFAULT_GUI_FONT);
  spec.faceName.clear();
  spec.size = 0;
  return spec.font;
}

void ApplyDialogFont(HWND dialog) {
  const auto font = reinterpret_cast<WPARAM>(PreferenceFont::Get(DialogFont));
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessage(child, WM_SETFONT, font, 0);
}

}  // namespace lumessa
