/*
 * Runs the modal dialogs and questions that edit a writer's compression settings and turns the
 * outcome back into options text. AskWriterOptions asks the writer for its kind of options, fills
 * an Edit on its own stack and passes the address through DialogBoxParam to SettingsProc, which
 * keeps it in the window's user data. Open steps copy the Edit into the controls and Read steps
 * copy the controls back on OK. Only after the dialog has returned does AskWriterOptions change
 * the caller's text and the remembered defaults, so a cancel leaves both alone.
 */
#include "ui/shot/writer_options_dialog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/dialog_items.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "engine/formats/output_options.h"
#include "engine/movie/movie_options.h"
#include "engine/movie/qt_movie_output.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

// The writers' remembered compression choices are kept with the project.
const bool compressionChoicesKept = [] {
  // The loop is the initializer's side effect: it runs while the program's static objects are set
  // up, and the bool only gives it a place to run.
  for (const OutputOptionsKind kind :
       {OutputOptionsKind::Dpx, OutputOptionsKind::Sgi, OutputOptionsKind::Targa, OutputOptionsKind::Tiff}) {
    // Taken by reference, so that what is registered is the shared option's own remembered value
    // and not a copy's.
    NumberOutputOption& option = OutputOption(kind);
    // An option without a key has no name to be stored under and is skipped.
    if (option.viewStateKey) KeepWithProject(option.viewStateKey, option.remembered);
  }
  return true;
}();

// The template of the OpenEXR dialog and the controls that have no shared id.
constexpr int IDD_EXROPTIONS = 900;
constexpr int IDC_WRITER_QUALITY = 3101, IDC_EXR_COMPRESSION = 3102, IDC_EXR_DWALEVEL = 3103;

// The template gives a spinner only its place and tip; its range, step and value come from the
// Open step.
const DialogTemplate kJpegQuality{
    IDD_JPEGCOMP,
    "JPEG Compression Setting",
    160,
    58,
    dlg::kPopup,
    dlg::Join({{
                   dlg::RightLabel("Quality (0-100)", {7, 10, 70, 12}),
                   dlg::Spin(IDC_WRITER_QUALITY, {82, 9, 60, 13}).Tip("Higher quality makes larger files"),
               },
               dlg::OkCancelAt(32, 36)})};

const DialogTemplate kExrOptions{
    IDD_EXROPTIONS,
    "OpenEXR Output Controls",
    200,
    76,
    dlg::kPopup,
    dlg::Join({{
                   dlg::RightLabel("Compression Method:", {7, 10, 80, 12}),
                   dlg::Combo(IDC_EXR_COMPRESSION, {92, 9, 100, 12}).Tip("How the OpenEXR files are compressed"),
                   dlg::RightLabel("DWA allowed error:", {7, 29, 80, 12}),
                   dlg::Spin(IDC_EXR_DWALEVEL, {92, 28, 60, 13})
                       .Tip("How much error the lossy DWA compressions may introduce"),
               },
               dlg::OkCancelAt(82, 54)})};

// Both spinners stand here whatever the codec; QTSettingsEnableSpinners decides which of them
// accepts input.
const DialogTemplate kMovieSettings{
    IDD_QTSETTINGS,
    "Quicktime Codec and Quality Setting",
    220,
    110,
    dlg::kPopup,
    dlg::Join({{
                   dlg::RightLabel("Codec Type:", {7, 10, 70, 12}),
                   dlg::Combo(IDC_QT_CODEC, {82, 9, 130, 12}).Tip("The codec of the movie"),
                   dlg::RightLabel("Colorimetry:", {7, 28, 70, 12}),
                   dlg::Combo(IDC_QT_COLORIMETRY, {82, 27, 130, 12}).Tip("The colour tags written into the movie"),
                   dlg::RightLabel("Bit rate (Kbps):", {7, 46, 70, 12}),
                   dlg::Spin(IDC_QT_BITRATE, {82, 45, 70, 13}).Tip("Kilobits a second, for H.264 and HEVC"),
                   dlg::RightLabel("Quality:", {7, 64, 70, 12}),
                   dlg::Spin(IDC_QT_QUALSPN, {82, 63, 70, 13}).Tip("From 0 to 100, for the JPEG codec"),
               },
               dlg::OkCancelAt(102, 88)})};

