// When a tooltip shows and hides. Controls get this through SetWindowToolTip (tooltip.h).
#pragma once

#include "widgets/timer.h"
#include "widgets/widget.h"

/// For a view that has a tip for each point. It passes its window messages to HandleMessage.
class TTipBase {
 public:
  enum class State { Idle, Waiting, Showing };

  TTipBase();
  virtual ~TTipBase();

  virtual bool TipAt(HWND host, IPoint point, std::string& text) = 0;
  /// A code the host keeps about its last tip, for whoever asks; the provider itself never does.
  virtual int TipCode() const { return 73; }
  /// Milliseconds of rest before a tip shows.
  virtual int TipDelay() const { return 500; }
  /// Only watches; answers 0.
  LRESULT HandleMessage(HWND host, UINT message, WPARAM wParam, LPARAM lParam);
  void HideTip();
  State TipState() const { return state_; }
  /// The shown tip; null while none is, also once the tip was destroyed from elsewhere while it showed.
  Widget* ShownTip() const { return shownTip_.get(); }

 protected:
  HWND tipHost = nullptr;
  IPoint hoverPoint;

 private:
  void HandleTimerTick();
  bool NearHoverPoint(IPoint point) const;

  Timer hoverTimer_;
  WidgetPtr<> shownTip_;
  State state_ = State::Idle;
  std::string tipText_;
  int keyCountAtShow_ = 0;
};

/// The texts that SetWindowToolTip attached to a window; empty when it has none or asks for them when they show.
WidgetToolTip AttachedToolTip(HWND window);

/// The window that takes the pointer for a control: the inner field of an "REdit", else the control.
HWND GetInnerEditWindow(HWND control);

struct ItemToolTip {
  HWND window;
  std::string text;
  std::string translation = {};
};
/// For dialogs built at run time.
void ApplyItemToolTips(const std::vector<ItemToolTip>& items);
