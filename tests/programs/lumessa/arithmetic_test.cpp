// Arithmetic and strings, through the house rules' phrases and called directly, and their errors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "builtin_call_fixture.h"
#include "engine_fixture.h"
#include "programs/lumessa/engine/rule.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

// Checks numbers, strings, colors, conditions and their error texts by two routes. The sentence
// tests put the house rules file in the program folder, start a world, type a question and cut the
// reply out of what comes back, so they cover phrases and precedence as well as results. The
// direct tests hand a named procedure its arguments already split into words and compare the text
// of the returned value, which reaches cases such as NaN, invalid bytes and out-of-range counts.
// SetUp copies the rules before a test body calls Start, and the direct tests use the world their
// own fixture holds.
class ArithmeticTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }
  /// The reply to "what is ...": its number, or its text when it is not one.
  std::string Answer(RCLWorld& w, const std::string& expression) {
    // The typed line is echoed in the output, so the reply is looked for after the last "]: ". For
    // "ab]: 12\n" the marker is at 2, the text starts at 5 and its length is 7 - 2 - 3 = 2, which
    // gives "12". Without a newline the length becomes huge and substr stops at the end. Without a
    // marker the whole output comes back, so a failing check shows it.
    const std::string said = Type(w, "what is " + expression);
    const size_t at = said.rfind("]: ");
    return at == std::string::npos ? said : said.substr(at + 3, said.find('\n', at) - at - 3);
  }

  struct Number {
    const char* expression;
    double value;
  };
  /// Each expression answers a number, its value.
  void ExpectNumbers(RCLWorld& w, std::span<const Number> numbers) {
    for (const Number& c : numbers) {
      const std::string answer = Answer(w, c.expression);
      char* end = nullptr;
      const double value = std::strtod(answer.c_str(), &end);
      // strtod leaves end at the start when it reads no number and returns 0. Without this check
      // an error text would pass for a row that expects 0, such as the logarithm of 1.
      EXPECT_NE(end, answer.c_str()) << c.expression << ": " << answer;
      // The value is read back from printed text, which carries about six significant digits.
      // Expected values therefore have to be short decimals: one third would come back as
      // 0.333333, which is 3e-7 off and outside this tolerance.
      EXPECT_NEAR(value, c.value, 1e-9) << c.expression;
    }
  }
};

TEST_F(ArithmeticTest, PhrasesComputeAndDomainErrorsAreSaid) {
  auto world = Start();
  // Angles are in degrees, so the sine of 30 is 0.5. The two halves show rounding to the even
  // neighbour, 2.5 to 2 and 3.5 to 4, and the floor of -2.7 goes down to -3, not towards zero.
  const Number numbers[] = {
      {"7 plus 5", 12},
      {"7 minus 12", -5},
      {"6 divided by minus 2", -3},
      {"7 mod 3", 1},
      {"7.5 mod 2", 1.5},
      {"3 squared", 9},
      {"2 to the power 10", 1024},
      {"the sine of 30", 0.5},
      {"the nearest integer to 2.5", 2},
      {"the nearest integer to 3.5", 4},
      {"the floor of minus 2.7", -3},
      {"smaller of 4 and 3", 3},
  };
  ExpectNumbers(*world, numbers);
  EXPECT_NE(Answer(*world, "1 divided by 0").find("divide by zero"), std::string::npos);
  EXPECT_NE(Answer(*world, "the square root of minus 4").find("square root of a negative number"), std::string::npos);
  // One draw between 1 and 5 would give 5 by chance one time in five. Twenty in a row make such a
  // coincidence negligible.
  for (int i = 0; i < 20; ++i) {
    const double r = std::strtod(Answer(*world, "random integer from 5 to 1").c_str(), nullptr);
    EXPECT_EQ(r, 5);  // reversed bounds always give the lower one
  }
}

