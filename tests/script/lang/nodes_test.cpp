// What the nodes and values of a script say about themselves, how a loop that starts after a stop request runs, and
// where a list reports its own errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/os/assertion.h"
#include "script/lang/blob.h"
#include "script/lang/list.h"
#include "script/lang/syntax/lexer.h"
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

// Each operator node names its kind and its operator; a clone is a new node over clones of the operands, and gives
// the same result.
TEST(TesselNodes, EachOperatorNodeNamesItsOperatorAndClonesItsOperands) {
  TslInterp interp(nullptr);
  interp.silent = true;
  const TslSite site{interp, 3};
  const TslPtr one = NewDoubleThing(interp, 1, 3), x = &interp.GetGlobal("x");
  const TslPtr sum = NewBinryOpThing(site, one, '+', "+", one);
  const Label labels[] = {
      {sum, "BinaryOp", "Op. +", KIND_OPERATOR},
      {NewCompareOpThing(site, one, TOK_LE, "<=", sum), "CompareOp", "Op. <=", KIND_OPERATOR},
      {NewCondOpThing(site, sum, '|', one), "ConditionalOp", "Condit ||", KIND_OPERATOR},
      {NewCondOpThing(site, sum, '&', one), "ConditionalOp", "Condit &&", KIND_OPERATOR},
      {NewUnryOpThing(site, '~', sum), "UnaryOp", "UOp. ~", KIND_OPERATOR},
      {NewConcatThing(site, sum, one), "Concat", "Concat", KIND_OPERATOR},
      {NewAssgnOpThing(site, x, ':', sum), "Assignment", "Op. :=", KIND_OPERATOR},
      {NewAssgnOpThing(site, x, '^', sum), "Assignment", "Op. ^=", KIND_OPERATOR},
      {NewIncrOpThing(site, 2, ".+", x), "IncrOp", "IncrOp. .+", KIND_OPERATOR},
      {NewQuesComThing(site, one, sum, nullptr), "QuesCom", "QuesCom", KIND_OPERATOR},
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
    const std::vector<TslPtr> operands = label.node->ChildNodes(), copies = clone->ChildNodes();
    ASSERT_EQ(copies.size(), operands.size());
    for (size_t i = 0; i < operands.size(); ++i) {
      EXPECT_EQ(!copies[i], !operands[i]) << i;
      // The sum is a node and is cloned; a value, a variable cell or a missing operand is kept.
      if (operands[i].Get() == sum.Get()) {
        EXPECT_NE(copies[i].Get(), sum.Get());
      }
      if (copies[i]) {
        EXPECT_EQ(copies[i]->Description(), operands[i]->Description()) << i;
      }
    }
    const auto result = [&](const TslPtr& node) {
      x->Assign(one);
      const TslPtr value = node->Resolve();
      return value ? value->ToString() : "(none)";
    };
    EXPECT_EQ(result(clone), result(label.node));
  }
}

// The parser gives each operator the code and the text that its node shows.
TEST(TesselNodes, TheParserGivesEachOperatorItsCode) {
  TslInterp interp(nullptr);
  interp.silent = true;
  interp.OpenScriptText(
      "x = 1 x += 2 x |= 4 y = x++ y = --x z = (x || y) z = !(x && y) z = x >= y z = -x << 2 "
      "z = (x ? 1 : 2) z = x ** 2 % 3",
      "test.tsl");
  ASSERT_TRUE(interp.Parse());
  std::vector<std::string> shown;
  for (const std::string& line : DumpLines(*interp.rootProgram)) {
    const std::string label = line.substr(line.find_first_not_of(' '), line.find(" [") - line.find_first_not_of(' '));
    if (label.starts_with("Op.") || label.starts_with("IncrOp") || label.starts_with("Condit") ||
        label.starts_with("UOp") || label == "QuesCom")
      shown.push_back(label);
  }
  const std::vector<std::string> expected = {
      "Op. :=",    "Op. +=", "Op. |=",  "Op. :=",    "IncrOp. .+", "Op. :=", "IncrOp. -.", "Op. :=",
      "Condit ||", "Op. :=", "UOp. !",  "Condit &&", "Op. :=",     "Op. >=", "Op. :=",     "Op. <<",
      "UOp. -",    "Op. :=", "QuesCom", "Op. :=",    "Op. %",      "Op. **"};
  EXPECT_EQ(shown, expected);
}

