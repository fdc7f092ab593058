// Shot > ZuveDariz and the ZuveDariz Phase Settings dialog. The dialog keeps nothing of its own: it shows the one
// selected ZuveDariz phase (or the phase it is locked to) and every change is one undo step on that phase's record.
// Runs go behind a modal progress dialog on a thread of their own.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/paths.h"
#include "core/base/progress.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/formats/movie_output.h"
#include "engine/mesh/mesh_access.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/zuvedariz_phase.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/shot/writer_options_dialog.h"
#include "ui/solver/panel_support.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/progress_run.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

// The run's progress dialog.

const DialogTemplate kRunDialog{IDD_FINERUN,
                                "Running ZuveDariz",
                                186,
                                71,
                                dlg::kPopup,
                                {
                                    dlg::Progress(IDC_TXTR_PROGRESS, {33, 19, 119, 14}),
                                    dlg::Button(IDCANCEL, "Cancel", {67, 42, 50, 14}),
                                }};

ZuveDarizResult RunWithProgress(MrvI& scene, const ZuveDarizParams& params, const std::string& output,
                                const std::string& compression, const ZuveDarizPhaseLink& link) {
  const HWND solverDialog = WindowState(scene).solveDialog;
  const HWND parent = RunsUnderSolverDialog(scene) && IsWindow(solverDialog) ? solverDialog : MainWindowOf(scene);
  ZuveDarizRun run;
  run.Prepare(scene, params, output, compression, &link);
  run.Run([&](const std::string& title, const std::function<void(Progress&)>& work) {
    RunWithProgressDialog(scene, parent, kRunDialog, IDC_TXTR_PROGRESS, title, work);
  });
  const ZuveDarizResult result = run.Result();
  run.Release();
  Windows(scene).RedrawAll();
  if (!result.messages.empty())
    MessageBox(MainWindowOf(scene), result.messages, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
  if (result.Ok() && params.playWhenDone && result.wroteMovie) {
    // The movie file is complete and closed before the player is asked to open it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ShellExecute(MainWindowOf(scene), "open", "file:" + result.firstFile);
  }
  return result;
}

/// The save chooser of the output file, over `owner`, starting at `path`; false when cancelled.
bool ChooseOutputFile(HWND owner, std::string& path) {
  return ChooseFileName(true, path,
                        {{"MP4 Movie", "*.mp4"},
                         {"QuickTime Movie", "*.mov"},
                         {"PNG Image", "*.png"},
                         {"OpenEXR Image", "*.exr"},
                         {"TIFF Image", "*.tif"},
                         {"DPX Image", "*.dpx"},
                         {"JPEG Image", "*.jpg"}},
                        "Set movie or starting output-sequence file name"_tr, owner);
}

bool ChooseOutput(MrvI& scene, std::string& path) { return ChooseOutputFile(MainWindowOf(scene), path); }

// The settings dialog.

enum class RowKind { Check, Choice, Object, IntSpin, FloatSpin, Button, Label, Text };
struct SettingRow {
  int id;
  RowKind kind;
  int param;  ///< -1 for the phase's main object; the action for a button
  const char* label;
  std::vector<std::pair<int, const char*>> choices = {};
  const char* tooltip = "";
};

constexpr int kFirstControl = 19520;
const std::vector<SettingRow>& Rows() {
  static const std::vector<SettingRow> rows{
      {kFirstControl + 0, RowKind::Object, -1, "View cam(obj)"},
      {kFirstControl + 1, RowKind::Label, kZdFileName, "Output to:  "},
      {kFirstControl + 2, RowKind::Button, 7, "Set output file"},
      {kFirstControl + 37, RowKind::Button, 10, "Set compression"},
      {kFirstControl + 3,
       RowKind::Choice,
       kZdOutputType,
       "Output type",
       {{0, "With alpha"}, {1, "Over background"}, {3, "UVmap distortion map"}, {2, "Texture map"}}},
      {kFirstControl + 4, RowKind::Check, kZdLimitOutput, "Limited output frames?"},
      {kFirstControl + 29, RowKind::Button, 1, "Set Start frame"},
      {kFirstControl + 5, RowKind::IntSpin, kZdViewStart, "Start Frame"},
      {kFirstControl + 6, RowKind::IntSpin, kZdViewStop, "End Frame"},
      {kFirstControl + 30, RowKind::Button, 2, "Set End frame"},
      {kFirstControl + 7, RowKind::FloatSpin, kZdPullIn, "Pull in"},
      {kFirstControl + 8, RowKind::FloatSpin, kZdPushOut, "Push out"},
      {kFirstControl + 9, RowKind::IntSpin, kZdTextureWidth, "Texture width"},
      {kFirstControl + 10, RowKind::IntSpin, kZdTextureHeight, "Texture height"},
      {kFirstControl + 11, RowKind::Check, kZdClipUV, "Clip UVmaps?"},
      {kFirstControl + 12,
       RowKind::Choice,
       kZdInterpolation,
       "Interpolation filter",
       {{0, "Bilinear"}, {1, "Lanczos-2"}, {2, "Lanczos-3"}, {3, "Mitchell-2"}}},
      {kFirstControl + 13,
       RowKind::Choice,
       kZdEdgeAntialiasing,
       "Edge Antialiasing",
       {{0, "None"}, {1, "Low"}, {2, "Mid"}, {3, "High"}}},
      {kFirstControl + 14, RowKind::Object, kZdSourceCamera, "Source cam(obj)"},
      {kFirstControl + 15,
       RowKind::Choice,
       kZdTimeMode,
       "Source mode",
       {{-1, "Same"},
        {0, "1:1"},
        {1, "Scaled"},
        {2, "Absolute"},
        {3, "Relative"},
        {4, "Distance"},
        {5, "Same direction"},
        {6, "Disjoint leading"},
        {7, "Disjoint following"}}},
      {kFirstControl + 16, RowKind::Check, kZdLimitSource, "Limited source frames?"},
      {kFirstControl + 31, RowKind::Button, 3, "Set Start frame"},
      {kFirstControl + 17, RowKind::IntSpin, kZdSourceStart, "Start Frame"},
      {kFirstControl + 18, RowKind::IntSpin, kZdSourceStop, "End Frame"},
      {kFirstControl + 32, RowKind::Button, 4, "Set End frame"},
      {kFirstControl + 39, RowKind::FloatSpin, kZdDistance, "Distance"},
      {kFirstControl + 40, RowKind::FloatSpin, kZdFrame, "Frame control"},
      {kFirstControl + 19, RowKind::Check, kZdUseSourceSplines, "Use Source Splines"},
      {kFirstControl + 20, RowKind::Check, kZdUseViewingSplines, "Use Viewing Splines"},
      {kFirstControl + 21, RowKind::Check, kZdUseGarbageSplines, "Use Garbage Splines"},
      {kFirstControl + 22, RowKind::Text, kZdRemovalMeshes, "Removal meshes"},
      {kFirstControl + 23, RowKind::Button, 5, "Set removal meshes"},
      {kFirstControl + 24, RowKind::Text, kZdIgnoredMeshes, "Ignore meshes"},
      {kFirstControl + 25, RowKind::Button, 6, "Set ignore meshes"},
      {kFirstControl + 26, RowKind::Check, kZdCompensateIllumination, "Compensate Illumination"},
      {kFirstControl + 27, RowKind::Check, kZdPlayWhenDone, "Play when done"},
      {kFirstControl + 38, RowKind::Button, 9, "Lock/unlock to this phase"},
      {kFirstControl + 33, RowKind::Button, 11, "Duplicate phase"},
      {kFirstControl + 34, RowKind::Button, 12, "Previous phase"},
      {kFirstControl + 35, RowKind::Button, 13, "Next phase"},
      {kFirstControl + 36, RowKind::Button, 14, "Delete phase"},
      {kFirstControl + 28, RowKind::Button, 8, "Run Now!"},
  };
  return rows;
}

/// An open settings dialog: its instance number among those open at once, and the unique id of the phase it is
/// locked to (0: it follows the selection).
struct SettingsWindow {
  int instance = 0;
  Ruid lock = 0;
};
std::map<HWND, SettingsWindow> g_dialogs;

/// The lowest instance number that no open dialog has (31 when 0 to 30 are all taken).
int FreeInstance() {
  for (int instance = 0; instance < 31; ++instance) {
    if (std::ranges::none_of(g_dialogs, [&](const auto& open) { return open.second.instance == instance; }))
      return instance;
  }
  return 31;
}

Ruid LockOf(HWND dialog) {
  const auto found = g_dialogs.find(dialog);
  return found == g_dialogs.end() ? 0 : found->second.lock;
}
// Above zero while the dialog fills its controls: the notifications that filling sends are no user's changes.
int g_filling = 0;

struct Filling {
  Filling() { ++g_filling; }
  ~Filling() { --g_filling; }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;
};

// The tooltip of each row, by its label (and, for the two pairs of frame buttons and frame spinners, by their action or
// parameter).
const char* TooltipOf(const SettingRow& row) {
  static const struct {
    const char* label;
    int action;
    const char* text;
  } kTips[] = {
      {"View cam(obj)", -1,
       "New images are match this viewing camera (or any of its objects to select some different splines)."},
      {"Output to:  ", -1, "The movie file name or first sequence file name."},
      {"Set output file", -1,
       "Set the output folder and file name. For sequences, the filename should be the first file name to be written, "
       "including any leading zeros in the frame number. "},
      {"Set compression", -1, "Set the compression options for the selected file type"},
      {"Output type", -1, "Selects what type of output image is desired."},
      {"Limited output frames?", -1,
       "If NOT checked, generate new images for entire shot. If checked, generate for the frame range listed next."},
      {"Set Start frame", 1,
       "Store the current frame# as the viewing starting frame. Right-click to go to this frame."},
      {"Start Frame", kZdViewStart,
       "Starting frame in the viewing shot, only used if the Limited output frames checkbox is turned ON."},
      {"End Frame", kZdViewStop,
       "Ending frame in the viewing shot, only used if the Limited output frames checkbox is turned ON."},
      {"Set End frame", 2, "Store the current frame# as the viewing ending frame. Right-click to go to this frame."},
      {"Pull in", -1, "Blend the matte in over this many pixels from the edge. Fractions of a pixel are ok!"},
      {"Push out", -1,
       "Extend the matte this (small) number of pixels outwards, replicating the color at the edge. Fractions of a "
       "pixel are ok!"},
      {"Texture width", -1, "Texture width (only) for UVMap texture map generation mode."},
      {"Texture height", -1, "Texture height (only) for UVMap texture generation mode."},
      {"Clip UVmaps?", -1,
       "If set, UVMap outputs will be clipped to stay in the source image. If not set (requires a floating-point image "
       "type), UVMaps are allowed to retrieve pixels from off the source image."},
      {"Interpolation filter", -1, "Interpolation method when sampling the source image."},
      {"Edge Antialiasing", -1,
       "This antialiasing setting mainly affects the quality and number of levels of the alpha channel at the edge of "
       "the mesh(es)."},
      {"Lock/unlock to this phase", -1,
       "Lock *this* panel to the currently-selected phase, so you can open multiple panels to different phases "
       "simultaneously. Or, unlock it if it is already locked."},
      {"Duplicate phase", -1,
       "Duplicate this phase to create a new ZuveDariz, then edit the NEW phase (even if the panel is locked). Don't "
       "forget to update the output file."},
      {"Previous phase", -1, "Go back to the previous ZuveDariz phase"},
      {"Source cam(obj)", -1,
       "Images are retrieved from this source camera (or any of its objects to select some different splines)."},
      {"Source mode", -1, "Selects the algorithm used to pick a source frame for any given view frame"},
      {"Limited source frames?", -1,
       "If set, images can only be retrieved from the following frame range. If not, images can be retrieved from the "
       "entire source shot."},
      {"Set Start frame", 3, "Store the current frame# as the source starting frame. Right-click to go to this frame."},
      {"Start Frame", kZdSourceStart,
       "Starting frame in the source shot, only used if the Limited source frames checkbox is turned ON."},
      {"End Frame", kZdSourceStop,
       "Ending frame in the source shot, only used if the Limited source frames checkbox is turned ON."},
      {"Set End frame", 4, "Store the current frame# as the source ending frame. Right-click to go to this frame."},
      {"Distance", -1, "Leading(+) or following(-) distance for Distance mode. This can be animated!"},
      {"Frame control", -1,
       "Absolute source frame number or relative source frame offset for use in timing modes driven by these. This is "
       "an animated floating-point value that is rounded to the nearest integer for use. Frame zero is always the "
       "first frame!"},
      {"Use Source Splines", -1,
       "If set, pixels are pulled only from within the source shot's splines, excluding areas in garbage splines."},
      {"Use Viewing Splines", -1,
       "If set, output pixels are generated only within the viewing shot's splines, excluding areas in garbage "
       "splines."},
      {"Use Garbage Splines", -1,
       "If set, garbage splines in source and viewing shots cause pixels not to be generated, or taken. If off, "
       "garbage splines are ignored."},
      {"Removal meshes", -1,
       "The outlines of the comma-separated meshes listed here are used as viewing splines, i.e., replacements will "
       "only be done within these meshes. Use to replace simple stationary objects within 3D solves. "},
      {"Set removal meshes", -1,
       "Pushing this puts the names of selected meshes into the Removal meshes list. Right-click to show listed "
       "meshes."},
      {"Ignore meshes", -1, "The listed meshes are ignored, as if they are hidden"},
      {"Set ignore meshes", -1,
       "Pushing this puts the names of selected meshes into the Ignore meshes list. Right-click to show listed "
       "meshes."},
      {"Compensate Illumination", -1,
       "If set, and there is a single light with an 'illumination' track, it is used to compensate the exposure of the "
       "transferred pixels. If the source and destination shots are different, each can have a single illuminated "
       "light."},
      {"Play when done", -1, "If set, produced movie files are automatically played when they are complete."},
      {"Delete phase", -1, "Delete this ZuveDariz phase"},
      {"Next phase", -1, "Go forward to the next ZuveDariz phase"},
      {"Run Now!", -1,
       "Run the ZuveDariz operation now directly. (Equivalent to using Run this on this phase's right-click menu in "
       "the phase view.)"},
  };
  for (const auto& tip : kTips) {
    if (std::string_view(tip.label) == row.label && (tip.action < 0 || tip.action == row.param)) return tip.text;
  }
  return "";
}

std::unique_ptr<DialogTemplate> MakeTemplate() {
  std::vector<dlg::Row> rows;
  bool lastWasButtons = false;
  for (const SettingRow& row : Rows()) {
    // Buttons that follow each other share a row, two at a time.
    const bool button = row.kind == RowKind::Button;
    const char* tip = TooltipOf(row);
    if (button && lastWasButtons && rows.back().size() < 2) {
      rows.back().push_back(dlg::Button(row.id, row.label).Tip(tip));
      continue;
    }
    lastWasButtons = button;
    switch (row.kind) {
      case RowKind::Check: rows.push_back({dlg::Check(row.id, row.label).Tip(tip)}); break;
      case RowKind::Button: rows.push_back({dlg::Button(row.id, row.label).Tip(tip)}); break;
      case RowKind::Label: rows.push_back({dlg::Label(row.label), dlg::Label("", {}, row.id).Tip(tip)}); break;
      case RowKind::Text: rows.push_back({dlg::Label(row.label), dlg::Edit(row.id).Tip(tip)}); break;
      case RowKind::IntSpin:
      case RowKind::FloatSpin: rows.push_back({dlg::Label(row.label), dlg::Spin(row.id).Tip(tip)}); break;
      case RowKind::Choice:
      case RowKind::Object: rows.push_back({dlg::Label(row.label), dlg::Combo(row.id).Tip(tip)}); break;
    }
  }
  return std::make_unique<DialogTemplate>(IDD_ZUVEDARIZ, "ZuveDariz Phase Settings", dlg::kPopup | WS_VISIBLE,
                                          dlg::Rows(std::move(rows)));
}

/// The phase the dialog is locked to, else the single selected ZuveDariz phase; -1 for none.
int ShownPhase(const MrvI& scene, HWND dialog) {
  if (const Ruid lock = LockOf(dialog)) return FindPhase(scene, lock);
  if (SelectedPhaseCount(scene) != 1) return -1;
  const int phase = GetSelectedPhase(scene, 0);
  return phase >= 0 && GetPhaseKind(scene, phase) == kKindZuveDariz ? phase : -1;
}

/// The cameras and objects, in object order.
std::vector<int> ChoosableObjects(const MrvI& scene) {
  std::vector<int> objects;
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object) {
    if (Db(scene).Count(OBJECT, object) > 0) objects.push_back(object);
  }
  return objects;
}

