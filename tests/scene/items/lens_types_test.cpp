/*
 * Checks how the lens type functions answer for types they have no entry for, and for the classic
 * lens. FailedCheck swaps in an assert handler that throws, runs the question and hands back the
 * report text. Expression and Place split that text at its file marker. The first test compares
 * both halves across functions, the second expects an empty report.
 */
#include "scene/items/lens_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "core/os/assertion.h"

namespace {

/// The report of the failed check that `ask` makes, empty when it makes none.
std::string FailedCheck(const std::function<void()>& ask) {
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::string report;
  try {
    ask();
  } catch (const std::runtime_error& error) {
    report = error.what();
  }
  SetAssertHandler(previous);
  return report;
}

// Without the marker, find gives npos: this returns the whole report, while Place would throw
// std::out_of_range. The loop below therefore asserts a non-empty report first.
std::string Expression(const std::string& report) { return report.substr(0, report.find(" \rFile ")); }
std::string Place(const std::string& report) { return report.substr(report.find(" \rFile ")); }

// A type outside the tables is the caller's fault: each function reports it as its own check, at its own place.
TEST(LensTypes, ATypeOutsideTheTablesFailsTheAskedFunctionsCheck) {
  const double params[23] = {};
  struct Case {
    const char* what;
    std::function<void(int type)> ask;
    const char* expression;
  };
  const Case cases[] = {
      {"LensParamCount", [](int type) { LensParamCount(type); }, "0"},
      {"LensParamName", [](int type) { LensParamName(type, 0); }, "0"},
      {"LensCenterParamIndex", [](int type) { LensCenterParamIndex(type); }, "0"},
      {"LensParamDefault", [](int type) { LensParamDefault(type, 0); }, "0"},
      {"LensParamRescaleFactor", [](int type) { LensParamRescaleFactor(type, 0, 2); }, "0"},
      {"IsLensIdentity", [&](int type) { IsLensIdentity(type, params); }, "lensty == LENSTYPE_PERSP"},
  };
  std::set<std::string> places;
  for (const Case& c : cases) {
    // 0 and 13 lie just outside the range, so an off-by-one bound shows.
    for (const int type : {0, 13, -1}) {
      const std::string report = FailedCheck([&] { c.ask(type); });
      ASSERT_FALSE(report.empty()) << c.what << " " << type;
      EXPECT_EQ(Expression(report), c.expression) << c.what;
      EXPECT_NE(report.find("lens_types.cpp"), std::string::npos) << report;
      places.insert(Place(report));
    }
    EXPECT_EQ(FailedCheck([&] { c.ask(2); }), "") << c.what;
  }
  // Eighteen reports collapse to six places: a function's three types must share one, and two
  // functions must not.
  EXPECT_EQ(places.size(), std::size(cases)) << "each function names its own line";
}

// The classic lens has no parameters: it answers without a check.
TEST(LensTypes, TheClassicLensHasNoParameters) {
  EXPECT_EQ(FailedCheck([] {
              EXPECT_EQ(LensParamCount(kLensClassic), 0);
              EXPECT_EQ(LensParamName(kLensClassic, 0), nullptr);
              EXPECT_EQ(LensCenterParamIndex(kLensClassic), -1);
              const double none[1] = {};
              EXPECT_FALSE(IsLensIdentity(kLensClassic, none));
            }),
            "");
}

}  // namespace
