// The toolkit's window classes one by one, for a start-up that registers every class of the program in its own order.
#pragma once

#include <string_view>

/// Hands the interface colours to the platform and follows their changes, and gives dialog templates their tooltips.
void SetUpToolkit();
/// Registers one of the toolkit's classes ("Textr", "Chekr", … "GUIArea"); false for a name that isn't one.
bool RegisterToolkitClass(std::string_view name);
