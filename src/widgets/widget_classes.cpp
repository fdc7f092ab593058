// The window classes that dialog templates name.
#include "core/platform/dialog.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/layout/containers.h"
#include "widgets/lists/lister.h"
#include "widgets/tooltip.h"

void RegisterToolkitClasses() {
  RegisterWidgetClass("Widget", Widget::HandleMessage<Widget>);
  RegisterWidgetClass("Textr", Widget::HandleMessage<Label>);
  RegisterWidgetClass("Chekr", Widget::HandleMessage<CheckBox>);
  RegisterWidgetClass("Lister", Widget::HandleMessage<Lister>);
  RegisterWidgetClass("Boxer", Widget::HandleMessage<Boxer>);
  RegisterWidgetClass("REdit", Widget::HandleMessage<Editor>);
  RegisterWidgetClass("Butt", Widget::HandleMessage<PushButton>);
  RegisterWidgetClass("WidgetGroupTitle", Widget::HandleMessage<WidgetGroupTitle>);
  RegisterWidgetClass("Groupr", Widget::HandleMessage<Groupr>);
  SetDialogTipHook(ApplyTemplateToolTip);
}
