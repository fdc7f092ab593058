#include "core/platform/common_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/platform/application.h"
#include "core/platform/qt/drawing.h"
#include "core/platform/qt/native_window.h"
#include "core/platform/window_tree_boxes.h"

using namespace platform;

namespace {

struct BoxButton {
  const char* label;
  int result;
};

/// The default button first, then the one that Escape presses.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"Retry", IDRETRY}, {"Abort", IDABORT}, {"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"Yes", IDYES}, {"Cancel", IDCANCEL}, {"No", IDNO}};
    case MB_YESNO: return {{"Yes", IDYES}, {"No", IDNO}};
    case MB_RETRYCANCEL: return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    case MB_SAVENOCANCEL: return {{"Save", IDYES}, {"Cancel", IDCANCEL}, {"No", IDNO}};
    default: return {{"OK", IDOK}};
  }
}

QPixmap BoxIcon(UINT type) {
  constexpr int kSize = 40;
  const auto draw = [](std::string_view strokes, std::string_view fills, QColor color) {
    QPixmap picture(QSize(kSize, kSize) * qApp->devicePixelRatio());
    picture.setDevicePixelRatio(qApp->devicePixelRatio());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    PaintIcon(painter, {strokes, fills, 24, 1.5}, {0, 0, kSize, kSize}, color);
    return picture;
  };
  switch (type & 0xF0) {
    case MB_ICONSTOP: return draw("O12 12 10M8.5 8.5l7 7M15.5 8.5l-7 7", "", {232, 96, 88});
    case MB_ICONEXCLAMATION: return draw("M12 3l10 17.5H2zM12 9.5v5", "O12 17.3 1", {236, 182, 72});
    case MB_ICONINFORMATION: return draw("O12 12 10M12 11v6", "O12 7.6 1", {104, 164, 232});
    // A question, like a box without an icon, shows the application's own.
    default: return QApplication::windowIcon().pixmap(kSize);
  }
}

/// The roles of a box's buttons, in the order ButtonsOf gives them.
constexpr QMessageBox::ButtonRole kRoles[] = {QMessageBox::YesRole, QMessageBox::RejectRole, QMessageBox::NoRole};

/// The buttons from left to right, as the desktop lays out the buttons of its own box by their roles.
std::vector<BoxButton> InDesktopOrder(const std::vector<BoxButton>& buttons) {
  QDialogButtonBox row;
  std::vector<QWidget*> added;
  for (size_t i = 0; i < buttons.size(); ++i)
    added.push_back(row.addButton(QString(), QDialogButtonBox::ButtonRole(kRoles[i])));
  std::vector<BoxButton> ordered;
  const QLayout* layout = row.layout();
  for (int i = 0; layout && i < layout->count(); ++i) {
    const auto found = std::ranges::find(added, layout->itemAt(i)->widget());
    if (found != added.end()) ordered.push_back(buttons[size_t(found - added.begin())]);
  }
  return ordered.size() == buttons.size() ? ordered : buttons;
}

LRESULT MessageBoxIconProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProc(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  if (const Canvas canvas(dc); canvas) canvas->drawPixmap(0, 0, BoxIcon(UINT(GetWindowLong(window, GWL_STYLE))));
  EndPaint(window, &paint);
  return 0;
}

std::map<std::string, std::string, std::less<>>& ButtonLabels() {
  static std::map<std::string, std::string, std::less<>> labels;
  return labels;
}

/// Runs one of the desktop's dialogs over its owner; true when it was accepted. `shown` may place it once it shows.
bool RunDialog(QDialog& dialog, HWND owner, const std::function<void(QDialog&)>& shown = {}) {
  const ModalScope scope(nullptr);
  const NativeWindow* native = NativeOf(IsWindowVisible(owner) ? owner : GetActiveWindow());
  // Only a borrowed parent: the owner may be destroyed while the dialog is up.
  const QPointer<QWidget> parent = native && native->view->isVisible() ? native->view->window() : nullptr;
  if (parent) dialog.setParent(parent, dialog.windowFlags());
  const Pinned pinned(&dialog);
  bool finished = false;
  const QMetaObject::Connection watch = QObject::connect(&dialog, &QDialog::finished, [&] { finished = true; });
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  if (shown) shown(dialog);
  dialog.activateWindow();
  RunLoopUntil([&] { return finished; });
  // Only this watch goes: the toolkit's own connections to the dialog (its style sheet cache forgets it as it is
  // destroyed) must stay, or a later change of the application's style sheet would reach a dialog that is gone.
  QObject::disconnect(watch);
  dialog.hide();
  if (parent) parent->activateWindow();
  return finished && dialog.result() == QDialog::Accepted;
}

