// The look of the desktop toolkit's own widgets: menus, fields, message boxes and choosers.
#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

#include "core/platform/application.h"
#include "core/platform/qt/drawing.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

// The helpers below read this set directly; the palette and the style sheet hold copies of it that
// ApplyColors has to renew.
InterfaceColors interfaceColors;

/// The background, moved towards the text colour.
QColor Shade(double amount) {
  // Amount 0 gives the background, 1 the text. With channels of 0.2 and 0.8, Shade(0.3) gives 0.2
  // + 0.3 x 0.6 = 0.38.
  const QColor from = ToQtColor(interfaceColors.background), to = ToQtColor(interfaceColors.text);
  return QColor::fromRgbF(std::lerp(from.redF(), to.redF(), amount), std::lerp(from.greenF(), to.greenF(), amount),
                          std::lerp(from.blueF(), to.blueF(), amount));
}

// Fusion does the drawing except for the check box and radio button indicators, for which
// kMenuSheet has no rules either.
class FlatStyle : public QProxyStyle {
 public:
  FlatStyle() : QProxyStyle("Fusion") {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    switch (hint) {
      // Alt is a modifier of mouse gestures; tapping it must not take the keyboard to the menu bar.
      case SH_MenuBar_AltKeyNavigation:
      case SH_UnderlineShortcut:
      case SH_EtchDisabledText:
      case SH_DialogButtonBox_ButtonsHaveIcons: return 0;
      // A menu too tall for the screen scrolls instead of spreading over several columns.
      case SH_Menu_Scrollable: return 1;
      default: return QProxyStyle::styleHint(hint, option, widget, answer);
    }
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
      return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // NoChange is the half-checked state; it is filled like a checked one and differs only in its
    // mark.
    const bool round = element == PE_IndicatorRadioButton, mixed = option->state & State_NoChange,
               on = option->state & State_On;
    // A pen one unit wide straddles its path, so the inset keeps the rim inside: for 0 to 16 the
    // path runs from 0.5 to 15.5.
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(option->state & State_Enabled ? 1 : 0.45);
    painter->setPen(on || mixed ? ToQtColor(interfaceColors.accent) : Shade(0.3));
    painter->setBrush(ToQtColor(on || mixed ? interfaceColors.accent : interfaceColors.field));
    painter->drawRoundedRect(box, round ? box.width() / 2 : 3, round ? box.width() / 2 : 3);
    if (on || mixed) {
      // Mixed is tested before the tick, so a box with both states set shows the dash. A radio
      // button gets its filled dot either way.
      const VectorIcon mark =
          round ? VectorIcon{"", "O12 12 4.5"} : VectorIcon{mixed ? "M7 12h10" : "M6.5 12.5l4 4 7-8.5", "", 24, 3};
      PaintIcon(*painter, mark, option->rect, Qt::white);
    }
    painter->restore();
  }
};

// %1 raised surface, %2 rim, %3 accent, %4 dim text, %5 bar, %6 text
constexpr const char* kMenuSheet = R"(
QMenuBar { background: %5; color: %6; padding: 2px 4px 0 4px; }
QMenuBar::item { background: transparent; padding: 3px 9px; border-radius: 4px; }
QMenuBar::item:selected { background: %2; }
QMenuBar::item:pressed { background: %3; color: white; }
QMenu { background: %1; color: %6; border: 1px solid %2; padding: 4px; }
QMenu::item { padding: 3px 22px 3px 8px; border-radius: 3px; }
QMenu::icon { padding-left: 6px; }
QMenu::item:selected { background: %3; color: white; }
QMenu::item:disabled { color: %4; background: transparent; }
QMenu::separator { height: 1px; background: %2; margin: 4px 6px; }
QScrollBar { background: %5; border: none; }
QScrollBar::handle { background: %2; border-radius: 4px; margin: 3px; min-width: 20px; min-height: 20px; }
QScrollBar::handle:vertical { min-width: 0; }
QScrollBar::handle:horizontal { min-height: 0; }
QScrollBar::handle:hover { background: %4; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QPushButton { background: %1; color: %6; border: 1px solid %2; border-radius: 4px; padding: 3px 8px; }
QDialog QPushButton { min-width: 64px; padding: 5px 8px; }
QPushButton:hover { background: %2; }
QPushButton:default, QPushButton:pressed, QPushButton:checked { background: %3; border-color: %3; color: white; }
QPushButton:focus { border-color: %4; }
QPushButton:disabled { color: %4; background: transparent; }
)";

QIcon ApplicationIcon() {
  constexpr int kSize = 128;
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  // Painted back to front: the plate has to come first or it would cover the brackets and the
  // diamond.
  PaintIcon(painter, {"", "R1 1 22 22 5"}, picture.rect(), QColor(30, 32, 37));
  PaintIcon(painter, {"M5 9V5h4M15 5h4v4M19 15v4h-4M9 19H5v-4", "", 24, 1.5}, picture.rect(), QColor(225, 228, 232));
  PaintIcon(painter, {"M12 7.8l4.2 4.2-4.2 4.2L7.8 12z", "O12 12 1.1", 24, 1.5}, picture.rect(), QColor(96, 200, 130));
  // The icon is made from the pixmap before the local painter is destroyed, so painting has to be
  // ended by hand first.
  painter.end();
  return picture;
}

void ApplyColors() {
  const QColor background = ToQtColor(interfaceColors.background), text = ToQtColor(interfaceColors.text);
  const QColor field = ToQtColor(interfaceColors.field), accent = ToQtColor(interfaceColors.accent);
  // The constructor takes window text, button, light, dark, mid, text, bright text, base and
  // window, in that order.
  QPalette palette(text, Shade(0.08), Shade(0.2), background.darker(160), Shade(0.14), text, Qt::white, field,
                   background);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent.lighter(140));
  palette.setColor(QPalette::PlaceholderText, Shade(0.45));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, Shade(0.42));
  QApplication::setPalette(palette);
  // The arguments fill %1 to %6 in order, so they must match the list above kMenuSheet. The
  // colours become plain text in the sheet, so a colour change needs a new one.
  qApp->setStyleSheet(QString(kMenuSheet)
                          .arg(Shade(0.05).name(), Shade(0.2).name(), accent.name(), Shade(0.42).name(),
                               background.darker(125).name(), text.name()));
}

}  // namespace

// Needs an existing QApplication: ApplicationIcon paints a pixmap and ApplyColors uses qApp.
// setStyle takes ownership of the style.
void platform::ApplyTheme() {
  QApplication::setStyle(new FlatStyle);
  QApplication::setFont(ToQtFont(nullptr));
  QApplication::setWindowIcon(ApplicationIcon());
  ApplyColors();
}

const InterfaceColors& GetInterfaceColors() { return interfaceColors; }

void SetInterfaceColors(const InterfaceColors& colors) {
  // The exchange comes first, so the new colours are stored in any case. Before the application is
  // initialised they are just kept for ApplyTheme; an equal set skips the rebuild.
  if (std::exchange(interfaceColors, colors) != colors && IsApplicationInitialised()) ApplyColors();
}
