// The built-in control classes that wrap one Qt widget each.
#include "core/platform/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "core/platform/application.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

template <class T>
T* ControlOf(HWND window) {
  return NativeOf(window) ? qobject_cast<T*>(NativeOf(window)->control) : nullptr;
}

DWORD StyleOf(HWND window) { return DWORD(GetWindowLong(window, GWL_STYLE)); }
DWORD ButtonType(HWND window) { return StyleOf(window) & BS_TYPEMASK; }
Qt::Alignment AlignmentOf(HWND window) {
  return StyleOf(window) & ES_RIGHT ? Qt::AlignRight : StyleOf(window) & ES_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
}
QString WithLineFeeds(std::string_view text) { return ToQt(text).replace("\r\n", "\n").replace('\r', '\n'); }

template <class T>
T* Install(HWND window, T* control) {
  NativeWindow* native = NativeOf(window);
  Retire(native->control);
  native->control = control;
  control->setParent(native->view);
  control->setGeometry(native->view->rect());
  control->setEnabled(IsWindowEnabled(window));
  control->setMouseTracking(true);
  control->show();
  return control;
}

/// The background a field was given, which its style sheet keeps out of its palette.
constexpr char kBackgroundProperty[] = "fieldBackground";

void SetColors(QWidget* control, COLORREF text, std::optional<COLORREF> background) {
  QPalette palette = control->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    for (const auto role : {QPalette::Text, QPalette::WindowText}) palette.setColor(group, role, ToQtColor(text));
  }
  control->setPalette(palette);
  if (!background) return;
  control->setProperty(kBackgroundProperty, ToQtColor(*background));
  // Under the application's style sheet a field ignores its palette.
  const QString sheet =
      QString("%1 { background: %2; border: none; } %1:enabled { color: %3; }")
          .arg(control->metaObject()->className(), ToQtColor(*background).name(), ToQtColor(text).name());
  if (sheet != control->styleSheet()) control->setStyleSheet(sheet);
}

void AskColors(HWND window, UINT request) {
  const HDC dc = GetDC(window);
  SetTextColor(dc, GetInterfaceColors().text);
  SetBkColor(dc, GetInterfaceColors().field);
  // An edit field's request names no control.
  const LPARAM control = request == WM_CTLCOLOREDIT ? LPARAM(0) : LPARAM(window);
  if (SendMessage(GetParent(window), request, WPARAM(dc), control) && ControlOf<QWidget>(window)) {
    SetColors(ControlOf<QWidget>(window), GetTextColor(dc),
              request == WM_CTLCOLOREDIT ? std::optional(GetBkColor(dc)) : std::nullopt);
  }
  ReleaseDC(window, dc);
}

/// What all the classes do alike. `text` is the control's own when it has one.
LRESULT CommonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const std::function<QString()>& text = {}) {
  QWidget* control = ControlOf<QWidget>(window);
  if (control && message == WM_ENABLE) control->setEnabled(wParam);
  if (control && message == WM_SETFONT) control->setFont(ToQtFont(reinterpret_cast<HFONT>(wParam)));
  if (text && message == WM_GETTEXT) return CopyText(text().toStdString(), reinterpret_cast<char*>(lParam), wParam);
  if (text && message == WM_GETTEXTLENGTH) return text().toUtf8().size();
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) return DLGC_STATIC;
  if (message == WM_CREATE) {
    QLabel* label = Install(window, new QLabel);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(AlignmentOf(window) | Qt::AlignTop);
    SetWindowText(window, GetWindowText(window));
  } else if (QLabel* label = ControlOf<QLabel>(window); label && message == WM_SETTEXT) {
    label->setText(WithLineFeeds(TextOf(lParam)));
    AskColors(window, WM_CTLCOLORSTATIC);
  }
  return CommonProc(window, message, wParam, lParam);
}

