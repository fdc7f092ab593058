// The user interface through which a scene shown in windows asks and warns: message boxes and the missing-files
// dialog, owned by the main window.
#pragma once

#include <memory>

namespace app {

class IUserInterface;

std::shared_ptr<IUserInterface> MakeWindowUserInterface();

}  // namespace app
