/*
 * Turns script values into JSON text and back. Writing sorts a value into scalar, coordinates,
 * short number list or nested list and appends it to one string, recursing with a depth that also
 * sets the indentation. Reading is a recursive descent over one string_view, which the steps
 * shorten from the front, so the methods share their position in the text. Both sides check depth
 * against the same limit and go on after an ordinary report: the writer notes it in a flag, while
 * the reader puts null where a value could not be read.
 */
#include "script/lang/json_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/strings.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"

namespace {

// The outermost value has depth 0, so depth 500 is still accepted and 501 is not. The limit bounds
// the recursion of Write and Value.
constexpr int kDeepest = 500;
constexpr char kTooDeep[] = "JSON nested too deeply";

// Whole numbers lose their decimal point and others keep eight significant digits: 3.0 gives "3",
// 0.25 gives "0.25" and 1234567.891 gives "1234567.9".
std::string NumberText(double number) { return StringPrintf(number == std::round(number) ? "%.0f" : "%.8g", number); }

/// The numbers of a point, vector or transform, which are written as a list.
std::optional<std::vector<double>> Coordinates(const TslPtr& value) {
  if (!value.Is(KIND_POINT) && !value.Is(KIND_VECTOR) && !value.Is(KIND_TRANSFORM)) return std::nullopt;
  // Through the variable that holds it if need be.
  double coords[12];
  const TslPtr held = value->Resolve();
  const int count = held ? held->GetCoords(coords) : 0;
  return std::vector<double>(coords, coords + count);
}

// Null counts as a scalar, so Write has dealt with it before any branch that follows the pointer.
bool IsScalar(const TslPtr& value) {
  const std::string_view type = value ? value->TypeName() : "";
  return !value || type == "String" || type == "Double" || type == "Boolean";
}

bool IsNumber(const TslPtr& value) { return value && value->TypeName() == std::string_view("Double"); }

/// Short lists of numbers go on one line.
bool FitsOnALine(const KeyedList& list) {
  // Sixteen numbers share a line and seventeen get a line each. An empty list passes too and comes
  // out as "[]"; a null element does not pass.
  constexpr int kMostOnALine = 16;
  if (list.Count() > kMostOnALine) return false;
  for (int i = 0; i < list.Count(); ++i)
    if (!IsNumber(list.Item(i))) return false;
  return true;
}

struct JsonValueWriter {
  void Write(const TslPtr& value, int depth) {
    const auto* list = value.As<KeyedList>();
    // One key is enough to make the whole list an object. A mutable list marked as a dictionary is
    // one even when empty, and is written as "{}".
    const bool isObject = list && (list->NameCount() || (value->TypeName() == std::string_view("MutableList") &&
                                                         value.As<MutableList>()->isDictionary));
    if (IsScalar(value)) {
      WriteScalar(value);
    } else if (const std::optional<std::vector<double>> numbers = Coordinates(value)) {
      WriteNumbers(*numbers);
    } else if (list && !isObject && FitsOnALine(*list)) {
      std::vector<double> numbers;
      for (int i = 0; i < list->Count(); ++i) numbers.push_back(list->Item(i)->ToDouble());
      WriteNumbers(numbers);
    } else if (list) {
      WriteList(*list, isObject, depth);
    } else {
      value->interp.RunTimeError("Unknown object type in JSONwrite, must be List, String, Double, or null", line);
      failed = true;
    }
  }

  void WriteScalar(const TslPtr& value) {
    const std::string_view type = value ? value->TypeName() : "";
    if (!value) {
      text += "null";
    } else if (type == "String") {
      AppendJsonString(text, value->ToString());
    } else {
      text += type == "Double" ? NumberText(value->ToDouble()) : value->ToString();
    }
  }

  void WriteNumbers(const std::vector<double>& numbers) {
    text += '[';
    for (size_t i = 0; i < numbers.size(); ++i) text += (i ? ", " : "") + NumberText(numbers[i]);
    text += ']';
  }

