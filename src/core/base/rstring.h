// A std::string with the program's index-based helpers. Interfaces take std::string; use this where a helper is wanted.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/strings.h"

class RString : public std::string {
 public:
  RString() = default;
  /// A null text gives an empty string.
  RString(const char* text) : std::string(text ? text : "") {}
  RString(const char* text, int length) : std::string(text ? text : "", text && length > 0 ? length : 0) {}
  RString(std::string text) : std::string(std::move(text)) {}
  explicit RString(std::string_view text) : std::string(text) {}
  RString(const RString&) = default;
  RString(RString&&) = default;
  RString& operator=(const RString&) = default;
  RString& operator=(RString&&) = default;
  /// A null text gives an empty string.
  RString& operator=(const char* text) {
    assign(text ? text : "");
    return *this;
  }

  /// Takes over a block from the system allocator, which is freed; null gives an empty string.
  void Adopt(char* block);
  /// The text as a block from the system allocator, for the caller to free; the string is left empty.
  char* Detach();

  int Len() const { return int(size()); }
  const char* Str() const { return c_str(); }
  /// 0 outside the text.
  char At(int i) const { return i >= 0 && i < Len() ? (*this)[i] : '\0'; }

  // Searches answer -1 when there is no match.
  int Find(char c) const { return int(find(c)); }
  int Find(const char* text) const { return text ? int(find(text)) : -1; }
  int FindLast(char c) const { return int(rfind(c)); }
  int FindNoCase(const char* text) const { return text ? int(::FindNoCase(*this, text)) : -1; }
  int Compare(std::string_view other) const { return compare(other); }
  int CompareNoCase(std::string_view other) const { return ::CompareNoCase(*this, other); }
  bool StartsWith(std::string_view text) const { return starts_with(text); }
  bool EndsWith(std::string_view text) const { return ends_with(text); }

  void Clear() { clear(); }
  void SetLen(int length) { resize(length); }
  void SetInt(int value) { assign(std::to_string(value)); }
  /// The text becomes its first `position` bytes followed by `source`, which may lie inside it.
  void WriteAt(int position, std::string_view source) { replace(position, npos, source); }
  using std::string::operator+=;
  /// A NUL byte is not appended: the text stays a C string.
  RString& operator+=(char c) {
    if (c != '\0') push_back(c);
    return *this;
  }
  /// A null text appends nothing.
  RString& operator+=(const char* text) {
    if (text) append(text);
    return *this;
  }
  /// Null texts are skipped.
  void Append(const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr);
  void AppendInt(int value) { append(std::to_string(value)); }
  void AppendDouble(double value) { append(StringPrintf("%.10lg", value)); }
  void Format(const char* format, ...) MV_PRINTF(2, 3);
  void AppendFormat(const char* format, ...) MV_PRINTF(2, 3);
  /// The text becomes its first `position` bytes followed by the formatted text. The arguments may point into the
  /// string itself: the text is formatted aside first.
  void VFormatAt(int position, const char* format, va_list arguments);
  /// Assigns a substring and returns its length. A negative start counts from the end; a negative count takes the rest.
  int SetMid(std::string_view source, int start, int count = -1);
  /// Does nothing outside the text; storing NUL truncates.
  void SetAt(int i, char c);

  // These answer how many places they changed.
  int Replace(char from, char to);
  int ReplaceAll(std::string_view find, std::string_view with) { return ::ReplaceAll(*this, find, with); }
  int Remove(char c) { return RemoveAny({&c, 1}); }
  int RemoveAny(std::string_view set);

  void Trim() { assign(Trimmed(*this)); }
  /// In place; only the ASCII letters change, so UTF-8 text and bytes above 127 are left as they are.
  void MakeUpper();
  void MakeLower();
  void ToCRLF();
  /// Assigns the next word at or after `position` and returns the index that ended it, or -1 when there is none.
  int GetWord(std::string_view source, int position);

  // Paths, by the rules of paths.h. The drive is neither used nor filled in; any piece may be null.
  void MakePath(const char* drive, const char* folder, const char* name, const char* extension);
  void MakePath(const RString* drive, const RString* folder, const RString* name, const RString* extension);
  /// Null outputs are skipped; the drive output is always emptied, and a drive prefix goes to none of them.
  void SplitPath(RString* drive, RString* folder, RString* name, RString* extension) const;
  /// Assigns the extension of `path`, with its dot when asked; false, and empty, when it has none.
  bool GetExtension(const char* path, bool withDot);
};

RString FormatRString(const char* format, ...) MV_PRINTF(1, 2);
