// The camera view's window: creation, the object shown, the image-to-window mapping, zoom and pan, and the dispatch of
// its messages. The mouse goes to the tool table (cam_tools.h), the picture is drawn in cam_drawing.cpp.

#include "ui/camera/cam_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/base/log.h"
#include "core/image/easy_dib.h"
#include "core/platform/application.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_undo.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_gl_tip.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/gl/gl_error_log.h"
#include "ui/gl/gl_palette.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/view_surface.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/mouse_filter.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_scrub.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/cursors.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"
#include "widgets/view_class.h"

unsigned floatingCamMask = 0;

CamView::CamView(MrvI& scene, int instance, HWND window)
    : scene(scene), instance(instance), floating(instance >= kFirstFloatingCamView), hwnd(window) {
  rotoAlpha = PrefDouble(Pref::rotoOverlayAlpha);
  drawDib = std::make_unique<EasyDIB>();
  scrub_ = std::make_unique<TimeScrub>();
  ChooseObject();
  // A change of the active object, or the deletion of the shown one, reaches the view at once, not at its next paint.
  activeObjectConnection_ =
      Connect(&WindowState(scene), &MainWindowState::ActiveObjectChanged, [this] { ResyncObject(); });
}

CamView::~CamView() {
  WindowState(scene).Disconnect(activeObjectConnection_);
  // A drag that dies with its view ends for every view.
  if (tools.Holding()) UiState(scene).dragState = 0;
  ClosePopupView();
  if (contextMenu_) DestroyMenu(contextMenu_);
}

CamView* CamView::Of(HWND window) {
  return IsCamView(window) ? reinterpret_cast<CamView*>(GetWindowLongPtr(window, GWLP_USERDATA)) : nullptr;
}

void CamView::ChooseObject() {
  objectIndex = Focus(scene).ActiveObject();
  const int partner =
      objectIndex >= 0 && objectIndex < Db(scene).Count(OBJECT) ? Objects(scene).GetObjOpposite(objectIndex) : -1;
  if (partner >= 0) {
    auto roleOf = [&](int object) { return Db(scene).Get<int>(SHOT, Objects(scene).GetObjShot(object), SHOT_STEREO); };
    if (instance == 1) {
      objectIndex = partner;
    } else if (instance == 2 || instance == 3) {
      const int role = instance - 1;
      if (roleOf(objectIndex) != role) objectIndex = partner;
    }
  }
  if (objectIndex >= 0 && objectIndex < Db(scene).Count(OBJECT)) {
    objectRuid = Db(scene).Get<Ruid>(OBJECT, objectIndex, OBJ_RUID);
    shotIndex = Objects(scene).GetObjShot(objectIndex);
  }
  activeRuid = ActiveObjectRuid();
  zoom = 1;
  panX = panY = 0;
}

Ruid CamView::ActiveObjectRuid() const {
  const int active = Focus(scene).ActiveObject();
  return active >= 0 && active < Db(scene).Count(OBJECT) ? Db(scene).Get<Ruid>(OBJECT, active, OBJ_RUID) : 0;
}

bool CamView::FollowActiveObject() {
  const Ruid before = std::exchange(activeRuid, ActiveObjectRuid());
  if (before == activeRuid || !objectRuid) return false;
  const int shown = SceneWide(scene).FindByUniqueId(OBJECT, objectRuid);
  const int wasActive = before ? SceneWide(scene).FindByUniqueId(OBJECT, before) : -1;
  if (shown < 0 || wasActive < 0 || (shown != wasActive && Objects(scene).GetObjOpposite(shown) != wasActive))
    return false;
  // The view keeps its object when the new active object is that object or its other eye: a press in the view that
  // makes its own object active (each eye of a stereo pair has a view of its own) works on the object it pressed.
  const int nowActive = Focus(scene).ActiveObject();
  if (nowActive == shown || Objects(scene).GetObjOpposite(shown) == nowActive) return false;
  // The other eye of the same shot keeps the zoom and pan; another shot is framed whole.
  const int oldShot = Objects(scene).GetObjShot(shown);
  const double keptZoom = zoom, keptPanX = panX, keptPanY = panY;
  ChooseObject();
  if (shotIndex == oldShot) {
    zoom = keptZoom, panX = keptPanX, panY = keptPanY;
    UpdateMapping();
  } else {
    FrameWhole();
  }
  return true;
}

