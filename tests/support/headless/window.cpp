// What ui/window defines for the scene, in programs that have no windows.

#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"

std::shared_ptr<app::IUserInterface> app::MakeDefaultUserInterface() {
  return std::make_shared<UnattendedUserInterface>();
}

void MrvI::RedrawAll(int) {}
void MrvI::FlushGLCaches() {}
void MrvI::BroadcastPanelRefresh() {}
void MrvI::ShowCurrentFrame() {}
void MrvI::ShowActiveObject() {}
void MrvI::OpenNoteEditor(int) {}
void MrvI::UpdateNotePanel() {}
