// The Save Sequence dialog. It gathers the output file, channels and preset into MovieOutputSettings, then writes on a
// thread of its own while its timer shows the frame; Cancel stops the run. A preset applies for the run only, inside
// the open transaction, and is taken back when the run ends.

#include "ui/shot/save_sequence_dialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/save_sequence.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/preprocess/prepsets.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/project/project.h"
#include "ui/shot/shot_ids.h"
#include "ui/shot/writer_options_dialog.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMilliseconds = 1000;
// Posted by the writing thread; lParam is 1 when every frame was written.
constexpr int kRunFinished = 9;
constexpr size_t kPresetNameLimit = 80;
constexpr const char* kNoFileText = "Click ... to set filename->";
constexpr const char* kNoPresetText = "(Set an output prepset)";

const DialogTemplate kSaveSequence{
    IDD_SAVESEQ,
    "Save Processed Image Sequence",
    260,
    150,
    dlg::kPopup,
    {
        dlg::Label(kNoFileText, {7, 8, 186, 12}, IDC_PREVIEW_NAME),
        dlg::Button(IDC_PREVIEW_BROWSE, "...", {196, 7, 26, 13}).Tip("Choose the output file and its type"),
        dlg::Button(IDC_PREVIEW_CLEARFNM, "Clear", {225, 7, 28, 13}).Tip("Forget the output file"),
        dlg::Check(IDC_PREVIEW_RGBINCL, "RGB", {7, 28, 50, 12}).Tip("Write the colour channels"),
        dlg::Check(IDC_PREVIEW_ALPHAINCL, "Alpha", {60, 28, 50, 12}).Tip("Write the matte as an alpha channel"),
        dlg::Check(IDC_SAVESEQ_MESHES, "Meshes", {113, 28, 60, 12}).Tip("Draw the shown meshes into the frames"),
        dlg::Button(IDC_PREVIEW_COMPRESS, "Compression Settings", {176, 27, 77, 13})
            .Tip("Set the compression options of the chosen file type"),
        dlg::Check(IDC_PREVIEW_BURNIN, "Burn-in", {7, 45, 100, 12}).Tip("Burn the frame information into the frames"),
        dlg::Label("Prepset", {7, 63, 40, 12}),
        dlg::Combo(IDC_PREP_CONFIG, {50, 62, 203, 12}).Tip("Preprocessor preset applied while the frames are written"),
        dlg::Label("", {7, 82, 246, 12}, IDC_PREVIEW_MONITOR),
        dlg::Progress(IDC_PREVIEW_PROGRESS, {7, 98, 246, 10}),
        dlg::DefButton(IDOK, "Start", {140, 128, 54, 14}).Tip("Start writing the frames"),
        dlg::Button(IDCANCEL, "Close", {199, 128, 54, 14}).Tip("Close the dialog; while writing, stop"),
    }};

constexpr std::pair<const char*, const char*> kFileTypes[] = {
    {"MP4 Movie", "*.mp4"},      {"Bitmap Sequence", "*.bmp"}, {"Cineon Sequence", "*.cin"},
    {"DPX Sequence", "*.dpx"},   {"JPEG Sequence", "*.jpg"},   {"OpenEXR Sequence", "*.exr"},
    {"PNG Sequence", "*.png"},   {"Quicktime Movie", "*.mov"}, {"SGI Sequence", "*.sgi"},
    {"Targa Sequence", "*.tga"}, {"TIFF Sequence", "*.tif"},
};

/// Hears the writer's frame and fraction from its thread; the dialog's timer reads them.
class SequenceRunProgress : public SaveSequenceProgress {
 public:
  void SetFrame(int frame) override { frame_ = frame; }
  void SetDisplayOffset(int offset) override { offset_ = offset; }
  void SetFraction(double fraction) override { fraction_ = fraction; }
  bool Cancelled() const override { return stop_; }
  void Stop() { stop_ = true; }
  /// As the interface numbers it.
  int Frame() const { return frame_ + offset_; }
  double Percent() const { return std::clamp(fraction_.load(), 0.0, 1.0) * 100; }

 private:
  std::atomic<int> frame_ = 0, offset_ = 0;
  std::atomic<double> fraction_ = 0;
  std::atomic<bool> stop_ = false;
};