void CamView::ResyncObject() {
  if (FollowActiveObject()) return;
  const int count = Db(scene).Count(OBJECT);
  if (objectIndex >= 0 && objectIndex < count && Db(scene).Get<Ruid>(OBJECT, objectIndex, OBJ_RUID) == objectRuid) {
    shotIndex = Objects(scene).GetObjShot(objectIndex);
    return;
  }
  const int found = objectRuid ? SceneWide(scene).FindByUniqueId(OBJECT, objectRuid) : -1;
  if (found >= 0)
    SetObject(found);
  else
    ChooseObject();
}

void CamView::SetObject(int index) {
  if (index < 0 || index >= Db(scene).Count(OBJECT)) return;
  objectIndex = index;
  objectRuid = Db(scene).Get<Ruid>(OBJECT, index, OBJ_RUID);
  shotIndex = Objects(scene).GetObjShot(index);
  UpdateMapping();
}

void MakeObjectActiveKeepingRange(MrvI& scene, int object) {
  if (object == Focus(scene).ActiveObject()) return;
  const int playStart = UiState(scene).playStart, playEnd = UiState(scene).playEnd;
  const int oldShot = Focus(scene).ActiveShot();
  const int oldPartner = oldShot >= 0 ? Objects(scene).GetObjOpposite(Focus(scene).ActiveObject()) : -1;
  Focus(scene).SetActiveObject(object);
  const int newShot = Objects(scene).GetObjShot(object);
  // The range stays for the same shot or the other eye's.
  if (newShot == oldShot || (oldPartner >= 0 && Objects(scene).GetObjShot(oldPartner) == newShot)) {
    UiState(scene).playStart = playStart;
    UiState(scene).playEnd = playEnd;
  }
  if (MainWindowOf(scene)) PostMessage(MainWindowOf(scene), kMsgUpdateTitle);
}

void CamView::MakeObjectActive() { MakeObjectActiveKeepingRange(scene, objectIndex); }

bool CamView::ShowsActiveObject() const {
  const int active = Focus(scene).ActiveObject();
  if (objectIndex == active) return true;
  return objectIndex >= 0 && objectIndex < Db(scene).Count(OBJECT) &&
         Objects(scene).GetObjOpposite(objectIndex) == active && active >= 0;
}

bool CamView::ShowsOtherObjectsTracker(int tracker) const {
  const int object = Trackers(scene).GetTkObject(tracker);
  if (object == objectIndex || object < 0 || object >= Db(scene).Count(OBJECT)) return false;
  return Objects(scene).GetObjShot(object) == shotIndex || (objectIndex >= 0 && objectIndex < Db(scene).Count(OBJECT) &&
                                                            Objects(scene).GetObjOpposite(objectIndex) == object);
}

void CamView::UpdateMapping(int width, int height) {
  const bool hasShot = shotIndex >= 0 && shotIndex < Db(scene).Count(SHOT);
  aspect = hasShot ? Shots(scene).GetShotAspect(shotIndex) : 16.0 / 9;
  if (!(aspect > 0)) aspect = 16.0 / 9;
  const RECT client = GetClientRect(hwnd);
  clientWidth = client.right - client.left;
  clientHeight = client.bottom - client.top;
  if (width) {
    imageWidth = width;
    imageHeight = height;
  } else if (hasShot) {
    const ShotImageSize size = GetShotCache(scene, shotIndex).GetImageSize();
    imageWidth = size.width;
    imageHeight = size.height;
  }
  // A shot without images yet still gets a mapping, so that its trackers can be shown and placed.
  const int w = imageWidth > 0 ? imageWidth : int(std::lround(1000 * aspect));
  const int h = imageHeight > 0 ? imageHeight : 1000;
  const MvPoint scale = ScaleFor(w, h);
  scaleX = scale.x, scaleY = scale.y;
  const PictureRange part = VisiblePart(w, h);
  visFirstX = part.source.left, visFirstY = part.source.top, visEndX = part.source.right, visEndY = part.source.bottom;
  visLeft = part.target.left, visTop = part.target.top, visRight = part.target.right, visBottom = part.target.bottom;
}

