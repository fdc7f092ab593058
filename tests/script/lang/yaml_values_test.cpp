/*
 * Decodes YAML into script values and encodes values made by a script, checking that digits
 * survive, that a value of no YAML kind is reported and that a list holding itself ends.
 */
#include "script/lang/yaml_values.h"

#include <gtest/gtest.h>

#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "support/script/run_tessel.h"

namespace {

const KeyedList& ListOf(const TslPtr& value) { return *value.As<KeyedList>(); }

}  // namespace

TEST(YamlValues, NumbersKeepTheirDigits) {
  TslInterp interp(nullptr);
  interp.silent = true;
  const TslPtr documents = YamlDecodeValue(interp, "a: 3.14159265358979\nb: [0.1, 1e-300]\n", 0);
  // The decoder returns a list of documents, so even a single document is reached as Item(0).
  ASSERT_EQ(ListOf(documents).Count(), 1);
  const KeyedList& root = ListOf(ListOf(documents).Item(0));
  EXPECT_EQ(root.Item(0)->ToDouble(), 3.14159265358979);
  EXPECT_EQ(ListOf(root.Item(1)).Item(1)->ToDouble(), 1e-300);
  RunTessel(interp, "l = [2.123456789, -0.000123456789]");
  // Each item of a top-level list becomes a document of its own, closed by its own --- line.
  EXPECT_EQ(YamlEncodeValue(interp.GetGlobal("l").Resolve(), 0), "2.123456789\n---\n-0.000123456789\n---\n");
}

TEST(YamlValues, AValueOfNoYamlKindIsReportedAndLeftOut) {
  TslInterp interp(nullptr);
  interp.silent = true;
  RunTessel(interp, R"(k = ["a": 1, "p": Point(1, 2), "e": [], "b": [Point(3, 4), "x"]])");
  EXPECT_EQ(YamlEncodeValue(interp.GetGlobal("k").Resolve(), 0), "a: 1\np: \ne: []\nb: \n  - \n  - x");
  EXPECT_NE(interp.errorText.find("Unknown object type in YAMLwrite, must be List, String, Double, or null"),
            std::string::npos);
}

TEST(YamlValues, AListThatHoldsItselfStopsWithOneReport) {
  TslInterp interp(nullptr);
  interp.silent = true;
  RunTessel(interp, "m = MutableList() m[1] = m m[2] = m");
  const std::string text = YamlEncodeValue(interp.GetGlobal("m").Resolve(), 0);
  // m holds itself twice, so each level down can double the text. A depth limit that let the
  // remaining branches go on would still write an enormous amount, which the size bound catches.
  EXPECT_LT(text.size(), 2'000'000u);
  EXPECT_NE(interp.errorText.find("YAML nested too deeply"), std::string::npos);
}