/// What a settings dialog edits; its procedure keeps it in the window's user data.
struct Edit {
  int quality = 0;
  ExrOptions exr;
  MovieOptions movie;
  // A view that owns nothing. The codec list's entry numbers are indexes into it, so its order
  // must not change while the dialog is open.
  std::span<const MovieCodecChoice> codecs;
};
// Holds only once WM_INITDIALOG has stored the pointer. The Edit outlives the window because the
// dialog is modal and its caller waits.
Edit& EditOf(HWND dialog) { return *reinterpret_cast<Edit*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

/// A spinner from 0 to `most` showing `value`; a right click resets it to `initial`.
void SetUpSpinner(HWND dialog, int id, Spinner::Kind kind, double most, double value, double initial, double step = 1) {
  if (auto* spinner = Spinner::Find(dialog, id)) {
    spinner->Setup(kind, false, 0, initial, most, step);
    // Options text can hold a number outside the range: with `most` at 100, a value of 130 shows
    // as 100, and OK then stores 100.
    spinner->SetValue(std::clamp(value, 0.0, most));
  }
}
// This form steps by 1 and lets a right click return to the value that the dialog opened with.
void SetUpSpinner(HWND dialog, int id, Spinner::Kind kind, double most, double value) {
  SetUpSpinner(dialog, id, kind, most, value, value);
}
double SpinnerValue(HWND dialog, int id) {
  // A control that isn't there reads as 0, and the Read steps store that 0 like a typed value.
  const auto* spinner = Spinner::Find(dialog, id);
  return spinner ? spinner->Value() : 0;
}

/// Each dialog's set-up and, on OK, what it reads back.
using DialogStep = void (*)(HWND dialog, Edit& edit);
/// What a dialog does on a command from one of its own controls.
using CommandStep = void (*)(HWND dialog, WPARAM wParam);
void NoCommand(HWND, WPARAM) {}

/// A settings dialog's procedure; closing the window ends it with `kClosed`. A dialog with an id in `kAdjusted` opens
/// in the interface language and font, and tells the command port's clients that it is open.
template <DialogStep Open, DialogStep Read, CommandStep Command = NoCommand, INT_PTR kClosed = IDCANCEL,
          int kAdjusted = 0>
INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Stored before anything else, since EditOf reads it in Open and in later messages.
      SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
      if (kAdjusted) open_adjust(dialog, kAdjusted);
      Open(dialog, EditOf(dialog));
      // Reported after Open, so that the controls are filled when the event goes out.
      if (kAdjusted) ReportUIEvent(kAdjusted, dialog, UIEventType::DialogOpened);
      return 1;
    case WM_DESTROY:
      // Reported from the window's destruction, so OK, Cancel and closing pass through the same
      // line.
      if (kAdjusted) ReportUIEvent(kAdjusted, dialog, UIEventType::DialogClosed);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // Read must come before EndDialog, while the controls are still to be relied on and before
        // the caller looks at the Edit.
        Read(dialog, EditOf(dialog));
        EndDialog(dialog, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        // The Escape key arrives here too, as a command with IDCANCEL, so it cancels even where
        // `kClosed` has another value.
        EndDialog(dialog, IDCANCEL);
      } else {
        Command(dialog, wParam);
      }
      return 1;
    // No Read runs on this path, so the Edit still holds the values that it opened with.
    case WM_CLOSE: EndDialog(dialog, kClosed); return 1;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

void OpenJpeg(HWND dialog, Edit& edit) {
  SetUpSpinner(dialog, IDC_WRITER_QUALITY, Spinner::eInteger, 100, edit.quality);
}
// Rounded rather than cut off: 84.6 becomes 85, where a plain cast would give 84.
void ReadJpeg(HWND dialog, Edit& edit) { edit.quality = int(std::lround(SpinnerValue(dialog, IDC_WRITER_QUALITY))); }

void OpenExr(HWND dialog, Edit& edit) {
  if (auto* list = Boxer::Find(dialog, IDC_EXR_COMPRESSION)) {
    list->SetTexts(std::vector<std::string>(std::begin(kExrCompressionNames), std::end(kExrCompressionNames)), -1);
    // The compression number is used directly as the position in kExrCompressionNames, and ReadExr
    // takes it back the same way.
    list->SetCurrent(edit.exr.compression);
  }
  SetUpSpinner(dialog, IDC_EXR_DWALEVEL, Spinner::eReal, 500, edit.exr.dwaLevel);
}
void ReadExr(HWND dialog, Edit& edit) {
  // Without a current entry the compression keeps its earlier value.
  if (const auto* list = Boxer::Find(dialog, IDC_EXR_COMPRESSION); list && list->CurrentId() >= 0)
    edit.exr.compression = list->CurrentId();
  edit.exr.dwaLevel = SpinnerValue(dialog, IDC_EXR_DWALEVEL);
}

// The movie writer's dialog.

/// The spinners that the codec uses are enabled; the others are not. Without a codec neither is.
void QTSettingsEnableSpinners(HWND dialog, const MovieCodecChoice* codec) {
  // The test of `codec` comes first, so a null codec disables both spinners without being read.
  EnableWindow(GetDlgItem(dialog, IDC_QT_QUALSPN), codec && codec->usesQuality);
  EnableWindow(GetDlgItem(dialog, IDC_QT_BITRATE), codec && codec->usesBitRate);
}

const MovieCodecChoice* SelectedCodec(HWND dialog, const Edit& edit) {
  const auto* list = Boxer::Find(dialog, IDC_QT_CODEC);
  const int index = list ? list->CurrentId() : -1;
  // The index is checked against the span because the list may be missing, empty or without a
  // choice. The pointer goes into the span's storage and isn't for the caller to free.
  return index >= 0 && index < int(edit.codecs.size()) ? &edit.codecs[size_t(index)] : nullptr;
}

constexpr double kMostQuality = 100, kMostBitRate = 100000;

void OpenMovie(HWND dialog, Edit& edit) {
  // A right click goes back to the fixed 85 here, not to the opening value as in the JPEG dialog.
  SetUpSpinner(dialog, IDC_QT_QUALSPN, Spinner::eInteger, kMostQuality, edit.movie.quality, 85);
  SetUpSpinner(dialog, IDC_QT_BITRATE, Spinner::eInteger, kMostBitRate, std::round(edit.movie.bitRate), 16000, 100);
  if (auto* list = Boxer::Find(dialog, IDC_QT_CODEC)) {
    std::vector<std::string> labels;
    // A key that no codec in the list has leaves the first entry chosen.
    int current = 0;
    for (const MovieCodecChoice& codec : edit.codecs) {
      if (edit.movie.codec == codec.key) current = int(labels.size());
      labels.push_back(codec.label);
    }
    list->SetTexts(labels, -1);
    list->SetCurrent(current);
  }
  if (auto* list = Boxer::Find(dialog, IDC_QT_COLORIMETRY)) {
    list->SetTexts(std::vector<std::string>(std::begin(kMovieColorChoices), std::end(kMovieColorChoices)), -1);
    // The list is shifted by one because colour choices start at -1: -1 shows entry 0 and 2 shows
    // entry 3. The clamp brings a number beyond the list to its last entry.
    list->SetCurrent(std::clamp(edit.movie.colorChoice + 1, 0, int(std::size(kMovieColorChoices)) - 1));
  }
  // Comes last, because it reads the codec that the list now shows.
  QTSettingsEnableSpinners(dialog, SelectedCodec(dialog, edit));
}

void ReadMovie(HWND dialog, Edit& edit) {
  edit.movie.quality = int(std::lround(SpinnerValue(dialog, IDC_QT_QUALSPN)));
  edit.movie.bitRate = std::round(SpinnerValue(dialog, IDC_QT_BITRATE));
  if (const MovieCodecChoice* codec = SelectedCodec(dialog, edit)) edit.movie.codec = codec->key;
  // Undoes OpenMovie's shift, so entry 0 is stored as -1.
  if (const auto* list = Boxer::Find(dialog, IDC_QT_COLORIMETRY); list && list->CurrentId() >= 0)
    edit.movie.colorChoice = list->CurrentId() - 1;
}

// Only a changed codec matters; the lists' other notifications pass without effect.
void MovieCommand(HWND dialog, WPARAM wParam) {
  if (LOWORD(wParam) == IDC_QT_CODEC && HIWORD(wParam) == CBN_SELCHANGE)
    QTSettingsEnableSpinners(dialog, SelectedCodec(dialog, EditOf(dialog)));
}

template <DialogStep Open, DialogStep Read>
bool Ask(const DialogTemplate& layout, HWND parent, Edit& edit) {
  // Only IDOK counts as an answer, so closing the window, which ends these dialogs with IDCANCEL,
  // answers false.
  return DialogBoxParam(layout, parent, SettingsProc<Open, Read>, reinterpret_cast<LPARAM>(&edit)) == IDOK;
}

/// A yes-or-no option: Yes sets it, No clears it, Cancel keeps the text. With no window to ask over, as a script
/// can have, nothing is asked and the text stays.
bool AskFlag(HWND parent, NumberOutputOption& option, std::string& options) {
  const int value = option.Parse(options);
  if (!parent) return false;
  // The question ends with the present setting, so the user sees what Cancel would keep.
  const std::string question = Translate(option.question) + (value ? "(yes)" : "(no)");
  const int answer = MessageBox(parent, question, Translate(option.caption), MB_YESNOCANCEL);
  if (answer != IDYES && answer != IDNO) return false;
  options = option.Remember(answer == IDYES ? 1 : 0);
  return true;
}

}  // namespace