// A node made without one of its operands reports it and yields nothing (an `||` or `&&` yields 0), where it would
// otherwise read through the missing node.
TEST(TesselNodes, AnOperatorWithoutAnOperandReportsIt) {
  TslInterp interp(nullptr);
  interp.silent = true;
  const TslSite site{interp, 1};
  const TslPtr one = NewDoubleThing(interp, 1, 1), x = &interp.GetGlobal("x");
  const struct {
    TslPtr node;
    const char* message;
  } cases[] = {
      {NewBinryOpThing(site, one, '+', "+", nullptr), "Bad BinryOp argument"},
      {NewCompareOpThing(site, nullptr, '<', "<", one), "Bad CompareOp argument"},
      {NewCondOpThing(site, one, '|', nullptr), "Bad CondOp argument"},
      {NewUnryOpThing(site, '-', nullptr), "Bad UnryOp argument"},
      {NewAssgnOpThing(site, x, ':', nullptr), "Bad AssgnOp argument"},
      {NewAssgnOpThing(site, nullptr, '+', one), "Bad AssgnOp argument"},
      {NewIncrOpThing(site, 0, "+.", nullptr), "Bad IncrOp argument"},
      {NewQuesComThing(site, nullptr, one, one), "Bad QuesCom argument"},
      {NewQuesComThing(site, one, one, nullptr), "Bad QuesCom argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    interp.errorText.clear();
    const TslPtr result = c.node->Resolve();
    EXPECT_NE(interp.errorText.find(c.message), std::string::npos) << interp.errorText;
    if (std::string(c.message) == "Bad CondOp argument") {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->ToDouble(), 0);
    } else {
      EXPECT_FALSE(result);
    }
  }
  // Juxtaposition reads a missing side as empty text.
  interp.errorText.clear();
  EXPECT_EQ(NewConcatThing(site, nullptr, one)->Resolve()->ToString(), "1");
  EXPECT_EQ(interp.errorText, "");
}

// An operator code outside the table is a fault of the program and stops it, rather than computing some operator.
TEST(TesselNodes, AnOperatorCodeOutsideTheTableIsAFailedCheck) {
  TslInterp interp(nullptr);
  const TslSite site{interp, 1};
  const TslPtr one = NewDoubleThing(interp, 1, 1), x = &interp.GetGlobal("x");
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  const TslPtr nodes[] = {
      NewBinryOpThing(site, one, '@', "@", one), NewCompareOpThing(site, one, '=', "=", one),
      NewCondOpThing(site, one, TOK_OROR, one),  NewUnryOpThing(site, '*', one),
      NewAssgnOpThing(site, x, '%', one),        NewIncrOpThing(site, 4, "?", x),
  };
  for (const TslPtr& node : nodes) EXPECT_THROW(node->Resolve(), std::runtime_error) << node->Description();
  SetAssertHandler(previous);
}

// A scan's target left out of the call (a null argument node) takes its conversion's value nowhere and is not
// counted; scanf then reads nothing for it.
TEST(TesselNodes, AScanSkipsATargetLeftOut) {
  TslInterp interp(nullptr);
  interp.silent = true;
  const TslSite site{interp, 1};
  const auto text = [&](const char* value) { return NewStringThing(interp, value, 1); };
  const TslPtr b = NewEvalThing(site, &interp.GetGlobal("b"));
  const TslPtr scanned =
      NewFunctionCallThing(site, nullptr, "sscanf", {text("1 2"), text("%d %d"), nullptr, b})->Resolve();
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->ToDouble(), 1);
  EXPECT_EQ(interp.GetGlobal("b").ToDouble(), 2);

  char input[] = "7 8";
  interp.inputFile = TslFile(fmemopen(input, sizeof input - 1, "r"));
  const TslPtr read = NewFunctionCallThing(site, nullptr, "scanf", {text("%d"), nullptr, b})->Resolve();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ToDouble(), 0);
  EXPECT_EQ(NewFunctionCallThing(site, nullptr, "scanf", {text("%d"), b})->Resolve()->ToDouble(), 1);
  EXPECT_EQ(interp.GetGlobal("b").ToDouble(), 7);
  EXPECT_EQ(interp.errorText, "");
}

