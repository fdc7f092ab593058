#include "widgets/controls/editor.h"

#include <cstdint>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/prefs/prefs.h"
#include "widgets/controls/push_button.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/solid_frame.h"

namespace {

constexpr int kNativeIdBase = 4000;
const TipRecord kClearFilterTip{"ClearFilter", "Clear the filter and show everything"};

/// Set while the end of an edit is reported, so that the focus loss that it causes is not reported as well.
bool reportingEnd = false;

// The control's own procedure, kept on its window so that it outlives the widget in front of it.
constexpr char kControlProcedureProperty[] = "NativeWidgetControlProcedure";

LRESULT NativeWidgetProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Widget::Find(window)) return Widget::HandleMessage<Widget>(window, message, wParam, lParam);
  const auto own = reinterpret_cast<WNDPROC>(GetProp(window, kControlProcedureProperty));
  if (message == WM_NCDESTROY) RemoveProp(window, kControlProcedureProperty);
  return own ? CallWindowProc(own, window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
}

HWND CreateEditWindow(HWND parent, NativeTextEdit::Mode mode) {
  DWORD style = ES_AUTOHSCROLL | ES_CENTER;
  if (mode == NativeTextEdit::Mode::MultiLine) style = ES_WANTRETURN | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE;
  if (mode == NativeTextEdit::Mode::Viewer) style = WS_VSCROLL | ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE;
  return CreateWindowEx(0, "EDIT", {}, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent);
}

}  // namespace

NativeWidget::NativeWidget(WindowRef ref)
    : Widget(ref), savedProc_(reinterpret_cast<WNDPROC>(GetWindowLongPtr(window, GWLP_WNDPROC))) {
  SetProp(window, kControlProcedureProperty, reinterpret_cast<void*>(savedProc_));
  SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NativeWidgetProcedure));
  SetControlId(controlId + kNativeIdBase);
}

NativeWidget::~NativeWidget() {
  // Something that stood in front of this widget later (a tooltip) keeps its place and still gets the control's
  // last messages, which the procedure passes on to the control once the widget is gone.
  if (GetWindowLongPtr(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&NativeWidgetProcedure)) return;
  SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
  RemoveProp(window, kControlProcedureProperty);
}

LRESULT NativeWidget::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const WidgetPtr alive(this);
  switch (message) {
    case WM_PAINT: return DefaultMessage(message, wParam, lParam);
    case WM_MOVE:
    case WM_SIZE:
    case WM_ENABLE:
      // The widget would consume these, but the control needs them too.
      DefaultMessage(message, wParam, lParam);
      return alive ? Widget::WindowProc(message, wParam, lParam) : 0;
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}

LRESULT NativeWidget::DefaultMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return savedProc_ ? CallWindowProc(savedProc_, window, message, wParam, lParam) : 0;
}

NativeTextEdit::NativeTextEdit(Widget* owner, Mode mode) : NativeWidget({CreateEditWindow(owner->window, mode)}) {
  SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontCache::Find(Font())));
  SetEditColors(window, PrefColor(UiColor::EditText), PrefColor(UiColor::EditBackground));
}

void NativeTextEdit::SetAlignment(TextAlign align) { ChangeStyle(ES_CENTER | ES_RIGHT, AlignFlag(align)); }

void NativeTextEdit::SelectAll() { SendMessage(window, EM_SETSEL, 0, -1); }

void NativeTextEdit::Dismiss() {
  SetControlId(0);
  DestroyWindow(window);
}

void NativeTextEdit::Finish(eCompletionReason reason) {
  if (controlId == 0 || std::exchange(reportingEnd, true)) return;
  const std::shared_ptr<void> reset(nullptr, [](void*) { reportingEnd = false; });
  const WidgetPtr alive(this);
  Emit(&EditingFinished, GetText(), reason);
  if (alive && destroyOnFinish) Dismiss();
}

