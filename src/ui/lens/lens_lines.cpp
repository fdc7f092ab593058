/*
 * Fills, refreshes and runs the controls for alignment lines, which the working object stores as
 * pairs of points beside a list of types, one length and one frame. SetUpLensLines has to come
 * first, as it fills the drop-down and wires the length spinner; RefreshLensLines then shows what
 * the scene holds, and RunLensLinesCommand carries out a click. The selection is looked up afresh
 * through Selected on every call, so no line index is kept that a deletion could make stale.
 * Deleting, swapping and setting the frame run between Begin and Accept, which makes each one undo
 * step.
 */
#include "ui/lens/lens_lines.h"

#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/ids/lens_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/solve/lineup.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "ui/camera/cam_overlays.h"
#include "ui/tracking/spinner_step.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"

namespace {

// The text is the untranslated key, put through Translate when the drop-down is filled. The code
// packs an axis of 1 to 3, or 0 for none, with the LINE_ON_AXIS and LINE_WITH_LENGTH flags.
struct Orientation {
  const char* text;
  int code;
};
/// The rows of the orientation drop-down.
constexpr std::array<Orientation, 10> kOrientations{{
    {"Not oriented", 0},
    {"Parallel to X Axis", 1},
    {"Parallel to Y Axis", 2},
    {"Parallel to Z Axis", 3},
    {"On X Axis", LINE_ON_AXIS | 1},
    {"On Y Axis", LINE_ON_AXIS | 2},
    {"On Z Axis", LINE_ON_AXIS | 3},
    {"On X Axis, with length", LINE_WITH_LENGTH | LINE_ON_AXIS | 1},
    {"On Y Axis, with length", LINE_WITH_LENGTH | LINE_ON_AXIS | 2},
    {"On Z Axis, with length", LINE_WITH_LENGTH | LINE_ON_AXIS | 3},
}};

// Both members stay -1 when no line is selected, so callers test object alone.
struct SelectedLine {
  int object = -1, line = -1;
};

SelectedLine Selected(MrvI& scene) {
  const ThingPtr thing = MakeSelectionThing(scene);
  if (!thing || thing->Kind() != THING_CHECKLINE) return {};
  const int object = ChecklineObject(thing->Index()), line = ChecklineLine(thing->Index());
  if (object >= Db(scene).Count(OBJECT) || 2 * line + 1 >= Db(scene).CountOrZero(OBJECT, object, OBJ_CKLINE)) return {};
  return {object, line};
}

/// With Y up, the stored Y and Z axes are shown as Z and Y.
int ShownCode(const MrvI& scene, int code) {
  // The exclusive or swaps 2 and 3 and the flags stay put, so LINE_ON_AXIS | 2 is shown as
  // LINE_ON_AXIS | 3. X and "Not oriented" are below 2 and pass through.
  const int axis = code & LINE_AXIS_MASK;
  if (Db(scene).Get<int>(SCENE, SCENE_AXES) && axis >= 2) return (code & ~LINE_AXIS_MASK) | (axis ^ 1);
  return code;
}

// The type list may be shorter than the list of lines; a line beyond its end counts as 0, "Not
// oriented".
int LineType(const MrvI& scene, const SelectedLine& line) {
  return line.line < Db(scene).CountOrZero(OBJECT, line.object, OBJ_CKLTYPE)
             ? Objects(scene).GetCheckLineType(line.object, line.line)
             : 0;
}

void SetAddMode(MrvI& scene, bool on) { UiState(scene).create_ckl_mode = on ? 1 : 0; }

void DeleteAllLines(MrvI& scene, int object) {
  Scene& db = Db(scene);
  // Asked before Begin, so that declining leaves no transaction open.
  if (MessageBox(MainWindowOf(scene), "Delete all alignment lines?"_tr, "Moravelle", MB_OKCANCEL | MB_ICONQUESTION) !=
      IDOK)
    return;
  db.Begin();
  // Goes from the last line to the first, so a deletion never shifts a pair still to be removed:
  // three lines lose their points at 4, 2 and 0. The type is deleted only where the shorter list
  // reaches that far.
  for (int line = db.CountOrZero(OBJECT, object, OBJ_CKLINE) / 2; line >= 1; --line) {
    db.Delete(2, OBJECT, object, OBJ_CKLINE, 2 * line - 2);
    if (line - 1 < db.CountOrZero(OBJECT, object, OBJ_CKLTYPE)) db.Delete(1, OBJECT, object, OBJ_CKLTYPE, line - 1);
  }
  // -1 marks the frame as not set, which RefreshLensLines shows as such and the frame button won't
  // go to.
  db.Put(-1, OBJECT, object, OBJ_CKLFRM);
  db.Accept("Delete all alignment lines"_tr);
}

// Control and Shift together lower the three step values, roll from 20 to 10 for instance. Control
// is also passed to RunLineup by itself, whether or not Shift is down.
void Align(MrvI& scene, int object) {
  const bool thorough = IsKeyDown(VK_CONTROL) && IsKeyDown(VK_SHIFT);
  LineupContext context;
  context.scene = &scene;
  context.object = object;
  context.frame = Db(scene).Get<int>(OBJECT, object, OBJ_CKLFRM);
  context.tiltStep = thorough ? 8 : 16;
  context.panStep = thorough ? 8 : 15;
  context.rollStep = thorough ? 10 : 20;
  HCURSOR previous = nullptr;
  // Holds a reference to the local cursor handle, so the context must not be used after Align
  // returns. The cursor saved at the start of the search is put back at its end.
  context.searching = [&previous](bool searching) {
    if (searching)
      previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    else
      SetCursor(previous);
  };
  context.placed = [&scene] { Action(scene, IDK_FILL_ALL); };
  BuildLineupContext(context);
  RunLineup(context, {.user = MainWindowOf(scene) != nullptr, .owner = MainWindowOf(scene)}, IsKeyDown(VK_CONTROL));
}

}  // namespace

