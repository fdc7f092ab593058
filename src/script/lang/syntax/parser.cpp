// Tessel's grammar. It has no statement separators and is ambiguous as written: the parser always prefers to shift, so
// a statement or an expression ends only where the next token can't continue it.

#include "script/lang/syntax/parser.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "script/lang/syntax/automaton.h"
#include "script/lang/syntax/lexer.h"
#include "script/lang/syntax/nodes.h"

namespace {

/// Evaluation recurses through the tree, so its height is bounded.
constexpr int kHighestTree = 1000;

/// What a symbol on the parser's stack stands for: a token, a node, or a list that is still growing.
struct Symbol {
  // Not explicit, so a rule's function can return the node itself and have it wrapped as a symbol.
  Symbol(TslPtr made = {}) : node(std::move(made)) {}

  TslToken token;
  // Stays null for a shifted token, whose own node is in `token.node`. That makes the statement
  // `;` a null statement, since its rule passes the symbol on unchanged.
  TslPtr node;
  // The key is set only for list literal entries written `"name" : value`.
  std::vector<KeyedList::Entry> items;
  // A token has 0. Reduce sets the rest from the highest symbol on the rule's right side.
  int height = 0;
  // The automaton's state once this symbol is on top of the stack.
  int state = 0;
};

/// The right side of the rule being reduced.
struct Reduction {
  // The line is that of the last token shifted, not of the lookahead, which may already be on a
  // later line.
  TslSite site;
  // A view of the top of the parser's stack, valid only until the stack changes. The symbols stay
  // writable through a const Reduction, which List uses to move items out.
  std::span<Symbol> symbols;

  TslPtr operator[](int i) const { return symbols[i].node; }
  int Code(int i) const { return symbols[i].token.Code(); }
  /// The node the lexer made for the token.
  const TslPtr& Token(int i) const { return symbols[i].token.node; }
  const std::string& Text(int i) const { return symbols[i].token.text; }
  /// A variable first named here has the line where it was named.
  TslPtr Variable(int i) const { return &site.interp.GetGlobal(Text(i), symbols[i].token.line); }
  // A null entry from First gets into the list; running the list skips it.
  TslPtr Body(int i) const { return NewStmtListThing(site, Nodes(i)); }

  // Drops the keys, so the rule for list literals reads `items` directly instead.
  TslNodes Nodes(int i) const {
    TslNodes nodes;
    for (const KeyedList::Entry& item : symbols[i].items) nodes.push_back(item.value);
    return nodes;
  }

  /// A new list of the one node, kept even when it is null.
  Symbol First(TslPtr node) const {
    Symbol list;
    list.items.push_back({std::nullopt, std::move(node)});
    return list;
  }

  /// The list that the rule starts with, or a new one, with these nodes added. Null ones are dropped.
  Symbol List(const TslNodes& nodes, const std::optional<std::string>& key = {}) const {
    Symbol list;
    // Where a rule starts a list, its first symbol is a token or a plain node with no items, so
    // the new list starts empty. In `f(1, 2)` the first argument gives [1]; the next rule moves
    // that out and adds to it, giving [1, 2] without copying the earlier entries.
    list.items = std::move(symbols[0].items);
    for (const TslPtr& node : nodes) {
      if (node) list.items.push_back({key, node});
    }
    return list;
  }

  // Each loop rule ends in `stmts end`, so the body is the last symbol but one whichever parts are
  // left out: `for ( ; ; ) stmts end` has 7 symbols and its body at 5.
  TslPtr Loop(TslPtr start, TslPtr condition, TslPtr step) const {
    return NewForLoopThing(site, start, condition, step, Body(int(symbols.size()) - 2));
  }

  TslPtr If(TslNodes branches, TslPtr otherwise) const {
    // Conditions and bodies alternate in one flat list, which IfElseThing walks in steps of two.
    // `if (a) x elsif (b) y end` arrives with [b, y] and becomes [a, x, b, y].
    branches.insert(branches.begin(), {(*this)[2], Body(4)});
    return NewIfElseThing(site, std::move(branches), otherwise);
  }

