// The window classes that dialog templates name.
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/prefs.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/controls/tabber.h"
#include "widgets/layout/containers.h"
#include "widgets/lists/lister.h"
#include "widgets/panels/gui_area.h"
#include "widgets/panels/host_panel.h"
#include "widgets/toolkit_classes.h"
#include "widgets/tooltip.h"
#include "widgets/view_class.h"

namespace {

// Ties the window class names to the widgets behind them. A table pairs each name with a window
// procedure; registering one name looks up its row, and registering them all first does the set-up
// and then walks the table. The set-up joins the toolkit to the platform layer, handing over the
// interface colors, now and after each applied change of preferences, and the hook for dialog
// tips.
void ShareColorsWithPlatform() {
  SetInterfaceColors(
      {PrefColor(UiColor::UIBackground), PrefColor(UiColor::UIText), PrefColor(UiColor::EditBackground)});
}

struct ToolkitClass {
  const char* name;
  WNDPROC procedure;
};

const ToolkitClass kToolkitClasses[] = {
    {"Widget", Widget::HandleMessage<Widget>},
    {"Textr", Widget::HandleMessage<Label>},
    {"Chekr", Widget::HandleMessage<CheckBox>},
    {"Lister", Widget::HandleMessage<Lister>},
    {"Boxer", Widget::HandleMessage<Boxer>},
    {"REdit", Widget::HandleMessage<Editor>},
    {"Butt", Widget::HandleMessage<PushButton>},
    {"WidgetGroupTitle", Widget::HandleMessage<WidgetGroupTitle>},
    {"Groupr", Widget::HandleMessage<Groupr>},
    {"Spinner", Widget::HandleMessage<Spinner>},
    {"Swatch", Widget::HandleMessage<Swatch>},
    {"ProgressBar", Widget::HandleMessage<ProgressBar>},
    {"Tabber", Widget::HandleMessage<Tabber>},
    {"Separator", Widget::HandleMessage<Separator>},
    {"HostPanel", Widget::HandleMessage<HostPanel>},
    // Script-built areas take no double clicks and paint all of themselves.
    {"GUIArea", GuiAreaWndProc},
};

}  // namespace

void SetUpToolkit() {
  // The static initializer runs once, so a second call adds no second connection and a change of
  // preferences pushes the colors once.
  [[maybe_unused]] static const int64_t following =
      Connect(&PrefSignals::Get(), &PrefSignals::Applied, ShareColorsWithPlatform);
  // The signal only tells of later changes, so the present colors have to be pushed here.
  ShareColorsWithPlatform();
  SetDialogTipHook(ApplyTemplateToolTip);
}

// Names must match exactly, case included; an unknown one registers nothing and gives false.
bool RegisterToolkitClass(std::string_view name) {
  for (const ToolkitClass& toolkit : kToolkitClasses) {
    if (toolkit.name != name) continue;
    // This row has a procedure of its own instead of HandleMessage<T>, and it registers through
    // the view class path.
    if (name == "GUIArea") return RegisterViewClass({toolkit.name, toolkit.procedure});
    return RegisterWidgetClass(toolkit.name, toolkit.procedure);
  }
  return false;
}

void RegisterToolkitClasses() {
  SetUpToolkit();
  for (const ToolkitClass& toolkit : kToolkitClasses) RegisterToolkitClass(toolkit.name);
}
