// printf, scanf and sscanf. A script's format never reaches the C library as it stands: each conversion is checked and
// rebuilt first.

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstdlib>

#include "core/base/strings.h"
#include "script/lang/builtins/builtins.h"
#include "script/lang/syntax/nodes.h"

namespace {

using Call = const TslCall&;

constexpr std::string_view kBlanks = " \t\n\r", kDigits = "0123456789";

/// Removes and returns the longest start of `text`, up to `most` bytes, that consists of `members`.
std::string_view TakeRun(std::string_view& text, std::string_view members, size_t most = std::string::npos) {
  // When all of `text` is made of members, the search gives npos, and substr cuts that to the
  // length there is. The run is a view into the caller's string and lives no longer than it.
  const std::string_view run = text.substr(0, std::min(text.find_first_not_of(members), most));
  text.remove_prefix(run.size());
  return run;
}

char TakeByte(std::string_view& text) {
  // The end of the text gives 0, just as a NUL byte in it would; callers that must tell them apart
  // test for emptiness first.
  if (text.empty()) return 0;
  const char first = text[0];
  text.remove_prefix(1);
  return first;
}

/// Saturates.
int CountOf(std::string_view digits) {
  int count = 0;
  // Capping after each digit keeps the next step at 100,000,009 or less, which fits an int however
  // many digits a script writes. No digits give 0.
  for (const char digit : digits) count = std::min(count * 10 + (digit - '0'), 10'000'000);
  return count;
}

struct Conversion {
  std::string_view flags, width;
  std::optional<int> precision;
  char letter = 0;
};

/// Takes the conversion that follows a percent sign, when it is a valid one.
std::optional<Conversion> TakeConversion(std::string_view& format) {
  constexpr int kWidest = 100000;
  // Parsing works on a copy, and `format` moves on only after success. A refused conversion thus
  // stays in place for Printf to print as plain text.
  std::string_view rest = format;
  Conversion conversion{TakeRun(rest, " #+-0"), TakeRun(rest, kDigits)};
  // A point without digits means precision 0, which differs from no precision at all.
  if (!TakeRun(rest, ".", 1).empty()) conversion.precision = CountOf(TakeRun(rest, kDigits));
  // Length letters are dropped, because Convert passes an int, a double or a string whatever the
  // script wrote.
  TakeRun(rest, "hlL");
  const std::string_view letter = TakeRun(rest, "cdxXefgs", 1);
  // An absent precision compares as less than any number, so it passes this test.
  if (letter.empty() || CountOf(conversion.width) > kWidest || conversion.precision > kWidest) return std::nullopt;
  conversion.letter = letter[0];
  format = rest;
  return conversion;
}

std::string Convert(const Conversion& conversion, TslRef& value) {
  const char letter = conversion.letter;
  const bool real = letter == 'e' || letter == 'f' || letter == 'g';
  // Exporters print little else, and to_chars is several times faster than the C library.
  if (real && conversion.flags.empty() && conversion.width.empty() && conversion.precision < 30) {
    using enum std::chars_format;
    // The longest fixed result has a sign, 309 digits, a point and 29 decimals, 340 characters in
    // all, so the buffer suffices. A higher precision limit above would need a larger one.
    char text[400];
    return {text, std::to_chars(text, std::end(text), value.ToDouble(),
                                letter == 'e'   ? scientific
                                : letter == 'f' ? fixed
                                                : general,
                                conversion.precision.value_or(6))
                      .ptr};
  }
  std::string format = "%";
  format.append(conversion.flags).append(conversion.width);
  if (conversion.precision) format += "." + std::to_string(*conversion.precision);
  format += letter;
  if (letter == 's') return StringPrintf(format.c_str(), value.ToString().c_str());
  // The argument's type must match the letter, as the C library can't check it: e, f and g take a
  // double, and the remaining letters an integer.
  return real ? StringPrintf(format.c_str(), value.ToDouble())
              : StringPrintf(format.c_str(), TslInteger(value.ToDouble()));
}

TslPtr Printf(Call call) {
  if (!call.Has(0)) return nullptr;
  const std::string whole = call.Text(0);
  std::string result;
  int next = 1;
  for (std::string_view format = whole; !format.empty();) {
    const char c = TakeByte(format);
    // A second percent sign is consumed here, so "%%" falls to the branch that prints `c` and
    // gives a single one.
    const bool converts = c == '%' && TakeRun(format, "%", 1).empty();
    if (const std::optional<Conversion> conversion = converts ? TakeConversion(format) : std::nullopt; !conversion) {
      result += c;
    } else if (call.Has(next)) {
      // A conversion without an argument prints nothing but is still consumed: "%d of %d" with
      // just 3 gives "3 of ".
      result += Convert(*conversion, *call[next++]);
    }
  }
  return call.Result(std::move(result));
}

/// The variables that a scan assigns to.
class Targets {
 public:
  Targets(Call call, int first) : call_(call), next_(first) {}