  /// A definition takes effect while the script is parsed, and leaves no statement.
  TslPtr Define(TslNodes parameters) const {
    // This runs when the definition's `end` is reduced, so a function written inside an `if` is
    // defined whether or not that branch ever runs. Its body may call the function itself, because
    // a call looks its name up only when it runs.
    Variable(1)->Assign(NewFunctionDefThing(site, std::move(parameters), Body(int(symbols.size()) - 2)));
    return nullptr;
  }
};

using R = const Reduction&;

// Rules are numbered in the order of the table, and ParseTessel accepts on rule 0, so `start
// stmts` has to stay first.
struct Production {
  /// The left side, then the right. Operators joined by commas give one rule each.
  const char* text;
  /// Null passes the only symbol on.
  Symbol (*build)(R) = nullptr;
};

// The left operand's rule refers to itself, so chains group from the left: `2 ** 3 ** 2` is `(2 **
// 3) ** 2`. `|` shares a level with `+` and `-`, so `1 | 2 + 4` is `(1 | 2) + 4`.
Symbol Binary(R r) { return NewBinryOpThing(r.site, r[0], r.Code(1), r.Text(1), r[2]); }
// `||` and `&&` go by their character.
Symbol Conditional(R r) { return NewCondOpThing(r.site, r[0], r.Text(1)[0], r[2]); }
// A plain assignment goes by ':', a compound one by the character of the operator it applies.
Symbol Assignment(R r) { return NewAssgnOpThing(r.site, r[0], r.Text(1) == "=" ? ':' : r.Text(1)[0], r[2]); }
// `target` is the index of the operand's symbol; the operator is the other of the two.
Symbol Increment(R r, int target, bool postfix) {
  const bool up = r.Text(postfix ? 1 : 0) == "++";
  // The number is 0 for `++x`, 1 for `--x`, 2 for `x++` and 3 for `x--`, which goes with the name
  // ".-".
  return NewIncrOpThing(r.site, (postfix ? 2 : 0) + (up ? 0 : 1), postfix ? (up ? ".+" : ".-") : (up ? "+." : "-."),
                        r[target]);
}
// How far the operator reaches depends on the rule: `!a == b` negates the whole comparison, while
// `-a + b` negates only `a`.
Symbol Unary(R r) { return NewUnryOpThing(r.site, r.Code(0), r[1]); }
// Two expressions side by side are joined, but only where the second can't continue the first: `a
// -b` is a subtraction, because the parser shifts the `-`.
Symbol Concat(R r) { return NewConcatThing(r.site, r[0], r[1]); }

// clang-format off
const Production kGrammar[] = {
    {"start stmts"},
    {"stmts stmts stmt", [](R r) { return r.List({r[1]}); }},
    // The first statement is kept even when it is none, so that a file of definitions alone is a program.
    {"stmts stmt", [](R r) { return r.First(r[0]); }},
    {"stmt for ( expr ; expr ; expr ) stmts end", [](R r) -> Symbol { return r.Loop(r[2], r[4], r[6]); }},
    {"stmt for ( ; expr ; expr ) stmts end", [](R r) -> Symbol { return r.Loop({}, r[3], r[5]); }},
    {"stmt for ( expr ; ; expr ) stmts end", [](R r) -> Symbol { return r.Loop(r[2], {}, r[5]); }},
    {"stmt for ( ; ; expr ) stmts end", [](R r) -> Symbol { return r.Loop({}, {}, r[4]); }},
    {"stmt for ( expr ; expr ; ) stmts end", [](R r) -> Symbol { return r.Loop(r[2], r[4], {}); }},
    {"stmt for ( ; expr ; ) stmts end", [](R r) -> Symbol { return r.Loop({}, r[3], {}); }},
    {"stmt for ( expr ; ; ) stmts end", [](R r) -> Symbol { return r.Loop(r[2], {}, {}); }},
    {"stmt for ( ; ; ) stmts end", [](R r) -> Symbol { return r.Loop({}, {}, {}); }},
    {"stmt while ( expr ) stmts end", [](R r) -> Symbol { return r.Loop({}, r[2], {}); }},
    {"stmt for ( ref in expr ) stmts end",
     [](R r) -> Symbol { return NewForEachLoopThing(r.site, r[2], r[4], r.Body(6)); }},
    {"stmt break", [](R r) -> Symbol { return NewCtlFlowThing(r.site, FLOW_BREAK, {}); }},
    {"stmt continue", [](R r) -> Symbol { return NewCtlFlowThing(r.site, FLOW_CONTINUE, {}); }},
    {"stmt return", [](R r) -> Symbol { return NewCtlFlowThing(r.site, FLOW_RETURN, {}); }},
    {"stmt return expr", [](R r) -> Symbol { return NewCtlFlowThing(r.site, FLOW_RETURN, r[1]); }},
    {"stmt function IDENT ( names ) stmts end", [](R r) -> Symbol { return r.Define(r.Nodes(3)); }},
    {"stmt function IDENT ( ) stmts end", [](R r) -> Symbol { return r.Define({}); }},
    {"stmt local names", [](R r) -> Symbol { return NewLocalDefThing(r.site, r.Body(1)); }},
    {"names names , IDENT", [](R r) { return r.List({r.Token(2)}); }},
    {"names IDENT", [](R r) { return r.List({r.Token(0)}); }},
    {"stmt if ( expr ) stmts end", [](R r) -> Symbol { return r.If({}, {}); }},
    {"stmt if ( expr ) stmts else stmts end", [](R r) -> Symbol { return r.If({}, r.Body(6)); }},
    {"stmt if ( expr ) stmts elsif_list else stmts end", [](R r) -> Symbol { return r.If(r.Nodes(5), r.Body(7)); }},
    {"stmt if ( expr ) stmts elsif_list end", [](R r) -> Symbol { return r.If(r.Nodes(5), {}); }},
    {"elsif_list elsif_list elsif_part", [](R r) { return r.List(r.Nodes(1)); }},
    {"elsif_list elsif_part"},
    {"elsif_part elsif,elseif ( expr ) stmts", [](R r) { return r.List({r[2], r.Body(4)}); }},
    {"stmt assign"},
    {"stmt or_expr", [](R r) -> Symbol { return NewOutputterThing(r.site, r[0]); }},
    {"stmt ;"},
    {"stmt delete ref", [](R r) -> Symbol { return NewOperatorDeleteThing(r.site, r[1]); }},
    {"expr expr assign,or_expr", Concat},
    {"expr assign,or_expr"},
    {"assign ref =,+=,-=,*=,/=,&=,|=,^= or_expr",
     Assignment},
    {"or_expr or_expr || and_expr", Conditional},
    {"or_expr and_expr"},
    {"and_expr and_expr && not_expr", Conditional},
    {"and_expr not_expr"},
    {"not_expr ! cmp_expr", Unary},
    {"not_expr cmp_expr"},
    {"cmp_expr add_expr <,>,==,<=,>=,!= add_expr",
     [](R r) -> Symbol { return NewCompareOpThing(r.site, r[0], r.Code(1), r.Text(1), r[2]); }},
    {"cmp_expr add_expr"},
    {"add_expr add_expr +,-,| mul_expr", Binary},
    {"add_expr mul_expr"},
    {"mul_expr mul_expr *,/,%,&,^,<<,>> unary_expr", Binary},
    {"mul_expr unary_expr"},
    {"unary_expr ~,-,+ pow_expr", Unary},
    {"unary_expr pow_expr"},
    {"pow_expr pow_expr ** primary", Binary},
    {"pow_expr primary"},
    {"primary ++,-- ref", [](R r) { return Increment(r, 1, false); }},
    {"primary ref ++,--", [](R r) { return Increment(r, 0, true); }},
    {"primary IDENT ( args )", [](R r) -> Symbol { return NewFunctionCallThing(r.site, {}, r.Text(0), r.Nodes(2)); }},
    {"primary IDENT ( )", [](R r) -> Symbol { return NewFunctionCallThing(r.site, {}, r.Text(0), {}); }},
    {"primary STRING,NUMBER", [](R r) -> Symbol { return r.Token(0); }},
    {"primary new ref", [](R r) -> Symbol { return NewOperatorNewThing(r.site, r[1]); }},
    {"primary ref", [](R r) -> Symbol { return NewEvalThing(r.site, r[0]); }},
    {"ref IDENT", [](R r) -> Symbol { return r.Variable(0); }},
    {"ref ref [ expr ]", [](R r) -> Symbol { return NewSubscriptThing(r.site.interp, r[0], r[2], r.site.line); }},
    {"ref ref . IDENT", [](R r) -> Symbol { return NewAttribThing(r.site.interp, r[0], r.Text(2), r.site.line); }},
    {"ref ref . $ IDENT",
     [](R r) -> Symbol { return NewAttribThing(r.site.interp, r[0], r.Text(3), r.site.line, true); }},
    {"primary ref . IDENT ( args )",
     [](R r) -> Symbol { return NewFunctionCallThing(r.site, r[0], r.Text(2), r.Nodes(4)); }},
    {"primary ref . IDENT ( )", [](R r) -> Symbol { return NewFunctionCallThing(r.site, r[0], r.Text(2), {}); }},
    {"primary ( expr )", [](R r) -> Symbol { return r[1]; }},
    {"primary [ items ]", [](R r) -> Symbol { return NewListLiteralThing(r.site, r.symbols[1].items); }},
    {"primary [ ]", [](R r) -> Symbol { return NewListLiteralThing(r.site, {}); }},
    {"primary # primary", [](R r) -> Symbol { return NewListCountThing(r.site, r[1]); }},
    {"primary $ primary", [](R r) -> Symbol { return NewIndirNameThing(r.site, r[1]); }},
    {"primary ( or_expr ? expr : expr )", [](R r) -> Symbol { return NewQuesComThing(r.site, r[1], r[3], r[5]); }},
    {"args args , expr", [](R r) { return r.List({r[2]}); }},
    {"args expr", [](R r) { return r.List({r[0]}); }},
    {"items items , STRING : expr", [](R r) { return r.List({r[4]}, r.Text(2)); }},
    {"items items , expr", [](R r) { return r.List({r[2]}); }},
    {"items STRING : expr", [](R r) { return r.List({r[2]}, r.Text(0)); }},
    {"items expr", [](R r) { return r.List({r[0]}); }},
};
// clang-format on

struct Tables {
  Tables() {
    // The automaton is built from the complete set of rules, so they are all added first.
    for (const Production& production : kGrammar) Add(production);
    states = BuildLrAutomaton(rules);
  }

