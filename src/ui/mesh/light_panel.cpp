// The Light panel. A light is placed from rays: each runs from a source tracker to a target tracker in the world, and
// the light lies where the rays meet (or, far away, in their common direction). The panel keeps nothing of its own:
// the selected light and ray are the scene's single selection, packed as a light and a part. Each change is one undo
// step under the action's name.

#include "ui/mesh/light_panel.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_access.h"
#include "ui/mesh/mesh_ids.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/key_map.h"
#include "ui/window/usage_events.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Serves as both ends of the distance spinner's range and as the clamp in ShowRay, so a stored
// distance is brought within the range before it is shown.
constexpr double kHuge = 3.4028234663852886e38;
// A spinner click moves the distance by this share of the active object's world size.
constexpr double kDistanceStepOfWorld = 0.005;
// The swatch of a panel without a light.
constexpr float kNoLightGrey = 64 / 255.0f;

using dlg::Button;

// The "#" and "-" texts are placeholders that the first refresh replaces with the ray number and
// the tracker names.
const DialogTemplate kLightPanel{IDD_LIGHT,
                                 "",
                                 108,
                                 245,
                                 dlg::kPanel,
                                 {
                                     dlg::Title("Lights", {5, 4, 100, 12}),
                                     Button(IDC_LITE_NEW, "New light", {5, 18, 48, 13}),
                                     Button(IDC_LITE_DELETE, "Delete light", {56, 18, 49, 13}),
                                     dlg::Title("Selected Light", {5, 36, 100, 12}),
                                     dlg::Combo(IDC_LITE_LIST, {5, 50, 100, 12}),
                                     dlg::Check(IDC_LITE_FARAWAY, "Far away", {5, 66, 100, 12}),
                                     dlg::Label("Illuminating color", {5, 82, 72, 12}),
                                     dlg::ColorSwatch(IDC_LITE_COLOR, {80, 81, 25, 13}),
                                     dlg::Title("Rays", {5, 99, 100, 12}),
                                     Button(IDC_LITE_NEWRAY, "New ray", {5, 113, 48, 13}),
                                     Button(IDC_LITE_DELRAY, "Delete ray", {56, 113, 49, 13}),
                                     dlg::Title("Selected Ray", {5, 131, 100, 12}),
                                     Button(IDC_LITE_PREVRAY, "<", {5, 145, 20, 13}),
                                     dlg::CenterLabel("#", {28, 145, 52, 13}, IDC_LITE_RAYNUM),
                                     Button(IDC_LITE_NEXTRAY, ">", {85, 145, 20, 13}),
                                     dlg::Label("Source", {5, 163, 33, 12}),
                                     Button(IDC_LITE_SOURCE, "-", {40, 162, 65, 13}),
                                     dlg::Label("Target", {5, 179, 33, 12}),
                                     Button(IDC_LITE_TARGET, "-", {40, 178, 65, 13}),
                                     dlg::Label("Distance", {5, 195, 33, 12}),
                                     dlg::Spin(IDC_LITE_DISTANCE, {40, 195, 65, 12}),
                                     dlg::Label("Compute over frames:", {5, 212, 100, 12}),
                                     dlg::FirstRadio(IDC_LITE_THIS, "This", {5, 226, 32, 12}),
                                     dlg::Radio(IDC_LITE_ALL, "All", {39, 226, 30, 12}),
                                     dlg::Radio(IDC_LITE_LOCK, "Lock", {71, 226, 34, 12}),
                                 }};
const ControlTipTable kLightPanelTips{
    "litepan",
    {
        {IDC_LITE_NEW, "Add new light"},
        {IDC_LITE_DELETE, "Delete light"},
        {IDC_LITE_LIST, "Select a light"},
        {IDC_LITE_FARAWAY, "Light is far-away, a sun light"},
        {IDC_LITE_COLOR,
         "Light's animated illuminating color, if present, or static color. Use the Hierarchy View to "
         "see/change static color regardless."},
        {IDC_LITE_NEWRAY, "Add new ray to light"},
        {IDC_LITE_DELRAY, "Delete ray from light"},
        {IDC_LITE_PREVRAY, "Go to previous ray on light"},
        {IDC_LITE_NEXTRAY, "Go to next ray on light"},
        {IDC_LITE_RAYNUM, "Displayed ray on this light"},
        {IDC_LITE_SOURCE, "Source tracker for light"},
        {IDC_LITE_TARGET, "Destination tracker for light"},
        {IDC_LITE_DISTANCE, "Distance to light"},
        {IDC_LITE_THIS, "Each frame is analyzed individually, the light will be animated"},
        {IDC_LITE_ALL, "All frames are continuously combined to determine one location."},
        {IDC_LITE_LOCK, "All frames are combined to one location, which is then saved."},
    }};

