// File > File Info shows what the project says about itself and lets the user write notes about the file that are
// saved with it.
#include "ui/window/file_info.h"

#include <string>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

const DialogTemplate kFileInfo{IDD_SINFO,
                               "File Info",
                               260,
                               161,
                               dlg::kPopup,
                               {
                                   dlg::Label("File", {7, 7, 50, 10}),
                                   dlg::Label("-", {60, 7, 193, 10}, IDC_SINFO_FILE),
                                   dlg::Label("Created", {7, 21, 50, 10}),
                                   dlg::Label("-", {60, 21, 193, 10}, IDC_SINFO_CREATED),
                                   dlg::Label("Last written", {7, 35, 50, 10}),
                                   dlg::Label("-", {60, 35, 193, 10}, IDC_SINFO_WRITTEN),
                                   dlg::Label("Information saved with the file", {7, 52, 246, 10}),
                                   dlg::TextArea(IDC_SINFO_TEXT, {7, 64, 246, 70}),
                                   dlg::DefButton(IDOK, "OK", {147, 140, 50, 14}),
                                   dlg::Button(IDCANCEL, "Cancel", {203, 140, 50, 14}),
                               }};

// Lives on the stack of RunFileInfoDialog and is reached through the dialog's user data. This
// holds because the dialog is modal: the call does not return while the procedure still needs the
// state.
struct FileInfoState {
  MrvI& scene;
  // Holds the scene's notes on the way in, and is overwritten only by OK.
  std::string text;  ///< What OK leaves.
};

/// A stamp that was never written reads as such.
std::string Stamp(const std::string& text) { return text.empty() ? Translate("(not recorded)") : text; }

INT_PTR FileInfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored first, since later messages find their state only through this pointer.
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    const FileInfoState& state = *reinterpret_cast<FileInfoState*>(lParam);
    const MrvI& scene = state.scene;
    open_adjust(dialog, IDD_SINFO);
    SetDlgItemStr(dialog, IDC_SINFO_FILE,
                  UiState(scene).save_file.empty() ? Translate("(not saved yet)") : UiState(scene).save_file);
    SetDlgItemStr(dialog, IDC_SINFO_CREATED, Stamp(Db(scene).GetS(SCENE, SCENE_CTIME)));
    SetDlgItemStr(dialog, IDC_SINFO_WRITTEN, Stamp(Db(scene).GetS(SCENE, SCENE_WTIME)));
    SetDlgItemStr(dialog, IDC_SINFO_TEXT, state.text);
    return 1;
  }
  auto* state = reinterpret_cast<FileInfoState*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; no state is stored yet,
  // so they get the default handling.
  if (!state) return 0;
  if (message != WM_COMMAND) return ThemedDialogMessage(dialog, message, wParam);
  switch (LOWORD(wParam)) {
    case IDOK:
      // The text has to be fetched before the dialog ends, while its controls still exist. The
      // scene itself is not touched here; RunFileInfoDialog writes it afterwards.
      state->text = GetDlgItemStr(dialog, IDC_SINFO_TEXT);
      EndDialog(dialog, IDOK);
      return 1;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return 1;
    default: return 0;
  }
}

void RegisterFileInfo() { RegisterCommands({{IDM_FILE_SCNINFO, RunFileInfoDialog}}); }
// Constructing this object is what puts the menu command in place: it hands RegisterFileInfo to
// the list that RegisterFeatures runs.
const Feature kFileInfoFeature(RegisterFileInfo);

}  // namespace

// Passes a copy of the notes through the dialog and writes it back only if it was both confirmed
// and changed, so the scene stays as it was while the user types.
void RunFileInfoDialog(MrvI& scene) {
  FileInfoState state{scene, SceneWide(scene).GetSceneInfo()};
  // Any result other than IDOK, Cancel included, ends here with the copy thrown away.
  if (DialogBoxParam(kFileInfo, MainWindowOf(scene), FileInfoProc, reinterpret_cast<LPARAM>(&state)) != IDOK) return;
  // OK on unchanged notes makes no transaction. Without this test, merely looking at the dialog
  // and confirming it would be recorded as a "Change file info" step.
  if (state.text == SceneWide(scene).GetSceneInfo()) return;
  // The write to the scene stands between Begin and Accept so that it is recorded as one named
  // change.
  Db(scene).Begin();
  SceneWide(scene).SetSceneInfo(state.text);
  Db(scene).Accept("Change file info");
}
