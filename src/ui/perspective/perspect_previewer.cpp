// The Previewer: the preview movie's file, anti-aliasing and channels for a shot, then Start, which renders it through
// an offscreen copy of the view. A start without a file name, or with channels the file type can't take, is refused
// and the dialog stays open.

#include <array>
#include <string>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/mrvi.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"

namespace {

constexpr const char* kNoFileText = "Click ... to set filename->";

const std::array<std::string, 8> kAntiAliasing = {"None",       "Low",        "Medium",      "High",
                                                  "MoBlur Low", "MoBlur Mid", "MoBlur High", "MoBlur Max"};

const DialogTemplate kPreviewer{
    IDD_PREVIEWER,
    "Preview Movie",
    260,
    130,
    dlg::kPopup,
    {
        dlg::Label(kNoFileText, {7, 8, 186, 12}, IDC_PREVIEW_NAME),
        dlg::Button(IDC_PREVIEW_BROWSE, "...", {196, 7, 26, 13}).Tip("Choose the output file and its type"),
        dlg::Button(IDC_PREVIEW_CLEARFNM, "Clear", {225, 7, 28, 13}).Tip("Forget the output file"),
        dlg::Label("Anti-aliasing", {7, 28, 60, 12}),
        dlg::Combo(IDC_PREVIEW_ALIAS, {70, 27, 90, 12}).Tip("Sub-pixel samples averaged for each frame"),
        dlg::Check(IDC_PREVIEW_ALLITEMS, "All items", {7, 46, 70, 12})
            .Tip("Draw everything the view shows, not only the image, grid and meshes"),
        dlg::Check(IDC_PREVIEW_SHOWGRID, "Show grid", {80, 46, 70, 12}).Tip("Draw the grid"),
        dlg::Check(IDC_PREVIEW_SQUAREPIX, "Square pixels", {153, 46, 100, 12})
            .Tip("Make the movie's pixels square, widening or narrowing it"),
        dlg::Check(IDC_PREVIEW_RGBINCL, "RGB", {7, 64, 50, 12}).Tip("Write the colour channels"),
        dlg::Check(IDC_PREVIEW_ALPHAINCL, "Alpha", {60, 64, 50, 12}).Tip("Keep the alpha channel"),
        dlg::Check(IDC_PREVIEW_DEPINCL, "Depth", {113, 64, 50, 12}).Tip("Write the depth"),
        dlg::Label("", {7, 84, 246, 12}, IDC_PREVIEW_MONITOR),
        dlg::DefButton(IDOK, "Start", {140, 108, 54, 14}).Tip("Render the preview movie"),
        dlg::Button(IDCANCEL, "Close", {199, 108, 54, 14}).Tip("Close the dialog"),
    }};

struct PreviewerRun {
  Perspect& view;
  int object;
  PreviewOptions options;
  bool rendered = false;
};

PreviewerRun* RunOf(HWND dialog) { return reinterpret_cast<PreviewerRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void Open(PreviewerRun& run, HWND dialog) {
  const PreviewOptions& options = run.options;
  SetDlgItemStr(dialog, IDC_PREVIEW_NAME, options.fileName.empty() ? Translate(kNoFileText) : options.fileName);
  if (Boxer* list = Boxer::Find(dialog, IDC_PREVIEW_ALIAS)) {
    list->SetTexts(std::vector<std::string>(kAntiAliasing.begin(), kAntiAliasing.end()), -1);
    list->SetCurrent(options.antiAliasing);
  }
  for (const auto& [id, on] : {std::pair{IDC_PREVIEW_ALLITEMS, options.allItems},
                               {IDC_PREVIEW_SHOWGRID, options.showGrid},
                               {IDC_PREVIEW_SQUAREPIX, options.squarePixels},
                               {IDC_PREVIEW_RGBINCL, options.rgb},
                               {IDC_PREVIEW_ALPHAINCL, options.alpha},
                               {IDC_PREVIEW_DEPINCL, options.depth}})
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void ReadBoxes(PreviewerRun& run, HWND dialog) {
  PreviewOptions& options = run.options;
  const std::string shown = GetDlgItemStr(dialog, IDC_PREVIEW_NAME);
  options.fileName = shown == Translate(kNoFileText) ? std::string() : shown;
  if (const Boxer* list = Boxer::Find(dialog, IDC_PREVIEW_ALIAS); list && list->CurrentId() >= 0)
    options.antiAliasing = list->CurrentId();
  options.allItems = Checked(dialog, IDC_PREVIEW_ALLITEMS);
  options.showGrid = Checked(dialog, IDC_PREVIEW_SHOWGRID);
  options.squarePixels = Checked(dialog, IDC_PREVIEW_SQUAREPIX);
  options.rgb = Checked(dialog, IDC_PREVIEW_RGBINCL);
  options.alpha = Checked(dialog, IDC_PREVIEW_ALPHAINCL);
  options.depth = Checked(dialog, IDC_PREVIEW_DEPINCL);
}

void ChooseFile(PreviewerRun& run, HWND dialog) {
  FileDialogOptions ask{.owner = dialog, .title = Translate("Select Preview Output File Name")};
  ask.filters = {{"MP4 Movie", "*.mp4"},     {"Quicktime Movie", "*.mov"}, {"PNG Sequence", "*.png"},
                 {"JPEG Sequence", "*.jpg"}, {"TIFF Sequence", "*.tif"},   {"OpenEXR Sequence", "*.exr"}};
  ReadBoxes(run, dialog);
  ask.path = run.options.fileName;
  if (const std::optional<std::string> chosen = GetSaveFileName(ask)) SetDlgItemStr(dialog, IDC_PREVIEW_NAME, *chosen);
}

void Start(PreviewerRun& run, HWND dialog) {
  ReadBoxes(run, dialog);
  EnableWindow(GetDlgItem(dialog, IDOK), false);
  SetDlgItemStr(dialog, IDC_PREVIEW_MONITOR, Translate("Rendering..."));
  std::string error;
  run.rendered = RenderPreview(run.view, run.object, run.options, error);
  if (!error.empty()) {
    SetDlgItemStr(dialog, IDC_PREVIEW_MONITOR, {});
    MessageBox(dialog, Translate(error), Translate("Previewer"), MB_OK);
    EnableWindow(GetDlgItem(dialog, IDOK), true);
    return;
  }
  EndDialog(dialog, run.rendered ? 1 : 0);
}

INT_PTR PreviewerDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    Open(*reinterpret_cast<PreviewerRun*>(lParam), dialog);
    return 1;
  }
  PreviewerRun* run = RunOf(dialog);
  if (!run) return 0;
  if (message == WM_CLOSE) {
    EndDialog(dialog, 0);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  switch (LOWORD(wParam)) {
    case IDOK: Start(*run, dialog); break;
    case IDCANCEL: EndDialog(dialog, 0); break;
    case IDC_PREVIEW_BROWSE: ChooseFile(*run, dialog); break;
    case IDC_PREVIEW_CLEARFNM: SetDlgItemStr(dialog, IDC_PREVIEW_NAME, Translate(kNoFileText)); break;
    default: break;
  }
  return 1;
}

}  // namespace

bool PreviewMovieDialog(Perspect& view, int object) {
  MrvI& scene = view.scene;
  if (object < 0 || object >= scene.Count(OBJECT)) return false;
  const int shot = scene.GetObjShot(scene.GetObjCamera(object));
  PreviewerRun run{view, object, LoadPreviewOptions(scene, shot)};
  DialogBoxParam(kPreviewer, MainWindowOf(scene), PreviewerDlgProc, reinterpret_cast<LPARAM>(&run));
  // What was chosen stays with the shot for the next preview.
  if (!run.options.fileName.empty()) StorePreviewOptions(scene, shot, run.options);
  return run.rendered;
}
