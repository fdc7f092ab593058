// The lens and colour-map pages' commands: presets chosen, reloaded or opened from a file, the lens type, the
// anamorphic sub-pages, check lines and the Rivada curve editor.
#include "ui/preprocess/prep_commands.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "engine/color/color_map_manager.h"
#include "engine/lens/lens_preset_settings.h"
#include "engine/lens/lens_presets.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/preprocess/prep_commands_internal.h"
#include "ui/preprocess/prep_image_view.h"
#include "ui/preprocess/prep_layout.h"
#include "ui/preprocess/prep_lens_pages.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace prep_commands {

namespace {

/// Rows of the lens-type list, in the order of the list, to the stored types.
int LensTypeOfRow(int row) { return row >= 0 && row < kLensTypeCount ? LensTypeAtPosition(row) : kLensClassic; }

void ChangeLensType(PrepUI& prep, int type) {
  MrvI& scene = prep.scene;
  // Choosing the type that is already set leaves no undo step and does not rebuild the page.
  if (type == Db(scene).GetOr(kLensClassic, SHOT, prep.shot, SHOT_PRELENSTYPE)) return;
  Step(prep, "Change lens type", [&] {
    // Undo takes records back in reverse order. The "before" page record goes in first, so on undo
    // it rebuilds the page once the old type is back; the "after" record goes in last and does the
    // same at the end of a redo.
    prep.PushLensPageUndo(false);
    prep.PushValidateShot(false);
    SetShotLensType(scene, prep.shot, type);
    prep.PushValidateShot(true);
    prep.PushLensPageUndo(true);
  });
  // Each family of lens types has its own page, so the tab is selected again to build the right
  // one. This also brings the user here from the Lens page, which has the same type list.
  SelectPrepTab(prep, kTabLensModel);
  prep.Refresh();
}

void OpenLensFile(PrepUI& prep) {
  MrvI& scene = prep.scene;
  std::string path = Db(scene).GetS(SHOT, prep.shot, SHOT_PRELENSNAME);
  if (!ChooseFileName(false, path, {{"All Lens Presets", "*.lni;*.exr;*.tif;*.tiff;*.dpx;*.png"}},
                      "Open Lens Preset File or Image Map"_tr, prep.controls))
    return;
  // The file is loaded before the step begins, so one that cannot be read gives a warning and
  // leaves both the shot and the undo list untouched.
  if (!LensPresets().Acquire(path)) return Warn(prep.controls, kBadLensFile);
  // Name and settings change in one step, so a single undo takes back both.
  Step(prep, "Set lens preset to file", [&] {
    SetShotLensPresetName(scene, prep.shot, path);
    ApplyLensPresetSettings(scene, prep.shot, path);
  });
  prep.Refresh();
}

void OpenColorFile(PrepUI& prep) {
  MrvI& scene = prep.scene;
  std::string path = Db(scene).GetS(SHOT, prep.shot, SHOT_PRECOLORNAME);
  if (!ChooseFileName(false, path, {{"All colormaps", "*.cube;*.1dlut;*.3dl;*.csp;*.ilut;*.olut"}},
                      "Open ColorMap File or Image Map"_tr, prep.controls))
    return;
  if (!ColorMapManager::Instance().Find(path)) return Warn(prep.controls, kBadColorMap);
  Step(prep, "Set colormap to file", [&] { SetShotColormapName(scene, prep.shot, path); });
  prep.Refresh();
}

/// The Rivada curves' enable bits.
constexpr int kAllCurves = 0x1F;

// A right click switches the curves off and closes the editor; any other press only opens or
// closes the editor and leaves the enable bits alone.
void ToggleRivada(PrepUI& prep, int code) {
  if (code == PushButton::kRightClicked) {
    Step(prep, "Disable Rivada", [&] {
      const int bits = Db(prep.scene).GetOr(0, SHOT, prep.shot, SHOT_PREKURVEENA);
      // Only the five low bits are cleared: 0x3F would become 0x20.
      SetShotCurveEnables(prep.scene, prep.shot, bits & ~kAllCurves);
    });
    prep.ShowRivada(0);
  } else {
    prep.ShowRivada(prep.rivada ? 0 : 1);
  }
  prep.Refresh();
  prep.UpdateView(false);
  Windows(prep.scene).RedrawAll();
}

/// The shot's camera object holds the check lines; the selected one goes.
void DeleteCheckLine(PrepUI& prep) {
  CheckLineBuffer& lines = PrepCheckLines();
  const int line = lines.selection >= 0 ? lines.selection / 4 : -1;
  if (line < 0 || line >= int(lines.lines.size())) return;
  Db(prep.scene).Begin();
  // The snapshot has to be taken before the erase, inside the open transaction, or undo would
  // bring back the shortened list.
  PushCheckLineUndo(prep.scene);
  lines.modified = 1;
  lines.lines.erase(lines.lines.begin() + line);
  // The lines after the erased one move down by one, so the old handle would now point at a
  // different line.
  lines.selection = -1;
  Db(prep.scene).Accept("Delete Checkline"_tr);
}

}  // namespace

