#include "widgets/dialogs/multi_input_dialog.h"

#include <algorithm>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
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
    GridLayout* row = form->AddGrid(form->RowCount() - 1, 0);
    row->SetSpacing(Unit() / 4);
    row->AddRow({label});
    row->AddRow({editor}, 1);
    fields.push_back({editor, label, prompt.required});
    Connect(editor, &Editor::EditingAccepted, [this] { OnEditingAccepted(); });
    if (prompt.required) Connect(editor, &Editor::TextEdited, [this] { UpdateOkButton(); });
  }
  separator = Add<Separator>();
  form->AddRow({separator});
  okButton = Add<Button>("OK"_tr);
  okButton->OnClick([this] { Accept(); });
  cancelButton = Add<Button>("Cancel"_tr);
  cancelButton->OnClick([this] { Close(); });
  form->AddButtons({okButton, cancelButton});
  UpdateOkButton();
  minSize = SizeHint();
  Resize({16 * Unit(), minSize.y});
}

bool MultiInputDialog::IsComplete() const {
  return std::ranges::none_of(fields,
                              [](const Field& field) { return field.required && field.editor->GetText().empty(); });
}

void MultiInputDialog::UpdateOkButton() { okButton->Enable(IsComplete()); }

void MultiInputDialog::Accept() {
  values.clear();
  for (const Field& field : fields) values.push_back(field.editor->GetText());
  ModalWindow::Accept();
}

void MultiInputDialog::OnEditingAccepted() {
  if (!IsComplete()) return void(MessageBeep());
  Accept();
}

void MultiInputDialog::SetFocus() {
  if (fields.empty()) return ModalWindow::SetFocus();
  Editor& first = *fields[0].editor;
  if (first.edit) first.edit->SelectAll();
  first.SetFocus();
}

MultiInputResult MultiInputDialog::Run(std::string_view title, const std::vector<Prompt>& prompts) {
  MultiInputDialog dialog(title, prompts);
  dialog.CenterOnDisplay();
  dialog.Exec();
  return {dialog.values, dialog.accepted};
}

std::optional<std::string> PromptForString(std::string_view title, std::string_view label, std::string_view value,
                                           bool multiLine) {
  const MultiInputResult result =
      MultiInputDialog::Run(title, {{std::string(label), std::string(value), "", multiLine ? 6 : 1, true}});
  return result.accepted ? std::optional(result.values[0]) : std::nullopt;
}