// The position in this array is compared with the stored LITE_TIMODE to decide which button is
// checked, so the order must follow the mode values.
constexpr std::array<int, 3> kTimingButtons = {IDC_LITE_THIS, IDC_LITE_ALL, IDC_LITE_LOCK};

// Which end of the selected ray the next picked tracker goes to. It is shared by the Source and
// Target buttons, which set and show it, and by PickLightRayTracker, which advances it. It is not
// part of the scene, so undo does not touch it.
LightPick g_pickMode = LightPick::None;

/// The selected light and ray, when the selection is a light; ray -1 is none.
struct LightChoice {
  int light = -1, ray = -1;
  bool Has() const { return light >= 0; }
  bool HasRay() const { return light >= 0 && ray >= 0; }
};

// Reads the selection afresh on every call and checks it against the current counts, since a
// deletion or an undo can leave a stored index behind. Another kind of item, or a light out of
// range, gives an empty choice. A ray past the end is dropped but the light is kept: part 5 on
// light 1 with three rays gives light 1, ray -1.
LightChoice SelectedLight(const MrvI& scene) {
  const Scene& db = Db(scene);
  if (db.Get<int>(SCENE, SCENE_SELECTEDKIND) != THING_LIGHT) return {};
  const int packed = db.Get<int>(SCENE, SCENE_SELECTEDTHING);
  const int light = PackedItem(packed), ray = PackedPart(packed);
  if (light < 0 || light >= db.Count(LITE)) return {};
  return {light, ray < db.CountOrZero(LITE, light, LITE_RAYSRC) ? ray : -1};
}

int RayCount(const MrvI& scene, int light) { return Db(scene).CountOrZero(LITE, light, LITE_RAYSRC); }

/// Inside the caller's transaction; a negative light selects nothing.
void SelectLight(MrvI& scene, int light, int ray = -1) {
  // Callers may pass the result of a subtraction: deleting light 0 asks for light -1, which clears
  // the selection.
  if (light < 0)
    Trackers(scene).ClearTkSelection();
  else
    Trackers(scene).SelectSingleItem(THING_LIGHT, PackThingIndex(light, ray));
}

// One per open panel, allocated in WM_INITDIALOG and deleted in WM_DESTROY. The spinner's handlers
// keep a reference to it.
struct LightPanelState {
  MrvI& scene;
  int dragging = 0;  ///< the spinner whose drag holds the open transaction
};

LightPanelState* StateOf(HWND panel) {
  return reinterpret_cast<LightPanelState*>(GetWindowLongPtr(panel, GWLP_USERDATA));
}

// An index outside the tracker list reads "None". That includes the -1 a new ray starts with.
std::string TrackerText(const MrvI& scene, int tracker) {
  return tracker >= 0 && tracker < Db(scene).Count(TRACKER) ? Trackers(scene).GetTkName(tracker) : Translate("None");
}

// A light with illumination keys shows its colour at the current frame; otherwise the static
// colour is shown. SetColor makes the same choice when writing, so the swatch shows what was last
// set.
Color LightColor(const MrvI& scene, int light) {
  if (!Lights(scene).HasLightIllumKeys(light))
    return Color::FromPacked(PackedColor(Db(scene).Get<int>(LITE, light, LITE_COLOR)));
  return Color::FromPacked(Lights(scene).GetLightIllumRGB(light, Focus(scene).CurrentFrame()));
}