  bool AnyLeft() const { return next_ < call_.Count(); }
  /// A target left out of the call takes its conversion's value nowhere; the next one takes the next.
  bool SkipMissing() {
    // The call's end doesn't count as a missing target; callers ask AnyLeft for that.
    if (!AnyLeft() || call_[next_]) return false;
    ++next_;
    return true;
  }
  TslPtr Count() const { return call_.Result(assigned_); }
  bool Store(const TslPtr& value) {
    // The argument is still an expression here, and it has to lead to a place that can be assigned
    // to.
    TslRef* place = PlaceReadBy(call_[next_]);
    if (!place) {
      call_.Error("Scanf with non-writeable");
      return false;
    }
    place->Assign(value);
    ++next_;
    ++assigned_;
    return true;
  }

 private:
  Call call_;
  int next_, assigned_ = 0;
};

std::string Evaluated(const TslPtr& expression) {
  const TslPtr value = expression->Resolve();
  return value ? value->ToString() : "";
}

/// A scan's format: its first 1,023 bytes, the most that its buffer holds.
std::string ScanFormat(const TslPtr& expression) {
  constexpr size_t kLongestFormat = 1023;
  std::string format = Evaluated(expression);
  if (format.size() > kLongestFormat) format.resize(kLongestFormat);
  return format;
}

/// Reads one conversion, given without its percent sign, from a file. Null when the input doesn't fit.
TslPtr ScanFile(Call call, FILE* file, std::string_view conversion) {
  constexpr int kLongestText = 4095;
  TakeRun(conversion, "*");
  const int width = CountOf(TakeRun(conversion, kDigits));
  TakeRun(conversion, "*hlL");
  // Text conversions need a width, or a long word would overrun `text`. At most 4,095 bytes leave
  // room for the closing NUL, and a missing or zero width means that maximum.
  const std::string limit = "%" + std::to_string(width > 0 ? std::min(width, kLongestText) : kLongestText);
  char text[kLongestText + 1] = {};
  if (conversion == "c") {
    const size_t count = std::clamp(width, 1, kLongestText);
    // All `count` bytes are read, but the result is the code of the first. Unlike the numbers and
    // %s, this doesn't skip blanks.
    return std::fread(text, 1, count, file) == count ? call.Result(uint8_t(text[0])) : nullptr;
  }
  if (conversion == "s" || (conversion.starts_with('[') && conversion.ends_with(']'))) {
    // A set goes to the C library with its brackets, so its own rules for sets apply here, whereas
    // SScanf uses TakeScanSet.
    return std::fscanf(file, (limit + std::string(conversion)).c_str(), text) == 1 ? call.Result(text) : nullptr;
  }
  if (int whole = 0; conversion == "d" || conversion == "x") {
    return std::fscanf(file, (limit + conversion[0]).c_str(), &whole) == 1 ? call.Result(whole) : nullptr;
  }
  if (double real = 0; conversion == "f" || conversion == "g") {
    return std::fscanf(file, (limit + "lf").c_str(), &real) == 1 ? call.Result(real) : nullptr;
  }
  return nullptr;
}

TslPtr Scanf(Call call) {
  if (!call.Has(0)) return nullptr;
  const std::string whole = ScanFormat(call[0]);
  FILE* file = call.interp.inputFile.get();
  const auto takeIf = [&](std::string_view members) {
    const int c = std::fgetc(file);
    if (c != EOF && members.find(char(c)) != members.npos) return true;
    // A byte that doesn't match goes back for the next conversion; putting back EOF does nothing.
    std::ungetc(c, file);
    return false;
  };
  Targets targets(call, 1);
  // The current input is looked up again for each step, so the scan follows a change of input and
  // stops when there is none.
  for (std::string_view format = whole; !format.empty() && (file = call.interp.inputFile.get());) {
    const char c = TakeByte(format);
    if (kBlanks.find(c) != kBlanks.npos) {
      while (takeIf(kBlanks)) continue;
    } else if (c != '%' || !TakeRun(format, "%", 1).empty()) {
      if (!takeIf({&c, 1})) break;
    } else {
      // Letters inside a set's brackets don't end the conversion.
      size_t last = format.find_first_of("[]cdfgsx");
      if (last != format.npos && format[last] == '[') last = format.find(']', last);
      // With no ending letter found, the rest of the format becomes the conversion, which ScanFile
      // turns down.
      const std::string_view conversion = format.substr(0, last == format.npos ? last : last + 1);
      format.remove_prefix(conversion.size());
      // A star suppresses the assignment only when it stands before a set: "*[a]" is suppressed,
      // while "[*]" matches stars. A suppressed conversion that doesn't fit lets the scan go on.
      if (conversion.find('*') < conversion.find('[')) {
        ScanFile(call, file, conversion);
      } else if (!targets.SkipMissing() && targets.AnyLeft()) {
        const TslPtr value = ScanFile(call, file, conversion);
        if (!value || !targets.Store(value)) break;
      }
    }
  }
  return targets.Count();
}

/// Takes what follows the opening bracket of a set, and gives the set's members.
std::string TakeScanSet(std::string_view& format) {
  std::bitset<256> set;
  bool adding = true;
  // A leading caret starts from the full set, and the loop below then meets the same caret and
  // switches to removing. "^a-c]" thus gives all bytes but 97 to 99.
  if (format.starts_with('^')) set.set();
  while (!format.empty()) {
    int low = uint8_t(TakeByte(format));
    if (low == ']') break;
    if (low == '^') {
      adding = !adding;
      continue;
    }
    const bool escaped = low == '\\';
    if (escaped) low = uint8_t(TakeByte(format));
    int high = low;
    // A hyphen just before the closing bracket is an ordinary member, as in "a-]", and so is one
    // after an escaped byte.
    if (!escaped && format.size() > 1 && format[0] == '-' && format[1] != ']') {
      high = uint8_t(format[1]);
      format.remove_prefix(2);
    }
    for (int member = low; member <= high; ++member) set[member] = adding;
  }
  std::string members;
  // NUL is left out even of a negated set.
  for (int member = 1; member < 256; ++member) {
    if (set[member]) members += char(member);
  }
  return members;
}

/// The text of one conversion; nothing when the source doesn't fit it.
std::optional<std::string> TakeField(std::string_view& source, std::string_view& format, char letter, size_t width) {
  // At the end of the source the next byte is the text's terminating NUL, which stays for later conversions.
  if (letter == 'c') return std::string(1, TakeByte(source));
  // An empty run still counts as a fit here, so the target gets an empty string and the scan
  // continues.
  if (letter == '[') return std::string(TakeRun(source, TakeScanSet(format), width));
  TakeRun(source, kBlanks);
  std::string field;
  if (letter == 'd' || letter == 'x' || letter == 'X') {
    field = TakeRun(source, "-", 1);
    // The minus sign uses up part of the width: "%3d" takes "-12" from "-1234". The width is at
    // least 1, so the subtraction can't wrap.
    field += TakeRun(source, letter == 'd' ? kDigits : "0123456789abcdefABCDEF", width - field.size());
  } else if (letter == 'f' || letter == 'g') {
    // The first byte must be a digit or a minus sign, so ".5" doesn't fit. The run may hold more
    // than one number's text, and atof later reads just its valid start.
    if (source.find_first_of("0123456789-") == 0) field = TakeRun(source, "0123456789+-.Ee", width);
  } else {
    // Letters without a branch of their own come here too and are turned down later by FieldValue.
    // An empty field is accepted, so %s at the end of the source stores an empty string.
    field = source.substr(0, std::min(source.find_first_of(kBlanks), width));
    source.remove_prefix(field.size());
    return field;
  }
  return field.empty() ? std::nullopt : std::optional(field);
}

TslPtr FieldValue(Call call, const std::string& field, char letter) {
  switch (letter) {
    case 's':
    case '[': return call.Result(field);
    case 'c': return call.Result(uint8_t(field[0]));
    case 'd': return call.Result(std::atoi(field.c_str()));
    case 'x':
    // Eight digits can exceed a signed 32-bit integer, so the text is read as 64 bits and then
    // narrowed: "FFFFFFFF" gives -1.
    case 'X': return call.Result(int32_t(std::strtoll(field.c_str(), nullptr, 16)));
    case 'f':
    case 'g': return call.Result(std::atof(field.c_str()));
    default: return call.Error("Unknown format char");
  }
}

TslPtr SScanf(Call call) {
  constexpr int kWidest = 4000;
  if (!call.Has(0) || !call.Has(1)) return nullptr;
  // The source and the format are evaluated here, while the targets stay expressions for Store to
  // resolve to places.
  const std::string wholeSource = Evaluated(call[0]), wholeFormat = ScanFormat(call[1]);
  Targets targets(call, 2);
  for (std::string_view source = wholeSource, format = wholeFormat; !format.empty();) {
    const char c = TakeByte(format);
    if (kBlanks.find(c) != kBlanks.npos) {
      TakeRun(source, kBlanks);
    } else if (c != '%' || !TakeRun(format, "%", 1).empty()) {
      if (TakeRun(source, {&c, 1}, 1).empty()) break;
    } else {
      std::string modifiers(TakeRun(format, "0123456789*hl"));
      const bool suppressed = std::erase(modifiers, '*');
      // With the star gone, the letters h and l are the characters above '9'; what remains is the
      // width, so "*5l" leaves "5".
      std::erase_if(modifiers, [](char m) { return m > '9'; });
      const int width = CountOf(modifiers);
      const char letter = TakeByte(format);
      const std::optional<std::string> field =
          TakeField(source, format, letter, width ? std::min(width, kWidest) : kWidest);
      if (!field) break;
      // The field has been consumed by now, so suppressing it still moves the source on. With no
      // target left, the scan continues without storing or counting.
      if (suppressed || targets.SkipMissing() || !targets.AnyLeft()) continue;
      const TslPtr value = FieldValue(call, *field, letter);
      if (!value || !targets.Store(value)) break;
    }
  }
  return targets.Count();
}

// The last value marks the functions that take their arguments as expressions: a scan needs the
// variables themselves, not their values.
constexpr TslBuiltIn kFormatBuiltIns[] = {
    {"printf", "Printf", Printf},
    {"sprintf", "Printf", Printf},
    {"scanf", "Scanf", Scanf, true},
    {"sscanf", "SScanf", SScanf, true},
};

}  // namespace

void RegisterFormatBuiltIns(TslInterp& interp) { DefineBuiltIns(interp, kFormatBuiltIns); }