MvPoint CamView::ScaleFor(int w, int h) const {
  if (clientHeight > 0 && double(clientWidth) / clientHeight < aspect) {
    const double x = zoom * clientWidth / w;
    return {x, x * w / (h * aspect)};
  }
  return {aspect * zoom * std::max(clientHeight, 1) / w, zoom * std::max(clientHeight, 1) / h};
}

CamView::PictureRange CamView::VisiblePart(int w, int h) const {
  const MvPoint scale = ScaleFor(w, h);
  PictureRange part;
  part.source = {std::max(0, int(std::ceil((0 - panX) / scale.x))), std::max(0, int(std::ceil((0 - panY) / scale.y))),
                 std::min(w, int(std::floor((clientWidth - panX) / scale.x))),
                 std::min(h, int(std::floor((clientHeight - panY) / scale.y)))};
  part.target = {
      int(std::lround(part.source.left * scale.x + panX)), int(std::lround(part.source.top * scale.y + panY)),
      int(std::lround(part.source.right * scale.x + panX)), int(std::lround(part.source.bottom * scale.y + panY))};
  return part;
}

MvPoint CamView::ImageSize() const {
  return {double(imageWidth > 0 ? imageWidth : std::lround(1000 * aspect)),
          double(imageHeight > 0 ? imageHeight : 1000)};
}

MvPoint CamView::ToWindow(const MvPoint& uv) const {
  const MvPoint size = ImageSize();
  const double xi = (uv.x + 1) * 0.5 * size.x - 0.5, yi = (uv.y + 1) * 0.5 * size.y - 0.5;
  return {(xi + 0.5) * scaleX + panX, (yi + 0.5) * scaleY + panY};
}

MvPoint CamView::FromWindow(const MvPoint& window) const {
  const MvPoint size = ImageSize();
  return {(window.x - panX) / scaleX / size.x * 2 - 1, (window.y - panY) / scaleY / size.y * 2 - 1};
}

void CamView::UpdateViewSelection() const {
  const_cast<CamView*>(this)->ResyncObject();
  const bool shown = objectIndex >= 0 && objectIndex < Db(scene).Count(OBJECT);
  oppositeObject = shown ? Objects(scene).GetObjOpposite(objectIndex) : -1;
  if (oppositeObject >= 0 && oppositeObject == Focus(scene).ActiveObject())
    viewSelection = Trackers(scene).GetOppositeTkSelection(objectIndex);
  else if (shown && objectIndex == Focus(scene).ActiveObject())
    viewSelection = Trackers(scene).SelectedTrackers();
  else
    viewSelection.clear();
  viewSelectedFlags.assign(Db(scene).Count(TRACKER), 0);
  for (const int tracker : viewSelection)
    if (tracker >= 0 && tracker < int(viewSelectedFlags.size())) viewSelectedFlags[tracker] = 1;
}

int CamView::Frame() const { return Focus(scene).CurrentFrame(); }

bool CamView::DrawsWithOpenGL() const { return surface_ && surface_->IsOpenGL(); }

void CamView::Paint() {
  // While a background job writes the scene the view reads nothing of it: an OpenGL view clears its frame to the
  // camera view's background and shows it bare; without OpenGL, the image display is disabled and the view shows the
  // background kept for that.
  if (const auto& busy = TheToolkitHost().sceneBusy; busy && busy()) {
    return surface_->PaintBackground(DrawsWithOpenGL() ? UiColor::CamVuCameraViewBackground
                                                       : UiColor::CamVuBkdWImageDisabled);
  }
  CenterOnSelection();
  ResyncObject();
  UpdateMapping();
  if (!surface_->IsOpenGL()) return PaintGdi();
  CamGLPaint();
}

