// The phase view: the phase graph as boxes and wires, docked in a viewport or floating. Boxes keep the place and size
// that their records store, in graph units with y growing downwards, and the view maps them to client pixels by its
// zoom and pan. Inputs are pins on the box's left edge (its top edge in vertical flow), the output a pin on the
// opposite edge; a run tab sits in the top-right corner and a resize handle in the bottom-right one.
//
// Each gesture of the mouse is one mode at a time and, where it changes the scene, one undo step: opened at the press
// and accepted under the gesture's name at the release, or cancelled when the focus is lost or Escape is pressed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "scene/db/values.h"
#include "scene/items/scene_client.h"
#include "ui/window/time_scrub.h"
#include "widgets/widget.h"

class MrvI;
class Painter;
enum class DoneFlagMode;
class ViewStateEdit;

/// What a point of the view is over.
enum class PhaseHit { None, Body, Resize, RunTab, Input, Output };

struct PhaseHitResult {
  int phase = -1;
  PhaseHit what = PhaseHit::None;
  int pin = -1;  ///< the input pin, for PhaseHit::Input
};

class PhaseView : public Widget, public SceneClient, public TimeScrub {
 public:
  /// Docked in a viewport.
  PhaseView(MrvI& scene, HWND parent, const RECT& rect);
  /// Floating.
  explicit PhaseView(MrvI& scene);
  ~PhaseView() override;

  PhaseHitResult HitTest(IPoint at) const;
  MvRect BoxOf(int phase) const;
  IPoint OutputPoint(int phase) const;
  IPoint InputPinPos(int phase, int n) const;

  // Widget.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;
  CursorShape CursorAt() override;
  WidgetToolTip GetToolTip(IPoint at) override;
  void ResizeEvent(SizeEvent& event) override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  /// The menu of the point: the actions on the phase there, or on the view.
  void ContextMenuEvent(ShowMenuEvent& event) override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void MouseWheelEvent(WheelEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  void FocusOutEvent() override;
  /// The entries of the context menu for a point; (-1, -1) for the commands of keys.
  MenuItems GetActions(IPoint at) override;

 private:
  enum class Mode { Idle, Zoom, Pan, Move, Resize, Band, ConnectFromInput, ConnectFromOutput, Scrub };

  MrvI& Scene() const { return *SceneClient::scene_; }
  void InitSettings();
  void RestoreViewState(const ViewStateEdit& edit);
  void SaveViewState();
  /// Every box in view with at least 18 pixels of margin, never magnified beyond 72 pixels a unit.
  void FillView();
  void ZoomAbout(IPoint m, int delta);
  MvPoint ToGraph(IPoint client) const;
  IPoint ToClient(MvPoint graph) const;
  PhaseHitResult HitTestPhase(int phase, IPoint at) const;

  void DrawPhase(Painter& painter, int phase) const;
  void DrawWire(Painter& painter, int source, int phase, int n) const;
  void DrawPinMark(Painter& painter, IPoint at, bool unreachable) const;
  void DrawBand(Painter& painter) const;

  void MoveSelection(IPoint at);
  void ResizeHot(IPoint at);
  void ExtendBand(IPoint at);
  void FinishConnect(IPoint at);
  /// The end of a wire dragged from an output onto an input: a loop is refused, else the step "Connect to input".
  void FinishOutputConnect();
  void AcceptConnection(std::string_view undoName);
  /// Ends a mouse mode as though it never began: its transaction is cancelled, a pan or scrub goes back.
  void AbandonGesture();
  void EndMode();
  /// Runs the phase (-1 the root) in the solver dialog, first clearing done flags as `mode` says.
  void RunPhase(int phase, DoneFlagMode mode);
  void PasteAtCentre(const std::optional<std::string>& path);
  void SetColor(Ruid id);
  void ConnectSelected(Ruid id);
  void Retrieve(Ruid id);
  void CreateAt(int kind, IPoint at);

  /// What the view-state cache held when the view opened, applied once the view knows its size.
  struct StoredState {
    int vertical = 0;
    std::optional<int> manhattan;
    std::optional<double> sidpi;
    std::optional<MvPoint> centre;
  };

  bool vertical_ = false, manhattan_ = true;
  StoredState stored_;
  IPoint client_{0, 0};
  double zoom_ = 72;  ///< client pixels per graph unit
  IPoint pan_{0, 0};  ///< where the graph's origin lies
  Mode mode_ = Mode::Idle;
  bool moved_ = false, stateRestored_ = false, registered_ = false;
  IPoint pressAt_, savedPan_, wireEnd_;
  std::vector<MvPoint> band_;
  int bandMark_ = -1;
  int hot_ = -1, source_ = -1, pin_ = -1;
};

/// Opens a floating phase view.
HWND LaunchPhaseView(MrvI& scene);

/// The selected phases as a phase document on the system clipboard, by way of "phaseclip.xml" in the application
/// folder; false when the file could not be written or read.
bool CopyPhasesToClipboard(MrvI& scene);
/// The clipboard's phase document pasted round `position`; false, with the scene unchanged, when the clipboard holds
/// no phases.
bool PastePhasesFromClipboard(MrvI& scene, MvPoint position);
