// What the camera view's tooltip says about the point under the resting pointer: a note, a tracker or another item
// that a click would select, or in peel mode a feature's trail.

#include <cstdio>
#include <optional>
#include <string>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/platform/window.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/constraints/cns_draw.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/camera/cam_gl_tip.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/constraint_drawing.h"
#include "ui/gl/gl_palette.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/selection_text.h"
#include "ui/gl/view_surface.h"
#include "ui/window/main_window.h"
#include "widgets/tooltip_provider.h"

/// The tracker's name and the part of the planar tracker under the window point, nothing when the point misses it
/// (defined with the planar tools).
std::optional<std::string> PlanarPartTip(const CamView& view, const MvPoint& at, int tracker, int frame);

namespace {

// An icon's cell at double density; the half picture's are half that.
constexpr IPoint kCamIconCell{42, 64};

// The result is cut off at 511 characters, because snprintf truncates to the buffer. Values go
// through C varargs, so a std::string has to be passed as its c_str().
std::string Format(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Vertices above the handle are control points and are numbered one below their index, so vertex 5
// reads "Point 4". A vertex below both special ones, such as the -1 that TipAt starts with, gives
// the bare spline name.
std::string RotoTip(const MrvI& scene, int spline, int vertex) {
  const std::string name = Db(scene).GetS(SPLINE, spline, SPLINE_NAME);
  std::string text = vertex == kSplineCentre   ? Format("%s Origin", name.c_str())
                     : vertex == kSplineHandle ? Format("%s Scale/Rotate", name.c_str())
                     : vertex > kSplineHandle  ? Format("%s Point %d", name.c_str(), vertex - 1)
                                               : name;
  // A negative object index means the spline belongs to no object, so the index must be tested
  // before it is used to look up a name.
  const int object = Db(scene).Get<int>(SPLINE, spline, SPLINE_OBJ);
  text += object >= 0 ? " (" + Objects(scene).GetObjName(object) + ")" : std::string(" (Garbage)");
  if (vertex == kSplineCentre) text += ". Click to deselect all control points.";
  return text;
}

/// Holds the view's tips; the view passes it every message.
class CamViewTip final : public TTipBase {
 public:
  // Keeps a reference, not a copy, so the view must outlive this object.
  explicit CamViewTip(CamView& view) : view_(view) {}
  bool TipAt(HWND, IPoint point, std::string& text) override {
    return view_.TipAt({double(point.x), double(point.y)}, text);
  }
  /// The kind of the view's last tip: 86 or 87 over a tracker, else 73.
  int TipCode() const override { return view_.TipKind(); }

 private:
  CamView& view_;
};

}  // namespace

std::unique_ptr<TTipBase> MakeCamViewTip(CamView& view) { return std::make_unique<CamViewTip>(view); }

// The callback leads to the same CamView::TipAt that CamViewTip uses, so both kinds of tooltip
// follow one set of rules. It captures the view by reference, and the view must therefore outlive
// the holder.
CamGLttipHolder::CamGLttipHolder(CamView& view, const GLFont* font, IPoint clientSize)
    : GLViewTipHolder(
          view.hwnd,
          [&view](HWND, IPoint at, std::string& text) {
            return view.TipAt({double(at.x), double(at.y)}, text);
          },
          font, clientSize) {}

// Returns null unless both bitmaps can be read, so callers must be ready for a view without icons.
std::unique_ptr<GLIconSheet> MakeCamIconSheet(int largeIcons) {
  // The view's strip of 18 icons, at double density with its single-density companion.
  const std::string folder = MakePath(GetResourcesFolder(), "icons");
  const std::optional<std::string> strip = ReadWholeFile(MakePath(folder, "camview_icons_2x.bmp"));
  const std::optional<std::string> half = ReadWholeFile(MakePath(folder, "camview_icons_1x.bmp"));
  if (!strip || !half) return nullptr;
  auto sheet = std::make_unique<GLIconSheet>();
  // The size flag is used as a shift count: 0 keeps the 42 by 64 cell and 1 doubles it to 84 by
  // 128.
  sheet->LoadBmp(*strip, {kCamIconCell.x << largeIcons, kCamIconCell.y << largeIcons}, *half);
  return sheet;
}

// Builds the view's OpenGL state in dependency order: the surface, then its context, then the
// font, icons and tip holder that rely on them. If the surface turns out not to be OpenGL, it is
// dropped and the other members are left as they were.
void CamGLSetup(CamView& view, HWND window) {
  view.surface_ = std::make_unique<ViewSurface>(window, true, GLFormat{.depthBits = 32, .alphaBits = 8});
  if (!view.surface_->IsOpenGL()) {
    view.surface_.reset();
    return;
  }
  view.glView = view.surface_->View();
  // GL calls act on the thread's current context, so this has to come before the view state is set
  // up.
  view.surface_->MakeCurrent();
  SetUpGLViewState(UiColor::CamVuCameraViewBackground);
  view.glFont = view.surface_->Font();
  view.glIcons = MakeCamIconSheet(view.largeIcons);
  const RECT client = GetClientRect(window);
  auto holder = std::make_unique<CamGLttipHolder>(view, view.glFont,
                                                  IPoint{client.right - client.left, client.bottom - client.top});
  // The raw pointer is taken before ownership moves to glTipOwner_ below. Moving a unique_ptr
  // leaves the object where it is, so glTip stays valid until the owner is reset.
  view.glTip = holder.get();
  // The holder is made here and not by a window message, so it is handed WM_CREATE directly.
  // CamGLTeardown sends the matching WM_DESTROY.
  OGLTip::TTipHandler(holder.get(), window, WM_CREATE, 0, 0);
  view.glTipOwner_ = std::move(holder);
}

// Undoes CamGLSetup in reverse. The tip holder gets its WM_DESTROY while it still exists, and goes
// before the surface whose font it was given.
void CamGLTeardown(CamView& view, HWND window) {
  OGLTip::TTipHandler(view.glTip, window, WM_DESTROY, 0, 0);
  view.glTipOwner_.reset();
  // TipAt writes the tip kind through this pointer whenever it is not null, so it must not outlast
  // the holder.
  view.glTip = nullptr;
  // Made current again so that any GL objects released with the icons and the surface are released
  // in this view's own context.
  if (view.surface_) view.surface_->MakeCurrent();
  view.glFont = nullptr;
  view.glIcons.reset();
  view.surface_.reset();
  view.glView = nullptr;
}

// Tries the candidates in a fixed order, and the first hit supplies the text: toolbar, note,
// constraint, item or tracker, roto spline, then trail. Returning false means no tip.
bool CamView::TipAt(const MvPoint& window, std::string& text) {
  // The OpenGL tip holder keeps the same kind.
  const auto setKind = [this](int kind) {
    tipKind = kind;
    if (glTip) glTip->tipKind = kind;
  };
  // Reset on each call, so a kind left from an earlier tracker does not stick when the pointer
  // moves to something else.
  setKind(kTipOther);
  if (toolbars)
    if (std::optional<std::string> tip = toolbars->set.TipText({int(window.x), int(window.y)})) {
      text = std::move(*tip);
      return true;
    }
  const int frame = Frame();
  if (const int note = NoteAt(*this, window, frame); note >= 0) {
    text = NoteTipText(scene, note);
    return true;
  }
  // A constraint's tip wins over the items drawn with it.
  if (objectIndex >= 0 && objectIndex < Db(scene).Count(OBJECT))
    if (const int constraint =
            AdvCnsCamvuTst(scene, {CamViewMap(*this), frame, Objects(scene).GetObjCamera(objectIndex)}, window)
                .FindHit();
        constraint >= 0) {
      text = ConstraintTip(scene, constraint);
      return true;
    }
  const ThingPtr thing = ThingAt(*this, window);
  // A null result falls through to the spline and trail tests below, since those are looked up
  // separately from ThingAt.
  if (thing && thing->Kind() != THING_TRACKER) {
    text = thing->GetName();
    return true;
  }
  if (const int tracker = thing ? thing->Index() : -1; tracker >= 0) {
    // A tracker linked to a blip, index 0 included, counts as automatic. The kind is set before
    // the test below, so it still reports a tracker when the text is withheld.
    setKind(Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0 ? kTipAutomaticTracker : kTipTracker);
    // The artist tracking the one selected tracker by hand doesn't want its tip in the way.
    const std::vector<int> selected = Trackers(scene).SelectedTrackers();
    // All the conditions must hold, so a finished tracker or one of several selected still gets
    // its tip. Returning here also keeps a spline or trail under the tracker from showing a tip
    // instead.
    if (WindowState(scene).panelWindows[PANEL_TRACKER] && PrefBool(Pref::noTTipTracking) && selected.size() == 1 &&
        selected[0] == tracker && !Db(scene).Get<int>(TRACKER, tracker, TRACKER_DONE))
      return false;
    const int type = Trackers(scene).GetTkType(tracker);
    // For these two types the tip names the part under the pointer, and falls back to the
    // tracker's name when the point misses every part.
    text = type == TKTYPE_PLANAR || type == TKTYPE_TEVRA
               ? PlanarPartTip(*this, window, tracker, frame).value_or(Trackers(scene).GetTkName(tracker))
               : DescribeTracker(scene, tracker, frame);
    return true;
  }
  // Splines answer only in the active object's view with the roto panel current and splines
  // displayed; otherwise the search goes on to the trails.
  if (objectIndex == Focus(scene).ActiveObject() && UiState(scene).primaryPanel == PANEL_ROTO &&
      (UiState(scene).view_flags & VIEW_SPLINES)) {
    int vertex = -1;
    double parameter = 0;
    if (const int spline = HitTestRotoSpline(*this, window, &vertex, &parameter); spline >= 0) {
      text = RotoTip(scene, spline, vertex);
      return true;
    }
  }
  // Trails come last, so in peel mode an item or tracker at the same point still wins.
  if (UiState(scene).peel_mode) {
    const int blip = BlipAt(*this, window, shotIndex, frame);
    if (blip < 0) return false;
    text = Format("Trail of %d frames", BlipTrailLength(scene, shotIndex, frame, blip, -1));
    return true;
  }
  return false;
}
