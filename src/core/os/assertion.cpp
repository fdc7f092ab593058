#include "core/os/assertion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core/os/check_build_date.h"

namespace {

// Fixed storage, so that a signal handler can read the breadcrumbs without allocating or locking.
struct Breadcrumb {
  std::array<char, 256> text;
  size_t length;
  bool error;
  CrashBreadcrumbKind kind;
};
constexpr std::string_view kErrorMark = "[error] ";
constexpr size_t kBreadcrumbsKept = 100;
std::array<Breadcrumb, kBreadcrumbsKept> breadcrumbs;
std::atomic<size_t> breadcrumbsAdded;
std::mutex breadcrumbMutex;

std::atomic<AssertHandler> assertHandler;

std::string& CompiledText() {
  static std::string text;
  return text;
}

/// When the source file was last changed, in the compiler's timestamp form ("Sun Sep 16 01:03:52 1973"); empty where
/// the source is not at hand, as on a user's machine.
std::string SourceFileDate(const char* path) {
  struct stat status {};
  std::tm local{};
  if (stat(path, &status) != 0 || !localtime_r(&status.st_mtime, &local)) return {};
  char text[32];
  return std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local) ? text : "";
}

template <typename Visit>
void VisitBreadcrumbs(Visit visit) {
  const size_t end = breadcrumbsAdded;
  for (size_t i = end - std::min(end, kBreadcrumbsKept); i < end; ++i) {
    const Breadcrumb& crumb = breadcrumbs[i % kBreadcrumbsKept];
    visit(crumb.error ? kErrorMark : std::string_view(), std::string_view(crumb.text.data(), crumb.length), crumb);
  }
}

void AddBreadcrumb(std::string_view text, bool error, const CrashBreadcrumbKind& kind) {
  const std::lock_guard lock(breadcrumbMutex);
  Breadcrumb& crumb = breadcrumbs[breadcrumbsAdded % kBreadcrumbsKept];
  crumb.length = text.copy(crumb.text.data(), crumb.text.size());
  crumb.error = error;
  crumb.kind = kind;
  ++breadcrumbsAdded;
}

}  // namespace

std::string FailedCheckText(std::string_view expression, const char* file, int line, std::string_view productFolder) {
  std::string_view shown(file);
  if (!productFolder.empty() && shown.starts_with(productFolder)) shown.remove_prefix(productFolder.size());
  return std::string(expression) + " \rFile " + std::string(shown) + " Line " + std::to_string(line) + " \rModified " +
         SourceFileDate(file) + " Compiled " + CompiledText();
}

void AssertFailed(std::string_view expression, std::source_location where) {
  std::string text = FailedCheckText(expression, where.file_name(), int(where.line()));
  // The handler files the check's breadcrumb once it knows the check is the first: one that fails during the first's
  // handling leaves none. A check that fails before the handler is installed has nothing set up yet to ask, save or
  // show: its text goes to the standard error stream and the process stops.
  if (AssertHandler handler = assertHandler)
    handler(text);
  else
    AddCrashBreadcrumb(text, true);
  std::erase(text, '\r');
  std::fprintf(stderr, "Check failed: %s\n", text.c_str());
  __builtin_trap();
}

AssertHandler SetAssertHandler(AssertHandler handler) { return assertHandler.exchange(handler); }

void SetCheckBuildDate(std::string_view compiled) { CompiledText() = compiled; }

void AddCrashBreadcrumb(std::string_view text, bool error) {
  AddBreadcrumb(text, error,
                error ? CrashBreadcrumbKind{"error", "error", "error"} : CrashBreadcrumbKind{"default", "log", "info"});
}

void AddCrashBreadcrumb(std::string_view text, const CrashBreadcrumbKind& kind) { AddBreadcrumb(text, false, kind); }

std::string SourcePlace(std::source_location where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line());
}

void AddCrashBreadcrumb(std::string_view prefix, std::source_location where) {
  AddCrashBreadcrumb(std::string(prefix) + SourcePlace(where));
}

std::vector<std::string> CrashBreadcrumbs() {
  const std::lock_guard lock(breadcrumbMutex);
  std::vector<std::string> texts;
  VisitBreadcrumbs([&](std::string_view mark, std::string_view text, const Breadcrumb&) {
    texts.emplace_back(std::string(mark) + std::string(text));
  });
  return texts;
}

std::vector<CrashBreadcrumbRecord> CrashBreadcrumbRecords() {
  const std::lock_guard lock(breadcrumbMutex);
  std::vector<CrashBreadcrumbRecord> records;
  const auto textOf = [](const char* kindText) { return std::string(kindText ? kindText : ""); };
  VisitBreadcrumbs([&](std::string_view, std::string_view text, const Breadcrumb& crumb) {
    records.push_back({std::string(text), textOf(crumb.kind.type), textOf(crumb.kind.category),
                       textOf(crumb.kind.level), crumb.error});
  });
  return records;
}

void WriteCrashBreadcrumbs(int descriptor) {
  bool ok = true;
  const auto put = [&](std::string_view text) { ok = ok && write(descriptor, text.data(), text.size()) >= 0; };
  const auto kindText = [](const char* text) { return std::string_view(text ? text : ""); };
  VisitBreadcrumbs([&](std::string_view mark, std::string_view text, const Breadcrumb& crumb) {
    put(mark);
    put(text);
    if (crumb.kind.type || crumb.kind.category || crumb.kind.level) {
      put(" [type ");
      put(kindText(crumb.kind.type));
      put(", category ");
      put(kindText(crumb.kind.category));
      put(", level ");
      put(kindText(crumb.kind.level));
      put("]");
    }
    put("\n");
  });
}
