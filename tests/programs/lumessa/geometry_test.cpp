// Vectors, points and transforms through the house rules' phrases: each answer is the value's text, or what saying it
// shows; the exact texts pin the reciprocal division, the negative zeros and the unforced cosine of 90 degrees.
#include "builtin_call_fixture.h"
#include "engine_fixture.h"
#include "programs/lumessa/engine/geometry_atoms.h"

namespace lumessa::testing {
namespace {

using GeometryTest = HouseRulesTest;

TEST_F(GeometryTest, VectorsAndPointsAnswerTheirPhrases) {
  struct Case {
    const char* sentence;
    const char* reply;
  } cases[] = {
      {"what is the vector 1, 2, 3", "the vector 1, 2, 3"},
      {"say the vector 0.5, 1e-20, 100000000", "the vector 0.5, 1e-20, 1e+08"},
      {"what is the vector 1, 2, 3 plus the vector 10, 20, 30", "the vector 11, 22, 33"},
      {"what is the vector 1, 2, 3 minus the vector 1, 1, 1", "the vector 0, 1, 2"},
      {"what is ( the vector 1, 2, 3 ) times 2", "the vector 2, 4, 6"},
      {"what is 3 times the vector 1, 0, 1", "the vector 3, 0, 3"},
      {"what is the vector 2, 4, 6 divided by 2", "the vector 1, 2, 3"},
      {"what is the vector 1, 2, 3 divided by 0", "divide by zero"},
      {"what is the vector 1, 0, 0 cross the vector 0, 1, 0", "the vector 0, 0, 1"},
      {"what is the vector 1, 2, 3 dot the vector 4, 5, 6", "32"},
      {"what is the y of the vector 1, 2, 3", "2"},
      {"what is the length of the vector 3, 0, 4", "5"},
      {"what is the vector 1, 2, 3 's z", "3"},
      {"what is the w of the vector 1, 2, 3", "unknown vector component"},
      {"what is the vector 1, 2, 3 with y 7", "the vector 1, 7, 3"},
      {"what is the vector 1, 2, 3 with w 7", "the vector 1, 2, 3"},
      {"tell me whether the vector 1, 2, 3 is the same as the vector 1, 2, 3", "yes"},
      {"tell me whether minus the vector 0, 0, 0 is the same as the vector 0, 0, 0", "no"},
      {"what is the point 1, 2 plus the point 3, 4", "the point 4, 6"},
      {"what is the v of the point 1, 2", "2"},
      {"what is the q of the point 1, 2", "unknown point component"},
      {"what is the point 1, 2 divided by 0", "divide by zero"},
      {"what is the point 1, 2 with u 5", "the point 5, 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.sentence), c.reply) << c.sentence;
}

/// The text of the value a phrase gives.
TEST_F(GeometryTest, ValuesKeepEveryBitOfTheirNumbers) {
  RCLWorld& w = *world;
  auto text = [&](const std::string& phrase) {
    Type(w, "what is " + phrase);
    const Resolver* scope = w.history.back().resolver.get();
    return scope && !scope->Entries().empty() && scope->Entries().back().value && scope->Entries().back().value->head
               ? scope->Entries().back().value->head->name
               : std::string("(none)");
  };
  const std::string zero = "0.0000000000000000e+00", one = "1.0000000000000000e+00";
  // The reciprocal of the length, not a division by it.
  EXPECT_EQ(text("normalized the vector 3, 0, 4"), "[6.0000000000000009e-01," + zero + ",8.0000000000000004e-01]");
  EXPECT_EQ(text("minus the vector 0, 0, 0"), "[-" + zero + ",-" + zero + ",-" + zero + "]");
  EXPECT_EQ(text("normalized the vector 0, 0, 0"), "[" + zero + "," + zero + "," + zero + "]");
  EXPECT_EQ(text("the identity transform"), "[[" + one + "," + zero + "," + zero + "],[" + zero + "," + one + "," +
                                                zero + "],[" + zero + "," + zero + "," + one + "],[" + zero + "," +
                                                zero + "," + zero + "]]");
  // cos 90 is not forced to 0, and carrying the x axis through the turn keeps it.
  EXPECT_EQ(text("the vector 1, 0, 0 carried by rotation of 90 degrees about z"),
            "[6.1232339957367660e-17," + one + "," + zero + "]");
  // A turn of 0 about x leaves a negative zero where the sine is negated.
  EXPECT_NE(text("rotation of 0 degrees about x"), text("the identity transform"));
  EXPECT_EQ(text("the identity transform 's angles"), "[-" + zero + "," + zero + ",-" + zero + "]");
  // A singular matrix inverts to zeros, its position to negated zeros.
  EXPECT_EQ(text("the inverse of transform from the vector 0, 0, 0, the vector 0, 0, 0, the vector 0, 0, 0 at the "
                 "vector 1, 2, 3"),
            "[[" + zero + "," + zero + "," + zero + "],[" + zero + "," + zero + "," + zero + "],[" + zero + "," + zero +
                "," + zero + "],[-" + zero + ",-" + zero + ",-" + zero + "]]");
}

TEST_F(GeometryTest, TransformsComposeInvertAndComeApart) {
  struct Case {
    const char* sentence;
    const char* reply;
  } cases[] = {
      {"what is the identity transform moved by the vector 1, 2, 3 's position", "the vector 1, 2, 3"},
      {"what is ( the identity transform placed at the vector 5, 5, 5 ) moved back by the vector 1, 2, 3 's y "
       "position",
       "3"},
      // First the move, then the turn: the position is carried through the turn.
      {"what is the vector 0, 0, 0 carried by ( ( the identity transform moved by the vector 1, 0, 0 ) followed by "
       "rotation of 90 degrees about z )",
       "the vector 6.12323e-17, 1, 0"},
      {"what is the vector 0, 0, 0 carried by ( ( rotation of 90 degrees about z ) followed by the identity "
       "transform moved by the vector 1, 0, 0 )",
       "the vector 1, 0, 0"},
      {"what is the vector 2, 3, 4 carried by ( ( rotation of 30 degrees about y ) moved by the vector 1, 2, 3 ) "
       "followed by the inverse of ( ( rotation of 30 degrees about y ) moved by the vector 1, 2, 3 )",
       "the vector 2, 3, 4"},
      {"what is ( the identity transform turned by 90 degrees about x ) 's tilt angle", "90"},
      // Roll 0, tilt 90, pan 30: at the tilt's pole the roll can't be told from the pan and is taken as 0.
      {"what is ( ( rotation of 0 degrees about y ) followed by ( rotation of 90 degrees about x ) followed by ( "
       "rotation of 30 degrees about z ) ) 's angles",
       "the vector 30, 90, 0"},
      {"what is ( rotation of 30 degrees about z ) 's pan angle", "30"},
      {"what is ( rotation of 20 degrees about y ) 's roll angle", "20"},
      {"what is the identity transform turned 10 degrees about q", "unknown rotation axis"},
      {"what is the identity transform 's yaw angle", "unknown rotation angle"},
      {"what is the identity transform 's q position", "unknown vector component"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.sentence), c.reply) << c.sentence;
  const std::string said = Type(*world, "say rotation of 90 degrees about z");
  EXPECT_NE(said.find("the transform: [6.12323e-17, 1, 0], [-1, 6.12323e-17, 0], [0, 0, 1], [0, 0, 0] (position)"),
            std::string::npos)
      << said;
}

TEST_F(BuiltinCallTest, ScalingTakesTheFactorFromTheNumberAndAVectorIsNeverAPoint) {
  auto vector = [&](double x, double y, double z) { return RuleValue::Word(MakeVectorAtom(world, x, y, z)); };
  auto call = [&](const char* name, ValuePtr a, ValuePtr b) {
    ValuePtr list = RuleValue::List();
    list->Push(std::move(a));
    list->Push(Arg("times"));
    list->Push(std::move(b));
    return CallWith(name, std::move(list));
  };
  ValuePtr twice = call("VECmul", vector(1, 2, 3), vector(4, 5, 6));
  ASSERT_TRUE(twice && twice->head);
  EXPECT_EQ(twice->head.get(), MakeVectorAtom(world, 4, 5, 6)) << "two vectors: the last unchanged";
  ValuePtr numbers = call("VECmul", Arg("2"), Arg("3"));
  ASSERT_TRUE(numbers && numbers->head);
  EXPECT_EQ(numbers->head.get(), MakeVectorAtom(world, 0, 0, 0)) << "two numbers: the zero vector";
  ValuePtr first = call("VECmul", Arg("2"), vector(1, 2, 3));
  ASSERT_TRUE(first && first->head);
  EXPECT_EQ(first->head.get(), MakeVectorAtom(world, 2, 4, 6));
  ValuePtr divided = call("VECdiv", vector(1, 2, 3), Arg("word"));
  EXPECT_EQ(Text(divided), "error: divide by zero") << "a word's number is 0";
  EXPECT_EQ(Text(call("VECcmp", vector(1, 2, 0), RuleValue::Word(MakePointAtom(world, 1, 2)))), "no");
  EXPECT_EQ(
      Text(call("PNTcmp", RuleValue::Word(MakePointAtom(world, 1, 2)), RuleValue::Word(MakePointAtom(world, 1, 2)))),
      "yes");
}

}  // namespace
}  // namespace lumessa::testing
