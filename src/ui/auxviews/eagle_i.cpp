// The tracker tile view's life: its windows, settings, layout, tracker list and scrolling.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/os/assertion.h"
#include "core/platform/cascade_placement.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/sizing_edges.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/preset_undo.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/auxviews/eagle_i_view.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/picture_texture.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/view_class.h"

namespace {

/// Repaint at once; may be posted from other threads.
constexpr UINT kMsgRepaintNow = 3857;
// Instances 0 to 3 belong to the panes, so floating views are numbered from 4. The number is both
// the bit in the mask and the key under which the view's settings are stored.
constexpr int kFirstFloatingInstance = 4, kLastInstance = 9;
/// Repaints strobing tiles.
constexpr int kAnimationMilliseconds = 50;

/// Bit `instance` is set while a view of that instance exists.
uint64_t& InstanceMask() {
  static uint64_t mask = 0;
  return mask;
}

/// The wheel's part step, shared by every tile view: turns spread over two views add up.
WheelSteps& SharedWheel() {
  static WheelSteps wheel;
  return wheel;
}

// Gives the lowest number from 4 to 8 whose bit is clear: with 4 and 5 in use it gives 6. When all
// five are taken the answer is 9.
int FreeFloatingInstance() {
  for (int instance = kFirstFloatingInstance; instance < kLastInstance; ++instance)
    if (!(InstanceMask() & (uint64_t(1) << instance))) return instance;
  return kLastInstance;
}

/// Pane kinds take instances 0 to 3; their "spouses" setting starts as the instance.
int PaneInstance(PaneKind kind) {
  switch (kind) {
    case PaneKind::TilesOther: return 1;
    case PaneKind::TilesLeft: return 2;
    case PaneKind::TilesRight: return 3;
    default: return 0;
  }
}

}  // namespace

// The order of the body matters. The instance sets the default of `spouses` before ReadSettings
// uses it as a fallback, the settings say whether tiles are big before LoadTileSizes picks the
// sizes, and the surface must exist before EnsureTexture, which returns at once without one.
EagleI::EagleI(MrvI& scene, HWND parent, int instance)
    : Widget(kEagleIClass, parent, 0, parent ? nullptr : MainWindowOf(scene)),
      scene(scene),
      instance(instance),
      floating(!parent),
      timer_(window,
             [this] {
               // Frames on their way repaint the view when they arrive.
               if (strobingTiles > 0) RepaintNow();
             }),
      hoverTimer_(window, [this] { CheckThumbHover(); }),
      ghostTimer_(window, [this] {
        // Stopping first makes this a one-shot timer: one late repaint for each start, not a
        // repeating one.
        ghostTimer_.Stop();
        RepaintNow();
      }) {
  InstanceMask() |= uint64_t(1) << instance;
  spouses = instance >= 1 && instance <= 3 ? instance : 0;
  SetDescription("VovedIzove");
  ReadSettings();
  LoadTileSizes();
  surface_ = std::make_unique<ViewSurface>(window, UiState(scene).openGLCameraView);
  EnsureTexture(256, 256);
  fetcher_ = std::make_unique<TileFetcher>(window, kMsgRepaintNow);
  timer_.Start(kAnimationMilliseconds);
  if (PrefBool(Pref::menughost)) ghostTimer_.Start(kMenuGhostMilliseconds);
  // No tip while a drag is under way; the tip repaints the view when it goes.
  tip_ = std::make_unique<GLViewTipHolder>(
      window,
      [this](HWND, IPoint at, std::string& text) {
        if (dragMode_ != kNoDrag) return false;
        const std::optional<std::string> found = TipText(at);
        if (found) text = *found;
        return found.has_value();
      },
      nullptr, Size());
  // The window already exists when the tip holder is made, so the holder is handed its creation
  // message by hand.
  OGLTip::TTipHandler(tip_.get(), window, WM_CREATE, 0, 0);
}