struct SaveSequenceRun {
  MrvI& scene;
  MovieOutputSettings settings;
  std::unique_ptr<SaveSequencePresetScope> preset;
  std::unique_ptr<SequenceRunProgress> progress;
  std::thread thread;
  bool written = false;
  /// The dialog while a run writes; the worker clears it before it tells the dialog that the run ended.
  std::atomic<HWND> owner = nullptr;
  /// The cursor before the wait cursor, shown again when the dialog goes.
  HCURSOR savedCursor = nullptr;
};

SaveSequenceRun* RunOf(HWND dialog) {
  return reinterpret_cast<SaveSequenceRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

std::string ChannelText(const MovieOutputSettings& settings) {
  char text[128 + kPresetNameLimit];
  std::snprintf(text, sizeof text, "imp: %d,%d,%d,<%s>", settings.rgbIncluded, settings.alphaIncluded,
                settings.meshesIncluded, settings.presetName.c_str());
  return text;
}

/// The list's text up to the first "(", so that the first item names no preset, cut at 80 characters and a ">".
std::string PresetNameOf(std::string text) {
  text = text.substr(0, text.find('('));
  text = text.substr(0, kPresetNameLimit);
  return text.substr(0, text.find('>'));
}

void ShowPath(HWND dialog, const std::string& path) {
  SetDlgItemStr(dialog, IDC_PREVIEW_NAME, path.empty() ? Translate(kNoFileText) : path);
}

void UpdateSaveSequenceControls(SaveSequenceRun& run, HWND dialog) {
  MovieOutputSettings& settings = run.settings;
  const std::string extension = GetExtension(settings.path);
  const std::unique_ptr<BaseMovieOutput> writer = extension.empty() ? nullptr : NewMovieOutput(extension);
  bool alphaAllowed = true;
  if (writer && writer->AlphaSupport() == OutputAlpha::Never && settings.rgbIncluded) {
    settings.alphaIncluded = false;
    alphaAllowed = false;
  }
  EnableWindow(GetDlgItem(dialog, IDC_PREVIEW_ALPHAINCL), alphaAllowed);
  EnableWindow(GetDlgItem(dialog, IDC_PREVIEW_COMPRESS), writer && writer->HasOptions());
  CheckDlgButton(dialog, IDC_PREVIEW_RGBINCL, settings.rgbIncluded ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_PREVIEW_ALPHAINCL, settings.alphaIncluded ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_SAVESEQ_MESHES, settings.meshesIncluded ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_PREVIEW_BURNIN,
                 (UiState(run.scene).burnin_when & BURNIN_SAVE_SEQUENCE) ? BST_CHECKED : BST_UNCHECKED);
}

void ReadBoxes(SaveSequenceRun& run, HWND dialog) {
  run.settings.rgbIncluded = Checked(dialog, IDC_PREVIEW_RGBINCL);
  run.settings.alphaIncluded = Checked(dialog, IDC_PREVIEW_ALPHAINCL);
  run.settings.meshesIncluded = Checked(dialog, IDC_SAVESEQ_MESHES);
  run.settings.depthIncluded = false;
  if (Checked(dialog, IDC_PREVIEW_BURNIN))
    UiState(run.scene).burnin_when |= BURNIN_SAVE_SEQUENCE;
  else
    UiState(run.scene).burnin_when &= ~BURNIN_SAVE_SEQUENCE;
}

/// Keeps the choices with the shot as one undo step, when they changed.
void StoreSaveSequenceSettings(SaveSequenceRun& run) {
  const MovieOutputSettings& settings = run.settings;
  if (settings.automatic) return;
  MrvI& scene = run.scene;
  const int shot = settings.shot;
  const std::string channels = ChannelText(settings);
  if (Db(scene).GetS(SHOT, shot, SHOT_RENDER_FILE) == settings.path &&
      Db(scene).GetS(SHOT, shot, SHOT_RENDER_COMPR) == settings.options &&
      Db(scene).GetS(SHOT, shot, SHOT_RENDER_SET) == channels)
    return;
  Db(scene).Begin();
  Db(scene).PutS(settings.path, SHOT, shot, SHOT_RENDER_FILE);
  Db(scene).PutS(settings.options, SHOT, shot, SHOT_RENDER_COMPR);
  Db(scene).PutS(channels, SHOT, shot, SHOT_RENDER_SET);
  Db(scene).Accept("Save Sequence Settings"_tr);
  if (!settings.options.empty() && settings.options != PrefText(Pref::defaultImageOutCompression) &&
      PrefBool(Pref::ssKeepLast))
    SetPref(Pref::defaultImageOutCompression, settings.options, "Save sequence compression settings");
}

/// Why the settings can't be written, or nothing.
std::optional<std::string> RefusalOf(const MovieOutputSettings& settings) {
  const std::string extension = GetExtension(settings.path);
  const std::unique_ptr<BaseMovieOutput> writer = extension.empty() ? nullptr : NewMovieOutput(extension);
  if (!writer) return "Bad filename or extension";
  if (!settings.rgbIncluded && !settings.alphaIncluded && !settings.meshesIncluded)
    return "Nothing selected for output!";
  MovieOutputSettings trial = settings;
  // A matte alone goes out as grey where the writer has no lone alpha.
  if (trial.alphaIncluded && !trial.rgbIncluded && writer->AlphaSupport() != OutputAlpha::AlsoAlone) {
    trial.rgbIncluded = true;
    trial.alphaIncluded = false;
  }
  if (!writer->AcceptsSequence(trial)) return "Invalid channel selections for selected output file type";
  return std::nullopt;
}

constexpr int kLockedWhileWriting[] = {IDC_PREVIEW_BROWSE,    IDC_PREVIEW_CLEARFNM, IDC_PREVIEW_RGBINCL,
                                       IDC_PREVIEW_ALPHAINCL, IDC_PREVIEW_BURNIN,   IDC_PREVIEW_COMPRESS,
                                       IDC_SAVESEQ_MESHES,    IDC_PREP_CONFIG};

/// An automatic dialog ends at a refused start; otherwise Start is offered again.
void SaveSequenceStartFailed(HWND dialog, bool automatic) {
  if (automatic) return void(EndDialog(dialog, 0));
  EnableWindow(GetDlgItem(dialog, IDOK), true);
}

/// The writing thread: it tells the dialog when the run has ended, and whether every frame was written.
void SaveSequenceThread(SaveSequenceRun& run, HWND dialog) {
  const bool written = WriteSaveSequence(run.scene, run.settings, *run.progress);
  run.owner = nullptr;
  PostMessage(dialog, WM_COMMAND, kRunFinished, written ? 1 : 0);
}

void Start(SaveSequenceRun& run, HWND dialog) {
  EnableWindow(GetDlgItem(dialog, IDOK), false);
  ReadBoxes(run, dialog);
  if (const Boxer* presets = Boxer::Find(dialog, IDC_PREP_CONFIG))
    run.settings.presetName = PresetNameOf(presets->CurrentItemText());
  if (const std::optional<std::string> refusal = RefusalOf(run.settings)) {
    MessageBox(dialog, Translate(*refusal), Translate("Save Sequence"), MB_OK);
    return SaveSequenceStartFailed(dialog, run.settings.automatic);
  }
  // An AI client's click of Start is not the user's: its render stays in the project's folder, as its renders with no
  // dialog do, and the render file that a sent project names waits for the user's own Start.
  if (UiState(run.scene).aiRequest) {
    std::optional<std::string> refusal = AiOutputRefusal(run.scene, run.settings.path, "renders");
    if (!refusal)
      refusal =
          SentOutputRefusal(run.scene, run.settings.path, PREF_FOLDER_IMAGE, "render file", "Shot > Save Sequence");
    if (refusal) {
      LogError(*refusal);
      MessageBox(dialog, *refusal, Translate("Save Sequence"), MB_OK);
      return SaveSequenceStartFailed(dialog, run.settings.automatic);
    }
  }
  StoreSaveSequenceSettings(run);
  // Started by the user, with the file in view: it is the user's, and later renders of it need not ask.
  if (!run.settings.automatic) RememberChosenExportFile(run.settings.path);
  // The preview movies start from what was last chosen here.
  LastWriterChoices(run.scene) = {run.settings.path,          run.settings.options,        run.settings.rgbIncluded,
                                  run.settings.alphaIncluded, run.settings.meshesIncluded, run.settings.presetName};
  for (const int id : kLockedWhileWriting) EnableWindow(GetDlgItem(dialog, id), false);
  SetDlgItemStr(dialog, IDCANCEL, Translate("Cancel"));
  run.preset = std::make_unique<SaveSequencePresetScope>(run.scene, run.settings);
  run.progress = std::make_unique<SequenceRunProgress>();
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  if (!run.savedCursor) run.savedCursor = previous;
  run.owner = dialog;
  run.thread = std::thread(SaveSequenceThread, std::ref(run), dialog);
}

void Finish(SaveSequenceRun& run, HWND dialog, bool written) {
  if (run.owner.load()) AssertFailed("!pms->hWnd");
  if (run.thread.joinable()) run.thread.join();
  run.preset.reset();
  KillTimer(dialog, kProgressTimer);
  run.written = written;
  OpenWrittenSequence(run.settings, written);
  EndDialog(dialog, written ? 1 : 0);
}

void ChooseFile(SaveSequenceRun& run, HWND dialog) {
  std::string proposal = run.settings.path;
  if (proposal.empty()) {
    const std::string& project = UiState(run.scene).save_file;
    const std::string source = !project.empty() ? project : Db(run.scene).GetS(SHOT, 0, SHOT_NAME);
    proposal = source.empty() ? "untitled" : ReplaceExtension(FileNameOf(source), "");
    if (const std::string extension = PrefText(Pref::defaultImageOutExt); !extension.empty())
      proposal += "." + extension;
  }
  std::vector<FileFilter> filters;
  for (const auto& [description, pattern] : kFileTypes) filters.push_back({Translate(description), pattern});
  std::optional<std::string> chosen = proposal;
  try {
    // A proposal without a folder starts in the preview folder.
    if (!ChooseFileName(true, *chosen, filters, Translate("Select Save Sequence Output File Name"), dialog,
                        PREF_FOLDER_PREVIEW))
      return;
  } catch (const std::exception& error) {
    MessageBox(dialog, error.what(), Translate("Save Sequence"), MB_OK);
    return;
  }
  run.settings.path = *chosen;
  // Chosen here: the user's, and a render of it with no dialog (a batch run, a script) need not ask.
  RememberChosenExportFile(*chosen);
  ShowPath(dialog, *chosen);
  UpdateSaveSequenceControls(run, dialog);
  const std::string extension = GetExtension(*chosen);
  NoteSequenceNumbering(dialog, *chosen);
  if (PrefBool(Pref::ssKeepLast) && !extension.empty())
    SetPref(Pref::defaultImageOutExt, extension, "Save save-sequence extension");
}

/// The chosen format's own settings dialog, which changes the options text unless cancelled.
void AskCompression(SaveSequenceRun& run, HWND dialog) {
  const std::string extension = GetExtension(run.settings.path);
  if (extension.empty())
    return void(MessageBox(dialog,
                           Translate("You must set the file name and type to be able to set the compression options "
                                     "for the correct type."),
                           Translate("Save Sequence"), MB_OK));
  AskWriterOptions(dialog, extension, run.settings.options);
}

void ShowProgress(SaveSequenceRun& run, HWND dialog) {
  if (!run.progress) return;
  char text[96];
  std::snprintf(text, sizeof text, Translate("Frame %d (%.1f%%)").c_str(), run.progress->Frame(),
                run.progress->Percent());
  SetDlgItemStr(dialog, IDC_PREVIEW_MONITOR, text);
  if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_PREVIEW_PROGRESS))
    bar->SetPosition(int(std::lround(run.progress->Percent())));
}

