// How the shared-scene readers report: every message goes, with its level, to a callback that the entry point
// chose. The scene import writes them to its log file; the single-mesh import keeps only the warnings and errors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace SharedScene {

enum class LogLevel : int32_t { Information = 0, Warning = 1, Error = 2 };

}  // namespace SharedScene

/// Receives a message and its level; an empty callback drops messages. The receiver adds the line break.
using ImportLogCallback = std::function<void(std::string message, SharedScene::LogLevel level)>;

/// Writes each message as a line "[I] ", "[W] " or "[E] " and the text to a file the import owns and keeps open.
class USDImportLogWriter {
 public:
  explicit USDImportLogWriter(std::FILE* log) : log_(log) {}
  void operator()(const std::string& message, SharedScene::LogLevel level) const;

 private:
  std::FILE* log_;
};

/// Appends each warning and error, and a line break, to a text the import owns; drops information.
class USDMeshLogCollector {
 public:
  explicit USDMeshLogCollector(std::string& text) : text_(&text) {}
  void operator()(const std::string& message, SharedScene::LogLevel level) const;

 private:
  std::string* text_;
};

/// "sceneimplog.txt" in the logs folder, opened for writing (truncated) and unbuffered; null when it can't be made,
/// and the import then runs without a log.
std::FILE* OpenSceneImportLog();
