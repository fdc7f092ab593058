#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/windows/window_driver.h"
#include "ui/gl/gl_font.h"
#include "ui/gl/view_surface.h"

namespace {

// Cells of 8 x 16 pixels: line height 16, ascent 10, a space 8 * 5 / 16 = 2 wide.
constexpr int kCellWidth = 8, kCellHeight = 16;

void Ink(GlyphSheet& sheet, int glyph, int row, int from, int to) {
  const int top = glyph % 32 * kCellHeight, left = glyph / 32 * kCellWidth;
  for (int x = from; x <= to; ++x) sheet.coverage[size_t(top + row) * sheet.width + left + x] = 255;
}

// "A" reaches column 4 in its upper half and column 2 in its lower half; "B" is its complement, so that the pair fits
// together 1.5 columns closer on every row.
GlyphSheet TestSheet() {
  GlyphSheet sheet;
  sheet.width = 16 * kCellWidth;
  sheet.height = 32 * kCellHeight;
  sheet.coverage.assign(size_t(sheet.width) * sheet.height, 0);
  for (int row = 0; row < kCellHeight; ++row) {
    const bool upper = row < kCellHeight / 2;
    Ink(sheet, 'A', row, 1, upper ? 4 : 2);
    Ink(sheet, 'B', row, upper ? 4 : 2, 5);
  }
  return sheet;
}

class GLFontTest : public testing::Test {
 protected:
  std::unique_ptr<GLFont> Font() const { return GLFont::Load(std::make_shared<GlyphSheet>(TestSheet())); }
};

struct MeasureCase {
  const char* text;
  MvRectD box;
};

// Hand-worked: "A" inks columns 1-4 and "B" 2-5, so each advances 4 - 1 + 2 = 5. Against "A", "B" has 1.5 columns
// of room on every row, capped at 0.35 * (4 - 2 + 1) = 1.05, which rounds to 1 pixel: a kerning of 2 half pixels.
TEST_F(GLFontTest, TextIsMeasuredWithAdvancesTabsLinesAndKerningFromTheSheetsInk) {
  const std::unique_ptr<GLFont> loaded = Font();
  const GLFont& font = *loaded;
  EXPECT_EQ(font.sheetWidth, 128);
  EXPECT_EQ(font.sheetHeight, 512);
  EXPECT_EQ(font.LineHeight(), 16);
  EXPECT_EQ(font.Ascent(), 10);
  const MeasureCase cases[] = {
      {"", {0, -10, 0, -10}},      {"A", {0, -10, 5, 6}}, {"AB", {0, -10, 9, 6}},  // pulled in by one pixel
      {"BA", {0, -10, 10, 6}},                                                     // no room on that side
      {"A B", {0, -10, 11, 6}},                                                    // kerned across a space
      {"A\nB", {0, -10, 5, 22}},  // and across a line break: the B starts at -1, the extent still at 0
      {"  A", {0, -10, 9, 6}},    // leading spaces count: the A starts at 4
      {"A\tB", {0, -10, 20, 6}},  // a tab stop every 8 spaces: 16, then kerned back by one
      {"\tA", {0, -10, 5, 6}},    // a tab at the start goes nowhere
      {"A  \n\n", {0, -10, 5, 6}},
  };
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const MvRectD box = font.MeasureText(c.text);
    EXPECT_DOUBLE_EQ(box.left, c.box.left);
    EXPECT_DOUBLE_EQ(box.top, c.box.top);
    EXPECT_DOUBLE_EQ(box.right, c.box.right);
    EXPECT_DOUBLE_EQ(box.bottom, c.box.bottom);
  }
}

// Glyphs are as opaque as their coverage unless the canvas asks for the colour's alpha too: white at alpha 0.5 over
// black gives 255 in a glyph's full pixels, or 255 * 0.5 rounded either way when modulated. A texture matrix that
// another pass left shifts nothing and is still there afterwards, with the matrix mode as it was.
using GLFontDrawing = WindowTest;

TEST_F(GLFontDrawing, TextsIgnoreTheColoursAlphaUnlessModulatedAndAnyTextureMatrix) {
  const auto brightest = [](bool modulate, bool shiftedTextures, std::vector<unsigned char>* kept = nullptr) {
    std::vector<unsigned char> picture;
    GLfloat matrix[16] = {};
    GLint mode = 0;
    const bool painted = PaintOffscreen(
        {80, 30}, {0, 0, 0, 1},
        [&](ViewCanvas& canvas) {
          if (shiftedTextures) {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glTranslatef(0.37f, 0.21f, 0);
            glMatrixMode(GL_MODELVIEW);
          }
          canvas.SetTextModulate(modulate);
          canvas.SetColor(Color{1, 1, 1, 0.5f});
          canvas.Text({4, 4}, "MWMW");
          canvas.Flush();
          glGetFloatv(GL_TEXTURE_MATRIX, matrix);
          glGetIntegerv(GL_MATRIX_MODE, &mode);
          glMatrixMode(GL_TEXTURE);
          glLoadIdentity();
          glMatrixMode(GL_MODELVIEW);
        },
        picture);
    EXPECT_TRUE(painted);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_FLOAT_EQ(matrix[12], shiftedTextures ? 0.37f : 0);
    int most = 0;
    for (size_t i = 0; i < picture.size(); i += 4) most = std::max<int>(most, picture[i]);
    if (kept) *kept = picture;
    return most;
  };
  EXPECT_EQ(brightest(false, false), 255);
  EXPECT_NEAR(brightest(true, false), 128, 1);
  std::vector<unsigned char> plain, shifted;
  brightest(false, false, &plain);
  brightest(false, true, &shifted);
  EXPECT_EQ(plain, shifted);
}