void Open(SaveSequenceRun& run, HWND dialog) {
  // The dialog font and the interface language first; the texts set below are already translated.
  open_adjust(dialog, IDD_SAVESEQ);
  const MovieOutputSettings& settings = run.settings;
  const MrvI& scene = run.scene;
  const int frames = Shots(scene).GetShotEnd(settings.shot) - Shots(scene).GetShotStart(settings.shot) + 1;
  char size[96];
  std::snprintf(size, sizeof size, Translate("Output size: %dx%d, %d frames").c_str(), settings.width, settings.height,
                frames);
  SetDlgItemStr(dialog, IDC_PREVIEW_MONITOR, size);
  ShowPath(dialog, settings.path);
  UpdateSaveSequenceControls(run, dialog);
  SetTimer(dialog, kProgressTimer, kProgressMilliseconds);
  if (Boxer* presets = Boxer::Find(dialog, IDC_PREP_CONFIG)) {
    presets->AddItem(Translate(kNoPresetText));
    int chosen = 0;
    for (const int prepset : ShotPrepSets(scene, settings.shot)) {
      const std::string name = Db(scene).GetS(PREPSET, prepset, PREPSET_NAME);
      const int index = presets->AddItem(name);
      if (!settings.presetName.empty() && name == settings.presetName && chosen == 0) chosen = index;
    }
    presets->SetCurrent(chosen);
  }
  ReportUIEvent(IDD_SAVESEQ, dialog, UIEventType::DialogOpened);
  if (settings.automatic) PostMessage(dialog, WM_COMMAND, IDOK);
}