TEST_F(ArithmeticTest, TrigonometryLogarithmsRoundingAndBitsHaveTheirPhrases) {
  auto world = Start();
  // The vector rows need both signs: (-1, 1) lies at 135 degrees, where the plain arctangent of 1
  // / -1 would say -45. The integer part drops the fraction towards zero, so it agrees with the
  // ceiling for -2.7. In bits 12 is 1100 and 10 is 1010, hence 1000, 1110 and 0110 for and, or and
  // xor. Shifting -16 right by 2 keeps the sign and gives -4.
  const Number numbers[] = {
      {"10 over 4", 2.5},
      {"3 4 more", 7},
      {"30 degrees", 30},
      {"the tangent of 45", 1},
      {"the sine squared of 30", 0.25},
      {"the cosine squared of 60", 0.25},
      {"the tangent squared of 45", 1},
      {"the arcsine of 0.5", 30},
      {"the arccosine of 0.5", 60},
      {"the arctangent of 1", 45},
      {"angle of the vector 0 , 2 , 0", 90},
      {"angle of the vector minus 1 , 1 , 0", 135},
      {"the logarithm of 1", 0},
      {"log 2 of 8", 3},
      {"log 10 of 1000", 3},
      {"the exponential of 0", 1},
      {"the ceiling of 2.1", 3},
      {"the ceiling of minus 2.7", -2},
      {"the integer part of minus 2.7", -2},
      {"the integer part of 2.7", 2},
      {"12 bitand 10", 8},
      {"12 bitor 10", 14},
      {"12 bitxor 10", 6},
      {"bitnot 0", -1},
      {"1 shifted left by 4", 16},
      {"minus 16 shifted right by 2", -4},
  };
  ExpectNumbers(*world, numbers);
  EXPECT_NE(Answer(*world, "10 over 0").find("divide by zero"), std::string::npos);
  EXPECT_NE(Answer(*world, "the logarithm of minus 1").find("logarithm of a negative number"), std::string::npos);
  EXPECT_NE(Answer(*world, "log minus 2 of 8").find("negative base for a logarithm"), std::string::npos);
}

TEST_F(ArithmeticTest, RandomColorsAreBrightAndRandomizingIsUnderstood) {
  auto world = Start();
  for (int i = 0; i < 20; ++i) {
    // A hue whose channels add up to one, mixed with between none and half of white.
    const std::string said = Answer(*world, "random color");
    int r = -1, g = -1, b = -1;
    // A reply that is not a color has to end the test here, or the -1 start values would go into
    // the comparisons. sscanf stops after the third number, so a color name behind it does no
    // harm.
    ASSERT_EQ(std::sscanf(said.c_str(), "red %d green %d blue %d", &r, &g, &b), 3) << said;
    // With a share t of white, a hue channel h becomes (1 - t)h + t. A channel that is zero in the
    // hue reaches at most one half, about 128 of 255.
    EXPECT_LE(std::min({r, g, b}), 128) << said;
    // The channels add up to (1 - t) + 3t = 1 + 2t, which is 255 to 510 for t from 0 to one half.
    // The limits are a little wider because the three channels become whole numbers separately:
    // cutting off three fractions can turn 255 into 253.
    EXPECT_GE(r + g + b, 253) << said;
    EXPECT_LE(r + g + b, 515) << said;
  }
  // This is a command and not a question, so it goes through Type and is acknowledged with "ok."
  // instead of a value.
  const std::string reseeded = Type(*world, "randomize");
  EXPECT_NE(reseeded.find("ok."), std::string::npos) << reseeded;
  const double u = std::strtod(Answer(*world, "random number").c_str(), nullptr);
  EXPECT_GE(u, 0);
  EXPECT_LT(u, 1);
}

