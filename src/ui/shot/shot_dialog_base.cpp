/*
 * Builds the controls that both shot dialogs share, keeps them in line with the scene, and carries
 * out the stereo, camera, preset and closing actions. The derived constructors place the controls;
 * Run then fills them, sizes the window and blocks until it closes. An edit opens a database step,
 * changes the shot, accepts the step and calls the virtual Refresh, so the controls show what is
 * stored rather than what was clicked. `info` is a second view of the same shot that feeds the
 * title and the description, so it has to be re-read with ReadFromShot before a Refresh can show a
 * change there.
 */
#include "ui/shot/shot_dialog_base.h"

#include <string>

#include "core/image/img_buffer.h"
#include "core/language/language.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/shot_info.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/presets/preset_dialogs.h"
#include "ui/shot/camera_db_browser.h"
#include "ui/shot/shot_dialog_texts.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/message.h"
#include "widgets/lists/table_widget.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/painter.h"

// The position of an entry has to equal its `value`: the simple dialog lists the entries in this
// order and stores the chosen index itself as the depth. The full dialog uses `value` as the grid
// row and keeps pointers to these elements.
const DepthChoice kDepthChoices[4] = {
    {kDepth8, "8 bit", 1918, "Process image preprocessor effects with 8 bits per channel", "Set 8bit shot", 1921,
     "Store images in RAM cache with 8 bits per channel", "Set 8bit-out shot"},
    {kDepth16, "16 bit", 1919, "Process image preprocessor effects with 16 bits per channel", "Set 16bit shot", 1922,
     "Store images in RAM cache with 16 bits per channel", "Set 16bit-out shot"},
    {kDepthHalf, "Half", 2334, "Process image preprocessor effects with half-float channel data", "Set half shot", 1923,
     "Store images in RAM cache with half-floats per channel", "Set half-out shot"},
    {kDepthFloat, "Float", 1920, "Process image preprocessor effects with floating-point channel data",
     "Set float shot", 1924, "Store images in RAM cache with floats per channel", "Set float-out shot"},
};

namespace {

// Serves as both the name and the type of the folder; the presets inside it carry kShotSetupType.
constexpr char kShotSetupsType[] = "Shot Setups";
constexpr char kShotSetupType[] = "Shot setup";
constexpr int kStereoOff = 0, kStereoLeft = 1, kStereoRight = 2;
constexpr int kTitleNameLength = 48;
// So many stale frames in the cache make OK ask before they are dropped.
constexpr int kFlushQuestionFrames = 4;

}  // namespace

// A code outside the known range gives -1, which matches no choice, so DepthLabel then marks none.
int SuggestedDepth(const ShotInfo& info) {
  return info.depthCode >= kDepth8 && info.depthCode <= kDepthFloat ? info.depthCode : -1;
}

