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

/// Runs on the failing thread with the whole report text. The process stops when it returns; a test's may throw.
using AssertHandler = void (*)(const std::string& text);
/// Returns the previous handler. Without one (null) the text goes to the standard error stream.
AssertHandler SetAssertHandler(AssertHandler handler);

/// Remembers one of the last operations for a crash report. Any thread. An `error` one (a failed check) is marked
/// "[error] " where the report lists it.
void AddCrashBreadcrumb(std::string_view text, bool error = false);
/// Records `prefix` (such as "Begin() at ") followed by the source file and line.
void AddCrashBreadcrumb(std::string_view prefix, std::source_location where);
/// The source file and line, as breadcrumbs name a place: "file:line".
std::string SourcePlace(std::source_location where);
/// The remembered breadcrumbs, oldest first, as the report lists them.
std::vector<std::string> CrashBreadcrumbs();
/// Writes them one a line to a file descriptor. Safe in a signal handler.
void WriteCrashBreadcrumbs(int descriptor);