EagleI::~EagleI() {
  // The reader may be reading a frame: it finishes that first.
  fetcher_.reset();
  timer_.Stop();
  hoverTimer_.Stop();
  ghostTimer_.Stop();
  if (registered_ && window) {
    const WFPUndoBase::Suppress quiet(PresetStore());
    VuCache::CloseView(window);
  }
  if (floating && window) RemoveFloatingWindow(scene, window);
  if (tileTexture) {
    // Deleting a GL texture acts on the current context, so this view's context is made current
    // first, and the surface that owns it goes only afterwards.
    surface_->MakeCurrent();
    DeletePictureTexture(tileTexture, textureWidth, textureHeight);
  }
  surface_.reset();
  // Frees the number for the next view. Until then FreeFloatingInstance passes over it.
  InstanceMask() &= ~(uint64_t(1) << instance);
}

void EagleI::ReadSettings() {
  // Opening a view writes to the preset store, and this keeps those writes out of its undo
  // history.
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  registered_ = VuCache::OpenView(edit, IDM_LAUNCH_EAGLEI, instance, floating, window);
  // A stored value out of its range, as an edited preset file may hold, keeps the default.
  const auto flag = [&](const char* name, bool fallback) {
    const int value = edit.GetInt(name, fallback);
    return value == 0 || value == 1 ? value != 0 : fallback;
  };
  // Only the lower bound can be applied now, as the tracker list that decides the upper one has
  // not been built. A stored -40 becomes 0.
  xOffset = std::max(0, edit.GetInt("xOffset", 0));
  yOffset = std::max(0, edit.GetInt("yOffset", 0));
  if (const int stored = edit.GetInt("spouses", spouses); stored >= 0 && stored <= 3) spouses = stored;
  showFom = flag("showFom", true);
  showErr = flag("showErr", true);
  bigTiles = flag("bigTiles", false);
  forceRow = flag("forceRow", false);
  edit.Commit();
}

void EagleI::SaveSettings() {
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  // With no stored state for this window there is nothing to write the settings into.
  if (!VuCache::SaveViewState(edit, window)) return;
  edit.SetInt("xOffset", xOffset);
  edit.SetInt("yOffset", yOffset);
  edit.SetInt("spouses", spouses);
  edit.SetInt("showFom", showFom);
  edit.SetInt("showErr", showErr);
  edit.SetInt("bigTiles", bigTiles);
  edit.SetInt("forceRow", forceRow);
}

void EagleI::LoadTileSizes() {
  // The leading `::` picks the free function, which the member of the same name would otherwise
  // hide. It reads the preferences for the current `bigTiles`, so this must run again whenever
  // that flag changes.
  const TileGrid sizes = ::LoadTileSizes(bigTiles);
  grid.tileWidth = sizes.tileWidth, grid.tileHeight = sizes.tileHeight;
  grid.cellWidth = sizes.cellWidth, grid.cellHeight = sizes.cellHeight;
  // Another cell width changes how many columns fit, so the columns are counted again at once.
  Layout();
}

void EagleI::EnsureTexture(int width, int height) {
  // A surface that does not draw with OpenGL gets no texture, and `tileTexture` stays as it is.
  if (!surface_ || !surface_->IsOpenGL()) return;
  surface_->MakeCurrent();
  EnsurePictureTexture(tileTexture, textureWidth, textureHeight, width, height);
}

void EagleI::Layout() {
  const IPoint size = Size();
  grid.clientWidth = size.x, grid.clientHeight = size.y;
  // The strip right of this x is the scroll bar. The mouse code compares against it to tell a
  // press on the bar from one on a tile.
  tileAreaWidth = size.x - kTileScrollWidth;
  columns = grid.Columns();
}

