#pragma once

#include "widgets/controls/push_button.h"
#include "widgets/dialogs/modal_window.h"

class Editor;
class Label;
class Separator;

struct MultiInputResult {
  std::vector<std::string> values;  ///< one for each prompt; empty unless accepted
  bool accepted = false;
};

/// Asks for several texts at once: a label above a field for each prompt, then OK and Cancel. Return in a field
/// accepts the form; Escape, Cancel and the close box abandon it.
class MultiInputDialog : public ModalWindow {
 public:
  struct Prompt {
    std::string label;
    std::string value = {};
    std::string tooltip = {};
    int lines = 1;
    bool required = false;  ///< OK waits for a text
  };

  /// OK and Cancel: Return belongs to the fields, so neither is the default button, and whichever has the keyboard
  /// focus wears the default button's colours (the dialog button's own rule).
  class Button final : public DialogButton {
   public:
    using DialogButton::DialogButton;
  };

  struct Field {
    Editor* editor;
    Label* label;
    bool required;
  };

  /// Shows the form centred on its display and waits for it. A null owner stands for the main window.
  static MultiInputResult Ask(std::string_view title, const std::vector<Prompt>& prompts, HWND owner = nullptr);

  MultiInputDialog(std::string_view title, const std::vector<Prompt>& prompts, HWND owner = nullptr);
  /// OK: takes every field's text, in order, and closes.
  void Accept() override;
  /// Return in a field: beeps while a required field is empty, and accepts otherwise.
  void EditingAccepted(const std::string& text);
  /// The first field, with all its text selected.
  void SetFocus() override;
  /// OK is enabled while no required field is empty.
  void UpdateOkButton();

  std::vector<Field> fields;
  Button* okButton = nullptr;
  Button* cancelButton = nullptr;
  Separator* separator = nullptr;
  std::vector<std::string> values;

 private:
  bool IsComplete() const;
};

/// Nothing when the user cancels. The form is owned by `owner`, or by the main window when that is null.
std::optional<std::string> PromptForString(std::string_view title, std::string_view label, std::string_view value = {},
                                           bool multiLine = false, HWND owner = nullptr);
