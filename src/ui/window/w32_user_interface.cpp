/*
 * Routes a scene's questions and warnings to Win32 message boxes and the remap dialog. An owner
 * window arrives inside a std::any; when that holds no HWND, the message goes to the window last
 * given to SetOwnerWindow. Callers get the object only as a shared IUserInterface.
 */
#include "ui/window/w32_user_interface.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"

#include "scene/items/user_interface.h"
#include "ui/window/main_window.h"
#include "ui/window/remap_files_dialog.h"
#include "widgets/dialogs/message.h"

namespace app {
namespace {

// ShowMessage hands its flags to MessageBox unchanged, so these constants must equal the Win32
// ones.
static_assert(kYesNo == MB_YESNO && kIconQuestion == MB_ICONQUESTION && kTaskModal == MB_TASKMODAL &&
              kAnswerYes == IDYES);

// The pointer form of any_cast gives null on another type instead of throwing.
HWND WindowIn(const std::any& value, HWND otherwise) {
  const HWND* window = std::any_cast<HWND>(&value);
  return window ? *window : otherwise;
}

class W32UserInterface final : public IUserInterface {
 public:
  void SetOwnerWindow(const std::any& owner) override { owner_ = WindowIn(owner, nullptr); }
  int ShowMessage(std::string_view text, std::string_view caption, int flags, const std::any& owner) override {
    if (flags & kMovable) return ShowMovableMessage(WindowIn(owner, owner_), text, caption, flags & ~kMovable);
    return MessageBox(WindowIn(owner, owner_), text, caption, flags);
  }
  bool RemapMissingFiles(std::vector<RemapRequest>& files, const std::string& projectPath) override {
    return RunRemapFilesDialog(files, ProjectFolder(projectPath));
  }
  void PlayAlert() override { MessageBeep(); }
  void FlashTrackers(MrvI& scene, std::vector<int> trackers) override {
    // The global function takes only the scene, so the list goes into the window state first.
    WindowState(scene).flashTrackers = std::move(trackers);
    ::FlashTrackers(scene);
  }

 private:
  HWND owner_ = nullptr;
};

}  // namespace

std::shared_ptr<IUserInterface> MakeWindowUserInterface() { return std::make_shared<W32UserInterface>(); }

}  // namespace app