void CamView::CamGLPaint() {
  lineWidth = CamSmoothWidth();
  // Only the painter marks a hidden image with its own background; the frame's alpha starts clear, as while drawing is
  // suspended.
  const Color background = GLPaletteColor(UiColor::CamVuCameraViewBackground, 0);
  surface_->Paint(background, [this](ViewCanvas& canvas) {
    glWidth = canvas.Size().x, glHeight = canvas.Size().y;
    backingScale = canvas.Scale();
    lineScale = float(backingScale);
    Draw(canvas);
    // An error the picture left is reported as the camera view's own.
    canvas.Flush();
    CheckGLError("glcam Paint");
  });
}

MvPoint CamView::MeasureText(std::string_view text) const {
  return surface_ ? surface_->MeasureText(text, 0) : MvPoint{};
}

MvRectD CamView::MeasureTextBox(std::string_view text) const {
  // The device context draws a double-size view's texts in the large font.
  return surface_ ? surface_->MeasureTextBox(text, 0, largeIcons != 0) : MvRectD{};
}

void CamView::Draw(ViewCanvas& canvas) const {
  // "Anti-alias camera view" smooths the meshes, the scene overlays up to the flexes, the lights and the lasso.
  const double smoothWidth = lineWidth;
  const auto smoothLines = [&](bool on) {
    if (smoothWidth == 0) return;
    canvas.SetSmooth(on);
    canvas.SetLineWidth(on ? smoothWidth : 1);
  };
  DrawCamImage(canvas, *this);
  smoothLines(true);
  DrawCamMeshes(canvas, *this);
  // The meshes leave their own width; the overlays after them are drawn at the anti-aliasing width again.
  smoothLines(true);
  DrawCamLensOverlays(canvas, *this);
  DrawCamBlips(canvas, *this);
  DrawCamSplines(canvas, *this);
  DrawCamSafeAreas(canvas, *this);
  DrawCamCurves(canvas, *this);
  DrawCamFlexes(canvas, *this);
  smoothLines(false);
  // The painter without OpenGL draws the constraints under the trackers, the OpenGL one over them.
  const bool openGL = canvas.IsOpenGL();
  if (!openGL) DrawCamConstraints(canvas, *this);
  DrawCamExtras(canvas, *this);
  smoothLines(true);
  DrawCamLights(canvas, *this);
  smoothLines(false);
  DrawCamMotionEstimate(canvas, *this);
  DrawCamTrackers(canvas, *this);
  if (openGL) DrawCamConstraints(canvas, *this);
  smoothLines(true);
  DrawCamToolMarks(canvas, *this);
  smoothLines(false);
  DrawCamLineOverlays(canvas, *this);
  openGL ? DrawCamViewBurnInGL(canvas, *this, Frame()) : DrawCamViewBurnIn(canvas, *this, Frame());
  DrawCamNotes(canvas, *this);
  // The follow border goes under the label with OpenGL, and over the toolbars without it.
  if (openGL) DrawCamFollowBorder(canvas, *this);
  DrawCamLabels(canvas, *this);
  if (toolbars) {
    RefreshToolbarStates();
    toolbars->set.Draw(canvas);
  }
  if (!openGL) DrawCamFollowBorder(canvas, *this);
}

void CamView::OnCreate() {
  if (UiState(scene).openGLCameraView) CamGLSetup(*this, hwnd);
  if (!surface_) {
    surface_ = std::make_unique<ViewSurface>(hwnd, false);
    tip_ = MakeCamViewTip(*this);
  }
  {
    const WFPUndoBase::Suppress quiet(PresetStore());
    ViewStateEdit edit;
    VuCache::OpenView(edit, kCamViewMenuId, instance, floating, hwnd);
  }
  UpdateMapping();
  FrameWhole();
  LoadToolbars();
  RestoreViewState();
}

namespace {

/// The image point at the window's centre, as a fraction of the image's size, that "sicenter" keeps.
MvPoint CentreFraction(const CamView& view) {
  return {((view.clientWidth * 0.5 - view.panX) / view.scaleX - 0.5) / view.imageWidth,
          ((view.clientHeight * 0.5 - view.panY) / view.scaleY - 0.5) / view.imageHeight};
}

}  // namespace