TEST(TesselNodes, NumbersTruthsAndTextsDescribeTheirValues) {
  TslInterp interp(nullptr);
  const struct {
    TslPtr value;
    std::string description, text;
  } cases[] = {
      {NewDoubleThing(interp, 0.1), "Double 0.1", "0.1"},
      {NewDoubleThing(interp, 1e20), "Double 1e+20", "1e+20"},
      // Ten significant digits, where the description keeps six.
      {NewDoubleThing(interp, 1.0 / 3), "Double 0.333333", "0.3333333333"},
      {NewDoubleThing(interp, 1234567890123.0), "Double 1.23457e+12", "1.23456789e+12"},
      {NewBooleanThing(interp, 0), "Boolean false", "false"},
      {NewBooleanThing(interp, 5), "Boolean true", "true"},
      {NewStringThing(interp, std::string(31, 'a')), "String(" + std::string(31, 'a') + ")", std::string(31, 'a')},
      {NewStringThing(interp, std::string(32, 'a')), "String(32 char)", std::string(32, 'a')},
      {NewStringThing(interp, ""), "String()", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value->Description(), c.description);
    EXPECT_EQ(c.value->ToCString(), c.text) << c.description;
  }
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

// Keeps the names it is asked for.
class NameRecorder final : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "NameRecorder"; }
  TslPtr GetAttribute(std::string_view name, int) override {
    names.emplace_back(name);
    return nullptr;
  }
  bool SetAttribute(std::string_view name, const TslPtr&, TslRef&) override {
    names.emplace_back(name);
    return true;
  }
  std::vector<std::string> names;
};

// An attribute's name and a variable that are given by text are its first 255 bytes; a missing operand reaches
// nothing.
TEST(TesselNodes, NamesGivenByTextAreTheirFirst255Bytes) {
  TslInterp interp(nullptr);
  auto* recorder = new NameRecorder(interp);
  const TslPtr held = recorder;
  interp.GetGlobal("o").Assign(held);
  const std::string longName(300, 'a'), kept(255, 'a');
  RunTessel(interp, "n = \"" + longName + "\" o.$n o.$n = 1");
  EXPECT_EQ(recorder->names, std::vector<std::string>(2, kept));
  interp.GetGlobal(kept).Assign(NewDoubleThing(interp, 7));
  EXPECT_EQ(RunTessel(interp, "$n"), "7");
  const TslSite site{interp, 1};
  EXPECT_FALSE(NewIndirNameThing(site, nullptr)->Resolve());
  EXPECT_FALSE(NewEvalThing(site, nullptr)->Resolve());
}

// Counts every way a subscript can reach it.
class KeyRecorder final : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "KeyRecorder"; }
  TslPtr Element(int, int) override { return ++calls, nullptr; }
  bool SetElement(int, const TslPtr&, TslRef&) override { return ++calls, true; }
  TslPtr LookupKey(std::string_view, int) override { return ++calls, nullptr; }
  bool SetKey(std::string_view, const TslPtr&, TslRef&) override { return ++calls, true; }
  int calls = 0;
};

// A subscript whose key is a list, a point or nothing refuses it itself: the read gives null, the write 0, and the
// container is never asked.
TEST(TesselNodes, ASubscriptRefusesAKeyThatIsNeitherNumberNorText) {
  TslInterp interp(nullptr);
  interp.silent = true;
  auto* recorder = new KeyRecorder(interp);
  const TslPtr held = recorder;
  interp.GetGlobal("o").Assign(held);
  EXPECT_EQ(RunTessel(interp, "o[1] o[\"k\"] o[2] = 1 o[\"k\"] = 1"), "");
  EXPECT_EQ(std::exchange(recorder->calls, 0), 4);
  const TslSite site{interp, 1};
  const std::function<TslPtr()> keys[] = {[&] { return NewListThing(interp); },
                                          [&] { return NewEvalThing(site, nullptr); },
                                          [&] {
                                            return NewPointThing(interp, MvPoint{1, 2});
                                          },
                                          [&] { return NewBlobThing(interp, "ab"); }};
  for (const auto& key : keys) {
    interp.errorCount = 0;
    const TslPtr read = NewSubscriptThing(interp, NewIndirNameThing(site, NewStringThing(interp, "o")), key(), 1);
    EXPECT_FALSE(read->Resolve());
    EXPECT_EQ(interp.errorText, "Run-time error, test.tsl::1, improper index type");
    interp.errorText.clear();
    const TslPtr write = NewSubscriptThing(interp, NewIndirNameThing(site, NewStringThing(interp, "o")), key(), 1);
    EXPECT_FALSE(write->Assign(NewDoubleThing(interp, 2)));
    EXPECT_EQ(interp.errorText, "Run-time error, test.tsl::1, improper index type");
    EXPECT_EQ(interp.errorCount, 2);
  }
  EXPECT_EQ(recorder->calls, 0);
}

}  // namespace