void ShowRay(MrvI& scene, HWND panel, const LightChoice& choice) {
  PushButton* source = PushButton::Find(panel, IDC_LITE_SOURCE);
  PushButton* target = PushButton::Find(panel, IDC_LITE_TARGET);
  Spinner* distance = Spinner::Find(panel, IDC_LITE_DISTANCE);
  // Without a ray all three controls are reset and disabled, so no name or pressed button from an
  // earlier ray stays visible.
  if (!choice.HasRay()) {
    for (PushButton* button : {source, target}) {
      SetWindowText(button->window, Translate("None"));
      button->SetChecked(0);
      button->SetEnabled(false);
    }
    distance->SetEnabled(false);
    return;
  }
  const int from = Db(scene).Get<int>(LITE, choice.light, LITE_RAYSRC, choice.ray);
  const int to = Db(scene).Get<int>(LITE, choice.light, LITE_RAYDST, choice.ray);
  SetWindowText(source->window, TrackerText(scene, from));
  // A ray with the same tracker at both ends is shown as a highlight. The test for to >= 0 keeps a
  // new ray, whose ends are both -1, from being taken for one; it reads "None" twice.
  SetWindowText(target->window, to >= 0 && to == from ? Translate("(highlight)") : TrackerText(scene, to));
  source->SetEnabled(true);
  target->SetEnabled(true);
  // The pressed look follows g_pickMode, not the button's own toggle, so when a pick moves from
  // source to target the next refresh moves the pressed button too.
  source->SetChecked(g_pickMode == LightPick::Source ? 1 : 0);
  target->SetChecked(g_pickMode == LightPick::Target ? 1 : 0);
  distance->SetEnabled(true);
  distance->SetValue(std::clamp(Db(scene).Get<double>(LITE, choice.light, LITE_RAYDIST, choice.ray), -kHuge, kHuge));
}

// Rebuilds every control from the scene and keeps nothing between calls, so it can follow any
// change, including an undo. It makes no change to the scene.
void LightPanelRefresh(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const LightChoice choice = SelectedLight(scene);
  if (Boxer* list = Boxer::Find(panel, IDC_LITE_LIST)) {
    // The list is refilled in index order, so an entry's position is the light's index; the
    // selection command relies on that. With no light chosen the current entry is -1.
    list->Clear();
    for (int light = 0; light < db.Count(LITE); ++light) list->AddItem(db.GetS(LITE, light, LITE_NAME));
    list->SetCurrent(choice.light);
  }
  CheckBox* far = Widget::Find<CheckBox>(panel, IDC_LITE_FARAWAY);
  far->SetEnabled(choice.Has());
  // Every kind except omni counts as far away here, while ticking the box stores the directional
  // kind.
  far->SetChecked(choice.Has() && db.Get<int>(LITE, choice.light, LITE_KIND) != LITE_KIND_OMNI);
  Swatch* swatch = Swatch::Find(panel, IDC_LITE_COLOR);
  swatch->SetEnabled(choice.Has());
  swatch->readOnly = !choice.Has();
  swatch->SetBackgroundColor(choice.Has() ? LightColor(scene, choice.light)
                                          : Color{kNoLightGrey, kNoLightGrey, kNoLightGrey, 1});
  // With no light this is -1, which equals none of the button positions, so all three end up
  // unchecked.
  const int timing = choice.Has() ? db.Get<int>(LITE, choice.light, LITE_TIMODE) : -1;
  for (int mode = 0; mode < int(kTimingButtons.size()); ++mode) {
    CheckBox* button = Widget::Find<CheckBox>(panel, kTimingButtons[mode]);
    button->SetEnabled(choice.Has());
    button->SetChecked(mode == timing);
  }
  // Rays are counted from 1 for the user: ray 0 of three reads 1/3. With three rays and none
  // selected it reads None(3), and with no rays, or no light, plain None.
  std::string number = Translate("None");
  if (choice.HasRay()) {
    number = std::to_string(choice.ray + 1) + "/" + std::to_string(RayCount(scene, choice.light));
  } else if (choice.Has() && RayCount(scene, choice.light) > 0) {
    number = StringPrintf(Translate("None(%d)").c_str(), RayCount(scene, choice.light));
  }
  SetDlgItemStr(panel, IDC_LITE_RAYNUM, number);
  // Delete light, the ray buttons and Delete ray stay enabled; without a light or ray they change nothing.
  ShowRay(scene, panel, choice);
}

/// The ray that "<" (step -1) or ">" (step +1) goes to: from none, "<" goes to the last ray and ">" to the first.
int SteppedRay(int ray, int count, int step) {
  // With no rays the answer is -1, which selects the light alone.
  if (count == 0) return -1;
  // Testing below 1 covers both the first ray and none: with three rays, 0 and -1 both go to 2,
  // while 2 goes to 1.
  if (step < 0) return ray < 1 ? count - 1 : ray - 1;
  if (ray < 0) return 0;
  // The last ray wraps round to the first: with three rays, 1 goes to 2 and 2 goes to 0.
  return ray < count - 1 ? ray + 1 : 0;
}