void CamView::SaveViewState() {
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  if (!VuCache::SaveViewState(edit, hwnd)) return;
  edit.SetInt64("vu_ruid", int64_t(objectRuid));
  edit.SetDouble("zoom", zoom);
  edit.SetDouble("camvu_gamma", gamma);
  edit.SetDouble("camvu_expose", exposure);
  edit.SetInt("camvu_channel", channel);
  edit.SetInt("camvu_roto", rotoOverlay);
  edit.SetDouble("camvu_roto_alpha", rotoAlpha);
  if (imageWidth && imageHeight) {
    edit.SetPoint("sicenter", pendingCenter ? *pendingCenter : CentreFraction(*this));
    if (toolbars && edit.Entry()) toolbars->set.SaveSettings(*edit.Entry());
  }
}

void CamView::RestoreViewState() {
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  if (!VuCache::UpdateViewState(edit, hwnd)) return;
  const Ruid id = Ruid(edit.GetInt64("vu_ruid", 0));
  if (id == 0) return;
  const int object = SceneWide(scene).FindByUniqueId(OBJECT, id);
  if (object < 0) return;
  SetObject(object);
  // A stored value that is no number of its kind keeps the field as it is.
  const auto number = [&](const char* name, double value) {
    const double stored = edit.GetDouble(name, value);
    return std::isfinite(stored) ? stored : value;
  };
  zoom = number("zoom", zoom);
  if (!(zoom > 0)) zoom = 1;
  gamma = number("camvu_gamma", gamma);
  exposure = number("camvu_expose", exposure);
  channel = edit.GetInt("camvu_channel", channel);
  rotoOverlay = edit.GetInt("camvu_roto", rotoOverlay);
  rotoAlpha = number("camvu_roto_alpha", PrefDouble(Pref::rotoOverlayAlpha));
  pendingCenter = edit.GetPoint("sicenter", {0.5, 0.5});
  fitted = zoom == 1 && *pendingCenter == MvPoint{0.5, 0.5};
  if (toolbars && edit.Entry()) {
    toolbars->set.RestoreSettings(*edit.Entry());
    toolbars->set.Resize({clientWidth, clientHeight});
  }
  OnSize();
}

void CamView::OnSize() {
  largeIcons = 0;
  if (pendingCenter && imageWidth && imageHeight && clientWidth && clientHeight) {
    // A restored state: the same image point at the centre, at the stored zoom.
    const MvPoint centre = *pendingCenter;
    pendingCenter.reset();
    UpdateMapping();
    panX = clientWidth * 0.5 - (imageWidth * centre.x + 0.5) * scaleX;
    panY = clientHeight * 0.5 - (imageHeight * centre.y + 0.5) * scaleY;
    UpdateMapping();
    if (toolbars) toolbars->set.Resize({clientWidth, clientHeight});
    if (glTip) glTip->clientSize = {clientWidth, clientHeight};
    InvalidateRect(hwnd);
    return;
  }
  if (pendingCenter) {
    UpdateMapping();
    // The bars follow the window at once, though the image waits for its size.
    if (toolbars) toolbars->set.Resize({clientWidth, clientHeight});
    if (glTip) glTip->clientSize = {clientWidth, clientHeight};
    return;
  }
  if (fitted || !imageWidth || !imageHeight || !clientWidth || !clientHeight) {
    // The mapping takes the window's new size, which the bars follow.
    UpdateMapping();
    if (toolbars) toolbars->set.Resize({clientWidth, clientHeight});
    if (glTip) glTip->clientSize = {clientWidth, clientHeight};
    FrameWhole();
    return;
  }
  // Keep the image point at the window centre, relative to the image's size.
  const MvPoint oldSize = ImageSize();
  const double cx = (clientWidth * 0.5 - panX) / scaleX, cy = (clientHeight * 0.5 - panY) / scaleY;
  UpdateMapping();
  const MvPoint newSize = ImageSize();
  panX = clientWidth * 0.5 - ((cx - 0.5) / oldSize.x * newSize.x + 0.5) * scaleX;
  panY = clientHeight * 0.5 - ((cy - 0.5) / oldSize.y * newSize.y + 0.5) * scaleY;
  UpdateMapping();
  if (toolbars) toolbars->set.Resize({clientWidth, clientHeight});
  if (glTip) glTip->clientSize = {clientWidth, clientHeight};
  InvalidateRect(hwnd);
}