// Creates the shared controls without placing them; a control that a derived constructor left out
// of its grid would have no cell. `shot` is copied from `shotInfo` once and stays fixed for the
// life of the dialog.
ShotDialog::ShotDialog(MrvI& mrvi, ShotInfo& shotInfo, bool isSimple)
    : ModalWindow(), simple(isSimple), info(shotInfo), scene(mrvi), shot(shotInfo.shot) {
  okButton = MakeButton(IDOK, {}, "OK"_tr);
  cancelButton = MakeButton(IDCANCEL, {}, "Cancel"_tr);
  defaultButton = okButton;
  stereoButton =
      MakeButton(1876, "If part of a stereo shot, set to Left or Right. Always open Left first!", "Stereo off"_tr);
  vrDropDown = MakeDropDown(2249, simple ? "Declare that the footage is a 360 VR shot or is to be converted to/from a "
                                           "360 VR shot."
                                         : "Declare that the footage is a 360 VR shot, that it is a 360 VR shot but it "
                                           "is to be converted to linear or from linear, or that it is not a 360 VR "
                                           "shot.");
  presetDropDown = MakeDropDown(1327, "Select an existing camera preset");
  cameraDbButton = MakeButton(2611, "Browse the camera database", "Camera Database"_tr);
  preprocessorButton = MakeButton(1398, "Open the image preprocessor to modify the images",
                                  simple ? "Preprocessor"_tr : "Image preprocessor..."_tr);
  descriptionTable = Add<StaticTableWidget>(std::vector<TableColumn>{{""}, {""}});
  descriptionTable->SetControlId(1197);
  descriptionTable->SetToolTip(
      ShotDialogText("Shows a description of image size and the shot's overall memory requirements"));
  // At least 14 units wide; the grid may stretch it across its cell.
  descriptionTable->minSize.x = 14 * Unit();
  descriptionTable->Resize(descriptionTable->ConstrainSize(descriptionTable->SizeHint()));
  // The item index is the stored VR mode, 0 for None up to 3 for Apply: Refresh selects by it and
  // the change handler passes it on unchanged. Reordering the items would change what is stored.
  for (const char* mode : {"None", "Present", "Remove", "Apply"}) vrDropDown->AddItem(ShotDialogText(mode));
  // Sized for its fixed items alone, so that long preset names never widen the dialog.
  FillPresetList(nullptr);
  presetDropDown->minSize.x = presetDropDown->SizeHint().x;
  FillPresetList(ShotSetups());

  okButton->OnClick([this] { OnOK(); });
  cancelButton->OnClick([this] { Close(); });
  stereoButton->OnClick([this] { ToggleStereo(); });
  cameraDbButton->OnClick([this] { BrowseCameras(); });
  // The preprocessor runs its own dialog span; what it changed shows in the description afterwards.
  preprocessorButton->SetEnabled(bool(ShotPreprocessorOpener()));
  preprocessorButton->OnClick([this] {
    // The button was enabled or disabled once, at construction, so the opener is tested again
    // here; calling an empty std::function would throw.
    if (!ShotPreprocessorOpener()) return;
    ShotPreprocessorOpener()(scene, window, shot);
    info.ReadFromShot(false);
    Refresh();
  });
  presetDropDown->OnChange([this](int index) { HandlePreset(index); });
  vrDropDown->OnChange([this](int index) { Transact("Change VR Mode", [&] { SetShotVRMode(scene, shot, index); }); });
}

// The function-local static is built on first use, so start-up code in another file can assign the
// opener through this reference whatever the order of static initialisation.
PreprocessorOpener& ShotPreprocessorOpener() {
  static PreprocessorOpener opener;
  return opener;
}

Boxer* ShotDialog::MakeDropDown(int id, std::string_view tip) {
  auto* box = Add<Boxer>();
  box->SetControlId(id);
  box->SetToolTip(ShotDialogText(tip));
  return box;
}

// The caption has to arrive translated, while the tip is passed in English and looked up here.
PushButton* ShotDialog::MakeButton(int id, std::string_view tip, std::string_view caption) {
  auto* button = Add<PushButton>(caption);
  button->SetControlId(id);
  if (!tip.empty()) button->SetToolTip(ShotDialogText(tip));
  return button;
}

WFPreset* ShotDialog::ShotSetups() {
  WFPresetStore& store = PresetStore();
  WFPreset* current = store.Current(WFSRC_USER, true);
  return current ? store.FindChildOfType(current, kShotSetupsType, kShotSetupsType, true) : nullptr;
}

// HandlePreset decodes an index by this order, so the two must change together. With three presets
// the simple dialog has the prompt at 0, presets at 1 to 3, then Load at 4, Update at 5 and Save
// As at 6; the full one starts its presets at 0.
void ShotDialog::FillPresetList(const WFPreset* folder) {
  presetDropDown->Clear();
  if (simple) presetDropDown->AddItem("Apply Image Format Preset"_tr);
  if (folder)
    for (int child = 0; child < folder->ChildCount(); ++child) presetDropDown->AddItem(folder->Child(child).Name());
  presetDropDown->AddItem("Load preset"_tr);
  presetDropDown->AddItem("Update preset"_tr);
  presetDropDown->AddItem("Save As preset"_tr);
  presetDropDown->SetCurrent(-1);
}

// `change` runs before this returns, so callers may capture locals by reference. `name` is passed
// in English and translated here, and `where` defaults to the caller's own position.
void ShotDialog::Transact(std::string_view name, const std::function<void()>& change, std::source_location where) {
  Db(scene).Begin(where);
  change();
  Db(scene).Accept(Translate(name));
  Refresh();
}

std::string ShotDialog::DepthLabel(const DepthChoice& choice) const {
  std::string label = ShotDialogText(choice.name);
  if (choice.value == SuggestedDepth(info)) label += "*";
  return label;
}

