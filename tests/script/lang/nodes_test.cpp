// What the nodes and values of a script say about themselves, how a loop that starts after a stop request runs, and
// where a list reports its own errors.
#include <gtest/gtest.h>

#include <string>

#include "script/lang/syntax/nodes.h"
#include "support/script/run_tessel.h"

namespace {

struct Label {
  TslPtr node;
  const char* typeName;
  const char* description;
  TslKind kind;
};

// Each statement node, and the call and count nodes, names its own kind; a clone is a new node of the same kind.
TEST(TesselNodes, EachKindOfNodeNamesItselfAndClonesIntoANewNode) {
  TslInterp interp(nullptr);
  const TslSite site{interp, 3};
  const TslPtr one = NewDoubleThing(interp, 1, 3);
  const TslPtr body = NewStmtListThing(site, {NewOutputterThing(site, one)});
  const Label labels[] = {
      {body, "Statement List", "StmtList", KIND_STATEMENT},
      {NewOutputterThing(site, one), "Outputter", "Outputter", KIND_STATEMENT},
      {NewForLoopThing(site, nullptr, one, nullptr, body), "ForLoop", "ForLoop", KIND_STATEMENT},
      {NewForEachLoopThing(site, nullptr, one, body), "ForEach", "ForEachLoop", KIND_STATEMENT},
      {NewCtlFlowThing(site, FLOW_BREAK, nullptr), "CtlFlow", "CtlFlow 2", KIND_OPERATOR},
      {NewCtlFlowThing(site, FLOW_RETURN, one), "CtlFlow", "CtlFlow 3", KIND_OPERATOR},
      {NewIfElseThing(site, {one, body}, nullptr), "IfElse", "IfElse", KIND_STATEMENT},
      {NewFunctionDefThing(site, {}, body), "FunctionDef", "FunctionDef", KIND_FUNCTION},
      {NewFunctionCallThing(site, nullptr, "f", {one}), "FunctionCall", "FunctionCall", KIND_FUNCTION},
      {NewListCountThing(site, one), "ListCount", "ListCount", KIND_OPERATOR},
  };
  for (const Label& label : labels) {
    SCOPED_TRACE(label.description);
    const TslPtr clone = label.node->Clone();
    for (const TslPtr& node : {label.node, clone}) {
      EXPECT_STREQ(node->TypeName(), label.typeName);
      EXPECT_EQ(node->Description(), label.description);
      EXPECT_EQ(node->ValueKind(), label.kind);
      EXPECT_EQ(node->line, 3);
    }
    EXPECT_NE(clone.Get(), label.node.Get());
  }
}

TEST(TesselNodes, NumbersTruthsAndTextsDescribeTheirValues) {
  TslInterp interp(nullptr);
  const struct {
    TslPtr value;
    std::string description;
  } cases[] = {
      {NewDoubleThing(interp, 0.1), "Double 0.1"},
      {NewDoubleThing(interp, 1e20), "Double 1e+20"},
      {NewBooleanThing(interp, 0), "Boolean false"},
      {NewBooleanThing(interp, 5), "Boolean true"},
      {NewStringThing(interp, std::string(31, 'a')), "String(" + std::string(31, 'a') + ")"},
      {NewStringThing(interp, std::string(32, 'a')), "String(32 char)"},
      {NewStringThing(interp, ""), "String()"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value->Description(), c.description);
  // The truth is kept as given: 2 stays 2 and still reads true.
  const TslPtr two = NewBooleanThing(interp, 2);
  EXPECT_EQ(two->ToDouble(), 2);
  EXPECT_EQ(two->ToString(), "true");
}

std::string Output(const std::string& script) {
  TslInterp interp(nullptr);
  return RunTessel(interp, script);
}

// A loop runs its passes although its start or its collection asked the script to stop: each pass's body is a
// statement list that starts afresh, and clears the request.
TEST(TesselNodes, ALoopThatStartsAfterAStopRequestRunsItsPasses) {
  EXPECT_EQ(Output("function stop() exit() end i = 0 for (x = stop(); i < 2; i++) i end \"after\""), "01after");
  EXPECT_EQ(Output("function stop() exit() end for (x in [stop(), 5]) x end \"after\""), "5after");
  EXPECT_EQ(Output("function stop() exit() end stop() for (i = 0; i < 2; i++) i end"), "");
}

// A list's own errors name the line where the list was made, not that of the access.
TEST(TesselNodes, AListReportsItsErrorsAtTheLineThatMadeIt) {
  EXPECT_EQ(Output("l = [1]\n\nl[2]"), "Run-time error, test.tsl::1, Object list index out of bounds");
  EXPECT_EQ(Output("m = MutableList(1, 0)\n\nm[0]"), "Run-time error, test.tsl::1, Object list index out of bounds");
}

}  // namespace
