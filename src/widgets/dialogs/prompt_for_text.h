#pragma once

#include "widgets/dialogs/multi_input_dialog.h"

/// Asks for a new name or other line of text, in a form owned by `owner` (null: the main window). False, with the
/// text unchanged, when the user cancels.
inline bool PromptForText(std::string& text, std::string_view prompt = "Set Name", HWND owner = nullptr) {
  const std::optional<std::string> answer = PromptForString("Moravelle", prompt, text, false, owner);
  if (answer) text = *answer;
  return answer.has_value();
}
