/*
 * Builds a message box when it is run: the caller fills in the public fields, then Exec measures
 * the captions, sizes the box around the text, creates the widgets and enters the base class's
 * modal loop. A click or Return stores the button's index in `result` before closing, so a box
 * closed otherwise still holds kNoChoice. ShowMessage sits on top, turning a mask of button codes
 * into captions and the index back into a code.
 */
#include "widgets/dialogs/message.h"

#include <algorithm>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/paint/painter.h"

namespace {

constexpr int kIconSize = 48;
constexpr int kIconPictureSize = 96;

struct Choice {
  int code;
  const char* caption;
};

/// Returns the code of the button chosen, or `dismissed`.
int AskChoices(Message& box, const std::vector<Choice>& choices, int defaultCode, int dismissed) {
  for (const Choice& choice : choices) {
    // The size before the push is the index this choice is about to get.
    if (choice.code == defaultCode) box.SetDefaultButton(int(box.captions.size()));
    box.captions.push_back(StandardButtonTips.Lookup(choice.caption));
  }
  const int index = box.Exec();
  // kNoChoice is far larger than the list, so a box closed without a choice fails this test.
  return index < int(choices.size()) ? choices[index].code : dismissed;
}

}  // namespace

void Message::Button::ShowAsDefault(bool isDefault) {
  const Color box = ThemeColor(UiColor::ButtonBox), text = ThemeColor(UiColor::ButtonEnabledText);
  textColor = isDefault ? ThemeColor(UiColor::ButtonDefault) : text;
  frameColor = (isDefault ? box.Mixed(text, 0.25f) : box).WithAlpha(1);
  Repaint();
}

Bitmap Message::IconFor(MessageIconKind kind) {
  const char* name = kind == MessageIconKind::Question      ? "question"
                     : kind == MessageIconKind::Exclamation ? "warning"
                     : kind == MessageIconKind::Logo        ? "logo"
                                                            : nullptr;
  return name ? IconBitmap(name, kIconPictureSize, ThemeColor(UiColor::UIText)) : Bitmap();
}

Message::Message() : ModalWindow("Moravelle") {}

// All buttons share one size, set by the widest caption. With a Unit of 20, captions 30 and 70
// wide give 70 + 20 = 90, above the minimum of 60, so each is 90 by 20.
IPoint Message::MeasureButtons() const {
  const TextMeasurer measurer(Font(), window);
  int width = 3 * Unit();
  for (const std::string& caption : captions) width = std::max(width, measurer.Width(caption) + Unit());
  return {width, Unit()};
}

IPoint Message::FitToText(IPoint button, int iconSize) {
  const TextMeasurer measurer(Font(), window);
  const int margin = Unit() / 2, iconColumn = iconSize ? iconSize + margin : 0, count = int(captions.size());
  const auto textIn = [&](int width) {
    const int textWidth = width - 2 * margin - iconColumn;
    return IPoint{textWidth, measurer.Measure(text, textWidth).y};
  };
  const auto heightFor = [&](int width) { return button.y + 4 * margin + std::max(iconSize, textIn(width).y); };
  const auto buttonsWide = [&](int buttons) { return buttons * (button.x + margin) + margin; };
  // A box its owner has sized keeps that size; the text takes the width it leaves.
  if (minSize.x) return textIn(Width());
  // This width stands only for unwrapped text; the loop below replaces it when wrapping.
  int width = iconColumn + std::max(2 * margin + measurer.Width(text), buttonsWide(count));
  // A wrapped box starts about four buttons wide, and widens until it is wider than tall.
  for (int buttons = 4; wrap && buttons <= 9; ++buttons) {
    // With buttons 60 wide and a margin of 10, four give 4 * 70 + 10 = 290 and five give 360. One
    // button's room beyond the real count is always included, and the search ends at nine even if
    // the box is still taller than wide.
    width = buttonsWide(std::max(count + 1, buttons));
    if (width - iconColumn > heightFor(width)) break;
  }
  FixSize({width, heightFor(width)});
  // Unwrapped, the text keeps its own width, however wide the row of buttons makes the box.
  if (!wrap) {
    const int natural = measurer.Width(text);
    return {natural, measurer.Measure(text, natural).y};
  }
  return textIn(width);
}

