// Text fields.
#pragma once

#include <optional>

#include "widgets/widget.h"

class PushButton;

/// One of the platform's own controls as a widget. It still paints itself and gets what the widget leaves.
class NativeWidget : public Widget {
 public:
  explicit NativeWidget(WindowRef ref);
  ~NativeWidget() override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT DefaultMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  WNDPROC savedProc_;
};

/// The platform's edit control, reporting how an edit ends.
class NativeTextEdit : public NativeWidget {
 public:
  enum class Mode { SingleLine, MultiLine, Viewer };
  enum class eCompletionReason { Return, Tab, ShiftTab, FocusLost };

  static void EditingFinished(const std::string& /*text*/, eCompletionReason) {}
  static void EditingAbandoned() {}
  static void Increment() {}
  static void Decrement() {}

  explicit NativeTextEdit(Widget* owner, Mode mode = Mode::SingleLine);

  void SetText(std::string_view text) { SetTitle(text); }
  void SetAlignment(TextAlign align);
  void SelectAll();
  void Finish(eCompletionReason reason);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void KeyPressEvent(KeyEvent& event) override;
  void KeyReleaseEvent(KeyEvent& event) override;

  bool destroyOnFinish = false;

 private:
  void Abandon();
  void Dismiss();
};

/// The text field of panels and dialogs. Window class "REdit". When nobody listens to TextEdited, the parent gets
/// kMsgEditorChanged with the control id.
class Editor : public Widget {
 public:
  /// At each keystroke; but with `acceptMode` and no listener, at Return.
  static void TextEdited(const std::string&) {}
  /// At every Return.
  static void EditingAccepted(const std::string&) {}
  /// At the end of an edit that changed the text.
  static void EditingFinished(const std::string&) {}
  /// At Escape. What was typed stays.
  static void EditingAbandoned() {}

  explicit Editor(Widget* parent) : Editor("", parent) {}
  Editor(std::string_view text, Widget* parent, NativeTextEdit::Mode mode = NativeTextEdit::Mode::SingleLine);
  explicit Editor(WindowRef ref);

  Editor* OnFinished(std::function<void(const std::string&)> action);
  /// Does not notify.
  void SetText(std::string_view text);
  const std::string& GetText() const { return text_; }
  void SetAlignment(TextAlign align);
  /// Unset for the usual colour.
  void SetTextColor(Color color);
  void SetReadOnly(bool readOnly);

  IPoint SizeHint() override { return {0, Unit()}; }
  using Widget::SetToolTip;
  void SetToolTip(const WidgetToolTip& tip) override;
  /// Also selects the text.
  void SetFocus() override;
  bool HasFocus() const override { return edit && edit->HasFocus(); }
  /// Typed into since its edit last finished: a field that shows a changing value leaves such a text alone.
  bool IsBeingEdited() const { return changed_ && HasFocus(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ResizeEvent(SizeEvent&) override { PlaceEdit(); }
  void PaintEvent() override;
  void EnableEvent() override;

  WidgetPtr<NativeTextEdit> edit;  ///< null while read-only
  bool acceptMode = true;
  bool reportAlways = false;   ///< Return counts as a change
  bool keepSelection = false;  ///< Return selects the text and keeps the focus

 private:
  void BeginEditing();
  void PlaceEdit();
  bool ReportsEachKey() const;
  void ReportEdited();
  void OnNativeChange();
  void OnEditingAbandoned();
  void OnEditingFinished(NativeTextEdit::eCompletionReason reason);

  std::string text_;
  NativeTextEdit::Mode mode_ = NativeTextEdit::Mode::SingleLine;
  TextAlign alignment_ = TextAlign::Left;
  Color color_ = Color::Unset();
  bool changed_ = false;
  bool settingText_ = false;
};

/// The search box above a list: a field, and a button that reads Search or Clear.
class FilterWidget : public Widget {
 public:
  static void Filter(const std::string&) {}
  static void Clear() {}

  explicit FilterWidget(Widget* parent);

  /// Does not notify.
  void SetText(std::string_view text);
  IPoint SizeHint() override { return {0, Unit()}; }
  using Widget::SetToolTip;
  void SetToolTip(const WidgetToolTip& tip) override;

  PushButton* button;
  Editor* editor;

 private:
  void UpdateButton();
  void ApplyFilter();
  void OnButton();

  bool applying_ = false;
};

/// For the procedures of views: a click takes the keyboard focus, and so does the pointer unless a text field has it.
void FocusOnClick(HWND window, UINT message);