// A ray is one index across three parallel arrays: source, target and distance. They must grow
// together, or the same index would mean different rays. Inserting at the old count appends. The
// caller holds the transaction, so the inserts, the first values and the selection undo together.
void AddRay(MrvI& scene, const LightChoice& choice) {
  Scene& db = Db(scene);
  const int count = RayCount(scene, choice.light);
  db.Insert(1, LITE, choice.light, LITE_RAYSRC, count);
  db.Insert(1, LITE, choice.light, LITE_RAYDST, count);
  db.Insert(1, LITE, choice.light, LITE_RAYDIST, count);
  // -1 stands for no tracker yet; the picks that follow fill in both ends.
  db.Put(-1, LITE, choice.light, LITE_RAYSRC, count);
  db.Put(-1, LITE, choice.light, LITE_RAYDST, count);
  db.Put(0.0, LITE, choice.light, LITE_RAYDIST, count);
  // The old count is the new ray's index. Selecting it is what makes the next picked trackers land
  // on this ray.
  SelectLight(scene, choice.light, count);
}

/// Lock solves the light over the whole shot once and keeps that place; an unsolvable light keeps the stored one.
void LockLight(MrvI& scene, int light) {
  Scene& db = Db(scene);
  // SolveLight runs while the mode reads All. Lock is stored only after the place has been worked
  // out, and the position is written last.
  db.Put(LITE_TIMODE_ALL, LITE, light, LITE_TIMODE);
  const Vector place = Lights(scene).SolveLight(light, -1).value_or(db.Get<Vector>(LITE, light, LITE_POS));
  db.Put(LITE_TIMODE_LOCK, LITE, light, LITE_TIMODE);
  db.Put(place, LITE, light, LITE_POS);
}

void SetColor(MrvI& scene, int light, const Color& color) {
  // Truncated, not rounded, as the colour has always been stored.
  const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
  // Each channel is scaled and then clamped: 0.5 gives 127, 1.2 gives 306 and so 255, and -0.1
  // gives -25 and so 0.
  const PackedColor packed = PackColor(byte(color.r), byte(color.g), byte(color.b));
  if (Lights(scene).HasLightIllumKeys(light))
    Lights(scene).SetLightIllumKeyRGB(light, Focus(scene).CurrentFrame(), packed);
  else
    Db(scene).Put(int(packed), LITE, light, LITE_COLOR);
}

void RenameLight(MrvI& scene, HWND panel, const LightChoice& choice) {
  const Boxer* list = Boxer::Find(panel, IDC_LITE_LIST);
  if (!list || !choice.Has()) return;
  // Names are cut to 256 bytes before the comparison, so the text compared is the text that would
  // be stored.
  const std::string name = list->text.substr(0, 256);
  // An unchanged name must leave without opening a step, or text that merely matches the stored
  // name would add to the undo history.
  if (name == Db(scene).GetS(LITE, choice.light, LITE_NAME)) return;
  // A name typed letter by letter is one step.
  // The step is reopened by the name it was accepted under, which is in the interface language.
  const std::string step = "Change light name"_tr;
  Db(scene).Continue(step);
  Lights(scene).SetLightName(choice.light, name);
  Db(scene).Accept(step);
  // The name changed: the panel refreshes itself, its list refilled with the new name on the box's face, and the
  // rest of the program is told with the name-change flag.
  LightPanelRefresh(scene, panel);
  Windows(scene).RedrawAll(REDRAW_SKIP_PANEL);
}

