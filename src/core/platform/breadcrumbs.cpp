#include "core/platform/breadcrumbs.h"

#include <string>

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/platform/ids/resource_symbols.h"

void AddUserBreadcrumb(std::string_view category, int id) {
  std::string name = StringPrintf("id %d", id);
  for (const ResourceSymbol& symbol : ResourceSymbols())
    if (symbol.value == id) {
      name = symbol.name;
      break;
    }
  AddCrashBreadcrumb(StringPrintf("user %.*s: %s", int(category.empty() ? 7 : category.size()),
                                  category.empty() ? "unknown" : category.data(), name.c_str()));
}