void SetUpLensLines(MrvI& scene, HWND panel) {
  if (Boxer* types = Boxer::Find(panel, IDC_LENS_CKTYPE)) {
    std::vector<std::string> texts;
    for (const Orientation& row : kOrientations) texts.push_back(Translate(row.text));
    types->SetTexts(texts, -1);
  }
  const int object = Focus(scene).GetWorkingObject();
  const double worldSize = object >= 0 ? Db(scene).Get<double>(OBJECT, object, OBJ_WLDSZ) : 1;
  Spinner* length = Spinner::Find(panel, IDC_LENS_CKLENGSPN);
  // The last argument scales with the scene: a world size of 100 gives 0.5, and 0.005 is used
  // without a working object. It is worked out once, when the panel is set up.
  length->Setup(Spinner::eReal, false, 0, 0, std::numeric_limits<float>::max(), 0.005 * worldSize);
  ConnectSpinnerStep(*length, scene,
                     {.undoName = "Checkline length",
                      .write =
                          [&scene](double value) {
                            // The length belongs to the object and not to the line, as no line
                            // index is written: changing it changes it for all lines of that
                            // object that use a length.
                            if (const SelectedLine line = Selected(scene); line.object >= 0)
                              Db(scene).Put(value, OBJECT, line.object, OBJ_CKLLENGTH);
                          },
                      .enabled = [&scene] { return Selected(scene).object >= 0; }});
  if (PushButton* add = PushButton::Find(panel, IDC_LENS_ADDCKL)) add->SetToggles();
}

void RefreshLensLines(MrvI& scene, HWND panel) {
  if (PushButton* add = PushButton::Find(panel, IDC_LENS_ADDCKL))
    add->SetChecked(UiState(scene).create_ckl_mode ? 1 : 0);
  const SelectedLine line = Selected(scene);
  const bool selected = line.object >= 0;
  Boxer* types = Boxer::Find(panel, IDC_LENS_CKTYPE);
  Spinner* length = Spinner::Find(panel, IDC_LENS_CKLENGSPN);
  // The stored type is turned into its shown form first, since the rows are matched by the code
  // the user sees.
  const int code = selected ? ShownCode(scene, LineType(scene, line)) : 0;
  if (types) {
    types->SetEnabled(selected);
    if (!selected) types->SetCurrent(-1);
    for (size_t row = 0; selected && row < kOrientations.size(); ++row)
      if (kOrientations[row].code == code) types->SetCurrent(int(row));
  }
  EnableWindow(GetDlgItem(panel, IDC_LENS_KILLCKL), selected);
  // The spinner works only for the three "with length" rows; for the others it is disabled and its
  // value isn't updated.
  const bool withLength = selected && (code & LINE_WITH_LENGTH);
  if (length) {
    length->SetEnabled(withLength);
    if (withLength) length->SetValue(Db(scene).Get<double>(OBJECT, line.object, OBJ_CKLLENGTH));
  }
  const int object = Focus(scene).GetWorkingObject();
  const int frame = object >= 0 ? Db(scene).Get<int>(OBJECT, object, OBJ_CKLFRM) : -1;
  std::string caption = "(not set)"_tr;
  if (frame >= 0) {
    char text[32];
    // The stored frame is shifted by the shot's display offset: a stored 10 with an offset of 1
    // reads "At 11f".
    std::snprintf(text, sizeof text, "At %df",
                  frame + Shots(scene).GetFrameUIOffset(Objects(scene).GetObjShot(object)));
    caption = text;
  }
  if (PushButton* button = PushButton::Find(panel, IDC_LENS_CKFRAME)) button->SetText(caption);
}

