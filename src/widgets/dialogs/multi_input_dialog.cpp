/*
 * Builds a modal form of captioned text fields, runs it and hands back the texts. The constructor
 * creates the widgets in prompt order, then lays them out from the buttons upward. The OK button
 * and Return in a field both lead to Accept, which copies the editors' texts into `values` before
 * the base class takes over. Nothing else here fills `values`, so a cancelled form yields none.
 * One test for empty required fields governs both the button and Return.
 */
#include "widgets/dialogs/multi_input_dialog.h"

#include <algorithm>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/layout/relative_layout.h"

MultiInputDialog::MultiInputDialog(std::string_view title, const std::vector<Prompt>& prompts, HWND owner)
    : ModalWindow(title, owner) {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  using Stretch = RelativeLayout::Stretch;
  if (!prompts.empty()) SetDescription(prompts[0].label);
  RelativeLayout* layout = InstallRelativeLayout(this);
  for (const Prompt& prompt : prompts) {
    const bool multiLine = prompt.lines > 1;
    auto* label = Add<Label>(prompt.label);
    auto* editor =
        new Editor(prompt.value, this, multiLine ? NativeTextEdit::Mode::MultiLine : NativeTextEdit::Mode::SingleLine);
    editor->keepSelection = true;
    // A prompt with zero or negative lines still gets a box one unit high.
    const int height = std::max(1, prompt.lines) * Unit();
    editor->minSize.y = height;
    if (editor->Height() != height) editor->Resize({editor->Width(), height});
    label->SetToolTip(prompt.tooltip);
    editor->SetToolTip(prompt.tooltip);
    fields.push_back({editor, label, prompt.required});
    Connect(editor, &Editor::EditingAccepted, [this](const std::string& text) { EditingAccepted(text); });
    if (prompt.required) Connect(editor, &Editor::TextEdited, [this] { UpdateOkButton(); });
  }
  // The dialog's own captions, as the desktop's dialogs show them.
  okButton = Add<Button>("OK");
  cancelButton = Add<Button>("Cancel");
  separator = Add<Separator>();
  Widget::EqualizeWidths({okButton, cancelButton});
  // Cancel is the anchor in the bottom right corner: OK hangs to its left, the separator above it,
  // and the fields are stacked on the separator.
  layout->Append(cancelButton, BottomRight);
  layout->Add(okButton, LeftOf);
  layout->AddRelativeTo(separator, Above, RelativeLayout::Align::Auto, -1, cancelButton, Stretch::Horizontal);
  // From the last field up: each box above what follows it, its label a quarter unit above the box.
  Widget* below = separator;
  for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
    layout->AddRelativeTo(field->editor, Above, RelativeLayout::Align::Auto, -1, below, Stretch::Horizontal);
    layout->AddRelativeTo(field->label, Above, RelativeLayout::Align::Auto, Unit() / 4, field->editor,
                          Stretch::Horizontal);
    below = field->label;
  }
  // The connections above react only to later edits, so this call sets the first state: a required
  // prompt without a value opens with OK disabled.
  UpdateOkButton();
  okButton->OnClick([this] { Accept(); });
  cancelButton->OnClick([this] { Close(); });
  // Taken once every widget is in the layout, so that the minimum covers the whole form.
  minSize = SizeHint();
  Resize({16 * Unit(), minSize.y});
}

bool MultiInputDialog::IsComplete() const {
  // A form without fields counts as complete. Only an empty text fails: a single space passes.
  return std::ranges::none_of(fields,
                              [](const Field& field) { return field.required && field.editor->GetText().empty(); });
}

void MultiInputDialog::UpdateOkButton() { okButton->Enable(IsComplete()); }

void MultiInputDialog::Accept() {
  // Starting from empty keeps one value for each field even if this runs more than once.
  values.clear();
  for (const Field& field : fields) values.push_back(field.editor->GetText());
  ModalWindow::Accept();
}

void MultiInputDialog::EditingAccepted(const std::string&) {
  // Return does not pass through the OK button, so the disabled button alone would not hold it
  // back.
  if (!IsComplete()) return void(MessageBeep());
  Accept();
}

void MultiInputDialog::SetFocus() {
  if (fields.empty()) return ModalWindow::SetFocus();
  Editor& first = *fields[0].editor;
  // Without an inner edit control the focus still moves, just with nothing selected.
  if (first.edit) first.edit->SelectAll();
  first.SetFocus();
}

MultiInputResult MultiInputDialog::Ask(std::string_view title, const std::vector<Prompt>& prompts, HWND owner) {
  MultiInputDialog dialog(title, prompts, owner);
  dialog.CenterOnDisplay();
  dialog.Exec();
  return {dialog.values, dialog.accepted};
}

std::optional<std::string> PromptForString(std::string_view title, std::string_view label, std::string_view value,
                                           bool multiLine, HWND owner) {
  const MultiInputResult result =
      MultiInputDialog::Ask(title, {{std::string(label), std::string(value), "", multiLine ? 6 : 1, true}}, owner);
  // Accept stores one value for each field, so index 0 exists once the form is accepted. A
  // cancelled form holds no values, hence the test first.
  return result.accepted ? std::optional(result.values[0]) : std::nullopt;
}
