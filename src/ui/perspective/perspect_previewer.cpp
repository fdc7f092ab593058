// The Previewer: the preview movie's file, anti-aliasing and channels for a shot, then Start, which renders it through
// an offscreen copy of the view. A start without a file name, or with channels the file type can't take, is refused
// and the dialog stays open.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/os/sync.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/movie/qt_movie_output.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/project/project.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/shot/writer_options_dialog.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/browse_file.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr const char* kNoFileText = "Click ... to set filename->";

const std::array<std::string, 8> kAntiAliasing = {"None",       "Low",        "Medium",      "High",
                                                  "MoBlur Low", "MoBlur Mid", "MoBlur High", "MoBlur Max"};

const DialogTemplate kPreviewer{IDD_PREVIEWER,
                                "Preview Movie",
                                260,
                                150,
                                dlg::kPopup,
                                {
                                    dlg::Label(kNoFileText, {7, 8, 186, 12}, IDC_PREVIEW_NAME),
                                    dlg::Button(IDC_PREVIEW_BROWSE, "...", {196, 7, 26, 13}),
                                    dlg::Button(IDC_PREVIEW_CLEARFNM, "Clear", {225, 7, 28, 13}),
                                    dlg::Label("Anti-aliasing", {7, 28, 60, 12}),
                                    dlg::Combo(IDC_PREVIEW_ALIAS, {70, 27, 90, 12}),
                                    dlg::Button(IDC_PREVIEW_COMPRESS, "Compression Settings", {176, 27, 77, 13}),
                                    dlg::Check(IDC_PREVIEW_ALLITEMS, "All items", {7, 46, 70, 12}),
                                    dlg::Check(IDC_PREVIEW_SHOWGRID, "Show grid", {80, 46, 70, 12}),
                                    dlg::Check(IDC_PREVIEW_SQUAREPIX, "Square pixels", {153, 46, 100, 12}),
                                    dlg::Check(IDC_PREVIEW_RGBINCL, "RGB", {7, 64, 50, 12}),
                                    dlg::Check(IDC_PREVIEW_ALPHAINCL, "Alpha", {60, 64, 50, 12}),
                                    dlg::Check(IDC_PREVIEW_DEPINCL, "Depth", {113, 64, 50, 12}),
                                    dlg::Check(IDC_PREVIEW_BURNIN, "Burn-in", {166, 64, 87, 12}),
                                    dlg::Label("Shutter angle", {7, 84, 50, 12}),
                                    dlg::Spin(IDC_PREVIEW_SHUTANG, {60, 83, 50, 12}),
                                    dlg::Label("Phase", {120, 84, 30, 12}),
                                    dlg::Spin(IDC_PREVIEW_SHUTPHS, {153, 83, 50, 12}),
                                    dlg::Label("", {7, 100, 120, 12}, IDC_PREVIEW_MONITOR),
                                    dlg::Progress(IDC_PREVIEW_PROGRESS, {130, 101, 123, 10}),
                                    dlg::DefButton(IDOK, "Start", {140, 128, 54, 14}),
                                    dlg::Button(IDCANCEL, "Close", {199, 128, 54, 14}),
                                }};

/// Listed for translators under "previewer", by control.
const ControlTipTable kPreviewerTips{
    "previewer",
    {
        {IDC_PREVIEW_BROWSE, "Choose the output file and its type"},
        {IDC_PREVIEW_CLEARFNM, "Forget the output file"},
        {IDC_PREVIEW_ALIAS, "Sub-pixel samples averaged for each frame"},
        {IDC_PREVIEW_COMPRESS, "Set the compression options of the chosen file type"},
        {IDC_PREVIEW_ALLITEMS, "Draw everything the view shows, not only the image, grid and meshes"},
        {IDC_PREVIEW_SHOWGRID, "Draw the grid"},
        {IDC_PREVIEW_SQUAREPIX, "Make the movie's pixels square, widening or narrowing it"},
        {IDC_PREVIEW_RGBINCL, "Write the colour channels"},
        {IDC_PREVIEW_ALPHAINCL, "Keep the alpha channel"},
        {IDC_PREVIEW_DEPINCL, "Write the depth"},
        {IDC_PREVIEW_BURNIN, "Burn the frame information into the preview movie, as the view's burn-in settings say"},
        {IDC_PREVIEW_SHUTANG, "Degrees of a frame that the shutter stays open"},
        {IDC_PREVIEW_SHUTPHS, "Degrees from the frame at which the shutter opens"},
        {IDOK, "Render the preview movie"},
        {IDCANCEL, "Close the dialog"},
    }};