// Recomputes everything that depends on the selection, the active shot and the window's size. Hit
// tests, scrolling and menu commands call it first, because nothing here is kept up to date
// between calls.
void EagleI::RebuildTrackerList() {
  Layout();
  const int object = Focus(scene).ActiveObject();
  trackers = Trackers(scene).SelectedTrackers();
  if (trackers.size() > 1) SortTrackers(scene, trackers);
  shot = Focus(scene).ActiveShot();
  // Only an object with a partner on the other eye has trackers that can stand for the other eye's; its own shot
  // tells which eye it is.
  if (object >= 0 && Objects(scene).GetObjOpposite(object) >= 0) {
    const int objectShot = Objects(scene).GetObjShot(object);
    const bool isLeft = Shots(scene).GetStereoLeft(objectShot) == objectShot;
    const bool isRight = Shots(scene).GetStereoRight(objectShot) == objectShot;
    // With `spouses` 1 the list is swapped to the other eye in any case. With 2 it is swapped
    // unless the active object is already the left eye, with 3 unless it is already the right one,
    // so choosing lefts while on the left changes nothing.
    const bool opposite = spouses == 1 || (spouses == 2 && !isLeft) || (spouses == 3 && !isRight);
    const int partner = shot >= 0 ? Shots(scene).GetStereoPartner(shot) : -1;
    if (opposite) {
      // Built from the sorted list, so the opposites keep its order. A tracker without an opposite
      // drops out, which can leave fewer rows than selected trackers, or none.
      std::vector<int> others;
      for (const int tracker : trackers)
        if (const int other = Trackers(scene).GetTkOpposite(tracker); other >= 0) others.push_back(other);
      trackers = std::move(others);
      if (partner >= 0) shot = partner;
    }
  }
  // Without a valid shot the frame range, aspect and image size keep their previous values.
  if (shot >= 0 && shot < Db(scene).CountOrZero(SHOT)) {
    firstFrame = Shots(scene).GetShotStart(shot);
    lastFrame = Shots(scene).GetShotEnd(shot);
    aspect = Shots(scene).GetShotAspect(shot);
    const ShotImageSize image = GetShotCache(scene, shot).GetImageSize();
    imageWidth = image.width, imageHeight = image.height;
    frameUIOffset = Shots(scene).GetFrameUIOffset(shot);
  }
  // Counted after the swap to the other eye, so that the layout mode fits the trackers that are
  // really shown.
  trackerCount = int(trackers.size());
  layoutMode = grid.LayoutMode(trackerCount, forceRow);
}

std::vector<int> EagleI::TileFrames(int tracker) const {
  // In grid mode each tracker gets its tile at the current frame even where it has no valid
  // position there, so tile slots and tracker slots stay the same.
  if (layoutMode == 2) return {Focus(scene).CurrentFrame()};
  return ::TileFrames(scene, tracker, firstFrame, lastFrame, Focus(scene).CurrentFrame());
}

int EagleI::CurrentFrameSlot(int tracker) const {
  return layoutMode == 1 ? ::CurrentFrameSlot(TileFrames(tracker), Focus(scene).CurrentFrame()) : 0;
}

// Content height in cells, rounded up: 10 trackers in 4 columns give (10 + 3) / 4 = 3 rows. Mode 0
// also covers an empty list, where the answer is 0 and `trackers[0]` must not be read.
int EagleI::ContentRows() const {
  switch (layoutMode) {
    case 2: return (trackerCount + columns - 1) / columns;
    case 1: return trackerCount;
    default: return trackerCount == 1 ? (int(TileFrames(trackers[0]).size()) + columns - 1) / columns : 0;
  }
}

// Turns a point into slots, without checking them against the number of trackers or frames;
// Resolve does that. In mode 0 with 5 columns, column 2 of row 1 is frame slot 7.
bool EagleI::HitTest(IPoint point, int& trackerSlot, int& frameSlot, IPoint* inCell) const {
  const int x = point.x - (layoutMode == 1 ? xOffset : 0), y = point.y + yOffset;
  const int row = y / grid.cellHeight;
  // Rounds down, where integer division would round towards zero. With cells 108 wide, x = -30
  // gives column -1 and 78 as the place inside the cell; plain division would merge it with column
  // 0.
  const int column = int(std::floor(double(x) / grid.cellWidth));
  if (inCell) *inCell = {x - column * grid.cellWidth, y % grid.cellHeight};
  switch (layoutMode) {
    case 0: trackerSlot = 0, frameSlot = column + row * columns; break;
    case 1: trackerSlot = row, frameSlot = column; break;
    case 2: trackerSlot = column + row * columns, frameSlot = 0; break;
    default: AssertFailed("layoutMode");
  }
  // In row mode the columns left of the current frame's column hold the earlier tile frames: negative columns hit.
  if (layoutMode == 1) return y >= 0;
  return y >= 0 && column >= 0 && column < columns;
}

