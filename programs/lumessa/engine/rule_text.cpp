/*
 * Writes rules and expression trees back out as sentences. `WriteRuleDefinition` lays down the
 * fixed clause order and hands the pattern, the options and the two attached trees to the other
 * writers. `WriteXtree`, `WriteXtreeAtom` and `WriteCallWords` work together on a tree and look
 * rules up in the rule base of the world, so what they write depends on the rules it holds at that
 * moment. The writers only append to the caller's token list; `TokensToText` then settles blanks
 * and quoting from the namespace and text of each token.
 */
#include "programs/lumessa/engine/rule_text.h"

#include <cmath>
#include <cstdlib>

#include "core/base/strings.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

RuleAtom* Word(RCLWorld& world, std::string_view text) { return world.Intern(text, WK::Word); }
RuleAtom* String(RCLWorld& world, std::string_view text) { return world.Intern(text, WK::String); }

/// A tag written as a word when it is an identifier, else as the tag atom.
void WriteTag(RCLWorld& world, RuleAtom* tag, AtomList& tokens) {
  if (tag && IsIdentifier(tag->name))
    tokens.Append(Word(world, tag->name));
  else
    tokens.Append(tag);
}

void WritePatternAtom(RCLWorld& world, RuleAtom* atom, AtomList& tokens, bool plain) {
  if (atom->In(world.Wk(WK::Word))) {
    // The four articles become strings even when `plain` is set. Any other word stays bare if
    // `plain` is set or it is an identifier: `open` stays as it is, while `C++` turns into a
    // string unless `plain` is set.
    const bool article =
        atom == world.Wk(WK::a) || atom == world.Wk(WK::an) || atom == world.Wk(WK::any) || atom == world.Wk(WK::some);
    if (!article && (plain || IsIdentifier(atom->name)))
      tokens.Append(atom);
    else
      tokens.Append(String(world, atom->name));
  } else if (atom->In(world.Wk(WK::Nonterminal))) {
    NonterminalToWords(world, atom, tokens);
  } else if (atom->In(world.Wk(WK::String))) {
    // The angle brackets tell a real string atom from a word that was written as a string: the
    // string abc ends up as <`abc`>, the word C++ as `C++`.
    tokens.Append(Word(world, "<"));
    tokens.Append(atom);
    tokens.Append(Word(world, ">"));
  } else if (atom->In(world.Wk(WK::Number))) {
    tokens.Append(atom);
  } else {
    WriteTypedAtom(world, atom, tokens);
  }
}

bool OneOf(std::string_view text, std::initializer_list<std::string_view> options) {
  for (std::string_view option : options)
    if (text == option) return true;
  return false;
}

}  // namespace

// Capitals and bytes outside ASCII fail the test, as does empty text, so such names take the
// quoted path in the writers. `x_1` passes; `1x` and `Open` do not.
bool IsIdentifier(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || text[0] == '_')) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Writes name, namespace and any values between braces. For the atom of `ColorAtom(world, 255, 0,
// 0)`, with "@color" as its space text, the joined result is {`#0000FF` `color` 255}.
void WriteTypedAtom(RCLWorld& world, RuleAtom* atom, AtomList& tokens) {
  tokens.Append(Word(world, "{"));
  tokens.Append(String(world, atom->name));
  std::string space = atom->SpaceText();
  // At most one leading sign goes. The underscore is dropped only if the space atom is itself a
  // nonterminal; elsewhere it is part of the name and stays.
  if (space.starts_with('@'))
    space.erase(0, 1);
  else if (atom->space && atom->space->In(world.Wk(WK::Nonterminal)) && space.starts_with('_'))
    space.erase(0, 1);
  tokens.Append(String(world, space));
  if (atom->number != 0) tokens.Append(NumberAtom(world, atom->number));  // a NaN is not 0
  // Written as a string of digits because a number atom holds a double, which is exact only up to
  // 2^53; the ticks of a date and time are larger than that.
  if (atom->integer != 0) tokens.Append(String(world, StringPrintf("%lld", static_cast<long long>(atom->integer))));
  tokens.Append(Word(world, "}"));
}

