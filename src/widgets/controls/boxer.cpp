#include "widgets/controls/boxer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/cursors.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/solid_frame.h"

namespace {

constexpr int kTextInset = 6;

}  // namespace

/// The open list. It marks one row as chosen, which the wheel and the arrow keys move.
class Boxer::BoxerMenu : public MenuWidget {
 public:
  explicit BoxerMenu(Boxer* box) : MenuWidget(box->items, box), chosen_(box->current) { rowHeight = box->Height(); }

  void SetChosen(int row) {
    chosen_ = row;
    ScrollToRow(row);
  }

  Color ItemBackgroundColor(int row) const override {
    if (row == chosen_ || (row == hoverRow && pressed)) return ThemeColor(UiColor::ComboDropHighl);
    return Lighten(GetBackgroundColor(), row == hoverRow && items[row].enabled ? 20 : 0);
  }

  void MousePressEvent(MouseEvent& event) override {
    if (const int row = RowAt(event.pos); event.Left() && row >= 0 && items[row].enabled) chosen_ = row;
    MenuWidget::MousePressEvent(event);
  }

  void MouseWheelEvent(WheelEvent& event) override {
    // One remainder for every open list of the process, apart from the boxes' own.
    static WheelSteps listWheel;
    const int steps = listWheel.Add(event.delta);
    // With no row chosen yet, upward notches stop at the list's first row rather than before it.
    SetChosen(chosen_ < 0 && steps > 0 ? Step(-1, 1) : Step(chosen_, -steps));
    event.accepted = true;
  }

  void KeyPressEvent(KeyEvent& event) override {
    event.accepted = true;
    switch (event.key) {
      case VK_RETURN: return Choose(chosen_);
      case VK_HOME: return ScrollTo(0);
      case VK_END: return ScrollTo(MaxScrollPos());
      case VK_UP:
      case VK_DOWN: {
        // With the pointer resting on the list the keys would fight the hover: they only beep.
        if (Contains(PointerPos())) {
          MessageBeep();
          if (event.key == VK_UP) return void(event.accepted = false);
          return Repaint();
        }
        const int row = Step(chosen_, event.key == VK_UP ? -1 : 1);
        if (row == chosen_) return Repaint();
        SetChosen(hoverRow = row);
        Emit(&ItemSelected, chosen_);
        return Repaint();
      }
      default: return MenuWidget::KeyPressEvent(event);
    }
  }

 private:
  int chosen_;
};

MvRect PlaceDropDown(const MvRect& box, const MvRect& area, int count, int current, bool overCurrent) {
  const int rowHeight = std::max(1, box.Height()), below = area.bottom - box.bottom, above = box.top - area.top;
  const auto rows = [&](int top, int shown) { return MvRect{box.left, top, box.right, top + shown * rowHeight}; };
  // With no current entry the list starts a row below the box's top, as if the entry before the first were current.
  const MvRect over = rows(box.top - current * rowHeight, count);
  if (overCurrent && over.top >= area.top && over.bottom < area.bottom) return over;
  const bool upward = below < (count + 1) * rowHeight && above > below;
  const int shown = std::clamp((upward ? above : below) / rowHeight, 1, std::max(1, count));
  return rows(upward ? box.top - shown * rowHeight : box.bottom - 1, shown);
}

Boxer::Boxer(const std::vector<std::string>& texts, Widget* parent) : Widget(parent, "Boxer") { SetTexts(texts); }

Boxer::Boxer(WindowRef ref)
    : Widget(ref), sorted(Style() & CBS_SORT), editable((Style() & CBS_DROPDOWNLIST) != CBS_DROPDOWNLIST) {}

Boxer* Boxer::OnChange(std::function<void(int)> action) {
  Connect(this, &CurrentChanged, std::move(action));
  return this;
}

int Boxer::AddItem(std::string_view label, Color color) {
  MenuWidgetItem item{std::string(label)};
  item.id = FreeId();
  item.color = color;
  const auto place = sorted ? std::ranges::upper_bound(items, item.text, {}, &MenuWidgetItem::text) : items.end();
  if (IsValid(current) && place - items.begin() <= current) ++current;
  items.insert(place, item);
  // A box made empty shows its first entry as it arrives.
  if (Count() == 1 && current == 0) SetCurrent(item.id);
  return item.id;
}

int Boxer::InsertString(int index, std::string_view label) {
  if (!IsValid(index)) index = Count();
  if (IsValid(current) && current >= index) ++current;
  items.insert(items.begin() + index, std::string(label));
  Renumber();
  return index;
}

void Boxer::DeleteEntry(int entry) {
  const int index = IndexOf(entry);
  if (index < 0) return;
  items.erase(items.begin() + index);
  if (current >= index) --current;
  if (!sorted) Renumber();
}

int Boxer::FreeId() const {
  // A sorted box keeps its ids through deletions, so the count may be an id that an entry still holds.
  int id = Count();
  while (std::ranges::find(items, id, &MenuWidgetItem::id) != items.end()) ++id;
  return id;
}