namespace {

bool IsMouseMessage(UINT message) {
  return (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_CAPTURECHANGED;
}

}  // namespace

LRESULT CamView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool mouse = IsMouseMessage(message);
  // Click emulation may turn a press into a held button, or swallow a release.
  if (mouse && !FilterMouseMessage(hwnd, message, wParam, lParam)) return 0;
  const MvPoint at{double(GET_X_LPARAM(lParam)), double(GET_Y_LPARAM(lParam))};
  if (glTip)
    OGLTip::TTipHandler(glTip, hwnd, message, wParam, lParam);
  else if (tip_)
    tip_->HandleMessage(hwnd, message, wParam, lParam);
  // The toolbars float over the picture and take the mouse first, while no view drags.
  if (DragState(scene) == 0 && toolbars && toolbars->set.HandleMessage(message, wParam, lParam)) return 0;
  FocusOnClick(hwnd, message);
  if (mouse) TraceMouseMessage(hwnd, message, DragState(scene));
  const HWND main = MainWindowOf(scene);
  switch (message) {
    case WM_MOVE: InvalidateRect(hwnd); return 0;
    case WM_SIZE:
      if (wParam == 1) return 0;
      MakeBackBuffer();
      OnSize();
      return 0;
    case WM_KILLFOCUS: ShowStatus(""); return 0;
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE:
      // An operation that must keep the window closes it when it ends.
      if (UiState(scene).closeGuard == 1) {
        UiState(scene).closeGuard = 2;
        return 0;
      }
      DestroyWindow(hwnd);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && tools.Holding()) {
        ReleaseCapture();
        CancelDrag();
        return 0;
      }
      return main ? SendMessage(main, message, wParam, lParam) : 0;
    case WM_COMMAND: {
      // The command port's clients hear of each command's start and end.
      const UIEventScope report(int(LOWORD(wParam)), hwnd);
      if (!OnCommand(LOWORD(wParam), HIWORD(wParam)) && main) return SendMessage(main, message, wParam, lParam);
      return 0;
    }
    case WM_INITMENU: return main ? SendMessage(main, message, WPARAM(GetMenu(main)), lParam) : 0;
    case WM_DROPFILES:
      if (main) PostMessage(main, message, wParam, lParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN: OnButtonDown(message, wParam, at); return 0;
    case WM_LBUTTONDBLCLK: tools.DoubleClick(*this, {ToolButton::Left, at, unsigned(wParam)}); return 0;
    case WM_MOUSEMOVE: OnMouseMove(wParam, at); return 0;
    case WM_LBUTTONUP:
      OnButtonUp(message, wParam, at);
      // A click that changed the selection: the readout names the new one.
      if (!tools.Holding()) ShowReadout(at);
      return 0;
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: OnButtonUp(message, wParam, at); return 0;
    case WM_CAPTURECHANGED:
      if (HWND(lParam) == hwnd) return 0;
      if (tools.Holding())
        CancelDrag();
      else
        tools.CaptureLost(*this);
      return 0;
    case WM_MOUSEWHEEL:
      if (!floating) return DefWindowProc(hwnd, message, wParam, lParam);
      {
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &point);
        int steps = std::clamp(int(GET_WHEEL_DELTA_WPARAM(wParam)), -120, 120);
        if (PrefBool(Pref::reverseWheel)) steps = -steps;
        ZoomAt(steps, point.x, point.y);
      }
      return 0;
    case WM_VIEWWHEEL: ZoomAt(GET_WHEEL_DELTA_WPARAM(wParam), at.x, at.y); return 0;
    case WM_SETCURSOR:
      // Another view's drag keeps its cursor.
      if (LOWORD(lParam) != HTCLIENT || (DragState(scene) != 0 && !tools.Holding()))
        return DefWindowProc(hwnd, message, wParam, lParam);
      if (const std::optional<int> cursor = CursorAt()) {
        SetCursor(LoadAppCursor(*cursor));
        return 1;
      }
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_PREPAREVIEWMENU: return LRESULT(PrepareContextMenu());
    case WM_GETVIEWMENU: return LRESULT(contextMenu_ ? contextMenu_ : PrepareContextMenu());
    case kMsgRefresh: RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); return 0;
    case kMsgRefreshReadout: RefreshReadout(); return 0;
    case kMsgFlushGL: return 0;
    case WM_SAVEVIEWSTATE: SaveViewState(); return 1;
    case WM_RESTOREVIEWSTATE: RestoreViewState(); return 1;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