/// The commands that need a selected light (and, for Delete ray, a ray), as one undo step each.
bool EditLight(MrvI& scene, HWND panel, int id, const LightChoice& choice) {
  // False tells the caller that nothing was handled. RunCommand uses it to skip the redraw for
  // most commands.
  if (!choice.Has()) return false;
  const int light = choice.light;
  // Wraps one change in Begin and Accept, so everything the callback does is undone together. The
  // callback runs before this returns, which is why the callers can capture locals by reference.
  const auto step = [&](const char* name, const std::function<void()>& change) {
    Db(scene).Begin();
    change();
    Db(scene).Accept(Translate(name));
  };
  switch (id) {
    case IDC_LITE_PREVRAY:
    case IDC_LITE_NEXTRAY: {
      const int ray = SteppedRay(choice.ray, RayCount(scene, light), id == IDC_LITE_PREVRAY ? -1 : 1);
      step(id == IDC_LITE_PREVRAY ? "Previous Ray" : "Next Ray", [&] { SelectLight(scene, light, ray); });
      return true;
    }
    case IDC_LITE_NEWRAY: step("New Ray", [&] { AddRay(scene, choice); }); return true;
    case IDC_LITE_DELRAY:
      if (!choice.HasRay()) return false;
      step("Kill Ray", [&] {
        Lights(scene).DeleteLightRay(light, choice.ray);
        // Once the ray is gone its index may name another ray or none, so the selection falls back
        // to the light alone.
        SelectLight(scene, light);
      });
      return true;
    case IDC_LITE_FARAWAY: {
      // The box holds its new state by the time the command arrives, so it is read as the wanted
      // value, not inverted.
      const bool far = Widget::Find<CheckBox>(panel, IDC_LITE_FARAWAY)->IsChecked();
      step("Change light type",
           [&] { Db(scene).Put(far ? LITE_KIND_DIRECTIONAL : LITE_KIND_OMNI, LITE, light, LITE_KIND); });
      return true;
    }
    case IDC_LITE_COLOR: {
      // The swatch already carries the chosen colour; it is read here before the step opens and
      // any refresh can overwrite it.
      const Color color = Swatch::Find(panel, IDC_LITE_COLOR)->GetBackgroundColor();
      step("Change light color", [&] { SetColor(scene, light, color); });
      return true;
    }
    case IDC_LITE_THIS:
    case IDC_LITE_ALL:
      step("Change light timing mode",
           [&] { Db(scene).Put(id == IDC_LITE_THIS ? LITE_TIMODE_THIS : LITE_TIMODE_ALL, LITE, light, LITE_TIMODE); });
      return true;
    case IDC_LITE_LOCK: step("Change light timing mode", [&] { LockLight(scene, light); }); return true;
    default: return false;
  }
}

// Handles each control's notification. A case that breaks goes on to redraw the whole program,
// this panel included; a case that returns has either done its own refresh or changed nothing. The
// selection is read once at the top, so the cases work from the state before their own change.
void RunCommand(MrvI& scene, HWND panel, int id, int code) {
  Scene& db = Db(scene);
  // Kept as the last command once the command is handled and reported done, as the main menu's commands are.
  struct LastCommand {
    int id;
    ~LastCommand() { SetLastCommandId(id); }
  } const last{id};
  // Declared after last, so it is destroyed first: the event is reported done before the command
  // is stored, on every way out of the function.
  const UIEventScope report(id, panel);
  const LightChoice choice = SelectedLight(scene);
  switch (id) {
    case IDC_LITE_NEW:
      db.Begin();
      // The new light is selected without a ray, since the ray argument defaults to -1.
      SelectLight(scene, Lights(scene).NewLight());
      LogUsageEvent("CreateLight");
      db.Accept("Add Light"_tr);
      break;
    case IDC_LITE_DELETE:
      // The step is recorded even without a light, as it always has been.
      db.Begin();
      if (choice.Has()) {
        DeleteItem(scene, LITE, choice.light);
        // The selection moves to the light before the deleted one: after light 2 goes, light 1 is
        // selected. Deleting light 0 gives -1 and clears the selection.
        SelectLight(scene, choice.light - 1);
      }
      db.Accept("Kill Light"_tr);
      break;
    case IDC_LITE_SOURCE:
    case IDC_LITE_TARGET: {
      // The buttons toggle themselves, so checked is already the new state. Pressing one replaces
      // the mode of the other, and releasing the active one ends picking. No scene data changes,
      // so no undo step is opened.
      const bool pressed = PushButton::Find(panel, id)->checked != 0;
      g_pickMode = !pressed ? LightPick::None : id == IDC_LITE_SOURCE ? LightPick::Source : LightPick::Target;
      break;
    }
    case IDC_LITE_LIST:
      // Typing in the box renames the light, and opening the list refills it first. Both refresh
      // the panel themselves where needed and return; other notifications except a new selection
      // are ignored.
      if (code == CBN_EDITCHANGE) return RenameLight(scene, panel, choice);
      if (code == CBN_DROPDOWN) return LightPanelRefresh(scene, panel);
      if (code != CBN_SELCHANGE) return;
      db.Begin();
      SelectLight(scene, Boxer::Find(panel, IDC_LITE_LIST)->current);
      db.Accept("Select light"_tr);
      break;
    case IDC_LITE_NEWRAY:
      EditLight(scene, panel, id, choice);
      // A new ray has no trackers, so picking starts at its source, and PickLightRayTracker then
      // moves on to the target.
      g_pickMode = LightPick::Source;
      break;
    case IDC_LITE_PREVRAY:
    case IDC_LITE_NEXTRAY:
    case IDC_LITE_DELRAY:
      // These refresh everything even when there was nothing to step through or delete.
      EditLight(scene, panel, id, choice);
      break;
    case IDC_LITE_COLOR:
      // Notifications other than a colour change are dropped, so they make no undo step and cause
      // no redraw.
      if (code != Swatch::kColorChanged || !EditLight(scene, panel, id, choice)) return;
      break;
    default:
      if (!EditLight(scene, panel, id, choice)) return;
      break;
  }
  Windows(scene).RedrawAll();
}