TEST_F(ArithmeticTest, StringsAreCutByCharactersAndTestedIgnoringCase) {
  auto world = Start();
  // The accented letter is two bytes in UTF-8, so the five-letter word has six bytes. A count by
  // bytes would answer 6, and its first two would split the letter after h. Asking to drop more
  // characters than there are leaves an empty string.
  struct Case {
    const char* expression;
    const char* answer;
  } cases[] = {
      {"length of `h\xc3\xa9llo`", "5"},
      {"first 2 characters of `h\xc3\xa9llo`", "h\xc3\xa9"},
      {"last 3 characters of `h\xc3\xa9llo`", "llo"},
      {"all but the first 1 characters of `abc`", "bc"},
      {"all but the last 5 characters of `abc`", ""},
      {"`ab` followed by `cd`", "abcd"},
  };
  for (const Case& c : cases) {
    const std::string answer = Answer(*world, c.expression);
    // The expected text is searched for inside the reply, so quotes around a string answer do not
    // matter.
    EXPECT_NE(answer.find(c.answer), std::string::npos) << c.expression << ": " << answer;
  }
  // The typed line is echoed: a branch that ran says its string a second time.
  auto times = [](const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // Case is ignored, so `Tracker12` does start with `track`: one hit comes from the echoed line
  // and one from the say. In the next line the condition fails, which leaves the echo alone.
  EXPECT_EQ(times(Type(*world, "if `Tracker12` starts with `track` then say `first`"), "`first`"), 2);
  EXPECT_EQ(times(Type(*world, "if `Tracker12` ends with `track` then say `second`"), "`second`"), 1);
}

TEST_F(ArithmeticTest, ChainedOperationsFollowPrecedenceAndGroupFromTheLeft) {
  auto world = Start();
  // Powers and functions bind tighter than times, divided by and mod, which bind tighter than plus
  // and minus; equal ranks group from the left. So 6 / -2 * 3 is -3 * 3 = -9, and 10 mod 4 times 2
  // is 2 * 2 = 4. A minus sign before a number belongs to the number: minus 2 to the power 2 is 4,
  // not -4. The long row is 1 + 2 + 3 + 20 - 2 = 24.
  struct Case {
    const char* expression;
    const char* said;
  } cases[] = {
      {"1 plus 2 times 3", "7"},
      {"2 times 3 plus 1", "7"},
      {"8 minus 3 minus 2", "3"},
      {"8 minus 3 plus 2", "7"},
      {"6 divided by minus 2 times 3", "-9"},
      {"24 divided by 4 divided by 2", "3"},
      {"1 plus 2 plus 3 plus 4 times 5 minus 6 divided by 3", "24"},
      {"minus 2 to the power 2", "4"},
      {"2 to the power minus 1 plus 1", "1.5"},
      {"the floor of minus 2.7 times 2", "-6"},
      {"2 plus 3 squared", "11"},
      {"the sine of 30 plus 1", "1.5"},
      {"10 mod 4 times 2", "4"},
      {"( 1 plus 2 ) times 3", "9"},
      {"2 times ( 3 plus 1 )", "8"},
      {"the sine of ( 20 plus 10 )", "0.5"},
      {"1 divided by 0 plus 1", "divide by zero"},
      {"2 plus the square root of minus 4", "square root of a negative number"},
  };
  // The comparison is exact, so an error inside a larger expression has to become the whole
  // answer: 1 / 0 + 1 says just "divide by zero", with no sum around it.
  for (const Case& c : cases) EXPECT_EQ(Answer(*world, c.expression), c.said) << c.expression;
  EXPECT_NE(Type(*world, "what is ( 1 plus 2").find("don't understand"), std::string::npos);
}

TEST_F(ArithmeticTest, NumbersAreSaidAsPeopleSayThem) {
  auto world = Start();
  // Replies keep six significant digits, as printf's %g does: 0.1 + 0.2 loses its last-bit error
  // and reads 0.3, while 12345670 turns to exponent form. The sign of negative zero survives the
  // product and is said.
  struct Case {
    const char* expression;
    const char* said;
  } cases[] = {
      {"7 plus 5", "12"},        {"0.1 plus 0.2", "0.3"}, {"1 divided by 3", "0.333333"},
      {"minus 0 times 1", "-0"}, {"2.5 times 4", "10"},   {"1234567 times 10", "1.23457e+07"},
      {"length of `abc`", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(*world, c.expression), c.said) << c.expression;
}

TEST_F(ArithmeticTest, RangesOfNumbersAreBounded) {
  auto world = Start();
  // Both ends belong to the range. When the start lies above the end the range is empty and is
  // said as "none", not counted downwards.
  EXPECT_NE(Type(*world, "what are 2 through 5").find("]: 2 3 4 5"), std::string::npos);
  EXPECT_NE(Type(*world, "what are 5 through 3").find("]: none"), std::string::npos);
  EXPECT_NE(Type(*world, "what are 1 through 2000000000").find("a range can hold at most 1000000 numbers"),
            std::string::npos);
}

TEST_F(ArithmeticTest, ColorsAreMadeNamedTakenApartAndDescribedByTheNearestName) {
  auto world = Start();
  // The web number has red in its highest byte: 16744448 is FF8000 in hexadecimal, so red is 255,
  // green 128 and blue 0. The green of deep orange below depends on this order.
  Type(*world, "define color \"deep orange\" as web 16744448.");
  Type(*world, "define color \"signal\" as red 1 green 2 blue 3.");
  // A color that equals a named one is followed by the bare name, and another by "close to" and
  // the nearest name. The nearest to (1, 250, 9) is green, 1 + 5 + 9 = 15 away. In the last row
  // 300 wraps to 300 - 256 = 44.
  struct Case {
    const char* expression;
    const char* said;
  } cases[] = {
      {"red 255 green 0 blue 0", "red 255 green 0 blue 0 - red"},
      {"red 256 green 0 blue 0", "red 0 green 0 blue 0 - black"},  // components are taken modulo 256
      {"red 250 green 10 blue 0", "red 250 green 10 blue 0 - close to red"},
      {"color rgb 0 0 255", "red 0 green 0 blue 255 - blue"},
      {"the named color nearest red 1 green 250 blue 9", "red 0 green 255 blue 0 - green"},
      {"signal", "red 1 green 2 blue 3 - signal"},
      {"the green of deep orange", "128"},
      {"the red of red 1 green 2 blue 3", "1"},
      {"the blue of color rgb 1 2 300", "44"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(*world, c.expression), c.said) << c.expression;
}

TEST_F(ArithmeticTest, ConditionsCompareNumbersAndCombine) {
  auto world = Start();
  // The leading not negates the whole comparison, so "not 3 is 3" is no. Comparing equal numbers
  // separates the strict orderings from those that allow equality.
  const struct {
    const char* condition;
    const char* said;
  } cases[] = {
      {"3 is 3", "yes"},
      {"3 is not 3", "no"},
      {"4 is greater than 3", "yes"},
      {"3 is greater than 3", "no"},
      {"3 is greater than or equal to 3", "yes"},
      {"3 is not greater than 3", "yes"},
      {"2 is less than 3", "yes"},
      {"3 is less than or equal to 2", "no"},
      {"not 3 is 3", "no"},
      {"4 is greater than 3 and 2 is less than 1", "no"},
      {"4 is greater than 3 or 2 is less than 1", "yes"},
  };
  for (const auto& c : cases) {
    const std::string said = Type(*world, std::string("tell me whether ") + c.condition);
    const size_t at = said.rfind("]: ");
    // Without a marker, at + 3 would wrap around to 2 and the cut would start at an unrelated
    // place, so the test has to stop here.
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.substr(at + 3, said.find('\n', at) - at - 3), c.said) << c.condition << "\n" << said;
  }
}

TEST_F(BuiltinCallTest, NumbersFollowTheirArgumentPositionsAndIntegerRules) {
  // The arguments stand where the phrase's words would, fillers included: EXadd finds its second
  // number in the third place, EXadd2 in the second. A remainder takes the sign of the dividend,
  // so -7 mod 3 is -1, and mod 0 returns the dividend. For log -1 of -1 the argument's error comes
  // before the base's. A NaN gives way to the other operand of min and max. Shift counts wrap at
  // 32, so 1 shifted by 33 is 1 shifted by 1, or 2.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* result;
  } cases[] = {
      {"EXadd", {"7", "plus", "5"}, "12"},
      {"EXadd2", {"7", "5"}, "12"},
      {"EXdiv", {"-6", "by", "-2"}, "3"},
      {"EXdiv2", {"1", "over", "0"}, "error: divide by zero"},
      {"EXmod", {"-7", "mod", "3"}, "-1"},
      {"EXmod", {"7.5", "mod", "2"}, "1.5"},
      {"EXmod", {"9", "mod", "0"}, "9"},
      {"EXround", {"the", "round", "of", "-2.5"}, "-2"},
      {"EXtruncate", {"trunc", "-2.7"}, "-2"},
      {"EXfloor", {"floor", "-2.7"}, "-3"},
      {"EXceil", {"ceil", "-2.7"}, "-2"},
      {"EXnumrng", {"2.5", "to", "4"}, "[2 3 4]"},
      {"EXnumrng", {"5", "to", "3"}, "[]"},
      {"EXsin2", {"sin2", "30"}, "0.25"},
      {"EXacos", {"acos", "0"}, "90"},
      {"EXatan2", {"atan2", "[0,1,0]"}, "90"},
      {"EXatan2", {"atan2", "[-1,0,0]"}, "180"},
      {"EXlog2", {"log", "2", "of", "8"}, "3"},
      {"EXlog2", {"log", "1", "of", "8"}, "inf"},
      {"EXlog2", {"log", "-1", "of", "-1"}, "error: logarithm of a negative number"},
      {"EXlog2", {"log", "-2", "of", "8"}, "error: negative base for a logarithm"},
      {"EXlog", {"log", "0"}, "-inf"},
      {"EXsqrt", {"root", "-1"}, "error: square root of a negative number"},
      {"EXmin", {"min", "of", "nan", "and", "4"}, "4"},
      {"EXmax", {"max", "of", "4", "and", "nan"}, "4"},
      {"EXband", {"2.5", "and", "3"}, "2"},
      {"EXbxor", {"6", "xor", "3"}, "5"},
      {"EXbnot", {"not", "0"}, "-1"},
      {"EXbleft", {"1", "left", "33"}, "2"},
      {"EXbright", {"-8", "right", "1"}, "-4"},
      {"EXbor", {"3e10", "or", "0"}, "-2147483648"},  // out of the 32-bit range
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Call(c.name, c.args)), c.result) << c.name;
  // Negative zero is its own number, apart from zero.
  ValuePtr negative = Call("EXneg", {"minus", "0"}), zero = Call("EXadd2", {"0", "0"});
  // Both values are dereferenced below. Holding them in variables also keeps both atoms alive, so
  // their addresses can be compared: a freed atom's address could be used again by the other.
  ASSERT_TRUE(negative && zero);
  // -0.0 == 0.0 holds in C++, so comparing the numbers would show nothing. The sign is looked for
  // in the atom's text, past any leading blanks.
  const std::string& text = negative->head->name;
  EXPECT_EQ(text.substr(text.find_first_not_of(' '), 1), "-") << text;
  EXPECT_NE(negative->head.get(), zero->head.get());
}

