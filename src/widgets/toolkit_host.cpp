#include "widgets/toolkit_host.h"

#include <exception>

#include "core/platform/ids/window_command_ids.h"

#include "widgets/widget.h"

namespace {

// None until a command has run.
int lastCommandId = -1;

}  // namespace

ToolkitHost& TheToolkitHost() {
  static ToolkitHost host;
  return host;
}

void ReportUIEvent(int id, HWND window, UIEventType type, const std::string& text) {
  if (const auto& report = TheToolkitHost().uiEvent) report(id, window, type, text);
}

int LastCommandId() { return lastCommandId; }

void SetLastCommandId(int id) {
  if (id != IDM_EDIT_KEYMGR) lastCommandId = id;
}

UIEventScope::UIEventScope(const Widget& control, int code) : window_(control.parentWindow) {
  if (code == -1) return;
  id_ = MAKELONG(control.controlId, code);
  if (const Widget* parent = control.GetParent()) text_ = parent->GetProperty("description") + "|";
  text_ += control.GetProperty("description") + "|" + control.GetClassName();
  SetLastCommandId(control.controlId);
  ReportUIEvent(*id_, window_, UIEventType::Started, text_);
}

UIEventScope::UIEventScope(int commandId, HWND window) : id_(commandId), window_(window) {
  ReportUIEvent(commandId, window, UIEventType::Started);
}

UIEventScope::~UIEventScope() {
  if (id_) ReportUIEvent(*id_, window_, UIEventType::Done, text_);
}

MenuCommandGuard::MenuCommandGuard(int commandId, HWND window)
    : id_(commandId), window_(window), exceptions_(std::uncaught_exceptions()) {}

MenuCommandGuard::~MenuCommandGuard() {
  if (std::uncaught_exceptions() > exceptions_) ReportUIEvent(id_, window_, UIEventType::Done);
}

DialogEventScope::DialogEventScope(const Widget& dialog)
    : id_(dialog.controlId), window_(dialog.window), text_(dialog.GetProperty("description")) {
  ReportUIEvent(id_, window_, UIEventType::DialogOpened, text_);
}

DialogEventScope::~DialogEventScope() { ReportUIEvent(id_, window_, UIEventType::DialogClosed, text_); }