  void WriteList(const KeyedList& list, bool isObject, int depth) {
    // The brackets are still written for the list that is too deep, but none of its elements. The
    // loops of the enclosing lists stop on the same flag, so each only adds its closing bracket.
    if (depth > kDeepest) {
      list.interp.RunTimeError(kTooDeep, line);
      failed = tooDeep = true;
    }
    text += isObject ? '{' : '[';
    for (int i = 0; i < list.Count() && !tooDeep; ++i) {
      // Elements are indented two spaces further than the line that closes their list: at depth 1
      // they get four and the bracket gets two.
      text.append(i ? ",\n" : "\n").append(2 * depth + 2, ' ');
      const std::string name = list.NameAt(i).value_or("");
      if (isObject) {
        // An empty key is treated like a missing one: the second entry becomes "element2" in
        // either case.
        AppendJsonString(text, name.empty() ? StringPrintf("element%d", i + 1) : name);
        text += ": ";
      }
      Write(list.Item(i), depth + 1);
    }
    if (list.Count()) text.append("\n").append(2 * depth, ' ');
    text += isObject ? '}' : ']';
  }

  std::string& text;
  int line;
  /// Set by any report. A value with no JSON form is left out, its place inside a list empty, and the rest is written.
  bool failed = false;
  /// A mutable list can hold itself: past the deepest level the text stops, its open lists closed.
  bool tooDeep = false;
};

/// A fault in an element costs that element, which reads as null; one in a container's own punctuation costs the
/// container. Reading goes on past a fault, so that the reports name the next few faults too.
struct JsonValueReader {
  // Reads one value and leaves `rest` just behind it. Null stands both for a JSON null and for a
  // reported fault, so Container stores either without asking which it was.
  TslPtr Value(int depth) {
    SkipBlanks();
    if (rest.empty()) return Fail("Ran off end of JSON file");
    if (depth > kDeepest) return GiveUp(kTooDeep);
    if (TakeIf('[')) return Container(false, depth);
    if (TakeIf('{')) return Container(true, depth);
    if (TakeIf('"')) {
      std::optional<std::string> text = Text();
      return text ? NewStringThing(interp, std::move(*text), line) : Fail("Unterminated string constant in JSON file");
    }
    if (rest[0] == '-' || std::isdigit(uint8_t(rest[0]))) return Number();
    if (std::isalpha(uint8_t(rest[0]))) return Word();
    // The bad character has to be consumed for reading to get past it: "[#, 1]" gives one report
    // and a list of null and 1.
    rest.remove_prefix(1);
    return Fail("Bad character in JSON file");
  }

  TslPtr Container(bool isObject, int depth) {
    // A mutable list remembers that it came from braces, so an empty object is written back as
    // "{}". A plain list has no such mark, and an empty one is written as "[]".
    KeyedList* list =
        makeMutable ? static_cast<KeyedList*>(new MutableList(interp, line, isObject)) : new ListThing(interp, line);
    // Holds the new list from here on, so that a return on a fault lets go of it and its elements.
    const TslPtr held = list;
    const char close = isObject ? '}' : ']';
    // The closing bracket is looked for before each element, which accepts an empty container and
    // also a comma just before the bracket, as in "[1,]".
    while (!TakeToken(close)) {
      std::optional<std::string> name;
      if (isObject) {
        if (!TakeIf('"')) return Fail("Missing quoted field name in JSON file");
        if (!(name = Text())) return Fail("Unterminated field name in JSON file");
        if (!TakeToken(':')) return Fail("Missing colon in JSON file");
      }
      // Nothing looks for an earlier entry of the same name: {"a": 1, "a": 2} gives two entries,
      // and a lookup by name finds the first.
      list->AddNamed(std::move(name), Value(depth + 1));
      // TakeToken skips blanks even when there is no comma, so `rest` then begins at the closing
      // bracket if there is one. The bracket is left for the loop condition to take.
      if (!TakeToken(',') && !rest.starts_with(close)) return Fail("Missing comma in JSON file");
    }
    return held;
  }

  // Expects the opening quote to be taken already and consumes the closing one. No value means
  // that the text ended first. Line feeds within the quotes are kept as they are.
  std::optional<std::string> Text() {
    std::string text;
    while (!rest.empty()) {
      const char c = rest[0];
      rest.remove_prefix(1);
      if (c == '"') return text;
      if (c == '\\' && !rest.empty()) {
        ReadJsonEscape(rest, text);
      } else {
        text += c;
      }
    }
    return std::nullopt;
  }

