#include "widgets/tooltip.h"

// Until the hover logic (tooltip_provider.cpp) exists, no window shows a tip.
void SetWindowToolTip(HWND, const char*, const char*) {}
