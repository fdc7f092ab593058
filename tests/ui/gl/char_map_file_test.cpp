#include <gtest/gtest.h>

#include <string>

#include "support/core/test_folders.h"
#include "ui/gl/gl_font.h"
#include "ui/gl/glyph_sheets.h"

namespace {

class CharMapFileTest : public testing::Test {
 protected:
  void TearDown() override { ResetLanguageFont(); }
  TempFolder folder;
};

TEST_F(CharMapFileTest, LinesMapCodePointsToBytesAndBrokenLinesAreSkipped) {
  const std::string map = folder.Write("font_map.txt",
                                       "\xEF\xBB\xBF"
                                       "e9 65\r\n"          // é -> e, after a byte-order mark
                                       "20AC 4555 euro\n"   // € -> EU, words after the token ignored
                                       "\n"                 // empty
                                       "00e8\n"             // a number without a token
                                       "zz 41\n"            // not a number
                                       "e0 6\n"             // odd number of digits
                                       "  E7 00\n"          // ç -> nothing
                                       "FB01 660069\r\n");  // ﬁ -> fi, the zero pair adds nothing
  EXPECT_EQ(LoadUniMap(map), 4);
  EXPECT_EQ(ToGlyphBytes("caf\xC3\xA9 \xE2\x82\xAC\xC3\xA7\xEF\xAC\x81"), "cafe EUfi");
  // Loads add to the map.
  EXPECT_EQ(LoadUniMap(map), 8);
  EXPECT_EQ(ToGlyphBytes("\xC3\xA9"), "e");
}

TEST_F(CharMapFileTest, AMissingFileLeavesTheMapAndALongLineIsReadInPiecesOf255) {
  EXPECT_EQ(LoadUniMap(folder.File("missing.txt")), 0);
  // The second piece of a 300-character line is a line of its own.
  std::string line = "e9 65";
  line.resize(255, ' ');
  line += "e8 66";
  EXPECT_EQ(LoadUniMap(folder.Write("long_map.txt", line + "\n")), 2);
  EXPECT_EQ(ToGlyphBytes("\xC3\xA9\xC3\xA8"), "ef");
  EXPECT_EQ(LoadUniMap(folder.File("missing.txt")), 0);
  EXPECT_EQ(ToGlyphBytes("\xC3\xA8"), "f");
}

TEST_F(CharMapFileTest, TheByteOrderMarkCountsTowardsTheFirstPieceOfTheFirstLine) {
  // The mark's 3 bytes and 252 characters fill the first piece, so the second begins at "e8".
  std::string first =
      "\xEF\xBB\xBF"
      "e9 65";
  first.resize(255, ' ');
  // On a later line the same bytes are no mark: that line's first piece is not a map line.
  std::string later =
      "\xEF\xBB\xBF"
      "e0 67";
  EXPECT_EQ(LoadUniMap(folder.Write("marked_map.txt", first + "e8 66\n" + later + "\n")), 2);
  EXPECT_EQ(ToGlyphBytes("\xC3\xA9\xC3\xA8"), "ef");
}

}  // namespace