TEST_F(BuiltinCallTest, RandomIntegersStayInTheirBoundsAndNumbersInTheUnitInterval) {
  // A single draw could fall within the bounds by luck, so each form is drawn fifty times. Equal
  // bounds leave one possible value, and reversed bounds give the first one named.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Text(Call("EXrand", {"random", "integer", "from", "5", "to", "1"})), "5");
    EXPECT_EQ(Text(Call("EXrand", {"random", "integer", "from", "3", "to", "3"})), "3");
    const double r = Call("EXrand", {"random", "integer", "from", "1", "to", "6"})->head->number;
    EXPECT_TRUE(r >= 1 && r <= 6 && r == std::floor(r)) << r;
    const double u = Call("EXrand", {"random", "number"})->head->number;
    EXPECT_TRUE(u > 0 && u < 1) << u;
    const double x = Call("EXrand", {"random", "number", "from", "-2", "to", "-1"})->head->number;
    EXPECT_TRUE(x >= -2 && x <= -1) << x;
  }
  // Reseeding draws its stamp as a new rule id would.
  const int64_t before = LastRuleId();
  // Reseeding has no value to return, so the result is null. Its effect shows in the rule id
  // counter, which must have moved on.
  EXPECT_EQ(Call("EXrand", {"reseed"}), nullptr);
  EXPECT_GT(LastRuleId(), before);
}

