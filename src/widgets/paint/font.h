#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/ipoint.h"
#include "core/platform/types.h"
#include "core/prefs/pref_id.h"

struct FontSpec {
  enum Flags { kBold = 1, kItalic = 2 };

  std::string face;  ///< empty for the interface font
  int size = 0;
  int flags = 0;

  FontSpec With(int moreFlags) const { return {face, size, flags | moreFlags}; }
  /// This font with whatever `other` sets.
  FontSpec OverriddenBy(const FontSpec& other) const;
  auto operator<=>(const FontSpec&) const = default;
};

struct FontCache {
  /// One font for each distinct spec, kept until the program ends.
  static HFONT Find(const FontSpec& spec);
};

/// Borrows a device context with a font selected, to measure text outside painting.
class TextMeasurer {
 public:
  TextMeasurer(const FontSpec& font, HWND window);
  TextMeasurer(const TextMeasurer&) = delete;
  ~TextMeasurer();

  /// Wrapped to `width`; with 0, lines break only where the text says.
  IPoint Measure(std::string_view text, int width = 0) const;
  int Width(std::string_view text) const { return Measure(text).x; }

  HDC dc;

 private:
  HWND window_;
  HGDIOBJ previousFont_;
  UINT previousAlign_;
};

/// The size preference of the large interface's four fonts, which have the interface font's face and take 26 pixels
/// while it is 0. Like the fine line width it has no row of its own in the preference table.
inline constexpr PrefId kLargeFontSizePref{457};

/// The fonts that follow the appearance preferences, for code that paints plain windows.
enum class PreferenceFont {
  Dialog,
  Bold,
  Italic,
  BoldItalic,
  Big,
  Bigger,
  Large,
  LargeBold,
  LargeItalic,
  LargeBoldItalic,
  LargeBig,
  LargeBigger,  ///< for views at double size
};
HFONT GetPreferenceFont(PreferenceFont which = PreferenceFont::Dialog);

/// The installed font families, sorted.
std::vector<std::string> ListFontFaces();

/// The size that the preferences give the interface font.
int InterfaceFontSize();
