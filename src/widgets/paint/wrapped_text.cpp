#include "widgets/paint/wrapped_text.h"

#include <algorithm>
#include <string>

#include "core/base/strings.h"
#include "core/base/utf8.h"
#include "core/platform/gdi.h"

namespace {

// An empty paragraph between two others still takes a line.
constexpr std::string_view kBlankLine = " ";

bool Fits(HDC dc, std::string_view text, int width) { return MeasureText(dc, text).cx <= width; }

/// The length of the longest start of `text` that fits, in whole characters.
size_t FittingLength(HDC dc, std::string_view text, int width) {
  size_t length = 0;
  for (int step = 1; length < text.size(); length += step) {
    DecodeUtf8(text.substr(length), &step);
    if (!Fits(dc, text.substr(0, length + step), width)) break;
  }
  return length;
}

struct LineEnd {
  size_t length = 0;
  bool atBlank = false;  ///< The line ends at a blank, which no line keeps.
};

/// Where the next line of what is left of a paragraph ends. A leading blank is never a break, and a first word wider
/// than the line, such as a path, is cut.
LineEnd NextLineEnd(HDC dc, std::string_view rest, int width) {
  if (width <= 0 || Fits(dc, rest, width)) return {rest.size()};
  size_t lastFit = 0;
  for (size_t blank = rest.find(' ', 1); blank != rest.npos; blank = rest.find(' ', blank + 1)) {
    if (!Fits(dc, rest.substr(0, blank), width)) break;
    lastFit = blank;
  }
  if (lastFit > 0) return {lastFit, true};
  const size_t cut = FittingLength(dc, rest.substr(0, std::min(rest.find(' ', 1), rest.size())), width);
  return {cut > 0 ? cut : rest.size()};
}

/// Pieces before a tab start at whole tab stops: each advances by its width rounded up to one, so that an empty piece
/// advances nothing. A tab width of 0 leaves every piece at the left edge.
void DrawTabbedLine(HDC dc, std::string_view line, int left, int y) {
  const int tabWidth = MeasureText(dc, "02345678").cx;
  int x = left;
  for (const std::string& piece : Split(line, '\t')) {
    TextOut(dc, x, y, piece);
    if (tabWidth > 0) x += (MeasureText(dc, piece).cx + tabWidth - 1) / tabWidth * tabWidth;
  }
}

/// The box a line is drawn into: the rectangle's edges, moved to centre or right-align the line. A line cut short by
/// an ellipsis fills the rectangle instead.
RECT LineBox(const RECT& rect, int y, int lineWidth, UINT format) {
  RECT box{rect.left, y, rect.right, y + rect.Height()};
  if ((format & DT_END_ELLIPSIS) && lineWidth > rect.Width()) return box;
  if (format & DT_CENTER) {
    const int shift = (rect.Width() - lineWidth) / 2;
    box.left += shift;
    box.right += shift;
  } else if (format & DT_RIGHT) {
    box.left = rect.right - lineWidth;
    box.right = 2 * rect.right - lineWidth - rect.left;
  }
  return box;
}

}  // namespace

void BreakParagraph(HDC dc, std::string_view paragraph, int width, std::vector<std::string_view>& lines) {
  do {
    const LineEnd end = NextLineEnd(dc, paragraph, width);
    lines.push_back(paragraph.substr(0, end.length));
    paragraph.remove_prefix(end.length + (end.atBlank ? 1 : 0));
  } while (!paragraph.empty());
}

std::vector<std::string_view> BreakTextIntoLines(HDC dc, std::string_view text, int width) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\r', start);
    std::string_view paragraph = text.substr(start, end == text.npos ? text.npos : end - start);
    if (end == text.npos) {
      if (!paragraph.empty() || start == 0) BreakParagraph(dc, paragraph, width, lines);
      return lines;
    }
    if (paragraph.empty() && start > 0) paragraph = kBlankLine;
    BreakParagraph(dc, paragraph, width, lines);
    start = end + 1;
  }
}

int DrawWrappedText(HDC dc, std::string_view text, RECT& rect, UINT format) {
  std::string withoutLineFeeds;
  std::vector<std::string_view> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(text);
  } else {
    if (text.find('\n') != text.npos) {
      withoutLineFeeds = text;
      std::erase(withoutLineFeeds, '\n');
      text = withoutLineFeeds;
    }
    lines = BreakTextIntoLines(dc, text, format & DT_END_ELLIPSIS ? 0 : rect.Width());
  }
  std::vector<SIZE> sizes;
  int width = 0, height = 0;
  for (const std::string_view line : lines) {
    sizes.push_back(MeasureText(dc, line));
    width = std::max(width, sizes.back().cx);
    height += sizes.back().cy;
  }
  if (format & DT_CALCRECT) {
    rect = {0, 0, width, height};
    return height;
  }
  // A block taller than the rectangle starts above it when centred or bottom-aligned.
  int y = format & DT_VCENTER  ? rect.top + (rect.Height() - height) / 2
          : format & DT_BOTTOM ? rect.bottom - height
                               : rect.top;
  const UINT previousAlignment = SetTextAlign(dc, TA_LEFT | TA_TOP);
  const UINT lineFormat = DT_SINGLELINE | (format & (DT_NOPREFIX | DT_END_ELLIPSIS));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!(format & (DT_CENTER | DT_RIGHT)) && lines[i].find('\t') != lines[i].npos)
      DrawTabbedLine(dc, lines[i], rect.left, y);
    else
      DrawText(dc, lines[i], LineBox(rect, y, sizes[i].cx, format), lineFormat);
    y += sizes[i].cy;
  }
  SetTextAlign(dc, previousAlignment);
  return height;
}
