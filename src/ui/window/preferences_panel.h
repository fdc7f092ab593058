#pragma once

#include <functional>

/// The modal preferences panel. True when its changes were accepted.
bool RunPreferencesPanel();

/// What OK does while Shift is held, when set: it opens the widget demonstration window, and the panel stays open.
std::function<void()>& WidgetTestOpener();
