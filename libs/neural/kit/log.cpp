/*
 * Filters the kit's messages by the host logger's level and passes the rest on with a prefix;
 * while no logger is set, messages are dropped.
 */
#include "neural/kit/log.h"

#include <atomic>

namespace {
std::atomic<ML::Logger*> g_hostLoggerOfKit{nullptr};
}

namespace ML {

Logger* pluginLogger() { return g_hostLoggerOfKit.load(); }
void setPluginLogger(Logger* logger) { g_hostLoggerOfKit.store(logger); }

const char* Util::getLogLevelChar(Logger::Level level) {
  static constexpr const char* kLetters[] = {"E", "W", "I", "V"};
  return level >= 0 && level <= 3 ? kLetters[level] : "?";
}

}  // namespace ML

void g_log(const std::string& message, ML::Logger::Level level) {
  // The pointer is loaded once, so the null check and the calls use the same logger. Higher levels
  // are wordier: a logger at level 1 gets "E" and "W" lines but no "I" or "V".
  ML::Logger* logger = ML::pluginLogger();
  if (!logger || level > logger->getLogLevel()) return;
  logger->log(ML::MakeString(std::string("[NeuralKit] [") + ML::Util::getLogLevelChar(level) + "] " + message));
}
void g_logException(const std::string& message) { g_log(message, ML::Logger::ERROR); }
void g_logWarning(const std::string& message) { g_log(message, ML::Logger::WARNING); }
void g_logInfo(const std::string& message) { g_log(message, ML::Logger::INFO); }
void g_logVerbose(const std::string& message) { g_log(message, ML::Logger::VERBOSE); }
