// Colors: made from red, green and blue or a web color number, named by rules ("define the color ..."), taken apart
// into components, and described by the nearest named color.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/base/strings.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

/// The number of an argument to the nearest integer.
int64_t IntArg(RuleValue& call, int position) {
  RuleAtom* atom = ArgAtom(call, position);
  const double r = atom ? std::nearbyint(atom->number) : 0;
  return r > -1e15 && r < 1e15 ? int64_t(r) : 0;
}

uint32_t ColorOf(const RuleAtom* atom) { return atom ? uint32_t(int64_t(atom->number)) & 0xFFFFFF : 0; }

ValuePtr AddNamedColor(RCLWorld& w, RuleValue& call, ValuePtr value) {
  Rule* rule = NewRule(w, NonterminalAtom(w, "color"), ArgTokens(call, 3), w.Wk(WK::LLgetnmv));
  rule->auxdata = std::move(value);
  return RuleValue::Word(rule->name.get());
}

ValuePtr CLwebdef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const int64_t v = IntArg(call, 6);
  return AddNamedColor(w, call, RuleValue::Word(ColorAtom(w, int(v >> 16), int(v >> 8), int(v))));
}

ValuePtr CLclrdef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return AddNamedColor(w, call, RuleValue::Copy(Arg(call, 5)));
}

ValuePtr CLrgb(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const bool six = rule && rule->pattern.Count() == 6;
  return RuleValue::Word(
      ColorAtom(w, int(IntArg(call, six ? 2 : 3)), int(IntArg(call, 4)), int(IntArg(call, six ? 6 : 5))));
}

void Say(RCLWorld& w, const std::string& text) {
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
}

ValuePtr CLprint(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const uint32_t c = ColorOf(ArgAtom(call, 2));
  for (auto [name, shift] : {std::pair{"red", 0}, {"green", 8}, {"blue", 16}}) {
    w.showList.Add(name);
    w.showList.Add(StringPrintf("%d", int((c >> shift) & 255)));
  }
  Rule* nearest = FindNearestColorRule(w, c);
  if (!nearest) return nullptr;
  w.showList.Add("-");
  if (ColorOf(FirstAtom(nearest->auxdata.get())) != c) {
    Say(w, "close");
    Say(w, "to");
  }
  for (RuleAtom* word : nearest->pattern) Say(w, word->name);
  return nullptr;
}

ValuePtr CLclose(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* nearest = FindNearestColorRule(w, ColorOf(ArgAtom(call, ArgCount(call))));
  if (!nearest) return RuleValue::Error("no nearby color?");
  return RuleValue::Copy(nearest->auxdata.get());
}

/// The color at the place of `_color` in the invoking rule's pattern.
uint32_t ColorPart(Rule* rule, RuleValue& call, RCLWorld& w) {
  RuleAtom* color = NonterminalAtom(w, "color");
  for (int i = 0; rule && i < rule->pattern.Count(); ++i)
    if (rule->pattern[i] == color) return ColorOf(ArgAtom(call, i + 1));
  return 0;
}
template <int kShift>
ValuePtr Component(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return RuleValue::Word(NumberAtom(w, double((ColorPart(rule, call, w) >> kShift) & 255)));
}

constexpr ProcEntry kProcs[] = {
    {"CLwebdef", CLwebdef}, {"CLclrdef", CLclrdef},   {"CLrgb", CLrgb},         {"CLprint", CLprint},
    {"CLclose", CLclose},   {"CLredc", Component<0>}, {"CLgrnc", Component<8>}, {"CLbluc", Component<16>},
};

}  // namespace

ProcTopic ColorProcs() { return {kProcs}; }

}  // namespace lumessa