TEST_F(BuiltinCallTest, StringsAreCutByCharactersAndComparedFoldingOnlyAscii) {
  // Lengths and cuts go by characters: `étés` is six bytes but four characters. A negative count
  // for the first characters gives the whole string, while for the last ones it drops that many
  // from the front, so -1 leaves "bcde". The very large negative counts must end in an empty
  // string and not overflow. Each string contains the empty one, so "lacks" an empty string is no.
  // Folding covers ASCII letters alone, which keeps É and é apart.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* result;
  } cases[] = {
      {"STRlength", {"length", "of", "`\xc3\xa9t\xc3\xa9s`"}, "4"},
      {"STRhead", {"first", "0", "characters", "of", "`abc`"}, ""},
      {"STRhead", {"first", "-1", "characters", "of", "`abc`"}, "abc"},
      {"STRhead", {"first", "9", "characters", "of", "`abc`"}, "abc"},
      {"STRtail", {"last", "2", "characters", "of", "`abcde`"}, "de"},
      {"STRtail", {"last", "-1", "characters", "of", "`abcde`"}, "bcde"},
      {"STRtail", {"last", "-2147483648", "characters", "of", "`abcde`"}, ""},
      {"STRtail", {"last", "-5000000000", "characters", "of", "`abcde`"}, ""},
      {"STRxhead", {"all", "but", "the", "first", "2", "characters", "of", "`abcde`"}, "cde"},
      {"STRxtail", {"all", "but", "the", "last", "2", "characters", "of", "`abcde`"}, "abc"},
      {"STRxtail", {"all", "but", "the", "last", "7", "characters", "of", "`abcde`"}, ""},
      {"STRxtail", {"all", "but", "the", "last", "-1", "characters", "of", "`abcde`"}, "abcde"},
      {"STRhead", {"first", "1", "characters", "of", "`\xc3\xa9x`"}, "\xc3\xa9"},
      {"STRtail", {"last", "2", "characters", "of", "`a\xffz`"}, "\xffz"},  // an invalid byte is one character
      {"STRcat2", {"`ab`", "then", "joined", "`cd`"}, "abcd"},
      {"STRcontain", {"`Hello World`", "contains", "`WORLD`"}, "yes"},
      {"STRcontain", {"`abc`", "contains", "`abcd`"}, "no"},
      {"STRncontain", {"`abc`", "lacks", "``"}, "no"},
      {"STRstarts", {"`Matchmove`", "starts", "`MATCH`"}, "yes"},
      {"STRnstarts", {"`Matchmove`", "starts", "`move`"}, "yes"},
      {"STRends", {"``", "ends", "``"}, "yes"},
      {"STRnends", {"`Matchmove`", "ends", "`MOVE`"}, "no"},
      {"STRcmpeq", {"`\xc3\x89`", "is", "`\xc3\xa9`"}, "no"},
      {"STRcmpeq", {"`Abc`", "is", "`aBC`"}, "yes"},
      {"STRcmpne", {"`Abc`", "isn't", "`aBC`"}, "no"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Call(c.name, c.args)), c.result) << c.name << " " << c.args.back();
  // STRcat takes its parts as one list in the second place. Call is given plain texts, so this
  // nested call is built by hand.
  ValuePtr call = RuleValue::List(), list = RuleValue::List();
  call->Push(Arg("join"));
  for (const char* part : {"`ab`", "`cd`"}) list->Push(Arg(part));
  call->Push(std::move(list));
  EXPECT_EQ(Text(CallWith("STRcat", std::move(call))), "abcd");
  call = RuleValue::List();
  call->Push(Arg("join"));
  call->Push(RuleValue::List());
  EXPECT_EQ(Text(CallWith("STRcat", std::move(call))), "");
}

