// The tooltip pop-up, and attaching texts to windows. The hover logic that shows them is in tooltip_provider.h.
#pragma once

#include "widgets/timer.h"
#include "widgets/widget.h"

class ControlTipTable;
class TipRecord;

/// Shows beside the pointer from construction. Delete it to hide it; it also goes by itself when its owner does.
class TooltipWidget : public Widget {
 public:
  /// `widest` is the width in pixels past which the text wraps; 0 takes the preference's.
  TooltipWidget(HWND owner, std::string_view text, int widest = 0);
  void PaintEvent() override;
  const std::string& Text() const { return text_; }

 private:
  IPoint MeasureText(int widest);

  std::string text_;
  Timer ownerCheck_;
};

/// Where a tip of that size goes for a pointer position.
IPoint PlaceTooltip(IPoint size, IPoint pointer, const MvRect& display, float scale);

/// As the text of SetWindowToolTip: the window's widget or parent is asked each time the tip shows.
inline const char* const kToolTipCallback = reinterpret_cast<const char*>(intptr_t{-1});

/// Attaches or changes a window's tip; a null text removes it. `detail` shows while Shift or Control is held.
/// Defined with the hover logic, whose record holds the texts.
void SetWindowToolTip(HWND window, const char* text, const char* detail = nullptr);
/// Limits the width, in pixels, of the tips that a window with an attached tip shows from now on; 0 takes the
/// preference's again. Defined with the hover logic.
void SetToolTipMaxWidth(HWND window, int pixels);
/// Makes a window that has no tip yet ask for one.
void EnsureToolTipCallback(HWND window);
void ApplyControlToolTip(HWND window, const TipRecord& tip);
/// Attaches the translation of an English tip to a template control.
void ApplyTemplateToolTip(HWND control, const std::string& english);
/// Attaches the translated tips of a dialog's controls, of the current primary control panel for a null dialog;
/// buttons and check boxes can also name their keys.
void SetDialogToolTips(const ControlTipTable& table, HWND dialog, bool addShortcutHints = false);
/// Takes those tips off again, as the dialog closes: its controls may outlive its window by a message or two.
void RemoveDialogToolTips(const ControlTipTable& table, HWND dialog);
