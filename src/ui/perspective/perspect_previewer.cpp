// The Previewer: the preview movie's file, anti-aliasing and channels for a shot, then Start, which renders it through
// an offscreen copy of the view. A start without a file name, or with channels the file type can't take, is refused
// and the dialog stays open.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/movie/qt_movie_output.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/shot/writer_options_dialog.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"

namespace {

constexpr const char* kNoFileText = "Click ... to set filename->";

const std::array<std::string, 8> kAntiAliasing = {"None",       "Low",        "Medium",      "High",
                                                  "MoBlur Low", "MoBlur Mid", "MoBlur High", "MoBlur Max"};

const DialogTemplate kPreviewer{
    IDD_PREVIEWER,
    "Preview Movie",
    260,
    150,
    dlg::kPopup,
    {
        dlg::Label(kNoFileText, {7, 8, 186, 12}, IDC_PREVIEW_NAME),
        dlg::Button(IDC_PREVIEW_BROWSE, "...", {196, 7, 26, 13}).Tip("Choose the output file and its type"),
        dlg::Button(IDC_PREVIEW_CLEARFNM, "Clear", {225, 7, 28, 13}).Tip("Forget the output file"),
        dlg::Label("Anti-aliasing", {7, 28, 60, 12}),
        dlg::Combo(IDC_PREVIEW_ALIAS, {70, 27, 90, 12}).Tip("Sub-pixel samples averaged for each frame"),
        dlg::Button(IDC_PREVIEW_COMPRESS, "Compression...", {176, 27, 77, 13})
            .Tip("Set the compression options of the chosen file type"),
        dlg::Check(IDC_PREVIEW_ALLITEMS, "All items", {7, 46, 70, 12})
            .Tip("Draw everything the view shows, not only the image, grid and meshes"),
        dlg::Check(IDC_PREVIEW_SHOWGRID, "Show grid", {80, 46, 70, 12}).Tip("Draw the grid"),
        dlg::Check(IDC_PREVIEW_SQUAREPIX, "Square pixels", {153, 46, 100, 12})
            .Tip("Make the movie's pixels square, widening or narrowing it"),
        dlg::Check(IDC_PREVIEW_RGBINCL, "RGB", {7, 64, 50, 12}).Tip("Write the colour channels"),
        dlg::Check(IDC_PREVIEW_ALPHAINCL, "Alpha", {60, 64, 50, 12}).Tip("Keep the alpha channel"),
        dlg::Check(IDC_PREVIEW_DEPINCL, "Depth", {113, 64, 50, 12}).Tip("Write the depth"),
        dlg::Label("Shutter angle", {7, 84, 50, 12}),
        dlg::Spin(IDC_PREVIEW_SHUTANG, {60, 83, 50, 12}).Tip("Degrees of a frame that the shutter stays open"),
        dlg::Label("Phase", {120, 84, 30, 12}),
        dlg::Spin(IDC_PREVIEW_SHUTPHS, {153, 83, 50, 12}).Tip("Degrees from the frame at which the shutter opens"),
        dlg::Label("", {7, 104, 246, 12}, IDC_PREVIEW_MONITOR),
        dlg::DefButton(IDOK, "Start", {140, 128, 54, 14}).Tip("Render the preview movie"),
        dlg::Button(IDCANCEL, "Close", {199, 128, 54, 14}).Tip("Close the dialog"),
    }};

struct PreviewerRun {
  Perspect& view;
  int object, shot;
  PreviewOptions options;
  bool rendered = false;
};

void SetUpSpinner(HWND dialog, int id, double least, double most, double initial, double value) {
  if (auto* spinner = Spinner::Find(dialog, id)) {
    spinner->Setup(Spinner::eFloat, false, least, initial, most, 1);
    spinner->SetValue(std::clamp(value, least, most));
  }
}

double SpinnerValue(HWND dialog, int id) {
  const auto* spinner = Spinner::Find(dialog, id);
  return spinner ? spinner->Value() : 0;
}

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
  const PreviewShutter shutter = ShotShutter(run.view.scene, run.shot);
  SetUpSpinner(dialog, IDC_PREVIEW_SHUTANG, 0, 360, 180, shutter.angle);
  SetUpSpinner(dialog, IDC_PREVIEW_SHUTPHS, -360, 360, 0, shutter.phase);
  if (run.options.compression.empty()) run.options.compression = PrefText(Pref::defaultRenderCompression);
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
  if (ask.path.empty()) {
    // Named after the project, else the shot, in the last type chosen.
    const MrvI& scene = run.view.scene;
    const std::string source = !scene.save_file.empty() ? scene.save_file : scene.GetS(SHOT, run.shot, SHOT_NAME);
    ask.path = source.empty() ? "untitled" : ReplaceExtension(FileNameOf(source), "");
    if (const std::string extension = PrefText(Pref::defaultRenderExt); !extension.empty()) ask.path += "." + extension;
  }
  const std::optional<std::string> chosen = GetSaveFileName(ask);
  if (!chosen) return;
  SetDlgItemStr(dialog, IDC_PREVIEW_NAME, *chosen);
  const std::string extension = GetExtension(*chosen);
  const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(extension);
  const std::string base = ReplaceExtension(FileNameOf(*chosen), "");
  if ((!writer || !writer->IsMovie()) && !base.empty() && !std::isdigit(static_cast<unsigned char>(base.back())))
    MessageBox(dialog,
               Translate("Note: sequence file names should end with \rthe starting sequence number, including "
                         "the\rdesired number of zeroes."),
               Translate("Save Sequence"), MB_OK);
  if (PrefBool(Pref::perKeepLast) && !extension.empty())
    SetPref(Pref::defaultRenderExt, extension, "Keep preview movie extension");
}

