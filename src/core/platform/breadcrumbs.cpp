#include "core/platform/breadcrumbs.h"

#include <mutex>
#include <set>
#include <string>

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/platform/ids/resource_symbols.h"

namespace {

/// A category kept for the life of the process, as a breadcrumb's kind holds its texts by pointer. Categories are
/// few (a script view's adds its name), so each is kept once.
const char* LastingCategory(std::string_view category) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> kept;
  const std::lock_guard lock(mutex);
  auto found = kept.find(category);
  if (found == kept.end()) found = kept.emplace(category).first;
  return found->c_str();
}

}  // namespace

void AddUserBreadcrumb(std::string_view category, int id) {
  std::string name = StringPrintf("id %d", id);
  for (const ResourceSymbol& symbol : ResourceSymbols())
    if (symbol.value == id) {
      name = symbol.name;
      break;
    }
  AddCrashBreadcrumb(name,
                     CrashBreadcrumbKind{"user", LastingCategory(category.empty() ? "unknown" : category), "info"});
}
