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

TEST_F(WrappedText, ParagraphsAndEmptyLines) {
  EXPECT_EQ(WrapTextLines(dc, "One\r\rTwo", 1000), (Lines{"One", "", "Two"}));
  EXPECT_EQ(WrapTextLines(dc, "One\r", 1000), (Lines{"One"}));
  RECT rect{5, 5, 100, 100};
  EXPECT_EQ(DrawWrappedText(dc, "", rect, DT_CALCRECT | DT_WORDBREAK), MeasureText(dc, "a").cy);
}

TEST_F(WrappedText, BreaksBetweenWordsThenInsideWholeCharacters) {
  EXPECT_EQ(WrapTextLines(dc, "a b c", Width("a b") - 1), (Lines{"a", "b", "c"}));
  // Two-byte characters: a line never ends inside one.
  const std::string word = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  for (const std::string_view line : WrapTextLines(dc, word, Width("\xC3\xA9\xC3\xA9") + 1)) {
    EXPECT_EQ(line.size(), 4u) << line;
  }
  EXPECT_EQ(WrapTextLines(dc, "W", 1), (Lines{"W"}));

  RECT rect{7, 9, 7 + Width("a b") - 1, 100};
  const int height = DrawWrappedText(dc, "a b c", rect, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(height, 3 * MeasureText(dc, "a").cy);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.bottom, height);
  EXPECT_EQ(rect.right, std::max({Width("a"), Width("b"), Width("c")}));
}