QStringList Patterns(const FileFilter& filter) {
  QStringList patterns = ToQt(filter.patterns).remove(' ').split(';', Qt::SkipEmptyParts);
  for (QString& pattern : patterns) {
    if (pattern == "*.*") pattern = "*";
  }
  return patterns;
}

QString FilterLine(const FileFilter& filter) {
  const QString name = ToQt(filter.description);
  const qsizetype listed = name.indexOf("(*");
  return name.left(listed < 0 ? name.size() : listed).trimmed() + " (" + Patterns(filter).join(' ') + ")";
}

bool NamesExtension(const FileFilter& filter, const QString& path) {
  return std::ranges::any_of(Patterns(filter), [&](const QString& pattern) {
    return pattern.startsWith("*.") && path.endsWith(pattern.mid(1), Qt::CaseInsensitive);
  });
}

/// How many file types a save chooser offers: the extensions of the patterns ("*.tar.gz" is one, "*.*" and
/// bracketed patterns none).
int SaveTypeCount(const std::vector<FileFilter>& filters) {
  int count = 0;
  for (const FileFilter& filter : filters) {
    for (const QString& pattern : ToQt(filter.patterns).split(';')) {
      const QString extension = QString(pattern).remove('*').remove('.');
      count += !extension.isEmpty() && !extension.startsWith('[');
    }
  }
  return count;
}

std::function<std::string()>& WorkFolder() {
  static std::function<std::string()> work;
  return work;
}

/// The folder last chosen in for each kind of file, by the chooser's first filter line.
std::map<QString, QString>& LastFolders() {
  static std::map<QString, QString> folders;
  return folders;
}

QString KindOf(const FileDialogOptions& options) {
  return options.filters.empty() ? QString() : ToQt(options.filters[0].description + options.filters[0].patterns);
}

QString StartFolder(const FileDialogOptions& options) {
  if (const auto last = LastFolders().find(KindOf(options)); last != LastFolders().end()) return last->second;
  if (WorkFolder())
    if (const QString work = ToQt(WorkFolder()()); !work.isEmpty() && QDir(work).exists()) return work;
  return QDir::homePath();
}

void RememberFolder(const FileDialogOptions& options, const std::string& chosen) {
  const QString folder = QFileInfo(ToQt(chosen)).absolutePath();
  if (!folder.isEmpty()) LastFolders()[KindOf(options)] = folder;
}

void SetUp(QFileDialog& dialog, const FileDialogOptions& options) {
  dialog.setWindowTitle(ToQt(options.title));
  dialog.resize(860, 540);
  QStringList lines;
  for (const FileFilter& filter : options.filters) lines << FilterLine(filter);
  if (!lines.isEmpty()) dialog.setNameFilters(lines);
  // A filter listing many patterns would otherwise widen the chooser to fit it, pushing its buttons off the screen;
  // the list shows it whole when opened.
  for (QComboBox* box : dialog.findChildren<QComboBox*>()) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(24);
  }
  const QString path = ToQt(options.path), name = path.section('/', -1);
  QString folder = path.contains('/') ? path.left(path.size() - name.size()) : ToQt(options.initialFolder);
  // A folder that isn't there (or a setting whose tokens nobody expanded) would leave the chooser in the current
  // folder.
  if (folder.isEmpty() || QDir::isRelativePath(folder) || !QDir(folder).exists()) folder = StartFolder(options);
  dialog.setDirectory(folder);
  if (!name.isEmpty()) dialog.selectFile(name);
  // The detail view would otherwise cut the dates short; names take what is left.
  for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    for (int column = 0; column < header->count(); ++column)
      header->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  }
}

struct CallerQuestions {
  std::atomic<int> depth = 0, byIntent = 0;
  std::mutex mutex;
  std::string unasked;
};
CallerQuestions& Caller() {
  static CallerQuestions* questions = new CallerQuestions;  // threads may outlive static destructors
  return *questions;
}