Then ChooseLensPreset(PrepUI& prep, HWND page, int id, int code) {
  if (!Chosen(code)) return Then::Nothing;
  MrvI& s = prep.scene;
  const int row = Selection(page, id);
  // Row 0 is the "not set" entry, so preset n stands in row n + 1. Clearing changes the name only;
  // the lens settings that a preset applied earlier stay in the shot.
  if (row == 0) {
    Step(prep, "Clear lens preset", [&] { SetShotLensPresetName(s, prep.shot, ""); });
  } else if (row >= 1 && row <= LensPresets().Count()) {
    const std::string name = LensPresets().GetName(row - 1);
    Step(prep, "Set lens preset", [&] {
      SetShotLensPresetName(s, prep.shot, name);
      ApplyLensPresetSettings(s, prep.shot, name);
    });
  }
  prep.Refresh();
  prep.UpdateView(false);
  return Then::Nothing;
}

Then ReloadLensPreset(PrepUI& prep, HWND page, int, int) {
  const int row = page ? Selection(page, IDC_PREP_LENSNAME) : -1;
  if (row < 1 || row > LensPresets().Count()) return Then::Nothing;
  if (!Confirm(prep, kAskReloadLens, MB_ICONQUESTION)) return Then::Nothing;
  // Reload answers with the preset's index, from which the name is read afresh; a negative index
  // leaves the shot as it is.
  const int index = LensPresets().Reload(row - 1);
  if (index >= 0) {
    const std::string name = LensPresets().GetName(index);
    Step(prep, "Reload lens preset", [&] { ApplyLensPresetSettings(prep.scene, prep.shot, name); });
  }
  prep.Refresh();
  return Then::Redraw;
}

Then ChooseColorMap(PrepUI& prep, HWND page, int id, int code) {
  if (!Chosen(code)) return Then::Nothing;
  MrvI& s = prep.scene;
  const int row = Selection(page, id);
  ColorMapManager& maps = ColorMapManager::Instance();
  if (row == 0)
    Step(prep, "Clear colormap preset", [&] { SetShotColormapName(s, prep.shot, ""); });
  else if (row >= 1 && row <= maps.Count())
    Step(prep, "Set colormap preset", [&] { SetShotColormapName(s, prep.shot, maps.NameAt(row - 1)); });
  prep.Refresh();
  prep.UpdateView(false);
  return Then::Nothing;
}

Then ReloadColorMap(PrepUI& prep, HWND page, int, int) {
  const int row = page ? Selection(page, IDC_PREP_COLORNAME) : -1;
  if (row < 1 || row > ColorMapManager::Instance().Count()) return Then::Nothing;
  if (!Confirm(prep, kAskReloadMap, MB_ICONQUESTION)) return Then::Nothing;
  // No undo step is made here: the shot stores the map by name, and that name does not change.
  ColorMapManager::Instance().Reload(row - 1);
  prep.Refresh();
  return Then::Redraw;
}

Then ChooseLensType(PrepUI& prep, HWND page, int id, int code) {
  if (!Chosen(code)) return Then::Nothing;
  ChangeLensType(prep, LensTypeOfRow(Selection(page, id)));
  return Then::Redraw;
}

Then ShowAnamorphicPage(PrepUI& prep, HWND page, int id, int) {
  // The three button ids are consecutive, so they give groups 0, 1 and 2. The group is kept in
  // PrepUI, where Group() in the lens pages reads it.
  prep.ana6_page = id - IDC_PREP_ANA6S1;
  const int type = Db(prep.scene).GetOr(kLensClassic, SHOT, prep.shot, SHOT_PRELENSTYPE);
  const bool merged = type == kLensMergedAnamorphic6 || type == kLensStdMergedAnamorphic6;
  // The layout comes first because it gives the rows the new group's labels and ranges; the
  // refresh then fills in the values and marks the pressed button.
  if (page) (merged ? LayoutAna6MPage : LayoutAna6Page)(prep, page);
  if (page) SendMessage(page, kMsgRefresh);
  return Then::Nothing;
}

Then ToggleAddCheckLine(PrepUI&, HWND page, int id, int) {
  // The button keeps its own checked state, which is copied into the mode that the preview reads
  // on a click in empty space.
  SetPrepCreateCheckLineMode(PushButton::Find(page, id)->checked != 0);
  return Then::Redraw;
}

Then RemoveCheckLine(PrepUI& prep, HWND, int, int) {
  DeleteCheckLine(prep);
  return Then::Redraw;
}

// A preset or map taken from a file changes the images: the preview and the other views show them.
Then OpenLens(PrepUI& prep, HWND, int, int) {
  OpenLensFile(prep);
  return Then::Redraw;
}

Then OpenColor(PrepUI& prep, HWND, int, int) {
  OpenColorFile(prep);
  return Then::Redraw;
}

Then WriteColorMap(PrepUI& prep, HWND, int, int) {
  prep.WriteCubeColorMap();
  return Then::Nothing;
}

// The code is passed on because ToggleRivada tells a right click from a press by it.
Then PressRivada(PrepUI& prep, HWND, int, int code) {
  ToggleRivada(prep, code);
  return Then::Nothing;
}

}  // namespace prep_commands