void NativeTextEdit::Abandon() {
  const WidgetPtr alive(this);
  if (destroyOnFinish) SetControlId(0);  // what was typed must not be reported when the focus leaves
  Emit(&EditingAbandoned);
  if (alive && destroyOnFinish) return Dismiss();
  if (alive && HasFocus()) ::SetFocus(nullptr);
}

void NativeTextEdit::KeyPressEvent(KeyEvent& event) {
  const DWORD style = Style();
  event.accepted = true;
  if (event.key == VK_TAB) return Finish(event.Shift() ? eCompletionReason::ShiftTab : eCompletionReason::Tab);
  if (event.key == VK_RETURN && !(style & ES_WANTRETURN)) return Finish(eCompletionReason::Return);
  if (event.key == VK_ESCAPE) return Abandon();
  event.accepted = (event.key == VK_UP || event.key == VK_DOWN) && !(style & ES_MULTILINE);
  if (event.accepted) Emit(event.key == VK_UP ? &Increment : &Decrement);
}

void NativeTextEdit::KeyReleaseEvent(KeyEvent& event) {
  event.accepted = event.key == VK_TAB || event.key == VK_RETURN || event.key == VK_ESCAPE;
}

LRESULT NativeTextEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const WidgetPtr alive(this);
  const DWORD style = Style();
  switch (message) {
    case WM_KILLFOCUS: {
      const LRESULT result = DefaultMessage(message, wParam, lParam);
      if (alive) Finish(eCompletionReason::FocusLost);
      return result;
    }
    case WM_GETDLGCODE:
      if (wParam == VK_ESCAPE) return DLGC_WANTTAB | DLGC_WANTALLKEYS;
      if (style & ES_MULTILINE) return DLGC_WANTTAB;
      return DLGC_WANTTAB | (wParam == VK_RETURN                    ? DLGC_WANTALLKEYS
                             : wParam == VK_UP || wParam == VK_DOWN ? DLGC_WANTARROWS
                                                                    : 0);
    case WM_CHAR:
      if (wParam == VK_TAB || wParam == VK_ESCAPE || (wParam == VK_RETURN && !(style & ES_WANTRETURN))) return 0;
      break;
    case WM_LBUTTONDOWN: {
      const bool hadFocus = HasFocus();
      const LRESULT result = DefaultMessage(message, wParam, lParam);
      if (alive && !hadFocus && !(style & ES_READONLY)) SelectAll();
      return result;
    }
    default: break;
  }
  return NativeWidget::WindowProc(message, wParam, lParam);
}

Editor::Editor(std::string_view text, Widget* parent, NativeTextEdit::Mode mode)
    : Widget(parent, "REdit"), text_(text), mode_(mode) {
  SetReadOnly(false);
}

Editor::Editor(WindowRef ref) : Widget(ref), acceptMode(false) {
  // The templates were drawn for this reading of the style: a plain field shows its text at the right, an ES_CENTER
  // one at the left and an ES_RIGHT one centred.
  alignment_ = Style() & ES_RIGHT ? TextAlign::Center : Style() & ES_CENTER ? TextAlign::Left : TextAlign::Right;
  SetReadOnly(Style() & ES_READONLY);
}

Editor* Editor::OnFinished(std::function<void(const std::string&)> action) {
  Connect(this, &EditingFinished, std::move(action));
  return this;
}

void Editor::SetReadOnly(bool readOnly) {
  tabStop = !readOnly;
  if (readOnly) delete edit.get();
  if (!readOnly && !edit) BeginEditing();
  Invalidate();
}

void Editor::BeginEditing() {
  edit = new NativeTextEdit(this, mode_);
  edit->SetAlignment(alignment_);
  edit->SetEnabled(IsEnabled());
  if (!toolTip.text.empty()) edit->SetToolTip(toolTip);
  SetText(text_);
  SetTextColor(color_);
  PlaceEdit();
  Connect(edit.get(), &NativeTextEdit::EditingFinished,
          [this](const std::string&, NativeTextEdit::eCompletionReason reason) { OnEditingFinished(reason); });
  Connect(edit.get(), &NativeTextEdit::EditingAbandoned, [this] { OnEditingAbandoned(); });
}

