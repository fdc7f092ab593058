#include "scene/items/scene_windows.h"

#include <atomic>

#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"

namespace {

std::atomic<SceneWindows*> g_windows = nullptr;

}  // namespace

SceneWindows* InstallSceneWindows(SceneWindows* windows) { return g_windows.exchange(windows); }

void MrvI::RedrawAll(int flags) {
  if (SceneWindows* windows = g_windows.load()) windows->RedrawAll(*this, flags);
}
void MrvI::FlushGLCaches() {
  if (SceneWindows* windows = g_windows.load()) windows->FlushGLCaches(*this);
}
void MrvI::BroadcastPanelRefresh() {
  if (SceneWindows* windows = g_windows.load()) windows->BroadcastPanelRefresh(*this);
}
void MrvI::ShowCurrentFrame() {
  if (SceneWindows* windows = g_windows.load()) windows->ShowCurrentFrame(*this);
}
void MrvI::ShowActiveObject() {
  if (SceneWindows* windows = g_windows.load()) windows->ShowActiveObject(*this);
}
void MrvI::OpenNoteEditor(int note) {
  if (SceneWindows* windows = g_windows.load()) windows->OpenNoteEditor(*this, note);
}
void MrvI::UpdateNotePanel() {
  if (SceneWindows* windows = g_windows.load()) windows->UpdateNotePanel(*this);
}

app::IUserInterface& app::DefaultUserInterface() {
  if (SceneWindows* windows = g_windows.load()) return windows->UserInterface();
  static UnattendedUserInterface unattended;
  return unattended;
}

app::IUserInterface& MrvI::UserInterface() const { return ui_ ? *ui_ : app::DefaultUserInterface(); }