bool AskWriterOptions(HWND parent, std::string_view extension, std::string& options) {
  const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(extension);
  // An extension that gives no writer has nothing to ask about, and `options` stays as it was.
  if (!writer) return false;
  Edit edit;
  switch (const OutputOptionsKind kind = writer->OptionsKind()) {
    case OutputOptionsKind::None: return false;
    case OutputOptionsKind::Dpx:
    case OutputOptionsKind::Sgi:
    case OutputOptionsKind::Targa:
    case OutputOptionsKind::Tiff: return AskFlag(parent, OutputOption(kind), options);
    case OutputOptionsKind::Jpeg: {
      NumberOutputOption& quality = OutputOption(kind);
      edit.quality = std::clamp(quality.Parse(options), 0, 100);
      if (!Ask<OpenJpeg, ReadJpeg>(kJpegQuality, parent, edit)) return false;
      options = quality.Remember(edit.quality);
      return true;
    }
    case OutputOptionsKind::Exr:
      edit.exr = ExrOptions::Parse(options);
      if (!Ask<OpenExr, ReadExr>(kExrOptions, parent, edit)) return false;
      options = edit.exr.Remember();
      return true;
    case OutputOptionsKind::Movie: {
      const auto* movie = dynamic_cast<const QTMovieOutput*>(writer.get());
      // A movie writer that isn't a QTMovieOutput gets the list for files other than MP4.
      edit.codecs = MovieCodecs(movie && movie->IsMp4());
      // The Edit gets its own copy of the defaults and Parse works on that copy, so a cancel
      // doesn't disturb the defaults.
      edit.movie = QTMovieDefaults();
      edit.movie.Parse(options);
      // Closing the window ends the dialog with 0, which keeps the values and stores them, as OK does.
      if (DialogBoxParam(kMovieSettings, parent, SettingsProc<OpenMovie, ReadMovie, MovieCommand, 0, IDD_QTSETTINGS>,
                         reinterpret_cast<LPARAM>(&edit)) == IDCANCEL)
        return false;
      // Written through the returned reference, so the next dialog starts from these values.
      QTMovieDefaults() = edit.movie;
      options = edit.movie.Text();
      return true;
    }
  }
  // Each case above returns, so this is reached only by a kind that the switch doesn't name.
  return false;
}

void NoteSequenceNumbering(HWND parent, const std::string& chosen) {
  const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(GetExtension(chosen));
  const std::string base = ReplaceExtension(FileNameOf(chosen), "");
  // An extension without a writer counts as pictures. "shot0001.dpx" ends in a digit and passes,
  // while "shot.dpx" gets the note. The cast is needed because isdigit is undefined for negative
  // characters.
  if ((!writer || !writer->IsMovie()) && !base.empty() && !std::isdigit(static_cast<unsigned char>(base.back())))
    MessageBox(parent,
               "Note: sequence file names should end with \rthe starting sequence number, including the\rdesired "
               "number of zeroes."_tr,
               "Save Sequence"_tr, MB_OK);
}
