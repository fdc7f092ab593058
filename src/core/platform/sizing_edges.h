// The edge or corner that the user drags while sizing a window, as WM_SIZING's wParam gives it. Its lParam points to
// the window rectangle that the drag asks for, which the window procedure may change.
#pragma once

inline constexpr int WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5, WMSZ_BOTTOM = 6,
                     WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8;