  int CodeOf(const std::string& word) {
    // A single character is its own code, so a left side can't have a one-letter name.
    if (word.size() == 1) return word[0];
    // Words that TslCodeOf doesn't know count as names and get negative codes: with three entries
    // there at the start, the first new one gets -3, the next -4. A new keyword must therefore be
    // known to TslCodeOf before a rule can match it.
    return TslCodeOf(word) ? TslCodeOf(word) : named.emplace(word, -int(named.size())).first->second;
  }

  void Add(const Production& production) {
    std::istringstream words(production.text);
    std::string word;
    words >> word;
    LrRule rule{CodeOf(word)};
    std::vector<int> choices;
    size_t chosen = 0;
    while (words >> word) {
      // A lone `,` is the comma token, not a list of choices. One word per rule may list choices,
      // since only one position is remembered.
      if (word.size() > 1 && word.find(',') != word.npos) {
        std::istringstream list(word);
        while (std::getline(list, word, ',')) choices.push_back(CodeOf(word));
        chosen = rule.right.size();
        rule.right.push_back(choices[0]);
      } else {
        rule.right.push_back(CodeOf(word));
      }
    }
    // Without choices the loop below writes the first symbol back over itself and adds one rule.
    // The right side must not be empty.
    if (choices.empty()) choices = {rule.right[0]};
    for (const int choice : choices) {
      rule.right[chosen] = choice;
      rules.push_back(rule);
      // Stays in step with `rules`: the same index finds a rule and the production that builds its
      // node.
      productions.push_back(&production);
    }
  }

