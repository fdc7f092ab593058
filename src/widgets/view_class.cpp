#include "widgets/view_class.h"

#include "core/platform/ignored_calls.h"
#include "core/platform/input.h"
#include "core/platform/instance.h"
#include "core/platform/window.h"
#include "widgets/cursors.h"

bool RegisterViewClass(const ViewClass& view) {
  if (WNDCLASS existing; FindClass(nullptr, view.name, &existing)) return true;
  const HINSTANCE instance = AppInstance();
  const WNDCLASS description = {.style = view.style,
                                .lpfnWndProc = view.procedure,
                                .hInstance = instance,
                                .hIcon = view.appIcon ? LoadIcon(instance, kAppIconResource) : nullptr,
                                .hCursor = LoadAppCursor(IDC_ARROW),
                                .hbrBackground = view.background,
                                .lpszClassName = view.name};
  return RegisterClass(&description);
}

namespace {

constexpr char kReportedClassProperty[] = "ReportedClassName";

}  // namespace

void SetReportedClassName(HWND window, const char* name) {
  SetProp(window, kReportedClassProperty, const_cast<char*>(name));
}

std::string ReportedClassName(HWND window) {
  const auto* name = static_cast<const char*>(GetProp(window, kReportedClassProperty));
  return name ? name : "";
}