void WritePattern(RCLWorld& world, const Rule& rule, AtomList& tokens, bool plain) {
  for (RuleAtom* atom : rule.pattern) WritePatternAtom(world, atom, tokens, plain);
}

void WriteRuleOptions(RCLWorld& world, const Rule& rule, AtomList& tokens) {
  if (rule.precedence) {
    tokens.Append(Word(world, "precedence"));
    tokens.Append(NumberAtom(world, rule.precedence->value));
    WriteTag(world, rule.precedence->tag.get(), tokens);
  }
  // The leading word `selection` is what sets this clause apart from the plain precedence clause
  // above, as the rest of the two has the same form.
  if (rule.selectOver) {
    tokens.Append(Word(world, "selection"));
    tokens.Append(Word(world, "precedence"));
    tokens.Append(NumberAtom(world, rule.selectOver->value));
    WriteTag(world, rule.selectOver->tag.get(), tokens);
  }
  for (RuleAtom* mark : rule.marks) {
    tokens.Append(Word(world, "marked"));
    tokens.Append(mark);
  }
  tokens.Append(Word(world, "created"));
  tokens.Append(Word(world, "by"));
  tokens.Append(String(world, StringPrintf("%lld", static_cast<long long>(rule.creator))));
}

// Missing parts keep their place in the sentence: no nonterminal gives the word ERROR and no
// procedure an empty string. The clauses for precondition, `auxdata` and `ctxdata` are left out
// when the rule has none.
void WriteRuleDefinition(RCLWorld& world, const Rule& rule, AtomList& tokens) {
  tokens.Append(Word(world, "define"));
  // The quotes must come in pairs, since `TokensToText` tells opening from closing quotes by
  // taking turns. A quote word inside the pattern does not upset this: with `plain` false it is
  // written as a string.
  tokens.Append(world.Wk(WK::DoubleQuote));
  WritePattern(world, rule, tokens, false);
  tokens.Append(world.Wk(WK::DoubleQuote));
  tokens.Append(Word(world, "is"));
  if (rule.nonterm)
    NonterminalToWords(world, rule.nonterm.get(), tokens);
  else
    tokens.Append(Word(world, "ERROR"));
  tokens.Append(Word(world, "do"));
  tokens.Append(String(world, rule.proc ? rule.proc->name : ""));
  if (rule.precond) {
    tokens.Append(Word(world, "precondition"));
    tokens.Append(String(world, rule.precond->name));
  }
  WriteRuleOptions(world, rule, tokens);
  if (rule.auxdata) {
    tokens.Append(Word(world, "auxdata"));
    WriteXtree(world, rule.auxdata.get(), tokens, false);
  }
  if (rule.ctxdata) {
    tokens.Append(Word(world, "ctxdata"));
    WriteXtree(world, rule.ctxdata.get(), tokens, false);
  }
  tokens.Append(world.Wk(WK::Period));
}