void Message::AddContents(IPoint button, int iconSize, IPoint textSize) {
  using enum RelativeLayout::Position;
  for (int i = 0; i < int(captions.size()); ++i) {
    buttons.push_back(Add<Button>(captions[i]));
    buttons[i]->SetFixedSize(button);
    buttons[i]->ShowAsDefault(i == defaultIndex);
    buttons[i]->SetFocusOnClick(false);
    if (i < int(buttonIds.size())) buttons[i]->SetControlId(buttonIds[i]);
    // The index is captured by value, since `i` is gone by the time of the click.
    buttons[i]->OnClick([this, i] {
      result = i;
      Close();
    });
  }
  RelativeLayout* box = InstallRelativeLayout(this);
  // The last button takes the corner and the earlier ones are added leftwards, so the captions
  // read in order from left to right. `buttons` can't be empty here, because Exec supplies an OK
  // when there are no captions.
  box->Append(buttons.back(), BottomRight);
  for (int i = int(buttons.size()) - 2; i >= 0; --i) box->Add(buttons[i], RelativeLayout::Side::LeftOf);
  separator = Add<Separator>();
  box->AddRelativeTo(separator, RelativeLayout::Side::Above, RelativeLayout::Align::Auto, -1, buttons.back(),
                     RelativeLayout::Stretch::Horizontal);
  label = Add<Label>(text)->SetAlignment(alignment);
  label->SetFixedSize(textSize);
  box->Append(label, TopRight);
  if (!iconSize) return;
  iconView = Add<ImageView>(icon);
  iconView->SetFixedSize({iconSize, iconSize});
  box->Append(iconView, TopLeft);
}

int Message::Exec() {
  if (captions.empty()) captions = {"OK"_tr};
  const IPoint button = MeasureButtons();
  const int iconSize = icon ? Scaled(kIconSize) : 0;
  // FitToText runs first, as an argument, so the box has its size before any widget is added. The
  // widgets are appended to `buttons`, so a box is meant to be run once.
  AddContents(button, iconSize, FitToText(button, iconSize));
  if (position == kKeep) {
    CenterOnDisplay();
  } else {
    SetGeometry(kKeep, position);
  }
  ModalWindow::Exec();
  return result;
}

void Message::SetDefaultButton(int index) {
  // Before Exec there are no buttons and this finds none; the index is just stored, and
  // AddContents colours the button later.
  const auto button = [this](int at) { return at >= 0 && at < int(buttons.size()) ? buttons[at] : nullptr; };
  if (Button* old = button(defaultIndex)) old->ShowAsDefault(false);
  if (Button* chosen = button(index)) chosen->ShowAsDefault(true);
  defaultIndex = index;
}

// Tab and the arrows move the default button, which Return chooses. The arrows don't wrap and are left to others.
void Message::KeyPressEvent(KeyEvent& event) {
  const int count = int(buttons.size());
  const bool chosen = defaultIndex >= 0 && defaultIndex < count;
  switch (event.key) {
    case VK_TAB:
      if (!chosen) return;
      event.accepted = true;
      // Adding count - 1 steps back without going negative: of three buttons, Shift+Tab goes from
      // 0 to (0 + 2) % 3 = 2.
      return SetDefaultButton((defaultIndex + (event.Shift() ? count - 1 : 1)) % count);
    case VK_RETURN:
      event.accepted = true;
      if (chosen) result = defaultIndex, Close();
      return;
    case VK_ESCAPE: event.accepted = true; return Close();
    case VK_LEFT:
      if (defaultIndex > 0) SetDefaultButton(defaultIndex - 1);
      return;
    case VK_RIGHT:
      // With no default, -1, Right picks button 0 while Left does nothing.
      if (defaultIndex < count - 1) SetDefaultButton(defaultIndex + 1);
      return;
    default: return;
  }
}

int ShowMessage(MessageIconKind icon, std::string_view title, std::string_view text, int buttons, int defaultButton) {
  std::vector<Choice> choices{{kMessageYes, "Yes"}, {kMessageOK, "OK"}, {kMessageNo, "No"}, {kMessageCancel, "Cancel"}};
  // The order comes from the list, not the mask: Yes and No (1 | 2) leave Yes at index 0 and No at
  // 1, so index 1 returns 2.
  std::erase_if(choices, [&](const Choice& choice) { return !(buttons & choice.code); });
  Message box;
  box.SetTitle(title);
  box.text = text;
  box.icon = Message::IconFor(icon);
  return AskChoices(box, choices, defaultButton, kMessageCancel);
}