void UncheckRestOfGroup(HWND window) {
  const auto isRadio = [](HWND other) {
    return ButtonType(other) == BS_AUTORADIOBUTTON && ControlOf<QRadioButton>(other);
  };
  const auto startsGroup = [&](HWND other) { return isRadio(other) && (StyleOf(other) & WS_GROUP); };
  HWND first = window;
  while (!startsGroup(first) && GetWindow(first, GW_HWNDPREV)) first = GetWindow(first, GW_HWNDPREV);
  for (HWND other = first; other && (other == first || !startsGroup(other)); other = GetWindow(other, GW_HWNDNEXT)) {
    if (other != window && isRadio(other)) SendMessage(other, BM_SETCHECK, BST_UNCHECKED);
  }
}

void SetButtonText(HWND window, std::string text) {
  std::erase(text, '&');
  DefWindowProc(window, WM_SETTEXT, 0, LPARAM(text.c_str()));
  if (auto* button = ControlOf<QAbstractButton>(window)) button->setText(ToQt(text));
  if (auto* group = ControlOf<QGroupBox>(window)) group->setTitle(ToQt(text));
  AskColors(window, WM_CTLCOLORBTN);
}

/// The toolkit has just stepped the box off, mixed, on; the system's own order is off, on, mixed.
void NextOfThree(QCheckBox& box) {
  switch (box.checkState()) {
    case Qt::PartiallyChecked: box.setCheckState(Qt::Checked); break;
    case Qt::Checked: box.setCheckState(Qt::Unchecked); break;
    case Qt::Unchecked: box.setCheckState(Qt::PartiallyChecked); break;
  }
}

/// With the creation text as its title, which an image button takes from nowhere else.
void CreateButton(HWND window, std::string_view title) {
  switch (const DWORD type = ButtonType(window)) {
    case BS_OWNERDRAW: return;
    case BS_GROUPBOX: Install(window, new QGroupBox); break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: Install(window, new QCheckBox)->setTristate(type >= BS_3STATE); break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: Install(window, new QRadioButton)->setAutoExclusive(false); break;
    default: Install(window, new QPushButton)->setDefault(type == BS_DEFPUSHBUTTON);
  }
  SetButtonText(window, std::string(title));
  if (auto* button = ControlOf<QAbstractButton>(window)) {
    QObject::connect(button, &QAbstractButton::clicked, [window] {
      if (ControlOf<QRadioButton>(window)) SendMessage(window, BM_SETCHECK, BST_CHECKED);
      if (auto* box = ControlOf<QCheckBox>(window); box && ButtonType(window) == BS_AUTO3STATE) NextOfThree(*box);
      if (auto* push = ControlOf<QPushButton>(window); push && !push->isChecked()) push->setCheckable(false);
      NotifyParent(window, BN_CLICKED);
    });
  }
}

LRESULT ButtonDialogCode(DWORD type) {
  switch (type) {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_RADIOBUTTON;
    // Types without a control of their own here.
    case 10:
    case 12:
    case 13:
    case 14:
    case 15: return DLGC_BUTTON;
    default: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
  }
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* button = ControlOf<QAbstractButton>(window);
  auto* box = ControlOf<QCheckBox>(window);
  switch (message) {
    case WM_CREATE: CreateButton(window, reinterpret_cast<const CREATESTRUCT*>(lParam)->lpszName); return 0;
    case WM_SETTEXT:
      // Image buttons show no title.
      if (!(StyleOf(window) & (BS_ICON | BS_BITMAP))) SetButtonText(window, std::string(TextOf(lParam)));
      return 1;
    case WM_NCHITTEST: return ButtonType(window) == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
    // A group box only frames its neighbours, and looks the same whether or not they can be used.
    case WM_ENABLE: return ButtonType(window) == BS_GROUPBOX ? 0 : CommonProc(window, message, wParam, lParam);
    case WM_GETDLGCODE: return ButtonDialogCode(ButtonType(window));
    case BM_GETCHECK:
    case BM_GETSTATE:
      return box && box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : button && button->isChecked();
    case BM_SETSTATE:
      // A push button held down stays so until it is clicked or released again.
      if (auto* push = ControlOf<QPushButton>(window)) {
        if (wParam) push->setCheckable(true);
        push->setChecked(wParam);
        if (!wParam) push->setCheckable(false);
        return 0;
      }
      [[fallthrough]];
    case BM_SETCHECK:
      if (box) {
        box->setCheckState(wParam == BST_INDETERMINATE ? Qt::PartiallyChecked : wParam ? Qt::Checked : Qt::Unchecked);
      } else if (button) {
        button->setChecked(wParam);
      }
      if (wParam && ButtonType(window) == BS_AUTORADIOBUTTON) UncheckRestOfGroup(window);
      return 0;
    case BM_SETSTYLE:
      SetWindowLongPtr(window, GWL_STYLE, (StyleOf(window) & ~DWORD(0xFFFF)) | LOWORD(wParam));
      CreateButton(window, GetWindowText(window));
      return 0;
    case BM_CLICK: NotifyParent(window, BN_CLICKED); return 0;
    default: return CommonProc(window, message, wParam, lParam);
  }
}

