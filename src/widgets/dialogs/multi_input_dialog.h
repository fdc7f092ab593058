#pragma once

#include "widgets/dialogs/modal_window.h"

class Editor;

struct MultiInputResult {
  std::vector<std::string> values;  ///< one for each prompt; empty unless accepted
  bool accepted = false;
};

/// Asks for several texts at once.
class MultiInputDialog : public ModalWindow {
 public:
  struct Prompt {
    std::string label;
    std::string value = {};
    std::string tooltip = {};
    int lines = 1;
    bool required = false;  ///< OK waits for a text
  };

  static MultiInputResult Ask(std::string_view title, const std::vector<Prompt>& prompts);

  MultiInputDialog(std::string_view title, const std::vector<Prompt>& prompts);
  /// Beeps instead while a required field is empty.
  void Accept() override;
  void SetFocus() override;
  /// OK is enabled while no required field is empty.
  void UpdateOkButton();

  std::vector<std::string> values;

 private:
  struct Field {
    Editor* editor;
    bool required;
  };
  bool IsComplete() const;

  std::vector<Field> fields_;
  PushButton* okButton_;
};

/// Nothing when the user cancels.
std::optional<std::string> PromptForString(std::string_view title, std::string_view label, std::string_view value = {},
                                           bool multiLine = false);