void RefreshDialog(MrvI& scene, HWND dialog) {
  const Filling filling;
  const int phase = ShownPhase(scene, dialog);
  const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr;
  SetWindowText(dialog, made ? "ZuveDariz " + made->Name() + " Settings" + (LockOf(dialog) ? " (locked)" : "")
                             : Translate("ZuveDariz Phase Settings"));
  const std::vector<int> objects = ChoosableObjects(scene);
  for (const SettingRow& row : Rows()) {
    EnableWindow(GetDlgItem(dialog, row.id), made != nullptr);
    if (!made) continue;
    switch (row.kind) {
      case RowKind::Check:
        CheckDlgButton(dialog, row.id, made->GetParamInt(row.param) ? BST_CHECKED : BST_UNCHECKED);
        break;
      case RowKind::Label: SetDlgItemStr(dialog, row.id, made->GetParamString(row.param)); break;
      case RowKind::Text: {
        // A field being typed in keeps what is typed until the typing ends.
        const HWND field = GetDlgItem(dialog, row.id), focus = GetFocus();
        if (focus != field && !(focus && GetParent(focus) == field))
          SetDlgItemStr(dialog, row.id, made->GetParamString(row.param));
        break;
      }
      case RowKind::IntSpin:
      case RowKind::FloatSpin:
        if (Spinner* spinner = Spinner::Find(dialog, row.id))
          spinner->SetValue(made->GetParamAt(row.param, Focus(scene).CurrentFrame()));
        break;
      case RowKind::Choice: {
        const int value = made->GetParamInt(row.param);
        int index = -1;
        for (size_t i = 0; i < row.choices.size(); ++i) {
          if (row.choices[i].first == value) index = int(i);
        }
        if (Boxer* box = Boxer::Find(dialog, row.id)) box->SetCurrent(index);
        break;
      }
      case RowKind::Object: {
        const int object = row.param < 0 ? made->GetObject() : made->GetParamObject(row.param);
        std::vector<std::string> names;
        int index = -1;
        for (size_t i = 0; i < objects.size(); ++i) {
          names.push_back(Objects(scene).GetObjName(objects[i]));
          if (objects[i] == object) index = int(i);
        }
        if (Boxer* box = Boxer::Find(dialog, row.id)) box->SetTexts(names, std::max(index, 0)), box->SetCurrent(index);
        break;
      }
      case RowKind::Button: break;
    }
  }
}

