// Text of several lines, in the font and colour that a device context has.
//
// Carriage returns end paragraphs; line feeds break nothing, and the drawing leaves them out, so that a "\r\n" line
// end is one break. Widths are measured in the context's current font.
#pragma once

#include <string_view>
#include <vector>

#include "core/platform/types.h"

/// The lines of a text no wider than `width` where its words allow: one or more for each paragraph, none for an empty
/// text. An empty paragraph between two others is one blank line; a carriage return at the very end adds none. The
/// lines point into `text`, except that of an empty middle paragraph.
std::vector<std::string_view> BreakTextIntoLines(HDC dc, std::string_view text, int width);
/// Appends the lines of one paragraph. A line breaks at the last blank that lets it fit, the blank itself being
/// dropped; a first word too wide is cut between whole characters; when not even one character fits, the rest of the
/// paragraph is one line, wider than `width`.
void BreakParagraph(HDC dc, std::string_view paragraph, int width, std::vector<std::string_view>& lines);

/// Draws with the DT_ flags and returns the block's height. DT_CALCRECT instead sets `rect` to (0, 0, width, height).
/// Lines wrap at the rectangle's width, except with DT_SINGLELINE, which keeps the whole text one line, and with
/// DT_END_ELLIPSIS, which ends each paragraph's line short instead.
int DrawWrappedText(HDC dc, std::string_view text, RECT& rect, UINT format);