void Boxer::Renumber() {
  for (int id = 0; MenuWidgetItem & item : items) item.id = id++;
}

void Boxer::SetItems(std::vector<MenuWidgetItem> newItems, int entry) {
  items = std::move(newItems);
  sorted = std::ranges::any_of(items, [&](const MenuWidgetItem& item) { return item.id != items[0].id; });
  if (!sorted) Renumber();
  // The owner repaints when it wants the new face shown; a reset still waits for the next SetCurrent.
  current = IndexOf(entry);
  text = CurrentItemText();
}

void Boxer::SetTexts(const std::vector<std::string>& texts, int entry) {
  const std::string shown = text;
  SetItems({texts.begin(), texts.end()}, entry);
  if (texts.empty()) current = entry;  // so that the first item added shows
  // Panels refill their boxes with texts while they are shown.
  if (text != shown) Repaint();
}

void Boxer::Clear() {
  items.clear();
  SetCurrent(-1);
}

int Boxer::FindText(std::string_view label) const {
  const auto found = std::ranges::find(items, label, &MenuWidgetItem::text);
  return found == items.end() ? -1 : int(found - items.begin());
}

int Boxer::IndexOf(int entry) const {
  if (sorted) entry = int(std::ranges::find(items, entry, &MenuWidgetItem::id) - items.begin());
  return IsValid(entry) ? entry : -1;
}

void Boxer::ShowFace(std::string_view face, bool describe) {
  text = face;
  // The description is what the user last chose, named or typed: the actions of the box are reported with it.
  if (describe) SetDescription(text);
  Repaint();
}

void Boxer::ResetContent() {
  items.clear();
  current = -1;
  text.clear();
  // The face keeps what it shows until the box is filled again and an entry chosen.
  resetPending_ = true;
}

void Boxer::SetCurrent(int entry) {
  current = IndexOf(entry);
  // After a reset the face repaints even when it shows the same text again.
  if (const std::string face = CurrentItemText(); face != text || resetPending_) {
    resetPending_ = false;
    ShowFace(face, false);
  }
  if (popup_) static_cast<BoxerMenu*>(popup_.get())->SetChosen(current);
}

int Boxer::SignalCode(SignalKey signal) const {
  if (signal == KeyOfSignal(&CurrentChanged) || signal == KeyOfSignal(&CurrentTextChanged)) return CBN_SELCHANGE;
  if (signal == KeyOfSignal(&NameEdited)) return CBN_EDITCHANGE;
  if (signal == KeyOfSignal(&DroppingDown)) return CBN_DROPDOWN;
  return -1;
}

void Boxer::SetCurrentIndex(int index) {
  if (index == current) return;
  current = IsValid(index) ? index : -1;
  text = CurrentItemText();
  SetDescription(text);
  if (popup_) static_cast<BoxerMenu*>(popup_.get())->SetChosen(current);
  const WidgetPtr alive(this);
  if (!EmitCurrentChanged()) SendCommand(CBN_SELCHANGE);
  if (alive) Repaint();
}

bool Boxer::EmitCurrentChanged() {
  if (!HasListeners(&CurrentChanged) && !HasListeners(&CurrentTextChanged)) return false;
  const WidgetPtr alive(this);
  const std::string face = CurrentItemText();
  EmitReported(SignalCode(KeyOfSignal(&CurrentChanged)), &CurrentChanged, CurrentId());
  if (alive) EmitReported(SignalCode(KeyOfSignal(&CurrentTextChanged)), &CurrentTextChanged, face);
  return true;
}

void Boxer::NotifiedToParent(int code) {
  if (code == CBN_SELCHANGE) EmitCurrentChanged();
}

void Boxer::EditName() {
  if (!IsValid(current)) return;
  const WidgetPtr alive(this);
  const auto name = PromptForString("Moravelle", "Set Name"_tr, text);
  if (!name || !alive) return;
  ShowFace(*name, true);
  Notify(SignalCode(KeyOfSignal(&NameEdited)), &NameEdited, current);
}

void Boxer::OpenPopup() {
  const WidgetPtr box(this);
  Notify(SignalCode(KeyOfSignal(&DroppingDown)), &DroppingDown);
  if (!box || items.empty() || popup_) return;
  auto* menu = new BoxerMenu(this);
  popup_ = menu;
  Connect(menu, &MenuWidget::ItemSelected, [box](int row) {
    if (box) box->SetCurrentIndex(row);
  });
  // The list has the room of the window that the box lies in, and the box's own width.
  menu->Popup(PlaceDropDown(ScreenRect(), RoomOfTopWindow(), Count(), current, PrefBool(Pref::macDrop)));
  if (popup_) menu->SetChosen(current);
}