LRESULT CamViewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    const auto* params = static_cast<const CamViewCreateParams*>(create->lpCreateParams);
    if (!params || !params->scene) return -1;
    auto* view = new CamView(*params->scene, params->instance, window);
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    view->OnCreate();
    if (view->floating) {
      // Listed with the other floating windows, so that it follows the main window.
      RaiseFloatingWindow(*params->scene, window);
      floatingCamMask |= 1u << (view->instance & 31);
    }
    return 0;
  }
  CamView* view = CamView::Of(window);
  if (!view) return DefWindowProc(window, message, wParam, lParam);
  if (message == WM_DESTROY) {
    {
      // Asks the view to save its state first.
      const WFPUndoBase::Suppress quiet(PresetStore());
      VuCache::CloseView(window);
    }
    if (view->floating) {
      RemoveFloatingWindow(view->scene, window);
      floatingCamMask &= ~(1u << (view->instance & 31));
    }
    SetWindowLongPtr(window, GWLP_USERDATA, 0);
    if (view->glView) CamGLTeardown(*view, window);
    delete view;
    return 0;
  }
  return view->HandleMessage(message, wParam, lParam);
}

void RegisterCamViewClass() { RegisterViewClass({kCamViewClass, CamViewWndProc, CS_DBLCLKS, nullptr, true}); }

bool IsCamView(HWND window) { return window && GetClassNameStr(window) == kCamViewClass; }

void CenterAllCamViews(MrvI& scene) {
  for (CamView* view : FindCamViews(scene)) view->CenterOnSelection();
}

void UpdateAllCamViewMappings(MrvI& scene) {
  for (CamView* view : FindCamViews(scene)) view->UpdateMapping(0, 0);
}

std::vector<CamView*> FindCamViews(MrvI& scene) {
  std::vector<CamView*> views;
  const auto take = [&](CamView* view) {
    if (view && &view->scene == &scene && std::ranges::find(views, view) == views.end()) views.push_back(view);
  };
  // The main view area's views in their window order, then the floating ones in the floating list's order. Every
  // camera view is one of the two: a pane of the view area or a floating window.
  const MainWindowState& state = WindowState(scene);
  if (state.contentWindow)
    for (HWND child = GetWindow(state.contentWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      take(CamView::Of(child));
  for (const HWND window : state.floatingWindows) take(CamView::Of(window));
  return views;
}

void OpenFloatingCamView(MrvI& scene) {
  if (PrefBool(Pref::only1CamPer)) {
    // Closed as by its close box, so that an operation that must keep the window keeps it.
    if (CloseWindowOfClass(scene, kCamViewClass)) return;
  }
  int instance = kFirstFloatingCamView;
  while (instance <= kLastFloatingCamView && (floatingCamMask & (1u << instance))) ++instance;
  if (instance > kLastFloatingCamView) return;
  // Where the instance's window was last, when its entry keeps a placement; else where new windows go.
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = 800, height = 400;
  {
    const WFPUndoBase::Suppress quiet(PresetStore());
    ViewStateEdit edit;
    VuCache::OpenView(edit, kCamViewMenuId, instance, true, nullptr);
    if (const std::optional<MvRect> placement = edit.GetRect("placement");
        placement && placement->left < placement->right) {
      x = placement->left, y = placement->top;
      width = placement->right - placement->left, height = placement->bottom - placement->top;
    }
    edit.Commit();
  }
  CamViewCreateParams params{&scene, instance};
  CreateWindowEx(0, kCamViewClass, "Camera View", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                 x, y, width, height, MainWindowOf(scene), nullptr, nullptr, &params);
}