struct PreviewerRun {
  Perspect& view;
  int object, shot;
  PreviewOptions options;
  /// Started by a script: Start is pressed at once and errors go to the log.
  bool noInteraction = false;
  bool rendered = false;
  /// From Start until the driver's last slice.
  bool rendering = false;
  /// The cursor before Start showed the wait cursor, given back when the dialog goes.
  std::optional<HCURSOR> savedCursor;
  std::unique_ptr<Perspect> copy;
  std::shared_ptr<struct PreviewDriver> driver;
  std::chrono::steady_clock::time_point lastProgress;
  /// The compression chosen in the dialog, kept here until Start, so that closing without Start leaves the shot's
  /// settings as the dialog found them.
  std::string compression;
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
  CheckDlgButton(dialog, IDC_PREVIEW_BURNIN,
                 UiState(run.view.scene).burnin_when & BURNIN_PREVIEW ? BST_CHECKED : BST_UNCHECKED);
  const PreviewShutter shutter = ShotShutter(run.view.scene, run.shot);
  SetUpSpinner(dialog, IDC_PREVIEW_SHUTANG, 0, 360, 180, shutter.angle);
  SetUpSpinner(dialog, IDC_PREVIEW_SHUTPHS, -360, 360, 0, shutter.phase);
  if (run.options.compression.empty()) run.options.compression = PrefText(Pref::defaultRenderCompression);
  run.compression = run.options.compression;
}

/// The file name field, empty while it shows that there is no file.
std::string ShownFileName(HWND dialog) {
  const std::string shown = GetDlgItemStr(dialog, IDC_PREVIEW_NAME);
  return shown == Translate(kNoFileText) ? std::string() : shown;
}

void ReadBoxes(PreviewerRun& run, HWND dialog) {
  PreviewOptions& options = run.options;
  options.fileName = ShownFileName(dialog);
  options.compression = run.compression;
  if (const Boxer* list = Boxer::Find(dialog, IDC_PREVIEW_ALIAS); list && list->CurrentId() >= 0)
    options.antiAliasing = list->CurrentId();
  options.allItems = Checked(dialog, IDC_PREVIEW_ALLITEMS);
  options.showGrid = Checked(dialog, IDC_PREVIEW_SHOWGRID);
  options.squarePixels = Checked(dialog, IDC_PREVIEW_SQUAREPIX);
  options.rgb = Checked(dialog, IDC_PREVIEW_RGBINCL);
  options.alpha = Checked(dialog, IDC_PREVIEW_ALPHAINCL);
  options.depth = Checked(dialog, IDC_PREVIEW_DEPINCL);
}

/// The burn-in box is the scene's own flag, which the view's menu also sets.
void StoreBurnIn(PreviewerRun& run, HWND dialog) {
  int& when = UiState(run.view.scene).burnin_when;
  when = Checked(dialog, IDC_PREVIEW_BURNIN) ? when | BURNIN_PREVIEW : when & ~BURNIN_PREVIEW;
}

void ChooseFile(PreviewerRun& run, HWND dialog) {
  // The panel offers the one type; a name typed with another extension keeps it and picks its own writer.
  static const std::vector<FileFilter> kFilters = {{"MP4 Movie", "*.mp4"}};
  std::string path = ShownFileName(dialog);
  if (path.empty()) {
    // Named after the project, else the shot, in the last type chosen.
    const MrvI& scene = run.view.scene;
    const std::string source =
        !UiState(scene).save_file.empty() ? UiState(scene).save_file : Db(scene).GetS(SHOT, run.shot, SHOT_NAME);
    path = source.empty() ? "untitled" : ReplaceExtension(FileNameOf(source), "");
    if (const std::string extension = PrefText(Pref::defaultRenderExt); !extension.empty()) path += "." + extension;
  }
  if (!TryBrowseForFile(true, path, kFilters, Translate("Select Preview Output File Name"), dialog, kNoStartFolder,
                        true))
    return;
  SetDlgItemStr(dialog, IDC_PREVIEW_NAME, path);
  const std::string extension = GetExtension(path);
  NoteSequenceNumbering(dialog, path);
  if (PrefBool(Pref::perKeepLast) && !extension.empty())
    SetPref(Pref::defaultRenderExt, extension, "Keep preview movie extension");
}

