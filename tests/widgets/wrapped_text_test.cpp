/*
 * Checks how text is split into lines and how it is measured or drawn, on a memory device context.
 * Expected sizes come from MeasureText on the same context rather than from fixed pixel counts, so
 * the tests hold for whatever font is selected. The fixture creates the context for each test and
 * deletes it afterwards.
 */
#include "widgets/paint/wrapped_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/gdi.h"
#include "support/windows/window_driver.h"

namespace {

using Lines = std::vector<std::string_view>;

class WrappedText : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // here. TearDown still runs then, with dc null.
    if (HasFatalFailure()) return;
    dc = CreateCompatibleDC(nullptr);
  }
  void TearDown() override {
    DeleteDC(dc);
    WindowTest::TearDown();
  }
  int Width(std::string_view text) const { return MeasureText(dc, text).cx; }

  HDC dc = nullptr;
};

}  // namespace

TEST_F(WrappedText, CarriageReturnsEndParagraphs) {
  // An empty paragraph between others comes back as one blank, a leading one as an empty string,
  // and a final "\r" adds no line.
  EXPECT_EQ(BreakTextIntoLines(dc, "One\r\rTwo", 1000), (Lines{"One", " ", "Two"}));
  EXPECT_EQ(BreakTextIntoLines(dc, "One\r", 1000), (Lines{"One"}));
  EXPECT_EQ(BreakTextIntoLines(dc, "\rTwo", 1000), (Lines{"", "Two"}));
  EXPECT_EQ(BreakTextIntoLines(dc, "", 1000), Lines{});
  // Starts away from zero so that the reset of right and bottom shows.
  RECT rect{5, 5, 100, 100};
  EXPECT_EQ(DrawWrappedText(dc, "", rect, DT_CALCRECT | DT_WORDBREAK), 0);
  EXPECT_EQ(rect.right, 0);
  EXPECT_EQ(rect.bottom, 0);

  // Line feeds break nothing, so that "\r\n" is one line end.
  const int line = MeasureText(dc, "a").cy;
  rect = {0, 0, 1000, 0};
  EXPECT_EQ(DrawWrappedText(dc, "One\nTwo", rect, DT_CALCRECT), line);
  EXPECT_EQ(rect.right, Width("OneTwo"));
  EXPECT_EQ(DrawWrappedText(dc, "One\r\nTwo\r\n", rect, DT_CALCRECT), 2 * line);
  EXPECT_EQ(DrawWrappedText(dc, "\n", rect, DT_CALCRECT), 0);
}

TEST_F(WrappedText, SingleLineKeepsTheWholeText) {
  const std::string_view text = "a b c\rd";
  // Room for "a" only: neither the width nor the "\r" may split the text.
  RECT rect{0, 0, Width("a"), 0};
  EXPECT_EQ(DrawWrappedText(dc, text, rect, DT_CALCRECT | DT_SINGLELINE), MeasureText(dc, "a").cy);
  EXPECT_EQ(rect.right, Width(text));
  EXPECT_EQ(DrawWrappedText(dc, "", rect, DT_CALCRECT | DT_SINGLELINE), MeasureText(dc, "").cy);
}

TEST_F(WrappedText, BreaksBetweenWordsThenInsideWholeCharacters) {
  // One pixel too narrow for "a b", so each word gets its own line.
  EXPECT_EQ(BreakTextIntoLines(dc, "a b c", Width("a b") - 1), (Lines{"a", "b", "c"}));
  // Only the blank at the break goes; a second one leads the next line.
  ASSERT_LE(Width(" b"), Width("aaa"));
  // With the check above, this ensures that "aaa " overflows while " b" fits.
  ASSERT_GT(Width("aaa "), Width("aaa"));
  EXPECT_EQ(BreakTextIntoLines(dc, "aaa  b", Width("aaa")), (Lines{"aaa", " b"}));
  // Two-byte characters: a line never ends inside one.
  const std::string word = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  for (const std::string_view line : BreakTextIntoLines(dc, word, Width("\xC3\xA9\xC3\xA9") + 1)) {
    EXPECT_EQ(line.size(), 4u) << line;
  }
  // A character wider than the limit still gets a line.
  EXPECT_EQ(BreakTextIntoLines(dc, "W", 1), (Lines{"W"}));
  EXPECT_EQ(BreakTextIntoLines(dc, "W xy", 1), (Lines{"W xy"}));

  RECT rect{7, 9, 7 + Width("a b") - 1, 100};
  // The rectangle's width is the limit, and the result is moved to the origin.
  const int height = DrawWrappedText(dc, "a b c", rect, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(height, 3 * MeasureText(dc, "a").cy);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.bottom, height);
  EXPECT_EQ(rect.right, std::max({Width("a"), Width("b"), Width("c")}));
}

TEST_F(WrappedText, DrawingLeavesTheTextAlignmentAsItWas) {
  SetTextAlign(dc, TA_RIGHT | TA_BOTTOM);
  RECT rect{0, 0, 200, 100};
  EXPECT_EQ(DrawWrappedText(dc, "a\t\tb\rc", rect, DT_WORDBREAK), 2 * MeasureText(dc, "a").cy);
  // SetTextAlign returns the previous setting, which is how the alignment left by drawing is read.
  EXPECT_EQ(SetTextAlign(dc, TA_LEFT | TA_TOP), UINT(TA_RIGHT | TA_BOTTOM));
}
