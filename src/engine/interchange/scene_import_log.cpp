/*
 * Sends import messages to a log file, marked by level, or gathers those above Information into a
 * string.
 */
#include "engine/interchange/scene_import_log.h"

#include "core/base/folders.h"
#include "core/base/paths.h"

void USDImportLogWriter::operator()(const std::string& message, SharedScene::LogLevel level) const {
  // OpenSceneImportLog gives null when the file can't be opened; messages are then dropped.
  if (!log_) return;
  const char* prefix = level == SharedScene::LogLevel::Information ? "[I] "
                       : level == SharedScene::LogLevel::Warning   ? "[W] "
                                                                   : "[E] ";
  std::fprintf(log_, "%s%s\n", prefix, message.c_str());
}

void USDMeshLogCollector::operator()(const std::string& message, SharedScene::LogLevel level) const {
  if (level == SharedScene::LogLevel::Information) return;
  *text_ += message;
  *text_ += '\n';
}

std::FILE* OpenSceneImportLog() {
  std::FILE* log = std::fopen(MakePath(LogsFolder(), "sceneimplog.txt").c_str(), "w");
  // Without buffering, lines already written survive a crash during the import.
  if (log) std::setvbuf(log, nullptr, _IONBF, 0);
  return log;
}