  std::map<std::string, int> named = {{"IDENT", TOK_IDENT}, {"STRING", TOK_STRING}, {"NUMBER", TOK_NUMBER}};
  std::vector<LrRule> rules;
  std::vector<const Production*> productions;
  std::vector<LrState> states;
};

Symbol Reduce(const Production& production, const Reduction& reduction) {
  // Passing a symbol on adds no height, so the chain of precedence levels from `primary` up to
  // `or_expr` costs nothing.
  if (!production.build) return std::move(reduction.symbols[0]);
  const int height = std::ranges::max_element(reduction.symbols, {}, &Symbol::height)->height;
  Symbol result = production.build(reduction);
  // Only a result with a node adds a level, so a long argument list doesn't count but parentheses
  // do: `((1))` has height 3.
  result.height = height + bool(result.node);
  return result;
}

}  // namespace

TslPtr ParseTessel(TslInterp& interp, TslLexer& lexer) {
  // Built on the first call and shared, unchanged, by the later ones.
  static const Tables tables;
  // The bottom symbol holds the starting state 0 and is never popped, so there is always a state
  // to read.
  std::vector<Symbol> stack(1);
  int lastLine = 1;
  while (!interp.errorCount) {
    const LrState& state = tables.states[stack.back().state];
    const int code = interp.NextToken();
    // Reading the token may itself have raised an error, so this is checked again before the token
    // is used.
    if (interp.errorCount) break;
    // Looking for a shift before a complete rule is what makes the parser prefer to shift. A
    // reduction leaves the lookahead in place for the next round.
    if (const auto shift = state.next.find(code); shift != state.next.end()) {
      // Read before the shift empties the lookahead.
      lastLine = interp.lookahead.line;
      stack.emplace_back().state = shift->second;
      // The token is taken over; the end of the input stays.
      stack.back().token = code == TOK_END_OF_INPUT ? interp.lookahead : std::exchange(interp.lookahead, TslToken{});
    } else if (state.completeRule < 0) {
      // No rule has an empty right side, so `while (x) end` fails here, while `while (x) ; end`
      // parses.
      lexer.Error("No shift or reduce");
    } else if (state.completeRule == 0) {
      // The stack is now the bottom symbol and the finished `stmts`, hence index 1.
      if (code == TOK_END_OF_INPUT) return Reduction{{interp, lastLine}, stack}.Body(1);
      lexer.Error("More tokens than expected (more end's than if's?)");
    } else {
      const LrRule& rule = tables.rules[state.completeRule];
      // Built before the symbols are popped, because the reduction looks straight into the stack.
      Symbol result = Reduce(*tables.productions[state.completeRule],
                             {{interp, lastLine}, std::span(stack).last(rule.right.size())});
      // Chains grow the tree too: a statement adding 999 numbers reaches 1000 with its output node
      // and still passes; one more number is refused.
      if (result.height > kHighestTree) lexer.Error("Expression nested too deeply");
      stack.resize(stack.size() - rule.right.size());
      // The pops uncover the state in which the rule began; its `next` holds left sides as well as
      // tokens.
      const auto& gotos = tables.states[stack.back().state].next;
      const auto target = gotos.find(rule.left);
      if (target == gotos.end()) {
        // Only a fault in the grammar's tables leads here; report it rather than stop the program.
        lexer.Error("No shift after reduce");
        break;
      }
      // Replaces the old state that a passed-on symbol still carries.
      result.state = target->second;
      stack.push_back(std::move(result));
    }
  }
  // Functions defined before the error stay assigned.
  return nullptr;
}