void WriteXtreeAtom(RCLWorld& world, RuleAtom* atom, AtomList& tokens) {
  if (!atom) {
    tokens.Append(Word(world, "ERROR"));
    return;
  }
  if (atom->In(world.Wk(WK::Word))) {
    if (IsIdentifier(atom->name)) {
      tokens.Append(atom);
    } else {
      // One string between braces stands for a word that is not an identifier. `WriteTypedAtom`
      // uses the same braces but puts at least two strings in them, so the two forms stay
      // distinct.
      tokens.Append(Word(world, "{"));
      tokens.Append(String(world, atom->name));
      tokens.Append(Word(world, "}"));
    }
  } else if (atom->In(world.Wk(WK::Number)) || atom->In(world.Wk(WK::String))) {
    tokens.Append(atom);
  } else if (atom->In(world.Wk(WK::RuleName))) {
    // A rule name is not written as such. It is replaced by a description of the rule's content:
    // its pattern, its nonterminal and its procedure.
    Rule* rule = world.ruleBase->FindByName(atom);
    if (!rule) {
      ConsolePrintf("rule not found %s\n", atom->name.c_str());
      tokens.Append(Word(world, "ERROR"));
      tokens.Append(Word(world, atom->name));
      return;
    }
    // Searching with the rule's own content checks that the description picks out a single rule.
    // With two rules of equal content `count` is 2, and an error word goes in front of the
    // description, which is still written in full.
    const Rule query(rule->nonterm.get(), rule->pattern, rule->proc.get());
    int count = 0;
    world.ruleBase->FindMatch(query, &count);
    if (count == 0) {
      tokens.Append(String(world, "ERRORnoMatchingRule"));
      ConsolePrintf("no matching rule for %s\n", atom->name.c_str());
    } else if (count > 1) {
      tokens.Append(String(world, "ERRORmoreThanOneRule"));
      ConsolePrintf("more than one matching rule for %s\n", atom->name.c_str());
    }
    tokens.Append(Word(world, "("));
    tokens.Append(Word(world, "rule"));
    tokens.Append(Word(world, "for"));
    tokens.Append(world.Wk(WK::DoubleQuote));
    WritePattern(world, *rule, tokens, false);
    tokens.Append(world.Wk(WK::DoubleQuote));
    tokens.Append(Word(world, "producing"));
    if (rule->nonterm) NonterminalToWords(world, rule->nonterm.get(), tokens);
    tokens.Append(Word(world, "using"));
    tokens.Append(String(world, rule->proc ? rule->proc->name : ""));
    tokens.Append(Word(world, ")"));
  } else {
    WriteTypedAtom(world, atom, tokens);
  }
}

// Flattens a call to its words from left to right; nested rule calls leave no brackets. A call
// with the word `open` and an inner call of `the` and `file` gives `open the file`. A list, a
// procedure call or a missing child gives the error word instead.
void WriteCallWords(RCLWorld& world, const RuleValue* value, AtomList& tokens, bool reparse) {
  if (value && value->type == ValueType::RuleCall) {
    for (const ValuePtr& child : value->children) WriteCallWords(world, child.get(), tokens, reparse);
  } else if (value && value->type == ValueType::Word) {
    if (reparse)
      tokens.Append(value->head.get());
    else
      WriteXtreeAtom(world, value->head.get(), tokens);
  } else {
    tokens.Append(Word(world, "ERRORbadParseTree"));
    ConsolePrintf("bad sentence reconstruct species %d\n", value ? int(value->type) : -1);
  }
}

void WriteXtree(RCLWorld& world, const RuleValue* value, AtomList& tokens, bool reparse) {
  if (!value) {
    tokens.Append(Word(world, "ERRORspeciesInAux"));
    ConsolePrintf("unexpected species %d in aux\n", -1);
    return;
  }
  switch (value->type) {
    case ValueType::Word: WriteXtreeAtom(world, value->head.get(), tokens); return;
    case ValueType::List:
      tokens.Append(Word(world, "["));
      for (const ValuePtr& child : value->children) WriteXtree(world, child.get(), tokens, reparse);
      tokens.Append(Word(world, "]"));
      return;
    case ValueType::RuleCall: {
      tokens.Append(Word(world, reparse ? "%" : "$"));
      Rule* rule = world.ruleBase->FindByName(value->head.get());
      // The kind stored in the node is used only when the rule itself can't be found. A rule that
      // is found but has no nonterminal gives ERROR, whatever the kind is.
      RuleAtom* nonterm = rule ? rule->nonterm.get() : value->kind.get();
      tokens.Append(Word(world, nonterm ? BareText(world, *nonterm) : "ERROR"));
      tokens.Append(Word(world, "("));
      // Passes the whole node, not its children, because `WriteCallWords` does the descent itself.
      // With nonterminal `command` the joined text reads `$ command (open the file)`.
      WriteCallWords(world, value, tokens, reparse);
      tokens.Append(Word(world, ")"));
      return;
    }
    case ValueType::ProcCall:
      tokens.Append(Word(world, "@"));
      tokens.Append(String(world, value->head ? value->head->name : ""));
      tokens.Append(Word(world, "("));
      for (const ValuePtr& child : value->children) WriteXtree(world, child.get(), tokens, reparse);
      tokens.Append(Word(world, ")"));
      return;
    default:
      tokens.Append(Word(world, "ERRORspeciesInAux"));
      ConsolePrintf("unexpected species %d in aux\n", int(value->type));
      return;
  }
}