// Hand-worked from the sheet above, in a y-down picture: "AB" from the pen (4, 14) puts A's quad at x 4-9 from
// y 4 (the baseline less the ascent), its inked columns 1-4 (upper rows) and 1-2 (lower rows) at x 4-7 and 4-5;
// B, kerned one pixel left, starts at 8 with its first inked column 2 there: 4-5 (upper) at x 10-11, 2-5 at 8-11.
// Drawn for a y axis that points up from (20, 14), an A spans y 8-24 with its first row at the bottom.
TEST_F(GLFontDrawing, TextsGoOutAsArraysOfQuadsWithTheArraysSetUpAroundTheRun) {
  const GlyphSheet sheet = TestSheet();
  std::vector<unsigned char> picture;
  bool arraysDuring = false, arraysAfter = true, arraysBefore = true;
  MvPoint down, up;
  ASSERT_TRUE(PaintOffscreen(
      {40, 30}, {0, 0, 0, 1},
      [&](ViewCanvas& canvas) {
        canvas.Flush();
        const std::unique_ptr<GLFont> loaded = GLFont::Load(std::make_shared<GlyphSheet>(sheet));
        GLFont& font = *loaded;
        arraysBefore = glIsEnabled(GL_VERTEX_ARRAY) || glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        glColor4f(1, 1, 1, 1);
        font.BeginDraw();
        arraysDuring = glIsEnabled(GL_VERTEX_ARRAY) && glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        down = font.DrawText("AB", 4, 14);
        up = font.DrawTextUp("A", 20, 14);
        font.EndDraw();
        arraysAfter = glIsEnabled(GL_VERTEX_ARRAY) || glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
      },
      picture));
  EXPECT_FALSE(arraysBefore);
  EXPECT_TRUE(arraysDuring);
  EXPECT_FALSE(arraysAfter);
  EXPECT_EQ(down, (MvPoint{13, 14}));
  EXPECT_EQ(up, (MvPoint{25, 14}));
  const auto lit = [&](int y) {
    std::string row;
    for (int x = 0; x < 40; ++x) row += picture[(size_t(29 - y) * 40 + x) * 4] > 128 ? '#' : '.';
    return row;
  };
  //                  0123456789012345678901234567890123456789
  EXPECT_EQ(lit(3), "........................................");
  EXPECT_EQ(lit(4), "....####..##............................");
  EXPECT_EQ(lit(11), "....####..##........##..................");
  EXPECT_EQ(lit(12), "....##..####........##..................");
  EXPECT_EQ(lit(16), "....##..####........####................");
  EXPECT_EQ(lit(19), "....##..####........####................");
  EXPECT_EQ(lit(20), "....................####................");
  EXPECT_EQ(lit(24), "........................................");
}

// A half sheet is what small texts sample. An "l" whose only inked column is odd on the main sheet (column 3, half
// sheet column 1) still shows: its quad reads the half sheet from a whole texel and starts on a whole pixel, where a
// quad read from column 3 put its pixel's centre on the edge between half texels 1 and 2 and showed nothing.
TEST_F(GLFontDrawing, AThinGlyphOnAnOddColumnShowsFromTheHalfSheet) {
  GlyphSheet main, half;
  main.width = 16 * 2 * kCellWidth, main.height = 32 * 2 * kCellHeight;
  half.width = 16 * kCellWidth, half.height = 32 * kCellHeight;
  main.coverage.assign(size_t(main.width) * main.height, 0);
  half.coverage.assign(size_t(half.width) * half.height, 0);
  const int glyph = 'l', column = glyph / 32, row = glyph % 32;
  for (int y = 4; y < 28; ++y)
    main.coverage[size_t(row * 2 * kCellHeight + y) * main.width + column * 2 * kCellWidth + 3] = 255;
  for (int y = 2; y < 14; ++y)
    half.coverage[size_t(row * kCellHeight + y) * half.width + column * kCellWidth + 1] = 255;
  std::vector<unsigned char> picture;
  ASSERT_TRUE(PaintOffscreen(
      {20, 20}, {0, 0, 0, 1},
      [&](ViewCanvas& canvas) {
        canvas.Flush();
        const std::unique_ptr<GLFont> font =
            GLFont::Load(std::make_shared<GlyphSheet>(main), std::make_shared<GlyphSheet>(half));
        glColor4f(1, 1, 1, 1);
        font->BeginDraw();
        font->DrawText("l", 4, 14);
        font->EndDraw();
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
      },
      picture));
  int lit = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) lit += picture[(size_t(y) * 20 + x) * 4] > 128;
  EXPECT_GE(lit, 8);
}

}  // namespace