void Editor::PlaceEdit() {
  // One pixel inside the frame that PaintEvent draws.
  if (edit) edit->SetGeometry({std::max(0, Width() - 2), std::max(0, Height() - 2)}, {1, 1});
}

void Editor::SetText(std::string_view text) {
  text_ = std::string(text);
  // Setting the same text again would move the caret of someone who is typing.
  if (edit && edit->GetText() != text_) {
    settingText_ = true;
    edit->SetText(text_);
    settingText_ = false;
  }
  Invalidate();
}

void Editor::SetAlignment(TextAlign align) {
  alignment_ = align;
  if (edit) edit->SetAlignment(align);
  Invalidate();
}

void Editor::SetTextColor(Color color) {
  color_ = color;
  const Color ink = !IsEnabled()    ? ThemeColor(UiColor::UIDisabledText)
                    : color.IsSet() ? color
                                    : ThemeColor(UiColor::EditText);
  if (edit) SetEditColors(edit->window, ink.Packed(), PrefColor(UiColor::EditBackground));
  Invalidate();
}

void Editor::SetToolTip(const WidgetToolTip& tip) {
  Widget::SetToolTip(tip);
  if (edit) edit->SetToolTip(tip);
}

void Editor::SetFocus() {
  if (!edit) return;
  edit->SelectAll();
  edit->SetFocus();
}

void Editor::EnableEvent() {
  if (edit) edit->SetEnabled(IsEnabled());
  SetTextColor(color_);
}

bool Editor::ReportsEachKey() const { return !acceptMode || HasListeners(&TextEdited); }

void Editor::ReportEdited() {
  if (!Emit(&TextEdited, std::string(text_))) SendMessage(parentWindow, kMsgEditorChanged, controlId, window);
}

void Editor::OnNativeChange() {
  if (!edit || settingText_ || edit->GetText() == text_) return;
  text_ = edit->GetText();
  changed_ = true;
  if (ReportsEachKey()) ReportEdited();
}

void Editor::OnEditingFinished(NativeTextEdit::eCompletionReason reason) {
  using enum NativeTextEdit::eCompletionReason;
  const WidgetPtr alive(this);
  const std::string text = text_;
  const bool changed = std::exchange(changed_, false) || (reason == Return && reportAlways);
  if (reason == Tab || reason == ShiftTab) {
    if (GetParent()) {
      FocusNextSibling(reason == ShiftTab);
    } else if (const HWND next = GetNextDlgTabItem(parentWindow, window, reason == ShiftTab)) {
      Find(next) ? Find(next)->SetFocus() : void(::SetFocus(next));
    }
  } else if (reason == Return) {
    // The change is reported while the field still shows its selection and holds the focus.
    if (changed && !ReportsEachKey()) ReportEdited();
    if (!alive) return;
    if (edit && keepSelection) {
      edit->SelectAll();
    } else if (edit) {
      SendMessage(edit->window, EM_SETSEL, WPARAM(-1), -1);
      if (HasFocus()) ::SetFocus(nullptr);
    }
    Emit(&EditingAccepted, text);
  }
  if (alive && changed) Emit(&EditingFinished, text);
  // A field that has no use of its own for Return leaves it to the dialog's default button.
  if (alive && reason == Return && !reportAlways && !HasListeners(&EditingAccepted)) PassKeyToDialog(VK_RETURN);
}

void Editor::OnEditingAbandoned() {
  if (Emit(&EditingAbandoned)) return;
  // Nobody here wants Escape, so it cancels a modal dialog as it would from any other control.
  if (!PassKeyToDialog(VK_ESCAPE)) DefaultMessage(WM_KEYDOWN, VK_ESCAPE, 0);
}