/// A flat field with an optional rim of its background a fifth of the way to its text colour; a password field is
/// always rimmed in its text colour.
class LineField : public QLineEdit {
 public:
  explicit LineField(HWND window) : window_(window) {
    setFrame(false);
    setMaxLength(INT_MAX);
    if (StyleOf(window) & WS_BORDER) setTextMargins(3, 0, 3, 0);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLineEdit::paintEvent(event);
    const bool secret = echoMode() == QLineEdit::Password;
    if (!secret && !(StyleOf(window_) & WS_BORDER)) return;
    const QColor text = palette().color(QPalette::Text);
    const QVariant given = property(kBackgroundProperty);
    const QColor back = given.isValid() ? given.value<QColor>() : palette().color(QPalette::Base);
    const auto toward = [](int from, int to) { return from + (to - from) / 5; };
    const QColor rim = secret ? text
                              : QColor(toward(back.red(), text.red()), toward(back.green(), text.green()),
                                       toward(back.blue(), text.blue()));
    QPainter painter(this);
    painter.setPen(rim);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }

 private:
  HWND window_;
};

class TextField : public QPlainTextEdit {
 public:
  explicit TextField(HWND window) : window_(window) {
    setFrameShape(StyleOf(window) & WS_BORDER ? StyledPanel : NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!isReturn || (StyleOf(window_) & ES_WANTRETURN)) return QPlainTextEdit::keyPressEvent(event);
    const HWND dialog = GetParent(window_);
    const LRESULT answer = SendMessage(dialog, DM_GETDEFID);
    const int id = HIWORD(answer) == DC_HASDEFID ? LOWORD(answer) : IDOK;
    SendMessage(dialog, WM_COMMAND, id, GetDlgItem(dialog, id));
  }

 private:
  HWND window_;
};

void CreateEdit(HWND window) {
  const std::string text = Find(window)->text;
  if (StyleOf(window) & ES_MULTILINE) {
    QObject::connect(Install(window, new TextField(window)), &QPlainTextEdit::textChanged,
                     [window] { NotifyParent(window, EN_CHANGE); });
  } else {
    QLineEdit* field = Install(window, new LineField(window));
    field->setAlignment(AlignmentOf(window) | Qt::AlignVCenter);
    if (StyleOf(window) & ES_PASSWORD) field->setEchoMode(QLineEdit::Password);
    QObject::connect(field, &QLineEdit::textEdited, [window] { NotifyParent(window, EN_CHANGE); });
    QObject::connect(field, &QLineEdit::returnPressed, [window] { NotifyParent(window, EN_RETURN); });
  }
  SendMessage(window, EM_SETREADONLY, StyleOf(window) & ES_READONLY);
  SetWindowText(window, text);
  AskColors(window, WM_CTLCOLOREDIT);
}