/// The nearest ZuveDariz phase before (-1) or after (+1) this one, or -1.
int NeighbourPhase(const MrvI& scene, int phase, int step) {
  for (int p = phase + step; p >= 0 && p < Db(scene).CountOrZero(PHASE); p += step) {
    if (GetPhaseKind(scene, p) == kKindZuveDariz) return p;
  }
  return -1;
}

void SelectOnly(MrvI& scene, int phase) {
  ClearPhaseSelection(scene);
  if (phase >= 0) SetPhaseSelected(scene, phase, true);
}

/// The dialog's own buttons: the lock, the writer's settings, duplicate, step to another phase, delete.
bool PhaseButton(MrvI& scene, HWND dialog, int phase, int action) {
  Scene& db = Db(scene);
  switch (action) {
    case 7: {
      // The phase's own chooser, but over this dialog.
      const std::unique_ptr<Phase> made = GetPhase(scene, phase);
      std::string path = made->GetParamString(kZdFileName);
      if (!ChooseOutputFile(dialog, path)) return true;
      db.Begin();
      made->SetParamString(kZdFileName, path);
      db.Accept("Set output file");
      return true;
    }
    case 9: {
      SettingsWindow& shown = g_dialogs[dialog];
      shown.lock = shown.lock ? 0 : GetPhaseUniqueId(scene, phase);
      return true;
    }
    case 10: {
      const std::unique_ptr<Phase> made = GetPhase(scene, phase);
      const std::string extension = GetExtension(made->GetParamString(kZdFileName));
      if (made->GetParamString(kZdFileName).empty()) {
        MessageBox(dialog,
                   "You must set the file name and type to be able to set the compression options for the correct "
                   "type."_tr,
                   "ZuveDariz"_tr, MB_OK);
        return true;
      }
      // A name whose type no writer knows has nothing to set.
      const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(extension);
      if (!writer) return true;
      if (writer->OptionsKind() == OutputOptionsKind::None) {
        MessageBox(dialog, "This file type has no compression options"_tr, "ZuveDariz"_tr, MB_OK);
        return true;
      }
      // The writer's options dialog belongs to this one; only a changed text is stored.
      const std::string kept = made->GetParamString(kZdCompression);
      std::string options = kept;
      if (!AskWriterOptions(dialog, extension, options) || options == kept) return true;
      db.Begin();
      made->SetParamString(kZdCompression, options);
      db.Accept("Set compression options");
      return true;
    }
    case 11: {
      db.Begin();
      const int copy = DuplicatePhase(scene, phase);
      SelectOnly(scene, copy);
      MvPoint position = GetPhasePosition(scene, copy);
      const MvPoint size = GetPhaseSize(scene, copy);
      for (int tries = 0; tries < 1000 && FindOverlappingPhase(scene, position, size, copy) >= 0; ++tries)
        position.y += 1.25 * size.y;
      SetPhasePosition(scene, copy, position);
      db.Accept("Duplicate zuvedariz");
      if (LockOf(dialog)) g_dialogs[dialog].lock = GetPhaseUniqueId(scene, copy);
      return true;
    }
    case 12:
    case 13: {
      const int next = NeighbourPhase(scene, phase, action == 12 ? -1 : 1);
      if (next < 0) return true;
      db.Begin();
      SelectOnly(scene, next);
      db.Accept(action == 12 ? "Previous zuvedariz" : "Next zuvedariz");
      return true;
    }
    case 14: {
      db.Begin();
      ClearPhaseSelection(scene);
      DeletePhase(scene, phase);
      SelectOnly(scene, NeighbourPhase(scene, -1, 1));
      db.Accept("Delete zuvedariz");
      return true;
    }
    default: return false;
  }
}