LRESULT Editor::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: SetText(MessageText(lParam)); return 1;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return AnswerText(text_, message, wParam, lParam);
    case WM_SETFOCUS: SetFocus(); return 0;
    case EM_GETSEL: {
      // Positions travel as 16-bit values, sign-extended on the way out; the answer itself is always 0.
      int start = -1, end = -1;
      if (edit) {
        SendMessage(edit->window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        start = int16_t(start);
        end = int16_t(end);
      }
      if (auto* out = reinterpret_cast<int*>(wParam)) *out = start;
      if (auto* out = reinterpret_cast<int*>(lParam)) *out = end;
      return 0;
    }
    case EM_SETSEL:
      if (edit) SendMessage(edit->window, EM_SETSEL, WPARAM(int16_t(wParam)), LPARAM(int16_t(lParam)));
      return 0;
    case EM_SETREADONLY: SetReadOnly(wParam); return 1;
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE) OnNativeChange();
      return 0;
    case kMsgEnterText:
      SetText(MessageText(lParam));
      ReportEdited();
      return 0;
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}

void Editor::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  painter.Fill(client, UiColor::EditBackground);
  if (!edit)
    painter.Text(client.Inflated(-font.size / 2, 0), text_,
                 color_.IsSet() ? color_ : ThemeColor(UiColor::UIDisabledText), kTextLeft | AlignFlag(alignment_));
  FrameSolid(painter.dc, client, ThemeColor(UiColor::SpinnerOutline));
}

FilterWidget::FilterWidget(Widget* parent)
    : Widget(parent), button(Add<PushButton>("Search"_tr)), editor(Add<Editor>()) {
  button->SetFocusOnClick(false);
  editor->reportAlways = true;
  editor->SetAlignment(TextAlign::Center);
  RelativeLayout* row = InstallRelativeLayout(this);
  row->Append(button, RelativeLayout::Position::TopRight, RelativeLayout::Stretch::Vertical);
  row->AddRelativeTo(editor, RelativeLayout::Side::LeftOf, RelativeLayout::Align::Auto, 0, button,
                     RelativeLayout::Stretch::Both);
  button->OnClick([this] { OnButton(); });
  Connect(editor, &Editor::EditingFinished, [this] { ApplyFilter(); });
  Connect(editor, &Editor::TextEdited, [this] { button->SetText("Search"_tr); });
}

void FilterWidget::SetText(std::string_view text) {
  if (editor->GetText() == text) return;
  editor->SetText(text);
  UpdateButton();
}

void FilterWidget::SetToolTip(const WidgetToolTip& tip) {
  editor->SetToolTip(tip);
  UpdateButton();
}

void FilterWidget::UpdateButton() {
  const bool empty = editor->GetText().empty();
  const TipText clear = kClearFilterTip.Get();
  button->SetText(empty ? "Search"_tr : "Clear"_tr);
  button->SetToolTip(empty ? editor->toolTip : WidgetToolTip{clear.translated, clear.english});
}

void FilterWidget::ApplyFilter() {
  if (std::exchange(applying_, true)) return;
  UpdateButton();
  if (editor->HasFocus() || !GetFocus()) button->SetFocus();  // ends the edit, which would apply the filter again
  applying_ = false;
  Emit(&Filter, std::string(editor->GetText()));
}

void FilterWidget::OnButton() {
  if (!editor->GetText().empty() && (editor->HasFocus() || button->caption == "Search"_tr)) return ApplyFilter();
  editor->SetText("");
  UpdateButton();
  Emit(&Clear);
}

void FocusOnClick(HWND window, UINT message) {
  if (message == WM_MOUSEMOVE && GetFocus() != window) {
    const std::string holder = GetClassNameStr(GetFocus());
    if (!EqualsNoCase(holder, "REdit") && !EqualsNoCase(holder, "EDIT")) SetFocus(window);
  } else if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
             message == kMsgForwardedWheel) {
    SetFocus(window);
  }
}
