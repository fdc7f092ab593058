// Calls the built-in procedures directly, with the argument positions their rules' patterns give them.
#pragma once

#include "core/base/strings.h"
#include "engine_fixture.h"
#include "programs/lumessa/engine/proc_table.h"

namespace lumessa::testing {

class BuiltinCallTest : public ::testing::Test {
 protected:
  BuiltinCallTest() : world(WorldFolders{folder.path(), folder.path()}) {}
  /// An argument: a number, a `string`, or a word.
  ValuePtr Arg(const std::string& text) {
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`')
      return RuleValue::Word(StringAtom(world, text.substr(1, text.size() - 2)));
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    if (!text.empty() && *end == 0) return RuleValue::Word(NumberAtom(world, x));
    return RuleValue::Word(world.Intern(text, WK::Word));
  }
  ValuePtr Call(const std::string& name, const std::vector<std::string>& args) {
    ValuePtr call = RuleValue::Make(ValueType::ProcCall, world.Intern(name, WK::Proc));
    for (const std::string& a : args) call->Push(Arg(a));
    return CallWith(name, std::move(call));
  }
  /// Calls the built-in on a ready call list, as the rule `rule` (which may be null) would.
  ValuePtr CallWith(const std::string& name, ValuePtr call, Rule* rule = nullptr) {
    for (const ProcTopic& topic :
         {ArithmeticProcs(), StringProcs(), DateProcs(), VectorProcs(), ColorProcs(), FrameProcs(), BooleanProcs()})
      for (const ProcEntry& entry : topic.procs)
        if (name == entry.name) return entry.proc(rule, *call, nullptr, world);
    ADD_FAILURE() << "no built-in " << name;
    return nullptr;
  }
  /// The number, text or error message of a result.
  std::string Text(const ValuePtr& value) {
    if (!value) return "(none)";
    if (value->type == ValueType::Error) return "error: " + value->text;
    if (value->type == ValueType::List) {
      std::string joined;
      for (const ValuePtr& child : value->children) joined += (joined.empty() ? "" : " ") + Text(child);
      return "[" + joined + "]";
    }
    if (!value->head) return "(no head)";
    if (value->head->name.empty()) return "";
    return value->head->name.find_first_not_of(" 0123456789.e+-naif") == std::string::npos
               ? StringPrintf("%.12g", value->head->number)
               : value->head->name;
  }

  ConsoleCapture console;
  ScratchFolder folder;
  RCLWorld world;
};

}  // namespace lumessa::testing
