#include "widgets/controls/label.h"

#include <algorithm>

#include "core/base/strings.h"
#include "core/platform/gdi.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/wrapped_text.h"

namespace {

constexpr Color kWarningText = Color::FromPacked(PackColor(255, 64, 64));

bool Overflows(Painter& painter, std::string_view text, const MvRect& client, UINT format) {
  if (!(format & DT_WORDBREAK)) return false;
  RECT box{0, 0, client.Width(), 0};
  return DrawWrappedText(painter.dc, text, box, format | DT_CALCRECT) > client.Height();
}

}  // namespace

StaticWidgetBase::StaticWidgetBase(std::string_view initialText, Widget* parent, const char* windowClass)
    : Widget(parent, windowClass), text(initialText) {
  SetControlId(0);
}

StaticWidgetBase::StaticWidgetBase(WindowRef ref) : Widget(ref), text(TextArg(ref.text)) {}

void StaticWidgetBase::SetText(std::string_view newText) {
  if (text == newText) return;
  text = newText;
  Repaint();
}

LRESULT StaticWidgetBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH) return AnswerText(text, message, wParam, lParam);
  if (message == WM_SETTEXT) SetText(MessageText(lParam));
  return Widget::WindowProc(message, wParam, lParam);
}

IPoint StaticWidgetBase::TextSize() const { return TextMeasurer(Font(), window).Measure(text); }

Label::Label(WindowRef ref) : StaticWidgetBase(ref) {
  if (Style() & kHighlight) font.flags = FontSpec::kBold;
}

Label* Label::SetAlignment(TextAlign align) {
  ChangeStyle(SS_CENTER | SS_RIGHT, AlignFlag(align));
  Invalidate();
  return this;
}

IPoint Label::SizeHint() {
  const IPoint size = layoutWidth ? IPoint{0, MeasureText(TextMeasurer(Font(), window).dc, "").cy} : TextSize();
  return {size.x, std::max(size.y, Unit())};
}

void Label::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  painter.Fill(client, GetBackgroundColor());
  const DWORD style = Style();
  Color color = style & kHighlight ? ThemeColor(UiColor::UIHighlightText)
                : style & kWarning ? kWarningText
                                   : ThemeColor(UiColor::UIText);
  color = IsEnabled() ? textColor.value_or(color) : ThemeColor(UiColor::UIDisabledText);
  UINT format = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
  format |= style & SS_RIGHT ? DT_RIGHT : style & SS_CENTER ? DT_CENTER : DT_LEFT;
  // Text too long for the label starts at its top, so that its beginning is read.
  if (!layoutWidth && text.find('\n') == std::string::npos && !Overflows(painter, text, client, format))
    format |= DT_VCENTER;
  painter.Text(client, text, color, format);
}

void FramedLabel::PaintEvent() {
  Label::PaintEvent();
  Painter(this).Frame(ClientRect(), Lighten(GetBackgroundColor(), 30));
}

WidgetGroupTitle::WidgetGroupTitle(std::string_view title, Widget* parent)
    : StaticWidgetBase(title, parent, "WidgetGroupTitle") {
  font.size = font.size * 5 / 6;
}

WidgetGroupTitle::WidgetGroupTitle(WindowRef ref) : StaticWidgetBase(ref) {
  EnableWindow(window, false);
  font.size = font.size * 5 / 6;
}

IPoint WidgetGroupTitle::SizeHint() {
  const IPoint size = TextSize();
  return {size.x, std::max(size.y, Unit())};
}

void WidgetGroupTitle::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  // The title keeps the upper-case form it is shown in, so that its window text answers what the user sees.
  text = ToUpper(text);
  painter.Fill(client, GetBackgroundColor());
  // Framed rather than filled: a fill leaves out black, and the rule is drawn whatever its colour.
  painter.Frame({client.left, client.top, client.right, client.top + 1}, UiColor::GroupboxRim);
  painter.Text({client.left + indent, client.top, client.right, client.bottom}, text, UiColor::GroupTitleText,
               DT_VCENTER);
}

void LabelledWidgetBase::PlaceControl(Widget* child, int width) {
  if (width) child->SetWidth(width);
  InstallRelativeLayout(this)->Append(child, RelativeLayout::Position::TopRight);
}

void LabelledWidgetBase::PlaceAfterLabel(Widget* child, int width) {
  labelWidth = width;
  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->SetMargins(width, 0, 0, 0);
  layout->Append(child, RelativeLayout::Position::TopLeft, RelativeLayout::Stretch::Horizontal);
}

IPoint LabelledWidgetBase::SizeHint() {
  if (labelWidth) {
    const IPoint size = Control()->NaturalSize();
    return {labelWidth + size.x, std::max(size.y, Unit())};
  }
  const IPoint size = Control()->Width() ? Control()->Size() : Control()->NaturalSize();
  return {size.x + TextSize().x + Unit(), std::max(size.y, Unit())};
}

void LabelledWidgetBase::SetEnabled(bool enabled) {
  Widget::SetEnabled(enabled);
  Control()->SetEnabled(enabled);
}

void LabelledWidgetBase::SetToolTip(const WidgetToolTip& tip) {
  Widget::SetToolTip(tip);
  Control()->SetToolTip(tip);
}

void LabelledWidgetBase::PaintEvent() {
  Painter painter(this);
  painter.Fill(ClientRect(), GetBackgroundColor());
  // Over the whole widget: the control paints itself on top at the right.
  painter.Text(ClientRect(), text, IsEnabled() ? UiColor::UIText : UiColor::UIDisabledText, DT_VCENTER);
}

Separator::Separator(Widget* parent) : Widget(parent) {
  SetHeight(1);
  SetControlId(0);
}

Separator::Separator(WindowRef ref) : Widget(ref) {}

void Separator::PaintEvent() { Painter(this).Fill(ClientRect(), UiColor::SpinnerOutline); }

void ImageView::PaintEvent() {
  Widget::PaintEvent();
  Painter(this).DrawImage(image, ClientRect());
}

void ImageView::MouseReleaseEvent(MouseEvent& event) {
  if (event.Left()) Emit(&Clicked);
}
