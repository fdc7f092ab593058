#include "widgets/dialogs/multi_input_dialog.h"

#include <algorithm>

#include "core/platform/application.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/layout/grid_layout.h"

MultiInputDialog::MultiInputDialog(std::string_view title, const std::vector<Prompt>& prompts) : ModalWindow(title) {
  if (!prompts.empty()) SetDescription(prompts[0].label);
  GridLayout* form = InstallGridLayout(this);
  for (const Prompt& prompt : prompts) {
    const bool multiLine = prompt.lines > 1;
    auto* label = Add<Label>(prompt.label);
    auto* editor =
        new Editor(prompt.value, this, multiLine ? NativeTextEdit::Mode::MultiLine : NativeTextEdit::Mode::SingleLine);
    editor->keepSelection = true;
    editor->minSize.y = std::max(1, prompt.lines) * Unit();
    label->SetToolTip(prompt.tooltip);
    editor->SetToolTip(prompt.tooltip);
    form->SetRowStretch(form->RowCount(), multiLine);
    GridLayout* field = form->AddGrid(form->RowCount() - 1, 0);
    field->SetSpacing(Unit() / 4);
    field->AddRow({label});
    field->AddRow({editor}, 1);
    fields_.push_back({editor, prompt.required});
    Connect(editor, &Editor::EditingAccepted, [this] { Accept(); });
    Connect(editor, &Editor::TextEdited, [this] { UpdateOkButton(); });
  }
  AddOkCancel();
  // Return belongs to the fields; the buttons look like the default one only while they have the focus.
  okButton_ = std::exchange(defaultButton, nullptr);
  static_cast<DialogButton*>(okButton_)->isDefault = false;
  UpdateOkButton();
  minSize = SizeHint();
  Resize({16 * Unit(), minSize.y});
}

bool MultiInputDialog::IsComplete() const {
  return std::ranges::none_of(fields_,
                              [](const Field& field) { return field.required && field.editor->GetText().empty(); });
}

void MultiInputDialog::UpdateOkButton() { okButton_->Enable(IsComplete()); }

void MultiInputDialog::Accept() {
  if (!IsComplete()) return void(MessageBeep());
  values.clear();
  for (const Field& field : fields_) values.push_back(field.editor->GetText());
  ModalWindow::Accept();
}

void MultiInputDialog::SetFocus() {
  if (fields_.empty()) return ModalWindow::SetFocus();
  fields_[0].editor->SetFocus();
}

MultiInputResult MultiInputDialog::Ask(std::string_view title, const std::vector<Prompt>& prompts) {
  MultiInputDialog dialog(title, prompts);
  dialog.CenterOnDisplay();
  dialog.Exec();
  return {dialog.values, dialog.accepted};
}

std::optional<std::string> PromptForString(std::string_view title, std::string_view label, std::string_view value,
                                           bool multiLine) {
  const MultiInputResult result =
      MultiInputDialog::Ask(title, {{std::string(label), std::string(value), "", multiLine ? 6 : 1, true}});
  return result.accepted ? std::optional(result.values[0]) : std::nullopt;
}