/// True, with the report kept, when a command from outside runs and the box would only report an error to the screen,
/// or the chooser would wait for a user the command's client can't reach.
bool GoesToCaller(TextArg caption, TextArg text) {
  CallerQuestions& caller = Caller();
  if (caller.depth.load() <= 0 || caller.byIntent.load() > 0) return false;
  const std::lock_guard lock(caller.mutex);
  std::string line = std::string(caption) + ": " + std::string(text);
  std::ranges::replace(line, '\r', ' ');
  caller.unasked += (caller.unasked.empty() ? "" : "\n") + line;
  return true;
}

template <class Function>
auto OnDisplay(Function function) {
  decltype(function()) result{};
  if (IsApplicationInitialised()) CallOnMainThread([&] { result = function(); });
  return result;
}

}  // namespace

void SetButtonLabel(TextArg english, TextArg shown) {
  if (!english.empty() && !shown.empty()) ButtonLabels()[std::string(english)] = shown;
}

std::string ButtonLabel(TextArg english) {
  const auto found = ButtonLabels().find(std::string_view(english));
  return found == ButtonLabels().end() ? std::string(english) : found->second;
}

ErrorReportsToCaller::ErrorReportsToCaller() {
  if (Caller().depth++ == 0) {
    const std::lock_guard lock(Caller().mutex);
    Caller().unasked.clear();
  }
}
ErrorReportsToCaller::~ErrorReportsToCaller() { --Caller().depth; }
bool ErrorReportsToCaller::Keep(TextArg caption, TextArg text) { return GoesToCaller(caption, text); }
std::string ErrorReportsToCaller::Unshown() const {
  const std::lock_guard lock(Caller().mutex);
  return Caller().unasked;
}
bool ChoosersGoToCaller() { return Caller().depth.load() > 0 && Caller().byIntent.load() <= 0; }
ReportsToTheUser::ReportsToTheUser() : suspended_(Caller().depth.exchange(0)) {}
ReportsToTheUser::~ReportsToTheUser() { Caller().depth += suspended_; }
BoxShownByIntent::BoxShownByIntent() { ++Caller().byIntent; }
BoxShownByIntent::~BoxShownByIntent() { --Caller().byIntent; }

int MessageBox(HWND owner, TextArg text, TextArg caption, UINT type) {
  const std::vector<BoxButton> buttons = ButtonsOf(type);
  const size_t escape = std::min<size_t>(1, buttons.size() - 1);
  int result = buttons[escape].result;
  const bool reportOnly = buttons.size() == 1 && (type & 0xF0) != MB_ICONINFORMATION;
  if (reportOnly && GoesToCaller(caption, text)) return result;
  if (!IsApplicationInitialised()) {
    std::fprintf(stderr, "%s: %s\n", std::string(caption).c_str(), std::string(text).c_str());
    return result;
  }
  CallOnMainThread([&] {
    if (BoxesGoToWindowTree()) {
      // Laid out as the desktop's own box would be, so that a question looks the same whoever led to it.
      std::vector<WindowTreeBoxButton> labelled;
      for (const BoxButton& button : InDesktopOrder(buttons))
        labelled.push_back({ButtonLabel(button.label), button.result});
      const std::optional<UINT> icon = BoxIcon(type).isNull() ? std::nullopt : std::optional(type & 0xF0);
      if (const int answer = MessageBoxInWindowTree(owner, text, caption, labelled, buttons[0].result, result, icon);
          answer >= 0) {
        result = answer;
        return;
      }
    }
    QMessageBox box;
    box.setWindowTitle(ToQt(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQt(text).replace("\r\n", "\n").replace('\r', '\n'));
    box.setIconPixmap(BoxIcon(type));
    std::vector<QPushButton*> shown;
    for (size_t i = 0; i < buttons.size(); ++i)
      shown.push_back(box.addButton(ToQt(ButtonLabel(buttons[i].label)), kRoles[i]));
    if (type & MB_NOFOCUS) {
      for (QPushButton* button : shown) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
      }
    } else {
      box.setDefaultButton(shown[0]);
    }
    box.setEscapeButton(shown[escape]);
    // Escape presses its button; a box closed without a button is cancelled.
    QAbstractButton* pressed = nullptr;
    QObject::connect(&box, &QMessageBox::buttonClicked, [&](QAbstractButton* button) { pressed = button; });
    RunDialog(box, owner);
    const auto clicked = std::ranges::find(shown, pressed);
    result = clicked != shown.end() ? buttons[clicked - shown.begin()].result : IDCANCEL;
  });
  return result;
}