void DialogCommand(MrvI& scene, HWND dialog, int id, int code) {
  if (g_filling > 0) return;
  const int phase = ShownPhase(scene, dialog);
  std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr;
  if (!made) return;
  for (const SettingRow& row : Rows()) {
    if (row.id != id) continue;
    const auto change = [&](const auto& write) {
      Db(scene).Begin();
      write();
      SetPhaseDone(scene, phase, false);
      // Each edit is undone under its row's name.
      Db(scene).Accept(Translate(row.label));
      Windows(scene).RedrawAll();
    };
    switch (row.kind) {
      case RowKind::Button:
        if (code == PushButton::kRightClicked) {
          made->DoDialogAction(row.param);
        } else if (!PhaseButton(scene, dialog, phase, row.param)) {
          made->DoAction(row.param);
        }
        Windows(scene).RedrawAll();
        return;
      case RowKind::Check: return change([&] { made->SetParamInt(row.param, made->GetParamInt(row.param) ? 0 : 1); });
      case RowKind::Text: {
        // The typed mesh names are written when the typing ends.
        if (code != EN_KILLFOCUS && code != EN_RETURN) return;
        const std::string typed = GetDlgItemStr(dialog, id);
        if (typed == made->GetParamString(row.param)) return;
        return change([&] { made->SetParamString(row.param, typed); });
      }
      case RowKind::Choice: {
        if (code != CBN_SELCHANGE) return;
        const int index = Boxer::Find(dialog, id)->current;
        if (index < 0 || index >= int(row.choices.size())) return;
        return change([&] { made->SetParamInt(row.param, row.choices[index].first); });
      }
      case RowKind::Object: {
        if (code != CBN_SELCHANGE) return;
        const std::vector<int> objects = ChoosableObjects(scene);
        const int index = Boxer::Find(dialog, id)->current;
        if (index < 0 || index >= int(objects.size())) return;
        return change([&] {
          if (row.param < 0) {
            made->SetObject(objects[index]);
          } else {
            made->SetParamObject(row.param, objects[index]);
          }
        });
      }
      default: return;
    }
  }
}