// False is returned only for an id outside these groups, which tells the panel to handle it
// itself. A control of the groups with nothing to do returns true early and skips the redraw.
bool RunLensLinesCommand(MrvI& scene, HWND panel, int id, int code) {
  Scene& db = Db(scene);
  const int object = Focus(scene).GetWorkingObject();
  const SelectedLine line = Selected(scene);
  switch (id) {
    case IDC_LENS_ADDCKL: {
      const PushButton* add = PushButton::Find(panel, id);
      const bool on = add && add->checked;
      SetAddMode(scene, on);
      // The mode is taken back when the Lens panel isn't the primary one; the panel's refresh
      // after the command then releases the button.
      if (on && UiState(scene).primaryPanel != PANEL_LENS) {
        SetAddMode(scene, false);
        MessageBox(MainWindowOf(scene), "The lens panel must be the main active panel."_tr, "Moravelle",
                   MB_OK | MB_ICONEXCLAMATION);
      }
      break;
    }
    case IDC_LENS_KILLCKL:
      if (object < 0) return true;
      // A plain click arrives with code 0; any other code asks for all lines, as Control does.
      if (IsKeyDown(VK_CONTROL) || code != 0) {
        DeleteAllLines(scene, object);
      } else if (line.object >= 0) {
        db.Begin();
        Objects(scene).DeleteCheckLine(line.object, line.line);
        db.Accept("Delete Checkline"_tr);
      }
      break;
    case IDC_LENS_CKTYPE:
      if (code != CBN_SELCHANGE) return true;
      if (const Boxer* types = Boxer::Find(panel, id);
          types && types->current >= 0 && types->current < int(kOrientations.size()))
        SetChecklineType(scene, kOrientations[size_t(types->current)].code);
      break;
    case IDC_LENS_CKALIGN:
      if (object >= 0) Align(scene, object);
      break;
    case IDC_LENS_CKFRAME:
      if (object < 0) return true;
      // A code other than 0 stores the current frame as the lines' frame. A plain click goes to
      // the stored frame, and does nothing while it is negative.
      if (code != 0) {
        db.Begin();
        db.Put(Focus(scene).CurrentFrame(), OBJECT, object, OBJ_CKLFRM);
        db.Accept("Set checkline frame"_tr);
      } else if (const int frame = db.Get<int>(OBJECT, object, OBJ_CKLFRM); frame >= 0) {
        Focus(scene).SetFrame(frame);
      }
      break;
    case IDC_LENS_CKSWAP:
      if (line.object < 0) return true;
      {
        // Both ends are read before either is written; otherwise the second write would copy the
        // point just stored.
        const MvPoint begin = db.Get<MvPoint>(OBJECT, line.object, OBJ_CKLINE, 2 * line.line);
        const MvPoint end = db.Get<MvPoint>(OBJECT, line.object, OBJ_CKLINE, 2 * line.line + 1);
        db.Begin();
        db.Put(end, OBJECT, line.object, OBJ_CKLINE, 2 * line.line);
        db.Put(begin, OBJECT, line.object, OBJ_CKLINE, 2 * line.line + 1);
        db.Accept("Swap Checkline Ends"_tr);
      }
      break;
    default: return false;
  }
  Windows(scene).RedrawAll();
  return true;
}

void EndLensLines(MrvI& scene) { SetAddMode(scene, false); }
