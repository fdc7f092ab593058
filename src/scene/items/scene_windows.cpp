/*
 * Passes a scene's requests to one process-wide SceneWindows, swapped atomically by
 * InstallSceneWindows. Each request loads the pointer once and works with that copy, so an
 * exchange on another thread can't make it null between the test and the call.
 */
#include "scene/items/scene_windows.h"

#include <atomic>

#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"

namespace {

std::atomic<SceneWindows*> g_windows = nullptr;

}  // namespace

// The windows replaced are handed back, not deleted, so their lifetime stays with the callers.
SceneWindows* InstallSceneWindows(SceneWindows* windows) { return g_windows.exchange(windows); }

void WindowAccess::RedrawAll(int flags) {
  if (SceneWindows* windows = g_windows.load()) windows->RedrawAll(self(), flags);
}
void WindowAccess::FlushGLCaches() {
  if (SceneWindows* windows = g_windows.load()) windows->FlushGLCaches(self());
}
void WindowAccess::BroadcastPanelRefresh() {
  if (SceneWindows* windows = g_windows.load()) windows->BroadcastPanelRefresh(self());
}
void WindowAccess::ShowCurrentFrame() {
  if (SceneWindows* windows = g_windows.load()) windows->ShowCurrentFrame(self());
}
void WindowAccess::ShowActiveObject() {
  if (SceneWindows* windows = g_windows.load()) windows->ShowActiveObject(self());
}
void WindowAccess::OpenNoteEditor(int note) {
  if (SceneWindows* windows = g_windows.load()) windows->OpenNoteEditor(self(), note);
}
void WindowAccess::UpdateNotePanel() {
  if (SceneWindows* windows = g_windows.load()) windows->UpdateNotePanel(self());
}

// The fallback is built on the first call that finds no windows, and later calls share it.
app::IUserInterface& app::DefaultUserInterface() {
  if (SceneWindows* windows = g_windows.load()) return windows->UserInterface();
  static UnattendedUserInterface unattended;
  return unattended;
}

app::IUserInterface& WindowAccess::UserInterface() const { return ui_ ? *ui_ : app::DefaultUserInterface(); }
