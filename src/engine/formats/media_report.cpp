#include "engine/formats/media_report.h"

#include "core/base/log.h"

namespace {

MediaListeners installed;
thread_local std::string lastError;

void Report(std::string text, std::string_view caption) {
  lastError = text;
  LogError(text);
  if (!caption.empty() && installed.showMessage) installed.showMessage(std::string(caption), text);
}

}  // namespace

void ReportReadError(std::string_view path, std::string_view reason, std::string_view caption) {
  Report("Can't read '" + std::string(path) + "': " + std::string(reason), caption);
}

void ReportWriteError(std::string_view path, std::string_view reason, std::string_view caption) {
  Report("Can't write '" + std::string(path) + "': " + std::string(reason), caption);
}

void ShowMediaMessage(std::string_view caption, std::string_view text) { Report(std::string(text), caption); }

const std::string& LastMediaError() { return lastError; }

void RecordMediaUsage(const std::string& event, const MediaUsageProperties& properties) {
  if (installed.recordUsage) installed.recordUsage(event, properties);
}

void SetMediaListeners(MediaListeners listeners) { installed = std::move(listeners); }
