// The window classes of the program's own views and of its main window, which the toolkit's generic classes don't
// cover.
#pragma once

#include <string>

#include "core/platform/types.h"

/// The application's icon resource, which the main window and the large views show.
inline constexpr int kAppIconResource = 104;

struct ViewClass {
  const char* name;
  WNDPROC procedure;
  /// CS_ bits.
  UINT style = 0;
  /// Null for no background brush.
  HBRUSH background = nullptr;
  bool appIcon = false;
};

/// Registers the class with the arrow cursor, unless a class of that name exists. True when it exists afterwards.
bool RegisterViewClass(const ViewClass& view);

/// Gives a window that has no widget of its own, such as a dialog made from a template, the class name that the
/// command port and scripts see for it. `name` is a literal: it outlives the window.
void SetReportedClassName(HWND window, const char* name);
/// That name; empty when none was given.
std::string ReportedClassName(HWND window);