void platform::RegisterMessageBoxIconClass() { RegisterBuiltInClass(kMessageBoxIconClass, MessageBoxIconProc); }

namespace {

/// Keeps an unblocking box above its window: a click on that window, or its activation, raises the box again once
/// the event has been handled, so that the window's own raise doesn't hide it.
class KeepAbove final : public QObject {
 public:
  KeepAbove(QWidget* box, QWidget* window) : QObject(box), box_(box), window_(window) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::WindowActivate) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || !window_ || widget->window() != window_ || !box_ || !box_->isVisible()) return false;
    QTimer::singleShot(0, box_, [box = box_] {
      if (box) box->raise();
    });
    return false;
  }

 private:
  QPointer<QWidget> box_, window_;
};

}  // namespace

void AskWithoutBlocking(HWND owner, TextArg text, TextArg caption, UINT type, std::function<void(int)> answered) {
  if (!IsApplicationInitialised()) return answered(IDCANCEL);
  const std::vector<BoxButton> buttons = ButtonsOf(type);
  const std::string shownText(text), shownCaption(caption);
  CallOnMainThread([&] {
    const NativeWindow* native = NativeOf(IsWindowVisible(owner) ? owner : GetActiveWindow());
    QWidget* window = native && native->view->isVisible() ? native->view->window() : nullptr;
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->setFocusPolicy(Qt::NoFocus);
    box->setWindowTitle(ToQt(shownCaption));
    box->setTextFormat(Qt::PlainText);
    box->setText(ToQt(shownText).replace("\r\n", "\n").replace('\r', '\n'));
    box->setIconPixmap(BoxIcon(type));
    auto shown = std::make_shared<std::vector<QPushButton*>>();
    for (size_t i = 0; i < buttons.size(); ++i) {
      QPushButton* button = box->addButton(ToQt(ButtonLabel(buttons[i].label)), kRoles[i]);
      button->setAutoDefault(false);
      button->setDefault(false);
      button->setFocusPolicy(Qt::NoFocus);
      shown->push_back(button);
    }
    auto pressed = std::make_shared<QAbstractButton*>(nullptr);
    QObject::connect(box, &QMessageBox::buttonClicked, [pressed](QAbstractButton* button) { *pressed = button; });
    QObject::connect(
        box, &QDialog::finished,
        [buttons, shown, pressed, box, owner = QPointer<QWidget>(window), answered = std::move(answered)](int) {
          // The click that answered the box gave it the keyboard; it goes back to the window the box
          // belongs to, as it does when a modal box closes, rather than to no window at all.
          const QWidget* active = QApplication::activeWindow();
          if (owner && owner->isVisible() && (!active || active == box)) owner->activateWindow();
          // Once the box is gone the display may have given the keyboard to no window: the owner takes it then.
          QTimer::singleShot(0, owner, [owner] {
            if (owner && owner->isVisible() && !QApplication::activeWindow()) owner->activateWindow();
          });
          const auto clicked = std::ranges::find(*shown, *pressed);
          answered(clicked != shown->end() ? buttons[size_t(clicked - shown->begin())].result : IDCANCEL);
        });
    new KeepAbove(box, window);
    box->show();
    box->raise();
  });
}

std::vector<FileFilter> ParseFileFilters(const char* list) {
  std::vector<FileFilter> filters;
  while (list && *list) {
    const std::string description = list, patterns = list + description.size() + 1;
    if (patterns.empty()) break;
    filters.push_back({description, patterns});
    list += description.size() + patterns.size() + 2;
  }
  return filters;
}

void SetChooserWorkFolder(std::function<std::string()> work) { WorkFolder() = std::move(work); }

std::vector<std::string> GetOpenFileName(const FileDialogOptions& options) {
  if (GoesToCaller(options.title, "a file to open is asked for")) return {};
  return OnDisplay([&] {
    QFileDialog dialog;
    dialog.setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    SetUp(dialog, options);
    std::vector<std::string> paths;
    if (!RunDialog(dialog, options.owner)) return paths;
    for (const QString& path : dialog.selectedFiles()) paths.push_back(path.toStdString());
    if (!paths.empty()) RememberFolder(options, paths[0]);
    return paths;
  });
}