TEST_F(BuiltinCallTest, SayingAStringShowsItQuotedAndSpeaksItInFiveParts) {
  // With speech off the string is shown, quotes included, and nothing is queued to be said. The
  // next call shows that speech spells the quotes out as words instead.
  world.speechOn = false;
  EXPECT_EQ(Call("STRsay", {"say", "`two words`"}), nullptr);
  EXPECT_EQ(world.showList.Count(), 1);
  EXPECT_EQ(world.showList[0], "`two words`");
  EXPECT_EQ(world.sayList.Count(), 0);
  world.speechOn = true;
  Call("STRsay", {"say", "`x`"});
  // The loop below indexes five entries, so a wrong count has to stop the test first.
  ASSERT_EQ(world.sayList.Count(), 5);
  const char* parts[] = {"the", "string", "quote", "x", "unquote"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(world.sayList[i], parts[i]);
}

TEST_F(BuiltinCallTest, WithoutNamedColorsAColorIsOnlyTakenApart) {
  ValuePtr call = RuleValue::List();
  call->Push(Arg("describe"));
  call->Push(RuleValue::Word(ColorAtom(world, 1, 2, 3)));
  EXPECT_EQ(CallWith("CLprint", std::move(call)), nullptr);
  // No color has a name in this world, so the list ends after the blue value with no name added.
  // CLclose has nothing to fall back on either and returns an error.
  EXPECT_EQ(world.showList.Texts(), (std::vector<std::string>{"red", "1", "green", "2", "blue", "3"}));
  EXPECT_EQ(world.sayList.Count(), 0);
  call = RuleValue::List();
  call->Push(Arg("nearest"));
  call->Push(RuleValue::Word(ColorAtom(world, 1, 2, 3)));
  EXPECT_EQ(Text(CallWith("CLclose", std::move(call))), "error: no nearby color?");
}

TEST_F(BuiltinCallTest, AnOrderingWithoutGreaterOrSmallerIsABadRule) {
  RuleAtom* number = NonterminalAtom(world, "number");
  // BLcmp2 gets its ordering from the words of the rule's pattern. One pattern here has neither
  // greater nor less, the other has both, and neither tells which comparison is meant.
  for (const std::vector<const char*>& words : {std::vector<const char*>{"like"}, {"greater", "less"}}) {
    AtomList pattern{number, world.Intern("is", WK::Word)};
    for (const char* word : words) pattern.Append(world.Intern(word, WK::Word));
    pattern.Append(number);
    Rule rule(NonterminalAtom(world, "condition"), pattern, world.Intern("BLcmp2", WK::Proc));
    ValuePtr call = RuleValue::List();
    // The call is as long as the pattern, with numbers at both ends and a meaningless word between
    // them. The ordering can therefore come from the rule alone, not from the call's own words.
    for (int i = 0; i < pattern.Count(); ++i) call->Push(i == 0 || i == pattern.Count() - 1 ? Arg("3") : Arg("w"));
    EXPECT_EQ(Text(CallWith("BLcmp2", std::move(call), &rule)), "error: bad rule") << words.front();
  }
}

}  // namespace
}  // namespace lumessa::testing
