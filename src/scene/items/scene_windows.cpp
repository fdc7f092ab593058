#include "scene/items/scene_windows.h"

#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"

namespace {

SceneWindows* g_windows = nullptr;

}  // namespace

void InstallSceneWindows(SceneWindows& windows) { g_windows = &windows; }

void MrvI::RedrawAll(int flags) {
  if (g_windows) g_windows->RedrawAll(*this, flags);
}
void MrvI::FlushGLCaches() {
  if (g_windows) g_windows->FlushGLCaches(*this);
}
void MrvI::BroadcastPanelRefresh() {
  if (g_windows) g_windows->BroadcastPanelRefresh(*this);
}
void MrvI::ShowCurrentFrame() {
  if (g_windows) g_windows->ShowCurrentFrame(*this);
}
void MrvI::ShowActiveObject() {
  if (g_windows) g_windows->ShowActiveObject(*this);
}
void MrvI::OpenNoteEditor(int note) {
  if (g_windows) g_windows->OpenNoteEditor(*this, note);
}
void MrvI::UpdateNotePanel() {
  if (g_windows) g_windows->UpdateNotePanel(*this);
}

std::shared_ptr<app::IUserInterface> app::MakeDefaultUserInterface() {
  if (g_windows) return g_windows->MakeUserInterface();
  return std::make_shared<UnattendedUserInterface>();
}