MvRect Boxer::RoomOfTopWindow() const {
  HWND top = ::GetParent(window);
  while (top && (GetWindowLong(top, GWL_STYLE) & (WS_CHILD | WS_POPUP)) == WS_CHILD && ::GetParent(top))
    top = ::GetParent(top);
  const RECT client = GetClientRect(top);
  POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
  MapWindowPoints(top, nullptr, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

IPoint Boxer::SizeHint() {
  const TextMeasurer measurer(Font(), window);
  int width = 0;
  for (const MenuWidgetItem& item : items) width = std::max(width, measurer.Width(item.text));
  return {2 * Scaled(kTextInset) + width + Unit(), Unit()};
}

LRESULT Boxer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const int entry = int(wParam);
  switch (message) {
    // The description follows the text in Widget::ProcessMessage, as for every widget.
    case WM_SETTEXT: ShowFace(MessageText(lParam), false); return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return AnswerText(text, message, wParam, lParam);
    case WM_GETDLGCODE: {
      // The open list's keys; Tab and the rest stay the dialog's.
      const bool listKey = wParam == VK_RETURN || wParam == VK_ESCAPE || (wParam >= VK_PRIOR && wParam <= VK_HOME) ||
                           wParam == VK_UP || wParam == VK_DOWN;
      return popup_ && listKey ? DLGC_WANTALLKEYS : 0;
    }
    case CB_ADDSTRING: return lParam ? AddItem(MessageText(lParam)) : 0;
    case CB_INSERTSTRING: return lParam ? InsertString(entry, MessageText(lParam)) : 0;
    case CB_DELETESTRING:
      // The entry is a 16-bit number here: 65535 and above (-1 among them) name none.
      if (wParam < 0xFFFF) DeleteEntry(entry);
      [[fallthrough]];
    case CB_GETCOUNT: return Count();
    case CB_SETCURSEL: SetCurrent(entry); [[fallthrough]];
    case CB_GETCURSEL: return CurrentId();
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
      if (IndexOf(entry) < 0) return CB_ERR;
      const std::string& label = items[IndexOf(entry)].text;
      return AnswerText(label, message == CB_GETLBTEXT ? WM_GETTEXT : WM_GETTEXTLENGTH, label.size() + 1, lParam);
    }
    case CB_RESETCONTENT: ResetContent(); return 0;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT: {
      const int index =
          IsValid(current) && CurrentItemText() == MessageText(lParam) ? current : FindText(MessageText(lParam));
      return index < 0 ? CB_ERR : items[index].id;
    }
    case CB_GETDROPPEDSTATE: return bool(popup_);
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}

void Boxer::PaintEvent() {
  using enum UiColor;
  Painter painter(this);
  const MvRect client = ClientRect(), arrow{client.right - client.Height(), 0, client.right, client.bottom};
  const MvRect name{kTextInset, 0, arrow.left, client.bottom};
  const bool enabled = IsEnabled();
  PaintButtonGradient(painter, client, ButtonTop, Lighten(ThemeColor(ButtonInterior), enabled && hovering ? 10 : 0),
                      ButtonBottom, enabled ? 0.5 : 0.3);
  if (IsValid(current)) painter.SetFont(font.OverriddenBy(items[current].font));
  // A name longer than its room is cut at the arrow.
  painter.Text(name, text, enabled ? ButtonEnabledText : ButtonDisabledText, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // The clickable name is measured in the box's own font, whatever the entry's.
  nameWidth_ = std::min(name.Width(), TextMeasurer(Font(), window).Width(text));
  if (editable) painter.Fill({arrow.left, 0, arrow.left + 1, client.bottom}, ComboDropXHatch);
  FrameSolid(painter.dc, client, ThemeColor(enabled ? ButtonBox : ButtonDisabledBox));
  // The arrow, s x s with s two thirds of the height, centred in the square arrow area; its glyphs are made once.
  static DownArrow open(ComboDropArrow), disabled(ComboDropDisab);
  const int h = client.Height(), s = 2 * h / 3;
  (enabled ? open : disabled).Draw(painter, MvRect::FromSize(client.right - h / 2 - h / 3, h / 2 - h / 3, s, s));
}

void Boxer::MousePressEvent(MouseEvent& event) {
  // Every press is the box's, though only the left button acts.
  event.accepted = true;
  if (!event.Left()) return;
  const bool onName =
      editable && event.pos.x < std::min(Width() - Height(), std::max(nameWidth_, kTextInset) + kTextInset);
  if (!onName) return OpenPopup();
  SetFocus();
  if (!PrefBool(Pref::req2clk)) EditName();
}

void Boxer::MouseDoubleClickEvent(MouseEvent&) {
  if (editable) EditName();
}

void Boxer::MouseWheelEvent(WheelEvent& event) {
  static WheelSteps wheel;
  const WidgetPtr alive(this);
  if (!popup_) return;
  event.accepted = true;
  Notify(SignalCode(KeyOfSignal(&DroppingDown)), &DroppingDown);
  const int steps = wheel.Add(event.delta);
  if (alive && IsValid(current)) SetCurrentIndex(std::clamp(current - steps, 0, Count() - 1));
}