std::optional<std::string> GetSaveFileName(const FileDialogOptions& options) {
  if (GoesToCaller(options.title, "a file to save is asked for")) return std::nullopt;
  return OnDisplay([&]() -> std::optional<std::string> {
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    SetUp(dialog, options);
    if (SaveTypeCount(options.filters) >= 2) dialog.setLabelText(QFileDialog::FileType, "Format:");
    const auto useFilter = [&](const QString& line) {
      const auto filter = std::ranges::find(options.filters, line, FilterLine);
      const QString pattern = filter == options.filters.end() ? "" : Patterns(*filter).value(0);
      dialog.setDefaultSuffix(pattern.startsWith("*.") && !pattern.contains('[') ? pattern.mid(2) : "");
    };
    const auto matching = [&](const QString& path) {
      return std::ranges::find_if(options.filters,
                                  [&](const FileFilter& filter) { return NamesExtension(filter, path); });
    };
    if (const auto first = matching(ToQt(options.path)); first != options.filters.end())
      dialog.selectNameFilter(FilterLine(*first));
    useFilter(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, useFilter);
    if (!RunDialog(dialog, options.owner)) return std::nullopt;

    QString path = dialog.selectedFiles().value(0);
    RememberFolder(options, path.toStdString());
    if (dialog.defaultSuffix().isEmpty() || matching(path) != options.filters.end() ||
        (options.anyExtension && !QFileInfo(path).suffix().isEmpty()))
      return path.toStdString();
    path += '.' + dialog.defaultSuffix();
    // The dialog asked about the name as typed, not about this one.
    const std::string question =
        QFileInfo(path).fileName().toStdString() + " already exists.\nDo you want to replace it?";
    if (QFileInfo::exists(path) &&
        MessageBox(options.owner, question, options.title, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return std::nullopt;
    return path.toStdString();
  });
}

std::optional<std::string> SHBrowseForFolder(HWND owner, TextArg title, TextArg initialFolder) {
  if (GoesToCaller(title, "a folder is asked for")) return std::nullopt;
  return OnDisplay([&]() -> std::optional<std::string> {
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    SetUp(dialog, {.title = std::string(title), .initialFolder = std::string(initialFolder)});
    if (!RunDialog(dialog, owner)) return std::nullopt;
    return dialog.selectedFiles().value(0).toStdString();
  });
}

std::optional<std::string> SHGetPathFromIDList(const std::optional<std::string>& chosen, size_t capacity) {
  if (!chosen || chosen->empty() || capacity == 0) return std::nullopt;
  return chosen->substr(0, capacity - 1);
}

bool ChooseColor(HWND owner, COLORREF* color, COLORREF* customColors, bool centred) {
  if (GoesToCaller("Color", "a colour is asked for")) return false;
  constexpr int kCustomColors = 16;
  const int customs = customColors ? std::min(kCustomColors, QColorDialog::customCount()) : 0;
  const auto packed = [](const QColor& chosen) { return RGB(chosen.red(), chosen.green(), chosen.blue()); };
  return OnDisplay([&] {
    for (int i = 0; i < customs; ++i) QColorDialog::setCustomColor(i, ToQtColor(customColors[i]));
    // As the desktop's colour panel: no buttons, and closing it takes the colour it shows.
    QColorDialog dialog(ToQtColor(*color));
    dialog.setOption(QColorDialog::NoButtons);
    RunDialog(dialog, owner, [&](QDialog& open) {
      if (!centred) return;
      // Into the middle of the display under its client area's origin, its size kept.
      const QPoint origin = open.mapToGlobal(QPoint(0, 0));
      RECT display{};
      GetDisplayRectAtPoint({origin.x(), origin.y()}, &display);
      const QSize size = open.frameGeometry().size();
      open.move((display.right - display.left - size.width()) / 2, (display.bottom - display.top - size.height()) / 2);
    });
    *color = packed(dialog.currentColor());
    for (int i = 0; i < customs; ++i) customColors[i] = packed(QColorDialog::customColor(i));
    return true;
  });
}
