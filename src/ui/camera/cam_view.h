// The camera view: one shot's frame seen through one camera or moving object, with its trackers and overlays, where
// trackers are placed, selected, moved and deleted with the mouse. Each is a window of the class "CamVu" that owns one
// CamView. Main thread only.
//
// Coordinates: normalized image coordinates run from -1 at the left or top edge to +1 at the right or bottom edge;
// image pixel coordinates put the centre of the first pixel at 0; window coordinates are the client area's logical
// pixels, y down.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/math/vector.h"
#include "core/platform/types.h"
#include "scene/db/data_type.h"

class MrvI;
class ViewCanvas;
class ViewSurface;

inline constexpr char kCamViewClass[] = "CamVu";
/// The view-state entries of camera views are kept under this menu id.
inline constexpr int kCamViewMenuId = 40231;
/// Instances 0 to 3 are embedded in the layouts; 4 to 11 float.
inline constexpr int kFirstFloatingCamView = 4, kLastFloatingCamView = 11;

/// What WM_CREATE of a "CamVu" window takes.
struct CamViewCreateParams {
  MrvI* scene;
  int instance;
};

/// What a drag with the mouse is doing.
enum class CamDrag { None, Pan, MoveTrackers, Lasso, ResizeTracker };

class CamView {
 public:
  CamView(MrvI& scene, int instance, HWND window);
  ~CamView();
  CamView(const CamView&) = delete;

  static CamView* Of(HWND window);

  // The object shown.
  /// The active object, or for instances 1 to 3 of a stereo pair the other, the left or the right eye.
  void ChooseObject();
  /// Finds the shown object again by its unique id after the scene changed.
  void ResyncObject();
  void SetObject(int index);
  void MakeObjectActive();
  bool ShowsActiveObject() const;

  // The mapping between the image and the window.
  /// `width` and `height` of zero take the shot's image size.
  void UpdateMapping(int width = 0, int height = 0);
  MvPoint ToWindow(const MvPoint& uv) const;
  MvPoint FromWindow(const MvPoint& window) const;
  /// Window pixels across one image pixel.
  MvPoint Scale() const { return {scaleX, scaleY}; }

  // Zoom and pan.
  /// Multiplies the zoom by `factor` keeping the image point under `window` fixed.
  void ZoomAt(const MvPoint& window, double factor);
  /// Zoom 1, the image centred.
  void ResetZoom();
  /// Zoom so that image pixels are `pixelScale` window pixels, about the window centre.
  void ZoomPreset(double pixelScale);
  void PanBy(const MvPoint& delta);
  /// Puts the selected trackers' centre in the middle of the window.
  void CenterOnSelection();

  /// The picture; one routine serves OpenGL and the device context.
  void Draw(ViewCanvas& canvas) const;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  /// False for a command that the view does not handle.
  bool OnCommand(int id, int code);

  MrvI& scene;
  const int instance;
  const bool floating;
  HWND hwnd;

  int objectIndex = 0, shotIndex = 0;
  Ruid objectRuid = 0;
  double zoom = 1, panX = 0, panY = 0;
  double scaleX = 1, scaleY = 1, aspect = 1;
  int imageWidth = 0, imageHeight = 0, clientWidth = 0, clientHeight = 0;
  /// The image pixels in view, the first and one past the last, and their rectangle in the window.
  int visFirstX = 0, visFirstY = 0, visEndX = 0, visEndY = 0;
  int visLeft = 0, visTop = 0, visRight = 0, visBottom = 0;

  // Colour display.
  double gamma = 1, exposure = 0, rotoAlpha = 0.5;
  int channel = 0, rotoOverlay = 0;

  // The drag under way.
  CamDrag drag = CamDrag::None;
  MvPoint dragPress{}, dragLast{};
  bool dragMoved = false;
  int dragTracker = -1;
  std::vector<MvPoint> lassoPoints;
  bool dragPastSlop = false;

 private:
  void Paint();
  void OnButtonDown(UINT message, WPARAM keys, const MvPoint& at);
  void OnMouseMove(WPARAM keys, const MvPoint& at);
  void OnButtonUp(UINT message, WPARAM keys, const MvPoint& at);
  void OnKey(WPARAM key);

  std::unique_ptr<ViewSurface> surface_;
};

LRESULT CamViewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Registers the "CamVu" window class; repeating it does nothing.
void RegisterCamViewClass();
bool IsCamView(HWND window);
/// The camera views of the scene, embedded and floating.
std::vector<CamView*> FindCamViews(MrvI& scene);
/// The floating-camera-view command: opens the next free instance, or with "only1CamPer" closes the one that is open.
void OpenFloatingCamView(MrvI& scene);
/// Bit n is set while floating instance n is open.
extern unsigned floatingCamMask;