void ShotDialog::Refresh() {
  std::string title = info.fileName.substr(0, kTitleNameLength);
  title += " " + (simple ? "Simplified Settings"_tr : "Settings"_tr) + " (" + std::to_string(info.frames) + " " +
           "Frames"_tr + ")";
  SetTitle(title);
  vrDropDown->SetCurrent(Db(scene).Get<int>(SHOT, shot, SHOT_VRMODE));
  const int stereo = Db(scene).Get<int>(SHOT, shot, SHOT_STEREO);
  stereoButton->SetText(stereo == kStereoLeft ? "Left"_tr : stereo == kStereoRight ? "Right"_tr : "Stereo off"_tr);
  // With no matching preset the simple dialog falls back to its prompt, item 0, and the full one
  // to no selection.
  int presetItem = simple ? 0 : -1;
  if (const WFPreset* folder = ShotSetups()) {
    const WFPreset* original = PresetStore().FindByUid(Db(scene).Get<Ruid>(SHOT, shot, SHOT_ORIGINAL_PRESET_ID));
    // A preset from some other folder isn't in the list, so it isn't selected. The third child has
    // index 2, which is item 3 in the simple dialog and item 2 in the full one.
    if (original && original->Parent() == folder) presetItem = original->IndexInParent() + (simple ? 1 : 0);
  }
  presetDropDown->SetCurrent(presetItem);
  std::vector<TableRow> rows;
  for (const auto& [label, value] : info.InfoRows()) rows.push_back({{ShotDialogText(label), value}});
  descriptionTable->SetRows(std::move(rows));
  descriptionTable->Invalidate();
}

// Switches between off and one side, never from Left straight to Right. The side comes from the
// shot before: if shot 3 is Left, turning on shot 4 gives Right, otherwise Left. Shot 0 has no
// shot before it and so becomes Left.
void ShotDialog::ToggleStereo() {
  Transact("Stereo Mode", [&] {
    const bool afterLeft = shot > 0 && Db(scene).Get<int>(SHOT, shot - 1, SHOT_STEREO) == kStereoLeft;
    const int candidate = afterLeft ? kStereoRight : kStereoLeft;
    const int now = Db(scene).Get<int>(SHOT, shot, SHOT_STEREO);
    Db(scene).Put(now == kStereoOff ? candidate : kStereoOff, SHOT, shot, SHOT_STEREO);
    info.ReadFromShot(false);
  });
}

void ShotDialog::BrowseCameras() {
  // A database with a newer version is marked with the download icon.
  const Bitmap marker = IconBitmap("download", Unit(), ThemeColor(UiColor::ButtonEnabledText));
  const std::optional<CameraDBSelection> chosen = BrowseCameraDatabase(&marker, &marker.area);
  if (!chosen) return;
  Transact("Apply camera", [&] { ApplyCameraSelection(scene, shot, *chosen); });
  Windows(scene).RedrawAll();
}

// Applies a listed preset or runs one of the three commands after them; the prompt and an index of
// -1 change nothing and just reset the selection.
void ShotDialog::HandlePreset(int index) {
  WFPreset* folder = ShotSetups();
  // Without the store's current preset or its shot setups there is nothing to choose from.
  if (!folder) return Refresh();
  const int count = folder->ChildCount();
  // `k` counts from the first preset in both dialogs: item 1 of the simple one and item 0 of the
  // full one both give 0.
  const int k = index - (simple ? 1 : 0);
  if (k >= 0 && k < count) {
    Transact("Preset configuration", [&] { info.ApplyPreset(folder->Child(k)); });
  } else if (k == count) {
    WFPreset* original = PresetStore().FindByUid(Db(scene).Get<Ruid>(SHOT, shot, SHOT_ORIGINAL_PRESET_ID));
    WFPreset* chosen = SelectSourcePreset(window, kShotSetupType, nullptr, original);
    // Null and the CancelledPreset marker both mean that nothing was picked; the marker must not
    // be applied as a preset.
    if (chosen && chosen != CancelledPreset()) {
      // Begin and Accept are used without Transact here, because the end of the method refills the
      // list and refreshes anyway.
      Db(scene).Begin();
      info.ApplyPreset(*chosen);
      Db(scene).Accept(Translate("Preset configuration"));
    }
  } else if (k == count + 1) {
    WFPreset* original = PresetStore().FindByUid(Db(scene).Get<Ruid>(SHOT, shot, SHOT_ORIGINAL_PRESET_ID));
    // With no original preset to overwrite, Update acts as Save As.
    if (!original) {
      SavePreset();
    } else if (ShowMessage(MessageIconKind::Question, "Moravelle",
                           "About to update (overwrite) the original preset"_tr + " (" + original->GetPath() + ").",
                           kMessageOK | kMessageCancel, kMessageOK) == kMessageOK) {
      PresetTransaction transaction;
      info.SavePreset(*original);
      transaction.Accept("Update preset"_tr);
    }
  } else if (k == count + 2) {
    SavePreset();
  }
  // A command may have changed the folder, so the list is rebuilt before Refresh selects by
  // position. An applied preset skips this, since Transact has refreshed already.
  if (k < 0 || k >= count) {
    FillPresetList(ShotSetups());
    Refresh();
  }
  Windows(scene).RedrawAll();
}

