// Looking up the breadcrumbs of the user's actions.
#pragma once

#include <algorithm>
#include <string_view>

#include "core/os/assertion.h"

/// Whether a breadcrumb of type "user", level "info" was filed under `category` with `name` as its text.
inline bool HasUserBreadcrumb(std::string_view category, std::string_view name) {
  return std::ranges::any_of(CrashBreadcrumbRecords(), [&](const CrashBreadcrumbRecord& crumb) {
    return crumb.type == "user" && crumb.level == "info" && crumb.category == category && crumb.text == name;
  });
}
