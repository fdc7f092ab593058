// Strings are bytes, and positions count from 1. The utf8 functions count characters instead; a byte that starts no
// valid sequence is a character of its own.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>

#include "core/base/utf8.h"
#include "script/lang/builtins/builtins.h"
#include "script/lang/list.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

using Call = const TslCall&;

// A positive start counts from 1, and a negative one back from the end; 0 stands just past the end
// and gives an empty text. For "hello", (2, 3) gives "ell" and (-2) gives "lo". A missing or
// negative count takes the rest.
TslPtr SubStr(Call call) {
  if (!call.Has(0) || !call.Has(1)) return call.Result("");
  const std::optional<std::string> read = call.TextForm(0);
  if (!read) return call.Result("");
  const std::string& text = *read;
  // Signed 64-bit, so that length + start can go below zero and be clamped.
  const int64_t length = text.size(), start = call.Int(1), count = call.Has(2) ? call.Int(2) : -1;
  // The clamp keeps the start within 0 to length, since std::string::substr throws for one beyond
  // the end. A count that runs past the end is cut short by substr itself.
  return call.Result(text.substr(std::clamp<int64_t>(start > 0 ? start - 1 : length + start, 0, length),
                                 count < 0 ? text.npos : count));
}

// Maps each byte of the first text through a table, so a replaced byte is not replaced again: from
// "ab" to "ba" swaps the two letters.
TslPtr TranslateBytes(Call call) {
  if (!call.Matches("aaa")) return call.Result("");
  std::optional<std::string> text, from, to;
  if (!(text = call.TextForm(0)) || !(from = call.TextForm(1)) || !(to = call.TextForm(2))) return call.Result("");
  std::array<uint8_t, 256> table;
  // Every byte starts out as itself; only those named in `from` change.
  std::iota(table.begin(), table.end(), 0);
  // Bytes without a partner in the shorter text are ignored, and of duplicates in `from` the last
  // wins. The index goes through uint8_t because a plain char may be negative.
  for (size_t i = 0; i < std::min(from->size(), to->size()); ++i) table[uint8_t((*from)[i])] = (*to)[i];
  for (char& c : *text) c = char(table[uint8_t(c)]);
  return call.Result(*text);
}

// The position of the first match, or of the last with kReverse: for "an" in "banana", index gives
// 2 and rindex 4. An empty part counts as not found, although std::string would find it anywhere.
template <bool kReverse>
TslPtr IndexStr(Call call) {
  std::optional<std::string> text, part;
  if (!call.Matches("aa") || !(text = call.TextForm(0)) || !(part = call.TextForm(1))) return call.Result(0);
  // npos + 1 is 0, which means "not found".
  return call.Result(part->empty() ? 0 : (kReverse ? text->rfind(*part) : text->find(*part)) + 1);
}

// Splits at the first byte of the separator; the rest of it is ignored. A space means any run of
// blanks, tabs and line ends, and drops empty pieces; another separator keeps them, so "a,,b"
// gives "a", "" and "b". Without a separator the result is 0, not a list.
TslPtr Explode(Call call) {
  const std::string separator = call.Matches("aa") ? call.Text(1).substr(0, 1) : "";
  if (separator.empty()) return call.Result(0);
  const bool words = separator == " ";
  const std::string text = call.Text(0);
  std::vector<TslPtr> pieces;
  // The <= lets a text that ends in a separator yield its last, empty piece: "a," gives "a" and
  // "". When no separator is left, end becomes the text's size and the next start passes it, which
  // ends the loop.
  for (size_t start = 0, end = 0; start <= text.size(); start = end + 1) {
    end = std::min(text.find_first_of(words ? " \t\n\r" : separator, start), text.size());
    std::string piece = text.substr(start, end - start);
    // Drops line ends from the end of a piece. In a piece of nothing else the search gives npos,
    // and npos + 1 is 0, so all of it goes.
    piece.erase(piece.find_last_not_of("\r\n") + 1);
    if (!words || !piece.empty()) pieces.push_back(call.Result(piece));
  }
  return NewListFromChildren(call.interp, pieces, call.line);
}