// Saves under a name chosen by the user and makes that preset the shot's original. `name` goes in
// as the original's name and comes back as the user's choice.
void ShotDialog::SavePreset() {
  WFPreset* original = PresetStore().FindByUid(Db(scene).Get<Ruid>(SHOT, shot, SHOT_ORIGINAL_PRESET_ID));
  std::string name = original ? original->Name() : std::string();
  WFPresetStore& store = PresetStore();
  // The destination dialog's "New Folder" joins this transaction, and so does the user's own folder of shot setups,
  // made here when missing so that there is always one to offer.
  store.Begin();
  if (WFPreset* current = store.Current(WFSRC_USER)) store.FindChildOfType(current, kShotSetupsType, kShotSetupsType);
  WFPreset* folder = SelectSaveDestination(window, kShotSetupsType, kShotSetupType, nullptr, original, name);
  if (!folder || name.empty()) {
    // Also takes back the folders made since Begin.
    store.Cancel();
    return;
  }
  WFPreset* preset = nullptr;
  // Name and type must both match, so a folder that happens to have the same name is not
  // overwritten.
  for (int child = 0; child < folder->ChildCount() && !preset; ++child)
    if (folder->Child(child).Name() == name && folder->Child(child).Type() == kShotSetupType)
      preset = &folder->Child(child);
  // An overwritten preset is emptied first, so that no old value survives beside the new ones.
  if (preset)
    preset->DeleteAllValues();
  else
    preset = &folder->NewChild(name, kShotSetupType);
  info.SavePreset(*preset);
  store.Accept("Save shot preset"_tr);
  // The preset store and the scene have separate transactions. The uid goes into the scene after
  // the preset is accepted, and Refresh and Update later find the preset by it.
  const int64_t uid = preset->Uid();
  Db(scene).Begin();
  Db(scene).Put(Ruid(uid), SHOT, shot, SHOT_ORIGINAL_PRESET_ID);
  Db(scene).Accept("Update shot's original preset"_tr);
  Windows(scene).RedrawAll();
}

void ShotDialog::OnOK() {
  if (shot >= 0 && shot < Db(scene).Count(SHOT)) {
    const int stale = InvalidateShotFrames(scene, shot, false);
    // Three stale frames pass without a question and four ask, unless the preference turns it off.
    // Declining returns before `result` is set, so the dialog stays open.
    if (stale >= kFlushQuestionFrames && !PrefBool(Pref::noFlushMsg) &&
        ShowMessage(MessageIconKind::Exclamation, "Moravelle",
                    std::to_string(stale) + " " + "frames will be flushed from the cache. Proceed?"_tr + "\n" +
                        "(To hide this popup, see the preference in the 'Image Input' section)"_tr,
                    kMessageOK | kMessageCancel, kMessageOK) != kMessageOK)
      return;
  }
  // The value of kShotDialogAccepted. Closing by Cancel leaves the initial 0,
  // kShotDialogCancelled.
  result = 1;
  Close();
}

// Refresh comes first because the table's height depends on its rows, and the window's natural
// size depends in turn on the table.
int ShotDialog::Run(HWND parent) {
  Refresh();
  descriptionTable->minSize.y = descriptionTable->RowCount() * Unit() + 2;
  descriptionTable->Resize(descriptionTable->ConstrainSize(descriptionTable->SizeHint()));
  descriptionTable->FitColumn(0);
  UpdateLayout();
  const IPoint size = NaturalSize();
  FixSize(size);
  if (parent) {
    RECT frame{};
    GetWindowRect(parent, &frame);
    // Centres on the parent: with edges at 100 and 900 and a dialog 400 wide, the left edge lands
    // at 300. RestorePlacement follows, so that a remembered place can replace this one.
    SetGeometry(kKeep, {frame.left + (frame.right - frame.left - size.x) / 2,
                        frame.top + (frame.bottom - frame.top - size.y) / 2});
  }
  RestorePlacement(kShotDialogPlacement, false);
  Exec();
  return result;
}
