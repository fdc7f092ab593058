#include "programs/lumessa/engine/printing.h"

#include "core/base/strings.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/rule_text.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

constexpr const char* kOpen[] = {"(", "[", "{", "<"};
constexpr const char* kClose[] = {")", "]", "}", ">"};

std::string ValueWordsText(RCLWorld& world, const RuleValue* value) {
  AtomList words;
  ValueToWords(world, value, words);
  std::string text;
  TokensToText(world, words, text, true);
  return text;
}

}  // namespace

std::string DisplayText(RCLWorld& world, const RuleAtom& atom) { return BareText(world, atom); }

void AppendValueText(const RuleValue* value, std::string& text, int depth) {
  while (value && (value->type == ValueType::List || value->type == ValueType::RuleCall) && value->Count() <= 1)
    value = value->Child(0);
  if (!value) {
    text += "unknown type";
    return;
  }
  if (value->type == ValueType::Word) {
    text += value->head ? value->head->name : "";
    return;
  }
  if (value->type != ValueType::List && value->type != ValueType::RuleCall) {
    text += "unknown type";
    return;
  }
  if (depth >= 0) text += kOpen[depth % 4];
  for (int i = 0; i < value->Count(); ++i) {
    if (i > 0) text += " ";
    AppendValueText(value->Child(i), text, depth + 1);
  }
  text += depth >= 0 ? kClose[depth % 4] : "\n";
}

void ValueToWords(RCLWorld& world, const RuleValue* value, AtomList& words) {
  if (!value || value->type > ValueType::ProcCall) {
    words.Append(world.Intern("ERROR:unknown_type", WK::Word));
    return;
  }
  if (value->type == ValueType::Word) {
    // A word read from a damaged world file can come without a head: it has no text to give.
    if (!value->head) return;
    if (value->head->In(world.Wk(WK::Nonterminal)))
      NonterminalToWords(world, value->head.get(), words);
    else
      words.Append(value->head.get());
    return;
  }
  for (const ValuePtr& child : value->children) ValueToWords(world, child.get(), words);
}

RuleAtom* ArticleOf(RCLWorld& world, RuleAtom* nonterminal) {
  if (SingularOf(world, nonterminal)) return world.Wk(WK::some);
  const std::string name = DisplayText(world, *nonterminal);
  if (!name.empty() && std::string_view("aeiou").find(name[0]) != std::string_view::npos) return world.Wk(WK::an);
  return world.Wk(WK::a);
}

void NonterminalToWords(RCLWorld& world, RuleAtom* nonterminal, AtomList& words) {
  words.Append(ArticleOf(world, nonterminal));
  words.Append(world.Intern(DisplayText(world, *nonterminal), WK::Word));
}

void AppendArticleName(RCLWorld& world, RuleAtom* nonterminal, std::string& text) {
  if (!nonterminal) return;
  text += ArticleOf(world, nonterminal)->name + " " + DisplayText(world, *nonterminal);
}

void PrintRule(RCLWorld& world, RuleAtom* name) {
  Rule* rule = world.ruleBase->FindByName(name);
  if (!rule) {
    ConsolePrint((name ? name->name : "") + "?");
    return;
  }
  std::string line = rule->NameText() + " <";
  AppendArticleName(world, rule->nonterm.get(), line);
  line += "> :: ";
  AtomList pattern;
  WritePattern(world, *rule, pattern, true);
  TokensToText(world, pattern, line, true);
  line += "   (" + (rule->proc ? rule->proc->name : "");
  if (rule->precond) line += ", " + rule->precond->name;
  line += ")";
  if (rule->precedence)
    AppendPrintf(line, " prec %lg %s", rule->precedence->value, rule->precedence->tag->name.c_str());
  if (rule->selectOver)
    AppendPrintf(line, " select %lg %s", rule->selectOver->value, rule->selectOver->tag->name.c_str());
  if (!rule->marks.Empty()) {
    line += " marks ";
    for (RuleAtom* mark : rule->marks) line += " " + mark->name;
  }
  if (rule->ctxdata) line += "   Context: " + ValueWordsText(world, rule->ctxdata.get());
  if (rule->auxdata) {
    line += "   => ";
    if (rule->proc.get() == world.Wk(WK::CTLblock)) {
      ConsolePrint(line);
      for (int i = 0; i < rule->auxdata->Count(); ++i)
        ConsolePrint(StringPrintf("step %d: ", i + 1) + ValueWordsText(world, rule->auxdata->Child(i)) + ".");
      ConsolePrint("done.");
      return;
    }
    line += ValueWordsText(world, rule->auxdata.get()) + ".";
  }
  ConsolePrint(line);
}

void DumpXTree(RCLWorld& world, const RuleValue* node, unsigned depth, bool hideRuleNames) {
  if (!node) return;
  std::string d;
  if (!node->head)
    d = "(no display name?)";
  else if (node->head->In(world.Wk(WK::Number)))
    d = StringPrintf("%lg", node->head->number);
  else if (node->head->In(world.Wk(WK::String)))
    d = "\"" + node->head->name + "\"";
  else
    d = node->head->name;
  ConsolePrintf("%*s", int(depth * 3), "");
  std::string k = node->kind ? node->kind->name : "(no nonterminal?)";
  switch (node->type) {
    case ValueType::Word: ConsolePrintf("%s", d.c_str()); break;
    case ValueType::List: ConsolePrintf("List of leaves:"); break;
    case ValueType::RuleCall: {
      Rule* rule = world.ruleBase->FindByName(node->head.get());
      const std::string p = rule && rule->proc ? rule->proc->name : "(missing rule)";
      if (rule && node->kind && rule->nonterm.get() != node->kind.get())
        k += "      ruleNT: " + (rule->nonterm ? rule->nonterm->name : "");
      ConsolePrintf("%s (%s)   %s =>", hideRuleNames ? "ruleXXX" : d.c_str(), p.c_str(), k.c_str());
      break;
    }
    case ValueType::ProcCall: ConsolePrintf("Call to %s nonterm %s", d.c_str(), k.c_str()); break;
    case ValueType::Error:
      ConsolePrintf("Error exception: ");
      ConsolePrintf("%s\n", node->text.c_str());
      break;
    case ValueType::Return: ConsolePrintf("RETURN"); break;
    case ValueType::Goto: ConsolePrintf("GOTO %s", d.c_str()); break;
    case ValueType::Break: ConsolePrintf("BREAK"); break;
    case ValueType::Continue: ConsolePrintf("CONTINUE"); break;
  }
  ConsolePrintf("\n");
  for (const ValuePtr& child : node->children) DumpXTree(world, child.get(), depth + 1, hideRuleNames);
}

void AppendContextText(const RuleValue* value, std::string& text) {
  if (!value) {
    text += "unknown type";
    return;
  }
  switch (value->type) {
    case ValueType::Word: text += value->head ? value->head->name : ""; return;
    case ValueType::List:
    case ValueType::ProcCall:
      for (int i = 0; i < value->Count(); ++i) {
        if (i > 0) text += " ";
        AppendContextText(value->Child(i), text);
      }
      return;
    case ValueType::Error: text += "error: " + value->text; return;
    default: text += "unknown type"; return;
  }
}

}  // namespace lumessa