/// The chosen file type's own compression settings.
void AskCompression(PreviewerRun& run, HWND dialog) {
  ReadBoxes(run, dialog);
  const std::string extension = GetExtension(run.options.fileName);
  if (run.options.fileName.empty() || extension.empty())
    return void(MessageBox(dialog,
                           Translate("You must set the file name and type to be able to set the compression options "
                                     "for the correct type."),
                           Translate("Preview Movie"), MB_OK));
  const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(extension);
  if (!writer || !writer->HasOptions())
    return void(MessageBox(dialog, Translate("This file type does not have any compression settings."),
                           Translate("Preview Movie"), MB_OK));
  AskWriterOptions(dialog, extension, run.options.compression);
}

/// The shutter that the spinners give the shot, as one undo step when it changed.
void StoreShutter(PreviewerRun& run, HWND dialog) {
  MrvI& scene = run.view.scene;
  const PreviewShutter before = ShotShutter(scene, run.shot);
  const double angle = SpinnerValue(dialog, IDC_PREVIEW_SHUTANG), phase = SpinnerValue(dialog, IDC_PREVIEW_SHUTPHS);
  if ((angle == before.angle && phase == before.phase) || scene.IsHolding()) return;
  scene.Begin();
  scene.Put(angle, SHOT, run.shot, SHOT_SHUTTER_ANGLE);
  scene.Put(phase, SHOT, run.shot, SHOT_SHUTTER_PHASE);
  scene.Accept("Update shutter angle/phase");
}

void Start(PreviewerRun& run, HWND dialog) {
  ReadBoxes(run, dialog);
  EnableWindow(GetDlgItem(dialog, IDOK), false);
  if (!run.options.fileName.empty()) {
    if (!run.options.compression.empty() && PrefBool(Pref::perKeepLast) &&
        run.options.compression != PrefText(Pref::defaultRenderCompression))
      SetPref(Pref::defaultRenderCompression, run.options.compression, "Save preview movie compression");
    StoreShutter(run, dialog);
  }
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
    case IDC_PREVIEW_COMPRESS: AskCompression(*run, dialog); break;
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
  PreviewerRun run{view, object, shot, LoadPreviewOptions(scene, shot)};
  DialogBoxParam(kPreviewer, MainWindowOf(scene), PreviewerDlgProc, reinterpret_cast<LPARAM>(&run));
  // What was chosen stays with the shot for the next preview.
  if (!run.options.fileName.empty()) StorePreviewOptions(scene, shot, run.options);
  return run.rendered;
}