EagleI::Hit EagleI::Resolve(IPoint point) {
  RebuildTrackerList();
  Hit hit;
  int trackerSlot = -1, frameSlot = -1;
  if (!HitTest(point, trackerSlot, frameSlot, &hit.inCell)) return hit;
  if (trackerSlot < 0 || trackerSlot >= int(trackers.size())) return hit;
  hit.tracker = trackers[size_t(trackerSlot)];
  const std::vector<int> frames = TileFrames(hit.tracker);
  // In row mode the column counts from the current frame's tile, so its index is added: with the
  // current frame at slot 4, column -1 means slot 3. In the other modes 0 is added.
  frameSlot += CurrentFrameSlot(hit.tracker);
  // A cell without a tile leaves `hit.frame` unset although the tracker is known, so callers test
  // both.
  if (frameSlot >= 0 && frameSlot < int(frames.size())) hit.frame = frames[size_t(frameSlot)];
  return hit;
}

void EagleI::SetYOffset(int offset) {
  // std::clamp needs an upper bound that is not below 0. The bound follows from the last rebuilt
  // list and layout.
  yOffset = std::clamp(offset, 0, MaxYOffset());
  Windows(scene).RedrawAll();
}

// RDW_UPDATENOW paints before the call returns. The expansion animation relies on this, since it
// blocks the message loop between its steps.
void EagleI::RepaintNow() { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

void EagleI::FrameChanged() { Windows(scene).RedrawAll(); }

void EagleI::ResizeEvent(SizeEvent&) {
  Layout();
  // An empty rectangle, right and bottom below left and top, so the hover test cannot hit the
  // thumb at its old place before it is set again.
  thumbRect = {0, 0, -1, -1};
  Invalidate();
}

void EagleI::MouseWheelEvent(WheelEvent& event) {
  event.accepted = true;
  // Added before the view decides what the wheel does, so that part steps count whether it scrolls
  // or changes the frame. A small turn may give 0 steps.
  const int steps = SharedWheel().Add(event.delta);
  RebuildTrackerList();
  if (event.Alt() || event.pos.x >= tileAreaWidth) {
    // The signs differ: a forward step raises xOffset, which moves the rows to the right, but
    // lowers yOffset. At yOffset 216 with cells 108 high, one step forward gives 108.
    if (layoutMode == 1)
      xOffset = std::clamp(steps * grid.cellWidth + xOffset, 0, MaxXOffset());
    else
      yOffset = std::clamp(yOffset - steps * grid.cellHeight, 0, MaxYOffset());
    RepaintNow();
    return;
  }
  // The frame stays within the active shot, even while the view shows the other eye's trackers.
  const int active = Focus(scene).ActiveShot();
  if (steps == 0 || active < 0) return;
  // Stops at the shot's ends: in a shot of frames 1 to 100, three steps from frame 99 give 100.
  Focus(scene).SetFrame(std::clamp(Focus(scene).CurrentFrame() + steps, Shots(scene).GetShotStart(active),
                                   Shots(scene).GetShotEnd(active)));
  Windows(scene).RedrawAll();
}

LRESULT EagleI::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The tip handler sees each message before the view does, whatever the view then does with it.
  OGLTip::TTipHandler(tip_.get(), window, message, wParam, lParam);
  switch (message) {
    case WM_TIMER:
      // The tip's timer has been dealt with above. The view's own timers go on to the base class.
      if (wParam == OGLTip::kTimerId) return 0;
      break;
    case WM_PAINT: Paint(); return 0;
    case kMsgRepaintNow:
    case kMsgRefresh: RepaintNow(); return 0;
    case WM_SAVEVIEWSTATE: SaveSettings(); return 0;
    // `wParam` points to the string that TipText keeps on its stack. That works because it uses
    // SendMessage, which waits for the answer.
    case kMsgTipText: return FillTipText(*reinterpret_cast<std::string*>(wParam)) ? 1 : 0;
    case WM_VIEWWHEEL: {
      // A wheel turned while the pointer was over this view, passed on by the main window: at most one notch, and
      // already turned round when the preferences reverse the wheel.
      const IPoint at{short(LOWORD(lParam)), short(HIWORD(lParam))};
      const int keys = LOWORD(wParam);
      // The mouse message's key flags have no bit for Alt, so its state is read from the keyboard.
      WheelEvent event{{{},
                        (keys & MK_CONTROL ? InputEvent::kControl : 0) | (keys & MK_SHIFT ? InputEvent::kShift : 0) |
                            (IsKeyDown(VK_MENU) ? InputEvent::kAlt : 0)},
                       GET_WHEEL_DELTA_WPARAM(wParam),
                       ToScreen(at),
                       at};
      MouseWheelEvent(event);
      return 1;
    }
    case WM_SIZING:
      // Dragging another edge or corner leaves the rectangle as the user makes it.
      if (wParam == WMSZ_RIGHT || wParam == WMSZ_BOTTOMRIGHT) {
        // Adjusting an empty rectangle yields just the frame: edges of -8 and 8 mean that the
        // frame adds 16 to the client width.
        RECT frame{};
        AdjustWindowRectEx(&frame, DWORD(GetWindowLong(window, GWL_STYLE)), false,
                           DWORD(GetWindowLong(window, GWL_EXSTYLE)));
        SnapSizingRect(bigTiles, *reinterpret_cast<RECT*>(lParam), frame.right - frame.left);
      }
      return 1;
    case WM_COMMAND: RunCommand(LOWORD(wParam)); return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse mid-drag: the drag is cancelled as if Escape had been pressed.
      if (dragMode_ != kNoDrag && HWND(lParam) != window) EndDrag(false);
      return 0;
    default: break;
  }
  return Widget::WindowProc(message, wParam, lParam);
}

