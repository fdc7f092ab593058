// What the simple and the full shot dialogs share: the stereo, 360 VR and preset controls, the description table, and
// the edit step. Every change goes into the scene at once as an undo step of its own; OK and Cancel only decide the
// result, and the caller's dialog span keeps or drops the changes.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "widgets/dialogs/modal_window.h"

class Boxer;
class MrvI;
class PushButton;
class ShotInfo;
class StaticTableWidget;
class WFPreset;

/// A bits-per-channel choice; `value` is the stored processing or storage depth.
struct DepthChoice {
  int value;
  const char* name;
  int processId;
  const char* processTip;
  const char* processUndo;
  int storeId;
  const char* storeTip;
  const char* storeUndo;
};
extern const DepthChoice kDepthChoices[4];

/// Under this id both dialogs remember where they were closed.
inline constexpr int kShotDialogPlacement = 40034;

class ShotDialog : public ModalWindow {
 public:
  ShotDialog(MrvI& scene, ShotInfo& info, bool simple);

  /// Fills every control from the scene, sizes, places and runs the dialog. Returns `result`.
  int Run(HWND parent);
  /// Re-reads every control from the scene.
  virtual void Refresh();

  /// A change as an undo step named `name`, then Refresh.
  void Transact(std::string_view name, const std::function<void()>& change,
                std::source_location where = std::source_location::current());
  /// The name of a depth choice, with "*" when it is the one the footage suggests.
  std::string DepthLabel(const DepthChoice& choice) const;

  int result = 0;
  const bool simple;
  ShotInfo& info;
  MrvI& scene;
  const int shot;

 protected:
  Boxer* MakeDropDown(int id, std::string_view tip);
  PushButton* MakeButton(int id, std::string_view tip, std::string_view caption);
  /// The "Shot Setups" folder of the preset store, or null.
  static WFPreset* ShotSetups();
  /// The prompt in the simple dialog, the folder's presets (none without one), then the three preset commands.
  void FillPresetList(const WFPreset* folder);

  PushButton* okButton = nullptr;
  PushButton* cancelButton = nullptr;
  PushButton* stereoButton = nullptr;
  Boxer* vrDropDown = nullptr;
  Boxer* presetDropDown = nullptr;
  PushButton* cameraDbButton = nullptr;
  PushButton* preprocessorButton = nullptr;
  StaticTableWidget* descriptionTable = nullptr;

 private:
  void ToggleStereo();
  void BrowseCameras();
  void HandlePreset(int index);
  void SavePreset();
  void OnOK();
};

/// Opens the image preprocessor for a shot over a window and returns when it closes; the preprocessor's folder sets
/// it, and the dialogs' Preprocessor button is disabled while it is empty.
using PreprocessorOpener = std::function<void(MrvI& scene, HWND owner, int shot)>;
PreprocessorOpener& ShotPreprocessorOpener();

/// The depth that the footage suggests, or -1.
int SuggestedDepth(const ShotInfo& info);
