// The window classes that dialog templates name.
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/prefs.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/controls/tabber.h"
#include "widgets/layout/containers.h"
#include "widgets/lists/lister.h"
#include "widgets/panels/gui_area.h"
#include "widgets/panels/host_panel.h"
#include "widgets/tooltip.h"
#include "widgets/view_class.h"

namespace {

void ShareColorsWithPlatform() {
  SetInterfaceColors(
      {PrefColor(UiColor::UIBackground), PrefColor(UiColor::UIText), PrefColor(UiColor::EditBackground)});
}

}  // namespace

void RegisterToolkitClasses() {
  [[maybe_unused]] static const int64_t following =
      Connect(&PrefSignals::Get(), &PrefSignals::Applied, ShareColorsWithPlatform);
  ShareColorsWithPlatform();
  RegisterWidgetClass("Widget", Widget::HandleMessage<Widget>);
  RegisterWidgetClass("Textr", Widget::HandleMessage<Label>);
  RegisterWidgetClass("Chekr", Widget::HandleMessage<CheckBox>);
  RegisterWidgetClass("Lister", Widget::HandleMessage<Lister>);
  RegisterWidgetClass("Boxer", Widget::HandleMessage<Boxer>);
  RegisterWidgetClass("REdit", Widget::HandleMessage<Editor>);
  RegisterWidgetClass("Butt", Widget::HandleMessage<PushButton>);
  RegisterWidgetClass("WidgetGroupTitle", Widget::HandleMessage<WidgetGroupTitle>);
  RegisterWidgetClass("Groupr", Widget::HandleMessage<Groupr>);
  RegisterWidgetClass("Spinner", Widget::HandleMessage<Spinner>);
  RegisterWidgetClass("Swatch", Widget::HandleMessage<Swatch>);
  RegisterWidgetClass("ProgressBar", Widget::HandleMessage<ProgressBar>);
  RegisterWidgetClass("Tabber", Widget::HandleMessage<Tabber>);
  RegisterWidgetClass("HostPanel", Widget::HandleMessage<HostPanel>);
  // Script-built areas take no double clicks and paint all of themselves.
  RegisterViewClass({"GUIArea", GuiAreaWndProc});
  SetDialogTipHook(ApplyTemplateToolTip);
}
