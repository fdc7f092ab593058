/*
 * Shows the display flags and colour of the current selection in the panel's check boxes and
 * swatch, and writes the swatch's colour back to that selection. Both directions try the selected
 * meshes first, then the selected trackers, then the one item that MakeSelectionThing gives. The
 * caller passes the meshes; trackers and the item are looked up again on each call, so nothing is
 * held between calls. Trackers and lights with an animated colour are read and keyed at the
 * focus's current frame, and the others use their own fixed colour.
 */
#include "ui/mesh/xyz_display.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/language/language.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/swatch.h"

namespace {

// Bits of MESH_SHADOW.
constexpr int kCatchShadows = 1, kCastShadows = 2;
// What the swatch shows for meshes of differing colours, or for nothing.
constexpr PackedColor kMixedColor = 0x404040;
// Trackers of differing colours.
constexpr PackedColor kMixedTrackers = 0x818283;

// A disabled box is shown unchecked whatever `checked` says.
void ShowCheck(HWND panel, int id, bool enabled, bool checked) {
  CheckBox* box = Widget::Find<CheckBox>(panel, id);
  box->SetEnabled(enabled);
  box->SetChecked(enabled && checked);
}

/// The light that the selection is, or -1.
int SelectedLight(const Thing* thing) { return thing && thing->Kind() == THING_LIGHT ? thing->ItemNumber() : -1; }

// SetXyzSelectionColor makes the same TkIsIlluminated test, so the colour shown is the one an edit
// would replace.
PackedColor TrackerShownColor(const MrvI& scene, int tracker, int frame) {
  const TrackerAccess& trackers = Trackers(scene);
  if (!trackers.TkIsIlluminated(tracker)) return trackers.GetTkColor(tracker);
  const Vector rgb = trackers.GetTkIllumination(tracker, frame);
  return Color{float(rgb.x), float(rgb.y), float(rgb.z), 1}.Packed();
}

PackedColor LightShownColor(const MrvI& scene, int light, int frame) {
  return Lights(scene).HasLightIllumKeys(light) ? Lights(scene).GetLightIllumRGB(light, frame)
                                                : PackedColor(Db(scene).Get<int>(LITE, light, LITE_COLOR));
}

/// The common value of `of` over the items, or `mixed` where they differ.
PackedColor Common(const std::vector<int>& items, PackedColor mixed, const std::function<PackedColor(int)>& of) {
  // An optional marks "no item yet", so every colour value, 0 included, can be the shared one.
  std::optional<PackedColor> shared;
  for (const int item : items) {
    const PackedColor color = of(item);
    if (shared && *shared != color) return mixed;
    shared = color;
  }
  // An empty list ends here with no shared colour and gives `mixed`.
  return shared.value_or(mixed);
}

}  // namespace

