// Menu bars and pop-up menus on screen. Each menu is filled from its record as it opens.
#include <QGuiApplication>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>

#include <algorithm>

#include "core/platform/application.h"
#include "core/platform/qt/drawing.h"
#include "core/platform/qt/native_window.h"
#include "core/platform/windows/menu_record.h"

namespace platform {
namespace {

struct MenuTree {
  HMENU root;
  HWND window;
  std::function<void(int id)> choose;
};

QString LabelOf(const Menu::Item& item) {
  const QString label = ToQt(item.text).replace('&', "&&");
  return item.key ? label.section('\t', 0, 0) + '\t' + ToQt(MenuKeyText(item.key)) : label;
}

/// Unchecked items get a clear picture, so that all the labels of a menu line up.
QIcon CheckMark(bool checked) {
  constexpr int kSize = 32;
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  if (checked) {
    QPainter painter(&picture);
    PaintIcon(painter, {"M6 12.5l4 4 8-9", "", 24, 2.4}, picture.rect(), ToQtColor(GetInterfaceColors().text));
  }
  return picture;
}

QMenu* MakeMenu(HMENU handle, const MenuTree& tree, QWidget* parent);

void Fill(QMenu* shown, HMENU handle, const MenuTree& tree) {
  SendMessage(tree.window, WM_INITMENU, WPARAM(tree.root));
  SendMessage(tree.window, WM_INITMENUPOPUP, WPARAM(handle));
  shown->clear();
  for (QMenu* old : shown->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) Retire(old);
  const auto menu = FindMenu(handle);
  if (!menu) return;
  const QIcon marks[] = {CheckMark(false), CheckMark(true)};
  for (const Menu::Item& item : menu->items) {
    if (item.separator) {
      shown->addSeparator();
      continue;
    }
    QAction* action = item.submenu ? shown->addMenu(MakeMenu(item.submenu->handle, tree, shown)) : shown->addAction("");
    action->setText(LabelOf(item));
    action->setIcon(marks[item.checked]);
    action->setEnabled(item.enabled);
    if (!item.submenu)
      QObject::connect(action, &QAction::triggered, [choose = tree.choose, id = item.id] { choose(id); });
  }
}

QMenu* MakeMenu(HMENU handle, const MenuTree& tree, QWidget* parent) {
  auto* shown = new QMenu(parent);
  QObject::connect(shown, &QMenu::aboutToShow, shown, [=] { Fill(shown, handle, tree); });
  return shown;
}

}  // namespace

void backend::ApplyMenuBar(MacWindow& window) {
  NativeWindow* native = NativeOf(window.handle);
  if (!native) return;
  const auto menu = FindMenu(window.menu);
  if (!menu) return Retire(std::exchange(native->menuBar, nullptr));
  if (!native->menuBar) {
    native->menuBar = new QMenuBar(native->frame);
    native->menuBar->setNativeMenuBar(false);
    native->menuBar->setGeometry(0, 0, window.frame.Width(), kMenuBarHeight);
    native->menuBar->show();
  }
  // The command runs once the menu has closed and Qt has left its handlers.
  const MenuTree tree{window.menu, window.handle,
                      [handle = window.handle](int id) { PostToMainThread([=] { SendMenuCommand(handle, id); }); }};
  // Titles are kept where they can be, since this also runs while one of them is opening.
  QMenuBar* bar = native->menuBar;
  for (qsizetype i = 0; i < qsizetype(menu->items.size()) || i < bar->actions().size(); ++i) {
    const Menu::Item* item = size_t(i) < menu->items.size() ? &menu->items[i] : nullptr;
    const QVariant identity =
        !item ? QVariant() : qulonglong(item->submenu ? UINT_PTR(item->submenu->handle) : item->id);
    while (i < bar->actions().size() && (!item || bar->actions()[i]->data() != identity)) {
      QAction* old = bar->actions()[i];
      bar->removeAction(old);
      Retire(old->menu());
    }
    if (!item) break;
    if (i == bar->actions().size()) {
      QAction* added = item->submenu ? bar->addMenu(MakeMenu(item->submenu->handle, tree, bar)) : bar->addAction("");
      added->setData(identity);
      if (!item->submenu) QObject::connect(added, &QAction::triggered, [tree, id = item->id] { tree.choose(id); });
    }
    bar->actions()[i]->setText(LabelOf(*item));
    bar->actions()[i]->setEnabled(item->enabled);
  }
}

int backend::RunPopupMenu(HMENU menu, POINT at, HWND window, const PopupFit* fit) {
  const auto chosen = std::make_shared<int>(0);
  const MenuTree tree{menu, window, [chosen](int id) { *chosen = id; }};
  const QPointer<QMenu> shown = MakeMenu(menu, tree, NativeOf(window)->view->window());
  QRect placed;
  if (fit) {
    // The size the items ask for, then the fit's bounds on it.
    Fill(shown, menu, tree);
    const QSize wanted = shown->sizeHint();
    const RECT& under = fit->under;
    const QPoint centre((under.left + under.right) / 2, (under.top + under.bottom) / 2);
    const QScreen* screen = QGuiApplication::screenAt(centre);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect work = screen->availableGeometry();
    const int width = std::max(wanted.width(), fit->minWidth), top = under.top + fit->topOffset;
    const int room = work.y() + work.height() - fit->bottomMargin - top;
    shown->setMinimumWidth(width);
    at = {centre.x() - width / 2, top};
    // The pop-up does not scroll within a height cut shorter than its items, which would leave the last ones out of
    // reach: a menu without the room keeps its height, and the pop-up moves it up to stay on the screen.
    if (wanted.height() <= room) placed = QRect(at.x, at.y, width, wanted.height());
  }
  shown->popup({at.x, at.y});
  if (!placed.isNull()) shown->setGeometry(placed);
  RunLoopUntil([&] { return !shown || !shown->isVisible() || !IsWindow(window); });
  Retire(shown);
  return *chosen;
}

}  // namespace platform