void SetUpSpinners(MrvI& scene, HWND dialog) {
  for (const SettingRow& row : Rows()) {
    if (row.kind != RowKind::IntSpin && row.kind != RowKind::FloatSpin) continue;
    Spinner* spinner = Spinner::Find(dialog, row.id);
    if (!spinner) continue;
    const bool whole = row.kind == RowKind::IntSpin;
    const bool texture = row.param == kZdTextureWidth || row.param == kZdTextureHeight;
    // The distance and frame control are animated and may be negative.
    const bool animated = row.param == kZdDistance || row.param == kZdFrame;
    // The view's and the source's ranges are frame numbers, shown with the shot's frame numbering.
    const bool frameNumber = row.param == kZdViewStart || row.param == kZdViewStop || row.param == kZdSourceStart ||
                             row.param == kZdSourceStop;
    spinner->Setup(frameNumber ? Spinner::eFrame
                   : whole     ? Spinner::eInteger
                               : Spinner::eFloat,
                   false,
                   texture    ? 64
                   : animated ? -1e10
                              : 0,
                   texture ? 2048 : 0,
                   texture                  ? 65536
                   : animated               ? 1e10
                   : row.param == kZdPullIn ? 200
                   : whole                  ? 2000000000
                                            : 10,
                   row.param == kZdFrame ? 1
                   : whole               ? 1
                                         : 0.1);
    const int param = row.param;
    const std::string name = Translate(row.label);
    ConnectUndoSpinner(
        scene, spinner,
        [&scene, dialog, param, whole](double value) {
          const int phase = ShownPhase(scene, dialog);
          if (const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr) {
            if (whole) {
              made->SetParamInt(param, int(std::lround(value)));
            } else if (made->IsParamAnimated(param)) {
              made->SetParamKey(param, Focus(scene).CurrentFrame(), value);
            } else {
              made->SetParamDouble(param, value);
            }
            SetPhaseDone(scene, phase, false);
          }
        },
        [name] { return name.c_str(); });
  }
}