/// The chosen file type's own compression settings.
void AskCompression(PreviewerRun& run, HWND dialog) {
  const std::string fileName = ShownFileName(dialog);
  const std::string extension = GetExtension(fileName);
  if (fileName.empty() || extension.empty())
    return void(MessageBox(dialog,
                           "You must set the file name and type to be able to set the compression options for the "
                           "correct type."_tr,
                           "Preview Movie"_tr, MB_OK));
  const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(extension);
  if (!writer || !writer->HasOptions())
    return void(
        MessageBox(dialog, "This file type does not have any compression settings."_tr, "Preview Movie"_tr, MB_OK));
  AskWriterOptions(dialog, extension, run.compression);
}

/// The shutter that the spinners give the shot, as one undo step when it changed; inside the step already open when
/// there is one.
void StoreShutter(PreviewerRun& run, HWND dialog) {
  MrvI& scene = run.view.scene;
  const PreviewShutter before = ShotShutter(scene, run.shot);
  const double angle = SpinnerValue(dialog, IDC_PREVIEW_SHUTANG), phase = SpinnerValue(dialog, IDC_PREVIEW_SHUTPHS);
  if (angle == before.angle && phase == before.phase) return;
  const bool own = !Db(scene).IsHolding();
  if (own) Db(scene).Begin();
  Db(scene).Put(angle, SHOT, run.shot, SHOT_SHUTTER_ANGLE);
  Db(scene).Put(phase, SHOT, run.shot, SHOT_SHUTTER_PHASE);
  if (own) Db(scene).Accept("Update shutter angle/phase");
}

/// Paces a render: asks the dialog for one slice of frames at a time, each after the main loop has gone idle again,
/// so that the interface answers between slices. All rendering stays on the main thread.
struct PreviewDriver {
  MacEvent sliceDone;
  std::atomic<int> next{0};
};

/// Asks the dialog to render a slice of frames (wParam unused).
constexpr UINT kRenderSliceMessage = 1160;
/// WM_CLOSE's wParam when the driver closes the dialog after the last slice.
constexpr WPARAM kRenderFinished = 1;
/// A slice renders frames for at most this long before the interface gets its turn, in seconds.
constexpr double kSliceSeconds = 0.083333;

void PreviewDriverThread(HWND dialog, const std::shared_ptr<PreviewDriver>& driver) {
  while (driver->next >= 0) {
    SendMessage(dialog, kRenderSliceMessage);
    // A dialog destroyed without its close (the program ending) signals nothing more.
    while (driver->sliceDone.Wait(1000) == WAIT_TIMEOUT)
      if (!IsWindow(dialog)) return;
  }
  SendMessage(dialog, WM_CLOSE, kRenderFinished);
}

/// While rendering, the options can't change.
void EnableOptions(HWND dialog, bool on) {
  for (const int id :
       {IDC_PREVIEW_BROWSE, IDC_PREVIEW_ALIAS, IDC_PREVIEW_ALLITEMS, IDC_PREVIEW_SHOWGRID, IDC_PREVIEW_SQUAREPIX,
        IDC_PREVIEW_RGBINCL, IDC_PREVIEW_ALPHAINCL, IDC_PREVIEW_DEPINCL, IDC_PREVIEW_BURNIN, IDC_PREVIEW_COMPRESS,
        IDC_PREVIEW_CLEARFNM, IDC_PREVIEW_SHUTANG, IDC_PREVIEW_SHUTPHS})
    EnableWindow(GetDlgItem(dialog, id), on);
  EnableWindow(GetDlgItem(dialog, IDC_PREVIEW_PROGRESS), !on);
}

