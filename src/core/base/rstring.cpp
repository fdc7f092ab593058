/*
 * Gives std::string index-based and null-tolerant helpers. The formatting methods all go through
 * VFormatAt, and the path methods forward to the free functions of paths.h, whose names need a
 * leading :: here because the members hide them. Several methods build their result aside before
 * they change the string, so that arguments may point into it.
 */
#include "core/base/rstring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/base/paths.h"

void RString::Append(const char* a, const char* b, const char* c, const char* d) {
  // Collected aside because a piece may point into this string, whose buffer an append can move or
  // change.
  std::string added;
  for (const char* text : {a, b, c, d}) {
    if (text) added += text;
  }
  append(added);
}

void RString::Adopt(char* block) {
  // The text is copied before its block is freed; free accepts null.
  assign(block ? block : "");
  std::free(block);
}

char* RString::Detach() {
  char* block = strdup(c_str());
  clear();
  return block;
}

void RString::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VFormatAt(0, format, arguments);
  va_end(arguments);
}

void RString::AppendFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VFormatAt(Len(), format, arguments);
  va_end(arguments);
}

void RString::VFormatAt(int position, const char* format, va_list arguments) {
  const std::string formatted = StringVPrintf(format, arguments);
  // The cut comes after the formatting, since it could destroy an argument that points into the
  // string. A position outside the text is clamped: a negative one replaces everything, one past
  // the end appends.
  resize(size_t(std::clamp(position, 0, Len())));
  append(formatted);
}

int RString::SetMid(std::string_view source, int start, int count) {
  const int length = int(source.size());
  // For "shot.exr", start -3 becomes 5 and yields "exr"; -20 becomes -12 and is clamped to 0.
  start = std::clamp(start < 0 ? start + length : start, 0, length);
  assign(source.substr(start, count < 0 ? npos : size_t(count)));
  return Len();
}

void RString::SetAt(int i, char c) {
  if (i < 0 || i >= Len()) return;
  (*this)[i] = c;
  if (c == '\0') TruncateAtChar(*this, c);
}

int RString::Replace(char from, char to) {
  int count = 0;
  // Len() is read anew on each pass because SetAt truncates when `to` is NUL: "a-b-c" then becomes
  // "a", with a count of 1.
  for (int i = 0; i < Len(); ++i) {
    if (At(i) != from) continue;
    SetAt(i, to);
    ++count;
  }
  return count;
}

int RString::RemoveAny(std::string_view set) {
  // Bytes behind a NUL are dropped first, so they don't enter the count.
  TruncateAtChar(*this, '\0');
  return int(std::erase_if(*this, [set](char c) { return set.find(c) != npos; }));
}

void RString::MakeUpper() {
  for (char& c : *this)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

void RString::MakeLower() {
  for (char& c : *this)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

void RString::ToCRLF() {
  assign(NormalizeLineEnds(*this, "\r\n"));
  std::erase(*this, '\0');
}

// The result can be passed back as the next position: "  ab cd" gives "ab" and 4, then "cd" and 7,
// then -1. A negative position gives -1 again.
int RString::GetWord(std::string_view source, int position) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t start = position < 0 ? npos : source.find_first_not_of(kBlanks, position);
  if (start == npos) {
    clear();
    return -1;
  }
  const size_t end = std::min(source.find_first_of(kBlanks, start), source.size());
  assign(source.substr(start, end - start));
  return int(end);
}

RString FormatRString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  RString text = StringVPrintf(format, arguments);
  va_end(arguments);
  return text;
}

void RString::MakePath(const char* /*drive*/, const char* folder, const char* name, const char* extension) {
  assign(::MakePath(folder ? folder : "", name ? name : "", extension ? extension : ""));
}

void RString::MakePath(const RString* drive, const RString* folder, const RString* name, const RString* extension) {
  // A null piece stays a null text, which the other overload takes as empty.
  const auto text = [](const RString* piece) { return piece ? piece->Str() : nullptr; };
  MakePath(text(drive), text(folder), text(name), text(extension));
}

void RString::SplitPath(RString* drive, RString* folder, RString* name, RString* extension) const {
  // The split is complete before an output is written, so an output may be this string itself.
  PathParts parts = ::SplitPath(*this);
  if (drive) drive->clear();
  if (folder) folder->assign(std::move(parts.folder));
  if (name) name->assign(std::move(parts.name));
  if (extension) extension->assign(std::move(parts.extension));
}

bool RString::GetExtension(const char* path, bool withDot) {
  assign(::GetExtension(path ? path : "", withDot));
  return !empty();
}