// Appends to `text` without clearing it, so the first token may remove a blank that was already at
// its end. The turn of the quotes starts afresh with each call. The tokens of a definition join
// as: define "open it" is …
void TokensToText(RCLWorld& world, const AtomList& tokens, std::string& text, bool lenient) {
  bool nextQuoteOpens = true;
  for (int i = 0; i < tokens.Count(); ++i) {
    RuleAtom* token = tokens[i];
    std::string piece;
    bool blankAfter = i + 1 < tokens.Count();
    bool removeBlankBefore = false;
    if (token->In(world.Wk(WK::Word))) {
      const std::string& t = token->name;
      piece = t;
      // A full stop brings its own blank and line break, also as the last token, and therefore
      // gets no further blank.
      if (t == ".") piece += " \n";
      const bool quote = t == "\"";
      const bool opening = quote && nextQuoteOpens;
      if (quote) nextQuoteOpens = !nextQuoteOpens;
      // This sets the blank after a token, and the next test removes the one before it. The
      // apostrophe is in both, so `it`, `'`, `s` join to `it's`.
      if (t == "." || t == "'" || opening || OneOf(t, {"(", "<", "[", "{"})) blankAfter = false;
      if (OneOf(t, {".", ",", ";", ":", "!", "?", "'", ")", ">", "]", "}"}) || (quote && !opening))
        removeBlankBefore = true;
    } else if (token->In(world.Wk(WK::Number))) {
      piece = StringPrintf("%g", token->number);
      // `%g` keeps six digits, so the short form is used only if it reads back as the same double.
      // 0.5 stays `0.5`; 1234567 would become 1.23457e+06, so the atom's full text is written
      // instead.
      if (std::isnan(token->number) || std::strtod(piece.c_str(), nullptr) != token->number) piece = token->name;
    } else if (token->In(world.Wk(WK::String))) {
      piece = "`" + token->name + "`";
    } else if (lenient) {
      piece = token->name;
    } else {
      piece = "ERRORbadTextAtom" + token->name;
      ConsolePrintf("bad text atom `%s`\n", token->name.c_str());
    }
    // Takes away one blank at most. After a full stop the text ends in a line break, so a closing
    // sign that follows starts the new line.
    if (removeBlankBefore && text.ends_with(' ')) text.pop_back();
    text += piece;
    if (blankAfter) text += ' ';
  }
}

// Uses only the head of each element: missing elements and those without a head are passed over,
// and children of an element are not visited.
void ListWordsToText(RCLWorld& world, const RuleValue& value, std::string& text) {
  AtomList tokens;
  for (const ValuePtr& element : value.children)
    if (element && element->head) tokens.Append(element->head.get());
  TokensToText(world, tokens, text, false);
}

std::string RuleDefinitionText(RCLWorld& world, const Rule& rule) {
  AtomList tokens;
  WriteRuleDefinition(world, rule, tokens);
  std::string text;
  TokensToText(world, tokens, text, false);
  return text;
}

}  // namespace lumessa