// The text of a call's only argument; nothing refuses the call.
std::optional<std::string> OneText(Call call) { return call.Matches("a") ? call.TextForm(0) : std::nullopt; }

// The arguments are what to find, its replacement, then the text. An empty search text leaves the
// text as it is.
TslPtr StrReplace(Call call) {
  if (!call.Matches("aaa")) return call.Result("");
  const std::string find = call.Text(0), replacement = call.Text(1), text = call.Text(2);
  std::string result;
  size_t done = 0;
  // The search goes on after the match, not in the replacement, so replacing "a" with "aa" ends.
  // Matches do not overlap: "aa" to "b" turns "aaa" into "ba".
  for (size_t at; !find.empty() && (at = text.find(find, done)) != text.npos; done = at + find.size()) {
    result.append(text, done, at - done).append(replacement);
  }
  return call.Result(result.append(text, done));
}

// `filled` starts as the third argument and is the result if the name matches; otherwise the
// result is null, which a script can tell from an empty text.
TslPtr MatchTemplateWithVars(Call call) {
  if (!call.Matches("aaa|a")) return nullptr;
  std::string filled = call.Text(2);
  return MatchNameTemplate(call.Text(0), call.Text(1), filled, call.Text(3)) ? call.Result(filled) : nullptr;
}

// For length, atof and atoi, an argument that cannot be read as text counts as an empty one and
// gives 0. length counts bytes; utf8length below counts characters.
constexpr TslBuiltIn kStringBuiltIns[] = {
    {"substr", "SubStr", SubStr},
    {"translate", "Translate", TranslateBytes},
    {"index", "IndexStr", IndexStr<false>},
    {"rindex", "IndexStr", IndexStr<true>, false, "RIndexStr"},
    {"explode", "Explode", Explode},
    {"length", "StrLen", [](Call call) { return call.Result(OneText(call).value_or("").size()); }},
    {"strreplace", "StrReplace", StrReplace},
    {"atof", "AtoF", [](Call call) { return call.Result(std::atof(OneText(call).value_or("").c_str())); }},
    {"atoi", "AtoF", [](Call call) { return call.Result(std::atoi(OneText(call).value_or("").c_str())); }},
    {"typeof", "TypeOf",
     [](Call call) { return call.Matches("?") ? call.Result(call.Has(0) ? call[0]->TypeName() : "null") : nullptr; }},
    {"isNull", "IsNull", [](Call call) { return call.Matches("?") ? call.Result(!call.Has(0)) : nullptr; }},
    {"MatchTemplateWithVars", "MatchTemplateWithVars", MatchTemplateWithVars},
};

std::vector<int32_t> Characters(const std::string& text) {
  std::vector<int32_t> characters;
  Utf8ToCodePoints(text, characters);
  return characters;
}

/// A character's bytes; one that would be a NUL byte (code 0, or the escaped byte 0xDC00) writes nothing, since a text
/// ends at its first NUL.
std::string CharacterText(int32_t code) {
  if (code == 0 || code == kEscapedByteBase) return {};
  // Codes 0xDC01 to 0xDCFF stand for single bytes that were not valid UTF-8, and are written back
  // as that byte: 0xDCE9 becomes the byte 0xE9, not a three-byte sequence.
  return (code & ~0xFF) == kEscapedByteBase ? std::string(1, char(code)) : EncodeUtf8(uint32_t(code));
}

