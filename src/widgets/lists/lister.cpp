// The list's items, selection and messages. Painting and input are in lister_view.cpp.
#include "widgets/lists/lister.h"

#include <algorithm>

#include "core/os/assertion.h"
#include "widgets/tooltip.h"

Lister::Lister(Widget* parent) : Widget(parent, "Lister"), RScroll(this) {}

Lister::Lister(WindowRef ref)
    : Widget(ref), RScroll(this), sorted(Style() & LBS_SORT), noSelection(Style() & LBS_NOSEL) {}

int64_t Lister::AddListener(SignalKey signal, std::shared_ptr<iListener> listener) {
  if (signal == KeyOfSignal(&UpdateTooltip)) EnsureToolTipCallback(window);
  return Widget::AddListener(signal, std::move(listener));
}

void Lister::SetItems(const std::vector<std::string>& texts, int row) {
  SetItemRecords({texts.begin(), texts.end()}, row);
}

void Lister::SetItemRecords(std::vector<Item> records, int row) {
  items = std::move(records);
  sorted = false;
  if (IsValid(row)) current = row;
  if (IsValid(current)) items[current].selected = true;
  if (current >= Count()) {
    SetCurrent(-1);
    current = -1;  // A list without selection keeps no row beyond its end either.
  }
  if (keepCurrentRow && current < 0 && !items.empty()) SetCurrent(0);
  SetDescription(IsValid(current) ? items[current].text : "");
  if (std::ranges::any_of(items, [](const Item& item) { return !item.tooltip.empty(); })) EnsureToolTipCallback(window);
  ClampOffset();
  EnsureVisible(current);
  Invalidate();
}

void Lister::AddItems(const std::vector<std::string>& texts) {
  if (sorted) AssertFailed("mSorted == false");
  items.insert(items.end(), texts.begin(), texts.end());
  if (keepCurrentRow && current < 0 && !items.empty()) SelectSingle(0);
  ScrollTo(0);
}

int Lister::InsertItem(Item item) {
  const auto key = [this](const Item& of) {
    const size_t marker = of.text.find(sortKeyMarker);
    return std::string_view(of.text).substr(marker == std::string::npos ? 0 : marker + sortKeyMarker.size());
  };
  const int id = item.id = Count();
  // Equal keys keep the order of their ids.
  int lo = -1, hi = Count();
  while (sorted && hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const int order = key(item).compare(key(items[mid]));
    (order < 0 || (order == 0 && id < items[mid].id) ? hi : lo) = mid;
  }
  if (IsValid(current) && hi <= current) ++current;
  items.insert(items.begin() + hi, std::move(item));
  Invalidate();
  return id;
}

int Lister::InsertString(std::string_view text, int row) {
  if (!IsValid(row)) row = Count();
  if (current >= row) ++current;
  items.insert(items.begin() + row, std::string(text));
  for (int id = 0; Item & item : items) item.id = id++;
  Invalidate();
  return row;
}

void Lister::DeleteEntry(int entry) {
  const int row = RowOf(entry);
  if (row < 0) return;
  items.erase(items.begin() + row);
  if (current >= row) --current;
  ScrollTo(offset.y);
}

void Lister::Clear() {
  items.clear();
  current = -1;
  Invalidate();  // the offset stays, so that a list that is filled again does not jump
}

int Lister::FindItem(std::string_view text) const {
  const int row = int(std::ranges::find(items, text, &Item::text) - items.begin());
  return IsValid(row) ? row : -1;
}

int Lister::RowOf(int entry) const {
  if (sorted) entry = int(std::ranges::find(items, entry, &Item::id) - items.begin());
  return IsValid(entry) ? entry : -1;
}

int Lister::GetItemData(int entry) const { return RowOf(entry) < 0 ? -1 : items[RowOf(entry)].data; }

int Lister::RowAt(int y) const {
  // Truncated towards zero: a point less than a row above the first still counts as on it.
  const int row = (offset.y + y) / Unit();
  return IsValid(row) ? row : -1;
}

std::vector<int> Lister::SelectedRows() const {
  std::vector<int> rows;
  for (int row = 0; row < Count(); ++row)
    if (items[row].selected) rows.push_back(row);
  return rows;
}

// The current row asked for again changes nothing, unless a Control-click has cleared it: a request to select it then
// selects it, as it would any other row.
void Lister::SetCurrent(int entry) {
  const int row = RowOf(entry);
  if (row == current && (row < 0 || items[row].selected)) return;
  if (!noSelection) SelectSingle(row);
  EnsureVisible(row);
  Invalidate();
}