void Refresh(MrvI& scene, HWND dialog) { RefreshDialog(scene, dialog); }

INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(dialog, IDD_ZUVEDARIZ);
    g_dialogs[dialog].instance = FreeInstance();
    const Filling filling;
    for (const SettingRow& row : Rows()) {
      if (row.kind != RowKind::Choice) continue;
      std::vector<std::string> labels;
      for (const auto& [value, label] : row.choices) labels.push_back(label);
      if (Boxer* box = Boxer::Find(dialog, row.id)) box->SetTexts(labels, 0);
    }
    SetUpSpinners(scene, dialog);
    // A text field's typing ends as a command of the dialog's.
    for (const SettingRow& row : Rows()) {
      if (row.kind != RowKind::Text) continue;
      if (Editor* field = Widget::Find<Editor>(dialog, row.id))
        Connect(field, &Editor::EditingFinished, [dialog, id = row.id](const std::string&) {
          SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), 0);
        });
    }
    OpenFloatingDialog(scene, dialog, IDM_SHOT_ZUVEDARIZ, g_dialogs[dialog].instance,
                       [&](const ViewStateEdit& edit) { g_dialogs[dialog].lock = edit.GetInt64("phaseID", 0); });
    RefreshDialog(scene, dialog);
    ReportUIEvent(IDD_ZUVEDARIZ, dialog, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = PanelScene(dialog);
  if (!scene) return 0;
  if (message == WM_SAVEVIEWSTATE) {
    ViewStateEdit edit;
    if (VuCache::SaveViewState(edit, dialog)) edit.SetInt64("phaseID", LockOf(dialog));
    return 1;
  }
  HWND slot = dialog;
  const INT_PTR handled =
      HandleFloatingDialogMessage(*scene, dialog, message, wParam, IDD_ZUVEDARIZ, slot, Refresh,
                                  [&](int id, int code) { DialogCommand(*scene, dialog, id, code); });
  if (message == WM_DESTROY) g_dialogs.erase(dialog);
  return handled;
}

