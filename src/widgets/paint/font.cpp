/*
 * Finds fonts for the interface and measures text with them. FontCache creates a font at its first
 * request and hands out the same handle afterwards; GetPreferenceFont builds its requests from the
 * preferences, where a size of 0 stands for a default. TextMeasurer selects a cached font into a
 * borrowed context and restores the context when it goes.
 */
#include "widgets/paint/font.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/platform/gdi.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "widgets/paint/wrapped_text.h"
#include "widgets/widget.h"

namespace {

constexpr int kDefaultSize = 14, kDefaultLargeSize = 26;

int PreferredSize(PrefId size) {
  if (const int preferred = PrefInt(size)) return preferred;
  return size == kLargeFontSizePref ? kDefaultLargeSize : kDefaultSize;
}

// Text is measured on the main window's device context whenever there is one, so that a size hint asked for before
// the widget's own window exists gives the answer it will have on screen.
HWND MeasuringWindow(HWND window) {
  const HWND main = AppMainWindow();
  return main ? main : window;
}

}  // namespace

int InterfaceFontSize() { return PreferredSize(Pref::fontsize); }

FontSpec FontSpec::OverriddenBy(const FontSpec& other) const {
  // Flags are replaced, not joined: italic over bold gives italic alone, and 0 keeps what was
  // there.
  return {other.face.empty() ? face : other.face, other.size ? other.size : size, other.flags ? other.flags : flags};
}

HFONT FontCache::Find(const FontSpec& spec) {
  static std::map<FontSpec, HFONT> fonts;
  // The preferred face goes into the key, so a changed preference gets a new font.
  const FontSpec key{spec.face.empty() ? PrefText(Pref::fontname) : spec.face, spec.size, spec.flags};
  HFONT& font = fonts[key];
  if (!font) font = CreateFont(key.face, key.size, key.flags & FontSpec::kBold, key.flags & FontSpec::kItalic);
  // A failed creation stays null in the map, so the next call tries again.
  return font ? font : GetStockObject(DEFAULT_GUI_FONT);
}

// Members start in declaration order, so dc is ready when the font and alignment are set on it.
TextMeasurer::TextMeasurer(const FontSpec& font, HWND window)
    : dc(GetDC(MeasuringWindow(window))),
      window_(MeasuringWindow(window)),
      previousFont_(SelectObject(dc, FontCache::Find(font))),
      previousAlign_(SetTextAlign(dc, TA_LEFT | TA_TOP)) {}

TextMeasurer::~TextMeasurer() {
  SelectObject(dc, previousFont_);
  SetTextAlign(dc, previousAlign_);
  ReleaseDC(window_, dc);
}

IPoint TextMeasurer::Measure(std::string_view text, int width) const {
  RECT rect{0, 0, width, 0};
  DrawWrappedText(dc, text, rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  return {rect.Width(), rect.Height()};
}

HFONT GetPreferenceFont(PreferenceFont which) {
  using enum PreferenceFont;
  const bool large = which >= Large;
  // LargeBoldItalic gives 9 - 6 = 3, which is kBold | kItalic.
  const int style = int(which) - (large ? int(Large) : 0);  // the first four are numbered as their flags
  if (style < int(Big)) return FontCache::Find({"", PreferredSize(large ? kLargeFontSizePref : Pref::fontsize), style});
  // With the preference at 0, LargeBigger is 14 × 1.2 × 2 = 33.6, rounded to 34.
  const double size = PreferredSize(Pref::bigfontsize) * (style == int(Bigger) ? 1.2 : 1) * (large ? 2 : 1);
  return FontCache::Find({PrefText(Pref::bigfontname), int(std::lround(size)), FontSpec::kBold});
}

std::vector<std::string> ListFontFaces() {
  std::vector<std::string> faces;
  EnumFontFamilies(
      nullptr, nullptr,
      [](const LOGFONT* font, const void*, DWORD, LPARAM list) {
        reinterpret_cast<std::vector<std::string>*>(list)->emplace_back(font->lfFaceName);
        return 1;
      },
      LPARAM(&faces));
  std::erase_if(faces,
                [](const std::string& face) { return face.empty() || face[0] == '@'; });  // '@': vertical writing
  std::ranges::sort(faces);
  return faces;
}
