// The Qt side of a window, and what the Qt files share.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/platform/gl_view.h"
#include "core/platform/windows/backend.h"

class QMenuBar;
class QScrollBar;

namespace platform {

/// A widget that stands for a window: its client area, or the frame of a top-level window.
class WindowWidget : public QWidget {
 public:
  WindowWidget(HWND window, QWidget* parent, Qt::WindowFlags flags = {}) : QWidget(parent, flags), handle(window) {}
  const HWND handle;
};

struct NativeWindow {
  QPointer<QWidget> frame;    ///< The same as `view` for a child window.
  QPointer<QWidget> view;     ///< The client area.
  QPointer<QWidget> control;  ///< Of a built-in control class; fills the view.
  QPointer<QMenuBar> menuBar;
  QPointer<QScrollBar> scrollBars[2];  ///< By SB_HORZ and SB_VERT.
  QPainter* painter = nullptr;         ///< During WM_PAINT.
  GLView* glView = nullptr;
  QSize minimumSize{1, 1};
  bool placing = false;  ///< A geometry change comes from the program, not from the user.
};

NativeWindow* NativeOf(HWND handle);
/// The window that a widget is, or is a part of. Null for the widgets of menus and desktop dialogs.
HWND WindowOfWidget(const QWidget* widget);
/// Deletes a widget once none of its handlers is running.
void Retire(QWidget* widget);
/// While this lives, neither the widget nor its ancestors are deleted.
class Pinned {
 public:
  explicit Pinned(QWidget* widget);
  Pinned(const Pinned&) = delete;
  ~Pinned();
};

inline QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
inline QRect ToQt(const RECT& rect) { return {rect.left, rect.top, rect.Width(), rect.Height()}; }
inline RECT FromQt(const QRect& rect) {
  return {rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
}
inline QColor ToQtColor(COLORREF color) {
  return color == CLR_INVALID ? QColor(Qt::transparent) : QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}
QFont ToQtFont(HFONT font);

/// Turns a mouse or key event into window messages; true when Qt should not see it.
bool RouteInput(QWidget* receiver, QEvent* event);
void WatchFocusChanges();
/// The next move to where SetCursorPos put the pointer is a real one.
void ForgetPointerWarp();
int QtKeyOf(int virtualKey);
void ApplyTheme();
/// "STATIC", "BUTTON", "COMBOBOX" and "msctls_progress32"; "EDIT" comes last, after the scroll bar and list box.
void RegisterControlClasses();
void RegisterEditClass();
void RegisterScrollBarClass();
/// The class of a window-tree box's icon (kMessageBoxIconClass).
void RegisterMessageBoxIconClass();
void PlaceScrollBars(MacWindow& window);

void InvalidateGLViews(const MacWindow& window);
void NoteDrawingOverGLView(GLView* view);
/// Paints the last picture when it is still good, which spares the window a WM_PAINT.
bool PaintUnchangedGLView(GLView* view, QPainter& painter);

}  // namespace platform