LRESULT ReportSelection(int start, int end, WPARAM startOut, LPARAM endOut) {
  if (startOut) *reinterpret_cast<int*>(startOut) = start;
  if (endOut) *reinterpret_cast<int*>(endOut) = end;
  return MAKELONG(start, end);
}

std::optional<LRESULT> LineMessage(HWND window, QLineEdit& field, UINT message, WPARAM wParam, LPARAM lParam) {
  const int length = int(field.text().size());
  switch (message) {
    case WM_SETTEXT:
      field.setText(ToQt(TextOf(lParam)));
      if (GetFocus() != window) field.setCursorPosition(0);
      return 1;
    case WM_STYLECHANGED: field.setAlignment(AlignmentOf(window) | Qt::AlignVCenter); return 0;
    case EM_SETREADONLY: field.setReadOnly(wParam); return 1;
    case EM_REPLACESEL: field.insert(ToQt(TextOf(lParam))); return 0;
    case EM_GETSEL:
      // Only a field being edited has a selection.
      if (GetFocus() != window) return ReportSelection(-1, -1, wParam, lParam);
      if (field.hasSelectedText()) return ReportSelection(field.selectionStart(), field.selectionEnd(), wParam, lParam);
      return ReportSelection(field.cursorPosition(), field.cursorPosition(), wParam, lParam);
    case EM_SETSEL: {
      const int start = std::min(int(wParam), length), end = int(lParam) < 0 ? length : int(lParam);
      start < 0 ? field.deselect() : field.setSelection(start, end - start);
      return 0;
    }
    default: return std::nullopt;
  }
}