  TslPtr Number() {
    const std::string_view start = rest;
    TakeIf('-');
    // Digits on both sides of the point are counted together, so "5." and "-.5" are numbers while
    // "-" and "-." are faults.
    size_t digits = TakeRun(isdigit).size();
    if (TakeIf('.')) digits += TakeRun(isdigit).size();
    if (!digits) return Fail("JSON Number with no digits");
    if (TakeIf('e') || TakeIf('E')) {
      if (!TakeIf('+')) TakeIf('-');
      if (TakeRun(isdigit).empty()) return Fail("JSON Number with no exponent digits");
    }
    // `rest` has only moved forward in the same buffer, so the number lies between the two data
    // pointers. atof needs a terminating zero, which a view does not have, hence the copy.
    return NewDoubleThing(interp, std::atof(std::string(start.data(), rest.data()).c_str()), line);
  }

  // Case does not matter, so "TRUE" and "Null" are accepted. An unknown word is consumed whole and
  // costs one report.
  TslPtr Word() {
    std::string word(TakeRun(isalpha));
    for (char& c : word) c = char(std::tolower(c));
    if (word == "true" || word == "false") return NewBooleanThing(interp, word == "true", line);
    return word == "null" ? nullptr : Fail("Bad identifier in JSON");
  }

  // The character classes of <cctype> are defined only for unsigned char values and EOF, so the
  // bytes are passed as uint8_t.
  std::string_view TakeRun(int (*fits)(int)) {
    const std::string_view run(rest.begin(), std::ranges::find_if_not(rest, [&](uint8_t c) { return fits(c); }));
    rest.remove_prefix(run.size());
    return run;
  }
  // When only blanks are left the search returns npos, and the minimum turns that into the length;
  // remove_prefix must not be given more.
  void SkipBlanks() { rest.remove_prefix(std::min(rest.find_first_not_of(" \t\n\r"), rest.size())); }
  bool TakeIf(char c) {
    const bool there = rest.starts_with(c);
    rest.remove_prefix(there);
    return there;
  }
  bool TakeToken(char c) {
    SkipBlanks();
    return TakeIf(c);
  }

  // Every fault is reported, until the reader gives up on a text nested too deeply: the open containers that then
  // run off the end are not faults of their own.
  std::nullptr_t Fail(const char* message) { return gaveUp ? nullptr : interp.RunTimeError(message, line); }
  // The report must come before the flag that silences Fail. With `rest` emptied, each open
  // container then fails quietly at its next token, and the whole parse returns null.
  std::nullptr_t GiveUp(const char* message) {
    Fail(message);
    gaveUp = true;
    rest.remove_prefix(rest.size());
    return nullptr;
  }

  TslInterp& interp;
  bool makeMutable;
  // A view of the caller's text, which must outlive the reader; JSONreadFile keeps the file's
  // contents in a local for that.
  std::string_view rest;
  int line;
  bool gaveUp = false;
};

}  // namespace

int JSONwriteText(const TslPtr& value, int line, std::string& text) {
  text.clear();
  JsonValueWriter writer{text, line};
  writer.Write(value, 0);
  text += '\n';
  return writer.failed ? -1 : 1;
}

int JSONwriteFile(const TslPtr& value, const std::string& path, int line) {
  std::string text;
  // A value with parts left out still goes to the file. If the file can't be written, the result
  // is 0 even when the value also caused a report.
  const int written = JSONwriteText(value, line, text);
  // What could be written is, and the script sees the report and -1.
  return WriteWholeFile(path, text + '\n') ? written : 0;
}

// Reading stops after one value and what follows is not looked at: "[1] x" gives the list without
// a report.
TslPtr JSONparse(TslInterp& interp, bool makeMutable, std::string_view text, int line) {
  return JsonValueReader{interp, makeMutable, text, line}.Value(0);
}

TslPtr JSONreadFile(TslInterp& interp, bool makeMutable, const std::string& path, int line) {
  const std::optional<std::string> text = ReadWholeFile(path);
  return text ? JSONparse(interp, makeMutable, *text, line) : nullptr;
}