EagleI* EagleIOfWindow(HWND window) { return Widget::Find<EagleI>(window); }

HWND LaunchEagleI(MrvI& scene) {
  const int instance = FreeFloatingInstance();
  // The constructor has read this instance's settings and the tile sizes by the time it returns,
  // so the default size below can be taken from the view's grid.
  auto* view = new EagleI(scene, nullptr, instance);
  view->SetTitle("VovedIzove");
  view->ChangeStyle(0, WS_MAXIMIZEBOX);
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  VuCache::ExamineView(edit, IDM_LAUNCH_EAGLEI, instance);
  const std::optional<MvRect> placement = edit.GetRect("placement");
  // A stored rectangle without width counts as no placement.
  if (placement && placement->left < placement->right) {
    edit.RestorePlacement(view->window);
  } else {
    // Room for 8 by 6 cells: with cells of 108 by 108 that is 864 plus the scroll bar by 648.
    view->Resize({8 * view->grid.cellWidth + kTileScrollWidth, 6 * view->grid.cellHeight});
    // Where windows without a place of their own go.
    const POINT at = NextCascadePosition(view->Width(), view->Height());
    view->SetGeometry(Widget::kKeep, {at.x, at.y});
  }
  return view->window;
}

void RegisterTileViewClass() {
  // CS_DBLCLKS is what makes Windows send double clicks, which the scroll bar uses. CS_OWNDC gives
  // each window a device context of its own, as OpenGL drawing wants.
  RegisterViewClass(
      {kEagleIClass, Widget::HandleMessage<Widget>, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC, nullptr, true});
}

HWND CreateEagleIPane(const PaneRequest& request) {
  auto* view = new EagleI(request.scene, request.parent, PaneInstance(request.kind));
  // The pane's window is named by its kind, as the command port's clients find it.
  SetWindowText(view->window, DescribePaneKind(request.kind).key);
  const RECT& r = request.rect;
  view->SetGeometry({r.right - r.left, r.bottom - r.top}, {r.left, r.top});
  ShowWindow(view->window, SW_SHOW);
  return view->window;
}

namespace {

void RegisterEagleI() {
  // The window class comes first, as no view of it can be created before it is registered.
  RegisterTileViewClass();
  RegisterPaneView({PaneKind::Tiles, PaneKind::TilesOther, PaneKind::TilesLeft, PaneKind::TilesRight},
                   CreateEagleIPane);
  RegisterFloatingView(IDM_LAUNCH_EAGLEI, kEagleIClass, LaunchEagleI);
}

}  // namespace

const Feature kEagleIFeature(RegisterEagleI);
