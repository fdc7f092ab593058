// Finding a window's list, for panels that keep no pointer to theirs.
#pragma once

#include "widgets/lists/lister.h"

/// The list of a window, or of its control `id` when that is not -1; null when that window is no list.
inline Lister* FindListerWidget(HWND window, int id = -1) { return Widget::Find<Lister>(window, id); }
