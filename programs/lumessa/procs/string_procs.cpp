// Strings: saying one, its length in characters, cutting by characters, joining, and the tests for containing,
// starting, ending and equality, which ignore the case of ASCII letters.
#include <cmath>

#include "core/base/strings.h"
#include "core/base/utf8.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Every handler below reads its operands from fixed child positions of the call, through this
// function, LastText and Count, and wraps its result with String or Truth. A missing child or one
// without a head reads as empty text, so handlers need no null checks. The result is a reference
// into the atom or to the static empty string, so it is valid only while that atom lives.
const std::string& Text(RuleValue& call, int k) {
  static const std::string kNone;
  RuleValue* value = call.Child(k);
  return value && value->head ? value->head->name : kNone;
}
const std::string& LastText(RuleValue& call) { return Text(call, call.Count() - 1); }
// Rounds to the nearest whole number; in the default rounding mode halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4. A missing operand counts as 0. NaN and values beyond
// 32 bits in either direction become INT32_MIN, which callers have to allow for.
int Count(RuleValue& call, int k) {
  RuleValue* value = call.Child(k);
  const double r = std::nearbyint(value && value->head ? value->head->number : 0);
  return r >= -2147483648.0 && r <= 2147483647.0 ? int(r) : INT32_MIN;
}
ValuePtr String(RCLWorld& w, const std::string& text) { return RuleValue::Word(StringAtom(w, text)); }
ValuePtr Truth(RCLWorld& w, bool yes) { return RuleValue::Word(w.Wk(yes ? WK::yes : WK::no)); }

// Counts decoded code points, not bytes: a two-byte "é" adds one.
int Characters(std::string_view text) {
  int count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    int length = 1;
    // The step is at least one byte, so the loop ends even if the decoder reports a length of zero
    // or less.
    DecodeUtf8(text.substr(at), &length);
    at += size_t(std::max(length, 1));
  }
  return count;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }
bool Contains(std::string_view haystack, std::string_view needle) {
  if (haystack.size() < needle.size()) return false;
  // Compares a window of bytes at each offset. An empty needle fits at offset 0, even in an empty
  // haystack. Adding on the left avoids an unsigned subtraction that could wrap.
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (SameIgnoringCase(haystack.substr(i, needle.size()), needle)) return true;
  return false;
}
bool Starts(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}
bool Ends(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a longer suffix the subtraction would wrap and substr
  // would throw.
  return text.size() >= suffix.size() && SameIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

ValuePtr STRsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string& text = Text(call, 1);
  w.showList.Add("`" + text + "`");
  // The text is queued as one entry between the spoken quote words, without the backquotes used on
  // screen.
  if (w.speechOn)
    for (const std::string& part :
         {std::string("the"), std::string("string"), std::string("quote"), text, std::string("unquote")})
      w.sayList.Add(part);
  return nullptr;
}
ValuePtr STRlength(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return RuleValue::Word(NumberAtom(w, Characters(Text(c, 2))));
}
ValuePtr STRhead(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return String(w, Utf8Substring(Text(c, 4), 0, Count(c, 1)));
}
ValuePtr STRtail(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  const int n = Count(c, 1);
  // The last 0 characters are none, not the whole text.
  // A negative count skips the first -n characters; one too large to hold skips past the end.
  if (n == 0 || n == INT32_MIN) return String(w, "");
  // For "hello", a count of 2 starts at -2 and gives "lo", while -2 starts at 2 and gives "llo".
  // INT32_MIN has to be gone by here, because negating it overflows int.
  return String(w, Utf8Substring(Text(c, 4), -n, -1));
}
ValuePtr STRxhead(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return String(w, Utf8Substring(Text(c, 7), Count(c, 4), -1));
}
ValuePtr STRxtail(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  const std::string& text = Text(c, 7);
  // Turns characters to drop into characters to keep: "hello" without its last 2 keeps 3, "hel".
  // The subtraction is done in 64 bits because taking away INT32_MIN would overflow int.
  const int64_t keep = int64_t(Characters(text)) - Count(c, 4);
  // Without the test for zero or less, dropping 2 from a one-character text would pass -1, the
  // length STRtail uses for "to the end".
  return String(w, keep <= 0 ? "" : Utf8Substring(text, 0, int(std::min<int64_t>(keep, INT32_MAX))));
}
ValuePtr STRcat(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  std::string joined;
  // Joins without a separator; elements lacking a head are skipped, and a missing list gives an
  // empty string.
  if (RuleValue* list = c.Child(1))
    for (const ValuePtr& child : list->children)
      if (child && child->head) joined += child->head->name;
  return String(w, joined);
}
ValuePtr STRcat2(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return String(w, Text(c, 0) + Text(c, 3)); }
// Taking the second operand from the last child lets phrasings of different lengths share one
// handler.
ValuePtr STRcontain(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Truth(w, Contains(Text(c, 0), LastText(c))); }
ValuePtr STRncontain(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return Truth(w, !Contains(Text(c, 0), LastText(c)));
}
ValuePtr STRstarts(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Truth(w, Starts(Text(c, 0), LastText(c))); }
ValuePtr STRnstarts(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Truth(w, !Starts(Text(c, 0), LastText(c))); }
ValuePtr STRends(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Truth(w, Ends(Text(c, 0), LastText(c))); }
ValuePtr STRnends(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Truth(w, !Ends(Text(c, 0), LastText(c))); }
ValuePtr STRcmpeq(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return Truth(w, SameIgnoringCase(Text(c, 0), LastText(c)));
}
ValuePtr STRcmpne(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return Truth(w, !SameIgnoringCase(Text(c, 0), LastText(c)));
}

// The handlers are local to this unnamed namespace, so a new one can be reached only once it has a
// row here.
constexpr ProcEntry kProcs[] = {
    {"STRsay", STRsay},         {"STRlength", STRlength},     {"STRhead", STRhead},     {"STRtail", STRtail},
    {"STRxhead", STRxhead},     {"STRxtail", STRxtail},       {"STRcat", STRcat},       {"STRcat2", STRcat2},
    {"STRcontain", STRcontain}, {"STRncontain", STRncontain}, {"STRstarts", STRstarts}, {"STRnstarts", STRnstarts},
    {"STRends", STRends},       {"STRnends", STRnends},       {"STRcmpeq", STRcmpeq},   {"STRcmpne", STRcmpne},
};

}  // namespace

ProcTopic StringProcs() { return {kProcs}; }

}  // namespace lumessa
