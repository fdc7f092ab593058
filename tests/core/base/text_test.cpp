/*
 * Pins down the text helpers by exact input and output: the RString class, path splitting, UTF-8
 * and its mapping to single bytes, point lists, expressions, random numbers and hashing. Most
 * tests are plain tables or sequences in which each result feeds the next edit, so the order of
 * their lines matters. The language character map is the one piece of state that outlives a call,
 * and its test puts it back. Many cases fix unusual choices that callers may depend on, such as
 * how signs bind or how digits after a dot are read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

#include "core/base/expression.h"
#include "core/base/hash.h"
#include "core/base/paths.h"
#include "core/base/point_list.h"
#include "core/base/random.h"
#include "core/base/rstring.h"
#include "core/base/utf8.h"

TEST(Strings, EditsMayReadTheStringItself) {
  RString text = "abcdefghijklmnopqrst";
  // The arguments point into the string being written, so the result must be complete before the
  // old text is given up. 20 letters become 40.
  text.Format("%s%s", text.Str(), text.Str());
  // Ten characters from position 15 of the doubled text: "pqrst" ends the first copy and "abcde"
  // starts the second.
  EXPECT_EQ(text.SetMid(text, 15, 10), 10);
  EXPECT_EQ(text, "pqrstabcde");
  // A negative start counts from the end, so -3 keeps the last three characters.
  text.SetMid(text, -3);
  EXPECT_EQ(text, "cde");
  // The "d" of "cde" becomes "cde", giving c + cde + e. The inserted "d" is not replaced again,
  // hence the count of 1.
  EXPECT_EQ(text.ReplaceAll("d", text), 1);
  EXPECT_EQ(text, "ccdee");
  // A null put in place of the first "e" ends the string there, so the second "e" is neither kept
  // nor counted.
  EXPECT_EQ(text.Replace('e', '\0'), 1);
  EXPECT_EQ(text, "ccd");
  // A start beyond the end copies nothing and leaves the string empty; the two appends that follow
  // must keep it so.
  EXPECT_EQ(text.SetMid(text, 10), 0);
  text += '\0';
  text += static_cast<const char*>(nullptr);
  EXPECT_EQ(text.Len(), 0);
  EXPECT_EQ(StringPrintf("%300d", 1).size(), 300u);
}

TEST(Strings, WordsLineEndsAndNumbers) {
  RString text;
  // The result is the position just after the word, ready to be passed back in: "ab" ends at 4,
  // "cd" at 7, and -1 says that no word is left.
  EXPECT_EQ(text.GetWord("  ab cd", 0), 4);
  EXPECT_EQ(text.GetWord("  ab cd", 4), 7);
  EXPECT_EQ(text, "cd");
  EXPECT_EQ(text.GetWord("  ab cd", 7), -1);
  // Each kind of line end becomes one CRLF, and "\n\r" also counts as a single end, not two.
  text = "a\rb\nc\r\nd\n\re";
  text.ToCRLF();
  EXPECT_EQ(text, "a\r\nb\r\nc\r\nd\r\ne");
  EXPECT_EQ(ParseDouble(" -1.5e1"), -15);
  // A space is accepted before a number but not after it, and the whole text must be used up.
  for (const char* bad : {"", " ", "1x", "1 "}) EXPECT_FALSE(ParseDouble(bad)) << bad;
  EXPECT_FALSE(ParseInt("99999999999"));
  EXPECT_LT(CompareNoCase("ab", "ABC"), 0);
  text = "q=";
  FormEncodeAppend("a-Z_9. ~/+é", text);
  // Letters, digits, "-", "_" and "." stay, a space becomes "+", and other bytes are escaped one
  // by one, so the two bytes of "é" give two escapes.
  EXPECT_EQ(text, "q=a-Z_9.+%7E%2F%2B%C3%A9");
}

TEST(Paths, SplitsAndJoins) {
  // The drive is dropped and only the last dot splits. Digits after a dot are a frame number and
  // stay in the name, a lone dot at the end stays too, and a name that starts with its only dot is
  // all extension.
  const std::pair<const char*, const char*> cases[] = {{"C:\\dir\\file.tar.gz", "\\dir\\|file.tar|.gz"},
                                                       {"/x/.hidden", "/x/||.hidden"},
                                                       {"img.0123", "|img.0123|"},
                                                       {"/a.b/", "/a.b/||"},
                                                       {"a.", "|a.|"}};
  for (const auto& [path, expected] : cases) {
    const PathParts parts = SplitPath(path);
    EXPECT_EQ(Join({parts.folder, parts.name, parts.extension}, "|"), expected);
  }
  EXPECT_EQ(MakePath("dir\\", "f", "png"), "dir/f.png");
  EXPECT_EQ(MakePath("dir", "", ".png"), "dir.png");
  // Here the digits do give way to the new extension, although SplitPath counts them as part of
  // the name.
  EXPECT_EQ(ReplaceExtension("/x/img.0001", "exr"), "/x/img.exr");
  // A hidden file's name is not taken for an extension: it is kept and the new one is added.
  EXPECT_EQ(ReplaceExtension("/x.y/.rc", "a"), "/x.y/.rc.a");
  EXPECT_EQ(FolderOf("/a"), "/");
  EXPECT_TRUE(HasExtension("a.3DL", "3dl"));
}

// The dots of a stored path come out as text, and a path is within a folder only below it, not beside it.
TEST(Paths, CollapsesDotsAndTellsWhatLiesWithin) {
  const struct {
    const char* path;
    const char* collapsed;
  } collapses[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c/", "/a/b/c"},
      {"/../../etc", "/etc"},
      {"a/../../b", "../b"},
      {"a\\b\\..\\c", "a/c"},
      {"/", "/"},
      {"", ""},
  };
  // A ".." at the root has nothing to remove and vanishes, while one that climbs out of a relative
  // path must stay: a/../../b is ../b.
  for (const auto& c : collapses) EXPECT_EQ(CollapseDots(c.path), c.collapsed) << c.path;
  EXPECT_TRUE(LiesWithin("/x/exports/a/b.py", "/x/exports"));
  EXPECT_TRUE(LiesWithin("/x/exports", "/x/exports/"));
  // The dots are resolved before comparing, so this is /x/b.py. The next path shares only the
  // letters of the folder's name, not the folder.
  EXPECT_FALSE(LiesWithin("/x/exports/../b.py", "/x/exports"));
  EXPECT_FALSE(LiesWithin("/x/exports2/b.py", "/x/exports"));
  EXPECT_FALSE(LiesWithin("/x/b.py", ""));
}

TEST(Paths, ShiftsFrameNumbers) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"s_0099.png", 1, "s_0100.png"},  {"s_9999.png", 1, "s_10000.png"}, {"frame.png", 5, "frame5.png"},
      {"i.0005.exr", -5, "i.0000.exr"}, {"i.0005.exr", -6, nullptr},      {"/v1.2/f09", 1, "/v1.2/f10"}};
  // The number keeps its width and grows only when it must: 0099 gives 0100, 9999 gives 10000. A
  // name without a number gets the offset appended. A result below zero, such as 5 - 6, is refused
  // and leaves the path as it was.
  for (const auto& [before, offset, after] : cases) {
    std::string path = before;
    EXPECT_EQ(AdjustFrameNumber(path, offset), after != nullptr);
    EXPECT_EQ(path, after ? after : before);
  }
}

TEST(Utf8, DecodesStrictlyAndLosesNoByte) {
  // The values lie at the edges between lengths of one to four bytes; 0xD800, a lone surrogate,
  // must make the round trip too.
  for (int32_t codePoint : {0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xFFFF, 0x10000, 0x10FFFF}) {
    EXPECT_EQ(DecodeUtf8(EncodeUtf8(codePoint)), codePoint);
  }
  EXPECT_EQ(EncodeUtf8(0x20AC), "€");
  // In turn: an overlong zero, a sequence cut short, a value above 0x10FFFF, and an overlong
  // 0x7FF.
  for (const char* bad : {"\xC0\x80", "\xED\x9F", "\xF4\x90\x80\x80", "\xE0\x9F\xBF"}) EXPECT_EQ(DecodeUtf8(bad), -1);
  std::vector<int32_t> codePoints;
  EXPECT_EQ(Utf8ToCodePoints("é\xE9", codePoints), 1);
  // A byte that can't be decoded is kept as 0xDC00 plus its value, so 0xE9 becomes 0xDCE9 and can
  // be told from a real "é".
  EXPECT_EQ(codePoints, (std::vector{0xE9, 0xDCE9}));
  // Positions count characters, with a stray byte as one: the last three are "€", the byte and
  // "z", of which two are taken.
  EXPECT_EQ(Utf8Substring("aé€\xE9z", -3, 2), "€\xE9");
  EXPECT_EQ(Utf8Substring("abc", 7, 1), "");
  EXPECT_EQ(Cp1252ToUtf8("\x83\xE9"), "ƒé");
  // Characters without a row and stray bytes both come out as 0x95. The expected literal is split
  // because the "A" would otherwise be read as another hex digit of \x80.
  EXPECT_EQ(ApplyUniMap("ﬁé€Ā㍸中\xFF"),
            "fi\xE9\x80"
            "Adm\xB2\x95\x95");
  // The built-in table: every byte, then the Latin extensions, digraphs and ligatures, Greek spacing accents and
  // squared unit signs; number forms and punctuation beyond the byte set have no row.
  const std::span<const UniMapEntry> table = BuiltInUniMap();
  EXPECT_EQ(table.size(), 815u);
  EXPECT_EQ(table.front().codePoint, 0x0001);
  EXPECT_EQ(table.back().codePoint, 0xFB06);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(table[i].text.size() >= 1 && table[i].text.size() <= 3) << std::hex << table[i].codePoint;
    if (i) {
      // Strictly rising code points also rule out duplicate rows.
      EXPECT_LT(table[i - 1].codePoint, table[i].codePoint) << std::hex << table[i].codePoint;
    }
  }
  // Squared signs that would take more than three glyphs have no row; short ones do.
  EXPECT_EQ(ApplyUniMap("\u3389\u33A8\u33AE\u33AF|\u3385\u1D00\u2121\u32CF\u33A7"), "\x95\x95\x95\x95|KBATELLTDm/s");
  EXPECT_EQ(ApplyUniMap("\u0100\u1EA0\u01E2\u0132\uFB03|\u0384\u0385|\u3378\u33A0\u32CC"),
            "AAAEIJffi|\xB4\xA8|dm\xB2"
            "cm\xB2Hg");
  EXPECT_EQ(ApplyUniMap("\u216B\u2153\u2010\u2212\u212C"), "\x95\x95\x95\x95\x95");
  // Unit signs as their letters: the megabyte square, the Kelvin and the Ångström sign.
  EXPECT_EQ(ApplyUniMap("\u3386|\u212A|\u212B"), "MB|K|A");
  // The table of an interface language takes the built-in one's place while it is loaded.
  SetLanguageUniMap({{0x4E2D, "zh"}});
  // "é" has a row in the built-in table but not in this one, so it gives 0x95: the two tables are
  // not merged. An empty list brings the built-in one back.
  EXPECT_EQ(ApplyLanguageUniMap("中é"), "zh\x95");
  SetLanguageUniMap({});
  EXPECT_EQ(ApplyLanguageUniMap("中é"), "\x95\xE9");
}

TEST(PointList, TakesBothLineForms) {
  // Four fields with numbers in the last three are a name and a point, so "1" is a name here.
  // Otherwise three numbers come first and the rest of the line is the name, trimmed at its end.
  // Lines that fit neither form are skipped.
  EXPECT_EQ(ReadPointList("1 2 3 4\r\n1.5 2 3 left corner \n1 2\na b c d\n7 8 9"),
            (std::vector<NamedPoint>{{"1", 2, 3, 4}, {"left corner", 1.5, 2, 3}, {"", 7, 8, 9}}));
}

TEST(Expression, FollowsPrecedenceAndRejectsMalformedText) {
  // Powers group from the left, (2^3)^2 = 64, and a sign belongs to its number before the power,
  // (-2)^2 = 4. "@" stands for the current value, here 7, so 2 * -@ is -14. An unmatched closing
  // parenthesis ends the expression without an error.
  const std::pair<const char*, double> good[] = {{"1 + 2*3^2", 19}, {"2^3^2", 64},         {"-2 ^ 2", 4},
                                                 {"2 - -3", 5},     {"8/2/2", 2},          {"2 * -@", -14},
                                                 {"2)", 2},         {"\t(1+2 )*.5e1", 15}, {"2-3-4", -5}};
  for (const auto& [text, value] : good) EXPECT_EQ(EvaluateExpression(text, 7).value, value) << text;
  for (const char* text : {"", "()", "(1", "4 5", "1e", ".", "-(2)", "+ -3", "1/0+5", "10^400", "5+", "1\n"}) {
    const ExpressionResult result = EvaluateExpression(text, 7);
    // On an error the value falls back to the current one passed in. This includes results that
    // are not finite, as from 1/0 and 10^400.
    EXPECT_TRUE(result.error && result.value == 7) << text;
  }
  // Deep nesting has to end in an error, not in an exhausted stack.
  EXPECT_TRUE(EvaluateExpression(std::string(100000, '('), 7).error);
  const ExpressionResult relative = EvaluateExpression("5- ", 3, true);
  // In relative mode a trailing sign is reported apart from the value, here 5 and -1.
  EXPECT_EQ(relative.value * relative.sign, -5);
  EXPECT_TRUE(EvaluateExpression("5*", 3, true).error);
  // A sign without a readable operand is dropped and the evaluation goes on where the operand failed.
  const std::tuple<const char*, double, int> trailing[] = {
      {"5+-", 5, 1}, {"5+*3", 15, 1}, {"5-*3", 15, -1}, {"2+^3", 8, 1}, {"(4-)*2", 8, -1}};
  // In "5-*3" the minus finds no operand, so 5*3 = 15 is worked out and the minus remains only in
  // the sign.
  for (const auto& [text, value, sign] : trailing) {
    const ExpressionResult result = EvaluateExpression(text, 3, true);
    EXPECT_TRUE(!result.error && result.value == value && result.sign == sign) << text;
  }
  EXPECT_TRUE(EvaluateExpression("5+*3", 3).error);
}

TEST(Expression, StateEntryStopsAtAClosingParenthesisAndKeepsAnError) {
  ExpressionState state{.cursor = " 2*(3+1) ) + 9", .currentValue = 7};
  EXPECT_EQ(EvaluateExpression(state), 8);
  // The parentheses around 3+1 are consumed as a pair; the cursor stops on the one that has no
  // partner, so a caller can go on from there.
  EXPECT_EQ(state.cursor, ") + 9");
  EXPECT_FALSE(state.error);

  state = {.cursor = "4+", .currentValue = 7, .relativeMode = true};
  EXPECT_EQ(EvaluateExpression(state), 4);
  EXPECT_EQ(state.sign, 1);

  state = {.cursor = "4", .currentValue = 7, .error = true};
  // An error already set on entry means that the text is not evaluated: the result is the current
  // value 7, not 4.
  EXPECT_EQ(EvaluateExpression(state), 7);
  EXPECT_TRUE(state.error);
}

TEST(Random, MatchesThePublishedSequence) {
  RRand48 generator(1);
  // The expected values have seven decimals, hence the tolerance.
  for (double expected : {0.2853809, 0.2533582, 0.0934685}) EXPECT_NEAR(generator.NextUniform(), expected, 1e-6);
  // Seeded as new meshes' colours are; the draws worked out apart from this code, from the two sequences and the
  // shuffle.
  generator.Seed(int32_t(0xC01DDEA1));
  for (int32_t expected : {491213351, 1568609093, 861603895}) EXPECT_EQ(generator.Next(), expected);
  // Covers a negative seed, both ends of the 32-bit range, and 2147483563, one above the largest
  // value a draw may give. Zero must never be drawn.
  for (int32_t seed : {-5, INT32_MIN, INT32_MAX, 2147483563, 2147483399}) {
    generator.Seed(seed);
    for (int i = 0; i < 1000; ++i) {
      const int32_t value = generator.Next();
      ASSERT_TRUE(value >= 1 && value <= 2147483562) << seed;
    }
  }
}

// A counter's low 32 bits seed the colour's generator, zero standing for the meshes' fixed seed; its bits 24 to 29
// say how many draws to skip, and the draw after them gives 24 bits.
TEST(Random, AColourFromACounterSkipsTheDrawsItsHighBitsSay) {
  EXPECT_EQ(ColorFromCounter(0), 491213351 & 0xFFFFFF);
  EXPECT_EQ(ColorFromCounter(0xC01DDEA1), 491213351 & 0xFFFFFF);
  // The 7 lies above bit 31 and changes nothing. Bits 24 to 29 of 0xC01DDEA1 are zero, so in these
  // three cases no draw is skipped.
  EXPECT_EQ(ColorFromCounter(0x7'C01DDEA1), 491213351 & 0xFFFFFF);
  const int64_t counter = 0x2B00'0123;  // bits 24 to 29 hold 43
  RRand48 expected{int32_t(counter)};
  for (int skip = 0; skip < 43; ++skip) expected.Next();
  // The seed is the whole low half, with the skip bits still in it; after 43 skipped draws the
  // 44th gives the colour.
  EXPECT_EQ(ColorFromCounter(counter), expected.Next() & 0xFFFFFF);
}

TEST(Hash, StreamsToThePublishedValue) {
  StreamHash64 hash;
  hash.Update("a", 1);
  hash.Update("bc", 2);
  // The value belongs to the three bytes "abc", however they are divided among the updates.
  EXPECT_EQ(hash.Digest(), 0x44BC2CF5AD770999u);
}

TEST(RStringCase, OnlyAsciiLettersChange) {
  // The two bytes of "é" must pass through unchanged, as must the brackets, which lie right beside
  // the letters in ASCII.
  RString text = "Frame 12: caf\xC3\xA9 [x]";
  text.MakeUpper();
  EXPECT_EQ(text, "FRAME 12: CAF\xC3\xA9 [X]");
  text.MakeLower();
  EXPECT_EQ(text, "frame 12: caf\xC3\xA9 [x]");
}

TEST(RStringBlocks, AdoptDetachAndAssignNull) {
  RString text = "old";
  text.Adopt(nullptr);
  EXPECT_EQ(text, "");
  for (const std::string& block : {std::string("short"), std::string(40, 'x')}) {
    // The string takes over the malloc'ed block, so it is not freed here. Both a short and a
    // longer text are tried.
    text.Adopt(strdup(block.c_str()));
    EXPECT_EQ(text, block);
  }
  // Detach passes ownership back: the caller must release the block with free, and the string is
  // left empty.
  char* handed = text.Detach();
  EXPECT_EQ(std::string(handed), std::string(40, 'x'));
  EXPECT_EQ(text.Len(), 0);
  std::free(handed);
  text = "x";
  text = static_cast<const char*>(nullptr);
  EXPECT_EQ(text.Len(), 0);
}

TEST(RStringFormat, WritesFromAPosition) {
  RString text = "abc";
  // An empty result appended leaves the text alone, while Format starts at position 0, so the same
  // empty result clears it.
  text.AppendFormat("%s", "");
  EXPECT_EQ(text, "abc");
  text.AppendFormat("-%d", 7);
  EXPECT_EQ(text, "abc-7");
  text.Format("%s", "");
  EXPECT_EQ(text, "");
}

TEST(RStringPaths, SplitsJoinsAndFindsExtensions) {
  RString path;
  // The drive is ignored, backslashes become slashes, a separator is added only where it is
  // missing, and the extension's dot is optional. Null parts count as absent.
  path.MakePath("X:", "dir\\", "f", "png");
  EXPECT_EQ(path, "dir/f.png");
  path.MakePath(nullptr, "dir", "", ".png");
  EXPECT_EQ(path, "dir.png");
  path.MakePath(nullptr, nullptr, "f", nullptr);
  EXPECT_EQ(path, "f");
  const RString folder = "a\\", name = "b";
  path.MakePath(nullptr, &folder, &name, nullptr);
  EXPECT_EQ(path, "a/b");

  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {{"C:\\dir\\file.tar.gz", "\\dir\\", "file.tar", ".gz"},
               {"a/b/", "a/b/", "", ""},
               {"/x/.hidden", "/x/", "", ".hidden"},
               {"img.0123", "", "img.0123", ""},
               {"shot.0042.png", "", "shot.0042", ".png"}};
  for (const auto& c : cases) {
    // The drive starts out filled to show that it is cleared, even for a path that names one.
    RString drive = "D:", parts[3];
    RString(c.path).SplitPath(&drive, &parts[0], &parts[1], &parts[2]);
    EXPECT_EQ(drive, "") << c.path;
    EXPECT_EQ(parts[0], c.folder) << c.path;
    EXPECT_EQ(parts[1], c.name) << c.path;
    EXPECT_EQ(parts[2], c.extension) << c.path;
    // Parts that aren't wanted may be passed as null.
    RString(c.path).SplitPath(nullptr, nullptr, &parts[1], nullptr);
    EXPECT_EQ(parts[1], c.name) << c.path;
  }
  // The flag says whether the dot is kept in the result.
  EXPECT_TRUE(path.GetExtension("a/shot.0042.png", true));
  EXPECT_EQ(path, ".png");
  EXPECT_TRUE(path.GetExtension("a/shot.png", false));
  EXPECT_EQ(path, "png");
  // The digits are a frame number and the other dot belongs to the folder, so there is no
  // extension and the old ".png" or "png" must not linger.
  EXPECT_FALSE(path.GetExtension("a.b/shot.0042", true));
  EXPECT_EQ(path, "");
}
