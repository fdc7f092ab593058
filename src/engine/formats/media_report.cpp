/*
 * Sends a report to the calling thread's last-error text, to the log and, when there is a caption,
 * to the installed message listener; NoteReadError fills only the first.
 */
#include "engine/formats/media_report.h"

#include "core/base/log.h"

namespace {

// Has no lock: set it before worker threads start, as they call through it.
MediaListeners installed;
// One text per thread: read it on the thread that failed, before the next report there replaces
// it.
thread_local std::string lastError;

/// The log names the file; the box under the reader's or writer's caption gives the message as it stands.
void Report(std::string text, std::string_view shown, std::string_view caption) {
  lastError = text;
  LogError(text);
  if (!caption.empty() && installed.showMessage) installed.showMessage(std::string(caption), std::string(shown));
}

}  // namespace

void ReportReadError(std::string_view path, std::string_view reason, std::string_view caption) {
  Report("Can't read '" + std::string(path) + "': " + std::string(reason), reason, caption);
}

void NoteReadError(std::string_view path, std::string_view reason) {
  lastError = "Can't read '" + std::string(path) + "': " + std::string(reason);
}

void ReportWriteError(std::string_view path, std::string_view reason, std::string_view caption) {
  Report("Can't write '" + std::string(path) + "': " + std::string(reason), reason, caption);
}

void ShowMediaMessage(std::string_view caption, std::string_view text) { Report(std::string(text), text, caption); }

// The reference follows later reports on this thread; copy the text to keep it.
const std::string& LastMediaError() { return lastError; }

void RecordMediaUsage(const std::string& event, const MediaUsageProperties& properties) {
  if (installed.recordUsage) installed.recordUsage(event, properties);
}

void SetMediaListeners(MediaListeners listeners) { installed = std::move(listeners); }