void Command(SaveSequenceRun& run, HWND dialog, int id, int code) {
  const UIEventScope report(id, dialog);
  const bool writing = run.thread.joinable();
  switch (id) {
    case IDOK:
      if (!writing) Start(run, dialog);
      break;
    case IDCANCEL:
      if (writing) return run.progress->Stop();
      ReadBoxes(run, dialog);
      StoreSaveSequenceSettings(run);
      KillTimer(dialog, kProgressTimer);
      EndDialog(dialog, 0);
      break;
    case IDC_PREVIEW_BROWSE: ChooseFile(run, dialog); break;
    case IDC_PREVIEW_COMPRESS: AskCompression(run, dialog); break;
    case IDC_PREVIEW_CLEARFNM:
      run.settings.path.clear();
      ShowPath(dialog, {});
      UpdateSaveSequenceControls(run, dialog);
      break;
    case IDC_PREVIEW_RGBINCL:
    case IDC_PREVIEW_ALPHAINCL:
    case IDC_SAVESEQ_MESHES:
    case IDC_PREVIEW_BURNIN:
      ReadBoxes(run, dialog);
      UpdateSaveSequenceControls(run, dialog);
      break;
    case IDC_PREP_CONFIG:
      if (code == CBN_SELCHANGE)
        if (const Boxer* presets = Boxer::Find(dialog, IDC_PREP_CONFIG))
          run.settings.presetName = PresetNameOf(presets->CurrentItemText());
      break;
    default: break;
  }
}

