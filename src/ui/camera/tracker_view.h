// The tracker view: the one selected tracker at the current frame, magnified, with the tracker fixed at the centre of
// the view. Dragging moves the image under the centre; the right button sets and removes keys; the wheel steps, or
// with track mode on tracks, frame by frame. A planar tracker shows its plane rectified, to be moved whole, by one
// corner or by its nominal centre. Each is the widget of a window of the class "TrackerView": the tracker panel's
// monitor, or the camera view's pop-up. Main thread only.
//
// View coordinates are client pixels. An ordinary tracker's view spans twice its pattern size around its position;
// a planar tracker's spans its plane, whose corners lie at the view's corners.
#pragma once

#include <array>
#include <memory>

#include "core/math/vector.h"
#include "scene/items/scene_client.h"
#include "ui/auxviews/tile_image.h"  // PlanarViewShowsRGB
#include "ui/window/time_scrub.h"
#include "widgets/widget.h"

class AlphaBitmap;
class Painter;

inline constexpr char kTrackerViewClass[] = "TrackerView";

class TrackerView : public Widget, public TimeScrub, public SceneClient {
 public:
  enum class Drag {
    None = 0,
    Move = 1,
    Offset = 2,
    /// Moves the tracker while its offset point stays where it was.
    MoveKeepOffset = 11,
    Scrub = 55,
    MovePlane = 601,
    NominalCenter = 610,
    Corner = 620
  };

  explicit TrackerView(WindowRef ref);
  explicit TrackerView(Widget* parent);
  ~TrackerView() override;

  /// The only selected tracker, else -1.
  int Tracker() const;
  Drag DragMode() const { return drag_; }
  /// Image units (or, for a planar tracker, plane units) across one view pixel.
  MvPoint UnitsPerPixel(int tracker) const;

  CursorShape CursorAt() override;
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void FocusOutEvent() override;

 protected:
  void FrameChanged() override;

 private:
  void Initialize();
  void PaintArea(Painter& painter, int tracker, int frame);
  void PaintPlane(Painter& painter, int tracker, int frame);
  void PaintOverlays(Painter& painter, int tracker, int frame);
  void PressLeft(MouseEvent& event, int tracker);
  void PressPlanar(MouseEvent& event, int tracker);
  void PressRight(int tracker);
  void BeginDrag(Drag mode, const MouseEvent& event, int tracker);
  /// The mouse's travel since the press, in the view's units, at the speed that Control chooses.
  MvPoint DragDelta(const MouseEvent& event);
  /// Moves the pointer to the opposite edge of the display when it nears one.
  void WrapPointer(const MouseEvent& event);
  void MoveTracker(int tracker, int frame, const MvPoint& delta);
  void MoveOffset(int tracker, int frame, const MouseEvent& event);
  void MovePlane(int tracker, int frame, const MvPoint& delta);
  void MoveNominalCenter(int tracker, const MouseEvent& event);
  void MoveCorner(int tracker, int frame, const MvPoint& delta);
  /// Keeps a 3-D planar tracker's dragged corners the outline of a rectangle seen in perspective; false when no
  /// such outline lies near, and the corners are not to be keyed.
  bool KeepPerspectiveRectangle(int tracker, std::array<MvPoint, 4>& corners) const;
  void EndDrag();
  void CenterPointer();
  /// Whether the point lies on an arm of a "+" drawn at `center`.
  bool OnPlus(IPoint point, const MvPoint& center) const;
  /// The view point of a tracker-relative image position, and of a plane position.
  MvPoint ViewOfImage(int tracker, const MvPoint& uv) const;
  MvPoint ViewOfPlane(const MvPoint& st) const;
  int PenWidth() const;

  Drag drag_ = Drag::None;
  IPoint anchor_{};
  MvPoint start_{}, startOffset_{}, units_{};
  std::array<MvPoint, 4> startCorners_{};
  double speed_ = 1;
  MvPoint correction_{};
  int corner_ = 0, dragTracker_ = -1;
  IPoint scrubStart_{};
  std::shared_ptr<AlphaBitmap> image_;
};

/// Registers the "TrackerView" window class; repeating it does nothing.
void RegisterTrackerViewClass();
/// The tracker view of a window, or null when it has none.
TrackerView* TrackerViewOfWindow(HWND window);