std::optional<LRESULT> TextMessage(QPlainTextEdit& field, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      const QSignalBlocker quiet(field);
      field.setPlainText(WithLineFeeds(TextOf(lParam)));
      return 1;
    }
    case EM_SETREADONLY: field.setReadOnly(wParam); return 1;
    case EM_REPLACESEL:
      field.insertPlainText(WithLineFeeds(TextOf(lParam)));
      field.ensureCursorVisible();
      return 0;
    case EM_GETSEL:
      return ReportSelection(field.textCursor().selectionStart(), field.textCursor().selectionEnd(), wParam, lParam);
    case EM_SETSEL: {
      const UINT last = field.document()->characterCount() - 1;
      QTextCursor cursor = field.textCursor();
      cursor.setPosition(int(std::min(UINT(wParam), last)));
      if (int(wParam) >= 0) cursor.setPosition(int(std::min(UINT(lParam), last)), QTextCursor::KeepAnchor);
      field.setTextCursor(cursor);
      return 0;
    }
    default: return std::nullopt;
  }
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* line = ControlOf<QLineEdit>(window);
  auto* area = ControlOf<QPlainTextEdit>(window);
  if (message == WM_CREATE) CreateEdit(window);
  if (message == WM_NCCALCSIZE) return 0;
  if (!line && !area) return DefWindowProc(window, message, wParam, lParam);
  if (const auto answer =
          line ? LineMessage(window, *line, message, wParam, lParam) : TextMessage(*area, message, wParam, lParam))
    return *answer;
  switch (message) {
    case WM_SETFOCUS: NotifyParent(window, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: NotifyParent(window, EN_KILLFOCUS); return 0;
    case WM_GETDLGCODE:
      return DLGC_NATIVEKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | (line ? DLGC_HASSETSEL : 0) |
             (wParam == VK_RETURN && (StyleOf(window) & ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
    case WM_KEYDOWN:
      if (wParam == VK_TAB) break;
      return CallWindowProc(reinterpret_cast<WNDPROC>(GetWindowLongPtr(GetParent(window), GWLP_WNDPROC)),
                            GetParent(window), message, wParam, lParam);
  }
  return CommonProc(window, message, wParam, lParam, [=] { return line ? line->text() : area->toPlainText(); });
}

void CreateCombo(HWND window) {
  constexpr int kPopupHeight = 28, kEditableHeight = 26;
  QComboBox* combo = Install(window, new QComboBox);
  QObject::connect(combo, &QComboBox::activated, [window] { NotifyParent(window, CBN_SELCHANGE); });
  const bool editable = (StyleOf(window) & CBS_DROPDOWNLIST) == CBS_DROPDOWN;
  // The height asked for at creation is that of the open list; the field itself has a fixed height.
  const RECT rect = GetRectInParent(window);
  if (editable) {
    combo->setEditable(true);
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [window] { NotifyParent(window, CBN_EDITCHANGE); });
    const int itemHeight = combo->fontMetrics().height() + 4;
    combo->setMaxVisibleItems(std::max(1, int(rect.Height()) / itemHeight));
  }
  MoveWindow(window, rect.left, rect.top, rect.Width(), editable ? kEditableHeight : kPopupHeight);
}

LRESULT ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) CreateCombo(window);
  auto* combo = ControlOf<QComboBox>(window);
  if (!combo) return DefWindowProc(window, message, wParam, lParam);
  const int index = int(wParam);
  const bool valid = index >= 0 && index < combo->count();
  switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      const int place = message == CB_INSERTSTRING && valid ? index : combo->count();
      combo->insertItem(place, ToQt(TextOf(lParam)));
      return place;
    }
    case CB_DELETESTRING: combo->removeItem(index); return combo->count();
    case CB_GETCOUNT: return combo->count();
    case CB_GETCURSEL: return combo->currentIndex();
    case CB_GETLBTEXT: return CopyText(combo->itemText(index).toStdString(), reinterpret_cast<char*>(lParam), SIZE_MAX);
    case CB_GETLBTEXTLEN: return combo->itemText(index).toUtf8().size();
    case CB_RESETCONTENT: combo->clear(); return 0;
    case CB_SETCURSEL:
      combo->setCurrentIndex(valid ? index : -1);
      if (valid || !combo->isEditable()) return combo->currentIndex();
      combo->setEditText("");
      return index;
    case CB_FINDSTRINGEXACT: return combo->findText(ToQt(TextOf(lParam)));
    case WM_SETTEXT:
      combo->setCurrentIndex(combo->findText(ToQt(TextOf(lParam))));
      combo->setEditText(ToQt(TextOf(lParam)));
      return 1;
    case WM_LBUTTONDOWN:
      // Only the editable box's button, right of its field, opens the list.
      if (combo->isEditable() && GET_X_LPARAM(lParam) >= combo->lineEdit()->geometry().right())
        NotifyParent(window, CBN_DROPDOWN);
      return 0;
    default: return CommonProc(window, message, wParam, lParam, [combo] { return combo->currentText(); });
  }
}

LRESULT ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) Install(window, new QProgressBar)->setTextVisible(false);
  if (auto* bar = ControlOf<QProgressBar>(window)) {
    if (message == WM_ENABLE) bar->setVisible(wParam);
    if (message == PBM_SETPOS) bar->setValue(std::clamp(int(wParam), bar->minimum(), bar->maximum()));
    if (message == PBM_GETPOS) return std::max(bar->value(), 0);
  }
  return CommonProc(window, message, wParam, lParam);
}

}  // namespace

void platform::RegisterControlClasses() {
  RegisterBuiltInClass("STATIC", StaticProc);
  RegisterBuiltInClass("BUTTON", ButtonProc, CS_DBLCLKS);
  RegisterBuiltInClass("COMBOBOX", ComboProc, CS_DBLCLKS);
  RegisterBuiltInClass("msctls_progress32", ProgressProc, CS_DBLCLKS);
}

void platform::RegisterEditClass() { RegisterBuiltInClass("EDIT", EditProc); }

void SetEditColors(HWND edit, COLORREF text, COLORREF background) {
  if (auto* control = ControlOf<QWidget>(edit)) SetColors(control, text, background);
}
