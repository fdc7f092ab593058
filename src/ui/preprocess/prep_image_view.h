// The preview of the image preprocessor dialog (window class "PrepView"): one frame of a shot as the preprocessor
// makes it, with the overlays that the user edits on it: the region of interest, the stabiliser's point of interest,
// the check lines and the tracker selection. Every edit is an undo transaction; after each step the view tells the
// dialog through UserAction.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/math/vector.h"
#include "engine/preprocess/prep_pipeline.h"
#include "scene/items/scene_client.h"
#include "widgets/widget.h"

class ImgBuffer;
class Painter;
class PrepMapper;
class TimeScrub;

/// A check line, in the mapper's camera-side image coordinates.
struct CheckLine {
  MvPoint start, end;
  int type = 0;
};

/// The check lines being edited, shared by the preview, the dialog's Add and Delete buttons and their undo record.
/// A handle is 4 × line + part: 0 the whole line, 1 its start, 2 its end; negative for none.
struct CheckLineBuffer {
  std::vector<CheckLine> lines;
  int modified = 0;  ///< 1 once a line was added since the lines were loaded
  int frame = -1;    ///< the frame a new line was drawn on (0 when keys are off), -1 after loading
  int selection = -1;
};
CheckLineBuffer& PrepCheckLines();
/// The preprocessor's geometry as the camera view and the 3-D drawing show an object: while the image preprocessor's
/// dialog is open on the object's shot, a mapper for that shot at the scene's current frame, with the field of that
/// frame and the footage's size (1920 by 1080 without footage); otherwise none.
class PrepViewMapping {
 public:
  PrepViewMapping(MrvI& scene, int object);
  ~PrepViewMapping();
  PrepViewMapping(const PrepViewMapping&) = delete;
  PrepViewMapping& operator=(const PrepViewMapping&) = delete;

  const PrepMapper* Mapper() const { return mapper_.get(); }

 private:
  std::unique_ptr<PrepMapper> mapper_;
};
/// The check lines that the image preprocessor's open dialog is editing for the object's shot, in the object's own
/// coordinates at the scene's current frame, as the camera view shows them; nothing when no dialog has the shot open.
std::optional<std::vector<CheckLine>> CheckLinesBeingEdited(MrvI& scene, int object);
/// A snapshot of the check lines, which undo and redo swap back in.
void PushCheckLineUndo(MrvI& scene);

class PrepImageView : public Widget, public SceneClient {
 public:
  enum eMouseAction {
    kDragROI = 1,
    kSizeROI = 2,
    kDragPOI = 3,
    kCheckLine = 4,
    kLasso = 8,
    kPickTracker = 10,
    kScrub = 55
  };

  /// Signal `UserAction(action)`: an edit took a step, or the selection changed.
  static void UserAction(int /*action*/) {}

  explicit PrepImageView(Widget* parent);
  explicit PrepImageView(WindowRef ref);
  ~PrepImageView() override;

  void SetScene(MrvI* scene) override;
  /// Once the fields are set: rebuilds the mapper and loads the check lines of the shot's camera.
  void Attach();
  void SetEnable(bool on);
  /// Drops the kept image, so that the next paint processes the frame again.
  void DropImage();

  TimeScrub* owner = nullptr;
  int shot = 0;
  int mode = 0;
  PrepROI roi;  ///< while the region is dragged
  std::vector<MvPoint> lasso;
  IPoint pressPoint, anchorPoint;
  int grabbedHandle = -1;
  bool lineMoved = false;
  double margin = 0;
  double aspect = 1;
  bool showOverlays = true;
  int stage = 1;  ///< 0 "Padded", 1 "Final"
  bool enable = false;
  bool makeKeys = false;
  bool freeze = false;  ///< keep showing the last image
  int frame = 0;

  /// Normalised image coordinates to view pixels; `mapping` 0 stabilises only (Final), 1 unpads (Padded), 2 from
  /// the camera side.
  IPoint ToView(int mapping, MvPoint point) const;
  /// View pixels to the check lines' camera side.
  MvPoint FromView(IPoint pixel) const;
  void RebuildMapper();
  /// The passes of the picture the view shows, which its mapping follows.
  PrepPassFlags PassFlags() const;
  std::vector<IPoint> OutlinePoints(MvPoint a, MvPoint b, int mapping) const;
  struct VisibleTracker {
    int tracker;
    MvPoint position;
    bool selected;
  };
  std::vector<VisibleTracker> VisibleTrackers() const;
  int HitCheckLine(IPoint point) const;
  /// The mapping of the shot at the frame last drawn; null before the first.
  const PrepMapper* Mapper() const { return mapper_.get(); }
  /// The frame that ROI edits key, and the one the POI and check lines use.
  int RoiFrame() const;
  int PoiFrame() const;
  /// The frame whose image and ROI are shown and hit-tested: the current one, in fields for a field-rate shot.
  int ShownFrame() const;

  /// The image last shown, for tests and the frozen view.
  std::shared_ptr<const ImgBuffer> CachedImage() const { return cachedImage_; }

  CursorShape CursorAt() override;
  CursorShape CursorFor(IPoint point) const;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  void FocusOutEvent() override;

 private:
  void CancelMode();
  void DrawPanoramaGrid(Painter& painter, int mapping) const;
  void WriteBackCheckLines();
  std::shared_ptr<const ImgBuffer> FrameImage();
  MrvI& Scene() const { return *scene_; }

  std::shared_ptr<const ImgBuffer> cachedImage_;
  std::unique_ptr<PrepMapper> mapper_;
};
