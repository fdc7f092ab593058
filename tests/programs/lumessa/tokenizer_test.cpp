/*
 * Checks how text is cut into atoms, by writing the resulting list back as one marked-up line and
 * comparing it with the expected one. The marks keep apart tokens that would look alike, such as
 * the number 7 and a word. A first table covers words, numbers, comments and strings; a second
 * covers NUL bytes, which are also followed through a rule file read from disk.
 */
#include "programs/lumessa/engine/tokenizer.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace lumessa {
namespace {

/// The tokens as text: words bare, numbers as "#value", strings as `text`.
std::string Tokens(RCLWorld& world, const std::string& text) {
  AtomList tokens;
  TokenizeText(world, text, tokens);
  std::string out;
  for (RuleAtom* atom : tokens) {
    if (!out.empty()) out += " ";
    // The kind is read from the atom's own class, not from its spelling.
    if (atom->In(world.Wk(WK::Number)))
      out += "#" + StringPrintf("%g", atom->number);
    else if (atom->In(world.Wk(WK::String)))
      out += "`" + atom->name + "`";
    else
      out += atom->name;
  }
  return out;
}

// An exponent counts just when digits follow it, so "1e5x" is a number and a word but "1ex" one
// word. Hex values are signed 32-bit, which makes 0xFFFFFFFF -1. A string that is never closed
// yields no token at all.
TEST(Tokenizer, CutsTextIntoWordsNumbersAndStrings) {
  testing::ScratchFolder folder;
  RCLWorld world(WorldFolders{folder.path(), folder.path()});
  const struct {
    const char* input;
    const char* tokens;
  } cases[] = {
      {"Move 3.", "move #3 ."},
      {"3.5", "#3.5"},
      {"3..", "#3 . ."},
      {"1e5", "#100000"},
      {"1e", "1e"},
      {"1ex", "1ex"},
      {"2e+", "2e+"},
      {"1e5x", "#100000 x"},
      {"007", "#7"},
      {"0b101", "#0 b101"},
      {"0x1F 0X1f", "#31 #31"},
      {"0xg", "#0 g"},
      {"0xFFFFFFFF", "#-1"},
      {"-5", "- #5"},
      {"3/4", "#3 / #4"},
      {"go // later\nstop", "go stop"},
      {" / ", "/"},
      {"`Hello World`", "`Hello World`"},
      {"`abc", ""},
      {"don't", "don ' t"},
      {"ABC", "abc"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xC5\xA1"
       "a",
       "a \xC5\xA1 a"},
      {"\xC4\x80", "\xC4\x80"},
      {"ab\xFF"
       "cd",
       "ab\xED\xB3\xBF"
       "cd"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(world, c.input), c.tokens) << c.input;
}

TEST(Tokenizer, ANulInsideAStringIsKeptAndOutsideOneIsABlank) {
  using namespace std::string_literals;
  testing::ScratchFolder folder;
  RCLWorld world(WorldFolders{folder.path(), folder.path()});
  // Held as std::string, because a plain C string would end at the first NUL.
  const struct {
    std::string input;
    std::string tokens;
  } cases[] = {
      {"say `a\0b` now"s, "say `a\0b` now"s},
      {"`\0`"s, "`\0`"s},
      {"one\0two"s, "one two"s},
      {"`abc\0"s, ""s},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(world, c.input), c.tokens);
  // A file of sentences is read over all its bytes.
  const std::string path = folder.File("nul.lma");
  testing::WriteText(path, "say `left\0right`.\n"s);
  testing::ConsoleCapture console;
  RunFile(world, path, false, true);
  // Looks the atom up by its full text, so a read that stopped at the NUL would fail here.
  EXPECT_TRUE(world.dict->Find("left\0right"s, world.Wk(WK::String)));
}

}  // namespace
}  // namespace lumessa