void Lister::SelectSingle(int row) {
  for (Item& item : items) item.selected = false;
  current = IsValid(row) ? row : -1;
  if (IsValid(row)) items[row].selected = true;
  SetDescription(IsValid(row) ? items[row].text : "");
  Invalidate();
}

// A click on the current row does nothing only when that row already is the whole selection; after a Control-click
// cleared it, or with other rows selected beside it, the click selects it alone like any other row.
void Lister::SelectAndNotify(int row) {
  const std::vector<int> wanted = IsValid(row) ? std::vector{row} : std::vector<int>{};
  if (row == current && SelectedRows() == wanted) return;
  SelectSingle(row);
  EnsureVisible(current);
  const WidgetPtr alive(this);
  NotifyClicked();
  if (alive) Repaint();
}

void Lister::NotifyClicked() {
  if (noSelection) return;
  const WidgetPtr alive(this);
  Notify(kSelectionChanged, &Clicked, CurrentEntry());
  if (alive) Emit(&SelectionChanged);
}

void Lister::ItemClicked(int row, const MouseEvent& event) {
  mouseMode_ = MouseMode::Selecting;
  if (!(event.Shift() || event.Control()) || !AllowsMultiSelection(row)) return SelectAndNotify(row);
  if (!event.Shift()) {
    items[row].selected = !items[row].selected;
    if (items[row].selected) current = row;
  } else if (IsValid(current) && !items[row].selected) {
    const int first = std::min(current, row), last = std::max(current, row);
    for (int i = first; i <= last; ++i)
      if (!AllowsMultiSelection(i)) return SelectAndNotify(row);
    for (int i = 0; i < Count(); ++i) items[i].selected = i >= first && i <= last;
  }
  Invalidate();
  Emit(&SelectionChanged);
}

void Lister::EnsureVisible(int row) {
  if (!IsValid(row) || VisibleSize() <= 0) return;
  offset.y = std::min(std::max(offset.y, (row + 1) * Unit() - VisibleSize()), row * Unit());
}

void Lister::SwapItems(int row, int otherRow) {
  if (IsValid(row) && IsValid(otherRow)) std::swap(items[row], items[otherRow]);
}

void Lister::SetReorderable(bool on) {
  if (on != bool(reorderTimer_))
    reorderTimer_ = on ? std::make_unique<Timer>(window, [this] { OnReorderTimer(); }) : nullptr;
}

LRESULT Lister::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HandleScrollMessage(message, wParam, lParam)) return 0;
  const int entry = int(wParam);
  switch (message) {
    case WM_GETDLGCODE: {
      const bool moves = (entry >= VK_PRIOR && entry <= VK_HOME) || entry == VK_UP || entry == VK_DOWN;
      return moves || (!noSelection && (entry == VK_BACK || entry == VK_DELETE)) ? DLGC_WANTALLKEYS : 0;
    }
    // Changes of the rows by message show at once.
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      if (!lParam) return 0;
      const int placed =
          message == LB_ADDSTRING ? AddString(MessageText(lParam)) : InsertString(MessageText(lParam), entry);
      Repaint();
      return placed;
    }
    case LB_DELETESTRING:
      DeleteEntry(entry);
      Repaint();
      return Count();
    case LB_GETCOUNT: return Count();
    case LB_RESETCONTENT:
      Clear();
      Repaint();
      return 0;
    case LB_SETCURSEL: SetCurrent(entry); [[fallthrough]];
    case LB_GETCURSEL: return CurrentEntry();
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
      if (RowOf(entry) < 0) return LB_ERR;
      const std::string& text = items[RowOf(entry)].text;
      return AnswerText(text, message == LB_GETTEXT ? WM_GETTEXT : WM_GETTEXTLENGTH, text.size() + 1, lParam);
    }
    case LB_SELECTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: return EntryOf(FindItem(MessageText(lParam)));
    case WM_CAPTURECHANGED:
      if (std::exchange(mouseMode_, MouseMode::Idle) != MouseMode::Idle) Repaint();
      if (reorderTimer_) reorderTimer_->Stop();
      return 0;
    case kMsgForwardedWheel: ScrollByWheel(GET_WHEEL_DELTA_WPARAM(wParam)); return 0;
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}
