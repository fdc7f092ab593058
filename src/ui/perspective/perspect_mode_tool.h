// The base of the mouse modes' tools: a left press while the view is in the mode. A press released without moving
// more than three pixels takes the mode's work back and selects what lies under it, as a click anywhere does; a mode
// that acts on clicks marks its press as moved.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/platform/input.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_tools.h"

/// What the view redraws after a step of a mode.
enum class ModeRedraw { None, View, All };
/// Where the cursor goes when a mode's drag ends: it stays where the release was, or goes back to the press point.
enum class AfterRelease { Stays, BackToPress };

/// A mouse mode: the row of the view's tool table that takes left presses while the view is in the mode named
/// `Name` with the sub-selector `Which`. The middle button's navigation is a row of its own, shared by every mode.
class PerspectMode : public PerspectTool {
 public:
  explicit PerspectMode(std::string_view mode, int variant = 0) : mode_(mode), variant_(variant) {}

  /// The mode's name, as the status line shows it and the view state stores it ("actPMode").
  std::string_view Name() const { return mode_; }
  /// Which of the instances of its name it is (the view's `PerspectModeRef::variant`), kept in memory only.
  int Which() const { return variant_; }

  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && view.InMode(Name(), Which());
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) final;
  void Drag(Perspect& view, const ToolEvent& move) final;
  void Release(Perspect& view, const ToolEvent& release) final;
  /// The drag ends without effect: a right press, a lost capture or Escape.
  void Cancel(Perspect& view) final;
  void Timer(Perspect& view, int id) final { OnTimer(view, id); }
  bool Wheel(Perspect& view, int notches, const ToolEvent& at) final { return OnWheel(view, notches, at); }

 protected:
  /// Whether the mode takes this press at all; a refused press does nothing.
  virtual bool Accepts(const Perspect&, const ToolEvent&) const { return true; }
  /// The press; false when it turned out to be the whole of it.
  virtual bool MouseDown(Perspect& view, const ToolEvent& press) = 0;
  virtual ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) = 0;
  /// The release after a drag (or any release while the selection is locked).
  virtual AfterRelease MouseUp(Perspect& view, const ToolEvent& release) = 0;
  /// Takes back whatever the press and the moves did.
  virtual void Abort(Perspect& view) = 0;
  /// Whether the cursor is hidden while a drag of the mode lasts; modes that draw at the cursor keep it.
  virtual bool HideCursorOnDrag() const { return true; }
  /// A tick of one of the view's timers; the brushes step on theirs while the button is held.
  virtual void OnTimer(Perspect&, int /*id*/) {}
  /// Wheel notches over the view; true when the mode took them (a brush's size), else the view zooms.
  virtual bool OnWheel(Perspect&, int /*notches*/, const ToolEvent& /*at*/) { return false; }

  /// Whether this tool holds the view's mouse: a stroke is under way.
  bool Holding(const Perspect& view) const { return view.tools.Holder() == this; }
  /// One more step of the drag at a point, as a move there would take it, for steps the wheel or a timer causes.
  void StepAt(Perspect& view, const ToolEvent& at);
  /// The cursor's window point now (`last`, where the mouse was last seen, for a view without a window), with the
  /// Shift and Control keys held now.
  static ToolEvent LiveEvent(const Perspect& view, const MvPoint& last);
  /// Starts the view's timer that steps a brush while the button is held and the mouse stands still; the release or
  /// cancel stops it.
  static void StartStepTimer(const Perspect& view);
  /// Shows the brush outline at a window point for a moment, outside a stroke.
  static void FlashBrushOutline(Perspect& view, const MvPoint& at);

  /// The release reaches `Up` even without motion.
  void SetMoved() { moved_ = true; }
  /// Marks where every move rolls back to, and takes the first step at the press; the release reaches `Up`.
  bool StepFromPress(Perspect& view, const ToolEvent& press, int& mark);
  /// The third modifier (Command, Alt here) is held.
  static bool CommandKey() { return GetAsyncKeyState(VK_MENU) < 0; }
  /// The speed factor of value drags: Shift five times, Control a tenth, both a hundredth.
  static double SpeedFactor(const ToolEvent& event) {
    if (event.Shift() && event.Control()) return 0.010000000000000002;
    return event.Shift() ? 5 : event.Control() ? 0.1 : 1;
  }
  /// Makes what a pick found the selection (nothing when it found nothing of these `kinds`) as an undo step of its own.
  static void SelectHit(Perspect& view, const PickHit& hit, std::initializer_list<PickClass> kinds,
                        std::string_view undoName);
  /// A press on a moving object other than the selected one selects it ("Select different object"); true when it did.
  static bool SelectPressedObject(Perspect& view, const MvPoint& at);
  /// Adds the jump of a cursor wrapped round the screen edge to a reference point.
  static void AddWrapJump(const Perspect& view, const MvPoint& at, MvPoint& reference);

  MvPoint start_{};

 private:
  std::string_view mode_;
  int variant_;
  bool moved_ = false, cursorHidden_ = false;
  std::optional<HCURSOR> savedCursor_;  // the cursor the press replaced by the cross

  void ShowCursorAgain();
};
