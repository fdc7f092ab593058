#include "widgets/paint/wrapped_text.h"

#include <algorithm>

#include "core/base/strings.h"
#include "core/base/utf8.h"
#include "core/platform/gdi.h"

namespace {

/// The length of the longest start of `text` that fits, in whole characters.
size_t FittingLength(HDC dc, std::string_view text, int width) {
  size_t length = 0;
  for (int step = 1; length < text.size(); length += step) {
    DecodeUtf8(text.substr(length), &step);
    if (MeasureText(dc, text.substr(0, length + step)).cx > width) break;
  }
  return length;
}

/// The length of a paragraph's first line. A word wider than the line, such as a path, is cut.
size_t FirstLineLength(HDC dc, std::string_view paragraph, int width) {
  size_t length = 0;
  while (length < paragraph.size()) {
    const size_t wordEnd = std::min(paragraph.find(' ', length + 1), paragraph.size());
    if (MeasureText(dc, paragraph.substr(0, wordEnd)).cx > width) break;
    length = wordEnd;
  }
  if (length == 0) length = FittingLength(dc, paragraph, width);
  return length ? length : paragraph.size();
}

void WrapParagraph(HDC dc, std::string_view paragraph, int width, std::vector<std::string_view>& lines) {
  if (width <= 0 || MeasureText(dc, paragraph).cx <= width) return lines.push_back(paragraph);
  while (!paragraph.empty()) {
    const size_t length = FirstLineLength(dc, paragraph, width);
    lines.push_back(paragraph.substr(0, length));
    paragraph.remove_prefix(std::min(paragraph.find_first_not_of(' ', length), paragraph.size()));
  }
}

/// Each piece before a tab takes a whole number of tab stops, so an empty piece takes none.
void DrawTabbedLine(HDC dc, std::string_view line, RECT box, UINT format) {
  const int tabWidth = std::max(MeasureText(dc, "02345678").cx, 1);
  for (const std::string& piece : Split(line, '\t')) {
    DrawText(dc, piece, box, format);
    box.left += (MeasureText(dc, piece).cx + tabWidth - 1) / tabWidth * tabWidth;
  }
}

}  // namespace

std::vector<std::string_view> WrapTextLines(HDC dc, std::string_view text, int width) {
  // An empty text is one empty line, so that measuring it gives the height of a line.
  std::vector<std::string_view> lines;
  do {
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    WrapParagraph(dc, text.substr(0, end), width, lines);
    text.remove_prefix(std::min(end + (text.substr(end).starts_with("\r\n") ? 2 : 1), text.size()));
  } while (!text.empty());
  return lines;
}

int DrawWrappedText(HDC dc, std::string_view text, RECT& rect, UINT format) {
  const bool wraps = !(format & (DT_SINGLELINE | DT_END_ELLIPSIS));
  const auto lines = WrapTextLines(dc, text, wraps ? rect.Width() : 0);
  const int lineHeight = MeasureText(dc, "").cy, height = lineHeight * int(lines.size());
  if (format & DT_CALCRECT) {
    rect = {0, 0, 0, height};
    for (const std::string_view line : lines) rect.right = std::max(rect.right, MeasureText(dc, line).cx);
    return height;
  }
  const int spare = rect.Height() - height;
  // A block taller than the rectangle starts above it when centred or bottom-aligned.
  int y = rect.top + (format & DT_VCENTER ? spare / 2 : format & DT_BOTTOM ? spare : 0);
  const UINT lineFormat = (format & ~(DT_VCENTER | DT_BOTTOM | DT_WORDBREAK)) | DT_SINGLELINE;
  for (const std::string_view line : lines) {
    const RECT box{rect.left, y, rect.right, y + lineHeight};
    if (format & (DT_CENTER | DT_RIGHT) || line.find('\t') == line.npos) {
      DrawText(dc, line, box, lineFormat);
    } else {
      DrawTabbedLine(dc, line, box, lineFormat);
    }
    y += lineHeight;
  }
  return height;
}