void PreviewerError(HWND dialog, const std::string& text) {
  if (const PreviewerRun* run = RunOf(dialog); run && run->noInteraction) {
    LogError("ERROR: Preview movie: " + text);
    EndDialog(dialog, 0);
    return;
  }
  MessageBox(dialog, Translate(text), Translate("Previewer"), MB_OK);
  EnableWindow(GetDlgItem(dialog, IDOK), true);
}

void ShowProgress(PreviewerRun& run, HWND dialog) {
  const PreviewProgress progress = PreviewMovieProgress(*run.copy);
  char text[64];
  std::snprintf(text, sizeof text, "Frame %d (%.1f%%)", progress.frame, progress.percent);
  SetDlgItemStr(dialog, IDC_PREVIEW_MONITOR, text);
  SendDlgItemMessage(dialog, IDC_PREVIEW_PROGRESS, PBM_SETPOS, WPARAM(std::lrint(progress.percent)), 0);
  run.lastProgress = std::chrono::steady_clock::now();
}

void Start(PreviewerRun& run, HWND dialog) {
  ReadBoxes(run, dialog);
  EnableWindow(GetDlgItem(dialog, IDOK), false);
  if (run.options.fileName.empty()) return PreviewerError(dialog, "No file name present");
  StoreBurnIn(run, dialog);
  if (!run.options.compression.empty() && !run.noInteraction && PrefBool(Pref::perKeepLast) &&
      run.options.compression != PrefText(Pref::defaultRenderCompression))
    SetPref(Pref::defaultRenderCompression, run.options.compression, "Save preview movie compression");
  // Refused before anything is changed, so that a refused start leaves no shutter step behind.
  if (!run.view.CheckPreviewChannels(run.options)) return PreviewerError(dialog, kInvalidPreviewChannels);
  StoreShutter(run, dialog);
  Windows(run.view.scene).RedrawAll();
  std::string error;
  run.copy = StartPreviewCopy(run.view, run.object, run.options, error);
  if (!run.copy && error.empty()) {
    // Already told: the framebuffer could not be made.
    if (run.noInteraction) return void(EndDialog(dialog, 0));
    return void(EnableWindow(GetDlgItem(dialog, IDOK), true));
  }
  if (!run.copy) return PreviewerError(dialog, error);
  EnableOptions(dialog, false);
  if (!run.savedCursor) run.savedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  SendDlgItemMessage(dialog, IDC_PREVIEW_PROGRESS, PBM_SETPOS, 0, 0);
  // The monitor first changes at the first slice's update, a second on or at the end: before any frame is rendered
  // there is no frame to name.
  run.lastProgress = std::chrono::steady_clock::now();
  run.rendering = true;
  run.driver = std::make_shared<PreviewDriver>();
  BeginThread("PreviewDriverThread", [dialog, driver = run.driver] { PreviewDriverThread(dialog, driver); });
}

/// One slice of frames, then the driver waits for the main loop to go idle.
void RenderSlice(PreviewerRun& run, HWND dialog) {
  const auto driver = run.driver;
  if (!driver) return;
  const int next = run.copy ? run.copy->RenderPreviewFrames(kSliceSeconds) : -1;
  if (next < 0 || std::chrono::steady_clock::now() - run.lastProgress > std::chrono::seconds(1))
    ShowProgress(run, dialog);
  driver->next = next;
  if (!AddIdleObserver([driver] { driver->sliceDone.Set(); })) driver->sliceDone.Set();
}

/// The last slice is done: the file is closed and the dialog ends with the result.
void Finish(PreviewerRun& run, HWND dialog) {
  run.rendering = false;
  run.driver.reset();
  std::string error;
  run.rendered = run.copy->EndPreviewMovie(error);
  run.copy.reset();
  if (!error.empty() && run.noInteraction)
    LogError("ERROR: Preview movie: " + error);
  else if (!error.empty())
    MessageBox(dialog, Translate(error), Translate("Previewer"), MB_OK);
  EndDialog(dialog, run.rendered ? 1 : 0);
}