/// An argument's text up to its first NUL, as the UTF-8 functions read it.
std::string TextOf(const Call& call, int i) {
  std::string text = call.Text(i);
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// Four bytes hold the longest UTF-8 character, so no more are decoded; a later character cut in
// half does not matter, as only the first is used. An empty text gives 0.
TslPtr Utf8Ord(Call call) {
  if (!call.Matches("a")) return call.Result("");
  const std::vector<int32_t> characters = Characters(TextOf(call, 0).substr(0, 4));
  return call.Result(characters.empty() ? 0 : characters[0]);
}

// Positive positions are moved to count from 0; 0 and negative ones are passed on as they are. A
// start of 0 therefore means the same as 1, unlike in substr.
TslPtr Utf8SubStr(Call call) {
  if (!call.Has(0) || !call.Has(1)) return call.Result("");
  const int start = call.Int(1);
  return call.Result(Utf8Substring(TextOf(call, 0), start > 0 ? start - 1 : start, call.Has(2) ? call.Int(2) : -1));
}

// Tries the part at the start of each character, so the result counts characters: "a" in "éa" is
// at 2, though it is the third byte. Forward stops at the first match; reverse walks the whole
// text and keeps the last.
template <bool kReverse>
TslPtr Utf8Index(Call call) {
  if (!call.Matches("aa")) return call.Result(0);
  const std::string text = TextOf(call, 0), part = TextOf(call, 1);
  std::string_view rest = text;
  int found = 0;
  for (int position = 1, length = 1; !rest.empty() && !part.empty() && (kReverse || !found); ++position) {
    if (rest.starts_with(part)) found = position;
    // Only the length is wanted here; it moves `rest` on to the next character.
    DecodeUtf8(rest, &length);
    rest.remove_prefix(length);
  }
  return call.Result(found);
}

TslPtr Utf8Errors(Call call) {
  std::vector<int32_t> characters;
  return call.Matches("a") ? call.Result(Utf8ToCodePoints(TextOf(call, 0), characters)) : call.Result("");
}

/// `translate`, by character.
TslPtr Utf8Translate(Call call) {
  if (!call.Matches("aaa")) return call.Result("");
  const std::vector<int32_t> from = Characters(TextOf(call, 1)), to = Characters(TextOf(call, 2));
  // An empty set gives an empty result, where translate would return the text unchanged.
  if (from.empty() || to.empty()) return call.Result("");
  std::string result;
  for (const int32_t character : Characters(TextOf(call, 0))) {
    int32_t mapped = character;
    // The scan does not stop at a match, so the last of duplicates in `from` wins, as in
    // translate.
    for (size_t i = 0; i < std::min(from.size(), to.size()); ++i) {
      if (from[i] == character) mapped = to[i];
    }
    result += CharacterText(mapped);
  }
  return call.Result(result);
}

constexpr TslBuiltIn kUtf8BuiltIns[] = {
    {"utf8ord", "UTF8Ord", Utf8Ord},
    {"utf8char", "UTF8Char",
     [](Call call) { return call.Result(call.Matches("a") ? CharacterText(call.Int(0)) : ""); }},
    {"utf8substr", "UTF8SubStr", Utf8SubStr},
    {"utf8index", "UTF8Index", Utf8Index<false>},
    {"utf8rindex", "UTF8Index", Utf8Index<true>, false, "UTF8RIndex"},
    {"utf8length", "UTF8StrLen",
     [](Call call) { return call.Result(call.Matches("a") ? Characters(TextOf(call, 0)).size() : 0); }},
    {"utf8errors", "UTF8Errors", Utf8Errors},
    {"utf8translate", "UTF8Translate", Utf8Translate},
    {"utf8to1252", "UTF8To1252",
     [](Call call) { return call.Result(call.Matches("a") ? ApplyUniMap(TextOf(call, 0)) : ""); }},
    {"utf8from1252", "UTF8From1252",
     [](Call call) { return call.Result(call.Matches("a") ? Cp1252ToUtf8(TextOf(call, 0)) : ""); }},
};

}  // namespace

void RegisterStringBuiltIns(TslInterp& interp) { DefineBuiltIns(interp, kStringBuiltIns); }

void RegisterUTF8BuiltIns(TslInterp& interp) { DefineBuiltIns(interp, kUtf8BuiltIns); }
