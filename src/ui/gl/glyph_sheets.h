// Private to the font.
#pragma once

#include <string>
#include <string_view>

inline constexpr int kGlyphColumns = 16, kGlyphRows = 32, kGlyphCount = kGlyphColumns * kGlyphRows;
inline constexpr int kGlyphSetSize = kGlyphCount / 2;

/// The baseline's distance from the top of a cell.
constexpr int GlyphAscent(int cellHeight) { return cellHeight * 10 / 16; }

/// UTF-8 as the bytes that number the glyphs of the current sheets.
std::string ToGlyphBytes(std::string_view text);
