// Hover tooltips for views that paint themselves with OpenGL rather than being built from widgets.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/platform/types.h"
#include "core/platform/window.h"
#include "widgets/widget.h"

class TooltipWidget;

/// Asks a view for the tooltip at the point in lParam; wParam points to the std::string to fill. A view answers 1
/// when there is a text there, else 0.
inline constexpr UINT kMsgTipText = 0xF0B;

/// The view passes every message its window procedure receives to TTipHandler before its own handling, WM_CREATE
/// and WM_DESTROY included; a view that makes its tip after its window exists sends the tip a WM_CREATE itself.
/// The tip then ticks a timer on the view's window, and once the pointer has rested asks TipText for the text there.
class OGLTip {
 public:
  static constexpr UINT_PTR kTimerId = 24;
  static constexpr UINT kTickMilliseconds = 100;
  /// Pixels the pointer may stray on each axis without restarting the wait or hiding the tip.
  static constexpr int kSlack = 4;
  /// The tick of rest on which the text is asked for: between 700 and 800 ms after the pointer stopped.
  static constexpr int kRestTicks = 8;

  enum class State { Idle, Waiting, Showing };

  OGLTip() = default;
  OGLTip(const OGLTip&) = delete;
  OGLTip& operator=(const OGLTip&) = delete;
  /// Frees the text only: WM_DESTROY has taken the tip's window away.
  virtual ~OGLTip();

  /// The text at a point in client coordinates, or none where there is no tip.
  virtual std::optional<std::string> TipText(HWND view, IPoint point) = 0;
  /// Makes the owning view redraw.
  virtual void RedrawTip() = 0;

  /// Only watches; answers 0.
  static LRESULT TTipHandler(OGLTip* tip, HWND view, UINT message, WPARAM wParam, LPARAM lParam);

  State TipState() const { return state_; }
  /// The text of the shown tip; none while no tip is shown.
  const std::optional<std::string>& ShownText() const { return tipText_; }
  TooltipWidget* ShownWidget() const { return widget_; }

 private:
  void Hide();
  void Tick(HWND view);
  bool NearAnchor(IPoint point) const;

  std::optional<std::string> tipText_;
  IPoint lastMouse_{};
  IPoint anchor_{};
  State state_ = State::Idle;
  int ticks_ = 0;
  int keyCountAtShow_ = 0;
  TooltipWidget* widget_ = nullptr;
  int64_t widgetConnection_ = 0;
};

class GLFont;

/// An OpenGL view's tooltip holder: asks its view for the tip at the resting pointer, and repaints the view for
/// RedrawTip.
class GLViewTipHolder : public OGLTip {
 public:
  /// Answers whether there is a tip at the point, and its text.
  using TipSource = std::function<bool(HWND, IPoint, std::string&)>;
  GLViewTipHolder(HWND view, TipSource tipAt, const GLFont* font, IPoint clientSize,
                  UINT redrawFlags = RDW_INVALIDATE | RDW_UPDATENOW)
      : font(font), clientSize(clientSize), view_(view), tipAt_(std::move(tipAt)), redrawFlags_(redrawFlags) {}

  /// The view's tip at the point; nothing where it has none.
  std::optional<std::string> TipText(HWND window, IPoint point) override;
  /// Repaints the view at once.
  void RedrawTip() override;

  // Recorded at creation.
  const GLFont* font;
  IPoint clientSize;
  int tipKind = 73;

 private:
  HWND view_;
  TipSource tipAt_;
  UINT redrawFlags_;
};
