// The kit's log: lines "[NeuralKit] [E] text" handed to the host's logger when its level admits them.
#pragma once

#include "neural/backend/api/ml_types.h"

#include <string>

namespace ML {

/// The host's logger that the kit writes through; null until the host initialises the kit.
Logger* pluginLogger();
void setPluginLogger(Logger* logger);

namespace Util {
/// "E", "W", "I", "V" for the levels 0 to 3, "?" for any other.
const char* getLogLevelChar(Logger::Level level);
}  // namespace Util

}  // namespace ML

void g_log(const std::string& message, ML::Logger::Level level);
void g_logException(const std::string& message);
void g_logWarning(const std::string& message);
void g_logInfo(const std::string& message);
void g_logVerbose(const std::string& message);
