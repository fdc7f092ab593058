// Message boxes.
#pragma once

#include "widgets/controls/push_button.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/paint/bitmap.h"

class ImageView;
class Label;
class Separator;

enum class MessageIconKind { Question, Exclamation, Logo, None };

enum MessageButtons { kMessageYes = 1, kMessageNo = 2, kMessageOK = 4, kMessageCancel = 0x10000 };

/// A message box with buttons of the caller's own.
class Message : public ModalWindow {
 public:
  static constexpr int kNoChoice = 0x10000;

  /// A button of the box, in the colours the box gives it: the default one stands out.
  class Button : public PushButton {
   public:
    using PushButton::PushButton;
    Color TextColor() const override { return textColor; }
    Color FrameColor() const override { return frameColor; }
    /// Sets the colours of the default button or of the others, and repaints.
    void ShowAsDefault(bool isDefault);

    Color textColor, frameColor;
  };

  /// The picture of a kind of message; empty for none.
  static Bitmap IconFor(MessageIconKind kind);

  Message();
  /// Lays the box out and runs it. Returns the index of the button chosen, or kNoChoice.
  int Exec();
  void SetDefaultButton(int index);
  void KeyPressEvent(KeyEvent& event) override;

  std::string text;
  std::vector<std::string> captions;
  std::vector<int> buttonIds;  ///< control ids for the buttons, when they matter
  IPoint position = kKeep;     ///< on the screen; centred by default
  Bitmap icon;                 ///< empty for none
  TextAlign alignment = TextAlign::Left;
  bool wrap = true;  ///< when off, lines break only where the text says

  int defaultIndex = -1;  ///< the button that Return chooses; -1 for none
  int result = kNoChoice;
  /// Made by Exec, one for each caption, with the rule above them, the icon's view and the text.
  std::vector<Button*> buttons;
  Separator* separator = nullptr;
  ImageView* iconView = nullptr;
  Label* label = nullptr;

 private:
  IPoint MeasureButtons() const;
  /// Sizes the box and returns the size of its text.
  IPoint FitToText(IPoint button, int iconSize);
  void AddContents(IPoint button, int iconSize, IPoint textSize);
};

/// Returns the MessageButtons code chosen; Cancel when the box is closed without a choice.
int ShowMessage(MessageIconKind icon, std::string_view title, std::string_view text, int buttons = kMessageOK,
                int defaultButton = kMessageOK);

/// A box that opens where the last of its kind was left, so that it stays clear of what it asks about. `style` is
/// MB_OK, MB_OKCANCEL, MB_YESNO or MB_YESNOCANCEL with an optional icon; returns IDOK, IDCANCEL, IDYES or IDNO.
int ShowMovableMessage(HWND parent, std::string_view text, std::string_view title, UINT style);
