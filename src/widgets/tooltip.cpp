#include "widgets/tooltip.h"

#include <algorithm>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/cursors.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr int kOwnerCheckMs = 250;

/// A text field's pointer rests on the native control inside it.
HWND TipWindow(HWND control) {
  return EqualsNoCase(GetClassNameStr(control), "REdit") && GetTopWindow(control) ? GetTopWindow(control) : control;
}

std::string ShortcutHints(HWND dialog, HWND control, int id) {
  static constexpr std::pair<int, const char*> kContexts[] = {
      {-1, ""}, {-2, "Cam: "}, {-3, "3D: "}, {-4, "Persp: "}, {-7, "Phase: "}};
  const ToolkitHost& host = TheToolkitHost();
  const std::string kind = ToLower(GetClassNameStr(control));
  if (!host.shortcutText || (kind != "butt" && kind != "button" && kind != "chekr")) return "";
  std::string hints;
  const auto add = [&](int context, const char* label) {
    if (const std::string key = host.shortcutText(id, context); !key.empty()) hints += "  [" + (label + key) + "]";
  };
  if (const auto panel = host.panelContext ? host.panelContext(dialog) : std::nullopt) add(*panel, "");
  for (const auto& [context, label] : kContexts) add(context, label);
  return hints;
}

}  // namespace

TooltipWidget::TooltipWidget(HWND owner, std::string_view text, int widest)
    : Widget(nullptr, nullptr, kNoActivate | kFrameless, GetTopLevelWindow(owner)),
      text_(text),
      ownerCheck_(window, [this, owner] {
        if (!IsWindow(owner)) DestroyWindow(window);
      }) {
  const IPoint size = MeasureText(widest), pointer = PointerScreenPos();
  SetGeometry(size, PlaceTooltip(size, pointer, DisplayRectAt(pointer), scale));
  SetVisible(true);
  ownerCheck_.Start(kOwnerCheckMs);
}

IPoint TooltipWidget::MeasureText(int widest) {
  const TextMeasurer measurer(Font(), window);
  const int margin = 2 * (Unit() / 4);
  if (widest <= 0) widest = Scaled(PrefInt(Pref::maxTooltipWidth));
  const IPoint natural = measurer.Measure(text_);
  if (natural.x > widest) return {widest + margin, measurer.Measure(text_, widest).y + margin};
  return {natural.x + margin, natural.y < Unit() ? Unit() : natural.y + margin};
}

IPoint PlaceTooltip(IPoint size, IPoint pointer, const MvRect& display, float scale) {
  const int unit = int(20 * scale + 0.5);
  IPoint at{pointer.x > display.CenterX() ? pointer.x - size.x - unit / 4 : pointer.x + unit / 2,
            pointer.y < display.CenterY() ? pointer.y + unit / 2 : pointer.y - size.y - unit / 4};
  if (at.y + size.y >= display.bottom || at.y < display.top) at.y = display.top + int(scale + 0.5);
  return at;
}

void TooltipWidget::PaintEvent() {
  constexpr Color kBlack{0, 0, 0};
  Painter painter(this);
  painter.RoundBox(ClientRect(), UiColor::ToolTipBackground, kBlack, 0);
  painter.Text(ClientRect().Inflated(-Unit() / 4, 0), text_, kBlack, kTextWrapped | DT_VCENTER);
}

void EnsureToolTipCallback(HWND window) {
  if (!GetProp(window, "MyToolTipInfo")) SetWindowToolTip(window, kToolTipCallback);
}

void ApplyControlToolTip(HWND window, const TipRecord& tip) {
  const TipText text = GetTipText(tip);
  SetWindowToolTip(window, text.translated.c_str(), text.english.c_str());
}

void ApplyTemplateToolTip(HWND control, const std::string& english) {
  SetWindowToolTip(TipWindow(control), Translate(english).c_str(), english.c_str());
}

void SetDialogToolTips(const ControlTipTable& table, HWND dialog, bool addShortcutHints) {
  if (const ToolkitHost& host = TheToolkitHost(); !dialog && host.primaryPanelWindow)
    dialog = host.primaryPanelWindow();
  for (const ControlTip& row : table.Rows()) {
    const HWND control = GetDlgItem(dialog, row.controlId);
    if (!control) continue;
    const std::optional<TipText> tip = table.Find(row.controlId);
    if (!tip || tip->english.empty()) {
      SetWindowToolTip(TipWindow(control), kToolTipCallback);
      continue;
    }
    const std::string hints = addShortcutHints ? ShortcutHints(dialog, control, row.controlId) : "";
    SetWindowToolTip(TipWindow(control), (tip->translated + hints).c_str(), (tip->english + hints).c_str());
  }
}

void RemoveDialogToolTips(const ControlTipTable& table, HWND dialog) {
  for (const ControlTip& row : table.Rows()) {
    if (const HWND control = GetDlgItem(dialog, row.controlId)) SetWindowToolTip(TipWindow(control), nullptr);
  }
}
