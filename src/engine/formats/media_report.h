// How readers, writers and colour maps tell of trouble. They run on worker threads and know no window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Logs the reason with the file's name and keeps that text for `LastMediaError`. With a `caption`, the user is shown
/// the reason itself under it.
void ReportReadError(std::string_view path, std::string_view reason, std::string_view caption = {});
void ReportWriteError(std::string_view path, std::string_view reason, std::string_view caption = {});
/// Keeps the text for `LastMediaError` without a log line, for a reader whose callers tell of its failures.
void NoteReadError(std::string_view path, std::string_view reason);

/// Logs a text that names its file already, and shows it.
void ShowMediaMessage(std::string_view caption, std::string_view text);

/// The last text reported on the calling thread.
const std::string& LastMediaError();

using MediaUsageProperties = std::vector<std::pair<std::string, std::string>>;
void RecordMediaUsage(const std::string& event, const MediaUsageProperties& properties);

/// Installed at start-up, before any footage is read. Both may be called on any thread, while the main thread waits for
/// it and with locks held, so they must post their work and not wait for it.
struct MediaListeners {
  std::function<void(const std::string& caption, const std::string& text)> showMessage;
  std::function<void(const std::string& event, const MediaUsageProperties& properties)> recordUsage;
};
void SetMediaListeners(MediaListeners listeners);