/// Brings an open dialog that follows the selection up to date, or opens another one beside those that are locked.
void OpenSettings(MrvI& scene) {
  for (const auto& [open, shown] : g_dialogs) {
    if (shown.lock || !IsWindow(open)) continue;
    RefreshDialog(scene, open);
    return;
  }
  static const std::unique_ptr<DialogTemplate> made = MakeTemplate();
  CreateDialogIndirectParam(nullptr, made.get(), MainWindowOf(scene), SettingsProc, reinterpret_cast<LPARAM>(&scene));
}

/// Selects the ZuveDariz phase to work on, making one when there is none, and opens the settings.
void ZuveDarizCommand(MrvI& scene) {
  Scene& db = Db(scene);
  RecordUsage("OpenZuvedariz");
  int first = -1, firstSelected = -1, selected = 0;
  for (int phase = 0; phase < db.CountOrZero(PHASE); ++phase) {
    if (GetPhaseKind(scene, phase) != kKindZuveDariz) continue;
    if (first < 0) first = phase;
    if (IsPhaseSelected(scene, phase)) {
      if (firstSelected < 0) firstSelected = phase;
      ++selected;
    }
  }
  if (selected >= 2) {
    db.Begin();
    ClearPhaseSelection(scene);
    SetPhaseSelected(scene, firstSelected, true);
    db.Accept("Select first selected phase");
  } else if (selected == 0 && first >= 0) {
    db.Begin();
    SetPhaseSelected(scene, first, true);
    db.Accept("Select first ZuveDariz phase");
  } else if (first < 0) {
    db.Begin();
    const int made = CreatePhase(scene, kKindZuveDariz);
    ClearPhaseSelection(scene);
    SetPhaseSelected(scene, made, true);
    MvPoint position = GetPhasePosition(scene, made);
    const MvPoint size = GetPhaseSize(scene, made);
    for (int tries = 0; tries < 1000 && FindOverlappingPhase(scene, position, size, made) >= 0; ++tries)
      position.y += 1.25 * size.y;
    SetPhasePosition(scene, made, position);
    db.Accept("Create new ZuveDariz");
  }
  Windows(scene).RedrawAll();
  OpenSettings(scene);
}

void RegisterZuveDariz() {
  InstallZuveDarizInterface({RunWithProgress, OpenSettings, ChooseOutput});
  RegisterCommands({{IDM_SHOT_ZUVEDARIZ, ZuveDarizCommand}});
}

}  // namespace

const Feature kZuveDarizFeature(RegisterZuveDariz);