INT_PTR SaveSequenceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    Open(*reinterpret_cast<SaveSequenceRun*>(lParam), dialog);
    return 1;
  }
  SaveSequenceRun* run = RunOf(dialog);
  if (!run) return 0;
  switch (message) {
    case WM_TIMER: ShowProgress(*run, dialog); return 1;
    case WM_CLOSE:
      // The title bar closes without storing, and not while writing.
      if (!run->thread.joinable()) EndDialog(dialog, 0);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == kRunFinished) {
        Finish(*run, dialog, lParam != 0);
        return 1;
      }
      Command(*run, dialog, LOWORD(wParam), HIWORD(wParam));
      return 1;
    case WM_DESTROY:
      KillTimer(dialog, kProgressTimer);
      if (run->savedCursor) SetCursor(run->savedCursor);
      ReportUIEvent(IDD_SAVESEQ, dialog, UIEventType::DialogClosed);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    case WM_PAINT: return PaintNothing(dialog);
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

bool RunSaveSequenceDialog(MrvI& scene, HWND owner, const MovieOutputSettings& settings) {
  if (settings.shot < 0 || settings.shot >= Db(scene).Count(SHOT)) return false;
  // The writing spreads its frames over the parallel server, which the fetchers then must not wait for.
  const PrepParallelOff serialPreprocessing;
  SaveSequenceRun run{scene, settings};
  DialogBoxParam(kSaveSequence, owner, SaveSequenceDlgProc, reinterpret_cast<LPARAM>(&run));
  // A dialog ended while writing (the program is quitting) still waits for its thread and takes the preset back.
  if (run.thread.joinable()) {
    run.progress->Stop();
    run.thread.join();
  }
  run.preset.reset();
  return run.written;
}