void ConnectDistanceSpinner(LightPanelState& state, HWND panel) {
  Spinner* spinner = Spinner::Find(panel, IDC_LITE_DISTANCE);
  MrvI& scene = state.scene;
  // Looks up the selected ray at each write instead of remembering it from when the panel opened.
  // The handlers below hold a copy of this lambda, because they run long after this function has
  // returned.
  const auto write = [&scene](double value) {
    const LightChoice choice = SelectedLight(scene);
    if (choice.HasRay()) Db(scene).Put(value, LITE, choice.light, LITE_RAYDIST, choice.ray);
  };
  // Without a ray nothing is opened and dragging stays 0, so the release or cancel that follows
  // does nothing. With one, the outer transaction covers the whole drag and the inner one holds
  // the latest value.
  Connect(spinner, &Spinner::Pressed, [&state, &scene] {
    if (!SelectedLight(scene).HasRay()) return;
    state.dragging = IDC_LITE_DISTANCE;
    Db(scene).Begin();
    Db(scene).SubStart();
  });
  // A drag keeps one pending change: each new value replaces the last, and the release makes it one step.
  Connect(spinner, &Spinner::ValueChanged, [&state, &scene, write](double value, bool) {
    if (!SelectedLight(scene).HasRay()) return;
    if (state.dragging) {
      // Takes back the previous value before writing the next: a drag through 1.0, 1.2 and 1.5
      // leaves only the change to 1.5 pending.
      Db(scene).SubCancel();
      Db(scene).SubStart();
      write(value);
    } else {
      // A change that comes without a drag is a complete undo step of its own.
      Db(scene).Begin();
      write(value);
      Db(scene).Accept("Distance to Light"_tr);
    }
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Released, [&state, &scene] {
    // Clearing the flag as it is tested means that only the first release or cancel closes the
    // transaction opened by the press.
    if (!std::exchange(state.dragging, 0)) return;
    Db(scene).Accept("Distance to Light"_tr);
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Cancelled, [&state, &scene, panel] {
    if (!std::exchange(state.dragging, 0)) return;
    Db(scene).Cancel();
    // The scene is back at the distance from before the drag, so the spinner has to be refilled
    // from it.
    LightPanelRefresh(scene, panel);
    Windows(scene).RedrawAll();
  });
}

void OpenPanel(LightPanelState& state, HWND panel) {
  MrvI& scene = state.scene;
  const int object = Focus(scene).ActiveObject();
  // Scales the spinner's step to the scene: a world size of 200 gives steps of 1, and with no
  // active object the size counts as 1 and the step is 0.005.
  const double world =
      object >= 0 && object < Db(scene).Count(OBJECT) ? Db(scene).Get<double>(OBJECT, object, OBJ_WLDSZ) : 1;
  Spinner::Find(panel, IDC_LITE_DISTANCE)
      ->Setup(Spinner::eReal, false, -kHuge, 0, kHuge, kDistanceStepOfWorld * world)
      ->SetDecimals(3);
  // Without toggling the buttons would not stay pressed, and RunCommand reads that state to turn
  // picking on or off.
  for (const int id : {IDC_LITE_SOURCE, IDC_LITE_TARGET}) PushButton::Find(panel, id)->SetToggles();
  // Makes the light's name editable in the box, which is what sends the edit notifications
  // RenameLight answers.
  if (Boxer* list = Boxer::Find(panel, IDC_LITE_LIST)) list->editable = true;
  ConnectDistanceSpinner(state, panel);
  SetDialogToolTips(kLightPanelTips, panel);
  LightPanelRefresh(scene, panel);
  ReportUIEvent(IDD_LIGHT, panel, UIEventType::DialogOpened);
}

INT_PTR LightPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = new LightPanelState{*reinterpret_cast<MrvI*>(lParam)};
    // Stored before the controls are set up, so a message they cause in the meantime already finds
    // its state.
    SetWindowLongPtr(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    open_adjust(panel, IDD_LIGHT);
    OpenPanel(*state, panel);
    return 1;
  }
  // Null before WM_INITDIALOG and after WM_DESTROY; such messages are left to the default
  // handling.
  LightPanelState* state = StateOf(panel);
  if (!state) return 0;
  switch (message) {
    case kMsgRefresh:
      // A refresh message with its lowest bit set is accepted but leaves the controls as they are.
      if (!(wParam & 1)) LightPanelRefresh(state->scene, panel);
      return 1;
    case WM_DESTROY:
      // Picking ends with the panel; otherwise picked trackers would go on changing the ray with
      // no button to show it or turn it off.
      g_pickMode = LightPick::None;
      // A panel destroyed in the middle of a drag still holds an open transaction. It is cancelled
      // while the state, which knows the scene, still exists.
      if (state->dragging) Db(state->scene).Cancel();
      // Cleared before the delete, so a message that arrives later finds null and not freed
      // memory.
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      delete state;
      return 0;
    case WM_COMMAND: RunCommand(state->scene, panel, LOWORD(wParam), HIWORD(wParam)); return 1;
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}

/// The names keys know the panel's buttons by; a key given one clicks it while the panel is open.
void RegisterLightPanelKeys() {
  SetViewKeyActions("Light", {{"Light/New light", IDC_LITE_NEW, PANEL_LIGHTS},
                              {"Light/Delete light", IDC_LITE_DELETE, PANEL_LIGHTS},
                              {"Light/New ray", IDC_LITE_NEWRAY, PANEL_LIGHTS},
                              {"Light/Delete ray", IDC_LITE_DELRAY, PANEL_LIGHTS},
                              {"Light/Previous ray", IDC_LITE_PREVRAY, PANEL_LIGHTS},
                              {"Light/Next ray", IDC_LITE_NEXTRAY, PANEL_LIGHTS},
                              {"Light/Ray source", IDC_LITE_SOURCE, PANEL_LIGHTS},
                              {"Light/Ray target", IDC_LITE_TARGET, PANEL_LIGHTS}});
}
// A namespace-scope object, so it is constructed with the program's other globals, and no call
// from the panel's own code is needed.
const Feature kLightPanelKeys(RegisterLightPanelKeys);

}  // namespace

// The scene travels as the dialog's parameter and the panel keeps a reference to it, so the scene
// must outlive the window.
HWND CreateLightPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kLightPanel, host, LightPanelProc, reinterpret_cast<LPARAM>(&scene));
}

void RefreshLightPanel(MrvI& scene, HWND panel) { LightPanelRefresh(scene, panel); }

LightPick LightPickMode() { return g_pickMode; }

// Writes the picked tracker into the selected ray's source or target; with no ray, or picking off,
// it does nothing. Unlike the button commands it opens no transaction and redraws nothing itself.
void PickLightRayTracker(MrvI& scene, int tracker) {
  const LightChoice choice = SelectedLight(scene);
  if (!choice.HasRay() || g_pickMode == LightPick::None) return;
  Db(scene).Put(tracker, LITE, choice.light, g_pickMode == LightPick::Source ? LITE_RAYSRC : LITE_RAYDST, choice.ray);
  // Picking runs from source to target and then stops, so two picks complete a new ray. Starting
  // with the Target button takes a single pick.
  g_pickMode = g_pickMode == LightPick::Target ? LightPick::None : LightPick::Target;
}
