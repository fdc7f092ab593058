#include "ui/window/start_screen.h"

#include <algorithm>

#include "core/base/files.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/mrvi.h"
#include "ui/window/commands.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/paint/painter.h"

namespace {

const Color kItemBackground = Color::FromPacked(PackColor(75, 130, 235));
const Color kItemText = Color::FromPacked(PackColor(48, 48, 48));
const Color kMissingText = Color::FromPacked(PackColor(236, 120, 112));

}  // namespace

Splasher::Splasher(MrvI& scene, Widget* parent) : Widget(parent), scene_(scene) {
  SetProperty("class", "Splasher");
  RaiseFloatingWindow(scene_, window);
  AddMessageHandler(kMsgRefresh, [this](WPARAM, LPARAM) {
    Layout();
    Invalidate();
    return true;
  });
  acceptsDrops = true;
  Layout();
}

Splasher::~Splasher() { RemoveFloatingWindow(scene_, window); }

void Splasher::Layout() {
  const int b = Unit(), m = b / 2;
  const int width = Width(), height = Height();
  const int logoWidth = std::min(width / 2, Scaled(389));
  const int column = std::min(width - logoWidth - 4 * m, 30 * b);
  const int right = width - m, left = right - column, button = (column - 2 * m) / 3;
  items_.clear();
  const auto post = [this](int command) {
    return [this, command] { PostMessage(MainWindowOf(scene_), WM_COMMAND, WPARAM(command)); };
  };
  items_.push_back({MvRect::FromSize(left, m, button, b), "New", post(IDM_FILE_NEW)});
  items_.push_back({MvRect::FromSize(left + button + m, m, button, b), "Open", post(IDM_FILE_OPEN)});
  items_.push_back({MvRect::FromSize(left + 2 * (button + m), m, button, b), "Import", [this] { PopUpImportMenu(); }});
  const auto recent = GetMRUList(PREF_MRU);
  for (int index = 0; index < int(recent.size()); ++index) {
    const MvRect row{left, m + 2 * b + index * (m + b), right, m + 3 * b + index * (m + b)};
    if (row.bottom >= height - b) break;
    const bool exists = FileLength(recent[size_t(index)]) > 0;
    std::function<void()> click;
    if (exists) click = post(kRecentFileCommands + index);
    items_.push_back({row, recent[size_t(index)], std::move(click), !exists});
  }
  if (hover_ >= int(items_.size())) hover_ = -1;
}

void Splasher::ResizeEvent(SizeEvent&) {
  if (IsVisible()) Layout();
}

void Splasher::PaintEvent() {
  Painter painter(this);
  const MvRect area = ClientRect();
  // A dark backdrop that lightens towards the middle, behind the logo.
  const Color deep = ThemeColor(UiColor::View3DBackground);
  const int bands = 24;
  for (int band = 0; band < bands; ++band) {
    const int top = area.top + area.Height() * band / bands, bottom = area.top + area.Height() * (band + 1) / bands;
    const int lift = 18 - std::abs(band - bands / 2) * 36 / bands;
    painter.Fill({area.left, top, area.right, bottom}, Lighten(deep, std::max(0, lift)));
  }
  const int b = Unit();
  const int logoSize = std::min(area.Height() / 3, Scaled(96));
  const int logoLeft = area.left + 2 * b;
  const int logoTop = area.CenterY() - logoSize;
  painter.Icon(MvRect::FromSize(logoLeft, logoTop, logoSize, logoSize), "logo", ThemeColor(UiColor::UIText));
  painter.SetFont(Font().With(FontSpec::kBold).OverriddenBy({"", Scaled(28), 0}));
  const MvRect title{logoLeft, logoTop + logoSize + b / 2, area.CenterX(), logoTop + logoSize + 3 * b};
  painter.Text(title, "Moravelle", UiColor::UIText);
  painter.SetFont(Font());
  painter.Text(title.Translated(0, 2 * b), GetVersionText(), UiColor::UIDisabledText);
  if (!overlaysShown_) return;
  for (int index = 0; index < int(items_.size()); ++index) {
    const SplashItem& item = items_[size_t(index)];
    // The buttons are blue; the rows of recent projects are quieter, so that a long list stays readable.
    const bool button = index < 3;
    const Color base = button ? kItemBackground : Lighten(ThemeColor(UiColor::UIBackground), 16);
    painter.RoundBox(item.rect, index == hover_ ? Lighten(base, 30) : base);
    const Color ink = button ? kItemText : item.missing ? kMissingText : ThemeColor(UiColor::UIText);
    painter.Text({item.rect.left + b / 3, item.rect.top, item.rect.right - b / 3, item.rect.bottom}, item.text, ink,
                 button ? kTextCenter : kTextLeft);
  }
}

void Splasher::MousePressEvent(MouseEvent& event) {
  if (!overlaysShown_) return;
  for (const SplashItem& item : items_) {
    if (!item.rect.Contains(event.pos.x, event.pos.y)) continue;
    if (item.click) {
      const auto click = item.click;  // the click may rebuild the items
      click();
    }
    return;
  }
}

void Splasher::MouseMoveEvent(MouseEvent& event) {
  int hover = -1;
  for (int index = 0; index < int(items_.size()) && hover < 0; ++index)
    if (items_[size_t(index)].click && items_[size_t(index)].rect.Contains(event.pos.x, event.pos.y)) hover = index;
  if (hover != std::exchange(hover_, hover)) Invalidate();
}

void Splasher::KeyPressEvent(KeyEvent& event) {
  if (event.key != VK_RETURN) return;
  overlaysShown_ = !overlaysShown_;
  Invalidate();
  event.accepted = true;
}

void Splasher::PopUpImportMenu() {
  const HMENU bar = GetMenu(MainWindowOf(scene_));
  if (!bar) return;
  UpdateMenus(scene_, bar);
  const HMENU file = GetSubMenu(bar, 0);
  for (int position = 0, count = GetMenuItemCount(file); position < count; ++position) {
    if (GetMenuItemText(file, position, true) != "Import") continue;
    if (const HMENU import = GetSubMenu(file, position)) {
      POINT at{};
      GetCursorPos(&at);
      TrackPopupMenu(import, 0, at.x, at.y, 0, window);
    }
    return;
  }
}

LRESULT Splasher::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && MainWindowOf(scene_)) {
    SendMessage(MainWindowOf(scene_), message, wParam, lParam);
    return 0;
  }
  if (message == WM_DROPFILES && MainWindowOf(scene_)) {
    PostMessage(MainWindowOf(scene_), message, wParam, lParam);
    return 0;
  }
  return Widget::WindowProc(message, wParam, lParam);
}
