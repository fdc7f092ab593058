#include "ui/window/scene_window.h"

#include <atomic>

#include "scene/items/scene_attachment.h"

namespace {

struct SceneWindow : SceneAttachment {
  std::atomic<HWND> window = nullptr;
};

}  // namespace

// An attachment is made on first use and changes nothing that the scene shows, so a const scene may be asked.
HWND MainWindowOf(const MrvI& scene) { return Attached<SceneWindow>(const_cast<MrvI&>(scene)).window; }

void SetMainWindowOf(MrvI& scene, HWND window) { Attached<SceneWindow>(scene).window = window; }