// `keepDisabled` has no effect while meshes are selected. Without meshes it skips the Cast box
// even for a light, so it should be set only when nothing is selected.
void RefreshXyzDisplay(MrvI& scene, HWND panel, const std::vector<int>& meshes, bool keepDisabled) {
  const Scene& db = Db(scene);
  const int frame = Focus(scene).CurrentFrame();
  Swatch* swatch = Swatch::Find(panel, IDC_3D_SWATCH);
  const auto showSwatch = [&](bool enabled, PackedColor color) {
    swatch->SetEnabled(enabled);
    swatch->readOnly = !enabled;
    swatch->SetBackgroundColor(Color::FromPacked(color));
  };
  if (!meshes.empty()) {
    // The boxes follow the first mesh even where the others differ; only the colour is compared
    // over all of them.
    const int first = meshes.front();
    ShowCheck(panel, IDC_3D_SHOW, true, db.Get<int>(MESH, first, MESH_SHOW) != 0);
    // The two shadow boxes share one attribute: 3 checks both, 2 only Cast, 1 only Catch.
    ShowCheck(panel, IDC_3D_CAST, true, (db.Get<int>(MESH, first, MESH_SHADOW) & kCastShadows) != 0);
    ShowCheck(panel, IDC_3D_RECV, true, (db.Get<int>(MESH, first, MESH_SHADOW) & kCatchShadows) != 0);
    ShowCheck(panel, IDC_3D_BACK, true, db.Get<int>(MESH, first, MESH_BACKF) != 0);
    ShowCheck(panel, IDC_3D_INVERT, true, db.Get<int>(MESH, first, MESH_NORI) != 0);
    // The far flag counts only for a mesh with a parent, so a flag left on an unparented mesh
    // shows unchecked.
    ShowCheck(panel, IDC_3D_FARMESH, true,
              db.Get<int>(MESH, first, MESH_PARENT) >= 0 && db.Get<int>(MESH, first, MESH_ISFAR) != 0);
    showSwatch(true, Common(meshes, kMixedColor, [&](int mesh) { return GetMeshDrawColor(scene, mesh, frame); }));
    return;
  }
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  const ThingPtr thing = MakeSelectionThing(scene, true);
  if (!trackers.empty())
    ShowCheck(panel, IDC_3D_SHOW, true, db.Get<int>(TRACKER, trackers.front(), TRACKER_SHOWN) != 0);
  else
    ShowCheck(panel, IDC_3D_SHOW, thing && thing->Can(TC_HIDE), thing && !thing->IsHidden());
  const int light = SelectedLight(thing.get());
  if (!keepDisabled) {
    // Testing `light >= 0` first keeps -1 from being used as an index into the lights.
    ShowCheck(panel, IDC_3D_CAST, light >= 0, light >= 0 && db.Get<int>(LITE, light, LITE_SHADOWS) != 0);
    for (const int id : {IDC_3D_RECV, IDC_3D_BACK, IDC_3D_INVERT, IDC_3D_FARMESH}) ShowCheck(panel, id, false, false);
  }
  // With trackers selected, this item still decides whether the swatch is enabled, while the
  // trackers supply its colour.
  const bool colours = thing && thing->Can(TC_COLOR);
  if (!trackers.empty())
    showSwatch(colours,
               Common(trackers, kMixedTrackers, [&](int tracker) { return TrackerShownColor(scene, tracker, frame); }));
  else if (light >= 0)
    showSwatch(colours, LightShownColor(scene, light, frame));
  else if (colours)
    showSwatch(true, thing->GetColor());
  else if (keepDisabled)
    swatch->SetBackgroundColor(Color::FromPacked(kMixedColor));
  else
    showSwatch(false, kMixedColor);
}

void SetXyzSelectionColor(MrvI& scene, HWND panel, const std::vector<int>& meshes) {
  const Color chosen = Swatch::Find(panel, IDC_3D_SWATCH)->GetBackgroundColor();
  // Each component times 255, truncated.
  const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
  // A component of 0.5 gives 127.5 and is stored as 127; 1.2 gives 306 and is held at 255.
  const PackedColor packed = PackColor(byte(chosen.r), byte(chosen.g), byte(chosen.b));
  // Keys take the colour read back from its packed form, so a keyed item and a fixed one get the
  // same rounded colour.
  const Color bytes = Color::FromPacked(packed);
  const Vector rgb{bytes.r, bytes.g, bytes.b};
  const int frame = Focus(scene).CurrentFrame();
  // Trackers are fetched only without meshes, and the item only without either, so just one of the
  // three edits below has work to do.
  const std::vector<int> trackers = meshes.empty() ? Trackers(scene).SelectedTrackers() : std::vector<int>{};
  const ThingPtr thing = meshes.empty() && trackers.empty() ? MakeSelectionThing(scene, true) : nullptr;
  // This return has to come before Begin, or the transaction would stay open with no Accept.
  if (meshes.empty() && trackers.empty() && !(thing && thing->Can(TC_COLOR))) return;
  Db(scene).Begin();
  // What has an animated colour is keyed at the frame; the rest takes the colour as its own.
  for (const int mesh : meshes) {
    if (IsMeshIlluminated(scene, mesh))
      SetMeshIlluminationKey(scene, mesh, frame, rgb);
    else
      Db(scene).Put(int(packed), MESH, mesh, MESH_COLOR);
  }
  for (const int tracker : trackers) {
    if (Trackers(scene).TkIsIlluminated(tracker))
      Trackers(scene).SetTkIlluminationKey(tracker, frame, rgb);
    else
      Trackers(scene).SetTkColor(tracker, packed);
  }
  if (thing) {
    // A light is handled apart from SetColor because its colour may be keyed; its key takes the
    // packed colour, unlike those of meshes and trackers.
    if (const int light = SelectedLight(thing.get()); light < 0)
      thing->SetColor(packed);
    else if (Lights(scene).HasLightIllumKeys(light))
      Lights(scene).SetLightIllumKeyRGB(light, frame, packed);
    else
      Db(scene).Put(int(packed), LITE, light, LITE_COLOR);
  }
  Db(scene).Accept(Translate("Set Color"));
}
