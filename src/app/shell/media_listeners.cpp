// What the media readers and writers tell of trouble reaches the user as a message box, and what they record of their
// use reaches the usage analytics. They tell it from worker threads, so the box is posted to the main thread.
#include <string>

#include "app/shell/usage_analytics.h"
#include "core/platform/application.h"
#include "engine/formats/media_report.h"
#include "scene/items/user_interface.h"
#include "ui/window/features.h"

namespace {

void ShowMediaBox(const std::string& caption, const std::string& text) {
  PostToMainThread([caption, text] {
    app::DefaultUserInterface().ShowMessage(text, caption, app::kOk | app::kIconWarning | app::kTaskModal);
  });
}

void RecordUsage(const std::string& event, const MediaUsageProperties& properties) {
  UsageAnalytics::Instance().WriteRecord(event, properties);
}

void RegisterMediaListeners() { SetMediaListeners({.showMessage = ShowMediaBox, .recordUsage = RecordUsage}); }
const Feature kMediaListenersFeature(RegisterMediaListeners);

}  // namespace