/// At the place the dialog last had, which the view cache keeps under the Preview command; else centred on its owner.
void PlaceDialog(HWND dialog) {
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDM_PERSP_PREVIEW, 0, true, dialog);
  if (const auto placement = edit.GetRect("placement"); placement && placement->left < placement->right)
    SetWindowPos(dialog, nullptr, int(placement->left), int(placement->top), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void InitPreviewer(PreviewerRun& run, HWND dialog) {
  open_adjust(dialog, IDD_PREVIEWER);
  Open(run, dialog);
  EnableWindow(GetDlgItem(dialog, IDC_PREVIEW_PROGRESS), false);
  SetDialogToolTips(kPreviewerTips, dialog);
  PlaceDialog(dialog);
  if (run.noInteraction) PostMessage(dialog, WM_COMMAND, IDOK);
}

void Command(PreviewerRun* run, HWND dialog, WPARAM wParam) {
  const UIEventScope report(LOWORD(wParam), dialog);
  switch (LOWORD(wParam)) {
    case IDOK:
      if (!run->rendering) Start(*run, dialog);
      break;
    case IDCANCEL:
      // A render stops before its next frame; the driver then closes the dialog.
      if (run->rendering)
        run->copy->StopPreviewMovie();
      else
        EndDialog(dialog, 0);
      break;
    case IDC_PREVIEW_BROWSE: ChooseFile(*run, dialog); break;
    case IDC_PREVIEW_COMPRESS: AskCompression(*run, dialog); break;
    case IDC_PREVIEW_CLEARFNM: SetDlgItemStr(dialog, IDC_PREVIEW_NAME, Translate(kNoFileText)); break;
    default: break;
  }
}

INT_PTR PreviewerDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    InitPreviewer(*reinterpret_cast<PreviewerRun*>(lParam), dialog);
    return 1;
  }
  PreviewerRun* run = RunOf(dialog);
  if (!run) return 0;
  switch (message) {
    case kRenderSliceMessage: RenderSlice(*run, dialog); return 1;
    case WM_CLOSE:
      if (wParam == kRenderFinished && run->copy)
        Finish(*run, dialog);
      else if (!run->rendering)
        // Closed without a render: the result 1 says only that a movie was rendered.
        EndDialog(dialog, 0);
      return 1;
    case WM_COMMAND: Command(run, dialog, wParam); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, dialog);
      return 1;
    }
    case WM_DESTROY:
      VuCache::CloseView(dialog);
      if (run->savedCursor) SetCursor(*std::exchange(run->savedCursor, std::nullopt));
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    case WM_PAINT: return PaintNothing(dialog);
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

bool PreviewMovieDialog(Perspect& view, int object, bool noInteraction, bool openWhenDone) {
  MrvI& scene = view.scene;
  // The copy is locked to an object given; without one it keeps the view's lock, and the shot is of the object the
  // view is locked to, else of the active one.
  const int shotObject = object >= 0 ? object : view.IsLocked() ? view.lockedObject : Focus(scene).ActiveObject();
  if (shotObject < 0 || shotObject >= Db(scene).Count(OBJECT)) return false;
  const int shot = Objects(scene).GetObjShot(Objects(scene).GetObjCamera(shotObject));
  PreviewerRun run{view, object, shot, LoadPreviewOptions(scene, shot), noInteraction};
  run.options.openWhenDone = openWhenDone;
  // A preview file that a sent project names is its sender's: the dialog shows it and waits for the user's Start.
  if (noInteraction && !run.options.fileName.empty() &&
      !IsUsersOwnOutput(scene, run.options.fileName, PREF_FOLDER_PREVIEW))
    run.noInteraction = false;
  DialogBoxParam(kPreviewer, MainWindowOf(scene), PreviewerDlgProc, reinterpret_cast<LPARAM>(&run));
  // What was chosen stays with the shot for the next preview, once the file name gives its type.
  if (!run.noInteraction && !GetExtension(run.options.fileName).empty()) StorePreviewOptions(scene, shot, run.options);
  // Rendered by the user's own start, the file is the user's.
  if (!run.noInteraction && run.rendered) RememberChosenExportFile(run.options.fileName);
  return run.rendered;
}

bool Perspect::PreviewMovie(int* object, bool noInteraction, bool openWhenDone) {
  const bool rendered = PreviewMovieDialog(*this, object ? *object : -1, noInteraction, openWhenDone);
  if (window) {
    ViewStateEdit edit;
    VuCache::OpenView(edit, kPerspectMenuId, instance, floating, window);
  }
  return rendered;
}
