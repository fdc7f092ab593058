// Fatal checks and crash-report breadcrumbs. Checks guard the program's own invariants and stay on in every build;
// outside input gets an error instead.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

/// Hands the expression, its file and its line to the installed handler, then stops the process.
[[noreturn]] void AssertFailed(std::string_view expression,
                               std::source_location where = std::source_location::current());

#define MV_ASSERT(...) ((__VA_ARGS__) ? void(0) : AssertFailed(#__VA_ARGS__))

/// The report text of a failed check: the expression, " \rFile ", the source path (below `productFolder` when it lies
/// there), " Line ", the line, " \rModified ", the source file's date (empty where the source is not at hand) and
/// " Compiled " with the build's date.
std::string FailedCheckText(std::string_view expression, const char* file, int line,
                            std::string_view productFolder = {});

/// Runs on the failing thread with the whole report text. The process stops when it returns; a test's may throw.
using AssertHandler = void (*)(const std::string& text);
/// Returns the previous handler. Without one (null) the text goes to the standard error stream.
AssertHandler SetAssertHandler(AssertHandler handler);

/// Remembers one of the last operations for a crash report. Any thread. An `error` one (a failed check) is filed as
/// type, category and level "error" and marked "[error] " where the report lists it; any other as "default", "log",
/// "info", the form of every transaction's breadcrumb.
void AddCrashBreadcrumb(std::string_view text, bool error = false);
/// Records `prefix` (such as "Begin() at ") followed by the source file and line.
void AddCrashBreadcrumb(std::string_view prefix, std::source_location where);
/// The source file and line, as breadcrumbs name a place: "file:line".
std::string SourcePlace(std::source_location where);
/// How the crash report files a breadcrumb, such as type "default", category "log", level "info". The texts are
/// string literals, kept by pointer so that a signal handler can write them.
struct CrashBreadcrumbKind {
  const char* type;
  const char* category;
  const char* level;
};
/// Remembers one operation filed under `kind`.
void AddCrashBreadcrumb(std::string_view text, const CrashBreadcrumbKind& kind);
/// The remembered breadcrumbs' texts, oldest first, an error one marked as the report marks it.
std::vector<std::string> CrashBreadcrumbs();
/// One remembered breadcrumb whole.
struct CrashBreadcrumbRecord {
  std::string text, type, category, level;
  bool error = false;
};
/// The remembered breadcrumbs whole, oldest first.
std::vector<CrashBreadcrumbRecord> CrashBreadcrumbRecords();
/// Writes them one a line to a file descriptor, a filed one followed by " [type T, category C, level L]". Safe in a
/// signal handler.
void WriteCrashBreadcrumbs(int descriptor);
